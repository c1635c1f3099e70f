// Reading the debug file's map of code to files, and lines of compiled code
// as the VM and the error reports count them.
#include "game/DebugMap.h"

#include "base/Crc32.h"
#include "script/VMBuffer.h"
#include "script/VM_Format.h"

#include <cstring>
#include <vector>

namespace {

// Both sizes are what one list entry must occupy: three words of 4 bytes for a place, two for a
// check. Place and CodeCheck read at the same offsets, so a change of layout has to reach them
// too.
constexpr uint32_t kPlaceBytes = 12;  // name, file, first line
constexpr uint32_t kCheckBytes = 8;   // length, digest

// Passes a list when each used slot holds a whole record with two readable strings. Reference 0
// marks an empty slot and is accepted, so an index keeps its meaning even where the packer had
// nothing to write.
bool CheckPlaces(const GameFile& file, uint32_t list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t ref = file.ListEntry(list, i);
        const char* name;
        const char* path;
        int32_t line;
        if (ref == 0) continue;
        if (!file.Contains(ref, kPlaceBytes) || !file.StringAt(ref, &name) || !file.StringAt(ref + 4, &path) ||
            !file.I32(ref + 8, &line))
            return false;
    }
    return true;
}

// A source entry has no record around it: the reference itself leads to the text, so the string
// check is the whole test.
bool CheckSources(const GameFile& file, uint32_t list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t ref = file.ListEntry(list, i);
        const char* text;
        if (ref != 0 && !file.StringAt(ref, &text)) return false;
    }
    return true;
}

// A line table is a count word followed by that many 8-byte entries.
bool CheckLines(const GameFile& file, uint32_t list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t ref = file.ListEntry(list, i);
        uint32_t n;
        if (ref == 0) continue;
        // Dividing the room left, instead of multiplying n, keeps a huge count from wrapping past
        // the test. In a file of 100 bytes with the table at 20, (100 - 20 - 4) / 8 allows 9
        // entries. Lines relies on this bound when it computes n * 8.
        if (!file.U32(ref, &n) || n > (file.Size() - ref - 4) / 8) return false;
    }
    return true;
}

bool CheckChecks(const GameFile& file, uint32_t list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t ref = file.ListEntry(list, i);
        if (ref != 0 && !file.Contains(ref, kCheckBytes)) return false;
    }
    return true;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Assembles the word from single bytes, lowest first, so the bytecode needs no alignment and the
// result does not depend on the machine.
uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

// Starts from an empty map and fills only local lists while the chunks are walked. The members are
// set after the whole walk has succeeded, so a failure part way leaves the map empty and not half
// filled.
bool DebugMap::Read(const uint8_t* data, uint32_t size) {
    *this = DebugMap();
    // Read only: the file's words are never written through this view.
    const GameFile file(const_cast<uint8_t*>(data), size);
    List places, sources, lines, checks;
    const bool walked = GameData_WalkChunks(file, "debug file", [&](const GameChunk& chunk) {
        const bool isPlaces = chunk.tag == kDebugMapTag;
        const bool isSources = chunk.tag == GameData_Tag("SCPT");
        const bool isLines = chunk.tag == GameData_Tag("DBGI");
        const bool isChecks = chunk.tag == kDebugCheckTag;
        // Chunks of no interest and empty bodies return true so that the walk goes on; their lists
        // stay at count 0, which the lookups treat as out of range.
        if (chunk.bodyLength == 0 || (!isPlaces && !isSources && !isLines && !isChecks)) return true;
        uint32_t count = 0;
        if (!GameData_CheckList(file, chunk) || !file.List(chunk.bodyOffset, &count)) return false;
        const List list{chunk.bodyOffset, count};
        // If a tag occurs twice, the later chunk's list replaces the earlier one.
        if (isPlaces) places = list;
        if (isSources) sources = list;
        if (isLines) lines = list;
        if (isChecks) checks = list;
        if (isPlaces) return CheckPlaces(file, list.offset, count);
        if (isSources) return CheckSources(file, list.offset, count);
        if (isChecks) return CheckChecks(file, list.offset, count);
        return CheckLines(file, list.offset, count);
    });
    if (!walked) return false;
    m_file = file;
    m_places = places;
    m_sources = sources;
    m_lines = lines;
    m_checks = checks;
    return true;
}

// Writes to out only on success, so a caller looping over the map, as Find does, must test the
// result before it reads the place.
bool DebugMap::Place(int32_t index, DebugMapPlace* out) const {
    if (index < 0 || static_cast<uint32_t>(index) >= m_places.count) return false;
    const uint32_t ref = m_file.ListEntry(m_places.offset, static_cast<uint32_t>(index));
    const char* name = nullptr;
    const char* file = nullptr;
    int32_t line = 0;
    // Every entry was checked when the map was read.
    if (ref == 0 || !m_file.StringAt(ref, &name) || !m_file.StringAt(ref + 4, &file) || !m_file.I32(ref + 8, &line))
        return false;
    *out = {OrEmpty(name), OrEmpty(file), line};
    return true;
}

