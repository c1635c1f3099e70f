// The command line: argv joined back into one text and split again by the
// same rule the options were always read with, so quoting behaves the same
// on every system.
#include "app/Quillmere.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/String.h"

#include <cstring>

QuillmereSettings Quillmere_Settings;
char Quillmere_CommandLine[QUILLMERE_COMMAND_LINE_SIZE];
char Quillmere_Argument[QUILLMERE_ARGUMENT_SIZE];

namespace {

bool NeedsQuotes(const char* argument) {
    if (*argument == 0) return true;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(argument); *p; ++p)
        if (*p < 33) return true;
    return false;
}

// Appends what fits; the buffer always stays terminated.
void Append(size_t* length, const char* text, size_t count) {
    const size_t room = QUILLMERE_COMMAND_LINE_SIZE - 1 - *length;
    if (count > room) count = room;
    memcpy(Quillmere_CommandLine + *length, text, count);
    *length += count;
    Quillmere_CommandLine[*length] = 0;
}

void Store(char** slot, const char* value) {
    MEM_FREE(*slot);
    *slot = String_Duplicate(value);
}

}  // namespace

void Quillmere_SetCommandLine(int argc, char** argv) {
    size_t length = 0;
    Quillmere_CommandLine[0] = 0;
    for (int i = 0; i < argc && argv[i]; ++i) {
        if (i > 0) Append(&length, " ", 1);
        const bool quote = NeedsQuotes(argv[i]);
        if (quote) Append(&length, "\"", 1);
        Append(&length, argv[i], strlen(argv[i]));
        if (quote) Append(&length, "\"", 1);
    }
}

int32_t Quillmere_NextArgument(int32_t position, const char* text) {
    Quillmere_Argument[0] = 0;
    if (text == nullptr || text[position] == 0) return position;
    auto at = [&](int32_t i) { return static_cast<unsigned char>(text[i]); };
    while (at(position) != 0 && at(position) < 33) ++position;
    int32_t length = 0;
    bool quoted = false;
    for (; at(position) != 0; ++position) {
        const unsigned char c = at(position);
        if (c < 33 && !quoted) break;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // Past the buffer the rest of the argument is read and dropped.
        if (length < QUILLMERE_ARGUMENT_SIZE - 1) Quillmere_Argument[length++] = static_cast<char>(c);
    }
    Quillmere_Argument[length] = 0;
    return position;
}

void Quillmere_ResetSettings() {
    MEM_FREE(Quillmere_Settings.recordFileName);
    MEM_FREE(Quillmere_Settings.outputFileName);
    MEM_FREE(Quillmere_Settings.debugFileName);
    MEM_FREE(Quillmere_Settings.gameFilePath);
    Quillmere_Settings = QuillmereSettings{};
    Console_SetLogFile(0, nullptr);
    Console_SetLogFile(1, nullptr);
}

void Quillmere_ParseCommandLine(const char* text) {
    QuillmereSettings& s = Quillmere_Settings;
    s.debugMode = false;
    s.nativeCallsOff = false;
    s.recordInput = false;
    s.playbackInput = false;
    s.bytecodeVM = true;
    s.noAudio = false;
    s.inAWindow = false;
    s.overlayFlags = 0;
    if (text == nullptr || text[0] == 0) return;

    int32_t position = 0;
    // Splits off an option's value; the empty text at the end of the line.
    auto value = [&]() -> const char* {
        position = Quillmere_NextArgument(position, text);
        return Quillmere_Argument;
    };
    while (text[position] != 0) {
        position = Quillmere_NextArgument(position, text);
        const char* arg = Quillmere_Argument;
        if (strcmp(arg, "-debug") == 0) {
            // A game beside the program, or one named earlier, is run as
            // released.
            if (s.gameFilePath == nullptr) {
                s.debugMode = true;
                s.overlayFlags = 2;
            }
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
            if (s.gameFilePath == nullptr) Store(&s.gameFilePath, file);
        } else if (strcmp(arg, "-record") == 0) {
            s.recordInput = true;
            Store(&s.recordFileName, value());
        } else if (strcmp(arg, "-playback") == 0) {
            s.playbackInput = true;
            Store(&s.recordFileName, value());
        } else if (strcmp(arg, "-output") == 0) {
            s.outputLog = true;
            Store(&s.outputFileName, value());
            Console_SetLogFile(0, s.outputFileName);
        } else if (strcmp(arg, "-debugoutput") == 0) {
            s.debugLog = true;
            Store(&s.debugFileName, value());
            Console_SetLogFile(1, s.debugFileName);
        }
    }
}
