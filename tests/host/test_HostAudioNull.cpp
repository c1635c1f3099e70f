// The null sound device keeps time without sounding: a source plays for as
// long as its buffers last, queued buffers are processed in order, pause
// holds the position and a stop processes everything.
#include "host/audio/HostAudioNull.h"

#include <gtest/gtest.h>

namespace {

// A buffer of the given seconds (mono, 16-bit, a rate of 100 frames).
uint32_t Buffer(CHostAudioNull& a, int32_t seconds) {
    uint32_t b = 0;
    a.GenBuffers(1, &b);
    a.BufferData(b, 1, 100, nullptr, seconds * 200);
    return b;
}

TEST(HostAudioNull, SourcesPlayForTheLengthOfTheirBuffers) {
    CHostAudioNull a;
    uint32_t s[2];
    a.GenSources(2, s);
    EXPECT_EQ(a.GetSourceState(s[0]), HostSourceState::Initial);
    a.SetSourceBuffer(s[0], Buffer(a, 0));
    a.Play(s[0]);
    EXPECT_EQ(a.GetSourceState(s[0]), HostSourceState::Stopped);
    // An hour-long buffer is still playing; looping, so is an empty one.
    a.SetSourceBuffer(s[1], Buffer(a, 3600));
    a.Play(s[1]);
    EXPECT_EQ(a.GetSourceState(s[1]), HostSourceState::Playing);
    a.Pause(s[1]);
    EXPECT_EQ(a.GetSourceState(s[1]), HostSourceState::Paused);
    a.Play(s[1]);
    EXPECT_EQ(a.GetSourceState(s[1]), HostSourceState::Playing);
    a.Stop(s[1]);
    EXPECT_EQ(a.GetSourceState(s[1]), HostSourceState::Stopped);
    a.SetSourceBuffer(s[0], Buffer(a, 0));
    a.SetSourceLooping(s[0], true);
    a.Play(s[0]);
    EXPECT_EQ(a.GetSourceState(s[0]), HostSourceState::Playing);
}

TEST(HostAudioNull, QueuedBuffersAreProcessedInOrderAsTheirTimePasses) {
    CHostAudioNull a;
    uint32_t s = 0;
    a.GenSources(1, &s);
    const uint32_t queue[3] = {Buffer(a, 0), Buffer(a, 3600), Buffer(a, 0)};
    a.QueueBuffers(s, 3, queue);
    a.Play(s);
    EXPECT_EQ(a.GetQueued(s), 3);
    EXPECT_EQ(a.GetProcessed(s), 1);  // the empty head is done, the hour is not
    uint32_t out[3] = {};
    EXPECT_EQ(a.UnqueueBuffers(s, 3, out), 1);
    EXPECT_EQ(out[0], queue[0]);
    EXPECT_EQ(a.GetSourceState(s), HostSourceState::Playing);
    a.Stop(s);
    EXPECT_EQ(a.GetProcessed(s), 2);
    EXPECT_EQ(a.UnqueueBuffers(s, 3, out), 2);
    EXPECT_EQ(a.GetQueued(s), 0);
}

TEST(HostAudioNull, FileImagesGiveEmptyBuffersThatPlayForNoTime) {
    CHostAudioNull a;
    int32_t error = -1;
    const char* text = nullptr;
    const uint32_t b = a.BufferFromFileImage("RIFF", 4, &error, &text);
    EXPECT_NE(b, 0u);
    EXPECT_EQ(error, 0);
    HostBufferInfo info;
    ASSERT_TRUE(a.GetBufferInfo(b, &info));
    EXPECT_EQ(info.size, 0);
}

// Sources run out as on OpenAL Soft: a request beyond what is left makes
// none and sets the error; a deleted source makes room again.
TEST(HostAudioNull, SourcesRunOutWholeRequestsAtATime) {
    CHostAudioNull a(3);
    uint32_t s[4] = {};
    a.GetSourceState(77);  // a query of an unknown name takes no room
    a.GenSources(4, s);
    EXPECT_EQ(a.TakeError(), CHostAudioNull::kOutOfMemory);
    EXPECT_EQ(s[0], 0u);
    a.GenSources(3, s);
    EXPECT_EQ(a.TakeError(), 0);
    a.GenSources(1, &s[3]);
    EXPECT_NE(a.TakeError(), 0);
    a.DeleteSources(1, &s[1]);
    a.GenSources(1, &s[3]);
    EXPECT_EQ(a.TakeError(), 0);
    EXPECT_NE(s[3], 0u);
}

}  // namespace
