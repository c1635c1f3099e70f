// CStream: growable little-endian memory stream, its hexadecimal text form,
// zlib blocks and the byte substitution of the old stream formats.
// Depends on the tracked heap, the consoles, file mapping, bitmaps and zlib.
#include "base/Stream.h"

#include "base/Bitmap.h"
#include "base/Console.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Also the size of the stack buffer that InflateInto and DeflateInto collect output in. An input
// of 40000 bytes is fed as 16384, 16384 and 7232.
constexpr int64_t kChunk = 16384;

// Saturating so that a wild seek can never overflow.
int64_t AddClamped(int64_t a, int64_t b) {
    int64_t r;
    // A signed sum overflows only when both operands share a sign, so the sign of b tells which
    // end to stop at.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// Written byte by byte so that the layout does not depend on the processor's byte order:
// 0x12345678 is stored as 78 56 34 12.
void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint64_t LoadLE(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

CStream::CStream(int64_t initialSize) {
    // A size outside the range allocates nothing; the block then comes with the first write.
    if (initialSize <= 0 || initialSize > kMaxSize) return;
    m_data = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(initialSize), true));
    m_size = initialSize;
}

CStream::~CStream() { FreeData(); }

void Stream_Delete(CStream* stream) { delete stream; }

// Leaves m_position alone, so callers that refill the stream set it themselves. A borrowed block
// is only forgotten, since the lending stream still uses it.
void CStream::FreeData() {
    if (!m_borrowed) MEM_FREE(m_data);
    m_data = nullptr;
    m_borrowed = false;
    m_size = 0;
}

// The position may lie below zero or past the end after Seek or a padded read; both count as
// nothing left, which keeps the readers inside the block.
int64_t CStream::Remaining() const {
    return (m_position >= 0 && m_position < m_size) ? m_size - m_position : 0;
}

// No bounds are applied here; Remaining and Reserve check the position when it is used. An unknown
// origin leaves it unchanged.
int64_t CStream::Seek(int64_t offset, int origin) {
    switch (origin) {
        case 0: m_position = offset; break;
        case 1: m_position = AddClamped(m_position, offset); break;
        case 2: m_position = AddClamped(m_size, offset); break;
        default: break;
    }
    return m_position;
}

// A view that has to grow takes a copy of its bytes first: the block it looks
// into belongs to another stream and cannot be reallocated.
void CStream::BecomeOwner(int64_t newSize) {
    // The old pointer is not freed, being either null or the lender's. m_size is left to the
    // caller, which must set it when the block is larger.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(newSize), true));
    if (m_data && m_size > 0) memcpy(block, m_data, static_cast<size_t>(std::min(m_size, newSize)));
    m_data = block;
    m_borrowed = false;
}

// Makes room for n bytes at the position: doubling, or exactly enough when
// doubling falls short, never past kMaxSize.
bool CStream::Reserve(int64_t n) {
    // The limit is compared by subtraction, so a huge n cannot overflow the sum below.
    if (m_position < 0 || n < 0 || m_position > kMaxSize || n > kMaxSize - m_position) return false;
    const int64_t end = m_position + n;
    if (end <= m_size) return true;
    // With 100 bytes and the position at 90, 20 more need 110 and the block doubles to 200; 500
    // more need 590, which wins over 200.
    const int64_t grown = std::max(std::min(m_size * 2, kMaxSize), end);
    if (m_borrowed || !m_data) {
        BecomeOwner(grown);
    } else {
        m_data = static_cast<uint8_t*>(MEM_REALLOC(m_data, static_cast<size_t>(grown)));
    }
    // m_size is the length of the block, not of the bytes written. This is why SaveToFile and
    // ToHex stop at the position and ZDecompressStream trims the size at its end.
    m_size = grown;
    return true;
}

