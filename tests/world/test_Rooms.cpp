// Rooms: the "ROOM" chunk reader on bodies built here (and on damaged ones),
// room states built from a definition, the room list and order, the
// instance lists of a room, tiles and definition editing.
#include "game/GameFileBuilder.h"

#include "base/MemoryManager.h"
#include "game/Background.h"
#include "script/Code.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "script/Code_Constant.h"
#include "world/Run_Pending.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

namespace {

// Gives the bit pattern of a float, not its rounded value, so that floats can be written through
// the same 32-bit word writer as integers.
uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }

// The fields stand in the order in which WriteDef puts them out, nine words of four bytes. The
// code word is therefore at byte 16 of an entry, the offset that the damage tests patch.
struct InstanceSpec {
    int32_t x, y, object, id;
    uint32_t code;
    float xscale, yscale;
    uint32_t colour;
    float rotation;
};

// Name, caption and code are references into the file, as handed out by the builder's Strings, and
// not text. Lists left empty are still written, as a count of zero.
struct RoomSpec {
    uint32_t name = 0, caption = 0;
    int32_t width = 640, height = 480, speed = 30, persistent = 0, colour = 0, show = 1;
    uint32_t code = 0;
    int32_t views = 0, physics = 0;
    float gravityX = 0, gravityY = 0, pixelsToMetres = 0.1f;
    // The inner values go out as they stand, with no check of their number, so a row of the wrong
    // length would shift what follows it.
    std::vector<std::vector<int32_t>> backgrounds;  // ten values each
    std::vector<std::vector<int32_t>> viewList;     // fourteen values each
    std::vector<InstanceSpec> instances;
    std::vector<std::vector<uint32_t>> tiles;  // twelve words each
};

// Where the parts of a written definition lie, for damaging them.
struct Written {
    // Offsets into the builder's bytes. Each entry of lists points at the count word of that list,
    // so the reference to entry i lies at lists[k] + 4 + 4 * i.
    uint32_t def = 0;
    uint32_t lists[4] = {};
    std::vector<uint32_t> instanceEntries;
};

// Writes a fixed part of 88 bytes, then the four lists behind it. Offsets that matter for
// patching: name at 0, creation code at 32, list references at 40 to 52, physics at 56. A field
// added or moved here also moves the offsets used by the damage cases.
Written WriteDef(FileBuilder& b, const RoomSpec& s) {
    Written w;
    w.def = b.Here();
    for (uint32_t v : {s.name, s.caption}) b.U32(v);
    for (int32_t v : {s.width, s.height, s.speed, s.persistent, s.colour, s.show}) b.U32(uint32_t(v));
    b.U32(s.code);
    b.U32(uint32_t(s.views));
    // Room for the four list references, which can't be known yet. The list lambda fills them in
    // once it knows where each list starts.
    for (int k = 0; k < 4; ++k) b.U32(0);
    b.U32(uint32_t(s.physics));
    for (int k = 0; k < 4; ++k) b.U32(0);
    for (float v : {s.gravityX, s.gravityY, s.pixelsToMetres}) b.U32(F(v));
    // Writes a count, then one placeholder per entry, then the entries, patching each placeholder
    // as its entry begins. The placeholders have to come first because the references sit together
    // in front of the data they point to.
    auto list = [&](int k, size_t n, const std::function<void(size_t)>& entry, std::vector<uint32_t>* at) {
        w.lists[k] = b.Here();
        // 40 is the offset of the first list reference: ten words precede it. List 2, the
        // instances, gets its reference at byte 48.
        b.SetU32(w.def + 40 + uint32_t(k) * 4, w.lists[k]);
        b.U32(uint32_t(n));
        for (size_t i = 0; i < n; ++i) b.U32(0);
        for (size_t i = 0; i < n; ++i) {
            b.SetU32(w.lists[k] + 4 + uint32_t(i) * 4, b.Here());
            if (at) at->push_back(b.Here());
            entry(i);
        }
    };
    list(0, s.backgrounds.size(), [&](size_t i) { for (int32_t v : s.backgrounds[i]) b.U32(uint32_t(v)); }, nullptr);
    list(1, s.viewList.size(), [&](size_t i) { for (int32_t v : s.viewList[i]) b.U32(uint32_t(v)); }, nullptr);
    list(2, s.instances.size(), [&](size_t i) {
        const InstanceSpec& in = s.instances[i];
        for (int32_t v : {in.x, in.y, in.object, in.id}) b.U32(uint32_t(v));
        b.U32(in.code);
        for (uint32_t v : {F(in.xscale), F(in.yscale), in.colour, F(in.rotation)}) b.U32(v);
    }, &w.instanceEntries);
    list(3, s.tiles.size(), [&](size_t i) { for (uint32_t v : s.tiles[i]) b.U32(v); }, nullptr);
    return w;
}

