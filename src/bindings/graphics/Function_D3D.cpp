// The "3D.." group: d3d_ built-ins (mode and render settings, primitives,
// shapes, projections, world transforms and their stack, lights, models),
// draw_enable_alphablend and draw_texture_flush. Each handler converts its
// arguments and calls one operation of the 3D modules.
#include "bindings/graphics/Function_D3D.h"
#include "graphics/Graphics_State.h"

#include "base/Console.h"
#include "base/LoadSave.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_3DPrim.h"
#include "graphics/GR_Light.h"
#include "graphics/GR_Model.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"

#include <cmath>
#include <cstdint>

namespace {

using BuiltinArgs::F32;
using BuiltinArgs::Flag;
using BuiltinArgs::Round;
using BuiltinArgs::Trunc;

// Size in bytes of the local path buffers used when loading and saving models.
constexpr int32_t kPathSize = 1024;

// Writes a numeric result. Handlers that do not call it leave the result as they received it.
void Answer(CValue* result, double v) { CValue::SetReal(result, v); }

// ---- mode and render settings ------------------------------------------------------

QM_BUILTIN(F_D3DStart) { Answer(result, GR_3D_Enable(true) ? 1 : 0); }
// Start and end are the same operation with opposite flags; each answers 1 or 0 from its return
// value.
QM_BUILTIN(F_D3DEnd) { Answer(result, GR_3D_Enable(false) ? 1 : 0); }
QM_BUILTIN(F_D3DSetPerspective) { GR_D3D_SetPerspective(Flag(args, 0)); }
QM_BUILTIN(F_D3DSetHidden) { GR_D3D_SetHidden(Flag(args, 0)); }
QM_BUILTIN(F_D3DSetDepth) { GR_3D_SetDepth(F32(args, 0)); }
QM_BUILTIN(F_D3DSetLighting) { GR_Light_SetLighting(Flag(args, 0)); }
QM_BUILTIN(F_D3DSetShading) { GR_D3D_SetShading(Flag(args, 0)); }
QM_BUILTIN(F_D3DSetFog) {
    // The last two values are narrowed to 16 bits, so only whole numbers from -32768 to 32767
    // arrive unchanged.
    GR_D3D_SetFog(Flag(args, 0), Round(args, 1), int16_t(Trunc(args, 2)), int16_t(Trunc(args, 3)));
}
QM_BUILTIN(F_D3DSetCulling) { GR_D3D_SetCulling(Flag(args, 0)); }
QM_BUILTIN(F_D3DSetZWriteEnable) { GR_D3D_SetZWriteEnable(Flag(args, 0)); }

// ---- primitives -----------------------------------------------------------------------

QM_BUILTIN(F_D3DPrimitiveBegin) { GR_3DPrim_Begin(Round(args, 0), -1); }
// Same operation as the plain begin, which passes -1 in place of a texture index.
QM_BUILTIN(F_D3DPrimitiveBeginTexture) { GR_3DPrim_Begin(Round(args, 0), Round(args, 1)); }
// Ending a primitive flushes what was collected, so the vertex calls belong between a begin and
// this call.
QM_BUILTIN(F_D3DPrimitiveEnd) { GR_3DPrim_Flush(); }
QM_BUILTIN(F_D3DVertex) { GR_3DPrim_Vertex(F32(args, 0), F32(args, 1), F32(args, 2)); }
// In the vertex handlers a colour is rounded to a whole number while its neighbours stay floats.
// Here the colour is argument 3, straight after the position.
QM_BUILTIN(F_D3DVertexColour) {
    GR_3DPrim_VertexColour(F32(args, 0), F32(args, 1), F32(args, 2), Round(args, 3), F32(args, 4));
}
QM_BUILTIN(F_D3DVertexTexture) {
    GR_3DPrim_VertexTexture(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4));
}
QM_BUILTIN(F_D3DVertexTextureColour) {
    GR_3DPrim_VertexTextureColour(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4),
                                  Round(args, 5), F32(args, 6));
}
QM_BUILTIN(F_D3DVertexNormal) {
    GR_3DPrim_VertexNormal(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5));
}
QM_BUILTIN(F_D3DVertexNormalColour) {
    GR_3DPrim_VertexNormalColour(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5),
                                 Round(args, 6), F32(args, 7));
}
QM_BUILTIN(F_D3DVertexNormalTexture) {
    GR_3DPrim_VertexNormalTexture(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5),
                                  F32(args, 6), F32(args, 7));
}
QM_BUILTIN(F_D3DVertexNormalTextureColour) {
    // The longest vertex form: arguments 0 to 2 are the position, 3 to 5 the normal, 6 and 7 the
    // texture coordinates, 8 the rounded colour and 9 the float that goes with it. The shorter
    // forms leave groups out but keep this order.
    GR_3DPrim_VertexNormalTextureColour(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4),
                                        F32(args, 5), F32(args, 6), F32(args, 7), Round(args, 8), F32(args, 9));
}

