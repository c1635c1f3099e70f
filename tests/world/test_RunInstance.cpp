// Instance life during play: creation inside a pass (kept out of it by the
// creation stamp), destruction that runs its event once, change of object,
// and the flush of queued object and depth changes.
#include "base/Console.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"
#include "script/Code_Exit.h"
#include "script/Code_Function.h"
#include "world/Event.h"
#include "script/Variable_Main.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Instance.h"
#include "world/Run_Pending.h"

#include <gtest/gtest.h>

#include "world/RunFixture.h"

#include <string>
#include <vector>

namespace {

struct Seen {
    int32_t type, number, object, self;
    std::vector<double> args;  // the numbers it was called with
};
std::vector<Seen> g_seen;

void F_Log(CValue*, CGameInstance* self, CGameInstance*, int32_t argc, CValue* args) {
    g_seen.push_back({Script_State.event.type, Script_State.event.number, Script_State.event.object, self ? self->i_id : -1, {}});
    for (int32_t i = 0; i < argc; ++i) g_seen.back().args.push_back(args[i].real);
}
void F_Spawn(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) {
    g_seen.push_back({Script_State.event.type, Script_State.event.number, Script_State.event.object, self ? self->i_id : -1, {}});
    Run_CreateInstance(1, 5.0f, 6.0f);
}
void F_DestroySelf(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) {
    g_seen.push_back({Script_State.event.type, Script_State.event.number, Script_State.event.object, self ? self->i_id : -1, {}});
    Run_DestroyInstance(self);  // from inside its own Destroy event: must not run again
}

// Unlogged: for code that logs only what it visits.
void F_Destroy(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) { Run_DestroyInstance(self); }
void F_Make(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) { Run_CreateInstance(1, 9.0f, 9.0f); }

class RunInstance : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        Add("ri_log", F_Log, BUILTIN_ANY_COUNT);
        Add("ri_spawn", F_Spawn);
        Add("ri_destroy_self", F_DestroySelf);
        Add("ri_destroy", F_Destroy);
        Add("ri_make", F_Make);
        for (int k = 0; k < 3; ++k) Object_Add();
        World_State.room.current = new CGameRoom();
        g_seen.clear();
    }
    void TearDown() override {
        delete World_State.room.current;
        RunFixture::TearDown();
    }
    static void Give(int32_t object, int32_t kind, int32_t sub, const char* text = "ri_log();") {
        GiveEvent(object, kind, sub, text);
    }
    static bool InOwnList(int32_t object, const CGameInstance* instance) {
        for (auto* n = Object_Find(object)->ownInstances.m_first; n; n = n->next)
            if (n->data == instance) return true;
        return false;
    }
    static std::vector<int32_t> ActiveIds() {
        std::vector<int32_t> ids;
        for (CGameInstance* i = World_State.room.current->activeList.first; i; i = i->next) ids.push_back(i->i_id);
        return ids;
    }
};

TEST_F(RunInstance, InstanceCreatedInAPassRunsCreateAtOnceButSitsOutThatPass) {
    Give(0, EVENT_STEP, 0, "ri_spawn();");
    Give(1, EVENT_CREATE, 0);
    Give(1, EVENT_STEP, 0);
    Give(1, EVENT_STEP, 2);
    Object_Lists_Build();
    CGameInstance* maker = Run_CreateInstance(0, 0, 0);
    ASSERT_NE(maker, nullptr);
    g_seen.clear();
    Run_HandleStep(0);
    // The maker's step, then the new instance's Create at once; no Step for it.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].self, maker->i_id);
    EXPECT_EQ(g_seen[1].type, EVENT_CREATE);
    CGameInstance* made = Instance_Find(g_seen[1].self);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->created);
    EXPECT_EQ(made->i_x, 5.0f);
    EXPECT_TRUE(InOwnList(1, made));
    // A later pass (end step) reaches it.
    g_seen.clear();
    Run_HandleStep(2);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].self, made->i_id);
}

