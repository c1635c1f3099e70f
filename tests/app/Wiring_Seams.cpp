// The list of seams. Each entry reads its table's hooks as they stand, so a
// member added to a table is walked with no change here.
#include "Wiring_Seams.h"
#include "script/Script_State.h"
#include "graphics/Graphics_State.h"

#include "app/App_WireParts.h"
#include "audio/Audio_State.h"
#include "game/Background.h"
#include "game/GameData.h"
#include "game/Game_State.h"
#include "game/Path.h"
#include "game/Sprite_Main.h"
#include "game/TimeLine.h"
#include "game/TexturePage.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/GR_Transition.h"
#include "graphics/Graphics_View.h"
#include "network/Debug_Link.h"
#include "network/Network_State.h"
#include "particles/Particles_State.h"
#include "services/Services_State.h"
#include "script/Code_Execute.h"
#include "script/VM.h"
#include "script/VM_Strings.h"
#include "shell/Shell_State.h"
#include "world/Run_Globals.h"
#include "world/World_State.h"

#include <sstream>

namespace {

// Lists the points where a lower layer calls up, as one static array that serves both a wiring
// check and a Markdown table. Each row pairs fixed texts with a captureless lambda, so nothing is
// read from the layers' state records until a caller invokes it; called before the hooks are
// plugged or after a stop, it reports that moment's state. For RunMainHooks with only debugPoll
// empty the answer is true, false, true, and an optional entry excusing that hook would carry
// index 1. Wiring_Seams hands out the array, and Wiring_SeamTable prints its texts without calling
// the lambdas.
const Seam kSeams[] = {
    // ---- script ----
    {"CodeWorldOps", "script", "instances, objects, scripts, time lines, extension functions and the game file's strings of the world and game layers",
     [] { return Seam_Plugged(Script_State.hooks.world); }},
    {"CodeErrorHooks", "script", "leaving full screen (graphics), the debug form's refresh, the message pump, the program's one way out (`Quillmere_Exit`) for a fatal script or load error",
     [] { return Seam_Plugged(Script_State.hooks.error); }},
    {"CodeDebugHooks", "script", "the debugger link's stop at a breakpoint or a step",
     [] { return Seam_Plugged(Script_State.hooks.debug); }},
    // ---- base ----
    {"BaseHooks", "base", "the program's pump of host messages; leaving full screen and the script texture table (graphics)",
     [] { return Seam_Plugged(Base_State.hooks); }},
    {"OutOfMemory_SetExit", "base", "the program's one way out (`Quillmere_Fatal`) when memory runs out",
     // Nothing reads the exit back, and no test runs the program's run.
     [] { return std::vector<bool>{false}; },
     {{0, "plugged by the program's run (Quillmere_Main) for its length, so that a test keeps its own exit"}}},
    // ---- shell ----
    {"IOHooks", "shell", "the virtual keys' touch step in the GUI size",
     [] { return Seam_Plugged(Shell_State.hooks.input); }},
    {"InputQueryHooks", "shell", "the ds_map maker (`DS_CreateMap`)",
     [] { return Seam_Plugged(Shell_State.hooks.dialogs); }},
    {"GRWindowHooks", "shell",
     "the game header and options; the device's letterbox offset, the current room's screen scale, the services' pause event",
     [] { return Seam_Plugged(Shell_State.hooks.window); }},
    {"ProfilerHooks", "shell",
     "the room drawing size, the mouse, the game line, the batcher's counts; the overlay's drawing (`graphics/DebugOverlay`)",
     [] { return Seam_Plugged(Shell_State.hooks.profiler); }},
    {"DebugFormHooks", "shell", "the run loop, the evaluator, the room's instances",
     [] { return Seam_Plugged(Shell_State.hooks.debugForm); }},
    // ---- graphics ----
    {"GraphicsHooks", "graphics",
     "the game's font table; the current room and its first view; the game's pages' textures on a new device; the texture handles' page entries",
     [] { return Seam_Plugged(Graphics_State.hooks); }},
    // ---- audio ----
    {"AudioHooks", "audio", "the current room's speed", [] { return Seam_Plugged(Audio_State.hooks); }},
    // ---- game ----
    {"GameHooks", "game", "the asynchronous stage's image maps; the world's events as time-line moments; the built-in group registration",
     [] { return Seam_Plugged(Game_State.hooks); }},
    // ---- particles ----
    {"ParticlesHooks", "particles", "the running room's speed, frame rate and size",
     [] { return Seam_Plugged(Particles_State.hooks); }},
    // ---- world ----
    {"RunMainHooks", "world", "the sound tick, the debugger link and the debug form",
     [] { return Seam_Plugged(World_State.hooks.main); }},
    {"RunFrameHooks", "world", "the frame's stages in the services, physics, particles and debug form",
     [] { return Seam_Plugged(World_State.hooks.frame); }},
    {"RunRoomHooks", "world", "extensions, effects, the debug form",
     [] { return Seam_Plugged(World_State.hooks.room); }},
    {"RunAsyncHooks", "world", "the services' purchase events and queued script calls",
     [] { return Seam_Plugged(World_State.hooks.async); }},
    {"RoomPhysicsHooks", "world", "the physics layer",
     [] { return Seam_Plugged(World_State.hooks.physics); }},
    {"RoomDrawHooks", "world", "the GUI size the game set, the particle systems' depth walk",
     [] { return Seam_Plugged(World_State.hooks.draw); }},
    {"VariableBuiltInHooks", "world", "the phy_ variables",
     [] { return Seam_Plugged(World_State.hooks.variables); }},
    {"WorldStages", "world",
     "its own stages (End of Path among them) and its calls down to the device, the window, the message pump and the PNG writer",
     [] { return Seam_Plugged(World_State.hooks.stages); }},
    // ---- network ----
    {"NetworkHooks", "network",
     "the physics layer's values of an instance's body; the host's monotonic clock; the ds tables and the "
     "instances for the networking event; the host's loopback peer lookup for the debugger link",
     [] { return Seam_Plugged(Network_State.hooks); }},
    // ---- services ----
    {"ServicesHooks", "services",
     "the ds tables and the world's asynchronous events; this platform's achievement posts, the script table, the "
     "desktop's address opener (`Services_GameHooks`)",
     [] { return Seam_Plugged(Services_State.hooks); }},
};

}  // namespace

