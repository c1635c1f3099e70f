// Binding compiled code to the engine. Chains come from the file, so every
// step is checked: an occurrence must lie inside the bytecode of a code entry
// and be an instruction with a one-word operand before anything is written,
// and no chain takes more steps than its count allows.
#include "game/CodeRefs.h"

#include "game/DebugMap.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_ErrorPlace.h"
#include "script/Code_Exit.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/VM_Format.h"
#include "script/VM_Verify.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

GameCodeRefsState& State() { return Game_State.codeRefs; }

bool Fail(const char* format, uint32_t a, uint32_t b = 0) __attribute__((format(printf, 1, 0)));
bool Fail(const char* format, uint32_t a, uint32_t b) {
    DebugConsole->Failure(format, a, b);
    return false;
}

// The bytecode of entry ref: start and length.
bool EntryBytecode(const GameFile& file, uint32_t ref, uint32_t* start, uint32_t* length) {
    if (!file.U32(ref + 4, length) || ref > 0xFFFFFFF7u) return false;
    *start = ref + 8;
    return file.Contains(*start, *length);
}

constexpr uint32_t kPageShift = 12;

// The bytecode range that holds all of [at, at + n), or null. Ranges are
// sorted and disjoint, so the first one ending past at is the only
// candidate; the few ranges of a page are tried in order, a crowded page (a
// damaged file) is searched.
inline const GameCodeRange* InBytecode(uint32_t at, uint32_t n) {
    const uint32_t page = at >> kPageShift;
    if (page >= State().code.pageCount) return nullptr;
    uint32_t r = State().code.pageFirst[page];
    // The range that holds the next page's start may begin in this page.
    const uint32_t last = page + 1 < State().code.pageCount ? std::min(State().code.pageFirst[page + 1] + 1, State().code.rangeCount)
                                                      : State().code.rangeCount;
    const GameCodeRange* ranges = State().code.ranges;
    const GameCodeRange* x = nullptr;
    for (int k = 0; k < 4 && r < last; ++k, ++r) {
        if (at < ranges[r].end) {
            x = ranges + r;
            break;
        }
    }
    if (x == nullptr) {
        if (r >= last) return nullptr;
        x = std::partition_point(ranges + r, ranges + last, [at](const GameCodeRange& v) { return v.end <= at; });
        if (x == ranges + last) return nullptr;
    }
    return at >= x->start && n <= x->end - at ? x : nullptr;
}

bool BuildRanges(const GameFile& file) {
    MEM_FREE(State().code.ranges);
    MEM_FREE(State().code.pageFirst);
    State().code.ranges = nullptr;
    State().code.pageFirst = nullptr;
    State().code.rangeCount = 0;
    State().code.pageCount = 0;
    if (State().code.count == 0) return true;
    auto* ranges = static_cast<GameCodeRange*>(MEM_ALLOC(sizeof(GameCodeRange) * State().code.count, false));
    uint32_t n = 0;
    State().code.bytecodeBytes = 0;
    for (uint32_t i = 0; i < State().code.count; ++i) {
        const uint32_t ref = file.ListEntry(State().code.listOffset, i);
        uint32_t start, length;
        if (ref == 0 || !EntryBytecode(file, ref, &start, &length) || length == 0) continue;
        ranges[n++] = {start, start + length};
        State().code.bytecodeBytes += length;
    }
    // Compilers write the entries in order; only a shuffled table is sorted.
    auto byStart = [](const GameCodeRange& a, const GameCodeRange& b) { return a.start < b.start; };
    if (!std::is_sorted(ranges, ranges + n, byStart)) std::sort(ranges, ranges + n, byStart);
    // Overlapping entries merge, so one search answers for all of them.
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (m > 0 && ranges[i].start < ranges[m - 1].end) {
            ranges[m - 1].end = std::max(ranges[m - 1].end, ranges[i].end);
        } else {
            ranges[m++] = ranges[i];
        }
    }
    State().code.ranges = ranges;
    State().code.rangeCount = m;
    State().code.pageCount = (file.Size() >> kPageShift) + 1;
    State().code.pageFirst = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * State().code.pageCount, false));
    uint32_t r = 0;
    for (uint32_t p = 0; p < State().code.pageCount; ++p) {
        const uint64_t pageStart = uint64_t(p) << kPageShift;
        while (r < m && ranges[r].end <= pageStart) ++r;
        State().code.pageFirst[p] = r;
    }
    return true;
}

