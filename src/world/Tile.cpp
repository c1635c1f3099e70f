// The tile operations of a room: the tile array kept in descending depth
// order, searches by id and position, and layer operations by exact depth.
#include "base/MemoryManager.h"
#include "world/Room.h"

namespace {

constexpr int32_t kTileFirstCapacity = 10;

float Right(const SRoomTile& t) { return t.x + static_cast<float>(t.width) * t.xscale; }
float Bottom(const SRoomTile& t) { return t.y + static_cast<float>(t.height) * t.yscale; }

// Left and top edges inside, right and bottom outside.
bool ContainsHalfOpen(const SRoomTile& t, float x, float y) {
    // A shared border belongs to one tile only: with unscaled tiles 32 wide at x 0 and 32, the
    // point x = 32 lies in the second.
    return x >= t.x && x < Right(t) && y >= t.y && y < Bottom(t);
}

}  // namespace

// Keeps the record's own id and leaves the depth order to SortTiles. tile must not refer into this
// room's array, which may move when it grows.
int32_t CGameRoom::AppendTile(const SRoomTile& tile) {
    TilesWillChange(true);
    if (tileCount == tileCapacity) {
        // Doubling: growing by a fixed step copies the array once per step,
        // quadratic work for a room filled by script.
        const int32_t capacity = tileCapacity < kTileFirstCapacity ? kTileFirstCapacity : tileCapacity * 2;
        MEM_SETLENGTH(&tiles, sizeof(SRoomTile) * size_t(capacity));
        tileCapacity = capacity;
    }
    tiles[tileCount] = tile;
    return tileCount++;
}

int32_t CGameRoom::AddTile(const SRoomTile& tile) {
    const int32_t index = AppendTile(tile);
    tiles[index].id = Room_NextTileID();
    lastTile = index;
    return index;
}

// lastTile is only a guess: its id is compared first, so deletions and sorting may leave it out of
// date. The index returned holds until the array next changes.
int32_t CGameRoom::FindTile(int32_t id) {
    if (lastTile >= 0 && lastTile < tileCount && tiles[lastTile].id == id) return lastTile;
    for (int32_t i = 0; i < tileCount; ++i) {
        if (tiles[i].id == id) return lastTile = i;
    }
    return -1;
}

void CGameRoom::DeleteTile(int32_t index) {
    if (index < 0 || index >= tileCount) return;
    TilesWillChange(true);
    for (int32_t i = index + 1; i < tileCount; ++i) tiles[i - 1] = tiles[i];
    if (--tileCount == 0) ClearTiles();
}

namespace {

// Keeps the tiles for which keep() holds, in order.
template <typename Keep>
int32_t Tiles_Filter(SRoomTile* tiles, int32_t count, Keep keep) {
    // kept never runs ahead of i, so filtering in place overwrites no tile still to be tested.
    // Keeping tiles 0 and 2 of three moves tile 2 to index 1.
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (keep(tiles[i])) tiles[kept++] = tiles[i];
    }
    return kept;
}

}  // namespace

// Unlike FindTileAt, this counts all four edges as inside and takes depth 0 for either layer.
void CGameRoom::DeleteTilesAt(int32_t x, int32_t y, bool foreground) {
    TilesWillChange(true);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    tileCount = Tiles_Filter(tiles, tileCount, [&](const SRoomTile& t) {
        const bool layer = foreground ? t.depth <= 0.0f : t.depth >= 0.0f;
        const bool inside = fx >= t.x && fx <= Right(t) && fy >= t.y && fy <= Bottom(t);
        return !(layer && inside);
    });
    if (tileCount == 0) ClearTiles();
}

int32_t CGameRoom::FindTileAt(int32_t x, int32_t y, bool foreground) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    for (int32_t i = 0; i < tileCount; ++i) {
        const SRoomTile& t = tiles[i];
        const bool layer = foreground ? t.depth < 0.0f : t.depth >= 0.0f;
        if (layer && ContainsHalfOpen(t, fx, fy)) return lastTile = i;
    }
    return -1;
}

