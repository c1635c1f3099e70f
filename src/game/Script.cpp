// The script table: a growable array of script records indexed by script
// number with a parallel array of owned names. The game-file reader fills
// it; tests and tools add scripts directly.
#include "game/Script.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "game/CodeRefs.h"
#include "game/GameData.h"
#include "script/Code.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"
#include "script/VM.h"
#include "script/Value.h"

#include <cstdio>
#include <cstring>

namespace {

// Plain data, so nothing runs at program exit after the heap is gone.
struct ScriptTable {
    int32_t count;
    int32_t capacity;
    CScript** records;
    char** names;  // owned copies
};
ScriptTable g_table = {0, 0, nullptr, nullptr};

constexpr int32_t kArgumentSlots = 16;
constexpr int32_t kTableStep = 64;

void Table_Reserve(int32_t count) {
    if (count <= g_table.capacity) return;
    MEM_SETLENGTH(&g_table.records, sizeof(CScript*) * static_cast<size_t>(count));
    MEM_SETLENGTH(&g_table.names, sizeof(char*) * static_cast<size_t>(count));
    g_table.capacity = count;
}

void Table_Clear() {
    for (int32_t i = 0; i < g_table.count; ++i) {
        delete g_table.records[i];
        MEM_FREE(g_table.names[i]);
    }
    MEM_FREE(g_table.records);
    MEM_FREE(g_table.names);
    g_table = ScriptTable{0, 0, nullptr, nullptr};
}

bool Chunk_Fail(const char* why, uint32_t index) {
    DebugConsole->Output("SCPT chunk: %s (entry %u)\n", why, index);
    return false;
}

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

void Script_Init() { Table_Clear(); }

void Script_Free() { Table_Clear(); }

bool Script_Load(const GameFile& file, const GameChunk& chunk) {
    Table_Clear();
    uint32_t count = 0;
    if (chunk.bodyLength < 4 || !file.List(chunk.bodyOffset, &count) || count > (chunk.bodyLength - 4) / 4)
        return Chunk_Fail("the list runs past the chunk", 0);
    Table_Reserve(static_cast<int32_t>(count));
    g_table.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = file.ListEntry(chunk.bodyOffset, i);
        if (entry == 0) continue;  // a deleted script keeps its number
        CScript* script = new CScript;
        if (!script->LoadFromChunk(file, entry)) {
            delete script;
            return Chunk_Fail("bad reference in the entry", i);
        }
        g_table.records[i] = script;
        g_table.names[i] = script->name != nullptr ? String_Duplicate(script->name) : nullptr;
    }
    return true;
}

void Script_Register() {
    GameData_RegisterReader(GameData_Tag("SCPT"), Script_Load);
    GameData_RegisterInit(Script_Init);
    Code_Constant_SetResourceFinder(CODE_RESOURCE_SCRIPT, Script_FindByName);
}

bool Script_Prepare() {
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

bool Script_Exists(int32_t index) { return Script_Get(index) != nullptr; }

const char* Script_GetName(int32_t index) {
    if (!Script_Exists(index)) return "<undefined>";
    return g_table.names[index] != nullptr ? g_table.names[index] : "";
}

CScript* Script_Get(int32_t index) {
    if (index < 0 || index >= g_table.count) return nullptr;
    return g_table.records[index];
}

int32_t Script_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_table.count; ++i) {
        if (g_table.records[i] != nullptr && g_table.names[i] != nullptr && strcmp(g_table.names[i], name) == 0)
            return i;
    }
    return -1;
}

int32_t Script_Add(const char* name, CCode* code) {
    if (g_table.count == g_table.capacity) Table_Reserve(g_table.capacity + kTableStep);
    const int32_t index = g_table.count++;
    g_table.names[index] = String_Duplicate(name != nullptr ? name : "");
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
    CValue saved[kArgumentSlots] = {};
    for (int32_t i = 0; i < kArgumentSlots; ++i) CValue::Copy(&saved[i], &Code_Arguments[i]);
    for (int32_t i = 0; i < kArgumentSlots; ++i) {
        if (i < argc) {
            CValue::Free(&Code_Arguments[i]);
            CValue::Copy(&Code_Arguments[i], &args[i]);
        } else {
            CValue::SetReal(&Code_Arguments[i], 0.0);
        }
    }
    const bool ok = Code_ExecuteOrError(self, other, script->code, result);
    if (!ok) PrefixPendingError(Script_GetName(index));
    for (int32_t i = 0; i < kArgumentSlots; ++i) {
        CValue::Free(&Code_Arguments[i]);
        Code_Arguments[i] = saved[i];  // the saved copy's contents move back
    }
    return ok;
}
