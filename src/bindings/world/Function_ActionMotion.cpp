// The actions that move instances, start paths and planning steps, create,
// change and destroy instances and set an instance's sprite look.
#include "bindings/world/Function_Action.h"

#include "base/Random.h"
#include "game/Sprite_Main.h"
#include "script/Code_Error.h"
#include "world/Collision.h"
#include "bindings/world/Function_ActionArgs.h"
#include "world/Motion.h"
#include "world/Motion_Planner.h"
#include "world/Object.h"
#include "world/Run_Frame.h"
#include "world/Room.h"
#include "world/Run_Instance.h"
#include "world/Run_Place.h"
#include "world/Run_Query.h"

#include <cmath>
#include <cstring>

namespace {

using namespace ActionArgs;

// Passed to both planning steps, whose actions offer no argument for it.
constexpr int32_t kQueryAll = -3;

// The actions that do nothing: the editor's retired ones.
QM_BUILTIN(F_ActionNothing) {}

// The flag is kept in the event state and not passed along, so this has to run before the action
// it is meant for. F_ActionSetMotion below and the score and lives actions read it directly.
QM_BUILTIN(F_ActionSetRelative) { World_State.event.argumentRelative = Flag(args, 0); }

// ---- motion -----------------------------------------------------------------------

QM_BUILTIN(F_ActionMove) {
    if (self == nullptr) return;
    const char* directions = Text(args, 0);
    // Nine characters, one for each cell of a three by three pad, with '1' marking an allowed
    // direction. The length check keeps the indexing below inside the string.
    if (strlen(directions) != 9) {
        Code_Error_Report("Wrong argument to action_move().", false);
        return;
    }
    bool any = false;
    for (int32_t i = 0; i < 9; ++i) any = any || directions[i] == '1';
    // With no cell marked there is nothing to choose. Without this return the search loop below
    // would never find a '1' and never end.
    if (!any) return;
    // Argument 1 is worked out against the present speed. If the centre cell is drawn, the speed
    // set here is replaced by 0 below.
    Motion_SetSpeed(self, Convert_RealToFloat(RelValue(args, 1, self->i_speed)));
    // Draws cells until a marked one comes up, which gives the marked cells equal chances.
    // "000001001" marks cells 5 and 8, so the result is 0 or 45 degrees.
    int32_t position = Random_Int(9);
    while (directions[position] != '1') position = Random_Int(9);
    // Degrees by cell: the first three characters are 225, 270 and 315, the middle row is 180, the
    // centre and 0, and the last three are 135, 90 and 45. The centre's 0 only fills the place.
    static const float kDirection[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
    // The centre cell means stand still: both direction and speed go to 0, whatever speed argument
    // 1 gave.
    if (position == 4) {
        Motion_SetDirection(self, 0);
        Motion_SetSpeed(self, 0);
        return;
    }
    Motion_SetDirection(self, kDirection[position]);
}
QM_BUILTIN(F_ActionSetMotion) {
    if (self == nullptr) return;
    // In relative mode the given direction and speed are added as a motion of their own to the
    // present one; the two numbers are not added separately to the instance's direction and speed.
    if (World_State.event.argumentRelative) {
        Motion_AddMotion(self, F32(args, 0), F32(args, 1));
        return;
    }
    Motion_SetDirection(self, F32(args, 0));
    Motion_SetSpeed(self, F32(args, 1));
}
QM_BUILTIN(F_ActionSetHSpeed) {
    if (self) Motion_SetHSpeed(self, Convert_RealToFloat(RelValue(args, 0, self->i_hspeed)));
}
QM_BUILTIN(F_ActionSetVSpeed) {
    if (self) Motion_SetVSpeed(self, Convert_RealToFloat(RelValue(args, 0, self->i_vspeed)));
}
QM_BUILTIN(F_ActionSetGravity) {
    if (self == nullptr) return;
    // Direction and strength are each worked out against their own present value, so a relative
    // call can turn the gravity with a strength of 0 and leave its strength alone.
    self->i_gravitydir = Convert_RealToFloat(RelValue(args, 0, self->i_gravitydir));
    self->i_gravity = Convert_RealToFloat(RelValue(args, 1, self->i_gravity));
}
QM_BUILTIN(F_ActionSetFriction) {
    if (self) self->i_friction = Convert_RealToFloat(RelValue(args, 0, self->i_friction));
}
QM_BUILTIN(F_ActionMovePoint) {
    if (self)
        Run_MoveTowardsPoint(self, Convert_RealToFloat(RelX(self, args, 0)), Convert_RealToFloat(RelY(self, args, 1)),
                             F32(args, 2));
}
QM_BUILTIN(F_ActionMoveTo) {
    if (self) self->SetPosition(Convert_RealToFloat(RelX(self, args, 0)), Convert_RealToFloat(RelY(self, args, 1)));
}
QM_BUILTIN(F_ActionMoveStart) {
    if (self) self->SetPosition(self->i_xstart, self->i_ystart);
}

// A random position on the snap grids where the instance meets no solid
// instance, keeping its box in the room; 99 tries.
QM_BUILTIN(F_ActionMoveRandom) {
    if (self == nullptr || World_State.room.current == nullptr) return;
    // The starting range is the whole room, used as it is for an instance with neither sprite nor
    // mask, since it has no box to keep inside.
    int32_t xLow = 0, xHigh = World_State.room.current->width, yLow = 0, yHigh = World_State.room.current->height;
    if (Sprite_Exists(self->i_spriteindex) || Sprite_Exists(self->i_maskindex)) {
        // The box edges are read just below, so they must first be brought up to date with the
        // present position and look.
        Instance_RefreshBoundingBox(self);
        // Turns the room's edges into limits for the instance's origin. At x 50 with a box from 42
        // to 58 in a room 640 wide, the origin may run from 8 to 632 before snapping.
        xLow = Convert_RealToInt32(std::nearbyint(double(self->i_x) - self->i_bbox[0]));
        xHigh = Convert_RealToInt32(std::nearbyint(double(World_State.room.current->width) + self->i_x - self->i_bbox[2]));
        yLow = Convert_RealToInt32(std::nearbyint(double(self->i_y) - self->i_bbox[1]));
        yHigh = Convert_RealToInt32(std::nearbyint(double(World_State.room.current->height) + self->i_y - self->i_bbox[3]));
    }
    const int32_t hsnap = Round(args, 0);
    const int32_t vsnap = Round(args, 1);
    for (int32_t attempt = 0; attempt < 99; ++attempt) {
        // When the box is as wide as the room or wider, the range is empty; the low limit is then
        // used and Random_Int is not asked for a number from an empty range.
        double x = xLow + (xHigh > xLow ? Random_Int(xHigh - xLow) : 0);
        // Moves down to the nearest grid line: 37 on a grid of 16 becomes 32. A step of 0 or less
        // leaves the position as it is and avoids dividing by zero.
        if (hsnap > 0) x = hsnap * std::floor(x / hsnap);
        double y = yLow + (yHigh > yLow ? Random_Int(yHigh - yLow) : 0);
        if (vsnap > 0) y = vsnap * std::floor(y / vsnap);
        // The first free position is taken and ends the search. If all tries fail, the instance
        // stays where it was and nothing is reported.
        if (Run_PlaceFree(self, float(x), float(y))) {
            self->SetPosition(float(x), float(y));
            return;
        }
    }
}
QM_BUILTIN(F_ActionSnap) {
    if (self) Run_Snap(self, F32(args, 0), F32(args, 1));
}
QM_BUILTIN(F_ActionWrap) {
    if (self == nullptr) return;
    // 0 wraps horizontally, 1 vertically and 2 both ways; any other number does nothing.
    switch (Round(args, 0)) {
        case 0: Run_Wrap(self, true, false); break;
        case 1: Run_Wrap(self, false, true); break;
        case 2: Run_Wrap(self, true, true); break;
        default: break;
    }
}
QM_BUILTIN(F_ActionReverseXDir) {
    if (self) Motion_SetHSpeed(self, -self->i_hspeed);
}
QM_BUILTIN(F_ActionReverseYDir) {
    if (self) Motion_SetVSpeed(self, -self->i_vspeed);
}
QM_BUILTIN(F_ActionMoveContact) {
    if (self == nullptr) return;
    float maximum = F32(args, 1);
    // A distance of 0 or less stands for "no limit given" and becomes 1000, so the move still has
    // an end.
    if (maximum <= 0) maximum = 1000;
    Run_MoveContact(self, F32(args, 0), maximum, Flag(args, 2));
}
QM_BUILTIN(F_ActionBounce) {
    // The second setting counts only when it is exactly 1; the first goes through Flag.
    if (self) Run_MoveBounce(self, Flag(args, 0), Num(args, 1) == 1);
}

// ---- paths and planning -----------------------------------------------------------

QM_BUILTIN(F_ActionPath) {
    // The script's argument order differs from the call's: the end action is argument 2 but goes
    // last, and argument 3 is inverted on the way.
    if (self) Motion_StartPath(self, Round(args, 0), F32(args, 1), 1.0f, 0.0f, !Flag(args, 3), Round(args, 2));
}
QM_BUILTIN(F_ActionPathEnd) {
    // Ending a path is done by starting path -1 at speed 0, so starting and ending go through the
    // same function.
    if (self) Motion_StartPath(self, -1, 0.0f, 1.0f, 0.0f, false, PATH_END_STOP);
}
QM_BUILTIN(F_ActionPathPosition) {
    // The position goes through a setter, while the path speed below is a plain field write.
    if (self) self->SetPathPosition(Convert_RealToFloat(RelValue(args, 0, self->i_pathposition)));
}
QM_BUILTIN(F_ActionPathSpeed) {
    if (self) self->i_pathspeed = Convert_RealToFloat(RelValue(args, 0, self->i_pathspeed));
}
QM_BUILTIN(F_ActionLinearStep) {
    if (self)
        MP_LinearStep(self, Convert_RealToFloat(RelX(self, args, 0)), Convert_RealToFloat(RelY(self, args, 1)),
                      F32(args, 2), kQueryAll, Flag(args, 3));
}
QM_BUILTIN(F_ActionPotentialStep) {
    if (self)
        MP_PotentialStep(self, Convert_RealToFloat(RelX(self, args, 0)), Convert_RealToFloat(RelY(self, args, 1)),
                         F32(args, 2), kQueryAll, Flag(args, 3));
}

// ---- instances --------------------------------------------------------------------

QM_BUILTIN(F_ActionKillObject) { Run_DestroyInstance(self); }
QM_BUILTIN(F_ActionCreateObject) {
    Run_CreateInstance(Trunc(args, 0), Convert_RealToFloat(RelX(self, args, 1)), Convert_RealToFloat(RelY(self, args, 2)));
}
QM_BUILTIN(F_ActionCreateObjectMotion) {
    const int32_t object = Trunc(args, 0);
    // Checked here because the instance is added to the room directly and not through
    // Run_CreateInstance, as the other two creating actions do it.
    if (!Object_Exists(object)) {
        Code_Error_Report(Run_ErrorText("Creating instance for non-existing object: ", object), false);
        return;
    }
    // The instance is added to the current room, so without one nothing can be made.
    if (World_State.room.current == nullptr) return;
    CGameInstance* made = World_State.room.current->AddInstance(Convert_RealToFloat(RelX(self, args, 1)),
                                                       Convert_RealToFloat(RelY(self, args, 2)), object);
    made->creationStamp = World_State.frame.eventStamp;
    // Speed and direction are set before the create event, so the event's code sees them and its
    // own changes last. Set afterwards, they would overwrite what the event chose.
    Motion_SetSpeed(made, F32(args, 3));
    Motion_SetDirection(made, F32(args, 4));
    PerformEventInstance(made, made, EVENT_CREATE, 0);
    // Marked only once the create event has returned, so during the event the instance still
    // counts as not created.
    made->created = true;
}
QM_BUILTIN(F_ActionCreateObjectRandom) {
    // Up to four candidates; a number that names no object is an empty place and is passed over.
    int32_t objects[4];
    bool any = false;
    for (int32_t i = 0; i < 4; ++i) {
        objects[i] = Trunc(args, i);
        any = any || Object_Exists(objects[i]);
    }
    // Besides having nothing to make, the loop below would never end if none of the four existed.
    if (!any) return;
    // Empty places are drawn again, so the existing ones share the chance equally. An object
    // listed twice counts twice: 5, 5, 7 and an empty place give object 5 two times in three.
    int32_t pick = Random_Int(4);
    while (!Object_Exists(objects[pick])) pick = Random_Int(4);
    Run_CreateInstance(objects[pick], Convert_RealToFloat(RelX(self, args, 4)), Convert_RealToFloat(RelY(self, args, 5)));
}
QM_BUILTIN(F_ActionChangeObject) { Run_ChangeInstance(self, Trunc(args, 0), Flag(args, 1)); }
QM_BUILTIN(F_ActionKillPosition) {
    Run_PositionDestroy(Convert_RealToFloat(RelX(self, args, 0)), Convert_RealToFloat(RelY(self, args, 1)));
}

// ---- sprite look ------------------------------------------------------------------

QM_BUILTIN(F_ActionSetSprite) {
    if (self == nullptr) return;
    Run_SetSprite(self, Round(args, 0));
    // One scale serves both directions. At 0 or below the instance keeps the scale it has.
    if (Num(args, 1) > 0) {
        self->SetImageXScale(F32(args, 1));
        self->SetImageYScale(F32(args, 1));
    }
}
QM_BUILTIN(F_ActionSpriteSet) {
    if (self == nullptr) return;
    Run_SetSprite(self, Round(args, 0));
    // A negative frame keeps the current one, while 0 is a real choice and sets the first frame.
    // The animation speed is set either way.
    if (Num(args, 1) >= 0) self->i_imageindex = F32(args, 1);
    self->i_imagespeed = F32(args, 2);
}
QM_BUILTIN(F_ActionSpriteTransform) {
    if (self == nullptr) return;
    self->SetImageXScale(F32(args, 0));
    self->SetImageYScale(F32(args, 1));
    self->SetImageAngle(F32(args, 2));
    // 1 mirrors horizontally, 2 vertically and 3 both, by negating the scales just set: scale 2
    // with mirror 3 ends as -2 and -2. As the scales are set anew each time, repeating the action
    // does not flip the image back.
    const double mirror = Num(args, 3);
    if (mirror == 1 || mirror == 3) self->SetImageXScale(-self->i_imagescalex);
    if (mirror == 2 || mirror == 3) self->SetImageYScale(-self->i_imagescaley);
}
QM_BUILTIN(F_ActionSpriteColor) {
    if (self == nullptr) return;
    // Rounded because the blend colour is a whole number; the alpha next to it stays a fraction.
    self->i_imageblend = Round(args, 0);
    self->i_imagealpha = F32(args, 1);
}

// The retired names share F_ActionNothing but keep their rows and counts, so a script that calls
// one still finds it. Removing such a row would take the name away from those scripts.
const BuiltinEntry kEntries[] = {
    {"action_path_old", F_ActionNothing, 3},
    {"action_set_sprite", F_ActionSetSprite, 2},
    {"action_draw_font", F_ActionNothing, 1},
    {"action_draw_font_old", F_ActionNothing, 6},
    {"action_fill_color", F_ActionNothing, 1},
    {"action_fill_colour", F_ActionNothing, 1},
    {"action_line_color", F_ActionNothing, 1},
    {"action_line_colour", F_ActionNothing, 1},
    {"action_highscore", F_ActionNothing, 0},
    {"action_set_relative", F_ActionSetRelative, 1},
    {"action_move", F_ActionMove, 2},
    {"action_set_motion", F_ActionSetMotion, 2},
    {"action_set_hspeed", F_ActionSetHSpeed, 1},
    {"action_set_vspeed", F_ActionSetVSpeed, 1},
    {"action_set_gravity", F_ActionSetGravity, 2},
    {"action_set_friction", F_ActionSetFriction, 1},
    {"action_move_point", F_ActionMovePoint, 3},
    {"action_move_to", F_ActionMoveTo, 2},
    {"action_move_start", F_ActionMoveStart, 0},
    {"action_move_random", F_ActionMoveRandom, 2},
    {"action_snap", F_ActionSnap, 2},
    {"action_wrap", F_ActionWrap, 1},
    {"action_reverse_xdir", F_ActionReverseXDir, 0},
    {"action_reverse_ydir", F_ActionReverseYDir, 0},
    {"action_move_contact", F_ActionMoveContact, 3},
    {"action_bounce", F_ActionBounce, 2},
    {"action_path", F_ActionPath, 4},
    {"action_path_end", F_ActionPathEnd, 0},
    {"action_path_position", F_ActionPathPosition, 1},
    {"action_path_speed", F_ActionPathSpeed, 1},
    {"action_linear_step", F_ActionLinearStep, 4},
    {"action_potential_step", F_ActionPotentialStep, 4},
    {"action_kill_object", F_ActionKillObject, 0},
    {"action_create_object", F_ActionCreateObject, 3},
    {"action_create_object_motion", F_ActionCreateObjectMotion, 5},
    {"action_create_object_random", F_ActionCreateObjectRandom, 6},
    {"action_change_object", F_ActionChangeObject, 2},
    {"action_kill_position", F_ActionKillPosition, 2},
    {"action_sprite_set", F_ActionSpriteSet, 3},
    {"action_sprite_transform", F_ActionSpriteTransform, 4},
    {"action_sprite_color", F_ActionSpriteColor, 2},
    {"action_sprite_colour", F_ActionSpriteColor, 2},
};

}  // namespace

// Makes the rows above reachable from outside the unnamed namespace, with the count taken from the
// array.
const BuiltinTable Function_Action_MotionTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};
