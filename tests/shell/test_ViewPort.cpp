// The view-port table and the window <-> room mappings: scaling, letterbox,
// truncation and ties-to-even rounding, the topmost port winning, rotation,
// and the degenerate sizes that must leave the outputs alone.
#include "shell/Graphics_ViewPort.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "support/TestShell.h"

#include <gtest/gtest.h>

namespace {

int32_t g_letterboxX = 0, g_letterboxY = 0;

struct Port {
    float portX, portY, portW, portH, viewX, viewY, viewW, viewH, angle;
};

// The current room as the ports ask for it: its screen scale alone. The
// program hands over the real room's (tested with the app's wiring).
struct Room {
    float screenScaleX = 1.0f, screenScaleY = 1.0f;
};
Room* g_room = nullptr;

class ViewPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_letterboxX = g_letterboxY = 0;
        g_room = nullptr;
        ShellHooks hooks = Test_ShellHooks();
        hooks.window.letterbox = [](int32_t* x, int32_t* y) {
            *x = g_letterboxX;
            *y = g_letterboxY;
        };
        hooks.window.screenScale = [](float* x, float* y) {
            if (g_room == nullptr) return;
            *x = g_room->screenScaleX;
            *y = g_room->screenScaleY;
        };
        Test_RestartShell(hooks);
        SetWindow(640, 480, 640, 480);
        Shell_State.input.game = {};
    }
    void TearDown() override {
        g_room = nullptr;
        delete room;
    }
    static void SetWindow(int32_t cw, int32_t ch, int32_t sw, int32_t sh) {
        Shell_State.window.clientWidth = cw;
        Shell_State.window.clientHeight = ch;
        Shell_State.window.screenWidth = sw;
        Shell_State.window.screenHeight = sh;
    }
    static void Set(int32_t slot, const Port& p) {
        GR_Window_SetViewPort(slot, p.portX, p.portY, p.portW, p.portH, p.viewX, p.viewY, p.viewW, p.viewH, p.angle,
                              -1);
    }
    void UseRoom(float fx, float fy) {
        delete room;
        room = new Room();
        room->screenScaleX = fx;
        room->screenScaleY = fy;
        g_room = room;
    }
    Room* room = nullptr;
};

TEST_F(ViewPortTest, EnabledCountFollowsSlotsAndIgnoresBadSlots) {
    const Port p{0, 0, 10, 10, 0, 0, 10, 10, 0};
    Set(3, p);
    Set(3, p);  // re-setting an enabled slot does not count twice
    Set(31, p);
    Set(32, p);
    Set(-1, p);
    EXPECT_EQ(Shell_State.viewPorts.count, 2);
    GR_Window_ClearViewPort(3);
    GR_Window_ClearViewPort(3);
    GR_Window_ClearViewPort(-1);
    GR_Window_ClearViewPort(40);
    EXPECT_EQ(Shell_State.viewPorts.count, 1);
    EXPECT_FALSE(Shell_State.viewPorts.slots[3].enabled);
    EXPECT_TRUE(Shell_State.viewPorts.slots[31].enabled);
    GR_Window_ClearViewPorts();
    EXPECT_EQ(Shell_State.viewPorts.count, 0);
    EXPECT_FALSE(Shell_State.viewPorts.slots[31].enabled);
}

