// The null sound device: names are handed out and remembered, nothing ever
// sounds, and playing takes as long as the buffers last, so voices end and
// streams are refilled as on a real device while a game runs silently.
#include "host/audio/HostAudioNull.h"

#include <algorithm>
#include <vector>

namespace {

// Taken as a double so that fractions of a second compare directly with the buffer lengths Seconds
// gives.
double Elapsed(CHostAudioNull::Clock::time_point since) {
    return std::chrono::duration<double>(CHostAudioNull::Clock::now() - since).count();
}

}  // namespace

// Gives a buffer's playing time from its byte size and format. 176400 bytes of 16-bit stereo at
// 44100 make 4-byte frames, so 44100 frames and 1.0 second. An unknown name lasts 0 seconds. Takes
// no lock itself: the caller already holds m_lock.
double CHostAudioNull::Seconds(uint32_t buffer) const {
    auto it = m_buffers.find(buffer);
    if (it == m_buffers.end()) return 0.0;
    const HostBufferInfo& b = it->second;
    const int32_t frameBytes = b.channels * (b.bits / 8);
    // A buffer that was named but never filled has no channels or frequency; the two tests keep it
    // from dividing by zero and give it no length.
    return frameBytes > 0 && b.frequency > 0 ? double(b.size / frameBytes) / b.frequency : 0.0;
}

// Counts finished buffers by walking the queue and taking each length off the time played. With
// three buffers of 0.5 s and 1.2 s played, 1.2 falls to 0.7, then 0.2, which is less than 0.5, so
// the answer is 2. The caller holds m_lock.
int32_t CHostAudioNull::Processed(const Source& s) const {
    if (s.state == HostSourceState::Stopped || s.state == HostSourceState::Initial) return s.queued;
    double t = s.state == HostSourceState::Paused ? s.pausedAt : Elapsed(s.started);
    int32_t n = 0;
    while (n < s.queued && t >= Seconds(s.queue[n])) t -= Seconds(s.queue[n++]);
    return n;
}

// No thread or timer ends a source here; its end is noticed when a method calls this, so those
// that depend on the state call it first, under m_lock. A queue takes precedence over the single
// buffer, and looping matters only for the latter.
void CHostAudioNull::Advance(Source& s) {
    if (s.state != HostSourceState::Playing) return;
    if (s.queued > 0) {
        if (Processed(s) == s.queued) s.state = HostSourceState::Stopped;
        return;
    }
    if (s.buffer == 0 || (!s.looping && Elapsed(s.started) >= Seconds(s.buffer))) s.state = HostSourceState::Stopped;
}

int32_t CHostAudioNull::TakeError() {
    std::lock_guard<std::mutex> hold(m_lock);
    const int32_t error = m_error;
    m_error = 0;
    return error;
}

void CHostAudioNull::GenSources(int32_t count, uint32_t* names) {
    std::lock_guard<std::mutex> hold(m_lock);
    // All or none: a refusal leaves names untouched, which is why HostAudio_MakeSources zeroes
    // them beforehand. With 2 sources left, a request for 4 makes none.
    if (count > m_sourceLimit - m_made) {
        m_error = kOutOfMemory;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Sources and buffers draw from the same counter, so a source and a buffer do not share a
        // number.
        names[i] = m_next++;
        m_sources[names[i]] = Source{};
        m_sources[names[i]].made = true;
    }
    m_made += count;
}

void CHostAudioNull::DeleteSources(int32_t count, const uint32_t* names) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (int32_t i = 0; i < count; ++i) {
        auto it = m_sources.find(names[i]);
        if (it == m_sources.end()) continue;
        // Setters and getters reach m_sources through operator[], which adds an entry for an
        // unknown name. Only entries from GenSources are marked made, so only those give back a
        // place under the limit.
        if (it->second.made) --m_made;
        m_sources.erase(it);
    }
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
    // Sources that still hold a deleted buffer are not changed; from then on its length counts as
    // 0 seconds.
    for (int32_t i = 0; i < count; ++i) m_buffers.erase(names[i]);
}

void CHostAudioNull::BufferData(uint32_t buffer, int32_t channels, int32_t rate, const void*, int32_t bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_buffers.find(buffer);
    // The samples are not kept; size and format are all that Seconds needs. An unknown name is
    // ignored.
    if (it != m_buffers.end()) it->second = HostBufferInfo{bytes, 16, channels, rate};
}

