// Shaders on the OpenGL device: each compiled shader holds its GLSL stage and
// constant table; a vertex and pixel shader pair is linked into a program at
// its first draw and kept. Constants are read from the device's register
// files (Direct3D 9's float4, int4 and bool registers) at each draw after a
// change.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/gpu/Gpu.h"
#include "host/gpu/GpuShader.h"

constexpr uint32_t kGpuGLFloatRegisters = 256;
constexpr uint32_t kGpuGLIntRegisters = 16;
constexpr uint32_t kGpuGLBoolRegisters = 16;

struct GpuGLRegisterFile {
    float f[kGpuGLFloatRegisters * 4] = {};
    int32_t i[kGpuGLIntRegisters * 4] = {};
    int32_t b[kGpuGLBoolRegisters] = {};
    uint64_t generation = 1;  // bumped by every write
};

class CGpuGLShaderCore {
public:
    // The GLSL stage compiled; false (with the log) when it does not compile.
    bool Init(const void* code, uint32_t size, bool pixel, std::string* error);
    void Destroy();
    const GpuShaderCode& Code() const { return code_; }
    uint32_t Stage() const { return stage_; }
    uint64_t Serial() const { return serial_; }

private:
    GpuShaderCode code_;
    uint32_t stage_ = 0;
    uint64_t serial_ = 0;
};

template <typename Base>
class CGpuGLShaderT final : public Base {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        if (--refs_ != 0) return refs_;
        core_.Destroy();
        delete this;
        return 0;
    }
    CGpuGLShaderCore& Core() { return core_; }

private:
    uint32_t refs_ = 1;
    CGpuGLShaderCore core_;
};
using CGpuGLVertexShader = CGpuGLShaderT<IGpuVertexShader>;
using CGpuGLPixelShader = CGpuGLShaderT<IGpuPixelShader>;

struct GpuGLShaderProgram {
    uint32_t program = 0;
    int32_t pixelShift = -1;
    int32_t alphaTest = -1;
    float alpha[3] = {0, 8, 0};
    std::vector<int32_t> vertexLocations, pixelLocations;
    uint64_t vertexGeneration = 0, pixelGeneration = 0;
    float shift[2] = {0, 0};
};

class GpuGLShaderPrograms {
public:
    ~GpuGLShaderPrograms() { Destroy(); }
    // Linked on first use; null when the pair does not link.
    GpuGLShaderProgram* Get(CGpuGLShaderCore* vertex, CGpuGLShaderCore* pixel);
    void Destroy();

private:
    std::map<std::pair<uint64_t, uint64_t>, GpuGLShaderProgram> programs_;
};

// Makes the program current and uploads what changed since its last draw;
// positions move pixelCentre pixels right and down.
void GpuGLShader_Use(GpuGLShaderProgram* program, const CGpuGLShaderCore& vertex, const CGpuGLShaderCore& pixel,
                     const GpuGLRegisterFile& vertexRegisters, const GpuGLRegisterFile& pixelRegisters,
                     float viewportWidth, float viewportHeight, float pixelCentre, const float alphaTest[3]);
