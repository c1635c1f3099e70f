// The tile_ built-ins on a running room: their order, adding and reading
// back, setters, unknown ids and backgrounds, finding and deleting at a
// point, layer operations, and calls made while no room runs.
#include "game/Background.h"
#include "bindings/graphics/Function_Graphics.h"
#include "world/Room.h"

#include "support/BuiltinCall.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using test_support::Call;
using test_support::R;

// Checks the tile table row by row, then calls its built-ins by name against one room made for
// each test. Arguments go through Call into a handler, which works on World_State.room.current,
// and results come back as a double, with failures left in Script_State.error. The fixture
// registers the handlers, makes a background, seeds the tile id counter and installs the room, in
// that order, before a test body runs. Several tests walk the same table and choose the expected
// answer from the built-in's name, so a new row is drawn into those loops by how it is named.
TEST(FunctionTileOrder, RowsInTheirPlaceWithTheirCounts) {
    const struct {
        const char* name;
        int32_t count;
    } order[] = {
        {"tile_add", 8}, {"tile_delete", 1}, {"tile_exists", 1}, {"tile_delete_at", 3}, {"tile_find", 3},
        {"tile_layer_hide", 1}, {"tile_layer_show", 1}, {"tile_layer_delete", 1}, {"tile_layer_shift", 3},
        {"tile_layer_delete_at", 3}, {"tile_layer_find", 3}, {"tile_layer_depth", 2}, {"tile_get_x", 1},
        {"tile_get_y", 1}, {"tile_get_left", 1}, {"tile_get_top", 1}, {"tile_get_width", 1}, {"tile_get_height", 1},
        {"tile_get_depth", 1}, {"tile_get_visible", 1}, {"tile_get_xscale", 1}, {"tile_get_yscale", 1},
        {"tile_get_blend", 1}, {"tile_get_alpha", 1}, {"tile_get_background", 1}, {"tile_set_position", 3},
        {"tile_set_visible", 2}, {"tile_set_background", 2}, {"tile_set_region", 5}, {"tile_set_depth", 2},
        {"tile_set_scale", 3}, {"tile_set_blend", 2}, {"tile_set_alpha", 2},
    };
    // Has to be an ASSERT: the loop below indexes order by the table's own count, so a table
    // longer than these 33 rows would read past the end.
    ASSERT_EQ(Function_Graphics_TileEntryCount, int32_t(std::size(order)));
    for (int32_t k = 0; k < Function_Graphics_TileEntryCount; ++k) {
        EXPECT_STREQ(Function_Graphics_TileEntries[k].name, order[k].name) << k;
        EXPECT_EQ(Function_Graphics_TileEntries[k].argCount, order[k].count) << order[k].name;
        EXPECT_NE(Function_Graphics_TileEntries[k].handler, nullptr) << order[k].name;
    }
}

// Gives each test a live room, one valid background and a known next tile id. Add and Get wrap the
// two calls the tests repeat most.
class FunctionTile : public test_support::BuiltinTest {
protected:
    static constexpr int32_t kFirstId = 10000000;

    void SetUp() override {
        // The table keeps what registration allocates; the block count
        // starts after it.
        for (int32_t k = 0; k < Function_Graphics_TileEntryCount; ++k) {
            const BuiltinEntry& e = Function_Graphics_TileEntries[k];
            int32_t id = -1;
            // Registration outlives a test, so a name that an earlier test added is found here and
            // not added twice.
            if (!Code_Function_Find(e.name, &id)) Code_Function_Add(e.name, e.handler, e.argCount);
        }
        BuiltinTest::SetUp();
        Background_Init();
        // An empty background goes in first so that m_background is index 1, not 0. A tile that
        // merely kept a zero background would then fail the read-back.
        Background_AddEmpty();
        m_background = Background_AddEmpty();
        // Ids are handed out as last plus one, so with 9999999 stored here the first tile of a
        // test gets exactly kFirstId.
        Room_SetLastTileID(kFirstId - 1);
        World_State.room.current = new CGameRoom();
    }
    // Runs SetUp backwards, with the room first, then the backgrounds, then the base class, so
    // what SetUp made after the block count began is gone before the base teardown runs.
    void TearDown() override {
        delete World_State.room.current;
        Background_Free();
        BuiltinTest::TearDown();
    }

    // A 16 x 8 tile of background 1 at (x, y) and that depth; its id.
    int32_t Add(double x, double y, double depth) {
        // The argument order is background, left, top, width, height, x, y, depth. A refused add
        // comes back as -1 without any check here, so tests that use the id rely on the add having
        // worked.
        Call c("tile_add", {R(m_background), R(0), R(0), R(16), R(8), R(x), R(y), R(depth)});
        return int32_t(c.Real());
    }
    // Works for any built-in that takes just a tile id, which is why tile_exists goes through it
    // too.
    static double Get(const char* getter, double id) { return Call(getter, {R(id)}).Real(); }

