// Whole-program runs: the packer writes a game from a folder here, the built
// quillmere program runs it headless, and the test compares its output log,
// its start-up log and its exit status.
#include "Pack.h"
#include "PackCompile.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutSeconds = 60;
// Waits on a program are tries 20 ms apart, as many as the time-out holds.
constexpr int kNaps = kTimeoutSeconds * 1000 / 20;
void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// Whether a signal sent to the process waits to be delivered.
bool SignalPending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ull << (signal - 1);
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
    return false;
}

fs::path Here() { return fs::path(QM_TEST_SOURCE_DIR); }

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// True when every wanted line appears in the text's lines in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& wanted) {
    const std::vector<std::string> lines = Lines(text);
    auto at = lines.begin();
    for (const std::string& w : wanted) {
        at = std::find(at, lines.end(), w);
        if (at == lines.end()) return ::testing::AssertionFailure() << "missing or out of order: \"" << w << "\"\n" << text;
        ++at;
    }
    return ::testing::AssertionSuccess();
}

class ProgramRun {
protected:
    void Open() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        m_dir = fs::temp_directory_path() / ("qm_program_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void Close() {
        if (!::testing::Test::HasFailure()) fs::remove_all(m_dir);
    }

    void Pack(const std::string& game, const std::string& file) {
        std::string error;
        ASSERT_TRUE(Pack_Directory((Here() / game).string(), (m_dir / file).string(), &error)) << error;
    }

    // The same game with its code compiled, and its debug file beside it.
    void PackBytecode(const std::string& game, const std::string& file) {
        PackCompilerEngine engine;
        PackOptions options;
        options.bytecode = true;
        std::string error;
        ASSERT_TRUE(Pack_Directory((Here() / game).string(), (m_dir / file).string(), &error, options)) << error;
    }

    // Source text or bytecode, compiled while packing either way, with the
    // debug file beside it.
    void PackChecked(const std::string& game, const std::string& file, bool bytecode) {
        PackCompilerEngine engine;
        PackOptions options;
        options.bytecode = bytecode;
        options.check = true;
        std::string error;
        ASSERT_TRUE(Pack_Directory((Here() / game).string(), (m_dir / file).string(), &error, options)) << error;
    }

