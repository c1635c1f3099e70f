// The qmdebug program against a headless game run in this process, with its
// debug server on a port of its own: the test runs the game's main loop
// while the debugger, a process of its own, pauses it, stops it at a
// breakpoint given as FILE:LINE and reads its locals and instances.
#include "Debugger.h"

#include "network/Debug_Link.h"
#include "support/GameRunner.h"
#include "support/WaitFor.h"
#include "world/Run_Globals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DebugRun {
    int status = -1;  // the exit status, -1 when it had to be killed
    std::string out, err;
};

// Starts qmdebug with the arguments and runs the game's main loop until it
// has ended (it leaves the game running when it quits).
DebugRun RunDebugger(GameRunner& runner, std::vector<std::string> args) {
    args.insert(args.begin(), QM_QMDEBUG_EXE);
    const fs::path out = runner.Folder() / "qmdebug.out", err = runner.Folder() / "qmdebug.err";
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || null < 0) _exit(127);
        dup2(null, 0);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    DebugRun run;
    if (pid < 0) return run;
    // The game runs a frame a try while the debugger works; counted tries,
    // enough for the debugger's longest session many times over.
    int status = 0;
    const bool ended = test_support::WaitFor([&] { return waitpid(pid, &status, WNOHANG) != 0; },
                                             [&] {
                                                 if (runner.Running()) runner.RunFrames(1);
                                                 else usleep(1000);
                                             },
                                             90000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        status = -1;
    }
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = Read(out);
    run.err = Read(err);
    return run;
}

class DebuggerGame : public ::testing::Test {
protected:
    void SetUp() override {
        GameRunnerOptions options;
        options.bytecode = true;
        QuillmereSettings settings;
        settings.errorDialog = false;
        ASSERT_TRUE(m_runner.Start(fs::path(QM_TEST_SOURCE_DIR) / "debugger_game", settings, options));
        ASSERT_TRUE(fs::exists(m_runner.Folder() / "game.nbdebug"));
        // A server on a free port: tests run side by side.
        Debug_StopServer();
        ASSERT_TRUE(Debug_StartServer(0));
        m_port = std::to_string(Debug_ServerPort());
        m_runner.RunFrames(3);
    }
    void TearDown() override {
        Debug_StopServer();
        m_runner.Stop();
    }

    DebugRun Debug(const std::vector<std::string>& commands) {
        std::vector<std::string> args = {"-p", m_port, "-t", "60"};
        for (const std::string& c : commands) {
            args.push_back("-c");
            args.push_back(c);
        }
        args.push_back((m_runner.Folder() / "game.win").string());
        return RunDebugger(m_runner, args);
    }

    GameRunner m_runner;
    std::string m_port;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(DebuggerGame, PausesStopsAtAFileLineBreakpointAndReadsALocal) {
    const DebugRun run = Debug({
        "pause",
        "break objects/obj_counter.txt:8",
        "continue",
        "print step_size",
        "print total",
        "stack",
        "instances",
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const std::string& out = run.out;
    EXPECT_TRUE(Has(out, "paused between frames\n")) << out;
    EXPECT_TRUE(Has(out, "breakpoint 1 at objects/obj_counter.txt:8 (Object.obj_counter.Step.0, line 2)\n")) << out;
    EXPECT_TRUE(Has(out, "breakpoint 1, stopped at objects/obj_counter.txt:8 (Object.obj_counter.Step.0, line 2)\n"
                         "    total = scr_add(total, step_size);\n"))
        << out;
    EXPECT_TRUE(Has(out, "step_size = 3\n")) << out;
    // The stopped instance's own variable, not the debugger's: it has grown
    // by three each frame.
    const size_t total = out.find("\ntotal = ");
    ASSERT_NE(total, std::string::npos) << out;
    const int32_t value = std::atoi(out.c_str() + total + 9);
    EXPECT_GT(value, 0) << out;
    EXPECT_EQ(value % 3, 0) << out;
    EXPECT_TRUE(Has(out, "    self 10000")) << out;
    EXPECT_TRUE(Has(out, "2 instances\n")) << out;
    // The debugger left while the game was stopped: it runs on.
    EXPECT_FALSE(World_State.run.paused);
    const int32_t frames = m_runner.RunFrames(5);
    EXPECT_EQ(frames, 5);
}

// Steps, the breakpoints that cannot be, and the values a stop shows.
TEST_F(DebuggerGame, StepsIntoAScriptAndRefusesPlacesWithoutCode) {
    const DebugRun run = Debug({
        "break objects/obj_counter.txt:5",   // the event's own line: no statement
        "break objects/nothing.txt:3",       // no code from that file
        "break obj_counter.txt",             // no line
        "break Script.scr_add:1",            // a code name, lines from 0
        "continue",
        "locals",
        "next",
        "watch sum",
        "watch 1/3",
        "delete 1",
        "delete 7",
        "break Object.obj_counter.Step.0:2",
        "continue",
        "step",
        "step",
        "delete",
        "continue",
        "pause",
        "locals",
    });
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.err,
              "qmdebug: no statement starts on line 5 of objects/obj_counter.txt\n"
              "qmdebug: no code of the game comes from \"objects/nothing.txt\"\n"
              "qmdebug: a breakpoint is FILE:LINE or CODE:LINE, not \"obj_counter.txt\"\n"
              "qmdebug: no breakpoint 7\n"
              "qmdebug: no code is running: the game stopped between frames\n");
    const std::string& out = run.out;
    EXPECT_TRUE(Has(out, "breakpoint 1 at scripts/scr_add.qsl:2 (Script.scr_add, line 1)\n")) << out;
    EXPECT_TRUE(Has(out, "breakpoint 1, stopped at scripts/scr_add.qsl:2")) << out;
    // The script's local is not set before its line runs.
    EXPECT_TRUE(Has(out, "stopped at scripts/scr_add.qsl:3 (Script.scr_add, line 2)\n    return sum;\n")) << out;
    EXPECT_TRUE(Has(out, "watch 2: 1/3 = 0.3333333333\n")) << out;
    EXPECT_TRUE(Has(out, "breakpoint 2, stopped at objects/obj_counter.txt:8")) << out;
    // A step from the event's call goes on within the same line, or into
    // the script it calls.
    EXPECT_TRUE(Has(out, "paused between frames\n")) << out;
}

}  // namespace
