// Performing events: lookup through parents and the collision rule, the
// published current event, the nesting limit, pending room changes, every
// instance at once, time-line moments and compile failures.
#include "RunFixture.h"

#include "base/Console.h"
#include "game/TimeLine.h"
#include "script/Code_Error.h"
#include "support/TestScript.h"
#include "script/Code_Function.h"
#include "world/Event.h"
#include "script/Variable_Main.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Globals.h"

#include "support/TestGame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What ev_probe notes on each run: the published object, type and number, the id of self, or -1
// when there is no self, and the relative flag. It has to copy them while the event runs, because
// the outer values are put back afterwards.
struct Seen {
    int32_t object, type, number, self;
    bool relative;
};
// Outlives each fixture object, so SetUp clears it; otherwise the size checks would count runs
// from an earlier test.
std::vector<Seen> g_seen;
int32_t g_maxDepth;

void F_Probe(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) {
    g_seen.push_back({Script_State.event.object, Script_State.event.type, Script_State.event.number, self ? self->i_id : -1,
                      World_State.event.argumentRelative});
}

// User event 0 performing itself.
void F_Recurse(CValue*, CGameInstance* self, CGameInstance* other, int32_t, CValue*) {
    // Sampled before the nested call, so the maximum is the deepest level at which a body really
    // ran.
    if (World_State.event.depth > g_maxDepth) g_maxDepth = World_State.event.depth;
    // Nothing here ends the recursion; it stops only because PerformEvent refuses to go past the
    // depth limit.
    PerformEvent(self, other, self->i_objindex, EVENT_OTHER, 10);
}

class Events : public RunFixture {
protected:
    // Static, like the log, because the lambdas given to the hooks capture nothing and so cannot
    // reach a fixture object.
    static inline int s_exits = 0;
    static inline std::string s_log;

    void SetUp() override {
        RunFixture::SetUp();
        s_exits = 0;
        s_log.clear();
        Test_StartScriptExit([](int) { ++s_exits; });
        Console_SetStdoutHook([](const char* text) { s_log += text; });
        Add("ev_probe", F_Probe);
        Add("ev_recurse", F_Recurse);
        // Spawn appends to this room's active list, so the room must exist before the first
        // instance. The fixture owns it and TearDown deletes it.
        World_State.room.current = new CGameRoom();
        g_seen.clear();
        g_maxDepth = 0;
    }
    void TearDown() override {
        delete World_State.room.current;
        RunFixture::TearDown();
    }

    // Objects 0 .. n-1 with the given parents.
    static void MakeObjects(std::vector<int32_t> parents) {
        // Parents are set by index and resolved only after the loop, when every object exists. For
        // {-1, 0, 0}, object 0 has no parent and objects 1 and 2 both have parent 0.
        for (int32_t parent : parents) Object_Find(Object_Add())->parent = parent;
        Object_ResolveParents();
    }
    static CEvent* Compiled(const char* text) {
        auto* event = new CEvent();
        event->SetSource(text);
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value; the event is returned even after a failed compile.
        EXPECT_TRUE(event->Compile()) << (Script_State.error.text ? Script_State.error.text : "");
        return event;
    }
    static void Give(int32_t object, int32_t kind, int32_t sub, const char* text = "ev_probe();") {
        // This value stays behind after Give returns, so a test that checks the restored object
        // must set its own after the last Give.
        Script_State.event.object = object;
        ASSERT_TRUE(Object_Find(object)->SetEvent(kind, sub, Compiled(text)));
    }
    // Enters the instance in its object's list, the room's active list and the instance table. Ids
    // count up from 100001 in each test, and appending makes spawn order the order in which
    // PerformEventAll visits.
    CGameInstance* Spawn(int32_t object) {
        auto* instance = new CGameInstance(0, 0, m_nextId++, object);
        if (instance->object) instance->object->AddInstance(instance);
        World_State.room.current->activeList.Append(instance);
        Instance_Add(instance);
        return instance;
    }
    int32_t m_nextId = 100001;
};

