// Particles drawn for real and compared with golden images: the games under
// golden/ run through the whole-game runner on the OpenGL device headless
// (shapes, a sprite, additive blending; the depth merge with instances and
// tiles), and the effects game once per kind with the three sizes side by
// side, its kind written into a copy of the game before packing.
#include "world/Run_Globals.h"
#include "graphics/Graphics_State.h"

#include "support/GameRunner.h"
#include "support/GoldenScreen.h"

#include "graphics/Graphics_Device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path Golden() { return fs::path(QM_TEST_SOURCE_DIR) / "golden"; }

struct Scene {
    const char* name;  // golden/NAME.png
    const char* folder;
    int32_t kind;  // the effect kind for the effects game; -1 otherwise
    int32_t frames;
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

const Scene kScenes[] = {
    {"shapes", "shapes", -1, 3},
    {"depth", "depth", -1, 2},
    {"effect_explosion", "effects", 0, 4},
    {"effect_ring", "effects", 1, 4},
    {"effect_ellipse", "effects", 2, 4},
    {"effect_firework", "effects", 3, 4},
    {"effect_smoke", "effects", 4, 4},
    {"effect_smokeup", "effects", 5, 4},
    {"effect_star", "effects", 6, 4},
    {"effect_spark", "effects", 7, 4},
    {"effect_flare", "effects", 8, 4},
    {"effect_cloud", "effects", 9, 4},
    {"effect_rain", "effects", 10, 12},
    {"effect_snow", "effects", 11, 12},
};

// A copy of the effects game with its kind set.
fs::path EffectsGame(int32_t kind) {
    const fs::path copy = GoldenScreen_OutputFolder() / ("effects_" + std::to_string(kind));
    fs::remove_all(copy);
    fs::create_directories(copy);
    fs::copy(Golden() / "effects", copy, fs::copy_options::recursive);
    std::ifstream in(copy / "game.txt");
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::string game = text.str();
    const std::string line = "constant EFFECT_KIND = 0";
    const size_t at = game.find(line);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) game.replace(at, line.size(), "constant EFFECT_KIND = " + std::to_string(kind));
    std::ofstream(copy / "game.txt") << game;
    return copy;
}

class ParticleGolden : public ::testing::TestWithParam<Scene> {
protected:
    void TearDown() override { m_runner.Stop(); }
    GameRunner m_runner;
};

TEST_P(ParticleGolden, FrameMatchesExpectedImage) {
    const Scene& scene = GetParam();
    fs::create_directories(GoldenScreen_OutputFolder());
    const fs::path folder = scene.kind >= 0 ? EffectsGame(scene.kind) : Golden() / scene.folder;
    QuillmereSettings settings;
    settings.errorDialog = false;
    GameRunnerOptions options;
    options.backend = GPU_BACKEND_OPENGL;
    options.saveFolder = GoldenScreen_OutputFolder();
    const ::testing::AssertionResult started = m_runner.Start(folder, settings, options);
    // As the other golden images: no OpenGL device here, no image.
    const std::string& console = m_runner.Console();
    if (!started && !Graphics_State.device.device && console.find("Creating D3D device") != std::string::npos &&
        console.find("Graphics initialisation end") == std::string::npos)
        GTEST_SKIP() << "no OpenGL device in this environment";
    ASSERT_TRUE(started);
    m_runner.RunFrames(scene.frames);
    ASSERT_TRUE(World_State.run.running) << "the game ended early\n" << console;
    bool updated = false;
    EXPECT_TRUE(GoldenScreen_Matches(Golden() / (std::string(scene.name) + ".png"), scene.name, &updated));
    if (updated) GTEST_SKIP() << "rewrote golden/" << scene.name << ".png";
}

INSTANTIATE_TEST_SUITE_P(Scenes, ParticleGolden, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
