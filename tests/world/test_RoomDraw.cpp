// Room drawing over the recording device: the order of the textured quads
// (background layers, instances, tiles and particle systems by depth,
// foreground layers), Draw events in place of the default drawing, the
// view following rules, the view-port table and the screen scale, turned
// views, views drawn into a surface, the GUI pass and background scrolling.
#include "graphics/Graphics_State.h"
#include "support/ProgramHooks.h"
#include "support/RecordingDevice.h"
#include "support/ProgramHooks.h"
#include "support/RecordingGpu.h"
#include "world/Room_Draw.h"

#include "game/Background.h"
#include "game/GameData.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/Graphics_View.h"
#include "host/gpu/GpuRecording.h"
#include "world/Event.h"
#include "script/Value.h"
#include "shell/Shell_State.h"
#include "shell/Graphics_ViewPort.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "world/Instance.h"
#include "world/Motion_Grid.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Room.h"

#include <gtest/gtest.h>

#include "game/ListChunkBuilder.h"
#include "world/RunFixture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A game that set no GUI size.
std::vector<std::string> g_log;
int32_t g_markSprite = -1;
bool g_particles = false;       // particle systems at 10 and 0
STexture* g_surface = nullptr;  // the texture of view surface 3

void Note(const std::string& text) { g_log.push_back(text); }

