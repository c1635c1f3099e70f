// Instance records, the id table, depth-ordered lists, objects with their
// instance lists, pending-change lists, and variable access through
// designations (all, an object, an instance id).
#include "data/Buffer.h"
#include "script/Value.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Pending.h"
#include "world/World_State.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

constexpr int32_t kVar = 100000;  // a user variable id

// Gives each test its own room, made the current one so that Spawn has an active list to fill.
// room_ holds the same pointer, because a test may clear World_State.room.current and the room
// must still be freed.
class World : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        World_State.room.current = room_ = new CGameRoom();
    }
    // The fixture's room, current or not (its end takes it out of the world).
    void TearDown() override {
        // A test that deletes the room itself sets room_ to null, and deleting null does nothing.
        delete room_;
        EngineFixture::TearDown();
    }
    CGameRoom* room_ = nullptr;

    // Objects 0 .. count-1; parents[i] is the parent index of object i.
    void MakeObjects(std::vector<int32_t> parents) {
        // Only the index is stored here, so a parent may stand later in the vector than its child;
        // the pointers follow in Object_ResolveParents. {-1, 0, 1} makes the chain 2 under 1 under
        // 0. Position i equals the object's index only if the table was empty before, so call this
        // once per test.
        for (int32_t parent : parents) Object_Find(Object_Add())->parent = parent;
        Object_ResolveParents();
    }

    // An instance in the running room, registered with its object.
    CGameInstance* Spawn(int32_t object, float depth = 0) {
        // The depth must be set before InsertByDepth, which places by it. An index without an
        // object leaves object null, and the instance then joins the room and the id table but no
        // object's lists.
        auto* instance = new CGameInstance(0, 0, m_nextId++, object);
        instance->i_depth = depth;
        if (instance->object) instance->object->AddInstance(instance);
        World_State.room.current->activeList.InsertByDepth(instance);
        Instance_Add(instance);
        return instance;
    }

    // Gives the ids from front to back. The second walk, from last through previous, compares only
    // its length with count, so a broken back link shows up in every test that uses this.
    static std::vector<int32_t> Ids(const InstanceList& list) {
        std::vector<int32_t> ids;
        for (CGameInstance* i = list.first; i; i = i->next) ids.push_back(i->i_id);
        int32_t back = 0;
        for (CGameInstance* i = list.last; i; i = i->previous) ++back;
        EXPECT_EQ(back, list.count);
        EXPECT_EQ(static_cast<int32_t>(ids.size()), list.count);
        return ids;
    }

    static std::vector<int32_t> Ids(const SLinkedList<CGameInstance>& list) {
        std::vector<int32_t> ids;
        for (auto* n = list.m_first; n; n = n->next) ids.push_back(n->data->i_id);
        return ids;
    }

    // Drops the result of Instance_CollectTargets: a refused designation and one without eligible
    // instances both give an empty vector. A test that must tell them apart calls the collector
    // itself.
    static std::vector<int32_t> Targets(int32_t designation) {
        InstanceTargets targets;
        Instance_CollectTargets(designation, &targets);
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < targets.count; ++i) ids.push_back(targets.items[i]->i_id);
        return ids;
    }

    // A missing variable fails the test here, and the cleared value is returned so that the caller
    // can go on.
    static double Read(CGameInstance* instance) {
        CValue out = {};
        EXPECT_TRUE(instance->variables->GetVar(kVar, -1, &out));
        return out.real;
    }

    // Counts up by one per Spawn, so ids follow creation order and the first instance of each test
    // is 100001.
    int32_t m_nextId = 100001;
};

using IdList = std::vector<int32_t>;

}  // namespace

// ---- the record and the lists --------------------------------------------------------

