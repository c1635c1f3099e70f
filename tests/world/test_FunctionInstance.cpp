// The instance, activation, room and game built-ins of the "Game.." group:
// finding and counting alive instances, creation and copies, deactivation
// and activation by object and by region, room order edges, pending room
// codes, transitions and sleep. Handlers are taken from the group's table.
#include "test_WorldQuery_Fixture.h"

#include "base/Console.h"
#include "base/String.h"
#include "base/Timing.h"
#include "game/Header.h"
#include "script/Code_Variable.h"
#include "script/Variable_Class.h"
#include "bindings/world/Function_Game.h"
#include "world/Run_Room.h"

#include <string>
#include <vector>

namespace {

// Fixture for the tests below. A test builds instances with the inherited Make, calls handlers
// through Fn with arguments from R and Str, and then reads the instances, the room's lists or the
// pending room code directly. Special targets are -1 for self, -2 for other and -3 for all
// instances; -4 is the answer for none.
class FunctionInstance : public WorldFixture {
protected:
    // A sixth object without sprite or mask.
    static constexpr int32_t kBare = 5;

    // The base fixture has to run first, because it creates objects 0 to 4 and Object_Add hands
    // out the next number. kBare is a compile-time constant, so a different object count must fail
    // here: a fatal failure in SetUp keeps the test body from running against the wrong object.
    void SetUp() override {
        WorldFixture::SetUp();
        ASSERT_EQ(Object_Add(), kBare);
    }

