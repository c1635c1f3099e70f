// Particles in a running game (tests/particles/game): the frame's particle
// stage after the step events, systems that do not update themselves, and
// the effect systems emptied at the start of the next room while the
// game's own systems keep their particles.
#include "support/GameRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Messages(const std::string& console) {
    std::vector<std::string> lines;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("step ", 0) == 0 || line.rfind("effects ", 0) == 0 || line.rfind("systems ", 0) == 0)
            lines.push_back(line);
    return lines;
}

}  // namespace

TEST(ParticleGame, TheFrameStageAndTheRoomStart) {
    GameRunner runner;
    QuillmereSettings settings;
    settings.errorDialog = false;
    ASSERT_TRUE(runner.Start(std::filesystem::path(QM_TEST_SOURCE_DIR) / "game", settings));
    runner.RunFrames(10);
    runner.Stop();
    // Life 3: the first five are aged after the steps of frames 1 to 3 and
    // gone after the third; five made in step 3 are aged once there, and
    // frame 4 ends at its room change before the particle stage.
    const std::vector<std::string> expected = {
        "step 1: 5 5", "step 2: 5 5", "step 3: 5 5", "step 4: 5 5", "effects 0 0", "systems 5 5",
    };
    EXPECT_EQ(Messages(runner.Console()), expected) << runner.Console();
}
