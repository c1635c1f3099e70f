// The container walk, the header and options readers, and how damaged game
// files are refused.
#include "GameFileBuilder.h"

#include "base/IniFile.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"
#include "script/VM_Strings.h"
#include "game/Options.h"
#include "shell/Graphics_Window.h"
#include "script/Variable_Main.h"
#include "support/TestScript.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kind bits of a plain variable of self: no index, the instance in the immediate.
constexpr uint32_t kSelfVariable = VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE;

// Positions in the string list BuildSample writes, so the two orders must match. They index
// Sample::str for file offsets, and HELLO also serves as the raw operand of push.s, which is why a
// broken "hello" is reported as string 10.
enum S { FILE_NAME, CONFIG, GAME_NAME, CAPTION, VMAJOR, V3, VMINOR_LOWER, V9, CODE0, SCORE, HELLO, FN, COUNT };

// A built file with the places the damage cases need. The chunk members are offsets of bodies: the
// length word lies at -4 and the tag at -8. The code member holds the offset of each entry's first
// instruction.
struct Sample {
    FileBuilder b;
    std::vector<uint32_t> str;
    uint32_t header = 0, options = 0, vari = 0, func = 0, room = 0;
    std::vector<uint32_t> code;
};

// Gives the name "fn" something to bind to. Loading only needs its id, so the body stays empty.
void NoOp(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}

// A version 13 game: strings, header, options, one code entry binding a
// string, a variable and a function.
void BuildSample(Sample& s, const char* headerTag = "GEN8") {
    // All offsets recorded below are positions in this buffer. They stay valid after a load,
    // because the loader works on the same bytes.
    FileBuilder& b = s.b;
    s.str = b.Strings({"game.qsl", "Config", "My Game", "My Caption", "VersionMajor", "3", "versionminor", "9",
                       "code0", "score", "hello", "fn"});
    s.header = b.Begin(headerTag);
    // The low byte is the debugger flag and the next one the version, so 13 is stored as 13 << 8.
    // Fields sit at fixed byte offsets that the tests patch: the file name at 4, the window flags
    // at 68 and the room order count at 124.
    b.U32(1u | 13u << 8);
    b.U32(s.str[FILE_NAME]);
    b.U32(s.str[CONFIG]);
    b.U32(100123);
    b.U32(10000050);
    b.U32(777);
    for (uint32_t w : {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u}) b.U32(w);
    b.U32(s.str[GAME_NAME]);
    for (int i = 0; i < 4; ++i) b.U32(0);
    b.U32(640);
    b.U32(360);
    b.U32(HEADER_RESTRICTED | HEADER_VSYNC);
    for (int i = 0; i < 7; ++i) b.U32(0);
    b.U32(s.str[CAPTION]);
    // Two 64-bit fields follow, low word first: these two read back as 0x01020304AABBCCDD, and the
    // pair 4, 0 as 4.
    b.U32(0xAABBCCDD);
    b.U32(0x01020304);
    b.U32(4);
    b.U32(0);
    b.U32(480);
    // The count of the room order, followed by its rooms. They are out of numeric order so that a
    // reader that sorted them would be noticed.
    b.U32(2);
    b.U32(3);
    b.U32(1);
    b.End(s.header);

    // Word 35, at byte 140, counts the constants. The 2 here announces two pairs of name and value
    // references, four more words appended after the fixed 36.
    std::vector<uint32_t> words(36, 0);
    words[2] = 1;
    words[8] = 0x123456;
    words[22] = 1;
    words[26] = s.str[GAME_NAME];
    // Word 28 is given as 5 but reads back as 1, which shows that it is taken as a yes or no.
    words[28] = 5;
    words[32] = 1;
    words[33] = 1;
    words[34] = 1;
    words[35] = 2;
    for (uint32_t w : {s.str[VMAJOR], s.str[V3], s.str[VMINOR_LOWER], s.str[V9]}) words.push_back(w);
    // Taken before the chunk is written, so the 8 skips the tag and length still to come.
    s.options = b.Here() + 8;
    b.Chunk("OPTN", words);

    // push.s "hello"; pop.v.s score (of self); call fn.
    const uint32_t popText = VM_Word(OP_POP, VMT_VAR, VMT_STRING, 0xFFFF);
    // Byte offsets within the entry: push.s at 0 with its index at 4, pop at 8 with its variable
    // at 12, call at 16 with its function at 20, 24 bytes in all. The reference lists below name
    // the instruction word, 8 or 16, and the loader fills the operand after it.
    s.code = b.Code({{s.str[CODE0], {PushString(), HELLO, popText, VarOperand(kSelfVariable, 0), CallWord(0), 0}}});
    s.vari = b.Here() + 8;
    b.Refs("VARI", {{s.str[SCORE], 1, s.code[0] + 8}});
    s.func = b.Here() + 8;
    b.Refs("FUNC", {{s.str[FN], 1, s.code[0] + 16}});
    s.room = b.Here() + 8;
    b.Chunk("ROOM", {0});
    // Must come last, since it settles the file's length word once every chunk is in place.
    b.Finish();
}

