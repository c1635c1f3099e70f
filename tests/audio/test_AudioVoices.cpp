// Voices of the audio engine on the loopback device: ids, allocation and
// stealing by priority, what plays, gains and fades, lengths.
#include "AudioTest.h"
#include "audio/Audio_State.h"

#include <algorithm>

using namespace audio_test;

namespace {

class AudioVoices : public AudioTest {};

TEST_F(AudioVoices, PlaysSoundTheWholeSoundAndIdsCountUpForTheRun) {
    const int32_t tone = AddSound("tone440.wav", 101);
    const int32_t first = Audio_PlaySimpleSound(tone, 1.0f, 0);
    EXPECT_EQ(first, 200001);
    EXPECT_TRUE(Audio_IsPlaying(first));
    EXPECT_TRUE(Audio_IsPlaying(tone));
    const std::vector<float> out = Render(kToneFrames + 4096);
    EXPECT_EQ(SoundingFrames(out), kToneFrames);
    EXPECT_FALSE(Audio_IsPlaying(first));
    // The numbering goes on across a change of the source count.
    Audio_SetChannelCount(8);
    EXPECT_EQ(Audio_PlaySimpleSound(tone, 1.0f, 0), 200002);
    EXPECT_NE(Console().find("Audio setting channel count to 8\n"), std::string::npos);
}

TEST_F(AudioVoices, MissingSoundsAndADisabledEngineAnswerTheirFailureValues) {
    EXPECT_EQ(Audio_PlaySimpleSound(7, 1.0f, 0), 0);
    EXPECT_NE(Console().find("Error: no sound exists for soundid 7\n"), std::string::npos);
    const int32_t tone = AddSound("tone440.wav", 101);
    Sound_ResetLayer();
    EXPECT_EQ(Audio_PlaySimpleSound(tone, 1.0f, 0), -1);
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    EXPECT_EQ(Audio_GetSoundLength(tone), -1.0f);
    EXPECT_FALSE(Audio_IsPlaying(tone));
}

TEST_F(AudioVoices, TheLowestPriorityBelowTheNewPlayIsStolenEarliestFirst) {
    Audio_SetChannelCount(4);  // three table voices and the music source
    const int32_t tone = AddSound("tone440.wav", 101);
    const int32_t a = Audio_PlaySimpleSound(tone, 5.0f, 1);
    const int32_t b = Audio_PlaySimpleSound(tone, 1.0f, 1);
    const int32_t c = Audio_PlaySimpleSound(tone, 1.0f, 1);
    ASSERT_EQ(Audio_VoiceCount(), 3);
    // Equal to the lowest: nothing to steal.
    EXPECT_EQ(Audio_PlaySimpleSound(tone, 1.0f, 1), -1);
    const int32_t d = Audio_PlaySimpleSound(tone, 2.0f, 1);
    EXPECT_GT(d, c);
    EXPECT_FALSE(Audio_IsPlaying(b));
    EXPECT_TRUE(Audio_IsPlaying(a));
    EXPECT_TRUE(Audio_IsPlaying(c));
    EXPECT_EQ(Audio_Voice(1)->id, static_cast<uint32_t>(d));
}

// More sources than the device can make: the count is held to what it
// gives, with one line, and asking again changes nothing. Every voice handed
// out sounds on a source of its own, the music too, and the frames that
// follow report no device errors.
TEST_F(AudioVoices, AChannelCountAboveTheDeviceIsHeldToWhatItGives) {
    // A device of OpenAL Soft's default size: filling thousands of sources
    // costs seconds inside the library.
    Sound_ResetLayer();
    Sound_Free();
    Start(true, HostAudioConfig::Mode::Loopback, 255);
    const int32_t tone = AddSound("tone440.wav", 101);
    Audio_SetChannelCount(100000);
    const int32_t given = int32_t(Audio_State.engine.sources.size());
    EXPECT_GE(given, AUDIO_START_SOURCES);
    EXPECT_LT(given, 100000);
    Audio_SetChannelCount(100000);
    const std::string held = "Audio: the sound device gives " + std::to_string(given) + " sources, not 100000\n";
    EXPECT_EQ(Console().find(held), Console().rfind(held));
    EXPECT_NE(Console().find(held), std::string::npos) << Console();

    Audio_PlayMusic(tone, true);
    std::vector<uint32_t> sources;
    for (int32_t i = 0; i < given - 1; ++i) {
        const int32_t v = Audio_PlaySimpleSound(tone, 1.0f, 1);
        ASSERT_GT(v, 0);
        ASSERT_TRUE(Audio_IsPlaying(v)) << "voice " << i;
        sources.push_back(SourceOfVoice(Audio_FindVoice(uint32_t(v))));
    }
    EXPECT_EQ(Audio_PlaySimpleSound(tone, 1.0f, 1), -1);  // every source taken, nothing lower to steal
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(std::unique(sources.begin(), sources.end()), sources.end());
    EXPECT_NE(sources.front(), 0u);
    EXPECT_TRUE(Audio_MusicIsPlaying());
    for (int i = 0; i < 3; ++i) Audio_Tick();
    EXPECT_EQ(Console().find("OpenAL error"), std::string::npos) << Console();
    EXPECT_GT(Rms(Render(1024), 0, 0, 1024), 0.0);
}

TEST_F(AudioVoices, AFinishedVoiceIsReusedBeforeTheTableGrows) {
    const int32_t tone = AddSound("tone440.wav", 101);
    Audio_PlaySimpleSound(tone, 1.0f, 0);
    Render(kToneFrames + 1024);
    Audio_PlaySimpleSound(tone, 1.0f, 0);
    EXPECT_EQ(Audio_VoiceCount(), 1);
}

TEST_F(AudioVoices, AStreamedVoiceIsStolenOnlyByAStreamedSound) {
    Audio_SetChannelCount(2);  // one table voice
    const int32_t stream = AddSound("tone440.ogg", 102);
    const int32_t tone = AddSound("tone440.wav", 101);
    const int32_t s = Audio_PlaySimpleSound(stream, 1.0f, 1);
    ASSERT_GT(s, 0);
    EXPECT_EQ(Audio_PlaySimpleSound(tone, 9.0f, 0), -1);
    EXPECT_GT(Audio_PlaySimpleSound(stream, 9.0f, 0), s);
}

TEST_F(AudioVoices, PausedVoicesAreNotPlayingAndResumeWhereTheyStopped) {
    const int32_t tone = AddSound("tone440.wav", 101);
    const int32_t v = Audio_PlaySimpleSound(tone, 1.0f, 0);
    Render(1000);
    Audio_PauseSound(v);
    EXPECT_FALSE(Audio_IsPlaying(v));
    EXPECT_EQ(SoundingFrames(Render(2048)), 0);
    Audio_ResumeSound(tone);
    EXPECT_EQ(SoundingFrames(Render(kToneFrames)), kToneFrames - 1000);
}

TEST_F(AudioVoices, StopAllLeavesTheMusicAndStopMusicEndsIt) {
    const int32_t tone = AddSound("tone440.wav", 101);
    const int32_t v = Audio_PlaySimpleSound(tone, 1.0f, 1);
    Audio_PlayMusic(tone, true);
    Audio_StopAll();
    EXPECT_FALSE(Audio_IsPlaying(v));
    EXPECT_TRUE(Audio_MusicIsPlaying());
    Audio_StopSound(static_cast<int32_t>(AUDIO_VOICE_BASE));  // the music voice is not in the table
    EXPECT_TRUE(Audio_MusicIsPlaying());
    Audio_StopMusic();
    EXPECT_FALSE(Audio_MusicIsPlaying());
}

TEST_F(AudioVoices, GainsFadePerFrameClampedAndReachTheDeviceNeverNegative) {
    static int32_t speed;
    speed = 60;  // set again on a repeated run: the end of the test raises it
    Test_RestartAudio(AudioHooks{.roomSpeed = [] { return speed; }});
    Start(true);
    const int32_t tone = AddSound("tone440.wav", 101, 0.5f);
    const int32_t v = Audio_PlaySimpleSound(tone, 1.0f, 1);
    CAudioVoice* voice = Audio_FindVoice(static_cast<uint32_t>(v));
    const uint32_t source = SourceOfVoice(voice);
    // 1000 ms at 16 ms a frame: 62 frames.
    Audio_SetGain(v, 0.0f, 1000);
    EXPECT_EQ(voice->fadeFrames, 62);
    for (int i = 0; i < 31; ++i) Audio_Tick();
    EXPECT_NEAR(voice->gain, 0.5f, 0.01f);
    EXPECT_NEAR(HostAudio().GetSourceFloat(source, HostSourceFloat::Gain), 0.25f, 0.01f);
    // A gain set at once is not clamped, but the device never sees it below 0.
    Audio_SetGain(v, -2.0f, 0);
    EXPECT_EQ(voice->gain, -2.0f);
    Audio_Tick();
    EXPECT_EQ(HostAudio().GetSourceFloat(source, HostSourceFloat::Gain), 0.0f);
    // Above 1000 frames a second the frame counts as 1 ms.
    speed = 5000;
    Audio_SetGain(v, 1.0f, 40);
    EXPECT_EQ(voice->fadeFrames, 40);
}

TEST_F(AudioVoices, LengthsComeFromTheBufferAndAreCached) {
    const int32_t tone = AddSound("tone440.wav", 101);
    const int32_t decoded = AddSound("tone440.ogg", 103);
    const int32_t stream = AddSound("tone440.ogg", 102);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(tone), 0.5f);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(decoded), 0.5f);
    EXPECT_EQ(Audio_GetSoundLength(stream), 0.0f);
    const int32_t v = Audio_PlaySimpleSound(tone, 1.0f, 0);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(v), 0.5f);
    Audio_StopSound(v);
    EXPECT_EQ(Audio_GetSoundLength(v), -1.0f);
    // A sound without a buffer has no length to read.
    const int32_t broken = Audio_Sounds_Add("broken.wav", 101, nullptr, 0);
    EXPECT_EQ(Audio_GetSoundLength(broken), -1.0f);
    EXPECT_EQ(Audio_PlaySimpleSound(broken, 1.0f, 0), 200002);
}

