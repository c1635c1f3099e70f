// Start-up pieces run in-process: the built-in registration line, the graphics
// stage's display-mode rules, the preparation steps and their messages, the
// log files of the consoles and the message pump's quit rule.
#include "app/App_Wire.h"
#include "app/App_WireParts.h"
#include "app/Quillmere.h"

#include "base/Console.h"
#include "base/MessagePump.h"
#include "game/GameData.h"
#include "app/Game_Prepare.h"
#include "game/Options.h"
#include "host/dialog/Dialog.h"
#include "host/window/HostWindow.h"
#include "host/window/HostWindow_State.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "base/Settings.h"
#include "world/Run_Globals.h"
#include "world/Run_Main.h"
#include "app/Engine.h"
#include "support/TestBase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Start-up stages run here with replaceable step functions, and the tests judge them by the text
// they log, the questions they ask and the display modes they request. Console text gathers in a
// global string and dialog texts in the fixture's provider. The step lambdas capture nothing, so
// whatever they record or return also goes through globals, which a test must reset between runs.
// The last two tests go further: one starts and stops the whole engine to check its log files, the
// other pumps the host event queue directly.
std::string g_out;
std::vector<std::string> g_calls;

class RecordingDialogs : public DialogProvider {
public:
    void ShowMessage(const char*, const char* text) override { messages.push_back(text); }
    bool AskQuestion(const char*, const char* text) override {
        questions.push_back(text);
        return answer;
    }
    void ShowFatal(const char*, const char*) override {}
    std::vector<std::string> messages, questions;
    // What each question is answered with: No, unless a test sets it.
    bool answer = false;
};

// GoogleTest builds a new fixture for each test, so the dialogs and steps start fresh, while the
// globals have to be cleared in SetUp. The output hook stays installed after a test; it writes
// only to a global and so does not depend on the fixture.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        g_out.clear();
        g_calls.clear();
        Console_SetStdoutHook([](const char* text) { g_out += text; });
        Dialog_SetProvider(&m_dialogs);
    }
    void TearDown() override {
        Dialog_SetProvider(nullptr);
    }
    RecordingDialogs m_dialogs;
    // The stages' steps: none, as before the device and the sound exist.
    GamePrepareHooks steps{};
};

TEST_F(StartUp, BuiltInRegistrationPrintsItsTwentyGroupsOnOneLine) {
    InitQSLFunctions();
    const std::string line =
        "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound..DPlay.."
        "Physics..Gamepad..Buffers..Networking..Shaders..Nimb..Fini\n";
    // The line is searched for rather than compared, so other console output around it does not
    // matter.
    EXPECT_NE(g_out.find(line), std::string::npos) << g_out;
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find("show_debug_message", &id));  // the groups that exist registered

    // The function table is global; it is emptied so the next registration does not start from
    // this one's entries.
    Code_Function_Free();
}

