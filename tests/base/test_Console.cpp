/*
 * Sends lines through the two consoles and checks where they arrive: the standard output hook, the
 * message sink, a console's own log file and, for failures, standard error. The fixture gives each
 * test a temporary folder, empties the captured texts and installs the hook, while a StderrCapture
 * member collects standard error. Tests about the real standard output remove the hook and point
 * the file descriptors at files, with a flush before every switch so that buffered text lands on
 * the right side.
 */
#include "base/Console.h"

#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Global because the hook and the sink are plain functions that receive nothing but the text.
std::string g_captured;
std::string g_sunk;
void Capture(const char* text) { g_captured += text; }
void Sink(const char* text) { g_sunk += text; }

// Binary mode keeps \r\n as written. A missing file reads as an empty string, so tests that need
// to know whether a log exists ask access() instead.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be an array that can
        // be changed.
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
        // rmdir removes only an empty folder, so a test that makes other files there has to delete
        // them itself.
        rmdir(dir.c_str());
    }
    std::string dir;
    StderrCapture stderrLines;
};

TEST_F(ConsoleTest, NullFormatWritesNothingAnywhere) {
    Console_SetLogFile(1, (dir + "/debug.log").c_str());
    Console_SetMessageSink(Sink);
    DebugConsole->Output(nullptr);
    EXPECT_EQ(g_captured, "");
    EXPECT_EQ(g_sunk, "");
    // Setting the log's path does not create the file.
    EXPECT_EQ(access((dir + "/debug.log").c_str(), F_OK), -1);
}

TEST_F(ConsoleTest, EachConsoleWritesOnlyItsOwnLogAndAppendsAcrossRuns) {
    // Number 1 is the log of DebugConsole and 0 that of OutputConsole, which has none in this
    // test.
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
    // The text has already been formatted once. Using it as a format again would take the "% d" in
    // it for a number.
    OutputConsole->Output("%s", "100% done");
    std::string log = ReadAll(dir + "/out.log");
    // The cut drops 905 characters, and the next line follows directly.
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
    // Opened beside the real standard output, whose copy in saved is needed to put it back.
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

// A failure line goes where the console's lines go, unchanged, and to
// standard error named by the program and its subject, once per distinct
// line until the run starts again.
TEST_F(ConsoleTest, FailureLinesAlsoReachStandardErrorOncePerRun) {
    Console_SetLogFile(1, (dir + "/debug.log").c_str());
    Console_SetMessageSink(Sink);
    DebugConsole->FailureAbout("coin.wav", "ALUT error on load %08x(%d) : %s\n", 0x20d, 0x20d, "Unsupported mode");
    DebugConsole->FailureAbout("coin.wav", "ALUT error on load %08x(%d) : %s\n", 0x20d, 0x20d, "Unsupported mode");
    // The same text about another subject counts as a new line, so standard error shows it for
    // both files. The log and the sink get all three.
    DebugConsole->FailureAbout("boom.wav", "ALUT error on load %08x(%d) : %s\n", 0x20d, 0x20d, "Unsupported mode");
    // The log keeps the \r\n, while standard error gets a plain line end.
    DebugConsole->Failure("Error: Can't bind port %d\r\n", 80);
    DebugConsole->Output("Create Window\n");
    const std::string line = "ALUT error on load 0000020d(525) : Unsupported mode\n";
    EXPECT_EQ(ReadAll(dir + "/debug.log"), line + line + line + "Error: Can't bind port 80\r\nCreate Window\n");
    EXPECT_EQ(g_sunk, line + line + line + "Error: Can't bind port 80\r\nCreate Window\n");
    EXPECT_EQ(stderrLines.Text(), "quillmere: coin.wav: " + line + "quillmere: boom.wav: " + line +
                                      "quillmere: Error: Can't bind port 80\n");

    stderrLines.Clear();
    Console_SetProgramName("qmpack");
    DebugConsole->Failure("Error: Can't bind port %d\n", 80);
    OutputConsole->Failure("ERROR!!! :: Failed to open file: %s\n", "a.txt");
    // After the reset, a line that was already shown may appear once more, so the port failure is
    // expected twice under the new name.
    Console_ResetFailures();
    DebugConsole->Failure("Error: Can't bind port %d\n", 80);
    // The name is shared by the whole process, so it is put back for later tests.
    Console_SetProgramName(nullptr);
    EXPECT_EQ(stderrLines.Text(),
              "qmpack: Error: Can't bind port 80\nqmpack: ERROR!!! :: Failed to open file: a.txt\n"
              "qmpack: Error: Can't bind port 80\n");
}

TEST_F(ConsoleTest, AFloodOfDifferentFailuresStopsAtTheLimitWithOneLineSayingSo) {
    for (int i = 0; i < CONSOLE_FAILURE_LIMIT + 50; ++i) DebugConsole->Failure("Grid %d out of bounds\n", i);
    size_t lines = 0;
    for (char c : stderrLines.Text()) lines += c == '\n';
    // The extra line is the notice that the rest are left out. Counting from 0, "Grid 199" is the
    // 200th and last failure shown.
    EXPECT_EQ(lines, size_t(CONSOLE_FAILURE_LIMIT) + 1);
    EXPECT_NE(stderrLines.Text().find("quillmere: Grid 199 out of bounds\n"), std::string::npos);
    EXPECT_EQ(stderrLines.Text().find("Grid 200 "), std::string::npos);
    EXPECT_NE(stderrLines.Text().find("the rest are not"), std::string::npos) << stderrLines.Text();
}

// The author's failure lines are on standard output already: standard error
// repeats them only when it is another file.
TEST_F(ConsoleTest, TheAuthorsFailuresShowOnceWhereOutputAndErrorAreOneFile) {
    Console_SetStdoutHook(nullptr);
    const std::string one = dir + "/one.txt", two = dir + "/two.txt";
    fflush(stdout);
    fflush(stderr);
    const int savedOut = dup(1), savedErr = dup(2);
    ASSERT_GE(savedOut, 0);
    ASSERT_GE(savedErr, 0);
    const int a = open(one.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int b = open(two.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(a, 1);
    // Both descriptors now lead to one file, so a.txt must be named there once. After the next
    // switch only standard error leads elsewhere, and b.txt shows in both files, with the
    // program's name in the second.
    dup2(a, 2);
    OutputConsole->Failure("ERROR!!! :: Failed to open file: %s\n", "a.txt");
    dup2(b, 2);
    OutputConsole->Failure("ERROR!!! :: Failed to open file: %s\n", "b.txt");
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    for (int fd : {a, b, savedOut, savedErr}) close(fd);
    EXPECT_EQ(ReadAll(one), "ERROR!!! :: Failed to open file: a.txt\nERROR!!! :: Failed to open file: b.txt\n");
    EXPECT_EQ(ReadAll(two), "quillmere: ERROR!!! :: Failed to open file: b.txt\n");
    unlink(one.c_str());
    unlink(two.c_str());
}

}  // namespace