// A with-block visits the instances there were when it started: one
// destroyed by an earlier pass still gets its pass, one made by the body
// gets none. The inner block, started anew each pass, sees only the living.
// The body's call reads a local and self's x as each pass finds them.
TEST_F(RunInstance, WithVisitsTheInstancesItStartedWith) {
    Object_Lists_Build();
    CGameInstance* runner = Run_CreateInstance(2, 0, 0);
    std::vector<int32_t> first;
    for (int i = 0; i < 4; ++i) first.push_back(Run_CreateInstance(1, float(i) + 0.5f, 0)->i_id);
    CCode code(
        "var n, m; n = 0; m = 0;"
        "with (1) { n += 1; ri_log(n, x, m); with (1) { m += 1; ri_destroy(); } ri_make(); }"
        "return n * 100 + m;",
        false);
    ASSERT_TRUE(code.Compile("ri_with")) << (Script_State.error.text ? Script_State.error.text : "");
    CValue result{};
    g_seen.clear();
    ASSERT_TRUE(Code_Execute(runner, runner, &code, &result));
    // The first pass's inner block destroys the four; each later one only
    // the instance the pass before made.
    ASSERT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.real, 407);
    std::vector<int32_t> selves;
    for (const Seen& s : g_seen) selves.push_back(s.self);
    EXPECT_EQ(selves, std::vector<int32_t>(first.rbegin(), first.rend()));  // three or more: last first
    const std::vector<std::vector<double>> args = {{1, 3.5, 0}, {2, 2.5, 4}, {3, 1.5, 5}, {4, 0.5, 6}};
    for (size_t k = 0; k < g_seen.size() && k < args.size(); ++k) EXPECT_EQ(g_seen[k].args, args[k]) << k;
    int32_t living = 0;
    for (auto* n = Object_Find(1)->familyInstances.m_first; n; n = n->next) living += !n->data->i_marked;
    EXPECT_EQ(living, 1);  // the last one made
    EXPECT_EQ(Script_State.vm.with.top, 0);
}

TEST_F(RunInstance, DestroyRunsItsEventOnceAndTheRemovalFreesItEverywhere) {
    Give(0, EVENT_DESTROY, 0, "ri_destroy_self();");
    CGameInstance* doomed = Run_CreateInstance(0, 0, 0);
    const int32_t id = doomed->i_id;
    Run_DestroyInstance(doomed);
    Run_DestroyInstance(doomed);
    EXPECT_EQ(g_seen.size(), 1u);
    EXPECT_TRUE(doomed->i_marked);
    EXPECT_EQ(Instance_Find(id), doomed);  // stays until the removal stage
    doomed->i_depth = -5.0f;
    World_State.pending.depthChange.Add(doomed);
    Run_RemoveMarked();
    EXPECT_EQ(Instance_Find(id), nullptr);
    EXPECT_EQ(World_State.room.current->activeList.count, 0);
    EXPECT_EQ(Object_Find(0)->ownInstances.m_first, nullptr);
    EXPECT_EQ(World_State.pending.depthChange.m_count, 0);  // the queue forgot it
    Run_FlushPending();
}

TEST_F(RunInstance, AMarkedInstanceIsRemovedOnceItIsBackInTheActiveList) {
    // The removal walks the room only after a marking; an instance marked
    // while deactivated must still go once it is active again.
    CGameInstance* keep = Run_CreateInstance(0, 0, 0);
    CGameInstance* doomed = Run_CreateInstance(0, 0, 0);
    const int32_t id = doomed->i_id;
    doomed->i_deactivated = true;
    World_State.room.current->UpdateActivation();
    Run_DestroyInstance(doomed);
    Run_RemoveMarked();
    EXPECT_EQ(Instance_Find(id), doomed) << "the removal sees the active list only";
    Run_RemoveMarked();
    doomed->i_deactivated = false;
    World_State.room.current->UpdateActivation();
    Run_RemoveMarked();
    EXPECT_EQ(Instance_Find(id), nullptr);
    EXPECT_EQ(World_State.room.current->activeList.count, 1);
    EXPECT_EQ(World_State.room.current->activeList.first, keep);
}

TEST_F(RunInstance, ChangeOfObjectRunsEventsAtOnceAndSwitchesListsAtTheFlush) {
    Give(0, EVENT_CREATE, 0);
    Give(0, EVENT_DESTROY, 0);
    Give(1, EVENT_CREATE, 0);
    Object_Find(1)->depth = -3;
    CGameInstance* other = Run_CreateInstance(2, 0, 0);
    CGameInstance* changing = Run_CreateInstance(0, 0, 0);
    g_seen.clear();
    Run_ChangeInstance(changing, 0, true);  // its own object: nothing at all
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(World_State.pending.objectChange.m_count, 0);
    Run_ChangeInstance(changing, 1, true);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].type, EVENT_DESTROY);
    EXPECT_EQ(g_seen[0].object, 0);
    EXPECT_EQ(g_seen[1].type, EVENT_CREATE);
    EXPECT_EQ(g_seen[1].object, 1);
    EXPECT_FALSE(changing->destroyed);
    EXPECT_TRUE(InOwnList(0, changing));  // until the flush
    EXPECT_EQ(Instance_FirstTarget(1), changing);  // yet counted as the new object
    Run_FlushPending();
    EXPECT_FALSE(InOwnList(0, changing));
    EXPECT_TRUE(InOwnList(1, changing));
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{changing->i_id, other->i_id}));  // by the new depth
}