// A game refused as it loads: the reason goes to standard error, which says
// why a game did not start, and is shown as the fatal load error; then the
// program ends. False when a test hook lets the call return.
bool FatalOnLoad(const char* reason) {
    DebugConsole->Failure("%s\n", reason);
    char text[1100];
    snprintf(text, sizeof text, "Error on load\n%s\n", reason);
    Code_Error_Show(text, true);
    Code_Exit(1);
    return false;
}

bool FatalUnbound(const char* kind, const char* name) {
    char reason[1024];
    snprintf(reason, sizeof reason, "Unable to find %s %s", kind, name);
    return FatalOnLoad(reason);
}

// Code that could make the VM read its stack wrongly never runs: the game
// is refused as a game with a reference it cannot bind is.
bool FatalDamagedCode(const GameFile& file, uint32_t ref, const VMVerifyFailure& fault) {
    const char* name = nullptr;
    file.StringAt(ref, &name);
    char reason[1024];
    snprintf(reason, sizeof reason, "The code of %s is damaged: %s at byte %d", name ? name : "?", fault.reason,
             fault.offset);
    return FatalOnLoad(reason);
}

// Every entry's bytecode checked before any of it can run. Each check
// reads only its own entry's bytes, so a large game's are shared out among
// a few threads, taking entries in runs from a common counter; the fault
// told is the one of the first entry at fault, whatever thread found it.
bool VerifyAllCode(const GameFile& file) {
    struct Piece {
        uint32_t ref, start, length;
    };
    std::vector<Piece> pieces;
    pieces.reserve(State().code.count);
    for (uint32_t i = 0; i < State().code.count; ++i) {
        const uint32_t ref = file.ListEntry(State().code.listOffset, i);
        uint32_t start, length;
        if (ref != 0 && EntryBytecode(file, ref, &start, &length)) pieces.push_back(Piece{ref, start, length});
    }
    constexpr uint64_t kSharedFrom = 4u << 20;  // bytes of code worth threads of their own
    constexpr size_t kRun = 64;
    const size_t threads =
        State().code.bytecodeBytes < kSharedFrom ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::atomic<size_t> next{0};
    struct Found {
        size_t piece = SIZE_MAX;
        VMVerifyFailure fault{};
    };
    std::vector<Found> found(threads);
    const uint8_t* const data = file.Data();
    auto work = [&](Found* mine) {
        for (size_t from; (from = next.fetch_add(kRun)) < pieces.size();) {
            for (size_t p = from; p < std::min(from + kRun, pieces.size()) && p < mine->piece; ++p) {
                VMVerifyFailure fault;
                if (!VM_VerifyCode(data + pieces[p].start, int32_t(pieces[p].length), &fault)) *mine = Found{p, fault};
            }
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work, &found[t]);
        } catch (...) {
            break;  // fewer threads: the rest is this one's
        }
    }
    work(&found[0]);
    for (std::thread& h : helpers) h.join();
    const Found* first = &found[0];
    for (const Found& f : found)
        if (f.piece < first->piece) first = &f;
    return first->piece == SIZE_MAX || FatalDamagedCode(file, pieces[first->piece].ref, first->fault);
}

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// A chain being walked: its name, the id its operands get, the steps left.
struct Chain {
    const char* name;
    uint32_t id;
    uint32_t count;
    uint32_t step;
    int64_t at;
    // The range of the last occurrence: steps that stay inside it need no
    // lookup.
    int64_t rangeStart;
    int64_t rangeLast;  // the last offset an occurrence may have in it
};

