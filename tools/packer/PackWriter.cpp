// Byte builder for game files; see PackWriter.h.
#include "PackWriter.h"

#include <cstring>
#include <stdexcept>

// Builds a game file by appending little-endian values to one byte vector that already starts with
// the 8-byte FORM header, so a position is also a file offset. A reference goes out as a zero word
// plus a fixup, which lets it come before the thing it names. Finish writes the string table,
// fills the fixups in and moves the bytes out, so it has to be the last call.
void PackWriter::U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
}

void PackWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i)));
}

void PackWriter::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void PackWriter::Bytes(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    m_data.insert(m_data.end(), b, b + n);
}

void PackWriter::PatchU32(uint32_t at, uint32_t v) {
    // Overwrites without growing the vector: the four bytes must already be written.
    for (int i = 0; i < 4; ++i) m_data[at + i] = uint8_t(v >> (8 * i));
}

uint32_t PackWriter::WordAt(uint32_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(m_data.at(at + i)) << (8 * i);
    return v;
}

PackWriter::Label PackWriter::NewLabel() {
    m_labels.push_back(-1);
    return Label(m_labels.size() - 1);
}

// Placing a label again moves it for all its references, since they are resolved in Finish.
void PackWriter::Place(Label l) { m_labels.at(size_t(l)) = Pos(); }

void PackWriter::Ref(Label l) {
    m_fixups.push_back({Pos(), l, 0});
    U32(0);
}

const PackWriter::Pooled& PackWriter::Pool(const std::string& text) {
    auto it = m_strings.find(text);
    if (it == m_strings.end()) {
        it = m_strings.emplace(text, Pooled{NewLabel(), uint32_t(m_stringOrder.size())}).first;
        // Pointers to map keys stay valid while the map grows, so the order list can hold them.
        m_stringOrder.push_back(&it->first);
    }
    return it->second;
}

void PackWriter::StringRef(const std::string& text) {
    // The reference names the characters, past the entry's length word.
    m_fixups.push_back({Pos(), Pool(text).label, 4});
    U32(0);
}

uint32_t PackWriter::StringIndex(const std::string& text) { return Pool(text).index; }

void PackWriter::BeginChunk(const char* tag) {
    // One start is remembered, so chunks cannot nest.
    m_chunkStart = Pos();
    Bytes(tag, 4);
    U32(0);
}

// The length leaves out the tag and the length word, hence the 8.
void PackWriter::EndChunk() { PatchU32(m_chunkStart + 4, Pos() - m_chunkStart - 8); }

std::vector<uint8_t> PackWriter::Finish() {
    BeginChunk("STRG");
    U32(uint32_t(m_stringOrder.size()));
    for (const std::string* s : m_stringOrder) Ref(m_strings.at(*s).label);
    for (const std::string* s : m_stringOrder) {
        Place(m_strings.at(*s).label);
        U32(uint32_t(s->size()));
        Bytes(s->data(), s->size());
        U8(0);
    }
    EndChunk();
    for (const Fixup& f : m_fixups) {
        int64_t at = m_labels.at(size_t(f.label));
        if (at < 0) throw std::logic_error("packer: reference to an unplaced label");
        PatchU32(f.at, uint32_t(at) + f.addend);
    }
    if (m_data.size() > 0xFFFFFFF0u) throw std::runtime_error("game file larger than 4 GB");
    PatchU32(4, uint32_t(m_data.size() - 8));
    return std::move(m_data);
}
