// 3D frames drawn for real on the OpenGL device and compared with golden
// images (golden3d/expected/NAME.png), run as the other golden images are: a
// small game started by the whole-game runner headless, its draw stage
// replaced by the scene. QM_UPDATE_GOLDEN=1 rewrites the expected images.
// Also here: a shader's matrix layout pinned against the fixed-function
// result of the same drawing.
#include "base/MemoryManager.h"
#include "graphics/Graphics_State.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_3DPrim.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Light.h"
#include "graphics/GR_Model.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/Graphics_View.h"
#include "graphics/Image_Decode.h"
#include "graphics/Image_PNG.h"
#include "graphics/Shader.h"
#include "graphics/VertexBuilder.h"
#include "graphics/VertexFormat.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"

#include "support/GameRunner.h"
#include "support/PngFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path Folder() { return fs::path(QM_TEST_SOURCE_DIR) / "golden3d"; }
fs::path OutputFolder() { return fs::read_symlink("/proc/self/exe").parent_path() / "golden_out"; }

constexpr int32_t kWhite = 0xFFFFFF, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF;

// A 64 x 64 checker of two colours (ARGB words) in squares of 16: no
// padding, so coordinates 0..1 cover the whole pattern.
int32_t Checker(uint32_t a, uint32_t b) {
    std::vector<uint32_t> px(64 * 64);
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++) px[size_t(y * 64 + x)] = ((x / 16 + y / 16) % 2) ? a : b;
    return GR_Texture_CreateFromPixels(64, 64, px.data(), uint32_t(px.size() * 4));
}

void Begin2D(uint32_t clear) {
    const int32_t w = Graphics_State.device.drawWidth, h = Graphics_State.device.drawHeight;
    GR_D3D_SetViewPort(0, 0, w, h);
    GR_D3D_SetViewProjection(0, 0, float(w), float(h), 0);
    GR_Screen_Clear(clear);
}

// A camera above and in front of the origin, z up.
void Begin3D(uint32_t clear) {
    Begin2D(clear);
    GR_3D_Enable(true);
    GR_3D_ClearDepth();
    GR_3D_SetProjectionExt(0, -130, 90, 0, 0, 0, 0, 0, 1, 60, 160.0f / 120.0f, 1, 400);
}

void End3D() {
    Graphics::Flush();
    GR_Light_SetLighting(false);
    GR_D3D_SetFog(false, 0, 0, 0);
    GR_D3D_SetCulling(false);
    GR_3D_TransformSetIdentity();
    GR_3D_Enable(false);
    GR_Colour_Reset();
}

// Perspective, depth test, back-face culling, two lights and fog.
void DrawLitScene() {
    Begin3D(0xFF302010u);
    GR_Light_SetLighting(true);
    GR_Light_DefineAmbient(0x303030);
    GR_Light_DefineDirection(0, 1, 2, -2, 0xC0C0C0);
    GR_Light_DefinePoint(1, -40, -30, 30, 120, 0x0000FF);
    GR_Light_Enable(0, true);
    GR_Light_Enable(1, true);
    GR_D3D_SetFog(true, 0x806040, 180, 330);
    GR_Colour_Set(kWhite);
    GR_3DPrim_Floor(-80, -60, 0, 80, 200, 0, -1, 1, 1);
    GR_D3D_SetCulling(true);  // the shapes' hidden faces are not drawn
    GR_3DPrim_Block(-50, -20, 0, -10, 20, 40, -1, 1, 1);
    GR_Colour_Set(kYellow);
    GR_3DPrim_Ellipsoid(10, -10, 0, 50, 30, 40, -1, 1, 1, 24);
    GR_Colour_Set(kGreen);
    GR_3DPrim_Block(-30, 120, 0, 30, 160, 60, -1, 1, 1);  // far: mostly fog
    End3D();
}

