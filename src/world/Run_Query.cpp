// Target walks and the queries built on them. Queries run no events, so the
// lists cannot change under a walk.
#include "world/Run_Query.h"

#include "base/MemoryManager.h"
#include "world/Collision.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Pending.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t kFirstInstanceId = 100000;
constexpr int32_t kLastObjectIndex = 99999;
constexpr double kNearestLimit = 100000000.0;

// Visits the live targets of a designation in order until f returns true;
// returns the instance f stopped at.
template <typename F>
CGameInstance* FindTarget(int32_t target, F&& f) {
    if (target == kQueryAll) {
        if (!World_State.room.current) return nullptr;
        for (CGameInstance* i = World_State.room.current->activeList.first; i; i = i->next) {
            if (Instance_IsEligible(i) && f(i)) return i;
        }
        return nullptr;
    }
    if (target >= kFirstInstanceId) {
        CGameInstance* i = Instance_Find(target);
        return i && Instance_IsEligible(i) && f(i) ? i : nullptr;
    }
    if (target < 0 || target > kLastObjectIndex) return nullptr;
    CGameObject* object = Object_Find(target);
    if (!object) return nullptr;
    for (auto* n = object->familyInstances.m_first; n; n = n->next) {
        if (Instance_IsEligible(n->data) && f(n->data)) return n->data;
    }
    return nullptr;
}

// The first target the test accepts, leaving self out when asked.
template <typename Test>
CGameInstance* FirstCollision(CGameInstance* self, int32_t target, bool notMe, Test&& test) {
    if (notMe && self && target == self->i_id) return nullptr;
    return FindTarget(target, [&](CGameInstance* i) { return !(notMe && i == self) && test(i); });
}

// Families this large get a grid; smaller ones are scanned whole.
constexpr int32_t kGridMembers = 64;
// A member reaching into more cells than this is tried by every question.
constexpr int32_t kGridWideCells = 16;
// A question whose box reaches into more cells than this scans the family.
constexpr int32_t kGridQuestionCells = 64;
constexpr int32_t kGridMaxSide = 256;

// The cells from a to b (a <= b) along one axis of the grid, clamped to it;
// empty (first > last) when the span misses the grid. The same rounding
// for members and questions, and rounding that never decreases, make any
// two spans that share a point share a cell.
struct CellSpan {
    int32_t first, last;
};
CellSpan Cells(float a, float b, float origin, float scale, int32_t side) {
    const float fa = std::floor((a - origin) * scale), fb = std::floor((b - origin) * scale);
    if (!(fb >= 0) || !(fa < float(side))) return {1, 0};
    return {fa < 0 ? 0 : int32_t(fa), fb >= float(side - 1) ? side - 1 : int32_t(fb)};
}

void BuildGrid(ObjectBoxCache* c) {
    c->gridW = c->gridH = 0;
    c->wideCount = 0;
    const int32_t n = c->count;
    if (n < kGridMembers) return;
    const float* lefts = c->boxes;
    const float* tops = lefts + c->capacity;
    const float* rights = tops + c->capacity;
    const float* bottoms = rights + c->capacity;
    float x0 = lefts[0], y0 = tops[0], x1 = rights[0], y1 = bottoms[0];
    for (int32_t k = 1; k < n; ++k) {
        x0 = std::min(x0, lefts[k]);
        y0 = std::min(y0, tops[k]);
        x1 = std::max(x1, rights[k]);
        y1 = std::max(y1, bottoms[k]);
    }
    // About one member a cell.
    const double area = (double(x1) - x0) * (double(y1) - y0);
    if (!(area > 0) || !std::isfinite(area)) return;
    const double cell = std::max(1.0, std::sqrt(area / n));
    const double sideX = std::ceil((double(x1) - x0) / cell) + 1, sideY = std::ceil((double(y1) - y0) / cell) + 1;
    if (sideX > kGridMaxSide || sideY > kGridMaxSide) return;
    c->gridW = int32_t(sideX);
    c->gridH = int32_t(sideY);
    c->gridX = x0;
    c->gridY = y0;
    c->gridScale = float(1.0 / cell);
    const int32_t cells = c->gridW * c->gridH;
    MEM_FREE(c->cellStart);
    MEM_FREE(c->wide);
    c->cellStart = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(cells + 1), true));
    c->wide = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(n), false));
    // Two passes: count each cell's members, then place them in order.
    auto each = [&](auto&& f) {
        for (int32_t k = 0; k < n; ++k) {
            const CellSpan sx = Cells(lefts[k], rights[k], c->gridX, c->gridScale, c->gridW);
            const CellSpan sy = Cells(tops[k], bottoms[k], c->gridY, c->gridScale, c->gridH);
            if (sx.first > sx.last || sy.first > sy.last ||
                int64_t{sx.last - sx.first + 1} * (sy.last - sy.first + 1) > kGridWideCells) {
                f(k, -1);
                continue;
            }
            for (int32_t y = sy.first; y <= sy.last; ++y)
                for (int32_t x = sx.first; x <= sx.last; ++x) f(k, y * c->gridW + x);
        }
    };
    int32_t total = 0;
    each([&](int32_t, int32_t cellIndex) {
        if (cellIndex >= 0) {
            ++c->cellStart[cellIndex + 1];
            ++total;
        }
    });
    for (int32_t i = 0; i < cells; ++i) c->cellStart[i + 1] += c->cellStart[i];
    MEM_FREE(c->cellItems);
    c->cellItems = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(std::max(total, 1)), false));
    int32_t* fill = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(cells), false));
    for (int32_t i = 0; i < cells; ++i) fill[i] = c->cellStart[i];
    each([&](int32_t k, int32_t cellIndex) {
        if (cellIndex < 0) c->wide[c->wideCount++] = k;
        else c->cellItems[fill[cellIndex]++] = k;
    });
    MEM_FREE(fill);
}

