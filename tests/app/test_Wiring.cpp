// The composition root plugs every seam: a seam left at its default is a
// feature silently missing from the program. The list of seams drives the
// walk, and each entry reads its table's hooks as a sequence, so a table
// that gains a member is walked without a change here.
#include "Wiring_Seams.h"
#include "graphics/Graphics_State.h"
#include "app/App_Wire.h"
#include "app/App_WireParts.h"
#include "app/Engine.h"
#include "base/Settings.h"
#include "graphics/Graphics_View.h"
#include "network/Debug_Link.h"
#include "world/Run_Globals.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// Every hook of every seam that is empty and not marked optional, as
// "seam[index]" with the index in the table's declaration order.
std::vector<std::string> Unplugged() {
    std::vector<std::string> empty;
    int32_t count = 0;
    const Seam* seams = Wiring_Seams(&count);
    for (int32_t i = 0; i < count; ++i) {
        const std::vector<bool> plugged = seams[i].plugged();
        for (size_t m = 0; m < plugged.size(); ++m) {
            bool optional = false;
            for (const SeamOptional& o : seams[i].optional) optional |= static_cast<size_t>(o.index) == m;
            if (!plugged[m] && !optional) empty.push_back(std::string(seams[i].name) + "[" + std::to_string(m) + "]");
        }
    }
    return empty;
}

class Wiring : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
    void TearDown() override { Engine_Stop(); }
};

TEST_F(Wiring, EveryMemberOfEverySeamIsPlugged) {
    Engine_Start(QuillmereSettings{});
    EXPECT_EQ(Unplugged(), std::vector<std::string>{});
}

// A layer given its table at start: the walk finds a hook the engine was
// started without, by its place in the table.
TEST_F(Wiring, AHookALayerStartedWithoutIsFound) {
    struct Case {
        const char* name;
        void (*unplug)(EngineHooks& hooks);
    };
    const Case cases[] = {
        {"BaseHooks[0]", [](EngineHooks& h) { h.base.pumpMessages = HookUnplugged{}; }},
        {"BaseHooks[2]", [](EngineHooks& h) { h.base.imageTexture = HookUnplugged{}; }},
        {"CodeWorldOps[17]", [](EngineHooks& h) { h.script.world.stopGame = HookUnplugged{}; }},
        {"CodeErrorHooks[0]", [](EngineHooks& h) { h.script.error.leaveFullscreen = HookUnplugged{}; }},
        {"CodeErrorHooks[2]", [](EngineHooks& h) { h.script.error.settleWindow = HookUnplugged{}; }},
        {"GraphicsHooks[1]", [](EngineHooks& h) { h.graphics.makeBuiltinFont = HookUnplugged{}; }},
        {"GraphicsHooks[2]", [](EngineHooks& h) { h.graphics.viewBasis = HookUnplugged{}; }},
        {"GraphicsHooks[4]", [](EngineHooks& h) { h.graphics.pageOfHandle = HookUnplugged{}; }},
        {"GameHooks[0]", [](EngineHooks& h) { h.game.imageLoadedMap = HookUnplugged{}; }},
        {"GameHooks[2]", [](EngineHooks& h) { h.game.compileMoment = HookUnplugged{}; }},
        {"GameHooks[4]", [](EngineHooks& h) { h.game.registerFunctions = HookUnplugged{}; }},
        {"ParticlesHooks[0]", [](EngineHooks& h) { h.particles.room = HookUnplugged{}; }},
        {"NetworkHooks[0]", [](EngineHooks& h) { h.network.physicsFields = HookUnplugged{}; }},
        {"NetworkHooks[1]", [](EngineHooks& h) { h.network.clockMs = HookUnplugged{}; }},
        {"NetworkHooks[5]", [](EngineHooks& h) { h.network.performEvent = HookUnplugged{}; }},
        {"ServicesHooks[3]", [](EngineHooks& h) { h.services.perform = HookUnplugged{}; }},
        {"ServicesHooks[10]", [](EngineHooks& h) { h.services.openAddress = HookUnplugged{}; }},
        {"RunMainHooks[2]", [](EngineHooks& h) { h.world.main.hideDebugForm = HookUnplugged{}; }},
        {"RunFrameHooks[4]", [](EngineHooks& h) { h.world.frame.debugUpdate = HookUnplugged{}; }},
        {"RunRoomHooks[4]", [](EngineHooks& h) { h.world.room.closeDebugForm = HookUnplugged{}; }},
        {"RunAsyncHooks[0]", [](EngineHooks& h) { h.world.async.purchaseEvents = HookUnplugged{}; }},
        {"RoomPhysicsHooks[4]", [](EngineHooks& h) { h.world.physics.removeBody = HookUnplugged{}; }},
        {"RoomDrawHooks[0]", [](EngineHooks& h) { h.world.draw.guiSize = HookUnplugged{}; }},
        {"VariableBuiltInHooks[1]", [](EngineHooks& h) { h.world.variables.physicsSet = HookUnplugged{}; }},
        {"IOHooks[0]", [](EngineHooks& h) { h.shell.input.updateVirtualKeys = HookUnplugged{}; }},
        {"InputQueryHooks[0]", [](EngineHooks& h) { h.shell.dialogs.makeMap = HookUnplugged{}; }},
        {"GRWindowHooks[1]", [](EngineHooks& h) { h.shell.window.altEnterSwitches = HookUnplugged{}; }},
        {"GRWindowHooks[4]", [](EngineHooks& h) { h.shell.window.pauseEvent = HookUnplugged{}; }},
        {"ProfilerHooks[7]", [](EngineHooks& h) { h.shell.profiler.vertexBatches = HookUnplugged{}; }},
        {"ProfilerHooks[12]", [](EngineHooks& h) { h.shell.profiler.textWidth = HookUnplugged{}; }},
        {"DebugFormHooks[21]", [](EngineHooks& h) { h.shell.debugForm.findInstance = HookUnplugged{}; }},
    };
    for (const Case& c : cases) {
        EngineHooks hooks = App_EngineHooks();
        c.unplug(hooks);
        Engine_Start(QuillmereSettings{}, hooks);
        EXPECT_EQ(Unplugged(), std::vector<std::string>{c.name});
        Engine_Stop();
    }
}

