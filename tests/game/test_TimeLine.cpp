// Time lines: moment searches, moment deletion, the table with its stable
// indices, preparation through the game's moment hooks, and the "TMLN" reader
// on good and damaged bodies.
#include "ListChunkBuilder.h"

#include "base/Console.h"
#include "game/GameData.h"
#include "game/TimeLine.h"
#include "script/Event_Names.h"

#include "support/EngineFixture.h"

#include "support/TestGame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stand-in events: each remembers the record it came from; compiling logs
// the current event the table published.
struct FakeEvent {
    uint32_t record;
};
// Events loaded and not yet destroyed. A moment leaked or destroyed twice by the time line code
// leaves this off zero.
int g_live = 0;
// An event whose record equals this fails to compile. The prepare test uses only nonzero steps, so
// 0 fails none of them.
uint32_t g_failRecord = 0;
std::string g_compiled;

// The result is a handle only: it points to a FakeEvent, so nothing may read it as a real CEvent.
CEvent* FakeLoad(const GameFile&, uint32_t record) {
    ++g_live;
    return reinterpret_cast<CEvent*>(new FakeEvent{record});
}
// Logs before it decides the result, so the failing event is in the log too.
bool FakeCompile(CEvent* e) {
    g_compiled += std::to_string(Script_State.event.object) + ":" + std::to_string(Script_State.event.type) + ":" +
                  std::to_string(Script_State.event.number) + " ";
    return reinterpret_cast<FakeEvent*>(e)->record != g_failRecord;
}
void FakeDestroy(CEvent* e) {
    --g_live;
    delete reinterpret_cast<FakeEvent*>(e);
}

// Goes through FakeLoad so that events made by hand are counted in g_live like loaded ones.
CEvent* NewEvent(uint32_t tag) { return FakeLoad(GameFile(), tag); }
uint32_t RecordOf(const CEvent* e) { return reinterpret_cast<const FakeEvent*>(e)->record; }

class TimeLineTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        g_live = 0;
        g_failRecord = 0;
        g_compiled.clear();
    }
    void TearDown() override {
        // The table's time lines must go first, since freeing them destroys their events and the
        // count below expects none left.
        TimeLine_Free();
        EXPECT_EQ(g_live, 0);
        EngineFixture::TearDown();
    }
    // Moments are the test's counted stand-ins, not compiled events.
    void Plug(EngineHooks& hooks) override {
        hooks.game.loadMoment = FakeLoad;
        hooks.game.compileMoment = FakeCompile;
        hooks.game.destroyMoment = FakeDestroy;
    }
    // Each event's record equals its step, so RecordOf shows whether an event stayed with its
    // moment. The caller deletes the time line or hands it to the table.
    static CTimeLine* Make(std::initializer_list<int32_t> steps) {
        auto* t = new CTimeLine;
        for (int32_t s : steps) t->AddMoment(s, NewEvent(static_cast<uint32_t>(s)));
        return t;
    }
};

