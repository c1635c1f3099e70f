// The shader translator: Direct3D 9's register packing of the constant
// table, explicit registers, samplers, warnings and errors, and the code
// bytes a device is made from.
#include "host/gpu/GpuShader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Translates small HLSL sources and checks the returned register table, GLSL text and messages.
// Translate supplies the source length, and ByName turns the constant list into a map, so the
// checks do not depend on the order in which the translator lists constants. The vertex source
// below serves both the packing test and the test of the code bytes, while the other tests bring
// their own sources. Each test needs a successful translation before it reads the code object.
const char* const kVertex = R"(
float4x4 qm_Matrices[5];
float4 tint : register(c30);
float scale;
int count;
bool flag;
float arr[3];
row_major float4x3 rm;
float3x4 cm;
struct VO { float4 pos : POSITION; float4 col : COLOR0; };
VO main(float4 pos : POSITION, float4 col : COLOR0) {
    VO o;
    o.pos = mul(qm_Matrices[4], pos);
    float4 c = col * tint * scale;
    for (int i = 0; i < count; i++) c += arr[i];
    if (flag) c.x = 0;
    c.xyz += mul(pos, rm);
    c.xyz += mul(cm, pos);
    o.col = c;
    return o;
}
)";

// The flag picks the stage: true translates a pixel shader, false a vertex shader. The length
// comes from strlen, so the source must end in a null character.
bool Translate(const char* source, bool pixel, GpuShaderCode* code, std::string* messages) {
    return GpuShader_Translate(source, std::strlen(source), pixel, code, messages);
}

// The entries are copied, so the map stays usable whatever happens to the code object. Two
// constants of one name would collapse into one entry, which is why a check on the number of
// constants has to look at the vector itself.
std::map<std::string, GpuShaderConstant> ByName(const GpuShaderCode& code) {
    std::map<std::string, GpuShaderConstant> out;
    for (const GpuShaderConstant& c : code.constants) out[c.name] = c;
    return out;
}

TEST(GpuShader, ConstantsArePackedAsDirect3D9Registers) {
    GpuShaderCode code;
    std::string messages;
    ASSERT_TRUE(Translate(kVertex, false, &code, &messages)) << messages;
    const auto c = ByName(code);
    struct Row {
        const char* name;
        GpuShaderRegisterSet set;
        uint32_t index, count;
        GpuShaderParamClass cls;
        uint32_t rows, columns, elements;
    };
    // Float registers go out in declaration order around the fixed c30. The five matrices take 5 *
    // 4 = 20, c0 to c19, then scale c20, arr c21 to c23 and rm c24 to c27. cm needs four
    // registers, one per column, but only c28 and c29 are free before tint, so it lands on c31 to
    // c34. count and flag both start at 0 because integers and booleans are numbered in sets of
    // their own.
    const Row rows[] = {
        {"qm_Matrices", GPU_REGSET_FLOAT4, 0, 20, GPU_PC_MATRIX_COLUMNS, 4, 4, 5},
        {"tint", GPU_REGSET_FLOAT4, 30, 1, GPU_PC_VECTOR, 1, 4, 1},  // explicit register
        {"scale", GPU_REGSET_FLOAT4, 20, 1, GPU_PC_SCALAR, 1, 1, 1},
        {"count", GPU_REGSET_INT4, 0, 1, GPU_PC_SCALAR, 1, 1, 1},
        {"flag", GPU_REGSET_BOOL, 0, 1, GPU_PC_SCALAR, 1, 1, 1},
        {"arr", GPU_REGSET_FLOAT4, 21, 3, GPU_PC_SCALAR, 1, 1, 3},  // one register per element
        {"rm", GPU_REGSET_FLOAT4, 24, 4, GPU_PC_MATRIX_ROWS, 4, 3, 1},  // row-major: a register per row
        {"cm", GPU_REGSET_FLOAT4, 31, 4, GPU_PC_MATRIX_COLUMNS, 3, 4, 1},  // first fit after tint
    };
    for (const Row& r : rows) {
        // Stops here on a missing name, since at() on the next line would throw instead of naming
        // the row.
        ASSERT_TRUE(c.count(r.name)) << r.name;
        const GpuShaderConstant& k = c.at(r.name);
        EXPECT_EQ(k.registerSet, r.set) << r.name;
        EXPECT_EQ(k.registerIndex, r.index) << r.name;
        EXPECT_EQ(k.registerCount, r.count) << r.name;
        EXPECT_EQ(k.paramClass, r.cls) << r.name;
        EXPECT_EQ(k.rows, r.rows) << r.name;
        EXPECT_EQ(k.columns, r.columns) << r.name;
        EXPECT_EQ(k.elements, r.elements) << r.name;
    }
    // The position output becomes the clip position, shifted half a pixel.
    EXPECT_NE(code.glsl.find("gl_Position = qm_out_position;"), std::string::npos);
}

