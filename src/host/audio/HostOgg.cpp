// libvorbisfile behind CHostOggStream.
#include "host/audio/HostOgg.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>

namespace {

// Decodes Ogg Vorbis streams through one OggVorbis_File that lives as long as the object and is
// reused by each open. Both open calls close the previous stream first and set the open flag only
// once the decoder has accepted the new one; length, read and seek test that flag before they
// touch the decoder.
OggVorbis_File* File(void* p) { return static_cast<OggVorbis_File*>(p); }

}  // namespace

CHostOggStream::CHostOggStream() : m_file(new OggVorbis_File{}) {}

CHostOggStream::~CHostOggStream() {
    Close();
    delete File(m_file);
}

int32_t CHostOggStream::OpenFile(const char* path) {
    Close();
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return kNoFile;
    const int result = ov_open(f, File(m_file), nullptr, 0);
    if (result != 0) {
        // On failure the decoder leaves the file to us.
        std::fclose(f);
        return result;
    }
    // From here the decoder owns the FILE, and Close shuts it through ov_clear.
    m_open = true;
    const vorbis_info* info = ov_info(File(m_file), -1);
    m_channels = info ? info->channels : 0;
    m_rate = info ? static_cast<int32_t>(info->rate) : 0;
    return 0;
}

int32_t CHostOggStream::OpenReader(const HostOggReader& reader) {
    Close();
    ov_callbacks callbacks;
    callbacks.read_func = reader.read;
    callbacks.seek_func = reinterpret_cast<int (*)(void*, ogg_int64_t, int)>(reader.seek);
    callbacks.close_func = reader.close;
    callbacks.tell_func = reader.tell;
    const int result = ov_open_callbacks(reader.context, File(m_file), nullptr, 0, callbacks);
    // A failed open does not call the reader's close, so the context stays the caller's to
    // release.
    if (result != 0) return result;
    m_open = true;
    const vorbis_info* info = ov_info(File(m_file), -1);
    m_channels = info ? info->channels : 0;
    m_rate = info ? static_cast<int32_t>(info->rate) : 0;
    return 0;
}

int64_t CHostOggStream::PcmTotal() { return m_open ? ov_pcm_total(File(m_file), -1) : -1; }

int32_t CHostOggStream::Read(char* dest, int32_t bytes) {
    if (!m_open) return 0;
    int section = 0;
    // One call can return less than asked, so filling a buffer takes a loop.
    return static_cast<int32_t>(ov_read(File(m_file), dest, bytes, 0, 2, 1, &section));
}

int32_t CHostOggStream::RawSeek(int64_t offset) { return m_open ? ov_raw_seek(File(m_file), offset) : -1; }

void CHostOggStream::Close() {
    if (!m_open) return;
    ov_clear(File(m_file));
    m_open = false;
    m_channels = 0;
    m_rate = 0;
}
