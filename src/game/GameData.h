// The loaded game file: read whole into one writable buffer that stays for
// the program's life. Stored 32-bit offsets are never overwritten with
// pointers: every reference, count and length is checked against the file
// through GameFile before use, and resource records hold real pointers into
// the buffer or own their data.
#pragma once

#include "game/GameChunkWalk.h"
#include "game/GameFile.h"
#include "game/Game_State.h"

#include <cstddef>
#include <cstdint>

// Four-character chunk tags compared as one little-endian word.
constexpr uint32_t GameData_Tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

// One chunk as the passes hand it to a reader.
struct GameChunk {
    uint32_t tag;
    uint32_t bodyOffset;  // file offset of the body
    uint32_t bodyLength;
};


// Readers plug in by tag; the second pass calls the reader of each chunk in
// file order. Later subsystems register theirs (objects, rooms, fonts, ...).
void GameData_RegisterReader(uint32_t tag, GameChunkReader reader);
GameChunkReader GameData_FindReader(uint32_t tag);
void GameData_ClearReaders();

// The program-wide loaded game file (empty until loaded).
const GameFile& GameData_File();
void GameData_SetFile(uint8_t* data, uint32_t size);

// ---- loading ------------------------------------------------------------------

class CIniFile;


// Reads "options.ini" and the debug file beside the game file, then the game
// file whole. The game file's mapped (absolute) path becomes the one the
// game folder is taken from (Quillmere_GetGameFile). False (after a console
// line) when it cannot be read.
bool RovaneLoadGame(const char* gameFileName);
// Game_State.header, built-in registration, code table, strings and variable binding.
// False (after a console line) when the file is malformed or a name cannot
// be bound.
bool GameData_FirstPass(uint8_t* data, uint32_t size);
// "LoadGameData()\n" and the second pass over the loaded file.
bool LoadGameData();
// Resets the resource tables, then hands every chunk to its reader in file
// order. False for an unknown tag (the walk goes on) or a damaged chunk (the
// walk stops).
bool GameData_ProcessChunks(uint8_t* data, uint32_t size);
// The resets the second pass begins with: every registered resource table
// emptied, the options back to their defaults.
void GameData_ResetTables();

// Resource-table resets the second pass runs first, in registration order.
void GameData_RegisterInit(GameDataInit init);
// Game-file string identities are offsets of characters; only well-formed
// string entries of the file set now resolve (null otherwise).
const char* GameData_ResolveString(uint32_t offset);

// Helpers shared with the chunk readers and the debug-file reader.
void GameData_TagText(uint32_t tag, char out[5]);
// The container's length word against the size; what names the file in the
// message.
bool GameData_CheckContainer(const GameFile& file, const char* what);
// The console line for a walk that ended at a chunk running past the end.
void GameData_ReportWalkEnd(const GameChunkWalkResult& end);
// Checks the container (what names the file in the message), then hands
// every chunk to visit(const GameChunk&) in file order. False when the
// container is wrong, a chunk runs past the end (after a console line) or a
// visit answers false.
template <class Visit>
bool GameData_WalkChunks(const GameFile& file, const char* what, Visit&& visit) {
    if (!GameData_CheckContainer(file, what)) return false;
    const GameChunkWalkResult end =
        GameChunk_Walk(file.Data(), file.Size(), [&](uint32_t tag, uint64_t body, uint32_t length) {
            return visit(GameChunk{tag, uint32_t(body), length});
        });
    GameData_ReportWalkEnd(end);
    return end.end == GameChunkWalkEnd::Done;
}
// The chunk's body is a list whose count fits in the chunk.
bool GameData_CheckList(const GameFile& file, const GameChunk& chunk);

// Forgets the loaded file and everything read from it (tests, fuzzing).
void GameData_Reset();
