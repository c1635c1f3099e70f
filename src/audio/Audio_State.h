// The audio layer's state: one record, Audio_State, holding each module's
// mutable state as a sub-record (the engine's voices and sources, the
// streaming groups, the engine's and the legacy layer's sound tables, the
// device layer's slots, the music file, the CD's reply) and the hooks the app
// hands the layer when it starts. Audio_Stop closes the device, stops the
// streaming thread, deletes every sound and assigns a fresh record.
//
// Threads: the streaming thread reads its groups (owned here) and counts
// underruns; the record is reset only after Audio_Stop has joined it.
//
// The record is constant-initialised: static initialisers and the program
// before Engine_Start find it fresh.
#pragma once

#include "audio/Audio_OggGroup.h"
#include "audio/Audio_Types.h"
#include "audio/Sound_Hardware.h"
#include "audio/Sound_Legacy.h"
#include "base/Hook.h"
#include "base/Record.h"
#include "host/audio/HostAudio.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The calls the audio layer makes up, plugged by the app.
struct AudioHooks {
    Hook<int32_t()> roomSpeed;  // the current room's speed (fades count its frames)
    bool operator==(const AudioHooks&) const = default;
};

// What the audio layer takes from the start-up settings.
struct AudioSettings {
    bool off = false;  // "-noaudio"
};

struct AudioEngineState {
    bool wanted = false;   // the game chose this engine
    bool enabled = false;
    std::vector<uint32_t> sources;
    int32_t voiceLimit = 127;
    int32_t requestedSources = 128;  // the count last asked of the device
    std::vector<std::unique_ptr<CAudioVoice>> voices;
    std::unique_ptr<CAudioVoice> music;
    uint32_t nextId = 200001;
    int32_t pendingSound = -1;
    bool pendingLoop = false;
    bool pending = false;
    std::unique_ptr<CAudioListener> listener;
    std::vector<std::unique_ptr<CAudioEmitter>> emitters;
    bool operator==(const AudioEngineState&) const = default;
};

struct AudioOggState {
    std::vector<std::unique_ptr<SOggChannelGroup>> groups;
    std::unique_ptr<SOggStreamer> streamer;  // its thread runs once a group has started
    std::vector<uint32_t> sources;
    int32_t groupCount = 0;
    int32_t capacity = 0;
    int32_t musicSource = -1;
    SOggChannel* musicChannel = nullptr;
    // Written by the streaming thread alone, read by the main thread.
    RecordAtomic<int64_t> underruns{0};
    bool operator==(const AudioOggState&) const = default;
};

// The audio engine's sound table (null where the game file has none).
struct AudioSoundTable {
    std::vector<std::unique_ptr<CAudioSound>> sounds;
    bool operator==(const AudioSoundTable&) const = default;
};

// The device layer of the legacy system.
struct SoundHardwareState {
    bool off = false;  // "-noaudio"
    bool initialised = false;
    bool hardware = false;
    float master = 1.0f;
    HostAudioConfig config;
    std::vector<SSoundSlot> slots;
    bool operator==(const SoundHardwareState&) const = default;
};

// The legacy sound table and its names (null: no sound there).
struct SoundLegacyState {
    std::vector<std::unique_ptr<CSound>> sounds;
    std::vector<std::unique_ptr<std::string>> names;
    bool operator==(const SoundLegacyState&) const = default;
};

// The legacy layer's one music file.
struct SoundMusicState {
    std::string current;      // the current music name; empty = none
    float volume = 1.0f;
    float step = 0.0f;
    int32_t fadeFrames = 0;
    int32_t number = 0;       // 0 = no media file open
    int32_t lastNumber = 0;   // each open takes the next number
    std::string remembered;   // a copy of the file name last routed to the media control
    bool operator==(const SoundMusicState&) const = default;
};

// The CD commands' shared reply.
struct CdAudioState {
    std::array<char, 20> reply{};
    bool operator==(const CdAudioState&) const = default;
};

struct AudioState {
    AudioHooks hooks = Hooks_Unplugged<AudioHooks>();
    AudioEngineState engine;
    AudioOggState ogg;
    AudioSoundTable table;
    // Before the legacy sounds: a sound's destruction gives its slot back.
    SoundHardwareState hardware;
    SoundLegacyState legacy;
    SoundMusicState music;
    CdAudioState cd;
    bool operator==(const AudioState&) const = default;
};

extern AudioState Audio_State;  // the layer's one mutable record: its start, stop and reset own it

// Takes the hooks and the settings ("-noaudio").
void Audio_Start(const AudioHooks& hooks, const AudioSettings& settings);
// Closes the device (the streaming thread joined), deletes both sound tables
// and leaves the record fresh.
void Audio_Stop();
