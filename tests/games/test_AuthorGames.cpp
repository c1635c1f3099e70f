// Whole games as their authors write them, where the engine used to refuse
// what its compiler made, blame what the author never wrote, or lose the
// names the author gave: each is written afresh into a folder of its own,
// packed and run the way the program runs it.
#include "script/Code_Function.h"

#include "support/GameRunner.h"
#include "support/TraceBuiltin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<std::string>& g_trace = TraceBuiltin::lines;
constexpr auto AddFunctions = TraceBuiltin::Add;

class AuthorGame : public ::testing::Test {
protected:
    void SetUp() override {
        g_trace.clear();
        m_folder = fs::temp_directory_path() / ("qm_author_" + std::to_string(getpid()));
        fs::remove_all(m_folder);
    }
    void TearDown() override {
        m_runner.Stop();
        fs::remove_all(m_folder);
    }

    void Write(const std::string& file, const std::string& text) {
        const fs::path path = m_folder / file;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Packs and runs the game to its end; the trace it made.
    std::vector<std::string> Run(bool bytecode, bool treeInterpreter = false) {
        g_trace.clear();
        QuillmereSettings settings;
        settings.errorDialog = false;
        settings.bytecodeVM = !treeInterpreter;
        GameRunnerOptions options;
        options.addFunctions = AddFunctions;
        options.bytecode = bytecode;
        const ::testing::AssertionResult started = m_runner.Start(m_folder, settings, options);
        EXPECT_TRUE(started);
        if (started) m_runner.RunFrames(10);
        m_runner.Stop();
        return g_trace;
    }

    fs::path m_folder;
    GameRunner m_runner;
};

// A script of a hundred thousand statements loads from bytecode (the load
// check bounds the stack's depth, not the entries the code pushes in all),
// and a flat sum of five thousand terms compiles and runs alike from
// source, from bytecode and on the tree interpreter.
TEST_F(AuthorGame, LongCodeRunsAsItWasWritten) {
    std::string script = "a = 0; b = 1; c = 2;\n";
    for (int i = 0; i < 100000; ++i) script += "a = b + c;\n";
    script += "return a;\n";
    Write("game.txt", "name = long_code\n");
    Write("scripts/scr_long.qsl", script);
    Write("objects/obj_main.txt", "[event create]\ntrace(\"long\", scr_long());\ngame_end();\n");
    Write("rooms/rm_main.txt", "instance obj_main 0 0\n");
    EXPECT_EQ(Run(true), std::vector<std::string>{"long 3"}) << m_runner.Console();

    std::string sum = "v";
    for (int i = 1; i < 5000; ++i) sum += " + v";
    fs::remove(m_folder / "scripts/scr_long.qsl");
    Write("objects/obj_main.txt", "[event create]\nv = 1;\ntrace(\"sum\", " + sum + ");\ngame_end();\n");
    for (const bool bytecode : {false, true}) EXPECT_EQ(Run(bytecode), std::vector<std::string>{"sum 5000"}) << m_runner.Console();
    EXPECT_EQ(Run(false, true), std::vector<std::string>{"sum 5000"}) << m_runner.Console();
}

// An object name that is not there is a variable that reads 0, and object 0
// has no instance: the report's hint says the code worked the instance out,
// and never names object 0, which the author did not write.
TEST_F(AuthorGame, AReadThroughANameThatIsNoObjectBlamesNoOtherObject) {
    Write("game.txt", "name = no_hero\n");
    Write("objects/obj_bullet.txt", "[event step]\ny -= 4;\n");
    Write("objects/obj_player.txt", "[event create]\nx = obj_hero.x;\ntrace(\"after\");\ngame_end();\n");
    Write("rooms/rm_main.txt", "instance obj_player 0 0\n");
    for (const bool bytecode : {false, true}) {
        SCOPED_TRACE(bytecode ? "bytecode" : "source");
        Run(bytecode);
        const std::string& console = m_runner.Console();
        const size_t at = console.find("ERROR!!! :: ");
        ASSERT_NE(at, std::string::npos) << console;
        const std::string report = console.substr(at);
        EXPECT_NE(report.find(" hint: x is read from instance 0, a number the code worked out, and no instance answers "
                              "to it (a name that is no object, such as a misspelt one, is a variable and reads 0)"),
                  std::string::npos)
            << report;
        EXPECT_EQ(report.find("obj_bullet"), std::string::npos) << report;
    }
}

// A WAV of 16-bit samples, a few of them.
std::string Wav(int16_t level) {
    std::string data;
    for (int16_t s : {int16_t(0), level, int16_t(-level), int16_t(0)}) data.append(reinterpret_cast<const char*>(&s), 2);
    auto word = [](uint32_t v, int bytes) { return std::string(reinterpret_cast<const char*>(&v), size_t(bytes)); };
    return "RIFF" + word(uint32_t(36 + data.size()), 4) + "WAVEfmt " + word(16, 4) + word(1, 2) + word(1, 2) +
           word(22050, 4) + word(44100, 4) + word(2, 2) + word(16, 2) + "data" + word(uint32_t(data.size()), 4) + data;
}

// With the audio engine each sound is known by the name its description
// gives it, whatever its file is called: the names read their own indices,
// asset_get_index finds them, a variable named like a sound's file stays a
// variable, and with undefined_error on nothing reads as unset.
TEST_F(AuthorGame, SoundsOfTheAudioEngineAreKnownByTheirNames) {
    Write("game.txt", "name = sound_names\nnew_audio = 1\nundefined_error = 1\n");
    for (const auto& [name, level] : std::vector<std::pair<std::string, int16_t>>{{"boom", 1000}, {"shot", 500}, {"zzz", 100}}) {
        Write("audio/" + name + ".wav", Wav(level));
        Write("sounds/snd_" + name + ".txt", "kind = 101\nfile = ../audio/" + name + ".wav\n");
    }
    Write("objects/obj_player.txt",
          "[event create]\n"
          "trace(\"names\", snd_boom, snd_shot, snd_zzz);\n"
          "trace(\"asset_get_index\", asset_get_index(\"snd_boom\"), asset_get_index(\"snd_shot\"), "
          "asset_get_index(\"snd_zzz\"), asset_get_index(\"shot\"));\n"
          "trace(\"asset_get_type\", asset_get_type(\"snd_zzz\"));\n"
          "shot = 5;\n"
          "trace(\"a variable named like a file\", shot);\n"
          "game_end();\n");
    Write("rooms/rm_main.txt", "instance obj_player 0 0\n");
    const std::vector<std::string> want = {"names 0 1 2", "asset_get_index 0 1 2 -1", "asset_get_type 2",
                                           "a variable named like a file 5"};
    EXPECT_EQ(Run(false), want) << m_runner.Console();
    EXPECT_EQ(Run(true), want) << m_runner.Console();
}

}  // namespace
