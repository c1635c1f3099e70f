// Shader stages, program linking and the constant upload from the registers.
#include "host/gpu/GpuGL_Shader.h"

#include <algorithm>
#include <cstring>

#include "host/gpu/GpuGL_Api.h"
#include "host/gpu/GpuGL_Program.h"

namespace {

// Turns translated shader code into GL stages, links vertex and pixel stages into cached programs,
// and feeds their uniforms from the register files. A stage that compiles takes a serial, and the
// pair of serials is the cache key, since a serial is not handed out twice as an address or GL
// name may be. Linking records uniform locations in the order constants, then struct members, and
// the upload walks that same order. GL keeps uniform values per program, so each program remembers
// what it was last sent and receives only what differs.
uint64_t s_nextSerial = 1;

// One component of a register as the set holds it.
float ReadFloat(const GpuGLRegisterFile& r, GpuShaderRegisterSet set, uint32_t reg, uint32_t j) {
    // A register past the end of its set reads as 0. A bool register holds one value, so j is
    // ignored there and every component asked for gets the same 0 or 1.
    switch (set) {
    case GPU_REGSET_FLOAT4: return reg < kGpuGLFloatRegisters ? r.f[reg * 4 + j] : 0.0f;
    case GPU_REGSET_INT4: return reg < kGpuGLIntRegisters ? float(r.i[reg * 4 + j]) : 0.0f;
    default: return reg < kGpuGLBoolRegisters && r.b[reg] ? 1.0f : 0.0f;
    }
}

// Toward zero, and held inside the 32-bit range (a struct's int members sit
// in float registers).
int32_t ToInt(float v) {
    // NaN fails both range tests below, and converting it to an integer is undefined in C++.
    if (!(v == v)) return 0;
    // As a float this limit rounds up to 2147483648, so the test catches exactly the values that
    // would overflow; the next float below, 2147483520, converts normally.
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return int32_t(-2147483647 - 1);
    return int32_t(v);
}

// The values come from the constant's register set and go to GLSL as its
// type: top-level ints and bools have registers of their own, a struct's
// members read float registers.
void UploadVector(uint32_t program, int32_t location, const GpuShaderConstant& c, const GpuGLRegisterFile& r) {
    const uint32_t n = std::clamp<uint32_t>(c.columns, 1, 4);
    const uint32_t elements = std::max<uint32_t>(c.elements, 1);
    std::vector<float> f;
    std::vector<int32_t> k;
    for (uint32_t e = 0; e < elements; e++) {
        // An array element takes a whole register however few columns it has: three elements of
        // two columns from register 5 read x and y of registers 5, 6 and 7.
        const uint32_t reg = c.registerIndex + e;
        for (uint32_t j = 0; j < n; j++) {
            // Integers bypass ReadFloat because a float holds only 24 significant bits: 16777217
            // would come back as 16777216.
            if (c.registerSet == GPU_REGSET_INT4 && c.paramType == GPU_PT_INT) {
                k.push_back(reg < kGpuGLIntRegisters ? r.i[reg * 4 + j] : 0);
                continue;
            }
            const float v = ReadFloat(r, c.registerSet, reg, j);
            if (c.paramType == GPU_PT_FLOAT) f.push_back(v);
            else if (c.paramType == GPU_PT_BOOL) k.push_back(v != 0.0f ? 1 : 0);
            else k.push_back(ToInt(v));
        }
    }
    const GLsizei count = GLsizei(elements);
    if (c.paramType == GPU_PT_FLOAT) {
        switch (n) {
        case 1: gGL.ProgramUniform1fv(program, location, count, f.data()); break;
        case 2: gGL.ProgramUniform2fv(program, location, count, f.data()); break;
        case 3: gGL.ProgramUniform3fv(program, location, count, f.data()); break;
        default: gGL.ProgramUniform4fv(program, location, count, f.data()); break;
        }
        return;
    }
    // k holds only 0 and 1 here, so reading it as unsigned changes no value.
    if (c.paramType == GPU_PT_BOOL) {
        // Booleans arrive as unsigned integers (see the translator).
        const auto* u = reinterpret_cast<const GLuint*>(k.data());
        switch (n) {
        case 1: gGL.ProgramUniform1uiv(program, location, count, u); break;
        case 2: gGL.ProgramUniform2uiv(program, location, count, u); break;
        case 3: gGL.ProgramUniform3uiv(program, location, count, u); break;
        default: gGL.ProgramUniform4uiv(program, location, count, u); break;
        }
        return;
    }
    switch (n) {
    case 1: gGL.ProgramUniform1iv(program, location, count, k.data()); break;
    case 2: gGL.ProgramUniform2iv(program, location, count, k.data()); break;
    case 3: gGL.ProgramUniform3iv(program, location, count, k.data()); break;
    default: gGL.ProgramUniform4iv(program, location, count, k.data()); break;
    }
}

// A declared rows x columns matrix is a GLSL matrix of `rows` columns of
// `columns` components: GLSL column i is declared row i.
void UploadMatrix(uint32_t program, int32_t location, const GpuShaderConstant& c, const GpuGLRegisterFile& r) {
    const uint32_t rows = std::clamp<uint32_t>(c.rows, 2, 4), cols = std::clamp<uint32_t>(c.columns, 2, 4);
    const uint32_t elements = std::max<uint32_t>(c.elements, 1);
    // Registers one element spans. With 4 rows and 3 columns, column packing takes 3 and row
    // packing 4, so from register 10 element 2 starts at 16 or 18.
    const uint32_t perElement = c.paramClass == GPU_PC_MATRIX_COLUMNS ? cols : rows;
    std::vector<float> g(size_t(elements) * rows * cols, 0.0f);
    for (uint32_t e = 0; e < elements; e++) {
        const uint32_t base = c.registerIndex + e * perElement;
        float* m = g.data() + size_t(e) * rows * cols;
        for (uint32_t row = 0; row < rows; row++)
            for (uint32_t col = 0; col < cols; col++) {
                // Column-major packing: register = declared column; row-major: = declared row.
                const uint32_t reg = c.paramClass == GPU_PC_MATRIX_COLUMNS ? base + col : base + row;
                // The component is whichever index did not pick the register. For 4 rows and 3
                // columns from register 10, row 2, column 1 is register 11's z when packed by
                // columns and register 12's y when packed by rows; both land in m[7].
                const uint32_t comp = c.paramClass == GPU_PC_MATRIX_COLUMNS ? row : col;
                m[row * cols + col] = reg < kGpuGLFloatRegisters ? r.f[reg * 4 + comp] : 0.0f;
            }
    }
    const GLsizei count = GLsizei(elements);
    const float* d = g.data();
    // GL names matrices columns first, so declared 4 x 3 (key 43) goes to Matrix4x3, four columns
    // of three. The data already lies in that order, hence GL_FALSE for transpose.
    switch (rows * 10 + cols) {
    case 22: gGL.ProgramUniformMatrix2fv(program, location, count, GL_FALSE, d); break;
    case 33: gGL.ProgramUniformMatrix3fv(program, location, count, GL_FALSE, d); break;
    case 44: gGL.ProgramUniformMatrix4fv(program, location, count, GL_FALSE, d); break;
    case 23: gGL.ProgramUniformMatrix2x3fv(program, location, count, GL_FALSE, d); break;
    case 32: gGL.ProgramUniformMatrix3x2fv(program, location, count, GL_FALSE, d); break;
    case 24: gGL.ProgramUniformMatrix2x4fv(program, location, count, GL_FALSE, d); break;
    case 42: gGL.ProgramUniformMatrix4x2fv(program, location, count, GL_FALSE, d); break;
    case 34: gGL.ProgramUniformMatrix3x4fv(program, location, count, GL_FALSE, d); break;
    case 43: gGL.ProgramUniformMatrix4x3fv(program, location, count, GL_FALSE, d); break;
    default: break;
    }
}

// The locations follow the constants and then the struct members.
const GpuShaderConstant& Fed(const GpuShaderCode& code, size_t k) {
    // With 5 constants, k = 7 is members[2]. There is no bound check for k here; both callers stop
    // at the combined size.
    return k < code.constants.size() ? code.constants[k] : code.members[k - code.constants.size()];
}

void Upload(uint32_t program, const std::vector<int32_t>& locations, const GpuShaderCode& code,
            const GpuGLRegisterFile& registers) {
    for (size_t k = 0; k < code.constants.size() + code.members.size() && k < locations.size(); k++) {
        const GpuShaderConstant& c = Fed(code, k);
        // A struct has no value of its own to send: its members follow as separate entries. A
        // negative location marks an entry without an active uniform.
        if (locations[k] < 0 || c.registerSet == GPU_REGSET_SAMPLER || c.paramClass == GPU_PC_STRUCT) continue;
        if (c.paramClass == GPU_PC_MATRIX_COLUMNS || c.paramClass == GPU_PC_MATRIX_ROWS)
            UploadMatrix(program, locations[k], c, registers);
        else UploadVector(program, locations[k], c, registers);
    }
}

// Entries without a uniform still get a -1, so that index k means the same constant here, in Fed
// and in Upload.
std::vector<int32_t> Locations(uint32_t program, const GpuShaderCode& code) {
    std::vector<int32_t> out;
    for (size_t k = 0; k < code.constants.size() + code.members.size(); k++) {
        const GpuShaderConstant& c = Fed(code, k);
        out.push_back(c.glslName.empty() || c.paramClass == GPU_PC_STRUCT
                          ? -1
                          : gGL.GetUniformLocation(program, c.glslName.c_str()));
    }
    return out;
}

}  // namespace

