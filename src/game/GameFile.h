// The view of the loaded game file every reader goes through.
#pragma once

#include <cstdint>

// Bounds-checked view of the loaded file. Offsets count from the file's
// first byte; 0 as a reference means none. Every accessor answers false /
// null when what it would read does not lie wholly inside the file.
class GameFile {
public:
    constexpr GameFile() = default;
    constexpr GameFile(uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}

    uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }
    bool Contains(uint32_t offset, uint32_t length) const {
        return offset <= m_size && length <= m_size - offset;
    }
    bool ContainsPointer(const void* p) const {
        auto* b = static_cast<const uint8_t*>(p);
        return m_data != nullptr && b >= m_data && b < m_data + m_size;
    }

    bool U32(uint32_t offset, uint32_t* out) const;
    bool I32(uint32_t offset, int32_t* out) const;
    bool F32(uint32_t offset, float* out) const;
    bool F64(uint32_t offset, double* out) const;
    // Pointer to length bytes at offset, or null.
    const uint8_t* Bytes(uint32_t offset, uint32_t length) const;
    uint8_t* MutableBytes(uint32_t offset, uint32_t length) const;
    // A reference whose target must hold at least minBytes; a 0 reference
    // is valid and gives *target = null.
    bool Ref(uint32_t refOffset, uint32_t minBytes, const uint8_t** target, uint32_t* targetOffset = nullptr) const;
    // A string reference: the offset of the characters of a string entry
    // {length, characters, NUL}; checks the length word and the terminator.
    // 0 gives null (valid); a bad reference gives false.
    bool String(uint32_t stringRef, const char** out) const;
    // The string referenced by the word at refOffset.
    bool StringAt(uint32_t refOffset, const char** out) const;
    // A list at offset: count and count references after it, all inside the
    // file and the count no larger than the bytes after it allow.
    bool List(uint32_t offset, uint32_t* count) const;
    // Entry i of a checked list (0 for an empty slot).
    uint32_t ListEntry(uint32_t listOffset, uint32_t index) const;

    bool operator==(const GameFile&) const = default;

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
};
