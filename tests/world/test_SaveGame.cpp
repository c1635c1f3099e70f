// Saved games: round trips through buffers and files (with kept persistent
// rooms, deactivated instances, tiles and variables), the exact byte layout
// of a small game, the deferred load queue, and damaged saves, which must
// leave the running game exactly as it was.
#include "base/Console.h"
#include "data/Data_State.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"
#include "base/String.h"
#include "data/Buffer.h"
#include "game/Header.h"
#include "game/Path.h"
#include "game/Sprite_Main.h"
#include "game/TimeLine.h"
#include "script/Code_Variable.h"
#include "support/TestScript.h"
#include "world/Event.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"
#include "shell/IO_VirtualKeys.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Instance.h"
#include "world/Run_Pending.h"
#include "world/Run_Room.h"
#include "world/Run_Save.h"

#include <gtest/gtest.h>

#include "world/RunFixture.h"
#include "support/FileSizeLimit.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;
std::string g_console;

void F_Create(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue*) {
    g_log.push_back("C:" + std::to_string(self->i_id));
}
void F_Step(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    g_log.push_back("step score " + std::to_string(World_State.room.score));
}

// ---- the layout, spelled out from the format ------------------------------------------

struct Bytes {
    std::string s;
    Bytes& S32(int32_t v) {
        for (int k = 0; k < 4; ++k) s += char(uint32_t(v) >> (8 * k));
        return *this;
    }
    Bytes& F32(float f) {
        uint32_t u;
        memcpy(&u, &f, 4);
        return S32(int32_t(u));
    }
    Bytes& F64(double d) {
        uint64_t u;
        memcpy(&u, &d, 8);
        S32(int32_t(uint32_t(u)));
        return S32(int32_t(uint32_t(u >> 32)));
    }
    Bytes& Text(const char* t) {
        s += t ? t : "\x04";
        s += '\0';
        return *this;
    }
};

// Fixed sizes of the records (alignment 1).
constexpr size_t kKeyBlockBytes = 8 + 128 * 44;
constexpr size_t kBackgroundBytes = 13 * 4;
constexpr size_t kViewBytes = 16 * 4;
constexpr size_t kTileBytes = 14 * 4;
constexpr size_t kInstanceFixedBytes = 61 * 4;  // before the variable list

class SaveGame : public RunFixture {
protected:
    // The game's folder and its save area are the test's own.
    void Configure(QuillmereSettings& settings) override {
        root = std::filesystem::temp_directory_path() / ("qm_savegame_" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "game");
        std::filesystem::create_directories(root / "save");
        settings.gameDirectory = (root / "game").string();
        settings.saveDirectory = (root / "save").string();
    }
    void SetUp() override {
        RunFixture::SetUp();
        // Rooms start and end without the program's stages.
        WorldHooks hooks = App_WorldHooks();
        hooks.frame = Test_WorldHooks().frame;
        hooks.room = Test_WorldHooks().room;
        Test_RestartWorld(hooks);
        Add("sg_create", F_Create);
        Add("sg_step", F_Step);
        Console_SetStdoutHook([](const char* text) { g_console += text; });
        g_console.clear();
        g_log.clear();
        ShrinkGlobalFlags();
        Room_SetLastInstanceID(100000);
        Room_SetLastTileID(10000000);
        for (int32_t o = 0; o < 2; ++o) {
            Object_Add();
            Give(o, EVENT_CREATE, 0, "sg_create();");
        }
        for (int32_t r = 0; r < 3; ++r) Room_Add();
        Room_Get(0)->persistent = true;
        SetOrder({0, 1, 2});
        Game_State.header.gameId = 1234;
    }
    void TearDown() override {
        EndGame();
        std::filesystem::remove_all(root);
        RunFixture::TearDown();
    }

