// The game layer's state: one record, Game_State, holding what the game
// file's loading leaves (the options chunk, the header and the loaded file)
// and the hooks the app hands the layer when it starts. Game_Stop frees what
// the record owns and assigns a fresh record. The record is
// constant-initialised: static initialisers find it fresh.
#pragma once

#include "base/Hook.h"
#include "game/GameFile.h"
#include "game/ResourceList_Table.h"

#include <array>
#include <cstdint>
#include <vector>

class CBackground;
class CEvent;
class CFontQM;
class CIniFile;
class CPath;
class CScript;
class CSprite;
class CTimeLine;
struct GameChunk;
struct TPE;
struct TexturePageImage;

// One address in every file, so that fresh records compare equal.
inline constexpr char kGameDefaultCaption[] = "Quillmere";

// The game's options chunk ("OPTN") and its constants.
struct GameOptions {
    bool word0 = false, word1 = false;
    bool newAudio = false;           // word 2: chooses the sound readers
    bool word3 = false;
    bool showCursor = true;          // word 4
    int32_t word5 = 100;
    bool word6 = false, word7 = false;
    uint32_t windowColour = 0xFFFFFF;  // word 8, 0x00BBGGRR
    bool changeDisplayMode = false;  // word 9
    int32_t depthCode = 0;           // word 10
    int32_t resolutionCode = 0;      // word 11
    int32_t frequencyCode = 0;       // word 12
    bool word13 = false;
    int32_t word14 = 0;
    bool altEnterSwitches = true;    // word 15
    bool words16to20[5] = {true, true, true, true, true};
    int32_t word21 = 0;
    bool freeze = false;             // word 22
    bool word23 = true;
    uint32_t word26 = 0;             // a checked reference, stored
    bool word27 = false;
    uint8_t word28 = 255;            // 255 until loaded, then 0 or 1
    bool word29 = true;
    bool word31 = false;
    bool allErrorsFatal = false;     // word 32
    bool undefinedIsError = false;   // word 33
    bool word34 = false;             // read from header version 5 on
    // The constants: two parallel arrays of owned texts (null slots allowed).
    uint32_t constantCount = 0;
    char** constantNames = nullptr;
    char** constantValues = nullptr;
    int32_t versionMajor = 0;        // from the constants "VersionMajor" /
    int32_t versionMinor = 0;        // "VersionMinor"
    bool operator==(const GameOptions&) const = default;
};

// The game file's header ("GEN8").
struct GameDataHeader {
    uint32_t bodyOffset = 0;            // the header's place in the file (0: none read)
    uint8_t debuggerOff = 0;
    uint8_t version = 0;
    const char* fileName = nullptr;     // in the loaded file
    const char* configName = nullptr;   // in the loaded file
    const char* gameName = nullptr;     // in the loaded file
    const char* caption = kGameDefaultCaption;  // replaced by a version 10 header
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    int32_t gameId = 0;
    uint8_t identifier[16] = {};
    int32_t windowWidth = 800;
    int32_t windowHeight = 480;
    uint32_t flags = 2;
    uint64_t word64 = 0;
    uint64_t featureWord = ~uint64_t(0);
    int32_t steamAppId = 0;
    bool restricted = false;            // flag 0x1000 (also "-steam")
    int32_t* roomOrder = nullptr;       // owned, roomOrderCount entries
    int32_t roomOrderCount = 0;
    bool operator==(const GameDataHeader&) const = default;
};

// What the loader keeps for the program's life.
struct GameDataState {
    uint8_t* data = nullptr;          // the loaded file (see GameData_File)
    uint32_t size = 0;
    uint8_t* ownedData = nullptr;     // the block RovaneLoadGame read, if any
    uint8_t* dataStart = nullptr;     // set by the second pass
    uint8_t* dataEnd = nullptr;
    int64_t memoryShare = 0;          // size + 128, for the profiler's graph
    int32_t dataFormat = 800;         // 700 for a "GEN7" / "GENL" header
    bool compiledCode = false;        // a "CODE" chunk was seen
    char* optionsFileName = nullptr;  // owned
    CIniFile* optionsIni = nullptr;   // owned; null without "options.ini"
    char* debugFileName = nullptr;    // owned
    uint8_t* debugData = nullptr;     // owned; null without a debug file
    uint32_t debugSize = 0;
    bool operator==(const GameDataState&) const = default;
};

// The calls the game layer makes up into the world, plugged by the app.
struct GameHooks {
    // A downloaded sprite's or background's Image Loaded event: makes its
    // map {"filename", "id", "http_status", "status"} and answers it.
    Hook<int32_t(const char* url, int32_t index, int32_t httpStatus, int32_t status)> imageLoadedMap;
    // A time line's moments are the world's events: made from the event
    // record at recordOffset (null when it is malformed), compiled with the
    // current event (type, number, object) already set, and deleted.
    Hook<CEvent*(const GameFile& file, uint32_t recordOffset)> loadMoment;
    Hook<bool(CEvent* event)> compileMoment;
    Hook<void(CEvent* event)> destroyMoment;
    // Registers every built-in function group; the file's first pass runs it
    // once the header is read (so it sees the header's switches).
    Hook<void()> registerFunctions;
    bool operator==(const GameHooks&) const = default;
};