// A Draw event that draws the mark sprite at x 250 (so the event shows in
// the quads where the instance's own drawing would not).
void F_Mark(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    if (CSprite* s = Sprite_Get(g_markSprite)) s->Draw(0, 250, 10);
}
// Logs the view and the region being drawn, and the event.
void F_Where(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) {
    const SRoomDrawRegion& r = Room_DrawingRegion;
    Note(std::to_string(Script_State.event.number) + "@" + std::to_string(self->i_id) + " v" +
         std::to_string(World_State.room.viewCurrent) + " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom));
}

// Sets the parent of g_child to g_parent, as object_set_parent does.
int32_t g_child = -1;
int32_t g_parent = -1;
void F_Adopt(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    Object_SetParent(g_child, g_parent);
    Object_Lists_Build();
}

// Puts a 128 x 128 texture in the place (the same table entry) of the mark
// sprite's frame texture, keeping the sprite's page entry; the entry the new
// texture took goes to g_retextured.
int32_t g_retextured = -1;
void F_Retexture(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    const int32_t old = Sprite_Get(g_markSprite)->GetTextureId(0);
    GR_Texture_Free(old);
    std::vector<uint32_t> px(128 * 128, 0xFFFFFFFFu);
    g_retextured = GR_Texture_CreateFromPixels(128, 128, px.data(), uint32_t(px.size() * 4));
}

// The first call puts an instance of g_nestObject at x 400, above all
// others, and walks the room again inside the walk that ran the event; later
// calls draw the mark.
int32_t g_nestObject = -1;
int32_t g_nestCalls = 0;
void F_Nest(CValue* result, CGameInstance* self, CGameInstance* other, int32_t argc, CValue* args) {
    if (g_nestCalls++ > 0) return F_Mark(result, self, other, argc, args);
    auto* in = new CGameInstance(400, 10, Room_NextInstanceID(), g_nestObject, true);
    in->i_depth = -10;
    in->i_visible = true;
    in->SetSprite(g_markSprite);
    World_State.room.current->activeList.InsertByDepth(in);
    Instance_Add(in);
    Room_DrawRegion(0, 0, 640, 480);
}

// Draws the mark and deletes the room's first tile, or hides its third.
bool g_hide = false;
void F_Drop(CValue* result, CGameInstance* self, CGameInstance* other, int32_t argc, CValue* args) {
    F_Mark(result, self, other, argc, args);
    CGameRoom* room = World_State.room.current;
    if (g_hide) room->HideTileLayer(room->tiles[2].depth);
    else room->DeleteTile(0);
}

// One quad as drawn: its smallest corner and its size.
struct Quad {
    float x, y, w, h;
};

class RoomDraw : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        g_particles = false;
        g_hide = false;
        g_surface = nullptr;
        Test_RestartWorld(Hooks(), Stages());
        Add("rd_mark", F_Mark);
        Add("rd_where", F_Where);
        Add("rd_adopt", F_Adopt);
        Add("rd_retexture", F_Retexture);
        Add("rd_nest", F_Nest);
        Add("rd_drop", F_Drop);
        Test_StartProgramDrawing();
        RecordingDevice_Prepare(640, 480);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 640, 480, 0));
        ASSERT_TRUE(GR_D3D_Begin_Frame());
        GR_3D_Reset();
        World_State.room.current = new CGameRoom();
        World_State.room.current->width = 640;
        World_State.room.current->height = 480;
        Room_SetLastInstanceID(100000);
        g_log.clear();
        g_markSprite = Square(8, 8);
    }
    // Drawn by the tests' own calls, with no stage of the program; a test
    // may give particle systems at 10 and 0 that draw the mark at 400 + depth,
    // and view surface 3.
    virtual WorldHooks Hooks() {
        WorldHooks hooks = App_WorldHooks();
        hooks.frame = Test_WorldHooks().frame;
        hooks.draw = Test_WorldHooks().draw;
        hooks.draw.particleMaxDepth = [] { return g_particles ? 10.0f : -1e9f; };
        hooks.draw.particleNextDepthBelow = [](float d) { return g_particles && d > 5.0f ? 0.0f : -1e9f; };
        hooks.draw.particleDrawAtDepth = [](float d) { Sprite_Get(g_markSprite)->Draw(0, 400 + d, 10); };
        return hooks;
    }
    // The device, the window and the screen as in the program.
    static WorldStages DrawStages() {
        const WorldStages& quiet = Test_QuietStages();
        WorldStages stages = World_ProgramStages();
        stages.frozen = quiet.frozen;
        stages.timeLines = quiet.timeLines;
        stages.joystick = quiet.joystick;
        stages.async = quiet.async;
        stages.draw = quiet.draw;
        stages.scroll = quiet.scroll;
        stages.surfaceTexture = [](int32_t id) { return id == 3 ? g_surface : nullptr; };
        stages.endSurfaceTarget = [] {};
        return stages;
    }
    virtual const WorldStages* Stages() {
        static const WorldStages stages = DrawStages();
        return &stages;
    }
    void TearDown() override {
        delete World_State.room.current;
        // The game's textures go before the device is checked for leftovers.
        Sprite_Free();
        Background_Free();
        GR_D3D_Finish_Frame(false);
        GR_Texture_FreeAll();
        Graphics::ShutdownBatch();
        RecordingDevice_Release();
        GpuRecording_Reset();
        RunFixture::TearDown();
    }

    static int32_t Square(int32_t w, int32_t h) {
        std::vector<uint32_t> px(size_t(w * h), 0xFFFFFFFFu);
        const int32_t index = Sprite_AddEmpty();
        EXPECT_TRUE(Sprite_Get(index)->LoadFromImage(px.data(), w, h, 1, false, false, false, 0, 0, true));
        return index;
    }
    // Backgrounds come from the game file: a "BGND" body whose entries
    // draw from a texture of ours through their texture-page entry.
    void MakeBackgrounds(int32_t count, int16_t size) {
        std::vector<uint32_t> px(size_t(size) * size_t(size), 0xFFFFFFFFu);
        const int32_t texture = GR_Texture_CreateFromPixels(size, size, px.data(), uint32_t(px.size() * 4));
        ASSERT_GE(texture, 0);
        m_bgnd = std::make_unique<ListChunkBody>(uint32_t(count));
        ByteBuilder& f = m_bgnd->f;
        for (int32_t i = 0; i < count; i++) {
            const uint32_t name = f.Str(("bg" + std::to_string(i)).c_str());
            while (f.Here() % 4) f.bytes.push_back(0);
            const uint32_t tpe = f.Here();
            const int16_t v[11] = {0, 0, size, size, 0, 0, size, size, size, size, int16_t(texture)};
            const auto* b = reinterpret_cast<const uint8_t*>(v);
            f.bytes.insert(f.bytes.end(), b, b + sizeof v);
            f.U32(0);
            const uint32_t entry = f.U32(name);
            for (uint32_t w : {0u, 0u, 0u, tpe}) f.U32(w);
            m_bgnd->Set(uint32_t(i), entry);
        }
        ASSERT_TRUE(Background_Load(m_bgnd->f.File(), m_bgnd->Chunk(GameData_Tag("BGND"))));
    }
    SRoomBackground* Layer(int32_t i, int32_t background, float x, float y, bool foreground) {
        SRoomBackground* layer = World_State.room.current->backgrounds[i];
        *layer = SRoomBackground{true, foreground, background, x, y, false, false, 0, 0, 1, 1, 0xFFFFFF, 1};
        return layer;
    }
    SRoomView* View(int32_t i) {
        SRoomView* view = World_State.room.current->views[i];
        *view = SRoomView{true, 0, 0, 320, 240, 0, 0, 320, 240, 0, 32, 32, -1, -1, -1, -1};
        return view;
    }
    static void AddTile(int32_t background, float x, float depth, int32_t size = 16) {
        SRoomTile t{x, 10, background, 0, 0, size, size, depth, 0, 1, 1, 0xFFFFFF, 1, true};
        World_State.room.current->AddTile(t);
    }
    static int32_t MakeObject() { return Object_Add(); }
    static void Give(int32_t object, int32_t kind, int32_t sub, const char* text) {
        GiveEvent(object, kind, sub, text);
    }
    static CGameInstance* Spawn(int32_t object, float x, float depth, int32_t sprite) {
        auto* in = new CGameInstance(x, 10, Room_NextInstanceID(), object, true);
        in->i_depth = depth;
        in->i_visible = true;
        in->SetSprite(sprite);
        World_State.room.current->activeList.InsertByDepth(in);
        Instance_Add(in);
        return in;
    }

    // The textured quads drawn since the log position, in drawing order.
    static std::vector<Quad> QuadsSince(size_t from) {
        Graphics::Flush();
        std::vector<Quad> quads;
        const auto& records = RecordingGpu_Log().records;
        for (size_t i = from; i < records.size(); i++) {
            const GpuRecord& r = records[i];
            if (r.call != GPU_CALL_DRAW_PRIMITIVE && r.call != GPU_CALL_DRAW_PRIMITIVE_UP) continue;
            const uint32_t stride = r.call == GPU_CALL_DRAW_PRIMITIVE ? r.args[3] : r.args[2];
            if (stride != sizeof(SVertexTextured)) continue;
            const size_t n = r.data.size() / sizeof(SVertexTextured);
            for (size_t q = 0; q + 6 <= n; q += 6) {
                float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
                for (size_t k = q; k < q + 6; k++) {
                    const auto v = r.As<SVertexTextured>(k);
                    x0 = std::min(x0, v.x), y0 = std::min(y0, v.y);
                    x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
                }
                quads.push_back({x0, y0, x1 - x0, y1 - y0});
            }
        }
        return quads;
    }
    // The quads' left edges, rounded to whole pixels (the half-pixel
    // offset of the device convention taken away).
    static std::vector<int32_t> Lefts(const std::vector<Quad>& quads) {
        std::vector<int32_t> xs;
        for (const Quad& q : quads) xs.push_back(int32_t(std::floor(q.x + 0.75f)));
        return xs;
    }
    static std::vector<GpuViewport> ViewportsSince(size_t from) {
        std::vector<GpuViewport> out;
        const auto& records = RecordingGpu_Log().records;
        for (size_t i = from; i < records.size(); i++)
            if (records[i].call == GPU_CALL_SET_VIEWPORT) out.push_back(records[i].As<GpuViewport>());
        return out;
    }

    std::unique_ptr<ListChunkBody> m_bgnd;
};