TEST_F(World, CreationDefaults) {
    // Lives on the stack and joins no list or table, so its end takes nothing out of the room.
    CGameInstance instance(12.5f, -3, 100050, -1);
    EXPECT_EQ(instance.i_objindex, 0);  // -1 is stored as 0
    EXPECT_EQ(instance.object, nullptr);
    EXPECT_EQ(instance.i_id, 100050);
    EXPECT_NE(instance.variables, nullptr);
    EXPECT_EQ(instance.variables->Count(), 0);
    EXPECT_TRUE(instance.bboxDirty);
    EXPECT_FALSE(instance.i_marked || instance.i_deactivated || instance.destroyed || instance.created);
    for (float f : {instance.i_x, instance.i_xstart, instance.i_xprevious}) EXPECT_EQ(f, 12.5f);
    for (float f : {instance.i_y, instance.i_ystart, instance.i_yprevious}) EXPECT_EQ(f, -3.0f);
    for (float f : {instance.i_imagespeed, instance.i_imagescalex, instance.i_imagescaley, instance.i_imagealpha,
                    instance.i_pathscale, instance.i_timelinespeed})
        EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(instance.i_gravitydir, 270.0f);
    EXPECT_EQ(instance.i_imageblend, 0xffffff);
    for (int32_t i : {instance.i_spriteindex, instance.i_maskindex, instance.i_pathindex, instance.i_timelineindex})
        EXPECT_EQ(i, -1);
    for (int32_t t : instance.i_timer) EXPECT_EQ(t, -1);

    // The object table was empty until now. This second instance shows the constructor finding its
    // object by index.
    MakeObjects({-1});
    CGameInstance ofObject(0, 0, 100051, 0);
    EXPECT_EQ(ofObject.object, Object_Find(0));
    EXPECT_EQ(Object_Find(0)->ownInstances.Count(), 0);  // joining is the caller's step
}

// The list ascends in depth from the front, and an equal depth goes behind those already there.
// The six spawns end up at depths -10, 0, 0, 2.5, 5, 5.
TEST_F(World, InsertByDepthKeepsInsertionOrderForEqualDepths) {
    MakeObjects({-1});
    Spawn(0, 0);     // 100001
    Spawn(0, 5);     // 100002
    Spawn(0, 0);     // 100003: after the first depth 0
    Spawn(0, -10);   // 100004: before everything
    Spawn(0, 5);     // 100005: at the end
    Spawn(0, 2.5f);  // 100006: between the depths
    EXPECT_EQ(Ids(World_State.room.current->activeList), (IdList{100004, 100001, 100003, 100006, 100002, 100005}));

    // A changed depth moves nothing until re-inserted.
    CGameInstance* first = Instance_Find(100004);
    first->i_depth = 3;
    EXPECT_EQ(World_State.room.current->activeList.first, first);
    World_State.room.current->activeList.InsertByDepth(first);  // leaves its place first
    EXPECT_EQ(Ids(World_State.room.current->activeList), (IdList{100001, 100003, 100006, 100004, 100002, 100005}));
    // sortDepth is the depth the list placed the instance by, while i_depth may change at any
    // time. Here 3 falls between 2.5 and 5.
    EXPECT_EQ(first->sortDepth, 3.0f);

    // These are the front, the back and one from the middle, the three places where unlinking
    // touches different pointers.
    for (int32_t id : {100001, 100005, 100006}) World_State.room.current->activeList.Remove(Instance_Find(id));
    EXPECT_EQ(Ids(World_State.room.current->activeList), (IdList{100003, 100004, 100002}));
    World_State.room.current->deactivatedList.Remove(first);  // not its list: ignored
    EXPECT_EQ(World_State.room.current->activeList.count, 3);
    // They stand in no list of the room any more, so the room would not free them. The id table
    // still finds them, since leaving a list does not touch it.
    for (int32_t id : {100001, 100005, 100006}) delete Instance_Find(id);
}

