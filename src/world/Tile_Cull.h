// Which tiles a drawn rectangle may meet, without a look at every tile each
// frame: the room's tiles filed in square buckets of the room, built again
// only after the tiles changed. And the tile side of the room's depth merge,
// which walks only the tiles so found.
#pragma once

#include "graphics/Graphics_View.h"
#include "world/Tile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct CGameRoom;

class TileBuckets {
public:
    // Files tiles[0 .. count - 1].
    void Build(const SRoomTile* tiles, int32_t count);
    // Every tile whose area may meet the rectangle (edges included), by
    // ascending index; a superset of those that do.
    void Query(const GRDrawRegion& region, std::vector<int32_t>* out) const;
    void Free();

private:
    double m_left = 0, m_top = 0;  // where bucket (0, 0) starts
    double m_size = 1;             // bucket side in room pixels
    int32_t m_columns = 0, m_rows = 0;
    int32_t m_count = 0;              // tiles filed
    std::vector<int32_t> m_starts;    // bucket b holds m_items[m_starts[b] .. m_starts[b + 1])
    std::vector<int32_t> m_items;
    std::vector<int32_t> m_everywhere;  // tiles too large or too far out to file: always candidates
};

// The tile side of one depth merge (Room_Draw.cpp): it hands out, by
// ascending index, the visible tiles the index found for the region. The
// room tells the walk before any of its tiles changes (CGameRoom::
// TilesWillChange); from then on the walk steps through every visible tile
// from where a walk over all of them would stand, so a Draw event that
// changes tiles sees the order it always had.
class TileWalk {
public:
    TileWalk(CGameRoom* room, const GRDrawRegion& region);
    ~TileWalk();
    TileWalk(const TileWalk&) = delete;
    TileWalk& operator=(const TileWalk&) = delete;

    // The tile to merge next, or -1 when none is left.
    int32_t Current();
    // An instance or particle systems of this depth are drawn before the
    // current tile.
    void ItemDrawn(float depth);
    // The current tile was drawn.
    void TileDrawn(int32_t index);
    // The room's tiles are about to change.
    void Freeze();

    TileWalk* outer;  // the walk this one runs inside (a redraw from a Draw event)

private:
    CGameRoom* m_room;
    std::vector<int32_t> m_candidates;
    size_t m_next = 0;
    bool m_plain = false;
    int32_t m_plainAt = 0;
    int32_t m_lastDrawn = -1;
    float m_passDepth;  // least depth of the items drawn since the last tile
};
