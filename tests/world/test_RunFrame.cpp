// The frame: stage order, alarms, the stamp that keeps new instances out of
// the pass that made them, the early end on a pending room change, instances
// freed in the middle of a pass, collisions and the frame timing.
#include "base/Console.h"
#include "base/Timing.h"
#include "game/Options.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "game/TimeLine.h"
#include "script/Code_Error.h"
#include "script/Code_Exit.h"
#include "script/Code_Function.h"
#include "world/Event.h"
#include "script/Variable_Main.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "shell/Profiler.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Room_Draw.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Instance.h"
#include "world/Run_Room.h"

#include "support/ProgramHooks.h"

#include "support/TestGame.h"

#include <gtest/gtest.h>

#include "world/RunFixture.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;
int32_t g_victim = -1;
int32_t g_spawnObject = -1;
int64_t g_clock = 0;

void Note(const std::string& text) { g_log.push_back(text); }

// The stages of other layers the test watches, and whether the window is
// frozen.
std::set<std::string> g_watched;
bool g_frozen = false;
void Stage(const char* name) {
    if (g_watched.count(name)) Note(name);
}

void F_Log(CValue*, CGameInstance* self, CGameInstance* other, int32_t, CValue*) {
    std::string line = std::to_string(Script_State.event.type) + ":" + std::to_string(Script_State.event.number) + "@" +
                       std::to_string(self ? self->i_id : -1);
    if (other && other != self) line += "/" + std::to_string(other->i_id);
    Note(line);
}
void F_Goto(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) { World_State.run.newRoom = 0; }
// What a built-in that frees an instance outright would do.
void F_Free(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    delete Instance_Find(g_victim);
    g_victim = -1;
}
void F_Spawn(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    if (g_spawnObject < 0) return;
    const int32_t object = g_spawnObject;
    g_spawnObject = -1;
    CGameInstance* made = Run_CreateInstance(object, 0, 0);
    Note("spawn@" + std::to_string(made ? made->i_id : -1));
}

// Sets the parent of g_child to g_parent, as object_set_parent does.
int32_t g_child = -1;
int32_t g_parent = -1;
void F_Adopt(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    Object_SetParent(g_child, g_parent);
    Object_Lists_Build();
}

class RunFrame : public RunFixture {
protected:
    // The frame's time is read on the test's clock.
    void Configure(QuillmereSettings& settings) override {
        settings.timing = {[] { return g_clock; }, [](uint32_t) {}};
    }
    void SetUp() override {
        RunFixture::SetUp();
        Add("rf_log", F_Log);
        Add("rf_goto", F_Goto);
        Add("rf_free", F_Free);
        Add("rf_spawn", F_Spawn);
        Add("rf_adopt", F_Adopt);
        g_watched.clear();
        g_frozen = false;
        Test_RestartWorld(Hooks(), Stages());
        World_State.room.current = new CGameRoom();
        Room_SetLastInstanceID(100000);
        IO_Clear();
        g_log.clear();
        g_victim = -1;
        g_spawnObject = -1;
        g_clock = 1000;
        Timing_Init();
    }
    void TearDown() override {
        delete World_State.room.current;
        RunFixture::TearDown();
    }