// Chains walked side by side: each step is a cache miss (occurrences lie far
// apart), so many chains in flight, each prefetching its next step a round
// ahead, let the misses overlap.
constexpr int kChainSlots = 64;

// Walks the 12-byte reference entries of a "VARI" or "FUNC" body, a window
// of chains one step each in turn; a finished chain's slot takes the next
// entry, so names resolve in entry order. resolve gives a name's id (false:
// the load ends); accept says whether the instruction word may carry this
// kind of reference; bind gives the new operand and the distance to the next
// occurrence.
template <typename Resolve, typename Accept, typename Bind>
bool BindChunk(const GameFile& file, const GameChunk& chunk, const char* kind, Resolve resolve, Accept accept,
               Bind bind) {
    uint8_t* const data = file.Data();
    const uint32_t size = file.Size();
    const uint64_t maxCount = State().code.bytecodeBytes / 8;
    const uint32_t entries = chunk.bodyLength / 12;
    uint32_t e = 0;
    // Next entry with occurrences into c; 0 when none is left, -1 on error.
    auto take = [&](Chain& c) -> int {
        for (; e < entries; ++e) {
            const uint32_t at = chunk.bodyOffset + e * 12;
            uint32_t first = 0;
            c = Chain{nullptr, 0, 0, 0, 0, 0, -1};
            if (!file.StringAt(at, &c.name) || c.name == nullptr) {
                DebugConsole->Failure("%s reference %u has no name\n", kind, e);
                return -1;
            }
            file.U32(at + 4, &c.count);
            file.U32(at + 8, &first);
            c.at = first;
            if (!resolve(c.name, &c.id)) return -1;
            if (c.count > maxCount) {
                DebugConsole->Failure("%s %s: %u occurrences are more than the bytecode holds\n", kind, c.name,
                                      c.count);
                return -1;
            }
            if (c.count == 0) continue;
            if (first < size) __builtin_prefetch(data + first, 1);
            ++e;
            return 1;
        }
        return 0;
    };
    Chain slots[kChainSlots];
    int n = 0;
    while (n < kChainSlots) {
        const int got = take(slots[n]);
        if (got < 0) return false;
        if (got == 0) break;
        ++n;
    }
    while (n > 0) {
        for (int i = 0; i < n;) {
            Chain& c = slots[i];
            const int64_t at = c.at;
            if (at < c.rangeStart || at > c.rangeLast) {
                const GameCodeRange* range = at < 0 || at > 0xFFFFFFF7 ? nullptr : InBytecode(static_cast<uint32_t>(at), 8);
                // The ranges came from the first pass's file; a second pass
                // over a shorter one must not reach past it.
                if (range == nullptr || range->end > size) {
                    DebugConsole->Failure("%s %s: occurrence %u at %lld lies outside the bytecode\n", kind, c.name,
                                          c.step, static_cast<long long>(at));
                    return false;
                }
                c.rangeStart = range->start;
                c.rangeLast = static_cast<int64_t>(range->end) - 8;
            }
            // Inside a bytecode range, so inside the file.
            uint8_t* p = data + at;
            if (!accept(Load32(p))) {
                DebugConsole->Failure("%s %s: occurrence %u at %lld is not a reference\n", kind, c.name, c.step,
                                      static_cast<long long>(at));
                return false;
            }
            int32_t distance;
            Store32(p + 4, bind(Load32(p + 4), c.id, &distance));
            const int64_t next = at + distance;
            c.at = next;
            if (++c.step < c.count) {
                if (static_cast<uint64_t>(next) < size) __builtin_prefetch(data + next, 1);
                ++i;
                continue;
            }
            const int got = take(c);
            if (got < 0) return false;
            if (got == 0) {
                // The last slot moves here and is walked in this round.
                c = slots[--n];
            } else {
                ++i;
            }
        }
    }
    return true;
}

