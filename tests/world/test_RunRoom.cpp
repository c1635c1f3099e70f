// Game start, game end and room changes: the event order of a fresh room,
// persistent instances carried into the next room, persistent rooms kept and
// taken up again, restart, changes queued by the end events, and the refusals
// (an empty room order, a room that does not exist).
#include "app/App_WireParts.h"
#include "support/TestWorld.h"
#include "support/ProgramHooks.h"
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "game/Header.h"
#include "game/Options.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Exit.h"
#include "script/Code_Function.h"
#include "support/TestScript.h"
#include "world/Event.h"
#include "script/Variable_Main.h"
#include "shell/Shell_State.h"
#include "shell/Graphics_Window.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Room_Draw.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Instance.h"
#include "world/Run_Main.h"
#include "world/Run_Pending.h"
#include "world/Run_Room.h"

#include <gtest/gtest.h>

#include "world/RunFixture.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;
int32_t g_draws = 0;

std::string Tag() {
    if (Script_State.event.type == EVENT_CREATE) return "C";
    if (Script_State.event.type == EVENT_OTHER) {
        switch (Script_State.event.number) {
            case 2: return "GS";
            case 3: return "GE";
            case 4: return "RS";
            case 5: return "RE";
        }
    }
    return "?";
}
void Note(const std::string& what, CGameInstance* self) {
    g_log.push_back(what + ":" + std::to_string(self ? self->i_id : -1));
}
void F_Log(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) { Note(Tag(), self); }
void F_Code(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) { Note("code", self); }
void F_Goto1(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) {
    Note(Tag(), self);
    World_State.run.newRoom = 1;
}
// Room End of a leaving instance: a change of depth queued, and for
// instances of object 0 a change into object 2.
void F_Requeue(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) {
    Note(Tag(), self);
    self->i_depth = -20.0f;
    World_State.pending.depthChange.Add(self);
    if (self->i_objindex == 0) Run_ChangeInstance(self, 2, false);
}
void F_Destroy(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) {
    Note(Tag(), self);
    Run_DestroyInstance(self);
}

class RunRoom : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        Test_RestartWorld(Hooks(), Stages());
        Add("rr_log", F_Log);
        Add("rr_code", F_Code);
        Add("rr_goto1", F_Goto1);
        Add("rr_requeue", F_Requeue);
        Add("rr_destroy", F_Destroy);
        Room_SetLastInstanceID(100000);
        // 0 plain, 1 persistent, 2 plain: each logs every event of a start and end.
        for (int32_t o = 0; o < 3; ++o) {
            Object_Add();
            for (int32_t sub : {2, 3, 4, 5}) Give(o, EVENT_OTHER, sub);
            Give(o, EVENT_CREATE, 0);
        }
        Object_Find(1)->flags |= OBJECT_PERSISTENT;
        for (int32_t r = 0; r < 3; ++r) Room_Add();
        SetOrder({0, 1, 2});
        g_log.clear();
        g_draws = 0;
    }
    // The room changes run without the program's stages; a draw is counted.
    virtual WorldHooks Hooks() {
        WorldHooks hooks = App_WorldHooks();
        hooks.frame = Test_WorldHooks().frame;
        hooks.room = Test_WorldHooks().room;
        return hooks;
    }
    virtual const WorldStages* Stages() {
        static const WorldStages stages = [] {
            WorldStages s = Test_QuietStages();
            s.draw = [] { ++g_draws; };
            return s;
        }();
        return &stages;
    }
    void TearDown() override {
        EndGame();
        RunFixture::TearDown();
    }
    static void Give(int32_t object, int32_t kind, int32_t sub, const char* text = "rr_log();") {
        GiveEvent(object, kind, sub, text);
    }
    static CCode* Compiled(const char* text) {
        auto* code = new CCode(text, false);
        EXPECT_TRUE(code->Compile("test"));
        return code;
    }
    // A definition instance, optionally with creation code (owned by the
    // definition's pool).
    static int32_t Place(int32_t room, int32_t object, int32_t x = 0, const char* code = nullptr) {
        CGameRoom* resource = Room_Get(room);
        const int32_t id = resource->AddInstanceDef(float(x), 0.0f, object);
        if (code) {
            SRoomDef* d = resource->definition;
            CCode* c = Compiled(code);
            MEM_SETLENGTH(&d->codePool, sizeof(CCode*) * size_t(d->codePoolCount + 1));
            d->codePool[d->codePoolCount++] = c;
            d->instances[d->instanceCount - 1].code = c;
        }
        return id;
    }
    static void RoomCode(int32_t room, const char* text) {
        CGameRoom* resource = Room_Get(room);
        resource->definition->code = Compiled(text);
        resource->creationCode = resource->definition->code;
    }
    static void Go(int32_t code) {
        World_State.run.newRoom = code;
        Run_ChangeRoom();
    }
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_log);
        return out;
    }
    static std::string N(const char* tag, int32_t id) { return std::string(tag) + ":" + std::to_string(id); }
    using Log = std::vector<std::string>;
};

