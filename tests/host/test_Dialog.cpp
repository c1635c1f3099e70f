// Dialog inputs through the provider layer, the headless answers, and the SDL
// provider falling back to standard error when no box can be shown.
#include "host/dialog/Dialog.h"

#include <gtest/gtest.h>

#include <cerrno>  // program_invocation_short_name
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Answers inputs with a fixed text, or with a buffer full of bytes and no
// terminator when asked to misbehave.
class AnsweringProvider : public DialogProvider {
public:
    void ShowMessage(const char*, const char*) override {}
    bool AskQuestion(const char*, const char*) override { return true; }
    void ShowFatal(const char*, const char*) override {}
    bool OpenFile(const char* caption, const char* filter, char* out, int32_t capacity) override {
        ++calls;
        seen = std::string(caption) + "|" + filter;
        return Answer(out, capacity);
    }
    bool AskText(const char* caption, const char* text, const char* initial, char* out, int32_t capacity) override {
        ++calls;
        seen = std::string(caption) + "|" + text + "|" + initial;
        return Answer(out, capacity);
    }
    bool Answer(char* out, int32_t capacity) {
        if (unterminated) {
            std::memset(out, 'z', static_cast<size_t>(capacity));
        } else {
            std::strncpy(out, "/games/a.qmg", static_cast<size_t>(capacity));
        }
        return true;
    }
    int calls = 0;
    std::string seen;
    bool unterminated = false;
};

class DialogInputs : public ::testing::Test {
protected:
    void TearDown() override { Dialog_SetProvider(nullptr); }
};