bool OneWordOperand(uint32_t word) { return VM_HasOperand(VM_Op(word)) && VM_OperandSize(VM_Type1(word)) == 4; }

}  // namespace

bool Code_Load(const GameFile& file, const GameChunk& chunk) {
    State().code.listOffset = chunk.bodyOffset;
    State().code.count = 0;
    uint32_t count;
    if (!file.List(chunk.bodyOffset, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t ref = file.ListEntry(chunk.bodyOffset, i);
        if (ref == 0) continue;
        const char* name;
        uint32_t start, length;
        if (!file.StringAt(ref, &name) || !EntryBytecode(file, ref, &start, &length)) {
            return Fail("code entry %u at %u lies outside the file\n", i, ref);
        }
    }
    State().code.count = count;
    return BuildRanges(file);
}

bool Code_LoadStrings(const GameFile& file, const GameChunk& chunk) {
    uint32_t count;
    if (!file.List(chunk.bodyOffset, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t ref = file.ListEntry(chunk.bodyOffset, i);
        const char* text;
        if (ref != 0 && (ref > 0xFFFFFFFBu || !file.String(ref + 4, &text))) {
            return Fail("string %u at %u lies outside the file\n", i, ref);
        }
    }
    State().strings = {chunk.bodyOffset, count};
    return true;
}

bool VARI_Load(const GameFile& file, const GameChunk& chunk) {
    auto resolve = [](const char* name, uint32_t* id) {
        const int32_t v = Code_Variable_Lookup(name);
        if (v < 0) return FatalUnbound("variable", name);
        *id = static_cast<uint32_t>(v);
        return true;
    };
    auto accept = [](uint32_t w) { return OneWordOperand(w) && VM_Type1(w) == VMT_VAR; };
    auto bind = [](uint32_t w, uint32_t id, int32_t* distance) {
        // The low 29 bits are a signed distance; the top three the reference kind.
        *distance = static_cast<int32_t>(w << 3) >> 3;
        return (w & ~VM_VAR_ID_MASK) | (id & VM_VAR_ID_MASK);
    };
    if (!BindChunk(file, chunk, "variable", resolve, accept, bind)) return false;
    State().vari = {chunk.bodyOffset, chunk.bodyLength / 4};
    return true;
}

bool FUNC_Load(const GameFile& file, const GameChunk& chunk) {
    auto resolve = [](const char* name, uint32_t* id) {
        int32_t f = -1;
        if (!Code_Function_Find(name, &f) || f < 0) return FatalUnbound("function", name);
        *id = static_cast<uint32_t>(f);
        return true;
    };
    auto accept = [](uint32_t w) { return VM_Op(w) == OP_CALL && OneWordOperand(w); };
    auto bind = [](uint32_t w, uint32_t id, int32_t* distance) {
        *distance = static_cast<int32_t>(w);
        return id;
    };
    return BindChunk(file, chunk, "function", resolve, accept, bind);
}

namespace {

// strings: the string list's references (count of them, checked by
// Code_LoadStrings to lie inside the file).
bool ResolveStringsInEntry(uint8_t* code, uint32_t index, uint32_t length, const uint8_t* strings, uint32_t count) {
    uint32_t p = 0;
    // While 12 bytes are left the word and the largest operand fit.
    while (length - p >= 12) {
        const uint32_t w = Load32(code + p);
        // Branches, not arithmetic, pick the step (the sizes of
        // VM_OperandSize): predicted, they let the walk run ahead of the
        // loads instead of waiting on each word.
        if (!VM_HasOperand(VM_Op(w))) {
            p += 4;
            continue;
        }
        switch (VM_Type1(w)) {
            case VMT_STRING: {
                const uint32_t i = Load32(code + p + 4);
                const uint32_t ref = i < count ? Load32(strings + size_t(i) * 4) : 0;
                if (ref == 0) return Fail("code entry %u: string index %u out of range\n", index, i);
                Store32(code + p + 4, ref + 4);
                p += 8;
                break;
            }
            case VMT_DOUBLE:
            case VMT_LONG: p += 12; break;
            case VMT_FLOAT:
            case VMT_INT:
            case VMT_BOOL:
            case VMT_VAR: p += 8; break;
            default: p += 4; break;
        }
    }
    while (p < length) {
        if (length - p < 4) return Fail("code entry %u: instruction at %u runs past its bytecode\n", index, p);
        const uint32_t w = Load32(code + p);
        const uint32_t operand = VM_HasOperand(VM_Op(w)) ? static_cast<uint32_t>(VM_OperandSize(VM_TypeByte(w))) : 0;
        if (operand > length - p - 4) return Fail("code entry %u: operand at %u runs past its bytecode\n", index, p);
        if (operand != 0 && VM_Type1(w) == VMT_STRING) {
            const uint32_t i = Load32(code + p + 4);
            const uint32_t ref = i < count ? Load32(strings + size_t(i) * 4) : 0;
            if (ref == 0) return Fail("code entry %u: string index %u out of range\n", index, i);
            Store32(code + p + 4, ref + 4);
        }
        p += 4 + operand;
    }
    return true;
}

}  // namespace

bool Code_ResolveStrings(const GameFile& file, const GameChunk&) {
    const uint8_t* strings = State().strings.count ? file.Bytes(State().strings.offset + 4, State().strings.count * 4) : nullptr;
    const uint32_t count = strings ? State().strings.count : 0;
    for (uint32_t i = 0; i < State().code.count; ++i) {
        const uint32_t ref = file.ListEntry(State().code.listOffset, i);
        uint32_t start, length;
        if (ref == 0) continue;
        if (!EntryBytecode(file, ref, &start, &length)) return Fail("code entry %u at %u lies outside the file\n", i, ref);
        if (!ResolveStringsInEntry(file.Data() + start, i, length, strings, count)) return false;
    }
    return VerifyAllCode(file);
}

// ---- debug information ---------------------------------------------------------

namespace {

bool CheckLineTables(const GameFile& file, uint32_t list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t ref = file.ListEntry(list, i);
        uint32_t n;
        if (ref == 0) continue;
        if (!file.U32(ref, &n) || n > (file.Size() - ref - 4) / 8) return Fail("debug line table %u at %u is damaged\n", i, ref);
    }
    return true;
}

bool CheckSources(const GameFile& file, uint32_t list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t ref = file.ListEntry(list, i);
        const char* text;
        if (ref != 0 && !file.StringAt(ref, &text)) return Fail("debug source %u at %u is damaged\n", i, ref);
    }
    return true;
}

// The files and lines the debug file gives the game's code, for the error
// reports; a damaged map is left out and nothing else changes.
void LoadPlaces(const uint8_t* data, uint32_t size) {
    DebugMap map;
    if (!map.Read(data, size)) {
        DebugConsole->Output("debug file: its map of code to files is damaged and left out\n");
        return;
    }
    DebugMapPlace place;
    for (int32_t i = 0; i < map.Count(); ++i)
        if (map.Place(i, &place)) Code_ErrorPlace_Set(place.name, place.file, place.firstLine);
}

}  // namespace

