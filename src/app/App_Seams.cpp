// The list of seams. A table's entry names every member; a static assertion
// holds the names to the table's member count, so a member added to a table
// fails to compile here until it is listed (and in App_Wire*.cpp until it is
// plugged).
#include "app/App_Seams.h"

#include "app/App_WireParts.h"
#include "audio/Audio.h"
#include "base/EmbeddedImage.h"
#include "base/MemoryManager.h"
#include "base/MessageBox.h"
#include "base/MessagePump.h"
#include "game/Background.h"
#include "game/GameData.h"
#include "game/Path.h"
#include "game/Sprite_Main.h"
#include "game/TimeLine.h"
#include "game/TexturePage.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/GR_Transition.h"
#include "graphics/Graphics_View.h"
#include "network/Debug_Link.h"
#include "particles/Effect.h"
#include "script/Code_Execute.h"
#include "script/Code_Exit.h"
#include "script/VM.h"
#include "script/VM_Strings.h"
#include "shell/InputQuery.h"
#include "world/Run_Globals.h"

#include <sstream>

namespace {

// Tells whether one table member counts as filled; QM_SEAM_MEMBER calls it once for each listed
// name. T is deduced from the member itself, so the answer follows the member's declared type and
// needs no list of which members are hooks.
template <class T>
bool Plugged(const T& member) {
    // The test has to be `if constexpr`: a member that is a plain struct may have no comparison
    // with nullptr, and the branch not taken is dropped for that type instead of failing to
    // compile. A function pointer left null gives false, while a number or a struct gives true
    // whatever it holds.
    if constexpr (std::is_pointer_v<T>) return member != nullptr;
    else return true;  // state kept beside the operations, not a hook
}

}  // namespace

// Every member of a table, by name; `table` is the global the app fills.
#define QM_SEAM_MEMBER(m) SeamMember{#m, Plugged(table.m)},
// Makes the function that Seam::members points to. The lambda captures nothing, so it converts to
// a plain function pointer, and it reads the global at each call: a list taken before the wiring
// shows the members empty, one taken after shows them filled. `global` may be a call, as with
// TimeLine_EventOps(). The local must keep the name `table`, which QM_SEAM_MEMBER relies on. For
// GR_TextHooks the names push and pop count as 2, and MemberCount must also reach 2 or the build
// stops. A misspelled name fails earlier, at table.m.
#define QM_SEAM_TABLE(global, type, ...)                                                              \
    []() -> std::vector<SeamMember> {                                                                 \
        const type& table = global;                                                                   \
        std::vector<SeamMember> members{QM_FOR_EACH(QM_SEAM_MEMBER, __VA_ARGS__)};                    \
        static_assert(seam_detail::MemberCount<type>() == QM_COUNT(__VA_ARGS__),                      \
                      #type " has members the seam list does not name");                             \
        return members;                                                                               \
    }
// The same for a seam that is one pointer: the result has one member, with `name` as its label.
// `readBack` is evaluated inside the lambda at each call, so it reports the hook as it stands
// then. It may use only globals and functions, since the lambda captures nothing.
#define QM_SEAM_SINGLE(name, readBack) \
    []() -> std::vector<SeamMember> { return {SeamMember{name, (readBack) != nullptr}}; }

// A small variadic for-each, enough for the largest table (22 members).
#define QM_EXPAND(x) x
// The end of the chain: it takes exactly one name and passes nothing on. The steps are separate
// numbered macros because a macro is not expanded again inside its own expansion, so one macro
// could not call itself.
#define QM_FE_1(f, x) f(x)
// Each step from here up applies f to the first name and hands the rest to the step one lower.
// Nothing is put between the results, so f must bring its own separator, as QM_SEAM_MEMBER does
// with its closing comma.
#define QM_FE_2(f, x, ...) f(x) QM_EXPAND(QM_FE_1(f, __VA_ARGS__))
// Traced with three names: QM_FE_3(f, a, b, c) gives f(a) and QM_FE_2(f, b, c), which gives f(b)
// and QM_FE_1(f, c), which gives f(c). The order of the names is kept, so the member list comes
// out as it was written.
#define QM_FE_3(f, x, ...) f(x) QM_EXPAND(QM_FE_2(f, __VA_ARGS__))
#define QM_FE_4(f, x, ...) f(x) QM_EXPAND(QM_FE_3(f, __VA_ARGS__))
#define QM_FE_5(f, x, ...) f(x) QM_EXPAND(QM_FE_4(f, __VA_ARGS__))
#define QM_FE_6(f, x, ...) f(x) QM_EXPAND(QM_FE_5(f, __VA_ARGS__))
#define QM_FE_7(f, x, ...) f(x) QM_EXPAND(QM_FE_6(f, __VA_ARGS__))
#define QM_FE_8(f, x, ...) f(x) QM_EXPAND(QM_FE_7(f, __VA_ARGS__))
#define QM_FE_9(f, x, ...) f(x) QM_EXPAND(QM_FE_8(f, __VA_ARGS__))
#define QM_FE_10(f, x, ...) f(x) QM_EXPAND(QM_FE_9(f, __VA_ARGS__))
#define QM_FE_11(f, x, ...) f(x) QM_EXPAND(QM_FE_10(f, __VA_ARGS__))
#define QM_FE_12(f, x, ...) f(x) QM_EXPAND(QM_FE_11(f, __VA_ARGS__))
#define QM_FE_13(f, x, ...) f(x) QM_EXPAND(QM_FE_12(f, __VA_ARGS__))
#define QM_FE_14(f, x, ...) f(x) QM_EXPAND(QM_FE_13(f, __VA_ARGS__))
#define QM_FE_15(f, x, ...) f(x) QM_EXPAND(QM_FE_14(f, __VA_ARGS__))
#define QM_FE_16(f, x, ...) f(x) QM_EXPAND(QM_FE_15(f, __VA_ARGS__))
#define QM_FE_17(f, x, ...) f(x) QM_EXPAND(QM_FE_16(f, __VA_ARGS__))
#define QM_FE_18(f, x, ...) f(x) QM_EXPAND(QM_FE_17(f, __VA_ARGS__))
#define QM_FE_19(f, x, ...) f(x) QM_EXPAND(QM_FE_18(f, __VA_ARGS__))
#define QM_FE_20(f, x, ...) f(x) QM_EXPAND(QM_FE_19(f, __VA_ARGS__))
#define QM_FE_21(f, x, ...) f(x) QM_EXPAND(QM_FE_20(f, __VA_ARGS__))
// The top of the chain, used in full by DebugForm_Hooks with its 22 names. A table of 23 needs
// three changes together: a QM_FE_23 here, a _23 parameter before N in QM_PICK, and a 23 at the
// head of the numbers in QM_COUNT.
#define QM_FE_22(f, x, ...) f(x) QM_EXPAND(QM_FE_21(f, __VA_ARGS__))
// Yields its 23rd argument and drops the others. The 22 placeholders before N set the largest
// count that QM_COUNT can give.
#define QM_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, \
                _22, N, ...)                                                                                  \
    N
