// Emitters, the listener and the falloff models, heard on the loopback
// device: a tone's level at a distance against the distance models'
// formulas, and which ear hears it as the listener turns.
#include "AudioTest.h"

#include <algorithm>

using namespace audio_test;

namespace {

// Plays tones on emitters and checks them in two ways: by the level of the rendered output in each
// ear, and by the values read back from the device's source or listener. Rendering moves the
// device's time forward, while Audio_Tick runs the engine's frame, so the order of the two decides
// what a test sees. Several tests read a value both before and after a tick to pin down when a
// change takes effect.
class AudioEmitters : public AudioTest {
protected:
    // The level of the tone on an emitter at distance d straight ahead.
    double LevelAt(int32_t model, float d, float reference, float maximum, float factor) {
        Audio_SetFalloffModel(model);
        const int32_t e = Audio_CreateEmitter();
        Audio_SetEmitterPosition(e, 0, 0, d);
        Audio_SetEmitterFalloff(e, reference, maximum, factor);
        // No tick runs in this helper, so the position and falloff are set first and the play
        // itself must carry them to the source. It loops, so the tone cannot end within the
        // render.
        const int32_t v = Audio_PlaySound(e, m_tone, 1, 1.0f);
        EXPECT_GT(v, 0);
        const std::vector<float> out = Render(8192);
        Audio_StopSound(v);
        Audio_FreeEmitter(e);
        // The first 4096 frames are left out so that only the settled level counts, and both ears
        // are added up.
        return Rms(out, 0, 4096, 8192) + Rms(out, 1, 4096, 8192);
    }
    // Loaded by each test rather than in SetUp, since one of them needs the sound at half gain.
    int32_t m_tone = -1;
};

struct FalloffCase {
    int32_t model;
    float distance;
    double expected;  // the model's gain with reference 100, maximum 300, factor 1 (0.5 for exponent)
};

TEST_F(AudioEmitters, EveryFalloffModelFollowsItsFormula) {
    m_tone = AddSound("tone440.wav", 101);
    // Model 0 does not attenuate, so dividing by this level cancels the tone's own loudness and
    // leaves the model's gain alone.
    const double full = LevelAt(0, 200.0f, 100.0f, 300.0f, 1.0f);
    ASSERT_GT(full, 0.1);
    // At 400 the unclamped model 1 gives 100 / 400 = 0.25, while model 2 stops at 300 and gives
    // 100 / 300 = 0.33. Likewise model 5 gives 4^-0.5 = 0.5 and model 6 gives 3^-0.5 = 0.58.
    const FalloffCase cases[] = {
        {0, 200.0f, 1.0},
        {1, 200.0f, 100.0 / (100.0 + (200.0 - 100.0))},
        {1, 400.0f, 100.0 / (100.0 + (400.0 - 100.0))},                   // not clamped
        {2, 400.0f, 100.0 / (100.0 + (300.0 - 100.0))},                   // clamped to the maximum
        {2, 50.0f, 1.0},                                                    // clamped to the reference
        {3, 200.0f, 1.0 - (200.0 - 100.0) / (300.0 - 100.0)},
        {4, 250.0f, 1.0 - (250.0 - 100.0) / (300.0 - 100.0)},
        {4, 500.0f, 0.0},
        {5, 400.0f, std::pow(400.0 / 100.0, -0.5)},
        {6, 400.0f, std::pow(300.0 / 100.0, -0.5)},
    };
    for (const FalloffCase& c : cases) {
        // With factor 1 the exponent models would give 100 / distance, the same as the inverse
        // ones here, and a mix-up between them would go unnoticed.
        const float factor = c.model >= 5 ? 0.5f : 1.0f;
        const double level = LevelAt(c.model, c.distance, 100.0f, 300.0f, factor);
        EXPECT_NEAR(level / full, c.expected, 0.01) << "model " << c.model << " at " << c.distance;
    }
    // An unknown model is refused and the last one stays.
    Audio_SetFalloffModel(7);
    EXPECT_NE(Console().find("Attempting to set audio falloff to unknown model\n"), std::string::npos);
    // The last case above left model 6 set, which is the clamped exponent.
    EXPECT_EQ(HostAudio().GetDistanceModel(), HostDistanceModel::ExponentClamped);
}

TEST_F(AudioEmitters, TheListenerOrientationDecidesWhichEarHearsASound) {
    m_tone = AddSound("tone440.wav", 101);
    const int32_t e = Audio_CreateEmitter();
    Audio_SetEmitterPosition(e, -50.0f, 0.0f, 0.0f);
    Audio_PlaySound(e, m_tone, 1, 1.0f);
    Audio_Tick();
    // The game's start: "at" +z, "up" +y, so -x is on the right.
    std::vector<float> out = Render(4096);
    EXPECT_GT(Rms(out, 1, 2048, 4096), 2.0 * Rms(out, 0, 2048, 4096));
    // The first three numbers are "at" and the last three "up". Right is at cross up, which is now
    // +x, so the emitter at x = -50 moves to the left ear.
    Audio_SetListenerOrientation(0, 0, -1, 0, 1, 0);
    Audio_Tick();
    out = Render(8192);
    // Only the last 2048 frames are measured, which gives the output 6144 frames to move over from
    // the other ear.
    EXPECT_GT(Rms(out, 0, 6144, 8192), 2.0 * Rms(out, 1, 6144, 8192));
    float o[6];
    HostAudio().GetListenerOrientation(o);
    EXPECT_EQ(std::vector<float>(o, o + 6), (std::vector<float>{0, 0, -1, 0, 1, 0}));
}

TEST_F(AudioEmitters, VoicesFollowTheirEmitterButNotAFixedPlay) {
    m_tone = AddSound("tone440.wav", 101);
    const int32_t e = Audio_CreateEmitter();
    const int32_t on = Audio_PlaySound(e, m_tone, 1, 1.0f);
    const int32_t at = Audio_PlaySoundAt(m_tone, 5, 6, 7, 100, 1000, 1, 1, 1.0f);
    Audio_SetEmitterPosition(e, 1, 2, 3);
    // The listener is moved off the origin so that a source position kept relative to it would not
    // match below.
    Audio_SetListenerPosition(10, 10, 10);
    float p[3];
    HostAudio().GetSourceVector(SourceOfVoice(Audio_FindVoice(uint32_t(on))), HostVector::Position, p);
    EXPECT_EQ(p[0], 0.0f);  // applied by the next tick
    Audio_Tick();
    HostAudio().GetSourceVector(SourceOfVoice(Audio_FindVoice(uint32_t(on))), HostVector::Position, p);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1, 2, 3}));
    // The fixed play keeps its own 5, 6, 7 through the same tick that moved the emitter's voice.
    HostAudio().GetSourceVector(SourceOfVoice(Audio_FindVoice(uint32_t(at))), HostVector::Position, p);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{5, 6, 7}));
}

