// libFuzzer target for the saved-game reader: a small running game (two
// objects, three rooms, the first persistent and kept with its instances)
// reads arbitrary bytes as a saved game. A damaged save must be refused
// whole; one that loads is replaced by the game's own save again, which
// must load and write back the same bytes, so every input starts from the
// same game.
#include "app/App_Wire.h"
#include "app/Engine.h"
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/Settings.h"
#include "data/Buffer.h"
#include "game/Header.h"
#include "script/Code_Error.h"
#include "script/Value.h"
#include "script/Variable_Main.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Room.h"
#include "world/Run_Save.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string g_baseline;

std::string Save() {
    IBuffer* b = Buffer_New(16, BUFFER_GROW, 1);
    Run_SaveGameTo(b);
    std::string bytes(reinterpret_cast<const char*>(b->GetData()), size_t(b->GetPosition()));
    Buffer_Destroy(b);
    return bytes;
}

bool Load(const uint8_t* data, size_t size) {
    Buffer_Standard b(int32_t(size), BUFFER_FIXED, 1);
    if (size > 0) memcpy(b.GetData(), data, size);
    return Run_LoadGameFrom(&b);
}

void Go(int32_t room) {
    World_State.run.newRoom = room;
    Run_ChangeRoom();
}

bool Setup() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Console_SetStdoutHook([](const char*) {});
    // Rooms start and end without the program's stages, and a fatal error
    // ends the input's run.
    EngineHooks hooks = App_EngineHooks();
    hooks.script.error.exitProgram = [](int) {};
    hooks.world.frame = RunFrameHooks{
        .platformTick = [] {},
        .services = [] {},
        .physicsStep = [](bool) { return false; },
        .particles = [] {},
        .debugUpdate = [] {},
    };
    hooks.world.room = RunRoomHooks{
        .initializeExtensions = [] { return true; },
        .finalizeExtensions = [] { return true; },
        .clearEffects = [] {},
        .createDebugForm = [] {},
        .closeDebugForm = [] {},
    };
    hooks.world.stages.frozen = [] { return false; };
    hooks.world.stages.timeLines = [] {};
    hooks.world.stages.joystick = [] {};
    hooks.world.stages.async = [] {};
    hooks.world.stages.draw = [] {};
    hooks.world.stages.scroll = [] {};
    hooks.world.stages.setCursor = [](int32_t) {};
    hooks.world.stages.clearVirtualKeys = [] {};
    hooks.world.stages.fitScreen = [](CGameRoom*) {};
    Engine_Start(QuillmereSettings{}, hooks);
    Script_State.error.show = false;
    Variable_Global_Init();
    // The start-up table of declared-global flags is 10,000 entries long; a
    // game that declared none saves a short section.
    {
        Buffer_Standard b;
        CValue zero = {};
        b.Write(BUFFER_S32, &zero);
        b.Write(BUFFER_S32, &zero);
        b.Seek(0, 0);
        Variable_Global_Load(&b);
    }
    for (int32_t o = 0; o < 2; ++o) Object_Add();
    for (int32_t r = 0; r < 3; ++r) Room_Add();
    Room_Get(0)->persistent = true;
    Room_Get(0)->AddInstanceDef(10.0f, 0.0f, 0);
    Room_Get(0)->AddInstanceDef(20.0f, 5.0f, 1);
    Room_Get(1)->AddInstanceDef(30.0f, 7.0f, 1);
    MEM_FREE(Game_State.header.roomOrder);
    Game_State.header.roomOrder = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * 3, false));
    for (int32_t i = 0; i < 3; ++i) Game_State.header.roomOrder[i] = i;
    Game_State.header.roomOrderCount = 3;
    Room_LoadOrder();
    Game_State.header.gameId = 1234;
    Go(0);
    Go(1);
    g_baseline = Save();
    // A seed for the corpus: the game's own save.
    if (const char* path = getenv("FUZZ_SAVEGAME_SEED")) {
        FILE* f = fopen(path, "wb");
        if (f != nullptr) {
            fwrite(g_baseline.data(), 1, g_baseline.size(), f);
            fclose(f);
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size > 65536) return 0;
    Script_State.error.aborting = false;
    if (Load(data, size)) {
        const auto* base = reinterpret_cast<const uint8_t*>(g_baseline.data());
        if (!Load(base, g_baseline.size())) {
            fprintf(stderr, "the game's own save no longer loads\n");
            abort();
        }
        if (Save() != g_baseline) {
            fprintf(stderr, "the game's own save, loaded again, writes other bytes\n");
            abort();
        }
    }
    return 0;
}