// The place InsertByDepth must give, found the plain way: before the first
// instance of greater sort depth, walking from the front.
void InsertLikeTheFrontWalk(std::vector<std::pair<int32_t, float>>* model, int32_t id, float depth) {
    // The test is written as "not greater" instead of "less or equal" because of NaN: each
    // comparison with it is false, so the walk passes over a NaN entry and carries a NaN depth to
    // the end. With "less or equal" it would stop at once.
    auto at = model->begin();
    while (at != model->end() && !(at->second > depth)) ++at;
    model->insert(at, {id, depth});
}

// Runs the list beside a plain vector of id and depth pairs and compares them in three states:
// sorted, with one instance out of order, and with a NaN depth.
TEST_F(World, InsertByDepthPlacesAsTheFrontWalkDoesSortedOrNot) {
    MakeObjects({-1});
    InstanceList& list = World_State.room.current->activeList;
    std::vector<std::pair<int32_t, float>> model;
    // Each depth occurs at least twice, so ties are frequent and the rule for equal depths is
    // tested throughout.
    const float depths[] = {0, 10, 0, -5, 10, 3, 0, 10, -5, 3};
    uint32_t seed = 7;
    // A fixed seed gives the same sequence on each run. The product wraps at 32 bits as unsigned
    // arithmetic does, and the shift drops the low bits, which repeat quickly. From seed 7 the
    // first result is 52332, so index 2 and depth 0.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    auto check = [&](const char* when) {
        IdList expected;
        for (const auto& e : model) expected.push_back(e.first);
        EXPECT_EQ(Ids(list), expected) << when;
    };
    for (int32_t k = 0; k < 60; ++k) {
        const float depth = depths[next() % 10];
        CGameInstance* in = Spawn(0, depth);
        InsertLikeTheFrontWalk(&model, in->i_id, depth);
    }
    check("sorted");
    // Appending out of order leaves a list whose end cannot be trusted.
    CGameInstance* moved = nullptr;
    // -5 is the lowest depth in the table, so in the sorted list the one found stands at the
    // front. Moving it to the back is the greatest disorder one move can make.
    for (CGameInstance* in = list.first; in && !moved; in = in->next)
        if (in->sortDepth == -5) moved = in;
    ASSERT_NE(moved, nullptr);
    // Append ignores the depth. From now on a search from the back would go wrong: for depth 0 it
    // would stop behind this -5, while the front walk stops before the first greater depth.
    list.Append(moved);
    for (auto at = model.begin(); at != model.end(); ++at) {
        if (at->first == moved->i_id) {
            // erase makes the iterator invalid, so the loop has to end here.
            model.erase(at);
            break;
        }
    }
    model.push_back({moved->i_id, -5});
    check("appended");
    for (int32_t k = 0; k < 10; ++k) {
        const float depth = depths[next() % 10];
        CGameInstance* in = Spawn(0, depth);
        InsertLikeTheFrontWalk(&model, in->i_id, depth);
    }
    check("unsorted");
    // A NaN depth goes last and makes the list unsorted until it is empty.
    CGameInstance* nan = Spawn(0, std::nanf(""));
    // No depth compares greater than NaN, so the model puts it at the end as well.
    InsertLikeTheFrontWalk(&model, nan->i_id, std::nanf(""));
    // Must still land before the first depth above -1, although the NaN at the back says nothing
    // about the order.
    CGameInstance* after = Spawn(0, -1);
    InsertLikeTheFrontWalk(&model, after->i_id, -1);
    check("NaN");
    while (list.first) delete list.first;
    // The loop above ends only because each deleted instance unlinks itself from the list. With
    // nothing left, the order can be relied on again.
    EXPECT_TRUE(list.sorted);
}