void DrawShapeScene() {
    Begin3D(0xFF202020u);
    const int32_t checker = Checker(0xFFFFFFFFu, 0xFF4060C0u);
    GR_Colour_Set(kRed);
    GR_3DPrim_Block(-75, -10, 0, -45, 20, 30, -1, 1, 1);
    GR_Colour_Set(kWhite);
    GR_3DPrim_Cylinder(-40, -10, 0, -10, 20, 40, checker, 2, 1, true, 16);
    GR_Colour_Set(kGreen);
    GR_3DPrim_Cone(-5, -10, 0, 25, 20, 40, -1, 1, 1, true, 12);
    GR_Colour_Set(kWhite);
    GR_3DPrim_Ellipsoid(30, -10, 0, 60, 20, 30, checker, 2, 2, 16);
    GR_Colour_Set(kBlue);
    GR_3DPrim_Wall(-70, 50, 0, 70, 50, 30, -1, 1, 1);
    GR_Colour_Set(kWhite);
    GR_3DPrim_Floor(-70, -50, -1, 70, -20, -1, checker, 4, 1);
    End3D();
    GR_Texture_Free(checker);
}

// Writes floats or a word into the next element of a builder.
void Put(CVertexBuilder* b, int32_t usage, int32_t type, std::initializer_list<float> values) {
    uint8_t* at = b->ElementSlot(usage, type);
    ASSERT_NE(at, nullptr);
    for (float v : values) {
        std::memcpy(at, &v, 4);
        at += 4;
    }
}
void PutWord(CVertexBuilder* b, int32_t usage, int32_t type, uint32_t word) {
    uint8_t* at = b->ElementSlot(usage, type);
    ASSERT_NE(at, nullptr);
    std::memcpy(at, &word, 4);
}

int32_t Format(std::initializer_list<std::pair<int32_t, int32_t>> elements) {
    VertexFormat_Begin();
    for (auto [type, usage] : elements) VertexFormat_Add(type, usage);
    return VertexFormat_End();
}

// One buffer per layout: 2D positions with colours, 3D positions with colour
// and texture coordinates (frozen), an extra four-byte element the fixed
// function does not read, and four-float positions; as triangle lists,
// strips, lines and points.
void DrawVertexBufferScene() {
    Begin2D(0xFF183018u);
    const int32_t checker = Checker(0xFFFFFFFFu, 0xFF000000u);
    STexture* texture = GR_Texture_GetRecord(checker);
    const int32_t f1 = Format({{2, 1}, {5, 2}});
    const int32_t f2 = Format({{3, 1}, {5, 2}, {2, 4}});
    const int32_t f3 = Format({{2, 1}, {6, 5}, {5, 2}});
    const int32_t f4 = Format({{4, 1}, {5, 2}});

    CVertexBuilder a(64), b(64), c(64), d(64), e(64);
    a.Begin(VertexFormat_Get(f1));
    const float tri[3][2] = {{10, 10}, {60, 10}, {10, 60}};
    const uint32_t cols[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int32_t i = 0; i < 3; i++) {
        PutWord(&a, 2, 5, cols[i]);  // the colour first: a vertex completes when whole
        Put(&a, 1, 2, {tri[i][0], tri[i][1]});
    }
    a.End();
    a.Submit(GR_PRIM_TRIANGLELIST, nullptr);

    b.Begin(VertexFormat_Get(f2));
    const float quad[4][4] = {{80, 10, 0, 0}, {150, 10, 1, 0}, {80, 60, 0, 1}, {150, 60, 1, 1}};
    for (auto& q : quad) {
        Put(&b, 1, 3, {q[0], q[1], 0});
        PutWord(&b, 2, 5, 0xFFFFFF80u);
        Put(&b, 4, 2, {q[2] * 2, q[3] * 2});
    }
    b.End();
    b.Freeze();
    GR_D3D_SetTextureRepeat(true);
    b.Submit(GR_PRIM_TRIANGLESTRIP, texture);
    b.Submit(GR_PRIM_TRIANGLESTRIP, texture);  // frozen: drawn again from its device buffer

    c.Begin(VertexFormat_Get(f3));
    for (int32_t i = 0; i <= 6; i++) {
        Put(&c, 1, 2, {10.0f + 20 * i, i % 2 ? 70.0f : 100.0f});
        PutWord(&c, 5, 6, 0x01020304u);
        PutWord(&c, 2, 5, 0xFFFFFF00u);
    }
    c.End();
    c.Submit(GR_PRIM_LINESTRIP, nullptr);

    d.Begin(VertexFormat_Get(f4));
    for (int32_t i = 0; i < 8; i++) {
        Put(&d, 1, 4, {20.0f + 16 * i, 110, 0, 1});
        PutWord(&d, 2, 5, 0xFFFF00FFu);
    }
    d.End();
    d.Submit(GR_PRIM_POINTLIST, nullptr);
    d.Submit(GR_PRIM_LINELIST, nullptr);

    e.Begin(VertexFormat_Get(f1));
    e.End();
    e.Submit(GR_PRIM_TRIANGLELIST, nullptr);  // no vertices: nothing drawn
    Graphics::Flush();
    GR_D3D_SetTextureRepeat(false);
    GR_Texture_Free(checker);
}