TEST_F(AudioEmitters, GainAtTheNextFramePitchAtOnceNegativesRefused) {
    m_tone = AddSound("tone440.wav", 101, 0.5f);
    const int32_t e = Audio_CreateEmitter();
    const int32_t v = Audio_PlaySound(e, m_tone, 1, 1.0f);
    const uint32_t source = SourceOfVoice(Audio_FindVoice(uint32_t(v)));
    Audio_SetEmitterGain(e, 0.5f);
    // Still the sound's 0.5 times the play's 1.0; the tick then multiplies in the emitter's 0.5,
    // giving 0.25.
    EXPECT_FLOAT_EQ(HostAudio().GetSourceFloat(source, HostSourceFloat::Gain), 0.5f);
    Audio_Tick();
    EXPECT_FLOAT_EQ(HostAudio().GetSourceFloat(source, HostSourceFloat::Gain), 0.25f);
    Audio_SetEmitterPitch(e, 2.0f);
    EXPECT_FLOAT_EQ(HostAudio().GetSourceFloat(source, HostSourceFloat::Pitch), 2.0f);
    Audio_SetEmitterGain(e, -0.5f);
    Audio_SetEmitterPitch(e, -1.0f);
    EXPECT_FLOAT_EQ(Audio_Emitter(e)->gain, 0.5f);
    EXPECT_FLOAT_EQ(Audio_Emitter(e)->pitch, 2.0f);
    Audio_SetMasterGain(-1.0f);
    // Unlike the emitter's setters, which keep the old value, a negative master gain ends up as 0.
    EXPECT_EQ(HostAudio().GetListenerGain(), 0.0f);
}

TEST_F(AudioEmitters, FreedEmittersStopTheirVoicesAndComeBackWithTheirSettings) {
    m_tone = AddSound("tone440.wav", 101);
    const int32_t e = Audio_CreateEmitter();
    Audio_SetEmitterFalloff(e, 7, 8, 9);
    const int32_t v = Audio_PlaySound(e, m_tone, 1, 1.0f);
    Audio_FreeEmitter(e);
    EXPECT_FALSE(Audio_IsPlaying(v));
    EXPECT_FALSE(Audio_EmitterExists(e));
    EXPECT_EQ(Audio_PlaySound(e, m_tone, 1, 1.0f), -1);
    EXPECT_NE(Console().find("Audio_PlaySound Attempting to play sound on inactive emitter 0\n"), std::string::npos);
    EXPECT_EQ(Audio_CreateEmitter(), e);
    // A reused emitter is not reset: the falloff set before it was freed is still there, so
    // callers must set what they depend on.
    EXPECT_EQ(Audio_Emitter(e)->reference, 7.0f);
    // The table grows by eight.
    for (int i = 1; i < 9; ++i) EXPECT_EQ(Audio_CreateEmitter(), i);
}

TEST_F(AudioEmitters, TheEmitterPassReleasesFinishedVoices) {
    m_tone = AddSound("tone440.wav", 101);
    const int32_t e = Audio_CreateEmitter();
    const int32_t v = Audio_PlaySound(e, m_tone, 0, 1.0f);
    // The pointer is taken while the voice plays, so its fields can still be read after the
    // release.
    CAudioVoice* voice = Audio_FindVoice(uint32_t(v));
    // Renders past the tone's end without a tick: the source has run out, yet the voice stays
    // active until the engine's next frame.
    Render(kToneFrames + 1024);
    EXPECT_TRUE(voice->active);
    Audio_Tick();
    EXPECT_FALSE(voice->active);
    // The link is cleared from both ends, so neither the voice nor the emitter's slot still points
    // at the other.
    EXPECT_EQ(voice->emitter, nullptr);
    EXPECT_EQ(Audio_Emitter(e)->voices[0], nullptr);
}

}  // namespace