// A linear search in index order that passes over empty slots; of several entries with the same
// name the lowest index wins.
int32_t DebugMap::Find(const char* name) const {
    if (name == nullptr) return -1;
    DebugMapPlace place;
    for (int32_t i = 0; i < Count(); ++i)
        if (Place(i, &place) && strcmp(place.name, name) == 0) return i;
    return -1;
}

const char* DebugMap::Source(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= m_sources.count) return "";
    const char* text = nullptr;
    const uint32_t ref = m_file.ListEntry(m_sources.offset, static_cast<uint32_t>(index));
    if (ref == 0 || !m_file.StringAt(ref, &text)) return "";
    return OrEmpty(text);
}

// The result points into the debug file's own bytes and lives as long as they do. A table with
// zero entries is reported like a missing one: null and a count of 0.
const VMLineEntry* DebugMap::Lines(int32_t index, int32_t* count) const {
    *count = 0;
    if (index < 0 || static_cast<uint32_t>(index) >= m_lines.count) return nullptr;
    const uint32_t ref = m_file.ListEntry(m_lines.offset, static_cast<uint32_t>(index));
    uint32_t n = 0;
    if (ref == 0 || !m_file.U32(ref, &n) || n == 0) return nullptr;
    const uint8_t* bytes = m_file.Bytes(ref + 4, n * 8);
    if (bytes == nullptr) return nullptr;
    *count = static_cast<int32_t>(n);
    return reinterpret_cast<const VMLineEntry*>(bytes);
}

bool DebugMap::FileLine(int32_t index, int32_t pc, const char** file, int32_t* line) const {
    DebugMapPlace place;
    int32_t count = 0;
    const VMLineEntry* entries = Lines(index, &count);
    if (!Place(index, &place) || entries == nullptr) return false;
    // The VM's own lookup over the same bytes; the buffer does not own them.
    const VMBuffer table(reinterpret_cast<uint8_t*>(const_cast<VMLineEntry*>(entries)), count * 8, false);
    const int32_t codeLine = VM_LineNumber(VM_LineTableFind(&table, pc), Source(index));
    if (codeLine < 0) return false;
    *file = place.file;
    *line = place.firstLine + codeLine;
    return true;
}

bool DebugMap::FindLine(const char* file, int32_t line, int32_t* index, int32_t* offset) const {
    if (file == nullptr) return false;
    DebugMapPlace place;
    for (int32_t i = 0; i < Count(); ++i) {
        // Code that begins below the wanted line cannot contain it. The test also means that a
        // negative line number from the VM can never match further down, since the sum would be
        // less than firstLine.
        if (!Place(i, &place) || strcmp(place.file, file) != 0 || line < place.firstLine) continue;
        int32_t count = 0;
        const VMLineEntry* entries = Lines(i, &count);
        const char* source = Source(i);
        for (int32_t k = 0; k < count; ++k) {
            const VMLineEntry entry = entries[k];
            // The offset returned lies one word back, so an entry below 4 has no instruction word
            // before it.
            if (entry.codeOffset < 4) continue;
            if (place.firstLine + VM_LineNumber(&entry, source) != line) continue;
            // An entry starts after the first word of its statement: the VM
            // looks lines up with the offset past the running instruction.
            *index = i;
            *offset = entry.codeOffset - 4;
            return true;
        }
    }
    return false;
}

bool DebugMap::CodeCheck(int32_t index, uint32_t* length, uint32_t* digest) const {
    if (index < 0 || static_cast<uint32_t>(index) >= m_checks.count) return false;
    const uint32_t ref = m_file.ListEntry(m_checks.offset, static_cast<uint32_t>(index));
    // Every entry was checked when the map was read.
    return ref != 0 && m_file.U32(ref, length) && m_file.U32(ref + 4, digest);
}

// Walks the code instruction by instruction and gathers the bytes that stay the same before and
// after loading, then takes one CRC over them. A call with its operand (8 bytes) followed by a
// plain 4-byte instruction leaves 8 bytes in the sum: the two instruction words.
uint32_t DebugMap_CodeDigest(const uint8_t* bytecode, uint32_t size) {
    std::vector<uint8_t> kept;
    kept.reserve(size);
    uint32_t at = 0;
    while (size - at >= 4) {
        const uint32_t word = Word(bytecode + at);
        const uint32_t operand = VM_HasOperand(VM_Op(word)) ? uint32_t(VM_OperandSize(VM_TypeByte(word))) : 0u;
        // An operand that would run past the end is cut to what is left, so at never exceeds size
        // and the unsigned size - at cannot wrap. Each step is at least 4 bytes, which ends the
        // loop.
        const uint32_t whole = operand <= size - at - 4 ? 4 + operand : size - at;
        const bool bound = operand == 4 && (VM_Type1(word) == VMT_VAR || VM_Type1(word) == VMT_STRING ||
                                            VM_Op(word) == OP_CALL);
        kept.insert(kept.end(), bytecode + at, bytecode + at + (bound ? 4 : whole));
        at += whole;
    }
    // One to three bytes that form no whole word still count towards the digest.
    kept.insert(kept.end(), bytecode + at, bytecode + size);
    return Crc32_Buffer(kept.data(), kept.size());
}
