// The records shared by the streaming side's main-thread and thread parts.
#pragma once

#include "audio/Audio_Types.h"
#include "base/Mutex.h"
#include "host/audio/HostOgg.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

constexpr uint8_t OGG_PLAY = 1;
constexpr uint8_t OGG_LOOP = 2;
constexpr uint8_t OGG_PAUSE_MARK = 4;
constexpr uint8_t OGG_STOP = 8;

enum OggChannelState : int32_t { OGG_CLOSED = 0, OGG_PLAYING = 1, OGG_LOOPING = 2, OGG_ENDING = 3 };

struct SOggChannel {
    CHostOggStream decoder;
    int32_t channels = 0;
    int32_t rate = 0;
    uint32_t buffers[2] = {};
    bool buffersCreated = false;
    uint32_t source = 0;
    int32_t sourceIndex = -1;
    // Thread only.
    CAudioSound* current = nullptr;
    int32_t readPosition = 0;
    int32_t state = OGG_CLOSED;
    // Sample frames in each buffer of the source's queue, oldest first.
    int32_t queuedFrames[2] = {};
    int32_t queuedCount = 0;
    // Under the group's lock (active is also read without it).
    std::atomic<bool> active{false};
    uint8_t command = 0;
    CAudioSound* requested = nullptr;
};

struct SOggChannelGroup {
    Mutex lock{"OggMutex"};
    std::string messages;  // at most 2047 characters
    // Written under the lock; the frame's tick looks at it without the lock
    // first, and takes the lock only when there is something to print.
    std::atomic<bool> messagePending{false};
    bool started = false;  // main thread only; the streamer reads its mask
    std::unique_ptr<SOggChannel[]> channels;
    uint32_t channelCount = 0;
    int32_t groupIndex = -1;
    std::vector<uint8_t> commandSlots;
};

// A channel's next pass: when it falls due and how long past that it may
// wait (see OggChannel_MicrosOfLeeway).
struct SOggDue {
    int64_t due;
    int64_t leeway;
};

// Groups one streaming thread can serve (bits of its started mask).
constexpr int32_t OGG_STREAMER_MAX_GROUPS = 32;

// The one streaming thread that serves every started group, group after
// group in each pass: one thread's wake-ups, caches and heap in place of one
// of each a group. It starts with the first group and stops with them all.
struct SOggStreamer {
    // Fixed while the thread runs; only groups whose bit is in started are
    // looked at. A bit is set (release) once its group is whole.
    SOggChannelGroup* groups[OGG_STREAMER_MAX_GROUPS] = {};
    int32_t groupCount = 0;
    std::atomic<uint32_t> started{0};
    std::atomic<bool> stop{false};
    // Wakes the thread out of its wait between passes: set to 1 with every
    // command and with the stop, and the thread woken; the thread takes it
    // back to 0. The thread sleeps on this word alone (one system call a
    // wait, no lock to take again when it wakes).
    std::atomic<uint32_t> posted{0};
    std::vector<char> decodeBuffer;  // one for every group: one thread decodes
    std::vector<SOggDue> dues;       // a slot for every channel of every group
    std::thread thread;
};

// The thread body.
void OggStreamer_Run(SOggStreamer* streamer);
// Appends a console line under the group's lock (cut to fit).
void OggGroup_Message(SOggChannelGroup* group, const char* format, ...) __attribute__((format(printf, 2, 3)));
// How long until an open channel needs its next pass, from its source's
// position in sample frames: until its oldest queued buffer has played,
// or all it queued once its stream is ending (so that the channel closes
// as it drains), plus the mixer's slack. A paused source keeps its
// position, so its wait stays bounded.
int64_t OggChannel_MicrosUntilDue(const SOggChannel& channel, int32_t sampleOffset);
// How long past its due a channel's pass may wait, so that channels
// falling due close together share one wake: a quarter of what its queue
// still holds once its oldest buffer has played, and never less than the
// 16 ms a pass may wait anyway. A channel with nothing behind its oldest
// buffer (an ending stream, a single buffer) gets only the 16 ms: its
// source stops, or its voice is due for release, when that buffer ends.
int64_t OggChannel_MicrosOfLeeway(const SOggChannel& channel);
// When the thread wakes next, from each open channel's due and leeway (in
// microseconds from now): the latest due that keeps every channel within
// its leeway; -1 for none.
int64_t OggStreamer_GatherDue(const SOggDue* dues, int32_t count);
// The reader over the channel's current sound's bytes in memory, at the
// channel's read position.
HostOggReader OggChannel_MemoryReader(SOggChannel* channel);
// Opens a decoder on the sound's bytes in memory; its read position lives in
// the channel.
int32_t OggChannel_OpenMemory(SOggChannel* channel, CHostOggStream* decoder, CAudioSound* sound);