class Rooms : public LoaderFixture {
protected:
    // The counters are set after the base fixture is up, so that automatic numbering starts at a
    // known value in each test: the first instance becomes 100001 and the first tile 10000001.
    void SetUp() override {
        LoaderFixture::SetUp();
        Game_State.header.version = 13;
        Room_SetLastInstanceID(100000);
        Room_SetLastTileID(10000000);
    }
    void TearDown() override {
        // The current room goes before the base fixture is torn down. Tests that leave the pointer
        // null need no guard, as deleting null does nothing.
        delete World_State.room.current;
        LoaderFixture::TearDown();
    }

    // Replaces the room order in the header. Call it before Load, since the chunk reader checks
    // the order against the rooms it has read.
    void SetOrder(std::vector<int32_t> order) {
        MEM_FREE(Game_State.header.roomOrder);
        // One element more than needed, so that an empty order still asks for four bytes and not
        // for zero.
        Game_State.header.roomOrder = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * (order.size() + 1), false));
        for (size_t i = 0; i < order.size(); ++i) Game_State.header.roomOrder[i] = order[i];
        Game_State.header.roomOrderCount = int32_t(order.size());
    }

    // A chunk with an empty slot 0 and the given rooms after it.
    bool Load(FileBuilder& b, const std::vector<RoomSpec>& rooms, std::vector<Written>* written = nullptr,
              const std::function<void(FileBuilder&, uint32_t body, const std::vector<Written>&)>& damage = {}) {
        // Body is the offset of the count word. The reference of slot 0 follows at body + 4 and
        // that of the first given room at body + 8.
        const uint32_t body = b.Begin("ROOM");
        b.U32(uint32_t(rooms.size() + 1));
        // A zero reference marks a slot without a room. It still counts, so the first given room
        // gets index 1.
        b.U32(0);
        for (size_t i = 0; i < rooms.size(); ++i) b.U32(0);
        std::vector<Written> w;
        for (size_t i = 0; i < rooms.size(); ++i) {
            w.push_back(WriteDef(b, rooms[i]));
            // The references were written as zeros above and are patched here, when the place of
            // each definition is known.
            b.SetU32(body + 8 + uint32_t(i) * 4, w.back().def);
        }
        b.End(body);
        b.Finish();
        // Damage comes after Finish, so nothing the builder does later can overwrite it, and
        // before the copy, so the reader sees it.
        if (damage) damage(b, body, w);
        if (written) *written = w;
        m_bytes = b.bytes;
        const GameFile file(m_bytes.data(), uint32_t(m_bytes.size()));
        // The chunk size is read back from the word in front of the body, so it is the size the
        // builder wrote, or whatever damage made of it.
        return Room_Load(file, GameChunk{GameData_Tag("ROOM"), body, b.GetU32(body - 4)});
    }

    std::vector<uint8_t> m_bytes;  // the loaded file stays while rooms point into it
};

// Walks the links from the front, so comparing the result checks the order of a list as well as
// its members.
std::vector<int32_t> Ids(const InstanceList& list) {
    std::vector<int32_t> ids;
    for (CGameInstance* i = list.first; i; i = i->next) ids.push_back(i->i_id);
    return ids;
}

