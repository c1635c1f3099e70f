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
    std::atomic<bool> stop{false};  // written under the lock, read by the wait too
    bool started = false;
    std::unique_ptr<SOggChannel[]> channels;
    uint32_t channelCount = 0;
    int32_t groupIndex = -1;
    std::vector<char> decodeBuffer;
    std::vector<uint8_t> commandSlots;
    std::thread thread;
    // Wakes the thread out of its wait between passes: set to 1 with every
    // command and with the stop, and the thread woken; the thread takes it
    // back to 0. The thread sleeps on this word alone (one system call a
    // wait, no lock to take again when it wakes).
    std::atomic<uint32_t> posted{0};
};

// The thread body.
void OggGroup_Run(SOggChannelGroup* group);
// Appends a console line under the group's lock (cut to fit).
void OggGroup_Message(SOggChannelGroup* group, const char* format, ...) __attribute__((format(printf, 2, 3)));
// How long until an open channel needs its next pass, from its source's
// position in sample frames: until its oldest queued buffer has played,
// or all it queued once its stream is ending (so that the channel closes
// as it drains), plus the mixer's slack. A paused source keeps its
// position, so its wait stays bounded.
int64_t OggChannel_MicrosUntilDue(const SOggChannel& channel, int32_t sampleOffset);
// The reader over the channel's current sound's bytes in memory, at the
// channel's read position.
HostOggReader OggChannel_MemoryReader(SOggChannel* channel);
// Opens a decoder on the sound's bytes in memory; its read position lives in
// the channel.
int32_t OggChannel_OpenMemory(SOggChannel* channel, CHostOggStream* decoder, CAudioSound* sound);
