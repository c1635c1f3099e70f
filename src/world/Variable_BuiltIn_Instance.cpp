// The built-in variables of instances: position and motion (coupled through
// the motion module), drawing state, alarms, path and time line, the
// bounding box, the physics body, and four globals registered with them.
// Every handler works on the instance named in the access; without one
// there is nothing to read or write and the access fails.
#include "world/Variable_BuiltIn.h"
#include "graphics/Graphics_State.h"

#include <cstddef>
#include <type_traits>
#include <utility>

#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "graphics/Graphics_Device.h"
#include "script/Variable_Fields.h"
#include "script/Variable_Main.h"
#include "world/Collision.h"
#include "world/Instance.h"
#include "world/Motion.h"
#include "world/Run_Frame.h"
#include "world/Run_Pending.h"
#include "world/Variable_BuiltIn_Rules.h"


namespace {

using I = CGameInstance;

// Declares a getter and setter pair over one float field of the instance.
#define QM_FLOAT_FIELD(Name, field)                                                   \
    bool GV_##Name(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->field); } \
    bool SV_##Name(I* in, int32_t, CValue* v) {                                       \
        if (!in) return false;                                                        \
        in->field = BuiltIn_Float(v);                                                 \
        return true;                                                                  \
    }

// ---- position, motion, identity ------------------------------------------------

bool GV_X(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_x); }
// SetPosition takes both coordinates, so the one not being set is handed back as stored: with the
// instance at (10, 20), x = 15 calls SetPosition(15, 20). A plain store into i_x would bypass that
// method.
bool SV_X(I* in, int32_t, CValue* v) {
    if (!in) return false;
    in->SetPosition(BuiltIn_Float(v), in->i_y);
    return true;
}
bool GV_Y(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_y); }
bool SV_Y(I* in, int32_t, CValue* v) {
    if (!in) return false;
    in->SetPosition(in->i_x, BuiltIn_Float(v));
    return true;
}
// Each use defines two handlers, here GV_XPrevious and SV_XPrevious, which the registration at the
// end refers to by name. The setter only stores the float and calls no method of the instance, so
// a field whose change must be noticed needs a written-out setter.
QM_FLOAT_FIELD(XPrevious, i_xprevious)
QM_FLOAT_FIELD(YPrevious, i_yprevious)
QM_FLOAT_FIELD(XStart, i_xstart)
QM_FLOAT_FIELD(YStart, i_ystart)

bool GV_HSpeed(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_hspeed); }
// The getters of hspeed, vspeed, direction and speed return stored fields and compute nothing, so
// the four have to be brought into agreement when one is written. That is why these setters call
// the motion module instead of storing the float.
bool SV_HSpeed(I* in, int32_t, CValue* v) {
    if (!in) return false;
    Motion_SetHSpeed(in, BuiltIn_Float(v));
    return true;
}
bool GV_VSpeed(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_vspeed); }
bool SV_VSpeed(I* in, int32_t, CValue* v) {
    if (!in) return false;
    Motion_SetVSpeed(in, BuiltIn_Float(v));
    return true;
}
bool GV_Direction(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_direction); }
bool SV_Direction(I* in, int32_t, CValue* v) {
    if (!in) return false;
    Motion_SetDirection(in, BuiltIn_Float(v));
    return true;
}
bool GV_Speed(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_speed); }
bool SV_Speed(I* in, int32_t, CValue* v) {
    if (!in) return false;
    Motion_SetSpeed(in, BuiltIn_Float(v));
    return true;
}
// Plain stores without the motion module: writing friction or gravity leaves speed and direction
// untouched at this point.
QM_FLOAT_FIELD(Friction, i_friction)
QM_FLOAT_FIELD(Gravity, i_gravity)
QM_FLOAT_FIELD(GravityDirection, i_gravitydir)

bool GV_ObjectIndex(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_objindex); }
// The same number that the global instance_id gives for this instance.
bool GV_Id(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_id); }

