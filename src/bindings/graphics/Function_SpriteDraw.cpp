// The draw_sprite and draw_background built-ins and draw_self: they pick the
// frame, fill in the defaults and report missing resources; the sprite and
// background records do the drawing.
#include "bindings/graphics/Function_Graphics.h"

#include "base/Convert.h"
#include "game/Background.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "graphics/GR_Colour.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <cmath>

namespace {

// Draws sprites and backgrounds for scripts. A handler finds the resource named by its first
// argument, converts the remaining arguments by position and calls the matching drawing method;
// draw_self takes its values from the instance instead. A missing resource is reported and nothing
// is drawn. The plain part, stretched and tiled forms fill in white and the current alpha, and
// where needed a scale of 1, while their Ext forms read these from the arguments. Argument counts
// are not checked in the handlers, which rely on the counts in the table at the end.
constexpr uint32_t kWhite = 0xFFFFFF;
// draw_sprite_pos passes white with every bit set, as it always did.
constexpr uint32_t kWhiteAllBits = 0xFFFFFFFFu;

using BuiltinArgs::F32;
// Rounds to the nearest integer, then keeps the bits as unsigned, so -1 becomes 0xFFFFFFFF.
uint32_t Colour(const CValue* args, int32_t k) {
    return static_cast<uint32_t>(Convert_RealToInt32(std::nearbyint(args[k].real)));
}

// Floor and truncation differ below zero: 2.9 gives 2 either way, but -0.5 gives -1 here and would
// give 0 when truncated.
int32_t FloorFrame(float f) { return Convert_RealToInt32(std::floor(f)); }

// The sprite named by args[0]; null after the report when there is none.
const CSprite* SpriteArg(const CValue* args) {
    // The sprite index is truncated while BackgroundArg rounds: 2.7 names sprite 2 but background
    // 3.
    const CSprite* sprite = Sprite_Get(Convert_RealToInt32(args[0].real));
    if (!sprite) Code_Error_Report("Trying to draw non-existing sprite.", false);
    return sprite;
}

// A negative subimage means "the frame the instance shows". Without an
// instance the number is kept, so it folds like any other.
int32_t Frame(const CValue* args, const CGameInstance* self) {
    const float f = F32(args, 1);
    // With the instance at image index 3.7, a subimage of -1 draws frame 3. The test is made on
    // the unrounded number, so -0.5 counts as negative too.
    if (f < 0.0f && self) return FloorFrame(self->i_imageindex);
    return FloorFrame(f);
}

// Null after a report when there is no such background; callers skip the drawing on null.
const CBackground* BackgroundArg(const CValue* args) {
    const CBackground* background = Background_Get(Convert_RealToInt32(std::nearbyint(args[0].real)));
    if (!background) Code_Error_Report("Trying to draw non-existing background.", false);
    return background;
}

// The running room's area that tiled drawing covers; false without a room.
bool RoomArea(float* width, float* height) {
    // The outputs are written only when a room is running, so callers set them to zero first and
    // use them only on true.
    const CGameRoom* room = World_State.room.current;
    if (!room) return false;
    *width = static_cast<float>(room->width);
    *height = static_cast<float>(room->height);
    return true;
}

// ---- sprites ----------------------------------------------------------------------

QM_BUILTIN(F_DrawSelf) {
    // Without a calling instance there is nothing to describe the drawing, and the call ends
    // without a report.
    if (!self) return;
    const CSprite* sprite = Sprite_Get(self->i_spriteindex);
    if (!sprite) {
        Code_Error_Report("Trying to draw non-existing sprite.", false);
        return;
    }
    // The same drawing as draw_sprite_ext, with position, scale, angle, blend and alpha read from
    // the instance's fields. The frame needs no negative rule here, because it already is the
    // instance's own.
    sprite->DrawExt(FloorFrame(self->i_imageindex), self->i_x, self->i_y, self->i_imagescalex, self->i_imagescaley,
                    self->i_imageangle, static_cast<uint32_t>(self->i_imageblend), self->i_imagealpha);
}

QM_BUILTIN(F_DrawSprite) {
    // Arguments 0 and 1 are sprite and subimage, so the position starts at 2, as in the other
    // sprite forms that take one.
    if (const CSprite* s = SpriteArg(args)) s->Draw(Frame(args, self), F32(args, 2), F32(args, 3));
}

// Arguments 4 and 5 are the scales, 6 the angle, 7 the colour and 8 the alpha, in the order
// draw_self passes its fields.
QM_BUILTIN(F_DrawSpriteExt) {
    if (const CSprite* s = SpriteArg(args))
        s->DrawExt(Frame(args, self), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), F32(args, 6),
                   Colour(args, 7), F32(args, 8));
}

