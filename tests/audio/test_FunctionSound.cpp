// The Sound.. built-ins called by name through the built-in table: their
// order and argument counts, which sound system each answers for, argument
// rounding and what they report.
#include "AudioTest.h"
#include "audio/Audio_State.h"

#include "bindings/audio/Function_Sound.h"
#include "script/Code_Function.h"
#include "support/BuiltinCall.h"
#include "support/TestScript.h"

using namespace audio_test;
using test_support::Call;
using test_support::R;
using test_support::S;

namespace {

// Calls the sound built-ins as a script would and checks their results, the script error state and
// the audio state behind them. Each test picks its sound system first: Start(true) runs the audio
// engine, Start(false) the legacy one, and the built-ins of the other system then do nothing or
// answer failure values. The error state is shared by the whole process, so the fixture clears it
// around each test, and tests clear it again between calls whose reports must be told apart.
class FunctionSound : public AudioTest {
protected:
    static void SetUpTestSuite() {
        int32_t id = -1;
        // The built-in table outlives a suite, so the group is registered only if a lookup fails;
        // registering it again would add to a table that already holds it.
        if (!Code_Function_Find("audio_play_sound", &id)) Function_Sound_Init();
    }
    void SetUp() override {
        Script_ApplySettings(ScriptSettings{.showErrors = false});
        Clear();
    }
    void TearDown() override {
        Clear();
        AudioTest::TearDown();
    }
    static void Clear() {
        Test_ClearScriptError();
        MEM_FREE(Script_State.error.last);
        // Nulling the pointer keeps the next Clear from freeing the same message twice and lets
        // Reported see that there is none.
        Script_State.error.last = nullptr;
    }
    static bool Reported(const char* message) {
        return Script_State.error.occurred && Script_State.error.last != nullptr && strstr(Script_State.error.last, message) != nullptr;
    }
    // The result of a handler called with its result preset to 7.
    static double Preset(const char* name, std::vector<CValue> args) {
        int32_t id = -1;
        Code_Function_Find(name, &id);
        // The 7 comes back only if the handler never writes its result, which tells "did nothing"
        // apart from "answered 0".
        CValue result = R(7);
        Code_Function_Get(id)->handler(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result.real;
    }
};

TEST_F(FunctionSound, TheGroupRegistersItsSeventyEightBuiltInsInOrder) {
    Start(true);
    int32_t first = -1, cd = -1, mci = -1, audio = -1, last = -1;
    ASSERT_TRUE(Code_Function_Find("sound_play", &first));
    Code_Function_Find("cd_init", &cd);
    Code_Function_Find("MCI_command", &mci);
    Code_Function_Find("audio_listener_position", &audio);
    Code_Function_Find("audio_sound_length", &last);
    // Ids are compared as distances from sound_play, so whatever was registered earlier does not
    // matter. The last distance is 77 because 78 consecutive entries start at 0.
    EXPECT_EQ(cd - first, 23);
    EXPECT_EQ(mci - first, 41);
    EXPECT_EQ(audio - first, 42);
    EXPECT_EQ(last - first, 77);
    const std::pair<const char*, int32_t> counts[] = {
        {"sound_effect_chorus", 8}, {"sound_effect_compressor", 7}, {"sound_3d_set_sound_cone", 7},
        {"cd_play", 2},            {"audio_play_sound_at", 9},    {"audio_play_sound_on", 4},
        {"audio_listener_orientation", 6}, {"audio_emitter_falloff", 4}, {"audio_sound_gain", 3},
    };
    for (const auto& [name, count] : counts) {
        int32_t id = -1;
        Code_Function_Find(name, &id);
        EXPECT_EQ(Code_Function_ArgCount(id), count) << name;
    }
}

TEST_F(FunctionSound, LegacyBuiltInsStandAsideWhileTheAudioEngineRuns) {
    Start(true);
    { Call c("sound_play", {R(0)}); }
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_EQ(Preset("sound_isplaying", {R(0)}), 7.0);
    // The last three 3D functions look in either system.
    { Call c("sound_3d_set_sound_cone", {R(3), R(0), R(0), R(0), R(0), R(0), R(0)}); }
    EXPECT_TRUE(Reported("Sound does not exist."));
}

TEST_F(FunctionSound, LegacyBuiltInsReportMissingSoundsExceptTheQuery) {
    Start(false);
    // Sound 0 counts as missing after this reset: the query answers 0 silently, while the commands
    // below raise an error.
    Sound_Table_Reset(1);
    EXPECT_EQ(Call("sound_isplaying", {R(0)}).Real(), 0.0);
    EXPECT_FALSE(Script_State.error.occurred);
    for (const char* name : {"sound_play", "sound_loop", "sound_stop"}) {
        // Without this, the error left by the previous name would satisfy the check for the next
        // one.
        Clear();
        Call c(name, {R(0)});
        EXPECT_TRUE(Reported("Sound does not exist.")) << name;
    }
    Clear();
    { Call c("sound_fade", {R(0.4), R(1), R(10)}); }
    EXPECT_TRUE(Reported("Sound does not exist."));
    Clear();
    { Call c("sound_background_tempo", {R(3)}); }
    { Call c("sound_global_volume", {R(0.5)}); }
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_EQ(Audio_State.hardware.master, 0.5f);
}

TEST_F(FunctionSound, AudioBuiltInsRoundNumbersAndUseRealsForTheRest) {
    Start(true);
    AddSound("tone440.wav", 101);
    EXPECT_EQ(Call("audio_system", {}).Real(), 1.0);
    // The sound index and the loop flag, both 0.4, round to 0, giving sound 0 without looping; the
    // priority stays 1.5 instead of becoming 2.
    const double v = Call("audio_play_sound", {R(0.4), R(1.5), R(0.4)}).Real();
    EXPECT_EQ(v, 200001.0);
    EXPECT_FALSE(Audio_FindVoice(200001)->loop);
    EXPECT_FLOAT_EQ(Audio_FindVoice(200001)->priority, 1.5f);
    EXPECT_EQ(Call("audio_is_playing", {R(v)}).Real(), 1.0);
    EXPECT_EQ(Call("audio_exists", {R(0)}).Real(), 1.0);
    EXPECT_EQ(Call("audio_get_type", {R(0)}).Real(), 0.0);
    EXPECT_EQ(Call("audio_get_type", {R(9)}).Real(), -1.0);
    EXPECT_FLOAT_EQ(static_cast<float>(Call("audio_sound_length", {R(0)}).Real()), 0.5f);
    // A missing sound answers 0, whereas the missing emitter further down answers -1.
    EXPECT_EQ(Call("audio_play_sound", {R(3), R(1), R(0)}).Real(), 0.0);
    const double e = Call("audio_emitter_create", {}).Real();
    EXPECT_EQ(Call("audio_emitter_exists", {R(e)}).Real(), 1.0);
    EXPECT_GT(Call("audio_play_sound_on", {R(e), R(0), R(1), R(1)}).Real(), v);
    EXPECT_EQ(Call("audio_play_sound_on", {R(e + 1), R(0), R(1), R(1)}).Real(), -1.0);
    { Call c("audio_master_gain", {R(-1)}); }
    EXPECT_EQ(HostAudio().GetListenerGain(), 0.0f);
    { Call c("audio_channel_num", {R(1.4)}); }
    // The argument rounds to 1, yet the engine ends with two sources, which leaves one for a table
    // voice beside the one for music.
    EXPECT_EQ(int32_t(Audio_State.engine.sources.size()), 2);
    { Call c("audio_play_music", {R(0), R(1)}); }
    EXPECT_EQ(Call("audio_music_is_playing", {}).Real(), 1.0);
    { Call c("audio_stop_all", {}); }
    EXPECT_EQ(Call("audio_music_is_playing", {}).Real(), 1.0);
    { Call c("audio_stop_music", {}); }
    EXPECT_EQ(Call("audio_music_is_playing", {}).Real(), 0.0);
}

TEST_F(FunctionSound, AudioBuiltInsAnswerTheirFailureValuesInALegacyGame) {
    Start(false);
    EXPECT_EQ(Call("audio_system", {}).Real(), 0.0);
    // Calls that would hand out an id or a length answer -1 here, while the yes-or-no queries
    // answer 0.
    EXPECT_EQ(Call("audio_play_sound", {R(0), R(1), R(0)}).Real(), -1.0);
    EXPECT_EQ(Call("audio_play_sound_at", {R(0), R(0), R(0), R(0), R(1), R(2), R(1), R(0), R(1)}).Real(), -1.0);
    EXPECT_EQ(Call("audio_emitter_create", {}).Real(), -1.0);
    EXPECT_EQ(Call("audio_sound_length", {R(0)}).Real(), -1.0);
    EXPECT_EQ(Call("audio_is_playing", {R(0)}).Real(), 0.0);
}

TEST_F(FunctionSound, MCICommandReturnsTheReplyOrNothing) {
    Start(false);
    EXPECT_EQ(Call("MCI_command", {S("status cdaudio media present")}).Text(), "false");
    // An unknown command and an argument that is not a string both give empty text, not an error
    // value.
    EXPECT_EQ(Call("MCI_command", {S("frobnicate everything")}).Text(), "");
    EXPECT_EQ(Call("MCI_command", {R(3)}).Text(), "");
    EXPECT_EQ(Call("cd_present", {}).Real(), 0.0);
    EXPECT_EQ(Call("cd_track_length", {R(1)}).Real(), 0.0);
}

}  // namespace
