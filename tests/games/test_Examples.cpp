// The games of examples/ an author starts from: each is packed as qmpack packs
// it and run headless, drawing with OpenGL as the program does, with its
// robot player (AUTOPLAY frames) twice over one save area, as two runs of the
// program would be; what the robot prints must be what it printed when the
// example was made, and the second run must see what the first one saved.
#include "Pack.h"
#include "PackCompile.h"

#include "support/GameRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kExamples = fs::path(QM_TEST_SOURCE_DIR) / ".." / ".." / "examples";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/qmexampleXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

struct Example {
    const char* name;
    int32_t frames;                       // AUTOPLAY
    std::vector<std::string> first, second;  // the robot's lines of each run
};

void PrintTo(const Example& e, std::ostream* out) { *out << e.name; }

const Example kExamplesRun[] = {
    // The best score is kept in shooter.ini when the game ends.
    {"shooter", 700,
     {"autoplay: best score 0 at the start", "autoplay: frame 700, score 50, lives 2, enemies 3"},
     {"autoplay: best score 50 at the start", "autoplay: frame 700, score 50, lives 2, enemies 3"}},
    // The second run loads the game saved at the second flag and runs on
    // from there.
    {"platformer", 800,
     {"autoplay: a saved game at the start: 0",
      "autoplay: frame 800, hero at 2347,416, coins 2, flags raised 2, won 0"},
     {"autoplay: a saved game at the start: 1", "autoplay: loaded the saved game: hero at 1927,416, coins 2",
      "autoplay: frame 800, hero at 2344,416, coins 2, flags raised 2, won 0"}},
    {"physics", 400,
     {"autoplay: frame 400, crates 11, balls 9, resting 0, positions 9925, weight at 554,129"},
     {"autoplay: frame 400, crates 11, balls 9, resting 0, positions 9925, weight at 554,129"}},
};

// The robot's lines ("autoplay: ...") of what a run printed.
std::vector<std::string> RobotLines(const std::string& console) {
    std::vector<std::string> lines;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 10, "autoplay: ") == 0) lines.push_back(line);
    return lines;
}

class Examples : public ::testing::TestWithParam<Example> {
protected:
    // The example with its robot on, as scripts/run plays it without a display.
    void SetUp() override {
        const Example& e = GetParam();
        fs::copy(kExamples / e.name, m_game.path, fs::copy_options::recursive);
        const fs::path settings = m_game.path / "game.txt";
        std::string text = ReadAll(settings);
        const std::string off = "\nconstant AUTOPLAY = 0\n";
        const size_t at = text.find(off);
        ASSERT_NE(at, std::string::npos) << e.name << "/game.txt has no \"constant AUTOPLAY = 0\" line";
        text.replace(at, off.size(), "\nconstant AUTOPLAY = " + std::to_string(e.frames) + "\n");
        std::ofstream(settings, std::ios::binary) << text;
    }

    std::vector<std::string> Run() {
        GameRunner runner;
        QuillmereSettings settings;
        settings.errorDialog = false;
        GameRunnerOptions options;
        options.bytecode = true;
        options.backend = GPU_BACKEND_OPENGL;
        options.saveFolder = m_save.path;
        const ::testing::AssertionResult started = runner.Start(m_game.path, settings, options);
        // Where OpenGL cannot be had the drawing tests skip, and so do these.
        const std::string& console = runner.Console();
        if (!started && console.find("Creating D3D device") != std::string::npos &&
            console.find("Graphics initialisation end") == std::string::npos) {
            m_noDevice = true;
            return {};
        }
        EXPECT_TRUE(started);
        if (!started) return {};
        const int32_t frames = runner.RunFrames(GetParam().frames + 10);
        EXPECT_FALSE(runner.Running()) << "the robot did not end the game";
        EXPECT_LE(frames, GetParam().frames + 1);
        EXPECT_EQ(runner.Console().find("ERROR"), std::string::npos) << runner.Console();
        return RobotLines(runner.Console());
    }

    TempDir m_game, m_save;
    bool m_noDevice = false;
};

// An author's first pack of an example says nothing but that it wrote it.
TEST_P(Examples, PacksWithoutAWord) {
    TempDir out;
    std::string error;
    std::vector<std::string> warnings;
    bool packed = false;
    {
        PackCompilerEngine engine;
        packed = Pack_Directory(m_game.path.string(), (out.path / "game.win").string(), &error,
                                PackOptions{.bytecode = true}, &warnings);
    }
    EXPECT_TRUE(packed) << error;
    std::string said;
    for (const std::string& w : warnings) said += w + "\n";
    EXPECT_EQ(said, "");
}

TEST_P(Examples, RobotPlaysToTheSameEndTwiceOverOneSaveArea) {
    const Example& e = GetParam();
    const std::vector<std::string> first = Run();
    if (m_noDevice) GTEST_SKIP() << "no OpenGL device in this environment";
    const std::vector<std::string> second = Run();
    EXPECT_EQ(first, e.first);
    EXPECT_EQ(second, e.second);
    EXPECT_TRUE(fs::exists(m_save.path / "autoplay.png")) << "the robot saves the last frame";
}

INSTANTIATE_TEST_SUITE_P(Games, Examples, ::testing::ValuesIn(kExamplesRun),
                         [](const ::testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

}  // namespace