int64_t CStream::ReadBuffer(void* dest, int64_t length) {
    if (!dest || length <= 0) return 0;
    const int64_t n = std::min(length, Remaining());
    if (n <= 0) return 0;
    memcpy(dest, m_data + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

// Answers the full length or 0, never a part; when Reserve refuses, data and position are
// unchanged.
int64_t CStream::WriteBuffer(const void* src, int64_t length) {
    if (!src || length <= 0) return 0;
    // A source inside our own block must survive the block moving on growth.
    const auto at = reinterpret_cast<uintptr_t>(src);
    const auto base = reinterpret_cast<uintptr_t>(m_data);
    const bool inside = m_data && at >= base && at < base + static_cast<uintptr_t>(m_size);
    if (!Reserve(length)) return 0;
    if (inside) src = m_data + (at - base);
    // Source and target may overlap when the source lies in this block, which memcpy does not
    // allow.
    memmove(m_data + m_position, src, static_cast<size_t>(length));
    m_position += length;
    return length;
}

// The caller must zero dest: a value cut off by the end of the data keeps zeros in its missing
// upper bytes. The position still moves by the full width and may pass the end. Two last bytes 05
// 01 read by ReadInteger give 261.
bool CStream::ReadPadded(uint8_t* dest, int64_t width) {
    const int64_t left = Remaining();
    if (left <= 0) return false;
    memcpy(dest, m_data + m_position, static_cast<size_t>(std::min(left, width)));
    m_position += width;
    return true;
}

int32_t CStream::ReadInteger() {
    uint8_t b[4] = {};
    if (!ReadPadded(b, 4)) return 0;
    return static_cast<int32_t>(LoadLE(b, 4));
}

double CStream::ReadReal() {
    uint8_t b[8] = {};
    if (!ReadPadded(b, 8)) return 0.0;
    return std::bit_cast<double>(LoadLE(b, 8));
}

bool CStream::ReadBoolean() { return ReadInteger() != 0; }

// The block returned belongs to the caller. A length of zero or less gives null, so an empty
// string written by WriteString reads back as null.
char* CStream::ReadCountedString(int64_t* count) {
    *count = 0;
    const int32_t length = ReadInteger();
    if (length <= 0) return nullptr;
    // A length larger than the data left is cut before allocating, so a damaged prefix cannot ask
    // for a huge block. The extra byte is for the terminator.
    const int64_t take = std::min<int64_t>(length, Remaining());
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(take) + 1, true));
    *count = ReadBuffer(text, take);
    return text;
}

char* CStream::ReadString() {
    int64_t count;
    return ReadCountedString(&count);
}

// With a null dest the text is freed again, which skips the string while still moving the position
// past it.
int64_t CStream::ReadStringTo(char** dest) {
    int64_t count;
    char* text = ReadCountedString(&count);
    if (dest) *dest = text;
    else MEM_FREE(text);
    return count;
}

void CStream::WriteInteger(int32_t value) {
    uint8_t b[4];
    StoreLE32(b, static_cast<uint32_t>(value));
    WriteBuffer(b, 4);
}

// The low half goes first, so the eight bytes are in the order ReadReal loads them.
void CStream::WriteReal(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    uint8_t b[8];
    StoreLE32(b, static_cast<uint32_t>(bits));
    StoreLE32(b + 4, static_cast<uint32_t>(bits >> 32));
    WriteBuffer(b, 8);
}

void CStream::WriteBoolean(bool value) { WriteInteger(value ? 1 : 0); }

// The prefix counts the text without its terminator: "abc" takes 4 + 3 bytes. A null text is
// written as length 0.
void CStream::WriteString(const char* text) {
    const size_t length = text ? strlen(text) : 0;
    // Room for prefix and text is reserved together, so a prefix never lands without its text.
    if (length > static_cast<size_t>(kMaxSize) - 4 || !Reserve(4 + static_cast<int64_t>(length))) return;
    WriteInteger(static_cast<int32_t>(length));
    WriteBuffer(text, static_cast<int64_t>(length));
}

