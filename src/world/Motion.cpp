// Velocity coupling, friction and gravity, path following and the motion
// stage of the frame. Fields are 32-bit floats; intermediate products are
// taken in double and stored back rounded.
#include "world/Motion.h"

#include "base/Convert.h"
#include "game/Path.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Run_Snapshot.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;


float Radians(float degrees) { return degrees * kPi / 180.0f; }

// Values within 0.0001 of an integer become it, so that cos 90 is 0.
float Snap(float v) {
    const float r = std::nearbyint(v);
    return std::fabs(v - r) < 0.0001f ? r : v;
}

// A path offset (px, py) turned by the orientation and scaled.
void Place(const CGameInstance* in, double px, double py, double* ox, double* oy) {
    const double o = Radians(in->i_pathorientation);
    const double c = std::cos(o), s = std::sin(o);
    *ox = (c * px + s * py) * in->i_pathscale;
    *oy = (c * py - s * px) * in->i_pathscale;
}

// Whether a position that passed an end lies beyond the start rather than
// the finish. Landing exactly on 0 while running backwards counts as the
// start, so reverse turns forward and restart wraps to the finish.
bool BeforeStart(float p, float speed) { return p < 0 || (p == 0 && speed < 0); }

void ContinueFromEnd(CGameInstance* in, const CPath* path, float* p) {
    double dx, dy;
    Place(in, double(path->GetX(1)) - path->GetX(0), double(path->GetY(1)) - path->GetY(0), &dx, &dy);
    const double sign = BeforeStart(*p, in->i_pathspeed) ? -1.0 : 1.0;
    in->i_pathxstart = Convert_RealToFloat(in->i_pathxstart + sign * dx);
    in->i_pathystart = Convert_RealToFloat(in->i_pathystart + sign * dy);
    *p = BeforeStart(*p, in->i_pathspeed) ? *p + 1 : *p - 1;
}

// The end action for a position at or past either end.
void HandlePathEnd(CGameInstance* in, const CPath* path, float* p) {
    switch (in->i_pathend) {
    case PATH_END_RESTART:
        *p = BeforeStart(*p, in->i_pathspeed) ? *p + 1 : *p - 1;
        break;
    case PATH_END_CONTINUE:
        ContinueFromEnd(in, path, p);
        break;
    case PATH_END_REVERSE:
        if (BeforeStart(*p, in->i_pathspeed)) {
            *p = -*p;
            in->i_pathspeed = std::fabs(in->i_pathspeed);
        } else {
            *p = 2 - *p;
            in->i_pathspeed = -std::fabs(in->i_pathspeed);
        }
        break;
    default:  // stop, and any unknown action
        *p = 1;
        in->i_pathindex = -1;
        break;
    }
}

}  // namespace

// End of Path reaches the instance's own object, with the instance as other too.
void Motion_RaiseEvent(CGameInstance* in, int32_t kind, int32_t sub) { PerformEventInstance(in, in, kind, sub); }

void Motion_SetPosition(CGameInstance* in, float x, float y) {
    if (x == in->i_x && y == in->i_y) return;
    in->i_x = x;
    in->i_y = y;
    Instance_MarkBoxDirty(in);
}

void Motion_ComputeHVSpeed(CGameInstance* in) {
    const double a = Radians(in->i_direction);
    in->i_hspeed = Snap(Convert_RealToFloat(in->i_speed * std::cos(a)));
    in->i_vspeed = Snap(Convert_RealToFloat(-(in->i_speed * std::sin(a))));
    Instance_MarkBoxDirty(in);
}

void Motion_ComputeDirectionSpeed(CGameInstance* in) {
    const float h = in->i_hspeed, v = in->i_vspeed;
    double direction;
    if (h != 0) {
        const double d = std::atan2(double(v), double(h)) * 180.0 / double(kPi);
        direction = d <= 0 ? 0.0 - d : 360 - d;  // 0 - d: never -0
    } else {
        direction = v > 0 ? 270 : (v < 0 ? 90 : 0);
    }
    in->i_direction = std::fmod(Snap(Convert_RealToFloat(direction)), 360.0f);
    in->i_speed = Snap(Convert_RealToFloat(std::sqrt(double(h) * h + double(v) * v)));
    Instance_MarkBoxDirty(in);
}

void Motion_SetDirection(CGameInstance* in, float d) {
    // The same as adding or subtracting 360 until in range (each such step
    // is exact for any angle a loop could finish), without the endless loop
    // a huge or infinite angle would make.
    if (d < 0) {
        d = std::fmod(d, 360.0f);  // NaN for -infinity, as for +infinity
        if (d < 0) d += 360.0f;
        else if (d == 0) d = 0.0f;  // -360 gives 0, not -0
    } else if (d > 360) {
        d = std::fmod(d, 360.0f);
    }
    in->i_direction = std::fmod(d, 360.0f);
    Motion_ComputeHVSpeed(in);
}

void Motion_SetSpeed(CGameInstance* in, float s) {
    Instance_MarkBoxDirty(in);
    if (s == in->i_speed) return;
    in->i_speed = s;
    Motion_ComputeHVSpeed(in);
}

void Motion_SetHSpeed(CGameInstance* in, float h) {
    Instance_MarkBoxDirty(in);
    if (h == in->i_hspeed) return;
    in->i_hspeed = h;
    Motion_ComputeDirectionSpeed(in);
}

