// Instance records: creation from an object, change of object, copies, the
// setters that mark the box dirty, and the id table never naming a freed
// record.
#include "script/Value.h"
#include "script/Variable_Class.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Pending.h"
#include "world/Run_Snapshot.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

constexpr int32_t kVar = 100000;

class Instances : public EngineFixture {
protected:
    // An object with the given depth and flags; no sprite.
    static int32_t MakeObject(int32_t depth, uint32_t flags, int32_t mask = -1) {
        const int32_t index = Object_Add();
        CGameObject* o = Object_Find(index);
        o->depth = depth;
        o->flags = flags;
        o->mask = mask;
        return index;
    }
    static bool InOwnList(int32_t object, CGameInstance* instance) {
        for (auto* n = Object_Find(object)->ownInstances.m_first; n; n = n->next)
            if (n->data == instance) return true;
        return false;
    }
};

TEST_F(Instances, CreationTakesFromTheObjectAndOtherwiseSafeDefaults) {
    const int32_t obj = MakeObject(-7, OBJECT_SOLID | OBJECT_PERSISTENT, 3);
    CGameInstance a(10.0f, 20.0f, 100001, obj, true);
    EXPECT_EQ(a.i_depth, -7.0f);
    EXPECT_TRUE(a.i_solid);
    EXPECT_FALSE(a.i_visible);
    EXPECT_TRUE(a.i_persistent);
    EXPECT_EQ(a.i_maskindex, 3);
    EXPECT_EQ(a.object, Object_Find(obj));
    EXPECT_TRUE(InOwnList(obj, &a));
    EXPECT_TRUE(a.bboxDirty);
    EXPECT_EQ(a.i_xprevious, 10.0f);
    EXPECT_EQ(a.i_ystart, 20.0f);
    EXPECT_EQ(a.i_gravitydir, 270.0f);
    EXPECT_EQ(a.i_imageblend, 0xffffff);
    for (int32_t n = 0; n < 12; ++n) EXPECT_EQ(a.i_timer[n], -1);

    CGameInstance unregistered(0.0f, 0.0f, 100002, obj, false);
    EXPECT_EQ(unregistered.i_depth, -7.0f);  // taken from the object all the same
    EXPECT_FALSE(InOwnList(obj, &unregistered));

    CGameInstance orphan(0.0f, 0.0f, 100003, 55, true);  // names no object
    EXPECT_EQ(orphan.object, nullptr);
    EXPECT_EQ(orphan.i_spriteindex, -1);
    EXPECT_EQ(orphan.i_maskindex, -1);
    EXPECT_FALSE(orphan.i_solid || orphan.i_visible || orphan.i_persistent);
    EXPECT_EQ(orphan.i_depth, 0.0f);

    CGameInstance none(0.0f, 0.0f, 100004, -1, false);
    EXPECT_EQ(none.i_objindex, 0);  // -1 is stored as 0
}

TEST_F(Instances, ChangeObjectSwitchesListsOnlyAtTheFlush) {
    const int32_t a = MakeObject(0, OBJECT_VISIBLE), b = MakeObject(5, 0), c = MakeObject(-5, OBJECT_SOLID);
    CGameRoom room;
    CGameInstance* other = new CGameInstance(0, 0, 100001, a, true);
    room.activeList.InsertByDepth(other);
    CGameInstance* i = new CGameInstance(0, 0, 100002, a, true);
    room.activeList.InsertByDepth(i);

    i->ChangeObject(b);
    i->ChangeObject(c);
    EXPECT_EQ(i->previousObject, Object_Find(a));  // the first one is kept
    EXPECT_EQ(i->i_objindex, c);
    EXPECT_TRUE(i->i_solid);
    EXPECT_EQ(i->i_depth, -5.0f);
    EXPECT_TRUE(InOwnList(a, i));
    EXPECT_FALSE(InOwnList(c, i));
    EXPECT_EQ(room.activeList.first, other);  // no reordering yet
    EXPECT_EQ(World_State.pending.objectChange.Count(), 1);

    i->ApplyObjectChange();
    EXPECT_FALSE(InOwnList(a, i));
    EXPECT_FALSE(InOwnList(b, i));
    EXPECT_TRUE(InOwnList(c, i));
    EXPECT_EQ(i->previousObject, nullptr);
    EXPECT_EQ(room.activeList.first, i);  // moved before depth 0
    EXPECT_EQ(room.activeList.count, 2);
}

