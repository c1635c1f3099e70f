// The keyboard and mouse stages of the frame: which events run for the
// input of a frame, in which order, and for which instances.
#include "game/Sprite.h"
#include "host/pad/HostPad.h"
#include "support/VirtualPads.h"
#include "game/Sprite_Main.h"
#include "script/Code_Error.h"
#include "world/Event.h"
#include "shell/Shell_State.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Instance.h"

#include <gtest/gtest.h>

#include "world/RunFixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each test queues input, runs one stage through Stage, and compares what the handlers wrote here
// with the exact list it expects, so order and repeats count as much as content. Event code calls
// back into F_Log and F_Spawn, which have no other way to report. Stage empties the log before
// each run, and SetUp resets it because it outlives the fixture.
std::vector<std::string> g_log;
// Object that the next F_Spawn call is to create; below zero the call does nothing. A test arms it
// just before the stage it wants a spawn in.
int32_t g_spawnObject = -1;

// Writes type:number@id, so "5:65@200001" is event type 5, number 65, run for instance 200001. The
// id is -1 when there is no self.
void F_Log(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) {
    g_log.push_back(std::to_string(Script_State.event.type) + ":" + std::to_string(Script_State.event.number) + "@" +
                    std::to_string(self ? self->i_id : -1));
}
void F_Spawn(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    if (g_spawnObject < 0) return;
    const int32_t object = g_spawnObject;
    // Disarmed before the creation, so one arming gives one instance however many handlers call
    // this during the stage.
    g_spawnObject = -1;
    CGameInstance* made = Run_CreateInstance(object, 500, 500);
    g_log.push_back("spawn@" + std::to_string(made ? made->i_id : -1));
}

class RunInput : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        Add("kbm_log", F_Log);
        Add("kbm_spawn", F_Spawn);
        World_State.room.current = new CGameRoom();
        Room_SetLastInstanceID(200000);
        // The mouse stage runs no events while this is false, as the end of the mouse button test
        // shows.
        World_State.run.windowVisible = true;
        // Window, game screen and room the same size, no view ports (a fresh
        // engine has none): the window position is the room position.
        Shell_State.window.clientWidth = Shell_State.window.screenWidth = 640;
        Shell_State.window.clientHeight = Shell_State.window.screenHeight = 480;
        IO_Init();
        IO_StartFrame();  // the first frame takes the game side as it stands
        g_log.clear();
        g_spawnObject = -1;
    }
    void TearDown() override {
        IO_End();
        delete World_State.room.current;
        RunFixture::TearDown();
    }

    static void Give(int32_t object, int32_t kind, int32_t sub, const char* text = "kbm_log();") {
        GiveEvent(object, kind, sub, text);
    }
    // Builds the instance by hand instead of through Run_CreateInstance, so it must itself join
    // the room's active list and the id lookup. The tests call Object_Lists_Build after giving
    // events and before this. A sprite of -1 leaves the instance with no sprite set, which is
    // enough for events that don't ask what is under the mouse.
    CGameInstance* Spawn(int32_t object, float x, float y, int32_t sprite = -1) {
        auto* instance = new CGameInstance(x, y, Room_NextInstanceID(), object, true);
        World_State.room.current->activeList.Append(instance);
        Instance_Add(instance);
        if (sprite >= 0) instance->SetSprite(sprite);
        return instance;
    }
    // 64 opaque white pixels make one 8 by 8 image, so an instance at x 10 covers 10 to 17. The
    // mouse tests choose their positions from this.
    static int32_t Square() {
        std::vector<uint32_t> px(64, 0xFFFFFFFFu);
        const int32_t index = Sprite_AddEmpty();
        EXPECT_TRUE(Sprite_Get(index)->LoadFromImage(px.data(), 8, 8, 1, false, true, false, 0, 0, true));
        return index;
    }
    // One frame of input, then only the stage under test.
    static std::vector<std::string> Stage(const std::function<void()>& messages, void (*stage)()) {
        messages();
        IO_StartFrame();
        g_log.clear();
        stage();
        return g_log;
    }
    static std::string At(const CGameInstance* in) { return "@" + std::to_string(in->i_id); }
};

