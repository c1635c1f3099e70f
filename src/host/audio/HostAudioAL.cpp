// The OpenAL Soft backend and the choice of backend. freealut is started
// without a context of its own (ours asks for enough mono sources) and only
// turns sound file images into buffers. What the context grants is read back:
// a user's OpenAL configuration may hold it to fewer sources.
#include "host/audio/HostAudio.h"
#include "host/audio/HostAudioNull.h"
#include "host/audio/HostAudio_State.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/alut.h>

#include <dlfcn.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

RECORD_CONSTINIT HostAudioRecord HostAudio_State;

namespace {

// ALSA's error handler; its messages are dropped.
void IgnoreAlsa(const char*, int, const char*, int, const char*, ...) {}

// OpenAL Soft logs every backend it probes, and ALSA, probed on a machine
// without a sound card, prints its own complaints; a player sees neither,
// and such a machine is meant to run silently. OpenAL Soft reads its log
// level at its first call (a level the user set stays), ALSA's messages go
// through its error handler, set in the library OpenAL Soft loads itself.
void SilenceTheProbing() {
    // The process's: the variable and the handler stay set to its end.
    static bool done = false;
    if (done) return;
    done = true;
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    using AlsaErrorHandler = decltype(&IgnoreAlsa);
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
    if (alsa == nullptr) return;  // no ALSA: nothing of it to silence
    // The handle is kept open, so the library and its handler stay.
    using SetHandler = int (*)(AlsaErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(IgnoreAlsa);
}

ALenum FloatParam(HostSourceFloat what) {
    switch (what) {
        case HostSourceFloat::Gain: return AL_GAIN;
        case HostSourceFloat::Pitch: return AL_PITCH;
        case HostSourceFloat::MaxDistance: return AL_MAX_DISTANCE;
        case HostSourceFloat::ReferenceDistance: return AL_REFERENCE_DISTANCE;
        case HostSourceFloat::RolloffFactor: return AL_ROLLOFF_FACTOR;
    }
    return AL_GAIN;
}

ALenum VectorParam(HostVector what) { return what == HostVector::Position ? AL_POSITION : AL_VELOCITY; }

constexpr ALenum kModels[] = {AL_NONE,
                              AL_INVERSE_DISTANCE,
                              AL_INVERSE_DISTANCE_CLAMPED,
                              AL_LINEAR_DISTANCE,
                              AL_LINEAR_DISTANCE_CLAMPED,
                              AL_EXPONENT_DISTANCE,
                              AL_EXPONENT_DISTANCE_CLAMPED};

class CHostAudioAL final : public CHostAudio {
public:
    CHostAudioAL(ALCdevice* device, ALCcontext* context, LPALCRENDERSAMPLESSOFT render)
        : m_device(device), m_context(context), m_render(render) {
        ALCint mono = 0, stereo = 0;
        alcGetIntegerv(device, ALC_MONO_SOURCES, 1, &mono);
        alcGetIntegerv(device, ALC_STEREO_SOURCES, 1, &stereo);
        m_sourceLimit = mono + stereo;
    }
    ~CHostAudioAL() override {
        alutExit();
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        alcCloseDevice(m_device);
    }

    bool IsNull() const override { return false; }
    bool HasContext() override { return alcGetCurrentContext() != nullptr; }
    int32_t SourceLimit() override { return m_sourceLimit; }
    int32_t TakeError() override { return alGetError(); }
    void GenSources(int32_t count, uint32_t* names) override {
        alGenSources(count, names);
        for (int32_t i = 0; i < count; ++i) m_sent.erase(names[i]);
    }
    void DeleteSources(int32_t count, const uint32_t* names) override {
        alDeleteSources(count, names);
        for (int32_t i = 0; i < count; ++i) m_sent.erase(names[i]);
    }
    void GenBuffers(int32_t count, uint32_t* names) override { alGenBuffers(count, names); }
    void DeleteBuffers(int32_t count, const uint32_t* names) override { alDeleteBuffers(count, names); }
    void BufferData(uint32_t buffer, int32_t channels, int32_t rate, const void* pcm, int32_t bytes) override {
        alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm, bytes, rate);
    }
    uint32_t BufferFromFileImage(const void* data, int32_t size, int32_t* error, const char** errorText) override {
        alutGetError();
        const ALuint buffer = alutCreateBufferFromFileImage(data, size);
        const ALenum alutError = alutGetError();
        if (alutError != ALUT_ERROR_NO_ERROR) {
            if (buffer != AL_NONE) alDeleteBuffers(1, &buffer);
            *error = alutError;
            *errorText = alutGetErrorString(alutError);
            return 0;
        }
        *error = 0;
        *errorText = "";
        return buffer;
    }
    bool GetBufferInfo(uint32_t buffer, HostBufferInfo* info) override {
        ALint v[4] = {};
        alGetBufferi(buffer, AL_SIZE, &v[0]);
        alGetBufferi(buffer, AL_BITS, &v[1]);
        alGetBufferi(buffer, AL_CHANNELS, &v[2]);
        alGetBufferi(buffer, AL_FREQUENCY, &v[3]);
        *info = HostBufferInfo{v[0], v[1], v[2], v[3]};
        return alGetError() == AL_NO_ERROR;
    }
    void SetSourceFloat(uint32_t source, HostSourceFloat what, float value) override {
        // Every setting sent makes the mixer work out the source's whole mix
        // again, so a value it already has is not sent (the frame's tick
        // applies every voice's gain each frame).
        SentSource& sent = m_sent[source];
        const int k = static_cast<int>(what);
        if ((sent.floats & (1u << k)) && sent.f[k] == value) return;
        alSourcef(source, FloatParam(what), value);
        Remember(&sent.floats, k, sent.f[k], value, what == HostSourceFloat::Pitch ? value > 0.0f : value >= 0.0f);
    }
    float GetSourceFloat(uint32_t source, HostSourceFloat what) override {
        ALfloat v = 0.0f;
        alGetSourcef(source, FloatParam(what), &v);
        return v;
    }
    void SetSourceVector(uint32_t source, HostVector what, float x, float y, float z) override {
        SentSource& sent = m_sent[source];
        const int k = static_cast<int>(what);
        const float v[3] = {x, y, z};
        if ((sent.vectors & (1u << k)) && std::memcmp(sent.v[k], v, sizeof v) == 0) return;
        alSource3f(source, VectorParam(what), x, y, z);
        RememberVector(&sent.vectors, k, sent.v[k], v);
    }
    void GetSourceVector(uint32_t source, HostVector what, float out[3]) override {
        alGetSource3f(source, VectorParam(what), &out[0], &out[1], &out[2]);
    }
    void SetSourceRelative(uint32_t source, bool relative) override {
        alSourcei(source, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    }
    bool GetSourceRelative(uint32_t source) override {
        ALint v = 0;
        alGetSourcei(source, AL_SOURCE_RELATIVE, &v);
        return v == AL_TRUE;
    }
    void SetSourceLooping(uint32_t source, bool looping) override {
        alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    }
    void SetSourceBuffer(uint32_t source, uint32_t buffer) override {
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    }
    void Play(uint32_t source) override { alSourcePlay(source); }
    void Stop(uint32_t source) override { alSourceStop(source); }
    void Pause(uint32_t source) override { alSourcePause(source); }
    HostSourceState GetSourceState(uint32_t source) override {
        ALint state = AL_INITIAL;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        switch (state) {
            case AL_PLAYING: return HostSourceState::Playing;
            case AL_PAUSED: return HostSourceState::Paused;
            case AL_STOPPED: return HostSourceState::Stopped;
            default: return HostSourceState::Initial;
        }
    }
    void QueueBuffers(uint32_t source, int32_t count, const uint32_t* buffers) override {
        alSourceQueueBuffers(source, count, buffers);
    }
    int32_t UnqueueBuffers(uint32_t source, int32_t count, uint32_t* buffers) override {
        const int32_t processed = GetProcessed(source);
        const int32_t n = count < processed ? count : processed;
        if (n > 0) alSourceUnqueueBuffers(source, n, buffers);
        return n;
    }
    int32_t GetProcessed(uint32_t source) override { return SourceInt(source, AL_BUFFERS_PROCESSED); }
    int32_t GetQueued(uint32_t source) override { return SourceInt(source, AL_BUFFERS_QUEUED); }
    int32_t GetSampleOffset(uint32_t source) override { return SourceInt(source, AL_SAMPLE_OFFSET); }
    void SetListenerVector(HostVector what, float x, float y, float z) override {
        // A listener setting sent makes the mixer work out every source's
        // mix again; the frame's tick applies the listener each frame.
        const int k = static_cast<int>(what);
        const float v[3] = {x, y, z};
        if ((m_listener.vectors & (1u << k)) && std::memcmp(m_listener.v[k], v, sizeof v) == 0) return;
        alListener3f(VectorParam(what), x, y, z);
        RememberVector(&m_listener.vectors, k, m_listener.v[k], v);
    }
    void GetListenerVector(HostVector what, float out[3]) override {
        alGetListener3f(VectorParam(what), &out[0], &out[1], &out[2]);
    }
    void SetListenerOrientation(const float atUp[6]) override {
        if (m_listener.hasOrientation && std::memcmp(m_listener.orientation, atUp, sizeof m_listener.orientation) == 0) return;
        alListenerfv(AL_ORIENTATION, atUp);
        bool finite = true;
        for (int i = 0; i < 6; ++i) finite = finite && std::isfinite(atUp[i]);
        m_listener.hasOrientation = finite;
        if (finite) std::memcpy(m_listener.orientation, atUp, sizeof m_listener.orientation);
    }
    void GetListenerOrientation(float atUp[6]) override { alGetListenerfv(AL_ORIENTATION, atUp); }
    void SetListenerGain(float gain) override { alListenerf(AL_GAIN, gain); }
    float GetListenerGain() override {
        ALfloat v = 0.0f;
        alGetListenerf(AL_GAIN, &v);
        return v;
    }
    void SetDistanceModel(HostDistanceModel model) override { alDistanceModel(kModels[static_cast<int>(model)]); }
    HostDistanceModel GetDistanceModel() override {
        const ALint model = alGetInteger(AL_DISTANCE_MODEL);
        for (int i = 0; i < 7; ++i)
            if (kModels[i] == model) return static_cast<HostDistanceModel>(i);
        return HostDistanceModel::None;
    }
    bool Render(float* out, int32_t frames) override {
        if (m_render == nullptr) return false;
        m_render(m_device, out, frames);
        return true;
    }

private:
    // What was last sent for a source or the listener, so that a setting it
    // already holds is not sent again. Only the main thread sets these (the
    // streaming thread queues, plays and stops), so the record needs no lock.
    // A value the device may refuse (not finite, below 0, or a pitch of 0) is
    // not remembered, so sending it again reports its error again.
    struct SentSource {
        uint32_t floats = 0, vectors = 0;
        float f[5] = {};
        float v[2][3] = {};
    };
    struct SentListener {
        uint32_t vectors = 0;
        float v[2][3] = {};
        bool hasOrientation = false;
        float orientation[6] = {};
    };

    static void Remember(uint32_t* known, int k, float& slot, float value, bool valid) {
        if (valid && std::isfinite(value)) {
            slot = value;
            *known |= 1u << k;
        } else {
            *known &= ~(1u << k);
        }
    }
    static void RememberVector(uint32_t* known, int k, float slot[3], const float v[3]) {
        if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) {
            std::memcpy(slot, v, 3 * sizeof(float));
            *known |= 1u << k;
        } else {
            *known &= ~(1u << k);
        }
    }

    std::unordered_map<uint32_t, SentSource> m_sent;
    SentListener m_listener;

    static int32_t SourceInt(uint32_t source, ALenum what) {
        ALint v = 0;
        alGetSourcei(source, what, &v);
        return v;
    }

    ALCdevice* m_device;
    ALCcontext* m_context;
    LPALCRENDERSAMPLESSOFT m_render;
    int32_t m_sourceLimit = 0;
};


CHostAudio* OpenLoopback(const HostAudioConfig& config, const char** reason) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        *reason = "the loopback device is not available";
        return nullptr;
    }
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ALCdevice* device = open ? open(nullptr) : nullptr;
    if (device == nullptr || render == nullptr) {
        *reason = "the loopback device could not be opened";
        return nullptr;
    }
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, config.frequency, ALC_MONO_SOURCES, config.monoSources, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context == nullptr || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        *reason = "the loopback context could not be made";
        return nullptr;
    }
    return new CHostAudioAL(device, context, render);
}