TEST_F(Instances, FlushAfterThePreviousObjectWasFreedTouchesNoFreedRecord) {
    const int32_t a = MakeObject(0, 0), b = MakeObject(0, 0);
    auto* i = new CGameInstance(0, 0, 100001, a, true);
    i->ChangeObject(b);
    delete Object_Find(a);  // takes the instance out of its lists
    Object_Table()->Delete(a);
    i->ApplyObjectChange();  // the sanitizer catches any use of the freed object
    EXPECT_TRUE(InOwnList(b, i));
    delete i;
    EXPECT_EQ(World_State.pending.objectChange.Count(), 0);  // a freed instance leaves the pending lists

    // The object changed into goes before the flush.
    const int32_t c = MakeObject(0, 0);
    auto* j = new CGameInstance(0, 0, 100002, b, true);
    j->ChangeObject(c);
    delete Object_Find(c);
    Object_Table()->Delete(c);
    j->ApplyObjectChange();
    EXPECT_EQ(j->object, nullptr);
    EXPECT_EQ(j->registeredObject, nullptr);
    delete j;
}

TEST_F(Instances, AssignCopiesTheStateAndKeepsTheIdTableRight) {
    const int32_t obj = MakeObject(3, OBJECT_VISIBLE);
    auto* src = new CGameInstance(5, 6, 100010, obj, true);
    src->i_pathindex = 2;
    src->i_pathposition = 0.25f;
    src->i_pathxstart = 40;
    src->i_pathystart = 50;
    src->i_pathspeed = 3;
    src->i_timelineindex = 1;
    src->SetAlarm(4, 9);
    src->i_hspeed = 2.5f;
    src->created = true;
    CValue v = {};
    v.real = 42;
    src->variables->SetVar(kVar, -1, &v);
    Instance_Add(src);

    auto* copy = new CGameInstance(0, 0, 100020, -1, false);
    Instance_Add(copy);
    copy->carried = true;
    copy->Assign(src, true);
    EXPECT_EQ(copy->i_id, 100010);
    EXPECT_EQ(copy->i_pathindex, 2);
    EXPECT_EQ(copy->i_pathposition, 0.25f);
    EXPECT_EQ(copy->i_pathxstart, 40.0f);
    EXPECT_EQ(copy->i_pathystart, 50.0f);
    EXPECT_EQ(copy->i_pathspeed, 3.0f);
    EXPECT_EQ(copy->i_timelineindex, 1);
    EXPECT_EQ(copy->GetAlarm(4), 9);
    EXPECT_EQ(copy->i_hspeed, 2.5f);
    EXPECT_EQ(copy->i_x, 5.0f);
    EXPECT_FALSE(copy->created);  // not copied
    EXPECT_FALSE(copy->carried);  // cleared
    EXPECT_TRUE(InOwnList(obj, copy));
    CValue out = {};
    ASSERT_TRUE(copy->variables->GetVar(kVar, -1, &out));
    EXPECT_EQ(out.real, 42);

    // The copy is filed under its new id, so taking its own id back and
    // deleting it leaves nothing behind.
    copy->SetId(100021, true);
    EXPECT_EQ(Instance_Find(100021), copy);
    EXPECT_EQ(Instance_Find(100020), nullptr);
    delete copy;
    EXPECT_EQ(Instance_Find(100021), nullptr);
    EXPECT_EQ(Instance_Find(100010), src);
    delete src;
    EXPECT_EQ(Instance_Table()->m_count, 0);
}

