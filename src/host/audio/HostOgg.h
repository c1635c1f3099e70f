// Ogg Vorbis decoding of the host layer, over libvorbisfile: a stream opened
// from a file or from a reader of ours (bytes in memory), read as 16-bit
// signed little-endian PCM.
#pragma once

#include <cstddef>
#include <cstdint>

// A source of Ogg bytes that the caller keeps alive while the stream is
// open. seek's origin: 0 from the start, 1 from the position, 2 from the end;
// it answers 0 or -1.
struct HostOggReader {
    void* context = nullptr;
    size_t (*read)(void* dest, size_t size, size_t count, void* context) = nullptr;
    int (*seek)(void* context, int64_t offset, int origin) = nullptr;
    int (*close)(void* context) = nullptr;
    long (*tell)(void* context) = nullptr;
};

class CHostOggStream {
public:
    CHostOggStream();
    ~CHostOggStream();
    CHostOggStream(const CHostOggStream&) = delete;
    CHostOggStream& operator=(const CHostOggStream&) = delete;

    // 0 on success; a decoder code otherwise. A file that cannot be opened
    // answers kNoFile.
    static constexpr int32_t kNoFile = -1000;
    int32_t OpenFile(const char* path);
    int32_t OpenReader(const HostOggReader& reader);
    bool IsOpen() const { return m_open; }
    int32_t Channels() const { return m_channels; }
    int32_t Rate() const { return m_rate; }
    // Sample frames in the whole stream; -1 when unknown.
    int64_t PcmTotal();
    // Up to bytes of PCM; 0 at the end of the stream, negative on a decoder
    // error.
    int32_t Read(char* dest, int32_t bytes);
    // 0 or a decoder code.
    int32_t RawSeek(int64_t offset);
    void Close();

private:
    void* m_file;  // OggVorbis_File
    bool m_open = false;
    int32_t m_channels = 0;
    int32_t m_rate = 0;
};