CHostAudio* OpenDevice(const HostAudioConfig& config, const char** reason) {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        *reason = "no sound device";
        return nullptr;
    }
    const ALCint attributes[] = {ALC_MONO_SOURCES, config.monoSources, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context == nullptr || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        *reason = "the sound device's context could not be made";
        return nullptr;
    }
    return new CHostAudioAL(device, context, nullptr);
}

}  // namespace

bool HostAudio_Open(const HostAudioConfig& config, const char** reason) {
    HostAudio_Close();
    SilenceTheProbing();
    const char* why = "";
    CHostAudio* device = nullptr;
    if (config.mode == HostAudioConfig::Mode::Loopback) device = OpenLoopback(config, &why);
    else if (config.mode == HostAudioConfig::Mode::Device) device = OpenDevice(config, &why);
    else why = "sound is switched off";
    if (device != nullptr && !alutInitWithoutContext(nullptr, nullptr)) {
        why = alutGetErrorString(alutGetError());
        delete device;
        device = nullptr;
    }
    if (reason) *reason = why;
    if (device == nullptr) return false;
    HostAudio_State.device = device;
    return true;
}

bool HostAudio_DecodeFileImage(const void* data, int32_t size, HostBufferInfo* info, const char** errorText) {
    // The reader needs freealut started and a current context; a device
    // already open gave both, else a loopback device (no hardware, nothing
    // heard) gives the context for this read.
    ALCdevice* loopDevice = nullptr;
    ALCcontext* loopContext = nullptr;
    if (alcGetCurrentContext() == nullptr) {
        SilenceTheProbing();
        auto open = alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")
                        ? reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
                              alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"))
                        : nullptr;
        loopDevice = open ? open(nullptr) : nullptr;
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, 44100, 0};
        loopContext = loopDevice ? alcCreateContext(loopDevice, attributes) : nullptr;
        if (loopContext) alcMakeContextCurrent(loopContext);
    }
    const bool started = alutInitWithoutContext(nullptr, nullptr) == AL_TRUE;
    alutGetError();
    ALenum format = 0;
    ALsizei bytes = 0;
    ALfloat frequency = 0;
    void* pcm = alutLoadMemoryFromFileImage(data, size, &format, &bytes, &frequency);
    const ALenum error = alutGetError();
    const bool ok = pcm != nullptr && error == ALUT_ERROR_NO_ERROR;
    std::free(pcm);
    if (ok) {
        const bool stereo = format == AL_FORMAT_STEREO8 || format == AL_FORMAT_STEREO16;
        const bool wide = format == AL_FORMAT_MONO16 || format == AL_FORMAT_STEREO16;
        *info = HostBufferInfo{bytes, wide ? 16 : 8, stereo ? 2 : 1, static_cast<int32_t>(frequency)};
        *errorText = "";
    } else {
        *errorText = alutGetErrorString(error != ALUT_ERROR_NO_ERROR ? error : ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA);
    }
    if (started) alutExit();
    if (loopContext) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(loopContext);
    }
    if (loopDevice) alcCloseDevice(loopDevice);
    return ok;
}

void HostAudio_Close() {
    delete HostAudio_State.device;
    HostAudio_State = HostAudioRecord{};
}

CHostAudio& HostAudio() {
    // A fresh null device after each close: nothing of a closed one answers.
    if (HostAudio_State.device == nullptr) HostAudio_State.device = new CHostAudioNull;
    return *HostAudio_State.device;
}