TEST_F(RunRoom, FreshRoomRunsCreateAndCreationCodeThenGameStartRoomCodeAndRoomStart) {
    const int32_t a = Place(0, 0, 0, "rr_code();");
    const int32_t b = Place(0, 2);
    RoomCode(0, "rr_code();");
    ASSERT_TRUE(StartGame());
    EXPECT_EQ(World_State.room.index, 0);
    ASSERT_NE(World_State.room.current, nullptr);
    EXPECT_EQ(World_State.room.current, World_State.room.states[0]);
    EXPECT_EQ(World_State.room.states.Count(), 3);
    EXPECT_EQ(Take(), (Log{N("C", a), N("code", a), N("C", b), N("GS", a), N("GS", b), "code:0", N("RS", a),
                           N("RS", b)}));
    EXPECT_TRUE(Instance_Find(a)->created);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(World_State.room.current->definitionIds, nullptr);  // used once, then freed
    Go(2);
    EXPECT_EQ(Take(), (Log{N("RE", a), N("RE", b)}));
    EXPECT_EQ(World_State.room.states[0], nullptr);  // not persistent: thrown away
    EXPECT_EQ(Instance_Find(a), nullptr);
    EXPECT_EQ(World_State.room.index, 2);
}

TEST_F(RunRoom, PersistentInstanceEntersTheNextRoomWithoutCreateAndOverwritesOneWithItsId) {
    const int32_t keeper = Place(0, 1, 10);
    const int32_t twin = Place(1, 0, 300);     // gets the keeper's id below
    const int32_t neighbour = Place(1, 0, 400);
    Room_Get(1)->definition->instances[0].id = keeper;
    const int32_t wanderer = Place(0, 1, 20);
    ASSERT_TRUE(StartGame());
    CGameInstance* k = Instance_Find(keeper);
    k->i_x = 55.0f;
    k->SetAlarm(3, 9);
    Take();
    Go(1);
    // The room's instance with the keeper's id took its state: no Create for
    // it, nor for the wanderer; the neighbour's Create runs.
    EXPECT_EQ(Take(), (Log{N("RE", keeper), N("RE", wanderer), N("C", neighbour), N("RS", keeper),
                           N("RS", neighbour), N("RS", wanderer)}));
    CGameInstance* carried = Instance_Find(keeper);
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->i_objindex, 1);
    EXPECT_EQ(carried->i_x, 55.0f);
    EXPECT_EQ(carried->GetAlarm(3), 9);
    EXPECT_FALSE(carried->carried);  // the skip is used up
    CGameInstance* w = Instance_Find(wanderer);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->i_x, 20.0f);
    EXPECT_EQ(w->ownerList, &World_State.room.current->activeList);
    EXPECT_EQ(World_State.room.carry.count, 0);
    EXPECT_EQ(World_State.room.current->activeList.count, 3);
    (void)twin;
    // Carried on again: one copy each, never duplicated.
    Go(2);
    EXPECT_EQ(World_State.room.current->activeList.count, 2);
    int32_t own = 0;
    for (auto* n = Object_Find(1)->ownInstances.m_first; n; n = n->next) ++own;
    EXPECT_EQ(own, 2);
}