bool CGpuGLShaderCore::Init(const void* code, uint32_t size, bool pixel, std::string* error) {
    // Code for the other stage is refused too, before any GL object is made.
    if (!GpuShader_Deserialize(code, size, &code_) || code_.pixel != pixel) {
        if (error) *error = "not shader code";
        return false;
    }
    const GLenum type = pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER;
    stage_ = gGL.CreateShader(type);
    const char* text = code_.glsl.c_str();
    gGL.ShaderSource(stage_, 1, &text, nullptr);
    gGL.CompileShader(stage_);
    GLint ok = 0;
    gGL.GetShaderiv(stage_, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gGL.GetShaderInfoLog(stage_, sizeof(log) - 1, nullptr, log);
        if (error) *error = log;
        Destroy();
        return false;
    }
    serial_ = s_nextSerial++;
    return true;
}

// GL keeps a deleted stage alive while a program has it attached, so programs already linked go on
// working. Zeroing the name makes a second call do nothing.
void CGpuGLShaderCore::Destroy() {
    if (stage_) gGL.DeleteShader(stage_);
    stage_ = 0;
}

GpuGLShaderProgram* GpuGLShaderPrograms::Get(CGpuGLShaderCore* vertex, CGpuGLShaderCore* pixel) {
    const auto key = std::make_pair(vertex->Serial(), pixel->Serial());
    const auto found = programs_.find(key);
    if (found != programs_.end()) return found->second.program ? &found->second : nullptr;
    // The entry goes in before the link is tried, so a pair that fails stays in the map without a
    // program, and later calls return null at once instead of linking again.
    GpuGLShaderProgram& p = programs_[key];
    const uint32_t program = gGL.CreateProgram();
    gGL.AttachShader(program, vertex->Stage());
    gGL.AttachShader(program, pixel->Stage());
    gGL.LinkProgram(program);
    GLint ok = 0;
    gGL.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        gGL.DeleteProgram(program);
        return nullptr;
    }
    p.program = program;
    p.pixelShift = gGL.GetUniformLocation(program, "qm_PixelShift");
    p.alphaTest = gGL.GetUniformLocation(program, "qm_AlphaTest");
    p.vertexLocations = Locations(program, vertex->Code());
    p.pixelLocations = Locations(program, pixel->Code());
    return &p;
}