// A struct is one entry on consecutive registers, each member on its own
// (a matrix four, an array one per element), repeated per array element;
// the members are fed to the program at their absolute registers.
TEST(GpuShader, StructConstantsTakeWholeRegistersPerMember) {
    GpuShaderCode code;
    std::string messages;
    ASSERT_TRUE(Translate(R"(
struct Inner { float2 uv; float w[2]; };
struct Light { float4 colour; float4x4 m; float scale; int n; bool on; Inner sub; };
float before;
Light u_light : register(c3);
Light u_pair[2];
float after;
struct Cell { float4 v; };
Cell u_grid[2][3];
float4 main(float4 p : TEXCOORD0) : COLOR0 {
    float4 c = u_light.colour * u_light.scale + mul(u_light.m, p) + u_pair[1].colour + u_pair[0].sub.w[1];
    c.x += u_light.n + u_light.sub.uv.y + before + after + u_grid[1][2].v.x;
    if (u_light.on) c.y = 0;
    return c;
})",
                          true, &code, &messages))
        << messages;
    const auto c = ByName(code);
    // The five are u_light, before, u_pair, after and u_grid.
    ASSERT_EQ(code.constants.size(), 5u);  // members are no entries
    // Light: colour 1, m 4, scale 1, n 1, on 1, uv 1, w 2 = 11 registers.
    EXPECT_EQ(c.at("u_light").paramClass, GPU_PC_STRUCT);
    // The whole struct sits in the float set although it holds an int and a bool.
    EXPECT_EQ(c.at("u_light").registerSet, GPU_REGSET_FLOAT4);
    EXPECT_EQ(c.at("u_light").registerIndex, 3u);
    EXPECT_EQ(c.at("u_light").registerCount, 11u);
    EXPECT_EQ(c.at("before").registerIndex, 0u);
    EXPECT_EQ(c.at("u_pair").registerIndex, 14u);  // first fit: c1..c2 are too few
    // Two elements of 11 registers each, so u_pair covers c14 to c35 and u_grid follows at c36.
    EXPECT_EQ(c.at("u_pair").registerCount, 22u);
    EXPECT_EQ(c.at("u_pair").elements, 2u);
    // The gap c1 to c2 that was too small for u_pair still serves a single float declared later.
    EXPECT_EQ(c.at("after").registerIndex, 1u);
    std::map<std::string, GpuShaderConstant> members;
    // Cuts the GLSL name after its first dot only, so the dots of nested members stay in the key.
    // A name without a dot is kept whole, because npos + 1 wraps to 0.
    for (const GpuShaderConstant& m : code.members) members[m.glslName.substr(m.glslName.find('.') + 1)] = m;
    // The second element of u_pair starts at 14 + 11 = 25, and its sub.w lies nine registers
    // further, after colour, m, scale, n, on and uv, at 34. In u_grid the last index runs fastest:
    // [0][1] is 36 + 1 = 37 and [1][0] is 36 + 3 = 39.
    const std::pair<const char*, uint32_t> at[] = {
        {"u_light.colour", 3}, {"u_light.m", 4},       {"u_light.scale", 8},       {"u_light.n", 9},
        {"u_light.on", 10},    {"u_light.sub.uv", 11},  {"u_light.sub.w", 12},       {"u_pair[0].colour", 14},
        {"u_pair[1].colour", 25}, {"u_pair[1].sub.w", 34}, {"u_grid[0][1].v", 37}, {"u_grid[1][0].v", 39},
    };
    for (const auto& [name, reg] : at) {
        ASSERT_TRUE(members.count(name)) << name;
        EXPECT_EQ(members.at(name).registerSet, GPU_REGSET_FLOAT4) << name;
        EXPECT_EQ(members.at(name).registerIndex, reg) << name;
    }
    // Lying on a float register does not change the declared type, which stays int.
    EXPECT_EQ(members.at("u_light.n").paramType, GPU_PT_INT);
    // An array member is one entry with an element count, not an entry per element.
    EXPECT_EQ(members.at("u_light.sub.w").elements, 2u);
    // The members survive the code bytes.
    GpuShaderCode back;
    const std::string bytes = GpuShader_Serialize(code);
    ASSERT_TRUE(GpuShader_Deserialize(bytes.data(), bytes.size(), &back));
    ASSERT_EQ(back.members.size(), code.members.size());
    EXPECT_EQ(back.members.back().glslName, code.members.back().glslName);
    EXPECT_EQ(back.members.back().registerIndex, code.members.back().registerIndex);
}

