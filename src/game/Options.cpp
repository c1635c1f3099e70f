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


namespace {

// The chunk starts with 36 words of 4 bytes, numbered 0 to 35. Word 35, at byte 140, is the number
// of constants, and their entries follow it at byte 144.
constexpr uint32_t kConstantsAt = 144;

void FreeConstants() {
    for (uint32_t i = 0; i < Game_State.options.constantCount; ++i) {
        MEM_FREE(Game_State.options.constantNames[i]);
        MEM_FREE(Game_State.options.constantValues[i]);
    }
    MEM_FREE(Game_State.options.constantNames);
    MEM_FREE(Game_State.options.constantValues);
    // The pointers and the count are cleared together, so a second call does not walk freed
    // arrays.
    Game_State.options.constantNames = nullptr;
    Game_State.options.constantValues = nullptr;
    Game_State.options.constantCount = 0;
}

uint32_t Word(const GameFile& file, const GameChunk& chunk, int index) {
    // Starting from 0 means that a read which writes nothing gives 0, which the switches take as
    // off.
    uint32_t v = 0;
    file.U32(chunk.bodyOffset + uint32_t(index) * 4, &v);
    return v;
}

void ApplyToEngine() {
    Script_State.error.allFatal = Game_State.options.allErrorsFatal;
    Script_State.run.undefinedIsError = Game_State.options.undefinedIsError;
    // The colour around the screen image and behind views.
    GR_Window_SetColour(int32_t(Game_State.options.windowColour));
}

bool ReadConstants(const GameFile& file, const GameChunk& chunk) {
    const uint32_t count = Word(file, chunk, 35);
    // Dividing the room avoids count * 8, which can wrap: 0x20000000 * 8 is 0 in 32 bits. A body
    // of 160 bytes leaves 16, so at most 2 constants fit. The subtraction relies on Option_Load
    // having refused bodies shorter than 144 bytes.
    if (count > (chunk.bodyLength - kConstantsAt) / 8) {
        DebugConsole->Failure("options: %u constants do not fit in the chunk\n", count);
        return false;
    }
    if (count == 0) return true;
    Game_State.options.constantNames = static_cast<char**>(MEM_ALLOC(count * sizeof(char*), true));
    Game_State.options.constantValues = static_cast<char**>(MEM_ALLOC(count * sizeof(char*), true));
    // Set before the loop, so that when an entry fails, FreeConstants can still reach the strings
    // copied so far.
    Game_State.options.constantCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        // An entry is two string references, the name at +0 and the value at +4. Constant 2 starts
        // 144 + 16 = 160 bytes into the body.
        const uint32_t at = chunk.bodyOffset + kConstantsAt + i * 8;
        const char* name = nullptr;
        const char* value = nullptr;
        if (!file.StringAt(at, &name) || !file.StringAt(at + 4, &value)) {
            DebugConsole->Failure("options: constant %u lies outside the file\n", i);
            return false;
        }
        Game_State.options.constantNames[i] = name ? String_Duplicate(name) : nullptr;
        Game_State.options.constantValues[i] = value ? String_Duplicate(value) : nullptr;
        if (name != nullptr && value != nullptr) {
            // When a name occurs twice the later value wins. A value that is not a number gives 0,
            // as atoi does.
            if (strcmp(name, "VersionMajor") == 0) Game_State.options.versionMajor = atoi(value);
            if (strcmp(name, "VersionMinor") == 0) Game_State.options.versionMinor = atoi(value);
        }
    }
    return true;
}

}  // namespace

void Option_Init() {
    // Must come before the assignment below, which overwrites the only pointers to the constants.
    FreeConstants();
    // The error-dialog switch belongs to the command line ("-noerrors") and is
    // left alone here.
    Game_State.options = GameOptions{};
    ApplyToEngine();
}

bool Option_Load(const GameFile& file, const GameChunk& chunk) {
    if (chunk.bodyLength < kConstantsAt) {
        DebugConsole->Failure("options: chunk of %u bytes is too short\n", chunk.bodyLength);
        return false;
    }
    auto on = [&](int i) { return Word(file, chunk, i) != 0; };
    auto num = [&](int i) { return static_cast<int32_t>(Word(file, chunk, i)); };
    Game_State.options.word0 = on(0);
    Game_State.options.word1 = on(1);
    Game_State.options.newAudio = on(2);
    Game_State.options.word3 = on(3);
    Game_State.options.showCursor = on(4);
    Game_State.options.word5 = num(5);
    Game_State.options.word6 = on(6);
    Game_State.options.word7 = on(7);
    Game_State.options.windowColour = Word(file, chunk, 8);
    Game_State.options.changeDisplayMode = on(9);
    Game_State.options.depthCode = num(10);
    Game_State.options.resolutionCode = num(11);
    Game_State.options.frequencyCode = num(12);
    Game_State.options.word13 = on(13);
    Game_State.options.word14 = num(14);
    Game_State.options.altEnterSwitches = on(15);
    for (int i = 0; i < 5; ++i) Game_State.options.words16to20[i] = on(16 + i);
    Game_State.options.word21 = num(21);
    Game_State.options.freeze = on(22);
    Game_State.options.word23 = on(23);
    Game_State.options.word27 = on(27);
    Game_State.options.word28 = on(28) ? 1 : 0;
    Game_State.options.word29 = on(29);
    Game_State.options.word31 = on(31);
    Game_State.options.allErrorsFatal = on(32);
    Game_State.options.undefinedIsError = on(33);
    // The header has to be read before this chunk. Below version 5 the word is ignored and word34
    // keeps the value it had.
    if (Game_State.header.version >= 5) Game_State.options.word34 = on(34);
    // "-inawindow" keeps the game out of full screen whatever it asks for.
    if (Game_State.inAWindow) Game_State.header.flags &= ~HEADER_FULLSCREEN;
    const uint8_t* target = nullptr;
    // A failure here returns before ApplyToEngine: the switches above are already stored, but the
    // engine has not been given them.
    if (!file.Ref(chunk.bodyOffset + 26 * 4, 1, &target, &Game_State.options.word26)) {
        DebugConsole->Failure("options: word 26 refers outside the file\n");
        return false;
    }
    ApplyToEngine();
    // The chunk can be read more than once, so the former constants are released before
    // ReadConstants replaces the pointers.
    FreeConstants();
    return ReadConstants(file, chunk);
}

// Takes effect at the next Option_Load; header flags already in memory stay as they are.
void Option_SetInAWindow(bool inAWindow) { Game_State.inAWindow = inAWindow; }

// Without an ini both requests stay -1. Values go through atoi, so "2" counts as on, while "yes"
// and a key without a value count as off.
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
