// Running code objects: VM or tree interpreter, and the two failure policies.
#include "script/Code_Execute.h"

#include "base/MemoryManager.h"
#include "base/String.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Exec.h"
#include "script/VM.h"


namespace {

// A copy over result that does not leak the array result may still hold
// (a copy leaves a destination's array reference alone).
void SetResult(CValue* result, const CValue* value) {
    if (result->Kind() == VALUE_ARRAY) CValue::Free(result);
    CValue::Copy(result, value);
}

bool ExecuteVM(CGameInstance* self, CGameInstance* other, CCode* code, CValue* result) {
    if (code->kind == CODE_KIND_CONSTANT) {
        SetResult(result, &code->constantValue);
        return true;
    }
    if (code->bytecode == nullptr) return true;
    // The VM's errors are fatal; it comes back with false only when the run
    // was stopped without ending the program (a debugger watch, a test).
    return VM_Run(code->name, self, other, code->bytecode, result, code->lineTable, code->vmSource);
}

bool ExecuteTree(CGameInstance* self, CGameInstance* other, CCode* code, CValue* result) {
    if (!code->compiled) {
        Code_Error_Compile(code, 0, "Internal Error: Executing non-compiled code->");
        return false;
    }
    if (code->kind == CODE_KIND_CONSTANT) {
        SetResult(result, &code->constantValue);
        return true;
    }
    if (self == nullptr || other == nullptr) {
        Code_Error_Compile(code, 0, "Internal Error: Executing code for nil instance.");
        return false;
    }
    return Code_Exec_Run(self, other, code, result);
}

}  // namespace

bool Code_Execute(CGameInstance* self, CGameInstance* other, CCode* code, CValue* result) {
    Script_State.error.recorded = false;
    if (code == nullptr) return true;  // nothing to run, as for code without bytecode
    return Script_State.run.useVM ? ExecuteVM(self, other, code, result) : ExecuteTree(self, other, code, result);
}

bool Code_ExecuteReport(CGameInstance* self, CGameInstance* other, CCode* code, CValue* result) {
    if (Code_Execute(self, other, code, result)) return true;
    // The report may replace the recorded text while it words the message.
    char* message = String_Duplicate(Script_State.error.text != nullptr ? Script_State.error.text : "");
    Code_Error_Report(message, false);
    MEM_FREE(message);
    Script_State.error.recorded = false;
    return false;
}

bool Code_ExecuteOrError(CGameInstance* self, CGameInstance* other, CCode* code, CValue* result) {
    if (Code_Execute(self, other, code, result)) return true;
    CValue error{};
    error.kind = VALUE_STRING;
    error.text = const_cast<char*>("ERROR");
    SetResult(result, &error);
    return false;
}
