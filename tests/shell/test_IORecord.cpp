// The input record file: its byte layout, its size, a recorded run played
// back frame by frame, and damaged or missing files.
#include "base/Console.h"
#include "base/Paths.h"
#include "shell/IO_Main.h"
#include "shell/IO_Record.h"
#include "support/TestShell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives a test a folder named after the run's seed and its own name. Start takes the record path
// from the path member at that moment, so tests that need another file change path and call Start
// again.
class InputRecord : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("qm_iorecord_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "input.rec").string();
        Start(false, false);
    }
    void TearDown() override {
        // IO_End comes before the folder goes, so the record file is no longer in use when it is
        // deleted.
        IO_End();
        std::filesystem::remove_all(dir);
    }
    // A fresh start-up with these command-line settings.
    void Start(bool record, bool playback) {
        IO_End();
        IO_Init({record, playback, path.c_str()});
    }
    std::vector<uint8_t> FileBytes() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteFile(const std::vector<uint8_t>& bytes) const {
        std::ofstream out(path, std::ios::binary);
        // The stream closes on return, so the bytes are on file before a test starts playback.
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path dir;
    std::string path;
};

// What a frame of the game sees.
struct Seen {
    std::string keys;  // per key with any flag: code and d/p/r
    std::string buttons;
    std::string text;
    int32_t lastChar, mouseX, deviceX;
    bool operator==(const Seen&) const = default;
};

Seen Observe() {
    Seen s{};
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
        if (!IO_KeyDown(k) && !IO_KeyPressed(k) && !IO_KeyReleased(k)) continue;
        s.keys += std::to_string(k) + (IO_KeyDown(k) ? "d" : "") + (IO_KeyPressed(k) ? "p" : "") +
                  (IO_KeyReleased(k) ? "r" : "") + " ";
    }
    for (int32_t b = 1; b <= IO_BUTTON_COUNT; ++b)
        s.buttons += std::string(IO_ButtonDown(b, 0) ? "d" : "-") + (IO_ButtonPressed(b, 0) ? "p" : "-") +
                     (IO_ButtonReleased(b, 0) ? "r" : "-");
    s.buttons += IO_WheelUp(0) ? "u" : "-";
    s.text = IO_GetKeyboardString();
    s.lastChar = IO_GetLastChar();
    s.mouseX = Shell_State.input.game.mouseX;
    s.deviceX = IO_GetDeviceX(0);
    return s;
}

// The window messages that arrive before each frame of the recorded run
// (the first frame takes the game side as it stands).
void Messages(int32_t frame) {
    // Frames 0 and 5 get no messages. In frame 4 key 13 goes down and up before the frame step,
    // while key 16 stays held to the end.
    switch (frame) {
    case 1: IO_OnKeyDown(65, false); IO_OnChar('a'); IO_OnMouseMove(5, 6); break;
    case 2: IO_OnKeyDown(65, true); IO_OnChar('a'); IO_OnButtonDown(1); break;
    case 3: IO_OnKeyUp(65); IO_OnChar(8); IO_OnChar(0x20AC); IO_OnWheelUp(); IO_OnMouseMove(70, 80); break;
    case 4: IO_OnButtonUp(1); IO_OnKeyDown(13, false); IO_OnKeyUp(13); IO_OnKeyDown(16, false); break;
    default: break;
    }
}