    // The start-up table of declared-global flags is 10,000 entries long;
    // a game that declared none saves a short section, which keeps the
    // saves here small enough to cut at every length.
    static void ShrinkGlobalFlags() {
        Buffer_Standard b;
        CValue zero = {};
        b.Write(BUFFER_S32, &zero);
        b.Write(BUFFER_S32, &zero);
        b.Seek(0, 0);
        ASSERT_TRUE(Variable_Global_Load(&b));
    }
    static void Give(int32_t object, int32_t kind, int32_t sub, const char* text) {
        GiveEvent(object, kind, sub, text);
    }
    static int32_t Place(int32_t room, int32_t object, float x) {
        return Room_Get(room)->AddInstanceDef(x, 0.0f, object);
    }
    static void Go(int32_t room) {
        World_State.run.newRoom = room;
        Run_ChangeRoom();
    }
    static int32_t Var(const char* name) {
        const int32_t id = Code_Variable_Find(name);
        return id >= 0 ? id : Code_Variable_Add(name);
    }
    static void SetReal(CVariableList* list, const char* name, double v) {
        CValue value = {};
        value.real = v;
        list->SetVar(Var(name), -1, &value);
    }
    static double GetReal(CVariableList* list, const char* name) {
        CValue out = {};
        list->GetVar(Var(name), -1, &out);
        const double r = out.real;
        CValue::Free(&out);
        return r;
    }
    static std::string Save() {
        IBuffer* b = Buffer_New(16, BUFFER_GROW, 1);
        Run_SaveGameTo(b);
        std::string bytes(reinterpret_cast<const char*>(b->GetData()), size_t(b->GetPosition()));
        Buffer_Destroy(b);
        return bytes;
    }
    static int32_t BufferOf(const std::string& bytes) {
        const int32_t slot = Buffer_Create(int32_t(bytes.size()), BUFFER_GROW, 1);
        if (!bytes.empty()) memcpy(Buffer_Get(slot)->GetData(), bytes.data(), bytes.size());
        return slot;
    }
    static bool Load(const std::string& bytes) {
        Buffer_Standard b(int32_t(bytes.size()), BUFFER_FIXED, 1);
        if (!bytes.empty()) memcpy(b.GetData(), bytes.data(), bytes.size());
        return Run_LoadGameFrom(&b);
    }
    static std::string Take() {
        std::string out;
        out.swap(g_console);
        return out;
    }
    static bool NoLiveBuffers() {
        for (int32_t s = 0; s < Data_State.buffers.count; ++s)
            if (Buffer_Get(s)) return false;
        return true;
    }
    std::filesystem::path root;
};

// A running game in room 1 with room 0 kept (persistent) holding one active
// and one deactivated instance and a tile; returns the ids (kept active,
// kept deactivated, current).
struct Scene {
    int32_t keptActive, keptDeactivated, current, tile;
};

Scene BuildScene() {
    Scene s{};
    s.keptActive = Room_Get(0)->AddInstanceDef(10.0f, 0.0f, 0);
    s.keptDeactivated = Room_Get(0)->AddInstanceDef(20.0f, 0.0f, 1);
    s.current = Room_Get(1)->AddInstanceDef(30.0f, 5.0f, 1);
    EXPECT_TRUE(StartGame());
    CGameInstance* a = Instance_Find(s.keptActive);
    a->i_x = 12.5f;
    a->i_speed = 3.25f;
    a->SetAlarm(4, 17);
    a->i_pathscale = 2.0f;
    a->i_timelineloop = true;
    CValue text = {};
    CValue::TakeText(&text, String_Duplicate("saved text"));
    a->variables->SetVar(Code_Variable_Add("sg_name"), -1, &text);
    CValue::Free(&text);
    Instance_Find(s.keptDeactivated)->i_deactivated = true;
    World_State.room.current->UpdateActivation();
    SRoomTile tile{4.0f, 8.0f, 2, 0, 0, 16, 16, 50.0f, 0, 1.0f, 1.0f, 0x00FF00, 0.5f, true};
    const int32_t index = World_State.room.current->AddTile(tile);
    s.tile = World_State.room.current->tiles[index].id;
    World_State.run.newRoom = 1;
    Run_ChangeRoom();
    return s;
}

