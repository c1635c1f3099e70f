// Path records (editing, the computed positions, position lookups) and the
// path table with its chunk reader.
#include "game/Path.h"

#include "base/Convert.h"
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "game/GameData.h"
#include "game/ResourceList.h"
#include "graphics/GR_Shape.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"

#include <cmath>
#include <cstring>

namespace {

// GetPoint returns a reference, so its answer for a bad index needs an object that outlives the
// call.
const CPathPoint kNoPoint = {0.0f, 0.0f, 0.0f};

// Grown arrays take half as much again (at least this many entries), so
// filling them one entry at a time stays linear; they never shrink.
constexpr int32_t kMinGrowth = 10;

// A count of 0 gives room for 10, 20 gives 30 and 100 gives 150. The result is larger than count,
// so one more entry fits.
int32_t GrownCapacity(int32_t count) { return count + (count / 2 > kMinGrowth ? count / 2 : kMinGrowth); }

}  // namespace

CPath::CPath() = default;

CPath::~CPath() {
    MEM_FREE(m_points);
    MEM_FREE(m_computed);
}

void CPath::Clear() {
    Settle();  // the total length outlives the arrays
    MEM_FREE(m_points);
    MEM_FREE(m_computed);
    m_points = nullptr;
    m_computed = nullptr;
    m_pointCapacity = 0;
    m_computedCapacity = 0;
    m_pointCount = 0;
    m_computedCount = 0;
    // RecomputeNow on an empty path would set the length to 0. Dropping the flag last keeps the
    // length settled above.
    m_stale = false;
}

// The old array is freed before the copy, so points must not lie inside this path's own array;
// Assign refuses itself for that reason. The computed positions are not touched, and the caller
// has to call Recompute.
void CPath::SetPoints(const CPathPoint* points, int32_t count) {
    MEM_FREE(m_points);
    m_points = nullptr;
    m_pointCount = 0;
    m_pointCapacity = 0;
    if (count > 0) {
        m_points = static_cast<CPathPoint*>(MEM_ALLOC(sizeof(CPathPoint) * static_cast<size_t>(count), false));
        memcpy(m_points, points, sizeof(CPathPoint) * static_cast<size_t>(count));
        m_pointCount = count;
        m_pointCapacity = count;
    }
}

void CPath::Assign(const CPath* other) {
    if (other == nullptr || other == this) return;
    m_kind = other->m_kind;
    m_closed = other->m_closed;
    m_precision = other->m_precision;
    SetPoints(other->m_points, other->m_pointCount);
    Recompute();
}

int32_t CPath::AddPoint(float x, float y, float speed) {
    InsertPoint(m_pointCount, x, y, speed);
    return m_pointCount - 1;
}

void CPath::InsertPoint(int32_t n, float x, float y, float speed) {
    // n equal to the count is allowed and appends, which is how AddPoint works. Any other index
    // outside the path is ignored without a report.
    if (n < 0 || n > m_pointCount) return;
    if (m_pointCount >= m_pointCapacity) {
        m_pointCapacity = GrownCapacity(m_pointCount);
        MEM_SETLENGTH(&m_points, sizeof(CPathPoint) * static_cast<size_t>(m_pointCapacity));
    }
    // Source and target overlap, hence memmove. Inserting at 2 among 5 points moves entries 2 to 4
    // up to 3 to 5; the growth above has made room for the sixth.
    memmove(m_points + n + 1, m_points + n, sizeof(CPathPoint) * static_cast<size_t>(m_pointCount - n));
    m_points[n] = {x, y, speed};
    ++m_pointCount;
    Recompute();
}

void CPath::ChangePoint(int32_t n, float x, float y, float speed) {
    if (n < 0 || n >= m_pointCount) return;
    m_points[n] = {x, y, speed};
    Recompute();
}

void CPath::DeletePoint(int32_t n) {
    if (n < 0 || n >= m_pointCount) return;
    // Deleting the last point moves 0 bytes. The capacity stays, so a later insert can reuse the
    // slot.
    memmove(m_points + n, m_points + n + 1, sizeof(CPathPoint) * static_cast<size_t>(m_pointCount - n - 1));
    --m_pointCount;
    Recompute();
}

const CPathPoint& CPath::GetPoint(int32_t n) const {
    if (n < 0 || n >= m_pointCount) return kNoPoint;
    return m_points[n];
}

void CPath::SetKind(int32_t kind) {
    // Any value but the smooth one becomes straight. LoadFromChunk stores the file's value as it
    // is, and RecomputeNow treats an unknown one as straight too.
    m_kind = (kind == PATH_KIND_SMOOTH) ? PATH_KIND_SMOOTH : PATH_KIND_STRAIGHT;
    Recompute();
}

