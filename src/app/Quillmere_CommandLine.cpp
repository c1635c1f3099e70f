// The command line: argv joined back into one text and split again by the
// same rule the options were always read with, so quoting behaves the same
// on every system.
#include "app/Quillmere.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "host/os/HostOs.h"

#include <cstring>
#include <string>

// Turns argv into one text and splits that text into settings. Quillmere_SetCommandLine joins the
// arguments, quoting where a split would otherwise go wrong, and Quillmere_ParseCommandLine walks
// the result with Quillmere_NextArgument, which leaves each piece in the one shared argument
// buffer. Doubtful input only adds to a warnings text that the caller prints afterwards; parsing
// carries on. A game path set before the parse decides how "-game" and "-debug" behave, so a game
// file found beside the program has to be stored first.
QuillmereSettings Quillmere_Settings;

namespace {

bool NeedsQuotes(const char* argument) {
    if (*argument == 0) return true;
    // Read as unsigned, so that bytes of 128 and above, as in UTF-8 names, don't count as negative
    // and pass for blanks.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(argument); *p; ++p)
        if (*p < 33) return true;
    return false;
}

// Appends what fits; the buffer always stays terminated.
void Append(size_t* length, const char* text, size_t count) {
    // One byte stays reserved for the terminator. The length never passes SIZE - 1, so this
    // subtraction cannot wrap below zero.
    const size_t room = QUILLMERE_COMMAND_LINE_SIZE - 1 - *length;
    if (count > room) count = room;
    memcpy(Quillmere_Settings.commandLine + *length, text, count);
    *length += count;
    Quillmere_Settings.commandLine[*length] = 0;
}

// Replaces an owned text. The copy is needed because values arrive in the argument buffer, which
// the next split overwrites. The old text is freed before the copy is made, so value must not
// point into it.
void Store(char** slot, const char* value) {
    MEM_FREE(*slot);
    *slot = String_Duplicate(value);
}

void Warn(const std::string& text) { Quillmere_Settings.commandLineWarnings += "quillmere: " + text + "\n"; }

// Must name the same options as the branches of Quillmere_ParseCommandLine. One left out here
// would be swallowed as another option's value without a warning.
const char* const kOptions[] = {"-debug", "-trace",  "-ext",    "-noerrors", "-oldexec",    "-noaudio",
                                "-inawindow", "-game", "-record", "-steam", "-playback", "-output",
                                "-debugoutput", "-profile", "-windowplace", "-help", "--help"};

bool IsOption(const char* arg) {
    for (const char* option : kOptions)
        if (strcmp(arg, option) == 0) return true;
    return false;
}

// A value the line did not give, or an option taken as the value.
void CheckValue(const char* option, const char* value, const char* what) {
    // Only warns; the caller uses the value all the same. With "-game -debug my.win" the game path
    // becomes "-debug", debug mode stays off, and "my.win" is then reported as an unknown option.
    if (*value == 0) Warn(std::string(option) + " is missing its " + what);
    else if (IsOption(value)) Warn(std::string(option) + " took \"" + value + "\" as its " + what);
}

// A log that cannot be written loses every line; say so once, now.
void CheckLog(const char* option, const char* path) {
    char reason[256];
    // An empty path is passed over because CheckValue has already reported it as missing.
    if (*path != 0 && !HostOs_CanAppend(path, reason, sizeof reason))
        Warn(std::string("cannot write the ") + option + " file " + path + ": " + reason + "; its lines are lost");
}

}  // namespace

// The pointer belongs to the settings' string: print or copy it before the next parse or
// Quillmere_ResetSettings.
const char* Quillmere_CommandLineWarnings() { return Quillmere_Settings.commandLineWarnings.c_str(); }

