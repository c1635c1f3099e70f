// The sound device of the host layer: sources, buffers, the listener and the
// distance model, in our own terms. Two backends: OpenAL Soft (a real output
// device, or its loopback device that renders on request, for exact tests)
// and a null one for "-noaudio" and machines without a sound device, whose
// sources never sound and finish at once. One backend is current at a time;
// it may be called from the streaming thread as well as the main thread.
#pragma once

#include <cstdint>

enum class HostSourceState { Initial, Playing, Paused, Stopped };
enum class HostDistanceModel { None, Inverse, InverseClamped, Linear, LinearClamped, Exponent, ExponentClamped };
enum class HostSourceFloat { Gain, Pitch, MaxDistance, ReferenceDistance, RolloffFactor };
enum class HostVector { Position, Velocity };

struct HostBufferInfo {
    int32_t size = 0;  // bytes
    int32_t bits = 0;
    int32_t channels = 0;
    int32_t frequency = 0;
};

// Reads a whole sound file image with the reader BufferFromFileImage uses
// (freealut's), without a device or a buffer: true with the sound's size,
// bits, channels and frequency; false with the reader's text for what it
// refused. For tools that check a sound before it reaches a game.
bool HostAudio_DecodeFileImage(const void* data, int32_t size, HostBufferInfo* info, const char** errorText);

class CHostAudio {
public:
    virtual ~CHostAudio() = default;

    virtual bool IsNull() const = 0;
    virtual bool HasContext() = 0;
    // Sources the device gives in all; a request beyond what is left makes
    // none.
    virtual int32_t SourceLimit() = 0;
    // The device's error since the last call (0 none), and clears it.
    virtual int32_t TakeError() = 0;

    virtual void GenSources(int32_t count, uint32_t* names) = 0;
    virtual void DeleteSources(int32_t count, const uint32_t* names) = 0;
    virtual void GenBuffers(int32_t count, uint32_t* names) = 0;
    virtual void DeleteBuffers(int32_t count, const uint32_t* names) = 0;
    // 16-bit signed samples, interleaved; channels 1 or 2.
    virtual void BufferData(uint32_t buffer, int32_t channels, int32_t rate, const void* pcm, int32_t bytes) = 0;
    // A buffer from a whole sound file image (WAV and the like); 0 on
    // failure with *error set (0 when the failure was the device's own).
    virtual uint32_t BufferFromFileImage(const void* data, int32_t size, int32_t* error, const char** errorText) = 0;
    virtual bool GetBufferInfo(uint32_t buffer, HostBufferInfo* info) = 0;

    virtual void SetSourceFloat(uint32_t source, HostSourceFloat what, float value) = 0;
    virtual float GetSourceFloat(uint32_t source, HostSourceFloat what) = 0;
    virtual void SetSourceVector(uint32_t source, HostVector what, float x, float y, float z) = 0;
    virtual void GetSourceVector(uint32_t source, HostVector what, float out[3]) = 0;
    virtual void SetSourceRelative(uint32_t source, bool relative) = 0;
    virtual bool GetSourceRelative(uint32_t source) = 0;
    virtual void SetSourceLooping(uint32_t source, bool looping) = 0;
    // 0 detaches whatever is attached or queued.
    virtual void SetSourceBuffer(uint32_t source, uint32_t buffer) = 0;
    virtual void Play(uint32_t source) = 0;
    virtual void Stop(uint32_t source) = 0;
    virtual void Pause(uint32_t source) = 0;
    virtual HostSourceState GetSourceState(uint32_t source) = 0;
    virtual void QueueBuffers(uint32_t source, int32_t count, const uint32_t* buffers) = 0;
    // Takes up to count processed buffers off the queue; how many it took.
    virtual int32_t UnqueueBuffers(uint32_t source, int32_t count, uint32_t* buffers) = 0;
    virtual int32_t GetProcessed(uint32_t source) = 0;
    virtual int32_t GetQueued(uint32_t source) = 0;
    // Sample frames played of the current buffer queue.
    virtual int32_t GetSampleOffset(uint32_t source) = 0;

    virtual void SetListenerVector(HostVector what, float x, float y, float z) = 0;
    virtual void GetListenerVector(HostVector what, float out[3]) = 0;
    virtual void SetListenerOrientation(const float atUp[6]) = 0;
    virtual void GetListenerOrientation(float atUp[6]) = 0;
    virtual void SetListenerGain(float gain) = 0;
    virtual float GetListenerGain() = 0;
    virtual void SetDistanceModel(HostDistanceModel model) = 0;
    virtual HostDistanceModel GetDistanceModel() = 0;

    // Loopback only: mixes frames of stereo float output into out (2 floats
    // a frame); false for any other device.
    virtual bool Render(float* out, int32_t frames) = 0;
};

// Mono sources asked of a context. Every loaded legacy sample holds four, and
// games have hundreds of sounds; OpenAL Soft's default of 256 sources in all
// runs out at 64. Sources take memory only when made.
constexpr int32_t HOST_AUDIO_MONO_SOURCES = 4096;
// OpenAL Soft gives one stereo source besides the mono ones asked for.
constexpr int32_t HOST_AUDIO_STEREO_SOURCES = 1;

struct HostAudioConfig {
    enum class Mode { Device, Loopback, Null };
    Mode mode = Mode::Device;
    int32_t frequency = 44100;  // the loopback device's rate
    int32_t monoSources = HOST_AUDIO_MONO_SOURCES;  // asked of the context
    bool operator==(const HostAudioConfig&) const = default;
};

// Opens the backend the configuration asks for and makes it current. When
// the device or context cannot be had, the null backend becomes current and
// the answer is false (why in *reason when given).
bool HostAudio_Open(const HostAudioConfig& config, const char** reason = nullptr);
// Closes the current backend; the null one stays current.
void HostAudio_Close();
// The current backend (the null one until a device is opened).
CHostAudio& HostAudio();
// Makes count sources on the current backend, all or none: on a refusal
// (the device's error is taken here, for the caller to report) every name
// is 0.
bool HostAudio_MakeSources(int32_t count, uint32_t* names);
