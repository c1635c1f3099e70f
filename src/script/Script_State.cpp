// The script layer's record and its start and stop.
#include "script/Script_State.h"
#include "base/MemoryManager.h"
#include "base/Record.h"

#include "script/Code.h"
#include "script/Code_Arguments.h"
#include "script/Code_Error.h"
#include "script/Code_Constant.h"
#include "script/Code_Function.h"
#include "script/Code_Lexer.h"
#include "script/Code_PostPass.h"
#include "script/Code_Variable.h"
#include "script/VM_Frames.h"
#include "script/VM_Strings.h"
#include "script/Variable_Main.h"

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT ScriptState Script_State;

void Script_Start(const ScriptHooks& hooks, const ScriptSettings& settings) {
    Script_State.hooks = hooks;
    // One raised while no engine ran (a failed creation between runs) must
    // not stop the next run's first script.
    Script_State.error.aborting = false;
    Script_State.error.occurred = false;
    Script_ApplySettings(settings);
}

void Script_ApplySettings(const ScriptSettings& settings) {
    Script_State.error.show = settings.showErrors;
    Script_State.run.useVM = settings.useVM;
    Script_State.vm.trace = settings.trace;
}

void Script_Reset() {
    // No run is under way between runs of the engine: the runs' stacks go.
    for (VMRunSlot& slot : Script_State.vm.runs.slots) {
        MEM_FREE(slot.stack);
        MEM_FREE(slot.frames);
    }
    Code_Error_Free();
    VM_ResolvedForget();
    VM_FreeLocals();
    VM_WithFree();
    Code_FreeArguments();
    // argument0 .. argument15 stay in the built-in table, which the reset
    // keeps: their first id with it.
    const int32_t argumentsId = Script_State.vm.args.firstId;
    // A creation code under way ends its own scope.
    const CodeErrorCreationScope* const creation = Script_State.error.creation;
    ScriptState fresh;
    fresh.hooks = Script_State.hooks;
    fresh.tables = Script_State.tables;
    Script_State = fresh;
    Script_State.vm.args.firstId = argumentsId;
    Script_State.error.creation = creation;
}

void Script_Stop() {
    // Code still listed belongs to whoever made it (a tool, a test); it is
    // only taken off the list, so that its end no longer reaches the record.
    for (CCode* code = Script_State.tables.loaded.head; code != nullptr;) {
        CCode* next = code->next;
        code->next = nullptr;
        code->inLoadedList = false;
        code = next;
    }
    Code_Function_Free();
    Code_FreeArguments();
    Code_Phase1_Free();
    Code_Phase4_Free();
    Code_Variable_Free();
    Code_Constant_Free();
    VM_StringFree();
    Variable_Free();
    Script_Reset();
    Script_State = ScriptState{};
}
