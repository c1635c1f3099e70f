// Little-endian byte builder for game files: chunks, forward references by
// label and the pooled string table, all resolved when the file is finished.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PackWriter {
public:
    using Label = int32_t;

    uint32_t Pos() const { return uint32_t(m_data.size()); }
    void U8(uint8_t v) { m_data.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v);
    void Bytes(const void* p, size_t n);
    void Zeros(size_t n) { m_data.insert(m_data.end(), n, 0); }
    void PatchU32(uint32_t at, uint32_t v);
    uint32_t WordAt(uint32_t at) const;

    Label NewLabel();
    void Place(Label l);
    // A 32-bit reference to a label, filled in by Finish.
    void Ref(Label l);
    // A string reference: the characters of the text's pooled entry.
    void StringRef(const std::string& text);
    // The text's place in the string table (pooled like StringRef).
    uint32_t StringIndex(const std::string& text);

    // Chunk framing: tag, then a length patched by EndChunk.
    void BeginChunk(const char* tag);
    void EndChunk();

    // Writes the pooled strings as the "STRG" chunk, resolves every
    // reference and fixes the container's length word; the bytes are handed
    // over, and the writer is done.
    std::vector<uint8_t> Finish();

private:
    struct Fixup {
        uint32_t at;
        Label label;
        uint32_t addend;
    };
    std::vector<uint8_t> m_data{'F', 'O', 'R', 'M', 0, 0, 0, 0};
    std::vector<int64_t> m_labels;  // -1 until placed
    std::vector<Fixup> m_fixups;
    struct Pooled {
        Label label;
        uint32_t index;
    };
    const Pooled& Pool(const std::string& text);
    std::map<std::string, Pooled> m_strings;
    std::vector<const std::string*> m_stringOrder;  // the keys of m_strings, in order
    uint32_t m_chunkStart = 0;
};