// Adds the one built-in the sample calls. Without it the sample's function reference finds nothing
// and the load ends in an error.
class GameDataTest : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        Code_Function_Add("fn", NoOp, 0);
    }
};

TEST_F(GameDataTest, SampleFileReadsFieldByField) {
    Sample s;
    BuildSample(s);
    ASSERT_TRUE(LoadBoth(s.b.bytes)) << s_log;

    EXPECT_EQ(Game_State.header.debuggerOff, 1);
    EXPECT_EQ(Game_State.header.version, 13);
    EXPECT_STREQ(Game_State.header.fileName, "game.qsl");
    EXPECT_STREQ(Game_State.header.configName, "Config");
    EXPECT_STREQ(Game_State.header.gameName, "My Game");
    EXPECT_STREQ(Game_State.header.caption, "My Caption");
    EXPECT_EQ(Game_State.header.lastInstanceId, 100123);
    EXPECT_EQ(Game_State.header.lastTileId, 10000050);
    EXPECT_EQ(Game_State.header.gameId, 777);
    // The four identifier words are kept as 16 bytes, so the first byte comes from the first word
    // and the last from the fourth.
    EXPECT_EQ(Game_State.header.identifier[0], 0x11);
    EXPECT_EQ(Game_State.header.identifier[15], 0x44);
    EXPECT_EQ(Game_State.header.windowWidth, 640);
    EXPECT_EQ(Game_State.header.windowHeight, 360);
    EXPECT_EQ(Game_State.header.flags, HEADER_RESTRICTED | HEADER_VSYNC);
    EXPECT_TRUE(Game_State.header.restricted);
    EXPECT_EQ(Game_State.header.word64, 0x01020304AABBCCDDull);
    EXPECT_EQ(Game_State.header.featureWord, 4u);
    EXPECT_EQ(Game_State.header.steamAppId, 480);
    ASSERT_EQ(Game_State.header.roomOrderCount, 2);
    EXPECT_EQ(Game_State.header.roomOrder[0], 3);
    EXPECT_EQ(Game_State.header.roomOrder[1], 1);

    EXPECT_TRUE(Game_State.options.newAudio);
    EXPECT_FALSE(Game_State.options.showCursor);
    EXPECT_EQ(Game_State.options.windowColour, 0x123456u);
    EXPECT_EQ(GR_Window_GetColour(), 0x123456);  // handed to the window at once
    EXPECT_FALSE(Game_State.options.altEnterSwitches);
    EXPECT_TRUE(Game_State.options.freeze);
    EXPECT_EQ(Game_State.options.word26, s.str[GAME_NAME]);
    EXPECT_EQ(Game_State.options.word28, 1);
    EXPECT_TRUE(Game_State.options.word34);
    EXPECT_TRUE(Script_State.error.allFatal);
    EXPECT_TRUE(Script_State.run.undefinedIsError);
    ASSERT_EQ(Game_State.options.constantCount, 2u);
    EXPECT_STREQ(Game_State.options.constantNames[1], "versionminor");
    EXPECT_STREQ(Game_State.options.constantValues[1], "9");
    // "VersionMajor" is recognised and its text "3" becomes a number. "versionminor" is still kept
    // as a constant, but it does not set the minor version.
    EXPECT_EQ(Game_State.options.versionMajor, 3);
    EXPECT_EQ(Game_State.options.versionMinor, 0) << "the name is case-sensitive";

    EXPECT_TRUE(Game_State.data.compiledCode);
    EXPECT_EQ(Game_State.data.dataFormat, 800);
    // The data range is the test's own buffer, not a copy. That is why the operand checks below
    // can read the changes through the builder.
    EXPECT_EQ(Game_State.data.dataStart, s.b.bytes.data());
    EXPECT_EQ(Game_State.data.dataEnd, s.b.bytes.data() + s.b.bytes.size());
    // Operands now carry the string identity, the variable id and the function id.
    int32_t fn = -1;
    ASSERT_TRUE(Code_Function_Find("fn", &fn));
    // The list index 10 has been replaced by the file offset of "hello", the same number Strings
    // returned for it. The variable keeps its kind bits and gains the id in the others.
    EXPECT_EQ(s.b.GetU32(s.code[0] + 4), s.str[HELLO]);
    EXPECT_STREQ(VM_StringGet(s.b.GetU32(s.code[0] + 4)), "hello");
    EXPECT_EQ(s.b.GetU32(s.code[0] + 12), kSelfVariable | uint32_t(Code_Variable_Find("score")));
    EXPECT_EQ(s.b.GetU32(s.code[0] + 20), uint32_t(fn));
    EXPECT_EQ(s_exitCode, 0);
}