    // Runs the program in the scratch folder; its standard output and error
    // go to out.txt. The exit status, or -1 when it did not end by itself.
    // whileRunning, when given, is called with the process once it started.
    int RunProgram(std::vector<std::string> args, const std::string& exe = QM_QUILLMERE_EXE,
                   const std::function<void(pid_t)>& whileRunning = {}) {
        args.insert(args.begin(), exe);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("SDL_VIDEODRIVER=", 0) && entry.rfind("XDG_DATA_HOME=", 0) && entry.rfind("XDG_CONFIG_HOME=", 0) && entry.rfind("DISPLAY=", 0))
                env.push_back(entry);
        }
        env.push_back("SDL_VIDEODRIVER=offscreen");
        // Highscores and saves stay in the scratch folder.
        env.push_back("XDG_DATA_HOME=" + m_dir.string());
        env.push_back("XDG_CONFIG_HOME=" + m_dir.string());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string out = (m_dir / "out.txt").string();
        const std::string err = (m_dir / "err.txt").string();
        const pid_t pid = fork();
        if (pid == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int errFd = m_stderrApart ? open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : fd;
            int null = open("/dev/null", O_RDONLY);
            if (fd < 0 || errFd < 0 || null < 0 || chdir(m_dir.c_str()) != 0) _exit(127);
            dup2(null, 0);
            dup2(fd, 1);
            dup2(errFd, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (pid < 0) return -2;
        if (whileRunning) whileRunning(pid);
        int status = 0;
        if (!test_support::WaitFor([&] { return waitpid(pid, &status, WNOHANG) != 0; }, Nap, kNaps)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() { return Read(m_dir / "out.txt"); }
    // Standard error, when it was kept apart from the output.
    std::string Errors() { return Read(m_dir / "err.txt"); }

    fs::path m_dir;
    bool m_stderrApart = false;  // standard error to err.txt, not with the output
};

class Program : public ::testing::Test, public ProgramRun {
protected:
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
};

// Every folder here with an expected.log: packed, run to its end, and its
// output log compared with the file.
std::vector<std::string> GoldenGames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Here()))
        if (entry.is_directory() && fs::exists(entry.path() / "expected.log"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class GoldenLog : public ::testing::TestWithParam<std::string>, public ProgramRun {
protected:
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
};

TEST_P(GoldenLog, OutputMatchesExpectedLog) {
    Pack(GetParam(), "game.win");
    ASSERT_EQ(RunProgram({"-game", "game.win", "-output", "log.txt", "-noaudio"}), 0) << Output();
    EXPECT_EQ(Read(m_dir / "log.txt"), Read(Here() / GetParam() / "expected.log")) << Output();
}

// The same games carrying bytecode give the same logs.
TEST_P(GoldenLog, BytecodeOutputMatchesExpectedLog) {
    PackBytecode(GetParam(), "game.win");
    ASSERT_TRUE(fs::exists(m_dir / "game.nbdebug"));
    ASSERT_EQ(RunProgram({"-game", "game.win", "-output", "log.txt", "-noaudio"}), 0) << Output();
    EXPECT_EQ(Read(m_dir / "log.txt"), Read(Here() / GetParam() / "expected.log")) << Output();
}

// "-oldexec" runs the same games' source on the tree interpreter.
TEST_P(GoldenLog, TreeInterpreterOutputMatchesExpectedLog) {
    Pack(GetParam(), "game.win");
    ASSERT_EQ(RunProgram({"-game", "game.win", "-output", "log.txt", "-noaudio", "-oldexec"}), 0) << Output();
    EXPECT_EQ(Read(m_dir / "log.txt"), Read(Here() / GetParam() / "expected.log")) << Output();
}

INSTANTIATE_TEST_SUITE_P(Folders, GoldenLog, ::testing::ValuesIn(GoldenGames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(Program, RunsAGameToItsEndWithTheLogAndStartUpStages) {
    Pack("two_rooms", "my game.win");  // the blank must survive the command line
    ASSERT_EQ(RunProgram({"-game", "my game.win", "-output", "log.txt", "-debugoutput", "dbg.txt", "-noaudio"}), 0)
        << Output();
    EXPECT_EQ(Read(m_dir / "log.txt"), Read(Here() / "two_rooms" / "expected.log")) << Output();
    const std::string dbg = Read(m_dir / "dbg.txt");
    EXPECT_TRUE(InOrder(dbg, {
                                 "RovaneLoadGame: my game.win",
                                 "Get Resolution",
                                 "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle.."
                                 "Misc..DS..Sound..DPlay..Physics..Gamepad..Buffers..Networking..Shaders..Nimb..Fini",
                                 "Create Window",
                                 "Init Graphics",
                                 "GR_D3D_Init()",
                                 "IO Init",
                                 "Process Messages",
                                 "Start Frame",
                                 "Part Create Textures",
                                 "Debug Init Remote Interface",
                                 "VM Init",
                                 "Create Score Form",
                                 "Create Load Form",
                                 "Create Error Form",
                                 "Do The Work",
                                 "LoadGameData()",
                                 "PrepareGame()",
                                 "Extension_Prepare() ",
                                 "Sound_Prepare() ",
                                 "Finished PrepareGame() ",
                                 "Run_Start",
                             }));
    // The game switches the debug server off.
    EXPECT_EQ(dbg.find("Start Server"), std::string::npos);
}

TEST_F(Program, AGameThatFailsToPrepareNeverStarts) {
    Pack("bad_script", "game.win");
    EXPECT_EQ(RunProgram({"-game", "game.win", "-debugoutput", "dbg.txt"}), 1);
    const std::string dbg = Read(m_dir / "dbg.txt");
    EXPECT_TRUE(InOrder(dbg, {"VM Init", "Start Server", "Create Score Form", "Script_Prepare() "}));
    EXPECT_EQ(dbg.find("Run_Start"), std::string::npos);
    EXPECT_NE(Output().find("Failed to compile the scripts."), std::string::npos) << Output();
}

// A game whose first room's Create event reports an error that ends the game
// has started all the same: the run ends with the fatal status, not the
// status of a game that never started.
TEST_F(Program, AnErrorEndingTheGameInTheFirstCreateStillCountsAsAStart) {
    Pack("create_warning", "game.win");
    EXPECT_EQ(RunProgram({"-game", "game.win", "-output", "log.txt", "-noaudio"}), 255) << Output();
    const std::string log = Read(m_dir / "log.txt");
    EXPECT_TRUE(InOrder(log, {"created", "ERROR in", "action number 1", "of Create Event", "for object obj_warn:",
                              "Background does not exist."}))
        << log;
    EXPECT_EQ(log.find("step"), std::string::npos) << log;  // no frame ran
}

// Small games packed both ways print the same lines: what the compile
// resolves (globalvar, locals, constants, resource and script names) and
// every kind of code the file carries (scripts, events, time-line moments,
// room and instance creation code) must survive the trip through the chains.
TEST_F(Program, SourceAndBytecodeGamesPrintTheSame) {
    const std::string room = "instance obj_main 0 0\n";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* expect;  // a line both runs print
    } games[] = {
        {"globalvar",
         {{"scripts/scr_a_use.qsl", "return g + arr[2];\n"},
          {"scripts/scr_z_declare.qsl", "globalvar g, arr;\ng = 5;\narr[2] = 7;\n"},
          {"objects/obj_main.txt",
           "[event create]\nscr_z_declare();\n"
           "show_debug_message(string(scr_a_use()) + \" \" + string(global.g) + \" \" + string(global.arr[2]));\n"
           "g += 1;\narr[2] = arr[2] * 3;\n"
           "show_debug_message(string(global.g) + \" \" + string(global.arr[2]));\ngame_end();\n"},
          {"rooms/rm_main.txt", room}},
         "12 5 7"},
        {"strings",
         {{"game.txt", "name = strings\nconstant GREETING = \"hi\"\n"},
          {"objects/obj_main.txt",
           "[event create]\nvar s, t, i;\ns = \"h\u00e9llo\";\nt = \"\";\n"
           "for (i = 0; i < 3; i += 1) t += s + \"|\";\n"
           "show_debug_message(t + string(string_length(s)) + GREETING);\n"
           "show_debug_message(\"a\" + \"b\" + \"\" + \"c\");\n"
           "switch (string_length(t)) {\ncase 18: show_debug_message(\"eighteen\"); break;\n"
           "default: show_debug_message(\"other\");\n}\n"
           "repeat (2) show_debug_message(\"h\u00e9llo\");\ngame_end();\n"},
          {"rooms/rm_main.txt", room}},
         "h\u00e9llo|h\u00e9llo|h\u00e9llo|5hi"},
        {"instances",
         {{"objects/obj_item.txt",
           "[event create]\nn = 0;\n[event other 10]\nn += 1;\n"
           "show_debug_message(\"user0 \" + string(id) + \" n=\" + string(n));\n"},
          {"objects/obj_main.txt",
           "[event create]\ninstance_create(0, 0, obj_item);\ninstance_create(0, 0, obj_item);\n"
           "with (obj_item) { event_user(0); other.count += 1; }\n"
           "grid[1, 2] = 5;\ngrid[0, 0] = grid[1, 2] * 2;\n"
           "show_debug_message(string(count) + \" \" + string(grid[0, 0]) + \" \" + "
           "string(instance_number(obj_item)));\n"},
          {"rooms/rm_main.txt",
           "instance obj_main 0 0 {\n    count = 0;\n    show_debug_message(\"instance code\");\n}\n"
           "creation {\n    show_debug_message(\"room code \" + string(room));\n    game_end();\n}\n"}},
         "room code 0"},
        {"timeline",
         {{"scripts/scr_sum.qsl",
           "var s, i;\ns = 0;\ni = 0;\nwhile (true) {\n    i += 1;\n    if (i == 2) continue;\n"
           "    if (i > 4) break;\n    s += i * argument0;\n}\ndo { s += 1; } until (s > 20);\nreturn s;\n"},
          {"timelines/tl_steps.txt",
           "[moment 0]\nshow_debug_message(\"moment 0 \" + string(scr_sum(2)));\n"
           "[moment 2]\nshow_debug_message(\"moment 2\");\ngame_end();\n"},
          {"objects/obj_main.txt", "[event create]\ntimeline_index = tl_steps;\ntimeline_running = true;\n"},
          {"rooms/rm_main.txt", room}},
         "moment 0 21"},
    };
    for (const auto& game : games) {
        SCOPED_TRACE(game.name);
        const fs::path folder = m_dir / game.name;
        fs::create_directories(folder);
        std::ofstream(folder / "game.txt") << "name = " << game.name << "\n";
        for (const auto& [path, text] : game.files) {
            fs::create_directories((folder / path).parent_path());
            std::ofstream(folder / path) << text;
        }
        std::string error;
        ASSERT_TRUE(Pack_Directory(folder.string(), (m_dir / "source.win").string(), &error)) << error;
        PackBytecode(folder.string(), "bytecode.win");
        const std::string sourceLog = std::string(game.name) + "_source.txt";
        const std::string bytecodeLog = std::string(game.name) + "_bytecode.txt";
        ASSERT_EQ(RunProgram({"-game", "source.win", "-output", sourceLog, "-noaudio"}), 0) << Output();
        ASSERT_EQ(RunProgram({"-game", "bytecode.win", "-output", bytecodeLog, "-noaudio"}), 0) << Output();
        const std::string source = Read(m_dir / sourceLog);
        EXPECT_TRUE(InOrder(source, {game.expect}));
        EXPECT_EQ(Read(m_dir / bytecodeLog), source);
    }
}

// A run-time error in a game carrying bytecode names the line and quotes it
// from the debug file, in the failing script and in its caller; without the
// debug file the report still comes, with no line to name.
TEST_F(Program, BytecodeErrorsNameTheLineFromTheDebugFile) {
    PackBytecode("runtime_error", "game.win");
    const std::string header = "FATAL ERROR in\naction number 1\nof Create Event\nfor object obj_boom:\n";
    ASSERT_EQ(RunProgram({"-game", "game.win", "-output", "log.txt", "-noaudio"}), 255);
    EXPECT_EQ(Read(m_dir / "log.txt").find("never"), std::string::npos);
    std::string out = Output();
    EXPECT_NE(out.find(header), std::string::npos) << out;
    EXPECT_TRUE(InOrder(out, {" at Script.scr_fail (line 2) - return c + missing_value;",
                              "stack frame is",
                              "Script.scr_fail (line 0)",
                              "called from - Object.obj_boom.Create.0 (line 3) -     b = scr_fail(a);"}));

    fs::remove(m_dir / "game.nbdebug");
    ASSERT_EQ(RunProgram({"-game", "game.win", "-output", "log.txt", "-noaudio"}), 255);
    out = Output();
    EXPECT_NE(out.find(header), std::string::npos) << out;
    EXPECT_TRUE(InOrder(out, {" at Script.scr_fail (line -1) - <unknown source line>",
                              "called from - Object.obj_boom.Create.0 (line -1) - <unknown source line>"}));
}

// A run-time error names the author's file and line of the failing statement
// and of each caller, with a hint, whether the game carries bytecode or
// source text: the debug file beside either form maps the code to its files.
TEST_F(Program, RunTimeErrorsNameTheFileAndLineInBothForms) {
    for (const bool bytecode : {true, false}) {
        SCOPED_TRACE(bytecode ? "bytecode" : "source");
        PackChecked("runtime_error", "game.win", bytecode);
        ASSERT_TRUE(fs::exists(m_dir / "game.nbdebug"));
        ASSERT_EQ(RunProgram({"-game", "game.win", "-output", "log.txt", "-noaudio"}), 255);
        const std::string out = Output();
        EXPECT_TRUE(InOrder(out, {" at Script.scr_fail (line 2) - return c + missing_value;",
                                  " in scripts/scr_fail.qsl:3",
                                  " hint: missing_value is read before anything was assigned to it",
                                  "stack frame is",
                                  "Script.scr_fail (line 0)",
                                  "called from - Object.obj_boom.Create.0 (line 3) -     b = scr_fail(a);",
                                  " in objects/obj_boom.txt:5"}));
        fs::remove(m_dir / "game.nbdebug");
    }
}

// Room and instance creation code name themselves in the header of their
// errors, not the last event the game prepared (here a key press), and so
// does the room's making of an instance outside any event (a physics object
// whose polygon has no points).
TEST_F(Program, CreationCodeErrorsNameTheCreationCode) {
    const struct {
        const char* name;
        const char* object;  // obj_a's settings
        const char* room;
        std::vector<std::string> says;
    } games[] = {
        {"instance_code", "",
         "instance obj_a 0 0 {\n    hp = 1;\n    hp = hp + not_set;\n}\n",
         {"FATAL ERROR in", "creation code of instance 100001", "for object obj_a in room rm_main:",
          " at Instance.rm_main.0 (line 1) -     hp = hp + not_set;", " in rooms/rm_main.txt:3"}},
        {"room_code", "",
         "instance obj_a 0 0\ncreation {\n    x = not_set;\n}\n",
         {"FATAL ERROR in", "room creation code", "of room rm_main:", " at Room.rm_main (line 0) -     x = not_set;",
          " in rooms/rm_main.txt:3"}},
        {"physics_shape", "sprite = spr_block\nphysics = 1\nshape = 1\n",
         "physics = 1\ninstance obj_a 0 0\n",
         {"FATAL ERROR in", "creation of instance 100001", "for object obj_a in room rm_main:", "",
          "Too few vertices in polygon shape fixture for obj_a"}},
    };
    for (const auto& game : games) {
        SCOPED_TRACE(game.name);
        const fs::path folder = m_dir / game.name;
        fs::create_directories(folder / "objects");
        fs::create_directories(folder / "rooms");
        fs::create_directories(folder / "sprites");
        fs::copy_file(Here() / "game_logic/sprites/block.png", folder / "sprites/block.png");
        std::ofstream(folder / "sprites/spr_block.txt") << "frame = block.png\n";
        std::ofstream(folder / "game.txt") << "name = " << game.name << "\nundefined_error = 1\n";
        std::ofstream(folder / "objects/obj_a.txt")
            << game.object << "[event create]\nx = 1;\n[event keypress 27]\ngame_end();\n";
        std::ofstream(folder / "rooms/rm_main.txt") << game.room;
        PackCompilerEngine engine;
        PackOptions options;
        options.bytecode = true;
        std::string error;
        ASSERT_TRUE(Pack_Directory(folder.string(), (m_dir / "game.win").string(), &error, options)) << error;
        ASSERT_EQ(RunProgram({"-game", "game.win", "-noaudio"}), 255);
        const std::string out = Output();
        EXPECT_TRUE(InOrder(out, game.says));
        EXPECT_EQ(out.find("Key Press"), std::string::npos) << out;
    }
}

// "-profile" writes the frame profiler's marks as a trace that JSON readers
// (and so Perfetto and chrome://tracing) take: one "Frame" slice per frame,
// every other slice inside a frame. The times are the frames' own: frames
// follow each other, a frame that busy-waits 20 ms lasts that long, well
// beyond an idle one, and so does one that busy-waits and then changes the
// room (its rate is that of its whole length, not of the present alone). A
// file that cannot be written is said on standard error and the game runs
// all the same.
TEST_F(Program, ProfileWritesAFrameTrace) {
    const fs::path folder = m_dir / "frames";
    fs::create_directories(folder / "objects");
    fs::create_directories(folder / "rooms");
    std::ofstream(folder / "game.txt") << "name = frames\nroom_order = rm_main rm_two\n";
    std::ofstream(folder / "objects/obj_a.txt")
        << "[event create]\nframe = 0;\n"
           "[event step 0]\nframe += 1;\nvar t;\nt = get_timer();\n"
           "if (frame == 3) while (get_timer() - t < 20000) {}\n"
           "if (frame == 6) { while (get_timer() - t < 10000) {} room_goto(rm_two); }\n";
    std::ofstream(folder / "objects/obj_b.txt") << "[event create]\nalarm[0] = 3;\n[event alarm 0]\ngame_end();\n";
    std::ofstream(folder / "rooms/rm_main.txt") << "width = 64\nheight = 64\ninstance obj_a 0 0\n";
    std::ofstream(folder / "rooms/rm_two.txt") << "width = 64\nheight = 64\ninstance obj_b 0 0\n";
    std::string error;
    ASSERT_TRUE(Pack_Directory(folder.string(), (m_dir / "game.win").string(), &error)) << error;
    ASSERT_EQ(RunProgram({"-game", "game.win", "-noaudio", "-profile", "trace.json"}), 0) << Output();
    EXPECT_EQ(Output(), "");
    // Printed: the frame count, whether the marks lie inside frames, whether
    // the frames are numbered in order, the mark names; then whether the
    // frames follow each other in time, how many last 10 ms or more, the
    // longest and the median length in microseconds, and whether every
    // frame's rate is at most that of its length.
    const char* check =
        "import json, sys\n"
        "events = json.load(open(sys.argv[1]))['traceEvents']\n"
        "frames = [e for e in events if e['ph'] == 'X' and e['name'] == 'Frame']\n"
        "marks = [e for e in events if e['ph'] == 'X' and e['name'] != 'Frame']\n"
        "inside = all(any(f['ts'] <= m['ts'] and m['ts'] + m['dur'] <= f['ts'] + f['dur'] for f in frames)"
        " for m in marks)\n"
        "numbers = [f['args']['frame'] for f in frames]\n"
        "print(len(frames), inside, numbers == list(range(len(frames))), sorted({m['name'] for m in marks}))\n"
        "follow = frames[-1]['ts'] > 0 and all(b['ts'] >= a['ts'] + a['dur'] for a, b in zip(frames, frames[1:]))\n"
        "lengths = sorted(f['dur'] for f in frames)\n"
        "rated = all(f['args']['fps'] <= 1e6 / f['dur'] + 1 for f in frames if f['dur'] > 0)\n"
        "print(follow, len([d for d in lengths if d >= 10000]), lengths[-1], lengths[len(lengths) // 2], rated)\n";
    ASSERT_EQ(RunProgram({"-c", check, "trace.json"}, QM_PYTHON), 0) << Output();
    const std::vector<std::string> lines = Lines(Output());
    ASSERT_EQ(lines.size(), 2u) << Output();
    const int frames = std::atoi(lines[0].c_str());
    EXPECT_GE(frames, 9) << lines[0];
    EXPECT_NE(lines[0].find(" True True ["), std::string::npos) << lines[0];
    for (const char* mark : {"'Update'", "'Draw'"}) EXPECT_NE(lines[0].find(mark), std::string::npos) << lines[0];
    std::istringstream times(lines[1]);
    std::string follow, rated;
    int busy = 0;
    long longest = 0, median = 0;
    times >> follow >> busy >> longest >> median >> rated;
    EXPECT_EQ(follow, "True") << lines[1];
    EXPECT_GE(busy, 2) << lines[1];
    // Generous bounds: a loaded machine may stretch any frame, never shorten
    // the busy one.
    EXPECT_GE(longest, 20000) << lines[1];
    EXPECT_LT(longest, 2000000) << lines[1];
    EXPECT_LT(median * 2, longest) << lines[1];
    EXPECT_EQ(rated, "True") << lines[1];

    fs::create_directories(m_dir / "a_folder.json");
    ASSERT_EQ(RunProgram({"-game", "game.win", "-noaudio", "-profile", "a_folder.json"}), 0) << Output();
    EXPECT_EQ(Output(), "quillmere: cannot write the -profile file a_folder.json (a folder, or its folder takes no "
                        "new file); no frame trace is written\n");
}

// -windowplace: the window opens where the file says and the file keeps
// where the window was when the program ended, run after run; a file that
// holds no place is said so and the window starts centred.
TEST_F(Program, WindowPlaceIsKeptFromOneRunToTheNext) {
    const fs::path folder = m_dir / "place";
    fs::create_directories(folder / "objects");
    fs::create_directories(folder / "rooms");
    std::ofstream(folder / "game.txt") << "name = place\nwidth = 200\nheight = 100\n";
    std::ofstream(folder / "objects/obj_a.txt")
        << "[event create]\nshow_debug_message(\"at \" + string(window_get_x()) + \",\" + string(window_get_y()));\n"
           "window_set_position(window_get_x() + 5, window_get_y() + 7);\ngame_end();\n";
    std::ofstream(folder / "rooms/rm_main.txt") << "width = 200\nheight = 100\ninstance obj_a 0 0\n";
    std::string error;
    ASSERT_TRUE(Pack_Directory(folder.string(), (m_dir / "game.win").string(), &error)) << error;
    const std::vector<std::string> args = {"-game", "game.win", "-noaudio", "-windowplace", "place.txt"};

    // No file yet: centred, and the place at the end is kept.
    ASSERT_EQ(RunProgram(args), 0) << Output();
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(Output().c_str(), "at %d,%d", &x, &y), 2) << Output();
    EXPECT_EQ(Read(m_dir / "place.txt"), std::to_string(x + 5) + " " + std::to_string(y + 7) + "\n");

    std::ofstream(m_dir / "place.txt") << "40 30\n";
    ASSERT_EQ(RunProgram(args), 0) << Output();
    EXPECT_EQ(Output(), "at 40,30\n");
    EXPECT_EQ(Read(m_dir / "place.txt"), "45 37\n");

    std::ofstream(m_dir / "place.txt") << "forty thirty\n";
    ASSERT_EQ(RunProgram(args), 0) << Output();
    EXPECT_EQ(Output(), "quillmere: the -windowplace file place.txt holds no place (\"X Y\"); the window starts "
                        "centred\nat " + std::to_string(x) + "," + std::to_string(y) + "\n");
}

// Code that does not compile cannot become bytecode: the pack stops with the
// engine's error at the script's line and column and writes nothing.
// A packed game whose code was damaged is refused before any of it runs,
// with status 1 and a line naming the code: one instruction turned from
// adding two variables into adding two texts (which would free what the
// variables hold as if it were text), or its opcode byte into one no
// instruction has (which would run the next operand as an instruction), or a
// function's name into one no built-in has. Standard error says why the game
// did not start.
TEST_F(Program, DamagedBytecodeIsRefusedBeforeItRuns) {
    m_stderrApart = true;
    PackBytecode("damaged_code", "good.win");
    ASSERT_EQ(RunProgram({"-game", "good.win"}), 0) << Output();
    EXPECT_NE(Output().find("total 42"), std::string::npos) << Output();
    const std::string good = Read(m_dir / "good.win");
    const std::string addVariables("\x00\x00\x55\x08", 4);
    const size_t at = good.find(addVariables);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(good.find(addVariables, at + 1), std::string::npos) << "the add must be the code's only one";
    const size_t name = good.find("show_debug_message");
    ASSERT_NE(name, std::string::npos);
    const struct {
        const char* name;
        size_t offset;
        char byte;
        const char* says;
    } damages[] = {
        {"add.s.s", at + 2, '\x66', "The code of Object.obj_add.Create.0 is damaged: "},
        {"opcode 0x53", at + 3, '\x53', "The code of Object.obj_add.Create.0 is damaged: "},
        {"function name", name + 17, 'x', "Unable to find function show_debug_messagx"},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        std::string bad = good;
        bad[d.offset] = d.byte;
        std::ofstream(m_dir / "bad.win", std::ios::binary) << bad;
        fs::copy_file(m_dir / "good.nbdebug", m_dir / "bad.nbdebug", fs::copy_options::overwrite_existing);
        EXPECT_EQ(RunProgram({"-game", "bad.win"}), 1) << Output();
        EXPECT_NE(Output().find(d.says), std::string::npos) << Output();
        EXPECT_EQ(Errors().rfind(std::string("quillmere: ") + d.says, 0), 0u) << Errors();
        EXPECT_EQ(Output().find("total"), std::string::npos) << Output();
        for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "SEGV"})
            EXPECT_EQ(Output().find(report) + Errors().find(report), 2 * std::string::npos) << Output() << Errors();
    }
}