    int32_t m_background = -1;
};

TEST_F(FunctionTile, AddedTileReadsBack) {
    // Rectangle values and the background are rounded (halves to even);
    // positions and depth kept as they come.
    Call add("tile_add", {R(m_background + 0.4), R(2.5), R(3.5), R(16.2), R(7.8), R(10.25), R(20.5), R(-100.75)});
    // The pair 2.5 and 3.5 pins the rounding: halves to even gives 2 and 4, where rounding halves
    // up would give 3 and 4 and truncation 2 and 3. The background argument 1.4 must come back as
    // 1.
    const double id = add.Real();
    EXPECT_EQ(id, kFirstId);
    EXPECT_EQ(Add(0, 0, 0), kFirstId + 1) << "each tile a new id";
    ASSERT_EQ(World_State.room.current->tileCount, 2);

    // Visible, both scales, blend and alpha were not passed to tile_add, so those rows fix the
    // defaults of a new tile: shown, unscaled, white and opaque.
    const struct {
        const char* getter;
        double value;
    } fields[] = {
        {"tile_get_x", 10.25}, {"tile_get_y", 20.5}, {"tile_get_left", 2}, {"tile_get_top", 4},
        {"tile_get_width", 16}, {"tile_get_height", 8}, {"tile_get_depth", -100.75}, {"tile_get_visible", 1},
        {"tile_get_xscale", 1}, {"tile_get_yscale", 1}, {"tile_get_blend", 0xFFFFFF}, {"tile_get_alpha", 1},
        {"tile_get_background", double(m_background)},
    };
    for (const auto& f : fields) EXPECT_EQ(Get(f.getter, id), f.value) << f.getter;
    EXPECT_EQ(Get("tile_get_x", id + 0.4), 10.25) << "the id is rounded";
    EXPECT_EQ(Get("tile_exists", id), 1);
    EXPECT_FALSE(Script_State.error.occurred);
}

TEST_F(FunctionTile, AddWithMissingBackgroundFails) {
    // A deleted background is a different case from 99, which was never made, and from -1, which
    // is below the range. All three must fail alike.
    const int32_t gone = Background_AddEmpty();
    ASSERT_TRUE(Background_Delete(gone));
    for (double background : {double(gone), 99.0, -1.0}) {
        SCOPED_TRACE(background);
        // Without this the message from the previous round would satisfy Reported and hide a
        // silent failure.
        ClearError();
        Call add("tile_add", {R(background), R(0), R(0), R(16), R(16), R(0), R(0), R(0)});
        EXPECT_EQ(add.Real(), -1);
        EXPECT_TRUE(Reported("Background does not exist."));
    }
    EXPECT_EQ(World_State.room.current->tileCount, 0);
    EXPECT_EQ(Room_LastTileID(), kFirstId - 1) << "no id used up";
}

TEST_F(FunctionTile, SettersChangeOneField) {
    // Each row runs one setter and reads one field back, so setters with several arguments appear
    // once per field. Region and blend values round halves to even (1.5 and 2.5 both give 2, 255.5
    // gives 256), while visible is a threshold: 0.5 already counts as true, though rounding to
    // even would make it 0.
    const struct {
        const char* setter;
        std::vector<double> args;  // after the id
        const char* getter;
        double value;
    } cases[] = {
        {"tile_set_position", {3.5, -4.25}, "tile_get_x", 3.5},
        {"tile_set_position", {3.5, -4.25}, "tile_get_y", -4.25},
        {"tile_set_visible", {0.4}, "tile_get_visible", 0},
        {"tile_set_visible", {0.5}, "tile_get_visible", 1},
        {"tile_set_background", {99.4}, "tile_get_background", 99},  // kept though missing
        {"tile_set_region", {1.5, 2.5, 30.4, 40.6}, "tile_get_left", 2},
        {"tile_set_region", {1.5, 2.5, 30.4, 40.6}, "tile_get_top", 2},
        {"tile_set_region", {1.5, 2.5, 30.4, 40.6}, "tile_get_width", 30},
        {"tile_set_region", {1.5, 2.5, 30.4, 40.6}, "tile_get_height", 41},
        {"tile_set_depth", {-7.5}, "tile_get_depth", -7.5},
        {"tile_set_scale", {2.5, -0.5}, "tile_get_xscale", 2.5},
        {"tile_set_scale", {2.5, -0.5}, "tile_get_yscale", -0.5},
        {"tile_set_blend", {255.5}, "tile_get_blend", 256},
        {"tile_set_alpha", {0.25}, "tile_get_alpha", 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setter);
        // A fresh tile for each row keeps a value set by an earlier row from passing for this
        // one's.
        const int32_t id = Add(0, 0, 0);
        // Copied by value on purpose, because the setter changes the stored tile in place. The
        // later lookup takes a reference to see the new state.
        const SRoomTile before = World_State.room.current->tiles[World_State.room.current->FindTile(id)];
        // Pads with zeros to four values after the id, so one call shape serves setters of two to
        // five arguments.
        Call set(c.setter, {R(id), R(c.args[0]), R(c.args.size() > 1 ? c.args[1] : 0),
                            R(c.args.size() > 2 ? c.args[2] : 0), R(c.args.size() > 3 ? c.args[3] : 0)});
        EXPECT_EQ(set.Real(), 0);
        EXPECT_EQ(Get(c.getter, id), c.value);
        // The fields no setter of this kind touches stay as they were.
        const SRoomTile& after = World_State.room.current->tiles[World_State.room.current->FindTile(id)];
        EXPECT_EQ(after.id, before.id);
        // The setter under test is exempt from its own field's check; for the other setters depth
        // must be untouched. The x and alpha checks below follow the same pattern.
        if (strcmp(c.setter, "tile_set_depth") != 0) {
            EXPECT_EQ(after.depth, before.depth);
        }
        if (strcmp(c.setter, "tile_set_position") != 0) {
            EXPECT_EQ(after.x, before.x);
        }
        if (strcmp(c.setter, "tile_set_alpha") != 0) {
            EXPECT_EQ(after.alpha, before.alpha);
        }
    }
    EXPECT_FALSE(Script_State.error.occurred);
}

