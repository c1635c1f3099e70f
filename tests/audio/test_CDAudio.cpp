// CD audio against a scripted drive: the commands each operation sends and
// what it makes of the replies. The real drive reports no disc.
#include "audio/CD_Audio.h"
#include "host/media/HostMedia.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Runs the CD calls against a fake drive that logs each command as one line and answers from a
// table keyed by the exact line. The fixture plugs the drive into the host media layer before each
// test and removes it afterwards. A test fills the table with Disc, or leaves it empty for a drive
// with no disc, then checks returned values and the log, which After narrows to one operation.
class ScriptedDrive final : public CHostCdDrive {
public:
    int32_t Command(const std::vector<std::string>& words, std::string* reply) override {
        std::string line;
        for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
        sent.push_back(line);
        auto it = replies.find(line);
        // A command with no scripted reply still succeeds but leaves the caller's string
        // untouched, so an empty table reads as no disc.
        if (it != replies.end()) *reply = it->second;
        return HOST_MEDIA_OK;
    }
    std::vector<std::string> sent;
    std::map<std::string, std::string> replies;
};

class CDAudio : public ::testing::Test {
protected:
    void SetUp() override { HostMedia_Start(HostMediaStandIns{.cdDrive = &m_drive}); }
    void TearDown() override { HostMedia_Stop(); }
    // A disc of ten tracks, playing track 4 at 1:15.
    void Disc(const char* mode = "playing") {
        // Assigning replaces the whole table, so a second call within a test switches the mode and
        // keeps no old replies.
        m_drive.replies = {{"status cdaudio media present", "true"},
                           {"status cdaudio number of tracks", "10"},
                           {"status cdaudio mode", mode},
                           {"status cdaudio position", "04:01:15:30"},
                           {"status cdaudio length wait", "2400000"},
                           {"status cdaudio length track 3", "185000"}};
    }
    std::vector<std::string> After(void (*run)()) {
        m_drive.sent.clear();
        run();
        return m_drive.sent;
    }
    ScriptedDrive m_drive;
};

TEST_F(CDAudio, WithoutADiscQueriesAnswerZeroAndCommandsStopAtThePresenceTest) {
    for (int32_t (*query)() : {CD_Present, CD_Number, CD_Playing, CD_Paused, CD_Track, CD_Length, CD_Position,
                               CD_TrackPosition})
        EXPECT_EQ(query(), 0);
    EXPECT_EQ(CD_TrackLength(1), 0);
    // Without "true" for media present, a command must end after these two lines.
    const std::vector<std::string> presence = {"open cdaudio", "status cdaudio media present"};
    EXPECT_EQ(After([] { CD_Play(1, 2); }), presence);
    EXPECT_EQ(After(CD_Stop), presence);
    EXPECT_EQ(After([] { CD_SetPosition(5); }), presence);
    // The host's own drive has no disc either.
    HostMedia_Stop();
    EXPECT_EQ(CD_Present(), 0);
    EXPECT_EQ(CD_Paused(), 0);
}

TEST_F(CDAudio, QueriesReadTheirReplies) {
    Disc("stopped");
    EXPECT_EQ(CD_Present(), 1);
    EXPECT_EQ(CD_Number(), 10);
    EXPECT_EQ(CD_Paused(), 1);  // a stopped disc counts as paused
    EXPECT_EQ(CD_Playing(), 0);
    EXPECT_EQ(CD_Track(), 4);
    EXPECT_EQ(CD_Length(), 2400000);
    EXPECT_EQ(CD_TrackLength(3), 185000);
    EXPECT_EQ(CD_TrackLength(11), 0);
    // Whole seconds: the frames of the reply are dropped.
    EXPECT_EQ(CD_TrackPosition(), 75000);
    EXPECT_EQ(m_drive.sent.back(), "status cdaudio position");
}

TEST_F(CDAudio, PlayChoosesItsRangeFromTheTrackCount) {
    Disc();
    // With the first track above the last, setting the time format is the final command and no
    // play follows.
    EXPECT_EQ(After([] { CD_Play(3, 2); }).back(), "set cdaudio time format tmsf wait");
    EXPECT_EQ(After([] { CD_Play(0, 99); }).back(), "play cdaudio from 1");
    // The end is named by the track after it, 5 + 1 = 6, so track 5 is included; the range above
    // runs past track 10 and is sent without an end.
    EXPECT_EQ(After([] { CD_Play(2, 5); }).back(), "play cdaudio from 2 to 6");
}

TEST_F(CDAudio, SeeksPlayFromThePositionWhilePlayingElseSeek) {
    Disc();
    std::vector<std::string> sent = After([] { CD_SetTrackPosition(75000); });
    ASSERT_GE(sent.size(), 2u);
    // 75000 ms becomes 1:15 on the current track, 4. The play is second to last because the time
    // format is set back to tmsf after it.
    EXPECT_EQ(sent[sent.size() - 2], "play cdaudio from 4:1:15");
    EXPECT_EQ(sent.back(), "set cdaudio time format tmsf");
    Disc("paused");
    sent = After([] { CD_SetPosition(5000); });
    EXPECT_EQ(sent[sent.size() - 2], "seek cdaudio to 5000");
    EXPECT_EQ(After(CD_OpenDoor), (std::vector<std::string>{"open cdaudio", "set cdaudio door open"}));
    EXPECT_EQ(After(CD_Resume).back(), "play cdaudio");
}

}  // namespace