TEST_F(Rooms, ReadsARoomAndStartsAStateFromIt) {
    const int32_t obj = Object_Add();
    Object_Find(obj)->depth = 5;
    // Background 3 is 64 x 32, for the stretched layer below.
    int32_t background = -1;
    while (background < 3) background = Background_AddEmpty();
    Background_Get(background)->CreateColour(64, 32, 0, false);
    FileBuilder b;
    const auto s = b.Strings({"rm_a", "Level 1", "x = 1;", "y = 2;"});
    RoomSpec r;
    r.name = s[0];
    r.caption = s[1];
    // A value other than 0 or 1, to show that any such number is read as true and not compared
    // with 1.
    r.persistent = 5;
    r.speed = 60;
    r.colour = 0x112233;
    r.show = 0;
    r.code = s[2];
    r.views = 1;
    r.physics = 1;
    r.gravityY = 9.8f;
    // In order: visible, foreground, background index, x, y, two tiling flags, two speeds,
    // stretch. Just two layers are written, and the third must come out with index -1.
    r.backgrounds = {{1, 0, 3, 4, 5, 0, 1, 2, -3, 1}, {0, 1, 7, 0, 0, 1, 1, 0, 0, 0}};
    r.viewList = {{1, 10, 20, 320, 240, 0, 0, 640, 480, 16, 8, 4, -1, 100002}};
    // The colour word holds alpha in its top byte and the blend below it: 0x80FF0000 gives alpha
    // 128 / 255 and blend 0xFF0000.
    r.instances = {{32, 64, obj, 100001, s[3], 2.0f, 0.5f, 0x80FF0000u, 45.0f},
                   {0, 0, -1, 100002, 0, 1, 1, 0xFFFFFFFFu, 0},  // creates nothing
                   {8, 8, obj, 100003, 0xFFFFFFFFu, 1, 1, 0xFF0000FFu, 0}};
    r.tiles = {{16, 32, 3, 0, 0, 16, 16, 100, 10000001, F(1), F(2), 0x40000000u},
               {0, 0, 3, 16, 0, 16, 16, 200, 10000002, F(1), F(1), 0xFFFFFFFFu}};
    SetOrder({1});
    ASSERT_TRUE(Load(b, {r})) << s_log;

    // Two, because the empty slot 0 is counted along with the one room.
    EXPECT_EQ(Room_Number(), 2);
    EXPECT_FALSE(Room_Exists(0));
    EXPECT_STREQ(Room_GetName(0), "<undefined>");
    EXPECT_STREQ(Room_GetName(1), "rm_a");
    EXPECT_EQ(Room_FindByName("rm_a"), 1);
    EXPECT_EQ(Room_FindByName("rm_b"), -1);
    const CGameRoom* res = Room_Get(1);
    ASSERT_NE(res, nullptr);
    EXPECT_STREQ(res->caption, "Level 1");
    EXPECT_TRUE(res->persistent);
    EXPECT_EQ(res->speed, 60);
    EXPECT_FALSE(res->showColour);
    EXPECT_STREQ(res->creationCodeText, "x = 1;");
    EXPECT_NE(res->creationCode, nullptr);
    EXPECT_TRUE(res->physicsEnabled);
    EXPECT_EQ(res->gravityX, 0);
    EXPECT_EQ(res->gravityY, 9);  // truncated
    const SRoomBackground* bg = res->backgrounds[0];
    EXPECT_TRUE(bg->visible);
    EXPECT_EQ(bg->x, 4.0f);
    EXPECT_FALSE(bg->htiled);
    EXPECT_EQ(bg->vspeed, -3.0f);
    EXPECT_EQ(bg->xscale, 10.0f);  // stretched: 640 / 64
    EXPECT_EQ(bg->yscale, 15.0f);  // 480 / 32
    EXPECT_EQ(res->backgrounds[1]->xscale, 1.0f);  // not stretched
    EXPECT_TRUE(res->backgrounds[1]->foreground);
    EXPECT_EQ(res->backgrounds[2]->index, -1);
    const SRoomView* v = res->views[0];
    EXPECT_TRUE(res->viewsEnabled);
    EXPECT_EQ(v->viewW, 320);
    EXPECT_EQ(v->hborder, 16);
    EXPECT_EQ(v->hspeed, 4);
    EXPECT_EQ(v->objectFollow, 100002);
    EXPECT_EQ(v->surface, -1);
    EXPECT_EQ(res->tileCount, 0);  // the resource holds no tiles of its own
    EXPECT_EQ(res->activeList.count, 0);

    // Owned by World_State from here on; TearDown deletes it.
    World_State.room.current = new CGameRoom();
    // With true, the state is built from the definition: instances and tiles are created now,
    // which is why the resource itself was still without them above.
    World_State.room.current->Assign(res, true);
    const CGameRoom* st = World_State.room.current;
    EXPECT_EQ(Ids(st->activeList), (std::vector<int32_t>{100001, 100003}));
    // The definition lists three instances, but the one with object -1 leaves neither an instance
    // nor a recorded id.
    EXPECT_EQ(st->definitionIdCount, 2);
    CGameInstance* a = Instance_Find(100001);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->i_x, 32.0f);
    EXPECT_EQ(a->i_depth, 5.0f);
    EXPECT_EQ(a->i_imageblend, 0xFF0000);
    EXPECT_FLOAT_EQ(a->i_imagealpha, 128.0f / 255.0f);
    EXPECT_EQ(a->i_imagescalex, 2.0f);
    EXPECT_EQ(a->i_imageangle, 45.0f);
    ASSERT_NE(a->creationCode, nullptr);
    EXPECT_STREQ(a->creationCode->GetSource(), "y = 2;");
    EXPECT_EQ(Instance_Find(100003)->creationCode, nullptr);  // -1 is none as well as 0
    EXPECT_EQ(Instance_Find(100002), nullptr);
    ASSERT_EQ(st->tileCount, 2);
    EXPECT_EQ(st->tiles[0].depth, 100.0f);
    EXPECT_EQ(st->tiles[0].yscale, 2.0f);
    EXPECT_FLOAT_EQ(st->tiles[0].alpha, 64.0f / 255.0f);
    EXPECT_EQ(st->tiles[0].blend, 0);
    EXPECT_TRUE(st->tiles[1].visible);
    EXPECT_EQ(st->creationCode, res->creationCode);  // shared
}