TEST_F(RunRoom, PersistentRoomIsKeptAsLeftAndTakenUpAgainWithoutCreate) {
    Room_Get(0)->persistent = true;
    RoomCode(0, "rr_code();");
    const int32_t stays = Place(0, 0, 10);
    const int32_t goes = Place(0, 2, 20);
    ASSERT_TRUE(StartGame());
    CGameRoom* state = World_State.room.current;
    Instance_Find(stays)->i_x = 99.0f;
    Run_DestroyInstance(Instance_Find(goes));
    Take();
    Go(1);
    EXPECT_EQ(Take(), (Log{N("RE", stays)}));
    EXPECT_EQ(World_State.room.states[0], state);
    EXPECT_EQ(Instance_Find(stays), nullptr);  // out of play while kept
    EXPECT_EQ(Object_Find(0)->ownInstances.m_first, nullptr);
    Go(0);
    EXPECT_EQ(World_State.room.current, state);
    EXPECT_EQ(Take(), (Log{N("RS", stays)}));  // no Create, no room creation code
    CGameInstance* back = Instance_Find(stays);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->i_x, 99.0f);
    EXPECT_EQ(Instance_Find(goes), nullptr);
    EXPECT_EQ(state->activeList.count, 1);
    EXPECT_EQ(Object_Find(0)->ownInstances.m_first->data, back);
}

TEST_F(RunRoom, RestartRunsTheEndEventsThenAFreshGameWithoutPersistentLeftovers) {
    Room_Get(1)->persistent = true;
    const int32_t first = Place(0, 0);
    const int32_t keeper = Place(0, 1);
    Place(1, 0);
    ASSERT_TRUE(StartGame());
    Go(1);
    World_State.room.score = 40;
    World_State.room.lives = 3;
    Take();
    Go(RUN_ROOM_RESTART);
    const Log log = Take();
    ASSERT_GE(log.size(), 4u);
    // Room End and Game End in the room left, then room 0 afresh.
    EXPECT_EQ(log[0].substr(0, 3), "RE:");
    EXPECT_EQ(log.back(), N("RS", keeper));
    const Log fresh(log.end() - 6, log.end());
    EXPECT_EQ(fresh, (Log{N("C", first), N("C", keeper), N("GS", first), N("GS", keeper), N("RS", first),
                          N("RS", keeper)}));
    EXPECT_EQ(std::count(log.begin(), log.end(), N("GE", keeper)), 1);
    EXPECT_EQ(World_State.room.index, 0);
    EXPECT_EQ(World_State.room.states[1], nullptr);  // the kept room went with the old game
    EXPECT_EQ(World_State.room.current->activeList.count, 2);  // the carried copy did not come along
    EXPECT_EQ(World_State.room.score, 0);
    EXPECT_EQ(World_State.room.lives, -1);
}

