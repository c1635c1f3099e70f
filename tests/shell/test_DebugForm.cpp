// The debug form's model on a view that shows nothing: value formatting,
// watches that evaluate or fail, the counters, its settings file, closing
// while paused, commands from the view and the locals windows.
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "host/dialog/Dialog.h"
#include "support/DialogsInUse.h"
#include "host/dialog/HostDebugView.h"
#include "script/Code_Variable.h"
#include "script/Variable_Class.h"
#include "support/TestShell.h"
#include "shell/DebugForm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The game's side of the hooks below. The lambdas in SetUp capture nothing, so what they read and
// count has to live at namespace scope.
struct Game {
    bool running = true;
    bool paused = false;
    bool fps = true;
    int32_t runs = 0, steps = 0, stops = 0;
} g_game;

class DebugForm : public ::testing::Test {
protected:
    void SetUp() override {
        // Assigning {} brings back the member initialisers, so running and fps start as true
        // rather than zeroed.
        g_game = {};
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char folder[] = "/tmp/debugformXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        m_ini = m_folder + "/Debug.ini";
        m_view.reset(HostDebugView_CreateNone());
        ShellHooks hooks = Test_ShellHooks();
        hooks.debugForm.running = [] { return g_game.running; };
        hooks.debugForm.paused = [] { return g_game.paused; };
        hooks.debugForm.pause = [] { g_game.paused = true; };
        hooks.debugForm.run = [] {
            g_game.paused = false;
            ++g_game.runs;
        };
        hooks.debugForm.step = [] { ++g_game.steps; };
        hooks.debugForm.stop = [] { ++g_game.stops; };
        hooks.debugForm.fpsDisplay = [] { return g_game.fps; };
        hooks.debugForm.setFpsDisplay = [](bool on) { g_game.fps = on; };
        hooks.debugForm.roomSpeed = [] { return 30; };
        // The fraction is there to show truncation: the FPS text for 59.7 is expected to read 59,
        // where rounding would give 60.
        hooks.debugForm.frameRate = [] { return 59.7f; };
        hooks.debugForm.instanceCount = [] { return 3; };
        hooks.debugForm.mouseInstance = [] { return 100002; };
        // Knows four expressions by their exact text. Another text returns false, which the form
        // shows as a watch it is unable to evaluate.
        hooks.debugForm.evaluate = [](const char* e, DebugValue* out) {
            const std::string text = e;
            if (text == "1/3") out->real = 1.0 / 3.0;
            else if (text == "2") out->real = 2;
            else if (text == "0.25") out->real = 0.25;
            else if (text == "name") *out = {true, 0, "bob"};
            else return false;
            return true;
        };
        hooks.debugForm.findInstance = [](const char* text) {
            return std::string(text) == "obj_player" || std::string(text) == "100001" ? 100001 : -1;
        };
        // Offers one row of two columns through the adder. The row array dies with this call, so
        // the adder has to take what it needs before it returns.
        hooks.debugForm.locals = [](int32_t id, DebugRowAdder add, void* context, std::string* caption) {
            if (id != 100001) return false;
            const char* row[2] = {"x", "16"};
            add(context, row, 2);
            *caption = "Instance Var: obj_player (100001)";
            return true;
        };
        Test_RestartShell(hooks);
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so the settings file goes first. For a test that
        // wrote none, the failed remove is ignored.
        std::remove(m_ini.c_str());
        rmdir(m_folder.c_str());
    }
    // Forms made here share the fixture's view and settings path, so a second Make in one test
    // plays the part of the next run.
    std::unique_ptr<CDebugForm> Make() {
        auto form = std::make_unique<CDebugForm>(m_view.get(), m_ini.c_str(), true);
        form->Show(true);
        return form;
    }
    std::string IniText() const {
        uint32_t size = 0;
        char* text = static_cast<char*>(LoadSave_ReadFile(m_ini.c_str(), &size));
        std::string s = text ? text : "";
        MEM_FREE(text);
        return s;
    }
    std::string m_folder, m_ini;
    std::unique_ptr<HostDebugView> m_view;
};

TEST(DebugFormValues, RealsShowTheFewestDecimalsThatHoldThem) {
    // The expected decimals come in twos, from none up to ten: -3.5 is padded to two places, 1e-7
    // needs seven and shows eight, and one third stops at ten.
    const std::pair<double, const char*> cases[] = {
        {2, "2"}, {0.25, "0.25"}, {1.0 / 3.0, "0.3333333333"}, {0.0625, "0.0625"}, {-3.5, "-3.50"},
        {1e-7, "0.00000010"}, {123.456789, "123.456789"},
    };
    for (auto [x, text] : cases) EXPECT_EQ(DebugForm_FormatValue({false, x, ""}), text) << x;
    EXPECT_EQ(DebugForm_FormatValue({true, 0, "words"}), "words");
}