// A count of 0 appends the whole source, whatever its position and even with borrow set, and
// leaves the source at its end. Otherwise the copy starts at the source's position and is cut to
// what remains there.
int64_t CStream::CopyFrom(CStream* src, int64_t count, bool borrow) {
    if (!src || src == this) return 0;
    // Copying ends a view: the bytes land in a block of our own.
    if ((!borrow || count == 0) && m_borrowed) BecomeOwner(m_size);
    if (count == 0) {
        src->m_position = 0;
        const int64_t written = WriteBuffer(src->m_data, src->m_size);
        src->m_position = src->m_size;
        return written;
    }
    count = std::clamp<int64_t>(count, 0, src->Remaining());
    if (borrow) {
        // This stream becomes a view of the source's block and drops its own contents. The source
        // must keep that block in place for as long as the view is used.
        FreeData();
        if (count > 0) {
            m_data = src->m_data + src->m_position;
            m_borrowed = true;
        }
        m_size = count;
        m_position = count;
    } else if (WriteBuffer(src->m_data + src->m_position, count) != count) {
        return 0;
    }
    src->m_position += count;
    return count;
}

// A negative or oversized length is cut to the data left, so the caller gets a stream to delete in
// every case, perhaps an empty one.
CStream* CStream::ReadStream() {
    const int32_t claimed = ReadInteger();
    const int64_t length = std::clamp<int64_t>(claimed, 0, Remaining());
    auto* out = new CStream(length);
    ReadBuffer(out->m_data, length);
    return out;
}

// The save area is tried before the game folder, so a saved file hides a game file of the same
// name. The old contents go first, and a failed load leaves the stream empty at position 0.
bool CStream::LoadFromFile(const char* name, int64_t offset) {
    FreeData();
    m_position = 0;
    if (!name) return false;
    uint32_t fileSize = 0;
    void* block = LoadSave_ExistsInSaveArea(name) ? LoadSave_ReadFromSaveArea(name, &fileSize)
                                                  : LoadSave_ReadFromGameFolder(name, &fileSize);
    if (!block) return false;
    const int64_t total = fileSize;
    if (offset < 0 || offset > total) {
        MEM_FREE(block);
        return false;
    }
    // Shift in place and clear the tail so that bytes past the size stay zero.
    auto* bytes = static_cast<uint8_t*>(block);
    if (offset > 0) {
        memmove(bytes, bytes + offset, static_cast<size_t>(total - offset));
        memset(bytes + (total - offset), 0, static_cast<size_t>(offset));
    }
    m_data = bytes;
    m_size = total - offset;
    return true;
}

// Writes the bytes before the position, not the whole block; after a seek to 0 nothing is written.
void CStream::SaveToFile(const char* path) const {
    const int64_t length = std::min(m_position, m_size);
    if (!path || !m_data || length <= 0) return;
    LoadSave_WriteFileRaw(path, m_data, static_cast<uint32_t>(length));
}

// Like SaveToFile, covers only the bytes before the position. Returns the number of bytes
// converted, half the text's length; the caller owns the text.
int64_t CStream::ToHex(char** out) const {
    static const char kDigits[] = "0123456789ABCDEF";
    const int64_t count = std::min(m_position, m_size);
    // The text must stay a block the heap can give (below 2 GiB).
    if (!out || count <= 0 || count >= kMaxSize / 2) {
        if (out) *out = nullptr;
        return 0;
    }
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(count) * 2 + 1, false));
    for (int64_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[m_data[i] >> 4];
        text[2 * i + 1] = kDigits[m_data[i] & 0x0F];
    }
    text[2 * count] = '\0';
    *out = text;
    return count;
}

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Works on checked digits only: letters of either case have bit 0x40 set and a low nibble starting
// at 1, so 'A' (0x41) and 'a' (0x61) both give 1 + 9 = 10.
uint8_t HexValue(char c) { return static_cast<uint8_t>((c & 0x0F) + ((c & 0x40) ? 9 : 0)); }

}  // namespace

