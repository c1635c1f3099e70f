// The game file container: reading the file whole, the bounds-checked view of
// it, the reader registry and the two walks over its chunks. Chunk readers of
// the header, options and code live in Game_State.header, Options and CodeRefs; the
// resource subsystems register theirs.
#include "game/GameData.h"
#include "base/Record.h"

#include "base/Console.h"
#include "base/IniFile.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"
#include "game/Background.h"
#include "game/CodeRefs.h"
#include "game/Font.h"
#include "game/Header.h"
#include "game/Options.h"
#include "game/Path.h"
#include "game/Script.h"
#include "game/Shader_Chunk.h"
#include "game/Sprite_Main.h"
#include "game/TexturePage.h"
#include "game/TimeLine.h"
#include "script/Code.h"
#include "script/VM_Strings.h"

#include <cstring>

// ---- GameFile ---------------------------------------------------------------

bool GameFile::U32(uint32_t offset, uint32_t* out) const {
    // The read succeeds only when all 4 bytes lie inside a loaded file; on failure *out is left as
    // it was, which ListEntry relies on for its 0 result. memcpy is used because records may sit
    // at any alignment, where reading through a uint32_t pointer would be undefined.
    if (!Contains(offset, 4) || m_data == nullptr) return false;
    memcpy(out, m_data + offset, 4);
    return true;
}

