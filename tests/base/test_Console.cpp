#include "base/Console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string g_captured;
std::string g_sunk;
void Capture(const char* text) { g_captured += text; }
void Sink(const char* text) { g_sunk += text; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qm_console_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        g_captured.clear();
        g_sunk.clear();
        Console_SetStdoutHook(Capture);
    }
    void TearDown() override {
        unlink((dir + "/debug.log").c_str());
        unlink((dir + "/out.log").c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
};

TEST_F(ConsoleTest, NullFormatWritesNothingAnywhere) {
    Console_SetLogFile(1, (dir + "/debug.log").c_str());
    Console_SetMessageSink(Sink);
    DebugConsole->Output(nullptr);
    EXPECT_EQ(g_captured, "");
    EXPECT_EQ(g_sunk, "");
    EXPECT_EQ(access((dir + "/debug.log").c_str(), F_OK), -1);
}

TEST_F(ConsoleTest, EachConsoleWritesOnlyItsOwnLogAndAppendsAcrossRuns) {
    Console_SetLogFile(1, (dir + "/debug.log").c_str());
    DebugConsole->Output("stage %d\n", 1);
    OutputConsole->Output("for the author\n");
    DebugConsole->Output("stage %d\n", 2);
    EXPECT_EQ(ReadAll(dir + "/debug.log"), "stage 1\nstage 2\n");
    EXPECT_EQ(access((dir + "/out.log").c_str(), F_OK), -1);
    EXPECT_EQ(g_captured, "stage 1\nfor the author\nstage 2\n");
}

TEST_F(ConsoleTest, LongLinesAreCutAndPercentSignsSurvive) {
    Console_SetLogFile(0, (dir + "/out.log").c_str());
    Console_SetMessageSink(Sink);
    std::string longText(5000, 'x');
    OutputConsole->Output("%s", longText.c_str());
    OutputConsole->Output("%s", "100% done");
    std::string log = ReadAll(dir + "/out.log");
    EXPECT_EQ(log, std::string(4095, 'x') + "100% done");
    EXPECT_EQ(g_sunk.substr(0, 4095), std::string(4095, 'x'));
    EXPECT_EQ(g_captured.size(), 5000u + 9u);  // standard output is not cut
}

// A terminal shows the author's lines and not the engine's diagnostics,
// which go to the debug log alone.
TEST_F(ConsoleTest, OnlyTheAuthorsLinesReachStandardOutput) {
    Console_SetStdoutHook(nullptr);
    Console_SetLogFile(1, (dir + "/debug.log").c_str());
    const std::string captured = dir + "/stdout.txt";
    fflush(stdout);
    const int saved = dup(1);
    const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    close(file);
    DebugConsole->Output("Create Window\n");
    OutputConsole->Output("score %d\n", 3);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(ReadAll(captured), "score 3\n");
    EXPECT_EQ(ReadAll(dir + "/debug.log"), "Create Window\n");
    unlink(captured.c_str());
}

}  // namespace