    // The frame's stages of other layers note their names when the test
    // watches them, and do nothing otherwise.
    virtual WorldHooks Hooks() {
        WorldHooks hooks = App_WorldHooks();
        hooks.frame = Test_WorldHooks().frame;
        hooks.frame.platformTick = [] { Stage("tick"); };
        hooks.frame.services = [] { Stage("services"); };
        hooks.frame.particles = [] { Stage("particles"); };
        return hooks;
    }
    // The world's own stages stand in the same way.
    static WorldStages WatchedStages() {
        WorldStages stages = Test_DevicelessStages();
        stages.frozen = [] { return g_frozen; };
        stages.timeLines = [] { Stage("timelines"); };
        stages.joystick = [] { Stage("joystick"); };
        stages.async = [] { Stage("async"); };
        stages.draw = [] { Stage("draw"); };
        stages.scroll = [] { Stage("scroll"); };
        return stages;
    }
    virtual const WorldStages* Stages() {
        static const WorldStages stages = WatchedStages();
        return &stages;
    }
    static void Watch(std::initializer_list<const char*> stages) { g_watched.insert(stages.begin(), stages.end()); }
    static int32_t MakeObject() { return Object_Add(); }
    static void Give(int32_t object, int32_t kind, int32_t sub, const char* text = "rf_log();") {
        GiveEvent(object, kind, sub, text);
    }
    CGameInstance* Spawn(int32_t object, float x = 10, float y = 10) {
        auto* instance = new CGameInstance(x, y, Room_NextInstanceID(), object, true);
        World_State.room.current->activeList.Append(instance);
        Instance_Add(instance);
        return instance;
    }
    static int32_t SolidSquare() {
        std::vector<uint32_t> px(64, 0xFFFFFFFFu);
        const int32_t index = Sprite_AddEmpty();
        EXPECT_TRUE(Sprite_Get(index)->LoadFromImage(px.data(), 8, 8, 1, false, true, false, 0, 0, true));
        return index;
    }
    static std::string Id(const CGameInstance* in) { return std::to_string(in->i_id); }
};

TEST_F(RunFrame, StagesRunInTheirFixedOrderAndTheFrameIsCounted) {
    const int32_t o = MakeObject();
    for (auto [kind, sub] : std::vector<std::pair<int32_t, int32_t>>{
             {EVENT_OTHER, 7}, {EVENT_STEP, 1}, {EVENT_ALARM, 0}, {EVENT_STEP, 0},
             {EVENT_OTHER, 0}, {EVENT_OTHER, 1}, {EVENT_STEP, 2}, {EVENT_KEYBOARD, 65}, {EVENT_MOUSE, 50}})
        Give(o, kind, sub);
    Object_Lists_Build();
    CGameInstance* in = Spawn(o, -50, 10);  // no sprite: a point outside the room
    in->SetAlarm(0, 1);
    // Input of the window side reaches this frame's keyboard and mouse stages.
    IO_OnKeyDown(65, false);
    IO_OnButtonDown(1);
    // No instance runs a time line.
    Watch({"tick", "services", "joystick", "async", "particles", "draw", "scroll", "timelines"});
    Run_DoFrame();
    const std::string me = "@" + Id(in);
    const std::vector<std::string> expected = {
        "tick", "7:7" + me, "3:1" + me, "services", "2:0" + me, "5:65" + me, "joystick", "6:50" + me, "3:0" + me,
        "7:0" + me, "7:1" + me, "async", "3:2" + me, "particles", "draw", "scroll"};
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(World_State.frame.frameCounter, 1);

    // Without automatic drawing the draw hook is left out, the rest runs.
    g_log.clear();
    World_State.frame.autoDraw = false;
    in->i_timelinerunning = true;
    Run_DoFrame();
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "draw"), 0);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "timelines"), 1);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "2:0" + me), 0);  // alarm 0 went to -1
    EXPECT_EQ(World_State.frame.frameCounter, 2);
}

TEST_F(RunFrame, AnimationEndEventsSeeTheInstancesOfThePassAsTheyWereAtItsStart) {
    // A one-frame sprite at speed 1 ends its animation every frame. The
    // second instance's event frees the third and makes a new one: the
    // freed one is skipped, the new one waits for the next frame.
    const int32_t o = MakeObject();
    Object_Find(o)->sprite = SolidSquare();
    Give(o, EVENT_OTHER, 7, "rf_log(); rf_free(); rf_spawn();");
    Object_Lists_Build();
    CGameInstance* still = Spawn(o);
    still->i_imagespeed = 0;
    CGameInstance* first = Spawn(o);
    CGameInstance* victim = Spawn(o);
    CGameInstance* last = Spawn(o);
    for (CGameInstance* in : {first, victim, last}) in->i_imagespeed = 1;
    g_victim = victim->i_id;
    g_spawnObject = o;
    Run_DoFrame();
    const std::string made = std::to_string(last->i_id + 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"7:7@" + Id(first), "spawn@" + made, "7:7@" + Id(last)}));
    EXPECT_EQ(still->i_imageindex, 0.0f);
    EXPECT_EQ(last->i_imageindex, 0.0f) << "wrapped round its one frame";
}