void CPath::SetClosed(bool closed) {
    m_closed = closed;
    Recompute();
}

void CPath::SetPrecision(int32_t precision) {
    m_precision = precision < 0 ? 0 : (precision > PATH_PRECISION_MAX ? PATH_PRECISION_MAX : precision);
    Recompute();
}

// --- computed positions ---

void CPath::AppendComputed(double x, double y, double speed) const {
    if (m_computedCount >= m_computedCapacity) {
        m_computedCapacity = GrownCapacity(m_computedCount);
        MEM_SETLENGTH(&m_computed, sizeof(CPathComputed) * static_cast<size_t>(m_computedCapacity));
    }
    // The length stays 0 until ComputeLengths runs over the finished list.
    m_computed[m_computedCount++] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(speed),
                                     0.0f};
}

void CPath::RecomputeNow() const {
    m_stale = false;
    // Only the count is reset, so the array is filled again without a new allocation. The lengths
    // come last because they need all the positions in their final order.
    m_computedCount = 0;
    if (m_kind == PATH_KIND_SMOOTH) ComputeSmooth();
    else ComputeStraight();
    ComputeLengths();
}

void CPath::ComputeStraight() const {
    for (int32_t i = 0; i < m_pointCount; ++i) AppendComputed(m_points[i].x, m_points[i].y, m_points[i].speed);
    // A closed path ends on a copy of its first point, so 4 points give 5 positions and the fifth
    // segment end leads back to the start.
    if (m_closed && m_pointCount > 0) AppendComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
}

namespace {
void Mid(const double* a, const double* b, double* out) {
    for (int c = 0; c < 3; ++c) out[c] = (a[c] + b[c]) / 2.0;
}
void Load3(const CPathPoint& p, double* out) {
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.speed;
}
// Compares x and y only. The third component is the speed, which Mid averages but which must not
// count as distance.
double DistanceSquared(const double* a, const double* b) {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    return dx * dx + dy * dy;
}
}  // namespace

// Each control point bends one quadratic curve that runs from the midpoint before it to the
// midpoint after it. The end of one piece is the start of the next, so the pieces join. An open
// path adds its first and last points itself, because the curves stop at midpoints and would not
// reach them.
void CPath::ComputeSmooth() const {
    const int32_t n = m_pointCount;
    if (n <= 0) return;
    if (!m_closed) AppendComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
    // An open path of 4 points has curves around points 1 and 2 only. With 2 points the loop does
    // not run and a straight line is left; with 1 point that point is stored twice.
    const int32_t last = m_closed ? n : n - 2;
    // The depth is bounded here too: precision read from a file or set
    // directly could otherwise make the subdivision explode.
    const int32_t depth = m_precision < 0 ? 0 : (m_precision > PATH_PRECISION_MAX ? PATH_PRECISION_MAX : m_precision);
    for (int32_t i = 1; i <= last; ++i) {
        double a[3], b[3], c[3], s[3], e[3];
        // The modulo wraps the neighbours of a closed path: with 4 points, i = 4 uses points 3, 0
        // and 1. On an open path the indices stay below n and are unchanged.
        Load3(m_points[(i - 1) % n], a);
        Load3(m_points[i % n], b);
        Load3(m_points[(i + 1) % n], c);
        Mid(a, b, s);
        Mid(b, c, e);
        Subdivide(depth, s, b, e);
    }
    if (!m_closed) {
        AppendComputed(m_points[n - 1].x, m_points[n - 1].y, m_points[n - 1].speed);
    } else if (m_computedCount > 0) {
        // Copied by value, because AppendComputed may move the array while it grows and a
        // reference into it would dangle.
        const CPathComputed first = m_computed[0];
        AppendComputed(first.x, first.y, first.speed);
    } else {
        // Precision 0 leaves a closed path without curve points: it keeps
        // its first control point, which is also its last.
        AppendComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
    }
}

