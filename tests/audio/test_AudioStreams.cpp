// Ogg streams on the loopback device: the streaming thread fills the
// source's queue while the test mixes output, so sample counts are exact:
// a stream plays every frame once, a loop joins without a gap, a stop
// silences it and the voice is released at the next frame.
#include "AudioTest.h"
#include "support/ThreadStartFailure.h"

#include "audio/Audio_Ogg.h"
#include "audio/Audio_OggGroup.h"

using namespace audio_test;

namespace {

class AudioStreams : public AudioTest {
protected:
    uint32_t SourceOf(int32_t id) { return SourceOfVoice(Audio_FindVoice(static_cast<uint32_t>(id))); }
    // Groups started, the streaming thread serving them.
    static int32_t StartedGroups() {
        int32_t n = 0;
        for (const auto& group : Audio_State.ogg.groups) n += group->started ? 1 : 0;
        return n;
    }
    // Waits until the thread has the stream playing with its queue full.
    bool Refilled(uint32_t source) {
        return WaitFor([&] {
            CHostAudio& audio = HostAudio();
            return audio.GetSourceState(source) == HostSourceState::Playing && audio.GetProcessed(source) == 0 &&
                   audio.GetQueued(source) == 2;
        });
    }
    // Runs frames until the voice is released.
    static bool Released(const CAudioVoice* voice) {
        return WaitFor([&] {
            Audio_Tick();
            return !voice->active;
        });
    }
};

TEST_F(AudioStreams, AStreamPlaysEveryFrameOnceThenItsVoiceIsReleased) {
    const int32_t sound = AddSound("tone440.ogg", 102);
    const int32_t v = Audio_PlaySimpleSound(sound, 1.0f, 0);
    CAudioVoice* voice = Audio_FindVoice(uint32_t(v));
    ASSERT_TRUE(Refilled(SourceOf(v)));
    EXPECT_TRUE(Audio_IsPlaying(v));
    EXPECT_EQ(SoundingFrames(Render(kToneFrames + 8192)), kToneFrames);
    EXPECT_TRUE(Released(voice));
    EXPECT_FALSE(Audio_IsPlaying(v));
}

TEST_F(AudioStreams, ALoopJoinsWithoutAGapAcrossPassesAndBuffers) {
    const int32_t sound = AddSound("loop.ogg", 102);  // 2205 frames, far less than one buffer
    const int32_t v = Audio_PlaySimpleSound(sound, 1.0f, 1);
    const uint32_t source = SourceOf(v);
    std::vector<float> out;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(Refilled(source));
        const std::vector<float> part = Render(8192);
        out.insert(out.end(), part.begin(), part.end());
    }
    // 49152 frames: three buffers of the queue, each refilled by the thread.
    constexpr size_t kPeriod = 2205;
    int32_t mismatches = 0;
    for (size_t i = 256; i + kPeriod < out.size() / 2; ++i)
        if (std::fabs(out[i * 2] - out[(i + kPeriod) * 2]) > 1e-5f) ++mismatches;
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(Rms(out, 0, 40000, 49152), 0.1);
    EXPECT_EQ(OggAudio_Underruns(), 0);
}

TEST_F(AudioStreams, AStopSilencesTheStreamAndAPlayInTheSameFrameStillPlays) {
    const int32_t sound = AddSound("tone440.ogg", 102);
    const int32_t v = Audio_PlaySimpleSound(sound, 1.0f, 1);
    CAudioVoice* voice = Audio_FindVoice(uint32_t(v));
    const uint32_t source = SourceOf(v);
    ASSERT_TRUE(Refilled(source));
    Audio_StopSound(v);
    EXPECT_TRUE(voice->stopRequested);
    // The voice goes at the next frame; the thread stops the source at its
    // next pass.
    EXPECT_TRUE(Released(voice));
    ASSERT_TRUE(WaitFor([&] { return HostAudio().GetSourceState(source) != HostSourceState::Playing; }));
    EXPECT_EQ(SoundingFrames(Render(4096)), 0);
    // Stop and play again in one frame: the play wins (whether or not the
    // thread saw the first play, the last one plays from its start).
    const int32_t w = Audio_PlaySimpleSound(sound, 1.0f, 0);
    Audio_StopSound(w);
    const int32_t x = Audio_PlaySimpleSound(sound, 1.0f, 0);
    CAudioVoice* last = Audio_FindVoice(uint32_t(x));
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(WaitFor([&] { return HostAudio().GetSourceState(source) == HostSourceState::Playing; }));
    EXPECT_TRUE(Audio_IsPlaying(x));
    // The source seen playing may still be the first play's, which the
    // thread has yet to stop: mix until the last play's whole tone sounded.
    int32_t sounding = 0;
    EXPECT_TRUE(test_support::WaitFor([&] { return sounding >= kToneFrames; }, [&] { sounding += SoundingFrames(Render(4096)); }))
        << sounding;
}

