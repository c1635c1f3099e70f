// The main window: creation from the game's start settings, the window
// procedure feeding the real input module (observed on the game side after a
// frame's merge), and the caption, size, full-screen, colour and cursor
// requests.
#include "shell/Graphics_Window.h"
#include "host/window/HostWindow_State.h"
#include "shell/Shell_State.h"

#include "base/Console.h"
#include "base/MessageBox.h"
#include "host/dialog/Dialog.h"
#include "shell/IO_Main.h"
#include "support/TestShell.h"

#include <SDL.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_log;

// The game's settings as the window asks for them; the program hands over
// the header's and the options' (tested with the app's wiring).
GRWindowStart g_start = {};
bool g_altEnterSwitches = true;

// Mesa's EGL under the offscreen driver keeps a few blocks for the process
// (and unloads the module that made them, so no suppression can name it).
bool CreateIgnoringDriverLeaks(int32_t width, int32_t height) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
    const bool ok = GR_Window_Create(width, height);
    __lsan_enable();
    return ok;
#else
    return GR_Window_Create(width, height);
#endif
}
int32_t g_pauseEvents = 0;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_start = {};
        g_altEnterSwitches = true;
        g_pauseEvents = 0;
        ShellHooks hooks = Test_ShellHooks();
        hooks.window.start = [](GRWindowStart* out) { *out = g_start; };
        hooks.window.altEnterSwitches = [] { return g_altEnterSwitches; };
        hooks.window.pauseEvent = [] { g_pauseEvents++; };
        Test_RestartShell(hooks);
        IO_Init();
        Frame();  // the first merge adopts the game side
        g_log.clear();
        Console_SetStdoutHook([](const char* text) { g_log += text; });
    }
    void TearDown() override { IO_End(); }
    static void Key(HostEventKind kind, int32_t key, bool extended = false, bool repeat = false,
                    uint32_t scanCode = 0) {
        HostEvent e;
        e.kind = kind;
        e.key = key;
        e.extended = extended;
        e.repeat = repeat;
        e.scanCode = scanCode;
        GR_Window_Proc(e);
    }
    static void Send(HostEventKind kind, int32_t x = 0, int32_t y = 0, int32_t button = 0, int32_t wheel = 0) {
        HostEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.button = button;
        e.wheel = wheel;
        GR_Window_Proc(e);
    }
    static void Frame() { IO_StartFrame(); }
};

TEST_F(WindowTest, ClientSizeIsClampedToTheScreen) {
    struct Case {
        int32_t requested, screen, client;
    } cases[] = {{4000, 1920, 1920}, {3000, 1080, 1080}, {800, 1920, 800}, {1920, 1920, 1920}};
    for (const Case& c : cases) EXPECT_EQ(GR_Window_ClampToScreen(c.requested, c.screen), c.client) << c.requested;
}