TEST_F(RunFrame, FrozenWindowReadsInputButRunsNothing) {
    const int32_t o = MakeObject();
    Give(o, EVENT_STEP, 0);
    Object_Lists_Build();
    Spawn(o);
    IO_OnKeyDown(65, false);
    Watch({"tick"});
    g_frozen = true;
    Run_DoFrame();
    EXPECT_EQ(g_log, std::vector<std::string>{"tick"});
    EXPECT_TRUE(IO_KeyPressed(65));
    EXPECT_EQ(World_State.frame.frameCounter, 0);
}

TEST_F(RunFrame, AlarmsCountDownOnlyWhereTheObjectHasTheEvent) {
    const int32_t withAlarm = MakeObject();
    const int32_t without = MakeObject();
    Give(withAlarm, EVENT_ALARM, 3);
    Object_Lists_Build();
    struct Case {
        int32_t start;
        int32_t firesInFrame;  // 0: never within four frames
        int32_t after4;
    };
    const std::vector<Case> cases = {{1, 1, -1}, {0, 0, -1}, {3, 3, -1}, {-1, 0, -1}, {6, 0, 2}};
    std::vector<CGameInstance*> made;
    for (const Case& c : cases) {
        made.push_back(Spawn(withAlarm));
        made.back()->SetAlarm(3, c.start);
    }
    CGameInstance* idle = Spawn(without);
    idle->SetAlarm(3, 5);
    for (int32_t frame = 1; frame <= 4; ++frame) {
        g_log.clear();
        Run_DoFrame();
        for (size_t i = 0; i < cases.size(); ++i) {
            const bool fired = std::count(g_log.begin(), g_log.end(), "2:3@" + Id(made[i])) == 1;
            EXPECT_EQ(fired, cases[i].firesInFrame == frame) << "case " << i << " frame " << frame;
        }
    }
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(made[i]->GetAlarm(3), cases[i].after4) << "case " << i;
    EXPECT_EQ(idle->GetAlarm(3), 5);
}

TEST_F(RunFrame, RoomChangeInBeginStepEndsTheFrameAtOnce) {
    const int32_t o = MakeObject();
    Give(o, EVENT_STEP, 1, "rf_log(); rf_goto();");
    Give(o, EVENT_ALARM, 0);
    Give(o, EVENT_KEYBOARD, 0);
    Give(o, EVENT_STEP, 0);
    Give(o, EVENT_STEP, 2);
    Object_Lists_Build();
    CGameInstance* in = Spawn(o);
    in->SetAlarm(0, 1);
    CGameInstance* doomed = Spawn(o);
    doomed->i_marked = true;
    const int32_t doomedId = doomed->i_id;
    Watch({"draw"});
    Run_DoFrame();
    EXPECT_EQ(g_log, std::vector<std::string>{"3:1@" + Id(in)});
    EXPECT_EQ(World_State.run.newRoom, 0);
    EXPECT_EQ(World_State.frame.frameCounter, 0);
    EXPECT_EQ(in->GetAlarm(0), 1);  // the alarm stage never ran
    EXPECT_NE(Instance_Find(doomedId), nullptr);  // nor the removal stage
}

// A frame that ends early leaves no profiler mark open: the frame's end then
// closes "Total", so the frame lasts as long as it took (a mark left open
// would be closed in its place and the frame would measure no time).
TEST_F(RunFrame, AFrameEndedEarlyClosesItsProfilerMarks) {
    for (const int32_t step : {1, 0, 2}) {
        SCOPED_TRACE(step);
        const int32_t o = MakeObject();
        Give(o, EVENT_STEP, step, "rf_goto();");
        Object_Lists_Build();
        CGameInstance* in = Spawn(o);
        Profiler_BeginFrame();
        Run_DoFrame();
        ASSERT_EQ(World_State.run.newRoom, 0) << "the frame ended early";
        g_clock += 10000;
        Profiler_EndFrame(0);
        EXPECT_EQ(int32_t(Profiler_FrameRate()), 100);
        World_State.run.newRoom = RUN_ROOM_NONE;
        World_State.room.current->RemoveInstance(in);
    }
}