TEST_F(Rooms, NamesResolveInCodeOnceRegistered) {
    FileBuilder b;
    const auto s = b.Strings({"rm_a", "rm_b"});
    RoomSpec a, c;
    a.name = s[0];
    c.name = s[1];
    SetOrder({1, 2});
    ASSERT_TRUE(Load(b, {a, c})) << s_log;
    // Loading alone is not relied on to make the names known to code. After registering, each name
    // resolves to the index of its room, as a real number.
    Room_Register();
    CValue out{};
    ASSERT_TRUE(Code_Constant_Find("rm_b", &out));
    EXPECT_EQ(out.real, 2.0);
    ASSERT_TRUE(Code_Constant_Find("rm_a", &out));
    EXPECT_EQ(out.real, 1.0);
    EXPECT_FALSE(Code_Constant_Find("rm_c", &out));
}

TEST_F(Rooms, DamagedBodiesAreRefusedWithAConsoleLine) {
    // The damage function patches finished bytes through the offsets in Written. Compiled stands
    // last so that cases reading source text can leave it out.
    struct Case {
        const char* what;
        std::function<void(FileBuilder&, uint32_t, const std::vector<Written>&)> damage;
        bool compiled = false;
    };
    // Each case breaks one reference or count. Some leave too little room instead of none: a
    // definition needs 88 bytes and gets 40, a tile entry needs 48 and gets 20. The last case
    // reads the code word as an index because compiled is set.
    const std::vector<Case> cases = {
        {"room count past the chunk", [](FileBuilder& b, uint32_t body, auto&) { b.SetU32(body, 1000); }},
        {"definition past the file", [](FileBuilder& b, uint32_t body, auto&) { b.SetU32(body + 8, uint32_t(b.bytes.size()) - 40); }},
        {"bad name reference", [](FileBuilder& b, uint32_t, auto& w) { b.SetU32(w[0].def, 3); }},
        {"bad creation code reference", [](FileBuilder& b, uint32_t, auto& w) { b.SetU32(w[0].def + 32, 0x7FFFFFF0); }},
        {"instance count too large", [](FileBuilder& b, uint32_t, auto& w) { b.SetU32(w[0].lists[2], 0x40000000); }},
        {"view list past the file", [](FileBuilder& b, uint32_t, auto& w) { b.SetU32(w[0].def + 44, uint32_t(b.bytes.size()) + 4); }},
        {"tile entry past the file", [](FileBuilder& b, uint32_t, auto& w) { b.SetU32(w[0].lists[3] + 4, uint32_t(b.bytes.size()) - 20); }},
        {"instance code reference", [](FileBuilder& b, uint32_t, auto& w) { b.SetU32(w[0].instanceEntries[0] + 16, 9); }},
        {"code index outside the code table", [](FileBuilder& b, uint32_t, auto& w) { b.SetU32(w[0].def + 32, 4); }, true},
    };
    for (const Case& c : cases) {
        // The rooms and the log are cleared for each case; otherwise a line logged by an earlier
        // case would satisfy the check below.
        Room_Init();
        s_log.clear();
        Game_State.data.compiledCode = c.compiled;
        FileBuilder b;
        const auto s = b.Strings({"rm"});
        RoomSpec r;
        r.name = s[0];
        // One instance and one tile are needed, as the cases patch the first entry of those lists.
        r.instances = {{0, 0, 0, 100001, 0, 1, 1, 0, 0}};
        r.tiles = {{0, 0, 0, 0, 0, 16, 16, 0, 1, F(1), F(1), 0}};
        EXPECT_FALSE(Load(b, {r}, nullptr, c.damage)) << c.what;
        EXPECT_TRUE(Logged("ROOM chunk:")) << c.what << ": " << s_log;
        // A refused chunk leaves no rooms behind, not even the empty slot 0.
        EXPECT_EQ(Room_Number(), 0) << c.what;
    }
}

