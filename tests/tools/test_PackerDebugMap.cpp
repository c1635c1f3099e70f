// The debug file's map of code to the author's files, as the packer writes
// it and the shared reader (game/DebugMap) and the engine's loader read it.
#include "Pack.h"
#include "script/Script_State.h"
#include "PackCompile.h"

#include "game/CodeRefs.h"
#include "game/DebugMap.h"
#include "script/Code_ErrorPlace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class DebugMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qmdebugmapXXXXXX";
        dir = mkdtemp(tmpl);
        WriteText(dir / "game.txt", "name = mapped\n");
        // Line 1 of the script is its line 0.
        WriteText(dir / "scripts/scr_fail.qsl", "var c;\nc = argument0 * 2;\nreturn c + missing;\n");
        WriteText(dir / "objects/obj_boom.txt",
                  "# an object\nvisible = 1\n[event create]\na = 1;\n\nb = scr_fail(a);\n[event step]\nx += 1;\n");
        WriteText(dir / "timelines/tl_a.txt", "[moment 4]\nq = 2;\n");
        WriteText(dir / "rooms/rm_main.txt",
                  "width = 64\nheight = 64\ninstance obj_boom 0 0 {\n    hp = 1;\n    hp += 2;\n}\n"
                  "creation {\n    global.level = 1;\n}\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    PackFiles Build(bool bytecode) {
        PackCompilerEngine engine;
        PackOptions options;
        options.bytecode = bytecode;
        options.check = true;
        return Pack_Build(Pack_ReadDescription(dir.string()), options);
    }

    // Every entry's file and first line, by code name.
    static std::map<std::string, std::pair<std::string, int32_t>> Places(const DebugMap& map) {
        std::map<std::string, std::pair<std::string, int32_t>> out;
        for (int32_t i = 0; i < map.Count(); ++i) {
            DebugMapPlace place;
            EXPECT_TRUE(map.Place(i, &place));
            out[place.name] = {place.file, place.firstLine};
        }
        return out;
    }

    fs::path dir;
};

// Each piece of code is placed at its folder's file and the line where its
// line 0 lies: the line after an event's or a moment's section line, after
// the "{" of creation code, the first line of a script. Both forms of a game
// carry the same map; only the compiled form has source texts and lines.
TEST_F(DebugMapTest, EveryPieceOfCodeIsPlacedInItsFileInBothForms) {
    const std::map<std::string, std::pair<std::string, int32_t>> expected = {
        {"Script.scr_fail", {"scripts/scr_fail.qsl", 1}},
        {"Room.rm_main", {"rooms/rm_main.txt", 8}},
        {"Instance.rm_main.0", {"rooms/rm_main.txt", 4}},
    };
    std::map<std::string, std::pair<std::string, int32_t>> forms[2];
    for (const bool bytecode : {true, false}) {
        SCOPED_TRACE(bytecode ? "bytecode" : "source");
        const PackFiles files = Build(bytecode);
        ASSERT_FALSE(files.debug.empty());
        DebugMap map;
        ASSERT_TRUE(map.Read(files.debug.data(), uint32_t(files.debug.size())));
        EXPECT_EQ(map.Count(), 6);  // a script, a moment, two events, room and instance code
        forms[bytecode] = Places(map);
        for (const auto& [name, place] : expected) EXPECT_EQ(forms[bytecode][name], place) << name;
        std::vector<int32_t> events, moments;
        for (const auto& [name, place] : forms[bytecode]) {
            if (place.first == "objects/obj_boom.txt") events.push_back(place.second);
            if (place.first == "timelines/tl_a.txt") moments.push_back(place.second);
        }
        std::sort(events.begin(), events.end());
        EXPECT_EQ(events, (std::vector<int32_t>{4, 8}));
        EXPECT_EQ(moments, (std::vector<int32_t>{2}));
        int32_t count = -1;
        EXPECT_EQ(map.Lines(0, &count) != nullptr, bytecode);
        EXPECT_EQ(*map.Source(0) != 0, bytecode);
    }
    EXPECT_EQ(forms[0], forms[1]);
}

// Lines both ways: a statement's file line from the VM's position in it, and
// the first instruction of the statement that starts on a file's line.
TEST_F(DebugMapTest, FileLinesAndStatementsMapBothWays) {
    const PackFiles files = Build(true);
    DebugMap map;
    ASSERT_TRUE(map.Read(files.debug.data(), uint32_t(files.debug.size())));
    const int32_t script = map.Find("Script.scr_fail");
    ASSERT_GE(script, 0);
    EXPECT_EQ(map.Find("Script.nothing"), -1);
    struct Case {
        const char* file;
        int32_t line;
        bool found;
    } cases[] = {
        {"scripts/scr_fail.qsl", 2, true},  {"scripts/scr_fail.qsl", 3, true}, {"objects/obj_boom.txt", 6, true},
        {"objects/obj_boom.txt", 8, true},  {"rooms/rm_main.txt", 5, true},    {"rooms/rm_main.txt", 8, true},
        {"objects/obj_boom.txt", 5, false},  // an empty line
        {"objects/obj_boom.txt", 1, false},  // the description, not code
        {"scripts/scr_other.qsl", 2, false},
    };
    for (const Case& c : cases) {
        int32_t index = -1, offset = -1;
        ASSERT_EQ(map.FindLine(c.file, c.line, &index, &offset), c.found) << c.file << ":" << c.line;
        if (!c.found) continue;
        // The VM stands after the statement's first instruction while it runs.
        const char* file = nullptr;
        int32_t line = 0;
        ASSERT_TRUE(map.FileLine(index, offset + 4, &file, &line)) << c.file << ":" << c.line;
        EXPECT_STREQ(file, c.file);
        EXPECT_EQ(line, c.line);
    }
    const char* file = nullptr;
    int32_t line = 0;
    EXPECT_FALSE(map.FileLine(map.Count(), 4, &file, &line));
}

// The engine's loader reads the file as before and hands the map to the
// error reports; a damaged map is left out, the rest of the file still read.
TEST_F(DebugMapTest, TheLoaderKeepsTheMapAndLeavesOutADamagedOne) {
    PackFiles files = Build(true);
    ASSERT_TRUE(DebugInfo_Load(files.debug.data(), uint32_t(files.debug.size())));
    const char* file = nullptr;
    int32_t first = 0;
    ASSERT_TRUE(Code_ErrorPlace_Find("Instance.rm_main.0", &file, &first));
    EXPECT_STREQ(file, "rooms/rm_main.txt");
    EXPECT_EQ(first, 4);

    // The map's first entry made to point past the end of the file.
    const uint8_t tag[4] = {'S', 'M', 'A', 'P'};
    auto at = std::search(files.debug.begin(), files.debug.end(), tag, tag + 4);
    ASSERT_NE(at, files.debug.end());
    const size_t entryRef = size_t(at - files.debug.begin()) + 8 + 4;
    const uint32_t past = uint32_t(files.debug.size()) + 64;
    std::memcpy(&files.debug[entryRef], &past, 4);
    DebugMap map;
    EXPECT_FALSE(map.Read(files.debug.data(), uint32_t(files.debug.size())));
    EXPECT_EQ(map.Count(), 0);
    EXPECT_TRUE(DebugInfo_Load(files.debug.data(), uint32_t(files.debug.size())));
    EXPECT_EQ(Script_State.error.places, nullptr);  // no place taken
    Code_RefsReset();
}

}  // namespace
