// libFuzzer target for the QSL compiler: lexer, symbols, parser, post-pass
// and the bytecode generator on arbitrary source text, never run. Any text
// must compile or end in a recorded compile error.
#include "app/App_Wire.h"
#include "app/Engine.h"
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/Settings.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"

#include <cstdlib>
#include <cstring>

namespace {

bool Setup() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Console_SetStdoutHook([](const char*) {});
    // The constants and built-in names the compiler resolves against; a
    // fatal error ends the input's run.
    EngineHooks hooks = App_EngineHooks();
    hooks.script.error.exitProgram = [](int) {};
    Engine_Start(QuillmereSettings{}, hooks);
    Script_State.error.show = false;
    Script_State.run.useVM = true;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size > 65536) return 0;
    // The first byte picks a program or an expression.
    const bool expression = size > 0 && (data[0] & 1) != 0;
    if (size > 0) {
        ++data;
        --size;
    }
    // A number times a string folds into the string repeated, as large as the
    // number says (a count past the heap's block limit is the fatal
    // out-of-memory exit, by design): such texts are left out.
    const bool hasTimes = memchr(data, '*', size) != nullptr;
    if (hasTimes && (memchr(data, '"', size) != nullptr || memchr(data, '\'', size) != nullptr)) return 0;
    auto* text = static_cast<char*>(MEM_ALLOC(size + 1, false));
    memcpy(text, data, size);
    text[size] = '\0';
    {
        CCode code(text, expression);
        code.Compile("fuzz");
    }
    Code_Error_Free();
    Script_State.error.occurred = false;
    Script_State.error.aborting = false;
    MEM_FREE(text);
    return 0;
}
