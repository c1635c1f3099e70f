// The script table: a growable array of script records indexed by script
// number with a parallel array of owned names. The game-file reader fills
// it; tests and tools add scripts directly.
#include "game/Script.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "game/CodeRefs.h"
#include "game/GameData.h"
#include "game/ResourceList.h"
#include "script/Code.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"
#include "script/VM.h"
#include "script/Value.h"

#include <cstdio>
#include <cstring>

namespace {

// Names are owned copies; a loaded script's own name points into the game
// data, an added one's at its table copy.
ResourceList<CScript, true> g_table;

constexpr int32_t kArgumentSlots = 16;
constexpr int32_t kTableStep = 64;

}  // namespace

// --- records ---

CScript::CScript(const char* scriptName) : name(scriptName) {}

CScript::~CScript() {
    delete code;
    MEM_FREE(text);
}

bool CScript::LoadFromChunk(const GameFile& file, uint32_t entry) {
    const char* entryName = nullptr;
    uint32_t second = 0;
    if (!file.Contains(entry, 8) || !file.StringAt(entry, &entryName) || !file.U32(entry + 4, &second))
        return false;
    delete code;
    code = nullptr;
    MEM_FREE(text);
    text = nullptr;
    codeIndex = -1;
    name = entryName;
    if (GameData.compiledCode) {
        codeIndex = static_cast<int32_t>(second);
        return true;
    }
    const char* source = nullptr;
    if (!file.String(second, &source)) return false;
    text = String_Duplicate(source != nullptr ? source : "");
    return true;
}

bool CScript::Compile() {
    if (code != nullptr) return true;  // added with its code already made
    if (GameData.compiledCode) {
        const char* entryName = nullptr;
        uint8_t* bytecode = nullptr;
        int32_t length = 0;
        if (Code_TableEntry(codeIndex, &entryName, &bytecode, &length)) {
            code = Code_FromGameCode(codeIndex, false);
            return true;
        }
        // An index naming no entry would leave a script that silently does
        // nothing: refuse it at preparation instead.
        char message[96];
        snprintf(message, sizeof(message), "code index %d names no code", codeIndex);
        Code_SetErrorText(message);
        return false;
    }
    code = new CCode(GetText(), false);
    char codeName[256];
    snprintf(codeName, sizeof(codeName), "Script.%s", name != nullptr ? name : "");
    return code->Compile(codeName);
}

// --- the table ---

void Script_Init() {
    ++Code_ScriptGeneration;
    g_table.Clear();
}

void Script_Free() {
    ++Code_ScriptGeneration;
    g_table.Clear();
}

bool Script_Load(const GameFile& file, const GameChunk& chunk) {
    ++Code_ScriptGeneration;
    g_table.Clear();
    uint32_t count = 0;
    if (!ResourceList_ReadCount(file, chunk, &count))
        return ResourceList_ChunkFail("SCPT", "the list runs past the chunk", 0);
    g_table.EnsureCount(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = file.ListEntry(chunk.bodyOffset, i);
        if (entry == 0) continue;  // a deleted script keeps its number
        CScript* script = new CScript;
        if (!script->LoadFromChunk(file, entry)) {
            delete script;
            return ResourceList_ChunkFail("SCPT", "bad reference in the entry", i);
        }
        g_table.Put(static_cast<int32_t>(i), script, script->name);
    }
    return true;
}

void Script_Register() {
    ResourceList_Register(GameData_Tag("SCPT"), Script_Load, Script_Init, CODE_RESOURCE_SCRIPT, Script_FindByName);
}

bool Script_Prepare() {
    ++Code_ScriptGeneration;
    for (int32_t i = 0; i < g_table.count; ++i) {
        CScript* script = g_table.records[i];
        if (script == nullptr || script->Compile()) continue;
        const char* tableName = g_table.names[i] != nullptr ? g_table.names[i] : "";
        const char* pending = Code_PendingError().text;
        const size_t size = strlen(tableName) + strlen(pending) + 40;
        char* message = static_cast<char*>(MEM_ALLOC(size, false));
        snprintf(message, size, "COMPILATION ERROR in Script: %s\n%s", tableName, pending);
        Code_Error_Show(message, true);
        MEM_FREE(message);
        return false;
    }
    return true;
}

int32_t Script_Number() { return g_table.count; }

int32_t Script_Count() { return g_table.count; }

bool Script_Exists(int32_t index) { return g_table.Exists(index); }

const char* Script_GetName(int32_t index) { return g_table.GetName(index); }

CScript* Script_Get(int32_t index) { return g_table.Get(index); }

int32_t Script_FindByName(const char* name) { return g_table.FindByName(name); }

bool Script_CodeOf(int32_t index, const CCode** code, const char** name) {
    const CScript* script = g_table.Get(index);
    if (script == nullptr) return false;
    *code = script->code;
    *name = script->name;
    return true;
}

int32_t Script_Add(const char* name, CCode* code) {
    ++Code_ScriptGeneration;
    const int32_t index = g_table.Append(nullptr, name != nullptr ? name : "", kTableStep);
    CScript* script = new CScript(g_table.names[index]);
    script->code = code;
    g_table.records[index] = script;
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
    const uint32_t held = Code_ArgumentsHeld;
    CValue* window = Code_Arguments_Open(argc);
    for (int32_t i = 0; i < argc; ++i) CValue::Copy(&window[i], &args[i]);
    const bool ok = Code_ExecuteOrError(self, other, script->code, result);
    if (!ok) PrefixPendingError(Script_GetName(index));
    Code_Arguments_Close(held);
    return ok;
}