TEST_F(Wiring, EachSeamIsListedOnceWithItsLayer) {
    Engine_Start(QuillmereSettings{});
    const std::set<std::string> layers = {"host",      "base",    "script",  "data",       "shell",   "graphics",
                                          "audio",     "game",    "particles", "world",    "physics", "extensions",
                                          "network",   "services", "app"};
    int32_t count = 0;
    const Seam* seams = Wiring_Seams(&count);
    std::set<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(names.insert(seams[i].name).second) << seams[i].name;
        EXPECT_TRUE(layers.count(seams[i].layer)) << seams[i].name;
        const std::vector<bool> plugged = seams[i].plugged();
        EXPECT_FALSE(plugged.empty()) << seams[i].name;
        for (const SeamOptional& o : seams[i].optional) {
            EXPECT_TRUE(o.index >= 0 && static_cast<size_t>(o.index) < plugged.size())
                << seams[i].name << " marks hook " << o.index << " optional, which it does not have";
            EXPECT_TRUE(o.reason && *o.reason) << seams[i].name << "[" << o.index << "] is optional for no reason";
        }
    }
}

// ---- hook-shaped globals in the headers ----------------------------------------------

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text without its comments.
std::string WithoutComments(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::vector<std::string> Words(const std::string& statement) {
    std::vector<std::string> words;
    std::string word;
    for (char c : statement + " ") {
        if (IsNameChar(c)) {
            word += c;
            continue;
        }
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (!isspace(static_cast<unsigned char>(c))) words.push_back(std::string(1, c));
    }
    return words;
}

// The name a declaration gives a function pointer, "(*name)(", or "" when
// it declares none; "(*)(" gives "*".
std::string PointerName(const std::vector<std::string>& w) {
    for (size_t i = 0; i + 3 < w.size(); ++i) {
        if (w[i] != "(" || w[i + 1] != "*") continue;
        if (w[i + 2] == ")" && w[i + 3] == "(") return "*";
        if (i + 4 < w.size() && IsNameChar(w[i + 2][0]) && w[i + 3] == ")" && w[i + 4] == "(") return w[i + 2];
    }
    return "";
}

// Every statement of a text, cut at its semicolons and braces.
std::vector<std::vector<std::string>> Statements(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    std::string statement;
    for (char c : text) {
        if (c == ';' || c == '{' || c == '}') {
            out.push_back(Words(statement));
            statement.clear();
        } else {
            statement += c;
        }
    }
    return out;
}

// Every global the headers (path to text) declare that is shaped as a
// hook: a function pointer, a value of a function-pointer type, or a table
// (a struct with a function-pointer member); not a constant, a pointer to
// one or an array of them. Its name with the header it is declared in.
std::map<std::string, std::string> HookShapedGlobalsIn(const std::map<std::string, std::string>& headers) {
    std::map<std::string, std::string> texts;
    for (const auto& [path, text] : headers) texts[path] = WithoutComments(text);
    std::set<std::string> functionTypes;
    for (const auto& [path, text] : texts)
        for (const std::vector<std::string>& w : Statements(text)) {
            if (w.size() > 2 && w[0] == "using" && w[2] == "=" && PointerName(w) == "*") functionTypes.insert(w[1]);
            if (!w.empty() && w[0] == "typedef" && !PointerName(w).empty()) functionTypes.insert(PointerName(w));
        }
    std::set<std::string> tables;
    for (const auto& [path, text] : texts) {
        for (size_t at = text.find("struct "); at != std::string::npos; at = text.find("struct ", at + 1)) {
            const size_t open = text.find_first_of("{;", at);
            if (open == std::string::npos || text[open] != '{') continue;
            const std::vector<std::string> head = Words(text.substr(at, open - at));
            if (head.size() < 2 || (head.size() > 2 && head[2] != ":")) continue;
            size_t close = open + 1;
            for (int depth = 1; close < text.size() && depth > 0; ++close)
                depth += text[close] == '{' ? 1 : text[close] == '}' ? -1 : 0;
            for (const std::vector<std::string>& w : Statements(text.substr(open + 1, close - open - 2))) {
                const bool typed = w.size() == 2 && functionTypes.count(w[0]) && IsNameChar(w[1][0]);
                if (typed || (!PointerName(w).empty() && PointerName(w) != "*")) tables.insert(head[1]);
            }
        }
    }
    std::map<std::string, std::string> found;
    for (const auto& [path, text] : texts)
        for (const std::vector<std::string>& w : Statements(text)) {
            if (w.empty() || w[0] != "extern" || (w.size() > 1 && w[1] == "\"")) continue;
            const std::string pointer = PointerName(w);
            if (!pointer.empty() && pointer != "*") found[pointer] = path;
            else if (w.size() == 3 && (functionTypes.count(w[1]) || tables.count(w[1]))) found[w[2]] = path;
        }
    return found;
}

std::map<std::string, std::string> HookShapedGlobals() {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> headers;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(QM_TEST_SOURCE_DIR) / ".." / ".." / "src"))
        if (entry.path().extension() == ".h") headers[entry.path().lexically_normal().string()] = ReadFile(entry.path());
    return HookShapedGlobalsIn(headers);
}

