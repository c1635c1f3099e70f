// Music files of the legacy layer: one media file at a time under the alias
// "MediaFile" and a number, its fade, and the routing of slot plays by file
// name (.mp3, .mid and .midi go to the media control, the rest to samples).
#include "audio/Sound_Hardware.h"

#include "audio/Audio.h"
#include "audio/Audio_State.h"

#include "base/Console.h"
#include "base/Paths.h"
#include "host/media/HostMedia.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kMusicNameMax = 255;
constexpr size_t kErrorText = 1024;

SoundMusicState& State() { return Audio_State.music; }

bool SameIgnoringCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool EndsWith(const char* name, const char* ending) {
    const size_t n = std::strlen(name), e = std::strlen(ending);
    return n >= e && std::strcmp(name + n - e, ending) == 0;
}

// Sends a command; on failure prints the line with the media control's text.
bool Send(const char* command, char* reply, size_t capacity, const char* format, const char* name) {
    const int32_t code = HostMedia_SendString(command, reply, capacity);
    if (code == HOST_MEDIA_OK) return true;
    char text[kErrorText];
    HostMedia_ErrorText(code, text, sizeof text);
    if (name) DebugConsole->Failure(format, name, text);
    else DebugConsole->Failure(format, text);
    return false;
}

bool Send(const std::string& command, const char* format, const char* name = nullptr) {
    return Send(command.c_str(), nullptr, 0, format, name);
}

std::string Alias() { return "MediaFile" + std::to_string(State().number); }

// The mode the media file reports; empty on failure.
std::string Mode() {
    char reply[128] = {};
    if (!Send(("status " + Alias() + " mode").c_str(), reply, sizeof reply, "error getting mp3 status - %s\n", nullptr))
        return "";
    return reply;
}

}  // namespace

void MediaFile_Open(const char* name, bool loop) {
    // The name goes into a command between quotes: a quote in it would end
    // the name early and let the rest read as more of the command.
    if (std::strchr(name, '"') != nullptr) {
        DebugConsole->Failure("error opening mp3 file %s - %s\n", name, "the file name holds a quote");
        return;
    }
    std::string path = name;
    if (name[0] != '/' && name[0] != '\\') path = std::string(Quillmere_GetGameDirectory()) + name;
    State().number = ++State().lastNumber;
    const std::string alias = Alias();
    if (!Send("open \"" + path + "\" type mpegvideo alias " + alias, "error opening mp3 file %s - %s\n", path.c_str())) {
        State().number = 0;
        return;
    }
    Send("set " + alias + " time format milliseconds", "error opening set file time format for %s - %s\n",
         path.c_str());
    Send("set " + alias + " seek exactly on", "error opening set file seek exactly for %s - %s\n", path.c_str());
    Send("play " + alias + (loop ? " repeat" : ""), "error playing file for %s - %s\n", path.c_str());
    MediaFile_SetVolume(State().volume);
}

void MediaFile_Close() {
    if (State().number == 0) return;
    // A file that played to its end is closed too, or it would stay open
    // under its alias for the rest of the run.
    if (MediaFile_IsPlaying()) {
        Send("seek " + Alias() + " to start", "error stopping mp3 file seeking - %s\n");
        Send("stop " + Alias(), "error stopping mp3 - %s\n");
    }
    Send("close " + Alias(), "error closing mp3 - %s\n");
    State().number = 0;
}

bool MediaFile_IsPlaying() {
    if (State().number == 0) return false;
    const std::string mode = Mode();
    return SameIgnoringCase(mode, "playing") || SameIgnoringCase(mode, "paused");
}

void MediaFile_SetVolume(float v) {
    if (State().number == 0) return;
    const int32_t level = static_cast<int32_t>(v * 1000.0f);
    const std::string command = "setaudio " + Alias() + " volume to " + std::to_string(level);
    const int32_t code = HostMedia_SendString(command.c_str(), nullptr, 0);
    if (code == HOST_MEDIA_OK) return;
    char text[kErrorText];
    HostMedia_ErrorText(code, text, sizeof text);
    DebugConsole->Failure("error setting mp3 volume to %g(%d) - %s\n", static_cast<double>(v), level, text);
}

int32_t MediaFile_Number() { return State().number; }

void SoundHardware_PlayMP3(const char* name, bool loop) {
    if (Sound_IsOff()) return;
    if (!State().current.empty()) SoundHardware_StopMusic();
    State().current.assign(name, std::min(std::strlen(name), kMusicNameMax));
    MediaFile_Open(State().current.c_str(), loop);
}

void SoundHardware_PlayMIDI(const char* name, bool loop) {
    std::string mp3 = name;
    const size_t dot = mp3.rfind('.');
    if (dot != std::string::npos) mp3.erase(dot);
    mp3 += ".mp3";
    SoundHardware_PlayMP3(mp3.c_str(), loop);
}

void SoundHardware_StopMusic() {
    if (Sound_IsOff()) return;
    State().current.clear();
    MediaFile_Close();
}

const std::string& SoundHardware_CurrentMusic() { return State().current; }

void SoundHardware_SetMusicVolume(float v, int32_t ms) {
    if (Sound_IsOff()) return;
    const int32_t frames = Audio_FramesFor(ms);
    State().step = (v - State().volume) / static_cast<float>(frames);
    State().fadeFrames = frames;
}

float SoundHardware_MusicVolume() { return State().volume; }

void SoundHardware_MusicTick() {
    if (State().fadeFrames < 1) return;
    --State().fadeFrames;
    // Not clamped: a fade above 1 sends volumes above 1000.
    State().volume += State().step;
    MediaFile_SetVolume(State().volume);
}

void SoundHardware_ResetMusic() { State() = SoundMusicState{}; }

void SoundSlot_Play(const char* name, int32_t slot, bool loop) {
    if (Sound_IsOff() || name == nullptr) return;
    if (EndsWith(name, ".mp3")) {
        State().remembered = name;
        SoundHardware_PlayMP3(name, loop);
    } else if (EndsWith(name, ".mid") || EndsWith(name, ".midi")) {
        State().remembered = name;
        SoundHardware_PlayMIDI(name, loop);
    } else if (SSoundSlot* s = SoundSlot_Get(slot)) {
        SoundHardware_Play(s->sample.get(), loop);
    }
}

void SoundSlot_Stop(const char* name, int32_t slot) {
    if (Sound_IsOff()) return;
    if (!State().remembered.empty() && name != nullptr && State().remembered == name) {
        SoundHardware_StopMusic();
        State().remembered.clear();
        return;
    }
    if (SSoundSlot* s = SoundSlot_Get(slot)) SoundHardware_Stop(s->sample.get());
}

bool SoundSlot_IsPlaying(const char* name, int32_t slot) {
    if (!State().remembered.empty() && name != nullptr && State().remembered == name) {
        if (Sound_IsOff() || State().number == 0) return false;
        return SameIgnoringCase(Mode(), "playing");
    }
    SSoundSlot* s = SoundSlot_Get(slot);
    return s != nullptr && SoundHardware_Playing(s->sample.get());
}