TEST_F(Program, BytecodePackStopsOnCodeThatDoesNotCompile) {
    PackCompilerEngine engine;
    PackOptions options;
    options.bytecode = true;
    std::string error;
    EXPECT_FALSE(Pack_Directory((Here() / "bad_script").string(), (m_dir / "game.win").string(), &error, options));
    EXPECT_EQ(error, (Here() / "bad_script/scripts/scr_broken.qsl").string() + ":1:11: Unexpected symbol in expression.")
        << error;
    EXPECT_FALSE(fs::exists(m_dir / "game.win"));
    EXPECT_FALSE(fs::exists(m_dir / "game.nbdebug"));
}

// A terminal shows the game's lines and what went wrong (the command line's
// mistakes; on a machine without a sound card, that the game runs silent):
// not the engine's start-up lines, nor the sound libraries probing for a
// device (the sound is on here, on a machine that may have no sound card).
TEST_F(Program, TheTerminalShowsTheGameAndTheCommandLinesMistakesOnly) {
    Pack("two_rooms", "game.win");
    // The sound library probes ALSA, as for a player (not PulseAudio, whose
    // client library keeps blocks the leak checker would report).
    const std::string drivers = getenv("ALSOFT_DRIVERS") ? getenv("ALSOFT_DRIVERS") : "";
    setenv("ALSOFT_DRIVERS", "alsa", 1);
    const int status = RunProgram({"-game", "game.win", "-foo"});
    if (drivers.empty()) unsetenv("ALSOFT_DRIVERS");
    else setenv("ALSOFT_DRIVERS", drivers.c_str(), 1);
    ASSERT_EQ(status, 0) << Output();
    std::string out = Output();
    const std::string silent = "quillmere: No sound device (no sound device): the game runs silently\n";
    const size_t at = out.find(silent);
    if (at != std::string::npos) out.erase(at, silent.size());
    EXPECT_EQ(out, "quillmere: unknown option \"-foo\" ignored (quillmere -help lists the options)\n" +
                       Read(Here() / "two_rooms" / "expected.log"));
}

