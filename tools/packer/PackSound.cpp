// Sound checks of the packer: each sound's data goes through the decoder the
// engine will use for its sound system and kind (the WAV reader of the sound
// device, the Ogg decoder of the audio engine, the MP3 decoder of the music
// player), and a sound no decoder would play stops the pack.
#include "PackSound.h"

#include "PackFileKind.h"

#include "host/audio/HostAudio.h"
#include "host/audio/HostOgg.h"
#include "host/media/HostMp3.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

// The cast matters: tolower is undefined for negative values, which a plain char above 127 may be.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Reads a little-endian number of up to 4 bytes: 0x44 0xAC gives 0xAC44, 44100. Nothing is checked
// here, so the caller must know that the bytes exist.
uint32_t Le(const std::vector<uint8_t>& d, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(d[at + size_t(i)]) << (8 * i);
    return v;
}

void Put(std::vector<uint8_t>& d, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) d.push_back(uint8_t(v >> (8 * i)));
}

// What a WAV's "fmt " and "data" chunks say.
struct WavLayout {
    uint32_t tag = 0;  // 1 integer PCM, 3 float; the extensible layout's sub-format
    bool extensible = false;
    // block is the bytes of one frame, that is one sample for every channel.
    uint32_t channels = 0, rate = 0, block = 0, bits = 0;
    size_t dataAt = 0, dataSize = 0;  // the data there is
    uint32_t dataDeclared = 0;         // what the data chunk says it holds
};

// Walks the chunks until both "fmt " and "data" are found, in either order. On false, the layout
// may be partly filled and must not be used.
bool ReadLayout(const std::vector<uint8_t>& d, WavLayout* w) {
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0)
        return false;
    bool fmt = false, data = false;
    for (size_t at = 12; at + 8 <= d.size() && !(fmt && data);) {
        const uint32_t size = Le(d, at + 4, 4);
        const size_t body = at + 8;
        // A cut-off file can declare more than it holds, so the size is capped to what is there.
        // The loop condition keeps body within the file, so the subtraction cannot wrap.
        const size_t have = std::min<size_t>(size, d.size() - body);
        if (std::memcmp(d.data() + at, "fmt ", 4) == 0 && have >= 16) {
            w->tag = Le(d, body, 2);
            w->channels = Le(d, body + 2, 2);
            w->rate = Le(d, body + 4, 4);
            w->block = Le(d, body + 12, 2);
            w->bits = Le(d, body + 14, 2);
            if (w->tag == 0xFFFE && have >= 40) {
                w->extensible = true;
                w->tag = Le(d, body + 24, 2);  // the sub-format GUID begins with the tag
            }
            fmt = true;
        } else if (std::memcmp(d.data() + at, "data", 4) == 0) {
            w->dataAt = body;
            w->dataSize = have;
            w->dataDeclared = size;
            data = true;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 6. A declared size beyond
        // the end of the file ends the loop.
        at = body + size_t(size) + (size & 1);
    }
    return fmt && data;
}

