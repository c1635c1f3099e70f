// libFuzzer target for the game-file loader: both passes with every resource
// chunk reader the program registers, the debug-file reader and code made
// from the code table, on arbitrary bytes; then a file that loads is
// prepared and run for a few frames, as the program runs a game, so that
// what the loader lets through (damaged bytecode above all) meets the VM.
// Every input must end in a clean false or true, or a clean run: no crash,
// hang or runaway allocation. The run has no device, a save area of its
// own, and built-ins that reach outside the process (sockets, HTTP, other
// programs, dialogs) do nothing; a run that loops past its budget is ended
// with an error where it pumps.
#include "app/App_Wire.h"
#include "app/Engine.h"
#include "app/Game_Prepare.h"
#include "app/Quillmere.h"
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/MessagePump.h"
#include "base/Settings.h"
#include "game/CodeRefs.h"
#include "game/GameData.h"
#include "script/Code.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/VM.h"
#include "script/Variable_Main.h"
#include "services/Nimb_Constants.h"
#include "world/Run_Globals.h"
#include "world/Run_Main.h"
#include "world/Run_Room.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

void NoOp(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}

QuillmereSettings MakeSettings() {
    QuillmereSettings s;
    s.noAudio = true;
    s.nativeCallsOff = true;
    s.sandbox = true;
    s.errorDialog = false;
    return s;
}
const QuillmereSettings g_settings = MakeSettings();

constexpr int32_t kFrames = 3;
// Pumps (one each 4096 branches) a run may make before it is ended.
constexpr int32_t kPumpBudget = 64;
int32_t g_pumps = 0;
// The error that ends a run past its budget is raised once: its report
// may pump too, and raising it again there recursed without end.
bool g_budgetSpent = false;

void StartBudget() {
    g_pumps = 0;
    g_budgetSpent = false;
}

void BudgetPump() {
    if (g_budgetSpent || ++g_pumps <= kPumpBudget || Script_State.vm.context == nullptr) return;
    g_budgetSpent = true;
    VM_Error(Script_State.vm.context, "fuzz: the code ran past its budget");
}

// The subsystems a loaded file, and a run of it, fill: taken down and
// brought up again after every input, so nothing one input loads or makes is
// seen by the next or kept. The script engine stays (its function table is
// registered once, below; its constants are made again by ResetPerInput),
// and so do the window and the services.
bool IsPerInput(const char* name) {
    for (const char* n : {"bindings", "graphics", "particles", "data", "world", "physics", "resources", "sound",
                          "native calls", "networking"})
        if (strcmp(name, n) == 0) return true;
    return false;
}

// The program's hooks, but for the budget where the code pumps.
EngineHooks MakeHooks() {
    EngineHooks hooks = App_EngineHooks();
    hooks.base.pumpMessages = BudgetPump;
    hooks.script.error.exitProgram = [](int) {};  // a fatal error ends the input's run
    // No window to let settle before a report: the program's waits there
    // cost each input that reports an error a fifth of a second.
    hooks.script.error.settleWindow = [] {};
    // The built-ins are registered once at set-up: a header registering all of
    // them again for each input cost more than loading the input.
    hooks.game.registerFunctions = [] {};
    // No wait between frames.
    hooks.world.stages.wait = [](int64_t) {};
    return hooks;
}
const EngineHooks g_hooks = MakeHooks();

void ResetPerInput() {
    int32_t count = 0;
    const EngineSubsystem* table = Engine_Subsystems(&count);
    for (int32_t i = count - 1; i >= 0; --i)
        if (IsPerInput(table[i].name) && table[i].shutdown != nullptr) table[i].shutdown();
    // The constants the input's file added go; the built-in ones come back.
    Code_Constant_Free();
    Code_Constant_Init(g_settings.sandbox);
    Nimb_Functions_InitConstants();
    for (int32_t i = 0; i < count; ++i)
        if (IsPerInput(table[i].name) && table[i].init != nullptr) table[i].init({g_settings, g_hooks});
    Script_State.error.aborting = false;
}

// Built-ins that would reach outside the process do nothing here.
bool ReachesOutside(const char* name) {
    for (const char* prefix : {"network_", "http_", "url_", "execute_", "external_", "steam_", "show_", "get_",
                               "message_", "splash_", "mplay_", "clipboard_", "registry_", "window_", "display_",
                               "game_restart", "game_load", "game_save", "screen_save", "surface_save",
                               "sprite_save", "background_save"})
        if (strncmp(name, prefix, strlen(prefix)) == 0) return true;
    return false;
}

bool Setup() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The save area of whatever the game names itself is a folder of ours.
    char folder[] = "/tmp/qm_fuzz_loaderXXXXXX";
    if (mkdtemp(folder) != nullptr) {
        setenv("XDG_DATA_HOME", folder, 1);
        setenv("XDG_CONFIG_HOME", folder, 1);
    }
    Console_SetStdoutHook([](const char*) {});
    // Started once, as the program does: the readers are those it registers.
    Quillmere_Settings.sandbox = true;
    Engine_Start(g_settings, g_hooks);
    Script_State.error.show = false;
    // A few names the function chains can bind to, then every built-in, once:
    // a header would register them all again for each input (about 1,800
    // entries, the table grown and copied as it grows), which cost more than
    // loading the input itself.
    Code_Function_Free();
    Code_Function_Add("fn", NoOp, 0);
    Code_Function_Add("show_message", NoOp, 1);
    InitQSLFunctions();
    for (int32_t i = 0; i < Script_State.tables.functionCount; ++i)
        if (ReachesOutside(Script_State.tables.functions[i].name)) Script_State.tables.functions[i].handler = NoOp;
    return true;
}

// The program's own steps after the load: globals, preparation, the first
// room, a few frames and the game's end.
void RunFrames() {
    StartBudget();
    Variable_Global_Init();
    if (!PrepareGame() || !Run_Start()) return;
    for (int32_t frame = 0; frame < kFrames && World_State.run.running; ++frame) {
        StartBudget();
        Run_Tick();
    }
    StartBudget();
    EndGame();
    World_State.run.running = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size > (1u << 22)) return 0;
    // The loader writes into the file (operand binding), so it gets a copy.
    auto* file = static_cast<uint8_t*>(MEM_ALLOC(size ? size : 1, false));
    if (size) memcpy(file, data, size);
    const uint32_t n = static_cast<uint32_t>(size);
    Script_State.error.aborting = false;

    if (GameData_FirstPass(file, n)) {
        DebugInfo_Load(file, n);
        const bool loaded = GameData_ProcessChunks(file, n);
        const int32_t count = Code_TableCount();
        for (int32_t i = -1; i < count && i < 8; ++i) delete Code_FromGameCode(i, false);
        if (loaded) RunFrames();
    }
    ResetPerInput();
    Code_Variable_Free();
    MEM_FREE(file);
    return 0;
}
