// The tile index (buckets of the room holding the tiles whose area reaches
// into them) and the culled tile walk of the depth merge.
#include "world/Tile_Cull.h"

#include "world/Room.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kFirstBucket = 128.0;
// Beyond this many buckets they grow: the index stays a few megabytes.
constexpr int64_t kMostBuckets = int64_t{1} << 18;
// A tile reaching into more buckets than this is a candidate everywhere.
constexpr int64_t kMostBucketsATile = 64;

// The tile's area in either direction for negative scales, as the drawing
// tests it.
struct Area {
    double left, top, right, bottom;
};

Area AreaOf(const SRoomTile& t) {
    const double x2 = double(t.x) + double(t.width) * double(t.xscale);
    const double y2 = double(t.y) + double(t.height) * double(t.yscale);
    return {std::min<double>(t.x, x2), std::min<double>(t.y, y2), std::max<double>(t.x, x2),
            std::max<double>(t.y, y2)};
}

bool Finite(const Area& a) {
    return std::isfinite(a.left) && std::isfinite(a.top) && std::isfinite(a.right) && std::isfinite(a.bottom);
}

// Buckets are found by a rounding down that is monotone in v, so any point
// shared by a tile and a rectangle lies in a bucket both reach.
int64_t BucketOf(double v, double origin, double size) {
    const double b = std::floor((v - origin) / size);
    return int64_t(std::clamp(b, -1.0, double(kMostBuckets)));
}

}  // namespace

void TileBuckets::Free() { *this = TileBuckets{}; }

void TileBuckets::Build(const SRoomTile* tiles, int32_t count) {
    Free();
    m_count = count;
    double left = std::numeric_limits<double>::infinity(), top = left;
    double right = -left, bottom = -left;
    for (int32_t i = 0; i < count; ++i) {
        const Area a = AreaOf(tiles[i]);
        if (!Finite(a)) continue;
        left = std::min(left, a.left);
        top = std::min(top, a.top);
        right = std::max(right, a.right);
        bottom = std::max(bottom, a.bottom);
    }
    if (!(left <= right)) {  // no tile with a finite area
        for (int32_t i = 0; i < count; ++i) m_everywhere.push_back(i);
        return;
    }
    m_left = std::floor(left);
    m_top = std::floor(top);
    m_size = kFirstBucket;
    auto across = [&](double from, double to) { return std::floor((to - from) / m_size) + 1.0; };
    while (across(m_left, right) * across(m_top, bottom) > double(kMostBuckets)) m_size *= 2;
    m_columns = int32_t(across(m_left, right));
    m_rows = int32_t(across(m_top, bottom));

    // Two passes: count each bucket's tiles, then file them, in index order.
    struct Span {
        int32_t c1, r1, c2, r2;
    };
    std::vector<Span> spans(size_t(count), Span{0, 0, -1, -1});
    m_starts.assign(size_t(m_columns) * size_t(m_rows) + 1, 0);
    for (int32_t i = 0; i < count; ++i) {
        const Area a = AreaOf(tiles[i]);
        if (!Finite(a)) {
            m_everywhere.push_back(i);
            continue;
        }
        const Span s{int32_t(BucketOf(a.left, m_left, m_size)), int32_t(BucketOf(a.top, m_top, m_size)),
                     int32_t(BucketOf(a.right, m_left, m_size)), int32_t(BucketOf(a.bottom, m_top, m_size))};
        if (int64_t(s.c2 - s.c1 + 1) * (s.r2 - s.r1 + 1) > kMostBucketsATile) {
            m_everywhere.push_back(i);
            continue;
        }
        spans[size_t(i)] = s;
        for (int32_t c = s.c1; c <= s.c2; ++c)
            for (int32_t r = s.r1; r <= s.r2; ++r) ++m_starts[size_t(r) * size_t(m_columns) + size_t(c) + 1];
    }
    for (size_t b = 1; b < m_starts.size(); ++b) m_starts[b] += m_starts[b - 1];
    m_items.resize(size_t(m_starts.back()));
    std::vector<int32_t> filled(m_starts.begin(), m_starts.end() - 1);
    for (int32_t i = 0; i < count; ++i) {
        const Span& s = spans[size_t(i)];
        for (int32_t c = s.c1; c <= s.c2; ++c)
            for (int32_t r = s.r1; r <= s.r2; ++r) m_items[size_t(filled[size_t(r) * size_t(m_columns) + size_t(c)]++)] = i;
    }
}