// A game screen larger than the desktop keeps its size for the room: only the
// drawing area is cut to the desktop.
TEST_F(RoomDraw, TheRoomFillsTheGameScreenWhateverTheDesktopCut) {
    Graphics_State.device.drawWidth = 512;
    Graphics_State.device.drawHeight = 384;
    World_State.room.current->width = 320;
    World_State.room.current->height = 240;
    const size_t from = RecordingGpu_Log().records.size();
    Room_Draw();
    const std::vector<GpuViewport> ports = ViewportsSince(from);
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.front().width, 640u);
    EXPECT_EQ(ports.front().height, 480u);
}

TEST_F(RoomDraw, LayersInstancesTilesAndParticlesAreDrawnDeepestFirst) {
    MakeBackgrounds(1, 16);
    Layer(0, 0, 0, 400, false);    // back layer at x 0
    Layer(1, 0, 600, 400, true);   // foreground at x 600
    Layer(2, 5, 40, 400, false);   // names no background: skipped
    const int32_t plain = MakeObject();
    const int32_t drawn = MakeObject();
    Give(drawn, EVENT_DRAW, 0, "rd_mark();");
    Object_Lists_Build();
    const int32_t s = g_markSprite;
    Spawn(plain, 100, 10, s);                        // A
    Spawn(drawn, 220, 0, s);                         // D: its event draws at 250 instead
    Spawn(plain, 300, -5, s);                        // C
    Spawn(plain, 500, -5, s)->i_visible = false;     // not drawn
    Spawn(plain, 520, -5, s)->i_marked = true;       // not drawn
    Spawn(plain, 540, -5, -1);                       // no sprite, no event: nothing
    AddTile(0, 150, 10);   // same depth as A: after it
    AddTile(0, 200, 0);    // same depth as D
    AddTile(0, 350, -10);
    AddTile(0, 900, -10);  // outside the room rectangle
    AddTile(0, 360, -10);
    World_State.room.current->tiles[World_State.room.current->tileCount - 1].visible = false;
    // Particle systems at 10 and 0 draw the mark at 400 + depth.
    g_particles = true;

    const size_t from = RecordingGpu_Log().records.size();
    Room_Draw();
    // Back layer, A, particles at 10 (before the tile of equal depth, after
    // the instance), tile 150, D's event, particles at 0, tile 200, C, tile
    // 350, foreground.
    EXPECT_EQ(Lefts(QuadsSince(from)), (std::vector<int32_t>{0, 100, 410, 150, 250, 400, 200, 300, 350, 600}));
    EXPECT_EQ(World_State.room.viewCurrent, 0);
}