// The vector live is the model: instances in the order they joined their object, from which the
// expected own and family lists are filtered.
TEST_F(World, InstancesLeaveTheObjectListsWhereverTheyStand) {
    MakeObjects({-1, 0, 1});
    std::vector<CGameInstance*> live;
    // With the chain 2 under 1 under 0, the family list of object 0 holds all 40, and neighbours
    // in it belong to different objects.
    for (int32_t k = 0; k < 40; ++k) live.push_back(Spawn(k % 3));
    auto check = [&](const char* when) {
        for (int32_t o = 0; o < 3; ++o) {
            IdList own, family;
            for (CGameInstance* in : live) {
                if (in->registeredObject == Object_Find(o)) own.push_back(in->i_id);
                // An object counts as in its own family, so the family list also holds the
                // object's own instances.
                if (Object_InFamily(in->registeredObject, Object_Find(o))) family.push_back(in->i_id);
            }
            EXPECT_EQ(Ids(Object_Find(o)->ownInstances), own) << when << ", object " << o;
            EXPECT_EQ(Ids(Object_Find(o)->familyInstances), family) << when << ", object " << o;
        }
    };
    // From the middle, the ends and the front, in turn.
    for (size_t at : {size_t(20), size_t(0), size_t(30), size_t(5), size_t(11)}) {
        // The positions count in the shrinking vector. They pick the instances made at k = 20, 0,
        // 32, 6 and 13, of objects 2, 0, 2, 0 and 1.
        delete live[at];
        live.erase(live.begin() + long(at));
    }
    check("deleted");
    // Moving to another object, and family lists rebuilt in creation order.
    Object_Find(0)->AddInstance(live[3]);
    // This one was made at k = 4, so it comes from object 1. Joining puts it last even in object
    // 0's family list, which held it already; the model therefore moves it to the end too.
    CGameInstance* moved = live[3];
    live.erase(live.begin() + 3);
    live.push_back(moved);
    check("moved");
    Object_RebuildFamilyLists();
    for (size_t at : {size_t(1), size_t(17), size_t(8)}) {
        // Deleting after the rebuild shows that instances can still find their places in the new
        // lists.
        delete live[at];
        live.erase(live.begin() + long(at));
    }
    // A rebuild goes through the objects by index and takes each one's instances in the order of
    // its own list. The mixed order of live no longer fits, so the expected order is gathered
    // anew.
    std::vector<CGameInstance*> byObject;
    for (int32_t o = 0; o < 3; ++o)
        for (auto* n = Object_Find(o)->ownInstances.m_first; n; n = n->next) byObject.push_back(n->data);
    for (int32_t o = 0; o < 3; ++o) {
        IdList family;
        for (CGameInstance* in : byObject)
            if (Object_InFamily(in->registeredObject, Object_Find(o))) family.push_back(in->i_id);
        EXPECT_EQ(Ids(Object_Find(o)->familyInstances), family) << "rebuilt, object " << o;
    }
}

TEST_F(World, IdTableFindsAndRemovesTheRightInstance) {
    auto* a = new CGameInstance(0, 0, 100100, -1);
    auto* b = new CGameInstance(0, 0, 100100, -1);  // a copy that still carries a's id
    auto* c = new CGameInstance(0, 0, 100100 + kInstanceTableBuckets, -1);  // same bucket
    Instance_Add(a);
    Instance_Add(b);
    Instance_Add(c);
    EXPECT_EQ(Instance_Find(100100), a);
    EXPECT_EQ(Instance_Find(100100 + kInstanceTableBuckets), c);
    // Removal goes by the record, not by the id: taking out whatever 100100 finds first would lose
    // a.
    Instance_Remove(b);
    EXPECT_EQ(Instance_Find(100100), a);
    delete b;
    delete a;  // leaves the table by itself
    EXPECT_EQ(Instance_Find(100100), nullptr);
    EXPECT_EQ(Instance_Find(100100 + kInstanceTableBuckets), c);
    EXPECT_EQ(Instance_Find(123), nullptr);
    // Only c is left in the table here, so the checks below see a filled bucket being emptied.
    Instance_FreeAll();
    EXPECT_EQ(Instance_Find(100100 + kInstanceTableBuckets), nullptr);
    EXPECT_EQ(Instance_Table()->Count(), 0);
}

