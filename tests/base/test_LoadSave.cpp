// File-name mapping into the game folder and the save area, the roots it
// works from, whole-file access and MEM_FILE.
#include "base/Console.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"
#include "base/SaveArea.h"
#include "support/FileSizeLimit.h"
#include "support/StderrCapture.h"
#include "support/TestBase.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <ftw.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Called by nftw for each entry. remove takes files and empty folders alike, and a result other
// than zero ends the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
// FTW_DEPTH visits the contents before their folder, which is then empty and can be removed.
// FTW_PHYS does not follow links, so a link planted by a test goes and its target stays.
void RemoveAll(const std::string& path) { nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// The unnamed stream closes at the end of the statement, so the bytes are in the file when this
// returns. It makes no folders.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The buffer is filled with 'x' so that an empty result can only come from the mapping writing a
// terminator, which is how it refuses a name. The capacity handed on is the true size of the
// buffer.
std::string MapRead(const std::string& name, size_t capacity = 2048) {
    std::vector<char> buf(capacity, 'x');
    LoadSave_GameFolderPath(buf.data(), capacity, name.c_str());
    return buf.data();
}

// The same as MapRead for the save area, so that a row can compare how both mappings treat one
// name.
std::string MapWrite(const std::string& name, size_t capacity = 2048) {
    std::vector<char> buf(capacity, 'x');
    LoadSave_SaveAreaPath(buf.data(), capacity, name.c_str());
    return buf.data();
}

// Remembers the named environment variables and puts them back on destruction, which also happens
// when a failed ASSERT leaves the test early.
class EnvGuard {
public:
    explicit EnvGuard(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            // getenv points into the environment itself, which later setenv calls may change, so
            // the text is copied. A variable that was not set is kept as nullopt, apart from one
            // set to an empty string, and is unset again at the end.
            const char* v = getenv(n);
            saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvGuard() {
        for (auto& [n, v] : saved_) {
            if (v)
                setenv(n.c_str(), v->c_str(), 1);
            else
                unsetenv(n.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A game folder and a save area side by side in a fresh folder, with the
// current directory in the game folder.
class LoadSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qm_loadsave_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char real[PATH_MAX];
        // Links in the temporary path are resolved here, because the tests compare whole path
        // strings and the same folder could otherwise be spelt in two ways.
        ASSERT_NE(realpath(tmpl, real), nullptr);
        root = real;
        game = root + "/game";
        save = root + "/save";
        ASSERT_EQ(mkdir(game.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(save.c_str(), 0700), 0);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        // The process stands in the game folder before the base restarts, so plain relative names
        // start from there.
        ASSERT_EQ(chdir(game.c_str()), 0);
        Test_RestartBaseIn(game.c_str(), save.c_str());
    }
    // The old current folder is restored before the tree is deleted. Otherwise the process would
    // stand in a removed folder and getcwd in the next SetUp would fail.
    void TearDown() override {
        // The roots and the dialog lists go with the base after the test.
        ASSERT_EQ(chdir(oldCwd.c_str()), 0);
        RemoveAll(root);
    }
    std::string root, game, save, oldCwd;
};

// SetUp passes both roots without a final slash, so the slash seen here is added by the base.
TEST_F(LoadSaveTest, RootsEndInTheSeparator) {
    EXPECT_EQ(std::string(Quillmere_GetGameDirectory()), game + "/");
    EXPECT_EQ(std::string(Quillmere_GetSaveDirectory()), save + "/");
}

TEST_F(LoadSaveTest, NamesMapIntoTheirRootOrAreRefused) {
    struct Case {
        std::string name;
        std::string read;   // "" refused
        std::string write;
    };
    // A relative name is first resolved against the game folder, then placed in the root that is
    // asked for. "../game/a.txt" resolves to a.txt in the game folder, so a write goes to a.txt in
    // the save area. The reverse does not hold: a full path into the save area is refused for a
    // game folder read.
    const Case cases[] = {
        {"sub\\a.txt", game + "/sub/a.txt", save + "/sub/a.txt"},
        {"sub/./b/../a.txt", game + "/sub/a.txt", save + "/sub/a.txt"},
        {"..\\outside.txt", "", ""},
        {"sub/../../outside.txt", "", ""},
        {"../game/a.txt", game + "/a.txt", save + "/a.txt"},  // comes back inside
        {"/etc/passwd", "", ""},
        {game + "\\x.txt", game + "/x.txt", save + "/x.txt"},
        {save + "/y.txt", "", save + "/y.txt"},
        {root + "/gamex/z.txt", "", ""},  // shares a prefix, not a folder
        {root + "/savex/z.txt", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MapRead(c.name), c.read);
        EXPECT_EQ(MapWrite(c.name), c.write);
        // An already mapped path maps to itself.
        if (!c.read.empty()) {
            EXPECT_EQ(MapRead(c.read), c.read);
        }
        if (!c.write.empty()) {
            EXPECT_EQ(MapWrite(c.write), c.write);
        }
    }
}

TEST_F(LoadSaveTest, DrivesAreDropped) {
    EXPECT_EQ(MapRead("C:a.txt"), game + "/a.txt");
    // Once "d:" is gone the rest is an ordinary relative name.
    EXPECT_EQ(MapWrite("d:sub\\a.txt"), save + "/sub/a.txt");
    // Without its drive this is the full path /Windows/win.ini, which lies in neither root and is
    // refused both ways.
    EXPECT_EQ(MapRead("C:\\Windows\\win.ini"), "");
    EXPECT_EQ(MapWrite("C:\\Windows\\win.ini"), "");
    EXPECT_EQ(MapWrite("C:" + save + "\\y.txt"), save + "/y.txt");
    // Only a letter and a colon make a drive.
    EXPECT_EQ(MapRead("1:a.txt"), game + "/1:a.txt");
}

TEST_F(LoadSaveTest, FullPathsInsideTheRootsMapFromAnywhere) {
    std::string other = root + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    // The process now stands in a folder that is neither root, so full paths have to be judged by
    // the roots and not by where the process is.
    ASSERT_EQ(chdir(other.c_str()), 0);
    EXPECT_EQ(MapRead(game + "/x.txt"), game + "/x.txt");
    EXPECT_EQ(MapWrite(save + "/x.txt"), save + "/x.txt");
    EXPECT_EQ(MapRead("rel.txt"), game + "/rel.txt");  // relative to the current folder
    LoadSave_SetWorkingDirectory(game.c_str());
    // A full path into the game folder is turned into the same relative place in the save area,
    // also after the working directory has been set by hand.
    EXPECT_EQ(MapWrite(game + "\\w.txt"), save + "/w.txt");
    EXPECT_EQ(MapRead(root + "/elsewhere.txt"), "");
}

TEST_F(LoadSaveTest, DialogChoicesOpenOnlyTheExactFileForTheirKind) {
    // The file lies beside both roots, so nothing but a dialog entry can open it. It need not
    // exist, as only the mapping is tested.
    const std::string chosen = root + "/outside.txt";
    EXPECT_EQ(MapRead("../outside.txt"), "");
    LoadSave_AddOpenDialogFile((root + "/OUTSIDE.txt").c_str());  // case differs: no match
    EXPECT_EQ(MapRead("../outside.txt"), "");
    // Entries are compared after their separators are unified, so a choice given with a backslash
    // matches the name with slashes. From here on reading is allowed, both by relative name and by
    // full path.
    LoadSave_AddOpenDialogFile((root + "\\outside.txt").c_str());
    EXPECT_EQ(MapRead("../outside.txt"), chosen);
    EXPECT_EQ(MapRead(chosen), chosen);
    EXPECT_EQ(MapWrite("../outside.txt"), "");  // an open dialog gives no right to write
    LoadSave_AddSaveDialogFile(chosen.c_str());
    EXPECT_EQ(MapWrite("..\\outside.txt"), chosen);
    // The entry covers one file and not its folder, so a neighbour stays refused.
    EXPECT_EQ(MapRead("../other.txt"), "");
}

TEST_F(LoadSaveTest, OverlongResultsAreRefusedNotCut) {
    std::string name = "sub/a.txt";
    // Counts the folder, the separator, the name and the terminator. For "sub/a.txt" that is the
    // folder's length plus 11; with one byte less the result is empty, since a cut path could name
    // a different file.
    size_t fits = game.size() + 1 + name.size() + 1;
    EXPECT_EQ(MapRead(name, fits), game + "/" + name);
    EXPECT_EQ(MapRead(name, fits - 1), "");
    EXPECT_EQ(MapWrite(name, 8), "");
    EXPECT_EQ(MapRead(std::string(5000, 'a')), "");
    LoadSave_GameFolderPath(nullptr, 10, "a");  // no buffer: nothing written
    char one[1] = {'x'};
    // With a capacity of zero there is no room even for a terminator, so the byte must stay as it
    // was.
    LoadSave_SaveAreaPath(one, 0, "a");
    EXPECT_EQ(one[0], 'x');
    char buf[64] = "junk";
    // A null name is refused like a bad one: the old contents are replaced by an empty string.
    LoadSave_GameFolderPath(buf, sizeof buf, nullptr);
    EXPECT_STREQ(buf, "");
}

TEST_F(LoadSaveTest, GameFilesAreFoundIgnoringLetterCase) {
    ASSERT_EQ(mkdir((game + "/Data").c_str(), 0700), 0);
    WriteBytes(game + "/Data/Level1.TXT", "level");
    // These two names differ only in case, so the test needs a file system that keeps them apart.
    WriteBytes(game + "/a.txt", "lower");
    WriteBytes(game + "/A.txt", "upper");
    EXPECT_EQ(MapRead("data\\level1.txt"), game + "/Data/Level1.TXT");
    EXPECT_EQ(MapRead("A.txt"), game + "/A.txt");  // the exact name first
    // When the file is not found, the name comes back as it was given: "data" is not changed to
    // "Data", although that folder exists.
    EXPECT_EQ(MapRead("data/missing.txt"), game + "/data/missing.txt");
    uint32_t size = 0;
    // The read goes through the same search, so it finds Data/Level1.TXT under a spelling that
    // matches neither part.
    void* data = LoadSave_ReadFromGameFolder("DATA/level1.txt", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "level");
    MEM_FREE(data);
    // Writes keep the name as given.
    EXPECT_EQ(MapWrite("data/level1.txt"), save + "/data/level1.txt");
}

TEST_F(LoadSaveTest, ReadFileLoadsRegularFilesOnly) {
    WriteBytes(game + "/empty", "");
    WriteBytes(game + "/text", "abc");
    ASSERT_EQ(symlink((game + "/text").c_str(), (game + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((game + "/fifo").c_str(), 0600), 0);

    // Starts at a value that no file here has, so the zero below must have been stored by the
    // call.
    uint32_t size = 99;
    auto* empty = static_cast<uint8_t*>(LoadSave_ReadFile((game + "/empty").c_str(), &size));
    // An empty file gives a block and not null, which is how a caller tells it from a failed read.
    // The block has at least one byte, holding the terminator.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_GE(MemoryManager::GetSize(empty), 1u);
    EXPECT_EQ(empty[0], 0);
    MEM_FREE(empty);

    // The function itself accepts backslashes, and a link is followed to the regular file it
    // points to.
    auto* text = static_cast<char*>(LoadSave_ReadFile((game + "\\link").c_str(), &size));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_STREQ(text, "abc");  // a zero follows the data
    MEM_FREE(text);

    // A FIFO must be refused, not waited on. Unless the read is over once
    // its tries run out, a watcher opens the FIFO's other end: that only
    // succeeds while a reader waits in it, so the fault fails the test,
    // never hangs it.
    const std::string fifo = game + "/fifo";
    // Atomic because the watcher polls it while this thread is still inside the read.
    std::atomic<bool> readDone{false};
    bool readerWasWaiting = false;
    std::thread watcher([&] {
        if (test_support::WaitFor([&] { return readDone.load(); })) return;
        // Opening a FIFO for writing without blocking fails when nobody is reading. If it
        // succeeds, a reader was waiting, and the open also lets that reader go on.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        readerWasWaiting = fd >= 0;
        if (fd >= 0) close(fd);
    });
    EXPECT_EQ(LoadSave_ReadFile(fifo.c_str(), &size), nullptr);
    readDone = true;
    // The join must come before the check: readerWasWaiting is a plain bool written by the
    // watcher, and only the join makes it ready to read here.
    watcher.join();
    EXPECT_FALSE(readerWasWaiting);

    // A folder, a device, a missing file and an empty name all give null and a size of zero, so a
    // caller never sees the size of an earlier read.
    for (const std::string& bad : {game, std::string("/dev/null"), game + "/none", std::string()}) {
        SCOPED_TRACE(bad);
        size = 99;
        EXPECT_EQ(LoadSave_ReadFile(bad.c_str(), &size), nullptr);
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(LoadSave_ReadFile(nullptr, &size), nullptr);
}

TEST_F(LoadSaveTest, LargeFilesReadWholeWithTheirTerminator) {
    // Large files take the uncleared large-page path: every byte must still
    // come from the file and the terminator must be there.
    std::string bytes(5u << 20, '\0');
    // The letters repeat every 23 bytes, which does not divide a page size. A block of 4096 bytes
    // put in the wrong place by one would be off by 2 letters, as 4096 is 178 times 23 plus 2, and
    // the comparison would show it.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 23);
    WriteBytes(game + "/big", bytes);
    uint32_t size = 0;
    auto* data = static_cast<char*>(LoadSave_ReadFile((game + "/big").c_str(), &size));
    ASSERT_NE(data, nullptr);
    // Must hold before the comparison below, which would otherwise run past a shorter block.
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(memcmp(data, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(data[size], 0);
    MEM_FREE(data);
}

TEST_F(LoadSaveTest, ExistenceFollowsTheMapping) {
    WriteBytes(game + "/g.txt", "12345");
    WriteBytes(save + "/s.txt", "12");
    ASSERT_EQ(mkdir((game + "/folder").c_str(), 0700), 0);
    WriteBytes(root + "/outside.txt", "x");
    // A size of -1 means that no file is to be found there. The checks use only the sign, so the
    // sizes just describe the planted files.
    struct Case {
        const char* name;
        int32_t gameSize;
        int32_t saveSize;
    };
    // A folder does not count as an existing file, and a name that the mapping refuses counts as
    // absent even though the file is really there.
    const Case cases[] = {
        {"g.txt", 5, -1}, {"s.txt", -1, 2}, {"folder", -1, -1}, {"../outside.txt", -1, -1}, {"none", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadSave_ExistsInGameFolder(c.name), c.gameSize >= 0);
        EXPECT_EQ(LoadSave_ExistsInSaveArea(c.name), c.saveSize >= 0);
    }
}

TEST_F(LoadSaveTest, WritesLandInTheSaveAreaWithTheirFolders) {
    // Neither a nor a/b exists, so the write has to make both folders before the file.
    EXPECT_TRUE(LoadSave_WriteToSaveArea("a\\b\\c.txt", "hello", 5));
    EXPECT_EQ(ReadBytes(save + "/a/b/c.txt"), "hello");
    // Shorter than the first text on purpose: written over the old bytes without cutting, the file
    // would read "hillo".
    EXPECT_TRUE(LoadSave_WriteToSaveArea("a/b/c.txt", "hi", 2));  // truncates
    EXPECT_EQ(ReadBytes(save + "/a/b/c.txt"), "hi");
    uint32_t size = 0;
    void* back = LoadSave_ReadFromSaveArea("a/b/c.txt", &size);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(size, 2u);
    MEM_FREE(back);

    EXPECT_FALSE(LoadSave_WriteToSaveArea("../escape.txt", "x", 1));
    EXPECT_FALSE(std::ifstream(root + "/escape.txt").good());
    EXPECT_FALSE(LoadSave_WriteToSaveArea("a/b", "x", 1));  // a folder stands there
    // Null data is refused when a size is given, but with size zero it is a valid way to make an
    // empty file, as the next call shows.
    EXPECT_FALSE(LoadSave_WriteToSaveArea("n.txt", nullptr, 3));
    EXPECT_TRUE(LoadSave_WriteToSaveArea("zero.txt", nullptr, 0));
    EXPECT_EQ(ReadBytes(save + "/zero.txt"), "");
    EXPECT_TRUE(LoadSave_ExistsInSaveArea("zero.txt"));
}

// A game's first run: the save area and its folders do not exist yet.
TEST_F(LoadSaveTest, WritesMakeTheSaveAreaOnTheFirstRun) {
    const std::string fresh = root + "/first/run";
    // Not even the parent of the new save area exists, so the writes below have several levels of
    // folders to make.
    Test_RestartBaseIn(game, fresh);
    const std::string path = MapWrite("models\\ship.d3d");
    // The mapping only builds the path and works before the folder exists. The folders appear with
    // the first write.
    ASSERT_EQ(path, fresh + "/models/ship.d3d");
    EXPECT_TRUE(LoadSave_WriteFileRaw(path.c_str(), "model", 5));
    EXPECT_EQ(ReadBytes(path), "model");
    // Opening for append makes the missing folder too. The descriptor belongs to the caller, who
    // closes it.
    const int fd = LoadSave_OpenFile(MapWrite("logs/a.txt").c_str(), LoadSaveOpen::Append);
    EXPECT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(std::filesystem::is_regular_file(fresh + "/logs/a.txt"));
}

std::string g_console;
void Capture(const char* text) { g_console += text; }

// A write the system cuts short (here: past the file size limit) fails, says
// so on the console and leaves the earlier file whole, with nothing left
// beside it.
TEST_F(LoadSaveTest, AFailedWriteKeepsTheOldFile) {
    ASSERT_TRUE(LoadSave_WriteToSaveArea("slot.sav", "old contents", 12));
    const std::string big(64 * 1024, 'n');
    g_console.clear();
    Console_SetStdoutHook(Capture);
    {
        CFileSizeLimit limit(4096);
        // Without a working limit the writes below would succeed, so there would be no point in
        // going on.
        ASSERT_TRUE(limit.Active());
        // The same failure is tried through the mapped name and through the ready path. Both end
        // in the same writer, so the console gets the same line twice.
        EXPECT_FALSE(LoadSave_WriteToSaveArea("slot.sav", big.data(), uint32_t(big.size())));
        EXPECT_FALSE(LoadSave_WriteFileRaw((save + "/slot.sav").c_str(), big.data(), uint32_t(big.size())));
    }
    const std::string line = "_WriteFile: cannot write " + save + "/slot.sav: File too large\n";
    EXPECT_EQ(g_console, line + line);
    EXPECT_EQ(ReadBytes(save + "/slot.sav"), "old contents");
    // Lists the whole save area, so that a half-written file left under another name would also be
    // noticed.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(save)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"slot.sav"});
    // The limit ended with its block, so the same data now replaces the old contents in full.
    ASSERT_TRUE(LoadSave_WriteToSaveArea("slot.sav", big.data(), uint32_t(big.size())));
    EXPECT_EQ(ReadBytes(save + "/slot.sav"), big);
}

TEST(Paths, SaveAreaFollowsTheXdgFolders) {
    EnvGuard env({"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"});
    setenv("HOME", "/nonexistent/home", 1);
    setenv("XDG_DATA_HOME", "/x/data", 1);
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    // Each row sets the variable, the roaming flag and then the name. The last row reads the
    // config folder although the data folder is set, because roaming picks the other variable.
    struct Case {
        const char* dataHome;  // null: unset
        bool roaming;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/data", false, "/x/data/quillmere/My Game_2/"},
        {nullptr, false, "/nonexistent/home/.local/share/quillmere/My Game_2/"},
        {"relative/data", false, "/nonexistent/home/.local/share/quillmere/My Game_2/"},  // not absolute: ignored
        {"/x/data", true, "/x/config/quillmere/My Game_2/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        if (c.dataHome)
            setenv("XDG_DATA_HOME", c.dataHome, 1);
        else
            unsetenv("XDG_DATA_HOME");
        // Set before the name, since it is the new name that makes the save folder be worked out
        // again. The slash in "My Game/2" becomes an underscore, so the game keeps a single
        // folder.
        Quillmere_SetRoamingSaveArea(c.roaming);
        Quillmere_SetGameName("My Game/2");  // a new name recomputes the folder
        ASSERT_NE(Quillmere_GetSaveDirectory(), nullptr);
        EXPECT_STREQ(Quillmere_GetSaveDirectory(), c.expected);
    }
    // Puts the shared settings back. Without a game name there is no save folder, and the getter
    // gives null.
    Quillmere_SetRoamingSaveArea(false);
    Quillmere_SetGameName(nullptr);
    EXPECT_EQ(Quillmere_GetSaveDirectory(), nullptr);
}

// An earlier version kept the save area straight in the XDG folder. Its
// saves move into the engine's own folder once, and only from a folder that
// is plainly the game's.
class SaveAreaMove : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qm_savemove_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        s_console.clear();
        Console_SetStdoutHook([](const char* text) { s_console += text; });
    }
    void TearDown() override { RemoveAll(root); }
    // Unlike the helpers above it makes the missing parent folders, so a test can plant a nested
    // save in one call.
    void Put(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
        WriteBytes(root + "/" + path, text);
    }
    std::string Get(const std::string& path) { return ReadBytes(root + "/" + path); }
    // Looks at the entry itself without following links, so a link whose target is gone still
    // counts as present.
    bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(root + "/" + path)); }
    // Plays the start of a game. The flag and the name must be set first, as they decide which old
    // folder is looked at and where its saves go.
    void Start(const char* name, bool roaming = false) {
        Quillmere_SetRoamingSaveArea(roaming);
        Quillmere_SetGameName(name);
        SaveArea_MoveOld();
    }
    // Saves the variables when the fixture is built, before SetUp changes them, and restores them
    // when it is destroyed, after TearDown.
    EnvGuard env{"XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    std::string root;
    StderrCapture stderrLines;
    // Static because the console hook is a lambda without captures and has no object to write to.
    static std::string s_console;
};
std::string SaveAreaMove::s_console;

TEST_F(SaveAreaMove, APlainAreaMovesWithEverySave) {
    // Runs once for the data folder and once for the config folder, which the roaming flag chooses
    // between.
    for (bool roaming : {false, true}) {
        const std::string base = roaming ? "config" : "data";
        SCOPED_TRACE(base);
        Put(base + "/Maze Run/slot1.sav", "level 3");
        Put(base + "/Maze Run/scores/table.ini", "[s]\n");
        Start("Maze Run", roaming);
        EXPECT_STREQ(Quillmere_GetSaveDirectory(), (root + "/" + base + "/quillmere/Maze Run/").c_str());
        EXPECT_FALSE(Exists(base + "/Maze Run"));
        EXPECT_EQ(Get(base + "/quillmere/Maze Run/scores/table.ini"), "[s]\n");
        // Reads the moved save by its plain name, as a game would, to show that the engine now
        // looks in the new place.
        uint32_t size = 0;
        void* slot = LoadSave_ReadFromSaveArea("slot1.sav", &size);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(std::string(static_cast<char*>(slot), size), "level 3");
        MEM_FREE(slot);
        Start("Maze Run", roaming);  // once: nothing left to move
        EXPECT_EQ(Get(base + "/quillmere/Maze Run/slot1.sav"), "level 3");
    }
    // A complete move gives no message.
    EXPECT_EQ(stderrLines.Text(), "");
}

TEST_F(SaveAreaMove, WhatIsNotPlainlyTheGamesStaysUntouched) {
    struct Case {
        const char* name;
        bool roaming;
        std::string planted;  // inside the old folder
        // Changes the old folder after the save is planted, for rows where the contents and not
        // the name must stop the move.
        void (*extra)(const std::string& old);
    };
    const auto none = [](const std::string&) {};
    // In the first four rows the name could belong to other programs or to the engine's own
    // folder, and the fifth is a hidden name. The last two have ordinary names, but one folder
    // holds a link and the other a file marked as executable.
    const Case cases[] = {
        {"autostart", true, "evil.desktop", none},
        {"bash-completion", false, "completions/ls", none},
        {"Applications", false, "x.desktop", none},
        {"quillmere", false, "Other Game/slot.sav", none},
        {".hidden", false, "a.sav", none},
        {"Linked", false, "a.sav", [](const std::string& old) { symlink("/etc/passwd", (old + "/pw").c_str()); }},
        {"Runnable", false, "a.sav", [](const std::string& old) { chmod((old + "/a.sav").c_str(), 0755); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string old = std::string(c.roaming ? "config/" : "data/") + c.name;
        Put(old + "/" + c.planted, "theirs");
        c.extra(root + "/" + old);
        Start(c.name, c.roaming);
        EXPECT_EQ(Get(old + "/" + c.planted), "theirs");
        // The old file being intact does not rule out a copy, so the new place is checked as well.
        EXPECT_FALSE(Exists(std::string(c.roaming ? "config" : "data") + "/quillmere/" + c.name));
    }
    // An old area that is a link leads elsewhere: it is no folder of the game.
    Put("elsewhere/a.sav", "theirs");
    // The target holds nothing but a plain save, so the link itself is the only reason to leave it
    // alone.
    std::filesystem::create_symlink(root + "/elsewhere", root + "/data/Pointer");
    Start("Pointer");
    EXPECT_EQ(Get("elsewhere/a.sav"), "theirs");
    EXPECT_FALSE(Exists("data/quillmere/Pointer"));
    EXPECT_EQ(stderrLines.Text(), "");
}

TEST_F(SaveAreaMove, BothAreasMergeWithoutReplacingAndAFailedMoveKeepsTheOld) {
    // Only a.sav exists in both places. The folder sub exists in both too, but with different
    // files, so its contents can be merged.
    Put("data/Maze/a.sav", "old a");
    Put("data/Maze/b.sav", "old b");
    Put("data/Maze/sub/c.sav", "old c");
    Put("data/quillmere/Maze/a.sav", "new a");
    Put("data/quillmere/Maze/sub/d.sav", "new d");
    Start("Maze");
    EXPECT_EQ(Get("data/quillmere/Maze/a.sav"), "new a");
    EXPECT_EQ(Get("data/quillmere/Maze/b.sav"), "old b");
    EXPECT_EQ(Get("data/quillmere/Maze/sub/c.sav"), "old c");
    EXPECT_EQ(Get("data/quillmere/Maze/sub/d.sav"), "new d");
    // The new a.sav wins and the old one is kept where it was, so neither version is lost. The old
    // b.sav and the emptied sub are gone, which leaves the one entry that the message counts.
    EXPECT_EQ(Get("data/Maze/a.sav"), "old a");
    EXPECT_FALSE(Exists("data/Maze/b.sav"));
    EXPECT_FALSE(Exists("data/Maze/sub"));
    EXPECT_NE(stderrLines.Text().find(root + "/data/Maze keeps 1 of its entries"), std::string::npos)
        << stderrLines.Text();

    // The engine's folder cannot be made: the saves stay, and the player is told.
    stderrLines.Clear();
    // A regular file stands where the engine's folder should be, so the folder cannot be made and
    // the move fails before it touches a save.
    Put("config/quillmere", "a file in the way");
    Put("config/Maze/a.sav", "roaming a");
    Start("Maze", true);
    EXPECT_EQ(Get("config/Maze/a.sav"), "roaming a");
    EXPECT_NE(stderrLines.Text().find("The saves in " + root + "/config/Maze could not be moved"), std::string::npos)
        << stderrLines.Text();
}

TEST(Paths, GameNameBecomesOneSafeComponent) {
    // Separators and control characters become underscores. "." and ".." would name existing
    // folders, so their dots are replaced too, while "..." is an ordinary name and stays. An empty
    // name becomes one underscore.
    const std::pair<std::string, std::string> cases[] = {
        {"Game", "Game"},     {"a/b\\c", "a_b_c"}, {"tab\there", "tab_here"}, {".", "_"},
        {"..", "__"},         {"", "_"},           {"...", "..."},            {"caf\xC3\xA9", "caf\xC3\xA9"},
        {std::string(300, 'n'), std::string(255, 'n')},
        // A cut never splits a character: 254 bytes, then a 2-byte one.
        {std::string(254, 'n') + "\xC3\xA9", std::string(254, 'n')},
    };
    for (const auto& [in, out] : cases) {
        // Room for 255 bytes and the terminator. 254 letters and a 2-byte character make 256
        // bytes, so the whole character is dropped and 254 bytes remain.
        char safe[256];
        ASSERT_TRUE(Quillmere_SanitiseGameName(in.c_str(), safe, sizeof safe));
        EXPECT_EQ(std::string(safe), out) << in;
    }
    char safe[256];
    EXPECT_FALSE(Quillmere_SanitiseGameName(nullptr, safe, sizeof safe));
}

TEST_F(LoadSaveTest, GameFolderComesFromTheGameFile) {
    // With no game folder given, it has to be worked out from the game file.
    Test_RestartBaseIn("", save);
    ASSERT_EQ(mkdir((root + "/pack").c_str(), 0700), 0);
    ASSERT_EQ(chdir(root.c_str()), 0);
    const std::pair<const char*, std::string> cases[] = {
        {"pack\\data.win", root + "/pack/"},
        {"pack/../pack/data.win", root + "/pack/"},
        {"data.win", root + "/"},  // a bare name lies in the current folder
        {"/data.win", "/"},
    };
    for (const auto& [file, expected] : cases) {
        // Naming a new game file makes the folder be worked out again, which is why each row gets
        // its own answer.
        Quillmere_SetGameFile(file);
        EXPECT_EQ(std::string(Quillmere_GetGameDirectory()), expected) << file;
    }
    // Kept once computed: a later move of the current folder changes nothing.
    Quillmere_SetGameFile("pack/data.win");
    // Kept as a copy, because a pointer into the engine's own text would show a changed folder in
    // both halves of the comparison.
    std::string first = Quillmere_GetGameDirectory();
    ASSERT_EQ(chdir(game.c_str()), 0);
    EXPECT_EQ(std::string(Quillmere_GetGameDirectory()), first);
}

// --- MEM_FILE -------------------------------------------------------------

class MemFileTest : public LoadSaveTest {
protected:
    // Each call writes the same file in the game folder again, so a test closes one MEM_FILE
    // before it opens the next.
    MEM_FILE* Open(const std::string& bytes, const char* mode = "rb") {
        WriteBytes(game + "/m.bin", bytes);
        return MemFile_Open("m.bin", mode);
    }
};

TEST_F(MemFileTest, ByteOrderMarkIsSkippedInTextMode) {
    struct Case {
        std::string bytes;
        const char* mode;
        int32_t position;
        bool eof;
    };
    // The literals are split after the mark because the 'a' of "abc" would otherwise be read as
    // part of the hex escape. Only "rt" skips the mark, and the position still counts from the
    // start of the file, hence 3. Two of its three bytes are not a mark and are left as data.
    const Case cases[] = {
        {"\xEF\xBB\xBF" "abc", "rt", 3, false},
        {"\xEF\xBB\xBF" "abc", "rb", 0, false},
        {"\xEF\xBB\xBF" "abc", "r", 0, false},
        {"\xEF\xBB\xBF", "rt", 3, true},
        {"\xEF\xBB", "rt", 0, false},
        {"", "rt", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, " << c.mode);
        MEM_FILE* f = Open(c.bytes, c.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(MemFile_Tell(f), c.position);
        EXPECT_EQ(MemFile_Eof(f), c.eof);
        MemFile_Close(f);
    }
}

TEST_F(MemFileTest, OpensFromTheGameFolderFirstThenTheSaveArea) {
    WriteBytes(game + "/both.txt", "game");
    WriteBytes(save + "/both.txt", "save");
    WriteBytes(save + "/only.txt", "saved");
    // Zeroed so that the four bytes read below are followed by a terminator.
    char buf[8] = {};
    MEM_FILE* f = MemFile_Open("both.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(MemFile_Read(buf, 1, 4, f), 4u);
    EXPECT_STREQ(buf, "game");
    MemFile_Close(f);
    f = MemFile_Open("only.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->length, 5);
    MemFile_Close(f);
    // Whether the name is missing in both places, refused by the mapping or taken by a folder, the
    // result is null.
    EXPECT_EQ(MemFile_Open("none.txt", "rb"), nullptr);
    EXPECT_EQ(MemFile_Open("../outside.txt", "rb"), nullptr);
    ASSERT_EQ(mkdir((game + "/dir").c_str(), 0700), 0);
    EXPECT_EQ(MemFile_Open("dir", "rb"), nullptr);
}

TEST_F(MemFileTest, GetCharPastTheEndStillAdvances) {
    MEM_FILE* f = Open("a\xFF\r");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(MemFile_Eoln(f));
    EXPECT_EQ(MemFile_GetChar(f), 'a');
    EXPECT_EQ(MemFile_GetChar(f), 0xFF);  // a data byte, not the end
    // True as soon as the carriage return is next, before it has been read.
    EXPECT_TRUE(MemFile_Eoln(f));
    EXPECT_EQ(MemFile_GetChar(f), '\r');
    EXPECT_TRUE(MemFile_Eof(f));
    EXPECT_TRUE(MemFile_Eoln(f));
    EXPECT_EQ(MemFile_GetChar(f), -1);
    EXPECT_EQ(MemFile_GetChar(f), -1);
    // Three data bytes and two calls beyond the end make 5, so the position can lie past the
    // length.
    EXPECT_EQ(MemFile_Tell(f), 5);
    MemFile_Close(f);
}

TEST_F(MemFileTest, ReadRealTakesTheLongestDecimalPrefix) {
    struct Case {
        std::string bytes;
        double value;
        int used;
        int32_t position;
    };
    // The count of used bytes includes the blanks in front: "  12.5abc" uses 2 blanks and 4
    // characters. When no number follows, nothing is used and the position stays before the
    // blanks. A number too large for a double gives infinity but is still used up in full.
    const Case cases[] = {
        {"  12.5abc", 12.5, 6, 6},  // stops before the 'a'
        {"abc", 0, 0, 0},
        {"-3e2x", -300, 4, 4},
        {"1e", 1, 1, 1},  // an exponent needs a digit
        {"7", 7, 1, 1},
        {"\t.5 ", 0.5, 3, 3},
        {"+.e1", 0, 0, 0},
        {"1.5E+3\n", 1500, 6, 6},
        {"5.", 5, 2, 2},
        {"1e999", HUGE_VAL, 5, 5},
        {"   ", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        MEM_FILE* f = Open(c.bytes);
        ASSERT_NE(f, nullptr);
        // Starts at -1, so an expected 0 shows that the result is stored even when no number is
        // found.
        double v = -1;
        EXPECT_EQ(MemFile_ReadReal(f, &v), c.used);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(MemFile_Tell(f), c.position);
        MemFile_Close(f);
    }
}

TEST(MemFileBounds, ReadsStayInsideTheData) {
    // The length says 2 of the 5 bytes: a number at the end stops there.
    auto* data = static_cast<uint8_t*>(MEM_ALLOC(5, false));
    memcpy(data, "12345", 5);
    // Built by hand so that the length can be smaller than the block, which a file opened by name
    // would not allow. The position is not set here and must start at zero.
    auto* f = static_cast<MEM_FILE*>(MEM_ALLOC(sizeof(MEM_FILE), true));
    f->data = data;
    f->length = 2;
    double v = 0;
    // A read that ignored the length would go on to 12345. It stops after two digits and leaves
    // the position at 2, which the seek below returns as the old position.
    EXPECT_EQ(MemFile_ReadReal(f, &v), 2);
    EXPECT_EQ(v, 12);

    // Before the data everything acts as at the end.
    EXPECT_EQ(MemFile_Seek(f, -3, 0), 2);
    EXPECT_EQ(MemFile_Tell(f), -3);
    EXPECT_TRUE(MemFile_Eof(f));
    EXPECT_TRUE(MemFile_Eoln(f));
    EXPECT_EQ(MemFile_ReadReal(f, &v), 0);
    char buf[4];
    EXPECT_EQ(MemFile_Read(buf, 1, 4, f), 0u);
    // The position still moves by one, from -3 to -2, just as it does past the end.
    EXPECT_EQ(MemFile_GetChar(f), -1);
    EXPECT_EQ(MemFile_Tell(f), -2);

    struct SeekCase {
        int32_t start, offset;
        int origin;
        int32_t expected;
    };
    // Origin 0 sets the position, 1 adds to it and 2 counts back from the end: with length 2, an
    // offset of 1 gives 1. Sums beyond the 32-bit range stop at its limits.
    const SeekCase seeks[] = {
        {0, 1, 0, 1},           {1, 1, 1, 2},     {0, 0, 2, 2}, {0, 1, 2, 1},
        {INT32_MAX, 10, 1, INT32_MAX},  // no overflow
        {INT32_MIN, -10, 1, INT32_MIN}, {1, 5, 9, 1},  // an unknown origin moves nothing
    };
    for (const SeekCase& s : seeks) {
        f->position = s.start;
        // The return value is the position before the move, even if the origin is unknown and
        // nothing moves.
        EXPECT_EQ(MemFile_Seek(f, s.offset, s.origin), s.start);
        EXPECT_EQ(f->position, s.expected);
    }

    // Reads are clipped to what is left, even for sizes that overflow.
    f->position = 1;
    // One byte is left at position 1, so one byte is copied. The product of the two sizes does not
    // fit into size_t, so it cannot be trusted as the amount to copy.
    EXPECT_EQ(MemFile_Read(buf, SIZE_MAX, 3, f), 1u);
    EXPECT_EQ(buf[0], '2');
    EXPECT_EQ(MemFile_Tell(f), 2);
    f->position = 0;
    // The result counts bytes and not elements: eight are asked for in units of 2, two are left,
    // and 2 is returned.
    EXPECT_EQ(MemFile_Read(buf, 2, 4, f), 2u);
    MemFile_Close(f);
}

}  // namespace