TEST_F(WindowTest, CreateClampsTheClientKeepsTheGameScreenAndLogs) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(HostWindow_Init());
    int32_t sw = 0, sh = 0;
    HostWindow_GetScreenSize(&sw, &sh);
    g_start.resizable = true;  // cursor hidden
    g_start.caption = "Caption \xC3\xBC";

    ASSERT_TRUE(CreateIgnoringDriverLeaks(4000, 3000));
    EXPECT_TRUE(Shell_State.window.created);
    EXPECT_TRUE(HostWindow_Exists());
    EXPECT_EQ(Shell_State.window.clientWidth, std::min(4000, sw));
    EXPECT_EQ(Shell_State.window.clientHeight, std::min(3000, sh));
    EXPECT_EQ(GR_Window_GetScreenWidth(), 4000);
    EXPECT_EQ(GR_Window_GetScreenHeight(), 3000);
    EXPECT_GE(Shell_State.window.outerWidth, Shell_State.window.clientWidth);
    EXPECT_GE(Shell_State.window.outerHeight, Shell_State.window.clientHeight);
    const size_t adjust = g_log.find("AdjustWindowRectEx\n");
    const size_t reg = g_log.find("RegisterClassEx\n");
    const size_t create = g_log.find("CreateWindowEx\n");
    ASSERT_NE(adjust, std::string::npos);
    ASSERT_NE(reg, std::string::npos);
    ASSERT_NE(create, std::string::npos);
    EXPECT_LT(adjust, reg);
    EXPECT_LT(reg, create);
    EXPECT_STREQ(GR_Window_GetCaption(), "Caption \xC3\xBC");
    EXPECT_EQ(GR_Window_GetCursor(), -1);
    EXPECT_EQ(Shell_State.window.hostCursor, HOST_CURSOR_NONE);

    // Placement works on the outer rectangle; centring keeps the size.
    GR_Window_SetPosition(37, 41);
    EXPECT_EQ(GR_Window_GetX(), 37);
    EXPECT_EQ(GR_Window_GetY(), 41);
    GR_Window_Center();
    EXPECT_EQ(GR_Window_GetX(), (sw - Shell_State.window.outerWidth) / 2);
    EXPECT_EQ(GR_Window_GetY(), (sh - Shell_State.window.outerHeight) / 2);
    EXPECT_EQ(GR_Window_GetWidth(), Shell_State.window.clientWidth);
    EXPECT_EQ(GR_Window_GetHeight(), Shell_State.window.clientHeight);

    // Closing hides the window and queues the quit message; the window
    // itself lives on until shutdown, as the device draws through it.
    HostWindow_Show();
    HostWindow_State.queue.clear();
    Send(HOST_EVENT_CLOSE);
    EXPECT_EQ(SDL_GetWindowFlags(HostWindow_State.window) & SDL_WINDOW_SHOWN, 0u);
    EXPECT_TRUE(HostWindow_Exists());
    static bool sawQuit;
    sawQuit = false;
    HostWindow_Pump([](const HostEvent& e) { sawQuit |= e.kind == HOST_EVENT_QUIT; });
    EXPECT_TRUE(sawQuit);

    // A window within the screen keeps its size; the cursor is shown.
    g_start.resizable = false;
    g_start.showCursor = true;
    ASSERT_TRUE(CreateIgnoringDriverLeaks(320, 200));
    EXPECT_EQ(Shell_State.window.clientWidth, 320);
    EXPECT_EQ(Shell_State.window.clientHeight, 200);
    EXPECT_EQ(GR_Window_GetCursor(), 0);
    EXPECT_EQ(Shell_State.window.hostCursor, HOST_CURSOR_ARROW);
    EXPECT_FALSE(GR_Window_GetFullscreen());
    HostWindow_Destroy();
    Shell_State.window.created = false;

    // A full-screen game starts wanting full screen: Alt+Enter leaves it.
    g_start.showCursor = false;
    g_start.fullscreen = true;
    ASSERT_TRUE(CreateIgnoringDriverLeaks(320, 200));
    EXPECT_TRUE(GR_Window_GetFullscreen());
    Send(HOST_EVENT_ALT_ENTER);
    EXPECT_FALSE(GR_Window_GetFullscreen());
    HostWindow_Destroy();
    Shell_State.window.created = false;

    // Without video no window can be made: false, and not created.
    HostWindow_Shutdown();
    EXPECT_FALSE(GR_Window_Create(320, 200));
    EXPECT_FALSE(Shell_State.window.created);
    ASSERT_TRUE(HostWindow_Init());
}

TEST_F(WindowTest, ModifierKeysReportThePlainAndTheSidedCode) {
    struct Case {
        int32_t key;
        bool extended;
        int32_t sided, otherSide;
    } cases[] = {{17, true, 163, 162}, {17, false, 162, 163}, {18, true, 165, 164}, {18, false, 164, 165}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sided);
        Key(HOST_EVENT_KEY_DOWN, c.key, c.extended);
        Frame();
        EXPECT_TRUE(IO_KeyPressed(c.key));
        EXPECT_TRUE(IO_KeyDown(c.sided));
        EXPECT_TRUE(IO_KeyPressed(c.sided));
        EXPECT_FALSE(IO_KeyDown(c.otherSide));
        EXPECT_EQ(IO_GetLastKey(), c.sided);  // the plain code comes first
        Key(HOST_EVENT_KEY_UP, c.key, c.extended);
        Frame();
        EXPECT_TRUE(IO_KeyReleased(c.key));
        EXPECT_TRUE(IO_KeyReleased(c.sided));
        EXPECT_FALSE(IO_KeyDown(c.key));
        EXPECT_FALSE(IO_KeyDown(c.sided));
        EXPECT_FALSE(IO_KeyReleased(c.otherSide));
    }
}

TEST_F(WindowTest, ShiftReleaseIsRightOnlyForTheRememberedScanCode) {
    constexpr uint32_t kLeftScan = 0x2A, kRightScan = 0x36;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(HostWindow_Init());
    // Left Shift, then right Shift (the system reports it down), then the
    // left one is released while the right is held.
    SDL_SetModState(KMOD_LSHIFT);
    Key(HOST_EVENT_KEY_DOWN, 16, false, false, kLeftScan);
    SDL_SetModState(KMOD_SHIFT);
    Key(HOST_EVENT_KEY_DOWN, 16, false, false, kRightScan);
    Frame();
    EXPECT_TRUE(IO_KeyPressed(16));
    EXPECT_TRUE(IO_KeyPressed(160));
    EXPECT_TRUE(IO_KeyPressed(161));
    EXPECT_EQ(Shell_State.window.rightShiftScanCode, kRightScan);

    SDL_SetModState(KMOD_RSHIFT);
    Key(HOST_EVENT_KEY_UP, 16, false, false, kLeftScan);
    Frame();
    EXPECT_TRUE(IO_KeyReleased(160));
    EXPECT_FALSE(IO_KeyReleased(161));
    EXPECT_TRUE(IO_KeyDown(161));

    SDL_SetModState(KMOD_NONE);
    Key(HOST_EVENT_KEY_UP, 16, false, false, kRightScan);
    Frame();
    EXPECT_TRUE(IO_KeyReleased(161));
    EXPECT_FALSE(IO_KeyReleased(160));
}

