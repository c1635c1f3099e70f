// Placement and contact movement. Destroy and change events may add or free
// instances, so the point operations take a snapshot first and find each
// instance again by id before acting on it.
#include "world/Run_Place.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "script/Code_Error.h"
#include "world/Collision.h"
#include "world/Motion.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Instance.h"
#include "world/Run_Pending.h"
#include "world/Run_Query.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kDefaultSteps = 1000;
// 35 tries 10 degrees apart reach 350 degrees from the base, so one sense covers each multiple of
// 10 except the base itself.
constexpr int32_t kBounceSearch = 35;

// instances and ids run in parallel: ids[k] is the id instances.items[k] had when the snapshot was
// taken. ids stays null when nothing was found.
struct Snapshot {
    InstanceTargets instances;
    // Ids are kept apart: a freed instance's record cannot be read.
    int32_t* ids = nullptr;
    ~Snapshot() { MEM_FREE(ids); }
};

// The live instances of the active list containing the point.
void TakeAtPoint(float x, float y, Snapshot* s) {
    if (!World_State.room.current) return;
    for (CGameInstance* i = World_State.room.current->activeList.first; i; i = i->next) {
        if (Instance_IsEligible(i) && Instance_CollisionPoint(i, x, y, true)) s->instances.Add(i);
    }
    if (s->instances.count == 0) return;
    s->ids = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(s->instances.count), false));
    for (int32_t k = 0; k < s->instances.count; ++k) s->ids[k] = s->instances.items[k]->i_id;
}

// The snapshot's k-th instance when it still stands under its id.
CGameInstance* Again(const Snapshot& s, int32_t k) {
    // The stored pointer is only compared, never read, so it may point to a freed instance. The
    // comparison also rejects another instance that now answers to the same id.
    CGameInstance* i = Instance_Find(s.ids[k]);
    return i == s.instances.items[k] ? i : nullptr;
}

bool IsFree(CGameInstance* self, double x, double y, bool all) {
    // Narrowed with the same conversion MoveBy uses, so the place tested is exactly the place a
    // step then moves to.
    const float fx = Convert_RealToFloat(x), fy = Convert_RealToFloat(y);
    return all ? Run_PlaceEmpty(self, fx, fy) : Run_PlaceFree(self, fx, fy);
}

struct Step {
    double dx, dy;
    int32_t count;
};

Step StepAlong(float direction, float maxDistance) {
    const float a = direction * kPi / 180.0f;
    // The sine is negated because y grows downward: direction 90 gives dy = -1. A positive
    // maxDistance replaces the default by its nearest whole number, so 0.4 gives no step at all.
    Step s{std::cos(double(a)), -std::sin(double(a)), kDefaultSteps};
    // A maximum past the 32-bit range is taken as the largest count, not as
    // the negative value the conversion gives.
    if (maxDistance > 0) s.count = Convert_RealToInt32(std::nearbyint(std::min(double(maxDistance), 2147483647.0)));
    return s;
}

// False when the step is lost in the position's precision: every further
// step would then repeat this one, so the caller can stop.
bool MoveBy(CGameInstance* self, const Step& s) {
    const float x = Convert_RealToFloat(self->i_x + s.dx), y = Convert_RealToFloat(self->i_y + s.dy);
    // Both axes must stay put: along direction 0 an unchanged y is normal. At x = 16777216
    // neighbouring floats are 2 apart, so a step of 1 can round back to the same x.
    if (x == self->i_x && y == self->i_y) return false;
    self->SetPosition(x, y);
    return true;
}

// snap must not be 0. With snap 16, 40 becomes 2.5, rounds to 2 and gives 32, while 41 gives 48.
double SnapTo(double v, double snap) { return std::nearbyint(v / snap) * snap; }

void BounceCoarse(CGameInstance* self, bool all) {
    const double x0 = self->i_x, y0 = self->i_y;
    const double hs = self->i_hspeed, vs = self->i_vspeed;
    const bool h = IsFree(self, x0 + hs, y0, all);
    const bool v = IsFree(self, x0, y0 + vs, all);
    // All three places are tested before either speed is reversed, so each test uses the speeds
    // the instance arrived with.
    const bool d = IsFree(self, x0 + hs, y0 + vs, all);
    if (!h) Motion_SetHSpeed(self, -self->i_hspeed);
    if (!v) Motion_SetVSpeed(self, -self->i_vspeed);
    // Each axis is free alone but not both together, as at an outer corner, so both speeds turn
    // round.
    if (h && v && !d) {
        Motion_SetHSpeed(self, -self->i_hspeed);
        Motion_SetVSpeed(self, -self->i_vspeed);
    }
}

// Searches angles 10 degrees apart from base in one sense; *last is the
// last angle tried. True when a free one was found.
bool SearchAngles(CGameInstance* self, double base, double sense, bool all, int32_t* blocked, double* last) {
    // Each angle is tried one full step of the current speed away. blocked adds up over both
    // senses, on top of the caller's starting value.
    const double x0 = self->i_x, y0 = self->i_y, speed = self->i_speed;
    for (int32_t k = 1; k <= kBounceSearch; ++k) {
        *last = base + sense * 10.0 * k;
        const double a = *last * double(kPi) / 180.0;
        if (IsFree(self, x0 + std::cos(a) * speed, y0 - std::sin(a) * speed, all)) return true;
        ++*blocked;
    }
    return false;
}