// The compiled code's bindings (CodeRefs.h): the code table, its bytecode
// ranges merged and sorted, and per 4 KiB page of the file the first range
// ending past the page's start, so a lookup searches one page's ranges.
struct GameCodeRange {
    uint32_t start;
    uint32_t end;  // one past the last byte
    bool operator==(const GameCodeRange&) const = default;
};
struct GameCodeTable {
    uint32_t listOffset = 0;
    uint32_t count = 0;
    GameCodeRange* ranges = nullptr;  // tracked heap
    uint32_t rangeCount = 0;
    uint32_t* pageFirst = nullptr;    // tracked heap
    uint32_t pageCount = 0;
    uint64_t bytecodeBytes = 0;
    bool operator==(const GameCodeTable&) const = default;
};
struct GameListRef {
    uint32_t offset = 0;
    uint32_t count = 0;
    bool operator==(const GameListRef&) const = default;
};
struct GameCodeRefsState {
    GameCodeTable code;
    GameListRef strings;
    GameListRef vari;  // offset and length in words; stored
    GameFile debug;    // the debug file's view
    GameListRef debugLines;
    GameListRef debugSources;
    bool operator==(const GameCodeRefsState&) const = default;
};

// The texture-page entries ("TPAG", pointing into the file) and the page
// table ("TXTR") with the textures made of it.
struct GameTextureEntries {
    int32_t count = 0;
    TPE** entries = nullptr;      // tracked heap; null for an empty slot
    uint32_t* offsets = nullptr;  // file offset of each entry
    int16_t* pages = nullptr;     // the page numbers as the file gave them
    int32_t* sorted = nullptr;    // indices of live entries by offset, for the lookup
    int32_t sortedCount = 0;
    bool operator==(const GameTextureEntries&) const = default;
};
struct GameTexturePages {
    int32_t count = 0;
    TexturePageImage* images = nullptr;  // tracked heap
    int32_t* textures = nullptr;
    bool operator==(const GameTexturePages&) const = default;
};

// A sound file image ("AUDO") where it lies in the game file.
struct GameAudioEntry {
    const uint8_t* bytes;
    int32_t size;
    bool operator==(const GameAudioEntry&) const = default;
};

// The loaded game's resource tables, one per kind; each owns its records.
// Time-line names point into the loaded file, the others are copies.
struct GameResourcesState {
    ResourceList<CSprite, true> sprites;
    ResourceList<CBackground, true> backgrounds;
    ResourceList<CPath, true> paths;
    ResourceList<CScript, true> scripts;
    ResourceList<CFontQM, true> fonts;
    const uint8_t* fontCharTable = nullptr;  // 512 bytes in the loaded file; null without "FONT"
    ResourceList<CTimeLine, false> timeLines;
    bool operator==(const GameResourcesState&) const = default;
};

// A chunk reader answers false (after a console line saying why) when the
// chunk is malformed; the load then stops with a clear message.
using GameChunkReader = bool (*)(const GameFile& file, const GameChunk& chunk);
// Resource-table resets the second pass runs first, in registration order.
using GameDataInit = void (*)();
// Registration of every built-in function group, run by the first pass once
// the header is read (so it sees the header's switches).
using GameDataHook = void (*)();

// The chunk readers by tag and the table resets the game file's loading
// runs, as the program (or a test) registered them at start.
constexpr int32_t kGameMaxReaders = 64;
constexpr int32_t kGameMaxInits = 32;
struct GameReaderEntry {
    uint32_t tag = 0;
    GameChunkReader reader = nullptr;
    bool operator==(const GameReaderEntry&) const = default;
};
struct GameReadersState {
    std::array<GameReaderEntry, kGameMaxReaders> readers{};
    int32_t readerCount = 0;
    std::array<GameDataInit, kGameMaxInits> inits{};
    int32_t initCount = 0;
    bool operator==(const GameReadersState&) const = default;
};

struct GameState {
    GameHooks hooks = Hooks_Unplugged<GameHooks>();
    GameOptions options;
    GameDataHeader header;
    GameDataState data;
    GameFile file;  // the loaded file's view
    GameCodeRefsState codeRefs;
    GameTextureEntries textureEntries;
    GameTexturePages texturePages;
    std::vector<GameAudioEntry> audioEntries;  // valid while the file is
    bool inAWindow = false;                    // "-inawindow": never full screen
    GameResourcesState resources;
    GameReadersState readers;
    bool operator==(const GameState&) const = default;
};

extern GameState Game_State;  // the layer's one mutable record: its start, stop and reset own it

// Plugs the hooks; the record must be fresh (stopped).
void Game_Start(const GameHooks& hooks);
// Frees the constants, the room order, the loaded file and the options file
// and leaves the record fresh.
void Game_Stop();
