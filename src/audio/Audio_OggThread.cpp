// The streaming thread: each pass takes every started group's posted
// commands, opens, closes and refills their channels, then waits until
// channels' oldest buffers will have played (never less than 16 ms after the
// pass began), woken at once by a command or the stop. Device calls and
// decoding happen without a lock; the thread holds one group's lock at a
// time.
#include "audio/Audio_OggGroup.h"

#include "audio/Audio_Ogg.h"
#include "audio/Audio_State.h"
#include "base/Timing.h"
#include "host/audio/HostAudio.h"
#include "host/os/HostOs.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr size_t kMessageMax = 2047;
constexpr int64_t kPassMicros = 16000;
// Past the computed end of a buffer: the mixer marks it played at the end
// of its next update, not on the sample.
constexpr int64_t kSlackMicros = 2000;

// ---- the memory reader: the channel is the data source ----

size_t MemRead(void* dest, size_t size, size_t count, void* context) {
    auto* ch = static_cast<SOggChannel*>(context);
    if (size == 0 || ch->current == nullptr) return 0;
    const size_t left = static_cast<size_t>(ch->current->oggSize - ch->readPosition);
    size_t bytes = size * count < left ? size * count : left;
    bytes -= bytes % size;
    std::memcpy(dest, ch->current->oggData + ch->readPosition, bytes);
    ch->readPosition += static_cast<int32_t>(bytes);
    return bytes / size;
}

int MemSeek(void* context, int64_t offset, int origin) {
    auto* ch = static_cast<SOggChannel*>(context);
    const int64_t size = ch->current ? ch->current->oggSize : 0;
    int64_t position;
    switch (origin) {
        case 0: position = offset; break;
        case 1: position = ch->readPosition + offset; break;
        case 2: position = size - offset; break;
        default: return -1;
    }
    // Never before the data; past the end stops at the end.
    if (position < 0) return -1;
    if (position > size) {
        ch->readPosition = static_cast<int32_t>(size);
        return -1;
    }
    ch->readPosition = static_cast<int32_t>(position);
    return 0;
}

int MemClose(void*) { return 0; }

long MemTell(void* context) { return static_cast<SOggChannel*>(context)->readPosition; }

// ---- channel steps ----

void Close(SOggChannel* ch) {
    if (ch->state == OGG_CLOSED) return;
    CHostAudio& audio = HostAudio();
    audio.Stop(ch->source);
    uint32_t out[2];
    while (audio.UnqueueBuffers(ch->source, 2, out) > 0) {
    }
    audio.SetSourceBuffer(ch->source, 0);
    ch->decoder.Close();
    ch->state = OGG_CLOSED;
    ch->queuedCount = 0;
}

void Queued(SOggChannel* ch, int32_t bytes) {
    if (ch->queuedCount < 2) ch->queuedFrames[ch->queuedCount++] = bytes / (ch->channels == 1 ? 2 : 4);
}

void Unqueued(SOggChannel* ch) {
    if (ch->queuedCount == 0) return;
    ch->queuedFrames[0] = ch->queuedFrames[1];
    --ch->queuedCount;
}

// What a pass works on: the group (for its messages) and the thread's
// decode buffer.
struct PassContext {
    SOggChannelGroup* group;
    char* pcm;
};

// Fills the decode buffer and loads it into buffer; the bytes filled.
int32_t Decode(const PassContext& p, SOggChannel* ch, uint32_t buffer, bool loop) {
    SOggChannelGroup* g = p.group;
    char* pcm = p.pcm;
    int32_t filled = 0;
    // A looping stream that gives nothing after going back to its start would
    // otherwise seek forever.
    bool rewoundWithoutData = false;
    while (filled < OGG_CHUNK_BYTES) {
        const int32_t n = ch->decoder.Read(pcm + filled, OGG_CHUNK_BYTES - filled);
        if (n < 0) {
            OggGroup_Message(g, "ov_read error: %d\n", n);
            return 0;
        }
        if (n == 0) {
            if (!loop || rewoundWithoutData) break;
            const int32_t seek = ch->decoder.RawSeek(0);
            if (seek != 0) {
                OggGroup_Message(g, "ov_raw_seek error %d\n", seek);
                break;
            }
            rewoundWithoutData = true;
            continue;
        }
        rewoundWithoutData = false;
        filled += n;
    }
    if (filled > 0) HostAudio().BufferData(buffer, ch->channels == 1 ? 1 : 2, ch->rate, pcm, filled);
    return filled;
}