using Log = std::vector<std::string>;

TEST_F(RunInput, KeyboardStageRunsKeyEventsInKeyOrderThenTheNoAndAnyKeyEvents) {
    const int32_t o = Object_Add();
    for (int32_t kind : {EVENT_KEYBOARD, EVENT_KEYPRESS, EVENT_KEYRELEASE})
        for (int32_t sub : {0, 1, 65, 66}) Give(o, kind, sub);
    Object_Lists_Build();
    const std::string me = At(Spawn(o, 0, 0));
    auto expect = [&](std::initializer_list<const char*> events) {
        Log log;
        for (const char* e : events) log.push_back(e + me);
        return log;
    };
    // The rows share one keyboard and depend on their order: B, pressed in the fourth row, is
    // released in the fifth. Within a row the keys go in ascending code, each with held, pressed,
    // then released, so 10:65 comes before 5:66.
    struct Case {
        const char* name;
        std::function<void()> messages;
        Log expected;
    } cases[] = {
        {"nothing", [] {}, expect({"5:0", "9:0", "10:0"})},
        {"A pressed", [] { IO_OnKeyDown(65, false); }, expect({"5:65", "9:65", "5:1", "9:1", "10:0"})},
        {"A held on", [] { IO_OnKeyDown(65, true); }, expect({"5:65", "5:1", "9:0", "10:0"})},
        {"A released, B pressed", [] { IO_OnKeyUp(65); IO_OnKeyDown(66, false); },
         expect({"10:65", "5:66", "9:66", "5:1", "9:1", "10:1"})},
        {"B up, A down and up between frames", [] { IO_OnKeyUp(66); IO_OnKeyDown(65, false); IO_OnKeyUp(65); },
         expect({"5:65", "9:65", "10:65", "10:66", "5:1", "9:1", "10:1"})},
        // Codes below 8 have no keyboard events of their own.
        {"code 1 held", [] { IO_OnKeyDown(1, false); }, expect({"5:0", "9:0", "10:0"})},
    };
    for (const Case& c : cases) EXPECT_EQ(Stage(c.messages, Run_HandleKeys), c.expected) << c.name;
}

TEST_F(RunInput, KeyEventsOfAChildObjectRunOnceThroughItsParent) {
    const int32_t parent = Object_Add();
    const int32_t child = Object_Add();
    Object_SetParent(child, parent);
    // Only the parent gets the event. A stage that visited the child both as family of the parent
    // and on its own would log it twice.
    Give(parent, EVENT_KEYPRESS, 32);
    Object_Lists_Build();
    const CGameInstance* p = Spawn(parent, 0, 0);
    const CGameInstance* c = Spawn(child, 0, 0);
    EXPECT_EQ(Stage([] { IO_OnKeyDown(32, false); }, Run_HandleKeys), (Log{"9:32" + At(p), "9:32" + At(c)}));
}

TEST_F(RunInput, MouseButtonEventsReachTheInstanceUnderTheMouseAndGlobalOnesReachAll) {
    const int32_t sprite = Square();
    const int32_t o = Object_Add();
    // 0, 3, 4 and 7 need the mouse over the instance. 50, 53 and 56 run for all, and so do 12 and
    // 13 despite their low numbers.
    for (int32_t sub : {0, 3, 4, 7, 12, 13, 50, 53, 56}) Give(o, EVENT_MOUSE, sub);
    Object_Lists_Build();
    const std::string a = At(Spawn(o, 10, 10, sprite));
    const std::string b = At(Spawn(o, 100, 100, sprite));
    const Log pressed = Stage([] { IO_OnMouseMove(12, 12); IO_OnButtonDown(1); }, Run_HandleMouse);
    EXPECT_EQ(pressed, (Log{"6:0" + a, "6:50" + a, "6:50" + b, "6:4" + a, "6:12" + a, "6:12" + b, "6:53" + a,
                            "6:53" + b}));
    // The mouse has not moved from 12,12, so it is still over the first square. Number 3 runs here
    // because no button is held any more.
    const Log released = Stage([] { IO_OnButtonUp(1); }, Run_HandleMouse);
    EXPECT_EQ(released, (Log{"6:3" + a, "6:7" + a, "6:13" + a, "6:13" + b, "6:56" + a, "6:56" + b}));
    const Log away = Stage([] { IO_OnMouseMove(50, 50); }, Run_HandleMouse);
    EXPECT_EQ(away, Log{}) << "no button and over nothing";

    // The same move and press logged eight events above, so the empty log comes from the window
    // alone.
    World_State.run.windowVisible = false;
    EXPECT_EQ(Stage([] { IO_OnMouseMove(12, 12); IO_OnButtonDown(1); }, Run_HandleMouse), Log{});
}