// Pairs sit at fixed even offsets, and a pair with a character that is no digit is skipped whole.
// "4G5A7" gives the single byte 5A: "4G" is dropped and the odd "7" ignored. The counting loop and
// the filling loop must use the same test, or the block would not fit.
void CStream::FromHex(const char* text) {
    const size_t length = text ? strlen(text) : 0;
    int64_t pairs = 0;
    for (size_t i = 0; i + 1 < length; i += 2) {
        if (IsHexDigit(text[i]) && IsHexDigit(text[i + 1])) ++pairs;
    }
    // A fresh block rather than a grown one: no stale bytes past the new size.
    FreeData();
    m_position = 0;
    if (pairs == 0 || pairs > kMaxSize) return;
    m_data = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(pairs), false));
    m_size = pairs;
    uint8_t* out = m_data;
    for (size_t i = 0; i + 1 < length; i += 2) {
        if (IsHexDigit(text[i]) && IsHexDigit(text[i + 1])) {
            *out++ = static_cast<uint8_t>((HexValue(text[i]) << 4) | HexValue(text[i + 1]));
        }
    }
}

// ---- zlib blocks ----

namespace {

// The product is formed in 64 bits so that it cannot wrap; Z_NULL makes zlib report a memory
// error.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
    const uint64_t bytes = uint64_t{items} * size;
    if (bytes == 0 || bytes > static_cast<uint64_t>(CStream::kMaxSize)) return Z_NULL;
    return MEM_ALLOC(static_cast<size_t>(bytes), true);
}

void ZFree(voidpf, voidpf p) { MEM_FREE(p); }

// Inflates the whole input into out; false on any error, on input that ends
// before the end marker, or on output past the limit.
bool InflateInto(const uint8_t* in, int64_t inLength, CStream* out) {
    z_stream zs{};
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    if (inflateInit(&zs) != Z_OK) return false;
    uint8_t chunk[kChunk];
    int ret = Z_OK;
    bool ok = true;
    do {
        const int64_t feed = std::min(inLength, kChunk);
        zs.next_in = const_cast<Bytef*>(in);
        zs.avail_in = static_cast<uInt>(feed);
        in += feed;
        inLength -= feed;
        // A full chunk means more output may be waiting, so inflate is called again before new
        // input is fed. If nothing was waiting it answers Z_BUF_ERROR, which is harmless and so
        // not among the errors below.
        do {
            zs.next_out = chunk;
            zs.avail_out = kChunk;
            ret = inflate(&zs, Z_NO_FLUSH);
            if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            const int64_t have = kChunk - zs.avail_out;
            if (have > 0 && (out->GetPosition() + have > kInflateLimit || out->WriteBuffer(chunk, have) != have)) {
                ok = false;
                break;
            }
        } while (zs.avail_out == 0 && ret != Z_STREAM_END);
    } while (ok && ret != Z_STREAM_END && inLength > 0);
    inflateEnd(&zs);
    return ok && ret == Z_STREAM_END;
}

// Deflates data into out in chunks, finishing on the last one.
bool DeflateInto(const uint8_t* in, int64_t inLength, CStream* out) {
    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    uint8_t chunk[kChunk];
    bool ok = true;
    int flush = Z_NO_FLUSH;
    do {
        const int64_t feed = std::min(inLength, kChunk);
        zs.next_in = const_cast<Bytef*>(in);
        zs.avail_in = static_cast<uInt>(feed);
        in += feed;
        inLength -= feed;
        // Empty input finishes on the first pass, so it still yields a complete zlib stream that
        // InflateInto accepts.
        flush = inLength == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = chunk;
            zs.avail_out = kChunk;
            deflate(&zs, flush);
            const int64_t have = kChunk - zs.avail_out;
            if (have > 0 && out->WriteBuffer(chunk, have) != have) ok = false;
        } while (ok && zs.avail_out == 0);
    } while (ok && flush != Z_FINISH);
    deflateEnd(&zs);
    return ok;
}

}  // namespace