// Mirrors the direction about the middle of the two free angles around it. With base 300 and free
// angles 180 and 360 the result is 180 + 360 + 180 - 300 = 420, which points like 60. If every
// angle is blocked, the ends are base - 350 and base + 350, which gives base + 180, straight back.
void BouncePrecise(CGameInstance* self, bool all, int32_t blocked) {
    const double base = std::nearbyint(double(self->i_direction) / 10.0) * 10.0;
    double lower = base, upper = base;
    SearchAngles(self, base, -1.0, all, &blocked, &lower);
    const bool upFree = SearchAngles(self, base, 1.0, all, &blocked, &upper);
    // Nothing was in the way, so the direction stays, unrounded. A blocked count of 1 from the
    // caller rules this out and forces a turn even when both first angles are free.
    if (upFree && blocked == 0) return;
    Motion_SetDirection(self, Convert_RealToFloat(lower + upper + 180.0 - base));
}

}  // namespace

void Run_PositionDestroy(float x, float y) {
    Snapshot s;
    TakeAtPoint(x, y, &s);
    for (int32_t k = 0; k < s.instances.count; ++k) {
        CGameInstance* i = Again(s, k);
        // The destroy event of an earlier instance may already have destroyed this one while it
        // still stands under its id.
        if (i && !i->destroyed) Run_DestroyInstance(i);
    }
}

void Run_PositionChange(float x, float y, int32_t objectIndex, bool perform) {
    if (!Object_Exists(objectIndex)) {
        Code_Error_Report(Run_ErrorText("Asking to change into non-existing object: ", objectIndex), false);
        return;
    }
    Snapshot s;
    TakeAtPoint(x, y, &s);
    for (int32_t k = 0; k < s.instances.count; ++k) {
        if (CGameInstance* i = Again(s, k)) Run_ChangeInstance(i, objectIndex, perform);
    }
}

void Run_Snap(CGameInstance* self, float hsnap, float vsnap) {
    if (!self) return;
    double x = self->i_x, y = self->i_y;
    if (hsnap > 0) x = SnapTo(x, hsnap);
    if (vsnap > 0) y = SnapTo(y, vsnap);
    self->SetPosition(Convert_RealToFloat(x), Convert_RealToFloat(y));
}

void Run_Wrap(CGameInstance* self, bool horizontal, bool vertical) {
    const CGameRoom* room = World_State.room.current;
    if (!self || !room) return;
    double w = 0, h = 0;
    // Without a sprite, w and h stay 0 and the shift is the room's size alone.
    if (const CSprite* s = Sprite_Get(self->i_spriteindex)) {
        w = double(s->m_width) * self->i_imagescalex;
        h = double(s->m_height) * self->i_imagescaley;
    }
    double x = self->i_x, y = self->i_y;
    if (horizontal) {
        // The speed's sign keeps a wrapped instance from being sent straight back. In a room 640
        // wide with w = 32, moving left at x = -5 leads to 667, still outside, but only a
        // rightward speed would wrap it there.
        if (self->i_hspeed < 0 && x < 0) x = room->width + x + w;
        else if (self->i_hspeed > 0 && x >= room->width) x = x - room->width - w;
    }
    if (vertical) {
        if (self->i_vspeed < 0 && y < 0) y = room->height + y + h;
        else if (self->i_vspeed > 0 && y >= room->height) y = y - room->height - h;
    }
    self->SetPosition(Convert_RealToFloat(x), Convert_RealToFloat(y));
}

void Run_MoveTowardsPoint(CGameInstance* self, float x, float y, float speed) {
    if (!self) return;
    // The offset to the point serves only to give the direction. The speed must be set last, or
    // the instance would keep the whole distance as its speed.
    Motion_SetHSpeed(self, Convert_RealToFloat(double(x) - self->i_x));
    Motion_SetVSpeed(self, Convert_RealToFloat(double(y) - self->i_y));
    Motion_SetSpeed(self, speed);
}

void Run_MoveContact(CGameInstance* self, float direction, float maxDistance, bool all) {
    if (!self) return;
    const Step s = StepAlong(direction, maxDistance);
    if (!IsFree(self, self->i_x, self->i_y, all)) return;
    for (int32_t k = 0; k < s.count; ++k) {
        // The next place is tested before moving, so the instance stops on the last free one.
        if (!IsFree(self, self->i_x + s.dx, self->i_y + s.dy, all) || !MoveBy(self, s)) break;
    }
}

bool Run_MoveOutside(CGameInstance* self, float direction, float maxDistance, bool all) {
    if (!self) return false;
    const Step s = StepAlong(direction, maxDistance);
    for (int32_t k = 0; k < s.count && !IsFree(self, self->i_x, self->i_y, all); ++k) {
        if (!MoveBy(self, s)) break;
    }
    // Tested again because the loop can also end on the step count or on a lost step, with the
    // place still not free.
    return IsFree(self, self->i_x, self->i_y, all);
}

void Run_MoveBounce(CGameInstance* self, bool precise, bool all) {
    if (!self) return;
    int32_t blocked = 0;
    if (!IsFree(self, self->i_x, self->i_y, all)) {
        // The bounce is then worked out from the previous position, and the collision counts as
        // one blocked try for the precise search.
        self->SetPosition(self->i_xprevious, self->i_yprevious);
        blocked = 1;
    }
    if (precise) BouncePrecise(self, all, blocked);
    else BounceCoarse(self, all);
}
