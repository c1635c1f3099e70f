// The d3d_, vertex_format_, vertex_ and shader_ built-ins through the
// function table on the recording device: vertex formats and builders,
// their errors, light indices, and the shader uniform setters' bounds.
#include "TextureDrawFixture.h"
#include "graphics/Graphics_State.h"

#include "bindings/graphics/Function_D3D.h"
#include "graphics/GR_Light.h"
#include "graphics/Shader.h"
#include "graphics/VertexBuilder.h"
#include "graphics/VertexFormat.h"
#include "script/Code_Error.h"

#include "support/BuiltinCall.h"
#include "support/RecordingGpu.h"
#include "support/TestScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using test_support::Call;
using test_support::R;
using test_support::S;

// The tests call script built-ins by name through the function table and then look at three
// places: the C++ objects behind the returned ids, the script error state, and the calls logged by
// the recording device. The built-ins are registered once per process, with d3d_start serving as
// the sign that it has been done. D3DBuiltins clears the error and frees formats, buffers, shaders
// and lights after a test, so ids start from the same values in the next one. Mark sets the point
// in the log from which Records collects, so it has to come just before the calls under test.
void EnsureRegistered() {
    int32_t id = -1;
    if (Code_Function_Find("d3d_start", &id)) return;
    Function_D3D_Register();
    Function_Shader_Register();
    Function_VertexFormat_Register();
    Function_Vertex_Register();
}

// Calls a built-in and takes its result as a number, the form in which scripts hold ids.
double Real(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Real(); }

class D3DBuiltins : public TextureDrawFixture {
protected:
    // The base fixture is set up first and torn down last, since the objects freed in TearDown may
    // hold device resources. Error display is switched off so that a script error is just recorded
    // for Reported to find.
    void SetUp() override {
        TextureDrawFixture::SetUp();
        EnsureRegistered();
        Script_ApplySettings(ScriptSettings{.showErrors = false});
        ClearError();
    }
    void TearDown() override {
        ClearError();
        VertexBuilder_FreeAll();
        VertexFormat_FreeAll();
        Shader_FreeAll();
        GR_Light_Reset();
        TextureDrawFixture::TearDown();
    }
    // Frees the last message as well as the error flag. Setting the pointer to null matters
    // because this runs in both SetUp and TearDown, and a stale pointer would be freed twice.
    static void ClearError() {
        Test_ClearScriptError();
        MEM_FREE(Script_State.error.last);
        Script_State.error.last = nullptr;
    }
    // Matches part of the message, and needs the error flag set too, so a leftover message alone
    // does not count.
    static bool Reported(const char* message) {
        return Script_State.error.occurred && Script_State.error.last != nullptr && std::strstr(Script_State.error.last, message) != nullptr;
    }
    // The records of one call kind since the last mark.
    std::vector<GpuRecord> Records(GpuCall call) {
        // Returns copies, so the records stay usable while later calls add to the log.
        std::vector<GpuRecord> out;
        const auto& records = RecordingGpu_Log().records;
        for (size_t i = m_from; i < records.size(); i++)
            if (records[i].call == call) out.push_back(records[i]);
        return out;
    }
};

TEST_F(D3DBuiltins, FormatElementsAreLaidOutInOrder) {
    Real("vertex_format_begin", {});
    Real("vertex_format_add_position", {});
    Real("vertex_format_add_colour", {});
    Real("vertex_format_add_textcoord", {});
    const int32_t id = int32_t(Real("vertex_format_end", {}));
    // The first format after a clean start gets this id, far above the small numbers used for
    // buffers and shaders.
    EXPECT_EQ(id, 0x1000000);
    const SVertexFormat* f = VertexFormat_Get(id);
    ASSERT_NE(f, nullptr);
    // A position of two floats takes 8 bytes, the colour 4 and the texture coordinate 8, so the
    // offsets are 0, 8 and 12 and the stride 20.
    EXPECT_EQ(f->stride, 20);
    ASSERT_EQ(f->elements.size(), 3u);
    EXPECT_EQ(f->elements[0].offset, 0);
    EXPECT_EQ(f->elements[1].offset, 8);
    EXPECT_EQ(f->elements[2].offset, 12);
    EXPECT_EQ(Graphics::GetVertexSize(uint32_t(id)), 20);
    EXPECT_EQ(VertexFormat_Get(id + 1), nullptr);
    EXPECT_EQ(VertexFormat_Get(0), nullptr);
}

