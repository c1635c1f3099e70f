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

// A sprite record of `frames` 16 x 16 frames with origin (4, 6), written
// after one page entry per frame (frame i at (16 i, 0) of texture page
// `page`); the entries' offsets go to *entries. Returns the record's offset.
inline uint32_t WriteTestSprite(ByteBuilder* file, int32_t page, int32_t frames, std::vector<uint32_t>* entries) {
    entries->clear();
    for (int32_t i = 0; i < frames; i++) {
        entries->push_back(file->Here());
        const int16_t v[11] = {int16_t(16 * i), 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)};
        for (int16_t x : v) {
            file->bytes.push_back(uint8_t(x));
            file->bytes.push_back(uint8_t(uint16_t(x) >> 8));
        }
    }
    while (file->Here() % 4) file->bytes.push_back(0);
    const uint32_t record = file->U32(0);
    // width, height, box l r b t, transparent, smooth, preload, mode, precise, origin
    for (int32_t v : {16, 16, 0, 15, 15, 0, 1, 0, 1, 0, 0, 4, 6}) file->U32(uint32_t(v));
    file->U32(uint32_t(frames));
    for (uint32_t t : *entries) file->U32(t);
    file->U32(0);  // no masks
    return record;
}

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