TEST_F(GameDataTest, OlderHeaderTagsAndVersions) {
    {
        // The passes run apart here, because the format differs between them: 800 after the first
        // and 700 once the second has read the older tag.
        Sample s;
        BuildSample(s, "GENL");
        ASSERT_TRUE(GameData_FirstPass(s.b.bytes.data(), uint32_t(s.b.bytes.size())));
        EXPECT_EQ(Game_State.data.dataFormat, 800) << "the built-ins register under format 800";
        ASSERT_TRUE(GameData_ProcessChunks(s.b.bytes.data(), uint32_t(s.b.bytes.size())));
        EXPECT_EQ(Game_State.data.dataFormat, 700);
    }
    // Both are needed before loading again in the same test, so the second file does not meet the
    // state and variable ids of the first.
    GameData_Reset();
    Code_Variable_Free();
    // Version 9: window fields, no caption, every feature bit, room order at 100.
    FileBuilder b;
    const uint32_t body = b.Begin("GEN8");
    b.U32(9u << 8);
    // Words 1 to 14 are zero, so the names are null references, which a header may have. The
    // window width is word 15, the flags word 17, and the room order count lands on word 25, byte
    // 100.
    for (int i = 1; i < 15; ++i) b.U32(0);
    b.U32(320);
    b.U32(200);
    b.U32(HEADER_FULLSCREEN);
    for (int i = 18; i < 25; ++i) b.U32(0);
    b.U32(1);
    b.U32(5);
    b.End(body);
    // Version 4 options: word 34 is not read.
    std::vector<uint32_t> words(36, 0);
    words[34] = 1;
    b.Chunk("OPTN", words);
    b.Finish();
    ASSERT_TRUE(LoadBoth(b.bytes)) << s_log;
    EXPECT_STREQ(Game_State.header.caption, "Quillmere");
    // The header carries no feature word at this version, so every feature counts as present.
    EXPECT_EQ(Game_State.header.featureWord, ~uint64_t(0));
    EXPECT_EQ(Game_State.header.steamAppId, 0);
    EXPECT_EQ(Game_State.header.windowWidth, 320);
    EXPECT_EQ(Game_State.header.flags, HEADER_FULLSCREEN);
    ASSERT_EQ(Game_State.header.roomOrderCount, 1);
    EXPECT_EQ(Game_State.header.roomOrder[0], 5);
    EXPECT_TRUE(Game_State.options.word34) << "version 9 reads word 34";
    // Changes the version byte in place from 9 to 4 and loads the same bytes again. That works
    // because this file has no code whose operands the first load would have rewritten.
    b.bytes[body + 1] = 4;
    GameData_Reset();
    EXPECT_TRUE(LoadBoth(b.bytes)) << s_log;
    EXPECT_FALSE(Game_State.options.word34);
    // The header still says 320, so 800 shows that the field was passed over and not misread.
    EXPECT_EQ(Game_State.header.windowWidth, 800) << "below version 8 the window defaults stay";
}