void Motion_SetVSpeed(CGameInstance* in, float v) {
    Instance_MarkBoxDirty(in);
    if (v == in->i_vspeed) return;
    in->i_vspeed = v;
    Motion_ComputeDirectionSpeed(in);
}

void Motion_AddMotion(CGameInstance* in, float direction, float length) {
    const double a = Radians(direction);
    in->i_hspeed = Convert_RealToFloat(in->i_hspeed + std::cos(a) * length);
    in->i_vspeed = Convert_RealToFloat(in->i_vspeed - std::sin(a) * length);
    Motion_ComputeDirectionSpeed(in);
}

void Motion_ApplyFrictionGravity(CGameInstance* in) {
    const float speed = in->i_speed, friction = in->i_friction;
    if (friction != 0 && speed != 0) {
        const float slowed = speed > 0 ? speed - friction : speed + friction;
        // Friction stops a moving instance; it never reverses it.
        if ((speed > 0 && slowed < 0) || (speed < 0 && slowed > 0)) in->i_speed = 0;
        else if (slowed != speed) in->i_speed = slowed;
        Motion_ComputeHVSpeed(in);
    }
    if (in->i_gravity != 0) Motion_AddMotion(in, in->i_gravitydir, in->i_gravity);
}

void Motion_StartPath(CGameInstance* in, int32_t path, float speed, float scale, float orientation, bool relative,
                      int32_t endAction) {
    in->i_pathindex = path;
    if (path < 0) return;
    const CPath* p = Path_Get(path);
    if (!p || !(p->GetLength() > 0) || scale < 0) {
        in->i_pathindex = -1;
        return;
    }
    in->i_pathspeed = speed;
    in->i_pathposition = speed >= 0 ? 0.0f : 1.0f;
    in->i_pathpositionprevious = in->i_pathposition;
    in->i_pathscale = scale;
    in->i_pathorientation = orientation;
    in->i_pathend = endAction;
    const float t = in->i_pathposition;
    if (!relative) Motion_SetPosition(in, p->GetX(t), p->GetY(t));
    // The path is anchored so that its point at the starting position is
    // where the instance stands. Run forwards that is the first point at the
    // instance; run backwards it keeps the first step from jumping by the
    // distance between the last point and the first.
    double ox, oy;
    Place(in, double(p->GetX(t)) - p->GetX(0), double(p->GetY(t)) - p->GetY(0), &ox, &oy);
    in->i_pathxstart = Convert_RealToFloat(in->i_x - ox);
    in->i_pathystart = Convert_RealToFloat(in->i_y - oy);
}

bool Motion_AdvancePath(CGameInstance* in) {
    if (in->i_pathindex < 0) return false;
    const CPath* path = Path_Get(in->i_pathindex);
    if (!path || !(path->GetLength() > 0)) return false;
    float px, py, pointSpeed;
    path->GetPosition(in->i_pathposition, &px, &py, &pointSpeed);
    const double step =
        double(in->i_pathspeed) * (double(pointSpeed) / (double(in->i_pathscale) * 100.0)) / path->GetLength();
    float p = Convert_RealToFloat(in->i_pathposition + step);
    // Stay put rather than chase a point at infinity or NaN.
    if (!std::isfinite(step) || !std::isfinite(p)) return false;
    bool passed = false;
    // A path paused at an end stays there: the end actions would otherwise
    // move it back and forth every step.
    if ((p >= 1 || p <= 0) && in->i_pathspeed != 0) {
        passed = true;
        HandlePathEnd(in, path, &p);
    }
    in->i_pathposition = p;
    double ox, oy;
    Place(in, double(path->GetX(p)) - path->GetX(0), double(path->GetY(p)) - path->GetY(0), &ox, &oy);
    const float tx = Convert_RealToFloat(in->i_pathxstart + ox);
    const float ty = Convert_RealToFloat(in->i_pathystart + oy);
    Motion_SetHSpeed(in, tx - in->i_x);
    Motion_SetVSpeed(in, ty - in->i_y);
    if (in->i_speed != 0) Motion_SetSpeed(in, 0);
    Motion_SetPosition(in, tx, ty);
    return passed;
}

void Motion_UpdateList(InstanceList* list, int64_t stampBefore) {
    // The drawing's snapshot of the list, while it stands, names the
    // instances ahead of the walk (a hint: the walk follows the list).
    const Run_Snapshot& ahead = World_State.pass.draw;
    const bool hints = ahead.Holds(list);
    int32_t at = 0;
    for (CGameInstance* in = list->first; in != nullptr; ++at) {
        if (hints) Run_PrefetchEntry(ahead, at + kPrefetchAhead);
        // Events may add instances; the walk goes on from the next one taken now.
        CGameInstance* next = in->next;
        Motion_ApplyFrictionGravity(in);
        // Most instances follow no path: no call for them.
        if (in->i_pathindex >= 0 && Motion_AdvancePath(in) && in->creationStamp <= stampBefore) {
            // The event may free instances: find this one and the next again by id.
            const int32_t id = in->i_id;
            const int32_t nextId = next ? next->i_id : 0;
            World_State.hooks.stages.motionEvent(in, kMotionEventOther, kMotionEventEndOfPath);
            in = Instance_Find(id);
            next = nextId ? Instance_Find(nextId) : nullptr;
            if (next && next->ownerList != list) next = nullptr;
            if (!in) {
                in = next;
                continue;
            }
        }
        Motion_SetPosition(in, in->i_x + in->i_hspeed, in->i_y + in->i_vspeed);
        in = next;
    }
}
