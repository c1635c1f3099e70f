// Files written whole through a temporary file renamed over the target, and
// files opened for appending: what they accept, what they refuse, and that
// nothing is left beside the target. Names reached beneath a folder without
// following links, and the leftovers of killed writers swept away.
#include "host/os/HostOs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Exercises file replacement, appending and folder-relative access against real files, each test
// in a fresh temporary folder that is removed afterwards. A test plants files, links or FIFOs
// under root, calls the HostOs functions, then reads the contents back and lists the folders, so
// that a stray temporary file shows up as an extra name. The derived fixture further down builds
// on the same folder and adds an area with links that lead out of it.
class HostOsFiles : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array, and
    // root can be set only after the call.
    void SetUp() override {
        char pattern[] = "/tmp/qm_hostos_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    // remove_all deletes symbolic links themselves and does not descend through them, so planted
    // links do no harm here.
    void TearDown() override { fs::remove_all(root); }

    // Returns a temporary string: its c_str() lasts only to the end of the full expression, so it
    // is passed straight into a call and not kept.
    std::string Path(const std::string& name) const { return (root / name).string(); }
    // A missing file reads as an empty string too, so a test that expects empty contents needs
    // Names to show that the file exists.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Truncates an existing file. The stream is a temporary that closes at the end of the
    // statement, so the text is on file before the next call looks at it.
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // The names in a folder, sorted.
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        // Lists one level only, dot files included, so hidden temporary files are seen as well.
        // The iterator's order is unspecified, hence the sort.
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
    // chmod ignores the umask, so the mode is exactly 0640 and the replacement has to carry it
    // over from the old file.
    ASSERT_EQ(chmod(Path("old.bin").c_str(), 0640), 0);
    // Two bytes over seventeen: any tail of the old text would show in the next check.
    ASSERT_TRUE(HostOs_ReplaceFile(Path("old.bin").c_str(), "xy", 2));
    EXPECT_EQ(Read(root / "old.bin"), "xy");
    struct stat st;
    ASSERT_EQ(stat(Path("old.bin").c_str(), &st), 0);
    // The mask removes the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A null pointer is accepted when the size is 0 and empties the file; with a size of 1 it is
    // refused, as a later test checks.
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
    // Abandoning must leave the struct in a state that a late commit recognises and refuses.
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
    // Both folders are listed, since a leftover could lie beside the real file or beside the link.
    EXPECT_EQ(Names(root / "real"), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(Names(root), (std::vector<std::string>{"link.txt", "real"}));
}

TEST_F(HostOsFiles, ReplacingRefusesWhatIsNoRegularFile) {
    fs::create_directory(root / "folder");
    fs::create_symlink(root / "nowhere", root / "dangling");
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    for (const std::string name : {"folder", "dangling", "fifo", "missing/x.bin", ""}) {
        // Path("") would give the root folder with a trailing slash, so the empty path is passed
        // as it is.
        const std::string path = name.empty() ? "" : Path(name);
        EXPECT_FALSE(HostOs_ReplaceFile(path.c_str(), "x", 1)) << name;
    }
    EXPECT_FALSE(HostOs_ReplaceFile(nullptr, "x", 1));
    EXPECT_FALSE(HostOs_ReplaceFile(Path("data.bin").c_str(), nullptr, 1));
    // Neither data.bin nor nowhere is listed: a refused call creates nothing, not even through the
    // dangling link.
    EXPECT_EQ(Names(root), (std::vector<std::string>{"dangling", "fifo", "folder"}));
    EXPECT_TRUE(Names(root / "folder").empty());
}

TEST_F(HostOsFiles, AppendingAddsToTheEndAndRefusesFifosAndFolders) {
    Write(root / "log.txt", "one\n");
    // Each line is written through a descriptor of its own, so every open has to keep the earlier
    // text and continue at its end.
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

// A save area with links planted in it: one folder link and one file link
// leading outside, one link to a file inside. Nothing outside may be read,
// written, moved or deleted through them.
class HostOsBeneath : public HostOsFiles {
protected:
    // GoogleTest calls only the most derived SetUp, so the base one is called by hand, and first,
    // because area is built from root.
    void SetUp() override {
        HostOsFiles::SetUp();
        area = root / "area";
        fs::create_directories(area / "sub");
        fs::create_directories(root / "outside");
        Write(root / "outside" / "victim.txt", "keep");
        Write(area / "sub" / "own.txt", "own");
        fs::create_directory_symlink(root / "outside", area / "out");
        fs::create_symlink(root / "outside" / "victim.txt", area / "secret.txt");
        fs::create_symlink(area / "sub" / "own.txt", area / "inner.txt");
    }
    // The caller owns the descriptor and closes it; a negative value means that the folder was
    // refused or not found.
    int Folder(const std::string& rest, bool make = false) {
        return HostOs_OpenFolderBeneath(area.c_str(), rest.c_str(), make);
    }
    fs::path area;
};

TEST_F(HostOsBeneath, FoldersAreReachedWithoutFollowingLinks) {
    // A trailing slash or a detour through sub must not get past the link check. Parent steps are
    // refused even where, as in "sub/..", they would end inside the area.
    for (const char* rest : {"out", "out/", "sub/../out", "..", "sub/..", "missing"}) {
        const int fd = Folder(rest);
        EXPECT_LT(fd, 0) << rest;
        if (fd >= 0) HostOs_Close(fd);
    }
    // An empty rest opens the area itself, and a single dot or a trailing slash is harmless.
    for (const char* rest : {"", "sub", "./sub/"}) {
        const int fd = Folder(rest);
        EXPECT_GE(fd, 0) << rest;
        HostOs_Close(fd);
    }
    // Making folders: the root with its parents, and those on the way; never
    // through a link.
    const std::string fresh = (root / "fresh" / "area").string();
    const int made = HostOs_OpenFolderBeneath(fresh.c_str(), "a/b", true);
    ASSERT_GE(made, 0);
    HostOs_Close(made);
    EXPECT_TRUE(fs::is_directory(root / "fresh" / "area" / "a" / "b"));
    EXPECT_LT(Folder("out/made", true), 0);
    // With make set, the refused call must not have left a folder behind the link either.
    EXPECT_EQ(Names(root / "outside"), std::vector<std::string>{"victim.txt"});
}

TEST_F(HostOsBeneath, ALinkAtTheNameIsNeverFollowed) {
    const int folder = Folder("");
    ASSERT_GE(folder, 0);
    // inner.txt points to a file inside the area and is refused just the same: what counts is that
    // the name is a link, not where it leads.
    for (const char* name : {"secret.txt", "inner.txt"}) {
        const HostOsAt at{folder, name};
        uint64_t size = 0;
        EXPECT_LT(HostOs_OpenRegularFileForReadAt(at, &size), 0) << name;
        EXPECT_LT(HostOs_CreateFileForWriteAt(at), 0) << name;
        EXPECT_LT(HostOs_OpenForAppendAt(at), 0) << name;
        EXPECT_LT(HostOs_OpenReadWriteAt(at, true), 0) << name;
        EXPECT_FALSE(HostOs_ReplaceFileAt(at, "x", 1)) << name;
        EXPECT_EQ(HostOs_GetFileKindAt(at, &size), HostOsFileKind::Other) << name;
        EXPECT_FALSE(HostOs_RenameFileAt({folder, "sub"}, at)) << name;
    }
    EXPECT_FALSE(HostOs_RenameFileAt({folder, "secret.txt"}, {folder, "moved.txt"})) << "only regular files move";
    // The name must stay within the folder; this one would land in root, beside the area.
    EXPECT_FALSE(HostOs_ReplaceFileAt({folder, "../escape.txt"}, "x", 1));
    // A delete removes the link itself, never what it names.
    EXPECT_TRUE(HostOs_DeleteFileAt({folder, "secret.txt"}));
    // symlink_status looks at the link itself, where a plain exists would follow it and report on
    // the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(area / "secret.txt")));
    EXPECT_EQ(Read(root / "outside" / "victim.txt"), "keep");
    EXPECT_EQ(Read(area / "sub" / "own.txt"), "own");

    // Real files inside work as by path.
    const int sub = Folder("sub");
    ASSERT_GE(sub, 0);
    ASSERT_TRUE(HostOs_ReplaceFileAt({sub, "new.txt"}, "abc", 3));
    uint64_t size = 0;
    const int fd = HostOs_OpenRegularFileForReadAt({sub, "new.txt"}, &size);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(size, 3u);
    HostOs_Close(fd);
    // Source and target have a folder descriptor each, so a file can move between folders:
    // sub/new.txt becomes top.txt in the area.
    EXPECT_TRUE(HostOs_RenameFileAt({sub, "new.txt"}, {folder, "top.txt"}));
    EXPECT_EQ(Read(area / "top.txt"), "abc");
    EXPECT_EQ(Names(area / "sub"), std::vector<std::string>{"own.txt"});
    HostOs_Close(sub);
    HostOs_Close(folder);
    EXPECT_EQ(Names(root / "outside"), std::vector<std::string>{"victim.txt"});
}

// The id of a process that has ended and been reaped.
long GonePid() {
    const pid_t child = fork();
    // _exit ends the child at once, without running the exit handlers or flushing the buffers it
    // inherited from the test program.
    if (child == 0) _exit(0);
    // Until it is waited for, an ended child keeps its process id as a zombie and could still pass
    // for a running writer.
    waitpid(child, nullptr, 0);
    return static_cast<long>(child);
}

TEST_F(HostOsBeneath, LeftoversOfEndedWritersAreSweptAway) {
    const long gone = GonePid();
    const std::string dead = ".quillmere-" + std::to_string(gone) + "-7.tmp";
    const std::string mine = ".quillmere-" + std::to_string(getpid()) + "-3.tmp";
    fs::create_directories(area / "sub" / "deeper");
    // The same dead writer's file is planted at the top of the area, two folders down, and
    // outside, where only the link "out" leads.
    for (const fs::path& folder : {area, area / "sub" / "deeper", root / "outside"}) Write(folder / dead, "half");
    Write(area / mine, "being written");
    // Not of the form: left alone whoever made them.
    const std::string others[] = {".quillmere-" + std::to_string(gone) + "-.tmp",
                                  ".quillmere-" + std::to_string(gone) + "-7.tmp.bak", "notes.tmp"};
    for (const std::string& other : others) Write(area / other, "x");
    fs::create_directory(area / (dead + ".d"));

    // Counts the removed files: the one in the area and the one in sub/deeper.
    EXPECT_EQ(HostOs_RemoveStaleReplacements(area.c_str()), 2);
    EXPECT_FALSE(fs::exists(area / dead));
    EXPECT_FALSE(fs::exists(area / "sub" / "deeper" / dead));
    EXPECT_TRUE(fs::exists(area / mine)) << "this process still runs";
    EXPECT_TRUE(fs::exists(root / "outside" / dead)) << "the folder link was followed";
    EXPECT_TRUE(fs::is_directory(area / (dead + ".d")));
    for (const std::string& other : others) EXPECT_TRUE(fs::exists(area / other)) << other;
    // A folder that does not exist has nothing to sweep and gives 0, not an error value.
    EXPECT_EQ(HostOs_RemoveStaleReplacements((root / "nowhere").c_str()), 0);
}

}  // namespace