    // Calls the group's handler with self and other; the result is a real.
    static double Fn(const char* name, CGameInstance* self, std::vector<CValue> args, CGameInstance* other = nullptr) {
        // A name missing from the table fails the test without ending it, so the call below is
        // guarded and the zeroed result comes back as 0. The failure recorded here still shows
        // when the caller happens to expect 0.
        const BuiltinEntry* entry = Function_Game_FindEntry(name);
        EXPECT_NE(entry, nullptr) << name;
        CValue result = {};
        if (entry) {
            EXPECT_TRUE(entry->argCount == BUILTIN_ANY_COUNT || entry->argCount == int32_t(args.size())) << name;
            entry->handler(&result, self, other, int32_t(args.size()), args.data());
        }
        // Fn takes the vector by value and owns its contents: strings made by Str are released
        // here, once the handler is done with them. Tests can therefore write arguments inline and
        // must not free them.
        for (CValue& a : args) CValue::Free(&a);
        EXPECT_EQ(result.kind, VALUE_REAL) << name;
        return result.real;
    }
    static CValue R(double x) {
        CValue v = {};
        v.real = x;
        return v;
    }
    static CValue Str(const char* text) {
        CValue v = {};
        v.kind = VALUE_STRING;
        v.text = String_Duplicate(text);
        return v;
    }
    static std::vector<int32_t> Ids(const InstanceList& list) {
        std::vector<int32_t> ids;
        for (CGameInstance* i = list.first; i; i = i->next) ids.push_back(i->i_id);
        return ids;
    }
};

TEST_F(FunctionInstance, TheGroupTableHoldsTheSecondHalfInOrder) {
    const std::vector<std::string> want = {
        "instance_find", "instance_exists", "instance_number", "instance_position", "instance_nearest",
        "instance_furthest", "instance_place", "instance_create", "instance_copy", "instance_change",
        "instance_destroy", "instance_sprite", "position_empty", "position_meeting", "position_destroy",
        "position_change", "instance_deactivate_all", "instance_deactivate_object", "instance_deactivate_region",
        "instance_activate_all", "instance_activate_object", "instance_activate_region", "room_goto",
        "room_goto_previous", "room_goto_next", "room_previous", "room_next", "room_restart", "game_end",
        "game_restart", "game_load", "game_save", "game_save_buffer", "game_load_buffer", "transition_define",
        "transition_exists", "sleep"};
    // This has to be fatal. The loop runs to the table's own count and indexes want with it, so a
    // table with an extra entry would otherwise read past the end of the vector.
    ASSERT_EQ(Function_Game_InstanceEntryCount, int32_t(want.size()));
    for (int32_t k = 0; k < Function_Game_InstanceEntryCount; ++k)
        EXPECT_EQ(Function_Game_InstanceEntries[k].name, want[size_t(k)]);
}

TEST_F(FunctionInstance, FindSkipsMarkedAndDeactivatedInstances) {
    CGameInstance* a = Make(kMarker, 0, 0);
    CGameInstance* marked = Make(kMarker, 0, 0);
    CGameInstance* b = Make(kChild, 0, 0);
    // The marked instance is created between the other two, so a search that counted it would give
    // its id for index 1. The expected answer is b, and index 2 is already past the end although
    // three instances exist.
    marked->i_marked = true;
    struct Case {
        double obj, n, want;
    };
    // Columns are the target, the zero-based index among the matches and the expected id. Self and
    // other are both a here, yet targets -1 and -2 give -4: this built-in does not resolve them. A
    // marked instance is not found by its own id either, and a negative index or an unknown object
    // number is answered like an index past the end.
    for (const Case& c : std::vector<Case>{{-3, 0, double(a->i_id)},
                                           {-3, 1, double(b->i_id)},
                                           {-3, 2, -4},
                                           {kMarker, 0, double(a->i_id)},
                                           {kMarker, 1, -4},
                                           {kParent, 0, double(b->i_id)},  // through the family
                                           {double(kParent) + 0.9, 0, double(b->i_id)},  // truncated
                                           {double(b->i_id), 0, double(b->i_id)},
                                           {double(b->i_id), 1, -4},
                                           {double(marked->i_id), 0, -4},
                                           {-1, 0, -4},
                                           {-2, 0, -4},
                                           {-3, -1, -4},
                                           {77, 0, -4}})
        EXPECT_EQ(Fn("instance_find", a, {R(c.obj), R(c.n)}, a), c.want) << c.obj << " " << c.n;
}

TEST_F(FunctionInstance, ExistsAndNumberFollowAliveness) {
    CGameInstance* self = Make(kMarker, 0, 0);
    CGameInstance* child = Make(kChild, 0, 0);
    EXPECT_EQ(Fn("instance_exists", self, {R(-4)}), 0);
    EXPECT_EQ(Fn("instance_exists", self, {R(-1)}), 1);
    EXPECT_EQ(Fn("instance_exists", self, {R(-2)}, nullptr), 0);
    EXPECT_EQ(Fn("instance_exists", self, {R(-3)}), 1);
    EXPECT_EQ(Fn("instance_exists", self, {R(kParent)}), 1);
    EXPECT_EQ(Fn("instance_exists", self, {R(child->i_id)}), 1);
    EXPECT_EQ(Fn("instance_number", self, {R(kParent)}), 1);
    EXPECT_EQ(Fn("instance_number", self, {R(-1)}), 1);

    // Deactivated and flushed: gone from the family list.
    Fn("instance_deactivate_object", self, {R(kChild)});
    Run_FlushPending();
    EXPECT_EQ(Fn("instance_exists", self, {R(kChild)}), 0);
    EXPECT_EQ(Fn("instance_exists", self, {R(child->i_id)}), 0);
    // Activated this step: the flag is clear, the list move still pending.
    Fn("instance_activate_object", self, {R(child->i_id)});
    EXPECT_EQ(child->ownerList, &World_State.room.current->deactivatedList);
    // A script sees the activation in the same step, before any flush: the answer depends on the
    // flag, not on the room list that still holds the child.
    EXPECT_EQ(Fn("instance_exists", self, {R(kChild)}), 1);

    // In its Destroy event (destroyed, not yet marked) and after it, an
    // instance no longer counts itself.
    self->destroyed = true;
    EXPECT_EQ(Fn("instance_number", self, {R(-1)}), 0);
    // The flag was set by hand to imitate the moment inside the event. It is cleared so that
    // instance_destroy starts from a live instance and brings it to i_marked itself.
    self->destroyed = false;
    Fn("instance_destroy", self, {});
    EXPECT_TRUE(self->i_marked);
    EXPECT_EQ(Fn("instance_number", self, {R(-1)}), 0);
    EXPECT_EQ(Fn("instance_exists", self, {R(-1)}), 0);
    EXPECT_EQ(Fn("instance_number", nullptr, {R(-2)}, self), 0);
}

TEST_F(FunctionInstance, CreateRefusesStringsAndMissingObjects) {
    EXPECT_EQ(Fn("instance_create", nullptr, {Str("a"), R(0), R(kMarker)}), -1);
    EXPECT_TRUE(Reported("instance_create( ) error: Illegal type"));
    ForgetReport();
    EXPECT_EQ(Fn("instance_create", nullptr, {R(0), R(0), R(42)}), -1);
    // Checked once for both refused calls: neither the string coordinate nor the unknown object 42
    // left an instance behind in the room.
    EXPECT_EQ(World_State.room.current->activeList.count, 0);
    ForgetReport();
    Give(kMarker, EVENT_CREATE, 0, "made = 1;");
    const double id = Fn("instance_create", nullptr, {R(10), R(20), R(double(kMarker) + 0.7)});
    CGameInstance* made = Instance_Find(int32_t(id));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->i_objindex, kMarker);
    EXPECT_EQ(made->i_x, 10.0f);
    EXPECT_EQ(made->i_y, 20.0f);
    EXPECT_TRUE(made->variables->Exists(Code_Variable_Lookup("made")));
}