// Alarms are slots 0 to 11. Both handlers pass this limit to BuiltIn_Slot, so read and write agree
// on the slot.
constexpr int32_t kAlarms = 12;
bool GV_Alarm(I* in, int32_t index, CValue* r) {
    return in && BuiltIn_Real(r, in->GetAlarm(BuiltIn_Slot(index, kAlarms)));
}
bool SV_Alarm(I* in, int32_t index, CValue* v) {
    if (!in) return false;
    // The whole-number setters of this file convert with BuiltIn_Narrowed, where the global
    // variables use BuiltIn_Rounded; a new one here should follow its neighbours.
    in->SetAlarm(BuiltIn_Slot(index, kAlarms), BuiltIn_Narrowed(v));
    return true;
}

// Any non-zero value counts, negative ones included.
bool NonZero(const CValue* v) { return BuiltIn_Narrowed(v) != 0; }
bool GV_Solid(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_solid ? 1 : 0); }
// The comma and true discard the assigned value. Without them, setting solid to 0 would return
// false and count as a failed access.
bool SV_Solid(I* in, int32_t, CValue* v) { return in && ((in->i_solid = NonZero(v)), true); }
bool GV_Visible(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_visible ? 1 : 0); }
bool SV_Visible(I* in, int32_t, CValue* v) { return in && ((in->i_visible = NonZero(v)), true); }
bool GV_Persistent(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_persistent ? 1 : 0); }
bool SV_Persistent(I* in, int32_t, CValue* v) { return in && ((in->i_persistent = NonZero(v)), true); }

bool GV_Depth(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_depth); }
bool SV_Depth(I* in, int32_t, CValue* v) {
    if (!in) return false;
    const float depth = BuiltIn_Float(v);
    // Compared after the conversion to float, so a number that rounds to the stored depth counts
    // as no change: at depth 16777216, writing 16777217 ends here. Without this exit, repeated
    // writes of one depth would put the instance on the pending list.
    if (depth == in->i_depth) return true;
    // The new depth can be read back at once, while the work that follows from it waits in the
    // pending list. Going from 0 to 5 and back to 0 leaves the instance listed, so an entry does
    // not prove that the depth differs in the end.
    in->i_depth = depth;
    World_State.pending.depthChange.Add(in);  // at most once: Add keeps entries unique
    return true;
}

// Sides stored as left, top, right, bottom.
bool BBoxSide(I* in, int32_t side, CValue* r) {
    if (!in) return false;
    // The stored box may lag behind the instance, so it is brought up to date before a side is
    // read. For this reason the four sides must not be registered as float fields: a direct read
    // by the VM would skip this call.
    Instance_RefreshBoundingBox(in);
    return BuiltIn_Real(r, in->i_bbox[side]);
}
// The variables come in the order left, right, top, bottom, which differs from the storage, hence
// the side numbers 0, 2, 1, 3 down these lines.
bool GV_BBoxLeft(I* in, int32_t, CValue* r) { return BBoxSide(in, 0, r); }
bool GV_BBoxRight(I* in, int32_t, CValue* r) { return BBoxSide(in, 2, r); }
bool GV_BBoxTop(I* in, int32_t, CValue* r) { return BBoxSide(in, 1, r); }
bool GV_BBoxBottom(I* in, int32_t, CValue* r) { return BBoxSide(in, 3, r); }

// ---- sprite and drawing --------------------------------------------------------

bool GV_SpriteIndex(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_spriteindex); }
bool SV_SpriteIndex(I* in, int32_t, CValue* v) {
    if (!in) return false;
    // Goes through SetSprite and not straight into i_spriteindex; mask_index is likewise set
    // through SetMask.
    in->SetSprite(BuiltIn_Narrowed(v));
    return true;
}
// Stored without a check against image_number: with 4 images, 7.5 is kept and reads back as 7.5.
QM_FLOAT_FIELD(ImageIndex, i_imageindex)
bool GV_ImageSingle(I* in, int32_t, CValue* r) {
    // Only a speed of exactly 0 gives the image. Any other speed gives -1, which is also a value
    // that starts the animation when written.
    return in && BuiltIn_Real(r, in->i_imagespeed == 0 ? double(in->i_imageindex) : -1.0);
}
bool SV_ImageSingle(I* in, int32_t, CValue* v) {
    if (!in) return false;
    const float value = BuiltIn_Float(v);
    // A negative value starts the animation at speed 1 from the image now set. Reading
    // image_single and writing it back therefore loses other speeds: at 0.5 it reads -1, and
    // writing -1 sets 1.
    if (value < 0) {
        in->i_imagespeed = 1;
    } else {
        // Zero or more fixes the image and stops the animation: writing 3 sets the index to 3 and
        // the speed to 0, so the next read gives 3.
        in->i_imageindex = value;
        in->i_imagespeed = 0;
    }
    return true;
}
bool GV_ImageNumber(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->GetImageNumber()); }