// Counts its arguments by position: the names push the falling numbers to the right, and the
// number that lands in the 23rd place is the count. With three names, 22 stands in place 4, 21 in
// place 5, and so on down to 3 in place 23. The closing 0 leaves something for the `...` of
// QM_PICK when there is a single name. An empty list still counts as 1, because it passes one
// empty argument.
#define QM_COUNT(...) \
    QM_PICK(__VA_ARGS__, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
// Pastes its operands just as they are written, because arguments next to ## are not expanded
// first. Given QM_COUNT(...) directly, it would join QM_FE_ to the word QM_COUNT and not to a
// number.
#define QM_CAT(a, b) a##b
// The extra step that gets the count worked out before the paste: n is not next to ## here, so it
// is expanded first. QM_FE_N(QM_COUNT(push, pop)) becomes QM_CAT(QM_FE_, 2), and then QM_FE_2.
#define QM_FE_N(n) QM_CAT(QM_FE_, n)
// Uses the list twice, first to choose the step by its length and then as that step's arguments.
// For push and pop it ends as two SeamMember initialisers, each followed by a comma; the last
// comma is allowed because the result stands inside a braced list.
#define QM_FOR_EACH(f, ...) QM_EXPAND(QM_FE_N(QM_COUNT(__VA_ARGS__))(f, __VA_ARGS__))

namespace {

// Entries are filled by position, so they depend on the order of the fields in Seam: name, layer,
// pluggedBy, members, optional. Leaving out the last gives an empty list, meaning that no member
// may stay empty. The order here is also the row order of App_SeamTable, and the first three texts
// are printed there unescaped, so a `|` in one of them would split its row. The layer is plain
// text: the group comments do not set it, and an entry moved to another group needs its text
// changed too.
const Seam kSeams[] = {
    // ---- script ----
    {"Code_World", "script", "instances, objects, scripts and extension functions of the world and game layers",
     QM_SEAM_TABLE(Code_World, CodeWorldOps, instanceFind, instanceEligible, instanceCollect, instanceFirst,
                   instanceScratch, instanceScratchFree, objectName, objectFind, scriptCode, scriptCount, scriptFind,
                   extensionFind, extensionArgCount, extensionCall, clearInput, stopGame)},
    {"Code_ErrorHooks", "script", "leaving full screen (graphics), the debug form's refresh, the message pump",
     QM_SEAM_TABLE(Code_ErrorHooks, CodeErrorHooks, leaveFullscreen, refreshDebugForm, pumpMessages)},
    {"VM_SetFileStringResolver", "script", "the game file's strings",
     QM_SEAM_SINGLE("resolver", VM_FileStringResolver())},
    {"VM_SetStopHook", "script", "the debugger link's stop at a breakpoint or a step",
     QM_SEAM_SINGLE("hook", VM_StopHook())},
    {"Code_SetTreeRunner", "script", "the tree interpreter of \"-oldexec\"",
     QM_SEAM_SINGLE("runner", Code_TreeRunner())},
    {"Code_SetExitHook", "script", "the program's one way out (`Quillmere_Exit`) for a fatal script or load error",
     QM_SEAM_SINGLE("hook", Code_ExitHook()),
     {{"hook", "plugged by the program's run (Quillmere_Main) for its length, so that a test keeps its own exit"}}},
    // ---- base ----
    {"Quillmere_SetMessagePump", "base", "the program's pump of host messages",
     QM_SEAM_SINGLE("pump", Quillmere_MessagePump())},
    {"OutOfMemory_SetExit", "base", "the program's one way out (`Quillmere_Fatal`) when memory runs out",
     QM_SEAM_SINGLE("exit", OutOfMemory_Exit()),
     {{"exit", "plugged by the program's run (Quillmere_Main) for its length, so that a test keeps its own exit"}}},
    {"MessageBox_SetExitFullscreenHook", "base", "leaving full screen (graphics)",
     QM_SEAM_SINGLE("hook", MessageBox_ExitFullscreenHook())},
    {"EmbeddedImage_SetTextureHook", "base", "the script texture table",
     QM_SEAM_SINGLE("hook", EmbeddedImage_TextureHook())},
    // ---- shell ----
    {"IO_Hooks", "shell", "the gamepad poll, the virtual keys' touch step in the GUI size, their start and end",
     QM_SEAM_TABLE(IO_Hooks, IOHooks, pollGamepads, updateVirtualKeys, freeGamepads, initVirtualKeys,
                   freeVirtualKeys)},
    {"GR_WindowGame", "shell", "the game header and options",
     QM_SEAM_TABLE(GR_WindowGame, GRWindowGame, start, altEnterSwitches)},
    {"Profiler_Hooks", "shell", "the room drawing size, the mouse, the game line, the batcher's counts",
     QM_SEAM_TABLE(Profiler_Hooks, ProfilerHooks, screenSize, overlayMouse, leftReleased, debuggerPaused, gameLine,
                   markedObjects, textureSwitches, vertexBatches)},
    {"Profiler_SetDrawer", "shell", "the overlay's drawing (`graphics/DebugOverlay`)",
     QM_SEAM_SINGLE("drawer", Profiler_Drawer())},
    {"DebugForm_Hooks", "shell", "the run loop, the evaluator, the room's instances",
     QM_SEAM_TABLE(DebugForm_Hooks, DebugFormHooks, running, paused, pause, run, step, restart, stop, setFpsDisplay,
                   fpsDisplay, roomExists, roomSpeed, frameRate, textureSwaps, vertexBatches, instanceCount,
                   mouseInstance, ctrlClick, evaluate, globals, instances, locals, findInstance)},
    {"GR_Window_SetLetterboxQuery", "shell", "the device's letterbox offset",
     QM_SEAM_SINGLE("query", GR_Window_LetterboxQuery())},
    {"GR_Window_SetScreenScaleQuery", "shell", "the current room's screen scale",
     QM_SEAM_SINGLE("query", GR_Window_ScreenScaleQuery())},
    {"GR_Window_SetPauseEventHook", "shell", "the services' pause event",
     QM_SEAM_SINGLE("hook", GR_Window_PauseEventHook())},
    {"InputQuery_SetMapMaker", "shell", "the ds_map maker (`DS_CreateMap`)",
     QM_SEAM_SINGLE("maker", InputQuery_MapMaker())},
    // ---- graphics ----
    {"GR_DeviceHooks", "graphics",
     "the batcher, views, surfaces, 3D buffers and texture table; the profiler and its overlay",
     QM_SEAM_TABLE(GR_DeviceHooks, GRDeviceHooks, flushBatch, endFrameBuffers, profilerInit, profilerBeginFrame,
                   profilerEndFrame, printFrameStats, overlayBegin, overlayEnd, freeAllSurfaces, releaseUserBuffers,
                   clearTextureTable, setWorldIdentity, setViewProjection, setScreenSize)},
    {"GR_VertexFormatHooks", "graphics", "the vertex formats",
     QM_SEAM_TABLE(GR_VertexFormatHooks, GRVertexFormatHooks, stride, declaration)},
    {"GR_TextHooks", "graphics", "the profiler's marks",
     QM_SEAM_TABLE(GR_TextHooks, GRTextHooks, push, pop)},
    {"GR_TextFonts", "graphics", "the game's font table", QM_SEAM_TABLE(GR_TextFonts, GRTextFonts, find, makeBuiltin)},
    {"GR_Prim_PageOfHandle", "graphics", "the texture handles' page entries",
     QM_SEAM_SINGLE("query", GR_Prim_PageOfHandle)},
    {"GR_View_BasisQuery", "graphics", "the current room and its first view",
     QM_SEAM_SINGLE("query", GR_View_BasisQuery)},
    {"GR_Texture_FlushSurfacesHook", "graphics", "the surfaces", QM_SEAM_SINGLE("hook", GR_Texture_FlushSurfacesHook)},
    {"GR_Transition_ShareSteps", "graphics", "the game globals' transition steps",
     QM_SEAM_SINGLE("steps", GR_Transition_SharedSteps())},
    // ---- audio ----
    {"Audio_SetRoomSpeedQuery", "audio", "the current room's speed", QM_SEAM_SINGLE("query", Audio_RoomSpeedQuery())},
    // ---- game ----
    {"GameData_SetFunctionRegistration", "game", "the built-in group registration",
     QM_SEAM_SINGLE("hook", GameData_FunctionRegistration())},
    {"TimeLine_SetEventOps", "game", "the world's events",
     QM_SEAM_TABLE(TimeLine_EventOps(), TimeLineEventOps, load, compile, destroy)},
    {"TexturePage_SetTextureCreator", "game", "the texture table",
     QM_SEAM_SINGLE("creator", TexturePage_TextureCreator())},
    {"Path_SetLineStripDrawer", "game", "the primitives", QM_SEAM_SINGLE("drawer", Path_LineStripDrawer())},
    {"Sprite_ImageLoadedMap", "game", "the asynchronous stage's image maps",
     QM_SEAM_SINGLE("hook", Sprite_ImageLoadedMap)},
    {"Background_ImageLoadedMap", "game", "the asynchronous stage's image maps",
     QM_SEAM_SINGLE("hook", Background_ImageLoadedMap)},
    // ---- particles ----
    {"Effect_SetRoomQuery", "particles", "the running room's speed, frame rate and size",
     QM_SEAM_SINGLE("query", Effect_RoomQuery())},
    // ---- world ----
    {"Run_MainHooks", "world", "the pump, the sound tick, the device's frames, the virtual keys, the debug form, the wait",
     QM_SEAM_TABLE(Run_MainHooks, RunMainHooks, pumpMessages, soundTick, resetDisplay, beginFrame, finishFrame,
                   drawVirtualKeys, debugPoll, debugFormMode, hideDebugForm, wait)},
    {"Run_FrameHooks", "world", "the frame's stages in the services, world, physics, particles and debug form",
     QM_SEAM_TABLE(Run_FrameHooks, RunFrameHooks, platformTick, frozen, services, timeLines, joystick, physicsStep,
                   async, particles, draw, scroll, debugUpdate)},
    {"Run_RoomHooks", "world", "extensions, the cursor, effects, virtual keys, the screen fit, the debug form",
     QM_SEAM_TABLE(Run_RoomHooks, RunRoomHooks, initializeExtensions, finalizeExtensions, setCursor, clearEffects,
                   clearVirtualKeys, fitScreen, createDebugForm, closeDebugForm)},
    {"Run_AsyncHooks", "world", "the services' purchase events and queued script calls",
     QM_SEAM_TABLE(Run_AsyncHooks, RunAsyncHooks, purchaseEvents, scriptCallbacks)},
    {"Run_ScreenHooks", "world", "the screen read back and the PNG writer of screen_save",
     QM_SEAM_TABLE(Run_ScreenHooks, RunScreenHooks, readScreen, writePng)},
    {"Room_PhysicsHooks", "world", "the physics layer",
     QM_SEAM_TABLE(Room_PhysicsHooks, RoomPhysicsHooks, createWorld, copyWorld, destroyWorld, createBody, removeBody)},
    {"Room_DrawHooks", "world", "surfaces, the GUI size the game set, the particle systems' depth walk",
     QM_SEAM_TABLE(Room_DrawHooks, RoomDrawHooks, surfaceTexture, endSurfaceTarget, guiSize, particleMaxDepth,
                   particleNextDepthBelow, particleDrawAtDepth)},
    {"Variable_BuiltIn_Hooks", "world", "async_load, the device's back buffer, the phy_ variables",
     QM_SEAM_TABLE(Variable_BuiltIn_Hooks, VariableBuiltInHooks, asyncLoad, backBufferSize, physicsGet, physicsSet)},
    {"Run_SetQuitPoster", "world", "the host window's quit message", QM_SEAM_SINGLE("poster", Run_QuitPoster())},
    // ---- network ----
    {"Network_EventOps", "network", "ds maps and the networking event",
     QM_SEAM_TABLE(Network_EventOps, NetworkEventOps, prepareMap, setReal, setString, perform)},
    {"Net_DebugLink", "network", "the debugger link's records and the host's peer lookup",
     QM_SEAM_TABLE(Net_DebugLink, NetDebugLink, handleRecord, linkGone, peerUid)},
    {"Debug_PhysicsFields", "network", "the physics layer's values of an instance's body",
     QM_SEAM_SINGLE("writer", Debug_PhysicsFields)},
    // ---- services ----
    {"Service_EventOps", "services", "ds maps and queues, and event delivery",
     QM_SEAM_TABLE(Service_EventOps, ServiceEventOps, makeMap, setReal, setString, perform, makeQueue, enqueueReal,
                   clearQueue)},
    {"AchievementService", "services", "this platform's achievement posts",
     QM_SEAM_TABLE(AchievementService, AchievementServiceOps, available, playerId, postInt, postFloat)},
    // ---- app ----
    {"Game_PrepareHooks", "app", "the graphics device, textures, extensions and the sound systems",
     QM_SEAM_TABLE(Game_PrepareHooks, GamePrepareHooks, displayColourDepth, setDisplayMode, deviceInit,
                   backgroundInitTextures, fontInitTextures, afterTexturesInit, extensionPrepare, soundPrepare,
                   soundPreload, audioPrepare)},
    {"Quillmere_Hooks", "app", "the debug server",
     QM_SEAM_TABLE(Quillmere_Hooks, QuillmereHooks, debugServerExists, startDebugServer, stopDebugServer)},
};

}  // namespace

// Gives the list as a pointer and a length. The length comes from the array's size, so a new entry
// is counted without further change. `count` is written unconditionally and must not be null.
const Seam* App_Seams(int32_t* count) {
    *count = int32_t(sizeof kSeams / sizeof kSeams[0]);
    // The array is static and const: the pointer stays valid after the call, and the caller
    // neither frees nor changes it.
    return kSeams;
}

// Writes the list as a Markdown table, one row for each seam. It reads only the fixed texts and
// never calls `members`, so the result is the same before and after the wiring. Rewording an entry
// in kSeams changes this output, and the architecture map has to follow.
std::string App_SeamTable() {
    std::ostringstream out;
    // The second row of dashes is what makes Markdown read the lines as a table. Its three columns
    // must match the three fields written for each seam below.
    out << "| seam | declared in | plugged with |\n|---|---|---|\n";
    int32_t count = 0;
    const Seam* seams = App_Seams(&count);
    // Rows follow the order of the list, with no sorting. The seam's name is set in backticks so
    // that its underscores show as they are. Each row ends its own line, so the text closes with a
    // newline, which matters to an exact comparison.
    for (int32_t i = 0; i < count; ++i)
        out << "| `" << seams[i].name << "` | " << seams[i].layer << " | " << seams[i].pluggedBy << " |\n";
    return out.str();
}
