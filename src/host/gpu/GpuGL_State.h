// The device state as the application set it, and its translation into
// OpenGL state and the fixed-function program's settings at draw time.
#pragma once

#include <cstdint>
#include <vector>

#include "host/gpu/Gpu.h"
#include "host/gpu/GpuGL_Program.h"
#include "host/gpu/GpuGL_Shadow.h"

constexpr uint32_t kGpuGLStages = 8;
constexpr uint32_t kGpuGLTargets = 4;
constexpr uint32_t kGpuGLStreams = 8;
constexpr uint32_t kGpuGLMaxLightIndex = 256;
// The least every OpenGL 4.5 accepts for an attribute's offset and a stride.
constexpr uint32_t kGpuGLMaxAttribOffset = 2047;
constexpr uint32_t kGpuGLMaxStride = 2048;

struct GpuGLDeviceState {
    uint32_t renderStates[GPU_RS_COUNT] = {};
    uint32_t samplerStates[GPU_MAX_SAMPLERS][GPU_SAMP_COUNT] = {};
    uint32_t stageStates[kGpuGLStages][GPU_TSS_COUNT] = {};
    GpuMatrix world = {}, view = {}, projection = {};
    GpuMatrix textureTransforms[kGpuGLStages] = {};
    GpuViewport viewport = {};
    GpuMaterial material = {};
    std::vector<GpuLight> lights;     // indexed by light number
    std::vector<uint8_t> lightOn;
};

// Direct3D's defaults (after creation and after a reset).
void GpuGLState_Defaults(GpuGLDeviceState* state, bool depthBuffer);

// One vertex attribute's place in the streams.
struct GpuGLAttrib {
    bool enabled = false;
    int32_t size = 0;  // components, or GL_BGRA for colours
    uint32_t type = 0;
    bool normalized = false;
    uint32_t offset = 0;
    uint32_t stream = 0;
};

struct GpuGLLayout {
    GpuGLAttrib attribs[GPUGL_ATTR_LOCATIONS];
    bool pretransformed = false;
    uint32_t stride = 0;  // the vertex size an FVF code implies
};

// False for codes without a position.
bool GpuGLLayout_FromFVF(uint32_t fvf, GpuGLLayout* layout);
// False for element types the device does not know.
bool GpuGLLayout_FromDeclaration(const std::vector<GpuVertexElement>& elements, GpuGLLayout* layout);

// Blending, depth, stencil, culling, fill mode and colour masks, each sent
// only where it differs from what gl holds.
void GpuGLState_ApplyRaster(const GpuGLDeviceState& state, GpuGLShadow* gl);
// A stage's sampler states onto the stage's sampler object (the same way);
// levels > 1 uses the mip filter.
void GpuGLState_ApplySampler(const GpuGLDeviceState& state, uint32_t stage, uint32_t sampler, uint32_t levels,
                             GpuGLShadow* gl);
// The fixed-function program's settings for the next draw.
void GpuGLState_FixedFunction(const GpuGLDeviceState& state, const GpuGLLayout& layout, bool hasTexture,
                              GpuGLFixedState* out);