const char* const kTintVertex = R"(
float4x4 qm_Matrices[5];
struct VI { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VO { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VO main(VI i) {
    VO o;
    o.pos = mul(qm_Matrices[4], float4(i.pos.xyz, 1.0));
    o.col = i.col;
    o.uv = i.uv;
    return o;
}
)";

const char* const kTintPixel = R"(
sampler2D qm_BaseTexture;
struct PI { float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4 main(PI i) : COLOR0 {
    float4 t = tex2D(qm_BaseTexture, i.uv) * i.col;
    return float4(t.r, t.g * 0.5, t.b * 0.25, t.a);
}
)";

const char* const kUniformPixel = R"(
float4 u_colour;
int u_count;
bool u_flag;
float u_weights[4];
float4x4 u_mat;
struct PI { float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4 main(PI i) : COLOR0 {
    float4 c = u_colour;
    for (int k = 0; k < u_count; k++) c.g += u_weights[k];
    if (u_flag) c.b = 1.0;
    c.r *= mul(u_mat, float4(1, 0, 0, 0)).y;
    return c;
}
)";

const char* const kSamplerPixel = R"(
sampler2D qm_BaseTexture : register(s0);
sampler2D u_second : register(s1);
struct PI { float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4 main(PI i) : COLOR0 {
    return tex2D(qm_BaseTexture, i.uv) * tex2D(u_second, i.uv * 2.0);
}
)";

SShader* MakeShader(const char* name, const char* vertex, const char* pixel) {
    const char* texts[8] = {nullptr, nullptr, nullptr, nullptr, vertex, pixel, nullptr, nullptr};
    SShader* s = Shader_Create(name, 1, texts, 0, nullptr);
    Shader_Compile(s);
    return s;
}

void UseShader(SShader* s) {
    Shader_Select(s);
    if (Shader_ChangePending()) Shader_Apply();
}

// The 64 x 64 texture at three quarters of its size at (x, y).
void Quad(float x, float y, int32_t texture) {
    GR_Texture_DrawExt(texture, 0, 0, x, y, 0.75f, 0.75f, 0, 0xFFFFFF, 1);
}

void DrawShaderScene() {
    Begin2D(0xFF101030u);
    const int32_t checker = Checker(0xFFFFFFFFu, 0xFF808080u);
    const int32_t stripes = Checker(0xFFFF0000u, 0xFF00FFFFu);
    SShader* tint = MakeShader("sh_tint", kTintVertex, kTintPixel);
    SShader* uniforms = MakeShader("sh_uniforms", kTintVertex, kUniformPixel);
    SShader* sampler = MakeShader("sh_sampler", kTintVertex, kSamplerPixel);
    Quad(4, 4, checker);  // fixed function, for comparison
    UseShader(tint);
    Quad(56, 4, checker);
    UseShader(uniforms);
    const float colour[4] = {0.5f, 0.0f, 0.0f, 1.0f};
    const int32_t count = 3, flag = 1;
    // One register per element: the weights are the x components.
    const float weights[16] = {0.25f, 0, 0, 0, 0.25f, 0, 0, 0, 0.25f, 0, 0, 0, 0.25f, 0, 0, 0};
    Matrix44 m;
    Matrix44_Identity(&m);
    m.m[1] = 2.0f;  // row 0, column 1: the shader reads mul(m, x axis).y
    Shader_SetUniformF(Shader_FindUniform(uniforms, "u_colour"), 4, colour);
    Shader_SetUniformI(Shader_FindUniform(uniforms, "u_count"), 1, &count);
    Shader_SetUniformB(Shader_FindUniform(uniforms, "u_flag"), 1, &flag);
    Shader_SetUniformFArray(Shader_FindUniform(uniforms, "u_weights"), 4, weights);
    Shader_SetUniformMatrix(Shader_FindUniform(uniforms, "u_mat"), 1, &m);
    Quad(108, 4, checker);
    UseShader(sampler);
    Graphics::FlushBatch();
    Graphics::BindTexture(Shader_FindSampler(sampler, "u_second"), GR_Texture_GetRecord(stripes));
    Quad(4, 60, checker);
    UseShader(nullptr);
    Quad(56, 60, stripes);
    Graphics::Flush();
    Shader_FreeAll();
    GR_Texture_Free(checker);
    GR_Texture_Free(stripes);
}

// A model written to a file, read back into another and drawn twice.
void DrawModelScene() {
    Begin3D(0xFF283828u);
    const int32_t made = GR_Model_Create();
    const float block[8] = {-60, -20, 0, -20, 20, 30, 1, 1};
    const float cylinder[10] = {0, -20, 0, 40, 20, 50, 1, 1, 1, 20};
    const float begin[1] = {GR_PRIM_TRIANGLELIST};
    const float v1[5] = {-70, -40, 70, float(kRed), 1}, v2[5] = {-30, -40, 70, float(kGreen), 1},
                v3[5] = {-50, -40, 40, float(kBlue), 1};
    GR_Model_Add(made, GR_MODEL_BLOCK, block, 8);
    GR_Model_Add(made, GR_MODEL_CYLINDER, cylinder, 10);
    GR_Model_Add(made, GR_MODEL_BEGIN, begin, 1);
    GR_Model_Add(made, GR_MODEL_VERTEX_COLOUR, v1, 5);
    GR_Model_Add(made, GR_MODEL_VERTEX_COLOUR, v2, 5);
    GR_Model_Add(made, GR_MODEL_VERTEX_COLOUR, v3, 5);
    GR_Model_Add(made, GR_MODEL_END, nullptr, 0);
    const std::string path = (OutputFolder() / "model.d3d").string();
    EXPECT_TRUE(GR_Model_Save(made, path.c_str()));
    const int32_t read = GR_Model_Create();
    EXPECT_TRUE(GR_Model_Load(read, path.c_str()));
    GR_Colour_Set(0x40C0FF);
    GR_Model_Draw(read, 0, 0, 0, -1);
    GR_Colour_Set(0xFF8040);
    GR_Model_Draw(read, 20, 60, 0, -1);  // recoloured, moved
    End3D();
    GR_Model_Destroy(made);
    GR_Model_Destroy(read);
}

struct Scene {
    const char* name;
    void (*draw)();
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

const Scene kScenes[] = {
    {"lit", DrawLitScene},         {"shapes3d", DrawShapeScene}, {"vbuffers", DrawVertexBufferScene},
    {"shaders", DrawShaderScene}, {"model", DrawModelScene},
};

// Whether the two-way scenes draw through the shader this time.
bool g_useShader = false;

class Golden3D : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(OutputFolder()); }
    void TearDown() override { m_runner.Stop(); }

