// GTK dialogs on a virtual X display: a modeless text dialog answered by
// key events typed into it, the modal boxes and the error dialog answered by
// their buttons, and the debug form's window showing its rows.
#include "../support/GtkInput.h"
#include "../support/WaitFor.h"
#include "../support/Xvfb.h"
#include "host/dialog/Dialog.h"
#include "host/dialog/HostDebugView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// GTK and the libraries under it keep process-long caches that the leak
// checker would report.
extern "C" const char* __lsan_default_suppressions() {
    // A leak is dropped when a frame of its allocation stack matches one of these names. Memory
    // lost in the program's own code while GTK is calling it can therefore be hidden too.
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n"
           "leak:libfontconfig\nleak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libX11\nleak:libatk\n"
           "leak:libatspi\nleak:libdbus\nleak:libgdk_pixbuf\nleak:libepoxy\nleak:libxkbcommon\n";
}

namespace {

// One display for the whole program: GTK keeps its connection to the first
// one it opened.
const XvfbDisplay& X() {
    // Started by the first test that asks and kept until the program ends. If the start failed,
    // later tests get the same object with its empty display name and are skipped as well.
    static XvfbDisplay x;
    return x;
}

class GtkDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        if (X().Display().empty()) GTEST_SKIP() << "no X display could be started (Xvfb missing)";
        // The environment is set before the provider is asked for, because GDK reads it when it
        // opens a display. Removing the Wayland variable and forcing x11 keeps the windows off a
        // developer's own desktop, and NO_AT_BRIDGE keeps GTK from connecting to the accessibility
        // bus.
        setenv("DISPLAY", X().Display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        if (!Dialog_GtkProvider()) GTEST_SKIP() << "GTK could not open the display";
        Dialog_SetProvider(Dialog_GtkProvider());
    }
    // Null puts the headless provider back, so code that runs later does not open boxes.
    void TearDown() override { Dialog_SetProvider(nullptr); }
};

// Filled in by the dialog's callback. The count shows a second answer as well as a missing one,
// and the starting status of -1 cannot be mistaken for the accepted value, 1.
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
    // The callback captures nothing and reaches the test only through context. That points at a
    // local variable, which has to outlive the open dialog.
    r.done = [](void* context, const DialogAsyncAnswer& a) {
        auto* seen = static_cast<Answer*>(context);
        ++seen->calls;
        seen->status = a.status;
        seen->text = a.text;
    };
    ASSERT_TRUE(Dialog_OpenAsync(r));
    for (int i = 0; i < 20; ++i) Dialog_Pump();
    EXPECT_EQ(answer.calls, 0) << "the game goes on while the dialog is open";
    ASSERT_TRUE(test_support::GtkTypeInto("Name", "hello", true));
    // The default button answers once its press has been shown: GTK's
    // loop runs until its timer for that fires.
    test_support::WaitFor([&] { return answer.calls > 0; },
                          [] {
                              // TRUE makes GTK sleep until an event or timer is ready, so the wait
                              // does not spin.
                              gtk_main_iteration_do(TRUE);
                              Dialog_Pump();
                          });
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
    // Rows count from 0, so this picks "y". Cutting the list to one row then removes index 1, and
    // the selection must become -1 instead of moving to "x".
    view->SelectRow(0, 1);
    EXPECT_EQ(view->SelectedRow(0), 1);
    view->SetRows(0, 0, rows, 1);
    EXPECT_EQ(view->SelectedRow(0), -1) << "the selected row went away";
    // A change made by the program must not come back as a user's command. TakeCommand gives 0
    // when nothing is queued.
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
    // Pumps the loop first so that pending moves and resizes take effect before the rectangle is
    // read. The rectangle holds left, top, right and bottom, not a width and height; the right
    // edge is returned for the caller to compare.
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
    // Both the left edge, 1500, and the top, 900, lie beyond 1024 x 768, so a window left at this
    // place would be wholly out of sight.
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
    // Drains whatever the setup above may have queued, so that each command read below comes from
    // the key or wheel event just sent.
    while (view->TakeCommand(&row)) {
    }

    // The two flags say whether Ctrl is held and whether the key is let go after the press.
    ASSERT_TRUE(test_support::GtkSendKey("Messages", "c", false, true));
    EXPECT_EQ(view->TakeCommand(&row), 0) << "c alone copies nothing";
    ASSERT_TRUE(test_support::GtkSendKey("Messages", "c", true, true));
    EXPECT_EQ(view->TakeCommand(&row), DEBUG_CMD_COPY_MESSAGES);
    ASSERT_TRUE(test_support::GtkSendKey("Quillmere Debugger", "c", true, true));
    EXPECT_EQ(view->TakeCommand(&row), 0) << "only the messages window copies";

    // Three presses, but the key is let go only after the second and third. The first queues a
    // delete, the second counts as a repeat of the held key, and the third is a new press, which
    // makes two commands.
    ASSERT_TRUE(test_support::GtkSendKey("Quillmere Debugger", "Delete", false, false));
    ASSERT_TRUE(test_support::GtkSendKey("Quillmere Debugger", "Delete", false, true));  // an auto-repeat, then let go
    ASSERT_TRUE(test_support::GtkSendKey("Quillmere Debugger", "Delete", false, true));
    EXPECT_EQ(view->TakeCommand(&row), DEBUG_CMD_DELETE_WATCH);
    EXPECT_EQ(view->TakeCommand(&row), DEBUG_CMD_DELETE_WATCH);
    EXPECT_EQ(view->TakeCommand(&row), 0) << "the auto-repeat deletes nothing";

    // The command number carries the window: DEBUG_CMD_WHEEL + 3 for the messages, and plain
    // DEBUG_CMD_WHEEL for the form, which is window 0. The direction comes back through row.
    ASSERT_TRUE(test_support::GtkSendWheel("Messages", -1));
    EXPECT_EQ(view->TakeCommand(&row), DEBUG_CMD_WHEEL + kMessages);
    EXPECT_EQ(row, -1);
    ASSERT_TRUE(test_support::GtkSendWheel("Quillmere Debugger", 1));
    EXPECT_EQ(view->TakeCommand(&row), DEBUG_CMD_WHEEL);
    EXPECT_EQ(row, 1);

    view->CopyText("b\na\n");
    gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    EXPECT_STREQ(copied, "b\na\n");
    g_free(copied);
    view->ShowWindow(kMessages, false, nullptr);
    view->ShowWindow(0, false, nullptr);
}