// The world's stop does its own work, alone as in the engine's table: a load
// asked for and not yet done gives its buffer back.
TEST_F(World, TheStopGivesBackTheBufferOfALoadAskedFor) {
    const int32_t slot = Buffer_Create(16, 1, 1);
    // Without this, a failed creation would let the last check pass for the wrong reason.
    ASSERT_NE(Buffer_Get(slot), nullptr);
    World_State.save.loadSlot = slot;
    World_Stop();
    EXPECT_EQ(Buffer_Get(slot), nullptr);
}

// ---- objects -----------------------------------------------------------------------------

TEST_F(World, ObjectTable) {
    EXPECT_EQ(Object_Count(), 0);
    EXPECT_EQ(Object_Add(), 0);
    EXPECT_EQ(Object_Add(), 1);
    // The default name ends in the object's index. Indices outside the table give a fixed text
    // instead of null, above the end as well as below zero.
    EXPECT_STREQ(Object_GetName(1), "__newobject1");
    EXPECT_STREQ(Object_GetName(2), "<undefined>");
    EXPECT_STREQ(Object_GetName(-1), "<undefined>");
    EXPECT_EQ(Object_Find(2), nullptr);
    Object_Insert(new CGameObject(9));  // a hole at 2..8
    // The count is the highest index plus one, not the number of objects, of which there are
    // three. Code that walks the table must expect null in the holes.
    EXPECT_EQ(Object_Count(), 10);
    EXPECT_FALSE(Object_Exists(5));
    // A new object goes to the end and does not fill a hole.
    EXPECT_EQ(Object_Add(), 10);
    EXPECT_EQ(Object_Find(0)->flags, OBJECT_VISIBLE);
}

TEST_F(World, FamilyListsFollowTheParentChain) {
    MakeObjects({-1, 0, 1, -1});  // 2 is a child of 1, a child of 0
    CGameInstance* a = Spawn(2);
    CGameInstance* b = Spawn(1);
    CGameInstance* c = Spawn(3);
    EXPECT_EQ(Ids(Object_Find(0)->familyInstances), (IdList{a->i_id, b->i_id}));
    EXPECT_EQ(Ids(Object_Find(1)->familyInstances), (IdList{a->i_id, b->i_id}));
    EXPECT_EQ(Ids(Object_Find(2)->familyInstances), (IdList{a->i_id}));
    EXPECT_EQ(Ids(Object_Find(0)->ownInstances), IdList{});
    EXPECT_TRUE(Object_Find(2)->HasAncestor(0));
    // An object is not its own ancestor, unlike in Object_InFamily, which counts it.
    EXPECT_FALSE(Object_Find(2)->HasAncestor(2));

    // Joining another object leaves the first one's lists.
    Object_Find(3)->AddInstance(a);
    EXPECT_EQ(Ids(Object_Find(0)->familyInstances), (IdList{b->i_id}));
    EXPECT_EQ(Ids(Object_Find(3)->ownInstances), (IdList{c->i_id, a->i_id}));

    // A new parent takes effect when the lists are rebuilt.
    Object_Find(3)->parent = 0;
    // Writing parent changes only the index. The pointers must be resolved before the rebuild can
    // put the instances of 3 under 0.
    Object_ResolveParents();
    Object_RebuildFamilyLists();
    // By object index: b from 1, then c and a from 3, in the order of 3's own list.
    EXPECT_EQ(Ids(Object_Find(0)->familyInstances), (IdList{b->i_id, c->i_id, a->i_id}));
}