TEST_F(Rooms, OrderNamingAMissingRoomIsRefusedAndAnEmptyOrderIsKept) {
    FileBuilder b;
    const auto s = b.Strings({"rm"});
    RoomSpec r;
    r.name = s[0];
    // Room 1 exists but slot 0 is empty, so the second entry alone makes the load fail.
    SetOrder({1, 0});
    EXPECT_FALSE(Load(b, {r}));
    EXPECT_TRUE(Logged("the room order names room 0")) << s_log;

    FileBuilder b2;
    const auto s2 = b2.Strings({"rm"});
    // String references belong to the builder that wrote them, so the name has to be taken again
    // from the new one.
    r.name = s2[0];
    SetOrder({});
    ASSERT_TRUE(Load(b2, {r})) << s_log;
    EXPECT_EQ(Room_OrderCount(), 0);
    EXPECT_EQ(Room_First(), -1);
    EXPECT_EQ(Room_Last(), -1);
    EXPECT_EQ(Room_Next(1), -1);
}

TEST_F(Rooms, OrderNeighboursAndListOperations) {
    FileBuilder b;
    const auto s = b.Strings({"a", "b", "c"});
    std::vector<RoomSpec> rooms(3);
    for (int i = 0; i < 3; ++i) rooms[i].name = s[size_t(i)];
    rooms[0].instances = {{1, 2, 0, 100001, 0, 1, 1, 0xFFFFFFFFu, 0}};
    // Not in index order, so that neighbours taken from the index instead of the order would give
    // wrong answers below.
    SetOrder({3, 1, 2});
    ASSERT_TRUE(Load(b, rooms)) << s_log;
    EXPECT_EQ(Room_First(), 3);
    EXPECT_EQ(Room_Last(), 2);
    EXPECT_EQ(Room_Previous(3), -1);
    EXPECT_EQ(Room_Next(3), 1);
    EXPECT_EQ(Room_Previous(2), 1);
    EXPECT_EQ(Room_Next(2), -1);
    EXPECT_EQ(Room_Next(0), -1);  // not in the order

    // The next free index: the empty slot and three rooms take 0 to 3.
    EXPECT_EQ(Room_Add(), 4);
    EXPECT_EQ(Room_Add(), 5);
    EXPECT_STREQ(Room_GetName(4), "__newroom4");
    EXPECT_STREQ(Room_GetName(5), "__newroom5");
    EXPECT_EQ(Room_Get(5)->width, 640);
    // The listed name carries the index, while the definition keeps a plain default name.
    EXPECT_STREQ(Room_Get(5)->definition->name, "NewRoom");

    EXPECT_EQ(Room_Duplicate(0), -1);
    EXPECT_EQ(Room_Duplicate(99), -1);
    const int32_t dup = Room_Duplicate(1);
    EXPECT_EQ(dup, 6);
    // The duplicate points at the same definition and does not copy it, so the definition must
    // outlive either room.
    EXPECT_EQ(Room_Get(dup)->definition, Room_Get(1)->definition);
    EXPECT_FALSE(Room_Assign(0, 1));
    EXPECT_FALSE(Room_Assign(1, 0));
    // Replacing the source deletes it; its duplicate's definition stays.
    ASSERT_TRUE(Room_Assign(1, 2));
    // The slot keeps its own name although its contents now come from room 2.
    EXPECT_STREQ(Room_GetName(1), "a");
    EXPECT_EQ(Room_Get(1)->definition, Room_Get(2)->definition);
    CGameRoom state;
    state.Assign(Room_Get(dup), true);
    EXPECT_EQ(Ids(state.activeList), (std::vector<int32_t>{100001}));
}

