// Objects: the "OBJT" reader on good and malformed bodies, parent cycles cut
// at load and refused when set, family lists across parent changes and
// deletion, the per-event object lists and collision pairs, and the table.
#include "base/Console.h"
#include "game/GameData.h"
#include "game/GameFileBuilder.h"
#include "game/Header.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An entry with text 0 is still written to the chunk; it is the loader that leaves such an event
// out.
struct EventDesc {
    int32_t kind, sub;
    uint32_t text;  // string reference; 0 for none
};
// The defaults describe a plain visible object without parent or events, so a test sets just the
// fields it is about. The sprite 0xFFFFFFFF reads back as -1, no sprite.
struct ObjectDesc {
    uint32_t name = 0;
    uint32_t sprite = 0xFFFFFFFFu;
    int32_t visible = 1, solid = 0, depth = 0, persistent = 0, parent = -1, mask = -1;
    // A separate count lets a test write one that disagrees with the points that follow. INT32_MIN
    // marks it as unset because -1 and other negative counts must stay available as bad input.
    int32_t physics = 0, pointCount = INT32_MIN;  // INT32_MIN: points.size() / 2
    std::vector<float> points;
    std::vector<EventDesc> events;
};

// Writes an OBJT chunk as a file of the given header version holds it.
uint32_t WriteObjects(FileBuilder& b, int32_t version, const std::vector<const ObjectDesc*>& objects) {
    // The return value is the offset of the chunk's body, where the object count lies. The offset
    // slots start at body + 4, and the tests that damage the written bytes rely on both.
    const uint32_t body = b.Begin("OBJT");
    b.U32(uint32_t(objects.size()));
    const uint32_t list = b.Here();
    // The slots are written as zeros first and filled in later, since an entry's offset is known
    // only once the writer reaches it. A null object keeps its 0, which the loader reads as a
    // hole.
    for (size_t i = 0; i < objects.size(); ++i) b.U32(0);
    for (size_t i = 0; i < objects.size(); ++i) {
        const ObjectDesc* o = objects[i];
        if (o == nullptr) continue;
        b.SetU32(list + uint32_t(i) * 4, b.Here());
        b.U32(o->name);
        b.U32(o->sprite);
        for (int32_t v : {o->visible, o->solid, o->depth, o->persistent, o->parent, o->mask}) b.U32(uint32_t(v));
        // Below version 6 an entry goes straight from the mask to the events. From 6 on the
        // physics block lies between, and from 9 on it has three more words between the point
        // count and the points, so the version moves everything behind them.
        if (version >= 6) {
            auto f = [&](float v) {
                uint32_t w;
                memcpy(&w, &v, 4);
                b.U32(w);
            };
            b.U32(uint32_t(o->physics));
            b.U32(1);  // sensor
            b.U32(1);  // shape
            f(0.5f);
            f(0.25f);
            b.U32(7);  // group
            f(0.1f);
            f(0.2f);
            // The count is in points, while the vector holds x and y as separate floats, hence the
            // division by 2.
            b.U32(uint32_t(o->pointCount != INT32_MIN ? o->pointCount : int32_t(o->points.size() / 2)));
            if (version >= 9) {
                f(0.75f);
                b.U32(0);  // awake
                b.U32(1);  // kinematic
            }
            for (float p : o->points) f(p);
        }
        b.U32(12);
        const uint32_t kinds = b.Here();
        for (int k = 0; k < 12; ++k) b.U32(0);
        for (int32_t k = 0; k < 12; ++k) {
            // The file groups events by kind, so the description's flat list is picked through
            // once for each kind, keeping its order. An event with a kind outside 0..11 would not
            // be written.
            std::vector<const EventDesc*> mine;
            for (const EventDesc& e : o->events)
                if (e.kind == k) mine.push_back(&e);
            // Each kind has its own list even when it is empty: a count, then one offset for each
            // event. All the offsets are counted from the start of the file, not of the chunk.
            b.SetU32(kinds + uint32_t(k) * 4, b.Here());
            b.U32(uint32_t(mine.size()));
            const uint32_t entries = b.Here();
            for (size_t e = 0; e < mine.size(); ++e) b.U32(0);
            for (size_t e = 0; e < mine.size(); ++e) {
                b.SetU32(entries + uint32_t(e) * 4, b.Here());
                b.U32(uint32_t(mine[e]->sub));
                b.U32(0);                // the unread word
                // Here() is read before the word is written, so it is this word's own position and
                // the action begins 4 bytes later.
                b.U32(b.Here() + 4);     // the action follows
                for (int z = 0; z < 8; ++z) b.U32(0);
                b.U32(0xFFFFFFFFu);      // no compiled code
                for (int z = 0; z < 6; ++z) b.U32(0);
                b.U32(mine[e]->text);
            }
        }
    }
    b.End(body);
    return body;
}

