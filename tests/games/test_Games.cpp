// Whole games run frame by frame: each folder under tests/games is packed and
// run by the whole-game runner, started and prepared as the program starts a
// game and run with the main loop until it ends; the lines its events print,
// labelled with the event and the instance, must match the folder's
// expected.log.
#include "script/Code_Function.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Run_Globals.h"

#include "support/GameRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFrameLimit = 50;

std::vector<std::string> g_trace;

fs::path GamesFolder() { return fs::path(QM_TEST_SOURCE_DIR); }

std::vector<std::string> GameNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(GamesFolder()))
        if (entry.is_directory() && fs::exists(entry.path() / "game.txt"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string EventLabel() {
    const int32_t n = Script_State.event.number;
    switch (Script_State.event.type) {
        case EVENT_CREATE: return "create";
        case EVENT_DESTROY: return "destroy";
        case EVENT_ALARM: return "alarm" + std::to_string(n);
        case EVENT_STEP: return n == 1 ? "begin_step" : n == 2 ? "end_step" : n == 0 ? "step" : "step?";
        case EVENT_OTHER:
            switch (n) {
                case 2: return "game_start";
                case 3: return "game_end";
                case 4: return "room_start";
                case 5: return "room_end";
            }
            break;
    }
    return "event" + std::to_string(Script_State.event.type) + "." + std::to_string(n);
}

std::string Text(const CValue& v) {
    if (v.Kind() == VALUE_STRING) return v.text ? v.text : "";
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%g", v.real);
    return buffer;
}

// ---- the test-only built-ins ------------------------------------------------------

void F_Trace(CValue*, CGameInstance* self, CGameInstance*, int32_t argc, CValue* args) {
    std::string line = EventLabel();
    if (self) line += std::string(" ") + Object_GetName(self->i_objindex) + " " + std::to_string(self->i_id);
    line += ":";
    for (int32_t i = 0; i < argc; ++i) line += " " + Text(args[i]);
    g_trace.push_back(line);
}
void F_SetAlarm(CValue*, CGameInstance* self, CGameInstance*, int32_t, CValue* args) {
    if (self) self->SetAlarm(int32_t(args[0].real), int32_t(args[1].real));
}

void AddFunctions() {
    Code_Function_Add("trace", F_Trace, BUILTIN_ANY_COUNT);
    Code_Function_Add("test_set_alarm", F_SetAlarm, 2);
}

// ---- comparing with the expected log ----------------------------------------------

std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Line diff on the longest common subsequence: " " kept, "-" expected only,
// "+" traced only.
std::string Diff(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    const size_t n = want.size(), m = got.size();
    std::vector<std::vector<int32_t>> lcs(n + 1, std::vector<int32_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            lcs[i][j] = want[i] == got[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::ostringstream out;
    out << "--- expected.log\n+++ trace\n";
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && want[i] == got[j]) {
            out << "  " << want[i++] << "\n";
            ++j;
        } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
            out << "- " << want[i++] << "\n";
        } else {
            out << "+ " << got[j++] << "\n";
        }
    }
    return out.str();
}

// ---- one game ---------------------------------------------------------------------

class Games : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { g_trace.clear(); }
    void TearDown() override { m_runner.Stop(); }

    // Packs, loads and prepares the game and starts it; false with a message
    // on any fault. The start mark comes first: the game's first events run
    // as the start-up ends.
    ::testing::AssertionResult Load(const std::string& name, bool bytecode = false, bool treeInterpreter = false) {
        g_trace.push_back("-- start");
        QuillmereSettings settings;
        settings.errorDialog = false;
        settings.bytecodeVM = !treeInterpreter;
        GameRunnerOptions options;
        options.addFunctions = AddFunctions;
        options.bytecode = bytecode;
        return m_runner.Start(GamesFolder() / name, settings, options);
    }

    // Runs from the game start to its end, marking each frame in the trace.
    void Run() {
        m_runner.RunFrames(kFrameLimit, [](int32_t frame) { g_trace.push_back("-- frame " + std::to_string(frame)); });
        if (Run_Running) g_trace.push_back("-- frame limit reached");
        g_trace.push_back("-- end");
        m_runner.End();
    }

    // Runs the game from source or from bytecode and compares its trace with
    // the expected log.
    void ExpectTrace(const std::string& name, bool bytecode, bool treeInterpreter = false) {
        const std::vector<std::string> want = ReadLines(GamesFolder() / name / "expected.log");
        ASSERT_FALSE(want.empty()) << name << "/expected.log is missing or empty";
        ASSERT_TRUE(Load(name, bytecode, treeInterpreter));
        Run();
        // Errors the events raised show in the trace, so the log must expect them.
        std::istringstream console(m_runner.Console());
        for (std::string line; std::getline(console, line);)
            if (line.find("ERROR") != std::string::npos) g_trace.push_back("console: " + line);
        EXPECT_TRUE(g_trace == want) << Diff(want, g_trace);
    }

    GameRunner m_runner;
};

TEST_P(Games, TraceMatchesExpectedLog) { ExpectTrace(GetParam(), false); }

// The same game compiled to bytecode, as shipped games carry their code,
// runs to the same trace.
TEST_P(Games, BytecodeTraceMatchesExpectedLog) { ExpectTrace(GetParam(), true); }

// "-oldexec": the game's source runs on the tree interpreter. The games
// keep to what both interpreters do alike, so the log is the same.
TEST_P(Games, TreeInterpreterTraceMatchesExpectedLog) { ExpectTrace(GetParam(), false, true); }

INSTANTIATE_TEST_SUITE_P(Folders, Games, ::testing::ValuesIn(GameNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