TEST_F(RoomDraw, ADrawEventThatChangesTilesGoesOnFromWhereAWalkOverEveryTileStands) {
    // The tile at 900 lies outside the room rectangle and draws nothing, yet
    // a walk over every tile stands on it when D's event runs at depth 12.5
    // (not below its 12): deleting the first tile shifts the tile at 260
    // under the walk, so it is drawn; a walk that skipped to the next tile
    // meeting the rectangle would be carried past it. At depth 11 the walk
    // has passed the tile at 900 and stands on the one at 260: hiding it
    // then comes too late, it is drawn.
    MakeBackgrounds(1, 16);
    const int32_t drawn = MakeObject();
    Give(drawn, EVENT_DRAW, 0, "rd_drop();");
    Object_Lists_Build();
    struct Case {
        bool hide;
        float depth;
    };
    for (const Case& c : {Case{false, 12.5f}, Case{true, 11.0f}}) {
        g_hide = c.hide;
        CGameRoom* room = World_State.room.current;
        room->ClearTiles();
        AddTile(0, 150, 20);
        AddTile(0, 900, 12);
        AddTile(0, 260, 10);
        AddTile(0, 300, 5);
        CGameInstance* d = Spawn(drawn, 220, c.depth, g_markSprite);
        const size_t from = RecordingGpu_Log().records.size();
        Room_Draw();
        EXPECT_EQ(Lefts(QuadsSince(from)), (std::vector<int32_t>{150, 250, 260, 300})) << (c.hide ? "hide" : "delete");
        room->RemoveInstance(d);
    }
}

TEST_F(RoomDraw, TilesAreFoundThroughTheirIndexAndItFollowsTheirChanges) {
    // 128 x 128 tiles of 32 pixels and a 320 x 240 view: the index offers a
    // few hundred tiles, every one that meets the view among them, in order.
    MakeBackgrounds(1, 32);
    CGameRoom* room = World_State.room.current;
    room->width = room->height = 4096;
    for (int32_t c = 0; c < 128; c++)
        for (int32_t r = 0; r < 128; r++) {
            SRoomTile t{float(c * 32), float(r * 32), 0, 0, 0, 32, 32, 100, 0, 1, 1, 0xFFFFFF, 1, true};
            room->AddTile(t);
        }
    const GRDrawRegion region{1000, 2000, 1320, 2240};
    std::vector<int32_t> found;
    room->TileIndexFor().Query(region, &found);
    EXPECT_LE(found.size(), 4u * 12u * 9u);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    std::vector<int32_t> meeting;
    for (int32_t i = 0; i < room->tileCount; i++) {
        const SRoomTile& t = room->tiles[i];
        if (t.x <= 1320 && t.x + 32 >= 1000 && t.y <= 2240 && t.y + 32 >= 2000) meeting.push_back(i);
    }
    EXPECT_EQ(meeting.size(), 11u * 9u);  // edges included: x 992 to 1312, y 1984 to 2240
    EXPECT_TRUE(std::includes(found.begin(), found.end(), meeting.begin(), meeting.end()));

    // A tile moved into the rectangle, one made huge and one of no finite
    // size are offered from then on.
    const int32_t far = room->tileCount - 1;  // at (4064, 4064)
    room->TilesWillChange(true);
    room->tiles[far].x = 1100;
    room->tiles[far].y = 2100;
    room->ShiftTileLayer(-1, 0, 0);  // no tile of that depth: changes nothing
    room->TilesWillChange(true);
    room->tiles[0].xscale = 1000;
    room->TilesWillChange(true);
    room->tiles[1].y = std::nanf("");
    room->TileIndexFor().Query(region, &found);
    for (int32_t i : {0, 1, far}) EXPECT_TRUE(std::binary_search(found.begin(), found.end(), i)) << i;

    // A region beyond every tile offers only the huge and the unsized ones.
    for (const GRDrawRegion& beyond : {GRDrawRegion{-9000, -9000, -8000, -8000}, GRDrawRegion{40000, 100, 40100, 200}}) {
        room->TileIndexFor().Query(beyond, &found);
        EXPECT_EQ(found, (std::vector<int32_t>{0, 1}));
    }
}

TEST_F(RoomDraw, ADrawEventThatGivesAnObjectADrawEventReachesItsLaterInstances) {
    // The plain object draws itself until the drawn object's event makes it
    // a child of the drawn object: from then on its instances run the
    // inherited event (the mark at 250) in place of their own drawing.
    const int32_t plain = MakeObject();
    const int32_t drawn = MakeObject();
    Give(drawn, EVENT_DRAW, 0, "rd_adopt(); rd_mark();");
    Object_Lists_Build();
    g_child = plain;
    g_parent = drawn;
    const int32_t s = g_markSprite;
    Spawn(plain, 100, 10, s);
    Spawn(plain, 120, 9, s);
    Spawn(drawn, 200, 5, s);
    Spawn(plain, 300, 0, s);
    const size_t from = RecordingGpu_Log().records.size();
    Room_Draw();
    EXPECT_EQ(Lefts(QuadsSince(from)), (std::vector<int32_t>{100, 120, 250, 250}));
}

