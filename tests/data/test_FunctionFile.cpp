// The File.. group through the built-in table, over a game folder and a
// save area of the test's own: text, binary and legacy files, INI files and
// the registry, file search and names, copies, renames and deletes.
#include "bindings/data/Function_File.h"

#include "base/CommandArgs.h"
#include "base/Console.h"
#include "base/Paths.h"
#include "data/File_Find.h"
#include "data/File_Slots.h"
#include "data/Registry.h"

#include "data/Data_State.h"

#include <gtest/gtest.h>

#include "support/BuiltinCall.h"
#include "support/FileSizeLimit.h"
#include "support/TestBase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// Gives each test a fresh game folder and save area on the real disk. Tests drive the built-ins by
// name and then look at the disk behind the engine's back, which shows both what a script sees and
// where the bytes went.
class FunctionFile : public BuiltinTest {
protected:
    static void SetUpTestSuite() {
        int32_t id;
        // One name stands for both groups below: they are registered together, so finding it means
        // neither must be registered again.
        if (!Code_Function_Find("file_bin_open", &id)) {
            Function_File_Init();
            Function_FileSystem_Init();
        }
    }
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("qm_ffile_" + std::to_string(getpid()));
        fs::create_directories(root / "game");
        fs::create_directories(root / "save");
        // The folders exist before the base is started on them. From here the relative names in
        // the tests are looked up under these two folders and not in the working directory.
        Test_RestartBaseIn((root / "game").c_str(), (root / "save").c_str());
        BuiltinTest::SetUp();
    }
    void TearDown() override {
        // Must come before the folders are removed: the stop closes files a test left open, and
        // closing is what puts their content on disk.
        Data_Stop();
        BuiltinTest::TearDown();
        fs::remove_all(root);
    }
    // Puts a file on disk without the engine. Missing parent folders are made, so a test can also
    // name a folder other than the two from SetUp. Binary mode keeps line ends as given.
    void Write(const char* folder, const std::string& name, const std::string& bytes) {
        fs::create_directories((root / folder / name).parent_path());
        std::ofstream(root / folder / name, std::ios::binary) << bytes;
    }
    // Reads what is really on disk, not what the engine has pending. A file that does not exist
    // gives an empty string, the same as an empty file.
    std::string ReadBack(const char* folder, const std::string& name) {
        std::ifstream in(root / folder / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    static double Num(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Real(); }
    static std::string Str(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Text(); }
    fs::path root;
};

// ---- text files ------------------------------------------------------------------------

TEST_F(FunctionFile, TextWrittenIsReadBackLineByLine) {
    // The folder "dir" does not exist yet, so opening for writing has to make it. The first file
    // gets number 1.
    const double w = Num("file_text_open_write", {S("dir/notes.txt")});
    ASSERT_EQ(w, 1);
    Num("file_text_write_string", {R(w), S("first")});
    Num("file_text_write_real", {R(w), R(0.5)});
    Num("file_text_writeln", {R(w)});
    Num("file_text_write_real", {R(w), R(12)});
    Num("file_text_close", {R(w)});
    // A real is written with a blank behind it, so 0.5 becomes "0.5 " and 12 becomes "12 ". The
    // end of line is a single LF.
    EXPECT_EQ(ReadBack("save", "dir/notes.txt"), "first0.5 \n12 ");

    const double a = Num("file_text_open_append", {S("dir/notes.txt")});
    // The CR LF inside the string must reach the file unchanged, since the reads below look for
    // it.
    Num("file_text_write_string", {R(a), S("\r\nlast")});
    Num("file_text_close", {R(a)});

    const double r = Num("file_text_open_read", {S("dir/notes.txt")});
    // Reading a string stops in front of the line end and leaves it there. That is why the
    // end-of-line test is true next and the following readln returns just "\n".
    EXPECT_EQ(Str("file_text_read_string", {R(r)}), "first0.5 ");
    EXPECT_EQ(Num("file_text_eoln", {R(r)}), 1);
    EXPECT_EQ(Str("file_text_readln", {R(r)}), "\n");
    // The number is taken without the blank after it, so the next string read returns that one
    // blank.
    EXPECT_EQ(Num("file_text_read_real", {R(r)}), 12);
    EXPECT_EQ(Str("file_text_read_string", {R(r)}), " ");
    EXPECT_EQ(Str("file_text_readln", {R(r)}), "\r\n");
    // The last line has no line end; readln returns what is left and brings the file to its end.
    EXPECT_EQ(Str("file_text_readln", {R(r)}), "last");
    EXPECT_EQ(Num("file_text_eof", {R(r)}), 1);
    // Reading a string past the end gives a single byte of 255, not an empty string.
    EXPECT_EQ(Str("file_text_read_string", {R(r)}), "\xFF");
    Num("file_text_close", {R(r)});
}

// The same name exists in both areas and the save area wins. The three bytes EF BB BF at its start
// are the UTF-8 byte order mark and must not show up in the text.
TEST_F(FunctionFile, ReadingPrefersTheSaveAreaAndSkipsTheMark) {
    Write("game", "a.txt", "game copy");
    Write("save", "a.txt", "\xEF\xBB\xBFsaved copy");
    const double r = Num("file_text_open_read", {S("a.txt")});
    EXPECT_EQ(Str("file_text_read_string", {R(r)}), "saved copy");
    // A string can be opened like a file: it takes a file number and the same read calls work on
    // it, with CR LF returned as one line end.
    const double s = Num("file_text_open_from_string", {S("x 1.5\r\ny")});
    EXPECT_EQ(Str("file_text_read_string", {R(s)}), "x 1.5");
    EXPECT_EQ(Str("file_text_readln", {R(s)}), "\r\n");
    EXPECT_EQ(Str("file_text_read_string", {R(s)}), "y");
    EXPECT_EQ(Num("file_text_open_read", {S("missing.txt")}), -1);
    // A number in place of the name or text is refused with -1, like a file that is missing.
    EXPECT_EQ(Num("file_text_open_read", {R(3)}), -1);
    EXPECT_EQ(Num("file_text_open_from_string", {R(3)}), -1);
}

TEST_F(FunctionFile, TheSlotsRunOutAtThirtyOne) {
    // Strings opened as files use the same slots, so the test fills them all without touching the
    // disk. Numbers run from 1 to 31, and the thirty-second open must fail.
    for (int i = 1; i <= 31; ++i) EXPECT_EQ(Num("file_text_open_from_string", {S("x")}), i);
    EXPECT_EQ(Num("file_text_open_write", {S("one_more.txt")}), -1);
    EXPECT_TRUE(Reported("Cannot open another file (maximum exceeded)."));
    ClearError();
    // 40 lies above the highest number a file can get.
    Num("file_text_close", {R(40)});
    EXPECT_TRUE(Reported("Trying to close unexisting text file."));
    ClearError();
    // Slot 1 was opened from a string and can only be read.
    Num("file_text_write_string", {R(1), S("x")});
    EXPECT_TRUE(Reported("File not opened for writing."));
    ClearError();
    Num("file_text_close", {R(5)});
    // Slot 5 was valid until the close just before, so this is a number inside the range whose
    // file is gone.
    Call("file_text_read_string", {R(5)});
    EXPECT_TRUE(Reported("File is not opened for reading."));
}

// ---- binary files ------------------------------------------------------------------------

TEST_F(FunctionFile, BinaryFilesInEachMode) {
    // Mode 1 writes a new file, and the folder "sub" is made on the way.
    const double w = Num("file_bin_open", {S("sub/data.bin"), R(1)});
    ASSERT_GE(w, 1);
    // Only the low byte is stored: 300 - 256 = 44, which is the 2C in the expected bytes.
    for (int v : {1, 2, 300}) Num("file_bin_write_byte", {R(w), R(v)});
    EXPECT_EQ(Num("file_bin_position", {R(w)}), 3);
    EXPECT_EQ(Num("file_bin_size", {R(w)}), 3);
    // The position is at the end, so there is nothing to read: the result is 0 together with a
    // report, which is what sets it apart from a stored 0.
    EXPECT_EQ(Num("file_bin_read_byte", {R(w)}), 0);
    EXPECT_TRUE(Reported("Error reading byte."));
    ClearError();
    Num("file_bin_close", {R(w)});
    // The length is passed along, so the comparison covers exactly three bytes.
    EXPECT_EQ(ReadBack("save", "sub/data.bin"), std::string("\x01\x02\x2C", 3));

    const double rw = Num("file_bin_open", {S("sub/data.bin"), R(2)});
    // Mode 2 reads and writes at one shared position. Seek to 1, read the 2, and the position is
    // 2; the write then replaces the third byte, so the size stays 3 and the position becomes 3.
    Num("file_bin_seek", {R(rw), R(1)});
    EXPECT_EQ(Num("file_bin_read_byte", {R(rw)}), 2);
    Num("file_bin_write_byte", {R(rw), R(9)});
    EXPECT_EQ(Num("file_bin_size", {R(rw)}), 3);
    EXPECT_EQ(Num("file_bin_position", {R(rw)}), 3);
    // Drops all content and starts over at position 0: the 7 written next is the whole file.
    Num("file_bin_rewrite", {R(rw)});
    EXPECT_EQ(Num("file_bin_size", {R(rw)}), 0);
    Num("file_bin_write_byte", {R(rw), R(7)});
    Num("file_bin_close", {R(rw)});
    EXPECT_EQ(ReadBack("save", "sub/data.bin"), "\x07");

    const double r = Num("file_bin_open", {S("sub/data.bin"), R(0)});
    EXPECT_EQ(Num("file_bin_read_byte", {R(r)}), 7);
    // The write neither changes the file nor raises the size, so the read after it still meets the
    // end.
    Num("file_bin_write_byte", {R(r), R(1)});  // nothing in mode 0
    EXPECT_EQ(Num("file_bin_read_byte", {R(r)}), 0);
    EXPECT_TRUE(Reported("Error reading byte."));
    ClearError();
    Num("file_bin_close", {R(r)});
    // The number was freed by the close before, so closing it again is reported.
    Num("file_bin_close", {R(r)});
    EXPECT_TRUE(Reported("Trying to close unopened file."));
    ClearError();
    // Mode 0 does not create a file. The failed open takes no slot, so number 2 below is not open
    // either.
    EXPECT_EQ(Num("file_bin_open", {S("none.bin"), R(0)}), -1);
    Num("file_bin_size", {R(2)});
    EXPECT_TRUE(Reported("File is not opened."));
}

// Game files are never changed in place. Opening one for update starts from its content, and the
// result goes to the save area, where later reads find it first.
TEST_F(FunctionFile, WritingAGameFolderFileLeavesItAlone) {
    Write("game", "level.bin", "abc");
    const double f = Num("file_bin_open", {S("level.bin"), R(2)});
    // Reading moves the position to 1, so X replaces the b: "abc" becomes "aXc", and the untouched
    // c shows that the old content was carried over.
    EXPECT_EQ(Num("file_bin_read_byte", {R(f)}), 'a');
    Num("file_bin_write_byte", {R(f), R('X')});
    Num("file_bin_close", {R(f)});
    EXPECT_EQ(ReadBack("game", "level.bin"), "abc");
    EXPECT_EQ(ReadBack("save", "level.bin"), "aXc");
}

// ---- the legacy file ------------------------------------------------------------------------

TEST_F(FunctionFile, TheLegacyFile) {
    // The legacy calls take no file number: they all work on one current file, which must be
    // closed before it is opened for reading.
    Num("file_open_write", {S("old.txt")});
    Num("file_write_string", {S("ab")});
    Num("file_write_real", {R(0.5)});
    Num("file_writeln", {});
    Num("file_write_string", {S("cd\r\n3.25")});
    Num("file_close", {});
    // Here a real is padded to ten characters with four decimals, four blanks and then 0.5000.
    // This differs from the numbered text files, which write the short form and a blank behind it.
    EXPECT_EQ(ReadBack("save", "old.txt"), "ab    0.5000\ncd\r\n3.25");
    Num("file_open_read", {S("old.txt")});
    EXPECT_EQ(Str("file_read_string", {}), "ab    0.5000");
    // This reader passes over a lone LF in one go, but CR LF takes it two reads: "cd" first, then
    // an empty string, and after that the number is reached.
    EXPECT_EQ(Str("file_read_string", {}), "cd");
    EXPECT_EQ(Str("file_read_string", {}), "");  // after CR LF
    EXPECT_EQ(Num("file_read_real", {}), 3.25);
    EXPECT_EQ(Num("file_eof", {}), 1);
    Num("file_close", {});
    // The file was closed, so the write and the read below must both report and not act on the
    // file that was open last.
    Num("file_write_string", {S("x")});
    EXPECT_TRUE(Reported("File not opened for writing."));
    ClearError();
    Call("file_readln", {});
    EXPECT_TRUE(Reported("File not opened for reading."));
}

// ---- INI and the registry ---------------------------------------------------------------------

TEST_F(FunctionFile, IniFilesRoundTripThroughTheSaveArea) {
    // Starts with a file in the game folder alone, so the first open reads from there while the
    // changes have to go elsewhere.
    Write("game", "cfg.ini", "[a]\nk=game\n");
    Num("ini_open", {S("cfg.ini")});
    EXPECT_EQ(Str("ini_read_string", {S("a"), S("k"), S("none")}), "game");
    Num("ini_write_string", {S("a"), S("k"), S("saved")});
    Num("ini_write_real", {S("b"), S("r"), R(1.5)});
    // Closing is what writes the changes. The game's file keeps its content, and the next open
    // finds the copy in the save area.
    Call("ini_close", {});
    EXPECT_EQ(ReadBack("game", "cfg.ini"), "[a]\nk=game\n");
    Num("ini_open", {S("cfg.ini")});
    EXPECT_EQ(Str("ini_read_string", {S("a"), S("k"), S("none")}), "saved");
    EXPECT_EQ(Num("ini_read_real", {S("b"), S("r"), R(0)}), 1.5);
    // The default may be a text, which is then converted to a number.
    EXPECT_EQ(Num("ini_read_real", {S("b"), S("missing"), S("2.5")}), 2.5);
    EXPECT_EQ(Num("ini_key_exists", {S("b"), S("r")}), 1);
    EXPECT_EQ(Num("ini_section_exists", {S("c")}), 0);
    Num("ini_key_delete", {S("b"), S("r")});
    EXPECT_EQ(Num("ini_key_exists", {S("b"), S("r")}), 0);
    Call("ini_close", {});

    // An INI opened from a string has no file behind it. Its changed content comes back as the
    // result of the close.
    Num("ini_open_from_string", {S("[s]\nx=1\n")});
    Num("ini_write_string", {S("s"), S("y"), S("2")});
    const std::string text = Str("ini_close", {});
    // Looks for the two entries on their own, so the test does not depend on spacing or order in
    // the text.
    EXPECT_NE(text.find("y=2"), std::string::npos);
    EXPECT_NE(text.find("x=1"), std::string::npos);
    // With nothing open any more, close returns an empty string.
    EXPECT_EQ(Str("ini_close", {}), "");
}

// First the calls with no INI open, then the calls with one open but arguments of the wrong type.
// The wording differs for reads, changes and each type error.
TEST_F(FunctionFile, IniErrors) {
    // Without an open INI the string read returns an empty string and not its default, while the
    // real read below does return its default of 4.
    EXPECT_EQ(Str("ini_read_string", {S("a"), S("b"), S("c")}), "");
    EXPECT_TRUE(Reported("Trying to read from undefined INI file"));
    ClearError();
    EXPECT_EQ(Num("ini_read_real", {S("a"), S("b"), R(4)}), 4);
    EXPECT_TRUE(Reported("Trying to read from undefined INI file"));
    ClearError();
    Num("ini_section_delete", {S("a")});
    EXPECT_TRUE(Reported("Trying to change undefined INI file"));
    ClearError();
    // Opens an INI so that the calls below get past the check for an open file and reach the
    // checks of their argument types.
    Num("ini_open_from_string", {S("")});
    Call("ini_read_string", {S("a"), R(1), S("c")});
    EXPECT_TRUE(Reported("ini_read_string wrong type of arguments"));
    ClearError();
    Num("ini_write_real", {S("a"), S("b"), S("c")});
    EXPECT_TRUE(Reported("Wrong argument types for ini_write_real"));
    ClearError();
    Num("ini_write_string", {S("a"), S("b"), R(1)});
    EXPECT_TRUE(Reported("Wrong argument types for ini_write_string"));
}

// Names ignore case, so "Key" and "KEY" are one entry and the later write wins. Entries live in
// memory: nothing reaches the save area and freeing the registry loses them.
TEST_F(FunctionFile, TheRegistryKeepsItsEntriesForTheRunOnly) {
    Num("registry_write_string", {S("Key"), S("one")});
    Num("registry_write_real", {S("n"), R(1.5)});
    // Equals sign, line breaks and percent sign have to come back unchanged, both in the name and
    // in the value.
    Num("registry_write_string", {S("odd=name\n"), S("50% off\r\n")});
    Num("registry_write_string", {S("KEY"), S("two")});
    EXPECT_EQ(Str("registry_read_string", {S("key")}), "two");
    // A number can also be read as text, and then has six decimals.
    EXPECT_EQ(Str("registry_read_string", {S("n")}), "1.500000");
    EXPECT_EQ(Num("registry_read_real", {S("N")}), 1.5);
    EXPECT_EQ(Str("registry_read_string", {S("odd=name\n")}), "50% off\r\n");
    EXPECT_EQ(Num("registry_exists", {S("other")}), 0);
    EXPECT_EQ(Str("registry_read_string", {S("other")}), "");
    // The calls with a key of their own do not see the plain entries: "Key" exists above, but not
    // under "a".
    EXPECT_EQ(Str("registry_read_string_ext", {S("a"), S("b")}), "");
    EXPECT_EQ(Num("registry_exists_ext", {S("a"), S("Key")}), 0);
    // Nothing is written, and the next run starts empty.
    EXPECT_TRUE(fs::is_empty(root / "save"));
    // Stands in for the end of a run, so the same names can be asked for again in one test.
    Registry_Free();
    EXPECT_EQ(Num("registry_exists", {S("key")}), 0);
    EXPECT_EQ(Num("registry_read_real", {S("n")}), 0);
}

// ---- the file system ------------------------------------------------------------------------

TEST_F(FunctionFile, SearchesFindEachNameOnceSaveAreaFirst) {
    // b.sav is in both areas and must be listed once. The folder also ends in .sav, so it would
    // show up if the search did not leave folders out by default.
    Write("game", "b.sav", "g");
    Write("game", "a.sav", "g");
    Write("save", "b.sav", "s");
    Write("save", "c.txt", "s");
    fs::create_directories(root / "save" / "folder.sav");
    std::vector<std::string> found;
    // An empty name ends a search. The pattern is in capitals to check that case is ignored.
    for (std::string name = Str("file_find_first", {S("*.SAV"), R(0)}); !name.empty();
         name = Str("file_find_next", {}))
        found.push_back(name);
    EXPECT_EQ(found.size(), 2u);
    // The save area is listed first, then the game folder with the names already given left out.
    EXPECT_EQ(found[0], "b.sav");
    EXPECT_EQ(found[1], "a.sav");
    EXPECT_EQ(Str("file_find_next", {}), "");
    // This search is left after its first name. The next file_find_first must start over and not
    // continue it.
    EXPECT_EQ(Str("file_find_first", {S("*.*"), R(16)}).empty(), false);
    std::vector<std::string> all;
    // With 16 as the second argument folders are listed along with the files, which adds
    // folder.sav to the result.
    for (std::string name = Str("file_find_first", {S("*.*"), R(16)}); !name.empty();
         name = Str("file_find_next", {}))
        all.push_back(name);
    EXPECT_EQ(all.size(), 4u);  // b.sav, c.txt, folder.sav, a.sav
    Num("file_find_close", {});
    EXPECT_EQ(Str("file_find_next", {}), "");
    EXPECT_EQ(Num("file_attributes", {S("c.txt"), R(0)}), 32);
    // A folder answers with 16, the same number that lets folders into the search above.
    EXPECT_EQ(Num("file_attributes", {S("folder.sav"), R(0)}), 16);
}

TEST_F(FunctionFile, WildcardsMatchAsOnWindows) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Each question mark needs one character, so "a?c" does not match "ac", while "*.*" also takes
    // a name without a dot. The last case has many stars over a long run of a's and no match: a
    // matcher that tried every way to split the run would take far too long.
    const Case cases[] = {
        {"*", "abc", true},      {"*.*", "noext", true},    {"a?c", "ABC", true}, {"a?c", "ac", false},
        {"*.txt", "x.txt", true}, {"*.txt", "x.txt.bak", false}, {"s*e*", "save1", true}, {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
    };
    for (const Case& c : cases) EXPECT_EQ(File_MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FunctionFile, CopyRenameAndDeleteStayInTheSaveArea) {
    Write("game", "only_game.txt", "g");
    EXPECT_EQ(Num("file_exists", {S("only_game.txt")}), 1);
    // The file is in the game folder only, so there is nothing in the save area to delete and the
    // game's copy must stay.
    Num("file_delete", {S("only_game.txt")});
    EXPECT_TRUE(fs::exists(root / "game" / "only_game.txt"));
    // 0 means copied and -1 means failed. The source may come from the game folder, but the target
    // is made in the save area.
    EXPECT_EQ(Num("file_copy", {S("only_game.txt"), S("copy.txt")}), 0);
    EXPECT_EQ(ReadBack("save", "copy.txt"), "g");
    EXPECT_EQ(Num("file_copy", {S("missing.txt"), S("x.txt")}), -1);
    // A rename must remove the old name as well as make the new one, so both are checked.
    Num("file_rename", {S("copy.txt"), S("renamed.txt")});
    EXPECT_FALSE(fs::exists(root / "save" / "copy.txt"));
    EXPECT_EQ(ReadBack("save", "renamed.txt"), "g");
    Num("file_delete", {S("renamed.txt")});
    EXPECT_EQ(Num("file_exists", {S("renamed.txt")}), 0);
    // Backslashes part folders as slashes do, and all missing levels are made in one call.
    Num("directory_create", {S("deep\\er\\folder")});
    EXPECT_TRUE(fs::is_directory(root / "save" / "deep" / "er" / "folder"));
    EXPECT_EQ(Num("directory_exists", {S("deep/er")}), 1);
    EXPECT_EQ(Num("directory_exists", {S("nowhere")}), 0);
    // Names that leave both areas touch nothing.
    EXPECT_EQ(Num("file_copy", {S("only_game.txt"), S("/tmp/escaped.txt")}), -1);
}

// Links planted in the save area lead nowhere: no built-in reads, writes,
// moves, copies or deletes a file outside through them, nor makes a folder
// there.
TEST_F(FunctionFile, LinksInTheSaveAreaNeverLeadOutOfIt) {
    // The victim lies beside the two areas. The links cover both kinds: "out" is a linked folder,
    // reached as part of a path, and secret.txt is a linked file, reached as the last name.
    Write("outside", "victim.txt", "keep");
    Write("game", "level.txt", "from the game");
    fs::create_directory_symlink(root / "outside", root / "save" / "out");
    fs::create_symlink(root / "outside" / "victim.txt", root / "save" / "secret.txt");
    struct Case {
        const char* name;
        std::initializer_list<CValue> args;
        double result;
    };
    // Covers opening for writing, copying to and from a link, and the existence tests. The file
    // calls refuse with -1, and the tests answer 0 as if nothing were there.
    const Case cases[] = {
        {"file_text_open_write", {S("out/victim.txt")}, -1},
        {"file_text_open_append", {S("secret.txt")}, -1},
        {"file_bin_open", {S("out/victim.txt"), R(1)}, -1},
        {"file_bin_open", {S("out/new.bin"), R(2)}, -1},
        {"file_copy", {S("level.txt"), S("out/victim.txt")}, -1},
        {"file_copy", {S("level.txt"), S("secret.txt")}, -1},
        {"file_copy", {S("secret.txt"), S("stolen.txt")}, -1},
        {"file_copy", {S("out/victim.txt"), S("stolen.txt")}, -1},
        {"file_exists", {S("out/victim.txt")}, 0},
        {"directory_exists", {S("out")}, 0},
        {"file_text_open_read", {S("out/victim.txt")}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Num(c.name, c.args), c.result) << c.name;
    // One name exists behind the link and one does not, so both replacing a file and making a new
    // one are tried, with the linked path as source and as target of the rename.
    for (const char* name : {"out/victim.txt", "out/new.txt"}) {
        Num("file_delete", {S(name)});
        Num("file_rename", {S(name), S("mine.txt")});
        Num("file_rename", {S("level.txt"), S(name)});
    }
    Num("directory_create", {S("out/made")});
    // The legacy calls give no file number to check, so their effect is judged by the listing of
    // the outside folder further down.
    Num("file_open_write", {S("out/legacy.txt")});
    Num("file_write_string", {S("x")});
    Num("file_close", {});
    EXPECT_EQ(Str("file_find_first", {S("out/*.*"), R(0)}), "");
    Num("file_find_close", {});
    ClearError();

    EXPECT_EQ(ReadBack("outside", "victim.txt"), "keep");
    std::vector<std::string> outside;
    // Lists the whole folder: any file or folder made through the links by a call above would
    // appear beside victim.txt.
    for (const auto& e : fs::directory_iterator(root / "outside")) outside.push_back(e.path().filename());
    EXPECT_EQ(outside, std::vector<std::string>{"victim.txt"});
    EXPECT_FALSE(fs::exists(root / "save" / "stolen.txt"));
    EXPECT_FALSE(fs::exists(root / "save" / "mine.txt"));
    // Here the name is the link itself. Whatever happens to the link, the file it points to must
    // keep its content.
    Num("file_delete", {S("secret.txt")});
    EXPECT_EQ(ReadBack("outside", "victim.txt"), "keep");
}

// The hook receives nothing but the text, so the buffer has to be at file scope. Text is appended
// because a test may see several messages; each test clears it before it starts to capture.
std::string g_console;
void Capture(const char* text) { g_console += text; }

// A disk that fills part way through: the console says once that the rest
// could not be written, and the file keeps its old content whole (no cut
// file, no new file left beside it), for the text, append and binary writers.
TEST_F(FunctionFile, AWriteCutShortLeavesTheOldFile) {
    // One chunk is 100 KiB, five times the limit set below, so writing it can't succeed in full.
    const std::string chunk(100 * 1024, 'w');
    const fs::path save = root / "save";
    // One way to write the same file: open returns its number, write adds one of thirty portions
    // to it, and close names the built-in that ends it.
    struct Case {
        const char* name;
        std::function<double()> open;
        std::function<void(double)> write;
        const char* close;
    } cases[] = {
        {"text", [] { return Num("file_text_open_write", {S("big.txt")}); },
         [&](double f) { Num("file_text_write_string", {R(f), S(chunk.c_str())}); }, "file_text_close"},
        {"append", [] { return Num("file_text_open_append", {S("big.txt")}); },
         [&](double f) { Num("file_text_write_string", {R(f), S(chunk.c_str())}); }, "file_text_close"},
        {"binary", [] { return Num("file_bin_open", {S("big.txt"), R(1)}); },
         [&](double f) {
             // 1 KiB for each call, so thirty calls make 30 KiB and the limit of 20 KiB is met on
             // the way, not on the first write.
             for (int i = 0; i < 1024; ++i) Num("file_bin_write_byte", {R(f), R(65)});
         },
         "file_bin_close"},
    };
    for (const Case& c : cases) {
        // Put back for each case, so that every writer starts with an old file it could damage.
        std::ofstream(save / "big.txt", std::ios::binary) << "old content";
        const double f = c.open();
        ASSERT_EQ(f, 1) << c.name;
        g_console.clear();
        Console_SetStdoutHook(Capture);
        {
            // The limit object lives for this block alone: the writes run under it, the close
            // after it. Closing must not turn the partial content into the file just because there
            // is room again.
            CFileSizeLimit limit(20 * 1024);
            ASSERT_TRUE(limit.Active());
            for (int i = 0; i < 30; ++i) c.write(f);
        }
        Num(c.close, {R(f)});
        const std::string path = (save / "big.txt").string();
        // Compared as a whole and not searched for, so repeated messages from the writes after the
        // failure would show. The first line tells the cause and the second the fate of the file.
        EXPECT_EQ(g_console, "_WriteFile: cannot write " + path + ": File too large\n_WriteFile: " + path +
                                 " was not written; it keeps its old content\n")
            << c.name;
        EXPECT_EQ(ReadBack("save", "big.txt"), "old content") << c.name;
        // Only names ending in .txt may remain, so a leftover working file with another extension
        // is caught.
        for (const auto& entry : fs::directory_iterator(save))
            EXPECT_EQ(entry.path().extension(), ".txt") << c.name << ": " << entry.path();
    }
}

// A file open for writing keeps its old content on disk until it is
// closed (or the engine stops), and meanwhile the game sees what it wrote:
// it exists, and reading it, as text or bytes, gives the new bytes so far.
TEST_F(FunctionFile, AFileOpenForWritingIsReplacedWhenClosed) {
    Write("save", "log.txt", "old");
    const double w = Num("file_text_open_write", {S("log.txt")});
    Num("file_text_write_string", {R(w), S("new line")});
    // ReadBack looks at the disk and finds the old text, while the engine's own open on the next
    // line already gives the new one.
    EXPECT_EQ(ReadBack("save", "log.txt"), "old");
    const double r = Num("file_text_open_read", {S("log.txt")});
    EXPECT_EQ(Str("file_text_read_string", {R(r)}), "new line");
    Num("file_text_close", {R(r)});
    const double b = Num("file_bin_open", {S("log.txt"), R(0)});
    // Eight is the length of "new line"; the old file on disk has three bytes.
    EXPECT_EQ(Num("file_bin_size", {R(b)}), 8);
    Num("file_bin_close", {R(b)});

    const double fresh = Num("file_text_open_write", {S("fresh.txt")});
    EXPECT_EQ(Num("file_exists", {S("fresh.txt")}), 1);
    // For the game the file exists as soon as it is opened for writing, but on disk nothing is
    // there until it is closed.
    EXPECT_FALSE(fs::exists(root / "save" / "fresh.txt"));
    Num("file_text_write_string", {R(fresh), S("made")});

    // Read and write, then read back through the same number.
    const double rw = Num("file_bin_open", {S("log.txt"), R(2)});
    // This file was opened while w is still open for writing. It starts from the pending text and
    // not from "old" on disk, which would have given an o.
    EXPECT_EQ(Num("file_bin_read_byte", {R(rw)}), 'n');
    Num("file_bin_write_byte", {R(rw), R('E')});
    // Going back to the start makes the next two reads pass over the byte just written, which must
    // already be visible through the same number.
    Num("file_bin_seek", {R(rw), R(0)});
    EXPECT_EQ(Num("file_bin_read_byte", {R(rw)}), 'n');
    EXPECT_EQ(Num("file_bin_read_byte", {R(rw)}), 'E');
    Num("file_bin_close", {R(rw)});
    EXPECT_EQ(ReadBack("save", "log.txt"), "nEw line");

    // The writer w still holds its own content without the E. Closing it replaces the file as a
    // whole and does not merge the two.
    Num("file_text_close", {R(w)});
    EXPECT_EQ(ReadBack("save", "log.txt"), "new line");  // the last close wins
    // The data layer's stop closes what the game left open: its bytes land.
    Data_Stop();
    // The test never closed this file itself, so its bytes can only have come from the stop.
    EXPECT_EQ(ReadBack("save", "fresh.txt"), "made");
    for (const auto& entry : fs::directory_iterator(root / "save"))
        EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();
}

// Ended at once (a second request to end the program), the stop drops every
// file still open for writing, whatever writes it, as after a failed write:
// each target keeps its old content and says so. A file the game closed
// before is written.
TEST_F(FunctionFile, AnEndAtOnceKeepsTheOldContentOfFilesStillOpen) {
    // Each file has old content to lose. Three are left open, one for each kind of writer, and the
    // fourth is closed before the end.
    for (const char* name : {"text.txt", "bin.txt", "legacy.txt", "closed.txt"}) Write("save", name, "old");
    const double text = Num("file_text_open_write", {S("text.txt")});
    Num("file_text_write_string", {R(text), S("cut")});
    const double bin = Num("file_bin_open", {S("bin.txt"), R(1)});
    Num("file_bin_write_byte", {R(bin), R('c')});
    Num("file_open_write", {S("legacy.txt")});
    Num("file_write_string", {S("cut")});
    const double closed = Num("file_text_open_write", {S("closed.txt")});
    Num("file_text_write_string", {R(closed), S("whole")});
    // Closed before the end is asked for, so this file is complete and must be kept.
    Num("file_text_close", {R(closed)});

    g_console.clear();
    Console_SetStdoutHook(Capture);
    // Has to come before the stop: on its own the stop would close the open files and so replace
    // their old content, as the test above shows.
    File_AbandonWriting();
    Data_Stop();
    for (const char* name : {"text.txt", "bin.txt", "legacy.txt"}) {
        EXPECT_EQ(ReadBack("save", name), "old") << name;
        const std::string said = "_WriteFile: " + (root / "save" / name).string() + " was not written; it keeps its old content\n";
        // Searched for and not compared as a whole, so the order in which the three files are
        // dropped does not matter.
        EXPECT_NE(g_console.find(said), std::string::npos) << g_console;
    }
    EXPECT_EQ(ReadBack("save", "closed.txt"), "whole");
    for (const auto& entry : fs::directory_iterator(root / "save"))
        EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();
}

TEST_F(FunctionFile, FileNamesTakenApart) {
    struct Case {
        const char* function;
        const char* text;
        const char* expected;
    };
    // Path and dir leave out the separator at the end, even a doubled one, and give an empty text
    // when no folder is named. The extension is looked for in the last part only, so the dot in
    // "dir.d" does not count.
    const Case cases[] = {
        {"filename_name", "C:\\dir\\file.txt", "file.txt"},
        {"filename_path", "C:\\dir\\file.txt", "C:\\dir"},
        {"filename_dir", "C:\\dir\\file.txt", "C:\\dir"},
        {"filename_dir", "C:\\dir\\\\file.txt", "C:\\dir"},
        {"filename_drive", "C:\\dir\\file.txt", "C:"},
        {"filename_ext", "C:\\dir\\file.txt", ".txt"},
        {"filename_name", "a/b/c", "c"},
        {"filename_path", "\\x", ""},
        {"filename_path", "plain", ""},
        {"filename_drive", "dir\\file", ""},
        {"filename_ext", "dir.d\\file", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Str(c.function, {S(c.text)}), c.expected) << c.function << " " << c.text;
    EXPECT_EQ(Str("filename_change_ext", {S("a.txt"), S(".bak")}), "a.bak");
    // A name without an extension gets a dot added before the new one, so ".bak" ends up with two
    // dots and "bak" with one. With an extension present, as in the line above, the old one is
    // replaced from its dot on.
    EXPECT_EQ(Str("filename_change_ext", {S("a"), S(".bak")}), "a..bak");
    EXPECT_EQ(Str("filename_change_ext", {S("a"), S("bak")}), "a.bak");
    EXPECT_EQ(Str("filename_change_ext", {S("a"), R(1)}), "");
}

TEST_F(FunctionFile, ParametersAndTheEnvironment) {
    BaseSettings settings;
    // The program's own path is part of the list: the count is 3, valid positions are 0 to 2, and
    // position 3 gives an empty text. The blank in the last argument must not split it.
    settings.arguments = {"/opt/game/quillmere", "-game", "x y.win"};
    // Starts the base again with this command line, in place of the one that SetUp made.
    Test_RestartBase(Test_BaseHooks(), settings);
    EXPECT_EQ(Num("parameter_count", {}), 3);
    EXPECT_EQ(Str("parameter_string", {R(0)}), "/opt/game/quillmere");
    EXPECT_EQ(Str("parameter_string", {R(2)}), "x y.win");
    EXPECT_EQ(Str("parameter_string", {R(3)}), "");
    setenv("QM_TEST_VARIABLE", "value", 1);
    EXPECT_EQ(Str("environment_get_variable", {S("QM_TEST_VARIABLE")}), "value");
    unsetenv("QM_TEST_VARIABLE");
    // A variable that is not set reads as an empty text, not as an error.
    EXPECT_EQ(Str("environment_get_variable", {S("QM_TEST_VARIABLE")}), "");
    // A program that can't be found gives -1, and so does a link of this kind in the call below.
    EXPECT_EQ(Num("execute_program", {S("not_there"), S(""), R(1)}), -1);
    EXPECT_EQ(Num("execute_shell", {S("ftp://example.com"), S("")}), -1);
}

}  // namespace
