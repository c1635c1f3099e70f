// The particle types', systems' and particles' built-ins, and the group's
// registration table in its fixed order (a built-in's id is its place).
#include "bindings/particles/Function_Particle.h"

#include "particles/PartDraw.h"
#include "particles/PartSystem.h"
#include "script/Builtin_Args.h"
#include "script/Value.h"

namespace {

using BuiltinArgs::F32;
using BuiltinArgs::Flag;
using BuiltinArgs::Round;

// Writes a handler's answer into the script's result slot as a real. Ids and counts convert
// implicitly to the double parameter, so each creator or counter can hand over its value directly.
// Handlers that do not call it leave the result as the caller set it.
void Answer(CValue* result, double value) { CValue::SetReal(result, value); }

// Takes no arguments, which is why its table row carries a count of 0. The value answered is the
// type id that the other part_type_* handlers expect as argument 0.
QM_BUILTIN(F_PartTypeCreate) { Answer(result, PartType_Create()); }
QM_BUILTIN(F_PartTypeDestroy) { PartType_Destroy(Round(args, 0)); }
// Scripts receive reals, so the bool is spelled out as 1.0 or 0.0.
QM_BUILTIN(F_PartTypeExists) { Answer(result, PartType_Exists(Round(args, 0)) ? 1.0 : 0.0); }
QM_BUILTIN(F_PartTypeClear) { PartType_Clear(Round(args, 0)); }
QM_BUILTIN(F_PartTypeShape) { PartType_Shape(Round(args, 0), Round(args, 1)); }
// Arguments 0 and 1 are rounded to integers, while 2 to 4 are on/off switches and go through Flag
// instead. Swapping the converters would change how a fractional script value is read.
QM_BUILTIN(F_PartTypeSprite) {
    PartType_Sprite(Round(args, 0), Round(args, 1), Flag(args, 2), Flag(args, 3), Flag(args, 4));
}
// One id followed by four fractional values. Speed and direction below share this layout, so all
// three rows declare 5 arguments.
QM_BUILTIN(F_PartTypeSize) { PartType_Size(Round(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4)); }
QM_BUILTIN(F_PartTypeScale) { PartType_Scale(Round(args, 0), F32(args, 1), F32(args, 2)); }
// Both values after the id are rounded, so a script that passes 10.6 gets 11. Step and death below
// are all integers in the same way.
QM_BUILTIN(F_PartTypeLife) { PartType_Life(Round(args, 0), Round(args, 1), Round(args, 2)); }
QM_BUILTIN(F_PartTypeStep) { PartType_Step(Round(args, 0), Round(args, 1), Round(args, 2)); }
QM_BUILTIN(F_PartTypeDeath) { PartType_Death(Round(args, 0), Round(args, 1), Round(args, 2)); }
QM_BUILTIN(F_PartTypeSpeed) {
    PartType_Speed(Round(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4));
}
QM_BUILTIN(F_PartTypeDirection) {
    PartType_Direction(Round(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4));
}
// Has the four fractional values of size, speed and direction plus a trailing switch at index 5,
// which makes its argument count 6.
QM_BUILTIN(F_PartTypeOrientation) {
    PartType_Orientation(Round(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), Flag(args, 5));
}
QM_BUILTIN(F_PartTypeGravity) { PartType_Gravity(Round(args, 0), F32(args, 1), F32(args, 2)); }
QM_BUILTIN(F_PartTypeColorMix) { PartType_ColorMix(Round(args, 0), Round(args, 1), Round(args, 2)); }
// The six values after the id stay separate integers. Nothing is packed into a single colour here,
// in contrast to the color1 to color3 handlers, which take one argument per colour. The HSV
// handler below has the same layout.
QM_BUILTIN(F_PartTypeColorRGB) {
    PartType_ColorRGB(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3), Round(args, 4), Round(args, 5),
                      Round(args, 6));
}
QM_BUILTIN(F_PartTypeColorHSV) {
    PartType_ColorHSV(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3), Round(args, 4), Round(args, 5),
                      Round(args, 6));
}
QM_BUILTIN(F_PartTypeColor1) { PartType_Color1(Round(args, 0), Round(args, 1)); }
QM_BUILTIN(F_PartTypeColor2) { PartType_Color2(Round(args, 0), Round(args, 1), Round(args, 2)); }
// Serves two script names, part_type_color3 and part_type_color, so a change here alters both.
QM_BUILTIN(F_PartTypeColor3) { PartType_Color3(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3)); }
QM_BUILTIN(F_PartTypeAlpha1) { PartType_Alpha1(Round(args, 0), F32(args, 1)); }
QM_BUILTIN(F_PartTypeAlpha2) { PartType_Alpha2(Round(args, 0), F32(args, 1), F32(args, 2)); }
// Also registered under two names, part_type_alpha3 and part_type_alpha. Alpha values go through
// F32 because rounding would turn 0.3 into 0.
QM_BUILTIN(F_PartTypeAlpha3) { PartType_Alpha3(Round(args, 0), F32(args, 1), F32(args, 2), F32(args, 3)); }
QM_BUILTIN(F_PartTypeBlend) { PartType_Blend(Round(args, 0), Flag(args, 1)); }

