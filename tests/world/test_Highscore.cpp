// The highscore table: insertion order and its edge cases, the exact bytes
// of "hiscore.dat", and reading damaged or short files.
#include "base/Paths.h"
#include "world/Run_Score.h"

#include "support/EngineFixture.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Table = std::vector<std::pair<std::string, int32_t>>;

class Highscore : public EngineFixture {
protected:
    // The table is kept in a save area of the test's own.
    void Configure(QuillmereSettings& settings) override {
        root = std::filesystem::temp_directory_path() / ("qm_highscore_" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        settings.saveDirectory = root.string();
    }
    void TearDown() override {
        // The table is saved on the way down, into the folder about to go.
        EngineFixture::TearDown();
        std::filesystem::remove_all(root);
    }
    static Table Snapshot() {
        Table t;
        for (int32_t p = 1; p <= kScoreEntries; ++p) {
            const char* name = Run_Score_Name(p);
            t.emplace_back(name ? name : "(none)", Run_Score_Value(p));
        }
        return t;
    }
    static Table Nobodies(Table head) {
        while (head.size() < size_t(kScoreEntries)) head.emplace_back("<nobody>", 0);
        return head;
    }
    std::string FileBytes() const {
        std::ifstream f(root / "hiscore.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void WriteBytes(const std::string& bytes) const {
        std::ofstream(root / "hiscore.dat", std::ios::binary) << bytes;
    }
    std::filesystem::path root;
};

std::string Le32(int32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k) s[k] = char(uint32_t(v) >> (8 * k));
    return s;
}

std::string Entry(const std::string& name, int32_t score) { return Le32(int32_t(name.size())) + name + Le32(score); }

// A file of the given entries, the end offset the true size unless given.
std::string File(const std::vector<std::string>& entries, int32_t end = -1) {
    std::string body;
    for (const auto& e : entries) body += e;
    return "HISC" + Le32(end >= 0 ? end : int32_t(8 + body.size())) + body;
}

TEST_F(Highscore, FreshTableAndInsertionOrder) {
    EXPECT_EQ(Snapshot(), Nobodies({}));
    Run_Score_Add("A", 0);  // no score is below 0
    EXPECT_EQ(Snapshot(), Nobodies({}));
    EXPECT_FALSE(World_State.score.changed);
    // Equal scores stay above the newcomer.
    Run_Score_Add("first", 50);
    Run_Score_Add("top", 70);
    Run_Score_Add("second", 50);
    Run_Score_Add(nullptr, 60);
    EXPECT_EQ(Snapshot(), Nobodies({{"top", 70}, {"(none)", 60}, {"first", 50}, {"second", 50}}));
    EXPECT_TRUE(World_State.score.changed);
    // Negative scores rank below the nobody entries' 0.
    Run_Score_Add("neg", -5);
    EXPECT_EQ(Snapshot()[4], (std::pair<std::string, int32_t>{"<nobody>", 0}));
    // Outside 1..10 nothing is named.
    EXPECT_EQ(Run_Score_Name(0), nullptr);
    EXPECT_EQ(Run_Score_Value(11), 0);
}

TEST_F(Highscore, FullTablePushesOutTheLowestAndIgnoresTies) {
    for (int32_t s = 10; s >= 1; --s) Run_Score_Add(("p" + std::to_string(s)).c_str(), s * 10);
    EXPECT_EQ(Snapshot().back(), (std::pair<std::string, int32_t>{"p1", 10}));
    Run_Score_Add("tie", 10);  // equal to the lowest: not in
    EXPECT_EQ(Snapshot().back().first, "p1");
    Run_Score_Add("new", 15);
    const Table t = Snapshot();
    EXPECT_EQ(t[8], (std::pair<std::string, int32_t>{"p2", 20}));
    EXPECT_EQ(t[9], (std::pair<std::string, int32_t>{"new", 15}));
    Run_Score_Add("best", 1000);
    EXPECT_EQ(Snapshot().front().first, "best");
    EXPECT_EQ(Snapshot().back().first, "p2");
    // Clearing uses the nobody text as it stands.
    Run_Score_SetNobody("-");
    Run_Score_Clear();
    EXPECT_EQ(Snapshot(), Table(10, {"-", 0}));
}

TEST_F(Highscore, FileBytesAreExactAndReadBack) {
    Run_Score_Add("Ann", 10);
    Run_Score_Add(nullptr, 7);
    Run_Score_Add("Bob", -3);
    ASSERT_TRUE(World_State.score.changed);
    Run_Score_Save();
    EXPECT_FALSE(World_State.score.changed);
    std::vector<std::string> entries = {Entry("Ann", 10), Entry("", 7)};
    for (int k = 0; k < 8; ++k) entries.push_back(Entry("<nobody>", 0));
    const std::string expected = File(entries);
    EXPECT_EQ(FileBytes(), expected);
    // The head spelled out: size 155, "Ann" 10, a nameless 7.
    const std::string head("HISC\x9b\0\0\0\x03\0\0\0Ann\x0a\0\0\0\0\0\0\0\x07\0\0\0", 27);
    EXPECT_EQ(FileBytes().substr(0, head.size()), head);
    EXPECT_EQ(FileBytes().size(), 155u);
    // Read back into a cleared table: the same ten entries, no name kept as none.
    const Table saved = Snapshot();
    Run_Score_SetNobody("x");
    Run_Score_Clear();
    Run_Score_Load();
    EXPECT_EQ(Snapshot(), saved);
}

TEST_F(Highscore, SavedOnlyWhenChanged) {
    Run_Score_Save();
    EXPECT_FALSE(std::filesystem::exists(root / "hiscore.dat"));
    Run_Score_Add("A", 1);
    Run_Score_Save();
    ASSERT_TRUE(std::filesystem::exists(root / "hiscore.dat"));
    std::filesystem::remove(root / "hiscore.dat");
    Run_Score_Save();  // written already: nothing changed since
    EXPECT_FALSE(std::filesystem::exists(root / "hiscore.dat"));
}

// A save cut short keeps the old file and says so; the table is written at
// the next chance.
TEST_F(Highscore, AFailedSaveKeepsTheOldFile) {
    Run_Score_Add("A", 1);
    Run_Score_Save();
    const std::string before = FileBytes();
    ASSERT_FALSE(before.empty());
    std::string console;
    static std::string* sink;
    sink = &console;
    Console_SetStdoutHook([](const char* text) { *sink += text; });
    Run_Score_Add(std::string(200, 'B').c_str(), 2);
    {
        CFileSizeLimit limit(before.size() + 16);
        ASSERT_TRUE(limit.Active());
        Run_Score_Save();
    }
    EXPECT_EQ(FileBytes(), before);
    EXPECT_NE(console.find("WARNING: the highscore table could not be written"), std::string::npos) << console;
    Run_Score_Save();
    EXPECT_NE(FileBytes(), before);
    Console_SetStdoutHook([](const char*) {});
}

TEST_F(Highscore, DamagedFilesKeepWhatTheyCannotGive) {
    const std::string a = Entry("A", 9), b = Entry("B", 8), c = Entry("C", 7);
    const Table before = Nobodies({});
    struct Case {
        const char* what;
        std::string bytes;
        Table expected;
    };
    std::vector<Case> cases = {
        {"third length 300", File({a, b, Le32(300) + std::string(300, 'z') + Le32(1), c}),
         Nobodies({{"A", 9}, {"B", 8}})},
        {"negative length", File({a, Le32(-4) + Le32(1)}), Nobodies({{"A", 9}})},
        {"end offset past the file", File({a, b}, 1000), before},
        {"wrong magic", "HISX" + File({a}).substr(4), before},
        {"shorter than its header", "HIS", before},
        {"empty", "", before},
        {"name cut short", File({a, Le32(5) + "BB"}), Nobodies({{"A", 9}})},
        {"score cut short", File({a, Le32(1) + "B" + "\x01\x02"}), Nobodies({{"A", 9}})},
        {"length cut short", File({a}) + "\x01\x00", Nobodies({{"A", 9}})},
        {"name with a 0 byte kept up to it", File({Entry(std::string("N\0M", 3), 4)}), Nobodies({{"N", 4}})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Run_Score_Clear();
        WriteBytes(k.bytes);
        Run_Score_Load();
        EXPECT_EQ(Snapshot(), k.expected);
    }
    // A missing file reads nothing.
    std::filesystem::remove(root / "hiscore.dat");
    Run_Score_Add("keep", 5);
    Run_Score_Load();
    EXPECT_EQ(Snapshot().front().first, "keep");
}

TEST_F(Highscore, OverlongNameIsCutSoLaterEntriesSurviveAReload) {
    const std::string longName = std::string(255, 'a') + "\xC3\xA9" + "tail";  // é straddles byte 256
    Run_Score_Add(longName.c_str(), 20);
    Run_Score_Add("after", 10);
    Run_Score_Save();
    Run_Score_Clear();
    Run_Score_Load();
    EXPECT_EQ(Snapshot()[0], (std::pair<std::string, int32_t>{std::string(255, 'a'), 20}));
    EXPECT_EQ(Snapshot()[1], (std::pair<std::string, int32_t>{"after", 10}));
}

}  // namespace