TEST_F(RunInstance, MissingObjectsAndSpritesAreReportedAndChangeNothing) {
    EXPECT_EQ(Run_CreateInstance(9, 0, 0), nullptr);
    ASSERT_NE(Script_State.error.last, nullptr);
    EXPECT_NE(std::string(Script_State.error.last).find("Creating instance for non-existing object: 9"), std::string::npos);
    CGameInstance* instance = Run_CreateInstance(0, 0, 0);
    Run_ChangeInstance(instance, -7, true);
    EXPECT_NE(std::string(Script_State.error.last).find("Asking to change into non-existing object: -7"), std::string::npos);
    EXPECT_EQ(instance->i_objindex, 0);
    Run_SetSprite(instance, 4000);
    EXPECT_NE(std::string(Script_State.error.last).find("Setting instance to non-existing sprite: 4000"), std::string::npos);
    EXPECT_EQ(instance->i_spriteindex, -1);
    EXPECT_EQ(World_State.run.newRoom, RUN_ROOM_NONE);  // none of them is fatal
}

TEST_F(RunInstance, DepthFlushReinsertsOnceAtTheFinalDepthInQueueOrder) {
    CGameInstance* a = Run_CreateInstance(0, 0, 0);
    CGameInstance* b = Run_CreateInstance(0, 0, 0);
    CGameInstance* c = Run_CreateInstance(0, 0, 0);
    c->i_depth = 50.0f;
    World_State.pending.depthChange.Add(c);
    c->i_depth = -1.0f;  // changed twice in one stage
    World_State.pending.depthChange.Add(c);
    b->i_depth = -1.0f;
    World_State.pending.depthChange.Add(b);
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{a->i_id, b->i_id, c->i_id}));  // unchanged within the stage
    Run_FlushPending();
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{c->i_id, b->i_id, a->i_id}));
    EXPECT_EQ(World_State.room.current->activeList.count, 3);
    EXPECT_EQ(World_State.pending.depthChange.m_count, 0);
}

TEST_F(RunInstance, QueuedChangesNeverReachAnInstanceOutsideTheRunningRoom) {
    // An instance of a room that is no longer running (a persistent room left
    // behind) with changes still queued: the flush must leave it alone.
    auto* left = new CGameRoom();
    CGameInstance* away = left->AddInstance(0, 0, 0);
    CGameInstance* here = Run_CreateInstance(0, 0, 0);
    away->ChangeObject(1);
    away->i_deactivated = true;
    World_State.pending.activation.Add(away);
    Run_FlushPending();
    EXPECT_EQ(away->ownerList, &left->activeList);
    EXPECT_EQ(left->activeList.count, 1);
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{here->i_id}));
    EXPECT_FALSE(InOwnList(1, away));
    delete left;
}

TEST_F(RunInstance, ErrorTextAppendsTheNumberInOneSharedBuffer) {
    const char* first = Run_ErrorText("Unexisting room number: ", -12);
    EXPECT_STREQ(first, "Unexisting room number: -12");
    EXPECT_EQ(Run_ErrorText("x", 2147483647), first);
    EXPECT_STREQ(first, "x2147483647");
}

}  // namespace

namespace {

TEST_F(RunInstance, ANewInstancePassesOverAnIdAlreadyInPlay) {
    Room_SetLastInstanceID(200000);
    auto* squatter = new CGameInstance(0, 0, 200001, 0, true);
    World_State.room.current->activeList.Append(squatter);
    Instance_Add(squatter);
    CGameInstance* made = Run_CreateInstance(0, 0, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->i_id, 200002);
    EXPECT_EQ(Instance_Find(200001), squatter);
    EXPECT_EQ(Instance_Find(200002), made);
}

}  // namespace
