// The streaming side as the main thread sees it: groups started on first
// use (the streaming thread with the first of them), commands posted under
// a group's lock, idle channels turned into released voices, the thread
// stopped; and whole decoding of Ogg sounds.
#include "audio/Audio_Ogg.h"

#include "audio/Audio.h"
#include "audio/Audio_OggGroup.h"
#include "audio/Audio_State.h"
#include "base/Console.h"
#include "host/audio/HostAudio.h"
#include "host/os/HostOs.h"

#include <algorithm>
#include <system_error>

namespace {

AudioOggState& State() { return Audio_State.ogg; }

// Whole decoding stops here: 256 MiB of PCM.
constexpr int64_t kMaxDecodedBytes = int64_t(256) << 20;

// The streaming thread must not be able to reach the group: either its bit in started was never
// set, or the thread has been joined. Channels without a source own no buffers, hence the flag.
void FreeGroup(SOggChannelGroup* g) {
    CHostAudio& audio = HostAudio();
    for (uint32_t i = 0; i < g->channelCount; ++i)
        if (g->channels[i].buffersCreated) audio.DeleteBuffers(2, g->channels[i].buffers);
    g->channels.reset();
    g->channelCount = 0;
    g->commandSlots.clear();
    g->started = false;
}

// The streaming thread, started with the first group; false when it
// cannot run.
bool StartStreamer() {
    SOggStreamer* s = State().streamer.get();
    if (s->thread.joinable()) return true;
    try {
        // std::thread throws when the system cannot create a thread. The play then fails instead
        // of waiting forever, and since the group stays unstarted, the next play tries again.
        s->thread = std::thread(OggStreamer_Run, s);
    } catch (const std::system_error& e) {
        DebugConsole->Failure("Error %d creating ogg thread\n", e.code().value());
        return false;
    }
    return true;
}

bool StartGroup(SOggChannelGroup* g, int32_t index) {
    const int32_t m = State().capacity / State().groupCount;
    const int32_t sourceCount = static_cast<int32_t>(State().sources.size());
    g->channels.reset(new SOggChannel[m]);
    g->channelCount = static_cast<uint32_t>(m);
    CHostAudio& audio = HostAudio();
    for (int32_t i = 0; i < m; ++i) {
        const int32_t source = index + i * State().groupCount;
        // Capacity is rounded up, so the last channels may have no source. With 10 sources in 4
        // groups, m is 3: group 1 gets sources 1, 5 and 9, while group 2 gets 2 and 6, and its
        // third channel keeps sourceIndex -1.
        if (source >= sourceCount) continue;
        SOggChannel& ch = g->channels[i];
        ch.sourceIndex = source;
        ch.source = State().sources[source];
        Audio_CheckError("SOggChannel before alGenBuffers");
        audio.GenBuffers(2, ch.buffers);
        ch.buffersCreated = true;
        Audio_CheckError("SOggChannel alGenBuffers");
    }
    g->messages.clear();
    g->messagePending = false;
    g->groupIndex = index;
    g->commandSlots.assign(static_cast<size_t>(m), 0);
    // The thread must run before the group is announced; on failure the bit is still clear, so the
    // buffers can be freed without taking the lock.
    if (!StartStreamer()) {
        FreeGroup(g);
        return false;
    }
    g->started = true;
    // The group is whole before the thread can see it.
    State().streamer->started.fetch_or(1u << index, std::memory_order_release);
    // Music source 9 of 4 groups is channel 2 of group 1. The pointer is set only once that group
    // starts; until then it is null and Releasable answers false.
    if (State().musicSource >= 0 && State().musicSource % State().groupCount == index)
        State().musicChannel = &g->channels[State().musicSource / State().groupCount];
    return true;
}

// The group and channel of a source, its group started on first use; null
// when the source is unknown or the streaming thread cannot run.
SOggChannel* ChannelOf(int32_t source, SOggChannelGroup** group) {
    if (source < 0 || source >= static_cast<int32_t>(State().sources.size()) || State().groups.empty()) return nullptr;
    const int32_t index = source % State().groupCount;
    SOggChannelGroup* g = State().groups[static_cast<size_t>(index)].get();
    if (!g->started && !StartGroup(g, index)) return nullptr;
    *group = g;
    return &g->channels[source / State().groupCount];
}

// After a command: an idle thread waits for this. A word still posted has
// had its wake already.
void Wake() {
    SOggStreamer* s = State().streamer.get();
    if (s->posted.exchange(1) == 0) HostOs_WakeWord(&s->posted);
}

void PrintMessages(SOggChannelGroup* g) {
    if (!g->messagePending.load()) return;
    g->lock.Lock();
    if (g->messagePending) {
        DebugConsole->Failure("(%d): %s", g->groupIndex, g->messages.c_str());
        g->messages.clear();
        g->messagePending = false;
    }
    g->lock.Unlock();
}

// The test of streamed matters: a buffered voice can sit on a source whose channel is idle, and
// without the test it would be released while still playing.
bool Releasable(const CAudioVoice* v, const SOggChannel* ch) {
    return v != nullptr && v->active && v->streamed && ch != nullptr && !ch->active.load();
}

}  // namespace