// ---- shapes -----------------------------------------------------------------------

#define QM_CORNERS F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5)

// QM_CORNERS expands to six separate arguments, args 0 to 5, which a function call could not do,
// and it relies on the handler's parameter being named args. The shape's own values therefore
// start at index 6 with the texture.
QM_BUILTIN(F_D3DDrawBlock) { GR_3DPrim_Block(QM_CORNERS, Round(args, 6), F32(args, 7), F32(args, 8)); }
QM_BUILTIN(F_D3DDrawWall) { GR_3DPrim_Wall(QM_CORNERS, Round(args, 6), F32(args, 7), F32(args, 8)); }
QM_BUILTIN(F_D3DDrawFloor) { GR_3DPrim_Floor(QM_CORNERS, Round(args, 6), F32(args, 7), F32(args, 8)); }
QM_BUILTIN(F_D3DDrawCylinder) {
    // Arguments 9 and 10 are the closed flag and the step count. F_D3DModelCylinder stores the
    // same pair as its two whole-number slots.
    GR_3DPrim_Cylinder(QM_CORNERS, Round(args, 6), F32(args, 7), F32(args, 8), Flag(args, 9), Round(args, 10));
}
QM_BUILTIN(F_D3DDrawCone) {
    GR_3DPrim_Cone(QM_CORNERS, Round(args, 6), F32(args, 7), F32(args, 8), Flag(args, 9), Round(args, 10));
}
QM_BUILTIN(F_D3DDrawEllipsoid) {
    // An ellipsoid takes no closed flag, so its step count is argument 9 where the cylinder and
    // cone have it at 10.
    GR_3DPrim_Ellipsoid(QM_CORNERS, Round(args, 6), F32(args, 7), F32(args, 8), Round(args, 9));
}

// ---- projections and transforms -------------------------------------------------------

QM_BUILTIN(F_D3DSetProjection) {
    GR_3D_SetProjection(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5),
                        F32(args, 6), F32(args, 7), F32(args, 8));
}
QM_BUILTIN(F_D3DSetProjectionExt) {
    // The first nine arguments are laid out as in d3d_set_projection; four more follow, which
    // brings the count to 13.
    GR_3D_SetProjectionExt(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5),
                           F32(args, 6), F32(args, 7), F32(args, 8), F32(args, 9), F32(args, 10), F32(args, 11),
                           F32(args, 12));
}
QM_BUILTIN(F_D3DSetProjectionOrtho) {
    GR_3D_SetProjectionOrtho(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4));
}
QM_BUILTIN(F_D3DSetProjectionPerspective) {
    GR_3D_SetProjectionPerspective(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4));
}