TEST_F(WindowTest, HeldKeyRepeatsWithoutBeingPressedAgain) {
    Key(HOST_EVENT_KEY_DOWN, 65);
    Frame();
    EXPECT_TRUE(IO_KeyPressed(65));
    Key(HOST_EVENT_KEY_DOWN, 65, false, true);
    Frame();
    EXPECT_TRUE(IO_KeyDown(65));
    EXPECT_FALSE(IO_KeyPressed(65));

    // After io_clear a repeat brings a held key back as down, not pressed,
    // modifiers included.
    Key(HOST_EVENT_KEY_DOWN, 17, true);
    Frame();
    IO_Clear();
    Key(HOST_EVENT_KEY_DOWN, 17, true, true);
    Key(HOST_EVENT_KEY_DOWN, 65, false, true);
    Frame();
    for (int32_t k : {17, 163, 65}) {
        EXPECT_TRUE(IO_KeyDown(k)) << k;
        EXPECT_FALSE(IO_KeyPressed(k)) << k;
    }
}

TEST_F(WindowTest, CharactersMouseAndWheelReachTheInputState) {
    HostEvent c;
    c.kind = HOST_EVENT_CHAR;
    c.character = 0x20AC;
    GR_Window_Proc(c);
    // Dragged past the left edge: a negative client x, not 65531.
    Send(HOST_EVENT_MOUSE_MOVE, -5, 700);
    Send(HOST_EVENT_BUTTON_DOWN, 0, 0, 2);
    Send(HOST_EVENT_WHEEL, 0, 0, 0, 120);
    Frame();
    EXPECT_EQ(IO_GetLastChar(), 0x20AC);
    EXPECT_EQ(IO_GetKeyboardString(), "\xE2\x82\xAC");
    EXPECT_EQ(GR_Window_GetMouseX(), -5);
    EXPECT_EQ(GR_Window_GetMouseY(), 700);
    EXPECT_TRUE(IO_ButtonPressed(2, 0));
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));

    Send(HOST_EVENT_BUTTON_UP, 0, 0, 2);
    Send(HOST_EVENT_WHEEL, 0, 0, 0, -1);
    Frame();
    EXPECT_TRUE(IO_ButtonReleased(2, 0));
    EXPECT_FALSE(IO_WheelUp(0));
    EXPECT_TRUE(IO_WheelDown(0));

    Send(HOST_EVENT_WHEEL, 0, 0, 0, 0);
    Frame();
    EXPECT_FALSE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
}

TEST_F(WindowTest, FocusAndDeactivation) {
    Send(HOST_EVENT_FOCUS_GAINED);
    EXPECT_TRUE(Shell_State.window.focus);
    Send(HOST_EVENT_FOCUS_LOST);
    EXPECT_FALSE(Shell_State.window.focus);

    EXPECT_EQ(g_pauseEvents, 0) << "losing the focus is not losing out to another program";
    Send(HOST_EVENT_APP_DEACTIVATED);
    EXPECT_EQ(g_pauseEvents, 1);
}

TEST_F(WindowTest, AltEnterSwitchesOnlyWhenTheGameAllowsIt) {
    g_altEnterSwitches = false;
    Send(HOST_EVENT_ALT_ENTER);
    EXPECT_FALSE(GR_Window_GetFullscreen());
    EXPECT_FALSE(Shell_State.window.displayResetPending);

    g_altEnterSwitches = true;
    Send(HOST_EVENT_ALT_ENTER);
    EXPECT_TRUE(GR_Window_GetFullscreen());
    EXPECT_TRUE(Shell_State.window.displayResetPending);  // the switch waits for the next frame
    Send(HOST_EVENT_ALT_ENTER);
    EXPECT_FALSE(GR_Window_GetFullscreen());
}