void OggAudio_Init(int32_t groups, int32_t count, const uint32_t* sources, int32_t musicSource) {
    OggAudio_StopAll();
    static_assert(OGG_GROUPS <= OGG_STREAMER_MAX_GROUPS);
    groups = std::clamp(groups, 1, OGG_STREAMER_MAX_GROUPS);  // the mask's bits
    State().groupCount = groups;
    // Rounds up to a whole number of channels for each group: 10 sources in 4 groups give 4 * (13
    // / 4) = 12.
    State().capacity = groups * ((count + groups - 1) / groups);
    State().sources.assign(sources, sources + count);
    State().musicSource = musicSource;
    State().musicChannel = nullptr;
    // A new streamer begins with an empty started mask and clear stop and posted words. Its groups
    // are filled in below, before any thread exists to read them.
    State().streamer = std::make_unique<SOggStreamer>();
    SOggStreamer* s = State().streamer.get();
    s->groupCount = groups;
    s->decodeBuffer.assign(OGG_CHUNK_BYTES, 0);
    s->dues.assign(static_cast<size_t>(State().capacity), SOggDue{});
    for (int32_t i = 0; i < groups; ++i) {
        State().groups.push_back(std::make_unique<SOggChannelGroup>());
        s->groups[i] = State().groups.back().get();
    }
}

bool OggAudio_PlaySound(int32_t source, CAudioSound* sound, bool loop) {
    if (sound->streamedFromFile && !sound->hasFilePath) {
        DebugConsole->Failure("COggAudio::PlaySound- could not find audio file for sound %s\n", sound->name.c_str());
        return false;
    }
    SOggChannelGroup* g = nullptr;
    SOggChannel* ch = ChannelOf(source, &g);
    if (ch == nullptr) return false;
    g->lock.Lock();
    // Assigned, not added: a stop the thread has not yet taken is dropped, which lets one stream
    // follow another on a source without waiting. A looping play is 1 | 2 = 3.
    ch->command = loop ? (OGG_PLAY | OGG_LOOP) : OGG_PLAY;
    ch->requested = sound;
    // Set here and not left to the thread, or a tick that came before the thread took the command
    // would see an idle channel and release the new voice.
    ch->active = true;
    g->lock.Unlock();
    Wake();
    return true;
}

void OggAudio_StopSound(int32_t source) {
    SOggChannelGroup* g = nullptr;
    SOggChannel* ch = ChannelOf(source, &g);
    if (ch == nullptr) return;
    // The channel stays active until the thread has stopped its source: a
    // voice released earlier would let the next play on the source (a
    // pending music request) start before that stop and be cut by it.
    g->lock.Lock();
    ch->command = OGG_STOP;
    g->lock.Unlock();
    Wake();
}

void OggAudio_PauseSound(int32_t source) {
    SOggChannelGroup* g = nullptr;
    SOggChannel* ch = ChannelOf(source, &g);
    if (ch == nullptr) return;
    CHostAudio& audio = HostAudio();
    const HostSourceState s = audio.GetSourceState(ch->source);
    if (s == HostSourceState::Playing) return audio.Pause(ch->source);
    if (s == HostSourceState::Paused) return;
    g->lock.Lock();
    // The source is neither playing nor paused, so the play may still be waiting as a command. The
    // mark travels with it: a looping play of 3 becomes 7. Without a waiting play nothing changes.
    if (ch->command & OGG_PLAY) ch->command |= OGG_PAUSE_MARK;
    g->lock.Unlock();
}

void OggAudio_ResumeSound(int32_t source) {
    SOggChannelGroup* g = nullptr;
    SOggChannel* ch = ChannelOf(source, &g);
    if (ch == nullptr) return;
    CHostAudio& audio = HostAudio();
    const HostSourceState s = audio.GetSourceState(ch->source);
    if (s == HostSourceState::Paused) return audio.Play(ch->source);
    if (s == HostSourceState::Playing) return;
    g->lock.Lock();
    // Removes only the mark, so a waiting play stays posted: 7 goes back to 3.
    ch->command &= static_cast<uint8_t>(~OGG_PAUSE_MARK);
    g->lock.Unlock();
}