// A sprite measure times a scale; 0 when the sprite does not exist.
bool SpriteMeasure(I* in, CValue* r, int32_t CSprite::*measure, float I::*scale) {
    if (!in) return false;
    // Existence is checked before the sprite is fetched, since a script can write a number to
    // sprite_index that belongs to no sprite.
    const CSprite* sprite = Sprite_Exists(in->i_spriteindex) ? Sprite_Get(in->i_spriteindex) : nullptr;
    // The sign of the scale is kept: a width of 32 at scale -0.5 reads -16. The image angle plays
    // no part.
    return BuiltIn_Real(r, sprite ? double(sprite->*measure) * double(in->*scale) : 0.0);
}
bool GV_SpriteWidth(I* in, int32_t, CValue* r) { return SpriteMeasure(in, r, &CSprite::m_width, &I::i_imagescalex); }
bool GV_SpriteHeight(I* in, int32_t, CValue* r) {
    return SpriteMeasure(in, r, &CSprite::m_height, &I::i_imagescaley);
}
// The horizontal origin goes with the horizontal scale, so an origin of 16 at scale 2 reads 32.
bool GV_SpriteXOffset(I* in, int32_t, CValue* r) {
    return SpriteMeasure(in, r, &CSprite::m_xOrigin, &I::i_imagescalex);
}
bool GV_SpriteYOffset(I* in, int32_t, CValue* r) {
    return SpriteMeasure(in, r, &CSprite::m_yOrigin, &I::i_imagescaley);
}

bool GV_ImageXScale(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_imagescalex); }
// Both scales and the angle are set through methods of the instance, while image_alpha below is a
// plain store.
bool SV_ImageXScale(I* in, int32_t, CValue* v) { return in && (in->SetImageXScale(BuiltIn_Float(v)), true); }
bool GV_ImageYScale(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_imagescaley); }
bool SV_ImageYScale(I* in, int32_t, CValue* v) { return in && (in->SetImageYScale(BuiltIn_Float(v)), true); }
bool GV_ImageAngle(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_imageangle); }
bool SV_ImageAngle(I* in, int32_t, CValue* v) { return in && (in->SetImageAngle(BuiltIn_Float(v)), true); }
QM_FLOAT_FIELD(ImageAlpha, i_imagealpha)
bool GV_ImageBlend(I* in, int32_t, CValue* r) {
    // Read as unsigned, as background_color is: a blend held as -1 gives 4294967295.
    return in && BuiltIn_Real(r, static_cast<uint32_t>(in->i_imageblend));
}
bool SV_ImageBlend(I* in, int32_t, CValue* v) { return in && ((in->i_imageblend = BuiltIn_Narrowed(v)), true); }
QM_FLOAT_FIELD(ImageSpeed, i_imagespeed)
bool GV_MaskIndex(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_maskindex); }
bool SV_MaskIndex(I* in, int32_t, CValue* v) { return in && (in->SetMask(BuiltIn_Narrowed(v)), true); }

// ---- path and time line --------------------------------------------------------