TEST_F(RoomDraw, AWalkInsideADrawEventLeavesTheOuterWalksInstancesAsTheyWere) {
    // The outer walk keeps its own list of instances while the inner one
    // walks a longer list; each frame's outermost walk reuses one kept list.
    const int32_t plain = MakeObject();
    const int32_t nester = MakeObject();
    Give(nester, EVENT_DRAW, 0, "rd_nest();");
    Object_Lists_Build();
    g_nestObject = plain;
    g_nestCalls = 0;
    const int32_t s = g_markSprite;
    Spawn(plain, 100, 10, s);
    Spawn(nester, 200, 5, s);
    Spawn(plain, 300, 0, s);
    size_t from = RecordingGpu_Log().records.size();
    Room_Draw();
    // 100; the event's inner walk: 100, the event again (the mark at 250),
    // 300, the new 400; then the outer walk's 300.
    EXPECT_EQ(Lefts(QuadsSince(from)), (std::vector<int32_t>{100, 100, 250, 300, 400, 300}));
    const Run_Snapshot::Entry* kept = World_State.pass.draw.items;
    ASSERT_NE(kept, nullptr);
    from = RecordingGpu_Log().records.size();
    Room_Draw();
    EXPECT_EQ(Lefts(QuadsSince(from)), (std::vector<int32_t>{100, 250, 300, 400}));
    EXPECT_EQ(World_State.pass.draw.items, kept);
    EXPECT_FALSE(World_State.pass.drawLent);
}

TEST_F(RoomDraw, ADrawEventThatChangesASpritesTextureReachesItsLaterInstances) {
    // The walk keeps the page entry it drew last, worked out with its
    // texture; after the event the same page entry names a 128 x 128
    // texture (twice the old one's storage, which pads small images to
    // 64), so the later instance's quad reaches half as far across.
    const int32_t plain = MakeObject();
    const int32_t changer = MakeObject();
    Give(changer, EVENT_DRAW, 0, "rd_retexture();");
    Object_Lists_Build();
    const int32_t s = g_markSprite;
    const int32_t texture = Sprite_Get(s)->GetTextureId(0);
    Spawn(plain, 100, 10, s);
    Spawn(plain, 120, 9, s);
    Spawn(changer, 200, 5, s);
    Spawn(plain, 300, 0, s);
    const size_t from = RecordingGpu_Log().records.size();
    Room_Draw();
    ASSERT_EQ(g_retextured, texture);
    EXPECT_EQ(Lefts(QuadsSince(from)), (std::vector<int32_t>{100, 120, 300}));
    std::vector<float> rightU;
    const auto& records = RecordingGpu_Log().records;
    for (size_t i = from; i < records.size(); i++) {
        const GpuRecord& r = records[i];
        if (r.call != GPU_CALL_DRAW_PRIMITIVE || r.args[3] != sizeof(SVertexTextured)) continue;
        for (size_t q = 0; q + 6 <= r.data.size() / sizeof(SVertexTextured); q += 6) {
            float u = 0.0f;
            for (size_t k = q; k < q + 6; k++) u = std::max(u, r.As<SVertexTextured>(k).u);
            rightU.push_back(u);
        }
    }
    ASSERT_EQ(rightU.size(), 3u);
    EXPECT_EQ(rightU[1], rightU[0]);
    EXPECT_EQ(rightU[2], rightU[0] / 2.0f);
}

TEST_F(RoomDraw, ScaledOrTurnedInstancesDrawThroughTheExtendedForm) {
    const int32_t o = MakeObject();
    Object_Lists_Build();
    CGameInstance* in = Spawn(o, 100, 0, g_markSprite);
    in->i_imagescalex = 2.0f;
    const size_t from = RecordingGpu_Log().records.size();
    Room_Draw();
    const auto quads = QuadsSince(from);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_NEAR(quads[0].w, 16.0f, 0.01f);
}