    // False (after GTEST_SKIP's condition) when no OpenGL device can be made.
    bool Start(void (*draw)(), bool* skip) {
        QuillmereSettings settings;
        settings.errorDialog = false;
        GameRunnerOptions options;
        options.backend = GPU_BACKEND_OPENGL;
        options.saveFolder = OutputFolder();
        options.draw = draw;
        const bool started = bool(m_runner.Start(Folder() / "game", settings, options));
        *skip = !started && !Graphics_State.device.device &&
                m_runner.Console().find("Graphics initialisation end") == std::string::npos;
        return started;
    }

    std::vector<uint32_t> Screen(int32_t* w, int32_t* h) {
        *w = Graphics_State.device.drawWidth;
        *h = Graphics_State.device.drawHeight;
        uint32_t* pixels = Graphics::ReadScreen(*w, *h, 0, 0, *w, *h);
        std::vector<uint32_t> out;
        if (pixels) out.assign(pixels, pixels + size_t(*w) * size_t(*h));
        MEM_FREE(pixels);
        return out;
    }

    // The scene's screen after two frames drawn through the fixed-function
    // path (images[0]) and through the shader (images[1]); *skip when no
    // OpenGL device can be made.
    ::testing::AssertionResult DrawBothWays(void (*draw)(), std::vector<uint32_t> images[2], bool* skip) {
        for (int32_t pass = 0; pass < 2; pass++) {
            g_useShader = pass == 1;
            if (!Start(draw, skip) && *skip) return ::testing::AssertionSuccess();
            m_runner.RunFrames(2);
            if (!World_State.run.running) return ::testing::AssertionFailure() << m_runner.Console();
            int32_t w = 0, h = 0;
            images[pass] = Screen(&w, &h);
            m_runner.Stop();
        }
        return ::testing::AssertionSuccess();
    }

