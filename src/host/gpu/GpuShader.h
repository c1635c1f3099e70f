// The shader translator: Direct3D 9 HLSL source (vertex or pixel shader,
// entry point "main") to GLSL 4.50 through glslang's HLSL front end in its
// DX9-compatible mode (to SPIR-V) and SPIRV-Cross (to GLSL), with a constant
// table packed the way Direct3D 9 packs registers: one four-component
// register per scalar or vector, one per matrix column (row for row_major),
// per array element, a struct's members one after another on registers of
// their own; explicit register(cN), (iN), (bN) and (sN) are kept.
// What it makes is the code a device's CreateVertexShader and
// CreatePixelShader take (GpuShader_Serialize).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum GpuShaderRegisterSet : uint32_t {
    GPU_REGSET_BOOL = 0,
    GPU_REGSET_INT4 = 1,
    GPU_REGSET_FLOAT4 = 2,
    GPU_REGSET_SAMPLER = 3,
};

enum GpuShaderParamClass : uint32_t {
    GPU_PC_SCALAR = 0,
    GPU_PC_VECTOR = 1,
    GPU_PC_MATRIX_ROWS = 2,
    GPU_PC_MATRIX_COLUMNS = 3,
    GPU_PC_OBJECT = 4,
    GPU_PC_STRUCT = 5,
};

enum GpuShaderParamType : uint32_t {
    GPU_PT_VOID = 0,
    GPU_PT_BOOL = 1,
    GPU_PT_INT = 2,
    GPU_PT_FLOAT = 3,
    GPU_PT_SAMPLER2D = 12,
};

// One top-level constant of a compiled shader.
struct GpuShaderConstant {
    std::string name;      // as declared
    std::string glslName;  // how the GLSL program names it ("" for samplers: the binding is the register)
    GpuShaderRegisterSet registerSet = GPU_REGSET_FLOAT4;
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0;
    GpuShaderParamClass paramClass = GPU_PC_SCALAR;
    GpuShaderParamType paramType = GPU_PT_FLOAT;
    uint32_t rows = 1, columns = 1;  // as declared (a float3 is 1 x 3)
    uint32_t elements = 1;           // 1 when not an array
    uint32_t bytes = 0;
};

struct GpuShaderCode {
    bool pixel = false;
    std::string glsl;
    std::vector<GpuShaderConstant> constants;
    // The members of struct constants, each named as GLSL reaches it
    // ("qm_P0.light.colour") on the absolute float4 registers it reads;
    // they are fed to the program but are no entries of the table.
    std::vector<GpuShaderConstant> members;
};

// Translates one shader. False when it does not compile: *messages then
// holds the errors; warnings alone never fail a shader (they are in
// *messages too).
bool GpuShader_Translate(const char* source, size_t length, bool pixel, GpuShaderCode* out, std::string* messages);

// Builds the translator's process-wide tables, which glslang otherwise builds
// at the first parse in a process (nine tenths of the first shader pair's
// work): any thread may call it, and translations after it do only their own
// shader's work.
void GpuShader_BuildTables();

// The bytes a device makes a shader from, and back (false for bytes that
// are no shader code).
std::string GpuShader_Serialize(const GpuShaderCode& code);
bool GpuShader_Deserialize(const void* data, size_t size, GpuShaderCode* out);

// The attribute location of a vertex input with a declaration usage and
// index (GpuDeclUsage numbers): the fixed-function locations 0..4 for
// position, normal, colours 0 and 1 and texture coordinate 0, then further
// texture coordinates and the other usages; -1 for none.
int32_t GpuShader_AttributeLocation(uint32_t usage, uint32_t usageIndex);
constexpr int32_t GPU_SHADER_ATTRIBUTES = 16;
