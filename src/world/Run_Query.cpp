// Target walks and the queries built on them. Queries run no events, so the
// lists cannot change under a walk.
#include "world/Run_Query.h"

#include "world/Collision.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Pending.h"

#include <cmath>

namespace {

constexpr int32_t kFirstInstanceId = 100000;
constexpr int32_t kLastObjectIndex = 99999;
constexpr double kNearestLimit = 100000000.0;

// Visits the live targets of a designation in order until f returns true;
// returns the instance f stopped at.
template <typename F>
CGameInstance* FindTarget(int32_t target, F&& f) {
    if (target == kQueryAll) {
        if (!Run_CurrentRoom) return nullptr;
        for (CGameInstance* i = Run_CurrentRoom->activeList.first; i; i = i->next) {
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
    for (int32_t k = 0; k < Run_ObjectChangeList.m_count; ++k) {
        const CGameInstance* i = Run_ObjectChangeList.m_items[k];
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