TEST_F(RunRoom, ChangesQueuedByTheEndEventsNeverReachInstancesThatLeft) {
    Give(1, EVENT_OTHER, 5, "rr_requeue();");  // persistent keeper: carried
    Give(0, EVENT_OTHER, 5, "rr_requeue();");  // plain: deleted with the room
    Room_Get(1)->persistent = true;
    const int32_t keeper = Place(0, 1);
    const int32_t plain = Place(0, 0);
    const int32_t kept = Place(1, 0);
    ASSERT_TRUE(StartGame());
    Go(1);
    EXPECT_EQ(World_State.pending.objectChange.m_count, 0);
    EXPECT_EQ(Instance_Find(plain), nullptr);
    CGameInstance* k = Instance_Find(keeper);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->i_depth, -20.0f);  // the change took effect before it left
    Run_FlushPending();
    EXPECT_EQ(World_State.room.current->activeList.first, k);
    // Leaving the kept room: its instance queues changes and leaves play.
    CGameRoom* state = World_State.room.current;
    Go(2);
    EXPECT_EQ(World_State.pending.objectChange.m_count + World_State.pending.activation.m_count, 0);
    // Only the keeper, put back into the new room, waits for its place by depth.
    ASSERT_EQ(World_State.pending.depthChange.m_count, 1);
    EXPECT_EQ(World_State.pending.depthChange.m_items[0]->ownerList, &World_State.room.current->activeList);
    Run_FlushPending();  // the next room's first stage
    for (auto* n = Object_Find(2)->ownInstances.m_first; n; n = n->next)
        EXPECT_NE(n->data->i_id, kept);  // not in a running object's lists
    Go(1);
    EXPECT_EQ(World_State.room.current, state);
    CGameInstance* back = Instance_Find(kept);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->i_objindex, 2);  // changed in its Room End, lists switched before it left
    EXPECT_EQ(Object_Find(0)->ownInstances.m_first, nullptr);
    ASSERT_NE(Object_Find(2)->ownInstances.m_first, nullptr);
    EXPECT_EQ(Object_Find(2)->ownInstances.m_first->data, back);
}

TEST_F(RunRoom, PersistentInstanceDestroyedInItsRoomEndIsNotCarried) {
    Give(1, EVENT_OTHER, 5, "rr_destroy();");
    const int32_t keeper = Place(0, 1);
    ASSERT_TRUE(StartGame());
    Go(1);
    EXPECT_EQ(Instance_Find(keeper), nullptr);
    EXPECT_EQ(World_State.room.current->activeList.count, 0);
}

TEST_F(RunRoom, RoomGotoInACreateEventCutsTheRoomStartShort) {
    Give(0, EVENT_CREATE, 0, "rr_goto1();");
    RoomCode(0, "rr_code();");
    const int32_t first = Place(0, 0);
    const int32_t second = Place(0, 2);
    const int32_t keeper = Place(0, 1);
    ASSERT_TRUE(StartGame());
    EXPECT_EQ(Take(), (Log{N("C", first), N("C", keeper)}));  // the persistent one's Create still runs
    EXPECT_EQ(World_State.run.newRoom, 1);
    EXPECT_NE(Instance_Find(second), nullptr);  // made, but its Create never ran
    EXPECT_EQ(g_draws, 0);
    Go(1);
    EXPECT_EQ(World_State.room.index, 1);
    EXPECT_EQ(World_State.run.newRoom, RUN_ROOM_NONE);
}

TEST_F(RunRoom, AnEmptyRoomOrderOrAMissingRoomIsRefusedWithAClearMessage) {
    SetOrder({});
    EXPECT_FALSE(StartGame());
    EXPECT_EQ(World_State.room.current, nullptr);
    EXPECT_EQ(World_State.run.newRoom, RUN_ROOM_FATAL);
    ASSERT_NE(Script_State.error.last, nullptr);
    EXPECT_NE(std::string(Script_State.error.last).find("Cannot start the game: the room order is empty."), std::string::npos);
    Test_ClearScriptError();
    SetOrder({0});
    World_State.run.newRoom = RUN_ROOM_NONE;
    ASSERT_TRUE(StartGame());
    World_State.run.newRoom = 17;
    EXPECT_FALSE(Run_ChangeRoom());
    EXPECT_NE(std::string(Script_State.error.last).find("Unexisting room number: 17"), std::string::npos);
    EXPECT_EQ(World_State.room.index, 0);
    EXPECT_NE(World_State.room.current, nullptr);  // the running room is left alone
}