TEST_F(AudioStreams, StreamsThatCannotPlayEndAtOnceWithAConsoleLine) {
    const int32_t empty = AddSound("empty.ogg", 102);
    const int32_t three = AddSound("three.ogg", 102);
    const int32_t garbage = AddSound("tone440.wav", 102);
    const int32_t missing = Audio_Sounds_Add("missing.ogg", 100, reinterpret_cast<const uint8_t*>("x"), 1);
    Audio_Prepare();
    // A loop that gives no samples must not spin; more than two channels
    // are refused; a file that is not Ogg does not open.
    for (int32_t sound : {empty, three, garbage}) {
        const int32_t v = Audio_PlaySimpleSound(sound, 1.0f, 1);
        EXPECT_TRUE(Released(Audio_FindVoice(uint32_t(v)) ? Audio_FindVoice(uint32_t(v)) : Audio_Voice(0)));
    }
    EXPECT_NE(Console().find("has 3 channels; only mono and stereo are played"), std::string::npos);
    EXPECT_NE(Console().find("ov_open_callbacks error"), std::string::npos);
    // A file-streamed sound whose file is not beside the game: refused
    // before anything is posted, the id still handed out.
    const int32_t v = Audio_PlaySimpleSound(missing, 1.0f, 0);
    EXPECT_GT(v, 0);
    EXPECT_FALSE(Audio_IsPlaying(v));
    EXPECT_NE(Console().find("COggAudio::PlaySound- could not find audio file for sound missing.ogg\n"),
              std::string::npos);
}

TEST_F(AudioStreams, APlayWhoseThreadCannotStartFailsAtOnce) {
    const int32_t sound = AddSound("tone440.ogg", 102);
    int32_t v = 0;
    {
        const CThreadStartFailure noThreads;
        ASSERT_TRUE(noThreads.Active());
        v = Audio_PlaySimpleSound(sound, 1.0f, 1);
    }
    EXPECT_GT(v, 0);
    EXPECT_FALSE(Audio_IsPlaying(v));
    EXPECT_FALSE(Audio_IsPlaying(sound));
    EXPECT_NE(Console().find("creating ogg thread\n"), std::string::npos);
    EXPECT_EQ(StartedGroups(), 0);
    // The next play starts the group.
    EXPECT_TRUE(Audio_IsPlaying(Audio_PlaySimpleSound(sound, 1.0f, 1)));
    EXPECT_EQ(StartedGroups(), 1);
}

TEST_F(AudioStreams, StreamedMusicDelaysAPendingPlayUntilItHasStopped) {
    const int32_t stream = AddSound("tone440.ogg", 102);
    const int32_t tone = AddSound("tone440.wav", 101);
    Audio_PlayMusic(stream, true);
    ASSERT_TRUE(Refilled(Audio_State.engine.sources.back()));
    Audio_PlayMusic(tone, false);
    CAudioVoice* music = Audio_MusicVoice();
    EXPECT_EQ(music->soundIndex, stream);
    ASSERT_TRUE(WaitFor([&] {
        Audio_Tick();
        return music->soundIndex == tone;
    }));
    EXPECT_TRUE(Audio_MusicIsPlaying());
    EXPECT_FALSE(music->streamed);
    // The stream's stop came before the tone started, not after.
    EXPECT_GT(SoundingFrames(Render(4096)), 0);
    EXPECT_TRUE(Audio_MusicIsPlaying());
}

TEST_F(AudioStreams, ChangingTheChannelCountStopsEveryStreamAndItsThreads) {
    const int32_t sound = AddSound("tone440.ogg", 102);
    std::vector<uint32_t> sources;
    for (int i = 0; i < 6; ++i) sources.push_back(SourceOf(Audio_PlaySimpleSound(sound, 1.0f, 1)));
    EXPECT_EQ(StartedGroups(), 4);
    // One thread serves every group: each stream, whichever its group, is
    // started and kept full while it plays.
    std::vector<float> out;
    for (int pass = 0; pass < 3; ++pass) {
        for (uint32_t source : sources) ASSERT_TRUE(Refilled(source)) << "source " << source << " pass " << pass;
        Render(8192);
    }
    EXPECT_EQ(OggAudio_Underruns(), 0);
    Audio_SetChannelCount(16);
    EXPECT_EQ(StartedGroups(), 0);
    EXPECT_EQ(Audio_VoiceCount(), 0);
    EXPECT_EQ(SoundingFrames(Render(4096)), 0);
}