TEST_F(InputRecord, FieldsLieAtTheirOffsetsLittleEndian) {
    // The larger numbers have differing bytes, so a swapped byte order or a neighbouring field at
    // the wrong place would not match by chance.
    Shell_State.input.game.lastChar = 0x1234;
    Shell_State.input.game.keyboardString[0] = 0xABCD;
    Shell_State.input.game.keyboardString[1024] = 0x0102;
    Shell_State.input.game.lastKey = 0x01020304;
    Shell_State.input.game.currentKey = -2;
    Shell_State.input.game.keyDown[255] = 1;
    Shell_State.input.game.keyReleased[1] = 1;
    Shell_State.input.game.keyPressed[2] = 1;
    Shell_State.input.game.mouseLastButton[4] = 3;
    Shell_State.input.game.mouseButton[1] = 2;
    Shell_State.input.game.buttonDown[1][2] = 1;
    Shell_State.input.game.buttonReleased[4][0] = 1;
    Shell_State.input.game.buttonPressed[0][1] = 1;
    Shell_State.input.game.wheelUp[2] = 1;
    Shell_State.input.game.wheelDown[4] = 1;
    Shell_State.input.game.cursorX = 0x0A0B0C0D;
    Shell_State.input.game.cursorY = 7;
    Shell_State.input.game.mouseX = 0x11223344;
    Shell_State.input.game.mouseY = -1;
    uint8_t record[IO_RECORD_SIZE];
    IO_EncodeRecord(record);
    // The offsets follow from the sizes: 2 for the character and 1025 units of 2 bytes end at
    // 2052, two 4-byte keys at 2060, three tables of 256 at 2828, two rows of five 4-byte buttons
    // at 2868, three 5 by 3 flag tables at 2913, two wheel rows at 2923, and four positions at
    // 2939. Inside a flag table the device comes first, so device 1, button index 2 is at 1 * 3 +
    // 2 = 5.
    struct Field {
        int32_t offset;
        std::vector<uint8_t> bytes;
    } fields[] = {
        {0, {0x34, 0x12}},
        {2, {0xCD, 0xAB}},
        {2 + 2048, {0x02, 0x01}},
        {2052, {0x04, 0x03, 0x02, 0x01}},
        {2056, {0xFE, 0xFF, 0xFF, 0xFF}},
        {2060 + 255, {1}},
        {2316 + 1, {1}},
        {2572 + 2, {1}},
        {2828 + 16, {3, 0, 0, 0}},
        {2848 + 4, {2, 0, 0, 0}},
        {2868 + 5, {1}},
        {2883 + 12, {1}},
        {2898 + 1, {1}},
        {2913 + 2, {1}},
        {2918 + 4, {1}},
        {2923, {0x0D, 0x0C, 0x0B, 0x0A, 7, 0, 0, 0}},
        {2931, {0x44, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Field& f : fields)
        EXPECT_EQ(std::vector<uint8_t>(record + f.offset, record + f.offset + f.bytes.size()), f.bytes)
            << "offset " << f.offset;

    // And back: a record read over a cleared state gives the same bytes,
    // except that the string gets its terminator.
    Shell_State.input.game = {};
    IO_DecodeRecord(record, IO_RECORD_SIZE);
    uint8_t again[IO_RECORD_SIZE];
    IO_EncodeRecord(again);
    // The last unit held 0x0102. Decoding puts a terminator there, so its two bytes are set to
    // zero in the expected record before the comparison.
    record[2 + 2048] = record[2 + 2049] = 0;
    EXPECT_EQ(std::memcmp(record, again, IO_RECORD_SIZE), 0);
    EXPECT_EQ(IO_GetDeviceX(0), 0x11223344) << "device 0 follows the recorded position";
}

TEST_F(InputRecord, RecordingThenPlayingBackGivesEveryFrameTheSameInput) {
    constexpr int32_t kFrames = 6;
    Start(true, false);
    EXPECT_TRUE(IO_IsRecording());
    std::vector<Seen> recorded;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        Messages(frame);
        IO_StartFrame();
        recorded.push_back(Observe());
    }
    // Ends the recording before the size is taken, so buffered bytes are in the file. One record
    // is written per frame, quiet ones included.
    IO_End();
    EXPECT_EQ(FileBytes().size(), static_cast<size_t>(kFrames * IO_RECORD_SIZE));

    // Static because the hook lambda captures nothing; reset by hand because it keeps its value if
    // the test is repeated.
    static int32_t polls;
    polls = 0;
    ShellHooks hooks = Test_ShellHooks();
    hooks.input.updateVirtualKeys = [] { ++polls; };
    Test_RestartShell(hooks);
    Start(false, true);
    EXPECT_TRUE(IO_IsPlayingBack());
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        // A key that was not in the recording: if playback let window messages through, 90 would
        // show up in the keys.
        IO_OnKeyDown(90, false);  // the window is not looked at
        IO_StartFrame();
        EXPECT_EQ(Observe(), recorded[frame]) << "frame " << frame;
    }
    EXPECT_EQ(recorded[3].text, "a\xE2\x82\xAC");
    EXPECT_EQ(recorded[3].deviceX, 70);
    EXPECT_EQ(recorded[4].keys, "13pr 16dp ");
    EXPECT_EQ(polls, 0) << "no virtual keys during playback";

    // Past the end: the per-frame flags clear, the rest stays.
    IO_StartFrame();
    // The seventh step found no record. Key 16 was down in the last one and stays so, with no
    // pressed or released flag beside it.
    const Seen after = Observe();
    EXPECT_EQ(after.text, recorded[kFrames - 1].text);
    EXPECT_EQ(after.keys, "16d ");
    EXPECT_EQ(after.buttons, "---" "---" "---" "-");
}

TEST_F(InputRecord, PlaybackOfAMissingFileGivesNoInput) {
    path = (dir / "absent.rec").string();
    Start(false, true);
    // Messages are ignored in playback even when there is no file to play, so the run gets no
    // input rather than the live one.
    IO_OnKeyDown(65, false);
    IO_OnButtonDown(1);
    IO_OnChar('x');
    IO_StartFrame();
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_FALSE(IO_ButtonPressed(1, 0));
    EXPECT_EQ(IO_GetKeyboardString(), "");
    EXPECT_FALSE(std::filesystem::exists(path)) << "playback never creates the file";
}