TEST_F(FunctionInstance, CopyTakesSelfsStateWithANewId) {
    Give(kMarker, EVENT_CREATE, 0, "copied_create = 1;");
    CGameInstance* self = Make(kMarker, 12, 34);
    CValue v = R(5);
    self->variables->SetVar(Code_Variable_Lookup("copy_var"), -1, &v);
    self->SetAlarm(3, 17);
    self->i_hspeed = 2.5f;
    self->i_speed = 2.5f;
    self->i_pathindex = 4;
    self->i_pathposition = 0.25f;

    for (const bool perform : {false, true}) {
        const double id = Fn("instance_copy", self, {R(perform ? 1 : 0)});
        ASSERT_NE(id, self->i_id);
        CGameInstance* copy = Instance_Find(int32_t(id));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, self);
        EXPECT_EQ(Instance_Find(self->i_id), self);
        EXPECT_EQ(copy->i_x, 12.0f);
        EXPECT_EQ(copy->i_y, 34.0f);
        EXPECT_EQ(copy->GetAlarm(3), 17);
        EXPECT_EQ(copy->i_hspeed, 2.5f);
        EXPECT_EQ(copy->i_pathindex, 4);
        EXPECT_EQ(copy->i_pathposition, 0.25f);
        CValue read = {};
        EXPECT_TRUE(copy->variables->GetVar(Code_Variable_Lookup("copy_var"), -1, &read));
        EXPECT_EQ(read.real, 5.0);
        // This tells the two passes apart because Make does not run the Create event: self lacks
        // copied_create, so a copy can get it only from its own event. If Make ran the event, the
        // first pass would fail with a variable copied from self.
        EXPECT_EQ(copy->variables->Exists(Code_Variable_Lookup("copied_create")), perform) << perform;
        EXPECT_EQ(copy->created, perform);
        EXPECT_EQ(copy->ownerList, &World_State.room.current->activeList);
    }
    EXPECT_EQ(Fn("instance_number", self, {R(kMarker)}), 3);
}

TEST_F(FunctionInstance, DeactivateAllButSelfThenActivateAll) {
    CGameInstance* self = Make(kMarker, 0, 0);
    CGameInstance* a = Make(kWall, 0, 0);
    CGameInstance* b = Make(kBare, 0, 0);
    // The argument 1 spares self. Flags change within the call, while the room's two lists keep
    // their contents until Run_FlushPending.
    Fn("instance_deactivate_all", self, {R(1)});
    EXPECT_FALSE(self->i_deactivated);
    EXPECT_TRUE(a->i_deactivated && b->i_deactivated);
    EXPECT_EQ(World_State.room.current->activeList.count, 3) << "lists change at the flush";
    Run_FlushPending();
    EXPECT_EQ(Ids(World_State.room.current->activeList), std::vector<int32_t>{self->i_id});
    EXPECT_EQ(World_State.room.current->deactivatedList.count, 2);

    Fn("instance_activate_all", self, {});
    Run_FlushPending();
    EXPECT_EQ(World_State.room.current->activeList.count, 3);
    EXPECT_EQ(World_State.room.current->deactivatedList.count, 0);

    Fn("instance_deactivate_all", self, {R(0)});
    Run_FlushPending();
    EXPECT_EQ(World_State.room.current->activeList.count, 0);
}