TEST_F(RunInput, RightAndMiddleButtonsAndTheWheel) {
    const int32_t sprite = Square();
    const int32_t o = Object_Add();
    for (int32_t sub : {1, 2, 5, 6, 8, 9, 51, 52, 54, 55, 57, 58, 60, 61}) Give(o, EVENT_MOUSE, sub);
    Object_Lists_Build();
    // No message moves the mouse in this test. The square sits in the room's corner, covering 0 to
    // 7, to lie under a mouse at 0,0.
    const std::string a = At(Spawn(o, 0, 0, sprite));
    // Button 3 goes down before 2, yet the log has held events first, then pressed ones, then the
    // wheel. A press counts as held in its own frame.
    EXPECT_EQ(Stage([] { IO_OnButtonDown(3); IO_OnButtonDown(2); IO_OnWheelDown(); }, Run_HandleMouse),
              (Log{"6:1" + a, "6:51" + a, "6:2" + a, "6:52" + a, "6:5" + a, "6:54" + a, "6:6" + a, "6:55" + a,
                   "6:61" + a}));
    EXPECT_EQ(Stage([] { IO_OnButtonUp(2); IO_OnButtonUp(3); IO_OnWheelUp(); }, Run_HandleMouse),
              (Log{"6:8" + a, "6:57" + a, "6:9" + a, "6:58" + a, "6:60" + a}));
}

TEST_F(RunInput, EnterAndLeaveCompareThisFrameWithTheLast) {
    const int32_t sprite = Square();
    const int32_t o = Object_Add();
    Give(o, EVENT_MOUSE, 10);
    Give(o, EVENT_MOUSE, 11);
    Object_Lists_Build();
    const std::string a = At(Spawn(o, 10, 10, sprite));
    // The squares cover x 10 to 17 and 16 to 23, so they overlap at 16 and 17.
    const std::string b = At(Spawn(o, 16, 10, sprite));
    // Each row is judged against the position of the row before. At 20 the mouse has left the
    // first square but is still on the second, so only 6:11 of the first runs.
    struct Case {
        int32_t x, y;
        Log expected;
    } cases[] = {
        {50, 50, {}},  // the first call also forgets where earlier tests left the mouse
        {50, 50, {}},
        {11, 11, {"6:10" + a}},
        {12, 12, {}},
        {16, 12, {"6:10" + b}},  // over both now
        {20, 12, {"6:11" + a}},
        {50, 50, {"6:11" + b}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Log log = Stage([&] { IO_OnMouseMove(c.x, c.y); }, Run_HandleMouse);
        if (i > 0) {
            EXPECT_EQ(log, c.expected) << c.x << "," << c.y;
        }
    }
}

TEST_F(RunInput, EachObjectOfAMouseEventTakesAFreshPassValue) {
    // An instance made by the event of an earlier object takes part when its
    // own object comes later in the list, unlike in a keyboard pass.
    const int32_t maker = Object_Add();
    const int32_t made = Object_Add();
    Give(maker, EVENT_MOUSE, 50, "kbm_log(); kbm_spawn();");
    Give(made, EVENT_MOUSE, 50);
    Give(maker, EVENT_KEYBOARD, 65, "kbm_log(); kbm_spawn();");
    Give(made, EVENT_KEYBOARD, 65);
    Object_Lists_Build();
    const CGameInstance* first = Spawn(maker, 0, 0);

    g_spawnObject = made;
    const Log mouse = Stage([] { IO_OnButtonDown(1); }, Run_HandleMouse);
    ASSERT_EQ(mouse.size(), 3u);
    // The new id isn't known beforehand, so it is cut from "spawn@id" together with its @ sign.
    const std::string spawned = mouse[1].substr(mouse[1].find('@'));
    EXPECT_EQ(mouse, (Log{"6:50" + At(first), "spawn" + spawned, "6:50" + spawned}));

    // Armed again, since the mouse stage used up the first arming.
    g_spawnObject = made;
    const Log keys = Stage([] { IO_OnKeyDown(65, false); }, Run_HandleKeys);
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[0], "5:65" + At(first));
    EXPECT_EQ(keys[1].substr(0, 6), "spawn@");
    // The instance made in the mouse stage takes part; the new one does not.
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[2], "5:65" + spawned);
}

