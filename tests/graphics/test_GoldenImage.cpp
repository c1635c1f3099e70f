// Whole frames drawn for real and compared with golden images: each scene's
// game folder (under golden/, and the demo game) is run by the whole-game
// runner, started the way the program starts a game (window, OpenGL device
// under SDL's offscreen driver, second pass, preparation, game start), run
// for a few frames, and
// the screen texture is read back, written as a PNG into the build folder
// and compared pixel for pixel with golden/NAME/expected.png. Filtering is
// off in these games, so the images are exact. QM_UPDATE_GOLDEN=1 in the
// test's environment rewrites expected.png from what was drawn (look at the
// images before keeping them).
#include "base/MemoryManager.h"
#include "graphics/Graphics_State.h"
#include "game/TexturePage.h"
#include "graphics/Graphics_Device.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_View.h"
#include "graphics/Image_Decode.h"
#include "graphics/Image_PNG.h"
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

fs::path SourceFolder() { return fs::path(QM_TEST_SOURCE_DIR); }
fs::path GoldenFolder() { return SourceFolder() / "golden"; }
// Beside the test program, in the build folder.
fs::path OutputFolder() { return fs::read_symlink("/proc/self/exe").parent_path() / "golden_out"; }

struct Image {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // ARGB words, top row first
};

bool DecodePng(const fs::path& path, Image* image) {
    image->pixels = ReadPngFile(path.string(), &image->width, &image->height);
    return !image->pixels.empty();
}

// ---- a scene drawn without the room drawing -----------------------------------

// Clear colours and the texture-page drawing straight from the game's pages:
// a background colour and a darker band cleared through the viewport, the
// ball and the star at 1:1, scaled by 3 from the corner and about their
// origin, tinted, turned, half transparent, one quarter cut out, and a row of
// stars tiled across the bottom.
void DrawTextureScene() {
    int32_t w = 0, h = 0;
    w = Graphics_State.device.drawWidth;
    h = Graphics_State.device.drawHeight;
    GR_D3D_SetViewPort(0, 0, w, h);
    GR_D3D_SetViewProjection(0, 0, float(w), float(h), 0);
    GR_Screen_Clear(0xFF804020u);
    GR_D3D_SetViewPort(0, h / 2, w, h / 4);
    GR_Screen_Clear(0xFF402010u);
    GR_D3D_SetViewPort(0, 0, w, h);
    const TPE* ball = TexturePage_GetEntry(0);
    const TPE* star = TexturePage_GetEntry(1);
    const float quarterTurn = 1.5707963f;
    GR_Texture_DrawPage(ball, 4, 4);
    GR_Texture_DrawPage(star, 24, 4);
    GR_Texture_DrawPageExt(ball, 0, 0, 44, 4, 1, 1, 0, 0x40FF40, 1);
    GR_Texture_DrawPageExt(ball, 8, 8, 72, 12, 1, 1, quarterTurn, 0xFFFFFF, 1);
    GR_Texture_DrawPageExt(star, 0, 0, 84, 4, 1, 1, 0, 0xFFFFFF, 0.5f);
    GR_Texture_DrawPagePart(ball, 0, 0, 8, 8, 104, 4, 2, 2, 0, 0xFFFFFF, 1);
    GR_Texture_DrawPageExt(ball, 0, 0, 4, 28, 3, 3, 0, 0xFFFFFF, 1);
    GR_Texture_DrawPageExt(star, 8, 8, 80, 52, 3, 3, 0, 0xFFFFFF, 1);
    GR_Texture_DrawPageTiled(star, 0, 0, 0, 80, 1, 1, true, false, 0, 80, float(w), 16, 0xFFFFFF, 1);
    Graphics::Flush();
}