TEST_F(TimeLineTest, MomentSearch) {
    CTimeLine* t = Make({0, 10, 20});
    // "After" is the first index whose step is at least x, or the count if none is; "before" is
    // the last index whose step is at most x, or -1. For 9.5 that gives 1 (step 10) and 0 (step
    // 0); for 25 it gives 3 and 2.
    const struct {
        double x;
        int32_t after, before;
    } cases[] = {{5, 1, 0}, {20, 2, 2}, {25, 3, 2}, {-1, 0, -1}, {0, 0, 0}, {9.5, 1, 0}, {10, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(t->FindMomentAtOrAfter(c.x), c.after) << c.x;
        EXPECT_EQ(t->FindMomentAtOrBefore(c.x), c.before) << c.x;
    }
    EXPECT_EQ(t->GetMomentTime(2), 20);
    // Past the end the time reads 0, the same as a real moment at step 0, so callers need the
    // count to tell them apart.
    EXPECT_EQ(t->GetMomentTime(3), 0);
    EXPECT_EQ(t->GetEvent(-1), nullptr);
    EXPECT_EQ(RecordOf(t->GetEvent(1)), 10u);
    delete t;

    CTimeLine empty;
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_EQ(empty.FindMomentAtOrAfter(3), 0);
    EXPECT_EQ(empty.FindMomentAtOrBefore(3), -1);
    empty.DeleteMoment(0);
    EXPECT_EQ(empty.GetCount(), 0);
}

TEST_F(TimeLineTest, DeleteMoment) {
    CTimeLine* t = Make({0, 10, 20});
    // The argument is a step, not an index: 15 and 30 match no moment, so nothing is removed.
    t->DeleteMoment(15);
    t->DeleteMoment(30);
    EXPECT_EQ(t->GetCount(), 3);
    t->DeleteMoment(10);
    ASSERT_EQ(t->GetCount(), 2);
    EXPECT_EQ(t->GetMomentTime(0), 0);
    EXPECT_EQ(t->GetMomentTime(1), 20);
    // The event moved down to index 1 together with its step.
    EXPECT_EQ(RecordOf(t->GetEvent(1)), 20u);
    EXPECT_EQ(g_live, 2);
    t->DeleteMoment(20);
    t->DeleteMoment(0);
    EXPECT_EQ(t->GetCount(), 0);
    t->AddMoment(5, NewEvent(5));
    EXPECT_EQ(t->GetMomentTime(0), 5);
    delete t;
}

TEST_F(TimeLineTest, DeleteKeepsOtherIndices) {
    Test_AddTimeLine("tl_a", Make({1}));
    Test_AddTimeLine("tl_b", Make({1, 2}));
    Test_AddTimeLine("tl_c", Make({}));
    // Deleting empties the slot without closing the gap: tl_c stays at index 2 and the count stays
    // 3. A second delete finds the slot empty and fails.
    EXPECT_TRUE(TimeLine_Delete(1));
    EXPECT_FALSE(TimeLine_Delete(1));
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
    EXPECT_STREQ(TimeLine_GetName(-1), "<undefined>");
    EXPECT_EQ(TimeLine_FindByName("tl_b"), -1);
    EXPECT_EQ(TimeLine_FindByName("tl_c"), 2);
    EXPECT_EQ(Game_State.resources.timeLines.count, 3);
    EXPECT_EQ(TimeLine_Add(), -1);
    TimeLine_Register();
    EXPECT_STREQ(Event_TimeLineName(2), "tl_c");
}

TEST_F(TimeLineTest, PrepareCompilesEveryMomentAndStopsAtAFailure) {
    Test_AddTimeLine("a", Make({3, 7}));
    // An empty slot at index 1, which preparation must step over.
    Test_AddTimeLine("b", nullptr);
    Test_AddTimeLine("c", Make({30, 40}));
    EXPECT_TRUE(TimeLine_Prepare());
    // Each item is table index, event type and step, so "c" logs as 2, not 1.
    EXPECT_EQ(g_compiled, "0:100000:3 0:100000:7 2:100000:30 2:100000:40 ");
    g_compiled.clear();
    // Record 30 is the first moment of "c": the pass compiles "a" again, fails there and never
    // reaches 40.
    g_failRecord = 30;
    EXPECT_FALSE(TimeLine_Prepare());
    EXPECT_EQ(g_compiled, "0:100000:3 0:100000:7 2:100000:30 ");
}

// A TMLN body: one entry per call, the list patched last.
struct TimeLineChunk : ListChunkBody {
    using ListChunkBody::ListChunkBody;
    // Each moment's event record is two words (unused, action offset).
    uint32_t Entry(const char* name, std::initializer_list<int32_t> steps) {
        // The records are written first because the entry's step and record pairs hold their
        // offsets.
        std::vector<uint32_t> records;
        for (size_t i = 0; i < steps.size(); ++i) {
            records.push_back(f.U32(0));
            f.U32(0);
        }
        const uint32_t nameRef = f.Str(name);
        // The entry starts here: name at +0, moment count at +4, then the first step at +8 and its
        // record at +12. The damage cases patch by these offsets.
        const uint32_t at = f.U32(nameRef);
        f.U32(static_cast<uint32_t>(steps.size()));
        size_t i = 0;
        for (int32_t s : steps) {
            f.U32(static_cast<uint32_t>(s));
            f.U32(records[i++]);
        }
        return at;
    }
    bool Load() {
        const GameFile file = f.File();
        return TimeLine_Load(file, Chunk(GameData_Tag("TMLN")));
    }
};

TEST_F(TimeLineTest, LoadsEntriesAndEmptySlots) {
    // Slot 0 is never set and loads as no time line, while "tl_none" with zero moments still
    // becomes one.
    TimeLineChunk c(3);
    c.Set(1, c.Entry("tl_walk", {0, 10, 20}));
    c.Set(2, c.Entry("tl_none", {}));
    ASSERT_TRUE(c.Load());
    EXPECT_EQ(Game_State.resources.timeLines.count, 3);
    EXPECT_EQ(TimeLine_Get(0), nullptr);
    EXPECT_EQ(TimeLine_FindByName("tl_walk"), 1);
    EXPECT_EQ(TimeLine_Get(2)->GetCount(), 0);
    const CTimeLine* t = TimeLine_Get(1);
    ASSERT_EQ(t->GetCount(), 3);
    EXPECT_EQ(t->GetMomentTime(2), 20);
    EXPECT_NE(RecordOf(t->GetEvent(0)), RecordOf(t->GetEvent(1)));
    // The name is the game data's own, not a copy.
    EXPECT_TRUE(c.f.File().ContainsPointer(TimeLine_GetName(1)));
}

TEST_F(TimeLineTest, DamagedBodiesAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(TimeLineChunk& c, uint32_t entry);
    };
    // Several values are chosen to wrap in 32 bits: a list of 0x3FFFFFFF references plus its count
    // word takes 0x100000000 bytes, which truncates to 0, and an 8-byte record at 0xFFFFFFF9 would
    // end at 1.
    const Case cases[] = {
        {"count beyond the chunk", [](TimeLineChunk& c, uint32_t) { c.f.Patch(c.list, 0x3FFFFFFFu); }},
        {"entry outside the file", [](TimeLineChunk& c, uint32_t) { c.Set(0, 0xFFFFFFFCu); }},
        {"moment count past the end", [](TimeLineChunk& c, uint32_t e) { c.f.Patch(e + 4, 1000); }},
        {"event record outside the file", [](TimeLineChunk& c, uint32_t e) { c.f.Patch(e + 12, 0xFFFFFFF9u); }},
        {"bad name reference", [](TimeLineChunk& c, uint32_t e) { c.f.Patch(e, 3); }},
    };
    for (const Case& k : cases) {
        TimeLineChunk c(1);
        const uint32_t e = c.Entry("t", {1, 2});
        c.Set(0, e);
        // Runs on a finished, well-formed body, so the one patch is the only reason to refuse it.
        k.damage(c, e);
        EXPECT_FALSE(c.Load()) << k.what;
        EXPECT_FALSE(TimeLine_Exists(0)) << k.what;
        // Events loaded before the refusal must have been destroyed again.
        EXPECT_EQ(g_live, 0) << k.what;
    }
}

}  // namespace
