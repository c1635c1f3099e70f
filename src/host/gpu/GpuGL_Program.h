// The one shader program that stands in for Direct3D 9's fixed-function
// pipeline: transform (or pre-transformed pixel positions), simple lights,
// texture stage 0's colour and alpha operations, alpha test and fog. Every
// setting is a uniform, so a state change never compiles anything.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kGpuGLMaxLights = 8;

// Attribute locations shared by the program and the vertex layouts.
enum : uint32_t {
    GPUGL_ATTR_POSITION = 0,
    GPUGL_ATTR_NORMAL = 1,
    GPUGL_ATTR_DIFFUSE = 2,
    GPUGL_ATTR_SPECULAR = 3,
    GPUGL_ATTR_TEXCOORD0 = 4,
    GPUGL_ATTR_COUNT = 5,
    // Shaders read further texture coordinates and other usages past these.
    GPUGL_ATTR_LOCATIONS = 16,
};

enum : int32_t { GPUGL_LIGHT_OFF = 0, GPUGL_LIGHT_POINT = 1, GPUGL_LIGHT_SPOT = 2, GPUGL_LIGHT_DIRECTIONAL = 3 };
enum : int32_t { GPUGL_FOG_NONE = 0, GPUGL_FOG_VERTEX = 1, GPUGL_FOG_TABLE = 2 };

struct GpuGLLightState {
    int32_t type = GPUGL_LIGHT_OFF;  // GPUGL_LIGHT_OFF when disabled
    float diffuse[4] = {};
    float position[4] = {};  // xyz, range in w
    float direction[4] = {};
    float attenuation[4] = {};  // constant, linear, quadratic
};

// What one draw needs from the device state, already in the program's
// terms. Matrices are Direct3D's row-major words (row vector times matrix).
struct GpuGLFixedState {
    int32_t pretransformed = 0;
    int32_t hasDiffuse = 0;
    float viewport[4] = {0, 0, 1, 1};  // x, y, width, height in pixels
    float pixelCentre = 0.5f;           // how far right and down positions move (GpuGL_PixelCentre)
    float world[16] = {};
    float view[16] = {};
    float projection[16] = {};
    int32_t lighting = 0;
    int32_t normalizeNormals = 0;
    float ambient[4] = {};
    float materialDiffuse[4] = {};
    float materialAmbient[4] = {};
    float materialEmissive[4] = {};
    GpuGLLightState lights[kGpuGLMaxLights];
    int32_t fogMode = GPUGL_FOG_NONE;
    int32_t fogType = 0;  // 1 exp, 2 exp2, 3 linear
    int32_t rangeFog = 0;
    int32_t wFog = 0;  // table fog on eye depth (perspective) rather than device z
    float fogParams[4] = {};  // start, end, density
    float fogColour[4] = {};
    int32_t hasTexture = 0;
    int32_t colourOp = 4, colourArg1 = 2, colourArg2 = 1;
    int32_t alphaOp = 2, alphaArg1 = 2, alphaArg2 = 1;
    float textureFactor[4] = {1, 1, 1, 1};
    int32_t alphaTest = 0;
    int32_t alphaFunc = 8;
    float alphaRef = 0;
    int32_t flatShading = 0;
};

struct GpuGLProgram {
    uint32_t program = 0;
    int32_t locations[96] = {};
    GpuGLFixedState uploaded;
    bool valid = false;  // uploaded holds what the program has
};

// Compiles and links a program from the parts of each stage's source; 0 with
// the compiler's or linker's log in *error.
uint32_t GpuGL_BuildProgram(const char* const* vertexParts, int32_t vertexCount, const char* const* fragmentParts,
                            int32_t fragmentCount, std::string* error);

// Compiles and links the program; false with the compiler's log in *error.
bool GpuGLProgram_Create(GpuGLProgram* program, std::string* error);
void GpuGLProgram_Destroy(GpuGLProgram* program);
// Makes the program current with these settings (only changed values go up).
void GpuGLProgram_Use(GpuGLProgram* program, const GpuGLFixedState& state);

// Programs whose fragment stage has the texture stage, alpha test, shading
// and fog settings compiled in as constants: a software rasteriser runs a
// branch-free shader per pixel instead of testing every setting. One is made
// the first time a combination is drawn and kept; the general program above
// is the fallback when one cannot be made.
struct GpuGLProgramCache {
    struct Entry {
        uint64_t key;
        GpuGLProgram program;
    };
    GpuGLProgram general;  // built at its first use
    bool generalTried = false;
    Entry* entries[64] = {};
    int32_t count = 0;
    Entry* last = nullptr;
};
bool GpuGLProgramCache_Create(GpuGLProgramCache* cache, std::string* error);
void GpuGLProgramCache_Destroy(GpuGLProgramCache* cache);
// Every program uploads all its settings again at its next use.
void GpuGLProgramCache_Invalidate(GpuGLProgramCache* cache);
void GpuGLProgramCache_Use(GpuGLProgramCache* cache, const GpuGLFixedState& state);
// The settings a program is specialised on, packed; equal keys draw alike.
uint64_t GpuGLProgram_Key(const GpuGLFixedState& state);
// Whether a matrix only scales and moves each axis, and whether a state's
// vertex stage can take the short form for such matrices (the common 2D
// case), giving the general stage's results to the bit.
bool GpuGLProgram_ScalesAndMoves(const float m[16]);
bool GpuGLProgram_Plain2D(const GpuGLFixedState& state);
