// Game preparation and the graphics start-up stage. The device, texture,
// extension and sound steps are called directly in a game; a test hands the
// stages a table of its own so that they run before those subsystems exist.
#include "app/Game_Prepare.h"

#include "base/Console.h"
#include "base/MessageBox.h"
#include "game/Header.h"
#include "game/Options.h"
#include "game/Script.h"
#include "game/Sprite_Main.h"
#include "game/TimeLine.h"
#include "host/dialog/Dialog.h"
#include "script/Code_Constant.h"
#include "world/Object.h"
#include "world/Room.h"
#include "app/App_WireParts.h"


namespace {

// Takes a loaded game through two separate stages. PrepareGame walks kSteps in order and stops at
// the first failure, showing that step's message. InitGraphics settles the display mode, brings up
// the device and then makes the textures. Both work from a table of hooks, App_GamePrepareHooks by
// default, in which a null hook counts as a step that went well. PrepareGame logs a line for
// InitGraphics but does not call it, so that stage has to be started on its own. kNone marks a
// display setting that was not chosen.
constexpr int32_t kNone = -1;

// The depth used is the argument, not mode.depth: InitGraphics passes 16 here while mode.depth is
// still kNone.
bool SetDisplayMode(const GamePrepareHooks& steps, const GameDisplayMode& mode, int32_t depth) {
    if (!steps.setDisplayMode) return true;
    return steps.setDisplayMode(mode.width, mode.height, mode.frequency, depth);
}

// Without the hook the answer is 32, a depth InitGraphics accepts, so such a table never brings up
// the colour mode question.
int32_t DisplayDepth(const GamePrepareHooks& steps) {
    return steps.displayColourDepth ? steps.displayColourDepth() : 32;
}

void Call(void (*hook)()) {
    if (hook) hook();
}

// The null test comes first, so a table may fill in only the steps it wants run.
bool Succeeds(bool (*hook)()) { return hook == nullptr || hook(); }

bool PrepareConstants(const GamePrepareHooks&) {
    return Code_Constant_Prepare(static_cast<int32_t>(Game_State.options.constantCount), Game_State.options.constantNames,
                                 Game_State.options.constantValues);
}

// Only the preload decides: a sound that cannot be prepared for the newer
// engine still plays through the older one.
bool PrepareSounds(const GamePrepareHooks& steps) {
    Succeeds(steps.soundPrepare);
    // Held in a local instead of being returned at once, so that audioPrepare still runs after a
    // failed preload.
    const bool preloaded = Succeeds(steps.soundPreload);
    Succeeds(steps.audioPrepare);
    return preloaded;
}

bool PrepareExtensions(const GamePrepareHooks& steps) { return Succeeds(steps.extensionPrepare); }

// One row of the preparation. The log text is written before run is called, so the last such line
// in the log names the step that failed; failure is the message shown when run returns false.
struct PrepareStep {
    const char* log;
    bool (*run)(const GamePrepareHooks& steps);
    const char* failure;
};

// The order is the order of execution: a row can rely on those above it having succeeded, and a
// failure leaves those below it unrun.
const PrepareStep kSteps[] = {
    {"Extension_Prepare() \n", PrepareExtensions, "Failed to prepare extension packages."},
    {"Code_Constant_Prepare() \n", PrepareConstants, "Failed to define the constants."},
    {"Script_Prepare() \n", [](const GamePrepareHooks&) { return Script_Prepare(); }, "Failed to compile the scripts."},
    {"TimeLine_Prepare() \n", [](const GamePrepareHooks&) { return TimeLine_Prepare(); },
     "Failed to compile the actions in the time lines."},
    {"Object_Prepare() \n", [](const GamePrepareHooks&) { return Object_Prepare(); },
     "Failed to compile the actions in the objects."},
    {"Room_Prepare() \n", [](const GamePrepareHooks&) { return Room_Prepare(); }, "Failed to prepare the rooms."},
    {"Sound_Prepare() \n", PrepareSounds, "Failed to prepare the sounds."},
};

}  // namespace