// The id answered here is what scripts pass back as argument 0 of the other part_system_*
// built-ins, and of the emitter, attractor, destroyer, deflector and changer ones.
QM_BUILTIN(F_PartSystemCreate) { Answer(result, PartSystem_Create()); }
QM_BUILTIN(F_PartSystemDestroy) { PartSystem_Destroy(Round(args, 0)); }
QM_BUILTIN(F_PartSystemExists) { Answer(result, PartSystem_Exists(Round(args, 0)) ? 1.0 : 0.0); }
QM_BUILTIN(F_PartSystemClear) { PartSystem_Clear(Round(args, 0)); }
QM_BUILTIN(F_PartSystemDrawOrder) { PartSystem_DrawOrder(Round(args, 0), Flag(args, 1)); }
// The depth is not rounded, so a system can be placed at a fractional depth such as 10.5.
QM_BUILTIN(F_PartSystemDepth) { PartSystem_Depth(Round(args, 0), F32(args, 1)); }
QM_BUILTIN(F_PartSystemPosition) { PartSystem_Position(Round(args, 0), F32(args, 1), F32(args, 2)); }
// The switch is argument 1. The manual counterpart is part_system_update, just as
// part_system_drawit is for the automatic drawing switch.
QM_BUILTIN(F_PartSystemAutomaticUpdate) { PartSystem_AutomaticUpdate(Round(args, 0), Flag(args, 1)); }
QM_BUILTIN(F_PartSystemAutomaticDraw) { PartSystem_AutomaticDraw(Round(args, 0), Flag(args, 1)); }
QM_BUILTIN(F_PartSystemUpdate) { PartSystem_Update(Round(args, 0)); }
// The script name ends in drawit, but the engine function behind it is PartSystem_Draw.
QM_BUILTIN(F_PartSystemDrawit) { PartSystem_Draw(Round(args, 0)); }

// The position in arguments 1 and 2 keeps its fraction, while the id and the last two arguments
// are rounded to whole numbers.
QM_BUILTIN(F_PartParticlesCreate) {
    PartParticles_Create(Round(args, 0), F32(args, 1), F32(args, 2), Round(args, 3), Round(args, 4));
}
// Reads one more integer than part_particles_create, at index 5, hence the count of 6 in its row.
QM_BUILTIN(F_PartParticlesCreateColor) {
    PartParticles_CreateColor(Round(args, 0), F32(args, 1), F32(args, 2), Round(args, 3), Round(args, 4),
                              Round(args, 5));
}
QM_BUILTIN(F_PartParticlesClear) { PartParticles_Clear(Round(args, 0)); }
QM_BUILTIN(F_PartParticlesCount) { Answer(result, PartParticles_Count(Round(args, 0))); }