    GameRunner m_runner;
};

class Golden3DScene : public Golden3D, public ::testing::WithParamInterface<Scene> {};

TEST_P(Golden3DScene, FrameMatchesExpectedImage) {
    const Scene& scene = GetParam();
    bool skip = false;
    if (!Start(scene.draw, &skip) && skip) GTEST_SKIP() << "no OpenGL device in this environment";
    ASSERT_FALSE(skip);
    m_runner.RunFrames(2);
    ASSERT_TRUE(World_State.run.running) << m_runner.Console();
    int32_t w = 0, h = 0;
    std::vector<uint32_t> drawn = Screen(&w, &h);
    ASSERT_FALSE(drawn.empty());
    std::vector<uint32_t> swapped = drawn;
    Image_SwapRedBlue(reinterpret_cast<uint8_t*>(swapped.data()), w, h);
    const fs::path out = OutputFolder() / (std::string("3d_") + scene.name + ".png");
    ASSERT_TRUE(write_png_file(out.string().c_str(), reinterpret_cast<uint8_t*>(swapped.data()), w, h));
    const fs::path expectedPath = Folder() / "expected" / (std::string(scene.name) + ".png");
    const char* update = getenv("QM_UPDATE_GOLDEN");
    if (update && std::strcmp(update, "1") == 0) {
        fs::copy_file(out, expectedPath, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "rewrote " << expectedPath;
    }
    int32_t ew = 0, eh = 0;
    const std::vector<uint32_t> expected = ReadPngFile(expectedPath.string(), &ew, &eh);
    ASSERT_FALSE(expected.empty()) << expectedPath;
    ASSERT_EQ(ew, w);
    ASSERT_EQ(eh, h);
    int32_t differ = 0, first = -1;
    for (size_t i = 0; i < drawn.size(); i++)
        if (drawn[i] != expected[i] && differ++ == 0) first = int32_t(i);
    EXPECT_EQ(differ, 0) << "first at " << first % w << "," << first / w << "; drawn: " << out;
}

INSTANTIATE_TEST_SUITE_P(Scenes, Golden3DScene, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// ---- the matrix layout ---------------------------------------------------------------

SShader* g_passThrough = nullptr;

const char* const kPassThroughPixel = R"(
sampler2D qm_BaseTexture;
struct PI { float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4 main(PI i) : COLOR0 { return i.col; }
)";

// A turned, lit-free 3D block seen in perspective, with or without a shader
// that transforms by qm_Matrices[4] and passes the colour through.
void DrawPinnedScene() {
    Begin3D(0xFF000000u);
    if (g_useShader) {
        g_passThrough = MakeShader("sh_pass", kTintVertex, kPassThroughPixel);
        UseShader(g_passThrough);
    }
    GR_3D_TransformSetRotationZ(30);
    GR_3D_TransformAddTranslation(10, 5, 0);
    if (g_useShader) Shader_Apply();  // the built-in matrices follow the world only when applied
    GR_Colour_Set(kYellow);
    GR_3DPrim_Block(-30, -30, 0, 30, 30, 40, -1, 1, 1);
    End3D();
    UseShader(nullptr);
    Shader_FreeAll();
}

const char* const kTexturePixel = R"(
sampler2D qm_BaseTexture;
struct PI { float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4 main(PI i) : COLOR0 { return tex2D(qm_BaseTexture, i.uv) * i.col; }
)";

// A texture whose alpha runs 0..252 across drawn under the alpha test
// (greater than 128), with or without a shader that does what stage 0 does.
void DrawAlphaTestedScene() {
    Begin2D(0xFF000000u);
    std::vector<uint32_t> px(64 * 64);
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++) px[size_t(y * 64 + x)] = (uint32_t(x * 4) << 24) | 0x00FFFFFFu;
    const int32_t ramp = GR_Texture_CreateFromPixels(64, 64, px.data(), uint32_t(px.size() * 4));
    if (g_useShader) {
        g_passThrough = MakeShader("sh_texture", kTintVertex, kTexturePixel);
        UseShader(g_passThrough);
    }
    GR_D3D_SetAlphaTest(true);
    GR_D3D_SetAlphaTestRef(128);
    GR_Texture_DrawExt(ramp, 0, 0, 16, 16, 1, 1, 0, 0xFFFFFF, 1);
    Graphics::Flush();
    GR_D3D_SetAlphaTest(false);
    UseShader(nullptr);
    Shader_FreeAll();
    GR_Texture_Free(ramp);
}

TEST_F(Golden3D, ShadedPixelsPassTheDeviceAlphaTest) {
    std::vector<uint32_t> images[2];
    bool skip = false;
    const ::testing::AssertionResult drawn = DrawBothWays(DrawAlphaTestedScene, images, &skip);
    if (skip) GTEST_SKIP() << "no OpenGL device in this environment";
    ASSERT_TRUE(drawn);
    ASSERT_EQ(images[0].size(), images[1].size());
    int32_t kept = 0, differ = 0;
    for (size_t i = 0; i < images[0].size(); i++) {
        if ((images[0][i] & 0xFFFFFF) != 0) kept++;
        if (images[0][i] != images[1][i]) differ++;
    }
    // Columns 33..63 pass (alpha 132 and up): 31 x 64 pixels.
    EXPECT_EQ(kept, 31 * 64);
    EXPECT_EQ(differ, 0);
}

TEST_F(Golden3D, ShaderMatricesMatchTheFixedFunctionTransform) {
    std::vector<uint32_t> images[2];
    bool skip = false;
    const ::testing::AssertionResult drawn = DrawBothWays(DrawPinnedScene, images, &skip);
    if (skip) GTEST_SKIP() << "no OpenGL device in this environment";
    ASSERT_TRUE(drawn);
    ASSERT_EQ(images[0].size(), images[1].size());
    int32_t lit = 0, differ = 0;
    for (size_t i = 0; i < images[0].size(); i++) {
        if ((images[0][i] & 0xFFFFFF) != 0) lit++;
        if (images[0][i] != images[1][i]) differ++;
    }
    EXPECT_GT(lit, 500) << "the block is on the screen";
    EXPECT_EQ(differ, 0);
}

// ---- struct uniforms, fog and lighting -----------------------------------------------

const char* const kStructPixel = R"(
struct Part { float4 colour; float weight; };
struct Tint { float4x4 m; Part parts[2]; int count; bool on; };
Tint u_tint : register(c2);
struct PI { float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4 main(PI i) : COLOR0 {
    float4 c = mul(u_tint.m, float4(1, 0, 0, 0));
    for (int k = 0; k < u_tint.count; k++) c += u_tint.parts[k].colour * u_tint.parts[k].weight;
    if (!u_tint.on) c = 0;
    c.a = 1;
    return c;
}
)";

// A white quad shaded from a struct uniform set as plain registers: the
// matrix column c2, then per part a colour and a weight, the count, the switch.
void DrawStructScene() {
    Begin2D(0xFF000000u);
    std::vector<uint32_t> px(64 * 64, 0xFFFFFFFFu);
    const int32_t white = GR_Texture_CreateFromPixels(64, 64, px.data(), uint32_t(px.size() * 4));
    g_passThrough = MakeShader("sh_struct", kTintVertex, kStructPixel);
    UseShader(g_passThrough);
    float r[10][4] = {};
    r[0][1] = 0.2f;           // m, column 0, row 1: green, as columns are registers
    r[4][0] = 1;              // parts[0].colour
    r[5][0] = 0.4f;           // parts[0].weight
    r[6][2] = 1;              // parts[1].colour
    r[7][0] = 0.6f;           // parts[1].weight
    r[8][0] = 2;              // count, an int member in a float register
    r[9][0] = 1;              // on
    EXPECT_TRUE(Shader_SetUniformFArray(Shader_FindUniform(g_passThrough, "u_tint"), 10, &r[0][0]));
    GR_Texture_DrawExt(white, 0, 0, 16, 16, 1, 1, 0, 0xFFFFFF, 1);
    Graphics::Flush();
    UseShader(nullptr);
    Shader_FreeAll();
    GR_Texture_Free(white);
}

TEST_F(Golden3D, StructUniformsReachTheShader) {
    bool skip = false;
    if (!Start(DrawStructScene, &skip) && skip) GTEST_SKIP() << "no OpenGL device in this environment";
    ASSERT_FALSE(skip);
    m_runner.RunFrames(2);
    ASSERT_TRUE(World_State.run.running) << m_runner.Console();
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> image = Screen(&w, &h);
    ASSERT_GT(w, 48);
    EXPECT_EQ(image[size_t(40 * w + 40)] & 0xFFFFFF, (102u << 16) | (51u << 8) | 153u) << std::hex
        << image[size_t(40 * w + 40)];
}

bool g_fogAndLights = false;

// The shaded block of the matrix test, with or without the fixed-function
// fog and lighting switched on around it.
void DrawFoggedScene() {
    Begin3D(0xFF000000u);
    if (g_fogAndLights) {
        GR_Light_SetLighting(true);
        GR_Light_DefineAmbient(0x202020);
        GR_Light_DefineDirection(0, 1, 0, 0, 0x0000FF);
        GR_Light_Enable(0, true);
        GR_D3D_SetFog(true, 0xFF00FF, 0, 100);
    }
    if (g_useShader) {
        g_passThrough = MakeShader("sh_pass", kTintVertex, kPassThroughPixel);
        UseShader(g_passThrough);
    }
    GR_Colour_Set(kYellow);
    GR_3DPrim_Block(-30, -30, 0, 30, 30, 40, -1, 1, 1);
    End3D();
    GR_Light_Enable(0, false);
    UseShader(nullptr);
    Shader_FreeAll();
}

// Shaders take over the vertex and pixel stages whole: the device's fog and
// lighting reach only fixed-function pixels, so a shader that does neither
// draws the same with both switched on.
TEST_F(Golden3D, FogAndLightingLeaveShadedPixelsAlone) {
    struct Pass {
        bool shader, fogAndLights;
    };
    const Pass passes[] = {{true, false}, {true, true}, {false, true}};
    std::vector<uint32_t> images[3];
    for (int32_t k = 0; k < 3; k++) {
        g_useShader = passes[k].shader;
        g_fogAndLights = passes[k].fogAndLights;
        bool skip = false;
        if (!Start(DrawFoggedScene, &skip) && skip) GTEST_SKIP() << "no OpenGL device in this environment";
        ASSERT_FALSE(skip);
        m_runner.RunFrames(2);
        ASSERT_TRUE(World_State.run.running) << m_runner.Console();
        int32_t w = 0, h = 0;
        images[k] = Screen(&w, &h);
        m_runner.Stop();
    }
    g_fogAndLights = false;
    ASSERT_EQ(images[0].size(), images[1].size());
    ASSERT_EQ(images[0].size(), images[2].size());
    int32_t lit = 0, shadedDiffer = 0, fixedDiffer = 0;
    for (size_t i = 0; i < images[0].size(); i++) {
        if ((images[0][i] & 0xFFFFFF) != 0) lit++;
        if (images[0][i] != images[1][i]) shadedDiffer++;
        if (images[0][i] != images[2][i]) fixedDiffer++;
    }
    EXPECT_GT(lit, 500) << "the block is on the screen";
    EXPECT_EQ(shadedDiffer, 0);
    EXPECT_GT(fixedDiffer, lit / 2) << "fixed-function pixels are fogged and lit";
}

}  // namespace