TEST_F(RunFrame, InstancesMadeDuringAPassWaitForTheNextPass) {
    const int32_t maker = MakeObject();
    const int32_t made = MakeObject();
    Give(maker, EVENT_STEP, 0, "rf_spawn();");
    Give(made, EVENT_STEP, 0);
    Give(made, EVENT_STEP, 2);
    Object_Lists_Build();
    Spawn(maker);
    g_spawnObject = made;
    Run_DoFrame();
    ASSERT_EQ(g_log.size(), 2u) << (g_log.empty() ? "" : g_log[0]);
    const std::string id = g_log[0].substr(g_log[0].find('@') + 1);
    EXPECT_EQ(g_log[0], "spawn@" + id);
    EXPECT_EQ(g_log[1], "3:2@" + id);  // no step in its own pass, but end step
}

TEST_F(RunFrame, AnInstanceFreedDuringAPassIsNeverTouchedAgain) {
    const int32_t o = MakeObject();
    Give(o, EVENT_STEP, 0, "rf_log(); rf_free();");
    Give(o, EVENT_ALARM, 0, "rf_log(); rf_free();");
    Object_Lists_Build();
    CGameInstance* first = Spawn(o);
    CGameInstance* second = Spawn(o);
    CGameInstance* third = Spawn(o);
    const std::string firstId = Id(first), thirdId = Id(third);
    // Step: the first frees the second (its successor in the list).
    g_victim = second->i_id;
    Run_HandleStep(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"3:0@" + firstId, "3:0@" + thirdId}));
    // Alarms: the first frees the third, whose alarm is also due.
    g_log.clear();
    first->SetAlarm(0, 1);
    third->SetAlarm(0, 1);
    g_victim = third->i_id;
    Run_HandleAlarms();
    EXPECT_EQ(g_log, std::vector<std::string>{"2:0@" + firstId});
}

TEST_F(RunFrame, AnEventThatReparentsAnObjectChangesWhatItsLaterInstancesRun) {
    // The first child's step (inherited from the first parent) moves the
    // child object under the second parent, whose step logs twice: the
    // second child of the same pass runs the new parent's event.
    const int32_t first = MakeObject();
    const int32_t second = MakeObject();
    const int32_t child = MakeObject();
    Give(first, EVENT_STEP, 0, "rf_log(); rf_adopt();");
    Give(second, EVENT_STEP, 0, "rf_log(); rf_log();");
    ASSERT_EQ(Object_SetParent(child, first), ObjectParentResult::Ok);
    Object_Lists_Build();
    g_child = child;
    g_parent = second;
    CGameInstance* a = Spawn(child);
    CGameInstance* b = Spawn(child);
    Run_HandleStep(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"3:0@" + Id(a), "3:0@" + Id(b), "3:0@" + Id(b)}));
}

TEST_F(RunFrame, CollisionsRunBothWaysAndSolidsAreHeldBack) {
    const int32_t sprite = SolidSquare();
    const int32_t a = MakeObject();
    const int32_t b = MakeObject();
    Give(a, EVENT_COLLISION, b);
    Give(b, EVENT_COLLISION, a);
    Object_Lists_Build();
    CGameInstance* ia = Spawn(a, 0, 0);
    CGameInstance* ib = Spawn(b, 20, 0);
    CGameInstance* far = Spawn(b, 200, 200);
    for (CGameInstance* in : {ia, ib, far}) in->SetSprite(sprite);
    ia->i_solid = true;
    ia->i_hspeed = 15;  // moves to 15: overlaps b at 20
    Run_DoFrame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"4:" + std::to_string(b) + "@" + Id(ia) + "/" + Id(ib),
                                               "4:" + std::to_string(a) + "@" + Id(ib) + "/" + Id(ia)}));
    // Put back, moved again, still overlapping: back once more.
    EXPECT_FLOAT_EQ(ia->i_x, 0);
    EXPECT_FLOAT_EQ(ib->i_x, 20);
}

