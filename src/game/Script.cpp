// The script table: a growable array of script records indexed by script
// number with a parallel array of owned names. The game-file reader
// (Script_Chunk) fills it; tests and tools add scripts directly, and link
// none of the game-file code.
#include "game/Script.h"

#include "base/MemoryManager.h"
#include "game/Script_Table.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"
#include "script/VM.h"
#include "script/Value.h"

#include <cstdio>
#include <cstring>

namespace {

// Names are owned copies; a loaded script's own name points into the game
// data, an added one's at its table copy.
// This module's table, in the game's record.
ResourceList<CScript, true>& Table() { return Game_State.resources.scripts; }

constexpr int32_t kArgumentSlots = 16;
constexpr int32_t kTableStep = 64;

}  // namespace

ResourceList<CScript, true>& Script_Table() { return Table(); }

// --- records ---

CScript::CScript(const char* scriptName) : name(scriptName) {}

CScript::~CScript() {
    delete code;
    MEM_FREE(text);
}

// --- the table ---

void Script_Init() {
    VM_ScriptTableChanged();
    Table().Clear();
}

void Script_Free() {
    VM_ScriptTableChanged();
    Table().Clear();
}

int32_t Script_Number() { return Table().count; }

bool Script_Exists(int32_t index) { return Table().Exists(index); }

const char* Script_GetName(int32_t index) { return Table().GetName(index); }

CScript* Script_Get(int32_t index) { return Table().Get(index); }

int32_t Script_FindByName(const char* name) { return Table().FindByName(name); }

bool Script_CodeOf(int32_t index, const CCode** code, const char** name) {
    const CScript* script = Table().Get(index);
    if (script == nullptr) return false;
    *code = script->code;
    *name = script->name;
    return true;
}

int32_t Script_Add(const char* name, CCode* code) {
    VM_ScriptTableChanged();
    const int32_t index = Table().Append(nullptr, name != nullptr ? name : "", kTableStep);
    CScript* script = new CScript(Table().names[index]);
    script->code = code;
    Table().records[index] = script;
    return index;
}

// --- running ---

namespace {
void PrefixPendingError(const char* scriptName) {
    const char* pending = Code_PendingError().text;
    char message[1024];
    snprintf(message, sizeof(message), "In script %s:\n%s", scriptName, pending);
    Code_SetErrorText(message);
}
}  // namespace

bool Script_Execute(int32_t index, CGameInstance* self, CGameInstance* other, int32_t argc, CValue* result,
                    const CValue* args) {
    CScript* script = Script_Get(index);
    if (script == nullptr) return false;
    if (argc < 0 || args == nullptr) argc = 0;
    if (argc > kArgumentSlots) argc = kArgumentSlots;
    // The script runs in a window of its own: the caller's arguments stay.
    const CodeArgumentsMark caller = Code_Arguments_Mark();
    CValue* window = Code_Arguments_Open(argc);
    for (int32_t i = 0; i < argc; ++i) CValue::Copy(&window[i], &args[i]);
    const bool ok = Code_ExecuteOrError(self, other, script->code, result);
    if (!ok) PrefixPendingError(Script_GetName(index));
    Code_Arguments_Close(caller);
    return ok;
}

void Script_ExecuteReported(int32_t index, CGameInstance* self, CGameInstance* other, int32_t argc,
                            const CValue* args, CValue* result) {
    CValue local{};
    Script_Execute(index, self, other, argc, &local, args);
    const CodePendingError pending = Code_PendingError();
    if (pending.set) {
        Code_Error_Report(pending.text, false);
        Script_State.error.recorded = false;
    }
    CValue::Free(result);
    CValue::Copy(result, &local);
    CValue::Free(&local);
}
