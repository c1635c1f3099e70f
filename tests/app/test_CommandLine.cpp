// The command line: argv joined into one text and split again, the options
// and their order rules, and the buffer limits.
#include "app/Quillmere.h"
#include "base/Settings.h"
#include "base/IniFile.h"
#include "game/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects the arguments of a text by calling Quillmere_NextArgument until the returned position
// stands on the terminator. The loop ends only because each call on a non-empty rest moves the
// position forward.
std::vector<std::string> Split(const char* text) {
    std::vector<std::string> out;
    int32_t position = 0;
    while (text[position] != 0) {
        position = Quillmere_NextArgument(position, text);
        // The argument buffer is shared and the next call overwrites it, so it is copied into a
        // string of its own before the loop goes on.
        out.push_back(Quillmere_Settings.argument);
    }
    return out;
}

// The fixture itself sets up and resets nothing, and the tests all write the one
// Quillmere_Settings.
class CommandLine : public ::testing::Test {};

TEST_F(CommandLine, SplitsOnBlanksAndControlsWithQuotesKeepingBlanks) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"prog -game x.win", {"prog", "-game", "x.win"}},
        {"  prog\t\r\n-debug  ", {"prog", "-debug", ""}},  // trailing blanks end in an empty argument
        {"prog \"a b\"", {"prog", "a b"}},
        {"prog -game \"/my games/x.win\"", {"prog", "-game", "/my games/x.win"}},
        {"prog ab\"c d\"e", {"prog", "abc de"}},  // quotes inside an argument are dropped
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog \"open", {"prog", "open"}},  // an unclosed quote runs to the end
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text), c.args) << c.text;
    // Neither a null nor an empty text moves the position: the 0 passed in comes back.
    EXPECT_EQ(Quillmere_NextArgument(0, nullptr), 0);
    EXPECT_EQ(Quillmere_NextArgument(0, ""), 0);
    // The last case of the table left "open" in the buffer. An empty text clears it, so no stale
    // argument can be read.
    EXPECT_STREQ(Quillmere_Settings.argument, "");
}

TEST_F(CommandLine, JoinedArgvSplitsBackIntoTheSameArguments) {
    std::vector<std::string> argv = {"/usr/bin/quillmere", "-game", "my game.win", "", "tab\there", "-output",
                                     "log.txt"};
    // The pointers lead into the strings of argv, so argv must not change while raw is in use.
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    Quillmere_SetCommandLine(int(raw.size()), raw.data());
    // An argument is quoted when it is empty or holds a blank or a tab; the others are joined
    // bare. Without its quotes the empty argument would vanish among the blanks when the line is
    // split again.
    EXPECT_STREQ(Quillmere_Settings.commandLine, "/usr/bin/quillmere -game \"my game.win\" \"\" \"tab\there\" -output log.txt");
    EXPECT_EQ(Split(Quillmere_Settings.commandLine), argv);
}

TEST_F(CommandLine, LongLinesAndArgumentsAreCutNeverOverrun) {
    std::string huge(9000, 'x');
    std::vector<char*> raw = {huge.data()};
    Quillmere_SetCommandLine(1, raw.data());
    // 9000 characters do not fit, so the text fills the buffer up to its last byte, which holds
    // the terminator.
    EXPECT_EQ(std::string(Quillmere_Settings.commandLine).size(), size_t(QUILLMERE_COMMAND_LINE_SIZE - 1));

    // An argument of 5000 characters keeps 4095 and the rest of it is skipped:
    // the next argument is the one after it.
    std::string line = std::string(5000, 'a') + " next";
    int32_t position = Quillmere_NextArgument(0, line.c_str());
    // The position is the index of the blank after the 5000 letters, not 4095. Were it 4095, the
    // next call would return the remaining 905 letters as an argument of their own.
    EXPECT_EQ(position, 5000);
    EXPECT_EQ(std::string(Quillmere_Settings.argument), std::string(4095, 'a'));
    Quillmere_NextArgument(position, line.c_str());
    EXPECT_STREQ(Quillmere_Settings.argument, "next");
}