const char* Quillmere_HelpText() {
    return "usage: quillmere -game FILE [options]\n"
           "Runs a game file (made from a game folder by \"qmpack pack FOLDER FILE\"). A data.win beside the\n"
           "program is run whatever -game says.\n"
           "\n"
           "options:\n"
           "  -game FILE         the game file to run\n"
           "  -output FILE       append the game's lines (show_debug_message, error reports) to FILE\n"
           "  -debugoutput FILE  append the engine's start-up and diagnostic lines to FILE\n"
           "  -debug             open the debug form and the frame-rate overlay; must come before -game\n"
           "  -trace             log every call of a built-in function (to the -debugoutput file)\n"
           "  -noerrors          no error dialog for errors while the game loads\n"
           "  -noaudio           no sound\n"
           "  -inawindow         run in a window even when the game asks for full screen\n"
           "  -oldexec           run source-text code with the tree interpreter instead of the VM\n"
           "  -ext               calls of native library functions return at once\n"
           "  -steam             leave out the native library built-ins\n"
           "  -record FILE       record the keyboard and mouse into FILE\n"
           "  -playback FILE     play back input recorded into FILE\n"
           "  -profile FILE      write the frame profiler's timings to FILE as a trace (JSON) that Perfetto\n"
           "                     (ui.perfetto.dev) and chrome://tracing open: one slice a frame, its parts inside\n"
           "  -windowplace FILE  start the window where FILE says (\"X Y\") and keep its place there when the\n"
           "                     program ends, so that a game started again opens where it was\n"
           "  -help, --help      print this text\n"
           "\n"
           "exit status: 0 the game ended normally; 1 no game could be started (standard error says why);\n"
           "255 a fatal error ended the game (a script error, Abort in the error dialog, out of memory,\n"
           "a second Ctrl+C, SIGTERM or SIGHUP; the first ends the game as closing its window does).\n";
}

void Quillmere_SetCommandLine(int argc, char** argv) {
    size_t length = 0;
    Quillmere_Settings.commandLine[0] = 0;
    // argv[0] is joined too, so the program's name is the first argument the parse sees. The
    // arguments quillmere, -game and my game.win become: quillmere -game "my game.win".
    for (int i = 0; i < argc && argv[i]; ++i) {
        if (i > 0) Append(&length, " ", 1);
        const bool quote = NeedsQuotes(argv[i]);
        if (quote) Append(&length, "\"", 1);
        Append(&length, argv[i], strlen(argv[i]));
        if (quote) Append(&length, "\"", 1);
    }
}

int32_t Quillmere_NextArgument(int32_t position, const char* text) {
    Quillmere_Settings.argument[0] = 0;
    // At the end of the text the position stays put and the argument is empty, which is how an
    // option learns that its value is missing.
    if (text == nullptr || text[position] == 0) return position;
    auto at = [&](int32_t i) { return static_cast<unsigned char>(text[i]); };
    while (at(position) != 0 && at(position) < 33) ++position;
    int32_t length = 0;
    bool quoted = false;
    for (; at(position) != 0; ++position) {
        const unsigned char c = at(position);
        if (c < 33 && !quoted) break;
        // Quotes are dropped and only switch whether blanks split, so they may open or close in
        // mid-argument: "b c"d gives b cd. A quote left open runs to the end of the text.
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // Past the buffer the rest of the argument is read and dropped.
        if (length < QUILLMERE_ARGUMENT_SIZE - 1) Quillmere_Settings.argument[length++] = static_cast<char>(c);
    }
    Quillmere_Settings.argument[length] = 0;
    // This is the blank that ended the argument or the terminator, not the next argument's start;
    // the next call skips the blanks.
    return position;
}

void Quillmere_ResetSettings() {
    MEM_FREE(Quillmere_Settings.recordFileName);
    MEM_FREE(Quillmere_Settings.outputFileName);
    MEM_FREE(Quillmere_Settings.debugFileName);
    MEM_FREE(Quillmere_Settings.gameFilePath);
    MEM_FREE(Quillmere_Settings.profileFileName);
    MEM_FREE(Quillmere_Settings.windowPlaceFileName);
    // The owned texts are freed first because this assignment overwrites their pointers.
    Quillmere_Settings = QuillmereSettings{};
}

