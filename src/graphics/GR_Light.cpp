// Light definitions: device lights and the shaders' light data side by side.
#include "graphics/GR_Light.h"
#include "graphics/Graphics_State.h"

#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_View.h"

#include <cmath>
#include <cstring>


namespace {

// Guards the light arrays and the device calls against a bad index. The definition functions write
// a light twice, into Graphics_State.lights for shaders and to the device, and both must change
// together. Colour and enabling are separate, so defining a light does not switch it on.
bool InRange(int32_t index) { return index >= 0 && index < GR_LIGHT_COUNT; }

void SetColour(int32_t index, int32_t colour) {
    const uint32_t c = uint32_t(colour);
    // Red is the low byte: 0x0000FF becomes (1, 0, 0, 1).
    Graphics_State.lights.colour[index][0] = float(c & 0xFFu) / 255.0f;
    Graphics_State.lights.colour[index][1] = float((c >> 8) & 0xFFu) / 255.0f;
    Graphics_State.lights.colour[index][2] = float((c >> 16) & 0xFFu) / 255.0f;
    Graphics_State.lights.colour[index][3] = 1.0f;
}

}  // namespace

// Clears only the stored data; no device call is made here.
void GR_Light_Reset() { std::memset(&Graphics_State.lights, 0, sizeof Graphics_State.lights); }

void GR_Light_SetLighting(bool on) {
    Graphics_State.lights.lighting = on;
    GR_D3D_SetLighting(on);
}

void GR_Light_DefineAmbient(int32_t colour) {
    Graphics_State.lights.ambient = uint32_t(colour);
    Graphics::SetAmbientLight(colour);
}

bool GR_Light_DefineDirection(int32_t index, float dx, float dy, float dz, int32_t colour) {
    if (!InRange(index)) return false;
    Vector3 d = {dx, dy, dz};
    Vector3_Normalise(&d);
    // Shaders get the vector towards the light, the device the direction it travels: a light
    // shining along (0, 0, -1) is stored as (0, 0, 1).
    Graphics_State.lights.direction[index][0] = -d.x;
    Graphics_State.lights.direction[index][1] = -d.y;
    Graphics_State.lights.direction[index][2] = -d.z;
    Graphics_State.lights.direction[index][3] = 1.0f;
    // The index may have held a point light, whose position and range must not linger.
    std::memset(Graphics_State.lights.posRange[index], 0, sizeof Graphics_State.lights.posRange[index]);
    SetColour(index, colour);
    Graphics::DefineDirectionalLight(index, d.x, d.y, d.z, colour);
    return true;
}

bool GR_Light_DefinePoint(int32_t index, float x, float y, float z, float range, int32_t colour) {
    if (!InRange(index)) return false;
    // Likewise, clears a directional light left at this index.
    std::memset(Graphics_State.lights.direction[index], 0, sizeof Graphics_State.lights.direction[index]);
    Graphics_State.lights.posRange[index][0] = x;
    Graphics_State.lights.posRange[index][1] = y;
    Graphics_State.lights.posRange[index][2] = z;
    Graphics_State.lights.posRange[index][3] = range;
    SetColour(index, colour);
    Graphics::DefinePointLight(index, x, y, z, range, colour);
    return true;
}

bool GR_Light_Enable(int32_t index, bool on) {
    if (!InRange(index)) return false;
    Graphics_State.lights.enabled[index] = on ? 1.0f : 0.0f;
    Graphics::EnableLight(index, on);
    return true;
}