TEST_F(CommandLine, OptionsSetTheirSettings) {
    // Turned on first, so that the false found below can only come from -noerrors.
    Quillmere_Settings.errorDialog = true;
    // The "q" stands for the program name and is not read as an option. The checks below follow
    // the order of the options in the line.
    Quillmere_ParseCommandLine("q -trace -ext -noerrors -oldexec -noaudio -inawindow -steam -unknown DEBUG");
    const QuillmereSettings& s = Quillmere_Settings;
    EXPECT_TRUE(s.trace);
    EXPECT_TRUE(s.nativeCallsOff);
    EXPECT_FALSE(s.errorDialog);
    EXPECT_FALSE(s.bytecodeVM);
    EXPECT_TRUE(s.noAudio);
    EXPECT_TRUE(s.inAWindow);
    EXPECT_TRUE(s.sandbox);
    EXPECT_FALSE(s.debugMode);  // options are case-sensitive

    // A second parse resets what the reset covers and keeps the rest.
    Quillmere_ParseCommandLine("q");
    EXPECT_FALSE(s.nativeCallsOff);
    EXPECT_TRUE(s.bytecodeVM);
    EXPECT_FALSE(s.noAudio);
    EXPECT_FALSE(s.inAWindow);
    EXPECT_TRUE(s.trace);
    EXPECT_FALSE(s.errorDialog);
    EXPECT_TRUE(s.sandbox);
}

TEST_F(CommandLine, DebugCountsOnlyBeforeAGameFileIsKnown) {
    // Each case gives the line and what must come of it. In "q -game a.win -debug" the path is
    // stored when -debug is reached, so debug stays off. With a path stored before the parse, both
    // -debug and a new -game are refused.
    struct Case {
        bool besideProgram;  // a "data.win" was found beside the executable
        const char* line;
        bool debug;
        const char* game;
    } cases[] = {
        {false, "q -debug -game a.win", true, "a.win"},
        {false, "q -game a.win -debug", false, "a.win"},
        {false, "q -game a.win -game b.win", false, "a.win"},
        {true, "q -game a.win -debug", false, "/bin/data.win"},
        {true, "q -debug", false, "/bin/data.win"},
        {false, "q -game", false, ""},
    };
    for (const Case& c : cases) {
        // A parse keeps the game path already stored, which the besideProgram cases build on.
        // Without this reset the path of one case would decide the next.
        Quillmere_ResetSettings();
        // The entry stores the path of a "data.win" it finds before parsing.
        if (c.besideProgram) Quillmere_ParseCommandLine("q -game /bin/data.win");
        Quillmere_ParseCommandLine(c.line);
        EXPECT_EQ(Quillmere_Settings.debugMode, c.debug) << c.line;
        EXPECT_EQ(Quillmere_Settings.overlayFlags, c.debug ? 2 : 0) << c.line;
        // A -game at the end of the line, with no value after it, stores an empty text rather than
        // a null pointer.
        ASSERT_NE(Quillmere_Settings.gameFilePath, nullptr) << c.line;
        EXPECT_STREQ(Quillmere_Settings.gameFilePath, c.game) << c.line;
    }
}

TEST_F(CommandLine, RecordAndPlaybackShareOneFileNameTheLaterWins) {
    // Both switches stay on, but there is only one recordFileName, and each option overwrites it:
    // rec.bin goes in first, then play.bin replaces it.
    Quillmere_ParseCommandLine("q -record rec.bin -playback play.bin");
    EXPECT_TRUE(Quillmere_Settings.recordInput);
    EXPECT_TRUE(Quillmere_Settings.playbackInput);
    EXPECT_STREQ(Quillmere_Settings.recordFileName, "play.bin");
    Quillmere_ParseCommandLine("q -playback play.bin -record rec.bin");
    EXPECT_STREQ(Quillmere_Settings.recordFileName, "rec.bin");
}

TEST_F(CommandLine, LogOptionsStoreTheirFilesAndAValueMayBeMissing) {
    // The quotes keep the blank in the first name. The -output at the end still turns its log on,
    // with an empty file name.
    Quillmere_ParseCommandLine("q -debugoutput \"dbg log.txt\" -output");
    EXPECT_TRUE(Quillmere_Settings.debugLog);
    EXPECT_STREQ(Quillmere_Settings.debugFileName, "dbg log.txt");
    EXPECT_TRUE(Quillmere_Settings.outputLog);
    ASSERT_NE(Quillmere_Settings.outputFileName, nullptr);
    EXPECT_STREQ(Quillmere_Settings.outputFileName, "");
}