bool OpenStream(SOggChannelGroup* g, SOggChannel* ch) {
    CAudioSound* sound = ch->current;
    if (sound == nullptr) return false;
    if (sound->streamedFromFile) {
        const int32_t r = ch->decoder.OpenFile(sound->filePath.c_str());
        if (r == CHostOggStream::kNoFile) OggGroup_Message(g, "Could not open Ogg file %s\n", sound->filePath.c_str());
        else if (r != 0) OggGroup_Message(g, "ov_open error %d\n", r);
        if (r != 0) return false;
    } else {
        const int32_t r = OggChannel_OpenMemory(ch, &ch->decoder, sound);
        if (r != 0) {
            OggGroup_Message(g, "ov_open_callbacks error %d\n", r);
            return false;
        }
    }
    if (ch->decoder.Channels() < 1 || ch->decoder.Channels() > 2) {
        OggGroup_Message(g, "Ogg stream %s has %d channels; only mono and stereo are played\n", sound->name.c_str(),
                         ch->decoder.Channels());
        ch->decoder.Close();
        return false;
    }
    ch->channels = ch->decoder.Channels();
    ch->rate = ch->decoder.Rate();
    return true;
}

void Start(const PassContext& p, SOggChannel* ch, bool loop) {
    SOggChannelGroup* g = p.group;
    if (!OpenStream(g, ch)) {
        ch->active = false;
        return;
    }
    ch->state = loop ? OGG_LOOPING : OGG_PLAYING;
    CHostAudio& audio = HostAudio();
    audio.SetSourceBuffer(ch->source, 0);
    if (int32_t e = audio.TakeError()) OggGroup_Message(g, "AL Error %x detaching buffer\n", e);
    audio.SetSourceLooping(ch->source, false);
    if (int32_t e = audio.TakeError()) OggGroup_Message(g, "AL Error %x set looping to false\n", e);
    const int32_t first = Decode(p, ch, ch->buffers[0], loop);
    if (first <= 0) {
        Close(ch);
        ch->active = false;
        return;
    }
    const int32_t second = Decode(p, ch, ch->buffers[1], loop);
    audio.QueueBuffers(ch->source, second > 0 ? 2 : 1, ch->buffers);
    Queued(ch, first);
    if (second > 0) Queued(ch, second);
    audio.Play(ch->source);
}

void Service(const PassContext& p, SOggChannel* ch, bool loop) {
    CHostAudio& audio = HostAudio();
    for (int32_t processed = audio.GetProcessed(ch->source); processed > 0; --processed) {
        uint32_t buffer = 0;
        if (audio.UnqueueBuffers(ch->source, 1, &buffer) != 1) break;
        Unqueued(ch);
        const int32_t bytes = ch->state != OGG_ENDING ? Decode(p, ch, buffer, loop) : 0;
        if (bytes > 0) {
            audio.QueueBuffers(ch->source, 1, &buffer);
            Queued(ch, bytes);
        } else {
            ch->state = OGG_ENDING;
        }
    }
    const HostSourceState s = audio.GetSourceState(ch->source);
    if (s != HostSourceState::Stopped && s != HostSourceState::Initial) return;
    if (ch->state == OGG_ENDING || audio.GetQueued(ch->source) == 0) {
        Close(ch);
        ch->active = false;
        return;
    }
    // It ran dry before a refill: play what is queued again.
    // This thread alone writes the count.
    RecordAtomic<int64_t>& underruns = Audio_State.ogg.underruns;
    underruns.store(underruns.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    audio.Play(ch->source);
}

void TakeCommands(SOggChannelGroup* g) {
    g->lock.Lock();
    for (uint32_t i = 0; i < g->channelCount; ++i) {
        SOggChannel& ch = g->channels[i];
        g->commandSlots[i] = ch.command;
        if (ch.command & OGG_PLAY) ch.current = ch.requested;
        ch.command = 0;
    }
    g->lock.Unlock();
}

void Pass(const PassContext& p) {
    SOggChannelGroup* g = p.group;
    for (uint32_t i = 0; i < g->channelCount; ++i) {
        SOggChannel* ch = &g->channels[i];
        const uint8_t c = g->commandSlots[i];
        if (ch->sourceIndex < 0) continue;
        if (c == 0 && ch->state == OGG_CLOSED) continue;
        if ((c & OGG_PLAY) || c == OGG_STOP) Close(ch);
        if (c == OGG_STOP) {
            // Stopped: inactive, unless a play was posted since.
            g->lock.Lock();
            if (ch->command == 0) ch->active = false;
            g->lock.Unlock();
        }
        if (c & OGG_PLAY) Start(p, ch, (c & OGG_LOOP) != 0);
        if (ch->state != OGG_CLOSED) Service(p, ch, ch->state == OGG_LOOPING);
    }
}

// The started groups, lowest index first.
template <typename F>
void EachStarted(SOggStreamer* s, uint32_t mask, F&& f) {
    for (int32_t i = 0; i < s->groupCount; ++i)
        if (mask & (1u << i)) f(s->groups[i]);
}

// When the next pass is due, in microseconds from now; -1 with nothing
// open.
int64_t NextPassIn(SOggStreamer* s, uint32_t mask) {
    CHostAudio& audio = HostAudio();
    SOggDue* dues = s->dues.data();
    int32_t count = 0;
    EachStarted(s, mask, [&](SOggChannelGroup* g) {
        for (uint32_t i = 0; i < g->channelCount; ++i) {
            SOggChannel* ch = &g->channels[i];
            if (ch->state == OGG_CLOSED) continue;
            dues[count++] = {OggChannel_MicrosUntilDue(*ch, audio.GetSampleOffset(ch->source)),
                             OggChannel_MicrosOfLeeway(*ch)};
        }
    });
    return OggStreamer_GatherDue(dues, count);
}

// Until the next pass is due, and never sooner than 16 ms after this one
// began; with nothing open the thread sleeps until the main thread posts a
// command or the stop.
void Wait(SOggStreamer* s, uint32_t mask, int64_t started) {
    const int64_t due = NextPassIn(s, mask);
    int64_t end = 0;
    if (due >= 0) {
        const int64_t now = Timing_Time();
        const int64_t wait = std::max(due, kPassMicros - (now - started));
        if (wait <= 0) return;
        end = now + wait;
    }
    for (;;) {
        if (s->stop.load() || s->posted.exchange(0) != 0) return;
        int64_t left = -1;
        if (due >= 0) {
            left = end - Timing_Time();
            if (left <= 0) return;
        }
        HostOs_WaitWord(&s->posted, 0, left);
    }
}

}  // namespace