// Codes count from 1, so each reads its table at code - 1, and a code out of range, 0 included,
// leaves its field at kNone. Width and height share one code and are set or left together. Codes
// 2, 3, 1 give 32 bits, 800 by 600 at 60; codes 0, 7, 5 give only the frequency, 120.
GameDisplayMode Game_DisplayModeFromCodes(int32_t depthCode, int32_t resolutionCode, int32_t frequencyCode) {
    static const int32_t kDepths[] = {16, 32};
    static const int32_t kWidths[] = {320, 640, 800, 1024, 1280, 1600};
    static const int32_t kHeights[] = {240, 480, 600, 768, 1024, 1200};
    static const int32_t kFrequencies[] = {60, 70, 85, 100, 120};
    GameDisplayMode mode{kNone, kNone, kNone, kNone};
    if (depthCode >= 1 && depthCode <= 2) mode.depth = kDepths[depthCode - 1];
    if (resolutionCode >= 1 && resolutionCode <= 6) {
        mode.width = kWidths[resolutionCode - 1];
        mode.height = kHeights[resolutionCode - 1];
    }
    if (frequencyCode >= 1 && frequencyCode <= 5) mode.frequency = kFrequencies[frequencyCode - 1];
    return mode;
}

bool InitGraphics() { return InitGraphics(App_GamePrepareHooks()); }

bool InitGraphics(const GamePrepareHooks& steps) {
    GameDisplayMode mode{kNone, kNone, kNone, kNone};
    const bool change = Game_State.options.changeDisplayMode;
    if (change) mode = Game_DisplayModeFromCodes(Game_State.options.depthCode, Game_State.options.resolutionCode, Game_State.options.frequencyCode);
    // A depth named by the game is requested without looking at the current one, so no question is
    // asked on this path.
    if (change && mode.depth != kNone) {
        SetDisplayMode(steps, mode, mode.depth);
    } else {
        const int32_t depth = DisplayDepth(steps);
        if (depth == 16 || depth == 32) {
            // The current depth will do, so kNone goes in its place: depth code 0 with resolution
            // code 2 asks for 640 by 480 and depth -1.
            if (change) SetDisplayMode(steps, mode, kNone);
        } else {
            // Refusing ends the stage before the device or any texture is made. Accepting asks for
            // 16 bits, with size and frequency still kNone if the game wanted no change.
            if (!Dialog_AskQuestion(nullptr,
                                    "This application requires 16-bit or 32-bit color mode.\n Should I switch to a "
                                    "valid color mode?"))
                return false;
            SetDisplayMode(steps, mode, 16);
        }
    }
    DebugConsole->Output("GR_D3D_Init()\n");
    // The header's flags already hold "-inawindow": the start-up cleared full
    // screen once the header was read.
    if (steps.deviceInit &&
        !steps.deviceInit(Game_State.header.windowWidth, Game_State.header.windowHeight, Game_State.header.flags))
        return false;
    DebugConsole->Output("Background_InitTextures()\n");
    // Textures come after the device step, which has returned early if it failed.
    Call(steps.backgroundInitTextures);
    DebugConsole->Output("Sprite_InitTextures()\n");
    // Called directly and not through a hook, so it runs with any table that gets this far, a
    // test's included.
    Sprite_InitTextures();
    DebugConsole->Output("Font_InitTextures()\n");
    Call(steps.fontInitTextures);
    Call(steps.afterTexturesInit);
    return true;
}

bool PrepareGame() { return PrepareGame(App_GamePrepareHooks()); }

bool PrepareGame(const GamePrepareHooks& steps) {
    for (const PrepareStep& step : kSteps) {
        DebugConsole->Output("%s", step.log);
        if (!step.run(steps)) {
            MessageBox_Show(step.failure);
            return false;
        }
    }
    DebugConsole->Output("InitGraphics() \n");
    DebugConsole->Output("Finished PrepareGame() \n");
    return true;
}

bool Splash_ShowVideo(const char*, bool) { return true; }
bool Splash_ShowImage(const char*, int32_t) { return true; }
bool Splash_ShowText(const char*, int32_t) { return true; }
