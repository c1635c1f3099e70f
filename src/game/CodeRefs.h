// The compiled code of a game file: the code table ("CODE"), the string table
// ("STRG"), the variable and function reference chains ("VARI", "FUNC") that
// bind bytecode operands to engine ids, and the optional debug-information
// file with each entry's source text and line table.
#pragma once

#include "game/GameData.h"

#include <cstdint>

class CCode;

// First pass: checks every entry and keeps the table.
bool Code_Load(const GameFile& file, const GameChunk& chunk);
// First pass: checks every string entry and keeps the table.
bool Code_LoadStrings(const GameFile& file, const GameChunk& chunk);
// First pass: binds each variable chain to the engine's variable id (the
// operand's top three bits kept). Fatal for an unknown name.
bool VARI_Load(const GameFile& file, const GameChunk& chunk);
// Second pass: string operands (indices into the string table) become string
// identities, the file offset of the string's characters.
bool Code_ResolveStrings(const GameFile& file, const GameChunk& chunk);
// Second pass: binds each function chain to the function id. Fatal for an
// unknown name.
bool FUNC_Load(const GameFile& file, const GameChunk& chunk);
// The debug-information file (kept by the caller for the program's life).
// False, and nothing kept, when it is malformed.
bool DebugInfo_Load(uint8_t* data, uint32_t size);

int32_t Code_TableCount();
// Entry n's name and bytecode (inside the loaded file); false for an index
// outside the table or an empty slot.
bool Code_TableEntry(int32_t index, const char** name, uint8_t** bytecode, int32_t* length);
// Code object of entry n with its source text and line table when the debug
// file has them; outside the table, code without bytecode.
CCode* Code_FromGameCode(int32_t index, bool expression);
// The string table: count and the identity of string i (0 when out of range).
int32_t Code_StringCount();
uint32_t Code_StringIdentity(int32_t index);
// The text of string i ("" out of range or for an empty slot), and where the
// table itself lies in the file (0 without one).
const char* Code_StringText(int32_t index);
uint32_t Code_StringTableAddress();

// Forgets the tables (tests, a second load).
void Code_RefsReset();