// Untextured shapes: filled, outlined and four-colour rectangles, circles,
// a gradient ellipse, triangles, rounded rectangles, an arrow, a wide line,
// lines and points, raised and pressed buttons, health bars, a coarse
// ellipse, scripted primitives with vertex colours and a half transparent
// rectangle over them.
void DrawShapeScene() {
    int32_t w = 0, h = 0;
    w = Graphics_State.device.drawWidth;
    h = Graphics_State.device.drawHeight;
    GR_D3D_SetViewPort(0, 0, w, h);
    GR_D3D_SetViewProjection(0, 0, float(w), float(h), 0);
    GR_Screen_Clear(0xFF302418u);
    const int32_t red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, white = 0xFFFFFF, yellow = 0x00FFFF;
    GR_Colour_Set(red);
    GR_Shape_Rectangle(4, 4, 24, 24, false);
    GR_Colour_Set(white);
    GR_Shape_Rectangle(28, 4, 48, 24, true);
    GR_Shape_RectangleColour(52, 4, 72, 24, red, green, blue, white, false);
    GR_Colour_Set(green);
    GR_Shape_Circle(86, 14, 10, false);
    GR_Colour_Set(yellow);
    GR_Shape_Circle(110, 14, 10, true);
    GR_Shape_EllipseColour(124, 6, 156, 22, white, 0xFF00FF, false);

    GR_Shape_TriangleColour(4, 56, 16, 32, 28, 56, red, green, blue, false);
    GR_Colour_Set(0xFFFF00);
    GR_Shape_Triangle(32, 56, 44, 32, 56, 56, true);
    GR_Colour_Set(0x0080FF);
    GR_Shape_RoundRect(60, 32, 92, 56, 10, 10, false);
    GR_Shape_RoundRectColour(96, 32, 128, 56, 12, 8, white, yellow, true);
    GR_Colour_Set(white);
    GR_Shape_Arrow(132, 52, 156, 36, 8);

    GR_Shape_LineWidthColour(4, 62, 40, 82, 5, red, yellow);
    GR_Shape_Line(44, 60, 44, 84);
    GR_Shape_Line(48, 84, 64, 60);
    for (int32_t i = 0; i < 4; i++) GR_Shape_Point(float(52 + 3 * i), 62);
    GR_Shape_PointColour(64, 80, green);
    GR_Colour_Set(0x806040);
    GR_Shape_Button(72, 62, 100, 82, true);
    GR_Shape_Button(104, 62, 132, 82, false);
    GR_Colour_Set(white);
    GR_Shape_SetCirclePrecision(8);
    GR_Shape_Ellipse(136, 62, 156, 82, true);
    GR_Shape_InitCircleTable();

    const int32_t back = 0x404040;
    GR_Shape_HealthBar(4, 88, 48, 96, 25, back, red, yellow, green, 0, true, true);
    GR_Shape_HealthBar(4, 99, 48, 106, 50, back, red, yellow, green, 1, true, false);
    GR_Shape_HealthBar(4, 109, 48, 116, 90, back, red, yellow, green, 0, false, true);
    GR_Shape_HealthBar(52, 88, 60, 116, 70, back, red, yellow, green, 3, true, true);

    GR_Prim_Begin(6, -1);
    GR_Prim_VertexColour(84, 102, white, 1);
    for (int32_t i = 0; i <= 8; i++) {
        const float r = (i % 2) ? 6.0f : 14.0f;
        GR_Prim_VertexColour(84 + r * Graphics_State.circle.cos[3 * i], 102 + r * Graphics_State.circle.sin[3 * i],
                             (i % 2) ? blue : red, 1);
    }
    GR_Prim_End();
    GR_Colour_Set(yellow);
    GR_Prim_Begin(3, -1);
    for (int32_t i = 0; i < 7; i++) GR_Prim_Vertex(float(104 + 8 * i), (i % 2) ? 90.0f : 114.0f);
    GR_Prim_End();
    GR_Colour_Set(blue);
    GR_Alpha_Set(0.5f);
    GR_Shape_Rectangle(112, 96, 156, 108, false);
    GR_Colour_Reset();
    Graphics::Flush();
}