// What goes wrong while a game runs reaches standard error, once per
// distinct line and naming the resource, while the debug log keeps its
// lines as they were and the output keeps the game's: here a sound the
// sound device cannot read (a 32-bit WAV, put in the game file as it is)
// and a file that is not there, each met twice.
TEST_F(Program, FailuresReachStandardErrorOnceNamingTheResource) {
    const fs::path folder = m_dir / "failures";
    fs::create_directories(folder / "sounds");
    std::ofstream(folder / "game.txt") << "name = failures\n";
    fs::copy_file(fs::path(QM_SOUND_FIXTURES) / "tone440.wav", folder / "sounds" / "coin.wav");
    std::ofstream(folder / "sounds" / "snd_coin.txt") << "kind = 0\nfile = coin.wav\npreload = 0\n";
    fs::create_directories(folder / "objects");
    std::ofstream(folder / "objects" / "obj_main.txt")
        << "[event create]\nsound_play(snd_coin);\nsound_play(snd_coin);\n"
           "f = file_text_open_read(\"missing.txt\");\nf = file_text_open_read(\"missing.txt\");\n"
           "show_debug_message(\"done\");\ngame_end();\n";
    fs::create_directories(folder / "rooms");
    std::ofstream(folder / "rooms" / "rm.txt") << "instance obj_main 0 0\n";
    PackGame game = Pack_ReadDescription(folder.string());
    std::ifstream wide(fs::path(QM_SOUND_FIXTURES) / "tone440_32bit.wav", std::ios::binary);
    game.sounds[0].data.assign(std::istreambuf_iterator<char>(wide), std::istreambuf_iterator<char>());
    const std::vector<uint8_t> file = Pack_Build(game);
    std::ofstream(m_dir / "game.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    const std::string driversBefore = drivers ? drivers : "";
    setenv("ALSOFT_DRIVERS", "null", 1);
    m_stderrApart = true;
    const int status = RunProgram({"-game", "game.win", "-output", "log.txt", "-debugoutput", "dbg.txt"});
    if (drivers) setenv("ALSOFT_DRIVERS", driversBefore.c_str(), 1);
    else unsetenv("ALSOFT_DRIVERS");
    ASSERT_EQ(status, 0) << Output() << Errors();
    EXPECT_NE(Read(m_dir / "log.txt").find("done"), std::string::npos) << "the game ran to its end";

    const std::vector<std::string> errors = Lines(Errors());
    const auto count = [&](const std::string& start, const std::string& end = "") {
        return std::count_if(errors.begin(), errors.end(), [&](const std::string& line) {
            return line.rfind(start, 0) == 0 && line.size() >= end.size() &&
                   line.compare(line.size() - end.size(), end.size(), end) == 0;
        });
    };
    EXPECT_EQ(count("quillmere: coin.wav: ALUT error on load "), 1) << Errors();
    EXPECT_EQ(count("quillmere: ERROR!!! :: Failed to open file: ", "missing.txt"), 1) << Errors();
    EXPECT_EQ(count("quillmere: "), long(errors.size())) << Errors();
    const std::string dbg = Read(m_dir / "dbg.txt");
    EXPECT_NE(dbg.find("\nALUT error on load "), std::string::npos) << "the log's line is as it was\n" << dbg;
    EXPECT_EQ(Output().find("ALUT"), std::string::npos) << "diagnostics stay off the output\n" << Output();
    EXPECT_NE(Output().find("ERROR!!! :: Failed to open file: "), std::string::npos) << Output();
}

TEST_F(Program, HelpListsTheOptionsAndTheExitStatuses) {
    for (const char* option : {"-help", "--help"}) {
        ASSERT_EQ(RunProgram({option}), 0) << Output();
        const std::string out = Output();
        EXPECT_EQ(out.rfind("usage: quillmere -game FILE [options]\n", 0), 0u) << out;
        for (const char* says : {"  -output FILE ", "  -debugoutput FILE ", "  -debug ", "must come before -game",
                                 "  -profile FILE ", "chrome://tracing",
                                 "exit status: 0 the game ended normally; 1 no game could be started",
                                 "255 a fatal error ended the game (a script error, Abort in the error dialog"})
            EXPECT_NE(out.find(says), std::string::npos) << says << "\n" << out;
    }
}

// A sprite and a sound whose files are missing and a refused connection
// fail with -1, and each says why on standard error.
TEST_F(Program, FailedLoadsAndConnectionsSayWhyOnStandardError) {
    m_stderrApart = true;
    Pack("failed_loads", "game.win");
    ASSERT_EQ(RunProgram({"-game", "game.win", "-noaudio"}), 0) << Output() << Errors();
    EXPECT_TRUE(InOrder(Output(), {"sprite -1", "sound -1", "connect -1"})) << Errors();
    EXPECT_TRUE(InOrder(Errors(), {"quillmere: cannot add a sprite from missing.png: no such file in the save area or "
                                   "the game folder",
                                   "quillmere: cannot add a sound from missing.wav: no such file in the save area or "
                                   "the game folder",
                                   "quillmere: cannot connect to 127.0.0.1 port 1: Error (WSAECONNREFUSED): "
                                   "Connection refused."}));
}

TEST_F(Program, StandardErrorSaysWhyNoGameStarted) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "quillmere: no game file given; run \"quillmere -game FILE\""},
        {{"-game", "missing.win"}, "quillmere: cannot read the game file missing.win: No such file or directory"},
        {{"-game", "folder"}, "quillmere: folder is a folder, not a game file; pack it first"},
        {{"-game", "junk.win"}, "quillmere: junk.win is not a game file this program can run"},
    };
    fs::create_directories(m_dir / "folder");
    std::ofstream(m_dir / "junk.win") << "not a game";
    for (const auto& c : cases) {
        EXPECT_EQ(RunProgram(c.args), 1);
        EXPECT_NE(Output().find(c.says), std::string::npos) << Output();
    }
}

