// The 3D mode switch and the drawing depth every 2D drawing routine writes
// into its vertices. The flags themselves live with the projection facts of
// the state module (GR_Projection), which the fog range also reads.
#pragma once

#include "graphics/Graphics_State.h"

// Switches 3D mode (perspective room views and the depth test); a change
// flushes the batch first. Always true.
bool GR_3D_Enable(bool on);
inline bool GR_3DMode() { return GR_Projection.mode3D; }

// Outside 3D mode the depth is 0 whatever z is; in 3D mode z clamped to
// -16000..16000.
void GR_3D_SetDepth(float z);
float GR_3D_GetDepth();

// Clears depth and stencil, not the colour target.
void GR_3D_ClearDepth();

// Set while a projection other than the room view's is in force (sprite
// culling is skipped then).
extern bool GR_ProjectionOverride;

// Back to the start values (2D, depth 0, no override).
void GR_3D_Reset();