// The object's family boxes, brought up to date. Refreshing a member's box
// here rather than when a question reaches it gives the same box: it is
// computed from the same fields, and a change of any of them marks it stale
// and the cache with it.
const ObjectBoxCache& FamilyBoxes(CGameObject* object) {
    ObjectBoxCache& cache = object->boxCache;
    if (cache.valid && cache.changes == object->familyChanges) return cache;
    const int32_t n = object->familyInstances.Count();
    const int32_t padded = (n + 7) & ~7;
    if (padded > cache.capacity) {
        const int32_t grown = padded > 2 * cache.capacity ? padded : 2 * cache.capacity;
        MEM_FREE(cache.boxes);
        cache.boxes = static_cast<float*>(MEM_ALLOC(sizeof(float) * 4 * size_t(grown), false));
        cache.instances =
            static_cast<CGameInstance**>(MEM_REALLOC(cache.instances, sizeof(CGameInstance*) * size_t(grown)));
        cache.capacity = grown;
    }
    float* lefts = cache.boxes;
    float* tops = lefts + cache.capacity;
    float* rights = tops + cache.capacity;
    float* bottoms = rights + cache.capacity;
    int32_t k = 0;
    for (auto* node = object->familyInstances.m_first; node && k < n; node = node->next, ++k) {
        CGameInstance* in = node->data;
        Instance_RefreshBoundingBox(in);
        lefts[k] = float(in->i_bbox[BBOX_LEFT]);
        tops[k] = float(in->i_bbox[BBOX_TOP]);
        rights[k] = float(in->i_bbox[BBOX_RIGHT]) + 1.0f;
        bottoms[k] = float(in->i_bbox[BBOX_BOTTOM]) + 1.0f;
        cache.instances[k] = in;
    }
    cache.count = k;
    for (; k < ((cache.count + 7) & ~7); ++k) {
        lefts[k] = tops[k] = std::numeric_limits<float>::infinity();
        rights[k] = bottoms[k] = -std::numeric_limits<float>::infinity();
        cache.instances[k] = nullptr;
    }
    BuildGrid(&cache);
    cache.changes = object->familyChanges;
    cache.valid = true;
    return cache;
}

