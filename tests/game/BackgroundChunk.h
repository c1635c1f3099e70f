// A "BGND" chunk body built in memory, for the background table's tests and
// for those of what rooms take from it.
#pragma once

#include "ListChunkBuilder.h"

#include "game/GameData.h"

#include <cstdint>
#include <vector>

struct BgSpec {
    const char* name;
    uint32_t transparent, smooth, preload;
    int16_t width, height;  // 0 x 0: no texture-page entry
};

// A "BGND" body over the given backgrounds (null name: empty slot), each
// with its entry and texture-page entry after the list.
struct BgFile {
    ListChunkBody body;
    std::vector<uint32_t> entries, tpes;

    explicit BgFile(const std::vector<BgSpec>& specs) : body(uint32_t(specs.size())) {
        for (size_t i = 0; i < specs.size(); ++i) {
            const BgSpec& s = specs[i];
            entries.push_back(0);
            tpes.push_back(0);
            if (!s.name) continue;
            const uint32_t name = body.f.Str(s.name);
            while (body.f.Here() % 4) body.f.bytes.push_back(0);
            uint32_t tpe = 0;
            if (s.width || s.height) {
                tpe = body.f.Here();
                // Trimmed on the page: only the full size is the background's.
                const int16_t w = int16_t(s.width - 2), h = int16_t(s.height - 2);
                const int16_t v[11] = {3, 4, w, h, 1, 1, w, h, s.width, s.height, 0};
                const auto* b = reinterpret_cast<const uint8_t*>(v);
                body.f.bytes.insert(body.f.bytes.end(), b, b + sizeof v);
                body.f.U32(0);  // room for damage past the entry
            }
            const uint32_t entry = body.f.U32(name);
            for (uint32_t w : {s.transparent, s.smooth, s.preload, tpe}) body.f.U32(w);
            body.Set(uint32_t(i), entry);
            entries.back() = entry;
            tpes.back() = tpe;
        }
    }
    GameChunk Chunk() const { return body.Chunk(GameData_Tag("BGND")); }
    GameFile File() { return body.f.File(); }
};