TEST_F(RoomDraw, ViewsFollowTheirInstanceWithinBordersSpeedsAndTheRoom) {
    struct Case {
        const char* what;
        int32_t x, viewX, viewW, hborder, hspeed, roomWidth;
        std::vector<int32_t> expected;  // view x after each update
    };
    const Case cases[] = {
        {"beyond the right border", 400, 0, 320, 32, -1, 1000, {112}},
        {"limited by the speed", 400, 0, 320, 32, 5, 1000, {5, 10}},
        {"border of half the view or more centres", 400, 0, 320, 200, -1, 1000, {240}},
        {"left of the left border", 100, 300, 320, 32, -1, 1000, {68}},
        {"inside the borders stays", 200, 100, 320, 32, -1, 1000, {100}},
        {"clamped at the room's left", 10, 300, 320, 32, -1, 1000, {0}},
        {"a view wider than the room", 400, 0, 1200, 32, -1, 1000, {-200}},
    };
    const int32_t o = MakeObject();
    CGameInstance* in = Spawn(o, 0, 0, -1);
    World_State.room.current->viewsEnabled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World_State.room.current->width = c.roomWidth;
        SRoomView* v = View(0);
        v->viewX = c.viewX;
        v->viewW = c.viewW;
        v->hborder = c.hborder;
        v->hspeed = c.hspeed;
        v->objectFollow = o;
        in->i_x = float(c.x);
        for (int32_t expected : c.expected) {
            World_State.room.current->UpdateViews();
            EXPECT_EQ(v->viewX, expected);
        }
    }
    // Vertically the same rules; halves round to even; an instance id
    // follows that instance; a missing or marked one moves nothing.
    SRoomView* v = View(0);
    World_State.room.current->height = 1000;
    in->i_y = 400.5f;
    v->objectFollow = in->i_id;
    World_State.room.current->UpdateViews();
    EXPECT_EQ(v->viewY, 400 + 32 - 240);
    in->i_marked = true;
    in->i_y = 900;
    World_State.room.current->UpdateViews();
    EXPECT_EQ(v->viewY, 192);
    v->objectFollow = 123456;
    World_State.room.current->UpdateViews();
    EXPECT_EQ(v->viewY, 192);
}

TEST_F(RoomDraw, FollowingAnObjectTakesItsFirstLiveInstanceDescendantsIncluded) {
    const int32_t parent = MakeObject();
    const int32_t child = MakeObject();
    ASSERT_EQ(Object_SetParent(child, parent), ObjectParentResult::Ok);
    Spawn(child, 900, 0, -1)->i_deactivated = true;
    Spawn(child, 600, 0, -1);
    World_State.room.current->width = 2000;
    World_State.room.current->viewsEnabled = true;
    SRoomView* v = View(0);
    v->objectFollow = parent;
    World_State.room.current->UpdateViews();
    EXPECT_EQ(v->viewX, 600 + 32 - 320);
}

TEST_F(RoomDraw, ViewPortsAndScaleFillTheScreenFromTheVisiblePorts) {
    World_State.room.current->viewsEnabled = true;
    World_State.room.current->showColour = false;
    Shell_State.window.colour = 0xFF123456u;
    View(0);
    View(1)->visible = false;
    SRoomView* v = View(3);
    v->viewX = 100;
    v->viewY = 50;
    v->portX = 320;
    v->angle = 15;
    const size_t from = RecordingGpu_Log().records.size();
    Room_Draw();
    // Two ports side by side make 640 x 240 of ports on the 640 x 480 screen.
    EXPECT_EQ(World_State.room.current->screenScaleX, 1.0f);
    EXPECT_EQ(World_State.room.current->screenScaleY, 2.0f);
    EXPECT_TRUE(Shell_State.viewPorts.slots[0].enabled);
    EXPECT_FALSE(Shell_State.viewPorts.slots[1].enabled);
    ASSERT_TRUE(Shell_State.viewPorts.slots[3].enabled);
    EXPECT_EQ(Shell_State.viewPorts.slots[3].viewX, 100.0f);
    EXPECT_EQ(Shell_State.viewPorts.slots[3].viewY, 50.0f);
    EXPECT_EQ(Shell_State.viewPorts.slots[3].portX, 320.0f);
    EXPECT_EQ(Shell_State.viewPorts.slots[3].angle, 15.0f);
    EXPECT_EQ(Shell_State.viewPorts.slots[3].surface, -1);
    EXPECT_EQ(Shell_State.viewPorts.count, 2);
    // Each port scaled, then the whole screen again.
    const auto ports = ViewportsSince(from);
    ASSERT_GE(ports.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>({ports[0].x, ports[0].y, ports[0].width, ports[0].height}),
              std::vector<uint32_t>({0, 0, 320, 480}));
    EXPECT_EQ(std::vector<uint32_t>({ports[1].x, ports[1].y, ports[1].width, ports[1].height}),
              std::vector<uint32_t>({320, 0, 320, 480}));
    EXPECT_EQ(std::vector<uint32_t>({ports[2].x, ports[2].y, ports[2].width, ports[2].height}),
              std::vector<uint32_t>({0, 0, 640, 480}));
    // The screen is cleared to the window colour, opaque.
    const GpuRecord* clear = nullptr;
    for (const GpuRecord* r : RecordingGpu_Log().All(GPU_CALL_CLEAR))
        if (r->args[1] & GPU_CLEAR_TARGET) clear = r;
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->args[2], 0xFF563412u);  // the device takes ARGB

    // Views switched off: the ports go.
    World_State.room.current->viewsEnabled = false;
    Room_Draw();
    EXPECT_FALSE(Shell_State.viewPorts.slots[1].enabled);
}