// Presses buttons of the open modal dialog titled caption, one a turn of
// its loop, and keeps what the dialog showed at each press. A response of
// GTK_RESPONSE_DELETE_EVENT closes the dialog as Escape does.
struct Presser {
    Presser(std::string dialogCaption, std::vector<int> presses)
        : caption(std::move(dialogCaption)), responses(std::move(presses)) {}
    std::string caption;
    std::vector<int> responses;
    // Index of the next press and also the number made so far, which the tests compare with the
    // script's length to see that each press found a dialog.
    size_t next = 0;
    std::vector<std::string> shown;     // the error dialog's text at each press
    std::vector<bool> ignoreOffered;

    // Finds a visible dialog by its title, or gives null when there is none. Freeing the list
    // releases only its links; the windows still belong to GTK.
    static GtkDialog* Open(const std::string& caption) {
        GtkDialog* found = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* w = all; w; w = w->next)
            if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
                caption == gtk_window_get_title(GTK_WINDOW(w->data)))
                found = GTK_DIALOG(w->data);
        g_list_free(all);
        return found;
    }
    // Walks down the widget tree, passing itself to each container as the callback. A dialog
    // without a text view leaves the string empty.
    static void FindText(GtkWidget* widget, gpointer out) {
        if (GTK_IS_TEXT_VIEW(widget)) {
            GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(b, &start, &end);
            gchar* text = gtk_text_buffer_get_text(b, &start, &end, FALSE);
            *static_cast<std::string*>(out) = text;
            g_free(text);
        } else if (GTK_IS_CONTAINER(widget)) {
            gtk_container_foreach(GTK_CONTAINER(widget), FindText, out);
        }
    }
    // Runs as a timer inside the dialog's own loop, which is how buttons get pressed while the
    // call that opened the dialog is still blocked. It keeps waiting until the dialog is visible,
    // and removes itself after the last press.
    static gboolean Tick(gpointer data) {
        auto* p = static_cast<Presser*>(data);
        GtkDialog* dialog = Open(p->caption);
        if (!dialog) return G_SOURCE_CONTINUE;
        std::string text;
        FindText(GTK_WIDGET(dialog), &text);
        // Recorded before the press, since Clear changes the text; the result of a press shows up
        // in the next entry.
        p->shown.push_back(text);
        p->ignoreOffered.push_back(gtk_dialog_get_widget_for_response(dialog, DIALOG_BUTTON_IGNORE) != nullptr);
        const int response = p->responses[p->next++];
        // Closing has no button to look up, so the dialog's close signal is emitted instead.
        if (response == GTK_RESPONSE_DELETE_EVENT) g_signal_emit_by_name(dialog, "close");
        else gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, response)));
        return p->next < p->responses.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
    // Call this before the blocking dialog call, as nothing else would answer it. The timer holds
    // a plain pointer, so the object must live until the last press.
    void Start() { g_timeout_add(20, Tick, this); }
};