bool GV_PathIndex(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_pathindex); }
bool GV_PathPosition(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_pathposition); }
// The two path positions are set through methods of the instance; path speed, scale and
// orientation are plain stores.
bool SV_PathPosition(I* in, int32_t, CValue* v) { return in && (in->SetPathPosition(BuiltIn_Float(v)), true); }
bool GV_PathPositionPrevious(I* in, int32_t, CValue* r) {
    return in && BuiltIn_Real(r, in->i_pathpositionprevious);
}
bool SV_PathPositionPrevious(I* in, int32_t, CValue* v) {
    return in && (in->SetPathPositionPrevious(BuiltIn_Float(v)), true);
}
QM_FLOAT_FIELD(PathSpeed, i_pathspeed)
QM_FLOAT_FIELD(PathScale, i_pathscale)
QM_FLOAT_FIELD(PathOrientation, i_pathorientation)
bool GV_PathEndAction(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_pathend); }
bool SV_PathEndAction(I* in, int32_t, CValue* v) { return in && ((in->i_pathend = BuiltIn_Narrowed(v)), true); }
bool GV_TimelineIndex(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_timelineindex); }
bool SV_TimelineIndex(I* in, int32_t, CValue* v) {
    // Stored without a look at whether such a time line exists. Position, speed and running state
    // stay as they were, so changing the time line does not by itself start it from the beginning.
    return in && ((in->i_timelineindex = BuiltIn_Narrowed(v)), true);
}
QM_FLOAT_FIELD(TimelinePosition, i_timelineposition)
QM_FLOAT_FIELD(TimelineSpeed, i_timelinespeed)
bool GV_TimelineRunning(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_timelinerunning ? 1 : 0); }
bool SV_TimelineRunning(I* in, int32_t, CValue* v) {
    // BuiltIn_Flag decides here and for timeline_loop, not NonZero as for solid, visible and
    // persistent. The two groups follow different helpers, so do not swap one for the other.
    return in && ((in->i_timelinerunning = BuiltIn_Flag(v)), true);
}
bool GV_TimelineLoop(I* in, int32_t, CValue* r) { return in && BuiltIn_Real(r, in->i_timelineloop ? 1 : 0); }
bool SV_TimelineLoop(I* in, int32_t, CValue* v) { return in && ((in->i_timelineloop = BuiltIn_Flag(v)), true); }

#undef QM_FLOAT_FIELD

// ---- globals of this family ----------------------------------------------------

bool GV_AsyncLoad(I*, int32_t, CValue* r) {
    // The four handlers of this section ignore the instance, so they succeed without one although
    // their ids lie among the instance variables.
    return BuiltIn_Real(r, World_State.async.load);
}
// What the device found the display supports when it was made; 0 before.
bool GV_DisplayAA(I*, int32_t, CValue* r) { return BuiltIn_Real(r, double(Graphics_State.device.multisampleSupport)); }
bool GV_DeltaTime(I*, int32_t, CValue* r) { return BuiltIn_Real(r, double(World_State.frame.deltaTime)); }
bool GV_WebglEnabled(I*, int32_t, CValue* r) { return BuiltIn_Real(r, 1); }

// ---- physics -------------------------------------------------------------------

// Every physics variable needs the instance's body, which the physics layer
// owns: without it each access fails as one without a body.
template <int32_t V>
bool GV_Physics(I* in, int32_t index, CValue* r) {
    // A handler receives no variable number, so the template builds it in: GV_Physics<3> asks the
    // hook for PHY_ANGULAR_VELOCITY. The instance is passed on as it is, null included, and the
    // hook has to be in place before a script reads a phy_ variable.
    return World_State.hooks.variables.physicsGet(V, in, index, r);
}
template <int32_t V>
bool SV_Physics(I* in, int32_t index, CValue* v) {
    // Registered only for the writable variables, so from here the hook is asked to set numbers 0
    // to 10.
    return World_State.hooks.variables.physicsSet(V, in, index, v);
}

// A fold over the comma operator runs left to right, so the variables register in enum order and
// their ids are consecutive. Those below kPhysicsWritableCount, which is 11, get a setter:
// phy_active at 10 has one, phy_mass at 11 does not.
template <int32_t... V>
void AddPhysicsVariables(const char* const* names, std::integer_sequence<int32_t, V...>) {
    (Variable_BuiltIn_Add(names[V], GV_Physics<V>, V < kPhysicsWritableCount ? SV_Physics<V> : nullptr), ...);
}

// The offset of a float field of the record, for a getter that returns it
// as it is (the VM then reads it without the call). CGameInstance has one
// base and no virtual functions, so GCC gives offsetof its plain meaning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
template <typename T>
constexpr int32_t FloatField(size_t offset) {
    // The VM takes what lies at the offset as a float, so a whole-number field must stop the build
    // here instead of being misread at run time.
    static_assert(std::is_same_v<T, float>);
    return static_cast<int32_t>(offset);
}
// Takes type and offset from one field name, so the check cannot pass for one field while the
// offset comes from another. Use it only where the getter returns the field untouched, since the
// getter is then skipped.
#define QM_AT(field) FloatField<decltype(I::field)>(offsetof(I, field))

}  // namespace

