// The highscore table and its file "hiscore.dat": "HISC", the file size,
// then ten entries of (name length, name bytes, score), little-endian. The
// file is read with every length checked against the bytes it holds; what
// it cannot give keeps its current value.
#include "world/Run_Score.h"
#include "world/World_State.h"

#include "base/Console.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/String.h"

#include <cstring>

namespace {

constexpr const char* kFileName = "hiscore.dat";
constexpr const char* kDefaultNobody = "<nobody>";
constexpr uint8_t kMagic[4] = {'H', 'I', 'S', 'C'};
constexpr int32_t kHeaderBytes = 8;
// Longer names stop the reading: a name is cut to this many bytes when
// written, so a long name cannot cost the entries after it.
constexpr int32_t kMaxNameBytes = 256;

static_assert(kScoreEntries == kRunScoreEntries);

RunScoreState& State() { return World_State.score; }

const char* Nobody() { return State().nobody ? State().nobody : kDefaultNobody; }

void Entry_SetName(RunScoreEntry* e, char* owned) {
    MEM_FREE(e->name);
    e->name = owned;
}

void Put32(uint8_t* at, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(u >> (8 * k));
}

int32_t Get32(const uint8_t* at) {
    uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= uint32_t{at[k]} << (8 * k);
    return static_cast<int32_t>(u);
}

// Bytes of a name as written: at most kMaxNameBytes, not splitting a UTF-8
// character.
int32_t WrittenLength(const char* name) {
    size_t n = strlen(name);
    if (n <= size_t(kMaxNameBytes)) return static_cast<int32_t>(n);
    n = kMaxNameBytes;
    while (n > 0 && (static_cast<uint8_t>(name[n]) & 0xC0) == 0x80) --n;
    return static_cast<int32_t>(n);
}

// The whole file image; the caller frees it.
uint8_t* Table_Encode(uint32_t* sizeOut) {
    size_t size = kHeaderBytes;
    for (const RunScoreEntry& e : State().entries) size += 8 + size_t(e.name ? WrittenLength(e.name) : 0);
    auto* bytes = static_cast<uint8_t*>(MEM_ALLOC(size, false));
    memcpy(bytes, kMagic, 4);
    Put32(bytes + 4, static_cast<int32_t>(size));
    size_t at = kHeaderBytes;
    for (const RunScoreEntry& e : State().entries) {
        const int32_t n = e.name ? WrittenLength(e.name) : 0;
        Put32(bytes + at, n);
        if (n > 0) memcpy(bytes + at + 4, e.name, size_t(n));
        at += 4 + size_t(n);
        Put32(bytes + at, e.score);
        at += 4;
    }
    *sizeOut = static_cast<uint32_t>(size);
    return bytes;
}

// False when the file is not a table at all (nothing read).
bool Table_Decode(const uint8_t* data, uint32_t size) {
    if (size < uint32_t(kHeaderBytes) || memcmp(data, kMagic, 4) != 0) return false;
    const int32_t end = Get32(data + 4);
    if (end > 0 && uint32_t(end) > size) return false;
    size_t at = kHeaderBytes;
    for (RunScoreEntry& e : State().entries) {
        if (size - at < 4) return true;
        const int32_t n = Get32(data + at);
        // A negative length is as damaged as an overlong one.
        if (n < 0 || n > kMaxNameBytes) return true;
        if (size - at - 4 < size_t(n) + 4) return true;
        Entry_SetName(&e, n > 0 ? String_DuplicateN(reinterpret_cast<const char*>(data + at + 4), uint32_t(n))
                                : nullptr);
        at += 4 + size_t(n);
        e.score = Get32(data + at);
        at += 4;
    }
    return true;
}

bool SaveAreaPath(char* path, size_t capacity) {
    LoadSave_SaveAreaPath(path, capacity, kFileName);
    return path[0] != '\0';
}

}  // namespace

void Run_Score_Init() {
    for (RunScoreEntry& e : State().entries) {
        Entry_SetName(&e, String_Duplicate(Nobody()));
        e.score = 0;
    }
}

void Run_Score_Clear() { Run_Score_Init(); }

int32_t Run_Score_Value(int32_t position) {
    return position >= 1 && position <= kScoreEntries ? State().entries[position - 1].score : 0;
}

const char* Run_Score_Name(int32_t position) {
    return position >= 1 && position <= kScoreEntries ? State().entries[position - 1].name : nullptr;
}

void Run_Score_Add(const char* name, int32_t score) {
    int32_t at = 0;
    while (at < kScoreEntries && State().entries[at].score >= score) ++at;
    if (at == kScoreEntries) return;
    MEM_FREE(State().entries[kScoreEntries - 1].name);
    for (int32_t k = kScoreEntries - 1; k > at; --k) State().entries[k] = State().entries[k - 1];
    State().entries[at].name = name ? String_Duplicate(name) : nullptr;
    State().entries[at].score = score;
    State().changed = true;
}

void Run_Score_Show() {}

void Run_Score_ReadFile(const char* path) {
    uint32_t size = 0;
    void* data = path && path[0] ? LoadSave_ReadFile(path, &size) : nullptr;
    if (!data) return;
    if (Table_Decode(static_cast<const uint8_t*>(data), size)) State().changed = false;
    MEM_FREE(data);
}

void Run_Score_WriteFile(const char* path) {
    State().changed = false;
    if (!path || !path[0]) return;
    uint32_t size = 0;
    uint8_t* bytes = Table_Encode(&size);
    // A failed write keeps the old file; the table stays changed so the next
    // save tries again.
    if (!LoadSave_WriteFileRaw(path, bytes, size)) {
        DebugConsole->Failure("WARNING: the highscore table could not be written to \"%s\"\n", path);
        State().changed = true;
    }
    MEM_FREE(bytes);
}

void Run_Score_Load() {
    char path[2048];
    if (SaveAreaPath(path, sizeof path)) Run_Score_ReadFile(path);
}

void Run_Score_Save() {
    if (!State().changed) return;
    char path[2048];
    if (SaveAreaPath(path, sizeof path)) Run_Score_WriteFile(path);
    else State().changed = false;
}

void Run_Score_SetNobody(const char* text) {
    MEM_FREE(State().nobody);
    State().nobody = String_Duplicate(text ? text : "");
}

void Run_Score_Free() {
    for (RunScoreEntry& e : State().entries) Entry_SetName(&e, nullptr);
    MEM_FREE(State().nobody);
    State().nobody = nullptr;
    State().changed = false;
}