TEST_F(Program, WithoutAGameFileTheCancelledChoiceEndsWithStatusOne) {
    EXPECT_EQ(RunProgram({"-debugoutput", "dbg.txt"}), 1);
    EXPECT_EQ(Read(m_dir / "dbg.txt").find("Get Resolution"), std::string::npos);
    EXPECT_EQ(RunProgram({"-game", "missing.win"}), 1);
}

TEST_F(Program, DataWinBesideTheProgramWinsAndAtSignFilesAreUnpacked) {
    const fs::path exe = m_dir / "quillmere";
    fs::copy_file(QM_QUILLMERE_EXE, exe);
    Pack("two_rooms", "data.win");
    std::ofstream(m_dir / "notes@readme.txt") << "text";
    ASSERT_EQ(RunProgram({"-game", "missing.win", "-debug", "-output", "log.txt"}, exe.string()), 0) << Output();
    EXPECT_EQ(Read(m_dir / "log.txt"), Read(Here() / "two_rooms" / "expected.log"));
    EXPECT_EQ(Read(m_dir / "notes" / "readme.txt"), "text");
}

// At-sign files are unpacked in the found game's folder only, before the
// game is loaded; the folder the program starts in is left alone, and so is
// every folder when no game is found.
TEST_F(Program, AtSignFilesAreUnpackedOnlyBesideTheFoundGame) {
    fs::create_directories(m_dir / "sub");
    Pack("two_rooms", "sub/game.win");
    std::ofstream(m_dir / "sub" / "notes@readme.txt") << "text";
    std::ofstream(m_dir / "here@stay.txt") << "stay";
    EXPECT_EQ(RunProgram({"-game", "missing.win"}), 1);
    EXPECT_TRUE(fs::exists(m_dir / "here@stay.txt"));
    EXPECT_TRUE(fs::exists(m_dir / "sub" / "notes@readme.txt"));
    ASSERT_EQ(RunProgram({"-game", "sub/game.win", "-output", "log.txt"}), 0) << Output();
    EXPECT_EQ(Read(m_dir / "sub" / "notes" / "readme.txt"), "text");
    EXPECT_TRUE(fs::exists(m_dir / "here@stay.txt"));
    EXPECT_FALSE(fs::exists(m_dir / "here"));
}