TEST_F(GtkDialogs, TheErrorDialogShowsTheReportAndCopyAndClearKeepItOpen) {
    struct Case {
        std::vector<int> presses;
        bool allowIgnore;
        DialogErrorChoice answer;
        std::vector<std::string> shown;
        const char* clipboard;  // null: no copy made
    };
    const std::string report = "ERROR in\r\naction number 1\r\n\u00e9";
    const std::string seen = "ERROR in\naction number 1\n\u00e9";
    // Clear leaves a single space, which is what a following Copy takes. Closing the dialog counts
    // as Ignore where that is offered and as Abort otherwise. The clipboard value "report" is only
    // a marker that the comparison below replaces with the full text.
    const std::vector<Case> cases = {
        {{DIALOG_BUTTON_COPY, DIALOG_BUTTON_IGNORE}, true, DIALOG_ERROR_IGNORE, {seen, seen}, "report"},
        {{DIALOG_BUTTON_CLEAR, DIALOG_BUTTON_COPY, DIALOG_BUTTON_ABORT}, false, DIALOG_ERROR_ABORT, {seen, " ", " "}, " "},
        {{GTK_RESPONSE_DELETE_EVENT}, true, DIALOG_ERROR_IGNORE, {seen}, nullptr},
        {{GTK_RESPONSE_DELETE_EVENT}, false, DIALOG_ERROR_ABORT, {seen}, nullptr},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A known text is put in first, so a case that makes no copy can be told apart: it must
        // still find "before".
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "before", -1);
        Presser presser{"Code Error...", c.presses};
        presser.Start();
        EXPECT_EQ(Dialog_ShowCodeError("Code Error...", report.c_str(), c.allowIgnore), c.answer) << i;
        EXPECT_EQ(presser.next, c.presses.size()) << i;
        EXPECT_EQ(presser.shown, c.shown) << i;
        for (bool offered : presser.ignoreOffered) EXPECT_EQ(offered, c.allowIgnore) << i;
        gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        const std::string clipboard = copied ? copied : "";
        g_free(copied);
        // Copy takes the report (the clipboard hands text back with LF breaks).
        EXPECT_EQ(clipboard, c.clipboard == nullptr ? "before" : std::string(c.clipboard) == "report" ? seen : c.clipboard)
            << i;
    }
    EXPECT_EQ(Presser::Open("Code Error..."), nullptr) << "the dialog is gone once answered";
}

TEST_F(GtkDialogs, MessagesAndQuestionsAreGtkBoxes) {
    Presser ok{"Game", {GTK_RESPONSE_OK}};
    ok.Start();
    Dialog_ShowMessage("Game", "hello");
    // One press made proves that a box really opened, since a provider that only printed the
    // message would leave this at 0.
    EXPECT_EQ(ok.next, 1u);
    // Only the Yes button gives true; closing the box counts as No.
    for (const int press : {GTK_RESPONSE_YES, GTK_RESPONSE_NO, GTK_RESPONSE_DELETE_EVENT}) {
        Presser answer{"Quit?", {press}};
        answer.Start();
        EXPECT_EQ(Dialog_AskQuestion("Quit?", "Really?"), press == GTK_RESPONSE_YES) << press;
        EXPECT_EQ(answer.next, 1u);
    }
}

}  // namespace
