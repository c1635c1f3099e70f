// The first half of the "Game.." built-ins: motion and placement, paths,
// motion planning and collision queries. Handlers read their arguments and
// call the world modules; the rules live there.
#include "base/Convert.h"

#include "base/Random.h"
#include "game/Path.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"
#include "world/Collision.h"
#include "bindings/world/Function_Game.h"
#include "world/Motion.h"
#include "world/Motion_Grid.h"
#include "world/Motion_Planner.h"
#include "world/Room.h"
#include "world/Run_Place.h"
#include "world/Run_Query.h"

#include <algorithm>
#include <cmath>


namespace {

// Connects script-callable names to the world modules through small handlers that share one
// signature and are reached through the table at the end. A handler converts its script arguments,
// calls a placement, motion, planner, grid or collision function, and writes a number into result.
// Yes/no outcomes go through Answer and found instances through AnswerId. Handlers that return
// early leave result as it was on entry, which is different from answering 0. The current room in
// World_State is read by the random placement and wrapping handlers, and box coordinates are read
// only after Instance_RefreshBoundingBox.
constexpr int32_t kSelf = -1;
constexpr int32_t kOther = -2;
constexpr int32_t kRandomTries = 100;
constexpr double kSnappedTolerance = 0.001;

using BuiltinArgs::F32;
using BuiltinArgs::Round;
using BuiltinArgs::Trunc;
using BuiltinArgs::Flag;

void Answer(CValue* result, bool b) { CValue::SetReal(result, b ? 1.0 : 0.0); }
// A null instance becomes kQueryNoone, so a script gets a number to compare whether or not the
// query found something.
void AnswerId(CValue* result, const CGameInstance* i) { CValue::SetReal(result, i ? i->i_id : kQueryNoone); }

// The path a planner records into; null after the error when it does not exist.
CPath* PathArg(const CValue* args, int32_t k) {
    // Callers test the returned pointer and skip the planner when it is null, so a missing path
    // leaves result unwritten after the error.
    CPath* path = Path_Get(Round(args, k));
    if (!path) Code_Error_Report("Trying to assign to a non-existing path.", false);
    return path;
}

// -1 and -2 name self and other by id.
int32_t Designation(int32_t obj, const CGameInstance* self, const CGameInstance* other) {
    // With no self or other to name, the answer is kQueryNoone, so the raw -1 or -2 is not passed
    // on as an object number.
    if (obj == kSelf) return self ? self->i_id : kQueryNoone;
    if (obj == kOther) return other ? other->i_id : kQueryNoone;
    return obj;
}

// The magnitude is taken in 64 bits and capped before narrowing, so bounds in either order give a
// span that is not negative and fits the int32_t return.
int32_t ClampedSpan(int64_t low, int64_t high) {
    return int32_t(std::min<int64_t>(std::llabs(high - low), INT32_MAX));
}

// A random whole coordinate in [low, high), snapped down to a multiple.
int64_t RandomIn(int64_t low, int64_t high, int32_t snap) {
    const int64_t v = low + Random_Int(ClampedSpan(low, high));
    if (snap <= 0) return v;
    // Multiples count from 0, not from low. Flooring in double keeps negative values going down:
    // -5 with snap 16 gives floor(-0.3125) = -1, so -16, where integer division would give 0.
    return int64_t(std::floor(double(v) / snap)) * snap;
}

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4. The
// 64-bit return type lets the caller subtract two results without 32-bit overflow.
int64_t Rounded(double v) { return Convert_RealToInt32(std::nearbyint(v)); }

// ---- motion and placement ---------------------------------------------------------

QM_BUILTIN(F_MoveRandom) {
    // Without a mask sprite the position itself ranges over the room, from 0 to its width and
    // height. With one, the limits are shifted by how far the box reaches from the position.
    const CGameRoom* room = World_State.room.current;
    if (!self || !room) return;
    const int32_t hsnap = Round(args, 0), vsnap = Round(args, 1);
    int64_t xmin = 0, xmax = room->width, ymin = 0, ymax = room->height;
    if (Instance_MaskSprite(self)) {
        // The whole box stays in the room.
        Instance_RefreshBoundingBox(self);
        // Must follow the refresh, since the limits below combine the box with the current
        // position.
        const int32_t* box = self->i_bbox;
        // Example: at x 100 with box edges 84 and 115 in a room 640 wide, xmin is 100 - 84 = 16
        // and xmax is 640 + 100 - 115 = 625. As the upper limit is excluded, the largest x is 624,
        // which puts the right edge at 639.
        xmin = Rounded(double(self->i_x) - box[BBOX_LEFT]);
        xmax = Rounded(double(room->width) + self->i_x - box[BBOX_RIGHT]);
        ymin = Rounded(double(self->i_y) - box[BBOX_TOP]);
        ymax = Rounded(double(room->height) + self->i_y - box[BBOX_BOTTOM]);
    }
    // A crowded room may offer no free spot, so the search is bounded; if each draw is rejected
    // the instance stays where it was.
    for (int32_t k = 0; k < kRandomTries; ++k) {
        const float x = float(RandomIn(xmin, xmax, hsnap));
        const float y = float(RandomIn(ymin, ymax, vsnap));
        if (Run_PlaceFree(self, x, y)) {
            self->SetPosition(x, y);
            return;
        }
    }
}

// The && keeps Run_PlaceFree from being called without an instance; the script then gets 0.
QM_BUILTIN(F_PlaceFree) { Answer(result, self && Run_PlaceFree(self, F32(args, 0), F32(args, 1))); }
QM_BUILTIN(F_PlaceEmpty) { Answer(result, self && Run_PlaceEmpty(self, F32(args, 0), F32(args, 1))); }

QM_BUILTIN(F_PlaceMeeting) {
    // Translates -1 and -2 into instance ids before the query, which the collision handlers
    // further down do not do.
    const int32_t target = Designation(Round(args, 2), self, other);
    Answer(result, Run_PlaceMeeting(self, target, F32(args, 0), F32(args, 1)));
}

bool Snapped(double v, double snap) {
    // A snap of zero or less counts as snapped, which also avoids dividing by zero. Otherwise v is
    // compared with its nearest multiple: 47.9995 with snap 16 rounds to 3 steps, 48, and the gap
    // of 0.0005 is under the tolerance.
    return snap <= 0 || std::fabs(v - std::nearbyint(v / snap) * snap) < kSnappedTolerance;
}

QM_BUILTIN(F_PlaceSnapped) {
    if (!self) return;
    Answer(result, Snapped(self->i_x, args[0].real) && Snapped(self->i_y, args[1].real));
}

QM_BUILTIN(F_MoveSnap) { Run_Snap(self, F32(args, 0), F32(args, 1)); }
QM_BUILTIN(F_MoveTowardsPoint) { Run_MoveTowardsPoint(self, F32(args, 0), F32(args, 1), F32(args, 2)); }

QM_BUILTIN(F_MoveContact) {
    if (!self) return;
    // The current spot decides the direction of work: if it is free the instance moves up to
    // contact, otherwise it is moved out of what it overlaps. The -1 stands where
    // move_contact_solid passes the script's second argument.
    if (Run_PlaceFree(self, self->i_x, self->i_y)) Run_MoveContact(self, F32(args, 0), -1, false);
    else Run_MoveOutside(self, F32(args, 0), -1, false);
}

// From here to move_bounce_all, the last argument is what separates the _solid handlers (false)
// from the _all handlers (true).
QM_BUILTIN(F_MoveContactSolid) { Run_MoveContact(self, F32(args, 0), F32(args, 1), false); }
QM_BUILTIN(F_MoveContactAll) { Run_MoveContact(self, F32(args, 0), F32(args, 1), true); }
QM_BUILTIN(F_MoveOutsideSolid) { Run_MoveOutside(self, F32(args, 0), F32(args, 1), false); }
QM_BUILTIN(F_MoveOutsideAll) { Run_MoveOutside(self, F32(args, 0), F32(args, 1), true); }
QM_BUILTIN(F_MoveBounceSolid) { Run_MoveBounce(self, Flag(args, 0), false); }
QM_BUILTIN(F_MoveBounceAll) { Run_MoveBounce(self, Flag(args, 0), true); }

// Past the margin on one side, the instance comes in at the other.
double WrapAxis(double v, double size, double margin) {
    // With size 640 and margin 16 the shift is 672: -20 becomes 652, and 660 becomes -12. A value
    // shifted here lands below size + margin, so the next test does not undo it. The shift happens
    // once, so -1000 becomes -328 and is still outside.
    if (v < -margin) v += size + 2 * margin;
    if (v > size + margin) v -= size + 2 * margin;
    return v;
}

QM_BUILTIN(F_MoveWrap) {
    const CGameRoom* room = World_State.room.current;
    if (!self || !room) return;
    const double margin = args[2].real;
    double x = self->i_x, y = self->i_y;
    if (Flag(args, 0)) x = WrapAxis(x, room->width, margin);
    if (Flag(args, 1)) y = WrapAxis(y, room->height, margin);
    // Written even when neither axis is selected or wrapped. The sums are done in double and
    // narrowed only here.
    self->SetPosition(Convert_RealToFloat(x), Convert_RealToFloat(y));
}

QM_BUILTIN(F_MotionSet) {
    if (!self) return;
    Motion_SetDirection(self, F32(args, 0));
    Motion_SetSpeed(self, F32(args, 1));
}

QM_BUILTIN(F_MotionAdd) {
    if (self) Motion_AddMotion(self, F32(args, 0), F32(args, 1));
}

// Both ends belong to the range: for 10 to 20, a value of 4 gives 6, 25 gives 5, and 10 or 20
// gives 0.
double GapTo(double v, int32_t low, int32_t high) {
    if (v < low) return low - v;
    if (v > high) return v - high;
    return 0;
}

QM_BUILTIN(F_DistanceToPoint) {
    if (!self) return;
    Instance_RefreshBoundingBox(self);
    const int32_t* box = self->i_bbox;
    const double dx = GapTo(F32(args, 0), box[BBOX_LEFT], box[BBOX_RIGHT]);
    const double dy = GapTo(F32(args, 1), box[BBOX_TOP], box[BBOX_BOTTOM]);
    // A point inside the box has both gaps 0 and answers 0. One that is 3 beyond a side and 4
    // beyond the top is measured to the corner, giving 5.
    CValue::SetReal(result, std::sqrt(dx * dx + dy * dy));
}

QM_BUILTIN(F_DistanceToObject) {
    // Uses Trunc, unlike most object arguments here, so fractional object numbers follow a
    // different conversion.
    const int32_t obj = Trunc(args, 0);
    // This starting value is also the answer when the object is self or no targets are collected.
    float best = kQueryFarAway;
    if (obj == kOther) {
        best = Instance_BoxDistance(other, self);
    } else if (obj != kSelf && self) {
        InstanceTargets targets;
        Run_CollectQueryTargets(obj, &targets);
        for (int32_t k = 0; k < targets.count; ++k) best = std::min(best, Instance_BoxDistance(targets.items[k], self));
    }
    CValue::SetReal(result, best);
}

QM_BUILTIN(F_PathStart) {
    // The order differs from the script's: its third argument goes last, and its fourth is passed
    // negated. The path number is handed on without PathArg, so no missing-path error is reported
    // here.
    if (self) Motion_StartPath(self, Round(args, 0), F32(args, 1), 1.0f, 0.0f, !Flag(args, 3), Round(args, 2));
}

QM_BUILTIN(F_PathEnd) {
    // Stopping uses the same entry point as starting, with -1 for the path and a speed of zero.
    if (self) Motion_StartPath(self, -1, 0.0f, 1.0f, 0.0f, false, PATH_END_STOP);
}

// ---- motion planning --------------------------------------------------------------

QM_BUILTIN(F_MpLinearStep) {
    // The plain planner handlers test against kQueryAll and let the script choose the final flag.
    // Their _object counterparts take the object from the script and fix that flag to true.
    Answer(result, MP_LinearStep(self, F32(args, 0), F32(args, 1), F32(args, 2), kQueryAll, Flag(args, 3)));
}

QM_BUILTIN(F_MpLinearPath) {
    // The lookup comes first, so the planner runs only with a path to record into.
    if (CPath* path = PathArg(args, 0))
        Answer(result,
               MP_LinearPath(self, path, F32(args, 1), F32(args, 2), F32(args, 3), kQueryAll, Flag(args, 4)));
}

QM_BUILTIN(F_MpLinearStepObject) {
    Answer(result, MP_LinearStep(self, F32(args, 0), F32(args, 1), F32(args, 2), Round(args, 3), true));
}

QM_BUILTIN(F_MpLinearPathObject) {
    if (CPath* path = PathArg(args, 0))
        Answer(result, MP_LinearPath(self, path, F32(args, 1), F32(args, 2), F32(args, 3), Round(args, 4), true));
}

// Takes no self, so the settings are not passed as belonging to the calling instance.
QM_BUILTIN(F_MpPotentialSettings) { MP_PotentialSettings(F32(args, 0), F32(args, 1), F32(args, 2), Flag(args, 3)); }

QM_BUILTIN(F_MpPotentialStep) {
    Answer(result, MP_PotentialStep(self, F32(args, 0), F32(args, 1), F32(args, 2), kQueryAll, Flag(args, 3)));
}

QM_BUILTIN(F_MpPotentialPath) {
    if (CPath* path = PathArg(args, 0))
        Answer(result, MP_PotentialPath(self, path, F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4),
                                        kQueryAll, Flag(args, 5)));
}

