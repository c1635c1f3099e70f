// The command interpreter and the music files it plays.
#include "host/media/HostMedia.h"

#include "host/audio/HostAudio.h"
#include "host/media/HostMedia_State.h"
#include "host/media/HostMp3.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs text commands that open, play and control music files, and passes those for "cdaudio" to a
// CD drive object. HostMedia_SendString splits the command into words and picks the drive, Open or
// FileCommand; the result is a code, with any answer copied into the caller's buffer. Opening
// decodes the whole file into an audio buffer tied to one source, and later commands find that
// source by alias. The open files, the drive and the observer live in one shared record, which
// HostMedia_Stop resets after closing the files.
RECORD_CONSTINIT HostMediaRecord HostMedia_State;

namespace {

HostMediaRecord& State() { return HostMedia_State; }

// The open file of an alias; few are open at once.
HostMediaFile* FindFile(const std::string& alias) {
    // Aliases match case-sensitively, unlike verbs. The pointer returned leads into the vector, so
    // it is good only until a file is added or removed.
    for (HostMediaFile& f : State().files)
        if (f.alias == alias) return &f;
    return nullptr;
}

// No disc: the drive opens and closes and answers queries as empty.
class CNoDiscDrive final : public CHostCdDrive {
public:
    // Reads w[0] unchecked, relying on HostMedia_SendString to pass at least two words. "status
    // cdaudio mode" gives "not ready", "status cdaudio number of tracks" gives "0", and a "play"
    // fails with no disc.
    int32_t Command(const std::vector<std::string>& w, std::string* reply) override {
        const std::string& verb = w[0];
        if (verb == "open" || verb == "close" || verb == "set") return HOST_MEDIA_OK;
        if (verb == "status" && w.size() >= 3) {
            if (w[2] == "media") *reply = "false";
            else if (w[2] == "mode") *reply = "not ready";
            else *reply = "0";
            return HOST_MEDIA_OK;
        }
        return HOST_MEDIA_NO_DISC;
    }
};

// Stateless: the drive while no other is started.
CNoDiscDrive g_noDisc;

CHostCdDrive& Drive() { return State().drive != nullptr ? *State().drive : g_noDisc; }

bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Cuts the text to fit and always terminates it: "playing" with a capacity of 5 becomes "play". A
// null or zero-sized buffer is left alone.
void Reply(const std::string& text, char* reply, size_t capacity) {
    if (reply == nullptr || capacity == 0) return;
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(reply, text.data(), n);
    reply[n] = 0;
}

// The buffer is detached and the source deleted first, so no source still refers to the buffer
// when it goes. The entry stays in the list; the caller removes it.
void CloseFile(HostMediaFile& f) {
    CHostAudio& audio = HostAudio();
    audio.Stop(f.source);
    audio.SetSourceBuffer(f.source, 0);
    audio.DeleteSources(1, &f.source);
    audio.DeleteBuffers(1, &f.buffer);
}

int32_t Open(const std::vector<std::string>& w) {
    // open PATH type mpegvideo alias NAME
    if (w.size() != 6 || !Is(w[2], "type") || !Is(w[4], "alias")) return HOST_MEDIA_BAD_ARGUMENT;
    // Tested before decoding, so a repeated alias costs no work and leaves the file already open
    // untouched.
    if (FindFile(w[5]) != nullptr) return HOST_MEDIA_ALIAS_IN_USE;
    HostMp3Pcm pcm;
    // Decoding comes before a source is taken, so a bad file leaves nothing to release.
    if (!HostMp3_Decode(w[1].c_str(), &pcm)) return HOST_MEDIA_CANNOT_OPEN;
    CHostAudio& audio = HostAudio();
    HostMediaFile f;
    f.alias = w[5];
    // Every source taken (by loaded samples): the file is not opened, and no
    // call is made on a source that does not exist.
    if (!HostAudio_MakeSources(1, &f.source)) return HOST_MEDIA_NO_SOURCE;
    audio.GenBuffers(1, &f.buffer);
    // The size is in bytes: 1000 samples of 16 bits are passed as 2000.
    audio.BufferData(f.buffer, pcm.channels, pcm.rate, pcm.samples.data(),
                     static_cast<int32_t>(pcm.samples.size() * sizeof(int16_t)));
    audio.SetSourceRelative(f.source, true);
    audio.SetSourceBuffer(f.source, f.buffer);
    State().files.push_back(f);
    return HOST_MEDIA_OK;
}

// The alias is looked up before the verb, so an unknown verb on an unknown alias reports the
// alias.
int32_t FileCommand(const std::vector<std::string>& w, std::string* reply) {
    HostMediaFile* file = FindFile(w[1]);
    if (file == nullptr) return HOST_MEDIA_BAD_ALIAS;
    CHostAudio& audio = HostAudio();
    const uint32_t source = file->source;
    const std::string& verb = w[0];
    if (Is(verb, "set")) return HOST_MEDIA_OK;
    if (Is(verb, "play")) {
        // Set on every play, so a plain "play" after a "play NAME repeat" turns the looping off
        // again.
        audio.SetSourceLooping(source, w.size() > 2 && Is(w[2], "repeat"));
        audio.Play(source);
        return HOST_MEDIA_OK;
    }
    if (Is(verb, "pause")) return audio.Pause(source), HOST_MEDIA_OK;
    if (Is(verb, "resume")) {
        // Only a paused source is played; a stopped one would otherwise start from a "resume". The
        // command succeeds either way.
        if (audio.GetSourceState(source) == HostSourceState::Paused) audio.Play(source);
        return HOST_MEDIA_OK;
    }
    if (Is(verb, "stop") || Is(verb, "seek")) return audio.Stop(source), HOST_MEDIA_OK;
    if (Is(verb, "status")) {
        // The item asked for is not looked at: any status query on a file answers with its play
        // state.
        const HostSourceState s = audio.GetSourceState(source);
        *reply = s == HostSourceState::Playing ? "playing" : s == HostSourceState::Paused ? "paused" : "stopped";
        return HOST_MEDIA_OK;
    }
    if (Is(verb, "setaudio")) {
        // setaudio NAME volume to N
        if (w.size() != 5) return HOST_MEDIA_BAD_ARGUMENT;
        const long volume = std::strtol(w[4].c_str(), nullptr, 10);
        // Volume counts in thousandths: 500 gives a gain of 0.5. Negative values become 0, and so
        // does text that is not a number, since strtol returns 0 for it; there is no upper limit
        // here.
        audio.SetSourceFloat(source, HostSourceFloat::Gain, volume < 0 ? 0.0f : static_cast<float>(volume) / 1000.0f);
        return HOST_MEDIA_OK;
    }
    if (Is(verb, "close")) {
        // Must precede the erase, which destroys the entry holding the source and buffer ids. The
        // index comes from the pointer's distance to the start of the vector, and file must not be
        // used afterwards.
        CloseFile(*file);
        State().files.erase(State().files.begin() + (file - State().files.data()));
        return HOST_MEDIA_OK;
    }
    return HOST_MEDIA_UNKNOWN_COMMAND;
}

}  // namespace