TEST_F(FunctionInstance, DeactivateAndActivateByObjectFollowAncestry) {
    CGameInstance* self = Make(kMarker, 0, 0);
    CGameInstance* parent = Make(kParent, 0, 0);
    CGameInstance* child = Make(kChild, 0, 0);
    // Both instances are hit because a target object also stands for its descendants. The relation
    // runs one way: activating kChild below brings back the child and leaves the parent
    // deactivated.
    Fn("instance_deactivate_object", self, {R(kParent)});
    EXPECT_TRUE(parent->i_deactivated && child->i_deactivated);
    EXPECT_FALSE(self->i_deactivated);
    Run_FlushPending();
    Fn("instance_activate_object", self, {R(kChild)});
    EXPECT_FALSE(child->i_deactivated);
    EXPECT_TRUE(parent->i_deactivated);
    Fn("instance_activate_object", self, {R(parent->i_id)});
    EXPECT_FALSE(parent->i_deactivated);
    Run_FlushPending();

    // A marked instance is left where the removal stage finds it.
    self->i_marked = true;
    Fn("instance_deactivate_object", self, {R(-1)});
    EXPECT_FALSE(self->i_deactivated);
    Fn("instance_deactivate_object", self, {R(42)});  // no such object
    Fn("instance_deactivate_object", self, {R(child->i_id)});
    EXPECT_TRUE(child->i_deactivated);
    EXPECT_FALSE(parent->i_deactivated);
}

TEST_F(FunctionInstance, RegionsChooseInsideOrTouchingOrElseOutside) {
    // Squares of 32 with their origin at the top left; bare instances are points.
    CGameInstance* touching = Make(kMarker, 100, 10);  // bbox left 100
    // One unit to the right of touching. The region's right edge is 100 and belongs to the region,
    // so a bounding box that starts at 100 is hit and one that starts at 101 is not.
    CGameInstance* beyond = Make(kMarker, 101, 10);
    CGameInstance* pointOnEdge = Make(kBare, 100, 100);
    CGameInstance* pointBeyond = Make(kBare, 100.5f, 50);
    CGameInstance* self = Make(kMarker, 50, 50);

    // The region covers 0 to 100 on both axes. The last two arguments choose inside (1) or outside
    // (0) and whether self is spared. Self at 50, 50 lies inside, so the sixth argument is what
    // keeps it active.
    Fn("instance_deactivate_region", self, {R(0), R(0), R(100), R(100), R(1), R(1)});
    EXPECT_TRUE(touching->i_deactivated);
    EXPECT_FALSE(beyond->i_deactivated);
    EXPECT_TRUE(pointOnEdge->i_deactivated);
    EXPECT_FALSE(pointBeyond->i_deactivated);
    EXPECT_FALSE(self->i_deactivated) << "notme";
    Run_FlushPending();

    Fn("instance_activate_region", self, {R(0), R(0), R(100), R(100), R(0)});
    EXPECT_TRUE(touching->i_deactivated && pointOnEdge->i_deactivated) << "inside stays";
    Fn("instance_activate_region", self, {R(0), R(0), R(100), R(100), R(1)});
    EXPECT_FALSE(touching->i_deactivated || pointOnEdge->i_deactivated);
    Run_FlushPending();

    // Self is not spared this time. It stays active because it lies inside the region, while this
    // call takes what is wholly outside: the box that starts at 101 and the point at 100.5.
    Fn("instance_deactivate_region", self, {R(0), R(0), R(100), R(100), R(0), R(0)});
    EXPECT_TRUE(beyond->i_deactivated && pointBeyond->i_deactivated);
    EXPECT_FALSE(touching->i_deactivated || pointOnEdge->i_deactivated || self->i_deactivated);
}