// Halves the curve from s to e with control point k. The middle is stored between the two
// recursive calls, so positions come out in order along the curve, and s and e themselves are not
// stored. A depth of d gives at most 2^d - 1 positions: 3 gives up to 7.
void CPath::Subdivide(int32_t depth, const double* s, const double* k, const double* e) const {
    if (depth <= 0) return;
    double m[3];
    // The point halfway along the curve: s = (0,0), k = (10,0) and e = (10,10) give (7.5, 2.5).
    // The speed is blended with the same weights.
    for (int c = 0; c < 3; ++c) m[c] = (s[c] + 2.0 * k[c] + e[c]) / 4.0;
    // 16 is 4 squared: a half is divided further only while the control point is more than 4 units
    // from that half's end. Short pieces therefore stop before the depth runs out.
    if (DistanceSquared(k, s) > 16.0) {
        double sk[3];
        Mid(s, k, sk);
        Subdivide(depth - 1, s, sk, m);
    }
    AppendComputed(m[0], m[1], m[2]);
    if (DistanceSquared(k, e) > 16.0) {
        double ke[3];
        Mid(k, e, ke);
        Subdivide(depth - 1, m, ke, e);
    }
}

void CPath::ComputeLengths() const {
    if (m_computedCount == 0) {
        m_length = 0.0f;
        return;
    }
    // Each position holds the distance travelled up to it: (0,0), (3,4), (3,10) get 0, 5 and 11.
    // These sums do not decrease, which the search in GetPosition depends on.
    m_computed[0].length = 0.0f;
    for (int32_t i = 1; i < m_computedCount; ++i) {
        const float dx = m_computed[i].x - m_computed[i - 1].x;
        const float dy = m_computed[i].y - m_computed[i - 1].y;
        m_computed[i].length = m_computed[i - 1].length + std::sqrt(dx * dx + dy * dy);
    }
    m_length = m_computed[m_computedCount - 1].length;
}

// --- lookups ---

void CPath::GetPosition(double t, float* x, float* y, float* speed) const {
    // Has to come before the count, the length or the array is read, since an edit can leave them
    // out of date.
    Settle();
    if (m_computedCount == 0) {
        *x = 0.0f;
        *y = 0.0f;
        *speed = 100.0f;
        return;
    }
    const CPathComputed* p = m_computed;
    // NaN fractions land on the first point rather than in the search.
    if (m_computedCount == 1 || m_length == 0.0f || !(t > 0.0)) {
        *x = p[0].x, *y = p[0].y, *speed = p[0].speed;
        return;
    }
    if (t >= 1.0) {
        const CPathComputed& q = p[m_computedCount - 1];
        *x = q.x, *y = q.y, *speed = q.speed;
        return;
    }
    // t is a share of the distance, not of the number of points. With lengths 0, 5 and 11, t = 0.5
    // gives d = 5.5, which lies in the second segment although the middle position is at 5.
    const float d = static_cast<float>(m_length * t);
    // The lengths never decrease: the segment holding d is found by halving
    // (the first i + 1 whose length exceeds d, at most the last segment).
    int32_t lo = 1, hi = m_computedCount - 1;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (d >= p[mid].length) lo = mid + 1;
        else hi = mid;
    }
    // lo lies between 1 and the last index, so both i and i + 1 are valid.
    const int32_t i = lo - 1;
    // Keeps the division below from dividing by zero. When t is just under 1, d can round up to
    // the full length and the search then ends on the last segment, which may have no length.
    if (p[i].length == p[i + 1].length) {
        *x = p[i].x, *y = p[i].y, *speed = p[i].speed;
        return;
    }
    // For d = 5.5 between lengths 5 and 11, f is 0.5 / 6, and y going from 4 to 10 comes out as
    // 4.5.
    const float f = (d - p[i].length) / (p[i + 1].length - p[i].length);
    *x = p[i].x + (p[i + 1].x - p[i].x) * f;
    *y = p[i].y + (p[i + 1].y - p[i].y) * f;
    *speed = p[i].speed + (p[i + 1].speed - p[i].speed) * f;
}

// Runs the whole lookup for one value, as GetY and GetSpeed do; a caller that needs several values
// does the work once with GetPosition.
float CPath::GetX(double t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return x;
}

float CPath::GetY(double t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return y;
}

float CPath::GetSpeed(double t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return s;
}

// The middle of the box around the control points, not their average and not taken from the curve:
// x values 0, 0 and 10 give 5. Without points the start values cancel out and the centre is (0,
// 0).
void CPath::GetCentre(float* cx, float* cy) const {
    float minX = 100000000.0f, maxX = -100000000.0f;
    float minY = 100000000.0f, maxY = -100000000.0f;
    for (int32_t i = 0; i < m_pointCount; ++i) {
        const CPathPoint& p = m_points[i];
        if (p.x < minX) minX = p.x;
        if (p.x > maxX) maxX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.y > maxY) maxY = p.y;
    }
    *cx = (maxX + minX) / 2.0f;
    *cy = (maxY + minY) / 2.0f;
}

// --- transformations ---

