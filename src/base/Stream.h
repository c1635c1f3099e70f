// CStream: a growable in-memory byte buffer with one read/write position and
// little-endian typed access. Carries the text forms of the data structures
// (as hexadecimal), the old resource stream formats, and length-prefixed zlib
// blocks. Data comes from the tracked heap unless the stream is a view into
// another stream's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class TBitmap;

class CStream {
public:
    // Streams never hold more than this many bytes; a write that would need
    // more fails and stores nothing.
    static constexpr int64_t kMaxSize = 0x7FFFFFFF;

    explicit CStream(int64_t initialSize = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    uint8_t* GetData() const { return m_data; }
    // The block's length, not the amount written: take the position for that.
    int64_t GetSize() const { return m_size; }
    int64_t GetPosition() const { return m_position; }
    bool IsBorrowed() const { return m_borrowed; }

    // Positions are not checked here. Reads at a negative position or at/after
    // the size act as at the end of the data; writes at a negative position
    // store nothing and return 0.
    void SetPosition(int64_t position) { m_position = position; }
    // origin 0 from the start, 1 from the position, 2 from the size; any other
    // origin leaves the position. Returns the position.
    int64_t Seek(int64_t offset, int origin);

    // Copies what is there (at most length bytes) and advances by that count.
    int64_t ReadBuffer(void* dest, int64_t length);
    int64_t Read(void* dest, int64_t length) { return ReadBuffer(dest, length); }
    // Stores at the position, growing first; 0 for a null source, a length of
    // 0 or less, a negative position, or growth past kMaxSize.
    int64_t WriteBuffer(const void* src, int64_t length);
    int64_t Write(const void* src, int64_t length) { return WriteBuffer(src, length); }

    // At the end: 0 and the position stays. With some but not all bytes of
    // the value left: those bytes with zeros above, and the position moves by
    // the full width.
    int32_t ReadInteger();
    double ReadReal();
    bool ReadBoolean();
    // A 32-bit length and that many bytes as a new terminated tracked block,
    // or null for a length of 0 or less. The block never exceeds the bytes
    // that remain (plus the terminator), whatever the stored length says.
    char* ReadString();
    // The same text stored through dest (the old value is not freed);
    // returns the number of bytes read into it.
    int64_t ReadStringTo(char** dest);

    void WriteInteger(int32_t value);
    void WriteReal(double value);
    void WriteBoolean(bool value);
    // A 32-bit length (0 for null) and the bytes without a terminator; nothing
    // at all is written when the whole record cannot be stored.
    void WriteString(const char* text);

    // count 0: the source's whole content is copied (the borrow flag is then
    // ignored). Otherwise up to count bytes from the source's position are
    // copied, or with borrow this stream becomes a view of them (size and
    // position = count); the source advances past them. Returns the bytes taken.
    int64_t CopyFrom(CStream* src, int64_t count, bool borrow);
    int64_t Copy(CStream* src, int64_t count) { return CopyFrom(src, count, false); }
    // A 32-bit length and a copy of that many bytes (clipped to what is left)
    // as a new stream at position 0.
    CStream* ReadStream();

    // Replaces the data with the file's bytes from offset on: the save area
    // when the name exists there, else the game folder. False (and an empty
    // stream) when the file is in neither place or the offset is outside it.
    bool LoadFromFile(const char* name, int64_t offset);
    // Writes the bytes before the position to exactly this path, in place
    // of any earlier file only once all of them are written.
    void SaveToFile(const char* path) const;

    // New tracked text, two upper-case digits per byte before the position;
    // returns the bytes converted. Null output for nothing to convert.
    int64_t ToHex(char** out) const;
    // Replaces the content with the bytes of the hexadecimal pairs of the text,
    // position 0. Pairs that are not both hexadecimal digits are skipped.
    void FromHex(const char* text);

    // Appends the source's content (first byte to its size) as a compressed
    // block: a 32-bit length, then zlib data. Returns the source's position.
    int64_t WriteCompressed(CStream* src);

    // A 32-bit flag; when set, a compressed block holding a BMP file. Null
    // for a clear flag, a bad block or a bitmap that does not load.
    TBitmap* ReadBitmap();

    // Byte substitution over start .. start + count - 1 (count <= 0: to the
    // end of the data) with a permutation derived from the seed. Scramble
    // applies the inverse, so Descramble undoes it.
    void Descramble(uint32_t seed, int64_t start, int64_t count);
    void Scramble(uint32_t seed, int64_t start, int64_t count);

private:
    friend CStream* ZDecompressStream(CStream* src);

    int64_t Remaining() const;
    bool Reserve(int64_t n);
    void BecomeOwner(int64_t newSize);
    void FreeData();
    bool ReadPadded(uint8_t* dest, int64_t width);
    char* ReadCountedString(int64_t* count);
    void Substitute(const uint8_t* table, int64_t start, int64_t count);

    bool m_borrowed = false;
    int64_t m_size = 0;
    int64_t m_position = 0;
    uint8_t* m_data = nullptr;
};

// Destroys a stream; null is fine.
void Stream_Delete(CStream* stream);

// Reads a compressed block at the stream's position and inflates it into a new
// stream (position 0, size = the inflated length). Null on any failure, for
// a block that ends early, or when the output would pass kInflateLimit.
CStream* ZDecompressStream(CStream* src);

constexpr int64_t kInflateLimit = int64_t{256} << 20;
