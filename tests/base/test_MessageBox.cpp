// The message box over the host dialog layer.
#include "base/MemoryManager.h"
#include "base/MessageBox.h"
#include "host/dialog/Dialog.h"
#include "support/TestBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One list for both the fullscreen hook and the provider, so the order between their calls can be
// checked.
std::vector<std::string> g_events;

void ExitFullscreenHook() { g_events.push_back("exit fullscreen"); }

class RecordingProvider : public DialogProvider {
public:
    void ShowMessage(const char* caption, const char* text) override {
        g_events.push_back(std::string("message ") + caption + "|" + text);
    }
    bool AskQuestion(const char* caption, const char* text) override {
        g_events.push_back(std::string("question ") + caption + "|" + text);
        return true;
    }
    void ShowFatal(const char* caption, const char* text) override {
        g_events.push_back(std::string("fatal ") + caption + "|" + text);
        // The outer event is recorded first. If the nested call reached this provider again, it
        // would add a second fatal event and recurse without end.
        if (reenter) MessageBox_ShowFatal("nested", "again");
    }
    bool reenter = false;
};

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        Dialog_SetProvider(&recorder);
        BaseHooks hooks = Test_BaseHooks();
        hooks.leaveFullscreen = ExitFullscreenHook;
        // The restart comes last, so the base layer runs with the recording provider and the hook
        // in place.
        Test_RestartBase(hooks);
    }
    // The recorder is a member of the fixture and dies with it, so the dialog layer must let go of
    // the pointer first.
    void TearDown() override { Dialog_SetProvider(nullptr); }
    RecordingProvider recorder;
};

TEST_F(MessageBoxTest, LeavesFullscreenFirstAndUsesTheWindowCaption) {
    // With no caption set, the provider receives an empty one, not null.
    EXPECT_EQ(MessageBox_Show("before any caption"), kMessageBoxOk);
    char caption[] = "My Game \xC3\xA9";
    MessageBox_SetCaption(caption);
    caption[0] = 'X';  // the caption is a copy
    MessageBox_Show("hello");
    // A null text reaches the provider as an empty string, as the last expected entry shows.
    MessageBox_Show(nullptr);
    const std::vector<std::string> expected = {
        "exit fullscreen", "message |before any caption",
        "exit fullscreen", "message My Game \xC3\xA9|hello",
        "exit fullscreen", "message My Game \xC3\xA9|",
    };
    EXPECT_EQ(g_events, expected);
}

TEST_F(MessageBoxTest, FatalUsesNoTrackedBlockAndSurvivesReentry) {
    MessageBox_SetCaption("Game");
    recorder.reenter = true;
    // The count has to stay level because this box also reports that the heap has run out, when a
    // tracked allocation could fail again.
    const uint32_t blocks = MemoryManager_Totals.blocks.load();
    ::testing::internal::CaptureStderr();
    MessageBox_ShowFatal("Fatal Memory Error", "Out of Memory!");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(MemoryManager_Totals.blocks.load(), blocks);
    const std::vector<std::string> expected = {"exit fullscreen", "fatal Fatal Memory Error|Out of Memory!"};
    EXPECT_EQ(g_events, expected);
    EXPECT_EQ(err, "nested: again\n");  // the nested call went straight to standard error

    // After returning, the next fatal message reaches the provider again.
    recorder.reenter = false;
    MessageBox_ShowFatal("c", "t");
    EXPECT_EQ(g_events.back(), "fatal c|t");
}

}  // namespace
