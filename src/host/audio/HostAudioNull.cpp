// The null sound device: names are handed out and remembered, nothing ever
// sounds. A source that is played has finished at once and every buffer
// queued on it counts as processed, so voices and streams end on their own
// and a game runs silently.
#include "host/audio/HostAudioNull.h"

#include <algorithm>
#include <vector>

namespace {

HostSourceState& StateOf(std::unordered_map<uint32_t, CHostAudioNull::Source>& sources, uint32_t source) {
    return sources[source].state;
}

}  // namespace

void CHostAudioNull::GenSources(int32_t count, uint32_t* names) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (int32_t i = 0; i < count; ++i) {
        names[i] = m_next++;
        m_sources[names[i]] = Source{};
    }
}

void CHostAudioNull::DeleteSources(int32_t count, const uint32_t* names) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (int32_t i = 0; i < count; ++i) m_sources.erase(names[i]);
}

void CHostAudioNull::GenBuffers(int32_t count, uint32_t* names) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (int32_t i = 0; i < count; ++i) {
        names[i] = m_next++;
        m_buffers[names[i]] = HostBufferInfo{};
    }
}

void CHostAudioNull::DeleteBuffers(int32_t count, const uint32_t* names) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (int32_t i = 0; i < count; ++i) m_buffers.erase(names[i]);
}

void CHostAudioNull::BufferData(uint32_t buffer, int32_t channels, int32_t rate, const void*, int32_t bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_buffers.find(buffer);
    if (it != m_buffers.end()) it->second = HostBufferInfo{bytes, 16, channels, rate};
}

uint32_t CHostAudioNull::BufferFromFileImage(const void*, int32_t, int32_t* error, const char** errorText) {
    // Without a device nothing is decoded; the sound simply has no buffer.
    if (error) *error = 0;
    if (errorText) *errorText = "no sound device";
    return 0;
}

bool CHostAudioNull::GetBufferInfo(uint32_t buffer, HostBufferInfo* info) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_buffers.find(buffer);
    if (it == m_buffers.end()) return false;
    *info = it->second;
    return true;
}

void CHostAudioNull::SetSourceFloat(uint32_t source, HostSourceFloat what, float value) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sources[source].floats[static_cast<int>(what)] = value;
}

float CHostAudioNull::GetSourceFloat(uint32_t source, HostSourceFloat what) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sources[source].floats[static_cast<int>(what)];
}

void CHostAudioNull::SetSourceVector(uint32_t source, HostVector what, float x, float y, float z) {
    std::lock_guard<std::mutex> hold(m_lock);
    float* v = m_sources[source].vectors[static_cast<int>(what)];
    v[0] = x, v[1] = y, v[2] = z;
}

void CHostAudioNull::GetSourceVector(uint32_t source, HostVector what, float out[3]) {
    std::lock_guard<std::mutex> hold(m_lock);
    const float* v = m_sources[source].vectors[static_cast<int>(what)];
    std::copy(v, v + 3, out);
}

void CHostAudioNull::SetSourceRelative(uint32_t source, bool relative) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sources[source].relative = relative;
}

bool CHostAudioNull::GetSourceRelative(uint32_t source) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sources[source].relative;
}

void CHostAudioNull::SetSourceBuffer(uint32_t source, uint32_t) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sources[source].queued = 0;
}

void CHostAudioNull::Play(uint32_t source) {
    std::lock_guard<std::mutex> hold(m_lock);
    StateOf(m_sources, source) = HostSourceState::Stopped;
}

void CHostAudioNull::Stop(uint32_t source) {
    std::lock_guard<std::mutex> hold(m_lock);
    StateOf(m_sources, source) = HostSourceState::Stopped;
}

void CHostAudioNull::Pause(uint32_t) {}

HostSourceState CHostAudioNull::GetSourceState(uint32_t source) {
    std::lock_guard<std::mutex> hold(m_lock);
    return StateOf(m_sources, source);
}

void CHostAudioNull::QueueBuffers(uint32_t source, int32_t count, const uint32_t* buffers) {
    std::lock_guard<std::mutex> hold(m_lock);
    Source& s = m_sources[source];
    for (int32_t i = 0; i < count && s.queued < kQueue; ++i) s.queue[s.queued++] = buffers[i];
}

int32_t CHostAudioNull::UnqueueBuffers(uint32_t source, int32_t count, uint32_t* buffers) {
    std::lock_guard<std::mutex> hold(m_lock);
    Source& s = m_sources[source];
    const int32_t n = std::min(count, s.queued);
    for (int32_t i = 0; i < n; ++i) buffers[i] = s.queue[i];
    for (int32_t i = n; i < s.queued; ++i) s.queue[i - n] = s.queue[i];
    s.queued -= n;
    return n;
}

int32_t CHostAudioNull::GetProcessed(uint32_t source) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sources[source].queued;
}

int32_t CHostAudioNull::GetQueued(uint32_t source) { return GetProcessed(source); }

void CHostAudioNull::SetListenerVector(HostVector what, float x, float y, float z) {
    std::lock_guard<std::mutex> hold(m_lock);
    float* v = m_listener[static_cast<int>(what)];
    v[0] = x, v[1] = y, v[2] = z;
}

void CHostAudioNull::GetListenerVector(HostVector what, float out[3]) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::copy(m_listener[static_cast<int>(what)], m_listener[static_cast<int>(what)] + 3, out);
}

void CHostAudioNull::SetListenerOrientation(const float atUp[6]) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::copy(atUp, atUp + 6, m_orientation);
}

void CHostAudioNull::GetListenerOrientation(float atUp[6]) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::copy(m_orientation, m_orientation + 6, atUp);
}
