// At-sign unpacking in a scratch game folder: names become folders, and
// nothing unsafe, hidden, read-only or already there is moved or replaced.
#include "app/Quillmere.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class AtFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = fs::current_path();
        m_root = fs::temp_directory_path() / ("qm_atfiles_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "work");
        fs::create_directories(m_root / "outside");
        fs::current_path(m_root / "work");
        Write(m_root / "work" / "game.win");
    }
    // Unpacks the folder of the game, named absolutely.
    void Unpack() { Quillmere_UnpackAtFiles((m_root / "work" / "game.win").c_str()); }
    void TearDown() override {
        fs::current_path(m_home);
        fs::remove_all(m_root);
    }
    static void Write(const fs::path& path, const std::string& text = "x") { std::ofstream(path) << text; }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path m_home, m_root;
};

TEST_F(AtFiles, PlainFilesMoveIntoTheFoldersTheirNamesSpell) {
    Write("a@b@c.txt", "abc");
    Write("gfx@button.png");
    Write("plain.txt");
    Unpack();
    EXPECT_EQ(Read("a/b/c.txt"), "abc");
    EXPECT_TRUE(fs::is_regular_file("gfx/button.png"));
    EXPECT_FALSE(fs::exists("a@b@c.txt"));
    EXPECT_TRUE(fs::exists("plain.txt"));
}

TEST_F(AtFiles, HiddenReadOnlyLinksAndFoldersStay) {
    Write(".a@b.txt");
    Write("ro@x.txt");
    chmod("ro@x.txt", 0444);
    Write(m_root / "outside" / "target");
    fs::create_symlink(m_root / "outside" / "target", "link@y.txt");
    fs::create_directory("dir@z");
    Unpack();
    EXPECT_TRUE(fs::exists(".a@b.txt"));
    EXPECT_TRUE(fs::exists("ro@x.txt"));
    EXPECT_TRUE(fs::is_symlink("link@y.txt"));
    EXPECT_TRUE(fs::is_directory("dir@z"));
    EXPECT_FALSE(fs::exists(".a") || fs::exists("ro") || fs::exists("link") || fs::exists("dir"));
}

TEST_F(AtFiles, UnsafeComponentsAreRefused) {
    const char* names[] = {"@x.txt", "x@", "a@@b", "a@.@b", "a@..@b", "..@x", ".@x", "a\\b@c"};
    for (const char* name : names) {
        Write(name);
        EXPECT_FALSE(Quillmere_MoveAtFile(name)) << name;
        EXPECT_TRUE(fs::exists(name)) << name;
    }
    EXPECT_FALSE(Quillmere_MoveAtFile("a/b@c"));
    EXPECT_FALSE(Quillmere_MoveAtFile("no_at_sign"));
    EXPECT_FALSE(Quillmere_MoveAtFile(nullptr));
    // Only the refused files are here: no folder was made for any of them.
    for (const auto& entry : fs::directory_iterator(".")) EXPECT_TRUE(entry.is_regular_file()) << entry.path();
}

TEST_F(AtFiles, AFolderLinkLeadingOutsideIsNotFollowed) {
    fs::create_directory_symlink(m_root / "outside", "out");
    Write("out@secret.txt");
    EXPECT_FALSE(Quillmere_MoveAtFile("out@secret.txt"));
    EXPECT_FALSE(fs::exists(m_root / "outside" / "secret.txt"));
    EXPECT_TRUE(fs::exists("out@secret.txt"));
}

TEST_F(AtFiles, AnExistingFileIsNotReplaced) {
    fs::create_directory("d");
    Write("d/f.txt", "old");
    Write("d@f.txt", "new");
    EXPECT_FALSE(Quillmere_MoveAtFile("d@f.txt"));
    EXPECT_EQ(Read("d/f.txt"), "old");
    EXPECT_EQ(Read("d@f.txt"), "new");
}

// Only the folder of a game that exists is unpacked, never the current
// one, and the game file stays where it is whatever its name.
TEST_F(AtFiles, OnlyTheFoundGamesFolderIsUnpacked) {
    Write("here@x.txt");
    fs::create_directories(m_root / "game");
    Write(m_root / "game" / "my@game.win");
    Write(m_root / "game" / "gfx@a.png", "a");
    Quillmere_UnpackAtFiles((m_root / "game" / "missing.win").c_str());
    Quillmere_UnpackAtFiles(nullptr);
    EXPECT_TRUE(fs::exists(m_root / "game" / "gfx@a.png"));
    Quillmere_UnpackAtFiles("../game/my@game.win");
    EXPECT_EQ(Read(m_root / "game" / "gfx" / "a.png"), "a");
    EXPECT_TRUE(fs::exists(m_root / "game" / "my@game.win"));
    EXPECT_FALSE(fs::exists(m_root / "game" / "my"));
    EXPECT_TRUE(fs::exists("here@x.txt"));
    EXPECT_FALSE(fs::exists("here"));
    // A game named without a folder is in the current one.
    Quillmere_UnpackAtFiles("game.win");
    EXPECT_TRUE(fs::exists("here/x.txt"));
}

}  // namespace