TEST_F(D3DBuiltins, FormatErrorsAreReported) {
    struct Case {
        std::vector<const char*> calls;
        const char* message;
    };
    const Case cases[] = {
        {{"vertex_format_add_normal"}, "vertex_format_add_normal(): haven't started a new format."},
        {{"vertex_format_end"}, "vertex_format_end(): Can't end format, you haven't started one yet."},
        {{"vertex_format_begin", "vertex_format_begin"},
         "vertex_format_begin(): Can't start a new format, still creating another one."},
    };
    for (const Case& c : cases) {
        ClearError();
        // Drops a format left open by the previous case; without this the next case would start
        // with one already begun.
        VertexFormat_FreeAll();
        for (const char* name : c.calls) Call(name, {});
        EXPECT_TRUE(Reported(c.message)) << c.message;
    }
    VertexFormat_FreeAll();
    Call("vertex_format_begin", {});
    // A format holds up to 32 elements: these calls fill it, and the next one is the first to be
    // refused.
    for (int32_t i = 0; i < 32; i++) Call("vertex_format_add_custom", {R(1), R(5)});
    ClearError();
    Call("vertex_format_add_custom", {R(1), R(5)});
    EXPECT_TRUE(Reported("vertex_format_add_custom(): Too many elements"));
    // The full format is still open here, so the message has to name the bad type or usage and not
    // the element count.
    for (auto [type, usage, message] : {std::tuple{7, 1, "illegal types"}, {1, 15, "illegal usage"}}) {
        ClearError();
        Call("vertex_format_add_custom", {R(type), R(usage)});
        EXPECT_TRUE(Reported(message)) << message;
    }
}

// Adds a format of a 2D position and a colour, 12 bytes a vertex, and an empty buffer. Both ids
// are kept as doubles to be passed back to the built-ins as script numbers.
class VertexBuffers : public D3DBuiltins {
protected:
    void SetUp() override {
        D3DBuiltins::SetUp();
        Call("vertex_format_begin", {});
        Call("vertex_format_add_position", {});
        Call("vertex_format_add_colour", {});
        m_format = Real("vertex_format_end", {});
        m_buffer = Real("vertex_create_buffer", {});
    }
    double m_format = 0, m_buffer = 0;
};

TEST_F(VertexBuffers, AVertexCompletesWhenEveryElementIsWritten) {
    Call("vertex_begin", {R(m_buffer), R(m_format)});
    // The colour is written before the position although the format has it second. Elements may
    // come in either order, and the vertex counts once both are there.
    Call("vertex_colour", {R(m_buffer), R(0x0000FF), R(1)});
    CVertexBuilder* b = VertexBuilder_Get(int32_t(m_buffer));
    EXPECT_EQ(b->VertexCount(), 0);
    Call("vertex_position", {R(m_buffer), R(3), R(4)});
    EXPECT_EQ(b->VertexCount(), 1);
    float xy[2];
    uint32_t colour = 0;
    std::memcpy(xy, b->Bytes(), 8);
    // The colour lies at byte 8, its place in the format, whatever the order of writing. Script
    // red 0x0000FF with alpha 1 is stored as 0xFFFF0000.
    std::memcpy(&colour, b->Bytes() + 8, 4);
    EXPECT_EQ(xy[0], 3);
    EXPECT_EQ(xy[1], 4);
    EXPECT_EQ(colour, 0xFFFF0000u);
    // Opens a second vertex and leaves its colour missing, so a second position is refused and
    // vertex_end finds the vertex unfinished.
    Call("vertex_position", {R(m_buffer), R(5), R(6)});
    ClearError();
    Call("vertex_position", {R(m_buffer), R(7), R(8)});
    EXPECT_TRUE(Reported("element already written"));
    ClearError();
    Call("vertex_end", {R(m_buffer)});
    EXPECT_TRUE(Reported("vertex_end: Must finish writing vertex before end."));
    ClearError();
    Call("vertex_normal", {R(m_buffer), R(0), R(0), R(1)});
    EXPECT_TRUE(Reported("Vertex format does not contain selected type."));
}