QM_BUILTIN(F_MpPotentialStepObject) {
    Answer(result, MP_PotentialStep(self, F32(args, 0), F32(args, 1), F32(args, 2), Round(args, 3), true));
}

QM_BUILTIN(F_MpPotentialPathObject) {
    // The potential path has one more numeric argument than the potential step, so the object sits
    // at index 5 here and at index 3 there.
    if (CPath* path = PathArg(args, 0))
        Answer(result, MP_PotentialPath(self, path, F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4),
                                        Round(args, 5), true));
}

QM_BUILTIN(F_MpGridCreate) {
    CValue::SetReal(result, Motion_Grid_Create(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3),
                                               Round(args, 4), Round(args, 5)));
}

QM_BUILTIN(F_MpGridDestroy) { Motion_Grid_Destroy(Round(args, 0)); }

QM_BUILTIN(F_MpGridClearAll) {
    // An unknown grid number is ignored without an error, unlike a missing path; the other clear
    // and add handlers and the draw handler do the same.
    if (CGrid* grid = Motion_Grid_Get(Round(args, 0))) grid->Clear();
}

QM_BUILTIN(F_MpGridClearCell) {
    if (CGrid* grid = Motion_Grid_Get(Round(args, 0))) grid->ClearCell(Round(args, 1), Round(args, 2));
}

