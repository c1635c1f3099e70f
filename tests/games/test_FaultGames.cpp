// Whole games that meet what used to go wrong in the engine: each runs the
// way a game written from the rules expects, where the engine before gave
// another result.
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_State.h"
#include "script/Code_Function.h"

#include "support/GameRunner.h"
#include "support/TraceBuiltin.h"
#include "graphics/Image_Decode.h"
#include "support/FileSizeLimit.h"
#include "support/PngFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<std::string>& g_trace = TraceBuiltin::lines;
constexpr auto AddFunctions = TraceBuiltin::Add;

fs::path Game(const char* name) { return fs::path(QM_TEST_SOURCE_DIR) / "faults" / name; }

class FaultGame : public ::testing::Test {
protected:
    void SetUp() override { g_trace.clear(); }
    void TearDown() override { runner.Stop(); }

    ::testing::AssertionResult Start(const char* name, GameRunnerOptions options = {},
                                     QuillmereSettings settings = {}) {
        settings.errorDialog = false;
        options.addFunctions = AddFunctions;
        return runner.Start(Game(name), settings, options);
    }

    GameRunner runner;
};

// A grey PNG's transparency chunk names the grey that is transparent: the
// border of that grey around a white square comes back transparent when
// the added sprite is saved, the square opaque.
TEST_F(FaultGame, AGreyPngsKeyGreyIsTransparent) {
    const fs::path save = fs::temp_directory_path() / ("qm_png_keyed_" + std::to_string(getpid()));
    fs::remove_all(save);
    fs::create_directories(save);
    GameRunnerOptions options;
    options.gameFiles = {{Game("png_keyed") / "keyed.png", "keyed.png"}};
    options.saveFolder = save;
    ASSERT_TRUE(Start("png_keyed", options));
    runner.RunFrames(3);
    runner.Stop();
    EXPECT_EQ(g_trace, std::vector<std::string>{"size 8 8"});
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = ReadPngFile((save / "saved.png").string(), &w, &h);
    ASSERT_EQ(pixels.size(), 64u) << runner.Console();
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(pixels[size_t(y * 8 + x)] >> 24, inside ? 0xFFu : 0u) << x << "," << y;
        }
    fs::remove_all(save);
}

// A sprite drawn into a surface larger than the room lands where it was
// drawn, on whole pixels of the surface, in a small room and a large one.
TEST_F(FaultGame, ASpriteDrawnIntoALargeSurfaceLandsWhereItWasDrawn) {
    GameRunnerOptions options;
    options.backend = GPU_BACKEND_OPENGL;
    const ::testing::AssertionResult started = Start("surface_pixels", options);
    if (!started && !Graphics_State.device.device) GTEST_SKIP() << "no OpenGL device in this environment";
    ASSERT_TRUE(started);
    runner.RunFrames(10);
    const std::vector<std::string> want = {
        "64 128 0 1 1 1 1", "64 128 10 1 1 1 1", "64 600 10 1 1 1 1", "640 1024 10 1 1 1 1", "640 1024 700 1 1 1 1",
    };
    EXPECT_EQ(g_trace, want) << runner.Console();
}

// Points, lines and rectangle outlines land on the pixels their calls name,
// on surfaces of every size and on the screen: the outline of (2,2)-(6,6)
// is the border of the same rectangle filled, its corners lit; a point on
// its pixel; a line's pixels run from the one after its start to its end
// (lines lie half a pixel right of and below their coordinates, between
// pixels, as on the original device, and take the pixels above and to the
// left).
TEST_F(FaultGame, PointsLinesAndOutlinesLandOnTheirPixels) {
    GameRunnerOptions options;
    options.backend = GPU_BACKEND_OPENGL;
    const ::testing::AssertionResult started = Start("line_pixels", options);
    if (!started && !Graphics_State.device.device) GTEST_SKIP() << "no OpenGL device in this environment";
    ASSERT_TRUE(started);
    runner.RunFrames(3);
    std::string lit;
    for (int32_t y = 0; y <= 8; ++y)
        for (int32_t x = 0; x <= 25; ++x) {
            const bool outline = x >= 2 && x <= 6 && y >= 2 && y <= 6 && (x == 2 || x == 6 || y == 2 || y == 6);
            const bool point = x == 9 && y == 3;
            const bool line = (x == 14 || x == 15) && y == 2;
            const bool filled = x >= 18 && x <= 20 && y >= 2 && y <= 4;
            const bool upright = x == 23 && y >= 2 && y <= 4;
            if (outline || point || line || filled || upright) lit += " " + std::to_string(x) + "," + std::to_string(y);
        }
    const std::vector<std::string> want = {"surface 64:" + lit, "surface 37:" + lit, "surface 256:" + lit,
                                           "screen:" + lit};
    EXPECT_EQ(g_trace, want) << runner.Console();
}

// A file rewritten while the disk fills keeps its old content (a rewrite
// that cannot be finished is not put in its place), and says so; a file
// the game leaves open is written when the game ends.
TEST_F(FaultGame, AFileRewrittenOnAFullDiskKeepsItsOldContent) {
    const fs::path save = fs::temp_directory_path() / ("qm_full_disk_" + std::to_string(getpid()));
    fs::remove_all(save);
    fs::create_directories(save);
    std::ofstream(save / "scores.txt") << "old scores";
    GameRunnerOptions options;
    options.saveFolder = save;
    {
        CFileSizeLimit limit(20 * 1024);
        ASSERT_TRUE(limit.Active());
        ASSERT_TRUE(Start("full_disk", options));
        runner.RunFrames(3);
        runner.Stop();
    }
    EXPECT_EQ(g_trace, (std::vector<std::string>{"scores old scores", "open exists 1"}));
    std::ifstream scores(save / "scores.txt"), open(save / "open.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(scores), {}), "old scores");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(open), {}), "still open");
    EXPECT_NE(runner.Console().find("scores.txt was not written; it keeps its old content"), std::string::npos)
        << runner.Console();
    for (const auto& entry : fs::directory_iterator(save))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    fs::remove_all(save);
}

}  // namespace