// The box test of Instance_CollisionInstance against the cached boxes, four
// members at a time, on the same floats.
struct BoxProbe {
    const float* lefts;
    const float* tops;
    const float* rights;
    const float* bottoms;
#if defined(__SSE2__)
    __m128 l, t, r, b;
    BoxProbe(const ObjectBoxCache& c, float left, float top, float right1, float bottom1)
        : lefts(c.boxes),
          tops(c.boxes + c.capacity),
          rights(c.boxes + 2 * c.capacity),
          bottoms(c.boxes + 3 * c.capacity),
          l(_mm_set1_ps(left)),
          t(_mm_set1_ps(top)),
          r(_mm_set1_ps(right1)),
          b(_mm_set1_ps(bottom1)) {}
    // The members k .. k + 3 the box meets, as bits 0 .. 3.
    uint32_t Meet(int32_t k) const {
        const __m128 miss = _mm_or_ps(_mm_or_ps(_mm_cmpge_ps(_mm_loadu_ps(lefts + k), r),
                                                _mm_cmpge_ps(l, _mm_loadu_ps(rights + k))),
                                      _mm_or_ps(_mm_cmpge_ps(_mm_loadu_ps(tops + k), b),
                                                _mm_cmpge_ps(t, _mm_loadu_ps(bottoms + k))));
        return ~uint32_t(_mm_movemask_ps(miss)) & 0xFu;
    }
#else
    float l, t, r, b;
    BoxProbe(const ObjectBoxCache& c, float left, float top, float right1, float bottom1)
        : lefts(c.boxes),
          tops(c.boxes + c.capacity),
          rights(c.boxes + 2 * c.capacity),
          bottoms(c.boxes + 3 * c.capacity),
          l(left),
          t(top),
          r(right1),
          b(bottom1) {}
    uint32_t Meet(int32_t k) const {
        uint32_t meet = 0;
        for (int32_t j = 0; j < 4; ++j) {
            if (!(lefts[k + j] >= r || l >= rights[k + j] || tops[k + j] >= b || t >= bottoms[k + j]))
                meet |= 1u << j;
        }
        return meet;
    }
#endif
};

// From member k on, the first eight (k, a multiple of 8) of which the probe
// meets any, with their bits in *meet; count when none. Kept out of line so
// that the probe stays in registers, which a call in the loop would spill.
[[gnu::noinline]] int32_t NextMeeting(const BoxProbe& probe, int32_t k, int32_t count, uint32_t* meet) {
    for (; k < count; k += 8) {
        if (const uint32_t m = probe.Meet(k) | probe.Meet(k + 4) << 4) {
            *meet = m;
            return k;
        }
    }
    return count;
}

// Through the grid: the members whose box meets self's, in family order,
// each tried in full until one meets self. False (nothing decided) when
// self's box reaches into too many cells for the grid to pay.
bool FirstByGrid(CGameInstance* self, const ObjectBoxCache& c, CGameInstance** found) {
    const float l = float(self->i_bbox[BBOX_LEFT]), t = float(self->i_bbox[BBOX_TOP]);
    const float r = float(self->i_bbox[BBOX_RIGHT]) + 1.0f, b = float(self->i_bbox[BBOX_BOTTOM]) + 1.0f;
    const CellSpan sx = Cells(l, r, c.gridX, c.gridScale, c.gridW);
    const CellSpan sy = Cells(t, b, c.gridY, c.gridScale, c.gridH);
    const bool inGrid = sx.first <= sx.last && sy.first <= sy.last;
    if (inGrid && int64_t{sx.last - sx.first + 1} * (sy.last - sy.first + 1) > kGridQuestionCells) return false;
    const float* lefts = c.boxes;
    const float* tops = lefts + c.capacity;
    const float* rights = tops + c.capacity;
    const float* bottoms = rights + c.capacity;
    auto meets = [&](int32_t k) { return !(lefts[k] >= r || l >= rights[k] || tops[k] >= b || t >= bottoms[k]); };
    // The candidates, kept sorted and unique: a few at most in a grid of
    // about one member a cell.
    constexpr int32_t kLocal = 32;
    int32_t local[kLocal];
    int32_t* list = local;
    int32_t count = 0, capacity = kLocal;
    auto add = [&](int32_t k) {
        int32_t at = count;
        while (at > 0 && list[at - 1] > k) --at;
        if (at > 0 && list[at - 1] == k) return;
        if (count == capacity) {
            capacity *= 2;
            auto* grown = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(capacity), false));
            std::copy(list, list + count, grown);
            if (list != local) MEM_FREE(list);
            list = grown;
        }
        std::copy_backward(list + at, list + count, list + count + 1);
        list[at] = k;
        ++count;
    };
    if (inGrid) {
        for (int32_t y = sy.first; y <= sy.last; ++y) {
            for (int32_t x = sx.first; x <= sx.last; ++x) {
                const int32_t cell = y * c.gridW + x;
                for (int32_t i = c.cellStart[cell]; i < c.cellStart[cell + 1]; ++i) {
                    if (meets(c.cellItems[i])) add(c.cellItems[i]);
                }
            }
        }
    }
    for (int32_t i = 0; i < c.wideCount; ++i)
        if (meets(c.wide[i])) add(c.wide[i]);
    *found = nullptr;
    for (int32_t i = 0; i < count && !*found; ++i) {
        CGameInstance* in = c.instances[list[i]];
        if (Instance_IsEligible(in) && Instance_CollisionInstance(self, in, true)) *found = in;
    }
    if (list != local) MEM_FREE(list);
    return true;
}