class Objects : public EngineFixture {
protected:
    // Static because the console hook below is a lambda without captures, which cannot reach a
    // member of the fixture object.
    static inline std::string s_log;

    void SetUp() override {
        EngineFixture::SetUp();
        s_log.clear();
        Console_SetStdoutHook([](const char* text) { s_log += text; });
    }

    // Loads the chunk at body from the builder's bytes.
    bool Load(FileBuilder& b, uint32_t body, int32_t version) {
        std::vector<uint8_t>& bytes = b.Finish();
        m_file = GameFile(bytes.data(), uint32_t(bytes.size()));
        // The version must be in place before Object_Load runs, since it decides where the loader
        // looks for the physics words and the events.
        Game_State.header.version = uint8_t(version);
        // The chunk is given as everything from body to the end of the file, so in these tests a
        // list that runs past the chunk runs past the file as well.
        return Object_Load(m_file, GameChunk{GameData_Tag("OBJT"), body, m_file.Size() - body});
    }
    static void MakeObjects(std::vector<int32_t> parents) {
        // Parents are stored as bare numbers first and linked once all the objects exist, so an
        // object may name a parent that comes later in the list. The numbers match list positions
        // as long as the table starts out empty.
        for (int32_t parent : parents) Object_Find(Object_Add())->parent = parent;
        Object_ResolveParents();
    }
    static void Give(int32_t object, int32_t kind, int32_t sub) {
        auto* event = new CEvent();
        event->SetSource("");
        // A failed ASSERT leaves Give, not the test that called it, so the test goes on without
        // the event.
        ASSERT_TRUE(Object_Find(object)->SetEvent(kind, sub, event));
    }
    // Gives ids in list order, so comparing the result checks the order of the family list as well
    // as its members.
    static std::vector<int32_t> Family(int32_t object) {
        std::vector<int32_t> ids;
        for (auto* n = Object_Find(object)->familyInstances.m_first; n; n = n->next) ids.push_back(n->data->i_id);
        return ids;
    }
    // Returns a copy, so a result stays valid for comparison when the lists are built again.
    static std::vector<int32_t> Listed(int32_t kind, int32_t sub) {
        const ObjectIndexList& list = Object_EventList(kind, sub);
        return std::vector<int32_t>(list.items, list.items + list.count);
    }

    GameFile m_file;
};