// Row order matters: inserting or moving a row shifts the id of every built-in after it, so the
// two alias rows, part_type_color and part_type_alpha, must keep their places too. The third
// column has to cover the highest index its handler reads; F_PartTypeOrientation reads args 0 to
// 5, so its row says 6. The emitter to changer handlers and the effect handlers are defined in
// other source files and reach this table through the header's declarations.
const BuiltinEntry kFunctions[] = {
    {"part_type_create", F_PartTypeCreate, 0},
    {"part_type_destroy", F_PartTypeDestroy, 1},
    {"part_type_exists", F_PartTypeExists, 1},
    {"part_type_clear", F_PartTypeClear, 1},
    {"part_type_shape", F_PartTypeShape, 2},
    {"part_type_sprite", F_PartTypeSprite, 5},
    {"part_type_size", F_PartTypeSize, 5},
    {"part_type_scale", F_PartTypeScale, 3},
    {"part_type_life", F_PartTypeLife, 3},
    {"part_type_step", F_PartTypeStep, 3},
    {"part_type_death", F_PartTypeDeath, 3},
    {"part_type_speed", F_PartTypeSpeed, 5},
    {"part_type_direction", F_PartTypeDirection, 5},
    {"part_type_orientation", F_PartTypeOrientation, 6},
    {"part_type_gravity", F_PartTypeGravity, 3},
    {"part_type_color_mix", F_PartTypeColorMix, 3},
    {"part_type_color_rgb", F_PartTypeColorRGB, 7},
    {"part_type_color_hsv", F_PartTypeColorHSV, 7},
    {"part_type_color1", F_PartTypeColor1, 2},
    {"part_type_color2", F_PartTypeColor2, 3},
    {"part_type_color3", F_PartTypeColor3, 4},
    {"part_type_color", F_PartTypeColor3, 4},
    {"part_type_alpha1", F_PartTypeAlpha1, 2},
    {"part_type_alpha2", F_PartTypeAlpha2, 3},
    {"part_type_alpha3", F_PartTypeAlpha3, 4},
    {"part_type_alpha", F_PartTypeAlpha3, 4},
    {"part_type_blend", F_PartTypeBlend, 2},
    {"part_system_create", F_PartSystemCreate, 0},
    {"part_system_destroy", F_PartSystemDestroy, 1},
    {"part_system_exists", F_PartSystemExists, 1},
    {"part_system_clear", F_PartSystemClear, 1},
    {"part_system_draw_order", F_PartSystemDrawOrder, 2},
    {"part_system_depth", F_PartSystemDepth, 2},
    {"part_system_position", F_PartSystemPosition, 3},
    {"part_system_automatic_update", F_PartSystemAutomaticUpdate, 2},
    {"part_system_automatic_draw", F_PartSystemAutomaticDraw, 2},
    {"part_system_update", F_PartSystemUpdate, 1},
    {"part_system_drawit", F_PartSystemDrawit, 1},
    {"part_particles_create", F_PartParticlesCreate, 5},
    {"part_particles_create_color", F_PartParticlesCreateColor, 6},
    {"part_particles_clear", F_PartParticlesClear, 1},
    {"part_particles_count", F_PartParticlesCount, 1},
    {"part_emitter_create", F_PartEmitterCreate, 1},
    {"part_emitter_destroy", F_PartEmitterDestroy, 2},
    {"part_emitter_destroy_all", F_PartEmitterDestroyAll, 1},
    {"part_emitter_exists", F_PartEmitterExists, 2},
    {"part_emitter_clear", F_PartEmitterClear, 2},
    {"part_emitter_region", F_PartEmitterRegion, 8},
    {"part_emitter_burst", F_PartEmitterBurst, 4},
    {"part_emitter_stream", F_PartEmitterStream, 4},
    {"part_attractor_create", F_PartAttractorCreate, 1},
    {"part_attractor_destroy", F_PartAttractorDestroy, 2},
    {"part_attractor_destroy_all", F_PartAttractorDestroyAll, 1},
    {"part_attractor_exists", F_PartAttractorExists, 2},
    {"part_attractor_clear", F_PartAttractorClear, 2},
    {"part_attractor_position", F_PartAttractorPosition, 4},
    {"part_attractor_force", F_PartAttractorForce, 6},
    {"part_destroyer_create", F_PartDestroyerCreate, 1},
    {"part_destroyer_destroy", F_PartDestroyerDestroy, 2},
    {"part_destroyer_destroy_all", F_PartDestroyerDestroyAll, 1},
    {"part_destroyer_exists", F_PartDestroyerExists, 2},
    {"part_destroyer_clear", F_PartDestroyerClear, 2},
    {"part_destroyer_region", F_PartDestroyerRegion, 7},
    {"part_deflector_create", F_PartDeflectorCreate, 1},
    {"part_deflector_destroy", F_PartDeflectorDestroy, 2},
    {"part_deflector_destroy_all", F_PartDeflectorDestroyAll, 1},
    {"part_deflector_exists", F_PartDeflectorExists, 2},
    {"part_deflector_clear", F_PartDeflectorClear, 2},
    {"part_deflector_region", F_PartDeflectorRegion, 6},
    {"part_deflector_kind", F_PartDeflectorKind, 3},
    {"part_deflector_friction", F_PartDeflectorFriction, 3},
    {"part_changer_create", F_PartChangerCreate, 1},
    {"part_changer_destroy", F_PartChangerDestroy, 2},
    {"part_changer_destroy_all", F_PartChangerDestroyAll, 1},
    {"part_changer_exists", F_PartChangerExists, 2},
    {"part_changer_clear", F_PartChangerClear, 2},
    {"part_changer_region", F_PartChangerRegion, 7},
    {"part_changer_kind", F_PartChangerKind, 3},
    {"part_changer_types", F_PartChangerTypes, 4},
    {"effect_create_below", F_EffectCreateBelow, 5},
    {"effect_create_above", F_EffectCreateAbove, 5},
    {"effect_clear", F_EffectClear, 0},
};

}  // namespace

// Registers the rows from first to last, so registration order equals table order. The loop takes
// its length from the array itself, so a new row needs no count changed here.
void Function_Particle_Init() {
    for (const BuiltinEntry& e : kFunctions) Code_Function_Add(e.name, e.handler, e.argCount);
}