// One sample of the given layout as a 16-bit one.
int16_t Sample16(const uint8_t* p, uint32_t bytes, bool isFloat) {
    if (isFloat) {
        double v;
        if (bytes == 4) {
            float f;
            std::memcpy(&f, p, 4);
            v = f;
        } else {
            std::memcpy(&v, p, 8);
        }
        if (!(v == v)) v = 0;  // NaN is silence
        // Clamped before scaling, so floats beyond full scale cannot overflow 16 bits; 1.0 becomes
        // 32767 and -1.0 becomes -32767.
        v = std::max(-1.0, std::min(1.0, v));
        return int16_t(std::lround(v * 32767.0));
    }
    // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and 255
    // becomes 32512.
    if (bytes == 1) return int16_t((int32_t(p[0]) - 128) * 256);
    // Little-endian, most significant byte last: its top 16 bits.
    int32_t v = int32_t(uint32_t(p[bytes - 1]) << 24 | uint32_t(p[bytes - 2]) << 16);
    // The 24-bit bytes 12 34 56 (hex) give 0x5634; the lower byte is dropped without rounding, and
    // 16-bit samples come through unchanged.
    return int16_t(v >> 16);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// A memory reader for the Ogg decoder.
struct Memory {
    const std::vector<uint8_t>* data;
    size_t at = 0;
};

// Wraps the buffer in callbacks shaped like fread, fseek, fclose and ftell. The lambdas capture
// nothing, so all state travels through context, and the Memory and its vector must outlive the
// stream that uses the reader.
HostOggReader MemoryReader(Memory* m) {
    HostOggReader r;
    r.context = m;
    r.read = [](void* dest, size_t size, size_t count, void* context) -> size_t {
        auto* mem = static_cast<Memory*>(context);
        if (size == 0) return 0;
        // Hands out whole items only, as fread does. The position never passes the end, because
        // seek refuses such targets, so the subtraction cannot wrap.
        const size_t n = std::min(count, (mem->data->size() - mem->at) / size);
        std::memcpy(dest, mem->data->data() + mem->at, n * size);
        mem->at += n * size;
        return n;
    };
    r.seek = [](void* context, int64_t offset, int origin) -> int {
        auto* mem = static_cast<Memory*>(context);
        // The origins are those of fseek: 0 from the start, 1 from the current position, otherwise
        // from the end.
        const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(mem->at) : int64_t(mem->data->size());
        const int64_t to = base + offset;
        if (to < 0 || to > int64_t(mem->data->size())) return -1;
        mem->at = size_t(to);
        return 0;
    };
    // Nothing to release: the bytes belong to the caller.
    r.close = [](void*) -> int { return 0; };
    r.tell = [](void* context) -> long { return long(static_cast<Memory*>(context)->at); };
    return r;
}

// Leaves a WAV the engine can read as it is. Otherwise it tries a 16-bit conversion, puts that in
// place of the sound's data and adds a note, or throws when that does not help either.
void CheckWav(PackSound& s, std::vector<std::string>* notes) {
    HostBufferInfo info;
    const char* refusal = "";
    if (HostAudio_DecodeFileImage(s.data.data(), int32_t(s.data.size()), &info, &refusal)) return;
    std::vector<uint8_t> converted;
    std::string what, fault;
    if (!Pack_WavTo16Bit(s.data, &converted, &what, &fault)) {
        // An empty description means the layout could not be read or is of a format the converter
        // does not take, so the engine's own reason is quoted.
        if (what.empty()) what = "the engine's WAV reader says " + Quoted(refusal);
        throw PackError(s.fileWhere + ": " + Quoted(s.fileName) + " cannot be played: " + what);
    }
    const char* again = "";
    // The converted file must pass the same reader before it replaces the data. If it fails, the
    // message quotes the first refusal, which is about the author's file and not about the
    // conversion.
    if (!HostAudio_DecodeFileImage(converted.data(), int32_t(converted.size()), &info, &again))
        throw PackError(s.fileWhere + ": " + Quoted(s.fileName) + " cannot be played: the engine's WAV reader says " +
                        Quoted(refusal));
    s.data = std::move(converted);
    const std::string said = s.fileWhere + ": " + Quoted(s.fileName) + " ";
    // No fault means only the format was in the way. The text compared next must match what
    // Pack_WavTo16Bit builds for plain 16-bit PCM, where only the cut was the problem; the
    // extensible layout adds a suffix and so takes the last branch, which reports both.
    if (fault.empty())
        notes->push_back(said + "is " + what + ", which the engine cannot play: packed as 16-bit PCM");
    else if (what == "16-bit integer PCM")
        notes->push_back(said + "is cut short: " + fault + ": packed the sound there is, as 16-bit PCM");
    else
        notes->push_back(said + "is " + what + ", which the engine cannot play, and cut short: " + fault +
                         ": packed the sound there is, as 16-bit PCM");
}

void CheckOgg(const PackSound& s) {
    // Declared before the stream, so it is destroyed after it and the callbacks stay valid
    // throughout.
    Memory memory{&s.data};
    CHostOggStream ogg;
    const int32_t opened = ogg.OpenReader(MemoryReader(&memory));
    if (opened != 0)
        throw PackError(s.fileWhere + ": " + Quoted(s.fileName) + " cannot be played: the Ogg decoder refuses it (" +
                        std::to_string(opened) + ")");
    if (ogg.Channels() != 1 && ogg.Channels() != 2)
        throw PackError(s.fileWhere + ": " + Quoted(s.fileName) + " has " + std::to_string(ogg.Channels()) +
                        " channels: the engine plays mono and stereo sounds only (\"sox IN.ogg -c 2 OUT.ogg\" mixes "
                        "it down)");
    char pcm[16384];
    // Decodes to the end and throws the samples away, so that damage past the opening headers is
    // found now. A read of 0 is the end, a negative one an error.
    for (;;) {
        const int32_t n = ogg.Read(pcm, sizeof pcm);
        if (n == 0) break;
        if (n < 0)
            throw PackError(s.fileWhere + ": " + Quoted(s.fileName) + " cannot be played: the Ogg decoder fails in it (" +
                            std::to_string(n) + ")");
    }
}

// Which sound kinds play a file of this kind, and from a file named how.
std::string PlayedBy(PackFileKind kind) {
    // The answer is appended straight after "it is an Ogg file" and the like, so each text begins
    // with its own punctuation.
    switch (kind) {
        case PackFileKind::Wav:
            return "; WAV sounds play from a file named .wav, as kind 0 or 2 (new_audio = 0) or kind 0 or 101 "
                   "(new_audio = 1)";
        case PackFileKind::Ogg:
            return "; Ogg sounds play from a file named .ogg with new_audio = 1, as kind 102 or 103 (kind 100 "
                   "streams one from beside the game)";
        case PackFileKind::Mp3:
            return "; MP3 files play as music from a file named .mp3 with new_audio = 0, as kind 1 or 3";
        default: return ", which no sound kind plays: make it a WAV or an Ogg file (\"sox IN OUT.wav\")";
    }
}

}  // namespace

