// Path helpers, folder creation and deletion, and the temporary folder's
// lifecycle (including links that point outside and must survive).
#include "base/File.h"
#include "base/MemoryManager.h"
#include "host/os/HostOs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Called by nftw for each entry. RemoveAll asks for contents before their folder, so a folder is
// empty when its turn comes, and for links not to be followed, so only the link goes. A nonzero
// result ends the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Test folders are cleaned with nftw so a fault in the code under test cannot
// leave them behind.
void RemoveAll(const std::string& path) { nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// Takes ownership of a text from the path helpers: copies it and frees the original with the
// memory manager. Null is recorded as a failure but still gives an empty string, so the test can
// go on.
std::string Take(char* text) {
    EXPECT_NE(text, nullptr);
    std::string s = text ? text : "";
    MEM_FREE(text);
    return s;
}

// The stream is a temporary and closes at the end of the statement, so the text is in the file
// when the function returns.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// lstat looks at the entry itself, so a link to a folder does not count as a folder.
bool IsDir(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Also uses lstat, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/qm_file_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
    }
    void TearDown() override {
        // A test may have changed into the test folder, so the old working directory comes back
        // before that folder is removed.
        ASSERT_EQ(chdir(oldCwd.c_str()), 0);
        // If a test stopped halfway, this folder may still be read-only and its contents could not
        // be deleted. Usually it does not exist, so the result is ignored.
        chmod((dir + "/tree/locked").c_str(), 0700);
        RemoveAll(dir);
    }
    std::string dir;
    std::string oldCwd;
};

TEST(FilePathHelpers, SplitTextByTheGameRules) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* ext;
        const char* drive;
    };
    // The folder comes without its closing separator and the name keeps its extension. The
    // extension includes the point and starts at the last one, so "x.tar.gz" gives ".gz".
    const Case cases[] = {
        {"C:\\a\\b.txt", "C:\\a", "b.txt", ".txt", "C:"},
        {"b.txt", "", "b.txt", ".txt", ""},
        {"\\b.txt", "", "b.txt", ".txt", ""},
        {"a/b/c", "a/b", "c", "", ""},
        {"a/b\\c", "a/b", "c", "", ""},
        {"a\\b/c", "a", "b/c", "", ""},  // the last '\' wins over any '/'
        {"/b.txt", "", "b.txt", ".txt", ""},
        {"a.d/c", "a.d", "c", "", ""},  // a point in a folder is no extension
        {"x.tar.gz", "", "x.tar.gz", ".gz", ""},
        {"dir/", "dir", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Take(File_GetPath(c.path)), c.folder);
        EXPECT_EQ(Take(File_GetName(c.path)), c.name);
        EXPECT_EQ(Take(File_GetExt(c.path)), c.ext);
        EXPECT_EQ(Take(File_GetDrive(c.path)), c.drive);
    }
    // Missing input gives the empty text, never null.
    EXPECT_EQ(Take(File_GetPath(nullptr)), "");
    EXPECT_EQ(Take(File_GetName(nullptr)), "");
    EXPECT_EQ(Take(File_GetExt(nullptr)), "");
    EXPECT_EQ(Take(File_GetDrive(nullptr)), "");
}

TEST(FilePathHelpers, StripSlashRemovesOneTrailingSeparator) {
    // A lone separator is the root and stays. Only one is removed per call, so two at the end
    // become one.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\a\\", "C:\\a"}, {"\\", "\\"}, {"/", "/"}, {"a/", "a"}, {"a\\\\", "a\\"}, {"a", "a"}, {"", ""},
    };
    for (const auto& [in, out] : cases) {
        // The function edits the text in place, so each case works on its own copy.
        std::string text = in;
        EXPECT_STREQ(File_StripSlash(text.data()), out) << in;
    }
}

TEST_F(FileTest, CreateDirectoryMakesTheWholeChain) {
    std::string path = dir + "\\x\\y\\z\\";  // the separators games use
    EXPECT_TRUE(File_CreateDirectory(path.data()));
    EXPECT_TRUE(IsDir(dir + "/x/y/z"));
    std::string again = dir + "/x/y/z";
    EXPECT_TRUE(File_CreateDirectory(again.data()));  // already there

    // A short relative name is a folder like any other, not a drive.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::string shortName = "ab";
    EXPECT_TRUE(File_CreateDirectory(shortName.data()));
    EXPECT_TRUE(IsDir(dir + "/ab"));
    std::string drive = "C:";
    // A bare drive counts as already present: the call succeeds but must not make a folder named
    // "C:".
    EXPECT_TRUE(File_CreateDirectory(drive.data()));
    EXPECT_FALSE(Exists(dir + "/C:"));
}

TEST_F(FileTest, CreateDirectoryFailsWhereAFolderCannotBe) {
    WriteText(dir + "/file", "x");
    // A regular file stands where a parent folder would be needed, so the chain cannot be
    // completed.
    std::string underFile = dir + "/file/sub";
    EXPECT_FALSE(File_CreateDirectory(underFile.data()));
    std::string empty;
    EXPECT_FALSE(File_CreateDirectory(empty.data()));
    EXPECT_FALSE(File_CreateDirectory(nullptr));
    // Makes only the folders in front of the last separator; the final part is taken as a file
    // name and is not created.
    EXPECT_TRUE(File_CreatePath((dir + "\\p\\q\\file.txt").c_str()));
    EXPECT_TRUE(IsDir(dir + "/p/q"));
    EXPECT_FALSE(Exists(dir + "/p/q/file.txt"));
}