bool DebugInfo_Load(uint8_t* data, uint32_t size) {
    State().debug = GameFile();
    State().debugLines = {};
    State().debugSources = {};
    Code_ErrorPlace_Clear();
    const GameFile file(data, size);
    GameListRef lines, sources;
    const bool walked = GameData_WalkChunks(file, "debug file", [&](const GameChunk& chunk) {
        char text[5];
        GameData_TagText(chunk.tag, text);
        DebugConsole->Output("Process Chunk: %s   %d\n", text, static_cast<int32_t>(chunk.bodyLength));
        if (chunk.bodyLength == 0) return true;
        const bool isLines = chunk.tag == GameData_Tag("DBGI");
        const bool isSources = chunk.tag == GameData_Tag("SCPT");
        if (!isLines && !isSources && chunk.tag != GameData_Tag("STRG")) return true;
        if (!GameData_CheckList(file, chunk)) return false;
        uint32_t count = 0;
        file.List(chunk.bodyOffset, &count);
        if (isLines) {
            if (!CheckLineTables(file, chunk.bodyOffset, count)) return false;
            lines = {chunk.bodyOffset, count};
        } else if (isSources) {
            if (!CheckSources(file, chunk.bodyOffset, count)) return false;
            sources = {chunk.bodyOffset, count};
        }
        return true;
    });
    if (!walked) return false;
    State().debug = file;
    State().debugLines = lines;
    State().debugSources = sources;
    LoadPlaces(data, size);
    return true;
}