// Pointers handed out by Get dangle after this.
void GpuGLShaderPrograms::Destroy() {
    for (auto& entry : programs_)
        if (entry.second.program) gGL.DeleteProgram(entry.second.program);
    programs_.clear();
}

// The two cores must be the pair the program was linked from, because its location lists are
// matched to their constants by index alone.
void GpuGLShader_Use(GpuGLShaderProgram* program, const CGpuGLShaderCore& vertex, const CGpuGLShaderCore& pixel,
                     const GpuGLRegisterFile& vertexRegisters, const GpuGLRegisterFile& pixelRegisters,
                     float viewportWidth, float viewportHeight, float pixelCentre, const float alphaTest[3]) {
    gGL.UseProgram(program->program);
    // Any difference, not just a higher number, triggers the upload. A register changed without a
    // new generation would not reach the program.
    if (program->vertexGeneration != vertexRegisters.generation) {
        Upload(program->program, program->vertexLocations, vertex.Code(), vertexRegisters);
        program->vertexGeneration = vertexRegisters.generation;
    }
    if (program->pixelGeneration != pixelRegisters.generation) {
        Upload(program->program, program->pixelLocations, pixel.Code(), pixelRegisters);
        program->pixelGeneration = pixelRegisters.generation;
    }
    // Pixel centres as the fixed-function path keeps them: half a pixel right
    // and down (points and lines a little less).
    const float shift[2] = {viewportWidth > 0 ? (2.0f * pixelCentre) / viewportWidth : 0.0f,
                            viewportHeight > 0 ? -(2.0f * pixelCentre) / viewportHeight : 0.0f};
    // Clip space is 2 units wide, so with pixelCentre 0.5 a 640 x 480 viewport gives 1/640 and
    // -1/480; y is negative because clip space points up.
    if (program->pixelShift >= 0 && (shift[0] != program->shift[0] || shift[1] != program->shift[1])) {
        gGL.ProgramUniform2fv(program->program, program->pixelShift, 1, shift);
        program->shift[0] = shift[0];
        program->shift[1] = shift[1];
    }
    // Compares bits rather than values, so an unchanged NaN is not sent again at each call.
    if (program->alphaTest >= 0 && std::memcmp(alphaTest, program->alpha, sizeof program->alpha) != 0) {
        const float v[4] = {alphaTest[0], alphaTest[1], alphaTest[2], 0.0f};
        gGL.ProgramUniform4fv(program->program, program->alphaTest, 1, v);
        std::memcpy(program->alpha, alphaTest, sizeof program->alpha);
    }
}