TEST_F(InputRecord, PlaybackWinsOverRecordAndRecordingEmptiesTheFile) {
    WriteFile(std::vector<uint8_t>(IO_RECORD_SIZE * 2, 0));
    Start(true, true);
    EXPECT_TRUE(IO_IsPlayingBack());
    EXPECT_FALSE(IO_IsRecording());
    IO_StartFrame();
    EXPECT_EQ(FileBytes().size(), static_cast<size_t>(IO_RECORD_SIZE * 2)) << "nothing written";

    // Opening for recording cuts the old two records off; appending would leave three.
    Start(true, false);
    IO_StartFrame();
    IO_End();
    EXPECT_EQ(FileBytes().size(), static_cast<size_t>(IO_RECORD_SIZE));
}

std::string g_console;

// Recording never empties the game file, however it is named; a file that
// cannot be used is said on the console and the run goes on without it.
TEST_F(InputRecord, TheGameFileAndUnusableFilesAreRefusedAloud) {
    g_console.clear();
    Console_SetStdoutHook([](const char* text) { g_console += text; });
    const std::string game = (dir / "g.win").string();
    std::ofstream(game, std::ios::binary) << "GAME";
    // Registers the file that recording must refuse. The links and the path through sub/.. below
    // lead to it under other names, so comparing the names as text would not be enough.
    Quillmere_SetGameFile(game.c_str());
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::create_symlink(game, dir / "link.win");
    ASSERT_EQ(link(game.c_str(), (dir / "hard.win").c_str()), 0);
    // Opening a FIFO normally waits for a process at the other end, so a start that opened it the
    // plain way would hang the test.
    ASSERT_EQ(mkfifo((dir / "pipe.rec").c_str(), 0600), 0);
    const std::string absent = (dir / "none" / "x.rec").string();
    struct Case {
        std::string name;
        bool playback;
        std::string said;
    };
    const Case cases[] = {
        {game, false, "The record file is the game file and is left alone: " + game + "\n"},
        {(dir / "sub" / ".." / "g.win").string(), false, "The record file is the game file"},
        {(dir / "link.win").string(), false, "The record file is the game file"},
        {(dir / "hard.win").string(), false, "The record file is the game file"},
        {(dir / "sub").string(), false, "The record file cannot be opened: " + (dir / "sub").string() + "\n"},
        {absent, false, "The record file cannot be opened: " + absent + "\n"},
        {(dir / "pipe.rec").string(), true, "The playback file cannot be opened: "},
        {(dir / "pipe.rec").string(), false, "The record file cannot be opened: "},
        {absent, true, "The playback file cannot be opened: " + absent + "\n"},
    };
    for (const Case& c : cases) {
        g_console.clear();
        path = c.name;
        Start(!c.playback, c.playback);  // a FIFO must not hold this up
        IO_StartFrame();
        IO_End();
        // Compares just the length of said, since some cases give only the start of the message.
        EXPECT_EQ(g_console.substr(0, c.said.size()), c.said) << c.name;
    }
    // Refusing has to happen before the file is opened for writing with truncation, as that would
    // already have emptied it.
    std::ifstream in(game, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "GAME");

    // Another file beside the game records as before.
    g_console.clear();
    path = (dir / "g.rec").string();
    Start(true, false);
    IO_StartFrame();
    IO_End();
    EXPECT_EQ(g_console, "");
    EXPECT_EQ(FileBytes().size(), static_cast<size_t>(IO_RECORD_SIZE));
}

TEST_F(InputRecord, DamagedRecordsStayWithinTheState) {
    // A string without its terminator is cut at the last unit.
    std::vector<uint8_t> record(IO_RECORD_SIZE, 0);
    // Sets the low byte of all 1025 units and so leaves no terminator; the last unit has to give
    // way to one, which leaves 1024 characters.
    for (int32_t unit = 0; unit < IO_STRING_UNITS; ++unit) record[2 + 2 * unit] = 'k';
    WriteFile(record);
    Start(false, true);
    IO_StartFrame();
    EXPECT_EQ(IO_GetKeyboardString(), std::string(1024, 'k'));

    // A file that ends inside a record fills the fields it holds.
    Shell_State.input.game.mouseX = 99;
    // Like mouseX, this lies after the bytes given below, to show that a short record leaves such
    // fields as they were.
    Shell_State.input.game.keyDown[40] = 1;
    // Six bytes: the last character 0x0041, then the string units z and 0. The string ends there,
    // and the fields after it are not touched.
    const uint8_t shortRecord[] = {0x41, 0x00, 'z', 0x00, 0x00, 0x00};
    IO_DecodeRecord(shortRecord, sizeof shortRecord);
    EXPECT_EQ(IO_GetLastChar(), 'A');
    EXPECT_EQ(IO_GetKeyboardString()[0], 'z');
    EXPECT_EQ(IO_GetKeyboardString()[1], '\0');
    EXPECT_EQ(Shell_State.input.game.mouseX, 99);
    EXPECT_TRUE(IO_KeyDown(40));
}

}  // namespace