TEST_F(GameDataTest, ZeroLengthChunksAreLoggedAndSkipped) {
    FileBuilder b;
    b.Chunk("OPTN", {});
    b.Chunk("SPRT", {2, 0, 0});
    b.Finish();
    EXPECT_TRUE(LoadBoth(b.bytes)) << s_log;
    // An empty body would be too short for the options reader, so the load succeeds only if the
    // chunk is skipped after its log line. SPRT shows 12 bytes for its three words.
    EXPECT_TRUE(Logged("Process Chunk: OPTN   0\n"));
    EXPECT_TRUE(Logged("Process Chunk: SPRT   12\n"));
}

TEST_F(GameDataTest, RegisteredReadersGetTheirChunksAndInitsRunFirst) {
    // Static because the callbacks are lambdas without captures; cleared first so that a repeated
    // run starts empty.
    static std::vector<std::string> calls;
    calls.clear();
    GameData_RegisterInit([] { calls.push_back("init"); });
    GameData_RegisterReader(GameData_Tag("SPRT"), [](const GameFile& file, const GameChunk& chunk) {
        uint32_t count = 0;
        // List checks the count against the chunk and ListEntry gives the raw reference in a slot,
        // 8 for the second one. The final comparison also shows that the init and the reader ran
        // once each, though the file goes through two passes.
        file.List(chunk.bodyOffset, &count);
        calls.push_back("SPRT " + std::to_string(count) + " " + std::to_string(file.ListEntry(chunk.bodyOffset, 1)));
        return true;
    });
    FileBuilder b;
    b.Chunk("SPRT", {2, 0, 8});
    b.Finish();
    EXPECT_TRUE(LoadBoth(b.bytes));
    EXPECT_EQ(calls, (std::vector<std::string>{"init", "SPRT 2 8"}));
}

// Damaged files: each case changes a valid file and names the message.
struct Corruption {
    const char* name;
    std::function<void(Sample&)> damage;
    const char* message;
};