TEST_F(Instances, AnIdWrittenBehindTheTablesBackStillLeavesTheTable) {
    auto* i = new CGameInstance(0, 0, 100001, -1, false);
    Instance_Add(i);
    i->i_id = 100777;  // a different bucket
    delete i;
    EXPECT_EQ(Instance_Find(100001), nullptr);
    EXPECT_EQ(Instance_Table()->m_count, 0);
}

// After an event a snapshot answers what the id table answers for each
// entry, whether it takes the kept pointer (nothing left the table) or looks
// the id up again.
TEST_F(Instances, AStaleSnapshotAnswersWhatTheIdTableAnswers) {
    InstanceList list;
    CGameInstance* kept[3];
    for (int32_t k = 0; k < 3; ++k) {
        kept[k] = new CGameInstance(0, 0, 100001 + k, -1, false);
        Instance_Add(kept[k]);
        list.Append(kept[k]);
    }
    Run_Snapshot snap;
    snap.TakeList(list);
    snap.stale = true;
    auto agrees = [&snap] {
        for (int32_t k = 0; k < snap.count; ++k)
            if (snap.At(k) != Instance_Find(snap.items[k].id)) return false;
        return true;
    };
    EXPECT_TRUE(agrees());
    EXPECT_EQ(snap.At(1), kept[1]);

    kept[0]->i_id = 100777;  // written behind the table's back: no longer under its id
    EXPECT_TRUE(agrees());
    kept[0]->i_id = 100001;

    auto* twin = new CGameInstance(0, 0, 100002, -1, false);  // a second instance under an id
    Instance_Add(twin);
    EXPECT_TRUE(agrees());
    Instance_Remove(twin);
    delete twin;

    list.Remove(kept[2]);
    delete kept[2];  // freed: its entry must not hand out the freed record
    EXPECT_EQ(snap.At(2), nullptr);
    EXPECT_TRUE(agrees());
    list.Remove(kept[0]);
    list.Remove(kept[1]);
}

// A snapshot of a room list or of an object's own instances, taken again,
// holds what a fresh walk of the list holds after any change of the list,
// of the object's list or of an id, and is not taken again when nothing
// changed.
TEST_F(Instances, AKeptSnapshotFollowsEveryChangeOfItsList) {
    const int32_t objA = MakeObject(0, 0), objB = MakeObject(0, 0);
    InstanceList list;
    std::vector<CGameInstance*> made;
    auto make = [&](int32_t obj) {
        auto* in = new CGameInstance(0, 0, 100001 + int32_t(made.size()), obj, true);
        Instance_Add(in);
        list.InsertByDepth(in);
        made.push_back(in);
    };
    for (int32_t k = 0; k < 4; ++k) make(objA);
    using Entries = std::vector<Run_Snapshot::Entry>;
    auto walkList = [&] {
        Entries e;
        for (CGameInstance* in = list.first; in; in = in->next) e.push_back({in, in->i_id});
        return e;
    };
    auto walkOwn = [&] {
        Entries e;
        for (auto* n = Object_Find(objA)->ownInstances.m_first; n; n = n->next) e.push_back({n->data, n->data->i_id});
        return e;
    };
    auto entries = [](const Run_Snapshot& s) { return Entries(s.items, s.items + s.count); };
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"an instance added", [&] { make(objA); }},
        {"an instance freed", [&] { delete made[1]; made.erase(made.begin() + 1); }},
        {"a depth changed", [&] { made[0]->i_depth = 5; list.InsertByDepth(made[0]); }},
        {"an id changed", [&] { made[2]->SetId(100900, true); }},
        {"an object changed", [&] { made[0]->SetObject(objB, true); }},
        {"a copy of another", [&] { made[1]->Assign(made[2], true); }},
    };
    Run_Snapshot drawn, own;
    for (const Change& c : changes) {
        drawn.TakeList(list);
        own.TakeOwn(Object_Find(objA));
        drawn.stale = own.stale = true;  // as after an event
        c.apply();
        drawn.TakeList(list);
        own.TakeOwn(Object_Find(objA));
        EXPECT_FALSE(drawn.stale || own.stale) << c.what;
        EXPECT_EQ(entries(drawn), walkList()) << c.what;
        EXPECT_EQ(entries(own), walkOwn()) << c.what;
    }
    // Nothing changed: the entries are kept, not taken again.
    drawn.TakeList(list);
    drawn.items[0].id = -5;
    drawn.TakeList(list);
    EXPECT_EQ(drawn.items[0].id, -5);
    Object_Find(objA)->ownKept.items[0].id = -6;
    own.TakeOwn(Object_Find(objA));
    EXPECT_EQ(own.items[0].id, -6);
    drawn.Free();
    own.Free();
    for (CGameInstance* in : made) delete in;
}