TEST_F(VertexBuffers, FreezingNeedsFinishedContents) {
    Call("vertex_begin", {R(m_buffer), R(m_format)});
    Call("vertex_freeze", {R(m_buffer)});
    EXPECT_TRUE(Reported("vertex_freeze: Must finish with vertex_end() before freezing."));
    const double other = Real("vertex_create_buffer", {});
    ClearError();
    // A buffer that was never begun has nothing to freeze: it must report an error and stay
    // unfrozen.
    Call("vertex_freeze", {R(other)});
    EXPECT_TRUE(Reported("vertex_freeze"));
    EXPECT_FALSE(VertexBuilder_Get(int32_t(other))->Frozen());

    ClearError();
    // Begun and ended without a vertex, the buffer still freezes without error; what counts is
    // that writing was finished. A second freeze is refused.
    Call("vertex_end", {R(m_buffer)});
    Call("vertex_freeze", {R(m_buffer)});
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_TRUE(VertexBuilder_Get(int32_t(m_buffer))->Frozen());
    Call("vertex_freeze", {R(m_buffer)});
    EXPECT_TRUE(Reported("vertex_freeze: Illegal vertex buffer specified."));
}

TEST_F(VertexBuffers, FrozenBuffersAreRebuiltAfterAReset) {
    Call("vertex_begin", {R(m_buffer), R(m_format)});
    for (int32_t i = 0; i < 3; i++) {
        Call("vertex_position", {R(m_buffer), R(i * 10), R(i)});
        Call("vertex_argb", {R(m_buffer), R(4278190335.0)});  // 0xFF0000FF: beyond the int32 range
    }
    Call("vertex_end", {R(m_buffer)});
    Call("vertex_freeze", {R(m_buffer)});
    CVertexBuilder* b = VertexBuilder_Get(int32_t(m_buffer));
    uint32_t word = 0;
    std::memcpy(&word, b->Bytes() + 8, 4);
    // vertex_argb stores the number as given, without the red and blue swap that vertex_colour
    // makes.
    EXPECT_EQ(word, 0xFF0000FFu);
    // Drops the device's copies as a reset would. The submit below has to build a new one from the
    // contents the builder kept.
    VertexBuilder_FreeDeviceBuffers();
    EXPECT_FALSE(b->HasDeviceBuffer());
    Mark();
    Call("vertex_submit", {R(m_buffer), R(4), R(-1)});
    EXPECT_TRUE(b->HasDeviceBuffer());
    const auto draws = Records(GPU_CALL_DRAW_PRIMITIVE);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].data.size(), 3u * 12);
    // Skips one vertex of 12 bytes and then its position of 8, so this is the colour of the second
    // vertex.
    std::memcpy(&word, draws[0].data.data() + 12 + 8, 4);
    EXPECT_EQ(word, 0xFF0000FFu);
    ClearError();
    // A primitive number outside the accepted ones is reported.
    Call("vertex_submit", {R(m_buffer), R(6), R(-1)});
    EXPECT_TRUE(Reported("vertex_submit: Primitive type error."));
}

TEST_F(VertexBuffers, UbyteValuesGoThroughTheConversionHelper) {
    Call("vertex_format_begin", {});
    Call("vertex_format_add_custom", {R(6), R(5)});
    const double format = Real("vertex_format_end", {});
    // vertex_begin takes the format anew each time, so the fixture's buffer can be used with this
    // one of four bytes a vertex.
    Call("vertex_begin", {R(m_buffer), R(format)});
    // Values are cut to whole numbers and the low byte is kept, not limited to 0..255: -1 gives
    // 0xFF, and 258.9 becomes 258, which is 0x102 and leaves 2.
    Call("vertex_ubyte4", {R(m_buffer), R(1e300), R(-1), R(258.9), R(std::nan(""))});
    const uint8_t* bytes = VertexBuilder_Get(int32_t(m_buffer))->Bytes();
    EXPECT_EQ(bytes[0], 0);  // out of range: the helper's 64-bit indefinite value, low byte 0
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[3], 0);
}