TEST_F(SaveGame, RoundTripRestoresKeptRoomsInstancesTilesAndVariables) {
    const Scene s = BuildScene();
    ASSERT_EQ(World_State.room.index, 1);
    World_State.room.score = 42;
    World_State.room.lives = 2;
    World_State.room.health = 55.5;
    String_Assign(&World_State.room.captionScore, "Points: ");
    String_Assign(&World_State.room.captionLives, nullptr);
    SetReal(Script_State.tables.globals, "sg_level", 3);
    Variable_Global_Declare(Var("sg_level"));
    SetReal(Instance_Find(s.current)->variables, "sg_hp", 7);
    const std::string saved = Save();  // without virtual keys

    // Play on: other room, other values, another tile past the saved counter.
    Go(2);
    World_State.room.score = 0;
    String_Assign(&World_State.room.captionLives, "L");
    SetReal(Script_State.tables.globals, "sg_level", 99);
    SRoomTile extra{};
    World_State.room.current->AddTile(extra);
    IO_VirtualKey(5)->flags = VIRTUAL_KEY_ACTIVE;
    g_log.clear();

    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(IO_VirtualKey(5)->flags, 0) << "a key added since the save";
    EXPECT_EQ(World_State.room.index, 1);
    ASSERT_EQ(World_State.room.current, World_State.room.states[1]);
    EXPECT_EQ(World_State.room.score, 42);
    EXPECT_EQ(World_State.room.lives, 2);
    EXPECT_EQ(World_State.room.health, 55.5);
    EXPECT_STREQ(World_State.room.captionScore, "Points: ");
    EXPECT_EQ(World_State.room.captionLives, nullptr);  // absent stays absent
    EXPECT_EQ(GetReal(Script_State.tables.globals, "sg_level"), 3.0);
    EXPECT_TRUE(Variable_Global_IsDeclared(Var("sg_level")));
    CGameInstance* current = Instance_Find(s.current);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->i_x, 30.0f);
    EXPECT_EQ(GetReal(current->variables, "sg_hp"), 7.0);
    EXPECT_EQ(current->registeredObject, Object_Find(1));
    // A kept room's active instances wait outside the table; its deactivated
    // ones are in it.
    EXPECT_EQ(Instance_Find(s.keptActive), nullptr);
    ASSERT_NE(Instance_Find(s.keptDeactivated), nullptr);
    EXPECT_EQ(Instance_Find(s.keptDeactivated)->registeredObject, nullptr);
    ASSERT_NE(World_State.room.states[0], nullptr);
    EXPECT_EQ(World_State.room.states[2], nullptr);
    EXPECT_TRUE(g_log.empty());
    // Saving again gives the very same bytes.
    EXPECT_EQ(Save(), saved);

    // Entering the kept room shows its saved instances without Create.
    Go(0);
    EXPECT_TRUE(g_log.empty());
    CGameInstance* a = Instance_Find(s.keptActive);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->i_x, 12.5f);
    EXPECT_EQ(a->i_speed, 3.25f);
    EXPECT_EQ(a->GetAlarm(4), 17);
    EXPECT_EQ(a->i_pathscale, 2.0f);
    EXPECT_TRUE(a->i_timelineloop);
    EXPECT_EQ(a->registeredObject, Object_Find(0));
    CValue text = {};
    a->variables->GetVar(Var("sg_name"), -1, &text);
    EXPECT_STREQ(text.text, "saved text");
    CValue::Free(&text);
    // The tile keeps its id, and the counter is the saved one.
    const int32_t index = World_State.room.current->FindTile(s.tile);
    ASSERT_GE(index, 0);
    EXPECT_EQ(World_State.room.current->tiles[index].depth, 50.0f);
    EXPECT_EQ(World_State.room.current->tiles[index].alpha, 0.5f);
    SRoomTile next{};
    const int32_t added = World_State.room.current->AddTile(next);
    EXPECT_EQ(World_State.room.current->tiles[added].id, s.tile + 1);
}

