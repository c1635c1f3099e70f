// The qmpack program's answers to what it cannot pack or dump: a message on
// standard error and a non-zero exit, never an abort; and what it packs with
// a word: what it skipped, what it changed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status;  // exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
};

class PackerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qmpackrunXXXXXX";
        m_dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    Outcome Qmpack(const std::string& arguments) {
        const fs::path out = m_dir / "stdout.txt";
        const fs::path err = m_dir / "stderr.txt";
        const std::string command =
            std::string(QM_QMPACK_EXE) + " " + arguments + " >" + out.string() + " 2>" + err.string();
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Read(out), Read(err)};
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

TEST_F(PackerProgram, WhatCannotBePackedOrDumpedFailsWithAMessage) {
    fs::create_directory(m_dir / "folder");
    std::ofstream(m_dir / "notes.txt") << "just some text, no game here\n";
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"dump " + Path("folder"), "qmpack: " + Path("folder") + ": a folder, not a game file\n"},
        {"dump " + Path("notes.txt"), "qmpack: " + Path("notes.txt") + ": not a game file (no FORM container)\n"},
        {"dump " + Path("missing.win"), "qmpack: cannot read " + Path("missing.win") + "\n"},
        {"pack " + Path("missing") + " " + Path("out.win"), "qmpack: " + Path("missing") + ": no such folder\n"},
        {"pack " + Path("notes.txt") + " " + Path("out.win"), "qmpack: " + Path("notes.txt") + ": not a folder\n"},
        {"pack " + Path("folder") + " " + Path("out.win"),
         "qmpack: " + Path("folder") + ": no game.txt in this folder\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = Qmpack(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_EQ(run.err, c.message) << c.arguments;
    }
    EXPECT_FALSE(fs::exists(m_dir / "out.win"));
}

// Code that does not compile stops the pack with its place, and the error
// report, which in a game leaves fullscreen first, finds no window to touch.
TEST_F(PackerProgram, CodeThatDoesNotCompileFailsWithItsPlace) {
    const fs::path game = m_dir / "broken";
    fs::create_directories(game / "objects");
    fs::create_directories(game / "rooms");
    std::ofstream(game / "game.txt") << "name = broken\n";
    std::ofstream(game / "rooms" / "rm.txt") << "instance obj_a 0 0\n";
    std::ofstream(game / "objects" / "obj_a.txt") << "[event create]\nx = 1;\nno_such_function(2);\n";
    const Outcome run = Qmpack("pack " + game.string() + " " + Path("broken.win"));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(game.string() + "/objects/obj_a.txt:3:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no_such_function"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(m_dir / "broken.win"));
}