// A hook a lower layer declares and the list does not name would be
// plugged by nothing and walked by no test: every hook-shaped global of the
// headers is a seam of the list.
TEST_F(Wiring, EveryHookShapedGlobalIsASeamOfTheList) {
    // The walk sees both shapes, a table and a pointer, and no plain value.
    const std::map<std::string, std::string> sample = HookShapedGlobalsIn(
        {{"a.h", "struct Calls { void (*step)(int); };\nextern Calls Some_Calls;\n"},
         {"b.h", "extern const int* (*Some_Lookup)(int handle);\nextern int Some_Count;\n"}});
    EXPECT_EQ(sample, (std::map<std::string, std::string>{{"Some_Calls", "a.h"}, {"Some_Lookup", "b.h"}}));
    const std::map<std::string, std::string> globals = HookShapedGlobals();
    int32_t count = 0;
    const Seam* seams = Wiring_Seams(&count);
    std::set<std::string> listed;
    for (int32_t i = 0; i < count; ++i) listed.insert(seams[i].name);
    for (const auto& [name, header] : globals)
        EXPECT_TRUE(listed.count(name)) << name << " (" << header << ") is shaped as a hook but is not in Wiring_Seams";
}

// The architecture map's seam table is the list's: a seam added, removed or
// re-plugged in code fails here until the map says so.
TEST_F(Wiring, TheArchitectureMapsSeamTableIsTheList) {
    std::ifstream in(std::string(QM_TEST_SOURCE_DIR) + "/../../docs/architecture.md");
    ASSERT_TRUE(in) << "docs/architecture.md";
    std::string line, table;
    bool inSeams = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inSeams = line == "## Seams";
        if (inSeams && line.rfind("|", 0) == 0) table += line + "\n";
    }
    EXPECT_EQ(table, Wiring_SeamTable()) << "the table docs/architecture.md should hold:\n" << Wiring_SeamTable();
}

}  // namespace