TEST_F(Rooms, AddInstanceCountsIdsAndOrdersByDepth) {
    const int32_t zero = Object_Add(), front = Object_Add(), back = Object_Add();
    Object_Find(front)->depth = -10;
    Object_Find(back)->depth = 10;
    CGameRoom room;
    std::vector<int32_t> ids;
    // The object order is mixed on purpose: creation order and depth order must differ for the
    // next checks to tell them apart.
    for (int32_t obj : {zero, back, zero, front, zero}) ids.push_back(room.AddInstance(0, 0, obj)->i_id);
    EXPECT_EQ(ids, (std::vector<int32_t>{100001, 100002, 100003, 100004, 100005}));
    // Lowest depth first: -10, then the three at 0 in the order they were made, then 10. Equal
    // depths keep their creation order.
    EXPECT_EQ(Ids(room.activeList), (std::vector<int32_t>{100004, 100001, 100003, 100005, 100002}));
    EXPECT_EQ(Instance_Find(100003)->object, Object_Find(zero));

    Instance_Find(100003)->i_marked = true;
    Instance_Find(100004)->i_marked = true;
    room.RemoveMarked();
    EXPECT_EQ(Ids(room.activeList), (std::vector<int32_t>{100001, 100005, 100002}));
    EXPECT_EQ(Instance_Find(100003), nullptr);

    // Deactivation moves to the end of the deactivated list; activation
    // puts back by depth.
    Instance_Find(100002)->i_deactivated = true;
    Instance_Find(100001)->i_deactivated = true;
    room.UpdateActivation();
    EXPECT_EQ(Ids(room.activeList), (std::vector<int32_t>{100005}));
    // The order is that of the active list, not of the flags, since 100002 was flagged first.
    // Setting a flag moves nothing until UpdateActivation runs.
    EXPECT_EQ(Ids(room.deactivatedList), (std::vector<int32_t>{100001, 100002}));
    // The object's own list follows as well: 100001 was deactivated and 100003 removed, which
    // leaves 100005 in front.
    EXPECT_EQ(Object_Find(zero)->ownInstances.m_first->data->i_id, 100005);
    Instance_Find(100002)->i_deactivated = false;
    room.UpdateActivation();
    EXPECT_EQ(Ids(room.activeList), (std::vector<int32_t>{100005, 100002}));
    // Works on an instance in the deactivated list too, and takes its id out of the lookup.
    room.RemoveInstance(Instance_Find(100001));
    EXPECT_EQ(room.deactivatedList.count, 0);
    EXPECT_EQ(Instance_Find(100001), nullptr);
}

// The id is left 0 because AddTile hands out the number. Defaults describe a visible, opaque,
// unscaled tile of 32 x 32.
SRoomTile Tile(float x, float y, float depth, int32_t w = 32, int32_t h = 32) {
    return SRoomTile{x, y, 0, 0, 0, w, h, depth, 0, 1.0f, 1.0f, 0xFFFFFF, 1.0f, true};
}

TEST_F(Rooms, TileSearchesAndDeletionsByPoint) {
    CGameRoom room;
    EXPECT_EQ(room.AddTile(Tile(0, 0, 0)), 0);
    EXPECT_EQ(room.tiles[0].id, 10000001);
    EXPECT_EQ(room.FindTileAt(0, 0, false), 0);
    EXPECT_EQ(room.FindTileAt(32, 32, false), -1);  // right and bottom edges outside
    EXPECT_EQ(room.FindTileAt(0, 0, true), -1);     // depth 0 is background here
    // The depth comes first here, then the point. 31.5 is still inside a tile that ends at 32.
    EXPECT_EQ(room.FindTileInLayerAt(0, 31.5f, 0), 0);
    EXPECT_EQ(room.FindTileInLayerAt(1, 0, 0), -1);
    room.DeleteTilesAt(32, 32, true);  // edges inside; depth 0 counts as both
    EXPECT_EQ(room.tileCount, 0);
    // Deleting the last tile also releases the array.
    EXPECT_EQ(room.tiles, nullptr);

    room.AddTile(Tile(0, 0, -5));
    room.AddTile(Tile(100, 0, 10));
    room.AddTile(Tile(0, 0, 10));
    EXPECT_EQ(room.FindTileAt(0, 0, true), 0);
    EXPECT_EQ(room.FindTileAt(0, 0, false), 2);
    // Takes just the tile at depth 10 under the point. The one at depth -5 covers the same point
    // but counts as foreground, so it stays.
    room.DeleteTilesAt(0, 0, false);
    ASSERT_EQ(room.tileCount, 2);
    EXPECT_EQ(room.tiles[1].x, 100.0f);
    // The remembered index is stale after a deletion: the search finds the
    // tile at its new place.
    const int32_t id = room.tiles[1].id;
    room.DeleteTile(0);
    // Indexes outside the array, above or below, are ignored.
    room.DeleteTile(5);
    room.DeleteTile(-1);
    EXPECT_EQ(room.FindTile(id), 0);
    EXPECT_EQ(room.FindTile(12345), -1);
    // The tile spans 100 to 132. Unlike DeleteTilesAt, this call leaves the right edge out, so the
    // two must not be exchanged freely.
    room.DeleteTileInLayerAt(10, 132, 0);  // right edge: outside
    EXPECT_EQ(room.tileCount, 1);
    room.DeleteTileInLayerAt(10, 100, 0);
    EXPECT_EQ(room.tileCount, 0);
    EXPECT_EQ(room.lastTile, -1);
}