TEST_F(World, FreedInstancesLeaveEveryList) {
    MakeObjects({-1, 0});
    CGameInstance* a = Spawn(1);
    CGameInstance* b = Spawn(1);
    CGameInstance* c = Spawn(0);
    World_State.pending.objectChange.Add(a);
    World_State.pending.depthChange.Add(b);
    World_State.pending.depthChange.Add(a);
    World_State.pending.activation.Add(a);
    // A pending change of object: still in the old object's lists.
    a->previousObject = a->object;
    // The instance now points at object 0 but is registered with object 1. Its end must go by the
    // registration, or object 1 would keep a dangling entry.
    a->i_objindex = 0;
    a->object = Object_Find(0);

    const int32_t id = a->i_id;
    delete a;
    EXPECT_EQ(Instance_Find(id), nullptr);
    EXPECT_EQ(Ids(World_State.room.current->activeList), (IdList{b->i_id, c->i_id}));
    EXPECT_EQ(Ids(Object_Find(1)->ownInstances), (IdList{b->i_id}));
    EXPECT_EQ(Ids(Object_Find(0)->familyInstances), (IdList{b->i_id, c->i_id}));
    EXPECT_EQ(World_State.pending.objectChange.Count(), 0);
    ASSERT_EQ(World_State.pending.depthChange.Count(), 1);
    EXPECT_EQ(World_State.pending.depthChange[0], b);
    EXPECT_EQ(World_State.pending.activation.Count(), 0);

    // A deactivated instance leaves the deactivated list.
    World_State.room.current->deactivatedList.Append(c);
    // Appending to one room list takes the instance out of the other, so only b remains active.
    EXPECT_EQ(World_State.room.current->activeList.count, 1);
    delete c;
    EXPECT_EQ(World_State.room.current->deactivatedList.count, 0);
    EXPECT_EQ(Ids(Object_Find(0)->familyInstances), (IdList{b->i_id}));

    delete room_;  // takes its instances with it
    // Keeps TearDown from deleting the room a second time.
    room_ = nullptr;
    EXPECT_EQ(Instance_Table()->Count(), 0);
    EXPECT_EQ(Object_Find(0)->familyInstances.Count(), 0);
}

TEST_F(World, DeletedObjectsAreForgottenByTheirInstances) {
    MakeObjects({-1, 0, 1});  // 2 <- 1 <- 0
    CGameInstance* own = Spawn(1);
    CGameInstance* child = Spawn(2);
    CGameInstance* deactivated = Spawn(1);
    // It is now in no list of object 1 but still points at it, so clearing the lists alone would
    // leave that pointer dangling.
    Object_Find(1)->RemoveInstance(deactivated);  // as deactivation does
    CGameObject* middle = Object_Find(1);
    // The table gives the object up without freeing it. The pointer is therefore fetched before,
    // while the index still finds it, and deleted by the test.
    Object_Table()->Delete(1);
    delete middle;
    for (CGameInstance* i : {own, deactivated}) {
        EXPECT_EQ(i->object, nullptr);
        EXPECT_EQ(i->registeredObject, nullptr);
    }
    EXPECT_EQ(Object_Find(2)->parentObject, nullptr);
    // The chain to object 0 is cut: the grandchild's instance left its list.
    EXPECT_EQ(Object_Find(0)->familyInstances.Count(), 0);
    EXPECT_EQ(Ids(Object_Find(2)->familyInstances), (IdList{child->i_id}));
    // The instance was registered while the chain still reached object 0; leaving must work with
    // the shortened one.
    delete child;
    EXPECT_EQ(Object_Find(2)->familyInstances.Count(), 0);
}

// ---- designations ----------------------------------------------------------------------

TEST_F(World, AllNamesTheEligibleActiveInstancesInListOrder) {
    MakeObjects({-1});
    CGameInstance* a = Spawn(0, 1);
    CGameInstance* b = Spawn(0, 0);
    CGameInstance* marked = Spawn(0, 2);
    CGameInstance* deactivated = Spawn(0, 3);
    marked->i_marked = true;
    deactivated->i_deactivated = true;
    // List order is depth order, so b at depth 0 comes before a at depth 1. The other two still
    // stand in the active list and are skipped by their flags alone.
    EXPECT_EQ(Targets(-3), (IdList{b->i_id, a->i_id}));
    EXPECT_EQ(Instance_FirstTarget(-3), b);
    // 100001 is the id of a, a live instance: the collector takes no instance ids, which the
    // variable functions handle themselves. 5 is an index without an object.
    for (int32_t designation : {-1, -2, -4, -5, -6, -7, 100001, 5}) {
        InstanceTargets targets;
        EXPECT_FALSE(Instance_CollectTargets(designation, &targets)) << designation;
        EXPECT_EQ(targets.count, 0);
    }
    // TearDown still frees the room through room_.
    World_State.room.current = nullptr;
    EXPECT_EQ(Targets(-3), IdList{});
}