TEST_F(DebugForm, WatchesCountersAndAWatchThatDoesNotCompile) {
    auto form = Make();
    // The last text is not in the evaluate hook's table, so the hook returns false; that watch
    // keeps its place in the list with an error text as its value.
    for (const char* w : {"1/3", "2", "0.25", "name", "1 +* 2"}) form->AddWatch(w);
    form->Update();
    std::vector<std::string> values;
    for (const DebugWatch& w : form->Watches()) values.push_back(w.value);
    EXPECT_EQ(values, (std::vector<std::string>{"0.3333333333", "2", "0.25", "bob", "Unable to evaluate"}));
    EXPECT_EQ(form->Text(DEBUG_TEXT_ROOM_SPEED), "Room Speed: 30");
    EXPECT_EQ(form->Text(DEBUG_TEXT_FPS), "FPS: 59");
    EXPECT_EQ(form->Text(DEBUG_TEXT_INSTANCES), "inst: 3");
    EXPECT_EQ(form->Text(DEBUG_TEXT_MOUSE), "mouse id: 100002");
}

// The first form runs in its own block, so it is closed and destroyed before the file is read and
// before the second form starts from it.
TEST_F(DebugForm, SettingsFileKeepsWatchesAndWindowsForTheNextRun) {
    {
        auto form = Make();
        form->AddWatch("2");
        form->AddWatch("1/3");
        form->Update();
        // Queued commands wait in the view until Poll. The check command flips the display hook
        // from true to false, which is what the file must then hold.
        m_view->Queue(DEBUG_CMD_SHOW_GLOBALS, -1);
        m_view->Queue(DEBUG_CMD_FPS_CHECK, -1);
        form->Poll();
        ASSERT_TRUE(form->OpenLocals("obj_player"));
        form->Close();
    }
    const std::string ini = IniText();
    for (const char* line : {"NumWatches=2", "Watch0=2", "Watch1=1/3", "FPSVisible=false", "[GlobalsWindow]",
                             "InstanceID=100001"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
    EXPECT_EQ(ini.find("Watch2"), std::string::npos);

    // Turned back on by hand, so that the display can end up off only if the second form read the
    // setting and called the hook.
    g_game.fps = true;
    auto again = Make();
    again->Update();
    ASSERT_EQ(again->Watches().size(), 2u);
    EXPECT_EQ(again->Watches()[1].expression, "1/3");
    EXPECT_FALSE(g_game.fps) << "FPSVisible=false turns the display off";
    EXPECT_TRUE(again->WindowShown(DEBUG_WINDOW_GLOBALS));
    EXPECT_TRUE(again->WindowShown(DEBUG_WINDOW_LOCALS_FIRST));
    EXPECT_EQ(again->WindowInstance(DEBUG_WINDOW_LOCALS_FIRST), 100001);
}

TEST_F(DebugForm, ClosingWhilePausedLetsTheGameRunOn) {
    auto form = Make();
    m_view->Queue(DEBUG_CMD_PAUSE, -1);
    m_view->Queue(DEBUG_CMD_STEP, -1);
    form->Poll();
    EXPECT_TRUE(g_game.paused);
    EXPECT_EQ(g_game.steps, 1);
    form->Close();
    // Within a test the run hook is the one thing that clears this flag, so a false here shows
    // that Close resumed the game.
    EXPECT_FALSE(g_game.paused);
    EXPECT_FALSE(form->Shown());
}

TEST_F(DebugForm, CommandsEditWatchesThroughTheInputDialog) {
    struct Answering final : DialogProvider {
        void ShowMessage(const char*, const char*) override {}
        bool AskQuestion(const char*, const char*) override { return false; }
        void ShowFatal(const char*, const char*) override {}
        // Builds the answer from the text the form offers, so the result shows what the dialog was
        // opened with: an empty field gives +1, and editing that gives +1+1.
        bool AskText(const char*, const char*, const char* initial, char* out, int32_t capacity) override {
            std::snprintf(out, size_t(capacity), "%s+1", initial);
            return true;
        }
    } answering;
    const DialogsInUse use(&answering);
    auto form = Make();
    m_view->Queue(DEBUG_CMD_ADD_WATCH, -1);
    m_view->Queue(DEBUG_CMD_ADD_WATCH, -1);
    form->Poll();
    m_view->SelectRow(0, 1);
    m_view->Queue(DEBUG_CMD_CHANGE_WATCH, -1);
    form->Poll();
    ASSERT_EQ(form->Watches().size(), 2u);
    EXPECT_EQ(form->Watches()[0].expression, "+1");
    EXPECT_EQ(form->Watches()[1].expression, "+1+1");
    m_view->SelectRow(0, 0);
    m_view->Queue(DEBUG_CMD_DELETE_WATCH, -1);
    form->Poll();
    EXPECT_EQ(form->Watches().size(), 1u);
    m_view->Queue(DEBUG_CMD_SHOW_LOCALS, -1);  // answers "+1": no such instance
    form->Poll();
    EXPECT_FALSE(form->WindowShown(DEBUG_WINDOW_LOCALS_FIRST));
    m_view->Queue(DEBUG_CMD_CLEAR_WATCHES, -1);
    form->Poll();
    EXPECT_TRUE(form->Watches().empty());
}

TEST_F(DebugForm, LocalsDoubleClicksAndMessages) {
    auto form = Make();
    // The id and the name resolve to the same instance, so the second call should find the first
    // window instead of taking another.
    ASSERT_TRUE(form->OpenLocals("100001"));
    ASSERT_TRUE(form->OpenLocals("obj_player"));
    EXPECT_FALSE(form->WindowShown(DEBUG_WINDOW_LOCALS_FIRST + 1)) << "the window already showing it is reused";
    EXPECT_FALSE(form->OpenLocals("nobody"));
    // The view numbers the watch list 0 and the form's other windows from 1, hence the 1 added
    // here. Row 0 of this window is the x row from the locals hook, and the command turns it into
    // a watch on that instance's x.
    m_view->Queue(1000 + 1 + DEBUG_WINDOW_LOCALS_FIRST, 0);
    form->Poll();
    ASSERT_EQ(form->Watches().size(), 1u);
    EXPECT_EQ(form->Watches()[0].expression, "(100001).x");
    form->AddMessage("first");
    form->AddMessage("second");
    EXPECT_EQ(form->CopyMessages({}), "second\nfirst\n");
    EXPECT_EQ(form->CopyMessages({1}), "first\n");
}

TEST(DebugFormGlobals, UserGlobalsFollowTheBucketsNewestFirstWithTheirValues) {
    // Names made in a row get ids one apart, so the first and the 65th
    // share a bucket.
    int32_t ids[65];
    for (int32_t i = 0; i < 65; ++i) ids[i] = Code_Variable_Add(("dbgform_global" + std::to_string(i)).c_str());
    const int32_t a = ids[0], b = ids[64], c = ids[1];
    // The expected order rests on ids that share a bucket, so the test stops here if the names did
    // not get consecutive ids.
    ASSERT_EQ(b - a, 64);
    CVariableList globals;
    CValue quarter = {}, third = {}, text = {};
    quarter.real = 0.25;
    third.real = 1.0 / 3.0;
    text.kind = VALUE_STRING;
    text.text = const_cast<char*>("hi");
    // a goes in before b, so b, the newer of the two, has to come out first within their shared
    // bucket.
    globals.SetVar(a, -1, &quarter);
    globals.SetVar(c, -1, &text);
    globals.SetVar(b, -1, &third);
    std::vector<std::string> rows;
    DebugForm_UserGlobals(
        &globals,
        [](void* context, const char* const* columns, int32_t count) {
            ASSERT_EQ(count, 2);
            static_cast<std::vector<std::string>*>(context)->push_back(std::string(columns[0]) + "=" + columns[1]);
        },
        &rows);
    const std::string ra = "dbgform_global0=0.25", rb = "dbgform_global64=0.3333333333", rc = "dbgform_global1=hi";
    // c's bucket follows a's, unless a sits in the last bucket.
    const std::vector<std::string> expected =
        a % 64 != 63 ? std::vector<std::string>{rb, ra, rc} : std::vector<std::string>{rc, rb, ra};
    // With a at 100 the buckets are 36 for a and b and 37 for c, so c comes last. With a at 127
    // they are 63, 63 and 0, so c comes first.
    EXPECT_EQ(rows, expected);
    globals.Clear();
}

// Keeps what the form puts on the clipboard; the rest goes to a view that
// shows nothing.
class CopyingView final : public HostDebugView {
public:
    std::string copied;
    void ShowWindow(int32_t w, bool show, const char* caption) override { m_in->ShowWindow(w, show, caption); }
    bool WindowShown(int32_t w) override { return m_in->WindowShown(w); }
    void SetText(int32_t control, const char* text) override { m_in->SetText(control, text); }
    void SetRows(int32_t w, int32_t c, const char* const* rows, int32_t n) override { m_in->SetRows(w, c, rows, n); }
    void SetFpsChecked(bool on) override { m_in->SetFpsChecked(on); }
    int32_t SelectedRow(int32_t w) override { return m_in->SelectedRow(w); }
    void SelectRow(int32_t w, int32_t row) override { m_in->SelectRow(w, row); }
    std::vector<int32_t> SelectedRows(int32_t w) override { return m_in->SelectedRows(w); }
    void SelectRows(int32_t w, const std::vector<int32_t>& rows) override { m_in->SelectRows(w, rows); }
    int32_t RowCount(int32_t w) override { return m_in->RowCount(w); }
    int32_t TakeCommand(int32_t* row) override { return m_in->TakeCommand(row); }
    void GetRect(int32_t w, int32_t* rect) override { m_in->GetRect(w, rect); }
    void SetRect(int32_t w, const int32_t* rect) override { m_in->SetRect(w, rect); }
    // Not passed on to the inner view; a new copy replaces the last one.
    void CopyText(const char* text) override { copied = text; }
    void Queue(int32_t command, int32_t row) override { m_in->Queue(command, row); }

private:
    std::unique_ptr<HostDebugView> m_in{HostDebugView_CreateNone()};
};

TEST_F(DebugForm, TheWheelMovesSelectionsAndCtrlCCopiesTheChosenMessages) {
    CopyingView view;
    CDebugForm form(&view, m_ini.c_str(), true);
    form.Show(true);
    for (const char* w : {"2", "0.25", "name"}) form.AddWatch(w);
    form.Update();
    auto command = [&](int32_t c, int32_t row) {
        view.Queue(c, row);
        form.Poll();
    };
    // The watch list (its first row selected): a notch a row, held inside
    // the list.
    EXPECT_EQ(view.SelectedRow(0), 0);
    // For the wheel command the row argument carries the notches, positive for down, and the
    // window number is added to the command; the watch list adds 0.
    command(DEBUG_CMD_WHEEL, 1);
    EXPECT_EQ(view.SelectedRow(0), 1);
    command(DEBUG_CMD_DELETE_WATCH, -1);
    ASSERT_EQ(form.Watches().size(), 2u);
    EXPECT_EQ(form.Watches()[1].expression, "name") << "the watch the wheel chose went";
    form.Update();
    command(DEBUG_CMD_WHEEL, 5);
    EXPECT_EQ(view.SelectedRow(0), 1);
    command(DEBUG_CMD_WHEEL, -9);
    EXPECT_EQ(view.SelectedRow(0), 0);

    // The messages window: several rows move together, newest first.
    const int32_t messages = 1 + DEBUG_WINDOW_MESSAGES;
    for (const char* m : {"m0", "m1", "m2", "m3", "m4"}) form.AddMessage(m);
    command(DEBUG_CMD_SHOW_MESSAGES, -1);
    command(DEBUG_CMD_COPY_MESSAGES, -1);
    EXPECT_EQ(view.copied, "m4\nm3\nm2\nm1\nm0\n") << "nothing selected copies every row";
    // No selection counts as row -1, so two notches land on row 1.
    command(DEBUG_CMD_WHEEL + messages, 2);
    EXPECT_EQ(view.SelectedRows(messages), (std::vector<int32_t>{1})) << "from no selection, two notches down";
    view.SelectRows(messages, {1, 2});
    command(DEBUG_CMD_WHEEL + messages, 1);
    EXPECT_EQ(view.SelectedRows(messages), (std::vector<int32_t>{2, 3}));
    // Three notches would take rows 2 and 3 to 5 and 6. The last row is 4, so both move by one and
    // keep their spacing.
    command(DEBUG_CMD_WHEEL + messages, 3);
    EXPECT_EQ(view.SelectedRows(messages), (std::vector<int32_t>{3, 4})) << "the last row stops them";
    // Rows 3 and 4 hold m1 and m0, since m4 is at row 0.
    command(DEBUG_CMD_COPY_MESSAGES, -1);
    EXPECT_EQ(view.copied, "m1\nm0\n");
}

}  // namespace