QM_BUILTIN(F_MpGridClearRectangle) {
    if (CGrid* grid = Motion_Grid_Get(Round(args, 0)))
        grid->ClearRectangle(Round(args, 1), Round(args, 2), Round(args, 3), Round(args, 4));
}

QM_BUILTIN(F_MpGridAddCell) {
    if (CGrid* grid = Motion_Grid_Get(Round(args, 0))) grid->AddCell(Round(args, 1), Round(args, 2));
}

QM_BUILTIN(F_MpGridAddRectangle) {
    if (CGrid* grid = Motion_Grid_Get(Round(args, 0)))
        grid->AddRectangle(Round(args, 1), Round(args, 2), Round(args, 3), Round(args, 4));
}

QM_BUILTIN(F_MpGridAddInstances) {
    const int32_t obj = Round(args, 1);
    const bool precise = Flag(args, 2);
    const bool selfOrOther = obj == kSelf || obj == kOther;
    // The grid number is converted by Round for self or other and by Trunc for objects, so a
    // fractional number can name different grids in the two cases. This is why obj has to be read
    // first.
    CGrid* grid = Motion_Grid_Get(selfOrOther ? Round(args, 0) : Trunc(args, 0));
    if (!grid) return;
    if (selfOrOther) {
        grid->AddInstance(obj == kSelf ? self : other, precise);
        return;
    }
    // An object argument may stand for several instances, so they are collected first and then
    // added one by one; an empty collection leaves the grid unchanged.
    InstanceTargets targets;
    Run_CollectQueryTargets(obj, &targets);
    for (int32_t k = 0; k < targets.count; ++k) grid->AddInstance(targets.items[k], precise);
}