// The exit statuses hold on every way a run ends: 0 ended normally, 1 no
// game could be started, 255 a fatal error. The fatal_exits game holds a
// playing sound, a surface, particles, a physics world, ds containers, an
// open text file, an open ini file and a socket, on the null sound device
// (not -noaudio, which would leave the sound systems out); it runs once with
// its sound on the legacy system and once with two sounds on the audio
// engine (a game has one or the other). A fatal end must stop the engine in
// order as a normal one does. Under the sanitizer build a sound freed after
// its device, a block left over or a write after free shows in the output;
// a stop skipped shows as the open file's text never written; a file written
// whole and cut short leaves its temporary file in the save area; stack
// blocks the fatal end frees twice (the runaway recursion's grown stack)
// abort the program.
// The exit table runs about twenty programs; it is split in two tests (the
// signal cases apart) so that each stays well inside the test time-out on a
// loaded machine.
class ProgramExits : public Program {
protected:
    void RunCases(bool signals);
};

TEST_F(ProgramExits, ExitStatusesHoldOnEveryPathAndEveryEndStopsTheEngine) { RunCases(false); }

TEST_F(ProgramExits, SignalsEndTheGameAsClosingTheWindowDoes) { RunCases(true); }

void ProgramExits::RunCases(bool signals) {
    const fs::path game = m_dir / "source";
    fs::copy(Here() / "fatal_exits", game, fs::copy_options::recursive);
    for (const char* name : {"tone440.wav", "beep.wav"})
        fs::copy_file(fs::path(QM_SOUND_FIXTURES) / "tone440.wav", game / "sounds" / name);
    std::string error;
    ASSERT_TRUE(Pack_Directory(game.string(), (m_dir / "legacy.win").string(), &error)) << error;
    std::ofstream(game / "game.txt", std::ios::app) << "new_audio = 1\n";
    std::ofstream(game / "sounds" / "snd_engine.txt") << "kind = 101\nfile = beep.wav\n";
    ASSERT_TRUE(Pack_Directory(game.string(), (m_dir / "engine.win").string(), &error)) << error;
    Pack("bad_script", "bad.win");

    // The signal (Ctrl+C unless said), times times, once the output shows
    // the line; each one once the program has taken the last (two pending
    // at once would be one).
    const auto interrupt = [this](const char* line, int times, int signal = SIGINT) {
        return [this, line, times, signal](pid_t pid) {
            test_support::WaitFor([&] { return Output().find(line) != std::string::npos; }, Nap, kNaps / 2);
            for (int i = 0; i < times; ++i) {
                if (i > 0) test_support::WaitFor([pid, signal] { return !SignalPending(pid, signal); });
                kill(pid, signal);
            }
        };
    };
    const struct {
        const char* how;                // QM_FATAL for both fatal_exits games; null: the run of args
        std::vector<std::string> args;
        int status;
        const char* says;
        std::function<void(pid_t)> whileRunning;
    } cases[] = {
        {"end", {}, 0, "game end", {}},
        {"wait", {}, 0, "game end", interrupt("after wait", 1)},  // one Ctrl+C ends as closing does
        {"wait", {}, 0, "game end", interrupt("after wait", 1, SIGTERM)},  // and so do SIGTERM
        {"wait", {}, 0, "game end", interrupt("after wait", 1, SIGHUP)},   // and SIGHUP
        {nullptr, {"-help"}, 0, "usage: quillmere", {}},
        {nullptr, {"-game", "missing.win"}, 1, "cannot read the game file", {}},
        {nullptr, {"-game", "bad.win"}, 1, "Failed to compile the scripts.", {}},
        {"script", {}, 255, "FATAL ERROR in", {}},
        {"builtin", {}, 255, "Can not resize a grid with a dimension of 0", {}},
        {"memory", {}, 255, "Out of Memory!", {}},
        // A runaway recursion grows the run's stack and frames on its way.
        {"recursion", {}, 255, "Stack overflow...", {}},
        {"interrupt", {}, 255, "looping", interrupt("looping", 2)},
    };
    // Allocations above 128 MiB fail as they would with the memory gone.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanBefore = asan ? asan : "";
    const std::string failBig = "allocator_may_return_null=1:max_allocation_size_mb=128";
    setenv("ASAN_OPTIONS", (asanBefore.empty() ? failBig : asanBefore + ":" + failBig).c_str(), 1);
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    const std::string driversBefore = drivers ? drivers : "";
    setenv("ALSOFT_DRIVERS", "null", 1);
    const fs::path save = m_dir / "quillmere" / "fatal_exits";  // the game's save area
    for (const auto& c : cases) {
        const std::string how = c.how ? c.how : "";
        if ((how == "wait") != signals) continue;
#if !defined(__SANITIZE_ADDRESS__)
        if (how == "memory") continue;  // only the sanitizer's allocator fails on demand
#endif
        setenv("QM_FATAL", how.c_str(), 1);
        for (const char* file : {"legacy.win", "engine.win"}) {
            if (how.empty() && file != std::string("legacy.win")) break;
            const std::vector<std::string> args = how.empty() ? c.args : std::vector<std::string>{"-game", file};
            SCOPED_TRACE(how.empty() ? args.back() : how + " " + file);
            fs::create_directories(save);
            std::ofstream(save / "open.txt") << "before";
            fs::remove(m_dir / "out.txt");  // the last run's lines must not start the interrupts
            const int status = RunProgram(args, QM_QUILLMERE_EXE, c.whileRunning);
            const std::string out = Output();
            EXPECT_EQ(status, c.status) << out;
            EXPECT_NE(out.find(c.says), std::string::npos) << out;
            for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SEGV"})
                EXPECT_EQ(out.find(report), std::string::npos) << out;
            if (how.empty()) continue;
            EXPECT_NE(out.find("ready " + how), std::string::npos) << out;
            // Ended at once, the game never finished the file: it keeps what it held.
            EXPECT_EQ(Read(save / "open.txt"), how == "interrupt" ? "before" : "still open") << out;
            EXPECT_NE(Read(save / "settings.ini").find("key"), std::string::npos) << out;
            for (const auto& entry : fs::recursive_directory_iterator(save))
                EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
        }
    }
    unsetenv("QM_FATAL");
    if (asan) setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
    if (drivers) setenv("ALSOFT_DRIVERS", driversBefore.c_str(), 1);
    else unsetenv("ALSOFT_DRIVERS");
}