TEST_F(RoomDraw, EachVisibleViewDrawsItsRegionAndTheGuiPassFollows) {
    const int32_t o = MakeObject();
    Give(o, EVENT_DRAW, 0, "rd_where();");
    Give(o, EVENT_DRAW, 64, "rd_where();");
    Object_Lists_Build();
    CGameInstance* in = Spawn(o, 100, 0, -1);
    Spawn(o, 100, 0, -1)->i_visible = false;  // neither event
    World_State.room.current->viewsEnabled = true;
    SRoomView* a = View(0);
    a->viewX = 10;
    a->viewY = 20;
    SRoomView* b = View(2);
    b->viewX = 100;
    b->viewY = 100;
    b->viewW = 200;
    b->viewH = 100;
    b->portX = 320;
    b->angle = 30;
    Room_Draw();
    const std::string me = "@" + std::to_string(in->i_id);
    EXPECT_EQ(g_log, (std::vector<std::string>{"0" + me + " v0 10,20,330,260",
                                               // Turned: half the height left and right, half the width on top.
                                               "0" + me + " v2 50,0,350,300",
                                               // view_current is reset only after the GUI pass.
                                               "64" + me + " v2 0,0,640,480"}));
    EXPECT_EQ(World_State.room.viewCurrent, 0);
    EXPECT_FALSE(GR_3DMode());
}

TEST_F(RoomDraw, AViewWithASurfaceDrawsIntoItUnscaledAndRestoresTheScreen) {
    const int32_t index = GR_Texture_CreateEmpty(256, 256, true);
    ASSERT_GE(index, 0);
    g_surface = GR_Texture_GetRecord(index);
    ASSERT_NE(g_surface, nullptr);
    World_State.room.current->viewsEnabled = true;
    SRoomView* v = View(0);
    v->portX = 10;
    v->portY = 20;
    v->portW = 160;
    v->portH = 120;
    v->surface = 3;
    const int32_t depth = Graphics::RenderTargetDepth();
    const size_t from = RecordingGpu_Log().records.size();
    Room_Draw();
    // Into the surface the port is not scaled, though the screen scale is 4.
    const auto ports = ViewportsSince(from);
    ASSERT_FALSE(ports.empty());
    bool unscaled = false;
    for (const GpuViewport& p : ports) unscaled |= p.x == 10 && p.y == 20 && p.width == 160 && p.height == 120;
    EXPECT_TRUE(unscaled);
    EXPECT_EQ(World_State.room.current->screenScaleX, 4.0f);
    EXPECT_EQ(Room_ViewSurfaceTarget, nullptr);
    EXPECT_EQ(Graphics::RenderTargetDepth(), depth);
    // The surface was bound at slot 0, then the screen again.
    std::vector<const void*> bound;
    for (const GpuRecord* r : RecordingGpu_Log().All(GPU_CALL_SET_RENDER_TARGET))
        if (r->args[0] == 0) bound.push_back(r->objects[0]);
    ASSERT_GE(bound.size(), 2u);
    EXPECT_EQ(bound[bound.size() - 2], g_surface->renderSurface);
    EXPECT_EQ(bound.back(), Graphics_State.device.screen->renderSurface);

    // A surface that does not exist: the view goes to the screen, scaled.
    v->surface = 4;
    const size_t again = RecordingGpu_Log().records.size();
    Room_Draw();
    bool scaled = false;
    for (const GpuViewport& p : ViewportsSince(again)) scaled |= p.x == 40 && p.y == 80 && p.width == 640;
    EXPECT_TRUE(scaled);
}

TEST_F(RoomDraw, TheCursorSpriteFollowsTheMouseByScreenScalingAlone) {
    // A view showing the room from (200, 100) at twice the size: the cursor
    // ignores it and lands where the mouse is on the screen.
    World_State.room.current->viewsEnabled = true;
    SRoomView* v = View(0);
    v->viewX = 200;
    v->viewY = 100;
    Shell_State.window.clientWidth = 640;
    Shell_State.window.clientHeight = 480;
    Shell_State.input.game.mouseX = 100;
    Shell_State.input.game.mouseY = 50;
    World_State.room.cursorSprite = g_markSprite;
    const size_t from = RecordingGpu_Log().records.size();
    Room_Draw();
    const auto quads = QuadsSince(from);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(Lefts(quads), std::vector<int32_t>{100});
    EXPECT_NEAR(quads[0].y, 50.0f, 0.5f);
    EXPECT_EQ(Shell_State.viewPorts.count, 1);
}

// The world's own stages as the program runs them.
class RoomDrawStaged : public RoomDraw {
protected:
    WorldHooks Hooks() override {
        return Test_WithProgramStages(RoomDraw::Hooks());
    }
    const WorldStages* Stages() override {
        static const WorldStages stages = [] {
            WorldStages s = Test_WithFrameStages(DrawStages());
            s.draw = World_ProgramStages().draw;
            return s;
        }();
        return &stages;
    }
};

