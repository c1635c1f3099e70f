// The 3D mode switch and the drawing depth every 2D drawing routine writes
// into its vertices. The flags themselves live with the projection facts of
// the state module (Graphics_State.projection), which the fog range also reads.
#pragma once

#include "graphics/Graphics_State.h"

// Switches 3D mode (perspective room views and the depth test); a change
// flushes the batch first. Always true.
bool GR_3D_Enable(bool on);
inline bool GR_3DMode() { return Graphics_State.projection.mode3D; }

// Outside 3D mode the depth is 0 whatever z is; in 3D mode z clamped to
// -16000..16000.
void GR_3D_SetDepth(float z);
float GR_3D_GetDepth();

// Clears depth and stencil, not the colour target.
void GR_3D_ClearDepth();

// Set while a projection other than the room view's is in force (sprite
// culling is skipped then).

// Back to the start values (2D, depth 0, no override).
void GR_3D_Reset();

// ---- projections (angles in degrees) ----------------------------------------------

// View matrix only; projection and flags stay.
void GR_3D_SetProjection(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX,
                         float upY, float upZ);
// View and a field-of-view perspective; the fog range becomes znear..zfar.
void GR_3D_SetProjectionExt(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX,
                            float upY, float upZ, float angle, float aspect, float zNear, float zFar);
// The room-like set-ups of a rectangle turned by angle: y grows downwards in
// the orthographic one; the perspective one shows the rectangle at z = 0.
void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);

// ---- the world transform ------------------------------------------------------------

// The set forms replace the world matrix; the add forms make it world x M,
// so the new transform applies after those already in place.
void GR_3D_TransformSetIdentity();
void GR_3D_TransformSetTranslation(float x, float y, float z);
void GR_3D_TransformAddTranslation(float x, float y, float z);
void GR_3D_TransformSetScaling(float x, float y, float z);
void GR_3D_TransformAddScaling(float x, float y, float z);
void GR_3D_TransformSetRotationX(float angle);
void GR_3D_TransformAddRotationX(float angle);
void GR_3D_TransformSetRotationY(float angle);
void GR_3D_TransformAddRotationY(float angle);
void GR_3D_TransformSetRotationZ(float angle);
void GR_3D_TransformAddRotationZ(float angle);
// Turns the same way as the Z rotation about (0, 0, 1).
void GR_3D_TransformSetRotationAxis(float x, float y, float z, float angle);
void GR_3D_TransformAddRotationAxis(float x, float y, float z, float angle);

// ---- the transform stack (51 entries; it lives for the whole run) --------------------

bool GR_3D_StackClear();
bool GR_3D_StackEmpty();
// False when full.
bool GR_3D_StackPush();
// False when empty; sets the world matrix from the top entry and drops it.
bool GR_3D_StackPop();
// False when empty; sets the world matrix from the top entry and keeps it.
bool GR_3D_StackTop();
// False when empty; drops the top entry, the world matrix stays.
bool GR_3D_StackDiscard();

// A display reset: the device buffers of frozen vertex buffers and of model
// recorders go (both are made again when next drawn).
void GR_3D_ReleaseDeviceBuffers();

// Frees the 3D resources scripts made (models, vertex buffers and formats,
// shaders) and clears the lights and the stack; before the device goes.
void GR_3D_FreeResources();
