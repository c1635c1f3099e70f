// The scripts' "SCPT" chunk reader and their compilation at preparation,
// apart from the table so that what adds scripts directly links no game-file
// code.
#include "base/MemoryManager.h"
#include "base/String.h"
#include "game/CodeRefs.h"
#include "game/GameData.h"
#include "game/Script.h"
#include "game/Script_Table.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/VM.h"

#include <cstdio>
#include <cstring>

// Turns script entries of the game file into script records and later gives each record its code.
// Script_Load empties the table, sizes it from the chunk's list and lets each record read its own
// entry, which leaves either a code index or a private copy of the source text. Script_Prepare
// then walks the filled table and compiles record by record, stopping at the first failure.
// Reading and compiling both branch on the compiled-code flag, so it must be settled before the
// chunk is read and hold the same value at preparation.
bool CScript::LoadFromChunk(const GameFile& file, uint32_t entry) {
    const char* entryName = nullptr;
    uint32_t second = 0;
    if (!file.Contains(entry, 8) || !file.StringAt(entry, &entryName) || !file.U32(entry + 4, &second))
        return false;
    // The old contents go only once the entry's two words have been read, so a failure above
    // leaves the record as it was.
    delete code;
    code = nullptr;
    MEM_FREE(text);
    text = nullptr;
    codeIndex = -1;
    name = entryName;
    if (Game_State.data.compiledCode) {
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
    if (Game_State.data.compiledCode) {
        const char* entryName = nullptr;
        uint8_t* bytecode = nullptr;
        int32_t length = 0;
        // The lookup serves only to prove that the index names an entry; the values it returns are
        // not used.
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
    // The record owns the code object from here on, also when compilation fails, and its
    // destructor deletes it.
    code = new CCode(GetText(), false);
    char codeName[256];
    snprintf(codeName, sizeof(codeName), "Script.%s", name != nullptr ? name : "");
    return code->Compile(codeName);
}

bool Script_Load(const GameFile& file, const GameChunk& chunk) {
    // The VM is told before Clear, while the records its cache may refer to still exist.
    VM_ScriptTableChanged();
    auto& table = Script_Table();
    table.Clear();
    uint32_t count = 0;
    if (!ResourceList_ReadCount(file, chunk, &count))
        return ResourceList_ChunkFail("SCPT", "the list runs past the chunk", 0);
    // All slots exist before the loop, so Put can write at i directly. With a list of A, 0, B the
    // count is 3 and B stays script 2.
    table.EnsureCount(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = file.ListEntry(chunk.bodyOffset, i);
        if (entry == 0) continue;  // a deleted script keeps its number
        CScript* script = new CScript;
        if (!script->LoadFromChunk(file, entry)) {
            delete script;
            return ResourceList_ChunkFail("SCPT", "bad reference in the entry", i);
        }
        table.Put(static_cast<int32_t>(i), script, script->name);
    }
    return true;
}

void Script_Register() {
    ResourceList_Register(GameData_Tag("SCPT"), Script_Load, Script_Init, CODE_RESOURCE_SCRIPT, Script_FindByName);
}

bool Script_Prepare() {
    VM_ScriptTableChanged();
    const auto& table = Script_Table();
    for (int32_t i = 0; i < table.count; ++i) {
        CScript* script = table.records[i];
        if (script == nullptr || script->Compile()) continue;
        const char* tableName = table.names[i] != nullptr ? table.names[i] : "";
        const char* pending = Code_PendingError().text;
        // The fixed text takes 30 characters with its line break and the terminator one more, so
        // 40 leaves room to spare. Lengthening the heading means raising this number.
        const size_t size = strlen(tableName) + strlen(pending) + 40;
        char* message = static_cast<char*>(MEM_ALLOC(size, false));
        snprintf(message, size, "COMPILATION ERROR in Script: %s\n%s", tableName, pending);
        Code_Error_Show(message, true);
        MEM_FREE(message);
        return false;
    }
    return true;
}