TEST_F(SaveGame, SmallGameHasTheExactByteLayout) {
    const int32_t id = Place(0, 0, 3.0f);
    ASSERT_TRUE(StartGame());
    CGameInstance* in = Instance_Find(id);
    in->i_y = 4.0f;
    in->i_bbox[0] = 1;  // left, top, right, bottom in memory
    in->i_bbox[1] = 2;
    in->i_bbox[2] = 3;
    in->i_bbox[3] = 4;
    in->bboxDirty = false;
    in->i_visible = true;
    in->SetAlarm(0, 5);
    World_State.room.score = 7;
    World_State.room.lives = 3;
    World_State.frame.frameCounter = 9;
    World_State.frame.autoDraw = true;

    Bytes e;
    // State.
    e.S32(851).S32(1234).S32(0).S32(-1).S32(0).S32(7).S32(1).S32(0).Text(nullptr);
    e.S32(3).S32(0).Text(nullptr).F64(100.0).S32(0).Text("Health: ").S32(-1).S32(9).S32(1);
    // Globals: no variables, no flags.
    e.S32(0).S32(0);
    // Rooms: three slots, the counters, slot 0 only.
    e.S32(3).S32(100001).S32(10000000).S32(1);
    e.Text(nullptr).S32(640).S32(480).S32(30).S32(1).S32(0xC0C0C0).S32(1).Text(nullptr);
    for (int b = 0; b < 8; ++b)
        e.S32(0).S32(0).S32(-1).F32(0).F32(0).S32(1).S32(1).F32(0).F32(0).F32(1).F32(1).S32(0xFFFFFF).F32(1);
    e.S32(0);
    for (int v = 0; v < 8; ++v)
        e.S32(0).S32(0).S32(0).S32(640).S32(480).S32(0).S32(0).S32(640).S32(480).F32(0).S32(32).S32(32)
            .S32(-1).S32(-1).S32(-1).S32(-1);
    e.S32(0);  // tiles
    e.S32(1);  // active instances
    e.S32(id).S32(0).S32(0).S32(-1);
    e.F32(0).F32(1).F32(1).F32(1).F32(0).F32(1).S32(0xFFFFFF).S32(-1).F32(0).S32(0);
    e.F32(3).F32(4).F32(3).F32(0).F32(3).F32(0).F32(0).F32(0).F32(0).F32(270).F32(0).F32(0).F32(0);
    e.S32(1).S32(3).S32(2).S32(4);  // box: left, right, top, bottom
    e.S32(1).S32(0).S32(0);
    e.S32(5);
    for (int t = 1; t < 12; ++t) e.S32(-1);
    e.S32(0).S32(-1).F32(0).F32(0).F32(0).F32(1).F32(0).S32(0).F32(0).F32(0);
    e.S32(-1).F32(0).F32(1).S32(0).S32(0);
    e.S32(0);  // variables
    e.S32(0);  // deactivated
    e.S32(0).S32(0);  // slots 1 and 2
    e.S32(851).S32(128);  // virtual keys: every slot, flags 0 and its own index
    for (int32_t slot = 0; slot < 128; ++slot) {
        e.S32(slot << 16);
        for (int f = 0; f < 10; ++f) e.S32(0);
    }
    const std::string saved = Save();
    EXPECT_EQ(saved.size(), e.s.size());
    EXPECT_TRUE(saved == e.s);
    // And it loads.
    EXPECT_TRUE(Load(e.s));
    EXPECT_EQ(Instance_Find(id)->i_y, 4.0f);
}

TEST_F(SaveGame, SavingIntoAnAlignedBufferAndLoadingItBack) {
    const Scene s = BuildScene();
    const int32_t slot = Buffer_Create(64, BUFFER_GROW, 8);
    ASSERT_TRUE(Run_SaveGameBuffer(slot));
    World_State.room.score = 5;
    // Not sought back: the first value read is not the version.
    ASSERT_TRUE(Run_QueueLoadBuffer(slot));
    Run_ApplyQueuedLoad();
    EXPECT_EQ(World_State.room.score, 5);
    EXPECT_NE(Take().find("WARNING: Load game failed"), std::string::npos);
    Buffer_Get(slot)->Seek(0, 0);
    ASSERT_TRUE(Run_QueueLoadBuffer(slot));
    Run_ApplyQueuedLoad();
    EXPECT_EQ(World_State.room.score, 0);
    EXPECT_NE(Instance_Find(s.current), nullptr);
    EXPECT_NE(Buffer_Get(slot), nullptr);  // the game's buffer stays
    EXPECT_FALSE(Run_SaveGameBuffer(slot + 1));
}

TEST_F(SaveGame, QueueWarningsAndTheFileRoundTrip) {
    const Scene s = BuildScene();
    World_State.room.score = 11;
    ASSERT_TRUE(Run_SaveGame("slot1.sav"));
    ASSERT_TRUE(std::filesystem::exists(root / "save" / "slot1.sav"));
    World_State.room.score = 0;
    EXPECT_FALSE(Run_LoadGame("missing.sav"));
    Run_ApplyQueuedLoad();  // nothing was queued
    EXPECT_EQ(World_State.room.score, 0);

    Take();
    EXPECT_FALSE(Run_QueueLoadBuffer(7));
    EXPECT_EQ(Take(), "WARNING: No buffer available for 7\n");
    ASSERT_TRUE(Run_LoadGame("slot1.sav"));
    EXPECT_EQ(World_State.room.score, 0);  // only queued
    EXPECT_FALSE(Run_LoadGame("slot1.sav"));
    const int32_t other = BufferOf("x");
    EXPECT_FALSE(Run_QueueLoadBuffer(other));
    EXPECT_EQ(Take(), "WARNING: Load game being ignored due to load game already queued\n"
                      "WARNING: Load game being ignored due to load game already queued\n");
    Buffer_Delete(other);
    Run_ApplyQueuedLoad();
    EXPECT_EQ(World_State.room.score, 11);
    EXPECT_NE(Instance_Find(s.current), nullptr);
    EXPECT_TRUE(NoLiveBuffers());  // the buffer game_load made is gone
    // A file only in the game folder is found there.
    std::filesystem::rename(root / "save" / "slot1.sav", root / "game" / "shipped.sav");
    World_State.room.score = 1;
    ASSERT_TRUE(Run_LoadGame("shipped.sav"));
    Run_ApplyQueuedLoad();
    EXPECT_EQ(World_State.room.score, 11);
}