TEST_F(World, AnObjectNamesItsFamilyThenPendingInstancesEachOnce) {
    MakeObjects({-1, 0, -1});  // 1 is a child of 0; 2 stands alone
    CGameInstance* a = Spawn(0);
    CGameInstance* b = Spawn(1);
    CGameInstance* intoZero = Spawn(2);
    CGameInstance* intoOne = Spawn(2);
    CGameInstance* childIntoZero = Spawn(1);  // already in 0's family
    CGameInstance* reactivated = Spawn(0);
    CGameInstance* deactivating = Spawn(0);
    for (CGameInstance* i : {reactivated, deactivating}) {
        i->object->RemoveInstance(i);
        World_State.room.current->deactivatedList.Append(i);
        World_State.pending.activation.Add(i);
    }
    // Both stand in the deactivated list and wait in the activation queue; the flag alone decides
    // which of them is eligible.
    deactivating->i_deactivated = true;
    intoZero->i_objindex = 0;
    intoOne->i_objindex = 1;
    childIntoZero->i_objindex = 0;
    for (CGameInstance* i : {intoZero, intoOne, childIntoZero}) World_State.pending.objectChange.Add(i);
    World_State.pending.activation.Add(intoZero);  // in both queues

    // The family list comes first, then the object changes, then the activations. childIntoZero
    // and intoZero are each met twice and named once. intoOne is absent although 1 is a child of
    // 0: a pending change counts only for the very object it names.
    EXPECT_EQ(Targets(0), (IdList{a->i_id, b->i_id, childIntoZero->i_id, intoZero->i_id, reactivated->i_id}));
    EXPECT_EQ(Targets(1), (IdList{b->i_id, childIntoZero->i_id, intoOne->i_id}));
    // Until the change is carried out, both are still registered with object 2, so for now they
    // answer to the old and the new object.
    EXPECT_EQ(Targets(2), (IdList{intoZero->i_id, intoOne->i_id}));
    b->i_marked = true;
    EXPECT_EQ(Instance_FirstTarget(1), childIntoZero);
}

// An object's targets are kept between collections: each change of a
// family list, a destruction and a change of parent shows in the next.
TEST_F(World, AnObjectsKeptTargetsFollowEveryChange) {
    MakeObjects({-1, 0});
    CGameInstance* a = Spawn(0);
    CGameInstance* b = Spawn(0);
    CGameInstance* c = Spawn(1);
    EXPECT_EQ(Targets(0), (IdList{a->i_id, b->i_id, c->i_id}));
    // Asked again with nothing changed, so a kept result must equal a freshly collected one.
    EXPECT_EQ(Targets(0), (IdList{a->i_id, b->i_id, c->i_id}));
    Instance_Mark(b);
    EXPECT_EQ(Targets(0), (IdList{a->i_id, c->i_id}));
    CGameInstance* d = Spawn(0);
    EXPECT_EQ(Targets(0), (IdList{a->i_id, c->i_id, d->i_id}));
    Object_Find(1)->parent = -1;
    Object_ResolveParents();
    Object_RebuildFamilyLists();
    EXPECT_EQ(Targets(0), (IdList{a->i_id, d->i_id}));
    a->object->RemoveInstance(a);
    EXPECT_EQ(Targets(0), IdList{d->i_id});
    // Cut off from object 0, c still answers to its own object.
    EXPECT_EQ(Targets(1), IdList{c->i_id});
}