TEST(GpuShader, SamplersKeepExplicitRegisters) {
    GpuShaderCode code;
    std::string messages;
    // The sampler without a register is declared first but sampled second, so numbering by order
    // of use would swap the two.
    ASSERT_TRUE(Translate("sampler2D other; sampler2D qm_BaseTexture : register(s1);\n"
                          "float4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
                          "  return tex2D(qm_BaseTexture, uv) + tex2D(other, uv); }",
                          true, &code, &messages))
        << messages;
    const auto c = ByName(code);
    EXPECT_EQ(c.at("qm_BaseTexture").registerSet, GPU_REGSET_SAMPLER);
    EXPECT_EQ(c.at("qm_BaseTexture").registerIndex, 1u);
    EXPECT_EQ(c.at("other").registerIndex, 0u);
}

TEST(GpuShader, WarningsPassAndErrorsFail) {
    GpuShaderCode code;
    std::string messages;
    // Multiplying a float3x3 by a float4 drops the last component, which is legal but worth a
    // warning. The messages are therefore filled on success too.
    EXPECT_TRUE(Translate("float3x3 m; float4 main(float3 v : TEXCOORD0) : COLOR0 { return mul(m, float4(v, 1)).x; }",
                          true, &code, &messages));
    EXPECT_NE(messages.find("WARNING"), std::string::npos) << messages;
    // The message has to name the unknown identifier, so that a shader's writer can find it.
    EXPECT_FALSE(Translate("float4 main() : COLOR0 { return undefinedThing; }", true, &code, &messages));
    EXPECT_NE(messages.find("undefinedThing"), std::string::npos) << messages;
    EXPECT_FALSE(Translate("float4 main(float4 p : TEXCOORD0) : COLOR0 { return p; }", false, &code, &messages))
        << "a vertex shader must write a position";
    EXPECT_FALSE(GpuShader_Translate("", 0, true, &code, &messages));
}

TEST(GpuShader, CodeBytesRoundTripAndRefuseOthers) {
    GpuShaderCode code;
    std::string messages;
    ASSERT_TRUE(Translate(kVertex, false, &code, &messages)) << messages;
    const std::string bytes = GpuShader_Serialize(code);
    GpuShaderCode back;
    ASSERT_TRUE(GpuShader_Deserialize(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.glsl, code.glsl);
    ASSERT_EQ(back.constants.size(), code.constants.size());
    EXPECT_EQ(back.constants[0].glslName, code.constants[0].glslName);
    // Cuts at nothing, near the start, in the middle and one byte short: even the loss of the last
    // byte must be noticed.
    for (size_t cut : {size_t(0), size_t(5), bytes.size() / 2, bytes.size() - 1})
        EXPECT_FALSE(GpuShader_Deserialize(bytes.data(), cut, &back)) << cut;
    EXPECT_FALSE(GpuShader_Deserialize("QMSHADER1\n0 99999 ", 20, &back));
}

}  // namespace