void DrawTextScene() {
    int32_t w = 0, h = 0;
    w = Graphics_State.device.drawWidth;
    h = Graphics_State.device.drawHeight;
    GR_D3D_SetViewPort(0, 0, w, h);
    GR_D3D_SetViewProjection(0, 0, float(w), float(h), 0);
    GR_Screen_Clear(0xFF182430u);
    GR_Text_Reset();
    GR_Colour_Set(0xFFFFFF);
    GR_Text_Draw(4, 4, "Quillmere#two lines \\# kept", -1, -1);
    GR_Colour_Set(0x00FFFF);
    GR_Text_Draw(4, 32, "wrapped at sixty pixels", -1, 60);
    GR_Text_SetHAlign(1);
    GR_Colour_Set(0x80FF80);
    GR_Text_Draw(150, 32, "centre", -1, -1);
    GR_Text_SetHAlign(2);
    GR_Text_Draw(196, 46, "right", -1, -1);
    GR_Text_SetHAlign(0);
    GR_Text_DrawColour(100, 70, "gradient", -1, -1, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1.0f);
    GR_Colour_Set(0xFFFFFF);
    GR_Text_DrawTransformed(4, 92, "Big", -1, -1, 2.0f, 2.0f, 0.0f);
    GR_Text_DrawTransformed(60, 112, "turned", -1, -1, 1.0f, 1.0f, 30.0f);
    GR_Colour_Reset();
    GR_Text_Reset();
    Graphics::Flush();
}

struct Scene {
    const char* name;    // its expected.png is in golden/NAME/
    const char* folder;  // the game folder, from this file's folder
    int32_t frames;
    void (*draw)();  // the frame's draw stage; null: the room drawing the program installs
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

const Scene kScenes[] = {
    {"quads", "golden/quads", 2, DrawTextureScene},
    {"shapes", "golden/shapes", 2, DrawShapeScene},
    {"text", "golden/text", 2, DrawTextScene},
    {"room", "golden/room", 3, nullptr},
    // The demo game of the README, as it looks once it has started.
    {"demo", "../../examples/demo", 3, nullptr},
};

// ---- one scene ----------------------------------------------------------------

class GoldenImage : public ::testing::TestWithParam<Scene> {
protected:
    // The back buffer's pixels as ARGB words, top row first.
    static std::vector<uint32_t> ReadBackBuffer() {
        IGpuDevice* device = Graphics_State.device.device;
        IGpuSurface* back = nullptr;
        IGpuSurface* copy = nullptr;
        std::vector<uint32_t> pixels;
        GpuSurfaceDesc desc = {};
        if (Gpu_Succeeded(device->GetBackBuffer(0, &back)) && Gpu_Succeeded(back->GetDesc(&desc)) &&
            Gpu_Succeeded(device->CreateRenderTarget(desc.width, desc.height, GPU_FMT_A8R8G8B8, GPU_MULTISAMPLE_NONE, 0,
                                                     true, &copy)) &&
            Gpu_Succeeded(device->StretchRect(back, nullptr, copy, nullptr, GPU_TEXF_POINT))) {
            GpuLockedRect locked = {};
            if (Gpu_Succeeded(copy->LockRect(&locked, nullptr, GPU_LOCK_READONLY))) {
                pixels.resize(size_t(desc.width) * desc.height);
                for (uint32_t y = 0; y < desc.height; ++y)
                    memcpy(&pixels[size_t(y) * desc.width], static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                           size_t(desc.width) * 4);
                copy->UnlockRect();
            }
        }
        if (copy) copy->Release();
        if (back) back->Release();
        return pixels;
    }

    void SetUp() override { fs::create_directories(OutputFolder()); }
    void TearDown() override { m_runner.Stop(); }