void CPath::Shift(float dx, float dy) {
    for (int32_t i = 0; i < m_pointCount; ++i) {
        m_points[i].x += dx;
        m_points[i].y += dy;
    }
    Recompute();
}

void CPath::Mirror() {
    float cx, cy;
    GetCentre(&cx, &cy);
    // Reflects about the centre: with cx = 5, x = 2 becomes 8. The box keeps its place, so
    // mirroring twice restores the path up to rounding.
    for (int32_t i = 0; i < m_pointCount; ++i) m_points[i].x = -(m_points[i].x - cx) + cx;
    Recompute();
}

void CPath::Flip() {
    float cx, cy;
    GetCentre(&cx, &cy);
    for (int32_t i = 0; i < m_pointCount; ++i) m_points[i].y = -(m_points[i].y - cy) + cy;
    Recompute();
}

void CPath::Rotate(float angle) {
    float cx, cy;
    GetCentre(&cx, &cy);
    const float r = angle * 3.1415927f / 180.0f;
    const float c = std::cos(r);
    const float s = std::sin(r);
    for (int32_t i = 0; i < m_pointCount; ++i) {
        // Both offsets are taken before either coordinate is written, since each result needs the
        // old x and y. An angle of 90 turns the offset (10, 0) into (0, -10), which is upwards
        // where y grows downwards.
        const float x = m_points[i].x - cx;
        const float y = m_points[i].y - cy;
        m_points[i].x = x * c + y * s + cx;
        m_points[i].y = y * c - x * s + cy;
    }
    Recompute();
}

void CPath::Rescale(float sx, float sy) {
    float cx, cy;
    GetCentre(&cx, &cy);
    for (int32_t i = 0; i < m_pointCount; ++i) {
        // The centre stays fixed: with cx = 5 and a factor of 2, x = 8 becomes 11. A negative
        // factor also mirrors, and 0 collapses the axis onto the centre.
        m_points[i].x = sx * (m_points[i].x - cx) + cx;
        m_points[i].y = sy * (m_points[i].y - cy) + cy;
    }
    Recompute();
}

void CPath::Reverse() {
    if (m_pointCount < 2) return;
    // Whole points are swapped, so each keeps its own speed. With an odd count the middle one
    // stays where it is.
    for (int32_t i = 0, j = m_pointCount - 1; i < j; ++i, --j) {
        const CPathPoint t = m_points[i];
        m_points[i] = m_points[j];
        m_points[j] = t;
    }
    Recompute();
}

void CPath::Append(const CPath* other) {
    if (other == nullptr || other->m_pointCount == 0) return;
    // Copied first: other may be this path.
    const int32_t count = other->m_pointCount;
    const int32_t total = m_pointCount + count;
    // The points are joined as they are, with nothing shifted or dropped at the seam: two paths of
    // 3 points give 6. The new array fits exactly, so the next insert grows it.
    CPathPoint* merged = static_cast<CPathPoint*>(MEM_ALLOC(sizeof(CPathPoint) * static_cast<size_t>(total), false));
    if (m_pointCount > 0) memcpy(merged, m_points, sizeof(CPathPoint) * static_cast<size_t>(m_pointCount));
    memcpy(merged + m_pointCount, other->m_points, sizeof(CPathPoint) * static_cast<size_t>(count));
    MEM_FREE(m_points);
    m_points = merged;
    m_pointCount = total;
    m_pointCapacity = total;
    Recompute();
}

void CPath::Draw(float x, float y, bool absolute) const {
    float sx, sy, speed;
    GetPosition(0.0, &sx, &sy, &speed);
    // When not absolute, the path is moved so that its start lands on (x, y): a start at 30 drawn
    // at x = 100 gets an offset of 70. When absolute, x and y are simply added to the path's own
    // coordinates.
    const float ox = absolute ? x : x - sx;
    const float oy = absolute ? y : y - sy;
    // One segment for about every 4 units: a length of 100 gives k = 25 and 26 vertices. A very
    // short path rounds to 0 and is not drawn.
    const int64_t k = Convert_RealToInt64(std::nearbyint(static_cast<double>(m_length) / 4.0));
    if (k <= 0) return;
    // The strip keeps at most kPathDrawMaxVertices; the rest is not drawn.
    const int64_t count = k + 1 < kPathDrawMaxVertices ? k + 1 : kPathDrawMaxVertices;
    float xy[2 * kPathDrawMaxVertices];
    for (int64_t i = 0; i < count; ++i) {
        float px, py;
        // Dividing by k rather than by the vertex count keeps the spacing when the strip is cut,
        // so the drawn part is not stretched over the whole path.
        GetPosition(static_cast<double>(i) / static_cast<double>(k), &px, &py, &speed);
        xy[2 * i] = px + ox;
        xy[2 * i + 1] = py + oy;
    }
    GR_Prim_DrawLineStrip(xy, static_cast<int32_t>(count));
}

