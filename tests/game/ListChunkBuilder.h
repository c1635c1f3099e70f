// Builds a resource chunk body in memory: an entry-offset list followed by
// the entries each test writes, the list patched last. Offset 0 of the file
// stays unused so that a reference of 0 keeps meaning "none".
#pragma once

#include "game/GameData.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct ByteBuilder {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
    uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }
    uint32_t U32(uint32_t v) {
        const uint32_t at = Here();
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return at;
    }
    uint32_t F32(float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        return U32(v);
    }
    // A length word, then the characters and their terminator; returns the
    // offset of the characters (what a string reference holds).
    uint32_t Str(const char* s) {
        U32(static_cast<uint32_t>(strlen(s)));
        const uint32_t at = Here();
        bytes.insert(bytes.end(), s, s + strlen(s) + 1);
        return at;
    }
    void Patch(uint32_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); }
    GameFile File() { return GameFile(bytes.data(), Here()); }
};

struct ListChunkBody {
    ByteBuilder f;
    uint32_t list = 0;
    uint32_t bodyEnd = 0;

    explicit ListChunkBody(uint32_t count) {
        list = f.U32(count);
        for (uint32_t i = 0; i < count; ++i) f.U32(0);
        bodyEnd = f.Here();
    }
    void Set(uint32_t i, uint32_t entry) { f.Patch(list + 4 + 4 * i, entry); }
    // The body ends after the list: entries lie outside the chunk, as the
    // readers allow.
    GameChunk Chunk(uint32_t tag) const { return GameChunk{tag, list, bodyEnd - list}; }
};