TEST_F(GameDataTest, DamagedFilesAreRefusedWithAMessage) {
    // Offsets count from the places Sample keeps. The code entry's length word is 4 before its
    // bytecode, and the list count is 16 before it: count, one reference and a two-word header. In
    // the operand case a push of a double at 16 needs bytes 20 to 28, but the bytecode ends at 24.
    // The terminator of "hello" is at its offset plus 5. The tag "ABCD" read low byte first is
    // 0x44434241, the 1145258561 in the message.
    const Corruption cases[] = {
        {"shorter than its header", [](Sample& s) { s.b.bytes.resize(6); }, "game file is shorter than its header"},
        {"wrong length word", [](Sample& s) { s.b.SetU32(4, s.b.GetU32(4) + 1); }, "wrong length word"},
        {"chunk past the end",
         [](Sample& s) { s.b.SetU32(s.room - 4, 1000); },
         "chunk ROOM at offset"},
        {"truncated chunk header",
         [](Sample& s) {
             // Four bytes are a tag without its length. Finishing the file again corrects the
             // outer length word, so the refusal comes from the chunk header and not from the file
             // size.
             s.b.U32(GameData_Tag("ROOM"));
             s.b.Finish();
         },
         "chunk header at offset"},
        {"list count larger than its chunk", [](Sample& s) { s.b.SetU32(s.room, 0x40000000); },
         "chunk ROOM: list count larger than its chunk"},
        {"header name outside the file", [](Sample& s) { s.b.SetU32(s.header + 4, 0xFFFFFF00); },
         "a name lies outside the file"},
        {"header too short for its version", [](Sample& s) { s.b.SetU32(s.header - 4, 110); },
         "too few for version 13"},
        {"room order past its chunk", [](Sample& s) { s.b.SetU32(s.header + 124, 99); },
         "the room order runs past its chunk"},
        {"code entry outside the file",
         [](Sample& s) { s.b.SetU32(s.code[0] - 4, 0x7FFFFFF0); },
         "code entry 0 at"},
        {"code list count", [](Sample& s) { s.b.SetU32(s.code[0] - 16, 5000); }, "CODE: list count larger"},
        {"variable outside the bytecode", [](Sample& s) { s.b.SetU32(s.vari + 8, 12); },
         "variable score: occurrence 0 at 12 lies outside the bytecode"},
        {"variable count beyond the bytecode", [](Sample& s) { s.b.SetU32(s.vari + 4, 1000000); },
         "are more than the bytecode holds"},
        // A zero distance revisits the same word; the next step reads the id
        // just written as a distance and leaves the bytecode.
        {"variable chain looping", [](Sample& s) { s.b.SetU32(s.vari + 4, 3); },
         "variable score: occurrence 2 at"},
        {"variable on a non-reference", [](Sample& s) { s.b.SetU32(s.vari + 8, s.code[0] + 16); },
         "variable score: occurrence 0 at"},
        {"function on a non-call", [](Sample& s) { s.b.SetU32(s.func + 8, s.code[0] + 8); },
         "function fn: occurrence 0"},
        {"unbound function", [](Sample& s) { memcpy(s.b.bytes.data() + s.str[FN], "zz", 2); },
         "Unable to find function zz"},
        {"string index out of range", [](Sample& s) { s.b.SetU32(s.code[0] + 4, 77); },
         "code entry 0: string index 77 out of range"},
        {"operand past the bytecode", [](Sample& s) { s.b.SetU32(s.code[0] + 16, VM_Word(OP_PUSH, VMT_DOUBLE, 0)); },
         "operand at 16 runs past its bytecode"},
        {"string entry without terminator", [](Sample& s) { s.b.bytes[s.str[HELLO] + 5] = 'x'; },
         "string 10 at"},
        {"constants past the chunk", [](Sample& s) { s.b.SetU32(s.options + 140, 50); },
         "50 constants do not fit"},
        {"unknown tag", [](Sample& s) { memcpy(s.b.bytes.data() + s.room - 8, "ABCD", 4); },
         "unknown Chunk ABCD:1145258561"},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        // State left by one refused file must not reach the next: loader data, variable ids, the
        // script error raised for the unbound function, and the log that is searched.
        GameData_Reset();
        Code_Variable_Free();
        Test_ClearScriptError();
        s_log.clear();
        // Built anew each time, because the damage and the loader both write into the bytes.
        Sample s;
        BuildSample(s);
        c.damage(s);
        EXPECT_FALSE(LoadBoth(s.b.bytes));
        EXPECT_TRUE(Logged(c.message)) << s_log;
    }
    // Checked after the loop: the unbound function case set the code, and the later cases leave it
    // standing.
    EXPECT_EQ(s_exitCode, 1) << "an unbound name ends the program";
}

TEST_F(GameDataTest, UnknownTagStillReadsTheRest) {
    FileBuilder b;
    // The unknown chunk comes first on purpose. The options after it can only take effect if the
    // walk goes on, although the load as a whole still fails.
    b.Chunk("ABCD", {1});
    std::vector<uint32_t> words(36, 0);
    words[22] = 1;
    b.Chunk("OPTN", words);
    b.Finish();
    EXPECT_FALSE(LoadBoth(b.bytes));
    EXPECT_TRUE(Game_State.options.freeze);
}