    // Starts the folder's game as the program does, drawing on OpenGL and
    // saving beside the test program; the frames then run without waiting.
    ::testing::AssertionResult Start(const Scene& scene) {
        QuillmereSettings settings;
        settings.errorDialog = false;
        GameRunnerOptions options;
        options.backend = GPU_BACKEND_OPENGL;
        options.saveFolder = OutputFolder();
        options.draw = scene.draw;
        return m_runner.Start(SourceFolder() / scene.folder, settings, options);
    }

    GameRunner m_runner;
};

TEST_P(GoldenImage, FrameMatchesExpectedImage) {
    const Scene& scene = GetParam();
    const ::testing::AssertionResult started = Start(scene);
    // Where OpenGL 4.5 cannot be had the device tests skip as well; once a
    // device was made, a refusal means an earlier scene left one alive.
    static bool deviceMade = false;
    const std::string& console = m_runner.Console();
    if (!started && !deviceMade && !Graphics_State.device.device && console.find("Creating D3D device") != std::string::npos &&
        console.find("Graphics initialisation end") == std::string::npos)
        GTEST_SKIP() << "no OpenGL device in this environment";
    ASSERT_TRUE(started);
    deviceMade = true;
    m_runner.RunFrames(scene.frames);
    ASSERT_TRUE(World_State.run.running) << "the game ended early\n" << m_runner.Console();

    Image drawn;
    drawn.width = Graphics_State.device.drawWidth;
    drawn.height = Graphics_State.device.drawHeight;
    uint32_t* pixels = Graphics::ReadScreen(drawn.width, drawn.height, 0, 0, drawn.width, drawn.height);
    ASSERT_NE(pixels, nullptr) << "the screen could not be read back";
    drawn.pixels.assign(pixels, pixels + size_t(drawn.width) * size_t(drawn.height));
    Image_SwapRedBlue(reinterpret_cast<uint8_t*>(pixels), drawn.width, drawn.height);
    const std::string outName = std::string(scene.name) + ".png";
    const bool written = write_png_file(outName.c_str(), reinterpret_cast<uint8_t*>(pixels), drawn.width, drawn.height);
    MEM_FREE(pixels);
    ASSERT_TRUE(written) << "could not write " << (OutputFolder() / outName);

    const fs::path expectedPath = GoldenFolder() / scene.name / "expected.png";
    const char* update = getenv("QM_UPDATE_GOLDEN");
    if (update && strcmp(update, "1") == 0) {
        fs::copy_file(OutputFolder() / outName, expectedPath, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "rewrote " << expectedPath;
    }

    // The shown copy put the screen into the back buffer; where it maps one
    // to one (an image copy, or a quad at an odd size) it holds the same pixels.
    if (Graphics_State.device.backWidth == drawn.width && Graphics_State.device.backHeight == drawn.height && !Graphics_State.device.interpolate) {
        const std::vector<uint32_t> back = ReadBackBuffer();
        ASSERT_EQ(back.size(), drawn.pixels.size());
        int32_t copyDiffers = 0;
        for (size_t i = 0; i < back.size(); ++i) copyDiffers += back[i] != drawn.pixels[i];
        EXPECT_EQ(copyDiffers, 0) << "the back buffer is not the screen's copy";
    }

    Image expected;
    ASSERT_TRUE(DecodePng(expectedPath, &expected)) << expectedPath << " is missing or unreadable";
    ASSERT_EQ(drawn.width, expected.width);
    ASSERT_EQ(drawn.height, expected.height);
    int32_t differ = 0, firstX = -1, firstY = -1;
    for (int32_t y = 0; y < drawn.height; ++y)
        for (int32_t x = 0; x < drawn.width; ++x) {
            const size_t at = size_t(y) * size_t(drawn.width) + size_t(x);
            if (drawn.pixels[at] == expected.pixels[at]) continue;
            if (differ++ == 0) firstX = x, firstY = y;
        }
    EXPECT_EQ(differ, 0) << "pixels differ from " << expectedPath << ", the first at " << firstX << "," << firstY
                         << "; drawn: " << (OutputFolder() / outName);
}

INSTANTIATE_TEST_SUITE_P(Folders, GoldenImage, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
