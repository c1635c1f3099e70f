// libFuzzer target for the game-file loader: both passes, the debug-file
// reader and code made from the code table, on arbitrary bytes. Every input
// must end in a clean false or true: no crash, hang or runaway allocation.
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "game/CodeRefs.h"
#include "game/GameData.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Exit.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"

#include <cstring>

namespace {

void NoOp(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}

bool Setup() {
    Console_SetStdoutHook([](const char*) {});
    Code_SetExitHook([](int) {});
    Code_ShowErrors = false;
    // A few names the function chains can bind to.
    Code_Function_Add("fn", NoOp, 0);
    Code_Function_Add("show_message", NoOp, 1);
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
    GameData_Reset();
    Code_Variable_Free();
    MEM_FREE(file);
    return 0;
}