// The first member of the cached family that self, standing where it is
// tried, meets, as the walk of the family list with Instance_CollisionInstance
// would find it: members whose box misses self's box are passed over
// without reading them. Self's own entry, if any, never answers (the full
// test refuses self).
CGameInstance* FirstMeetingInFamily(CGameInstance* self, const ObjectBoxCache& cache) {
    Instance_RefreshBoundingBox(self);
    const BoxProbe probe(cache, float(self->i_bbox[BBOX_LEFT]), float(self->i_bbox[BBOX_TOP]),
                         float(self->i_bbox[BBOX_RIGHT]) + 1.0f, float(self->i_bbox[BBOX_BOTTOM]) + 1.0f);
    CGameInstance* const* instances = cache.instances;
    const int32_t count = cache.count;
    if (cache.gridW > 0) {
        CGameInstance* found = nullptr;
        if (FirstByGrid(self, cache, &found)) return found;
    }
    uint32_t meet = 0;
    for (int32_t k = NextMeeting(probe, 0, count, &meet); k < count; k = NextMeeting(probe, k + 8, count, &meet)) {
        for (; meet; meet &= meet - 1) {
            CGameInstance* i = instances[k + std::countr_zero(meet)];
            if (Instance_IsEligible(i) && Instance_CollisionInstance(self, i, true)) return i;
        }
    }
    return nullptr;
}

// Self stands at (x, y) for one question and is then put back as it was,
// box included. The move is not counted as a box change: nothing but the
// question sees it, so the family caches (self's own family's among them)
// stay good.
class TriedAt {
public:
    TriedAt(CGameInstance* self, float x, float y)
        : m_self(self), m_x(self->i_x), m_y(self->i_y), m_dirty(self->bboxDirty) {
        for (int32_t k = 0; k < 4; ++k) m_box[k] = self->i_bbox[k];
        self->i_x = x;
        self->i_y = y;
        self->bboxDirty = true;
    }
    ~TriedAt() {
        m_self->i_x = m_x;
        m_self->i_y = m_y;
        m_self->bboxDirty = m_dirty;
        for (int32_t k = 0; k < 4; ++k) m_self->i_bbox[k] = m_box[k];
    }
    TriedAt(const TriedAt&) = delete;
    TriedAt& operator=(const TriedAt&) = delete;

private:
    CGameInstance* m_self;
    float m_x, m_y;
    bool m_dirty;
    int32_t m_box[4];
};

// Self tried at (x, y) against an object's family through its cache. The
// cache is brought up to date first, with self where it stands.
CGameInstance* PlaceInFamily(CGameInstance* self, float x, float y, CGameObject* object) {
    if (self->i_marked) return nullptr;  // a marked instance meets nothing
    const ObjectBoxCache& cache = FamilyBoxes(object);
    const TriedAt tried(self, x, y);
    return FirstMeetingInFamily(self, cache);
}

double SquaredDistance(const CGameInstance* i, float x, float y) {
    const double dx = double(i->i_x) - x, dy = double(i->i_y) - y;
    return dx * dx + dy * dy;
}

// Self tried at (x, y): the first instance the test accepts, then self goes
// back where it was.
template <typename F>
CGameInstance* TryAt(CGameInstance* self, float x, float y, F&& find) {
    const float ox = self->i_x, oy = self->i_y;
    self->SetPosition(x, y);
    CGameInstance* found = find();
    self->SetPosition(ox, oy);
    return found;
}

bool MeetsAny(CGameInstance* self, float x, float y, bool solidOnly) {
    if (!self) return false;
    return TryAt(self, x, y, [&] {
               return FindTarget(kQueryAll, [&](CGameInstance* i) {
                   return (!solidOnly || i->i_solid) && Instance_CollisionInstance(self, i, true);
               });
           }) != nullptr;
}

}  // namespace

void Run_CollectQueryTargets(int32_t target, InstanceTargets* out) {
    out->Clear();
    FindTarget(target, [out](CGameInstance* i) {
        out->Add(i);
        return false;
    });
}

CGameInstance* Run_CollisionPoint(CGameInstance* self, float x, float y, int32_t target, bool precise, bool notMe) {
    return FirstCollision(self, target, notMe,
                          [&](CGameInstance* i) { return Instance_CollisionPoint(i, x, y, precise); });
}