TEST_F(WindowTest, CursorKindsPickTheirShape) {
    struct Case {
        int32_t kind;
        HostCursor cursor;
    } cases[] = {
        {0, HOST_CURSOR_ARROW},        {-2, HOST_CURSOR_ARROW},      {-1, HOST_CURSOR_NONE},
        {-5, HOST_CURSOR_NONE},        {-3, HOST_CURSOR_CROSS},      {-4, HOST_CURSOR_IBEAM},
        {-6, HOST_CURSOR_SIZE_NESW},   {-7, HOST_CURSOR_SIZE_NS},    {-8, HOST_CURSOR_SIZE_NWSE},
        {-9, HOST_CURSOR_SIZE_WE},     {-10, HOST_CURSOR_UPARROW},   {-11, HOST_CURSOR_WAIT},
        {-12, HOST_CURSOR_HAND},       {-21, HOST_CURSOR_HAND},      {-13, HOST_CURSOR_NO},
        {-18, HOST_CURSOR_NO},         {-19, HOST_CURSOR_APPSTARTING}, {-20, HOST_CURSOR_HELP},
        {-22, HOST_CURSOR_SIZEALL},
    };
    for (const Case& c : cases) {
        GR_Window_SetCursor(c.kind == -3 ? -20 : -3);  // something else first
        GR_Window_SetCursor(c.kind);
        EXPECT_EQ(Shell_State.window.hostCursor, c.cursor) << c.kind;
        EXPECT_EQ(GR_Window_GetCursor(), c.kind);
    }
    // A value naming no cursor changes nothing but is still reported.
    GR_Window_SetCursor(-20);
    for (int32_t kind : {5, 1, -23}) {
        GR_Window_SetCursor(kind);
        EXPECT_EQ(Shell_State.window.hostCursor, HOST_CURSOR_HELP) << kind;
        EXPECT_EQ(GR_Window_GetCursor(), kind);
    }
}

TEST_F(WindowTest, SizeRequestsWaitForTheDisplayReset) {
    Shell_State.window.clientWidth = 640;
    Shell_State.window.clientHeight = 480;
    GR_Window_SetSize(640, 480);
    EXPECT_FALSE(Shell_State.window.displayResetPending);
    EXPECT_FALSE(Shell_State.window.windowPlaced);

    GR_Window_SetSize(800, 480);
    EXPECT_TRUE(Shell_State.window.displayResetPending);
    EXPECT_TRUE(Shell_State.window.windowPlaced);
    EXPECT_EQ(Shell_State.window.pendingWidth, 800);
    EXPECT_EQ(Shell_State.window.pendingHeight, 480);
    EXPECT_EQ(GR_Window_GetWidth(), 640);  // unchanged until the reset

    // A rectangle of the same size only marks the window as placed.
    Shell_State.window.displayResetPending = false;
    Shell_State.window.windowPlaced = false;
    GR_Window_SetRectangle(10, 20, 640, 480);
    EXPECT_FALSE(Shell_State.window.displayResetPending);
    EXPECT_TRUE(Shell_State.window.windowPlaced);

    Shell_State.window.displayResetPending = false;
    GR_Window_SetFullscreen(true);
    EXPECT_TRUE(GR_Window_GetFullscreen());
    EXPECT_TRUE(Shell_State.window.displayResetPending);
}

TEST_F(WindowTest, ColourAndCaption) {
    GR_Window_SetColour(0x7F123456);
    EXPECT_EQ(Shell_State.window.colour, 0xFF123456u);
    EXPECT_EQ(GR_Window_GetColour(), 0x123456);
    GR_Window_SetColour(-1);
    EXPECT_EQ(GR_Window_GetColour(), 0xFFFFFF);

    char text[] = "first";
    GR_Window_SetCaption(text);
    std::strcpy(text, "later");
    EXPECT_STREQ(GR_Window_GetCaption(), "first");  // a copy is kept
    GR_Window_SetCaption(nullptr);
    EXPECT_STREQ(GR_Window_GetCaption(), "");
}

// A message box (show_message, a fatal report's box) carries the caption the
// game last gave its window, and none before it gave one.
TEST_F(WindowTest, MessageBoxesCarryTheWindowsCaption) {
    struct Captions : DialogProvider {
        void ShowMessage(const char* caption, const char*) override { shown.push_back(caption); }
        bool AskQuestion(const char*, const char*) override { return false; }
        void ShowFatal(const char*, const char*) override {}
        std::vector<std::string> shown;
    } captions;
    Dialog_SetProvider(&captions);
    MessageBox_Show("before");
    GR_Window_SetCaption("My Game");
    MessageBox_Show("during");
    GR_Window_SetCaption("Level 2");
    MessageBox_Show("after");
    Dialog_SetProvider(nullptr);
    EXPECT_EQ(captions.shown, (std::vector<std::string>{"", "My Game", "Level 2"}));
}

}  // namespace