// The end_requests game, run as QM_END says with its data.bin holding "old"
// in its save area; standard error is kept apart.
class EndRequests : public Program {
protected:
    int Run(const char* how, const std::function<void(pid_t)>& whileRunning) {
        m_stderrApart = true;
        PackChecked("end_requests", "game.win", true);
        if (HasFatalFailure()) return -2;
        fs::create_directories(Save());
        std::ofstream(Save() / "data.bin") << "old";
        setenv("QM_END", how, 1);
        const int status = RunProgram({"-game", "game.win", "-noaudio"}, QM_QUILLMERE_EXE, whileRunning);
        unsetenv("QM_END");
        return status;
    }
    fs::path Save() const { return m_dir / "quillmere" / "end_requests"; }
};

// Asked to end from outside while a script runs on: the first request
// (Ctrl+C here) waits on the script, and standard error names where it is,
// with the script calls that led there, as an error report would; the
// second (SIGTERM) ends the game at once, says where, and the binary file
// the script was rewriting keeps its old content.
TEST_F(EndRequests, AScriptThatKeepsTheGameFromEndingIsNamedAndASecondRequestEndsIt) {
    const int status = Run("stuck", [this](pid_t pid) {
        test_support::WaitFor([&] { return Output().find("looping") != std::string::npos; }, Nap, kNaps / 2);
        kill(pid, SIGINT);
        test_support::WaitFor([&] { return Errors().find("Asking again") != std::string::npos; }, Nap, kNaps / 2);
        kill(pid, SIGTERM);
    });
    const std::string err = Errors();
    EXPECT_EQ(status, 255) << err;
    const std::string spinning = " at Script.scr_spin (line 3) - while (n < 10) { k += 1; file_bin_write_byte(argument0, k); }";
    EXPECT_TRUE(InOrder(err, {"quillmere: the game was asked to end, but a script has kept it running for more than a second:",
                              spinning,
                              " in scripts/scr_spin.qsl:4",
                              "stack frame is",
                              "Script.scr_spin (line 0)",
                              "called from - Object.obj_main.Step.0 (line 3) -     scr_spin(data);",
                              " in objects/obj_main.txt:16",
                              "Asking again (Ctrl+C, SIGTERM or SIGHUP) ends the game at once.",
                              "quillmere: asked a second time to end, the game was ended at once while running:",
                              spinning,
                              " in scripts/scr_spin.qsl:4",
                              "quillmere: _WriteFile: " + (Save() / "data.bin").string() +
                                  " was not written; it keeps its old content"}));
    EXPECT_TRUE(Read(Save() / "data.bin") == "old");
    for (const auto& entry : fs::directory_iterator(Save()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A request to end that comes during the start-up (here while a create
// event runs, before the main loop, pumping messages after it came) is
// held, and ends the game once the loop runs, as closing the window does:
// the game's end runs and what it wrote is put in place.
TEST_F(EndRequests, ARequestDuringTheStartUpEndsTheGameOnceItRuns) {
    const int status = Run("startup", [this](pid_t pid) {
        test_support::WaitFor([&] { return Output().find("ready startup") != std::string::npos; }, Nap, kNaps / 2);
        kill(pid, SIGTERM);
        test_support::WaitFor([pid] { return !SignalPending(pid, SIGTERM); });
        std::ofstream(m_dir / "go.txt") << "go";
    });
    const std::string out = Output();
    EXPECT_EQ(status, 0) << out << Errors();
    EXPECT_NE(out.find("game end"), std::string::npos) << out;
    EXPECT_EQ(out.find("ended by itself"), std::string::npos) << out;
    EXPECT_TRUE(Read(Save() / "data.bin") == "n");
}

}  // namespace

// ---- sound heard through OpenAL Soft's wave writer ---------------------------

namespace {

// The left channel of a 16-bit wave file, as the writer left it (read to
// the end whatever the header's sizes say).
std::vector<int16_t> WaveLeft(const std::string& bytes, int32_t* channels) {
    std::vector<int16_t> left;
    size_t at = 12;
    *channels = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (id == "fmt ") std::memcpy(channels, bytes.data() + at + 10, 2), *channels &= 0xFFFF;
        if (id == "data") {
            for (size_t i = at + 8; *channels > 0 && i + 2 * size_t(*channels) <= bytes.size(); i += 2 * size_t(*channels)) {
                int16_t s;
                std::memcpy(&s, bytes.data() + i, 2);
                left.push_back(s);
            }
            break;
        }
        at += 8 + size;
    }
    return left;
}

struct ToneRun {
    size_t start, length;
    double frequency;  // from the first to the last upward zero crossing
};

// Runs of sound separated by at least 1000 silent samples.
std::vector<ToneRun> Tones(const std::vector<int16_t>& s) {
    std::vector<ToneRun> runs;
    size_t i = 0;
    while (i < s.size()) {
        if (std::abs(s[i]) < 64) {
            ++i;
            continue;
        }
        ToneRun run{i, 0, 0.0};
        size_t last = i, quiet = 0;
        for (; i < s.size() && quiet < 1000; ++i) {
            if (std::abs(s[i]) >= 64) last = i, quiet = 0;
            else ++quiet;
        }
        run.length = last - run.start + 1;
        size_t first = 0, final = 0, crossings = 0;
        for (size_t k = run.start + 1; k <= last; ++k) {
            if (s[k - 1] >= 0 || s[k] < 0) continue;
            if (crossings++ == 0) first = k;
            final = k;
        }
        if (crossings > 1) run.frequency = double(crossings - 1) * 44100.0 / double(final - first);
        runs.push_back(run);
    }
    return runs;
}

}  // namespace

// The tone is heard from the 16-bit file and from the 32-bit one sox writes
// when not told the sample size, which the engine's WAV reader refuses and
// the packer converts.
TEST_F(Program, APackedGamesSoundIsHeardInTheWaveFile) {
    namespace fs = std::filesystem;
    for (const char* fixture : {"tone440.wav", "tone440_32bit.wav"}) {
        SCOPED_TRACE(fixture);
        const fs::path game = m_dir / "sound_tone";
        fs::remove_all(game);
        fs::copy(Here() / "sound_tone", game, fs::copy_options::recursive);
        fs::copy_file(fs::path(QM_SOUND_FIXTURES) / fixture, game / "sounds" / "tone440.wav");
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(Pack_Directory(game.string(), (m_dir / "game.win").string(), &error, {}, &warnings)) << error;
        EXPECT_EQ(warnings.size(), std::string(fixture) == "tone440.wav" ? 0u : 1u);
        fs::remove(m_dir / "out.wav");
        fs::remove(m_dir / "log.txt");
        {
            std::ofstream conf(m_dir / "alsoft.conf");
            conf << "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n"
                    "period_size = 1024\n[wave]\nfile = "
                 << (m_dir / "out.wav").string() << "\n";
        }
        const char* drivers = std::getenv("ALSOFT_DRIVERS");
        const std::string before = drivers ? drivers : "";
        setenv("ALSOFT_CONF", (m_dir / "alsoft.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        // OpenAL Soft's own threads end while the leak checker stops the world
        // at exit, which now and then crashes the checker itself; the engine's
        // leaks are checked by every other whole-program test.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanBefore = asan ? asan : "";
        setenv("ASAN_OPTIONS", (asanBefore.empty() ? "detect_leaks=0" : asanBefore + ":detect_leaks=0").c_str(), 1);
        const int status = RunProgram({"-game", "game.win", "-output", "log.txt"});
        if (asan) setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
        else unsetenv("ASAN_OPTIONS");
        unsetenv("ALSOFT_CONF");
        if (drivers) setenv("ALSOFT_DRIVERS", before.c_str(), 1);
        else unsetenv("ALSOFT_DRIVERS");
        ASSERT_EQ(status, 0) << Output();
        const std::vector<std::string> log = Lines(Read(m_dir / "log.txt"));
        ASSERT_EQ(log.size(), 2u) << Output();
        EXPECT_EQ(log[0].rfind("play 200001 at ", 0), 0u);
        EXPECT_EQ(log[1].rfind("play 200002 at ", 0), 0u);
        const double playedApart = std::stod(log[1].substr(15)) - std::stod(log[0].substr(15));  // milliseconds

        int32_t channels = 0;
        const std::vector<int16_t> left = WaveLeft(Read(m_dir / "out.wav"), &channels);
        ASSERT_EQ(channels, 2);
        const std::vector<ToneRun> tones = Tones(left);
        ASSERT_EQ(tones.size(), 2u) << left.size() << " samples";
        // One audio frame: the writer mixes 1024 samples at a time.
        constexpr double kAudioFrame = 1024;
        for (const ToneRun& t : tones) {
            EXPECT_NEAR(double(t.length), 22050.0, kAudioFrame);
            EXPECT_NEAR(t.frequency, 440.0, 440.0 * 0.01);
        }
        // The second tone starts as long after the first as the game played it
        // (by its own clock, to the millisecond). The wave writer's thread
        // wakes once an audio frame and, on a loaded machine, may wake a frame
        // or two late, so a few frames are allowed: a tone a second out of
        // place still fails.
        EXPECT_NEAR(double(tones[1].start - tones[0].start), playedApart * 44.1, 4 * kAudioFrame + 44.1);
    }
}