// A key of "options.ini" assigns its switch; a missing one leaves what the
// command line set.
TEST_F(CommandLine, OptionsIniAssignsDebugAndTrace) {
    Quillmere_ApplyOptionsIni({});
    EXPECT_FALSE(Quillmere_Settings.debugMode);
    EXPECT_EQ(Quillmere_Settings.overlayFlags, 0);
    EXPECT_FALSE(Quillmere_Settings.trace);
    // The first value is that of Debug, the second that of Trace; -1 stands for a missing key and
    // leaves the setting alone. Debug also moves overlayFlags, here to 2.
    Quillmere_ApplyOptionsIni({1, -1});
    EXPECT_TRUE(Quillmere_Settings.debugMode);
    EXPECT_EQ(Quillmere_Settings.overlayFlags, 2);
    EXPECT_FALSE(Quillmere_Settings.trace);
    Quillmere_ParseCommandLine("q -trace -debug");
    Quillmere_ApplyOptionsIni({-1, -1});
    EXPECT_TRUE(Quillmere_Settings.trace);
    EXPECT_TRUE(Quillmere_Settings.debugMode);
    Quillmere_ApplyOptionsIni({0, 0});  // "Debug=0" and "Trace=0" undo the switches
    EXPECT_FALSE(Quillmere_Settings.trace);
    EXPECT_FALSE(Quillmere_Settings.debugMode);
    Quillmere_ApplyOptionsIni({-1, 1});
    EXPECT_TRUE(Quillmere_Settings.trace);
}

// What the loader keeps of the game's "options.ini" reaches the settings.
TEST_F(CommandLine, TheLoadedOptionsIniReachesTheSettings) {
    CIniFile ini;
    ini.OpenFromString("[DEFAULT]\nDebug=1\nTrace=0\n");
    // Set before the file is applied, so that the false below shows that "Trace=0" acted and was
    // not merely the start value.
    Quillmere_Settings.trace = true;
    Quillmere_ApplyOptionsIni(OptionsIni_Read(&ini));
    EXPECT_TRUE(Quillmere_Settings.debugMode);
    EXPECT_EQ(Quillmere_Settings.overlayFlags, 2);
    EXPECT_FALSE(Quillmere_Settings.trace);
}

// What the line gets wrong is said, one line each, while the options still
// act as the line gives them.
TEST_F(CommandLine, MistakesInTheLineAreWarnedAboutOneLineEach) {
    // Each expected text is only the start of its warning. In "q -debugoutput -game a.win" the
    // option takes "-game" as its value, which leaves "a.win" alone as an unknown option, so one
    // mistake gives two lines.
    const struct {
        const char* line;
        std::vector<std::string> warnings;
    } cases[] = {
        {"q -debug -game a.win -noaudio -output", {"quillmere: -output is missing its file name"}},
        {"q -foo -game a.win", {"quillmere: unknown option \"-foo\" ignored (quillmere -help lists the options)"}},
        {"q a.win", {"quillmere: unknown option \"a.win\" ignored"}},
        {"q -game a.win -debug", {"quillmere: -debug ignored: it must come before -game"}},
        {"q -game a.win -game b.win", {"quillmere: -game b.win ignored: the game is a.win"}},
        {"q -output /no/such/dir/x.log",
         {"quillmere: cannot write the -output file /no/such/dir/x.log: No such file or directory"}},
        {"q -debugoutput -game a.win",
         {"quillmere: -debugoutput took \"-game\" as its file name", "quillmere: unknown option \"a.win\""}},
        {"q -playback", {"quillmere: -playback is missing its file name"}},
        {"q --help", {}},
    };
    for (const auto& c : cases) {
        // A game path kept from the case before would make the -game of this one an ignored second
        // game and add a warning.
        Quillmere_ResetSettings();
        Quillmere_ParseCommandLine(c.line);
        std::vector<std::string> lines;
        const std::string text = Quillmere_CommandLineWarnings();
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            // This must end the test: with npos, end + 1 wraps round to 0 and the loop would read
            // the first line for ever.
            ASSERT_NE(end, std::string::npos) << "every warning ends its line: " << text;
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        // The loop below indexes both lists by i, so unequal lengths must stop the test here.
        ASSERT_EQ(lines.size(), c.warnings.size()) << c.line << "\n" << text;
        // A search backwards from position 0 can match only at 0, so this asks whether the line
        // begins with the expected text.
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.warnings[i], 0), 0u) << lines[i];
    }
    // The options act all the same; "-help" asks for the help text.
    Quillmere_ParseCommandLine("q -debug -game a.win -noaudio -output");
    EXPECT_TRUE(Quillmere_Settings.debugMode);
    EXPECT_TRUE(Quillmere_Settings.noAudio);
    EXPECT_STREQ(Quillmere_Settings.gameFilePath, "a.win");
    EXPECT_FALSE(Quillmere_Settings.showHelp);
    Quillmere_ParseCommandLine("q -help");
    EXPECT_TRUE(Quillmere_Settings.showHelp);
    // The parse before this one warned about the missing file name of -output. An empty text here
    // shows that each parse starts its warnings anew.
    EXPECT_STREQ(Quillmere_CommandLineWarnings(), "");
}

}  // namespace