TEST_F(RoomDrawStaged, TheFrameDrawsAndScrollsThroughTheInstalledStages) {
    SRoomBackground* hidden = Layer(3, -1, 5, 5, false);
    hidden->visible = false;
    hidden->hspeed = 1.5f;
    hidden->vspeed = -2;
    const int32_t o = MakeObject();
    Give(o, EVENT_DRAW, 0, "rd_where();");
    Object_Lists_Build();
    Spawn(o, 0, 0, -1);
    Run_DoFrame();
    EXPECT_EQ(g_log.size(), 1u);
    EXPECT_EQ(hidden->x, 6.5f);
    EXPECT_EQ(hidden->y, 3.0f);
    World_State.frame.autoDraw = false;
    Run_DoFrame();
    World_State.frame.autoDraw = true;
    EXPECT_EQ(g_log.size(), 1u);  // no drawing, still scrolling
    EXPECT_EQ(hidden->x, 8.0f);
}


TEST_F(RoomDraw, AGridDrawsEachCellFilledRedWhenBlockedElseGreen) {
    const int32_t id = Motion_Grid_Create(10, 20, 2, 2, 16, 8);
    CGrid* grid = Motion_Grid_Get(id);
    ASSERT_NE(grid, nullptr);
    grid->AddCell(1, 0);
    const size_t from = RecordingGpu_Log().records.size();
    grid->Draw();
    Graphics::Flush();
    // Each filled cell is one fan of 24-byte vertices in one colour.
    struct Cell {
        int32_t left, top, right, bottom;
        uint32_t colour;
        bool operator==(const Cell&) const = default;
    };
    std::vector<Cell> cells;
    const auto& records = RecordingGpu_Log().records;
    for (size_t i = from; i < records.size(); i++) {
        const GpuRecord& r = records[i];
        if (r.call != GPU_CALL_DRAW_PRIMITIVE && r.call != GPU_CALL_DRAW_PRIMITIVE_UP) continue;
        const uint32_t stride = r.call == GPU_CALL_DRAW_PRIMITIVE ? r.args[3] : r.args[2];
        if (stride != sizeof(SVertexTextured)) continue;
        const size_t n = r.data.size() / sizeof(SVertexTextured);
        if (n == 0) continue;
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        uint32_t colour = r.As<SVertexTextured>(0).colour;
        for (size_t k = 0; k < n; k++) {
            const auto v = r.As<SVertexTextured>(k);
            x0 = std::min(x0, v.x), y0 = std::min(y0, v.y);
            x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
            if (v.colour != colour) colour = 0;
        }
        cells.push_back({int32_t(std::lround(x0)), int32_t(std::lround(y0)), int32_t(std::lround(x1)),
                         int32_t(std::lround(y1)), colour});
    }
    constexpr uint32_t green = 0xFF008000u, red = 0xFFFF0000u;
    const std::vector<Cell> expected = {
        {10, 20, 26, 28, green}, {10, 28, 26, 36, green}, {26, 20, 42, 28, red}, {26, 28, 42, 36, green}};
    ASSERT_EQ(cells.size(), expected.size());
    for (size_t i = 0; i < cells.size(); i++) {
        const Cell& c = cells[i];
        const Cell& e = expected[i];
        // Edges may sit on pixel centres: within one pixel of the cell's.
        EXPECT_LE(std::abs(c.left - e.left), 1) << i;
        EXPECT_LE(std::abs(c.top - e.top), 1) << i;
        EXPECT_LE(std::abs(c.right - e.right), 1) << i;
        EXPECT_LE(std::abs(c.bottom - e.bottom), 1) << i;
        EXPECT_EQ(c.colour, e.colour) << i;
    }
    Motion_Grid_FreeAll();
}

TEST_F(RoomDrawStaged, AFittedScreenTakesItsSizeAtTheNextDisplayReset) {
    World_State.room.current->width = 320;
    World_State.room.current->height = 200;
    Run_FitScreen(World_State.room.current);
    ASSERT_TRUE(GR_D3D_ResetDisplay());
    int32_t w = 0, h = 0;
    w = Graphics_State.device.drawWidth;
    h = Graphics_State.device.drawHeight;
    EXPECT_EQ(w * 1000 + h, 320200);
    EXPECT_EQ(Shell_State.window.screenWidth * 1000 + Shell_State.window.screenHeight, 320200);
    ASSERT_NE(Graphics_State.device.screen, nullptr);
    EXPECT_EQ(Graphics_State.device.screen->Width() * 1000 + Graphics_State.device.screen->Height(), 320200);
    // The room then fills the fitted screen one to one.
    const size_t from = RecordingGpu_Log().records.size();
    Room_Draw();
    const std::vector<GpuViewport> ports = ViewportsSince(from);
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports[0].width * 1000 + ports[0].height, 320200u);
}

}  // namespace