TEST_F(ViewPortTest, WindowToRoomCases) {
    struct Case {
        const char* name;
        int32_t cw, ch, sw, sh, ox, oy;
        Port port;
        int32_t x, y, rx, ry;
    } cases[] = {
        {"identity", 640, 480, 640, 480, 0, 0, {0, 0, 640, 480, 0, 0, 640, 480, 0}, 100, 50, 100, 50},
        {"view offset, half-size view", 640, 480, 640, 480, 0, 0, {0, 0, 640, 480, 100, 200, 320, 240, 0},
         64, 48, 132, 224},
        // sx = 0.5: 50.5 and 25.5 truncate before the port is taken off.
        {"screen half the window truncates", 640, 480, 320, 240, 0, 0, {0, 0, 320, 240, 0, 0, 320, 240, 0},
         101, 51, 50, 25},
        // view x 0.5: 50.5 rounds to 50 and 51.5 to 52 (ties to even).
        {"ties to even (down)", 640, 480, 320, 240, 0, 0, {0, 0, 320, 240, 0.5f, 0.5f, 320, 240, 0}, 101, 101,
         50, 50},
        {"ties to even (up)", 640, 480, 320, 240, 0, 0, {0, 0, 320, 240, 0.5f, 0.5f, 320, 240, 0}, 103, 103, 52,
         52},
        // port x 10.9 counts as 10
        {"port position truncated", 640, 480, 640, 480, 0, 0, {10.9f, 20.9f, 640, 480, 0, 0, 640, 480, 0}, 110,
         120, 100, 100},
        // The letterbox offset changes the scale but is not taken off here.
        {"letterbox scales only", 800, 480, 640, 480, 80, 0, {0, 0, 640, 480, 0, 0, 640, 480, 0}, 180, 40, 180,
         40},
        {"angle 0.005 is no rotation", 640, 480, 640, 480, 0, 0, {0, 0, 200, 200, 0, 0, 200, 200, 0.005f}, 150,
         100, 150, 100},
        // Rotated 90 degrees: right of the port's centre is below the view's.
        {"angle 90", 640, 480, 640, 480, 0, 0, {0, 0, 200, 200, 0, 0, 200, 200, 90}, 150, 100, 100, 150},
        {"angle -90", 640, 480, 640, 480, 0, 0, {0, 0, 200, 200, 0, 0, 200, 200, -90}, 150, 100, 100, 50},
        {"angle 180 about the view centre", 640, 480, 640, 480, 0, 0, {0, 0, 200, 200, 300, 300, 200, 200, 180},
         20, 30, 480, 470},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetWindow(c.cw, c.ch, c.sw, c.sh);
        g_letterboxX = c.ox;
        g_letterboxY = c.oy;
        Set(0, c.port);
        int32_t rx = -7, ry = -7;
        GR_Window_WindowToRoom(0, c.x, c.y, &rx, &ry);
        EXPECT_EQ(rx, c.rx);
        EXPECT_EQ(ry, c.ry);
    }
}