// --- reading ---

namespace {
// The entry header is five words, of which this reader uses the four from offset 4: kind, closed,
// precision and point count. Each point after it is three 4-byte floats.
constexpr uint32_t kEntryHeader = 20;
constexpr uint32_t kPointBytes = 12;
}  // namespace

bool CPath::LoadFromChunk(const GameFile& file, uint32_t entry) {
    int32_t kind = 0, precision = 0;
    uint32_t closed = 0, count = 0;
    // The header is checked whole first, so entry + n cannot wrap.
    if (!file.Contains(entry, kEntryHeader) || !file.I32(entry + 4, &kind) || !file.U32(entry + 8, &closed) ||
        !file.I32(entry + 12, &precision) || !file.U32(entry + 16, &count))
        return false;
    // Checked by division because count * 12 can wrap: 357913942 * 12 is 8 in 32 bits and would
    // pass as a tiny block. After this test the product below is exact.
    if (count > (file.Size() - entry - kEntryHeader) / kPointBytes) return false;
    const uint8_t* raw = file.Bytes(entry + kEntryHeader, count * kPointBytes);
    if (raw == nullptr && count > 0) return false;
    CPathPoint* points = nullptr;
    if (count > 0) {
        points = static_cast<CPathPoint*>(MEM_ALLOC(sizeof(CPathPoint) * count, false));
        // Copied as bytes because an offset in the file need not be aligned for floats. This
        // relies on CPathPoint starting with x, y and speed in the file's order.
        for (uint32_t i = 0; i < count; ++i) memcpy(&points[i], raw + i * kPointBytes, kPointBytes);
    }
    // The false returns all lie above, so a refused entry leaves the path's former points and
    // settings in place.
    m_kind = kind;
    m_closed = closed != 0;
    // The precision is bounded: an unchecked depth could make the smooth
    // computation run for ever on large coordinates.
    m_precision = precision < 0 ? 0 : (precision > PATH_PRECISION_MAX ? PATH_PRECISION_MAX : precision);
    MEM_FREE(m_points);
    m_points = points;
    m_pointCount = static_cast<int32_t>(count);
    m_pointCapacity = m_pointCount;
    Recompute();
    return true;
}

// --- the table ---

namespace {
// This module's table, in the game's record.
ResourceList<CPath, true>& Table() { return Game_State.resources.paths; }
}  // namespace

void Path_Reset() { Table() = {}; }

void Path_Init() { Table().Clear(); }

bool Path_Load(const GameFile& file, const GameChunk& chunk) {
    Table().Clear();
    return ResourceList_LoadNamed(Table(), file, chunk, "PATH", "the entry runs past the end of the file");
}

void Path_Register() {
    ResourceList_Register(GameData_Tag("PATH"), Path_Load, Path_Init, CODE_RESOURCE_PATH, Path_FindByName);
}

bool Path_Exists(int32_t index) { return Table().Exists(index); }

const char* Path_GetName(int32_t index) { return Table().GetName(index); }

int32_t Path_FindByName(const char* name) { return Table().FindByName(name); }

CPath* Path_Get(int32_t index) { return Table().Get(index); }

int32_t Path_Add() { return Table().AppendGenerated(new CPath, "__newpath"); }

int32_t Path_Duplicate(int32_t index) {
    const CPath* source = Path_Get(index);
    if (source == nullptr) return -1;
    CPath* copy = new CPath;
    // Assign copies the points into an array of the new path's own, so editing the duplicate does
    // not change the source.
    copy->Assign(source);
    return Table().AppendGenerated(copy, "__newpath");
}

bool Path_Assign(int32_t destination, int32_t source) {
    const CPath* from = Path_Get(source);
    if (from == nullptr || destination < 0 || destination >= Table().count) return false;
    // Tested after the existence check, so a missing path assigned to itself returns false without
    // this message.
    if (destination == source) {
        Code_Error_Report("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    // An index within the table can have an empty slot, which gets a fresh path here. Indices past
    // the end were refused above, so assigning does not make the table longer.
    if (Table().records[destination] == nullptr) Table().records[destination] = new CPath;
    Table().records[destination]->Assign(from);
    return true;
}

bool Path_Delete(int32_t index) { return Table().Delete(index); }
