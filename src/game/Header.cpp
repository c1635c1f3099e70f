// Reading the game header: the first pass takes what the start-up needs
// before the window exists, the second pass the ids and the room order.
#include "game/Header.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"

#include <cstring>


namespace {

// Bytes a header of this version must hold before its room order.
uint32_t FixedSize(uint8_t version) {
    // Each step adds the fields a version brings: 10 a 4-byte caption reference at 100, 11 a
    // 64-bit word at 104, 12 another at 112, 13 a 32-bit id at 120, which ends at 124.
    if (version < 8) return 60;
    if (version < 10) return 100;
    if (version == 10) return 104;
    if (version == 11) return 112;
    if (version == 12) return 120;
    return 124;
}

// Where the room order's count lies. Versions below 8 have no room order we
// can place; versions above 13 are read as 13.
uint32_t RoomOrderAt(uint8_t version) {
    // 0 can stand for "no room order" because offset 0 of the body holds the debugger byte.
    if (version < 8) return 0;
    return FixedSize(version);
}

// Answers false so that a caller can report and give up in one return statement.
bool Fail(const char* why) {
    DebugConsole->Failure("game header: %s\n", why);
    return false;
}

// Runs first in both passes: once the length covers FixedSize, the fixed fields of that version
// can be read without a check of their own. The version is byte 1 of the body, so two bytes must
// be there before the length can be judged.
bool CheckSize(const GameFile& file, const GameChunk& chunk, uint8_t* version) {
    const uint8_t* body = file.Bytes(chunk.bodyOffset, 2);
    if (body == nullptr) return Fail("chunk too short");
    *version = body[1];
    if (chunk.bodyLength < FixedSize(*version)) {
        DebugConsole->Failure("game header: %u bytes are too few for version %u\n", chunk.bodyLength, *version);
        return false;
    }
    return true;
}

// A failed read gives 0 and no message, so callers settle the size beforehand.
uint32_t U32At(const GameFile& file, uint32_t offset) {
    uint32_t v = 0;
    file.U32(offset, &v);
    return v;
}

// The low word comes first in the file.
uint64_t U64At(const GameFile& file, uint32_t offset) {
    return uint64_t(U32At(file, offset)) | uint64_t(U32At(file, offset + 4)) << 32;
}

// Goes by the version in the record, so both passes store that before calling. Below version 8 the
// 60 guaranteed bytes end where these fields begin, and the record keeps its 800 by 480 and flags
// of 2.
bool ReadWindow(const GameFile& file, uint32_t at) {
    if (Game_State.header.version < 8) return true;
    Game_State.header.windowWidth = static_cast<int32_t>(U32At(file, at + 60));
    Game_State.header.windowHeight = static_cast<int32_t>(U32At(file, at + 64));
    Game_State.header.flags = U32At(file, at + 68);
    return true;
}

}  // namespace

bool GameDataHeader_FirstPass(const GameFile& file, const GameChunk& chunk) {
    uint8_t version;
    if (!CheckSize(file, chunk, &version)) return false;
    const uint32_t at = chunk.bodyOffset;
    Game_State.header.bodyOffset = at;
    Game_State.header.debuggerOff = file.Bytes(at, 1)[0];
    Game_State.header.version = version;
    // The names stay pointers into the loaded file, valid only as long as its buffer. A 0
    // reference passes and leaves null.
    if (!file.StringAt(at + 4, &Game_State.header.fileName) || !file.StringAt(at + 8, &Game_State.header.configName) ||
        !file.StringAt(at + 40, &Game_State.header.gameName)) {
        return Fail("a name lies outside the file");
    }
    if (Game_State.header.gameName != nullptr) Quillmere_SetGameName(Game_State.header.gameName);
    Game_State.header.gameId = static_cast<int32_t>(U32At(file, at + 20));
    // Tests the flags word in the file because ReadWindow has not stored it yet. The switch is
    // only ever turned on here, so one set elsewhere survives.
    if (version >= 8 && (U32At(file, at + 68) & HEADER_RESTRICTED) != 0) Game_State.header.restricted = true;
    if (version >= 10) {
        const char* caption = nullptr;
        if (!file.StringAt(at + 100, &caption)) return Fail("the caption lies outside the file");
        // A null caption keeps the default text.
        if (caption != nullptr) Game_State.header.caption = caption;
    }
    if (version >= 11) Game_State.header.word64 = U64At(file, at + 104);
    // Headers before version 12 carry no such word and count as having every bit set.
    Game_State.header.featureWord = version >= 12 ? U64At(file, at + 112) : ~uint64_t(0);
    if (version >= 13) Game_State.header.steamAppId = static_cast<int32_t>(U32At(file, at + 120));
    ReadWindow(file, at);
    // Must follow ReadWindow, which stores the flags tested here.
    Quillmere_SetRoamingSaveArea((Game_State.header.flags & HEADER_ROAMING_SAVE) != 0);
    return true;
}

bool GEN8_Load(const GameFile& file, const GameChunk& chunk) {
    uint8_t version;
    if (!CheckSize(file, chunk, &version)) return false;
    const uint32_t at = chunk.bodyOffset;
    Game_State.header.bodyOffset = at;
    Game_State.header.version = version;
    Game_State.header.gameId = static_cast<int32_t>(U32At(file, at + 20));
    memcpy(Game_State.header.identifier, file.Bytes(at + 24, 16), 16);
    Game_State.header.lastInstanceId = static_cast<int32_t>(U32At(file, at + 12));
    Game_State.header.lastTileId = static_cast<int32_t>(U32At(file, at + 16));
    ReadWindow(file, at);

    // The old list goes before anything can return, so a repeated load does not leak it and an
    // early exit leaves an empty order.
    MEM_FREE(Game_State.header.roomOrder);
    Game_State.header.roomOrder = nullptr;
    Game_State.header.roomOrderCount = 0;
    const uint32_t countAt = RoomOrderAt(version);
    // A chunk that ends with its fixed part is valid and simply has no room order.
    if (countAt == 0 || chunk.bodyLength < countAt + 4) return true;
    const uint32_t count = U32At(file, at + countAt);
    // Dividing the bytes left avoids overflow in count * 4. A version 13 chunk of 136 bytes leaves
    // 136 - 124 - 4 = 8, so at most 2 rooms.
    if (count > (chunk.bodyLength - countAt - 4) / 4) return Fail("the room order runs past its chunk");
    if (count == 0) return true;
    Game_State.header.roomOrder = static_cast<int32_t*>(MEM_ALLOC(count * sizeof(int32_t), false));
    memcpy(Game_State.header.roomOrder, file.Bytes(at + countAt + 4, count * 4), count * 4);
    Game_State.header.roomOrderCount = static_cast<int32_t>(count);
    return true;
}

// The list is freed first, since assigning the fresh header drops the only pointer to it.
void GameDataHeader_Reset() {
    MEM_FREE(Game_State.header.roomOrder);
    Game_State.header = GameDataHeader{};
}