TEST_F(Events, InheritedEventRunsWithTheParentPublishedAndTheOuterEventRestored) {
    MakeObjects({-1, 0, 0});  // 1 inherits, 2 overrides
    Give(0, EVENT_STEP, 0);
    Give(2, EVENT_STEP, 0);
    CGameInstance* child = Spawn(1);
    CGameInstance* overriding = Spawn(2);
    // Object 77 doesn't exist here, so these outer values can't be confused with what the two
    // events publish.
    Script_State.event.object = 77;
    Script_State.event.type = 5;
    Script_State.event.number = 65;
    World_State.event.argumentRelative = true;
    // Object 1 has no step event, so the search goes up to object 0: the probe sees object 0 as
    // the event's holder while self is still the child.
    EXPECT_TRUE(PerformEventInstance(child, child, EVENT_STEP, 0));
    EXPECT_TRUE(PerformEventInstance(overriding, overriding, EVENT_STEP, 0));
    EXPECT_FALSE(PerformEventInstance(child, child, EVENT_STEP, 1));  // no begin step anywhere
    EXPECT_FALSE(PerformEventInstance(nullptr, child, EVENT_STEP, 0));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].object, 0);
    EXPECT_EQ(g_seen[0].type, EVENT_STEP);
    EXPECT_EQ(g_seen[0].self, child->i_id);
    // The flag was true outside, so it is cleared for the event and set again when the event
    // returns.
    EXPECT_FALSE(g_seen[0].relative);
    EXPECT_EQ(g_seen[1].object, 2);
    EXPECT_EQ(Script_State.event.object, 77);
    EXPECT_EQ(Script_State.event.type, 5);
    EXPECT_EQ(Script_State.event.number, 65);
    EXPECT_TRUE(World_State.event.argumentRelative);
    EXPECT_EQ(World_State.event.depth, 0);
}

TEST_F(Events, CollisionWithADescendantFindsTheNearestAncestorsEvent) {
    // 0 grand, 1 child of 0, 2 child of 1 (the other); 3 holds events; 4 child of 3.
    MakeObjects({-1, 0, 1, -1, 3});
    Give(3, EVENT_COLLISION, 0);
    int32_t holder = -1;
    // The other object's chain is 2, 1, 0, and for each of these the own chain 4, 3 is tried. Only
    // the last candidate, 0, has an event, which object 3 holds.
    EXPECT_NE(Event_Find(4, EVENT_COLLISION, 2, &holder), nullptr);
    EXPECT_EQ(holder, 3);
    Give(3, EVENT_COLLISION, 1);
    // Candidate 1 now matches on object 3 before candidate 0 is reached, so the nearer ancestor
    // wins.
    EXPECT_EQ(Event_Find(4, EVENT_COLLISION, 2, &holder), Object_Find(3)->GetOwnEvent(EVENT_COLLISION, 1));
    // The own chain is searched for each candidate before the next ancestor
    // of the other object: 4's own event with 0 loses to 3's with 1.
    Give(4, EVENT_COLLISION, 0);
    EXPECT_EQ(Event_Find(4, EVENT_COLLISION, 2, &holder), Object_Find(3)->GetOwnEvent(EVENT_COLLISION, 1));
    Give(4, EVENT_COLLISION, 2);
    EXPECT_EQ(Event_Find(4, EVENT_COLLISION, 2, &holder), Object_Find(4)->GetOwnEvent(EVENT_COLLISION, 2));
    EXPECT_EQ(holder, 4);
    // Performing publishes the other object's number as given.
    CGameInstance* self = Spawn(3);
    CGameInstance* other = Spawn(2);
    // The event that runs is object 3's event for 1, yet the published number is 2, the object
    // really met.
    EXPECT_TRUE(PerformEvent(self, other, 3, EVENT_COLLISION, 2));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].object, 3);
    EXPECT_EQ(g_seen[0].number, 2);
    // Neither object 1 nor its parent 0 holds an event; the holder pointer may be null.
    EXPECT_EQ(Event_Find(1, EVENT_COLLISION, 2, nullptr), nullptr);
    EXPECT_EQ(Event_Find(3, EVENT_COLLISION, 99, nullptr), nullptr);
}