bool GameFile::I32(uint32_t offset, int32_t* out) const {
    uint32_t v;
    // Goes through a local so that *out changes only after a successful read, as in U32.
    if (!U32(offset, &v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool GameFile::F32(uint32_t offset, float* out) const {
    if (!Contains(offset, 4) || m_data == nullptr) return false;
    memcpy(out, m_data + offset, 4);
    return true;
}

bool GameFile::F64(uint32_t offset, double* out) const {
    if (!Contains(offset, 8) || m_data == nullptr) return false;
    memcpy(out, m_data + offset, 8);
    return true;
}

// The const view shares the check in MutableBytes: the whole range or null, never a shortened
// range.
const uint8_t* GameFile::Bytes(uint32_t offset, uint32_t length) const {
    return MutableBytes(offset, length);
}

// The pointer leads into the loaded bytes themselves, so writes change the file image in memory
// and the pointer dies with that block. Only the length asked for has been checked; reading beyond
// it needs another call.
uint8_t* GameFile::MutableBytes(uint32_t offset, uint32_t length) const {
    if (m_data == nullptr || !Contains(offset, length)) return nullptr;
    return m_data + offset;
}

// Follows a stored file offset to its record. A zero reference counts as success with a null
// target, so callers must test both the result and *target. minBytes is the part of the record
// that must lie inside the file; anything after it remains unchecked.
bool GameFile::Ref(uint32_t refOffset, uint32_t minBytes, const uint8_t** target, uint32_t* targetOffset) const {
    uint32_t ref;
    if (!U32(refOffset, &ref)) return false;
    // Handed out before the target is checked, so the offset is set even when the call then fails
    // for a target outside the file.
    if (targetOffset) *targetOffset = ref;
    if (ref == 0) {
        *target = nullptr;
        return true;
    }
    const uint8_t* p = Bytes(ref, minBytes);
    if (p == nullptr) return false;
    *target = p;
    return true;
}

// Yields a pointer into the file, not a copy. Offset 0 means no string and succeeds with null;
// false is kept for damaged references. For example, a reference of 100 with a length word of 5 at
// 96 needs its characters at 100..104 and a zero byte at 105.
bool GameFile::String(uint32_t stringRef, const char** out) const {
    if (stringRef == 0) {
        *out = nullptr;
        return true;
    }
    uint32_t length;
    // The length word sits just before the characters, the NUL just after.
    if (stringRef < 4 || !U32(stringRef - 4, &length)) return false;
    // The characters are checked first, so that the position of the terminator is computed only
    // from a length already known to fit.
    if (!Contains(stringRef, length) || !Contains(stringRef + length, 1)) return false;
    // Callers treat the result as a C string, so a missing terminator has to be refused here or
    // they would read on past the string.
    if (m_data[stringRef + length] != 0) return false;
    *out = reinterpret_cast<const char*>(m_data + stringRef);
    return true;
}

// For records that hold a string reference: reads the reference at refOffset, then resolves it. A
// reference of 0 still gives true with null.
bool GameFile::StringAt(uint32_t refOffset, const char** out) const {
    uint32_t ref;
    return U32(refOffset, &ref) && String(ref, out);
}

bool GameFile::List(uint32_t offset, uint32_t* count) const {
    uint32_t n;
    // This read also proves that offset + 4 is within the file, so the subtraction below cannot go
    // under zero. With a 100-byte file and a list at 20, (100 - 20 - 4) / 4 allows at most 19
    // entries.
    if (!U32(offset, &n)) return false;
    // Compared by division so a huge count cannot wrap the product.
    if (n > (m_size - offset - 4) / 4) return false;
    *count = n;
    return true;
}

// Does not compare index with the list's count; callers do that through List. An entry that cannot
// be read comes back as 0, the same value as an empty reference.
uint32_t GameFile::ListEntry(uint32_t listOffset, uint32_t index) const {
    uint32_t v = 0;
    // The limit keeps index * 4 + 4 within 32 bits: the largest index let through, 0x3FFFFFFE,
    // gives 0xFFFFFFFC.
    if (index < 0x3FFFFFFFu) U32(listOffset + 4 + index * 4, &v);
    return v;
}

// ---- state ------------------------------------------------------------------


namespace {

// This module's part of the game's record.
GameReadersState& Readers() { return Game_State.readers; }

// Tags whose body is a list of references and whose reader belongs to a
// resource subsystem; without a registered reader the list is checked and
// the chunk left alone.
constexpr uint32_t kListTags[] = {
    GameData_Tag("EXTN"), GameData_Tag("SOND"), GameData_Tag("AUDO"), GameData_Tag("SPRT"),
    GameData_Tag("BGND"), GameData_Tag("PATH"), GameData_Tag("SCPT"), GameData_Tag("SHDR"),
    GameData_Tag("FONT"), GameData_Tag("TMLN"), GameData_Tag("OBJT"), GameData_Tag("ROOM"),
    GameData_Tag("DAFL"), GameData_Tag("TPAG"), GameData_Tag("TXTR"),
};

bool IsListTag(uint32_t tag) {
    for (uint32_t t : kListTags)
        if (t == tag) return true;
    return false;
}

// The three tags share one header reader; the second pass tells GEN8 from the other two when it
// sets the data format.
bool IsHeaderTag(uint32_t tag) {
    return tag == GameData_Tag("GEN8") || tag == GameData_Tag("GEN7") || tag == GameData_Tag("GENL");
}

// Passing null to a %s format is undefined, so log calls send possibly null names through here.
const char* OrEmpty(const char* s) { return s ? s : ""; }

}  // namespace

const char* GameData_ResolveString(uint32_t offset) {
    // Null stands for both offset 0 and a damaged reference, so a caller that must tell them apart
    // should use GameFile::String. The text belongs to the current file and is gone after
    // GameData_Reset.
    const char* text = nullptr;
    return Game_State.file.String(offset, &text) ? text : nullptr;
}

// The tag's lowest byte is its first character in the file, so the shifts run 0, 8, 16, 24.
void GameData_TagText(uint32_t tag, char out[5]) {
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(tag >> (8 * i));
        // Control bytes of a damaged tag would garble the log line.
        out[i] = (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    out[4] = 0;
}

const GameFile& GameData_File() { return Game_State.file; }

// Keeps the checked view and the raw pointer and size in step; change them only together. It
// neither frees the former bytes nor takes ownership of the new ones: ownership is recorded
// separately in ownedData.
void GameData_SetFile(uint8_t* data, uint32_t size) {
    Game_State.file = GameFile(data, size);
    Game_State.data.data = data;
    Game_State.data.size = size;
}

// ---- registry ---------------------------------------------------------------

void GameData_RegisterReader(uint32_t tag, GameChunkReader reader) {
    // A tag has at most one reader: registering it again replaces the reader in its slot, while a
    // new tag takes the next free slot. Once kGameMaxReaders slots are in use a new tag is dropped
    // without a message, so raise that limit when adding subsystems.
    for (int i = 0; i < Readers().readerCount; ++i) {
        if (Readers().readers[size_t(i)].tag == tag) {
            Readers().readers[size_t(i)].reader = reader;
            return;
        }
    }
    if (Readers().readerCount < kGameMaxReaders) Readers().readers[size_t(Readers().readerCount++)] = {tag, reader};
}

// Null tells ProcessChunk to fall back to its own handling of the tag.
GameChunkReader GameData_FindReader(uint32_t tag) {
    for (int i = 0; i < Readers().readerCount; ++i)
        if (Readers().readers[size_t(i)].tag == tag) return Readers().readers[size_t(i)].reader;
    return nullptr;
}

// Resetting the counts is enough, since lookups stop at them and later registrations overwrite the
// old entries.
void GameData_ClearReaders() {
    Readers().readerCount = 0;
    Readers().initCount = 0;
}

void GameData_RegisterInit(GameDataInit init) {
    // A reset already listed is not added twice, so repeated registration still runs it once per
    // GameData_ResetTables.
    for (int i = 0; i < Readers().initCount; ++i)
        if (Readers().inits[size_t(i)] == init) return;
    if (Readers().initCount < kGameMaxInits) Readers().inits[size_t(Readers().initCount++)] = init;
}


// ---- chunk walk ---------------------------------------------------------------

bool GameData_CheckContainer(const GameFile& file, const char* what) {
    uint32_t length;
    // The size test comes first so that Size() - 8 below cannot wrap for a tiny file.
    if (file.Size() < 8 || !file.U32(4, &length)) {
        DebugConsole->Failure("%s is shorter than its header (%u bytes)\n", what, file.Size());
        return false;
    }
    // The length word counts everything after the 8-byte container header: a file of 1000 bytes
    // must say 992. Both a truncated file and one with trailing bytes are refused.
    if (length != file.Size() - 8) {
        DebugConsole->Failure("%s has a wrong length word: %u for a file of %u bytes\n", what, length, file.Size());
        return false;
    }
    return true;
}

void GameData_ReportWalkEnd(const GameChunkWalkResult& end) {
    const uint32_t at = uint32_t(end.at);
    // Done and Stopped print nothing here; only the two ends caused by a chunk that does not fit
    // get a line.
    if (end.end == GameChunkWalkEnd::HeaderPastEnd) {
        DebugConsole->Failure("chunk header at offset %u runs past the end of the file\n", at);
    } else if (end.end == GameChunkWalkEnd::BodyPastEnd) {
        char text[5];
        GameData_TagText(end.tag, text);
        DebugConsole->Failure("chunk %s at offset %u runs past the end of the file (length %u)\n", text, at,
                              end.length);
    }
}

bool GameData_CheckList(const GameFile& file, const GameChunk& chunk) {
    uint32_t count;
    char text[5];
    GameData_TagText(chunk.tag, text);
    // List proves that the entries fit the file, and the last test that they fit this chunk, so a
    // list cannot spill into the next one. A body of 24 bytes holds the count and at most 5
    // entries. What the entries refer to is left to the reader.
    if (chunk.bodyLength < 4 || !file.List(chunk.bodyOffset, &count) || count > (chunk.bodyLength - 4) / 4) {
        DebugConsole->Failure("chunk %s: list count larger than its chunk\n", text);
        return false;
    }
    return true;
}

// ---- first pass -------------------------------------------------------------

bool GameData_FirstPass(uint8_t* data, uint32_t size) {
    // This pass takes what the second one builds on: header information, built-in functions, code,
    // strings and variables. The file is set first because the handlers below may look things up
    // through Game_State.file.
    GameData_SetFile(data, size);
    const GameFile& file = Game_State.file;
    GameChunk deferredVari{};
    bool haveDeferred = false;
    const bool walked = GameData_WalkChunks(file, "game file", [&](const GameChunk& chunk) {
        if (chunk.bodyLength == 0) return true;
        if (IsHeaderTag(chunk.tag)) {
            DebugConsole->Output("Get Header Information\n");
            if (!GameDataHeader_FirstPass(file, chunk)) return false;
            // A provisional value for every header tag; the second pass lowers it to 700 when the
            // tag is not GEN8.
            Game_State.data.dataFormat = 800;
            DebugConsole->Output("InitQSLFunctions\n");
            // Game_Start must have supplied the hooks before this pass runs.
            Game_State.hooks.registerFunctions();
        } else if (chunk.tag == GameData_Tag("CODE")) {
            DebugConsole->Output("Code_Load()\n");
            // Also the mark the VARI branch tests to learn whether the code table has been met
            // yet.
            Game_State.data.compiledCode = true;
            if (!GameData_CheckList(file, chunk) || !Code_Load(file, chunk)) return false;
        } else if (chunk.tag == GameData_Tag("STRG")) {
            DebugConsole->Output("ID_STRG\n");
            if (!GameData_CheckList(file, chunk) || !Code_LoadStrings(file, chunk)) return false;
        } else if (chunk.tag == GameData_Tag("SHDR")) {
            Shader_PrepareForChunk(file, chunk);
        } else if (chunk.tag == GameData_Tag("VARI")) {
            // Occurrences are checked against the code table, so a file that
            // puts the variables first binds them once the walk is over.
            if (!Game_State.data.compiledCode) {
                // Copied by value, because the chunk passed to the visitor is not kept beyond this
                // call.
                deferredVari = chunk;
                haveDeferred = true;
                return true;
            }
            DebugConsole->Output("VARI_Load()\n");
            if (!VARI_Load(file, chunk)) return false;
        }
        return true;
    });
    if (!walked) return false;
    // Reached only after a complete walk. The variables are loaded here even when no CODE chunk
    // turned up at all.
    if (haveDeferred) {
        DebugConsole->Output("VARI_Load()\n");
        if (!VARI_Load(file, deferredVari)) return false;
    }
    return true;
}

// ---- second pass -------------------------------------------------------------

namespace {

bool ProcessChunk(const GameFile& file, const GameChunk& chunk) {
    const uint32_t tag = chunk.tag;
    // A registered reader takes precedence over the built-in handling below. For list tags the
    // count is checked beforehand, so such a reader can rely on the list fitting its chunk.
    if (GameChunkReader reader = GameData_FindReader(tag)) {
        if (IsListTag(tag) && !GameData_CheckList(file, chunk)) return false;
        if (IsHeaderTag(tag) && tag != GameData_Tag("GEN8")) Game_State.data.dataFormat = 700;
        return reader(file, chunk);
    }
    if (IsHeaderTag(tag)) {
        if (tag != GameData_Tag("GEN8")) Game_State.data.dataFormat = 700;
        return GEN8_Load(file, chunk);
    }
    if (tag == GameData_Tag("OPTN")) return Option_Load(file, chunk);
    // The first pass has walked the whole file by now, so STRG may lie before or after CODE.
    if (tag == GameData_Tag("CODE")) return Code_ResolveStrings(file, chunk);
    if (tag == GameData_Tag("FUNC")) return FUNC_Load(file, chunk);
    if (IsListTag(tag)) return GameData_CheckList(file, chunk);
    // STRG, VARI and HELP end up here when nobody registered a reader for them; they need no work
    // in this pass.
    return true;
}

// Decides whether a non-empty chunk fails the load as unknown. A tag handled in ProcessChunk must
// be listed here too, or it never gets there; registering a reader makes its tag known by itself.
bool IsKnownTag(uint32_t tag) {
    return IsHeaderTag(tag) || IsListTag(tag) || tag == GameData_Tag("OPTN") || tag == GameData_Tag("CODE") ||
           tag == GameData_Tag("FUNC") || tag == GameData_Tag("STRG") || tag == GameData_Tag("VARI") ||
           tag == GameData_Tag("HELP") || GameData_FindReader(tag) != nullptr;
}

}  // namespace

void GameData_ResetTables() {
    // Resets run in the order they were registered, so a subsystem that depends on another's reset
    // must register after it.
    for (int i = 0; i < Readers().initCount; ++i) Readers().inits[size_t(i)]();
    Option_Init();
}

bool GameData_ProcessChunks(uint8_t* data, uint32_t size) {
    DebugConsole->Output("initialise everything!\n");
    // The tables are emptied before any reader runs, so nothing from an earlier load mixes with
    // the new resources.
    GameData_ResetTables();
    // LoadGameData passes the current file back in, in which case the view is already right.
    if (data != Game_State.file.Data() || size != Game_State.file.Size()) GameData_SetFile(data, size);
    const GameFile& file = Game_State.file;
    Game_State.data.dataStart = data;
    Game_State.data.dataEnd = data ? data + size : nullptr;
    // A file that cannot be walked is a failed load, not a game with no
    // resources.
    bool result = true;
    const bool walked = GameData_WalkChunks(file, "game file", [&](const GameChunk& chunk) {
        char text[5];
        GameData_TagText(chunk.tag, text);
        DebugConsole->Output("Process Chunk: %s   %d\n", text, static_cast<int32_t>(chunk.bodyLength));
        // Tested before the tag, so an empty chunk with an unknown tag does not fail the load.
        if (chunk.bodyLength == 0) return true;
        if (!IsKnownTag(chunk.tag)) {
            DebugConsole->Output("unknown Chunk %s:%d\n", text, static_cast<int32_t>(chunk.tag));
            // The walk goes on, so the remaining chunks are still processed and logged, but the
            // load as a whole returns false. A damaged chunk, by contrast, stops the walk at once.
            result = false;
            return true;
        }
        if (!ProcessChunk(file, chunk)) {
            DebugConsole->Failure("chunk %s at offset %u is damaged: the game cannot be loaded\n", text,
                                  chunk.bodyOffset - 8);
            return false;
        }
        return true;
    });
    // The code's references are bound in the file's bytes by now.
    if (walked && result) Code_SealLoaded();
    return walked && result;
}

// Runs the second pass over the file already set by RovaneLoadGame or GameData_FirstPass. The
// first pass has to come before it, since that is where the code and strings are loaded.
bool LoadGameData() {
    DebugConsole->Output("LoadGameData()\n");
    return GameData_ProcessChunks(Game_State.file.Data(), Game_State.file.Size());
}

// ---- reading the file ----------------------------------------------------------

namespace {

// A copy of name with room for extra more bytes.
char* CopyWithRoom(const char* name, size_t extra) {
    // The extra bytes let callers replace the tail of the name in place. The caller owns the copy
    // and frees it with MEM_FREE.
    const size_t n = strlen(name);
    char* copy = static_cast<char*>(MEM_ALLOC(n + extra + 1, true));
    memcpy(copy, name, n + 1);
    return copy;
}

void ReadOptionsFile(const char* gameFile) {
    // Twelve is the length of "/options.ini", so the name fits wherever the separator stands. For
    // example, "games/one/data.win" becomes "games/one/options.ini".
    char* path = CopyWithRoom(gameFile, 12);
    char* sep = strrchr(path, '/');
    if (sep == nullptr) sep = strrchr(path, '\\');
    if (sep == nullptr) {
        Game_State.data.optionsFileName = path;
        return;
    }
    strcpy(sep, "/options.ini");
    // The record owns the path from here on, whether or not the file exists; GameData_Reset frees
    // it.
    Game_State.data.optionsFileName = path;
    DebugConsole->Output("Checking if INIFile %s Exists\n", path);
    if (!LoadSave_ExistsInGameFolder(path)) {
        DebugConsole->Output("!!!!No INI File %s\n", path);
        return;
    }
    // What it asks of the start-up settings is the app's to take
    // (OptionsIni_Read).
    Game_State.data.optionsIni = new CIniFile(path, false);
    LoadSave_ReadOptions();
}

// The debug file is optional: every way out is silent to the caller, and the game loads without
// it. "games/one/data.win" leads to "games/one/data.nbdebug"; the 12 spare bytes cover the
// 8-character extension.
void ReadDebugFile(const char* gameFile) {
    char* path = CopyWithRoom(gameFile, 12);
    char* dot = strrchr(path, '.');
    // A dot inside a folder name is no extension.
    const char* slash = strrchr(path, '/');
    // In "my.games/data" the last dot comes before the slash, so the name has no extension and no
    // debug file is looked for.
    if (dot == nullptr || (slash != nullptr && dot < slash)) {
        MEM_FREE(path);
        return;
    }
    strcpy(dot, ".nbdebug");
    Game_State.data.debugFileName = path;
    if (!LoadSave_ExistsInGameFolder(path)) return;
    uint32_t size = 0;
    auto* data = static_cast<uint8_t*>(LoadSave_ReadFromGameFolder(path, &size));
    if (data == nullptr) return;
    if (!DebugInfo_Load(data, size)) {
        MEM_FREE(data);
        return;
    }
    // The block is kept after a successful DebugInfo_Load and released in GameData_Reset; on
    // failure it was freed above.
    Game_State.data.debugData = data;
    Game_State.data.debugSize = size;
}

}  // namespace

namespace {

// The kind, the size and the container header (tag, length word) are
// checked before the file is read whole: a 2 GB file, a folder or a FIFO is
// refused without reading it.
bool CheckGameFileHead(const char* gameFile) {
    uint8_t head[8];
    uint64_t size = 0;
    // The peek answers null on success, otherwise the reason as text that completes the sentence
    // "it ...".
    if (const char* why = LoadSave_PeekGameFolderFile(gameFile, head, sizeof head, &size)) {
        // Not a failure line: the program says why it cannot read the file.
        DebugConsole->Output("FAILED to load File %s: it %s\n", gameFile, why);
        return false;
    }
    // Must precede the tests below: they need all 8 header bytes, and size - 8 would wrap for a
    // shorter file.
    if (size < 8) {
        DebugConsole->Failure("FAILED to load File %s: shorter than its header (%u bytes)\n", gameFile, uint32_t(size));
        return false;
    }
    if (memcmp(head, "FORM", 4) != 0 && memcmp(head, "MROF", 4) != 0) {
        DebugConsole->Failure("FAILED to load File %s: not a game file (no FORM tag)\n", gameFile);
        return false;
    }
    // Assembled lowest byte first, whatever the machine's byte order: E8 03 00 00 is 1000, which
    // suits a file of 1008 bytes.
    const uint32_t length =
        uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
    if (length != size - 8) {
        DebugConsole->Failure("FAILED to load File %s: wrong length word %u for a file of %llu bytes\n", gameFile, length,
                              static_cast<unsigned long long>(size));
        return false;
    }
    return true;
}

}  // namespace

bool RovaneLoadGame(const char* startName) {
    DebugConsole->Output("RovaneLoadGame: %s\n", OrEmpty(startName));
    if (startName == nullptr || startName[0] == 0) {
        DebugConsole->Output("RovaneLoadGame() - no game file given\n");
        return false;
    }
    Quillmere_SetGameFile(startName);
    // Room for the directory, the name and the terminator. An empty result from the mapping is
    // taken as failure.
    const size_t capacity = strlen(startName) + strlen(Quillmere_GetGameDirectory()) + 1;
    char* mapped = static_cast<char*>(MEM_ALLOC(capacity, true));
    LoadSave_GameFolderPath(mapped, capacity, startName);
    if (mapped[0] == 0) {
        DebugConsole->Failure("FAILED to load File %s\n", startName);
        MEM_FREE(mapped);
        return false;
    }
    DebugConsole->Output("RovaneLoadGame() - %s\n", mapped);
    // The same file by its full name, in the same folder.
    Quillmere_SetGameFile(mapped);
    MEM_FREE(mapped);
    // Fetched again from the stored setting, because the mapped buffer has just been freed.
    const char* gameFile = Quillmere_GetGameFile();
    // The working directory is the game file's folder without its separator
    // ('/', else '\\'; neither gives an empty one), announced on the console.
    {
        // Works on a copy since cutting at the separator would damage the stored game file name.
        char* dir = CopyWithRoom(gameFile, 0);
        char* sep = strrchr(dir, '/');
        if (sep == nullptr) sep = strrchr(dir, '\\');
        if (sep != nullptr) *sep = 0;
        else dir[0] = 0;
        LoadSave_SetWorkingDirectory(dir);
        static const char kRule[] = "#########################################################################";
        static_assert(sizeof kRule - 1 == 73);
        DebugConsole->Output("%s\n####!!!!$$$$$$ pwd - %s\n%s\n", kRule, dir, kRule);
        MEM_FREE(dir);
    }

    // Both side files are read before the game file is checked. If the load fails afterwards, what
    // they stored stays in the record until GameData_Reset.
    ReadOptionsFile(gameFile);
    ReadDebugFile(gameFile);

    DebugConsole->Output("Reading File %s\n", gameFile);
    if (!CheckGameFileHead(gameFile)) return false;
    uint32_t size = 0;
    auto* data = static_cast<uint8_t*>(LoadSave_ReadFromGameFolder(gameFile, &size));
    if (data == nullptr) {
        DebugConsole->Failure("FAILED to load File %s\n", gameFile);
        return false;
    }
    // String identities are file offsets with the high bit clear.
    if (size >= 0x80000000u) {
        DebugConsole->Failure("FAILED to load File %s: larger than 2 GiB\n", gameFile);
        MEM_FREE(data);
        return false;
    }
    DebugConsole->Output("Loaded File %s\n", gameFile);
    Game_State.data.memoryShare = static_cast<int64_t>(size) + 128;
    // Only a file read here is owned by the record. Bytes handed straight to GameData_FirstPass or
    // GameData_ProcessChunks remain the caller's to free.
    Game_State.data.ownedData = data;
    GameData_SetFile(data, size);
    // Affects nothing but the log; CheckGameFileHead has already refused other tags.
    if (size >= 4 && (memcmp(data, "FORM", 4) == 0 || memcmp(data, "MROF", 4) == 0)) {
        DebugConsole->Output("IFF wad found\n");
    }
    return true;
}

void GameData_Reset() {
    // What refers to the file's bytes is reset first and the bytes are freed after that; keep new
    // resets of such references above the MEM_FREE calls.
    Code_RefsReset();
    // The page lists point into the file about to go.
    TexturePage_Init();
    GameDataHeader_Reset();
    Option_Init();
    MEM_FREE(Game_State.data.optionsFileName);
    MEM_FREE(Game_State.data.debugFileName);
    delete Game_State.data.optionsIni;
    MEM_FREE(Game_State.data.debugData);
    MEM_FREE(Game_State.data.ownedData);
    // Drops the pointers just freed, so a repeated reset does not free them again.
    Game_State.data = GameDataState{};
    GameData_SetFile(nullptr, 0);
}

// Call this before the first pass, which uses registerFunctions. Game_Stop wipes the hooks with
// the rest of the record, so a restart needs both the hooks and the reader registrations again.
void Game_Start(const GameHooks& hooks) { Game_State.hooks = hooks; }

void Game_Stop() {
    // The tables free their textures while the device is up (the engine
    // stops graphics after this). A table never filled is left alone: the
    // scripts' tells the VM, whose record a test may have stopped first.
    const GameResourcesState& r = Game_State.resources;
    // A capacity of 0 marks a table never filled. All tables go before GameData_Reset because
    // resources may use file bytes in place, as the glyph records of fonts do.
    if (r.sprites.capacity != 0) Sprite_Free();
    if (r.backgrounds.capacity != 0) Background_Free();
    if (r.scripts.capacity != 0) Script_Free();
    if (r.timeLines.capacity != 0) TimeLine_Free();
    if (r.paths.capacity != 0) Path_Init();
    if (r.fonts.capacity != 0) Font_Free();
    GameData_Reset();
    GameData_ClearReaders();
    // Last, since the steps above still read the tables, file pointers and registry from this
    // record.
    Game_State = GameState{};
}