TEST_F(ViewPortTest, WindowToRoomLeavesOutputsAloneWhenItCannotMap) {
    const Port good{0, 0, 640, 480, 0, 0, 640, 480, 0};
    struct Case {
        const char* name;
        int32_t slot;
        Port port;
        bool enable;
        int32_t cw, ox;
    } cases[] = {
        {"slot above 31", 32, good, true, 640, 0},
        {"negative slot", -1, good, true, 640, 0},
        {"disabled slot", 2, good, false, 640, 0},
        {"port width 0", 0, {0, 0, 0, 480, 0, 0, 640, 480, 0}, true, 640, 0},
        {"port height 0", 0, {0, 0, 640, 0, 0, 0, 640, 480, 0}, true, 640, 0},
        {"zero-width client", 0, good, true, 0, 0},
        {"letterbox eats the client", 0, good, true, 640, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GR_Window_ClearViewPorts();
        SetWindow(c.cw, 480, 640, 480);
        g_letterboxX = c.ox;
        if (c.enable) Set(c.slot, c.port);
        int32_t rx = 1234, ry = 5678;
        GR_Window_WindowToRoom(c.slot, 10, 10, &rx, &ry);
        EXPECT_EQ(rx, 1234);
        EXPECT_EQ(ry, 5678);
    }
}

TEST_F(ViewPortTest, RoomScreenScaleDividesTheWindowPoint) {
    Set(0, {0, 0, 640, 480, 0, 0, 640, 480, 0});
    UseRoom(2.0f, 4.0f);
    int32_t rx = 0, ry = 0;
    GR_Window_WindowToRoom(0, 100, 100, &rx, &ry);
    EXPECT_EQ(rx, 50);
    EXPECT_EQ(ry, 25);

    // A zero factor would divide by zero: nothing is mapped.
    room->screenScaleY = 0.0f;
    rx = ry = -3;
    GR_Window_WindowToRoom(0, 100, 100, &rx, &ry);
    EXPECT_EQ(rx, -3);
    EXPECT_EQ(ry, -3);
}

TEST_F(ViewPortTest, MouseToRoomWithoutViews) {
    int32_t rx = 0, ry = 0;
    GR_Window_MouseToRoom(100, 50, &rx, &ry);
    EXPECT_EQ(rx, 100);
    EXPECT_EQ(ry, 50);

    // The room's screen scale is not applied here.
    UseRoom(2.0f, 2.0f);
    SetWindow(640, 480, 1280, 960);
    GR_Window_MouseToRoom(100, 50, &rx, &ry);
    EXPECT_EQ(rx, 200);
    EXPECT_EQ(ry, 100);

    // Client x less the letterbox, scaled by screen width / image width:
    // (181 - 80) * 640 / 640 and (31 - 15) * 480 / 450 = 17.07 truncated.
    SetWindow(800, 480, 640, 480);
    g_letterboxX = 80;
    g_letterboxY = 15;
    GR_Window_MouseToRoom(181, 31, &rx, &ry);
    EXPECT_EQ(rx, 101);
    EXPECT_EQ(ry, 17);

    // An image of no size maps nothing.
    SetWindow(160, 480, 640, 480);
    rx = ry = 99;
    GR_Window_MouseToRoom(10, 10, &rx, &ry);
    EXPECT_EQ(rx, 99);
    EXPECT_EQ(ry, 99);
}

TEST_F(ViewPortTest, MouseToRoomHigherSlotWinsThenLowestSlotIsTheFallback) {
    Set(0, {0, 0, 640, 480, 0, 0, 640, 480, 0});
    Set(5, {0, 0, 320, 240, 1000, 1000, 320, 240, 0});
    int32_t rx = 0, ry = 0;
    GR_Window_MouseToRoom(10, 20, &rx, &ry);
    EXPECT_EQ(rx, 1010);
    EXPECT_EQ(ry, 1020);
    // Outside slot 5's port: slot 5 maps it outside its view, slot 0 takes it.
    GR_Window_MouseToRoom(400, 300, &rx, &ry);
    EXPECT_EQ(rx, 400);
    EXPECT_EQ(ry, 300);

    // No view contains the point: the lowest enabled slot's answer stands.
    Set(0, {0, 0, 100, 100, 0, 0, 100, 100, 0});
    GR_Window_MouseToRoom(400, 300, &rx, &ry);
    EXPECT_EQ(rx, 400);
    EXPECT_EQ(ry, 300);

    // The view rectangle is half open: a point on its right edge falls
    // through to the slot below.
    GR_Window_ClearViewPorts();
    Set(0, {0, 0, 640, 480, 1000, 1000, 640, 480, 0});
    Set(1, {0, 0, 100, 100, 0, 0, 100, 100, 0});
    GR_Window_MouseToRoom(0, 50, &rx, &ry);
    EXPECT_EQ(rx, 0);
    GR_Window_MouseToRoom(99, 50, &rx, &ry);
    EXPECT_EQ(rx, 99);
    GR_Window_MouseToRoom(100, 50, &rx, &ry);
    EXPECT_EQ(rx, 1100);
}

TEST_F(ViewPortTest, MouseToRoomTakesOffTheLetterboxBeforeThePort) {
    SetWindow(800, 480, 640, 480);
    g_letterboxX = 80;
    Set(0, {0, 0, 640, 480, 0, 0, 640, 480, 0});
    Shell_State.input.game.mouseX = Shell_State.input.game.deviceX[0] = 180;
    Shell_State.input.game.mouseY = Shell_State.input.game.deviceY[0] = 40;
    EXPECT_EQ(GR_Window_DeviceMouseX(0), 100);
    EXPECT_EQ(GR_Window_DeviceMouseY(0), 40);
    // The view mouse does not take the letterbox off first.
    EXPECT_EQ(GR_Window_ViewMouseGetX(0), 180);
    EXPECT_EQ(GR_Window_ViewMouseGetY(0), 40);
    EXPECT_EQ(GR_Window_ViewMouseGetX(1), 0);  // disabled slot

    Shell_State.input.game.deviceX[3] = 300;
    Shell_State.input.game.deviceY[3] = 20;
    EXPECT_EQ(GR_Window_DeviceMouseX(3), 220);
    EXPECT_EQ(GR_Window_DeviceMouseY(3), 20);
    EXPECT_EQ(GR_Window_DeviceMouseX(5), 0);
    EXPECT_EQ(GR_Window_DeviceMouseY(-1), 0);
}

TEST_F(ViewPortTest, RoomToScreenCases) {
    struct Case {
        const char* name;
        int32_t slot;
        bool enable;
        Port port;
        float rx, ry;
        int32_t x, y;
    } cases[] = {
        {"disabled slot gives the rounded input", 0, false, {0, 0, 640, 480, 0, 0, 640, 480, 0}, 2.5f, 3.5f, 2, 4},
        {"slot above 31", 40, true, {0, 0, 640, 480, 0, 0, 640, 480, 0}, -2.5f, 7.49f, -2, 7},
        {"negative slot", -1, true, {0, 0, 640, 480, 0, 0, 640, 480, 0}, 1.5f, 0.5f, 2, 0},
        {"view width 0", 0, true, {0, 0, 640, 480, 0, 0, 0, 480, 0}, 10.5f, 11.5f, 10, 12},
        {"view height 0", 0, true, {0, 0, 640, 480, 0, 0, 640, 0, 0}, 10.5f, 11.5f, 10, 12},
        {"port scaled and placed", 0, true, {100, 50, 320, 240, 0, 0, 640, 480, 0}, 320, 240, 260, 170},
        {"view offset", 0, true, {0, 0, 640, 480, 100, 200, 640, 480, 0}, 150.5f, 260, 50, 60},
        {"angle 0.005 is no rotation", 0, true, {0, 0, 200, 200, 0, 0, 200, 200, 0.005f}, 150, 100, 150, 100},
        // The inverse of the window mapping's 90 degrees.
        {"angle 90", 0, true, {0, 0, 200, 200, 0, 0, 200, 200, 90}, 100, 150, 150, 100},
        {"angle 90, right of centre", 0, true, {0, 0, 200, 200, 0, 0, 200, 200, 90}, 150, 100, 100, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GR_Window_ClearViewPorts();
        if (c.enable) Set(c.slot, c.port);
        int32_t x = -99, y = -99;
        GR_Window_RoomToScreen(c.slot, c.rx, c.ry, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST_F(ViewPortTest, WindowAndRoomMappingsAreInverse) {
    // A scaled, rotated port: screen -> room -> screen comes back within a pixel.
    Set(2, {40, 30, 400, 300, 500, 700, 200, 150, 30});
    for (int32_t x = 50; x < 440; x += 37) {
        for (int32_t y = 40; y < 330; y += 29) {
            int32_t rx = 0, ry = 0, sx = 0, sy = 0;
            GR_Window_WindowToRoom(2, x, y, &rx, &ry);
            GR_Window_RoomToScreen(2, float(rx), float(ry), &sx, &sy);
            EXPECT_NEAR(sx, x, 2) << x << "," << y;
            EXPECT_NEAR(sy, y, 2) << x << "," << y;
        }
    }
}

}  // namespace