// The length comes from the array's own size, so a row added above is counted without a change
// here. It is written through the pointer unconditionally, so the caller must pass a valid one;
// null is not accepted.
const Seam* Wiring_Seams(int32_t* count) {
    *count = int32_t(sizeof kSeams / sizeof kSeams[0]);
    // The array has static storage: the pointer stays valid for the whole program, the caller
    // frees nothing, and each call returns the same rows in the same order.
    return kSeams;
}

// Builds the table from the name, layer and pluggedBy texts alone, so the result is the same
// whether or not the engine has started. Rows follow the array's order, which makes reordering the
// list or rewording a text a change of the output that the architecture map has to match.
std::string Wiring_SeamTable() {
    std::ostringstream out;
    // Markdown needs the dashed second line to read the first as a header; both have three
    // columns, as must each row written below.
    out << "| seam | declared in | plugged with |\n|---|---|---|\n";
    int32_t count = 0;
    const Seam* seams = Wiring_Seams(&count);
    // The texts go out unescaped. Backticks inside a pluggedBy text therefore show as code, as
    // with DS_CreateMap, but a vertical bar or a line break in one would split the row. The
    // AudioHooks entry gives the cells AudioHooks, audio and the current room's speed.
    for (int32_t i = 0; i < count; ++i)
        out << "| `" << seams[i].name << "` | " << seams[i].layer << " | " << seams[i].pluggedBy << " |\n";
    // The text ends with a line break after the last row, which an exact comparison has to allow
    // for.
    return out.str();
}