TEST_F(RunFrame, CollisionWithItselfMeetsEachPairFromBothSides) {
    const int32_t sprite = SolidSquare();
    const int32_t o = MakeObject();
    Give(o, EVENT_COLLISION, o);
    Object_Lists_Build();
    CGameInstance* x = Spawn(o, 0, 0);
    CGameInstance* y = Spawn(o, 4, 4);
    x->SetSprite(sprite);
    y->SetSprite(sprite);
    Run_HandleCollisions();
    const std::string n = std::to_string(o);
    const std::string xy = "4:" + n + "@" + Id(x) + "/" + Id(y), yx = "4:" + n + "@" + Id(y) + "/" + Id(x);
    EXPECT_EQ(g_log, (std::vector<std::string>{xy, yx, yx, xy}));
}

TEST_F(RunFrame, DeltaTimeNeverGoesNegativeWhenTheTimerRestarts) {
    World_State.frame.frameStart = 0;
    g_clock = 17000;
    Run_DoFrame();
    EXPECT_EQ(World_State.frame.deltaTime, 17000 - 1000);
    // The game restarts and so does the timer: its reading falls back.
    Timing_Init();
    g_clock += 500;
    Run_DoFrame();
    EXPECT_EQ(World_State.frame.deltaTime, 0);
    EXPECT_EQ(World_State.frame.frameStart, 500);
    g_clock += 16000;
    Run_DoFrame();
    EXPECT_EQ(World_State.frame.deltaTime, 16000);
}


// The world's own stages as the program runs them; drawing is watched.
class RunFrameStaged : public RunFrame {
protected:
    WorldHooks Hooks() override {
        return Test_WithProgramStages(RunFrame::Hooks());
    }
    const WorldStages* Stages() override {
        static const WorldStages stages = Test_WithFrameStages(WatchedStages());
        return &stages;
    }
};

TEST_F(RunFrameStaged, WithTheFreezeOptionAnInactiveWindowStopsTheFrameAfterInput) {
    const int32_t o = MakeObject();
    Give(o, EVENT_STEP, 0);
    Object_Lists_Build();
    CGameInstance* in = Spawn(o);
    Watch({"draw"});
    SRoomBackground* layer = World_State.room.current->backgrounds[0];
    layer->x = 0;
    layer->hspeed = 3;
    HostEvent focus;
    focus.kind = HOST_EVENT_FOCUS_LOST;
    GR_Window_Proc(focus);
    Game_State.options.freeze = true;
    IO_OnKeyDown(65, false);
    Run_DoFrame();
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(IO_KeyPressed(65));  // the input of the frame is still read
    EXPECT_EQ(World_State.frame.frameCounter, 0);
    EXPECT_EQ(layer->x, 0);

    // Without the option a window in the background changes nothing.
    Game_State.options.freeze = false;
    Run_DoFrame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"3:0@" + Id(in), "draw"}));
    EXPECT_EQ(World_State.frame.frameCounter, 1);
    EXPECT_EQ(layer->x, 3);

    // With it, the window back in front runs the game again.
    Game_State.options.freeze = true;
    focus.kind = HOST_EVENT_FOCUS_GAINED;
    GR_Window_Proc(focus);
    g_log.clear();
    Run_DoFrame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"3:0@" + Id(in), "draw"}));
    EXPECT_EQ(World_State.frame.frameCounter, 2);
    EXPECT_EQ(layer->x, 6);
}