// A save cut short keeps the earlier saved game whole and says so.
TEST_F(SaveGame, AFailedSaveKeepsTheEarlierFile) {
    BuildScene();
    World_State.room.score = 11;
    ASSERT_TRUE(Run_SaveGame("slot1.sav"));
    const auto path = root / "save" / "slot1.sav";
    const auto size = std::filesystem::file_size(path);
    std::ifstream in(path, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    World_State.room.score = 22;
    Take();
    {
        CFileSizeLimit limit(size / 2);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(Run_SaveGame("slot1.sav"));
    }
    EXPECT_EQ(Take(), "_WriteFile: cannot write " + path.string() + ": File too large\n"
                      "WARNING: game_save could not write \"slot1.sav\"\n");
    std::ifstream again(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
    World_State.room.score = 0;
    ASSERT_TRUE(Run_LoadGame("slot1.sav"));
    Run_ApplyQueuedLoad();
    EXPECT_EQ(World_State.room.score, 11);
}

TEST_F(SaveGame, LaterQueueReplacesEarlierAndADeletedBufferLoadsNothing) {
    BuildScene();
    World_State.room.score = 21;
    const int32_t good = BufferOf(Save());
    World_State.room.score = 22;
    const int32_t stale = BufferOf(Save());
    World_State.room.score = 0;
    ASSERT_TRUE(Run_QueueLoadBuffer(stale));
    ASSERT_TRUE(Run_QueueLoadBuffer(good));
    Run_ApplyQueuedLoad();
    EXPECT_EQ(World_State.room.score, 21);
    World_State.room.score = 0;
    ASSERT_TRUE(Run_QueueLoadBuffer(stale));
    Buffer_Delete(stale);
    Run_ApplyQueuedLoad();
    EXPECT_EQ(World_State.room.score, 0);
}

TEST_F(SaveGame, QueuedLoadAppliesAtTheStartOfTheNextFrame) {
    const Scene s = BuildScene();
    Give(1, EVENT_STEP, 0, "sg_step();");
    Object_Lists_Build();
    World_State.room.score = 42;
    const int32_t slot = BufferOf(Save());
    World_State.room.score = 1;
    ASSERT_TRUE(Run_QueueLoadBuffer(slot));
    EXPECT_EQ(World_State.room.score, 1);
    g_log.clear();
    Run_DoFrame();
    // The load ran before the Step stage, which then ran on the loaded game.
    EXPECT_EQ(g_log, (std::vector<std::string>{"step score 42"}));
    EXPECT_NE(Instance_Find(s.current), nullptr);
}

TEST_F(SaveGame, EveryTruncationIsRefusedAndLeavesTheGameAsItWas) {
    BuildScene();
    World_State.room.score = 42;
    const std::string saved = Save();
    Go(2);
    World_State.room.score = 3;
    const std::string before = Save();
    CGameRoom* room = World_State.room.current;
    for (size_t n = 0; n < saved.size(); ++n) {
        if (Load(saved.substr(0, n))) {
            ADD_FAILURE() << "a save cut to " << n << " bytes loaded";
            break;
        }
    }
    EXPECT_EQ(World_State.room.current, room);
    EXPECT_EQ(Save(), before);
    EXPECT_TRUE(Load(saved));
    EXPECT_EQ(World_State.room.score, 42);
}

TEST_F(SaveGame, DamagedFieldsAreRefusedAndLeaveTheGameAsItWas) {
    const Scene s = BuildScene();
    const std::string saved = Save();
    // Offsets from the format: the state section is fixed here (captions
    // absent, absent, "Health: "), the globals hold no variables and no
    // flags, slot 0 holds the kept room (no texts) and slot 1 the current
    // one; each room record's tile count follows its views.
    const size_t state = 8 * 4 + 2 + 8 + 2 + 8 + 4 + 9 + 12;
    const size_t rooms = state + 8;
    const size_t roomHead = 2 + 6 * 4 + 2 + 8 * kBackgroundBytes + 4 + 8 * kViewBytes;
    const size_t slot0 = rooms + 12 + 4;
    const size_t slot0Tiles = slot0 + roomHead;
    const size_t slot0Active = slot0Tiles + 4 + kTileBytes;
    // The kept room's active instance carries one text variable.
    const size_t keptVars = slot0Active + 4 + kInstanceFixedBytes;
    const size_t keptInstanceEnd = keptVars + 4 + strlen("sg_name") + 1 + 4 + 8 + strlen("saved text") + 1;
    const size_t slot0Deactivated = keptInstanceEnd;
    const size_t keys = saved.size() - kKeyBlockBytes;
    auto at32 = [&](size_t offset) {
        int32_t v;
        memcpy(&v, saved.data() + offset, 4);
        return v;
    };
    // The offsets land where they should.
    ASSERT_EQ(at32(rooms), 3);
    ASSERT_EQ(at32(slot0Tiles), 1);
    ASSERT_EQ(at32(slot0Active), 1);
    ASSERT_EQ(at32(slot0Active + 4), s.keptActive);
    ASSERT_EQ(at32(keptVars), 1);
    ASSERT_EQ(at32(slot0Deactivated), 1);
    ASSERT_EQ(at32(keys), 851);

    Go(2);
    const std::string before = Save();
    CGameRoom* room = World_State.room.current;
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
    };
    const Case cases[] = {
        {"version", 0, 850},
        {"room index past the slots", 8, 3},
        {"room index of an empty slot", 8, 2},
        {"negative slot count", rooms, -1},
        {"huge slot count", rooms, 0x7FFFFFFF},
        {"huge tile count", slot0Tiles, 0x7FFFFFFF},
        {"negative tile count", slot0Tiles, -5},
        {"huge instance count", slot0Active, 0x10000000},
        {"huge variable count", keptVars, 0x7FFFFFFF},
        {"huge deactivated count", slot0Deactivated, 0x7FFFFFFF},
        {"key marker", keys, 852},
        {"key count past the table", keys + 4, 129},
        // The deactivated instance of the kept room joins the id table, as
        // does the current room's active one: two under one id is damage.
        {"duplicate id in the table",
         slot0Deactivated + 4, s.current},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string damaged = saved;
        memcpy(&damaged[k.offset], &k.value, 4);
        Take();
        EXPECT_FALSE(Load(damaged));
        EXPECT_NE(Take().find("WARNING: Load game failed"), std::string::npos);
        EXPECT_EQ(World_State.room.current, room);
        EXPECT_EQ(Save(), before);
    }
    // A key block with keys (written by a build that has them) is read through.
    std::string withKeys = saved.substr(0, keys) + Bytes().S32(851).S32(1).s + std::string(44, '\0');
    EXPECT_TRUE(Load(withKeys));
}

}  // namespace