TEST_F(Instances, RecordsStartOnACacheLine) {
    CGameInstance* made[5];
    for (auto*& in : made) {
        in = new CGameInstance(0, 0, 100001, -1, false);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(in) % kInstanceAlign, 0u);
        EXPECT_EQ(in->i_imageblend, 0xffffff);
    }
    for (auto* in : made) delete in;
}

TEST_F(Instances, SettersMarkTheBoxDirtyOnlyOnChange) {
    CGameInstance i(1, 2, 100001, -1, false);
    struct Case {
        const char* what;
        void (*set)(CGameInstance*, float);
        float same, other;
    };
    const Case cases[] = {
        {"xscale", [](CGameInstance* p, float v) { p->SetImageXScale(v); }, 1.0f, 2.0f},
        {"yscale", [](CGameInstance* p, float v) { p->SetImageYScale(v); }, 1.0f, -1.0f},
        {"angle", [](CGameInstance* p, float v) { p->SetImageAngle(v); }, 0.0f, 90.0f},
        {"mask", [](CGameInstance* p, float v) { p->SetMask(int32_t(v)); }, -1.0f, 4.0f},
        {"position", [](CGameInstance* p, float v) { p->SetPosition(v, 2.0f); }, 1.0f, 8.0f},
    };
    for (const Case& c : cases) {
        i.bboxDirty = false;
        c.set(&i, c.same);
        EXPECT_FALSE(i.bboxDirty) << c.what;
        c.set(&i, c.other);
        EXPECT_TRUE(i.bboxDirty) << c.what;
    }
    EXPECT_EQ(i.i_x, 8.0f);

    i.i_imageindex = 5.7f;
    i.bboxDirty = false;
    i.SetSprite(12);  // no such sprite: no frames, so the index goes back to 0
    EXPECT_EQ(i.i_spriteindex, 12);
    EXPECT_EQ(i.i_imageindex, 0.0f);
    EXPECT_TRUE(i.bboxDirty);
    EXPECT_EQ(i.GetImageNumber(), 0);
}

TEST_F(Instances, AlarmsAndPathPositionsStayInRange) {
    CGameInstance i(0, 0, 100001, -1, false);
    i.SetAlarm(12, 5);
    i.SetAlarm(-1, 5);
    EXPECT_EQ(i.GetAlarm(12), -1);
    EXPECT_EQ(i.GetAlarm(-1), -1);
    i.SetAlarm(11, 5);
    EXPECT_EQ(i.GetAlarm(11), 5);
    i.SetPathPosition(1.5f);
    EXPECT_EQ(i.i_pathposition, 1.0f);
    i.SetPathPosition(-0.5f);
    EXPECT_EQ(i.i_pathposition, 0.0f);
    i.SetPathPositionPrevious(0.5f);
    EXPECT_EQ(i.i_pathpositionprevious, 0.5f);
}

}  // namespace