class RunFrameTimeLines : public RunFrame {
protected:
    void SetUp() override {
        RunFrame::SetUp();
    }
    // The stage as the program runs it; drawing needs no device here.
    WorldHooks Hooks() override {
        return Test_WithProgramStages(RunFrame::Hooks());
    }
    const WorldStages* Stages() override {
        static const WorldStages stages = [] {
            WorldStages s = WatchedStages();
            s.frozen = World_ProgramStages().frozen;
            s.timeLines = World_ProgramStages().timeLines;
            s.async = World_ProgramStages().async;
            s.draw = [] {};
            s.scroll = [] {};
            return s;
        }();
        return &stages;
    }
    static int32_t MakeTimeLine(std::initializer_list<int32_t> steps, const char* text = "rf_log();") {
        auto* line = new CTimeLine();
        for (int32_t step : steps) {
            auto* event = new CEvent();
            event->SetSource(text);
            Script_State.event.type = EVENT_TIMELINE;
            Script_State.event.number = step;
            EXPECT_TRUE(event->Compile());
            line->AddMoment(step, event);
        }
        return Test_AddTimeLine("tl", line);
    }
    CGameInstance* Runner(int32_t object, int32_t line, float position, float speed, bool loop, bool running = true) {
        CGameInstance* in = Spawn(object);
        in->i_timelineindex = line;
        in->i_timelineposition = position;
        in->i_timelinespeed = speed;
        in->i_timelineloop = loop;
        in->i_timelinerunning = running;
        return in;
    }
    // The moment steps run for the instance in this frame's log, in order.
    static std::string MomentsOf(const CGameInstance* in) {
        std::string steps;
        const std::string prefix = std::to_string(EVENT_TIMELINE) + ":", suffix = "@" + Id(in);
        for (const std::string& line : g_log) {
            if (line.rfind(prefix, 0) != 0 || line.size() < suffix.size() ||
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            if (!steps.empty()) steps += ",";
            steps += line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
        }
        return steps;
    }
};

TEST_F(RunFrameTimeLines, MomentsPassedRunInTheDirectionOfTravelAndLoopsStartOver) {
    const int32_t line = MakeTimeLine({0, 5});
    const int32_t o = MakeObject();
    Object_Lists_Build();
    struct Case {
        const char* what;
        float position, speed;
        bool loop, running;
        std::vector<std::string> frames;  // the moments run in frames 1 to 7
        float after;
    };
    const std::vector<Case> cases = {
        {"forward", 0, 1, false, true, {"0", "", "", "", "", "5", ""}, 7},
        {"backward", 5, -1, false, true, {"5", "", "", "", "", "0", ""}, -2},
        {"forward loop", 0, 1, true, true, {"0", "", "", "", "", "5", "0"}, 1},
        {"backward loop", 0, -1, true, true, {"0", "5", "", "", "", "", "0"}, 5},
        {"both in one frame", 0, 6, false, true, {"0,5", "", "", "", "", "", ""}, 42},
        {"both backward", 5, -6, false, true, {"5,0", "", "", "", "", "", ""}, -37},
        {"not running", 0, 1, false, false, {"", "", "", "", "", "", ""}, 0},
        {"speed 0", 0, 0, true, true, {"", "", "", "", "", "", ""}, 0},
    };
    std::vector<CGameInstance*> made;
    for (const Case& c : cases) made.push_back(Runner(o, line, c.position, c.speed, c.loop, c.running));
    for (size_t frame = 0; frame < 7; ++frame) {
        g_log.clear();
        Run_DoFrame();
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(MomentsOf(made[i]), cases[i].frames[frame]) << cases[i].what << ", frame " << frame + 1;
    }
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(made[i]->i_timelineposition, cases[i].after) << cases[i].what;
}

TEST_F(RunFrameTimeLines, AMomentThatFreesItsInstanceEndsItsMomentsButNotThePass) {
    const int32_t line = MakeTimeLine({0, 1}, "rf_log(); rf_free();");
    const int32_t empty = MakeTimeLine({});
    const int32_t o = MakeObject();
    Object_Lists_Build();
    CGameInstance* first = Runner(o, line, 0, 2, false);
    CGameInstance* second = Runner(o, line, 0, 2, false);
    // Neither a time line without moments nor one that does not exist is run.
    CGameInstance* idle = Runner(o, empty, 0, 1, true);
    CGameInstance* lost = Runner(o, line + 7, 0, 1, true);
    g_victim = first->i_id;
    const std::string tl = std::to_string(EVENT_TIMELINE) + ":";
    const std::string firstId = Id(first), secondId = Id(second);
    Run_DoFrame();
    EXPECT_EQ(g_log, (std::vector<std::string>{tl + "0@" + firstId, tl + "0@" + secondId, tl + "1@" + secondId}));
    EXPECT_EQ(second->i_timelineposition, 2);
    EXPECT_EQ(idle->i_timelineposition, 0);
    EXPECT_EQ(lost->i_timelineposition, 0);
}

}  // namespace