// Only builds the message; throwing it is left to the caller.
std::string Pack_SoundFileIsNot(const std::string& fileName, const char* expected, const std::vector<uint8_t>& data) {
    const PackFileKind kind = Pack_FileKind(data);
    return Quoted(fileName) + " is not " + expected + ": it is " + Pack_FileKindName(kind) + PlayedBy(kind);
}

// Rewrites integer or float PCM, mono or stereo, as a plain 16-bit WAV with a 44-byte header. what
// receives the format or the reason for a refusal, and stays empty when the layout is unreadable
// or unsupported; fault, which may be null, tells of missing data and does not by itself make the
// call fail.
bool Pack_WavTo16Bit(const std::vector<uint8_t>& wav, std::vector<uint8_t>* out, std::string* what,
                     std::string* fault) {
    WavLayout w;
    what->clear();
    if (fault != nullptr) fault->clear();
    if (!ReadLayout(wav, &w)) return false;
    if (w.channels == 0 || w.block == 0 || w.block % w.channels != 0) return false;
    // The step between samples comes from the frame size, not from the declared bits, which serve
    // only the message: stereo frames of 8 bytes mean 4 bytes a sample even if 24 bits are
    // declared.
    const uint32_t bytes = w.block / w.channels;
    const bool isFloat = w.tag == 3;
    if (w.tag != 1 && w.tag != 3) return false;
    if (isFloat ? (bytes != 4 && bytes != 8) : (bytes < 1 || bytes > 4)) return false;
    // Tested after the format, so that an unsupported format leaves what empty even with many
    // channels.
    if (w.channels > 2) {
        *what = "it has " + std::to_string(w.channels) +
                " channels: the engine plays mono and stereo sounds only (\"sox IN.wav -c 2 OUT.wav\" mixes it down)";
        return false;
    }
    *what = std::to_string(w.bits) + "-bit " + (isFloat ? "float" : "integer PCM");
    if (w.extensible) *what += " in the extensible WAV layout";

    // Rounds down, dropping a partial last frame: 1003 bytes in 4-byte frames make 250 frames, and
    // 3 bytes are left out.
    const size_t frames = w.dataSize / w.block;
    if (fault != nullptr && w.dataDeclared > w.dataSize)
        *fault = "its data chunk says " + std::to_string(w.dataDeclared) + " bytes, and the file ends after " +
                 std::to_string(w.dataSize) + " of them (" + std::to_string(frames) + " frames)";
    const size_t dataBytes = frames * w.channels * 2;
    // Keeps header and samples together within an int32_t, the type in which CheckWav passes the
    // size on.
    if (dataBytes > size_t(INT32_MAX) - 64) return false;
    // out must not be the same vector as wav, whose samples are still read below.
    out->clear();
    out->reserve(44 + dataBytes);
    out->insert(out->end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 250 stereo frames make 1000 data bytes, a
    // file of 1044 and 1036 here.
    Put(*out, uint32_t(36 + dataBytes), 4);
    out->insert(out->end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(*out, 16, 4);
    Put(*out, 1, 2);
    Put(*out, w.channels, 2);
    Put(*out, w.rate, 4);
    // Bytes per second: 44100 Hz in stereo gives 176400.
    Put(*out, w.rate * w.channels * 2, 4);
    Put(*out, w.channels * 2, 2);
    Put(*out, 16, 2);
    out->insert(out->end(), {'d', 'a', 't', 'a'});
    Put(*out, uint32_t(dataBytes), 4);
    const uint8_t* p = wav.data() + w.dataAt;
    for (size_t i = 0; i < frames * w.channels; ++i, p += bytes) Put(*out, uint16_t(Sample16(p, bytes, isFloat)), 2);
    return true;
}

// Refuses, by PackError, a sound whose extension does not suit its sound system and kind, then
// test-decodes what is left. The rules about kinds come first, so a misplaced file is reported as
// such and not as a decoding failure. The data may change: a WAV that needed converting is
// replaced, with a line added to notes.
void Pack_CheckSound(PackSound& s, bool newAudio, std::vector<std::string>* notes) {
    const std::string ext = Lower(s.extension);
    const std::string name = Quoted(s.fileName);
    // Which decoder reads the sound, by system and kind; nothing reads some.
    if (newAudio) {
        if (ext == ".mp3")
            throw PackError(s.fileWhere + ": " + name +
                            ": the new audio system (new_audio = 1) plays WAV and Ogg sounds, not MP3");
        // Kinds 1 to 100 stream an Ogg file that sits beside the game.
        if (s.kind >= 1 && s.kind <= 100) {
            if (ext != ".ogg")
                throw PackError(s.fileWhere + ": kind " + std::to_string(s.kind) +
                                " streams an Ogg file beside the game, and " + name + " is not one");
            // The audio engine looks for the file by the sound's name.
            if (s.fileName != s.name + s.extension)
                throw PackError(s.fileWhere + ": with new_audio = 1 the engine streams this sound from the file " +
                                "named after it beside the game: name the file " + s.name + s.extension +
                                " (external = " + s.name + s.extension + ")");
            // Streamed sounds are done here; their contents are not decoded.
            return;
        }
    } else {
        if (ext == ".ogg")
            throw PackError(s.fileWhere + ": " + name +
                            ": the legacy sound system (new_audio = 0) plays WAV samples and MP3 music, not Ogg "
                            "(set new_audio = 1 and kind 102 or 103, or make it a WAV file)");
        // Music (kind 1) and sounds played by file (3) go to the music
        // player, which plays MP3 files; kind 2 with an MP3 does too.
        if ((s.kind == 1 || s.kind == 3) && ext != ".mp3")
            throw PackError(s.fileWhere + ": kind " + std::to_string(s.kind) + " plays MP3 music, and " + name +
                            " is not an MP3 file (kinds 0 and 2 play WAV samples)");
    }
    // Reached only with new_audio = 0, since the other system has already refused MP3. The decoder
    // is given the file's path rather than the loaded data, so this check does not depend on the
    // sound being embedded.
    if (ext == ".mp3") {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(s.path, ec)) return;  // beside the game only
        HostMp3Pcm pcm;
        if (!HostMp3_Decode(s.path.c_str(), &pcm))
            throw PackError(s.fileWhere + ": " + name + " cannot be played: the MP3 decoder cannot read it");
        return;
    }
    // From here on the checks read the loaded data, so they apply only to sounds packed into the
    // game.
    if (!s.embedded) return;
    if (ext == ".wav") CheckWav(s, notes);
    else if (ext == ".ogg") CheckOgg(s);
}