// Expects a four-byte length and then the zlib data, as WriteCompressed writes them. The caller
// owns the result, which stands at position 0; null means the data did not inflate.
CStream* ZDecompressStream(CStream* src) {
    if (!src) return nullptr;
    const int32_t length = src->ReadInteger();
    if (DebugConsole) DebugConsole->Output("ZDecompressStream %d\n", length);
    const int64_t avail = std::clamp<int64_t>(length, 0, src->Remaining());
    const uint8_t* in = avail > 0 ? src->m_data + src->m_position : nullptr;
    // Moved before inflating, so the source stands after the block even when inflating fails.
    src->m_position += avail;
    auto* out = new CStream(0);
    if (!InflateInto(in, avail, out)) {
        delete out;
        return nullptr;
    }
    // Size is what was inflated, not the doubled block length.
    out->m_size = out->m_position;
    out->m_position = 0;
    if (DebugConsole) DebugConsole->Output("Done ZDecompressStream\n");
    return out;
}

// Compresses the source from its first byte over its whole m_size, whatever its position.
int64_t CStream::WriteCompressed(CStream* src) {
    if (!src) return 0;
    // Compressed apart first, so that the source may be this stream itself.
    CStream packed(0);
    if (!DeflateInto(src->m_data, std::max<int64_t>(src->m_size, 0), &packed)) return src->m_position;
    const int64_t length = packed.m_position;
    // Reserving prefix and data together keeps a length from being written without its block.
    if (Reserve(4 + length)) {
        WriteInteger(static_cast<int32_t>(length));
        WriteBuffer(packed.m_data, length);
    }
    return src->m_position;
}

// A leading 0 stands for no bitmap, and the end of the data reads the same way. Otherwise a
// compressed block follows; the inflated copy is released whether or not the bitmap loads.
TBitmap* CStream::ReadBitmap() {
    if (ReadInteger() == 0) return nullptr;
    CStream* inflated = ZDecompressStream(this);
    if (!inflated) return nullptr;
    TBitmap* bitmap = TBitmap_Create();
    if (!bitmap->LoadFromStream(inflated)) {
        bitmap->Delete();
        bitmap = nullptr;
    }
    Stream_Delete(inflated);
    return bitmap;
}

// ---- byte substitution ----

namespace {

// A permutation of the 256 byte values: Fisher-Yates driven by splitmix64
// seeded from the 32-bit seed.
void BuildPermutation(uint32_t seed, uint8_t* table) {
    // The table depends on the seed alone, which lets Descramble rebuild it. Changing a constant
    // or the order of the steps would make data scrambled earlier unreadable.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    uint64_t state = 0x51ED270B5C3A9F17ull ^ seed;
    for (int i = 255; i > 0; --i) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // j runs from 0 to i inclusive, so an entry may stay in place.
        const int j = static_cast<int>(z % static_cast<uint64_t>(i + 1));
        std::swap(table[i], table[j]);
    }
}

}  // namespace

// The range counts from the start of the data, not from the position, and a count of zero or less
// runs to the end. Start -2 with count 5 ends at 3, so bytes 0 to 2 change.
void CStream::Substitute(const uint8_t* table, int64_t start, int64_t count) {
    // The range is cut to the data; no byte outside the block is touched.
    const int64_t end = count <= 0 ? m_size : std::min(m_size, AddClamped(start, count));
    if (!m_data) return;
    for (int64_t i = std::max<int64_t>(start, 0); i < end; ++i) m_data[i] = table[m_data[i]];
}

void CStream::Scramble(uint32_t seed, int64_t start, int64_t count) {
    uint8_t forward[256];
    BuildPermutation(seed, forward);
    Substitute(forward, start, count);
}

// Undoes Scramble only with the same seed and a range covering the same bytes.
void CStream::Descramble(uint32_t seed, int64_t start, int64_t count) {
    uint8_t forward[256];
    uint8_t inverse[256];
    BuildPermutation(seed, forward);
    // Turns the table round: if forward[5] is 200, inverse[200] becomes 5. Each value occurs once
    // in forward, so every entry gets filled.
    for (int i = 0; i < 256; ++i) inverse[forward[i]] = static_cast<uint8_t>(i);
    Substitute(inverse, start, count);
}
