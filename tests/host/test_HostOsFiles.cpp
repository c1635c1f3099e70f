// Files written whole through a temporary file renamed over the target, and
// files opened for appending: what they accept, what they refuse, and that
// nothing is left beside the target.
#include "host/os/HostOs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class HostOsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qm_hostos_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    std::string Path(const std::string& name) const { return (root / name).string(); }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // The names in a folder, sorted.
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root;
};

TEST_F(HostOsFiles, ReplacingWritesTheWholeFileAndKeepsItsPermissions) {
    ASSERT_TRUE(HostOs_ReplaceFile(Path("new.bin").c_str(), "abc", 3));
    EXPECT_EQ(Read(root / "new.bin"), "abc");

    Write(root / "old.bin", "a longer old text");
    ASSERT_EQ(chmod(Path("old.bin").c_str(), 0640), 0);
    ASSERT_TRUE(HostOs_ReplaceFile(Path("old.bin").c_str(), "xy", 2));
    EXPECT_EQ(Read(root / "old.bin"), "xy");
    struct stat st;
    ASSERT_EQ(stat(Path("old.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    ASSERT_TRUE(HostOs_ReplaceFile(Path("old.bin").c_str(), nullptr, 0));
    EXPECT_EQ(Read(root / "old.bin"), "");
    EXPECT_EQ(Names(root), (std::vector<std::string>{"new.bin", "old.bin"})) << "no temporary file left";
}

TEST_F(HostOsFiles, AnAbandonedReplacementLeavesTheOldFile) {
    Write(root / "keep.txt", "old");
    HostOsReplacement r;
    ASSERT_TRUE(HostOs_BeginReplace(Path("keep.txt").c_str(), &r));
    ASSERT_TRUE(HostOs_WriteAll(r.fd, "half", 4));
    EXPECT_EQ(Read(root / "keep.txt"), "old") << "nothing shows before the commit";
    HostOs_AbandonReplace(&r);
    EXPECT_EQ(Read(root / "keep.txt"), "old");
    EXPECT_EQ(Names(root), std::vector<std::string>{"keep.txt"});
    EXPECT_FALSE(HostOs_CommitReplace(&r)) << "an abandoned replacement cannot be committed";
    EXPECT_EQ(Read(root / "keep.txt"), "old");
}

TEST_F(HostOsFiles, ALinkStaysAndTheFileItNamesIsReplaced) {
    fs::create_directory(root / "real");
    Write(root / "real" / "target.txt", "old");
    fs::create_symlink(root / "real" / "target.txt", root / "link.txt");
    ASSERT_TRUE(HostOs_ReplaceFile(Path("link.txt").c_str(), "new", 3));
    EXPECT_TRUE(fs::is_symlink(root / "link.txt"));
    EXPECT_EQ(Read(root / "real" / "target.txt"), "new");
    EXPECT_EQ(Names(root / "real"), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(Names(root), (std::vector<std::string>{"link.txt", "real"}));
}

TEST_F(HostOsFiles, ReplacingRefusesWhatIsNoRegularFile) {
    fs::create_directory(root / "folder");
    fs::create_symlink(root / "nowhere", root / "dangling");
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    for (const std::string name : {"folder", "dangling", "fifo", "missing/x.bin", ""}) {
        const std::string path = name.empty() ? "" : Path(name);
        EXPECT_FALSE(HostOs_ReplaceFile(path.c_str(), "x", 1)) << name;
    }
    EXPECT_FALSE(HostOs_ReplaceFile(nullptr, "x", 1));
    EXPECT_FALSE(HostOs_ReplaceFile(Path("data.bin").c_str(), nullptr, 1));
    EXPECT_EQ(Names(root), (std::vector<std::string>{"dangling", "fifo", "folder"}));
    EXPECT_TRUE(Names(root / "folder").empty());
}

TEST_F(HostOsFiles, AppendingAddsToTheEndAndRefusesFifosAndFolders) {
    Write(root / "log.txt", "one\n");
    for (const char* line : {"two\n", "three\n"}) {
        const int fd = HostOs_OpenForAppend(Path("log.txt").c_str());
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(HostOs_WriteAll(fd, line, strlen(line)));
        EXPECT_TRUE(HostOs_Close(fd));
    }
    EXPECT_EQ(Read(root / "log.txt"), "one\ntwo\nthree\n");

    const int made = HostOs_OpenForAppend(Path("made.txt").c_str());
    ASSERT_GE(made, 0);
    HostOs_Close(made);
    EXPECT_TRUE(fs::is_regular_file(root / "made.txt"));

    const int device = HostOs_OpenForAppend("/dev/null");
    EXPECT_GE(device, 0) << "a character device takes a log";
    HostOs_Close(device);

    // A FIFO without a reader must neither block nor be taken.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_directory(root / "folder");
    EXPECT_LT(HostOs_OpenForAppend(Path("fifo").c_str()), 0);
    EXPECT_LT(HostOs_OpenForAppend(Path("folder").c_str()), 0);
    EXPECT_LT(HostOs_OpenForAppend(""), 0);
}

}  // namespace