TEST_F(DialogInputs, HeadlessInputsCancelAndLeaveTheAnswerAlone) {
    char out[16] = "untouched";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Dialog_OpenFile("Open", "Games|*.qmg", out, sizeof(out)));
    EXPECT_FALSE(Dialog_AskText("Name", "Who are you?\r\nTell me", "bob", out, sizeof(out)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Name: Who are you?\nTell me\n");
    EXPECT_STREQ(out, "untouched");
}

TEST(DialogHeadless, WritesLinesToStandardErrorAndAnswersNo) {
    Dialog_SetProvider(nullptr);
    ASSERT_EQ(Dialog_GetProvider(), Dialog_HeadlessProvider());
    ::testing::internal::CaptureStderr();
    Dialog_ShowMessage("Cap", "one\rtwo\r\nthree");
    const bool yes = Dialog_AskQuestion("Cap", "Quit?");
    Dialog_ShowMessage(nullptr, "no caption");
    Dialog_ShowFatal("Fatal", std::string(1500, 'x').c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(yes);
    EXPECT_EQ(err, "Cap: one\ntwo\nthree\nCap: Quit?\nno caption\nFatal: " + std::string(1500, 'x') + "\n");
}

TEST_F(DialogInputs, WrappersPassTheRequestAndCheckTheAnswer) {
    AnsweringProvider provider;
    Dialog_SetProvider(&provider);
    char out[32] = "";
    EXPECT_TRUE(Dialog_OpenFile(nullptr, "Games|*.qmg", out, sizeof(out)));
    EXPECT_EQ(provider.seen, "|Games|*.qmg");
    EXPECT_STREQ(out, "/games/a.qmg");
    EXPECT_TRUE(Dialog_AskText("c", nullptr, "i", out, sizeof(out)));
    EXPECT_EQ(provider.seen, "c||i");

    // No room for an answer: the provider is not even asked.
    EXPECT_FALSE(Dialog_OpenFile("c", "f", nullptr, 32));
    EXPECT_FALSE(Dialog_AskText("c", "t", "i", out, 0));
    EXPECT_EQ(provider.calls, 2);

    // An answer that does not end inside the buffer counts as cancelled.
    provider.unterminated = true;
    char small[4];
    EXPECT_FALSE(Dialog_OpenFile("c", "f", small, sizeof(small)));
    EXPECT_EQ(small[0], 0);
    EXPECT_FALSE(Dialog_AskText("c", "t", "i", small, sizeof(small)));
    EXPECT_EQ(small[0], 0);
}

// Without any display SDL cannot show a box: the words must still arrive,
// a question must not be taken as answered Yes, and a line says that each
// box could not be shown and what was answered for it. SDL has no text
// entry, login box or file chooser (GTK shows those): each of them says so
// and answers Cancel.
TEST_F(DialogInputs, SdlProviderFallsBackWithoutADisplay) {
    std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    std::string wayland = std::getenv("WAYLAND_DISPLAY") != nullptr ? std::getenv("WAYLAND_DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    Dialog_SetProvider(Dialog_SdlProvider());
    ::testing::internal::CaptureStderr();
    Dialog_ShowMessage("Game", "line 1\rline 2");
    EXPECT_FALSE(Dialog_AskQuestion("Game", "Quit?"));
    Dialog_ShowFatal("Fatal", "gone");
    EXPECT_EQ(Dialog_ShowCodeError("Error", "text", true), DIALOG_ERROR_IGNORE);
    char out[8] = "keep";
    EXPECT_FALSE(Dialog_OpenFile("Open", "", out, sizeof(out)));
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(Dialog_ShowCodeError("Error", "text", false), DIALOG_ERROR_ABORT);
    EXPECT_FALSE(Dialog_AskText("Game", "Your name?", "bob", out, sizeof(out)));
    char password[8] = "keep";
    EXPECT_FALSE(Dialog_GetProvider()->AskLogin("bob", "secret", out, password, sizeof(out)));
    DialogFileRequest save;
    save.save = true;
    EXPECT_FALSE(Dialog_ChooseFile(save, out, sizeof(out)));
    EXPECT_STREQ(out, "keep");
    EXPECT_STREQ(password, "keep");
    std::string said = ::testing::internal::GetCapturedStderr();
    // The reason is SDL's own text; each notice ends its line with the answer.
    const std::string me = std::string(program_invocation_short_name) + ": the ";
    const std::vector<std::string> expect = {
        me + "message box could not be shown (", "); its text follows\n", "Game: line 1\nline 2\n",
        me + "question could not be shown (", "); answered No; it follows\n", "Game: Quit?\n",
        "Fatal: gone\n",
        me + "error dialog could not be shown (", "); taken as Ignore\n",
        me + "file chooser could not be shown (", "); answered Cancel\n",
        me + "error dialog could not be shown (", "); taken as Abort\n",
        me + "text entry could not be shown (", "); answered Cancel; its prompt follows\n", "Game: Your name?\n",
        me + "login box could not be shown (", "); answered Cancel\n",
        me + "file chooser could not be shown (", "); answered Cancel\n",
    };
    size_t at = 0;
    for (const std::string& piece : expect) {
        const size_t found = said.find(piece, at);
        if (found == std::string::npos) {
            ADD_FAILURE() << "missing \"" << piece << "\" in:\n" << said;
            at = said.size();
            break;
        }
        at = found + piece.size();
    }
    EXPECT_EQ(at, said.size()) << said;
    EXPECT_EQ(said.find("secret"), std::string::npos) << "a password is never written";
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}

}  // namespace

namespace {

// A box that answers from a script of button presses and keeps what it
// showed and what reached the clipboard.
struct ScriptedBox {
    std::vector<int32_t> presses;
    size_t next = 0;
    std::vector<std::string> shown;
    std::vector<bool> ignoreOffered;
    std::string clipboard;

    DialogErrorBox Box() {
        return DialogErrorBox{
            [](void* self, const char*, const char* text, bool allowIgnore) {
                auto* box = static_cast<ScriptedBox*>(self);
                box->shown.emplace_back(text);
                box->ignoreOffered.push_back(allowIgnore);
                return box->next < box->presses.size() ? box->presses[box->next++] : -1;
            },
            [](void* self, const char* text) { static_cast<ScriptedBox*>(self)->clipboard = text; },
            this};
    }
};

TEST(DialogErrorBox, CopyAndClearKeepTheDialogOpenUntilAbortOrIgnore) {
    struct Case {
        std::vector<int32_t> presses;
        bool allowIgnore;
        DialogErrorChoice answer;
        std::vector<std::string> shown;
        std::string clipboard;
    };
    const std::vector<Case> cases = {
        {{DIALOG_BUTTON_IGNORE}, true, DIALOG_ERROR_IGNORE, {"report"}, ""},
        {{DIALOG_BUTTON_ABORT}, true, DIALOG_ERROR_ABORT, {"report"}, ""},
        {{DIALOG_BUTTON_COPY, DIALOG_BUTTON_IGNORE}, true, DIALOG_ERROR_IGNORE, {"report", "report"}, "report"},
        {{DIALOG_BUTTON_CLEAR, DIALOG_BUTTON_COPY, DIALOG_BUTTON_ABORT}, false, DIALOG_ERROR_ABORT,
         {"report", " ", " "}, " "},
        // No box at all: the headless answers.
        {{}, true, DIALOG_ERROR_IGNORE, {"report"}, ""},
        {{}, false, DIALOG_ERROR_ABORT, {"report"}, ""},
        // A box without Ignore that reports it anyway is asked again.
        {{DIALOG_BUTTON_IGNORE, DIALOG_BUTTON_ABORT}, false, DIALOG_ERROR_ABORT, {"report", "report"}, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ScriptedBox box;
        box.presses = c.presses;
        EXPECT_EQ(Dialog_RunErrorBox(box.Box(), "Code Error...", "report", c.allowIgnore), c.answer) << i;
        EXPECT_EQ(box.shown, c.shown) << i;
        EXPECT_EQ(box.clipboard, c.clipboard) << i;
        for (bool offered : box.ignoreOffered) EXPECT_EQ(offered, c.allowIgnore) << i;
    }
}

}  // namespace
