// What a file is by its first bytes; see PackFileKind.h.
#include "PackFileKind.h"

#include <cstring>

namespace {

// Names a file's kind from its leading bytes alone, never from its file name. Pack_FileKind tries
// fixed marks in turn through At, which answers false when the data is too short, and falls back
// on a look for control characters. Pack_FileKindName turns the result into words that fit into a
// message.
bool At(const std::vector<uint8_t>& d, size_t at, const char* magic) {
    const size_t n = std::strlen(magic);
    return d.size() >= at + n && std::memcmp(d.data() + at, magic, n) == 0;
}

// Text: no control characters but blanks and line ends in the first bytes
// (UTF-8 beyond ASCII counts as text).
bool LooksLikeText(const std::vector<uint8_t>& d) {
    // Looks at no more than 512 bytes, so a control character further on goes unnoticed.
    const size_t n = d.size() < 512 ? d.size() : 512;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = d[i];
        if (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
        if (c == 127) return false;
    }
    return true;
}

}  // namespace

PackFileKind Pack_FileKind(const std::vector<uint8_t>& d) {
    if (d.empty()) return PackFileKind::Empty;
    // A RIFF file without the WAVE mark is settled here and never reaches the later tests.
    if (At(d, 0, "RIFF")) return At(d, 8, "WAVE") ? PackFileKind::Wav : PackFileKind::Riff;
    if (At(d, 0, "OggS")) return PackFileKind::Ogg;
    if (At(d, 0, "fLaC")) return PackFileKind::Flac;
    // FORM alone is not enough; without either mark at 8 the file goes on to the tests below.
    if (At(d, 0, "FORM") && (At(d, 8, "AIFF") || At(d, 8, "AIFC"))) return PackFileKind::Aiff;
    if (At(d, 0, "MThd")) return PackFileKind::Midi;
    if (At(d, 0, "\x89PNG")) return PackFileKind::Png;
    if (At(d, 0, "GIF8")) return PackFileKind::Gif;
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return PackFileKind::Jpeg;
    // An ID3 tag, or an MPEG audio frame's sync bits.
    if (At(d, 0, "ID3") || (d.size() >= 2 && d[0] == 0xFF && (d[1] & 0xE0) == 0xE0)) return PackFileKind::Mp3;
    return LooksLikeText(d) ? PackFileKind::Text : PackFileKind::Unknown;
}

const char* Pack_FileKindName(PackFileKind kind) {
    switch (kind) {
        case PackFileKind::Empty: return "empty";
        case PackFileKind::Wav: return "a WAV file";
        case PackFileKind::Ogg: return "an Ogg file";
        case PackFileKind::Mp3: return "an MP3 file";
        case PackFileKind::Flac: return "a FLAC file";
        case PackFileKind::Aiff: return "an AIFF file";
        case PackFileKind::Midi: return "a MIDI file";
        case PackFileKind::Riff: return "a RIFF file that holds no WAVE sound";
        case PackFileKind::Png: return "a PNG image";
        case PackFileKind::Jpeg: return "a JPEG image";
        case PackFileKind::Gif: return "a GIF image";
        case PackFileKind::Text: return "text";
        // With no default label, compilers can warn about a kind that lacks a name here.
        case PackFileKind::Unknown: break;
    }
    return "of no kind the packer knows";
}