TEST_F(World, WritesToAnObjectReachItsFamilyAndReadsSeeTheFirst) {
    // Object 2 exists but gets no instances, and 77 is no object at all; the end of the test needs
    // both cases.
    MakeObjects({-1, -1, -1, -1, 3});  // 4 is a child of 3
    CGameInstance* first = Spawn(3);
    CGameInstance* second = Spawn(3);
    CGameInstance* child = Spawn(4);
    CGameInstance* stranger = Spawn(0);
    CValue v = {};
    v.real = 7;
    EXPECT_TRUE(Variable_SetToTarget(3, kVar, -1, &v));
    for (CGameInstance* i : {first, second, child}) EXPECT_EQ(Read(i), 7);
    EXPECT_FALSE(stranger->variables->Exists(kVar));

    v.real = 1;
    // Now the first instance holds 1 and the others 7, so the value read tells which one answered.
    first->variables->SetVar(kVar, -1, &v);
    CValue out = {};
    EXPECT_TRUE(Variable_GetFromTarget(3, kVar, -1, &out));
    EXPECT_EQ(out.real, 1);
    first->i_marked = true;
    EXPECT_TRUE(Variable_GetFromObject(3, kVar, -1, &out));
    EXPECT_EQ(out.real, 7);

    // No eligible instance: reads fail, writes succeed doing nothing.
    out = {};
    // The result alone reports the failure; a caller that ignores it cannot tell a missing target
    // from a value.
    EXPECT_FALSE(Variable_GetFromTarget(2, kVar, -1, &out));
    EXPECT_FALSE(Variable_GetFromTarget(77, kVar, -1, &out));
    EXPECT_TRUE(Variable_SetToTarget(2, kVar, -1, &v));
    EXPECT_TRUE(Variable_SetToTarget(77, kVar, -1, &v));
}

TEST_F(World, WritesThroughAllAndInstanceIds) {
    MakeObjects({-1});
    CGameInstance* a = Spawn(0);
    CGameInstance* marked = Spawn(0);
    CGameInstance* deactivated = Spawn(0);
    marked->i_marked = true;
    deactivated->i_deactivated = true;
    CValue v = {};
    v.real = 3;
    EXPECT_TRUE(Variable_SetToTarget(-3, kVar, -1, &v));
    EXPECT_EQ(Read(a), 3);
    EXPECT_FALSE(marked->variables->Exists(kVar));
    EXPECT_FALSE(deactivated->variables->Exists(kVar));

    // An id reaches a deactivated instance, never a marked one.
    v.real = 9;
    EXPECT_TRUE(Variable_SetToTarget(deactivated->i_id, kVar, -1, &v));
    EXPECT_EQ(Read(deactivated), 9);
    // The write reports success although it reaches nobody, so success does not prove that a value
    // was stored.
    EXPECT_TRUE(Variable_SetToTarget(marked->i_id, kVar, -1, &v));
    EXPECT_FALSE(marked->variables->Exists(kVar));
    CValue out = {};
    EXPECT_TRUE(Variable_GetFromTarget(deactivated->i_id, kVar, -1, &out));
    EXPECT_EQ(out.real, 9);
    EXPECT_FALSE(Variable_GetFromInstanceId(marked->i_id, kVar, -1, &out));

    // An id that names no instance: the write succeeds and changes nothing.
    EXPECT_TRUE(Variable_SetToTarget(199999, kVar, -1, &v));
    // v holds 9 by now, so the 3 shows that the write did not fall back on another instance.
    EXPECT_EQ(Read(a), 3);
    EXPECT_FALSE(Variable_GetFromTarget(199999, kVar, -1, &out));

    // -3 is left out, being the one that names all. These designations fail for writes too, unlike
    // an unknown id or object, whose write succeeds.
    for (int32_t designation : {-1, -2, -4, -5, -6, -7, -100}) {
        EXPECT_FALSE(Variable_SetToTarget(designation, kVar, -1, &v)) << designation;
        EXPECT_FALSE(Variable_GetFromTarget(designation, kVar, -1, &out)) << designation;
    }
}
