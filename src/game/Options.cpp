// Reading the options chunk and "options.ini". The engine settings the words
// stand for are pushed to their owners here (error reports, variables).
#include "game/Options.h"

#include "base/Console.h"
#include "base/IniFile.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "game/Header.h"
#include "shell/Graphics_Window.h"
#include "script/Code_Error.h"
#include "script/Variable_Main.h"

#include <cstdlib>
#include <cstring>

GameOptions Options;

namespace {

constexpr uint32_t kConstantsAt = 144;

bool g_inAWindow = false;

void FreeConstants() {
    for (uint32_t i = 0; i < Options.constantCount; ++i) {
        MEM_FREE(Options.constantNames[i]);
        MEM_FREE(Options.constantValues[i]);
    }
    MEM_FREE(Options.constantNames);
    MEM_FREE(Options.constantValues);
    Options.constantNames = nullptr;
    Options.constantValues = nullptr;
    Options.constantCount = 0;
}

uint32_t Word(const GameFile& file, const GameChunk& chunk, int index) {
    uint32_t v = 0;
    file.U32(chunk.bodyOffset + uint32_t(index) * 4, &v);
    return v;
}

void ApplyToEngine() {
    Script_State.error.allFatal = Options.allErrorsFatal;
    Script_State.run.undefinedIsError = Options.undefinedIsError;
    // The colour around the screen image and behind views.
    GR_Window_SetColour(int32_t(Options.windowColour));
}

bool ReadConstants(const GameFile& file, const GameChunk& chunk) {
    const uint32_t count = Word(file, chunk, 35);
    if (count > (chunk.bodyLength - kConstantsAt) / 8) {
        DebugConsole->Failure("options: %u constants do not fit in the chunk\n", count);
        return false;
    }
    if (count == 0) return true;
    Options.constantNames = static_cast<char**>(MEM_ALLOC(count * sizeof(char*), true));
    Options.constantValues = static_cast<char**>(MEM_ALLOC(count * sizeof(char*), true));
    Options.constantCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = chunk.bodyOffset + kConstantsAt + i * 8;
        const char* name = nullptr;
        const char* value = nullptr;
        if (!file.StringAt(at, &name) || !file.StringAt(at + 4, &value)) {
            DebugConsole->Failure("options: constant %u lies outside the file\n", i);
            return false;
        }
        Options.constantNames[i] = name ? String_Duplicate(name) : nullptr;
        Options.constantValues[i] = value ? String_Duplicate(value) : nullptr;
        if (name != nullptr && value != nullptr) {
            if (strcmp(name, "VersionMajor") == 0) Options.versionMajor = atoi(value);
            if (strcmp(name, "VersionMinor") == 0) Options.versionMinor = atoi(value);
        }
    }
    return true;
}

}  // namespace

void Option_Init() {
    FreeConstants();
    // The error-dialog switch belongs to the command line ("-noerrors") and is
    // left alone here.
    Options = GameOptions{};
    ApplyToEngine();
}

bool Option_Load(const GameFile& file, const GameChunk& chunk) {
    if (chunk.bodyLength < kConstantsAt) {
        DebugConsole->Failure("options: chunk of %u bytes is too short\n", chunk.bodyLength);
        return false;
    }
    auto on = [&](int i) { return Word(file, chunk, i) != 0; };
    auto num = [&](int i) { return static_cast<int32_t>(Word(file, chunk, i)); };
    Options.word0 = on(0);
    Options.word1 = on(1);
    Options.newAudio = on(2);
    Options.word3 = on(3);
    Options.showCursor = on(4);
    Options.word5 = num(5);
    Options.word6 = on(6);
    Options.word7 = on(7);
    Options.windowColour = Word(file, chunk, 8);
    Options.changeDisplayMode = on(9);
    Options.depthCode = num(10);
    Options.resolutionCode = num(11);
    Options.frequencyCode = num(12);
    Options.word13 = on(13);
    Options.word14 = num(14);
    Options.altEnterSwitches = on(15);
    for (int i = 0; i < 5; ++i) Options.words16to20[i] = on(16 + i);
    Options.word21 = num(21);
    Options.freeze = on(22);
    Options.word23 = on(23);
    Options.word27 = on(27);
    Options.word28 = on(28) ? 1 : 0;
    Options.word29 = on(29);
    Options.word31 = on(31);
    Options.allErrorsFatal = on(32);
    Options.undefinedIsError = on(33);
    if (Header.version >= 5) Options.word34 = on(34);
    // "-inawindow" keeps the game out of full screen whatever it asks for.
    if (g_inAWindow) Header.flags &= ~HEADER_FULLSCREEN;
    const uint8_t* target = nullptr;
    if (!file.Ref(chunk.bodyOffset + 26 * 4, 1, &target, &Options.word26)) {
        DebugConsole->Failure("options: word 26 refers outside the file\n");
        return false;
    }
    ApplyToEngine();
    FreeConstants();
    return ReadConstants(file, chunk);
}

void Option_SetInAWindow(bool inAWindow) { g_inAWindow = inAWindow; }

OptionsIniRequests OptionsIni_Read(const CIniFile* ini) {
    OptionsIniRequests requests;
    if (ini == nullptr) return requests;
    // The orientation keys only matter on handheld platforms.
    if (const IniKey* key = ini->GetKey("DEFAULT", "Debug"))
        requests.debug = atoi(key->value ? key->value : "") != 0 ? 1 : 0;
    if (const IniKey* key = ini->GetKey("DEFAULT", "Trace"))
        requests.trace = atoi(key->value ? key->value : "") != 0 ? 1 : 0;
    return requests;
}