namespace {

TEST_F(SaveGame, PhysicsRoomIsReportedFatallyButStillWritten) {
    BuildScene();
    World_State.room.current->physicsEnabled = true;
    const std::string saved = Save();
    EXPECT_NE(Take().find("ERROR: game_save unavailable for rooms using physics"), std::string::npos);
    EXPECT_EQ(World_State.run.newRoom, RUN_ROOM_FATAL);
    Test_ClearScriptError();
    World_State.run.newRoom = RUN_ROOM_NONE;
    // The record is whole: the save loads, into a room without a world.
    ASSERT_TRUE(Load(saved));
    EXPECT_FALSE(World_State.room.current->physicsEnabled);
}

}  // namespace

namespace {

// A save is checked against the game that loads it: every room, object,
// sprite, path and time line it names must exist there (or be
// "none"), else it is refused whole before anything changes.
TEST_F(SaveGame, SavesNamingMissingResourcesAreRefusedWhole) {
    const Scene s = BuildScene();
    const int32_t sprite = Sprite_AddEmpty();
    const int32_t path = Path_Add();
    const int32_t timeline = TimeLine_Add();
    Go(2);
    CGameRoom* room = nullptr;

    // Each change is made to the saved game only: applied, saved, undone.
    struct Case {
        const char* what;
        void (*apply)(CGameInstance* kept, int32_t value);
        int32_t value;
        bool loads;
    };
    auto sprite_ = [](CGameInstance* i, int32_t v) { i->i_spriteindex = v; };
    auto mask = [](CGameInstance* i, int32_t v) { i->i_maskindex = v; };
    auto path_ = [](CGameInstance* i, int32_t v) { i->i_pathindex = v; };
    auto timeline_ = [](CGameInstance* i, int32_t v) { i->i_timelineindex = v; };
    auto object = [](CGameInstance* i, int32_t v) { i->i_objindex = v; };
    auto cursor = [](CGameInstance*, int32_t v) { World_State.room.cursorSprite = v; };
    auto pending = [](CGameInstance*, int32_t v) { World_State.run.newRoom = v; };
    const Case cases[] = {
        {"sprite", sprite_, sprite + 5, false},
        {"existing sprite", sprite_, sprite, true},
        {"mask", mask, sprite + 5, false},
        {"path", path_, path + 5, false},
        {"existing path", path_, path, true},
        {"time line", timeline_, timeline + 5, false},
        {"existing time line", timeline_, timeline, true},
        {"object", object, 77, false},
        {"negative object", object, -3, false},
        {"cursor sprite", cursor, sprite + 5, false},
        {"pending room", pending, 57, false},
        {"pending restart", pending, RUN_ROOM_RESTART, true},
        {"pending room that exists", pending, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The kept room's active instance: saved with its room, filed nowhere.
        CGameInstance* kept = World_State.room.states[0]->activeList.first;
        ASSERT_NE(kept, nullptr);
        ASSERT_EQ(kept->i_id, s.keptActive);
        const std::string pristine = Save();
        k.apply(kept, k.value);
        const std::string damaged = Save();
        ASSERT_TRUE(Load(pristine));  // undoes the change
        room = World_State.room.current;
        const std::string undamaged = Save();
        Take();
        EXPECT_EQ(Load(damaged), k.loads);
        if (k.loads) continue;
        EXPECT_NE(Take().find("WARNING: Load game failed"), std::string::npos);
        EXPECT_EQ(World_State.room.current, room);
        EXPECT_TRUE(Save() == undamaged) << "the game changed";
    }
}

// The running room must be a room of the game, not merely a slot the save
// carries: a state in a slot past the rooms is damage too.
TEST_F(SaveGame, SavedRoomIndexMustNameARoomOfTheGame) {
    BuildScene();
    const std::string before = Save();
    // Move the running room to a slot past the game's three rooms and save.
    CGameRoom* current = World_State.room.current;
    const int32_t index = World_State.room.index;
    World_State.room.states.SetLength(6);
    World_State.room.states[index] = nullptr;
    World_State.room.states[5] = current;
    World_State.room.index = 5;
    const std::string damaged = Save();
    World_State.room.states[5] = nullptr;
    World_State.room.states[index] = current;
    World_State.room.states.SetLength(3);
    World_State.room.index = index;
    ASSERT_TRUE(Save() == before);

    Take();
    EXPECT_FALSE(Load(damaged));
    EXPECT_NE(Take().find("WARNING: Load game failed"), std::string::npos);
    EXPECT_EQ(World_State.room.current, current);
    EXPECT_TRUE(Save() == before) << "the game changed";
}

}  // namespace

namespace {

// The room change a loaded save asks for runs between frames, where no event
// is running: a report there must not name the event that ran last.
TEST_F(SaveGame, ReportsBetweenFramesNameNoEvent) {
    BuildScene();
    Script_State.event.object = 0;
    Script_State.event.type = EVENT_DRAW;  // as the last stage of a frame leaves it
    Script_State.event.number = 0;
    World_State.run.newRoom = 17;  // a pending room no room of the game answers
    EXPECT_FALSE(Run_ChangeRoom());
    ASSERT_NE(Script_State.error.last, nullptr);
    const std::string report = Script_State.error.last;
    EXPECT_NE(report.find("Unexisting room number: 17"), std::string::npos) << report;
    EXPECT_NE(report.find("of <Unknown Event>\nfor object <undefined>:"), std::string::npos) << report;
    EXPECT_EQ(report.find("Draw Event"), std::string::npos) << report;
    Test_ClearScriptError();
}

}  // namespace
