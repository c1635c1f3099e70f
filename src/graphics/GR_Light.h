// The lights as the d3d_light_ built-ins define them: on the device (fixed-
// function lighting) and as the data the shaders' built-in uniforms read.
#pragma once

#include <cstdint>

constexpr int32_t GR_LIGHT_COUNT = 8;

struct GRLightData {
    float enabled[GR_LIGHT_COUNT];
    float colour[GR_LIGHT_COUNT][4];
    float direction[GR_LIGHT_COUNT][4];
    float posRange[GR_LIGHT_COUNT][4];
    uint32_t ambient;  // script colour, red in the low byte
    bool lighting;
    bool operator==(const GRLightData&) const = default;
};

// All zero (program start, tests).
void GR_Light_Reset();
void GR_Light_SetLighting(bool on);
void GR_Light_DefineAmbient(int32_t colour);
// index 0..7; false (nothing changes) outside.
bool GR_Light_DefineDirection(int32_t index, float dx, float dy, float dz, int32_t colour);
bool GR_Light_DefinePoint(int32_t index, float x, float y, float z, float range, int32_t colour);
bool GR_Light_Enable(int32_t index, bool on);