TEST_F(FunctionInstance, QueriesMapSelfAndOtherAndAnswerNoone) {
    CGameInstance* self = Make(kMarker, 0, 0);
    CGameInstance* far = Make(kWall, 200, 200);
    EXPECT_EQ(Fn("position_meeting", self, {R(5), R(5), R(-1)}), 1);
    EXPECT_EQ(Fn("position_meeting", nullptr, {R(5), R(5), R(-2)}, far), 0);
    EXPECT_EQ(Fn("position_meeting", nullptr, {R(205), R(205), R(-2)}, far), 1);
    EXPECT_EQ(Fn("position_empty", self, {R(100), R(100)}), 1);
    EXPECT_EQ(Fn("position_empty", self, {R(5), R(5)}), 0);
    EXPECT_EQ(Fn("instance_position", self, {R(210), R(210), R(-3)}), far->i_id);
    // From 150, 150 the wall at 200 is 50 away on both axes and self at 0 is over 100 away, so the
    // nearest and furthest answers differ.
    EXPECT_EQ(Fn("instance_nearest", self, {R(150), R(150), R(-3)}), far->i_id);
    EXPECT_EQ(Fn("instance_furthest", self, {R(150), R(150), R(-3)}), self->i_id);
    EXPECT_EQ(Fn("instance_nearest", self, {R(0), R(0), R(far->i_id)}), -4);
    // Self's 32 wide square is tried at 190, where it reaches into the wall that starts at 200.
    // Without self there is nothing to place, hence -4 in the next call.
    EXPECT_EQ(Fn("instance_place", self, {R(190), R(190), R(kWall)}), far->i_id);
    EXPECT_EQ(Fn("instance_place", nullptr, {R(190), R(190), R(kWall)}), -4);
}

TEST_F(FunctionInstance, RoomOrderEdgesAndPendingRoomCodes) {
    for (int32_t r = 0; r < 3; ++r) Room_Add();
    MEM_FREE(Game_State.header.roomOrder);
    Game_State.header.roomOrder = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * 3, false));
    Game_State.header.roomOrder[0] = 2;
    Game_State.header.roomOrder[1] = 0;
    Game_State.header.roomOrder[2] = 1;
    Game_State.header.roomOrderCount = 3;
    // Must follow the header changes, because this call takes over the room order that the
    // built-ins below answer from.
    Room_LoadOrder();
    struct Case {
        const char* name;
        double room, want;
    };
    // The order is 2, 0, 1, so room numbers and positions differ: the room before 0 is 2, and the
    // one after 2 is 0. The answer is -1 at both ends, for room 9, which is not in the order, and
    // for room -1. A fraction is dropped, so 2.4 asks for room 2.
    for (const Case& c : std::vector<Case>{{"room_previous", 2, -1},
                                           {"room_previous", 0, 2},
                                           {"room_previous", 1, 0},
                                           {"room_next", 1, -1},
                                           {"room_next", 2, 0},
                                           {"room_next", 2.4, 0},
                                           {"room_next", 9, -1},
                                           {"room_previous", -1, -1}})
        EXPECT_EQ(Fn(c.name, nullptr, {R(c.room)}), c.want) << c.name << " " << c.room;

    // Room changes are requests: the call stores a code in newRoom, and a later call replaces an
    // earlier one. The calls therefore need no reset between them, and the missing room 7 leaves
    // RUN_ROOM_FATAL in place of the restart that was still pending.
    Fn("room_goto", nullptr, {R(1)});
    EXPECT_EQ(World_State.run.newRoom, 1);
    Fn("game_end", nullptr, {});
    EXPECT_EQ(World_State.run.newRoom, RUN_ROOM_END_GAME);
    Fn("game_restart", nullptr, {});
    EXPECT_EQ(World_State.run.newRoom, RUN_ROOM_RESTART);
    Fn("room_goto", nullptr, {R(7)});
    EXPECT_TRUE(Reported("Unexisting room number: 7"));
    EXPECT_EQ(World_State.run.newRoom, RUN_ROOM_FATAL);

    // Relative moves from the running room (order 2, 0, 1).
    struct Move {
        int32_t from;
        const char* name;
        int32_t pending;
        const char* fatal;
    };
    for (const Move& m : std::vector<Move>{{0, "room_goto_next", 1, nullptr},
                                           {0, "room_goto_previous", 2, nullptr},
                                           {0, "room_restart", 0, nullptr},
                                           {1, "room_goto_next", RUN_ROOM_FATAL,
                                            "Moving to next room after the last room."},
                                           {2, "room_goto_previous", RUN_ROOM_FATAL,
                                            "Moving to previous room before the first room."}}) {
        ForgetReport();
        World_State.room.index = m.from;
        // Reset before each move. Otherwise a handler that did nothing could pass on the code left
        // by the move before it, as in the two fatal cases at the end of the table.
        World_State.run.newRoom = RUN_ROOM_NONE;
        Fn(m.name, nullptr, {});
        EXPECT_EQ(World_State.run.newRoom, m.pending) << m.name << " from " << m.from;
        if (m.fatal) {
            EXPECT_TRUE(Reported(m.fatal)) << m.name;
        }
    }
}