void OggAudio_Tick() {
    const int32_t voices = Audio_VoiceCount();
    for (auto& group : State().groups) {
        SOggChannelGroup* g = group.get();
        if (!g->started) continue;
        PrintMessages(g);
        for (uint32_t i = 0; i < g->channelCount; ++i) {
            SOggChannel* ch = &g->channels[i];
            // The table grows on demand, so a channel may have no voice yet. The music's source
            // index lies beyond the table's limit, which is why its channel is handled after the
            // loop.
            if (ch->sourceIndex < 0 || ch->sourceIndex >= voices) continue;
            CAudioVoice* v = Audio_Voice(ch->sourceIndex);
            if (Releasable(v, ch)) Audio_ReleaseVoice(v);
        }
    }
    CAudioVoice* music = Audio_MusicVoice();
    if (Releasable(music, State().musicChannel)) Audio_ReleaseVoice(music);
}

void OggAudio_StopAll() {
    if (SOggStreamer* s = State().streamer.get()) {
        // Set before the wake, so that the woken thread finds it instead of going back to sleep
        // and leaving the join waiting.
        s->stop = true;
        Wake();
        if (s->thread.joinable()) s->thread.join();
    }
    // Buffers are deleted only after the join, when no pass can still be using them. With the
    // groups gone, ChannelOf answers null until the next OggAudio_Init, and a repeated call finds
    // nothing to do.
    for (auto& group : State().groups)
        if (group->started) FreeGroup(group.get());
    State().groups.clear();
    State().streamer.reset();
    State().musicChannel = nullptr;
}

uint32_t OggAudio_Decompress(CAudioSound* sound) {
    if (sound->oggData == nullptr || sound->oggSize <= 0) return 0;
    DebugConsole->Output("Decoding ogg %s ...\n", sound->name.c_str());
    // Serves only to hold the read position for the decoder. Declared first, it is destroyed last
    // and so outlives the decoder that reads through it.
    SOggChannel reader;
    CHostOggStream decoder;
    const int32_t opened = OggChannel_OpenMemory(&reader, &decoder, sound);
    if (opened != 0) {
        DebugConsole->Failure("Error %d opening ogg stream for %s\n", opened, sound->name.c_str());
        return 0;
    }
    const int32_t channels = decoder.Channels();
    if (channels < 1 || channels > 2) {
        DebugConsole->Failure("Ogg stream %s has %d channels; only mono and stereo are played\n", sound->name.c_str(),
                              channels);
        return 0;
    }
    const int64_t total = decoder.PcmTotal();
    // Frames become bytes of 16-bit samples, 2 for mono and 4 for stereo: 44100 stereo frames give
    // 176400. An unknown length becomes -1, which turns off the early stop in the loop.
    const int64_t expected = total < 0 ? -1 : total * (channels == 1 ? 2 : 4);
    // The stream's own length is only compared with what decodes: a damaged
    // header must not size an allocation.
    std::vector<char> pcm;
    char chunk[OGG_CHUNK_BYTES];
    for (;;) {
        const int32_t n = decoder.Read(chunk, sizeof chunk);
        // A read error ends the decoding but keeps what was decoded so far, and the buffer is
        // still made from it.
        if (n < 0) DebugConsole->Failure("ov_read error: %d\n", n);
        if (n <= 0) break;
        // Tested before the insert, so the data never exceeds 268435456 bytes and its size fits
        // the int32_t passed to BufferData.
        if (static_cast<int64_t>(pcm.size()) + n > kMaxDecodedBytes) break;
        pcm.insert(pcm.end(), chunk, chunk + n);
        if (expected >= 0 && static_cast<int64_t>(pcm.size()) >= expected) break;
    }
    if (static_cast<int64_t>(pcm.size()) != expected)
        DebugConsole->Failure("Ogg unexpected decompressed size: %lld (expected: %lld)\n",
                              static_cast<long long>(pcm.size()), static_cast<long long>(expected));
    CHostAudio& audio = HostAudio();
    uint32_t buffer = 0;
    audio.GenBuffers(1, &buffer);
    audio.BufferData(buffer, channels, decoder.Rate(), pcm.data(), static_cast<int32_t>(pcm.size()));
    Audio_CheckError("DecompressOgg: alBufferData");
    return buffer;
}

int64_t OggAudio_Underruns() { return State().underruns.load(); }