uint32_t CHostAudioNull::BufferFromFileImage(const void*, int32_t, int32_t* error, const char** errorText) {
    // Nothing is decoded without a device: an empty buffer, which plays for
    // no time at all.
    *error = 0;
    *errorText = "";
    uint32_t name = 0;
    // GenBuffers locks m_lock itself, and a std::mutex cannot be locked twice by one thread, so
    // the lock here is taken only after it returns.
    GenBuffers(1, &name);
    std::lock_guard<std::mutex> hold(m_lock);
    m_buffers[name] = HostBufferInfo{0, 16, 1, 44100};
    return name;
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
    // Kept for GetSourceFloat to return; Processed and Advance read none of these values.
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

void CHostAudioNull::SetSourceBuffer(uint32_t source, uint32_t buffer) {
    std::lock_guard<std::mutex> hold(m_lock);
    Source& s = m_sources[source];
    // Resetting the count is enough to empty the queue, since no loop reads entries at or beyond
    // queued.
    s.queued = 0;
    s.buffer = buffer;
}

void CHostAudioNull::SetSourceLooping(uint32_t source, bool looping) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sources[source].looping = looping;
}

void CHostAudioNull::Play(uint32_t source) {
    std::lock_guard<std::mutex> hold(m_lock);
    Source& s = m_sources[source];
    const double from = s.state == HostSourceState::Paused ? s.pausedAt : 0.0;
    // Resuming backdates the start: a source paused at 0.3 s gets a start 0.3 s ago, so Elapsed
    // carries on from there. From any other state it begins at 0.
    s.started = Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(from));
    s.state = HostSourceState::Playing;
    // The state must already be Playing, or Advance would return at once. A source with nothing to
    // play, or only zero-length buffers in its queue, is thus Stopped before Play returns.
    Advance(s);
}

void CHostAudioNull::Stop(uint32_t source) {
    std::lock_guard<std::mutex> hold(m_lock);
    // From here on Processed reports the whole queue, so a stream can take all its buffers back.
    m_sources[source].state = HostSourceState::Stopped;
}

void CHostAudioNull::Pause(uint32_t source) {
    std::lock_guard<std::mutex> hold(m_lock);
    Source& s = m_sources[source];
    // A source that has already run out becomes Stopped here instead of being paused past its end.
    Advance(s);
    if (s.state != HostSourceState::Playing) return;
    s.pausedAt = Elapsed(s.started);
    s.state = HostSourceState::Paused;
}

HostSourceState CHostAudioNull::GetSourceState(uint32_t source) {
    std::lock_guard<std::mutex> hold(m_lock);
    Source& s = m_sources[source];
    Advance(s);
    return s.state;
}

int32_t CHostAudioNull::GetSampleOffset(uint32_t source) {
    std::lock_guard<std::mutex> hold(m_lock);
    Source& s = m_sources[source];
    Advance(s);
    if (s.state != HostSourceState::Playing || s.buffer == 0) return 0;
    auto it = m_buffers.find(s.buffer);
    // Time played times the rate: 0.5 s at 44100 gives 22050 frames.
    return it == m_buffers.end() ? 0 : static_cast<int32_t>(Elapsed(s.started) * it->second.frequency);
}

void CHostAudioNull::QueueBuffers(uint32_t source, int32_t count, const uint32_t* buffers) {
    std::lock_guard<std::mutex> hold(m_lock);
    Source& s = m_sources[source];
    // Appends at the tail without touching the state, so a source already marked Stopped needs
    // another Play.
    for (int32_t i = 0; i < count && s.queued < kQueue; ++i) s.queue[s.queued++] = buffers[i];
}

int32_t CHostAudioNull::UnqueueBuffers(uint32_t source, int32_t count, uint32_t* buffers) {
    std::lock_guard<std::mutex> hold(m_lock);
    Source& s = m_sources[source];
    Advance(s);
    const int32_t n = std::min(count, Processed(s));
    // The queue's head moves on: its time no longer counts.
    double spent = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        buffers[i] = s.queue[i];
        spent += Seconds(s.queue[i]);
    }
    // Moves the time origin to the new head. At 1.2 s into three 0.5 s buffers, two come off and
    // the start moves 1.0 s later, leaving 0.2 s played of the third; otherwise that one would
    // count as finished at once. A stopped source needs no shift, as Play starts it from 0.
    if (s.state == HostSourceState::Playing)
        s.started += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(spent));
    else if (s.state == HostSourceState::Paused)
        s.pausedAt -= spent;
    // Source and target overlap, so the copy runs front to back, each entry being read before it
    // is overwritten.
    for (int32_t i = n; i < s.queued; ++i) s.queue[i - n] = s.queue[i];
    s.queued -= n;
    return n;
}

int32_t CHostAudioNull::GetProcessed(uint32_t source) {
    std::lock_guard<std::mutex> hold(m_lock);
    Source& s = m_sources[source];
    Advance(s);
    return Processed(s);
}

int32_t CHostAudioNull::GetQueued(uint32_t source) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Needs no Advance: finished buffers stay counted until they are unqueued or SetSourceBuffer
    // empties the queue.
    return m_sources[source].queued;
}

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
