// The legacy layer on the loopback device (and on the null one where the
// device's sources matter): samples on four sources in turn, fades per
// frame, slots given back, and music files through the media control
// (commands watched as they are sent).
#include "AudioTest.h"
#include "audio/Audio_State.h"

#include "base/Console.h"
#include "base/Paths.h"
#include "host/audio/HostAudioNull.h"
#include "host/media/HostMedia.h"
#include "support/StderrCapture.h"
#include "support/TestBase.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>

using namespace audio_test;

namespace {

// One list serves the whole run, so a test would see commands of an earlier one unless the list is
// cleared first, as SetUp does.
std::vector<std::string>& Sent() {
    static std::vector<std::string> commands;
    return commands;
}

// Held outside the fixture because WavEntry is a plain function and hands out a pointer into these
// bytes. That pointer holds only until the next assignment to the vector.
std::vector<uint8_t>& Wav() {
    static std::vector<uint8_t> bytes;
    return bytes;
}

// The entry number is ignored, so any entry that is asked for is the same tone. The length goes
// out through size and the bytes stay owned by Wav().
const uint8_t* WavEntry(int32_t, int32_t* size) {
    *size = static_cast<int32_t>(Wav().size());
    return Wav().data();
}

// Compares whole lines with everything sent since the last clear. It says nothing about order or
// how often a command was sent.
bool SentLine(const std::string& line) {
    for (const std::string& c : Sent())
        if (c == line) return true;
    return false;
}

class SoundLegacy : public AudioTest {
protected:
    // SetUp runs after construction, so the call there reaches the override of a derived fixture.
    virtual HostAudioConfig::Mode Device() const { return HostAudioConfig::Mode::Loopback; }
    void SetUp() override {
        Test_RestartBaseIn(QM_SOUND_FIXTURES, "");
        Start(false, Device());
        Sent().clear();
        // The observer copies the text into a string, so the list does not depend on how long the
        // pointer stays valid.
        HostMedia_Start(HostMediaStandIns{.observer = [](const char* c) { Sent().push_back(c); }});
        Wav() = ReadFixture("tone440.wav");
    }
    void TearDown() override {
        // Audio goes down while the media control still runs, the reverse of the order in SetUp.
        AudioTest::TearDown();
        HostMedia_Stop();
    }
    // Sounds as the game file gives them: (resource name, kind, file name).
    void Table(std::initializer_list<std::tuple<const char*, int32_t, const char*>> sounds) {
        // The position in the list becomes the sound's index, which the tests then use in every
        // call.
        Sound_Table_Reset(static_cast<int32_t>(sounds.size()));
        int32_t i = 0;
        for (const auto& [name, kind, file] : sounds) {
            // The extension is cut at the last dot, with the dot kept: "theme.mp3" gives ".mp3",
            // and a name without a dot gives an empty one.
            const char* dot = std::strrchr(file, '.');
            // Only kind 0 points at data entry 0. The other kinds get -1, no entry, and are opened
            // by file name.
            Sound_Table_Set(i++, name, kind, dot ? dot : "", file, 0, 1.0f, 0.0f, false, kind == 0 ? 0 : -1);
        }
        Sound_Table_BindData(1, WavEntry);
    }
    // count samples of the game file, all of the tone.
    void Samples(int32_t count) {
        // Sound 3, for example, is snd_3 with the file s3.wav. All of them share data entry 0, so
        // they differ in name but not in bytes.
        Sound_Table_Reset(count);
        for (int32_t i = 0; i < count; ++i) {
            const std::string file = "s" + std::to_string(i) + ".wav";
            Sound_Table_Set(i, ("snd_" + std::to_string(i)).c_str(), 0, ".wav", file.c_str(), 0, 1.0f, 0.0f, false, 0);
        }
        Sound_Table_BindData(1, WavEntry);
    }
    // The tests append file names directly, so they rely on the folder ending in a separator.
    std::string Dir() const { return std::string(Quillmere_GetGameDirectory()); }
};

// The same on the loopback device and on the null device.
class SoundLegacyOnEachDevice : public SoundLegacy, public ::testing::WithParamInterface<HostAudioConfig::Mode> {
protected:
    HostAudioConfig::Mode Device() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Devices, SoundLegacyOnEachDevice,
                         ::testing::Values(HostAudioConfig::Mode::Loopback, HostAudioConfig::Mode::Null),
                         [](const auto& info) {
                             // Names the two runs in the test output in place of the parameter's
                             // number.
                             return info.param == HostAudioConfig::Mode::Null ? "Null" : "Loopback";
                         });

// Four sources a sample: a hundred sounds need more than OpenAL Soft's
// default of 256 sources.
TEST_P(SoundLegacyOnEachDevice, EverySampleOfAGameWithManySoundsGetsItsOwnSources) {
    // The null device runs out where a real context does.
    EXPECT_EQ(HostAudio().SourceLimit(), CHostAudioNull::kSourceLimit);
    Samples(100);
    std::vector<uint32_t> sources;
    for (int32_t i = 0; i < 100; ++i) {
        // Looped, so that the earlier sounds are still playing and holding their sources while the
        // later ones start.
        Sound_Play(i, true);
        ASSERT_TRUE(Sound_IsPlaying(i)) << "sound " << i << "\n" << Console();
        const SSoundSample* sample = SoundSlot_Get(Sound_Get(i)->slot)->sample.get();
        // After the loop this holds 100 x 4 = 400 source names.
        sources.insert(sources.end(), std::begin(sample->sources), std::end(sample->sources));
    }
    // Sorting puts equal names side by side, which std::unique needs to find a source given out
    // twice. It also brings the smallest to the front, so one look there shows that none is 0.
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(std::unique(sources.begin(), sources.end()), sources.end());
    EXPECT_NE(sources.front(), 0u);
    // The tick comes before the console is searched, so that a line it writes is found too.
    Sound_Tick();
    EXPECT_EQ(Console().find("AL Error"), std::string::npos) << Console();
    EXPECT_EQ(Console().find("No sound sources"), std::string::npos) << Console();
    // Only the loopback run is rendered and measured; the null run ends with the console checks.
    if (GetParam() == HostAudioConfig::Mode::Loopback) {
        EXPECT_GT(Rms(Render(1024), 0, 0, 1024), 0.0);
    }
}

// Every source taken: a sample is named once on the console and then plays,
// stops and fades as a sound without a sample, and a music file is refused;
// no call reaches a source that was not made.
TEST_P(SoundLegacyOnEachDevice, WithEverySourceTakenASoundIsNamedAndPlaysNothing) {
    CHostAudio& audio = HostAudio();
    std::vector<uint32_t> taken(static_cast<size_t>(audio.SourceLimit()));
    // Asks for exactly as many sources as the device gives. No error afterwards means that all
    // were made, so nothing is left for the sounds below.
    audio.GenSources(static_cast<int32_t>(taken.size()), taken.data());
    ASSERT_EQ(audio.TakeError(), 0);
    Table({{"snd_hit", 0, "hit.wav"}, {"mus", 1, "theme.mp3"}});
    // The second round shows that a sound that has already failed is not named on the console
    // again.
    for (int i = 0; i < 2; ++i) {
        Sound_Play(0, true);
        Sound_Fade(0, 0.5, 0);
        Sound_Tick();
        EXPECT_FALSE(Sound_IsPlaying(0));
        Sound_Stop(0);
    }
    // The sound still has a slot, only without a sample, so code that goes from slot to sample has
    // to expect null.
    EXPECT_EQ(SoundSlot_Get(Sound_Get(0)->slot)->sample, nullptr);
    const std::string line =
        "No sound sources left for hit.wav (the device gives " + std::to_string(taken.size()) + "): it will not play\n";
    EXPECT_NE(Console().find(line), std::string::npos) << Console();
    // The first and the last match are at the same place, so the line is there once. Without the
    // check before it, two failed searches would be equal as well.
    EXPECT_EQ(Console().find(line), Console().rfind(line));
    // Music needs a source of the device too, so it fails here although its file is opened by
    // another path than a sample's.
    Sound_Play(1, false);
    EXPECT_NE(Console().find("error opening mp3 file " + Dir() +
                             "theme.mp3 - The sound device has no source left to play it.\n"),
              std::string::npos)
        << Console();
    EXPECT_FALSE(Sound_IsPlaying(1));
    Sound_Tick();
    EXPECT_EQ(Console().find("AL Error"), std::string::npos) << Console();
    EXPECT_EQ(audio.TakeError(), 0);
    audio.DeleteSources(static_cast<int32_t>(taken.size()), taken.data());
}

TEST_F(SoundLegacy, AFifthPlayRestartsTheOldestOfTheFourSources) {
    Table({{"snd_hit", 0, "hit.wav"}});
    // Four plays take sources 0 to 3 in turn, and the 1000 rendered frames move them all to offset
    // 1000. The fifth play comes round to source 0 and starts it at 0 again, while source 1 stays
    // at 1000.
    for (int i = 0; i < 4; ++i) Sound_Play(0, false);
    Render(1000);
    Sound_Play(0, false);
    SSoundSample* sample = SoundSlot_Get(Sound_Get(0)->slot)->sample.get();
    ASSERT_NE(sample, nullptr);
    CHostAudio& audio = HostAudio();
    EXPECT_EQ(audio.GetSampleOffset(sample->sources[0]), 0);
    EXPECT_EQ(audio.GetSampleOffset(sample->sources[1]), 1000);
    EXPECT_TRUE(Sound_IsPlaying(0));
    // Several sources are running by now, and one stop has to end them all for Sound_IsPlaying to
    // turn false.
    Sound_Stop(0);
    EXPECT_FALSE(Sound_IsPlaying(0));
}

TEST_F(SoundLegacy, AFadeOfNoTimeTakesOneFrameAndTheMasterVolumeScalesIt) {
    Table({{"snd_hit", 0, "hit.wav"}});
    Sound_Play(0, true);
    SSoundSample* sample = SoundSlot_Get(Sound_Get(0)->slot)->sample.get();
    SoundHardware_Tick();
    // The second argument is the target volume and the third the time. Even with no time the call
    // itself changes nothing: the sample is still at 1 after it and reaches 0 in the next tick.
    Sound_Fade(0, 0.0, 0);
    EXPECT_EQ(sample->volume, 1.0f);
    SoundHardware_Tick();
    EXPECT_EQ(sample->volume, 0.0f);
    EXPECT_EQ(Sound_Get(0)->volume, 1.0);  // the stored volume stays
    // Sound volume 0.5 times master volume 0.5 gives the gain of 0.25 below. The fade's 0 is no
    // longer part of it, since setting a volume replaces what the fade left.
    Sound_SetVolume(0, 0.5);
    Sound_SetGlobalVolume(0.5f);
    SoundHardware_Tick();
    EXPECT_FLOAT_EQ(HostAudio().GetSourceFloat(sample->sources[0], HostSourceFloat::Gain), 0.25f);
}

TEST_F(SoundLegacy, SlotsAreGivenBackWhenSoundsAreRestoredOrDeleted) {
    Table({{"a", 0, "a.wav"}, {"b", 0, "b.wav"}});
    // The slot number is kept to show that the second load gets the same one back, and to look at
    // the slot once its sound is gone.
    const int32_t first = Sound_Get(0)->LoadSlot();
    Sound_Get(0)->LoadSlot();  // a restore: the old slot is given back first
    EXPECT_EQ(Sound_Get(0)->slot, first);
    Sound_Get(1)->LoadSlot();
    // Three loads for two sounds, yet two slots: the repeated load of sound 0 took no extra one.
    EXPECT_EQ(SoundSlot_Count(), 2);
    EXPECT_TRUE(Sound_Delete(0));
    // The slot can still be asked for by its number after the delete, but it is marked free and
    // its sample is gone.
    EXPECT_FALSE(SoundSlot_Get(first)->inUse);
    EXPECT_EQ(SoundSlot_Get(first)->sample, nullptr);
    EXPECT_STREQ(Sound_GetName(0), "<undefined>");
    // Index 5 lies past the two-entry table and gets the same name as a deleted sound.
    EXPECT_STREQ(Sound_GetName(5), "<undefined>");
    // Deleting sound 0 does not move the others, so "b" is still index 1. The search goes by
    // resource name, so the file name finds nothing and gives -1.
    EXPECT_EQ(Sound_Find("b"), 1);
    EXPECT_EQ(Sound_Find("b.wav"), -1);
}

TEST_F(SoundLegacy, MusicFilesGoThroughTheMediaControlUnderNumberedAliases) {
    // Kinds 1 and 3 both end up in the media control.
    Table({{"mus", 1, "theme.mp3"}, {"midi", 1, "theme.midi"}, {"mid", 3, "theme.mid"}});
    Sound_Play(0, true);
    const std::string path = Dir() + "theme.mp3";
    EXPECT_TRUE(SentLine("open \"" + path + "\" type mpegvideo alias MediaFile1"));
    EXPECT_TRUE(SentLine("set MediaFile1 time format milliseconds"));
    EXPECT_TRUE(SentLine("set MediaFile1 seek exactly on"));
    EXPECT_TRUE(SentLine("play MediaFile1 repeat"));
    // Volumes are sent in thousandths, so a volume of 1.0 becomes 1000.
    EXPECT_TRUE(SentLine("setaudio MediaFile1 volume to 1000"));
    EXPECT_TRUE(Sound_IsPlaying(0));
    // Only the frames from 4096 to 8192 are measured, which leaves out any silence at the start of
    // the MP3.
    EXPECT_GT(Rms(Render(8192), 0, 4096, 8192), 0.05);
    // MIDI plays as the MP3 of the same name, each open under the next alias.
    Sound_Play(1, false);
    // One music file is open at a time, so a new play closes the one before it.
    EXPECT_TRUE(SentLine("close MediaFile1"));
    EXPECT_TRUE(SentLine("open \"" + path + "\" type mpegvideo alias MediaFile2"));
    Sound_Play(2, false);
    EXPECT_TRUE(SentLine("open \"" + path + "\" type mpegvideo alias MediaFile3"));
    // Sounds 1 and 2 opened the same MP3, yet only the second counts as playing: the comparison
    // uses the sound's own file name, theme.midi against theme.mid.
    EXPECT_FALSE(Sound_IsPlaying(1));  // another file is the music now
    EXPECT_TRUE(Sound_IsPlaying(2));
}

TEST_F(SoundLegacy, AFinishedMusicFileIsClosedAndTheNextTakesTheNextAlias) {
    Table({{"mus", 1, "theme.mp3"}});
    Sound_Play(0, false);
    Render(kRate);  // the half-second file plays out
    EXPECT_FALSE(Sound_IsPlaying(0));
    // Emptied after the file has ended, so the close found below must come from Sound_Stop. A file
    // at its end is closed without a stop command first.
    Sent().clear();
    Sound_Stop(0);
    EXPECT_TRUE(SentLine("close MediaFile1"));
    EXPECT_FALSE(SentLine("stop MediaFile1"));
    Sound_Play(0, false);
    // The last command of the new play carries number 2, so a number is not used again after its
    // file was closed.
    EXPECT_NE(Sent().back().find("MediaFile2"), std::string::npos);
}

TEST_F(SoundLegacy, MusicFadesAreNotClampedAndMissingOrQuotedFilesOpenNothing) {
    Table({{"mus", 1, "theme.mp3"}, {"gone", 1, "nothing.mid"}, {"quote", 1, "a\" type x.mp3"}});
    Sound_Play(0, false);
    // 1.5 is sent as 1500 in the next tick; music volume is not held to 1.
    Sound_Fade(0, 1.5, 0);
    SoundHardware_Tick();
    EXPECT_TRUE(SentLine("setaudio MediaFile1 volume to 1500"));
    Sent().clear();
    Sound_Play(1, false);
    // The message names nothing.mp3 although the sound says nothing.mid, because the extension is
    // exchanged before the file is opened.
    EXPECT_NE(Console().find("error opening mp3 file " + Dir() + "nothing.mp3 - "), std::string::npos);
    // The missing file may have left an open command here, which would upset the check on the
    // quoted name.
    Sent().clear();
    Sound_Play(2, false);
    // The path stands between quotes in the open command, so a quote in the name would end it
    // early. The name is therefore refused before any open command is sent.
    for (const std::string& c : Sent()) EXPECT_EQ(c.find("open"), std::string::npos) << c;
    EXPECT_NE(Console().find("the file name holds a quote"), std::string::npos);
}

TEST_F(SoundLegacy, TheRememberedMusicNameOutlivesItsSound) {
    Table({{"mus", 1, "theme.mp3"}, {"again", 1, "theme.mp3"}});
    Sound_Play(0, true);
    // The file goes on playing after its sound is deleted. Sound 1 has the same file name, so it
    // counts as playing and can stop the file, which works only if the remembered name does not
    // live in the deleted sound.
    Sound_Delete(0);
    EXPECT_TRUE(Sound_IsPlaying(1));
    Sound_Stop(1);
    EXPECT_TRUE(SentLine("close MediaFile1"));
}

TEST_F(SoundLegacy, RunTimeSoundsAreNamedByTheirIndex) {
    Table({});
    // Twelve entries without sounds make 12 the next index to be given out.
    Sound_Table_Reset(12);
    StderrCapture said;
    // A full path into the game folder is accepted, but the sound keeps only the part after the
    // folder, as the file name below shows.
    EXPECT_EQ(Sound_Add((Dir() + "tone440.wav").c_str(), 0, true), 12);
    EXPECT_EQ(said.Text(), "");
    EXPECT_EQ(Sound_Add("none.wav", 0, true), -1);
    EXPECT_EQ(said.Text(),
              "quillmere: cannot add a sound from none.wav: no such file in the save area or the game folder\n");
    EXPECT_STREQ(Sound_GetName(12), "__newsound12");
    // Sound 13 answers with a run-time name even though its add returned -1.
    EXPECT_STREQ(Sound_GetName(13), "__newsound13");
    EXPECT_EQ(Sound_Get(12)->fileName, "tone440.wav");
    EXPECT_EQ(Sound_Get(12)->extension, ".wav");
    // The slot is there before the first play, so adding a sound loads it as well.
    ASSERT_GE(Sound_Get(12)->slot, 0);
    Sound_Play(12, false);
    EXPECT_TRUE(Sound_IsPlaying(12));
    // A replaced sound keeps its index, and with it its name. An index without a sound, such as
    // 40, is refused.
    EXPECT_TRUE(Sound_Replace(12, (Dir() + "tone440.wav").c_str(), 0, false));
    EXPECT_STREQ(Sound_GetName(12), "__newsound12");
    EXPECT_FALSE(Sound_Replace(40, "x.wav", 0, false));
    said.Clear();
    EXPECT_FALSE(Sound_Replace(12, "none.wav", 0, false));
    said.End();
    EXPECT_EQ(said.Text(),
              "quillmere: cannot replace sound 12 from none.wav: no such file in the save area or the game folder\n");
}

TEST(SoundOff, NoAudioTouchesNeitherTheDeviceNorTheMediaControl) {
    // This test has no fixture, so it clears the list and starts and stops the media control
    // itself.
    Sent().clear();
    HostMedia_Start(HostMediaStandIns{.observer = [](const char* c) { Sent().push_back(c); }});
    Test_RestartAudio(Test_AudioHooks(), AudioSettings{.off = true});
    // Asking for audio does not win over the off setting: it stays disabled after Sound_Prepare.
    Audio_SetWanted(true);
    Sound_Prepare();
    EXPECT_TRUE(HostAudio().IsNull());
    EXPECT_FALSE(Audio_IsEnabled());
    Sound_Table_Reset(1);
    Sound_Table_Set(0, "mus", 1, ".mp3", "theme.mp3", 0, 1.0f, 0.0f, false, -1);
    Sound_Play(0, false);
    Sound_Tick();
    EXPECT_TRUE(Sent().empty());
    HostMedia_Stop();
}

}  // namespace