// A room filled by script: the array grows a few dozen times, not once per
// ten tiles, and keeps every tile in order.
TEST_F(Rooms, ManyTilesGrowTheArrayGeometrically) {
    CGameRoom room;
    int32_t growths = 0;
    for (int32_t i = 0; i < 100000; ++i) {
        const int32_t before = room.tileCapacity;
        ASSERT_EQ(room.AddTile(Tile(float(i), 0, 0)), i);
        if (room.tileCapacity != before) ++growths;
    }
    // Growing by ten tiles at a time would take 10000 steps. Doubling from ten takes 15, so the
    // limit leaves some slack without allowing linear growth.
    EXPECT_LE(growths, 20);
    EXPECT_GE(room.tileCapacity, room.tileCount);
    EXPECT_EQ(room.tiles[99999].x, 99999.0f);
    EXPECT_EQ(room.FindTile(room.tiles[500].id), 500);
}

// Room definitions filled by script grow the same way, keeping every entry.
TEST_F(Rooms, DefinitionsFilledOneByOneGrowGeometrically) {
    CGameRoom room;
    int32_t instanceGrowths = 0, tileGrowths = 0;
    for (int32_t i = 0; i < 50000; ++i) {
        // The room starts without a definition; the first added entry creates it, so the capacity
        // before that is taken as 0.
        const int32_t instances = room.definition ? room.definition->instanceCapacity : 0;
        const int32_t tiles = room.definition ? room.definition->tileCapacity : 0;
        room.AddInstanceDef(float(i), 0.0f, 0);
        room.AddTileDef(0, 0, 0, 16, 16, i, 0, 0, 1.0f, 1.0f, 0xFFFFFF);
        if (room.definition->instanceCapacity != instances) ++instanceGrowths;
        if (room.definition->tileCapacity != tiles) ++tileGrowths;
    }
    EXPECT_LE(instanceGrowths, 30);
    EXPECT_LE(tileGrowths, 30);
    EXPECT_EQ(room.definition->instanceCount, 50000);
    EXPECT_EQ(room.definition->instances[49999].x, 49999);
    EXPECT_EQ(room.definition->tiles[49999].x, 49999);
    room.ClearInstanceDefs();
    EXPECT_EQ(room.definition->instanceCapacity, 0);
    // Clearing gave the array up, so this add has to start again from nothing.
    room.AddInstanceDef(7.0f, 0.0f, 0);
    EXPECT_EQ(room.definition->instances[0].x, 7);
}

TEST_F(Rooms, TileLayersAndSorting) {
    CGameRoom room;
    for (float d : {10.0f, 20.0f, 10.0f, 5.0f, 20.0f}) room.AddTile(Tile(d, 0, d));
    // Left serves as a marker here: it travels with the tile and shows whether sorting keeps equal
    // depths in the order they were added.
    for (int32_t i = 0; i < room.tileCount; ++i) room.tiles[i].left = i;  // insertion order
    room.SortTiles();
    std::vector<std::pair<float, int32_t>> order;
    for (int32_t i = 0; i < room.tileCount; ++i) order.push_back({room.tiles[i].depth, room.tiles[i].left});
    // Highest depth first, the reverse of the instance list. The two at 20 stay as 1, 4 and the
    // two at 10 as 0, 2.
    EXPECT_EQ(order, (std::vector<std::pair<float, int32_t>>{{20, 1}, {20, 4}, {10, 0}, {10, 2}, {5, 3}}));

    room.HideTileLayer(10);
    EXPECT_FALSE(room.tiles[2].visible);
    EXPECT_TRUE(room.tiles[0].visible);
    room.ShowTileLayer(10);
    EXPECT_TRUE(room.tiles[3].visible);
    room.ShiftTileLayer(20, 5, -2);
    EXPECT_EQ(room.tiles[0].x, 25.0f);
    EXPECT_EQ(room.tiles[1].y, -2.0f);
    EXPECT_EQ(room.tiles[2].x, 10.0f);
    // Moves the single tile at depth 5 into layer 20, so the deletion that follows takes three of
    // the five tiles and leaves the two at 10.
    room.SetTileLayerDepth(5, 20);
    room.DeleteTileLayer(20);
    ASSERT_EQ(room.tileCount, 2);
    EXPECT_EQ(room.tiles[0].depth, 10.0f);
    room.ClearTiles();
    EXPECT_EQ(room.tileCapacity, 0);
}