void CGameRoom::HideTileLayer(float depth) {
    // Visibility changes neither order nor positions, so tilesVersion stays and no sort or index
    // rebuild follows.
    TilesWillChange(false);
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].depth == depth) tiles[i].visible = false;
}

void CGameRoom::ShowTileLayer(float depth) {
    TilesWillChange(false);
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].depth == depth) tiles[i].visible = true;
}

void CGameRoom::ShiftTileLayer(float depth, float dx, float dy) {
    TilesWillChange(true);
    for (int32_t i = 0; i < tileCount; ++i) {
        if (tiles[i].depth != depth) continue;
        tiles[i].x += dx;
        tiles[i].y += dy;
    }
}

int32_t CGameRoom::FindTileInLayerAt(float depth, float x, float y) {
    for (int32_t i = 0; i < tileCount; ++i) {
        if (tiles[i].depth == depth && ContainsHalfOpen(tiles[i], x, y)) return lastTile = i;
    }
    return -1;
}

// This can break the depth order; the raised version makes the next SortTiles check it. Tiles
// already at newDepth form one layer with the moved ones from then on.
void CGameRoom::SetTileLayerDepth(float depth, float newDepth) {
    TilesWillChange(true);
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].depth == depth) tiles[i].depth = newDepth;
}

void CGameRoom::DeleteTileLayer(float depth) {
    TilesWillChange(true);
    tileCount = Tiles_Filter(tiles, tileCount, [&](const SRoomTile& t) { return t.depth != depth; });
    if (tileCount == 0) ClearTiles();
}

void CGameRoom::DeleteTileInLayerAt(float depth, float x, float y) {
    TilesWillChange(true);
    tileCount = Tiles_Filter(tiles, tileCount,
                             [&](const SRoomTile& t) { return !(t.depth == depth && ContainsHalfOpen(t, x, y)); });
    if (tileCount == 0) ClearTiles();
}

void CGameRoom::ClearTiles() {
    TilesWillChange(true);
    tileIndex.Free();
    tileIndexVersion = UINT64_MAX;
    MEM_FREE(tiles);
    tiles = nullptr;
    tileCount = 0;
    tileCapacity = 0;
    lastTile = -1;
}

void CGameRoom::SortTiles() {
    if (tilesSortedVersion == tilesVersion) return;
    bool ordered = true;
    for (int32_t i = 1; i < tileCount && ordered; ++i) ordered = !(tiles[i].depth > tiles[i - 1].depth);
    if (!ordered) {
        TilesWillChange(true);
        // Insertion sort: stable, and nearly free on the almost-sorted arrays
        // that a frame's changes leave.
        for (int32_t i = 1; i < tileCount; ++i) {
            // The copy is needed because the shift overwrites slot i. With depths 10, 5, 8, the 8
            // passes the 5 and stops at the 10; an equal depth also stops it, which keeps the sort
            // stable.
            const SRoomTile t = tiles[i];
            int32_t j = i;
            while (j > 0 && t.depth > tiles[j - 1].depth) {
                tiles[j] = tiles[j - 1];
                --j;
            }
            tiles[j] = t;
        }
    }
    // Taken last, because a sort raises tilesVersion itself; an earlier value would make the next
    // call check again.
    tilesSortedVersion = tilesVersion;
}

// Call this before the tiles change, so that each walk in progress, from tileWalk outwards, is
// frozen first. layout is true when positions, depths or the number of tiles change; it outdates
// both the sort and the index.
void CGameRoom::TilesWillChange(bool layout) {
    for (TileWalk* walk = tileWalk; walk; walk = walk->outer) walk->Freeze();
    if (layout) ++tilesVersion;
}

const TileBuckets& CGameRoom::TileIndexFor() {
    // Built on demand, so several changes between two calls cost one rebuild.
    if (tileIndexVersion != tilesVersion) {
        tileIndex.Build(tiles, tileCount);
        tileIndexVersion = tilesVersion;
    }
    return tileIndex;
}