TEST_F(Events, AnEventWithoutTextCountsAsAbsent) {
    MakeObjects({-1, 0});
    Give(0, EVENT_DRAW, 0);
    // The slot of object 1 is filled, but with an event that never got a source, so the search
    // passes on to the parent.
    Object_Find(1)->SetEvent(EVENT_DRAW, 0, new CEvent());
    int32_t holder = -1;
    EXPECT_NE(Event_Find(1, EVENT_DRAW, 0, &holder), nullptr);
    EXPECT_EQ(holder, 0);
}

TEST_F(Events, SelfPerformingEventStopsAtTheDepthLimitWithTheReport) {
    MakeObjects({-1});
    Give(0, EVENT_OTHER, 10, "ev_recurse();");
    CGameInstance* self = Spawn(0);
    PerformEvent(self, self, 0, EVENT_OTHER, 10);
    // The body still runs at the limit itself; the next call is the one refused.
    EXPECT_EQ(g_maxDepth, kEventDepthLimit);
    // Every level unwinds its count, even when the innermost call failed.
    EXPECT_EQ(World_State.event.depth, 0);
    EXPECT_EQ(World_State.run.newRoom, RUN_ROOM_FATAL);  // the game ends through the report
    ASSERT_NE(Script_State.error.last, nullptr);
    EXPECT_NE(std::string(Script_State.error.last).find("PerformEvent recursion depth failure - check for infinite loops, "
                                               "check objects for parenting"),
              std::string::npos);
}

TEST_F(Events, PendingRoomChangeLetsOnlyCreateEventsOfPersistentInstancesRun) {
    MakeObjects({-1});
    Give(0, EVENT_CREATE, 0);
    Give(0, EVENT_STEP, 0);
    CGameInstance* plain = Spawn(0);
    CGameInstance* kept = Spawn(0);
    kept->i_persistent = true;
    World_State.run.newRoom = 3;
    // Both instances have a step event, but with the change pending neither runs, persistent or
    // not. The single record at the end comes from the create event of the persistent one.
    PerformEventAll(EVENT_STEP, 0);
    EXPECT_FALSE(PerformEvent(plain, plain, 0, EVENT_CREATE, 0));
    EXPECT_FALSE(PerformEvent(kept, kept, 0, EVENT_STEP, 0));
    EXPECT_TRUE(PerformEvent(kept, kept, 0, EVENT_CREATE, 0));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].self, kept->i_id);
}

TEST_F(Events, PerformEventAllVisitsEligibleInstancesInListOrder) {
    MakeObjects({-1, 0, -1});
    Give(0, EVENT_STEP, 2);
    // Runs by inheriting from object 0. The marked and deactivated instances have the event too
    // but are skipped, which leaves a and c.
    CGameInstance* a = Spawn(1);
    CGameInstance* marked = Spawn(0);
    CGameInstance* b = Spawn(2);  // no event
    CGameInstance* c = Spawn(0);
    CGameInstance* off = Spawn(0);
    marked->i_marked = true;
    off->i_deactivated = true;
    PerformEventAll(EVENT_STEP, 2);
    std::vector<int32_t> ids;
    for (const Seen& s : g_seen) ids.push_back(s.self);
    EXPECT_EQ(ids, (std::vector<int32_t>{a->i_id, c->i_id}));
    (void)b;
}