// The transform handlers pass their numbers on unchecked and answer nothing. Set and add forms
// take the same arguments in the same order and differ only in the operation called.
QM_BUILTIN(F_D3DTransformSetIdentity) { GR_3D_TransformSetIdentity(); }
QM_BUILTIN(F_D3DTransformSetTranslation) { GR_3D_TransformSetTranslation(F32(args, 0), F32(args, 1), F32(args, 2)); }
QM_BUILTIN(F_D3DTransformSetScaling) { GR_3D_TransformSetScaling(F32(args, 0), F32(args, 1), F32(args, 2)); }
QM_BUILTIN(F_D3DTransformAddTranslation) { GR_3D_TransformAddTranslation(F32(args, 0), F32(args, 1), F32(args, 2)); }
QM_BUILTIN(F_D3DTransformAddScaling) { GR_3D_TransformAddScaling(F32(args, 0), F32(args, 1), F32(args, 2)); }
QM_BUILTIN(F_D3DTransformSetRotationX) { GR_3D_TransformSetRotationX(F32(args, 0)); }
QM_BUILTIN(F_D3DTransformSetRotationY) { GR_3D_TransformSetRotationY(F32(args, 0)); }
QM_BUILTIN(F_D3DTransformSetRotationZ) { GR_3D_TransformSetRotationZ(F32(args, 0)); }
QM_BUILTIN(F_D3DTransformAddRotationX) { GR_3D_TransformAddRotationX(F32(args, 0)); }
QM_BUILTIN(F_D3DTransformAddRotationY) { GR_3D_TransformAddRotationY(F32(args, 0)); }
QM_BUILTIN(F_D3DTransformAddRotationZ) { GR_3D_TransformAddRotationZ(F32(args, 0)); }
QM_BUILTIN(F_D3DTransformSetRotationAxis) {
    GR_3D_TransformSetRotationAxis(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3));
}
QM_BUILTIN(F_D3DTransformAddRotationAxis) {
    GR_3D_TransformAddRotationAxis(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3));
}

QM_BUILTIN(F_D3DTransformStackClear) { GR_3D_StackClear(); }
QM_BUILTIN(F_D3DTransformStackEmpty) { Answer(result, GR_3D_StackEmpty() ? 1 : 0); }
// Push, pop, top and discard answer 1 or 0 from the stack operation. A script has to look at that
// value to notice a failure, because no error is reported here.
QM_BUILTIN(F_D3DTransformStackPush) { Answer(result, GR_3D_StackPush() ? 1 : 0); }
QM_BUILTIN(F_D3DTransformStackPop) { Answer(result, GR_3D_StackPop() ? 1 : 0); }
QM_BUILTIN(F_D3DTransformStackTop) { Answer(result, GR_3D_StackTop() ? 1 : 0); }
QM_BUILTIN(F_D3DTransformStackDiscard) { Answer(result, GR_3D_StackDiscard() ? 1 : 0); }

// ---- lights -----------------------------------------------------------------------

void ReportLightIndex() {
    // Shared by the light handlers, which do not check the index themselves: a false return from
    // the light module leads here.
    Code_Error_Report("Light index out of range - must be between 0 and 7 (inclusive)", false);
}

QM_BUILTIN(F_D3DLightDefineAmbient) {
    // A value that is not a real number is ignored without an error, and the ambient colour stays
    // as it was.
    if (args[0].Kind() == VALUE_REAL) GR_Light_DefineAmbient(Round(args, 0));
}
QM_BUILTIN(F_D3DLightDefineDirection) {
    // The answer is -1 on success as well as on failure, in all three handlers that take a light
    // index. Only the error report tells the two apart.
    Answer(result, -1);
    if (!GR_Light_DefineDirection(Trunc(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), Trunc(args, 4)))
        ReportLightIndex();
}
QM_BUILTIN(F_D3DLightDefinePoint) {
    Answer(result, -1);
    if (!GR_Light_DefinePoint(Trunc(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), Trunc(args, 5)))
        ReportLightIndex();
}
QM_BUILTIN(F_D3DLightEnable) {
    Answer(result, -1);
    if (!GR_Light_Enable(Trunc(args, 0), Flag(args, 1))) ReportLightIndex();
}

