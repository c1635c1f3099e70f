// The 3D mode switch, the drawing depth and the depth clear.
#include "graphics/GR_3D.h"
#include "graphics/Graphics_State.h"

#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_View.h"

#include <algorithm>


namespace {


}  // namespace

// Keeps the 3D flags and the drawing depth in Graphics_State and passes mode changes and depth
// clears on to the device layer. The reset only writes start values, with no flush.
void GR_3D_Reset() {
    Graphics_State.projection.mode3D = false;
    Graphics_State.transform.depth = 0.0f;
    Graphics_State.projectionOverride = false;
}

bool GR_3D_Enable(bool on) {
    if (on == Graphics_State.projection.mode3D) return true;
    // Vertices queued under the old mode must be drawn before the flags and the depth test change.
    Graphics::Flush();
    Graphics_State.projection.mode3D = on;
    Graphics_State.projection.perspective = on;
    GR_D3D_SetHidden(on);
    return true;
}

void GR_3D_SetDepth(float z) {
    if (!Graphics_State.projection.mode3D) {
        Graphics_State.transform.depth = 0.0f;
        return;
    }
    // A z of 20000, for example, is stored as 16000.
    Graphics_State.transform.depth = std::clamp(z, -16000.0f, 16000.0f);
}

float GR_3D_GetDepth() { return Graphics_State.transform.depth; }

void GR_3D_ClearDepth() { Graphics::Clear(0, GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL); }