TEST_F(Objects, ReadsAGoodBodyWithHolesPhysicsAndEvents) {
    FileBuilder b;
    const std::vector<uint32_t> s = b.Strings({"obj_parent", "obj_child", "step_code", "col_code"});
    ObjectDesc parent;
    parent.name = s[0];
    // The set top bit must be dropped, leaving 5.
    parent.sprite = 0x80000005u;  // bit 31 is no part of the index
    parent.solid = 1;
    parent.persistent = 1;
    parent.depth = -20;
    parent.mask = 4;
    parent.physics = 1;
    parent.points = {1, 2, 3, 4};
    parent.events = {{EVENT_STEP, 2, s[2]}, {EVENT_COLLISION, 3, s[3]}, {EVENT_KEYBOARD, 160, s[2]},
                     {EVENT_ANY, 7, s[2]}};
    ObjectDesc child;
    child.name = s[1];
    child.parent = 0;
    child.visible = 0;
    child.events = {{EVENT_DRAW, 0, 0}};  // no text: absent
    // The two null entries leave holes at 1 and 2, and the child keeps index 3. Its parent index
    // of 0 therefore counts file positions, holes included.
    const uint32_t body = WriteObjects(b, 9, {&parent, nullptr, nullptr, &child});
    ASSERT_TRUE(Load(b, body, 9)) << s_log;

    EXPECT_EQ(Object_Count(), 4);
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_FALSE(Object_Exists(2));
    const CGameObject* p = Object_Find(0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "obj_parent");
    EXPECT_EQ(p->sprite, 5);
    EXPECT_EQ(p->flags, OBJECT_VISIBLE | OBJECT_SOLID | OBJECT_PERSISTENT);
    EXPECT_EQ(p->depth, -20);
    EXPECT_EQ(p->mask, 4);
    EXPECT_TRUE(p->usesPhysics);
    EXPECT_TRUE(p->sensor);
    EXPECT_EQ(p->group, 7);
    // Comes from the extra words of version 9, as do awake and kinematic below; reading them from
    // another place would give one of the other distinct values in the block.
    EXPECT_FLOAT_EQ(p->friction, 0.75f);
    EXPECT_FALSE(p->awake);
    EXPECT_TRUE(p->kinematic);
    ASSERT_EQ(p->pointCount, 2);
    EXPECT_FLOAT_EQ(p->points[1].x, 3);
    EXPECT_FLOAT_EQ(p->points[1].y, 4);
    ASSERT_NE(p->GetOwnEvent(EVENT_STEP, 2), nullptr);
    EXPECT_STREQ(p->GetOwnEvent(EVENT_STEP, 2)->GetText(), "step_code");
    EXPECT_STREQ(p->GetOwnEvent(EVENT_COLLISION, 3)->GetText(), "col_code");
    EXPECT_NE(p->GetOwnEvent(EVENT_KEYBOARD, 160), nullptr);
    EXPECT_NE(p->GetOwnEvent(EVENT_ANY, 7), nullptr);
    EXPECT_EQ(p->GetOwnEvent(EVENT_STEP, 0), nullptr);

    CGameObject* c = Object_Find(3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sprite, -1);
    EXPECT_EQ(c->flags, 0u);
    EXPECT_EQ(c->parentObject, p);
    EXPECT_EQ(c->GetOwnEvent(EVENT_DRAW, 0), nullptr);
    // HasEvent looks through the parents, while GetOwnEvent, used above, sees just the object's
    // own table.
    EXPECT_TRUE(c->HasEvent(EVENT_STEP, 2));  // inherited
    EXPECT_EQ(Object_FindByName("obj_child"), 3);
    // The search by name tells capitals from small letters.
    EXPECT_EQ(Object_FindByName("OBJ_CHILD"), -1);
    // New objects go at the end, past the holes at 1 and 2, and the number of a deleted object is
    // not handed out again: after 4 is deleted the next one is 5. The default name carries that
    // number.
    EXPECT_EQ(Object_Add(), 4);
    EXPECT_TRUE(Object_Delete(4));
    EXPECT_EQ(Object_Add(), 5);
    EXPECT_STREQ(Object_GetName(5), "__newobject5");
}

TEST_F(Objects, PhysicsBlockPlacementFollowsTheHeaderVersion) {
    struct Case {
        int32_t version;
        bool physics;
        float friction;
        bool awake;
    };
    // The three versions cover the three layouts: 5 has no physics block, so its fields stay off
    // or 0; 8 has the block without the last three words, so awake comes out true although no word
    // in the file says so; 9 has them all and reads 0.75 and false.
    for (const Case& k : {Case{5, false, 0.0f, false}, Case{8, true, 0.2f, true}, Case{9, true, 0.75f, false}}) {
        SCOPED_TRACE(k.version);
        // Empties the table, so that the object of each round gets index 0 again.
        Object_Init();
        FileBuilder b;
        const std::vector<uint32_t> s = b.Strings({"obj", "code"});
        ObjectDesc o;
        o.name = s[0];
        o.physics = 1;
        o.points = {5, 6};
        o.events = {{EVENT_CREATE, 0, s[1]}};
        const uint32_t body = WriteObjects(b, k.version, {&o});
        ASSERT_TRUE(Load(b, body, k.version)) << s_log;
        const CGameObject* object = Object_Find(0);
        EXPECT_EQ(object->usesPhysics, k.physics);
        EXPECT_FLOAT_EQ(object->friction, k.friction);
        EXPECT_EQ(object->awake, k.awake);
        EXPECT_EQ(object->pointCount, k.physics ? 1 : 0);
        if (k.physics) {
            EXPECT_FLOAT_EQ(object->points[0].y, 6);
        }
        // The event part was found where the version puts it.
        EXPECT_NE(object->GetOwnEvent(EVENT_CREATE, 0), nullptr);
    }
}

