// The chunk layout of a game or debug file: an 8-byte container header, then
// chunks of a tag word, a body-length word and the body, end to end. The one
// walk over it serves the loader's passes, the debug-file reader and the
// packer's dump; it needs nothing of the engine, so tools include it too.
#pragma once

#include <cstddef>
#include <cstdint>

enum class GameChunkWalkEnd {
    Done,           // every chunk visited
    Stopped,        // a visit answered false
    HeaderPastEnd,  // the chunk's tag and length words do not fit
    BodyPastEnd,    // its body runs past the end
};
struct GameChunkWalkResult {
    GameChunkWalkEnd end;
    uint64_t at;  // where the chunk it ended at starts
    uint32_t tag;
    uint32_t length;
};

// The chunk starting at `at`: Done with its tag and length when all of it
// lies inside the size bytes.
inline GameChunkWalkResult GameChunk_At(const uint8_t* data, uint64_t size, uint64_t at) {
    GameChunkWalkResult r{GameChunkWalkEnd::HeaderPastEnd, at, 0, 0};
    if (at > size || size - at < 8) return r;
    const uint8_t* p = data + at;
    r.tag = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    r.length = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    r.end = r.length > size - at - 8 ? GameChunkWalkEnd::BodyPastEnd : GameChunkWalkEnd::Done;
    return r;
}

// Hands each chunk after the container header to
// visit(tag, bodyOffset, bodyLength) in file order, until one runs past the
// end or a visit answers false.
template <class Visit>
GameChunkWalkResult GameChunk_Walk(const uint8_t* data, uint64_t size, Visit&& visit) {
    for (uint64_t at = 8; at < size;) {
        const GameChunkWalkResult chunk = GameChunk_At(data, size, at);
        if (chunk.end != GameChunkWalkEnd::Done) return chunk;
        if (!visit(chunk.tag, at + 8, chunk.length)) return {GameChunkWalkEnd::Stopped, at, chunk.tag, chunk.length};
        at += 8 + uint64_t{chunk.length};
    }
    return {GameChunkWalkEnd::Done, size, 0, 0};
}