// A streaming thread sleeps until a channel's oldest buffer has played
// (both, for an ending stream), then a little more for the mixer, instead
// of passing every 16 ms over buffers that last about 190 ms.
TEST(OggChannelWait, DueWhenTheOldestBufferHasPlayed) {
    const struct {
        int32_t state, queued, first, second, rate, offset;
        int64_t micros;
    } cases[] = {
        {OGG_LOOPING, 2, 8192, 8192, 44100, 0, 185759 + 2000},
        {OGG_PLAYING, 2, 8192, 8192, 44100, 1000, 163083 + 2000},
        {OGG_PLAYING, 2, 8192, 8192, 22050, 1000, 326167 + 2000},
        {OGG_ENDING, 2, 8192, 4410, 44100, 1000, 263083 + 2000},
        {OGG_ENDING, 1, 4410, 0, 44100, 0, 100000 + 2000},
        {OGG_PLAYING, 2, 8192, 8192, 44100, 8192, 0},  // played already: due now
        {OGG_PLAYING, 2, 8192, 8192, 44100, 9000, 0},
        {OGG_PLAYING, 0, 0, 0, 44100, 0, 0},  // nothing queued: due now
        {OGG_PLAYING, 2, 8192, 8192, 0, 0, 0},  // no rate: due now, never a division by zero
    };
    for (const auto& c : cases) {
        SOggChannel ch;
        ch.state = c.state;
        ch.queuedCount = c.queued;
        ch.queuedFrames[0] = c.first;
        ch.queuedFrames[1] = c.second;
        ch.rate = c.rate;
        EXPECT_EQ(OggChannel_MicrosUntilDue(ch, c.offset), c.micros) << c.state << " " << c.offset << " " << c.rate;
    }
}

// Channels falling due close together share one wake; none waits past its
// due by more than its leeway: a quarter of what its queue holds behind the
// oldest buffer, 16 ms at least, and only 16 ms when nothing is behind it.
TEST(OggChannelWait, ChannelsDueCloseTogetherShareOneWake) {
    const struct {
        int32_t state, queued, second, rate;
        int64_t micros;
    } leeways[] = {
        {OGG_LOOPING, 2, 8192, 44100, 46439},
        {OGG_PLAYING, 2, 8192, 22050, 92879},
        {OGG_PLAYING, 2, 1000, 44100, 16000},  // a short buffer behind: the 16 ms floor
        {OGG_ENDING, 2, 8192, 44100, 16000},   // its voice is released as it drains
        {OGG_PLAYING, 1, 0, 44100, 16000},     // nothing behind the oldest buffer
        {OGG_PLAYING, 2, 8192, 0, 16000},      // no rate, no division by zero
    };
    for (const auto& c : leeways) {
        SOggChannel ch;
        ch.state = c.state;
        ch.queuedCount = c.queued;
        ch.queuedFrames[0] = 8192;
        ch.queuedFrames[1] = c.second;
        ch.rate = c.rate;
        EXPECT_EQ(OggChannel_MicrosOfLeeway(ch), c.micros) << c.state << " " << c.second << " " << c.rate;
    }
    const struct {
        std::vector<SOggDue> dues;
        int64_t wake;
    } gathers[] = {
        {{}, -1},
        {{{5000, 16000}}, 5000},
        // The four streams of one scene started a few ms apart: one wake.
        {{{100000, 46000}, {110000, 46000}, {125000, 46000}, {140000, 46000}}, 140000},
        // The latest is beyond the earliest's leeway: it waits for a later wake.
        {{{100000, 46000}, {120000, 46000}, {150000, 46000}}, 120000},
        // An ending stream's short leeway bounds everyone else's wait.
        {{{100000, 46000}, {104000, 16000}, {130000, 46000}}, 104000},
        // Order does not matter; a channel already due counts from now.
        {{{30000, 46000}, {0, 46000}, {20000, 16000}}, 30000},
    };
    for (const auto& c : gathers)
        EXPECT_EQ(OggStreamer_GatherDue(c.dues.data(), static_cast<int32_t>(c.dues.size())), c.wake)
            << c.dues.size() << " channels";
}

TEST(OggMemoryReader, SeeksStayInsideTheDataAndReadsStopAtItsEnd) {
    CAudioSound sound;
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    sound.oggData = bytes.data();
    sound.oggSize = 100;
    SOggChannel channel;
    channel.current = &sound;
    const HostOggReader r = OggChannel_MemoryReader(&channel);
    struct Case {
        int64_t offset;
        int origin;
        int answer;
        long position;
    };
    const Case cases[] = {
        {10, 0, 0, 10},  {-20, 1, -1, 10}, {-5, 0, -1, 10}, {30, 2, 0, 70},
        {5, 1, 0, 75},   {-1, 2, -1, 100}, {0, 3, -1, 100}, {101, 0, -1, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.seek(r.context, c.offset, c.origin), c.answer) << c.offset << " from " << c.origin;
        EXPECT_EQ(r.tell(r.context), c.position) << c.offset << " from " << c.origin;
    }
    uint8_t out[16];
    r.seek(r.context, 90, 0);
    EXPECT_EQ(r.read(out, 1, sizeof out, r.context), 10u);
    EXPECT_EQ(out[9], 99);
    EXPECT_EQ(r.read(out, 1, sizeof out, r.context), 0u);
}

}  // namespace
