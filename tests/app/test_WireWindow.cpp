// The window and the view ports read the game through the app's wiring: the
// header's flags and caption when the window is made, the options' Alt+Enter
// switch, and the current room's screen scale in the window-to-room mapping.
#include "app/App_WireParts.h"
#include "game/Header.h"
#include "game/Options.h"
#include "shell/Graphics_ViewPort.h"
#include "shell/Graphics_Window.h"
#include "shell/Shell_State.h"
#include "support/TestShell.h"
#include "world/Room.h"

#include <gtest/gtest.h>

namespace {

// Calls the app's window hooks through the shell's own hook table, with the values they read set
// directly in the global game and world state. The fixture restarts the shell with those hooks
// before each test. Two tests call a hook straight from the table; the third goes through the view
// port mapping. A room made by a test stays in the world state until teardown deletes it.
class WireWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ShellHooks hooks = Test_ShellHooks();
        hooks.window = App_GRWindowHooks();
        Test_RestartShell(hooks);
    }
    void TearDown() override {
        delete World_State.room.current;  // clears it
    }
};

TEST_F(WireWindow, TheWindowStartsWithTheHeadersFlagsAndCaption) {
    struct Case {
        uint32_t flags;
        bool fullscreen, resizable, showCursor;
    } cases[] = {
        {0, false, false, false},
        {HEADER_FULLSCREEN, true, false, false},
        {HEADER_RESIZABLE, false, true, false},
        {HEADER_SHOW_CURSOR, false, false, true},
        {HEADER_FULLSCREEN | HEADER_RESIZABLE | HEADER_SHOW_CURSOR, true, true, true},
    };
    Game_State.header.caption = "Caption";
    for (const Case& c : cases) {
        Game_State.header.flags = c.flags;
        // A fresh zeroed start for each case keeps a flag set by an earlier case from passing for
        // this one.
        GRWindowStart start{};
        ASSERT_TRUE(Shell_State.hooks.window.start.Plugged());
        Shell_State.hooks.window.start(&start);
        EXPECT_EQ(start.fullscreen, c.fullscreen) << c.flags;
        EXPECT_EQ(start.resizable, c.resizable) << c.flags;
        EXPECT_EQ(start.showCursor, c.showCursor) << c.flags;
        EXPECT_STREQ(start.caption, "Caption");
    }
}

TEST_F(WireWindow, AltEnterFollowsTheGamesOptions) {
    ASSERT_TRUE(Shell_State.hooks.window.altEnterSwitches.Plugged());
    Game_State.options.altEnterSwitches = false;
    EXPECT_FALSE(Shell_State.hooks.window.altEnterSwitches());
    Game_State.options.altEnterSwitches = true;
    // Asked again after the option changed, so an answer remembered from the first call would fail
    // here.
    EXPECT_TRUE(Shell_State.hooks.window.altEnterSwitches());
}

TEST_F(WireWindow, TheCurrentRoomsScreenScaleDividesTheWindowPoint) {
    Shell_State.window.clientWidth = Shell_State.window.screenWidth = 640;
    Shell_State.window.clientHeight = Shell_State.window.screenHeight = 480;
    GR_Window_ClearViewPorts();
    // Everything is 640 by 480, so the mapping is one to one and only the room's scale can move
    // the point.
    GR_Window_SetViewPort(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, -1);
    int32_t rx = 0, ry = 0;
    GR_Window_WindowToRoom(0, 100, 100, &rx, &ry);  // no room: no scale
    EXPECT_EQ(rx, 100);
    EXPECT_EQ(ry, 100);

    World_State.room.current = new CGameRoom();
    World_State.room.current->screenScaleX = 2.0f;
    World_State.room.current->screenScaleY = 4.0f;
    // The two scales differ so that swapped axes would show: 100 / 2 = 50 and 100 / 4 = 25.
    GR_Window_WindowToRoom(0, 100, 100, &rx, &ry);
    EXPECT_EQ(rx, 50);
    EXPECT_EQ(ry, 25);
}

}  // namespace