// ---- models -----------------------------------------------------------------------

// A record of the model in argument 0 from the next count arguments; colour
// slots hold the rounded colour.
void AddRecord(const CValue* args, int32_t kind, int32_t count, int32_t colourSlot = -1, int32_t intSlots = 0) {
    // Ten slots fit the largest records in use, the full vertex form and the cylinder and cone.
    // Callers must keep count within 10, because only the first loop below is bounded by the array
    // size.
    float values[10] = {};
    // Argument 0 is the model index, so slot k is filled from argument k + 1.
    for (int32_t k = 0; k < count && k < 10; k++) values[k] = F32(args, k + 1);
    // Overwrites the unrounded value from the loop. For a coloured vertex the slot is 3, so the
    // colour is read from argument 4. A float holds whole numbers exactly up to 16777216, so a
    // 24-bit colour survives being stored this way.
    if (colourSlot >= 0) values[colourSlot] = float(Round(args, colourSlot + 1));
    // The closed flag and the step count (or the steps alone) are whole numbers.
    for (int32_t k = count - intSlots; k < count; k++) values[k] = float(Round(args, k + 1));
    // The count goes along with the values, so the model module is told how many slots belong to
    // this record.
    GR_Model_Add(Round(args, 0), kind, values, count);
}

QM_BUILTIN(F_D3DModelCreate) { Answer(result, GR_Model_Create()); }
// The index is only rounded here; destroy and clear make no existence check of their own and
// report nothing.
QM_BUILTIN(F_D3DModelDestroy) { GR_Model_Destroy(Round(args, 0)); }
QM_BUILTIN(F_D3DModelClear) { GR_Model_Clear(Round(args, 0)); }

// True when argument 0 is a number and argument 1 a string. Load and save need this before they
// read args[1].text, which is meaningful only for a string value.
bool NameArguments(const CValue* args) { return args[0].Kind() == VALUE_REAL && args[1].Kind() == VALUE_STRING; }

QM_BUILTIN(F_D3DModelLoad) {
    if (!NameArguments(args)) {
        Answer(result, -1);
        return;
    }
    // A string value may carry a null text pointer; it is treated as an empty name so that the
    // file calls and the message below get a valid string.
    const char* name = args[1].text ? args[1].text : "";
    // Starts out empty, and an empty path later means that the file was found in neither place.
    char path[kPathSize] = {};
    // The save area is searched first, so a model saved by the game takes precedence over one of
    // the same name in the game folder.
    if (LoadSave_ExistsInSaveArea(name)) LoadSave_SaveAreaPath(path, sizeof path, name);
    else if (LoadSave_ExistsInGameFolder(name)) LoadSave_GameFolderPath(path, sizeof path, name);
    // A missing file is only reported on the console. It raises no script error and writes no
    // answer, unlike wrong argument types, which answer -1.
    if (!path[0]) {
        DebugConsole->Failure("d3d_model_load - unable to find file %s\n", name);
        return;
    }
    // The answer says that a file was found, not that it loaded: it is written before the load,
    // whose outcome is not looked at.
    Answer(result, 1);
    GR_Model_Load(Round(args, 0), path);
}

QM_BUILTIN(F_D3DModelSave) {
    // Written first and never changed afterwards, so the answer is -1 even when the model is
    // saved.
    Answer(result, -1);
    if (!NameArguments(args)) return;
    char path[kPathSize] = {};
    // Saving goes to the save area only. Since d3d_model_load looks there first, a saved model is
    // the one found by the next load of that name.
    LoadSave_SaveAreaPath(path, sizeof path, args[1].text ? args[1].text : "");
    // An empty path means there is nowhere to write, and the save is skipped without a report.
    if (path[0]) GR_Model_Save(Round(args, 0), path);
}