TEST_F(D3DBuiltins, LightIndicesOutsideTheRangeAreReported) {
    // There are eight lights, 0 to 7, so these are the nearest indices outside on either side.
    for (double index : {8.0, -1.0}) {
        ClearError();
        EXPECT_EQ(Real("d3d_light_enable", {R(index), R(1)}), -1);
        EXPECT_TRUE(Reported("Light index out of range")) << index;
    }
    ClearError();
    Call("d3d_light_define_direction", {R(2), R(3), R(0), R(4), R(0x0000FF)});
    Call("d3d_light_enable", {R(2), R(1)});
    EXPECT_FALSE(Script_State.error.occurred);
    // The direction is stored reversed and at unit length: (3, 0, 4) has length 5, giving -3 / 5
    // and -4 / 5.
    EXPECT_FLOAT_EQ(Graphics_State.lights.direction[2][0], -0.6f);
    EXPECT_FLOAT_EQ(Graphics_State.lights.direction[2][2], -0.8f);
    EXPECT_EQ(Graphics_State.lights.colour[2][0], 1.0f);
    EXPECT_EQ(Graphics_State.lights.enabled[2], 1.0f);
    int32_t id = -1;
    // This name must not be in the function table.
    EXPECT_FALSE(Code_Function_Find("d3d_model_vertex_normal_colour", &id));
    EXPECT_EQ(Real("d3d_transform_stack_clear", {}), 0);
}

// A shader whose vertex stage has a 4-register matrix, a 2-register array
// and the built-in matrices, compiled on the recording device (which keeps
// the translated code).
const char* const kVertex = R"(
float4x4 qm_Matrices[5];
float4x4 u_mat;
float4 u_pair[2];
struct VO { float4 pos : POSITION; float4 col : COLOR0; };
VO main(float4 pos : POSITION) {
    VO o;
    o.pos = mul(qm_Matrices[4], pos) + mul(u_mat, pos);
    o.col = u_pair[0] + u_pair[1];
    return o;
}
)";
// Passes the colour through and uses no uniforms, so the constants in the tests belong to the
// vertex stage.
const char* const kPixel = "struct PI { float4 col : COLOR0; }; float4 main(PI i) : COLOR0 { return i.col; }";

TEST_F(D3DBuiltins, UniformSettersStayInsideTheirRegisters) {
    // Of the eight text slots, 4 holds the vertex text and 5 the pixel text used on this device.
    const char* texts[8] = {nullptr, nullptr, nullptr, nullptr, kVertex, kPixel, nullptr, nullptr};
    SShader* s = Shader_Create("sh", 0, texts, 0, nullptr);
    ASSERT_TRUE(Shader_Compile(s)) << s->error;
    const double mat = Real("shader_get_uniform", {R(0), S("u_mat")});
    const double pair = Real("shader_get_uniform", {R(0), S("u_pair")});
    ASSERT_GE(mat, 0);
    ASSERT_GE(pair, 0);
    Call("shader_set", {R(0)});
    // Selecting a shader can write constants too, so the mark comes after shader_set and the count
    // of one belongs to the setter alone.
    Mark();
    // Two values are offered to a uniform of 16 floats. All four registers are written, the rest
    // filled with zeros, so nothing from an earlier write remains in the matrix.
    Call("shader_set_uniform_f", {R(mat), R(1), R(2)});
    auto writes = Records(GPU_CALL_SET_VERTEX_SHADER_CONSTANT_F);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].args[1], 4u) << "the matrix's four registers";
    ASSERT_EQ(writes[0].data.size(), 64u);
    float f[16];
    std::memcpy(f, writes[0].data.data(), 64);
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[1], 2);
    for (int k = 2; k < 16; k++) EXPECT_EQ(f[k], 0) << k;

    // Five matrices offered to a two-register uniform: two registers written.
    Mark();
    std::vector<float> many(5 * 16, 1.0f);
    // The count of 20 is in groups of four floats, matching the 80 supplied. It is cut to the two
    // registers of u_pair; writing more would spill into whichever uniforms come next.
    EXPECT_TRUE(Shader_SetUniformFArray(int32_t(pair), 20, many.data()));
    writes = Records(GPU_CALL_SET_VERTEX_SHADER_CONSTANT_F);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].args[1], 2u);
    // The built-in matrices: five of them at most, however many are given.
    Mark();
    std::vector<Matrix44> matrices(9);
    EXPECT_TRUE(Shader_SetUniformMatrix(s->builtins[GR_SHADER_MATRICES], 9, matrices.data()));
    writes = Records(GPU_CALL_SET_VERTEX_SHADER_CONSTANT_F);
    ASSERT_EQ(writes.size(), 1u);
    // Five matrices of four registers each; the other four of the nine are dropped.
    EXPECT_EQ(writes[0].args[1], 20u);
    EXPECT_FALSE(Shader_SetUniformF(99, 4, f)) << "no such uniform";
    EXPECT_EQ(Real("shader_is_compiled", {R(0)}), 1);
    Call("shader_reset", {});
    EXPECT_EQ(Shader_Applied(), nullptr);
    // Uniform numbers refer to the applied shader, so one that worked before shader_reset is
    // refused after it.
    EXPECT_FALSE(Shader_SetUniformF(int32_t(mat), 4, f)) << "no shader applied";
}