// An unknown id: getters report and answer 0, setters and tile_delete report
// and change nothing; tile_exists answers 0 quietly.
TEST_F(FunctionTile, UnknownIdIsReported) {
    const int32_t id = Add(5, 6, 7);
    // One past the newest id, so no tile can have it yet.
    const double unknown = id + 1;
    for (int32_t k = 0; k < Function_Graphics_TileEntryCount; ++k) {
        const BuiltinEntry& e = Function_Graphics_TileEntries[k];
        // Both prefixes are nine characters long. tile_delete is compared whole so that
        // tile_delete_at, which takes a point, stays out, and tile_exists matches neither test
        // because it answers without reporting.
        const bool byId = strncmp(e.name, "tile_get_", 9) == 0 || strncmp(e.name, "tile_set_", 9) == 0 ||
                          strcmp(e.name, "tile_delete") == 0;
        if (!byId) continue;
        SCOPED_TRACE(e.name);
        ClearError();
        // Five arguments are enough for the longest setter here, tile_set_region. The value 3
        // differs from the tile's 5, 6 and 7, so a setter that hit the wrong tile would show in
        // the checks after the loop.
        Call c(e.name, {R(unknown), R(3), R(3), R(3), R(3)});
        EXPECT_EQ(c.Real(), 0);
        EXPECT_TRUE(Reported("Tile does not exist."));
    }
    ClearError();
    EXPECT_EQ(Get("tile_exists", unknown), 0);
    EXPECT_FALSE(Script_State.error.occurred);
    ASSERT_EQ(World_State.room.current->tileCount, 1);
    const SRoomTile& t = World_State.room.current->tiles[0];
    EXPECT_EQ(t.x, 5);
    EXPECT_EQ(t.depth, 7);
    EXPECT_EQ(t.width, 16);
    EXPECT_TRUE(t.visible);
}

// Points pick tiles of the background (depth >= 0) or foreground (< 0 for
// finding, <= 0 for deleting); x and y are rounded.
TEST_F(FunctionTile, FindAndDeleteAtAPoint) {
    // back and front cover the same pixels and differ only in the sign of their depth, so the flag
    // alone decides which one a point finds. far covers x from 100 up to, but not including, 116.
    const int32_t back = Add(0, 0, 10), front = Add(0, 0, -5), far = Add(100, 0, 10);
    EXPECT_EQ(Call("tile_find", {R(5), R(5), R(0)}).Real(), back);
    // 0.5 is enough to make the foreground flag true, the same threshold as in tile_set_visible.
    EXPECT_EQ(Call("tile_find", {R(5), R(5), R(0.5)}).Real(), front);
    EXPECT_EQ(Call("tile_find", {R(115.6), R(7.4), R(0)}).Real(), -1) << "116 is past the right edge";
    EXPECT_EQ(Call("tile_find", {R(115.4), R(7.4), R(0)}).Real(), far);
    EXPECT_EQ(Call("tile_find", {R(50), R(5), R(0)}).Real(), -1);

    // 5.4 rounds to 5, a point inside both overlapping tiles, yet only the one with negative depth
    // may go.
    Call("tile_delete_at", {R(5.4), R(5), R(1)});
    EXPECT_EQ(Get("tile_exists", front), 0);
    EXPECT_EQ(Get("tile_exists", back), 1);
    Call("tile_delete", {R(back)});
    EXPECT_EQ(Get("tile_exists", back), 0);
    EXPECT_EQ(Get("tile_exists", far), 1);
    EXPECT_FALSE(Script_State.error.occurred);
}