// The list makes 78 entries: 52 up to async_load, 23 physics variables and three globals. The sum
// has to agree with kBuiltinInstanceVariableCount. Float fields still need their setters here,
// because the offset replaces only the getter.
void Variable_BuiltIn_InitInstance() {
    Variable_BuiltIn_AddFloatField("x", GV_X, SV_X, QM_AT(i_x));
    Variable_BuiltIn_AddFloatField("y", GV_Y, SV_Y, QM_AT(i_y));
    Variable_BuiltIn_AddFloatField("xprevious", GV_XPrevious, SV_XPrevious, QM_AT(i_xprevious));
    Variable_BuiltIn_AddFloatField("yprevious", GV_YPrevious, SV_YPrevious, QM_AT(i_yprevious));
    Variable_BuiltIn_AddFloatField("xstart", GV_XStart, SV_XStart, QM_AT(i_xstart));
    Variable_BuiltIn_AddFloatField("ystart", GV_YStart, SV_YStart, QM_AT(i_ystart));
    Variable_BuiltIn_AddFloatField("hspeed", GV_HSpeed, SV_HSpeed, QM_AT(i_hspeed));
    Variable_BuiltIn_AddFloatField("vspeed", GV_VSpeed, SV_VSpeed, QM_AT(i_vspeed));
    Variable_BuiltIn_AddFloatField("direction", GV_Direction, SV_Direction, QM_AT(i_direction));
    Variable_BuiltIn_AddFloatField("speed", GV_Speed, SV_Speed, QM_AT(i_speed));
    Variable_BuiltIn_AddFloatField("friction", GV_Friction, SV_Friction, QM_AT(i_friction));
    Variable_BuiltIn_AddFloatField("gravity", GV_Gravity, SV_Gravity, QM_AT(i_gravity));
    Variable_BuiltIn_AddFloatField("gravity_direction", GV_GravityDirection, SV_GravityDirection, QM_AT(i_gravitydir));
    Variable_BuiltIn_Add("object_index", GV_ObjectIndex, nullptr);
    Variable_BuiltIn_Add("id", GV_Id, nullptr);
    Variable_BuiltIn_Add("alarm", GV_Alarm, SV_Alarm);
    Variable_BuiltIn_Add("solid", GV_Solid, SV_Solid);
    Variable_BuiltIn_Add("visible", GV_Visible, SV_Visible);
    Variable_BuiltIn_Add("persistent", GV_Persistent, SV_Persistent);
    // Reads may use the offset, but a write has to reach SV_Depth, which queues the instance for
    // the depth change.
    Variable_BuiltIn_AddFloatField("depth", GV_Depth, SV_Depth, QM_AT(i_depth));
    Variable_BuiltIn_Add("bbox_left", GV_BBoxLeft, nullptr);
    Variable_BuiltIn_Add("bbox_right", GV_BBoxRight, nullptr);
    Variable_BuiltIn_Add("bbox_top", GV_BBoxTop, nullptr);
    Variable_BuiltIn_Add("bbox_bottom", GV_BBoxBottom, nullptr);
    Variable_BuiltIn_Add("sprite_index", GV_SpriteIndex, SV_SpriteIndex);
    Variable_BuiltIn_AddFloatField("image_index", GV_ImageIndex, SV_ImageIndex, QM_AT(i_imageindex));
    // Registered without an offset although its value comes from a float: the getter chooses
    // between the image index and -1, which a direct read would miss.
    Variable_BuiltIn_Add("image_single", GV_ImageSingle, SV_ImageSingle);
    Variable_BuiltIn_Add("image_number", GV_ImageNumber, nullptr);
    Variable_BuiltIn_Add("sprite_width", GV_SpriteWidth, nullptr);
    Variable_BuiltIn_Add("sprite_height", GV_SpriteHeight, nullptr);
    Variable_BuiltIn_Add("sprite_xoffset", GV_SpriteXOffset, nullptr);
    Variable_BuiltIn_Add("sprite_yoffset", GV_SpriteYOffset, nullptr);
    Variable_BuiltIn_AddFloatField("image_xscale", GV_ImageXScale, SV_ImageXScale, QM_AT(i_imagescalex));
    Variable_BuiltIn_AddFloatField("image_yscale", GV_ImageYScale, SV_ImageYScale, QM_AT(i_imagescaley));
    Variable_BuiltIn_AddFloatField("image_angle", GV_ImageAngle, SV_ImageAngle, QM_AT(i_imageangle));
    Variable_BuiltIn_AddFloatField("image_alpha", GV_ImageAlpha, SV_ImageAlpha, QM_AT(i_imagealpha));
    Variable_BuiltIn_Add("image_blend", GV_ImageBlend, SV_ImageBlend);
    Variable_BuiltIn_AddFloatField("image_speed", GV_ImageSpeed, SV_ImageSpeed, QM_AT(i_imagespeed));
    Variable_BuiltIn_Add("mask_index", GV_MaskIndex, SV_MaskIndex);
    Variable_BuiltIn_Add("path_index", GV_PathIndex, nullptr);
    Variable_BuiltIn_AddFloatField("path_position", GV_PathPosition, SV_PathPosition, QM_AT(i_pathposition));
    Variable_BuiltIn_AddFloatField("path_positionprevious", GV_PathPositionPrevious, SV_PathPositionPrevious, QM_AT(i_pathpositionprevious));
    Variable_BuiltIn_AddFloatField("path_speed", GV_PathSpeed, SV_PathSpeed, QM_AT(i_pathspeed));
    Variable_BuiltIn_AddFloatField("path_scale", GV_PathScale, SV_PathScale, QM_AT(i_pathscale));
    Variable_BuiltIn_AddFloatField("path_orientation", GV_PathOrientation, SV_PathOrientation, QM_AT(i_pathorientation));
    Variable_BuiltIn_Add("path_endaction", GV_PathEndAction, SV_PathEndAction);
    Variable_BuiltIn_Add("timeline_index", GV_TimelineIndex, SV_TimelineIndex);
    Variable_BuiltIn_AddFloatField("timeline_position", GV_TimelinePosition, SV_TimelinePosition, QM_AT(i_timelineposition));
    Variable_BuiltIn_AddFloatField("timeline_speed", GV_TimelineSpeed, SV_TimelineSpeed, QM_AT(i_timelinespeed));
    Variable_BuiltIn_Add("timeline_running", GV_TimelineRunning, SV_TimelineRunning);
    Variable_BuiltIn_Add("timeline_loop", GV_TimelineLoop, SV_TimelineLoop);
    // Takes id 51, so the physics variables that follow run from 52 to 74.
    Variable_BuiltIn_Add("async_load", GV_AsyncLoad, nullptr);
    // Read and write, then read-only (PhysicsVariable order).
    const char* const physics[PHY_VARIABLE_COUNT] = {
        "phy_rotation",          "phy_position_x",        "phy_position_y", "phy_angular_velocity",
        "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x",    "phy_speed_y",
        "phy_bullet",            "phy_fixed_rotation",    "phy_active",
        "phy_mass",         "phy_inertia",          "phy_com_x",       "phy_com_y",       "phy_dynamic",
        "phy_kinematic",    "phy_sleeping",         "phy_collision_points", "phy_collision_x", "phy_collision_y",
        "phy_col_normal_x", "phy_col_normal_y",
    };
    // Name number V is paired with GV_Physics<V>, so the names must follow PhysicsVariable
    // exactly. A swapped pair would still build and read the wrong quantity, and a name left out
    // would leave a null pointer at the end of the array.
    AddPhysicsVariables(physics, std::make_integer_sequence<int32_t, PHY_VARIABLE_COUNT>{});
    // These last three take ids 75 to 77 and close the instance range; the next registration,
    // argument_relative, gets 78.
    Variable_BuiltIn_Add("display_aa", GV_DisplayAA, nullptr);
    Variable_BuiltIn_Add("delta_time", GV_DeltaTime, nullptr);
    Variable_BuiltIn_Add("webgl_enabled", GV_WebglEnabled, nullptr);
}
#undef QM_AT
#pragma GCC diagnostic pop