// The translator's tables built on a worker: a pair compiled while it is at
// work is the pair compiled without it, and freeing everything while it is
// still at work joins it (no thread or block left behind).
TEST_F(D3DBuiltins, APairCompiledBesideTheTablesWorkerIsTheSame) {
    const char* texts[8] = {nullptr, nullptr, nullptr, nullptr, kVertex, kPixel, nullptr, nullptr};
    // Returns the vertex code followed by the pixel code as the device received them, so a
    // difference in either stage shows in one comparison.
    auto compile = [&] {
        Mark();
        SShader* s = Shader_Create("sh", 0, texts, 0, nullptr);
        EXPECT_TRUE(Shader_Compile(s)) << s->error;
        const auto vertex = Records(GPU_CALL_CREATE_VERTEX_SHADER), pixel = Records(GPU_CALL_CREATE_PIXEL_SHADER);
        EXPECT_EQ(vertex.size(), 1u);
        EXPECT_EQ(pixel.size(), 1u);
        std::vector<uint8_t> both;
        // The size checks above do not stop the test, so an empty list has to be skipped before
        // its first record is read.
        for (const auto* records : {&vertex, &pixel})
            if (!records->empty()) both.insert(both.end(), (*records)[0].data.begin(), (*records)[0].data.end());
        return both;
    };
    // Starts without translator tables, so the first compile runs with no worker and serves as the
    // reference.
    Shader_FreeAll();
    const std::vector<uint8_t> plain = compile();
    ASSERT_FALSE(plain.empty());
    Shader_FreeAll();
    Shader_PrepareTranslator();
    // Compiles straight after the worker is started, with no wait between, so the two may overlap.
    EXPECT_EQ(compile(), plain);
    Shader_FreeAll();
    Shader_PrepareTranslator();
    Shader_FreeAll();
    EXPECT_EQ(Graphics_State.shaders.translations, nullptr);
}

TEST_F(D3DBuiltins, PixelCompileErrorsAreKeptAndReported) {
    // The vertex text is good and the pixel text uses an undeclared name, so the error can come
    // from the pixel stage alone.
    const char* texts[8] = {nullptr, nullptr, nullptr, nullptr, kVertex, "float4 main() : COLOR0 { return nope; }",
                            nullptr, nullptr};
    SShader* s = Shader_Create("sh_bad", 0, texts, 0, nullptr);
    EXPECT_FALSE(Shader_Compile(s));
    EXPECT_TRUE(s->hasError);
    EXPECT_EQ(s->errorKind, 1);
    EXPECT_NE(s->error.find("nope"), std::string::npos);
    EXPECT_TRUE(Reported("nope"));
    EXPECT_EQ(Real("shader_is_compiled", {R(0)}), 0);
    const char* empty[8] = {nullptr, nullptr, nullptr, nullptr, "", kPixel, nullptr, nullptr};
    SShader* none = Shader_Create("sh_empty", 0, empty, 0, nullptr);
    // An empty text makes the compile return false without recording an error. shader_is_compiled
    // still answers 1 for it, so that answer does not prove that there are shader objects to bind.
    EXPECT_FALSE(Shader_Compile(none));
    EXPECT_FALSE(none->hasError);
    EXPECT_EQ(Real("shader_is_compiled", {R(1)}), 1);
}