TEST_F(FileTest, ExistsTellsFilesFromFoldersAndSpecialFiles) {
    WriteText(dir + "/f.txt", "x");
    // A fifo has a name in the folder but is no regular file, and like /dev/null it must not be
    // reported as one.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    EXPECT_TRUE(File_Exists((dir + "\\f.txt").c_str()));
    EXPECT_FALSE(File_Exists(dir.c_str()));
    EXPECT_FALSE(File_Exists((dir + "/fifo").c_str()));
    EXPECT_FALSE(File_Exists("/dev/null"));
    EXPECT_FALSE(File_Exists((dir + "/missing").c_str()));
    EXPECT_FALSE(File_Exists(nullptr));
}

// The removal the temporary folder's deletion goes through.
TEST_F(FileTest, RemovingATreeRemovesLinksNotTheirTargets) {
    // Lies beside the tree and is reached from it only through links, so keep.txt shows whether
    // the removal followed one.
    std::string outside = dir + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    WriteText(outside + "/keep.txt", "keep");
    std::string tree = dir + "/tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0700), 0);
    WriteText(tree + "/sub/a.txt", "a");
    WriteText(tree + "/readonly.txt", "r");
    chmod((tree + "/readonly.txt").c_str(), 0400);
    ASSERT_EQ(mkdir((tree + "/locked").c_str(), 0700), 0);
    WriteText(tree + "/locked/in.txt", "i");
    chmod((tree + "/locked").c_str(), 0500);  // not writable: must be opened up first
    // One link leads to a folder and one, deeper down, to a file, so both kinds are met during the
    // walk.
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/linkdir").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (tree + "/sub/linkfile").c_str()), 0);

    EXPECT_TRUE(HostOs_RemoveTree(tree.c_str(), nullptr));
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(Exists(outside + "/keep.txt"));

    // A link to a folder is not a folder to delete.
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/link").c_str()), 0);
    // Given a link as its starting point, the removal refuses, and the target keeps its contents.
    EXPECT_FALSE(HostOs_RemoveTree((dir + "/link").c_str(), nullptr));
    EXPECT_TRUE(Exists(outside + "/keep.txt"));
    EXPECT_FALSE(HostOs_RemoveTree((dir + "/missing").c_str(), nullptr));
}

// Points the temporary folder's base at the test folder and puts the environment back afterwards.
// The variables belong to the whole process, so a change left behind would reach later tests.
class TempFolderTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        File_DeleteTemp();  // whatever an earlier test left
        for (const char* name : {"TMPDIR", "temp", "tmp"}) {
            const char* v = getenv(name);
            // An empty optional records that the variable was not set, which differs from being
            // set to empty text and is restored by unsetenv.
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("TMPDIR", dir.c_str(), 1);
    }
    void TearDown() override {
        // Runs while the test folder still exists; the base class removes that folder at the end.
        File_DeleteTemp();
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        FileTest::TearDown();
    }
    // Gives an empty string when there is no temporary folder, without the failure that Take would
    // record for null.
    std::string TempPath() {
        char* t = File_GetTempDirectory();
        return t ? Take(t) : std::string();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(TempFolderTest, LifecycleKeepsWhatLinksPointAt) {
    EXPECT_EQ(File_GetTempDirectory(), nullptr);
    File_InitTemp();
    std::string temp = TempPath();
    // rfind with position 0 can match only at the start, so this checks the prefix.
    ASSERT_EQ(temp.rfind(dir + "/qm_ttt_", 0), 0u) << temp;
    struct stat st;
    ASSERT_EQ(lstat(temp.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may enter, read or write the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    File_InitTemp();
    EXPECT_EQ(TempPath(), temp);  // made once

    std::string outside = dir + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    WriteText(outside + "/keep.txt", "keep");
    ASSERT_EQ(mkdir((temp + "/sub").c_str(), 0700), 0);
    WriteText(temp + "/sub/x.txt", "x");
    ASSERT_EQ(symlink(outside.c_str(), (temp + "/out").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (temp + "/sub/file").c_str()), 0);

    File_DeleteTemp();
    EXPECT_FALSE(Exists(temp));
    EXPECT_TRUE(Exists(outside + "/keep.txt"));
    EXPECT_EQ(File_GetTempDirectory(), nullptr);
}

TEST_F(TempFolderTest, OnlyTheFolderMadeIsDeleted) {
    File_InitTemp();
    std::string temp = TempPath();
    ASSERT_FALSE(temp.empty());
    // Something else now stands under the temporary folder's name.
    ASSERT_EQ(rename(temp.c_str(), (dir + "/moved").c_str()), 0);
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    WriteText(temp + "/other.txt", "o");
    File_DeleteTemp();
    EXPECT_TRUE(Exists(temp + "/other.txt"));

    // A link in its place is not followed either.
    File_InitTemp();
    std::string second = TempPath();
    ASSERT_EQ(rmdir(second.c_str()), 0);
    ASSERT_EQ(symlink(temp.c_str(), second.c_str()), 0);
    File_DeleteTemp();
    EXPECT_TRUE(Exists(temp + "/other.txt"));
}

TEST_F(TempFolderTest, BaseFolderFallsBackThroughTheEnvironment) {
    unsetenv("TMPDIR");
    std::string base = dir + "/base";
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    // With TMPDIR unset, the lower-case variable temp is the next candidate.
    setenv("temp", base.c_str(), 1);
    File_InitTemp();
    EXPECT_EQ(TempPath().rfind(base + "/qm_ttt_", 0), 0u);
    File_DeleteTemp();

    // A base that cannot hold the folder gives way to the next candidate.
    setenv("TMPDIR", (dir + "/missing").c_str(), 1);
    // TMPDIR now names a folder that does not exist, and temp still points at the base from above,
    // so the new folder must appear there again.
    File_InitTemp();
    EXPECT_EQ(TempPath().rfind(base + "/qm_ttt_", 0), 0u);
}

}  // namespace