TEST_F(Events, TimeLineMomentRunsAsTypeTimeLineWithItsStep) {
    auto* line = new CTimeLine();
    // A moment without an event still takes position 0, so the probe's moment is at position 1.
    line->AddMoment(10, nullptr);
    line->AddMoment(30, Compiled("ev_probe();"));
    const int32_t index = Test_AddTimeLine("tl_test", line);
    MakeObjects({-1});
    CGameInstance* self = Spawn(0);
    Script_State.event.type = 3;
    // The last argument is the position in the list, not the step. Position 0 has no event, 5 is
    // past the end and index + 1 names no time line, so those calls answer false.
    EXPECT_TRUE(PerformTimeLineMoment(self, self, index, 1));
    EXPECT_FALSE(PerformTimeLineMoment(self, self, index, 0));
    EXPECT_FALSE(PerformTimeLineMoment(self, self, index, 5));
    EXPECT_FALSE(PerformTimeLineMoment(self, self, index + 1, 0));
    ASSERT_EQ(g_seen.size(), 1u);
    // For a moment, the published object is the time line's index and the number is the moment's
    // step, 30, not its position, 1.
    EXPECT_EQ(g_seen[0].object, index);
    EXPECT_EQ(g_seen[0].type, EVENT_TIMELINE);
    EXPECT_EQ(g_seen[0].number, 30);
    EXPECT_EQ(Script_State.event.type, 3);
}

TEST_F(Events, CompileFailureIsFatalAndNamesTheCodeAction) {
    MakeObjects({-1});
    Object_Find(0)->SetName("obj_bad");
    auto* event = new CEvent();
    event->SetSource("x = ;");
    Object_Find(0)->SetEvent(EVENT_ALARM, 3, event);
    EXPECT_FALSE(Object_Find(0)->CompileEvents());
    EXPECT_EQ(World_State.run.newRoom, RUN_ROOM_FATAL);  // the game ends through the report
    ASSERT_NE(Script_State.error.last, nullptr);
    EXPECT_NE(std::string(Script_State.error.last).find("COMPILATION ERROR in code action\n"), std::string::npos);
    // The failing event's type and number are still published after CompileEvents returns.
    EXPECT_EQ(Script_State.event.type, EVENT_ALARM);
    EXPECT_EQ(Script_State.event.number, 3);
}

TEST_F(Events, LibraryCodeRunsEachNonEmptyTextOnce) {
    Event_AddLibraryCode("");
    Event_AddLibraryCode("ev_probe();");
    EXPECT_TRUE(Event_RunLibraryCode());
    // The empty text adds no run. This is checked before the faulty text is added, so the count
    // covers the good run only.
    EXPECT_EQ(g_seen.size(), 1u);
    Event_AddLibraryCode("y = ;");
    EXPECT_FALSE(Event_RunLibraryCode());
    ASSERT_NE(Script_State.error.last, nullptr);
    EXPECT_NE(std::string(Script_State.error.last).find("COMPILATION ERROR in library initialization code"),
              std::string::npos);
    Event_FreeLibraryCode();
    EXPECT_EQ(World_State.event.libraryCode.count, 0);
}

}  // namespace

namespace {

TEST_F(Events, PrepareCompilesEveryObjectsEventsAndLogsEach) {
    MakeObjects({-1, 0});
    Object_Find(1)->SetName("obj_kid");
    for (int32_t o : {0, 1}) {
        auto* event = new CEvent();
        // Only the source is set; compiling is left to Object_Prepare, unlike in Give.
        event->SetSource("ev_probe();");
        Object_Find(o)->SetEvent(EVENT_OTHER, 10 + o, event);
    }
    EXPECT_TRUE(Object_Prepare());
    // Object 0 was never named, so the log shows its default name.
    EXPECT_NE(s_log.find("Preparing 2 objects:\n\tObjects 0: __newobject0\n\tObjects 1: obj_kid\n"),
              std::string::npos)
        << s_log;
    CGameInstance* kid = Spawn(1);
    // Event 10 is inherited from object 0 and event 11 is the kid's own, which gives holders 0 and
    // 1.
    EXPECT_TRUE(PerformEventInstance(kid, kid, EVENT_OTHER, 10));
    EXPECT_TRUE(PerformEventInstance(kid, kid, EVENT_OTHER, 11));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].object, 0);
    EXPECT_EQ(g_seen[1].object, 1);
}

}  // namespace