// Quotes count only at the start of a word and are dropped, so a quoted path with spaces stays one
// word. A missing closing quote takes the rest of the command, and "" gives an empty word. The
// command must not be null.
std::vector<std::string> HostMedia_Words(const char* command) {
    std::vector<std::string> words;
    const char* p = command;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        // Without this, trailing blanks would add an empty word and upset the exact word counts
        // tested elsewhere.
        if (!*p) break;
        std::string word;
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') word += *p++;
            if (*p == '"') ++p;
        } else {
            while (*p && *p != ' ' && *p != '\t') word += *p++;
        }
        words.push_back(word);
    }
    return words;
}

int32_t HostMedia_SendString(const char* command, char* reply, size_t capacity) {
    // Cleared first, so the early returns leave an empty reply instead of old text.
    Reply("", reply, capacity);
    if (command == nullptr) return HOST_MEDIA_UNKNOWN_COMMAND;
    // The observer gets the raw command before it is parsed, so it sees malformed ones too.
    if (State().observer) State().observer(command);
    const std::vector<std::string> w = HostMedia_Words(command);
    // The handlers index w[0] and w[1] without checking, and rely on this test.
    if (w.size() < 2) return HOST_MEDIA_UNKNOWN_COMMAND;
    std::string answer;
    int32_t code;
    // Comes before the test for "open", so that "open cdaudio" reaches the drive and is not taken
    // for a file.
    if (Is(w[1], "cdaudio")) code = Drive().Command(w, &answer);
    else if (Is(w[0], "open")) code = Open(w);
    else code = FileCommand(w, &answer);
    Reply(answer, reply, capacity);
    return code;
}

void HostMedia_ErrorText(int32_t code, char* out, size_t capacity) {
    // Indexed by result code, so the texts must stay in the order of the codes, with
    // HOST_MEDIA_NO_SOURCE last.
    static const char* const kTexts[] = {"The command succeeded.",
                                         "The command is not recognised.",
                                         "No open device has that alias.",
                                         "The file cannot be opened or is not an MP3 file.",
                                         "That alias is already in use.",
                                         "There is no disc in the drive.",
                                         "The command's arguments are wrong.",
                                         "The sound device has no source left to play it."};
    const char* text = code >= 0 && code <= HOST_MEDIA_NO_SOURCE ? kTexts[code] : "Unknown error.";
    Reply(text, out, capacity);
}

// Replaces both members at once; a null drive brings back the empty one. Files already open are
// not touched.
void HostMedia_Start(const HostMediaStandIns& standIns) {
    State().drive = standIns.cdDrive;
    State().observer = standIns.observer;
}

void HostMedia_CloseAll() {
    for (HostMediaFile& f : State().files) CloseFile(f);
    State().files.clear();
}

void HostMedia_Stop() {
    // Has to come before the reset, which would drop the ids of sources and buffers still in use.
    HostMedia_CloseAll();
    HostMedia_State = HostMediaRecord{};
}