TEST_F(RunInput, JoystickStageRunsDirectionAndButtonEventsOfBothSticksInOrder) {
    HostPad_Init();
    if (!HostPad_Backend()->Available()) {
        // The skip leaves the test at once, so the pads are shut down before it.
        HostPad_Shutdown();
        GTEST_SKIP() << "SDL's joystick subsystems do not start here";
    }
    const int32_t o = Object_Add();
    // In the table the first stick's directions are 16 to 19 and its button b is 21 + b; the
    // second's are 31 to 34 and 36 + b, so its button 7 gives 43. 20, 29, 30 and 35 have handlers
    // too and must stay silent.
    for (int32_t sub = 16; sub <= 43; ++sub) Give(o, EVENT_MOUSE, sub);
    Object_Lists_Build();
    const std::string me = At(Spawn(o, 0, 0));
    EXPECT_EQ(Stage([] {}, Run_HandleJoystick), Log{}) << "no joystick attached";

    const int32_t one = VirtualPad_AttachJoystick(2, 8, 0);
    const int32_t two = VirtualPad_AttachJoystick(2, 8, 0);
    ASSERT_GE(one, 0);
    ASSERT_GE(two, 0);
    // SDL's axis value v reads as the position v + 32768: -12768 is 20000 and
    // 11232 is 44000, the last positions that give no direction.
    struct Case {
        const char* name;
        int16_t x1, y1, x2, y2;
        std::vector<int32_t> buttons1, buttons2;  // SDL's indices, from 0
        std::vector<const char*> events;
    } cases[] = {
        {"centred, nothing held", 0, 0, 0, 0, {}, {}, {}},
        {"on the edges", -12768, 11232, 11232, -12768, {}, {}, {}},
        {"just past them", -12769, 11233, 11233, -12769, {}, {}, {"6:16", "6:19", "6:32", "6:33"}},
        {"far corners and buttons", 32767, -32768, -32768, 32767, {0, 7}, {2},
         {"6:17", "6:18", "6:21", "6:28", "6:31", "6:34", "6:38"}},
        {"second stick's last button", 0, 0, 0, 0, {}, {7}, {"6:43"}},
    };
    auto held = [](const std::vector<int32_t>& list, int32_t b) {
        return std::find(list.begin(), list.end(), b) != list.end();
    };
    for (const Case& c : cases) {
        VirtualPad_SetAxis(one, 0, c.x1);
        VirtualPad_SetAxis(one, 1, c.y1);
        VirtualPad_SetAxis(two, 0, c.x2);
        VirtualPad_SetAxis(two, 1, c.y2);
        // Every axis and button is set in each row, released ones included, so nothing carries
        // over from the row before.
        for (int32_t b = 0; b < 8; ++b) {
            VirtualPad_SetButton(one, b, held(c.buttons1, b));
            VirtualPad_SetButton(two, b, held(c.buttons2, b));
        }
        Log expected;
        for (const char* e : c.events) expected.push_back(e + me);
        // The pads were set directly, so there are no messages to pass.
        EXPECT_EQ(Stage([] {}, Run_HandleJoystick), expected) << c.name;
    }
    VirtualPad_Detach(two);
    VirtualPad_Detach(one);
    HostPad_Shutdown();
}

}  // namespace
