// GTK dialogs on a virtual X display: a modeless text dialog answered by
// key events typed into it, and the debug form's window showing its rows.
#include "../support/Xvfb.h"
#include "host/dialog/Dialog.h"
#include "host/dialog/HostDebugView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

// GTK and the libraries under it keep process-long caches that the leak
// checker would report.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n"
           "leak:libfontconfig\nleak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libX11\nleak:libatk\n"
           "leak:libatspi\nleak:libdbus\nleak:libgdk_pixbuf\nleak:libepoxy\nleak:libxkbcommon\n";
}

namespace {

// One display for the whole program: GTK keeps its connection to the first
// one it opened.
const XvfbDisplay& X() {
    static XvfbDisplay x;
    return x;
}

class GtkDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        if (X().Display().empty()) GTEST_SKIP() << "no X display could be started (Xvfb missing)";
        setenv("DISPLAY", X().Display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        if (!Dialog_GtkProvider()) GTEST_SKIP() << "GTK could not open the display";
        Dialog_SetProvider(Dialog_GtkProvider());
    }
    void TearDown() override { Dialog_SetProvider(nullptr); }
};

struct Answer {
    int32_t calls = 0;
    int32_t status = -1;
    std::string text;
};

TEST_F(GtkDialogs, AModelessInputDialogIsAnsweredByTypedKeys) {
    Answer answer;
    DialogAsyncRequest r;
    r.kind = DIALOG_ASYNC_INPUT;
    r.caption = "Name";
    r.text = "Who are you?";
    r.initial = "";
    r.context = &answer;
    r.done = [](void* context, const DialogAsyncAnswer& a) {
        auto* seen = static_cast<Answer*>(context);
        ++seen->calls;
        seen->status = a.status;
        seen->text = a.text;
    };
    ASSERT_TRUE(Dialog_OpenAsync(r));
    for (int i = 0; i < 20; ++i) Dialog_Pump();
    EXPECT_EQ(answer.calls, 0) << "the game goes on while the dialog is open";
    ASSERT_TRUE(Dialog_GtkTypeIntoOpenDialog("hello", true));
    // The default button answers once its press has been shown.
    for (int i = 0; i < 200 && answer.calls == 0; ++i) {
        Dialog_Pump();
        usleep(10000);
    }
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.text, "hello");
}

TEST_F(GtkDialogs, TheDebugFormWindowTakesRowsAndQueuesItsCommands) {
    HostDebugView* view = HostDebugView_Gtk();
    ASSERT_NE(view, nullptr);
    view->ShowWindow(0, true, "Quillmere Debugger");
    const char* rows[] = {"x", "y"};
    view->SetRows(0, 0, rows, 2);
    view->SelectRow(0, 1);
    EXPECT_EQ(view->SelectedRow(0), 1);
    view->SetRows(0, 0, rows, 1);
    EXPECT_EQ(view->SelectedRow(0), -1) << "the selected row went away";
    view->SetFpsChecked(true);
    int32_t row = 0;
    EXPECT_EQ(view->TakeCommand(&row), 0) << "setting the box is no command";
    EXPECT_TRUE(view->WindowShown(0));
    view->ShowWindow(0, false, nullptr);
    EXPECT_FALSE(view->WindowShown(0));
}

// The display is 1024 x 768: the form opens at its right edge and wholly on
// it, and a window placed where a larger screen had room comes back onto it.
TEST_F(GtkDialogs, TheDebugFormAndItsWindowsStayOnTheScreen) {
    HostDebugView* view = HostDebugView_Gtk();
    ASSERT_NE(view, nullptr);
    auto onScreen = [view](int32_t window) {
        for (int i = 0; i < 20; ++i) Dialog_Pump();
        int32_t r[4];
        view->GetRect(window, r);
        EXPECT_TRUE(r[0] >= 0 && r[1] >= 0 && r[2] <= 1024 && r[3] <= 768 && r[2] > r[0] && r[3] > r[1])
            << window << ": " << r[0] << "," << r[1] << " " << r[2] << "," << r[3];
        return r[2];
    };
    view->ShowWindow(0, true, "Quillmere Debugger");
    EXPECT_EQ(onScreen(0), 1024) << "at the right edge";
    const int32_t saved[4] = {1500, 900, 1800, 1200};
    view->ShowWindow(1, true, "Global Variables");
    view->SetRect(1, saved);
    onScreen(1);
    view->SetRect(0, saved);
    onScreen(0);
    view->ShowWindow(1, false, nullptr);
    view->ShowWindow(0, false, nullptr);
}

TEST_F(GtkDialogs, TheDebugFormWindowTakesCtrlCDeleteAndTheWheel) {
    HostDebugView* view = HostDebugView_Gtk();
    ASSERT_NE(view, nullptr);
    constexpr int32_t kMessages = 3;
    view->ShowWindow(0, true, "Quillmere Debugger");
    view->ShowWindow(kMessages, true, "Messages");
    const char* rows[] = {"c", "b", "a"};
    view->SetRows(kMessages, 0, rows, 3);
    view->SetRows(0, 0, rows, 2);
    EXPECT_EQ(view->RowCount(kMessages), 3);
    view->SelectRows(kMessages, {0, 2});
    EXPECT_EQ(view->SelectedRows(kMessages), (std::vector<int32_t>{0, 2})) << "the messages list selects several";
    int32_t row = 0;
    while (view->TakeCommand(&row)) {
    }

    ASSERT_TRUE(HostDebugView_GtkSendKey(kMessages, "c", false, true));
    EXPECT_EQ(view->TakeCommand(&row), 0) << "c alone copies nothing";
    ASSERT_TRUE(HostDebugView_GtkSendKey(kMessages, "c", true, true));
    EXPECT_EQ(view->TakeCommand(&row), DEBUG_CMD_COPY_MESSAGES);
    ASSERT_TRUE(HostDebugView_GtkSendKey(0, "c", true, true));
    EXPECT_EQ(view->TakeCommand(&row), 0) << "only the messages window copies";

    ASSERT_TRUE(HostDebugView_GtkSendKey(0, "Delete", false, false));
    ASSERT_TRUE(HostDebugView_GtkSendKey(0, "Delete", false, true));  // an auto-repeat, then let go
    ASSERT_TRUE(HostDebugView_GtkSendKey(0, "Delete", false, true));
    EXPECT_EQ(view->TakeCommand(&row), DEBUG_CMD_DELETE_WATCH);
    EXPECT_EQ(view->TakeCommand(&row), DEBUG_CMD_DELETE_WATCH);
    EXPECT_EQ(view->TakeCommand(&row), 0) << "the auto-repeat deletes nothing";

    ASSERT_TRUE(HostDebugView_GtkSendWheel(kMessages, -1));
    EXPECT_EQ(view->TakeCommand(&row), DEBUG_CMD_WHEEL + kMessages);
    EXPECT_EQ(row, -1);
    ASSERT_TRUE(HostDebugView_GtkSendWheel(0, 1));
    EXPECT_EQ(view->TakeCommand(&row), DEBUG_CMD_WHEEL);
    EXPECT_EQ(row, 1);

    view->CopyText("b\na\n");
    EXPECT_EQ(HostDebugView_GtkClipboard(), "b\na\n");
    view->ShowWindow(kMessages, false, nullptr);
    view->ShowWindow(0, false, nullptr);
}

}  // namespace
