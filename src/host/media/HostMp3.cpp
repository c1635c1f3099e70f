// libmpg123 behind HostMp3_Decode.
#include "host/media/HostMp3.h"

#include <mpg123.h>

#include <mutex>

namespace {

// 256 MiB of PCM: about 25 minutes of stereo at 44.1 kHz.
constexpr size_t kMaxSamples = size_t(128) << 20;

// Initialises libmpg123 once per process, even when threads race here; a failed first attempt is
// remembered, so later calls return false without trying again.
bool Started() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = mpg123_init() == MPG123_OK; });
    return ok;
}

// Takes the rate and channel count from the stream, pins them with 16-bit samples as the output
// format, then appends chunk after chunk to out. A false return may leave out partly filled;
// HostMp3_Decode clears it.
bool DecodeOpen(mpg123_handle* h, HostMp3Pcm* out) {
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) return false;
    // One fixed output format for the whole file.
    mpg123_format_none(h);
    if (mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) return false;
    out->rate = static_cast<int32_t>(rate);
    out->channels = channels == 1 ? 1 : 2;
    if (channels != 1 && channels != 2) return false;
    unsigned char chunk[16384];
    for (;;) {
        size_t done = 0;
        const int r = mpg123_read(h, chunk, sizeof chunk, &done);
        const size_t n = done / sizeof(int16_t);
        // Tested before the insert, so samples never grows past the cap.
        if (out->samples.size() + n > kMaxSamples) return false;
        const auto* s = reinterpret_cast<const int16_t*>(chunk);
        out->samples.insert(out->samples.end(), s, s + n);
        // The last read can carry data along with MPG123_DONE, so the append has to come before
        // this test.
        if (r == MPG123_DONE) break;
        if (r == MPG123_NEW_FORMAT) continue;
        if (r != MPG123_OK) return false;
    }
    return !out->samples.empty();
}

}  // namespace

bool HostMp3_Decode(const char* path, HostMp3Pcm* out) {
    *out = HostMp3Pcm{};
    if (!Started()) return false;
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (h == nullptr) return false;
    // Failures are the caller's to report.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    bool ok = mpg123_open(h, path) == MPG123_OK;
    if (ok) {
        ok = DecodeOpen(h, out);
        mpg123_close(h);
    }
    mpg123_delete(h);
    if (!ok) *out = HostMp3Pcm{};
    return ok;
}
