// Shaders of the game: HLSL vertex and pixel shader pairs compiled while the
// SHDR chunk is read, selected one at a time by scripts, with uniforms found
// by name and set through Direct3D 9's constant registers. Applying a shader
// also feeds its built-in uniforms (matrices, lights, ambient colour,
// lighting switch) and binds the batch texture to its base-texture sampler.
#pragma once

#include "host/gpu/Gpu.h"

#include <cstdint>
#include <string>
#include <vector>

struct Matrix44;

struct SShaderUniform {
    std::string name;
    bool vertex;  // a vertex-shader constant, else a pixel-shader one
    uint32_t registerSet, registerIndex, registerCount;
    uint32_t paramClass, paramType, bytes, columns, elements;
};

struct SShaderObjects {
    IGpuVertexShader* vertex = nullptr;
    IGpuPixelShader* pixel = nullptr;
    std::vector<SShaderUniform> uniforms;  // vertex constants first
    ~SShaderObjects();
};

enum : int32_t {
    GR_SHADER_MATRICES,
    GR_SHADER_LIGHTS_DIRECTION,
    GR_SHADER_LIGHTS_POSRANGE,
    GR_SHADER_LIGHTS_COLOUR,
    GR_SHADER_AMBIENT,
    GR_SHADER_LIGHTING,
    GR_SHADER_BUILTINS,
};

struct SShader {
    int32_t index = 0;
    const char* name = "";
    int32_t type = 0;
    const char* texts[8] = {};  // 4 = HLSL vertex, 5 = HLSL pixel
    bool hasError = false;
    std::string error;
    int32_t errorKind = 0;  // 0 vertex, 1 pixel
    int32_t attributeCount = 0;
    const void* attributes = nullptr;
    SShaderObjects* objects = nullptr;
    int32_t baseTextureSampler = -1;
    int32_t builtins[GR_SHADER_BUILTINS] = {-1, -1, -1, -1, -1, -1};
};

// Starts building the translator's tables on a worker thread, for a game
// known to have shaders before they are read: the first translation then
// waits only for what is left of that work. Nothing when translations were
// made or a worker is already at it.
void Shader_PrepareTranslator();

SShader* Shader_Create(const char* name, int32_t type, const char* const texts[8], int32_t attributeCount,
                       const void* attributes);
SShader* Shader_Get(int32_t id);
// True when both stages were made. A vertex error is only kept and printed;
// a pixel error is also reported at once as a fatal error.
bool Shader_Compile(SShader* shader);
// Position of "_" + name, failing that of name; -1 when absent.
int32_t Shader_FindUniform(const SShader* shader, const char* name);
// The register of that uniform; -1 when absent.
int32_t Shader_FindSampler(const SShader* shader, const char* name);

// Selection: the wanted shader (null for none) and its application.
void Shader_Select(SShader* shader);
bool Shader_ChangePending();
void Shader_Apply();
SShader* Shader_Wanted();
SShader* Shader_Applied();

// Setters on the applied shader; false (nothing written) for an id outside
// its table or without an applied shader. They never read past the given
// values nor write past the uniform's registers.
bool Shader_SetUniformF(int32_t id, int32_t n, const float* values);
bool Shader_SetUniformI(int32_t id, int32_t n, const int32_t* values);
bool Shader_SetUniformB(int32_t id, int32_t n, const int32_t* values);
bool Shader_SetUniformFArray(int32_t id, int32_t registers, const float* values);
bool Shader_SetUniformIArray(int32_t id, int32_t registers, const int32_t* values);
bool Shader_SetUniformMatrix(int32_t id, int32_t count, const Matrix44* matrices);


// Binds the applied shader's stages again (after a device reset).
void Shader_RebindApplied();

// No shaders, nothing selected; the translations made stay (a game's
// shaders read again).
void Shader_FreeShaders();
// Back to no shader, nothing selected, no translations, the worker joined
// (program end, tests).
void Shader_FreeAll();