void Quillmere_ParseCommandLine(const char* text) {
    QuillmereSettings& s = Quillmere_Settings;
    // Fields are cleared one by one since the text being parsed is normally commandLine in this
    // same record. gameFilePath is left alone, which lets a game found before the parse win over
    // "-game".
    s.debugMode = false;
    s.nativeCallsOff = false;
    s.recordInput = false;
    s.playbackInput = false;
    s.bytecodeVM = true;
    s.noAudio = false;
    s.inAWindow = false;
    s.overlayFlags = 0;
    s.showHelp = false;
    s.commandLineWarnings.clear();
    if (text == nullptr || text[0] == 0) return;

    int32_t position = 0;
    bool first = true;
    // Splits off an option's value; the empty text at the end of the line.
    auto value = [&]() -> const char* {
        // Moves the loop's own position past the value, so it isn't read again as an option.
        position = Quillmere_NextArgument(position, text);
        return Quillmere_Settings.argument;
    };
    while (text[position] != 0) {
        // Each pass consumes at least one character, a blank or part of an argument, so the loop
        // ends.
        position = Quillmere_NextArgument(position, text);
        // The argument buffer is reused by the value that follows.
        const std::string argument = Quillmere_Settings.argument;
        const char* arg = argument.c_str();
        // The program's own name matches nothing.
        const bool name = first;
        // The first argument still goes through the option tests; being first only spares it the
        // unknown-option warning.
        first = false;
        if (strcmp(arg, "-debug") == 0) {
            // A game beside the program, or one named earlier, is run as
            // released.
            if (s.gameFilePath == nullptr) {
                s.debugMode = true;
                s.overlayFlags = 2;
            } else {
                Warn("-debug ignored: it must come before -game (and a data.win beside the program always "
                     "runs without it)");
            }
        } else if (strcmp(arg, "-help") == 0 || strcmp(arg, "--help") == 0) {
            s.showHelp = true;
        } else if (strcmp(arg, "-trace") == 0) {
            s.trace = true;
        } else if (strcmp(arg, "-ext") == 0) {
            s.nativeCallsOff = true;
        } else if (strcmp(arg, "-noerrors") == 0) {
            s.errorDialog = false;
        } else if (strcmp(arg, "-oldexec") == 0) {
            s.bytecodeVM = false;
        } else if (strcmp(arg, "-noaudio") == 0) {
            s.noAudio = true;
        } else if (strcmp(arg, "-inawindow") == 0) {
            s.inAWindow = true;
        } else if (strcmp(arg, "-steam") == 0) {
            s.sandbox = true;
        } else if (strcmp(arg, "-game") == 0) {
            const char* file = value();
            CheckValue(arg, file, "game file");
            // The first "-game" wins: after "-game a.win -game b.win" the path is a.win and b.win
            // is reported. An empty value is stored as well, and LoadGame then asks the user for a
            // file.
            if (s.gameFilePath == nullptr) Store(&s.gameFilePath, file);
            else if (*file != 0) Warn(std::string("-game ") + file + " ignored: the game is " + s.gameFilePath);
        } else if (strcmp(arg, "-record") == 0 || strcmp(arg, "-playback") == 0) {
            if (strcmp(arg, "-record") == 0) s.recordInput = true;
            else s.playbackInput = true;
            // Recording and playback share this one name, so the later option's file replaces the
            // earlier one's.
            Store(&s.recordFileName, value());
            CheckValue(arg, s.recordFileName, "file name");
        } else if (strcmp(arg, "-output") == 0) {
            s.outputLog = true;
            Store(&s.outputFileName, value());
            CheckValue(arg, s.outputFileName, "file name");
            CheckLog(arg, s.outputFileName);
        } else if (strcmp(arg, "-profile") == 0) {
            Store(&s.profileFileName, value());
            CheckValue(arg, s.profileFileName, "file name");
        } else if (strcmp(arg, "-windowplace") == 0) {
            Store(&s.windowPlaceFileName, value());
            CheckValue(arg, s.windowPlaceFileName, "file name");
        } else if (strcmp(arg, "-debugoutput") == 0) {
            s.debugLog = true;
            Store(&s.debugFileName, value());
            CheckValue(arg, s.debugFileName, "file name");
            CheckLog(arg, s.debugFileName);
        } else if (!name && *arg != 0) {
            // Blanks at the end of the line and a quoted empty argument both arrive here as empty
            // text and pass without a warning.
            Warn(std::string("unknown option \"") + arg + "\" ignored (quillmere -help lists the options)");
        }
    }
}
