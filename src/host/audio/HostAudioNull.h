// The null sound device (see HostAudio.h): remembers what it is told so that
// queries answer sensibly, and never sounds. Playing keeps time: a source
// plays for as long as its buffers last (a looping one until stopped), and
// queued buffers are processed as their time passes, so voices end and
// streams are refilled at the rate a real device would ask.
#pragma once

#include "host/audio/HostAudio.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

class CHostAudioNull final : public CHostAudio {
public:
    static constexpr int32_t kQueue = 8;
    // As many sources as an OpenAL Soft context gives for our request; a
    // request beyond what is left makes none and sets the error OpenAL sets.
    static constexpr int32_t kSourceLimit = HOST_AUDIO_MONO_SOURCES + HOST_AUDIO_STEREO_SOURCES;
    static constexpr int32_t kOutOfMemory = 0xA005;
    using Clock = std::chrono::steady_clock;
    struct Source {
        HostSourceState state = HostSourceState::Initial;
        Clock::time_point started{};   // when the current buffer (or queue head) began
        double pausedAt = 0.0;         // seconds into it when paused
        uint32_t buffer = 0;           // attached, not queued
        bool looping = false;
        float floats[5] = {1.0f, 1.0f, 3.4e38f, 1.0f, 1.0f};
        float vectors[2][3] = {};
        bool relative = false;
        uint32_t queue[kQueue] = {};
        int32_t queued = 0;
        bool made = false;  // by GenSources, not by a query of an unknown name
    };

    explicit CHostAudioNull(int32_t sourceLimit = kSourceLimit) : m_sourceLimit(sourceLimit) {}

    bool IsNull() const override { return true; }
    bool HasContext() override { return false; }
    int32_t SourceLimit() override { return m_sourceLimit; }
    int32_t TakeError() override;
    void GenSources(int32_t count, uint32_t* names) override;
    void DeleteSources(int32_t count, const uint32_t* names) override;
    void GenBuffers(int32_t count, uint32_t* names) override;
    void DeleteBuffers(int32_t count, const uint32_t* names) override;
    void BufferData(uint32_t buffer, int32_t channels, int32_t rate, const void* pcm, int32_t bytes) override;
    uint32_t BufferFromFileImage(const void* data, int32_t size, int32_t* error, const char** errorText) override;
    bool GetBufferInfo(uint32_t buffer, HostBufferInfo* info) override;
    void SetSourceFloat(uint32_t source, HostSourceFloat what, float value) override;
    float GetSourceFloat(uint32_t source, HostSourceFloat what) override;
    void SetSourceVector(uint32_t source, HostVector what, float x, float y, float z) override;
    void GetSourceVector(uint32_t source, HostVector what, float out[3]) override;
    void SetSourceRelative(uint32_t source, bool relative) override;
    bool GetSourceRelative(uint32_t source) override;
    void SetSourceLooping(uint32_t source, bool looping) override;
    void SetSourceBuffer(uint32_t source, uint32_t buffer) override;
    void Play(uint32_t source) override;
    void Stop(uint32_t source) override;
    void Pause(uint32_t source) override;
    HostSourceState GetSourceState(uint32_t source) override;
    void QueueBuffers(uint32_t source, int32_t count, const uint32_t* buffers) override;
    int32_t UnqueueBuffers(uint32_t source, int32_t count, uint32_t* buffers) override;
    int32_t GetProcessed(uint32_t source) override;
    int32_t GetQueued(uint32_t source) override;
    int32_t GetSampleOffset(uint32_t source) override;
    void SetListenerVector(HostVector what, float x, float y, float z) override;
    void GetListenerVector(HostVector what, float out[3]) override;
    void SetListenerOrientation(const float atUp[6]) override;
    void GetListenerOrientation(float atUp[6]) override;
    void SetListenerGain(float gain) override { m_gain = gain; }
    float GetListenerGain() override { return m_gain; }
    void SetDistanceModel(HostDistanceModel model) override { m_model = model; }
    HostDistanceModel GetDistanceModel() override { return m_model; }
    bool Render(float*, int32_t) override { return false; }

private:
    double Seconds(uint32_t buffer) const;
    // Brings a playing source up to now: finished buffers counted, the end
    // reached. Under the lock.
    void Advance(Source& s);
    int32_t Processed(const Source& s) const;

    std::mutex m_lock;
    int32_t m_sourceLimit;
    int32_t m_error = 0;
    int32_t m_made = 0;  // sources made and not deleted
    std::unordered_map<uint32_t, Source> m_sources;
    std::unordered_map<uint32_t, HostBufferInfo> m_buffers;
    uint32_t m_next = 1;
    float m_listener[2][3] = {};
    float m_orientation[6] = {0, 0, -1, 0, 1, 0};
    float m_gain = 1.0f;
    HostDistanceModel m_model = HostDistanceModel::InverseClamped;
};