void TileBuckets::Query(const GRDrawRegion& region, std::vector<int32_t>* out) const {
    out->clear();
    // One bit a tile: a tile filed in several buckets is listed once, and
    // the bits read out in order give ascending indices.
    std::vector<uint64_t> seen((size_t(m_count) + 63) / 64, 0);
    for (int32_t i : m_everywhere) seen[size_t(i) >> 6] |= uint64_t{1} << (i & 63);
    if (m_columns > 0) {
        const int64_t c1 = std::max<int64_t>(BucketOf(region.left, m_left, m_size), 0);
        const int64_t c2 = std::min<int64_t>(BucketOf(region.right, m_left, m_size), m_columns - 1);
        const int64_t r1 = std::max<int64_t>(BucketOf(region.top, m_top, m_size), 0);
        const int64_t r2 = std::min<int64_t>(BucketOf(region.bottom, m_top, m_size), m_rows - 1);
        for (int64_t r = r1; r <= r2; ++r) {
            for (int64_t c = c1; c <= c2; ++c) {
                const size_t b = size_t(r) * size_t(m_columns) + size_t(c);
                for (int32_t k = m_starts[b]; k < m_starts[b + 1]; ++k) {
                    const int32_t i = m_items[size_t(k)];
                    seen[size_t(i) >> 6] |= uint64_t{1} << (i & 63);
                }
            }
        }
    }
    for (size_t w = 0; w < seen.size(); ++w) {
        for (uint64_t bits = seen[w]; bits; bits &= bits - 1) out->push_back(int32_t(w * 64) + __builtin_ctzll(bits));
    }
}

// ---- the culled walk ---------------------------------------------------------------------

TileWalk::TileWalk(CGameRoom* room, const GRDrawRegion& region)
    : outer(room->tileWalk), m_room(room), m_passDepth(std::numeric_limits<float>::infinity()) {
    room->TileIndexFor().Query(region, &m_candidates);
    room->tileWalk = this;
}

TileWalk::~TileWalk() { m_room->tileWalk = outer; }

int32_t TileWalk::Current() {
    if (m_plain) return m_plainAt < m_room->tileCount ? m_plainAt : -1;
    while (m_next < m_candidates.size() && !m_room->tiles[m_candidates[m_next]].visible) ++m_next;
    return m_next < m_candidates.size() ? m_candidates[m_next] : -1;
}

void TileWalk::ItemDrawn(float depth) { m_passDepth = std::min(m_passDepth, depth); }

void TileWalk::TileDrawn(int32_t index) {
    m_lastDrawn = index;
    m_passDepth = std::numeric_limits<float>::infinity();
    if (!m_plain) {
        ++m_next;
        return;
    }
    m_plainAt = index + 1;
    while (m_plainAt < m_room->tileCount && !m_room->tiles[m_plainAt].visible) ++m_plainAt;
}

// A walk over every visible tile would have drawn (to no effect) each tile
// outside the region as soon as an item of lesser depth came up: it stands
// at the first visible tile after the last one drawn that no item drawn
// since then has passed. The tiles are in depth order while the walk runs.
void TileWalk::Freeze() {
    if (m_plain) return;
    m_plain = true;
    int32_t k = m_lastDrawn + 1;
    while (k < m_room->tileCount && (!m_room->tiles[k].visible || !(m_passDepth >= m_room->tiles[k].depth))) ++k;
    m_plainAt = k;
}