QM_BUILTIN(F_MpGridPath) {
    // The path is checked before the grid. A missing path reports an error and leaves result
    // alone, while a missing grid answers 0 without a report.
    CPath* path = PathArg(args, 1);
    if (!path) return;
    CGrid* grid = Motion_Grid_Get(Round(args, 0));
    Answer(result, grid && grid->FindPath(path, Round(args, 2), Round(args, 3), Round(args, 4), Round(args, 5),
                                          Flag(args, 6)));
}

QM_BUILTIN(F_MpGridDraw) {
    if (const CGrid* grid = Motion_Grid_Get(Round(args, 0))) grid->Draw();
}

// ---- collision queries ------------------------------------------------------------

QM_BUILTIN(F_CollisionPoint) {
    // The object argument goes to the query as the script gave it, without Designation; the same
    // holds for the other collision handlers.
    AnswerId(result, Run_CollisionPoint(self, F32(args, 0), F32(args, 1), Round(args, 2), Flag(args, 3),
                                        Flag(args, 4)));
}

QM_BUILTIN(F_CollisionRectangle) {
    AnswerId(result, Run_CollisionRectangle(self, F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3),
                                            Round(args, 4), Flag(args, 5), Flag(args, 6)));
}

QM_BUILTIN(F_CollisionCircle) {
    // A circle is passed as the ellipse filling its enclosing square: centre 100 and radius 20
    // give edges 80 and 120. The edges are computed in double before narrowing to float.
    const double xc = F32(args, 0), yc = F32(args, 1), r = F32(args, 2);
    AnswerId(result, Run_CollisionEllipse(self, Convert_RealToFloat(xc - r), Convert_RealToFloat(yc - r),
                                          Convert_RealToFloat(xc + r), Convert_RealToFloat(yc + r), Round(args, 3),
                                          Flag(args, 4), Flag(args, 5)));
}