// Arguments 1 to 3 are the position and argument 4 is the texture, which is supplied at draw time
// and not stored in the shape records.
QM_BUILTIN(F_D3DModelDraw) { GR_Model_Draw(Round(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), Round(args, 4)); }
// One slot, which is also a whole-number slot, so the primitive kind is rounded just as in
// d3d_primitive_begin.
QM_BUILTIN(F_D3DModelPrimitiveBegin) { AddRecord(args, GR_MODEL_BEGIN, 1, -1, 1); }
// An end record has no values: count is 0, so both loops are skipped and only the kind matters.
QM_BUILTIN(F_D3DModelPrimitiveEnd) { AddRecord(args, GR_MODEL_END, 0); }
QM_BUILTIN(F_D3DModelVertex) { AddRecord(args, GR_MODEL_VERTEX, 3); }
QM_BUILTIN(F_D3DModelVertexColour) { AddRecord(args, GR_MODEL_VERTEX_COLOUR, 5, 3); }
QM_BUILTIN(F_D3DModelVertexTexture) { AddRecord(args, GR_MODEL_VERTEX_TEXTURE, 5); }
// The colour slot is 5 because position takes slots 0 to 2 and the texture coordinates 3 and 4.
// Other coloured forms shift it in the same way: 3, 6 and 8.
QM_BUILTIN(F_D3DModelVertexTextureColour) { AddRecord(args, GR_MODEL_VERTEX_TEXTURE_COLOUR, 7, 5); }
QM_BUILTIN(F_D3DModelVertexNormal) { AddRecord(args, GR_MODEL_VERTEX_NORMAL, 6); }
QM_BUILTIN(F_D3DModelVertexNormalColour) { AddRecord(args, GR_MODEL_VERTEX_NORMAL_COLOUR, 8, 6); }
QM_BUILTIN(F_D3DModelVertexNormalTexture) { AddRecord(args, GR_MODEL_VERTEX_NORMAL_TEXTURE, 8); }
QM_BUILTIN(F_D3DModelVertexNormalTextureColour) { AddRecord(args, GR_MODEL_VERTEX_NORMAL_TEXTURE_COLOUR, 10, 8); }
// Eight slots are the six corner values and the two floats that follow the texture in
// d3d_draw_block. The record leaves the texture out.
QM_BUILTIN(F_D3DModelBlock) { AddRecord(args, GR_MODEL_BLOCK, 8); }
QM_BUILTIN(F_D3DModelWall) { AddRecord(args, GR_MODEL_WALL, 8); }
QM_BUILTIN(F_D3DModelFloor) { AddRecord(args, GR_MODEL_FLOOR, 8); }
// With count 10 and two whole-number slots, the last loop of AddRecord covers slots 8 and 9, read
// from arguments 9 and 10.
QM_BUILTIN(F_D3DModelCylinder) { AddRecord(args, GR_MODEL_CYLINDER, 10, -1, 2); }
QM_BUILTIN(F_D3DModelCone) { AddRecord(args, GR_MODEL_CONE, 10, -1, 2); }
// With count 9 and one whole-number slot, only slot 8, the step count from argument 9, is rounded.
QM_BUILTIN(F_D3DModelEllipsoid) { AddRecord(args, GR_MODEL_ELLIPSOID, 9, -1, 1); }

// ---- other ----------------------------------------------------------------------

QM_BUILTIN(F_DrawEnableAlphaBlend) {
    // This handler checks the count and type itself and reports a script error, where the other
    // handlers in this group do not test argc.
    if (argc != 1) {
        Code_Error_Report("Illegal argument count", false);
        return;
    }
    if (args[0].Kind() != VALUE_REAL) {
        Code_Error_Report("Illegal argument type: true/false expected", false);
        return;
    }
    // The number is passed on as it is, not reduced to 0 or 1 as Flag would be used for. It goes
    // through the render state cache, so the cache and the device are not set separately here.
    CRenderStateCache::SetRenderState(GR_STATE_ALPHABLENDENABLE, uint32_t(Trunc(args, 0)));
}