TEST_F(FunctionInstance, SavedGameCallsAnswerMinusOneWhateverHappens) {
    EXPECT_EQ(Fn("game_save", nullptr, {R(3)}), -1);
    EXPECT_EQ(Fn("game_load", nullptr, {R(3)}), -1);
    EXPECT_EQ(Fn("game_save_buffer", nullptr, {Str("b")}), -1);
    EXPECT_EQ(Fn("game_load_buffer", nullptr, {R(12345)}), -1);
    EXPECT_EQ(Fn("game_save_buffer", nullptr, {R(12345)}), -1);
}

std::string g_debug;

TEST_F(FunctionInstance, TransitionsKnowTheBuiltInKinds) {
    Console_SetStdoutHook([](const char* text) { g_debug += text; });
    g_debug.clear();
    // 1 and 21 are the ends of the built-in range and are accepted without console output. 22 is
    // the first number past it: it answers 0 and prints the line checked below.
    EXPECT_EQ(Fn("transition_exists", nullptr, {R(1)}), 1);
    EXPECT_EQ(Fn("transition_exists", nullptr, {R(21)}), 1);
    EXPECT_EQ(g_debug, "");
    EXPECT_EQ(Fn("transition_exists", nullptr, {R(22)}), 0);
    EXPECT_EQ(g_debug, "TransFunctionExists()\n");
    Code_Function_Add("fi_transition", [](CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}, 5);
    EXPECT_EQ(Fn("transition_define", nullptr, {R(30), Str("fi_transition")}), 1);
    EXPECT_EQ(Fn("transition_define", nullptr, {R(30), Str("fi_no_such_function")}), 0);
    EXPECT_EQ(Fn("transition_define", nullptr, {R(30), R(4)}), 0);
}

int64_t g_now = 0;

// Every read of the clock moves it a microsecond; a sleep moves it by its
// milliseconds.
class FunctionInstanceClock : public FunctionInstance {
protected:
    // Both the clock and the sleep are replaced, so the test spends no real time waiting. A
    // handler that polls the clock still comes to an end, because reading it moves it on.
    void Configure(QuillmereSettings& settings) override {
        settings.timing = {[] { return ++g_now; }, [](uint32_t ms) { g_now += int64_t{ms} * 1000; }};
    }
};

TEST_F(FunctionInstanceClock, SleepWaitsItsMillisecondsInMicroseconds) {
    struct Case {
        double ms;
        int64_t low, high;
    };
    // The limits are microseconds: the low one is the wait asked for, the high one leaves room for
    // a few clock reads. The fake sleep moves in whole milliseconds, so 0.5 can be met only by
    // polling; one slept millisecond would give 1000, far above 503. 0.0004 ms is 0.4 microseconds
    // and drops to no wait, as does -5.
    for (const Case& c : std::vector<Case>{{0.5, 500, 503}, {0.0004, 0, 2}, {-5, 0, 2}, {2.5, 2500, 2503}}) {
        const int64_t start = g_now;
        Fn("sleep", nullptr, {R(c.ms)});
        EXPECT_GE(g_now - start, c.low) << c.ms;
        EXPECT_LE(g_now - start, c.high) << c.ms;
    }
}

}  // namespace