// The primer's first game as an author might write it: a sound made by sox
// without a sample size (32-bit PCM), a folder named "sound", a script left
// among the objects, and events the engine never performs. The pack goes
// through, each of these named on standard error; a sound nothing can make
// playable stops it.
TEST_F(PackerProgram, APackSaysWhatItSkippedAndChanged) {
    const fs::path game = m_dir / "mygame";
    fs::create_directories(game / "rooms");
    fs::create_directories(game / "objects");
    fs::create_directories(game / "sounds");
    fs::create_directories(game / "sound");
    std::ofstream(game / "game.txt") << "name = mygame\n";
    std::ofstream(game / "rooms" / "rm_start.txt") << "instance obj_hello 0 0\n";
    std::ofstream(game / "objects" / "obj_hello.txt")
        << "[event create]\nsound_play(snd_coin);\nalarm[0] = 30;\n[event alarm 12]\ngame_end();\n"
           "[event keypress vk_escape]\ngame_end();\n[event step 3]\nx += 1;\n";
    std::ofstream(game / "objects" / "x.qsl") << "return 1;\n";
    std::ofstream(game / "sound" / "snd_beep.txt") << "file = beep.wav\n";
    fs::copy_file(fs::path(QM_SOUND_FIXTURES) / "tone440_32bit.wav", game / "sounds" / "coin.wav");
    std::ofstream(game / "sounds" / "snd_coin.txt") << "file = coin.wav\n";
    const std::string g = game.string();
    Outcome run = Qmpack("pack " + g + " " + Path("game.win"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "qmpack: " + g + "/objects/obj_hello.txt:4: [event alarm 12] never runs by itself (alarms are 0 to "
              "11); only event_perform runs it\n"
              "qmpack: " + g + "/objects/obj_hello.txt:8: [event step 3] never runs by itself (steps are 0 (step), 1 "
              "(begin step) and 2 (end step)); only event_perform runs it\n"
              "qmpack: " + g + "/sounds/snd_coin.txt:1: \"coin.wav\" is 32-bit integer PCM in the extensible WAV "
              "layout, which the engine cannot play: packed as 16-bit PCM\n"
              "qmpack: " + g + "/objects/x.qsl: skipped: objects/ holds .txt files and the files they name, and this "
              "is neither\n"
              "qmpack: " + g + "/sound/: the packer reads no folder of this name; its files are skipped (did you "
              "mean sounds/?)\n");
    EXPECT_TRUE(fs::exists(m_dir / "game.win"));

    // Six channels: nothing the packer could do would make it play.
    const std::string six = "RIFF" + std::string("\x34\0\0\0", 4) + "WAVEfmt " + std::string("\x10\0\0\0\x01\0\x06\0", 8) +
                            std::string("\x40\x1f\0\0\x00\x77\x01\0\x0c\0\x10\0", 12) + "data" +
                            std::string("\x0c\0\0\0", 4) + std::string(12, '\0');
    std::ofstream(game / "sounds" / "coin.wav", std::ios::binary) << six;
    fs::remove(m_dir / "game.win");
    run = Qmpack("pack " + g + " " + Path("game.win"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("qmpack: " + g + "/sounds/snd_coin.txt:1: \"coin.wav\" cannot be played: it has 6 "
                           "channels"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(m_dir / "game.win"));
}

}  // namespace

namespace {

class PackerProgramMistakes : public PackerProgram {};

// Mistakes whose error shows only further on are told where they were
// made, as an author packing a game sees them: the line and column of the
// brace the code ends inside, of the string whose closing quote is missing,
// with a hint; how to write a var given a value; the description line that
// names an image that is not there; what a file named as a WAV really is.
TEST_F(PackerProgramMistakes, AreToldWhereTheyWereMade) {
    const fs::path game = m_dir / "mygame";
    for (const char* folder : {"rooms", "objects", "scripts", "sprites", "sounds"}) fs::create_directories(game / folder);
    std::ofstream(game / "game.txt") << "name = mygame\n";
    std::ofstream(game / "rooms" / "rm_start.txt") << "instance obj_player 0 0\n";
    std::string player = "sprite = none\n";
    for (int line = 2; line < 18; ++line) player += "# note " + std::to_string(line) + "\n";
    player += "[event step]\nx += 1;\nif (x > 100) {\n    x = 0;\n    y += 1;\n";  // the brace on line 20
    player += "[event draw]\ndraw_text(0, 0, \"Score: + string(score));\ndraw_text(0, 20, \"Lives\");\n";
    std::ofstream(game / "objects" / "obj_player.txt") << player;
    std::ofstream(game / "scripts" / "scr_reset.qsl") << "// counts from 0\nvar b = 0;\nreturn b;\n";
    const std::string g = game.string();
    Outcome run = Qmpack("pack " + g + " " + Path("game.win"));
    EXPECT_EQ(run.status, 1);
    const std::string p = "qmpack: " + g + "/objects/obj_player.txt:";
    EXPECT_EQ(run.err,
              p + "20:14: Symbol  } expected.\n" +
              p + "20:14: hint: this { is never closed: the code ends before its }\n" +
              p + "24:17: Symbol , or ) expected.\n" +
              p + "24:17: hint: this string is not closed on its line: it runs on past the line break to the next \", "
                  "so what follows is read wrongly (is its closing \" missing?)\n"
              "qmpack: " + g + "/scripts/scr_reset.qsl:2:7: Unexpected symbol in expression.\n"
              "qmpack: " + g + "/scripts/scr_reset.qsl:2:7: hint: var declares a name without giving it a value: "
              "write var b; b = 0;\n");

    std::ofstream(game / "objects" / "obj_player.txt") << "[event step]\nx += 1;\n";
    std::ofstream(game / "scripts" / "scr_reset.qsl") << "var b;\nb = 0;\nreturn b;\n";
    std::ofstream(game / "sprites" / "spr_hero.txt") << "origin = 0 0\nframe = ../art/hero.png\n";
    run = Qmpack("pack " + g + " " + Path("game.win"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("qmpack: " + g + "/sprites/spr_hero.txt:2: there is no image \"../art/hero.png\" (looked for ",
                            0),
              0u)
        << run.err;

    fs::remove(game / "sprites" / "spr_hero.txt");
    fs::copy_file(fs::path(QM_SOUND_FIXTURES) / "theme.mp3", game / "sounds" / "coin.wav");
    std::ofstream(game / "sounds" / "snd_coin.txt") << "file = coin.wav\n";
    run = Qmpack("pack " + g + " " + Path("game.win"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qmpack: " + g + "/sounds/snd_coin.txt:1: \"coin.wav\" is not a WAV file: it is an MP3 file; MP3 "
                       "files play as music from a file named .mp3 with new_audio = 0, as kind 1 or 3\n");
    EXPECT_FALSE(fs::exists(m_dir / "game.win"));
}

// A name the code reads and nothing in the game assigns is named on
// standard error, where it is first read, and the game is packed all the
// same: it runs as before.
TEST_F(PackerProgramMistakes, ANameNothingAssignsIsToldAndThePackGoesOn) {
    const fs::path game = m_dir / "mygame";
    for (const char* folder : {"rooms", "objects"}) fs::create_directories(game / folder);
    std::ofstream(game / "game.txt") << "name = mygame\n";
    std::ofstream(game / "rooms" / "rm_start.txt") << "instance obj_player 0 0\n";
    std::ofstream(game / "objects" / "obj_bullet.txt") << "[event step]\ny -= 4;\n";
    std::ofstream(game / "objects" / "obj_player.txt")
        << "[event create]\nhits = 0;\n[event step]\nhits += 1;\nif (hits > 3) score += 1;\n"
           "show_debug_message(string(scroe));\nx = obj_hero.x;\n";
    const std::string g = game.string();
    const Outcome run = Qmpack("pack " + g + " " + Path("game.win"));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string p = "qmpack: " + g + "/objects/obj_player.txt:";
    EXPECT_EQ(run.err, p + "6:27: scroe is read but nothing in the game assigns it, so it reads 0 (an error with "
                           "undefined_error = 1); did you mean score?\n" +
                           p + "7:5: obj_hero is read but nothing in the game assigns it, so it reads 0 (an error "
                               "with undefined_error = 1)\n");
    EXPECT_TRUE(fs::exists(m_dir / "game.win"));
}

}  // namespace