// ---- tables ------------------------------------------------------------------

int32_t Code_TableCount() { return static_cast<int32_t>(State().code.count); }

bool Code_TableEntry(int32_t index, const char** name, uint8_t** bytecode, int32_t* length) {
    const GameFile& file = GameData_File();
    if (index < 0 || static_cast<uint32_t>(index) >= State().code.count) return false;
    const uint32_t ref = file.ListEntry(State().code.listOffset, static_cast<uint32_t>(index));
    uint32_t start, size;
    if (ref == 0 || !EntryBytecode(file, ref, &start, &size) || !file.StringAt(ref, name)) return false;
    *bytecode = file.MutableBytes(start, size);
    *length = static_cast<int32_t>(size);
    return *bytecode != nullptr && *length >= 0;
}

CCode* Code_FromGameCode(int32_t index, bool expression) {
    const char* name = nullptr;
    uint8_t* bytecode = nullptr;
    int32_t length = -1;
    if (!Code_TableEntry(index, &name, &bytecode, &length)) return CCode::FromGameCode(index, expression, nullptr, nullptr, -1);
    const char* source = "";
    uint8_t* lines = nullptr;
    uint32_t lineCount = 0;
    const uint32_t n = static_cast<uint32_t>(index);
    if (n < State().debugSources.count) {
        const uint32_t ref = State().debug.ListEntry(State().debugSources.offset, n);
        const char* text = nullptr;
        if (ref != 0 && State().debug.StringAt(ref, &text) && text != nullptr) source = text;
    }
    if (n < State().debugLines.count) {
        const uint32_t ref = State().debug.ListEntry(State().debugLines.offset, n);
        if (ref != 0 && State().debug.U32(ref, &lineCount)) lines = State().debug.MutableBytes(ref + 4, lineCount * 8);
        if (lines == nullptr) lineCount = 0;
    }
    return CCode::FromGameCode(index, expression, name, bytecode, length, source, lines,
                               static_cast<int32_t>(lineCount));
}

int32_t Code_StringCount() { return static_cast<int32_t>(State().strings.count); }

uint32_t Code_StringIdentity(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= State().strings.count) return 0;
    const uint32_t ref = GameData_File().ListEntry(State().strings.offset, static_cast<uint32_t>(index));
    return ref == 0 ? 0 : ref + 4;
}

const char* Code_StringText(int32_t index) {
    const uint32_t identity = Code_StringIdentity(index);
    const char* text = nullptr;
    // Every entry was checked to be a terminated text when the table was read.
    if (identity == 0 || !GameData_File().String(identity, &text) || text == nullptr) return "";
    return text;
}

uint32_t Code_StringTableAddress() { return State().strings.count ? State().strings.offset : 0; }

void Code_RefsReset() {
    MEM_FREE(State().code.ranges);
    MEM_FREE(State().code.pageFirst);
    State().code = GameCodeTable{};
    State().strings = {};
    State().vari = {};
    State().debug = GameFile();
    State().debugLines = {};
    State().debugSources = {};
    Code_ErrorPlace_Clear();
}
