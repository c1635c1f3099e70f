// The script table: named pieces of QSL code that other code calls like
// functions (script n is called with function id 100000 + n), their "SCPT"
// chunk reader, their compilation at preparation and the one entry point that
// runs a script with its arguments.
#pragma once

#include "script/Code_World.h"

#include <cstdint>

class CCode;
class GameFile;
struct GameChunk;
struct CGameInstance;
struct CValue;

class CScript {
public:
    explicit CScript(const char* scriptName = nullptr);
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Reads the entry at entryOffset: a name reference, then a code index
    // (a game with compiled code) or a source-text reference. False when a
    // reference does not lie inside the file.
    bool LoadFromChunk(const GameFile& file, uint32_t entryOffset);
    bool Compile();
    CCode* GetCode() const { return code; }
    // The source text; empty when the script has none.
    const char* GetText() const { return text != nullptr ? text : ""; }

    CCode* code = nullptr;     // owned; null until compiled
    char* text = nullptr;      // source text, owned; null in a game with compiled code
    int32_t codeIndex = -1;    // entry in the code table (game with compiled code)
    const char* name = nullptr;  // not owned: in the game data or the table
};

// Every change of the table goes through VM_ScriptTableChanged, so the VM's
// cache of resolved scripts drops its entries.

// Deletes every record and empties the table (start of the second pass).
void Script_Init();
// The "SCPT" chunk reader; false with a console line when malformed.
bool Script_Load(const GameFile& file, const GameChunk& chunk);
// Registers the reader, the reset of the second pass and the name finder for
// named constants.
void Script_Register();
// Compiles every script; false (after a fatal report) at the first failure.
bool Script_Prepare();

int32_t Script_Number();
bool Script_Exists(int32_t index);
// The table's name, or "<undefined>".
const char* Script_GetName(int32_t index);
CScript* Script_Get(int32_t index);           // null when missing
int32_t Script_FindByName(const char* name);  // -1 when none
// Appends a script (taking ownership of the code); returns its index.
int32_t Script_Add(const char* name, CCode* code);

// Runs script index with at most 16 arguments, the argument slots saved
// and restored around the call. False when the script does not exist or its
// code failed (the pending error text then gains an "In script" line).
bool Script_Execute(int32_t index, CGameInstance* self, CGameInstance* other, int32_t argc, CValue* result,
                    const CValue* args);
// Script_Execute for a built-in: result takes what the script gave, and a
// failure is reported as a non-fatal error, its pending text then cleared.
void Script_ExecuteReported(int32_t index, CGameInstance* self, CGameInstance* other, int32_t argc,
                            const CValue* args, CValue* result);

// Deletes every record and its table name (program end).
void Script_Free();

// The table as the VM reaches it (Script_State.hooks.world.scriptCode).
bool Script_CodeOf(int32_t index, const CCode** code, const char** name);