QM_BUILTIN(F_DrawSpritePos) {
    // This form only truncates the subimage: -1 is the last frame.
    if (const CSprite* s = SpriteArg(args))
        s->DrawPos(Convert_RealToInt32(args[1].real), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5),
                   F32(args, 6), F32(args, 7), F32(args, 8), F32(args, 9), kWhiteAllBits, F32(args, 10));
}

// Scale 1, white and the current drawing alpha stand in for the values draw_sprite_part_ext reads
// from arguments 8 to 11.
QM_BUILTIN(F_DrawSpritePart) {
    if (const CSprite* s = SpriteArg(args))
        s->DrawPart(Frame(args, self), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), F32(args, 6),
                    F32(args, 7), 1.0f, 1.0f, kWhite, GR_Alpha_Get());
}

// Arguments 2 to 7 match the plain form; scales, colour and alpha follow them.
QM_BUILTIN(F_DrawSpritePartExt) {
    if (const CSprite* s = SpriteArg(args))
        s->DrawPart(Frame(args, self), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), F32(args, 6),
                    F32(args, 7), F32(args, 8), F32(args, 9), Colour(args, 10), F32(args, 11));
}

// Takes four separate colours, arguments 11 to 14, in front of the alpha. A wrong position here
// would compile silently, since the floats are interchangeable to the compiler.
QM_BUILTIN(F_DrawSpriteGeneral) {
    if (const CSprite* s = SpriteArg(args))
        s->DrawGeneral(Frame(args, self), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), F32(args, 6),
                       F32(args, 7), F32(args, 8), F32(args, 9), F32(args, 10), Colour(args, 11), Colour(args, 12),
                       Colour(args, 13), Colour(args, 14), F32(args, 15));
}

// The frame still follows the negative-subimage rule; only colour and alpha are defaults.
QM_BUILTIN(F_DrawSpriteStretched) {
    if (const CSprite* s = SpriteArg(args))
        s->DrawStretched(Frame(args, self), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), kWhite,
                         GR_Alpha_Get());
}

// Arguments 6 and 7 replace white and the current alpha.
QM_BUILTIN(F_DrawSpriteStretchedExt) {
    if (const CSprite* s = SpriteArg(args))
        s->DrawStretched(Frame(args, self), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), Colour(args, 6),
                         F32(args, 7));
}

// The sprite is looked up first, so a missing one is reported even when no room is running.
QM_BUILTIN(F_DrawSpriteTiled) {
    const CSprite* s = SpriteArg(args);
    float w = 0, h = 0;
    // Without a room there is no area to cover, and the call ends silently. Otherwise the area
    // runs from 0, 0 to the room's width and height.
    if (s && RoomArea(&w, &h))
        s->DrawTiled(Frame(args, self), F32(args, 2), F32(args, 3), 1.0f, 1.0f, true, true, 0.0f, 0.0f, w, h,
                     kWhite, GR_Alpha_Get());
}

// Covers the same room area as the plain form; scales come from arguments 4 and 5, colour and
// alpha from 6 and 7.
QM_BUILTIN(F_DrawSpriteTiledExt) {
    const CSprite* s = SpriteArg(args);
    float w = 0, h = 0;
    if (s && RoomArea(&w, &h))
        s->DrawTiled(Frame(args, self), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), true, true, 0.0f,
                     0.0f, w, h, Colour(args, 6), F32(args, 7));
}

// ---- backgrounds ------------------------------------------------------------------