// The second pass reads the header's flags again; "-inawindow" still holds
// once the options chunk is read, and the options' reset keeps it.
TEST_F(GameDataTest, InAWindowKeepsTheGameOutOfFullScreenThroughTheSecondPass) {
    Sample s;
    BuildSample(s);
    // Byte 68 is header word 17, the window flags. Both bits are set so that the check can tell a
    // cleared full screen bit from flags wiped altogether.
    s.b.SetU32(s.header + 68, HEADER_FULLSCREEN | HEADER_VSYNC);
    // Must be set before loading, since the header reader is what drops the full screen bit.
    Option_SetInAWindow(true);
    ASSERT_TRUE(LoadBoth(s.b.bytes)) << s_log;
    EXPECT_EQ(Game_State.header.flags, HEADER_VSYNC);
}

TEST(OptionsIni, DebugAndTraceAreGivenByTheirKeys) {
    // Numbers collapse to 0 or 1, so 7 and -1 both count as on. The -1 in the results is kept
    // apart from 0, letting the caller tell a key that was left out from one that says no.
    struct Case {
        const char* text;
        int8_t debug, trace;  // -1: not given
    } cases[] = {
        {"[DEFAULT]\nDebug=1\nTrace=1\n", 1, 1},
        {"[DEFAULT]\nDebug=0\nTrace=7\n", 0, 1},
        {"[DEFAULT]\nDebug=-1\n", 1, -1},
        {"[DEFAULT]\nDebug=yes\nTrace=\n", 0, -1},  // not a number: 0; an empty value drops the key
        {"[OTHER]\nDebug=1\nTrace=1\n", -1, -1},   // only section DEFAULT counts
        {"", -1, -1},
    };
    for (const Case& c : cases) {
        CIniFile ini;
        ini.OpenFromString(c.text);
        const OptionsIniRequests asked = OptionsIni_Read(&ini);
        EXPECT_EQ(asked.debug, c.debug) << c.text;
        EXPECT_EQ(asked.trace, c.trace) << c.text;
    }
    // A null file is what there is when no options.ini was found, and it reads like an empty one.
    const OptionsIniRequests none = OptionsIni_Read(nullptr);
    EXPECT_EQ(none.debug, -1);
    EXPECT_EQ(none.trace, -1);
}