TEST_F(Objects, MalformedBodiesAreRefusedWithAReason) {
    struct Case {
        const char* what;
        // Runs either on the description before it is written or on the finished bytes. Both kinds
        // share one signature, so each function ignores the arguments it has no use for.
        void (*damage)(FileBuilder& b, uint32_t body, ObjectDesc& o);  // before or after writing
        bool after;
        const char* reason;
    };
    // The bad values sit on edges where plain arithmetic goes wrong. A point count of 0x20000000
    // times 8 bytes is 2 to the power 32, which becomes 0 in 32 bits and would pass a careless
    // size check; the offsets near 0xFFFFFFFF wrap when a length is added.
    const Case cases[] = {
        {"sub-event above 65535", [](FileBuilder&, uint32_t, ObjectDesc& o) { o.events[0].sub = 65536; }, false,
         "sub-event number lies outside 0..65535"},
        {"negative sub-event", [](FileBuilder&, uint32_t, ObjectDesc& o) { o.events[0].sub = -1; }, false,
         "sub-event number lies outside 0..65535"},
        {"text outside the file", [](FileBuilder&, uint32_t, ObjectDesc& o) { o.events[0].text = 0x7FFFFFF0u; },
         false, "code text lies outside the file"},
        {"huge point count", [](FileBuilder&, uint32_t, ObjectDesc& o) { o.pointCount = 0x20000000; }, false,
         "shape points run past"},
        {"negative point count", [](FileBuilder&, uint32_t, ObjectDesc& o) { o.pointCount = -5; }, false,
         "shape points run past"},
        {"name outside the file", [](FileBuilder&, uint32_t, ObjectDesc& o) { o.name = 0xFFFFFF00u; }, false,
         "entry or its name lies outside"},
        {"object count past the chunk", [](FileBuilder& b, uint32_t body, ObjectDesc&) { b.SetU32(body, 1000); },
         true, "list runs past the chunk"},
        {"entry outside the file",
         [](FileBuilder& b, uint32_t body, ObjectDesc&) { b.SetU32(body + 4, 0xFFFFFFF0u); }, true,
         "entry or its name lies outside"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Object_Init();
        // Without this, a reason logged by an earlier case could satisfy the search for this one.
        s_log.clear();
        FileBuilder b;
        const std::vector<uint32_t> s = b.Strings({"obj", "code"});
        ObjectDesc o;
        o.name = s[0];
        o.events = {{EVENT_STEP, 0, s[1]}};
        // No chunk exists yet, so 0 stands in for its position; the cases that change the
        // description do not read it.
        if (!k.after) k.damage(b, 0, o);
        const uint32_t body = WriteObjects(b, 9, {&o});
        if (k.after) k.damage(b, body, o);
        EXPECT_FALSE(Load(b, body, 9));
        EXPECT_NE(s_log.find("OBJT chunk: "), std::string::npos) << s_log;
        EXPECT_NE(s_log.find(k.reason), std::string::npos) << s_log;
    }
}

TEST_F(Objects, CompiledCodeIndexNamingNoCodeIsRefused) {
    FileBuilder b;
    const std::vector<uint32_t> s = b.Strings({"obj"});
    ObjectDesc o;
    o.name = s[0];
    o.events = {{EVENT_STEP, 0, 0}};
    const uint32_t body = WriteObjects(b, 9, {&o});
    // The writer gives each event the code index 0xFFFFFFFF. With compiled code switched on the
    // index is what counts, so the load fails, whereas an event without text is otherwise just
    // left out.
    Game_State.data.compiledCode = true;
    EXPECT_FALSE(Load(b, body, 9));
    EXPECT_NE(s_log.find("code index names no code"), std::string::npos) << s_log;
}

TEST_F(Objects, ParentCyclesFromTheFileAreCutAndWalksEnd) {
    FileBuilder b;
    const std::vector<uint32_t> s = b.Strings({"a", "b", "c", "d", "code"});
    // 0 -> 1 -> 2 -> 0, and 3 its own parent.
    ObjectDesc o[4];
    // Objects 0, 1 and 2 form a ring and 3 points at itself. Only the link of object 0 is cut,
    // which turns the ring into the chain 1, 2, 0 and keeps the other two links.
    const int32_t parents[4] = {1, 2, 0, 3};
    for (int i = 0; i < 4; ++i) {
        o[i].name = s[i];
        o[i].parent = parents[i];
    }
    o[2].events = {{EVENT_STEP, 0, s[4]}};
    const uint32_t body = WriteObjects(b, 9, {&o[0], &o[1], &o[2], &o[3]});
    ASSERT_TRUE(Load(b, body, 9)) << s_log;
    EXPECT_NE(s_log.find("Object 0 (a): parent 1 makes a cycle"), std::string::npos) << s_log;
    EXPECT_NE(s_log.find("Object 3 (d): parent 3 makes a cycle"), std::string::npos) << s_log;
    EXPECT_EQ(Object_Find(0)->parent, -1);
    EXPECT_EQ(Object_Find(1)->parentObject, Object_Find(2));
    EXPECT_EQ(Object_Find(2)->parentObject, Object_Find(0));
    EXPECT_EQ(Object_Find(3)->parentObject, nullptr);
    // Every walk now ends: lookups, ancestry and the lists.
    EXPECT_NE(Object_Find(1)->FindEvent(EVENT_STEP, 0), nullptr);
    // The step event belongs to 2. Object 1 still inherits it, but 0 is now the top of the chain
    // and must not find it, so the list below holds 1 and 2.
    EXPECT_EQ(Object_Find(0)->FindEvent(EVENT_STEP, 0), nullptr);
    EXPECT_FALSE(Object_Find(0)->HasAncestor(1));
    Object_Lists_Build();
    EXPECT_EQ(Listed(EVENT_STEP, 0), (std::vector<int32_t>{1, 2}));
}

TEST_F(Objects, DamagedChainNeverHangsAWalk) {
    MakeObjects({-1, 0});
    // Links set behind the table's back, as a damaged record would hold them.
    Object_Find(0)->parent = 1;
    // Makes 0 and 1 each other's parent without Object_SetParent, which would refuse it. Each call
    // below then climbs a chain with no end: neither the collision event nor ancestor 5 exists, so
    // no early match can stop the walk.
    Object_Find(0)->parentObject = Object_Find(1);
    EXPECT_EQ(Object_Find(0)->FindEvent(EVENT_COLLISION, 1), nullptr);
    EXPECT_FALSE(Object_Find(0)->HasAncestor(5));
    auto* instance = new CGameInstance(0, 0, 100001, 0);
    // Adding and removing an instance also visits the parents' family lists, so both must cope
    // with the ring as well.
    Object_Find(0)->AddInstance(instance);
    Object_Find(0)->RemoveInstance(instance);
    delete instance;
}

TEST_F(Objects, SetParentRefusesCyclesAndKeepsFamilyListsRight) {
    MakeObjects({-1, 0, -1, -1});  // 1 child of 0
    auto* a = new CGameInstance(0, 0, 100001, 1);
    auto* b = new CGameInstance(0, 0, 100002, 2);
    Instance_Add(a);
    Instance_Add(b);
    // Putting an instance in the instance table does not place it in the family lists; this call
    // does, for the object and its ancestors.
    Object_Find(1)->AddInstance(a);
    Object_Find(2)->AddInstance(b);
    // 1 is already a child of 0, so 0 cannot go under it. The refusal must leave the old link as
    // it was, which is checked below.
    EXPECT_EQ(Object_SetParent(0, 1), ObjectParentResult::Cycle);
    EXPECT_EQ(Object_SetParent(1, 1), ObjectParentResult::Cycle);
    EXPECT_EQ(Object_SetParent(9, 0), ObjectParentResult::NoObject);
    EXPECT_EQ(Object_Find(0)->parent, -1);

    // 2 moves under 1: its instance joins 1's and 0's family lists.
    EXPECT_EQ(Object_SetParent(2, 1), ObjectParentResult::Ok);
    EXPECT_EQ(Family(0), (std::vector<int32_t>{100001, 100002}));
    EXPECT_EQ(Family(1), (std::vector<int32_t>{100001, 100002}));
    // 1 moves under 3: both leave 0's list and join 3's.
    EXPECT_EQ(Object_SetParent(1, 3), ObjectParentResult::Ok);
    EXPECT_TRUE(Family(0).empty());
    EXPECT_EQ(Family(3), (std::vector<int32_t>{100001, 100002}));
    // By now 2 is under 1 and 1 under 3, so the cycle is found two levels up, not at the direct
    // parent.
    EXPECT_EQ(Object_SetParent(3, 2), ObjectParentResult::Cycle);

    // Deleting the middle object: its descendants' instances leave the
    // ancestors' lists, its own instances forget it.
    Object_Delete(1);
    EXPECT_FALSE(Object_Exists(1));
    // Both instances had reached 3 through object 1. Object 2 keeps its own instance but becomes
    // an object without a parent.
    EXPECT_EQ(Family(3), std::vector<int32_t>{});
    EXPECT_EQ(Family(2), (std::vector<int32_t>{100002}));
    EXPECT_EQ(a->object, nullptr);
    EXPECT_EQ(Object_Find(2)->parentObject, nullptr);
    // The count covers slots, holes included, so deleting an object does not lower it.
    EXPECT_EQ(Object_Count(), 4);
}

TEST_F(Objects, EventListsAndCollisionPairs) {
    // 0 parent of 1; 2 plain; 3 and 7 collide both ways; 5 collides with itself.
    MakeObjects({-1, 0, -1, -1, -1, -1, -1, -1});
    Give(0, EVENT_STEP, 1);
    Give(2, EVENT_STEP, 1);
    Give(2, EVENT_KEYBOARD, 160);
    Give(1, EVENT_CREATE, 0);
    Give(2, EVENT_ALARM, 11);
    Give(3, EVENT_COLLISION, 7);
    Give(7, EVENT_COLLISION, 3);
    Give(5, EVENT_COLLISION, 5);
    Give(4, EVENT_COLLISION, 0);  // against 0 and, through the parent, 1
    Give(2, EVENT_ANY, 0);
    Object_Lists_Build();
    // Object 1 has no step event of its own and is listed because it inherits the one of 0.
    EXPECT_EQ(Listed(EVENT_STEP, 1), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(Listed(EVENT_CREATE, 0), (std::vector<int32_t>{1}));
    EXPECT_EQ(Listed(EVENT_KEYBOARD, 160), (std::vector<int32_t>{2}));
    EXPECT_EQ(Listed(EVENT_ALARM, 11), (std::vector<int32_t>{2}));
    // The object does have this event, but no list is kept for its kind. An unused sub-event and
    // one far out of range, below, give an empty list as well.
    EXPECT_TRUE(Listed(EVENT_ANY, 0).empty());
    EXPECT_TRUE(Listed(EVENT_STEP, 0).empty());
    EXPECT_TRUE(Listed(EVENT_STEP, 999).empty());
    std::vector<std::pair<int32_t, int32_t>> pairs;
    const ObjectPairList& list = Object_CollisionPairs();
    for (int32_t i = 0; i < list.count; ++i) pairs.emplace_back(list.items[i].low, list.items[i].high);
    // Pairs follow the order of the objects that own the events, with the lower index first inside
    // each pair. The event of 3 makes {3, 7}; the one of 7 would make the same pair and is left
    // out. The event of 4 against 0 also covers the child 1, and 5 is paired with itself.
    EXPECT_EQ(pairs, (std::vector<std::pair<int32_t, int32_t>>{{3, 7}, {0, 4}, {1, 4}, {5, 5}}));

    // A rebuild after a change of parent follows it.
    EXPECT_EQ(Object_SetParent(1, -1), ObjectParentResult::Ok);
    Object_Lists_Build();
    EXPECT_EQ(Listed(EVENT_STEP, 1), (std::vector<int32_t>{0, 2}));
    // Object 1 no longer descends from 0, so {1, 4} is gone and three of the four pairs remain.
    EXPECT_EQ(Object_CollisionPairs().count, 3);
}

TEST_F(Objects, AnyMarkedSeesTheTopFlagBitOnAnyObjectPastAHole) {
    MakeObjects({-1, -1, -1});
    ASSERT_TRUE(Object_Delete(1));
    // All the other flags are set first, to show that none of them is taken for the mark.
    Object_Find(0)->flags = OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT;
    EXPECT_FALSE(Object_AnyMarked());
    // The marked object lies behind the hole at 1, so the scan must skip an empty slot instead of
    // ending there.
    Object_Find(2)->flags |= OBJECT_MARKED;
    EXPECT_TRUE(Object_AnyMarked());
}

}  // namespace