TEST_F(FunctionTile, LayerOperations) {
    // The layer key 10.5 is fractional so that a handler rounding the depth would miss the layer.
    // other sits at depth 20 and must come through every layer call unchanged.
    const int32_t a = Add(0, 0, 10.5), b = Add(50, 0, 10.5), other = Add(0, 0, 20);
    Call("tile_layer_hide", {R(10.5)});
    EXPECT_EQ(Get("tile_get_visible", a), 0);
    EXPECT_EQ(Get("tile_get_visible", b), 0);
    EXPECT_EQ(Get("tile_get_visible", other), 1);
    Call("tile_layer_show", {R(10.5)});
    EXPECT_EQ(Get("tile_get_visible", a), 1);

    Call("tile_layer_shift", {R(10.5), R(2.5), R(-3)});
    EXPECT_EQ(Get("tile_get_x", b), 52.5);
    EXPECT_EQ(Get("tile_get_y", b), -3);
    EXPECT_EQ(Get("tile_get_x", other), 0);

    // After the shift b starts at x 52.5 and a ends at 18.5, so x 53 can only hit b. On layer 20
    // the same point finds nothing, because other ends at 16.
    EXPECT_EQ(Call("tile_layer_find", {R(10.5), R(53), R(0)}).Real(), b);
    EXPECT_EQ(Call("tile_layer_find", {R(20), R(53), R(0)}).Real(), -1);

    Call("tile_layer_depth", {R(10.5), R(30)});
    EXPECT_EQ(Get("tile_get_depth", a), 30);
    EXPECT_EQ(Get("tile_get_depth", b), 30);
    EXPECT_EQ(Get("tile_get_depth", other), 20);

    // The layer was moved to 30 just above, so the old key 10.5 would no longer match these tiles.
    Call("tile_layer_delete_at", {R(30), R(53), R(0)});
    EXPECT_EQ(Get("tile_exists", b), 0);
    EXPECT_EQ(Get("tile_exists", a), 1);
    Call("tile_layer_delete", {R(30)});
    EXPECT_EQ(Get("tile_exists", a), 0);
    EXPECT_EQ(Get("tile_exists", other), 1);
    EXPECT_FALSE(Script_State.error.occurred);
}

// tile_set_depth moves the tile among the others once the room sorts them
// for drawing; its id still finds it.
TEST_F(FunctionTile, NewDepthTakesItsPlaceInTheOrder) {
    const int32_t a = Add(0, 0, 10), b = Add(0, 0, 5);
    Call("tile_set_depth", {R(b), R(50)});
    // Sorting is called directly because no frame is drawn here. The larger depth comes first, so
    // b at 50 passes a at 10 although it was added later.
    World_State.room.current->SortTiles();
    EXPECT_EQ(World_State.room.current->tiles[0].id, b);
    EXPECT_EQ(World_State.room.current->tiles[1].id, a);
    EXPECT_EQ(Get("tile_get_depth", b), 50);
    EXPECT_EQ(Get("tile_get_depth", a), 10);
}

// Without a running room no tile exists: adds and finds fail, lookups by id
// report, layer calls do nothing.
TEST_F(FunctionTile, NoRunningRoom) {
    delete World_State.room.current;
    for (int32_t k = 0; k < Function_Graphics_TileEntryCount; ++k) {
        const BuiltinEntry& e = Function_Graphics_TileEntries[k];
        SCOPED_TRACE(e.name);
        ClearError();
        // Eight arguments suit tile_add, the longest row, and shorter built-ins get more than they
        // need. m_background is a valid background, so the -1 from tile_add is down to the room.
        Call c(e.name, {R(m_background), R(1), R(1), R(1), R(1), R(1), R(1), R(1)});
        // These three return a tile id, so their "none" is -1. The rest answer 0.
        const bool answersNone =
            !strcmp(e.name, "tile_add") || !strcmp(e.name, "tile_find") || !strcmp(e.name, "tile_layer_find");
        EXPECT_EQ(c.Real(), answersNone ? -1 : 0);
        const bool byId = strncmp(e.name, "tile_get_", 9) == 0 || strncmp(e.name, "tile_set_", 9) == 0 ||
                          strcmp(e.name, "tile_delete") == 0;
        // Compares both ways: lookups by id must report this message, and the others must not.
        EXPECT_EQ(Reported("Tile does not exist."), byId);
    }
}

}  // namespace