QM_BUILTIN(F_DrawBackground) {
    // A background has no subimage, so positions sit one argument lower than in the sprite forms.
    if (const CBackground* b = BackgroundArg(args)) b->Draw(F32(args, 1), F32(args, 2));
}

// Mirrors draw_sprite_ext shifted down by one: colour is argument 6 and alpha 7.
QM_BUILTIN(F_DrawBackgroundExt) {
    if (const CBackground* b = BackgroundArg(args))
        b->DrawExt(F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), Colour(args, 6),
                   F32(args, 7));
}

// Uses scale 1, white and the current alpha, like draw_sprite_part.
QM_BUILTIN(F_DrawBackgroundPart) {
    if (const CBackground* b = BackgroundArg(args))
        b->DrawPart(F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), F32(args, 6), 1.0f, 1.0f,
                    kWhite, GR_Alpha_Get());
}

// The scales are arguments 7 and 8, then colour and alpha.
QM_BUILTIN(F_DrawBackgroundPartExt) {
    if (const CBackground* b = BackgroundArg(args))
        b->DrawPart(F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), F32(args, 6), F32(args, 7),
                    F32(args, 8), Colour(args, 9), F32(args, 10));
}

// The four colours are arguments 10 to 13, one lower than for sprites, and the alpha is 14.
QM_BUILTIN(F_DrawBackgroundGeneral) {
    if (const CBackground* b = BackgroundArg(args))
        b->DrawGeneral(F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), F32(args, 6),
                       F32(args, 7), F32(args, 8), F32(args, 9), Colour(args, 10), Colour(args, 11), Colour(args, 12),
                       Colour(args, 13), F32(args, 14));
}

// The colour is fixed to white and the alpha is read at the time of the call.
QM_BUILTIN(F_DrawBackgroundStretched) {
    if (const CBackground* b = BackgroundArg(args))
        b->DrawStretched(F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), kWhite, GR_Alpha_Get());
}

// Colour and alpha come from arguments 5 and 6, independent of the current drawing alpha.
QM_BUILTIN(F_DrawBackgroundStretchedExt) {
    if (const CBackground* b = BackgroundArg(args))
        b->DrawStretched(F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), Colour(args, 5), F32(args, 6));
}

QM_BUILTIN(F_DrawBackgroundTiled) {
    const CBackground* b = BackgroundArg(args);
    float w = 0, h = 0;
    // The left operand guards the drawing against a null background and skips the room query for
    // it.
    if (b && RoomArea(&w, &h))
        b->DrawTiled(F32(args, 1), F32(args, 2), 1.0f, 1.0f, true, true, 0.0f, 0.0f, w, h, kWhite, GR_Alpha_Get());
}

// Differs from the plain tiled form in scale, colour and alpha only; the room area is still
// required.
QM_BUILTIN(F_DrawBackgroundTiledExt) {
    const CBackground* b = BackgroundArg(args);
    float w = 0, h = 0;
    if (b && RoomArea(&w, &h))
        b->DrawTiled(F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), true, true, 0.0f, 0.0f, w, h,
                     Colour(args, 5), F32(args, 6));
}

}  // namespace

// Ids follow this order; compiled games name built-ins by id.
const BuiltinEntry Function_Graphics_SpriteDrawEntries[] = {
    {"draw_self", F_DrawSelf, 0},
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
    {"draw_background", F_DrawBackground, 3},
    {"draw_background_ext", F_DrawBackgroundExt, 8},
    {"draw_background_part", F_DrawBackgroundPart, 7},
    {"draw_background_part_ext", F_DrawBackgroundPartExt, 11},
    {"draw_background_general", F_DrawBackgroundGeneral, 15},
    {"draw_background_stretched", F_DrawBackgroundStretched, 5},
    {"draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7},
    {"draw_background_tiled", F_DrawBackgroundTiled, 3},
    {"draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7},
};
// Computed from the table, so the registrar's loop stays in step with it.
const int32_t Function_Graphics_SpriteDrawEntryCount =
    static_cast<int32_t>(sizeof(Function_Graphics_SpriteDrawEntries) / sizeof(Function_Graphics_SpriteDrawEntries[0]));