namespace {

TEST(NoSoundDevice, TheGameRunsSilentlyOnTheNullDevice) {
    Captured().clear();
    Console_SetStdoutHook([](const char* text) { Captured() += text; });
    HostAudioConfig config;
    config.mode = HostAudioConfig::Mode::Null;  // what a machine without a device gets
    // The configuration has to be set before Sound_Prepare, which brings up the device.
    Sound_SetDeviceConfig(config);
    Audio_SetWanted(true);
    Sound_Prepare();
    EXPECT_TRUE(HostAudio().IsNull());
    // Unlike audio that is switched off, the null device leaves audio enabled, so the calls below
    // do their normal work.
    EXPECT_TRUE(Audio_IsEnabled());
    EXPECT_NE(Captured().find("No sound device"), std::string::npos);
    const std::vector<uint8_t> wav = ReadFixture("tone440.wav");
    const int32_t tone = Audio_Sounds_Add("tone440.wav", 101, wav.data(), static_cast<int32_t>(wav.size()));
    const int32_t v = Audio_PlaySimpleSound(tone, 1.0f, 0);
    EXPECT_EQ(v, 200001);
    Audio_Tick();
    // One tick is enough to end the sound, so game code that waits for it to finish does not hang.
    EXPECT_FALSE(Audio_IsPlaying(v));
    // Its sources run out where a real device's do.
    Audio_SetChannelCount(1 << 30);
    // A request for 1 << 30 channels is cut to the sources the device can give, instead of
    // failing.
    EXPECT_EQ(int32_t(Audio_State.engine.sources.size()), CHostAudioNull::kSourceLimit);
    Audio_Stop();  // before the sound's bytes go
}

}  // namespace