TEST_F(AudioVoices, NamesAreFileNamesWithoutTheirExtension) {
    AddSound("tone440.wav", 101);
    const int32_t ogg = AddSound("tone440.ogg", 102);
    Audio_Sounds_Add("noext", 101, nullptr, 0);
    EXPECT_EQ(Audio_Find("tone440"), 0);
    EXPECT_EQ(Audio_Find("tone440.ogg"), -1);
    EXPECT_EQ(Audio_Find("noext"), -1);
    EXPECT_EQ(Audio_GetType(ogg), 0);
    EXPECT_EQ(Audio_GetType(200001), -1);
}

// The device leaves out settings a source or the listener already holds;
// what it leaves out must still hold on the device, a source made again
// under a freed name starts afresh, and a refused value is refused each
// time it is sent.
TEST_F(AudioVoices, SettingsAlreadyHeldAreLeftOutButStillHold) {
    CHostAudio& audio = HostAudio();
    uint32_t source = 0;
    audio.GenSources(1, &source);
    ASSERT_NE(source, 0u);
    audio.SetSourceFloat(source, HostSourceFloat::Gain, 0.25f);
    audio.SetSourceFloat(source, HostSourceFloat::Gain, 0.25f);
    EXPECT_FLOAT_EQ(audio.GetSourceFloat(source, HostSourceFloat::Gain), 0.25f);
    audio.SetSourceVector(source, HostVector::Position, 1.0f, 2.0f, 3.0f);
    audio.SetSourceVector(source, HostVector::Position, 1.0f, 2.0f, 3.0f);
    float at[3] = {};
    audio.GetSourceVector(source, HostVector::Position, at);
    EXPECT_EQ(at[0], 1.0f);
    EXPECT_EQ(at[2], 3.0f);
    audio.SetSourceFloat(source, HostSourceFloat::Gain, -1.0f);
    EXPECT_NE(audio.TakeError(), 0);
    audio.SetSourceFloat(source, HostSourceFloat::Gain, -1.0f);
    EXPECT_NE(audio.TakeError(), 0);
    EXPECT_FLOAT_EQ(audio.GetSourceFloat(source, HostSourceFloat::Gain), 0.25f);

    // The freed name's record goes with it: a source made again under it
    // (OpenAL Soft hands the lowest free name out again) has its default
    // gain of 1 set to 0.5, not taken as already holding 0.5.
    audio.SetSourceFloat(source, HostSourceFloat::Gain, 0.5f);
    audio.DeleteSources(1, &source);
    uint32_t again = 0;
    audio.GenSources(1, &again);
    ASSERT_NE(again, 0u);
    audio.SetSourceFloat(again, HostSourceFloat::Gain, 0.5f);
    EXPECT_FLOAT_EQ(audio.GetSourceFloat(again, HostSourceFloat::Gain), 0.5f);
    audio.DeleteSources(1, &again);

    const float facing[6] = {0, 0, -1, 0, 1, 0};
    audio.SetListenerOrientation(facing);
    audio.SetListenerOrientation(facing);
    float got[6] = {};
    audio.GetListenerOrientation(got);
    EXPECT_EQ(got[2], -1.0f);
    audio.SetListenerVector(HostVector::Position, 5.0f, 0.0f, 0.0f);
    audio.SetListenerVector(HostVector::Position, 5.0f, 0.0f, 0.0f);
    audio.GetListenerVector(HostVector::Position, got);
    EXPECT_EQ(got[0], 5.0f);
    EXPECT_EQ(audio.TakeError(), 0);
}

}  // namespace