TEST_F(Rooms, DefinitionEditingShowsAtTheNextStart) {
    FileBuilder b;
    const auto s = b.Strings({"rm"});
    RoomSpec r;
    r.name = s[0];
    r.instances = {{1, 2, 0, 100001, 0, 1, 1, 0xFFFFFFFFu, 0}};
    SetOrder({1});
    ASSERT_TRUE(Load(b, {r})) << s_log;
    // The file already uses 100001, so the counter is moved up to it and the next definition gets
    // 100002.
    Room_SetLastInstanceID(100001);
    CGameRoom* res = Room_Get(1);
    // Positions are stored as whole numbers, cut towards zero: 10.9 becomes 10 and -3.5 becomes
    // -3, where rounding down would give -4.
    const int32_t first = res->AddInstanceDef(10.9f, -3.5f, 0);
    EXPECT_EQ(first, 100002);
    {
        // Scoped so that this state and its instances are gone before the definition is edited
        // again.
        CGameRoom state;
        state.Assign(res, true);
        EXPECT_EQ(Ids(state.activeList), (std::vector<int32_t>{100001, 100002}));
        EXPECT_EQ(Instance_Find(100002)->i_x, 10.0f);
        EXPECT_EQ(Instance_Find(100002)->i_y, -3.0f);
        EXPECT_EQ(Instance_Find(100002)->i_imagealpha, 1.0f);
    }
    res->ClearInstanceDefs();
    const int32_t only = res->AddInstanceDef(0, 0, 0);
    // The position comes after the source rectangle: x is 5 and y is 6. The colour word splits as
    // in the file, leaving blend 0x00FF00.
    const int32_t tile = res->AddTileDef(2, 0, 0, 16, 16, 5, 6, -100, 1, 1, 0x7F00FF00);
    EXPECT_EQ(tile, 10000001);
    CGameRoom state;
    state.Assign(res, true);
    EXPECT_EQ(Ids(state.activeList), (std::vector<int32_t>{only}));
    ASSERT_EQ(state.tileCount, 1);
    EXPECT_EQ(state.tiles[0].id, tile);
    EXPECT_EQ(state.tiles[0].depth, -100.0f);
    EXPECT_EQ(state.tiles[0].blend, 0x00FF00);

    // A room made in code takes its own definition.
    CGameRoom loose;
    // Ids come from one counter shared by all rooms, so the new room continues after the entry
    // added to the loaded one.
    EXPECT_EQ(loose.AddInstanceDef(1, 1, 0), only + 1);
    EXPECT_EQ(loose.definition->instanceCount, 1);
}

TEST_F(Rooms, CopiesOfARoomCopyItsInstances) {
    const int32_t obj = Object_Add();
    CGameRoom source;
    CGameInstance* a = source.AddInstance(3, 4, obj);
    CGameInstance* d = source.AddInstance(5, 6, obj);
    d->i_deactivated = true;
    source.UpdateActivation();
    source.AddTile(Tile(0, 0, 1));
    const int32_t aid = a->i_id, did = d->i_id;
    // Copies keep the ids of their originals. With the originals out of the lookup, Instance_Find
    // can return just the copies.
    Instance_Remove(a);
    Instance_Remove(d);
    CGameRoom copy;
    // With false, the live contents are copied: both instance lists and the tiles, though this
    // source has no definition.
    copy.Assign(&source, false);
    EXPECT_EQ(Ids(copy.activeList), (std::vector<int32_t>{aid}));
    EXPECT_EQ(Ids(copy.deactivatedList), (std::vector<int32_t>{did}));
    EXPECT_EQ(copy.tileCount, 1);
    EXPECT_NE(Instance_Find(aid), a);
    EXPECT_EQ(Instance_Find(aid)->i_x, 3.0f);
}

TEST_F(Rooms, PrepareReportsACreationCodeThatDoesNotCompile) {
    FileBuilder b;
    const auto s = b.Strings({"rm", "x = = ;"});
    RoomSpec r;
    r.name = s[0];
    r.code = s[1];
    SetOrder({1});
    // Loading succeeds because the text is merely referenced at this point. The syntax error shows
    // when Room_Prepare compiles it.
    ASSERT_TRUE(Load(b, {r})) << s_log;
    EXPECT_FALSE(Room_Prepare());
    EXPECT_TRUE(Logged("COMPILATION ERROR in room script")) << s_log;
}

}  // namespace
