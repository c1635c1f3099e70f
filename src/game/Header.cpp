// Reading the game header: the first pass takes what the start-up needs
// before the window exists, the second pass the ids and the room order.
#include "game/Header.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"

#include <cstring>

GameDataHeader Header;

namespace {

// Bytes a header of this version must hold before its room order.
uint32_t FixedSize(uint8_t version) {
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
    if (version < 8) return 0;
    return FixedSize(version);
}

bool Fail(const char* why) {
    DebugConsole->Failure("game header: %s\n", why);
    return false;
}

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

uint32_t U32At(const GameFile& file, uint32_t offset) {
    uint32_t v = 0;
    file.U32(offset, &v);
    return v;
}

uint64_t U64At(const GameFile& file, uint32_t offset) {
    return uint64_t(U32At(file, offset)) | uint64_t(U32At(file, offset + 4)) << 32;
}

bool ReadWindow(const GameFile& file, uint32_t at) {
    if (Header.version < 8) return true;
    Header.windowWidth = static_cast<int32_t>(U32At(file, at + 60));
    Header.windowHeight = static_cast<int32_t>(U32At(file, at + 64));
    Header.flags = U32At(file, at + 68);
    return true;
}

}  // namespace

bool GameDataHeader_FirstPass(const GameFile& file, const GameChunk& chunk) {
    uint8_t version;
    if (!CheckSize(file, chunk, &version)) return false;
    const uint32_t at = chunk.bodyOffset;
    Header.bodyOffset = at;
    Header.debuggerOff = file.Bytes(at, 1)[0];
    Header.version = version;
    if (!file.StringAt(at + 4, &Header.fileName) || !file.StringAt(at + 8, &Header.configName) ||
        !file.StringAt(at + 40, &Header.gameName)) {
        return Fail("a name lies outside the file");
    }
    if (Header.gameName != nullptr) Quillmere_SetGameName(Header.gameName);
    Header.gameId = static_cast<int32_t>(U32At(file, at + 20));
    if (version >= 8 && (U32At(file, at + 68) & HEADER_RESTRICTED) != 0) Header.restricted = true;
    if (version >= 10) {
        const char* caption = nullptr;
        if (!file.StringAt(at + 100, &caption)) return Fail("the caption lies outside the file");
        if (caption != nullptr) Header.caption = caption;
    }
    if (version >= 11) Header.word64 = U64At(file, at + 104);
    Header.featureWord = version >= 12 ? U64At(file, at + 112) : ~uint64_t(0);
    if (version >= 13) Header.steamAppId = static_cast<int32_t>(U32At(file, at + 120));
    ReadWindow(file, at);
    Quillmere_SetRoamingSaveArea((Header.flags & HEADER_ROAMING_SAVE) != 0);
    return true;
}

bool GEN8_Load(const GameFile& file, const GameChunk& chunk) {
    uint8_t version;
    if (!CheckSize(file, chunk, &version)) return false;
    const uint32_t at = chunk.bodyOffset;
    Header.bodyOffset = at;
    Header.version = version;
    Header.gameId = static_cast<int32_t>(U32At(file, at + 20));
    memcpy(Header.identifier, file.Bytes(at + 24, 16), 16);
    Header.lastInstanceId = static_cast<int32_t>(U32At(file, at + 12));
    Header.lastTileId = static_cast<int32_t>(U32At(file, at + 16));
    ReadWindow(file, at);

    MEM_FREE(Header.roomOrder);
    Header.roomOrder = nullptr;
    Header.roomOrderCount = 0;
    const uint32_t countAt = RoomOrderAt(version);
    if (countAt == 0 || chunk.bodyLength < countAt + 4) return true;
    const uint32_t count = U32At(file, at + countAt);
    if (count > (chunk.bodyLength - countAt - 4) / 4) return Fail("the room order runs past its chunk");
    if (count == 0) return true;
    Header.roomOrder = static_cast<int32_t*>(MEM_ALLOC(count * sizeof(int32_t), false));
    memcpy(Header.roomOrder, file.Bytes(at + countAt + 4, count * 4), count * 4);
    Header.roomOrderCount = static_cast<int32_t>(count);
    return true;
}

void GameDataHeader_Reset() {
    MEM_FREE(Header.roomOrder);
    Header = GameDataHeader{};
}