QM_BUILTIN(F_DrawTextureFlush) {
    // Pending drawing goes out before the textures are flushed, because queued primitives may
    // still refer to them. The order must stay.
    Graphics::Flush();
    GR_Texture_FlushAll();
}

#undef QM_CORNERS

}  // namespace

// Rows give name, handler and argument count. For model records the count is one more than the
// slots passed to AddRecord, because of the model index: the full vertex form has 10 slots and is
// listed with 11. Both spellings of colour point to the same handler, so a changed argument count
// must be updated in each row that names it.
const BuiltinEntry Function_D3D_Entries[] = {
    {"d3d_start", F_D3DStart, 0},
    {"d3d_end", F_D3DEnd, 0},
    {"d3d_set_perspective", F_D3DSetPerspective, 1},
    {"d3d_set_hidden", F_D3DSetHidden, 1},
    {"d3d_set_depth", F_D3DSetDepth, 1},
    {"d3d_set_lighting", F_D3DSetLighting, 1},
    {"d3d_set_shading", F_D3DSetShading, 1},
    {"d3d_set_fog", F_D3DSetFog, 4},
    {"d3d_set_culling", F_D3DSetCulling, 1},
    {"d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1},
    {"d3d_primitive_begin", F_D3DPrimitiveBegin, 1},
    {"d3d_primitive_begin_texture", F_D3DPrimitiveBeginTexture, 2},
    {"d3d_primitive_end", F_D3DPrimitiveEnd, 0},
    {"d3d_vertex", F_D3DVertex, 3},
    {"d3d_vertex_color", F_D3DVertexColour, 5},
    {"d3d_vertex_colour", F_D3DVertexColour, 5},
    {"d3d_vertex_texture", F_D3DVertexTexture, 5},
    {"d3d_vertex_texture_color", F_D3DVertexTextureColour, 7},
    {"d3d_vertex_texture_colour", F_D3DVertexTextureColour, 7},
    {"d3d_vertex_normal", F_D3DVertexNormal, 6},
    {"d3d_vertex_normal_color", F_D3DVertexNormalColour, 8},
    {"d3d_vertex_normal_colour", F_D3DVertexNormalColour, 8},
    {"d3d_vertex_normal_texture", F_D3DVertexNormalTexture, 8},
    {"d3d_vertex_normal_texture_color", F_D3DVertexNormalTextureColour, 10},
    {"d3d_vertex_normal_texture_colour", F_D3DVertexNormalTextureColour, 10},
    {"d3d_draw_block", F_D3DDrawBlock, 9},
    {"d3d_draw_wall", F_D3DDrawWall, 9},
    {"d3d_draw_floor", F_D3DDrawFloor, 9},
    {"d3d_draw_cylinder", F_D3DDrawCylinder, 11},
    {"d3d_draw_cone", F_D3DDrawCone, 11},
    {"d3d_draw_ellipsoid", F_D3DDrawEllipsoid, 10},
    {"d3d_set_projection", F_D3DSetProjection, 9},
    {"d3d_set_projection_ext", F_D3DSetProjectionExt, 13},
    {"d3d_set_projection_ortho", F_D3DSetProjectionOrtho, 5},
    {"d3d_set_projection_perspective", F_D3DSetProjectionPerspective, 5},
    {"d3d_transform_set_identity", F_D3DTransformSetIdentity, 0},
    {"d3d_transform_set_translation", F_D3DTransformSetTranslation, 3},
    {"d3d_transform_set_scaling", F_D3DTransformSetScaling, 3},
    {"d3d_transform_add_translation", F_D3DTransformAddTranslation, 3},
    {"d3d_transform_add_scaling", F_D3DTransformAddScaling, 3},
    {"d3d_transform_set_rotation_x", F_D3DTransformSetRotationX, 1},
    {"d3d_transform_set_rotation_y", F_D3DTransformSetRotationY, 1},
    {"d3d_transform_set_rotation_z", F_D3DTransformSetRotationZ, 1},
    {"d3d_transform_add_rotation_x", F_D3DTransformAddRotationX, 1},
    {"d3d_transform_add_rotation_y", F_D3DTransformAddRotationY, 1},
    {"d3d_transform_add_rotation_z", F_D3DTransformAddRotationZ, 1},
    {"d3d_transform_set_rotation_axis", F_D3DTransformSetRotationAxis, 4},
    {"d3d_transform_add_rotation_axis", F_D3DTransformAddRotationAxis, 4},
    {"d3d_transform_stack_clear", F_D3DTransformStackClear, 0},
    {"d3d_transform_stack_empty", F_D3DTransformStackEmpty, 0},
    {"d3d_transform_stack_push", F_D3DTransformStackPush, 0},
    {"d3d_transform_stack_pop", F_D3DTransformStackPop, 0},
    {"d3d_transform_stack_top", F_D3DTransformStackTop, 0},
    {"d3d_transform_stack_discard", F_D3DTransformStackDiscard, 0},
    {"d3d_light_define_ambient", F_D3DLightDefineAmbient, 1},
    {"d3d_light_define_direction", F_D3DLightDefineDirection, 5},
    {"d3d_light_define_point", F_D3DLightDefinePoint, 6},
    {"d3d_light_enable", F_D3DLightEnable, 2},
    {"d3d_model_create", F_D3DModelCreate, 0},
    {"d3d_model_destroy", F_D3DModelDestroy, 1},
    {"d3d_model_clear", F_D3DModelClear, 1},
    {"d3d_model_load", F_D3DModelLoad, 2},
    {"d3d_model_save", F_D3DModelSave, 2},
    {"d3d_model_draw", F_D3DModelDraw, 5},
    {"d3d_model_primitive_begin", F_D3DModelPrimitiveBegin, 2},
    {"d3d_model_primitive_end", F_D3DModelPrimitiveEnd, 1},
    {"d3d_model_vertex", F_D3DModelVertex, 4},
    {"d3d_model_vertex_color", F_D3DModelVertexColour, 6},
    {"d3d_model_vertex_colour", F_D3DModelVertexColour, 6},
    {"d3d_model_vertex_texture", F_D3DModelVertexTexture, 6},
    {"d3d_model_vertex_texture_color", F_D3DModelVertexTextureColour, 8},
    {"d3d_model_vertex_texture_colour", F_D3DModelVertexTextureColour, 8},
    {"d3d_model_vertex_normal", F_D3DModelVertexNormal, 7},
    {"d3d_model_vertex_normal_color", F_D3DModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_texture", F_D3DModelVertexNormalTexture, 9},
    {"d3d_model_vertex_normal_texture_color", F_D3DModelVertexNormalTextureColour, 11},
    {"d3d_model_vertex_normal_texture_colour", F_D3DModelVertexNormalTextureColour, 11},
    {"d3d_model_block", F_D3DModelBlock, 9},
    {"d3d_model_wall", F_D3DModelWall, 9},
    {"d3d_model_floor", F_D3DModelFloor, 9},
    {"d3d_model_cylinder", F_D3DModelCylinder, 11},
    {"d3d_model_cone", F_D3DModelCone, 11},
    {"d3d_model_ellipsoid", F_D3DModelEllipsoid, 10},
    {"draw_enable_alphablend", F_DrawEnableAlphaBlend, 1},
    {"Nimb_EnableAlphaBlend", F_DrawEnableAlphaBlend, 1},
    {"draw_texture_flush", F_DrawTextureFlush, 0},
};
// Computed from the array, so it follows when rows are added or removed.
const int32_t Function_D3D_EntryCount = int32_t(sizeof(Function_D3D_Entries) / sizeof(Function_D3D_Entries[0]));

// Adds each row to the script function list under its own name. A handler without a row in the
// table above is not registered by this call.
void Function_D3D_Register() {
    for (const BuiltinEntry& e : Function_D3D_Entries) Code_Function_Add(e.name, e.handler, e.argCount);
}