QM_BUILTIN(F_CollisionEllipse) {
    AnswerId(result, Run_CollisionEllipse(self, F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3),
                                          Round(args, 4), Flag(args, 5), Flag(args, 6)));
}

QM_BUILTIN(F_CollisionLine) {
    AnswerId(result, Run_CollisionLine(self, F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3),
                                       Round(args, 4), Flag(args, 5), Flag(args, 6)));
}

}  // namespace

// Each row gives the script name, the handler and the argument count. The handlers index args
// without checking argc, so a count must cover the highest index read: collision_circle reads up
// to args[5] and declares 6. Keep the count in step when a handler gains an argument.
const BuiltinEntry Function_Game_MotionEntries[] = {
    {"move_random", F_MoveRandom, 2},
    {"place_free", F_PlaceFree, 2},
    {"place_empty", F_PlaceEmpty, 2},
    {"place_meeting", F_PlaceMeeting, 3},
    {"place_snapped", F_PlaceSnapped, 2},
    {"move_snap", F_MoveSnap, 2},
    {"move_towards_point", F_MoveTowardsPoint, 3},
    {"move_contact", F_MoveContact, 1},
    {"move_contact_solid", F_MoveContactSolid, 2},
    {"move_contact_all", F_MoveContactAll, 2},
    {"move_outside_solid", F_MoveOutsideSolid, 2},
    {"move_outside_all", F_MoveOutsideAll, 2},
    // move_bounce and move_bounce_solid share one handler.
    {"move_bounce", F_MoveBounceSolid, 1},
    {"move_bounce_solid", F_MoveBounceSolid, 1},
    {"move_bounce_all", F_MoveBounceAll, 1},
    {"move_wrap", F_MoveWrap, 3},
    {"motion_set", F_MotionSet, 2},
    {"motion_add", F_MotionAdd, 2},
    {"distance_to_point", F_DistanceToPoint, 2},
    {"distance_to_object", F_DistanceToObject, 1},
    {"path_start", F_PathStart, 4},
    {"path_end", F_PathEnd, 0},
    {"mp_linear_step", F_MpLinearStep, 4},
    {"mp_linear_path", F_MpLinearPath, 5},
    {"mp_linear_step_object", F_MpLinearStepObject, 4},
    {"mp_linear_path_object", F_MpLinearPathObject, 5},
    {"mp_potential_settings", F_MpPotentialSettings, 4},
    {"mp_potential_step", F_MpPotentialStep, 4},
    {"mp_potential_path", F_MpPotentialPath, 6},
    {"mp_potential_step_object", F_MpPotentialStepObject, 4},
    {"mp_potential_path_object", F_MpPotentialPathObject, 6},
    {"mp_grid_create", F_MpGridCreate, 6},
    {"mp_grid_destroy", F_MpGridDestroy, 1},
    {"mp_grid_clear_all", F_MpGridClearAll, 1},
    {"mp_grid_clear_cell", F_MpGridClearCell, 3},
    {"mp_grid_clear_rectangle", F_MpGridClearRectangle, 5},
    {"mp_grid_add_cell", F_MpGridAddCell, 3},
    {"mp_grid_add_rectangle", F_MpGridAddRectangle, 5},
    {"mp_grid_add_instances", F_MpGridAddInstances, 3},
    {"mp_grid_path", F_MpGridPath, 7},
    {"mp_grid_draw", F_MpGridDraw, 1},
    {"collision_point", F_CollisionPoint, 5},
    {"collision_rectangle", F_CollisionRectangle, 7},
    {"collision_circle", F_CollisionCircle, 6},
    {"collision_ellipse", F_CollisionEllipse, 7},
    {"collision_line", F_CollisionLine, 7},
};
// Derived from the array, so adding a row needs no second edit. It is computed here because sizeof
// needs the array's full bound.
const int32_t Function_Game_MotionEntryCount =
    int32_t(sizeof(Function_Game_MotionEntries) / sizeof(Function_Game_MotionEntries[0]));
