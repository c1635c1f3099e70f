// The qmdebug program against a headless game run in this process, with its
// debug server on a port of its own: the test runs the game's main loop
// while the debugger, a process of its own, pauses it, stops it at a
// breakpoint given as FILE:LINE, steps by line and reads its locals,
// instances and expressions; a debug file of other code is refused.
#include "Debugger.h"

#include "base/Console.h"
#include "network/Debug_Link.h"
#include "support/DebugLinkPort.h"
#include "support/GameRunner.h"
#include "support/StderrCapture.h"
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
        m_port = std::to_string(DebugLink_Port());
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
    // Whoever runs the game is told when a debugger comes and goes.
    StderrCapture said;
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
    EXPECT_TRUE(Has(out, "4 instances\n")) << out;
    // The debugger left while the game was stopped: it runs on.
    EXPECT_FALSE(World_State.run.paused);
    const int32_t frames = m_runner.RunFrames(5);
    EXPECT_EQ(frames, 5);
    said.End();
    EXPECT_EQ(said.Text(),
              "quillmere: Debugger attached (127.0.0.1)\n"
              "quillmere: Debugger detached (127.0.0.1): the game runs on\n");
}

// The stops a session of steps makes, in order: "stopped at PLACE" lines.
std::vector<std::string> Stops(const std::string& out) {
    std::vector<std::string> stops;
    for (size_t at = out.find("stopped at "); at != std::string::npos; at = out.find("stopped at ", at + 1))
        stops.push_back(out.substr(at + 11, out.find(' ', at + 11) - at - 11));
    return stops;
}

// step goes to the next line, into a script the line calls and back out to
// the caller's next line; next goes over the call; a line of several
// statements is one step; stepi stays within its line.
TEST_F(DebuggerGame, StepsByLineIntoAndOverCallsAndByInstruction) {
    const DebugRun run = Debug({
        "pause",
        "break objects/obj_counter.txt:8",
        "continue",  // the first counter
        "next",
        "continue",  // the second counter
        "step",
        "step",
        "step",
        "delete",
        "break objects/obj_probe.txt:5",
        "continue",
        "step",
        "print c",
        "stepi",
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> expected = {
        "objects/obj_counter.txt:8", "objects/obj_counter.txt:9", "objects/obj_counter.txt:8",
        "scripts/scr_add.qsl:2",     "scripts/scr_add.qsl:3",     "objects/obj_counter.txt:9",
        "objects/obj_probe.txt:5",   "objects/obj_probe.txt:6",   "objects/obj_probe.txt:6",
    };
    EXPECT_EQ(Stops(run.out), expected) << run.out;
    EXPECT_TRUE(Has(run.out, "\nc = 3\n")) << run.out;  // all three statements of the line ran
}

// Stopped in a collision event, an expression reads that event's self and
// other; between frames, the debugger's own instance, and says so.
TEST_F(DebuggerGame, ExpressionsRunOnTheStoppedCodesSelfAndOther) {
    const DebugRun run = Debug({
        "pause",
        "print x",
        "break objects/obj_probe.txt:6",
        "continue",
        "print other.x",
        "print x",
        "print object_get_name(other.object_index)",
        "watch hits",
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "x = 0  (run on the debugger's own instance: no code is stopped)\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "other.x = 200\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "\nx = 204\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "object_get_name(other.object_index) = \"obj_block\"\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "watch 1: hits = ")) << run.out;
    EXPECT_FALSE(Has(run.out, "watch 1: hits = 0")) << run.out;
}

// A debug file whose code is not the running game's is refused before
// anything is asked of the game: a constant changed (same names and sizes)
// and a piece of code added.
TEST_F(DebuggerGame, RefusesADebugFileOfOtherCode) {
    struct Case {
        const char* name;
        const char* file;
        std::string from, to;
        const char* why;
    } cases[] = {
        {"the same code, packed again", "game.txt", "name", "name", nullptr},
        {"a constant", "objects/obj_counter.txt", "step_size = 3;", "step_size = 4;",
         "its Object.obj_counter.Step.0 is not the code the debug file describes"},
        {"an event more", "objects/obj_block.txt", "sprite = spr_block\n", "sprite = spr_block\n[event step]\nx += 0;\n",
         "pieces of code, the debug file "},
    };
    for (const Case& c : cases) {
        const fs::path copy = m_runner.Folder() / "other";
        fs::remove_all(copy);
        fs::create_directories(copy);
        fs::copy(fs::path(QM_TEST_SOURCE_DIR) / "debugger_game", copy / "source", fs::copy_options::recursive);
        std::string text = Read(copy / "source" / c.file);
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, c.from.size(), c.to);
        std::ofstream(copy / "source" / c.file, std::ios::binary | std::ios::trunc) << text;
        // Packed by the packer's own program: a pack in this process would
        // compile in the running game's tables.
        const std::string pack = std::string(QM_QMPACK_EXE) + " pack " + (copy / "source").string() + " " +
                                 (copy / "game.win").string() + " >/dev/null";
        ASSERT_EQ(std::system(pack.c_str()), 0) << c.name;
        const DebugRun run = RunDebugger(m_runner, {"-p", m_port, "-c", "status", (copy / "game.win").string()});
        if (c.why == nullptr) {
            EXPECT_EQ(run.status, 0) << c.name << run.out << run.err;
            EXPECT_TRUE(Has(run.out, "attached to the game")) << c.name << run.out;
            continue;
        }
        EXPECT_EQ(run.status, 1) << c.name << run.out << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_TRUE(Has(run.err, "qmdebug: the game on 127.0.0.1:" + m_port + " does not run the code of " +
                                     (copy / "game.nbdebug").string() + ": "))
            << c.name << run.err;
        EXPECT_TRUE(Has(run.err, c.why)) << c.name << run.err;
    }
}

// Asked for, the usage goes to standard output with success; a wrong
// command line gets it on standard error with status 2.
TEST_F(DebuggerGame, UsageAskedForIsNoError) {
    const DebugRun asked = RunDebugger(m_runner, {"--help"});
    EXPECT_EQ(asked.status, 0);
    EXPECT_TRUE(Has(asked.out, "usage: qmdebug ")) << asked.out;
    EXPECT_EQ(asked.err, "");
    const DebugRun wrong = RunDebugger(m_runner, {"--bogus"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_TRUE(Has(wrong.err, "usage: qmdebug ")) << wrong.err;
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
    // The breakpoints gone, the game ran on until paused.
    EXPECT_TRUE(Has(out, "paused between frames\n")) << out;
}

}  // namespace