// The room changes' hooks as the program installs them, with the cursor
// option put back afterwards (the shell's listener resets the window).
class RunRoomInstalled : public RunRoom {
protected:
    void SetUp() override {
        RunRoom::SetUp();
        Shell_State.window.screenWidth = 640;
        Shell_State.window.screenHeight = 480;
    }
    WorldHooks Hooks() override {
        return Test_WithProgramStages(RunRoom::Hooks());
    }
    // The cursor, the screen fit and the frame's own stages run as in the
    // program.
    const WorldStages* Stages() override {
        static const WorldStages stages = [] {
            WorldStages s = Test_WithFrameStages(Test_QuietStages());
            s.draw = [] { ++g_draws; };
            s.setCursor = World_ProgramStages().setCursor;
            s.fitScreen = World_ProgramStages().fitScreen;
            return s;
        }();
        return &stages;
    }
    void TearDown() override {
        EndGame();
        RunRoom::TearDown();
    }
    static void Port(CGameRoom* room, int32_t v, bool visible, int32_t x, int32_t y, int32_t w, int32_t h) {
        SRoomView* view = room->views[v];
        view->visible = visible;
        view->portX = x;
        view->portY = y;
        view->portW = w;
        view->portH = h;
    }
};

TEST_F(RunRoomInstalled, TheWindowCursorFollowsTheShowCursorOptionAtEachStartAndIsTheDefaultAfterTheEnd) {
    Game_State.options.showCursor = false;
    ASSERT_TRUE(StartGame());
    EXPECT_EQ(GR_Window_GetCursor(), -1);
    EXPECT_EQ(Shell_State.window.hostCursor, HOST_CURSOR_NONE);
    GR_Window_SetCursor(-3);  // the game's own choice, dropped by a restart
    Game_State.options.showCursor = true;
    Go(RUN_ROOM_RESTART);
    EXPECT_EQ(GR_Window_GetCursor(), 0);
    EXPECT_EQ(Shell_State.window.hostCursor, HOST_CURSOR_ARROW);
    Game_State.options.showCursor = false;
    Go(RUN_ROOM_RESTART);
    EXPECT_EQ(GR_Window_GetCursor(), -1);
    EndGame();
    EXPECT_EQ(GR_Window_GetCursor(), 0);
    EXPECT_EQ(Shell_State.window.hostCursor, HOST_CURSOR_ARROW);
}

TEST_F(RunRoomInstalled, EachRoomStartFitsTheGameScreenToTheRoomOrItsVisiblePorts) {
    Room_Get(1)->width = 320;
    Room_Get(1)->height = 200;
    CGameRoom* viewed = Room_Get(2);
    viewed->viewsEnabled = true;
    Port(viewed, 0, true, 0, 0, 200, 100);
    Port(viewed, 1, true, 200, 20, 200, 150);
    Port(viewed, 2, false, 0, 0, 1000, 1000);  // hidden ports do not count
    ASSERT_TRUE(StartGame());
    EXPECT_FALSE(Shell_State.window.displayResetPending) << "room 0 has the screen's size";
    EXPECT_EQ(Shell_State.window.pendingWidth, -1);
    Go(1);
    EXPECT_TRUE(Shell_State.window.displayResetPending);
    EXPECT_EQ(Shell_State.window.pendingWidth, 320);
    EXPECT_EQ(Shell_State.window.pendingHeight, 200);
    Go(2);
    EXPECT_EQ(Shell_State.window.pendingWidth, 400);
    EXPECT_EQ(Shell_State.window.pendingHeight, 170);
    // Once the reset has given the screen that size, the room asks for nothing.
    Shell_State.window.screenWidth = Shell_State.window.pendingWidth;
    Shell_State.window.screenHeight = Shell_State.window.pendingHeight;
    Shell_State.window.pendingWidth = Shell_State.window.pendingHeight = -1;
    Shell_State.window.displayResetPending = false;
    Go(2);
    EXPECT_FALSE(Shell_State.window.displayResetPending);
    // Views enabled with no visible port: the room's own size.
    viewed->views[0]->visible = viewed->views[1]->visible = false;
    Go(2);
    EXPECT_EQ(Shell_State.window.pendingWidth, 640);
    EXPECT_EQ(Shell_State.window.pendingHeight, 480);
}

}  // namespace
