// How each device format is stored in OpenGL: the internal format, the
// upload format and type (the bytes in memory are the device's, so BGRA for
// the ARGB words) and a swizzle for formats whose missing channels read as
// constants.
#pragma once

#include <cstdint>

#include "host/gpu/Gpu.h"

struct GpuGLFormat {
    uint32_t internalFormat = 0;
    uint32_t format = 0;  // 0 for the compressed formats
    uint32_t type = 0;
    int32_t swizzle[4] = {};  // GL_RED.. GL_ALPHA, GL_ZERO, GL_ONE
    bool compressed = false;
    bool depth = false;
    bool stencil = false;
    bool renderable = false;  // usable as a colour target
};

// False for formats OpenGL has no storage for.
bool GpuGLFormat_Get(GpuFormat format, GpuGLFormat* out);

// A device colour (ARGB) as the red, green, blue and alpha a clear takes.
inline void GpuGL_ColourFloats(uint32_t argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}