TEST_F(StartUp, DisplayModeCodesMapToTheirTable) {
    // Each row tries the three codes at once, though they are looked up independently: 2, 2, 2
    // gives 32 bits, 640 by 480 and 70 Hz. A code without an entry, such as depth 7 or resolution
    // 0, gives -1.
    struct Case {
        int32_t depth, resolution, frequency;
        GameDisplayMode want;
    } cases[] = {
        {1, 1, 1, {16, 320, 240, 60}},   {2, 2, 2, {32, 640, 480, 70}},   {3, 3, 3, {-1, 800, 600, 85}},
        {0, 4, 4, {-1, 1024, 768, 100}}, {0, 5, 5, {-1, 1280, 1024, 120}}, {0, 6, 6, {-1, 1600, 1200, -1}},
        {7, 0, -1, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        GameDisplayMode m = Game_DisplayModeFromCodes(c.depth, c.resolution, c.frequency);
        EXPECT_EQ(m.depth, c.want.depth) << c.depth;
        EXPECT_EQ(m.width, c.want.width) << c.resolution;
        EXPECT_EQ(m.height, c.want.height) << c.resolution;
        EXPECT_EQ(m.frequency, c.want.frequency) << c.frequency;
    }
}

int32_t g_depth;
std::vector<std::vector<int32_t>> g_modes;

TEST_F(StartUp, GraphicsStageAsksForAValidDepthOnlyWhenTheDisplayHasNone) {
    steps.displayColourDepth = [] { return g_depth; };
    // The order recorded is width, height, frequency, depth, which is how the expected rows below
    // must be read.
    steps.setDisplayMode = [](int32_t w, int32_t h, int32_t f, int32_t d) {
        g_modes.push_back({w, h, f, d});
        return true;
    };
    // A display at 16 or 32 bits passes without a question, and so does one at 24 when a depth is
    // chosen. Only 24 bits with depth code 0 leads to the question; Yes then requests 16 bits, and
    // No makes the stage fail without setting a mode.
    struct Case {
        bool change;
        int32_t depthCode, display;
        bool answer;
        bool result;
        std::vector<std::vector<int32_t>> modes;
        bool asked;
    } cases[] = {
        {true, 2, 24, false, true, {{800, 600, 85, 32}}, false},   // a chosen depth is set as is
        {true, 0, 16, false, true, {{800, 600, 85, -1}}, false},   // current depth kept
        {false, 0, 32, false, true, {}, false},                    // nothing to change
        {false, 0, 24, true, true, {{-1, -1, -1, 16}}, true},      // Yes: only the depth changes
        {true, 0, 24, true, true, {{800, 600, 85, 16}}, true},
        {false, 0, 24, false, false, {}, true},                    // No: the start-up stops
    };
    for (const Case& c : cases) {
        g_modes.clear();
        m_dialogs.questions.clear();
        m_dialogs.answer = c.answer;
        g_depth = c.display;
        Game_State.options.changeDisplayMode = c.change;
        Game_State.options.depthCode = c.depthCode;
        // Code 3 means 800 by 600 at 85 Hz in both tables. It is set for every row, so the row
        // with -1 in those places shows that the codes are ignored when no change of mode is
        // wanted.
        Game_State.options.resolutionCode = 3;
        Game_State.options.frequencyCode = 3;
        EXPECT_EQ(InitGraphics(steps), c.result);
        EXPECT_EQ(g_modes, c.modes) << c.change << " " << c.depthCode << " " << c.display;
        EXPECT_EQ(m_dialogs.questions.size(), c.asked ? 1u : 0u);
    }
    // The last row asks its question, so the list is not empty here; back() on an empty vector
    // would be undefined.
    EXPECT_EQ(m_dialogs.questions.back(),
              "This application requires 16-bit or 32-bit color mode.\n Should I switch to a valid color mode?");
}

TEST_F(StartUp, GraphicsStageLogsItsStepsAndStopsWhenTheDeviceFails) {
    EXPECT_TRUE(InitGraphics(steps));  // no device yet: every step succeeds, depth reads 32
    EXPECT_EQ(g_out, "GR_D3D_Init()\nBackground_InitTextures()\nSprite_InitTextures()\nFont_InitTextures()\n");
    g_out.clear();
    // A step's line is logged before the step runs, so the failing device still leaves its own
    // line, and the texture lines that would follow are absent.
    steps.deviceInit = [](int32_t, int32_t, uint32_t) { return false; };
    EXPECT_FALSE(InitGraphics(steps));
    EXPECT_EQ(g_out, "GR_D3D_Init()\n");
}

// The step lines of the log; the steps add lines of their own.
std::string StepLines(const std::string& log) {
    std::string steps;
    // Moving to one past the newline starts the next line. A last line without a newline ends at
    // the end of the text, which puts the next start beyond it and ends the loop.
    for (size_t start = 0, end; start < log.size(); start = end + 1) {
        end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        // Step lines end in "() " with a trailing space. That keeps "InitGraphics() " but drops
        // "GR_D3D_Init()", which the graphics stage logs without the space.
        if (line.size() > 3 && line.compare(line.size() - 3, 3, "() ") == 0) steps += line + "\n";
    }
    return steps;
}

TEST_F(StartUp, PreparationRunsItsStepsInOrder) {
    ASSERT_TRUE(PrepareGame(steps));
    EXPECT_EQ(StepLines(g_out),
              "Extension_Prepare() \nCode_Constant_Prepare() \nScript_Prepare() \nTimeLine_Prepare() \n"
              "Object_Prepare() \nRoom_Prepare() \nSound_Prepare() \nInitGraphics() \nFinished PrepareGame() \n");
    EXPECT_TRUE(m_dialogs.messages.empty());
}

TEST_F(StartUp, AFailingStepShowsItsMessageAndStopsThePreparation) {
    steps.extensionPrepare = [] { return false; };
    EXPECT_FALSE(PrepareGame(steps));
    // The whole log is compared, which shows that no later step began after the failure.
    EXPECT_EQ(g_out, "Extension_Prepare() \n");
    EXPECT_EQ(m_dialogs.messages, std::vector<std::string>{"Failed to prepare extension packages."});

    // Only the preload decides the sound step.
    steps = GamePrepareHooks{};
    m_dialogs.messages.clear();
    steps.soundPrepare = [] { return false; };
    steps.audioPrepare = [] { return false; };
    EXPECT_TRUE(PrepareGame(steps));
    steps.soundPreload = [] { return false; };
    // The passing run just before logged its "Finished" line; without this clear, the check that
    // the line is absent would find that one.
    g_out.clear();
    EXPECT_FALSE(PrepareGame(steps));
    EXPECT_EQ(m_dialogs.messages, std::vector<std::string>{"Failed to prepare the sounds."});
    EXPECT_NE(g_out.find("Room_Prepare() \nSound_Prepare() \n"), std::string::npos);
    EXPECT_EQ(g_out.find("Finished"), std::string::npos);
}

TEST_F(StartUp, LogOptionsAppendEachConsoleToItsFile) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    const fs::path dir = fs::temp_directory_path() / ("qm_logs_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string debug = (dir / "dbg.txt").string(), output = (dir / "out.txt").string();
    // The earlier text shows that the log is appended to, not overwritten. The temporary stream
    // closes at the end of this statement, so the text is on disk before the engine opens the
    // file.
    std::ofstream(debug) << "before\n";
    const std::string line = "q -debugoutput \"" + debug + "\" -output \"" + output + "\"";
    Quillmere_ParseCommandLine(line.c_str());
    DebugConsole->Output("not logged: the logs open with the engine\n");
    // SDL reads this when its video starts, so it has to be set before the engine does; the
    // offscreen driver needs no display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Engine_Start(Quillmere_Settings);
    DebugConsole->Output("Get Resolution\n");
    OutputConsole->Output("hello %d\n", 1);
    DebugConsole->Output("Create Window\n");
    Engine_Stop();  // and close with it
    DebugConsole->Output("not logged\n");
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The stop's own lines (the frame figures) still reach the file.
    const std::string logged = read(debug);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // beginning of the file and allows the stop's own lines after it.
    EXPECT_EQ(logged.rfind("before\nGet Resolution\nCreate Window\n", 0), 0u) << logged;
    EXPECT_EQ(logged.find("not logged"), std::string::npos) << logged;
    EXPECT_EQ(read(output), "hello 1\n");
    fs::remove_all(dir);
}

TEST_F(StartUp, PumpStopsAtTheQuitMessageAndLeavesTheRestQueued) {
    Test_RestartBase(App_BaseHooks());
    HostWindow_State.queue.clear();
    HostEvent quit;
    quit.kind = HOST_EVENT_QUIT;
    HostEvent key;
    key.kind = HOST_EVENT_FOCUS_GAINED;
    // The quit goes in ahead of the focus event, so a pump that ran on past the quit would use up
    // both.
    HostWindow_PushEvent(quit);
    HostWindow_PushEvent(key);
    World_State.run.running = true;
    Quillmere_ProcessMessages();
    EXPECT_FALSE(World_State.run.running);
    // The flag is raised again by hand, so the second pump would lower it if the quit were still
    // queued.
    World_State.run.running = true;
    Quillmere_ProcessMessages();  // the focus message is still there, and no second quit
    EXPECT_TRUE(World_State.run.running);
    // The run's quit reaches the same queue: a quit asked for in any frame
    // ends the loop at the next pump.
    Run_PostQuit();
    // The flag is raised after the quit is posted, so only the pump that follows can be what
    // lowers it.
    World_State.run.running = true;
    Quillmere_ProcessMessages();
    EXPECT_FALSE(World_State.run.running);
    // The queue is global, so anything left in it would reach the next test that pumps.
    HostWindow_State.queue.clear();
}

}  // namespace
