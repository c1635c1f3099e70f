// libFuzzer target for the game-file loader: both passes with every resource
// chunk reader the program registers, the debug-file reader and code made
// from the code table, on arbitrary bytes. Every input must end in a clean
// false or true: no crash, hang or runaway allocation.
#include "app/App_Wire.h"
#include "app/Engine.h"
#include "app/Quillmere.h"
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/Settings.h"
#include "game/CodeRefs.h"
#include "game/GameData.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Exit.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"

#include <cstdlib>
#include <cstring>

namespace {

void NoOp(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}

const QuillmereSettings g_settings{};
const EngineHooks g_hooks = App_EngineHooks();

// The subsystems a loaded file fills: taken down and brought up again after
// every input, so nothing one input loads is seen by the next or kept.
bool IsPerInput(const char* name) {
    return strcmp(name, "graphics") == 0 || strcmp(name, "world") == 0 || strcmp(name, "resources") == 0;
}

void ResetPerInput() {
    int32_t count = 0;
    const EngineSubsystem* table = Engine_Subsystems(&count);
    for (int32_t i = count - 1; i >= 0; --i)
        if (IsPerInput(table[i].name) && table[i].shutdown != nullptr) table[i].shutdown();
    for (int32_t i = 0; i < count; ++i)
        if (IsPerInput(table[i].name) && table[i].init != nullptr) table[i].init({g_settings, g_hooks});
}

bool Setup() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Console_SetStdoutHook([](const char*) {});
    Code_SetExitHook([](int) {});
    // Started once, as the program does: the readers are those it registers.
    Engine_Start(g_settings);
    Code_ShowErrors = false;
    // A few names the function chains can bind to, then every built-in, once:
    // a header would register them all again for each input (about 1,800
    // entries, the table grown and copied as it grows), which cost more than
    // loading the input itself.
    Code_Function_Free();
    Code_Function_Add("fn", NoOp, 0);
    Code_Function_Add("show_message", NoOp, 1);
    InitQSLFunctions();
    GameData_SetFunctionRegistration(nullptr);
    return true;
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
    Code_ErrorAborting = false;

    if (GameData_FirstPass(file, n)) {
        DebugInfo_Load(file, n);
        GameData_ProcessChunks(file, n);
        const int32_t count = Code_TableCount();
        for (int32_t i = -1; i < count && i < 8; ++i) delete Code_FromGameCode(i, false);
    }
    ResetPerInput();
    Code_Variable_Free();
    MEM_FREE(file);
    return 0;
}
