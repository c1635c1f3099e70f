// The qmpack program's answers to what it cannot pack or dump: a message on
// standard error and a non-zero exit, never an abort.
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

}  // namespace