HostOggReader OggChannel_MemoryReader(SOggChannel* channel) {
    HostOggReader reader;
    reader.context = channel;
    reader.read = MemRead;
    reader.seek = MemSeek;
    reader.close = MemClose;
    reader.tell = MemTell;
    return reader;
}

int32_t OggChannel_OpenMemory(SOggChannel* channel, CHostOggStream* decoder, CAudioSound* sound) {
    channel->current = sound;
    channel->readPosition = 0;
    return decoder->OpenReader(OggChannel_MemoryReader(channel));
}

int64_t OggChannel_MicrosUntilDue(const SOggChannel& ch, int32_t sampleOffset) {
    int64_t frames = ch.queuedCount > 0 ? ch.queuedFrames[0] : 0;
    if (ch.state == OGG_ENDING && ch.queuedCount > 1) frames += ch.queuedFrames[1];
    frames -= sampleOffset;
    return ch.rate > 0 && frames > 0 ? frames * 1000000 / ch.rate + kSlackMicros : 0;
}

void OggGroup_Message(SOggChannelGroup* group, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    group->lock.Lock();
    const size_t room = kMessageMax - group->messages.size();
    group->messages.append(line, std::min(room, std::strlen(line)));
    group->messagePending = true;
    group->lock.Unlock();
}

int64_t OggChannel_MicrosOfLeeway(const SOggChannel& ch) {
    if (ch.state == OGG_ENDING || ch.queuedCount < 2 || ch.rate <= 0) return kPassMicros;
    return std::max(kPassMicros, int64_t(ch.queuedFrames[1]) * 1000000 / ch.rate / 4);
}

int64_t OggStreamer_GatherDue(const SOggDue* dues, int32_t count) {
    if (count <= 0) return -1;
    int64_t limit = INT64_MAX;
    for (int32_t i = 0; i < count; ++i) limit = std::min(limit, dues[i].due + dues[i].leeway);
    int64_t wake = -1;
    for (int32_t i = 0; i < count; ++i)
        if (dues[i].due <= limit) wake = std::max(wake, dues[i].due);
    return wake;
}

void OggStreamer_Run(SOggStreamer* s) {
    char* pcm = s->decodeBuffer.data();
    for (;;) {
        const int64_t t0 = Timing_Time();
        if (s->stop.load()) break;
        // A group started since the last pass posted its command after its
        // bit: this pass sees both.
        const uint32_t mask = s->started.load(std::memory_order_acquire);
        EachStarted(s, mask, TakeCommands);
        EachStarted(s, mask, [&](SOggChannelGroup* g) { Pass(PassContext{g, pcm}); });
        Wait(s, mask, t0);
    }
    EachStarted(s, s->started.load(std::memory_order_acquire), [](SOggChannelGroup* g) {
        for (uint32_t i = 0; i < g->channelCount; ++i) {
            Close(&g->channels[i]);
            g->channels[i].active = false;
        }
    });
}