TEST_F(GameDataTest, RovaneLoadGameReadsTheCompanionFiles) {
    namespace fs = std::filesystem;
    // An array and not a pointer to a literal, because mkdtemp writes the generated letters over
    // the six X's.
    char tmpl[] = "/tmp/qm_loadXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    auto write = [&](const char* name, const std::vector<uint8_t>& data) {
        FILE* f = fopen((dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    };
    Sample s;
    BuildSample(s);
    write("game.win", s.b.bytes);
    const std::string ini = "[DEFAULT]\nDebug=1\nTrace=0\n";
    write("options.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    FileBuilder d;
    d.Strings({"show_message(1)"});
    d.Finish();
    // The debug file is found by the game file's base name, "game", in the same folder.
    write("game.nbdebug", d.bytes);

    ASSERT_TRUE(RovaneLoadGame((dir / "game.win").c_str())) << s_log;
    // The loader keeps "options.ini"; the program's start-up takes what it
    // asks (tests/app).
    // The game file in use, and the game folder taken from it, are the paths'.
    const fs::path real = fs::canonical(dir);
    ASSERT_NE(Quillmere_GetGameFile(), nullptr);
    EXPECT_EQ(std::string(Quillmere_GetGameFile()), (real / "game.win").string());
    EXPECT_EQ(std::string(Quillmere_GetGameDirectory()), real.string() + "/");
    EXPECT_TRUE(Logged("IFF wad found\n"));
    // The rule is 73 characters long and is printed above and below the folder line; the log must
    // match it exactly.
    const std::string rule(73, '#');
    EXPECT_TRUE(Logged(rule + "\n####!!!!$$$$$$ pwd - " + real.string() + "\n" + rule + "\n"));
    EXPECT_STREQ(LoadSave_GetWorkingDirectory(), real.string().c_str());
    EXPECT_TRUE(Logged("Checking if INIFile " + (dir / "options.ini").string() + " Exists\n"));
    ASSERT_NE(Game_State.data.optionsIni, nullptr);
    EXPECT_EQ(OptionsIni_Read(Game_State.data.optionsIni).debug, 1);
    EXPECT_NE(Game_State.data.debugData, nullptr);
    EXPECT_EQ(Game_State.data.size, s.b.bytes.size());
    // The share is the file's size plus 128 bytes, so it has to be worked out from the sample and
    // not written as a constant.
    EXPECT_EQ(Game_State.data.memoryShare, int64_t(s.b.bytes.size()) + 128);
    // RovaneLoadGame only brings the files into memory. The two passes still have to run, in this
    // order, before any header field can be read.
    ASSERT_TRUE(GameData_FirstPass(Game_State.data.data, Game_State.data.size)) << s_log;
    EXPECT_TRUE(LoadGameData()) << s_log;
    EXPECT_STREQ(Game_State.header.gameName, "My Game");

    GameData_Reset();
    EXPECT_FALSE(RovaneLoadGame((dir / "missing.win").c_str()));
    EXPECT_TRUE(Logged("FAILED to load File"));
    fs::remove_all(dir);
}

// Each refusal comes before the file is read whole: no block near the
// file's size is ever allocated, and each kind of file has its own reason.
TEST_F(GameDataTest, RovaneLoadGameChecksKindSizeAndHeaderBeforeReading) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/qm_headXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    // Writes an eight-byte head and then sets the size, so even the 2 GiB file is mostly a hole
    // and costs almost no disk space. A size below 8 cuts the head itself.
    auto sparse = [&](const char* name, off_t size, const char* head) {
        const int fd = open((dir / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, head, 8), 8);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    };
    // The length word is 0x7FFFFFF8, exactly the size less 8, so only the size can be the cause of
    // refusal. The second file likewise has a correct length, 0x2FFFF8 for 3 MiB, leaving its tag
    // as the only fault.
    sparse("huge.win", off_t{1} << 31, "FORM\xf8\xff\xff\x7f");
    sparse("notform.win", off_t{3} << 20, "ZZZZ\xf8\xff\x2f\x00");
    sparse("badlength.win", off_t{3} << 20, "FORM\x01\x00\x00\x00");
    sparse("short.win", 6, "FORM\x00\x00\x00\x00");
    fs::create_directory(dir / "folder.win");
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The loader
    // must learn the kind of file without such a wait, or this test would hang.
    ASSERT_EQ(mkfifo((dir / "pipe.win").c_str(), 0644), 0);
    struct Case {
        fs::path path;
        const char* reason;
    } cases[] = {
        {dir / "huge.win", "is larger than 2 GiB"},
        {dir / "notform.win", "not a game file"},
        {dir / "badlength.win", "wrong length word 1 for a file of 3145728 bytes"},
        {dir / "short.win", "shorter than its header (6 bytes)"},
        {dir / "folder.win", "it is a folder"},
        {dir / "pipe.win", "it is a FIFO"},
        {"/dev/null", "it is a device"},
    };
    for (const Case& c : cases) {
        GameData_Reset();
        s_log.clear();
        // Set back to zero for each case, so the largest block seen below was allocated by this
        // load and not by an earlier one.
        MemoryManager_Totals.largestBlock.store(0);
        EXPECT_FALSE(RovaneLoadGame(c.path.c_str())) << c.path;
        EXPECT_TRUE(Logged(c.reason)) << c.path << ": " << s_log;
        // The limit is 1 MiB, while the two damaged 3 MiB files would need far more. Staying below
        // it shows that they were refused from their first bytes and their size.
        EXPECT_LT(MemoryManager_Totals.largestBlock.load(), 1u << 20) << c.path;
        EXPECT_EQ(Game_State.data.data, nullptr) << c.path;
    }
    GameData_Reset();
    fs::remove_all(dir);
}

}  // namespace