// A shader missing one of its two texts compiles nothing: selecting it
// leaves the device's stages as they were, never half a pair bound.
TEST_F(D3DBuiltins, AHalfShaderCompilesNothingAndBindsNothing) {
    // One case has an empty text and the other a null one, and both count as missing.
    const char* vertexOnly[8] = {nullptr, nullptr, nullptr, nullptr, kVertex, "", nullptr, nullptr};
    const char* pixelOnly[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, kPixel, nullptr, nullptr};
    for (const char* const* texts : {vertexOnly, pixelOnly}) {
        SShader* s = Shader_Create("sh_half", 0, texts, 0, nullptr);
        EXPECT_FALSE(Shader_Compile(s));
        EXPECT_FALSE(s->hasError);
        EXPECT_EQ(s->objects, nullptr);
        Mark();
        Call("shader_set", {R(s->index)});
        // The shader becomes the applied one all the same, although it has no objects and neither
        // stage is set on the device.
        EXPECT_EQ(Shader_Applied(), s);
        EXPECT_TRUE(Records(GPU_CALL_SET_VERTEX_SHADER).empty());
        EXPECT_TRUE(Records(GPU_CALL_SET_PIXEL_SHADER).empty());
        EXPECT_FALSE(Script_State.error.occurred);
        Call("shader_reset", {});
    }
}

}  // namespace

namespace {

// Both tints and the colour of light 1 go into the output, because a compiler may drop uniforms
// that have no effect and the lookups would then find nothing.
const char* const kLightVertex = R"(
float4x4 qm_Matrices[5];
float4 qm_Lights_Colour[8];
float4 u_tint;
float4 _u_tint;
struct VO { float4 pos : POSITION; float4 col : COLOR0; };
VO main(float4 pos : POSITION) {
    VO o;
    o.pos = mul(qm_Matrices[4], pos);
    o.col = qm_Lights_Colour[1] + u_tint + _u_tint;
    return o;
}
)";

TEST_F(D3DBuiltins, AppliedShadersGetTheLightsAndKeepThemAcrossAReset) {
    // Gives light 1 a green colour and then switches it off, so the stored colour and the colour
    // sent to the shader must differ.
    Call("d3d_light_define_point", {R(1), R(0), R(0), R(0), R(100), R(0x00FF00)});
    Call("d3d_light_enable", {R(1), R(0)});
    const char* texts[8] = {nullptr, nullptr, nullptr, nullptr, kLightVertex, kPixel, nullptr, nullptr};
    SShader* s = Shader_Create("sh_lights", 0, texts, 0, nullptr);
    ASSERT_TRUE(Shader_Compile(s)) << s->error;
    // The underscored name wins over the plain one.
    const int32_t underscored = Shader_FindUniform(s, "u_tint");
    ASSERT_GE(underscored, 0);
    EXPECT_EQ(s->objects->uniforms[size_t(underscored)].name, "_u_tint");
    // The lights are sent by shader_set itself, so the mark has to come before it.
    Mark();
    Call("shader_set", {R(0)});
    const int32_t lights = s->builtins[GR_SHADER_LIGHTS_COLOUR];
    ASSERT_GE(lights, 0);
    const uint32_t first = s->objects->uniforms[size_t(lights)].registerIndex;
    // The loop skips writes to other registers; without this flag the test would pass even if the
    // lights were never sent.
    bool seen = false;
    for (const GpuRecord& r : Records(GPU_CALL_SET_VERTEX_SHADER_CONSTANT_F)) {
        if (r.args[0] != first) continue;
        seen = true;
        ASSERT_EQ(r.args[1], 8u);
        float light1[4];
        // All eight colours arrive in one write of four floats each, so light 1 begins at byte 16.
        std::memcpy(light1, r.data.data() + 16, 16);
        for (float c : light1) EXPECT_EQ(c, 0.0f) << "a disabled light sends black";
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(Graphics_State.lights.colour[1][1], 1.0f) << "its colour is kept";

    // A display reset unbinds the device's shaders; the applied one comes back.
    ASSERT_TRUE(GR_D3D_ResetDisplay());
    GR_D3D_Begin_Frame();
    EXPECT_EQ(Shader_Applied(), s);
    IGpuRecordingDevice* device = RecordingGpu_AsRecording(Graphics_State.device.device);
    ASSERT_NE(device, nullptr);
    // The same objects must be bound again after the reset and the start of a frame, without the
    // script calling shader_set a second time.
    EXPECT_EQ(device->BoundVertexShader(), s->objects->vertex);
    EXPECT_EQ(device->BoundPixelShader(), s->objects->pixel);
}

}  // namespace