CGameInstance* Run_CollisionRectangle(CGameInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notMe) {
    return FirstCollision(self, target, notMe, [&](CGameInstance* i) {
        return Instance_CollisionRectangle(i, x1, y1, x2, y2, precise);
    });
}

CGameInstance* Run_CollisionEllipse(CGameInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe) {
    return FirstCollision(self, target, notMe, [&](CGameInstance* i) {
        return Instance_CollisionEllipse(i, x1, y1, x2, y2, precise);
    });
}

CGameInstance* Run_CollisionLine(CGameInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe) {
    return FirstCollision(self, target, notMe,
                          [&](CGameInstance* i) { return Instance_CollisionLine(i, x1, y1, x2, y2, precise); });
}

int32_t Run_InstanceNumber(int32_t target) {
    int32_t count = 0;
    FindTarget(target, [&count](CGameInstance*) {
        ++count;
        return false;
    });
    if (target < 0 || target > kLastObjectIndex) return count;
    const CGameObject* object = Object_Find(target);
    if (!object) return count;
    // An instance changing into the object counts at once; one already in
    // the family (changing from a descendant) is not counted twice.
    for (int32_t k = 0; k < World_State.pending.objectChange.m_count; ++k) {
        const CGameInstance* i = World_State.pending.objectChange.m_items[k];
        if (i->i_objindex == target && Instance_IsEligible(i) && !Object_InFamily(i->registeredObject, object)) ++count;
    }
    return count;
}

CGameInstance* Run_InstancePosition(float x, float y, int32_t target) {
    return FindTarget(target, [&](CGameInstance* i) { return Instance_CollisionPoint(i, x, y, true); });
}

CGameInstance* Run_InstanceNearest(float x, float y, int32_t target) {
    if (target >= kFirstInstanceId) return nullptr;
    CGameInstance* best = nullptr;
    double bestDistance = kNearestLimit;
    FindTarget(target, [&](CGameInstance* i) {
        const double d = SquaredDistance(i, x, y);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
        return false;
    });
    return best;
}

CGameInstance* Run_InstanceFurthest(float x, float y, int32_t target) {
    if (target >= kFirstInstanceId) return nullptr;
    CGameInstance* best = nullptr;
    double bestDistance = -1.0;
    FindTarget(target, [&](CGameInstance* i) {
        const double d = SquaredDistance(i, x, y);
        if (d > bestDistance) {
            bestDistance = d;
            best = i;
        }
        return false;
    });
    return best;
}

CGameInstance* Run_InstancePlace(CGameInstance* self, float x, float y, int32_t target) {
    if (!self) return nullptr;
    if (target >= 0 && target <= kLastObjectIndex) {
        CGameObject* object = Object_Find(target);
        return object ? PlaceInFamily(self, x, y, object) : nullptr;
    }
    return TryAt(self, x, y, [&] {
        return FindTarget(target, [&](CGameInstance* i) { return Instance_CollisionInstance(self, i, true); });
    });
}

bool Run_PlaceMeeting(CGameInstance* self, int32_t target, float x, float y) {
    return Run_InstancePlace(self, x, y, target) != nullptr;
}

bool Run_PlaceEmpty(CGameInstance* self, float x, float y) { return !MeetsAny(self, x, y, false); }

bool Run_PlaceFree(CGameInstance* self, float x, float y) { return !MeetsAny(self, x, y, true); }

bool Run_PositionMeeting(float x, float y, int32_t target) { return Run_InstancePosition(x, y, target) != nullptr; }

float Instance_BoxDistance(CGameInstance* target, CGameInstance* self) {
    if (!target || !self || target == self || !Instance_IsEligible(target)) return kQueryFarAway;
    Instance_RefreshBoundingBox(target);
    Instance_RefreshBoundingBox(self);
    const int32_t* a = self->i_bbox;
    const int32_t* b = target->i_bbox;
    auto gap = [](int32_t lowA, int32_t highA, int32_t lowB, int32_t highB) -> double {
        if (lowB > highA) return double(lowB) - highA;
        if (lowA > highB) return double(lowA) - highB;
        return 0.0;
    };
    const double dx = gap(a[BBOX_LEFT], a[BBOX_RIGHT], b[BBOX_LEFT], b[BBOX_RIGHT]);
    const double dy = gap(a[BBOX_TOP], a[BBOX_BOTTOM], b[BBOX_TOP], b[BBOX_BOTTOM]);
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}
