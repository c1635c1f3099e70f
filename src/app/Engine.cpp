// The subsystem table. Order matters both ways: a subsystem comes up after
// those it uses and goes down before them (the highscore table is saved
// while the game's name is still known; textures go before the device).
#include "app/Engine.h"
#include "graphics/Graphics_State.h"

#include "host/pad/HostPad.h"

#include "app/App_Wire.h"
#include "app/Quillmere.h"
#include "audio/Audio_State.h"
#include "base/Base_State.h"
#include "bindings/Bindings_State.h"
#include "base/Crc32.h"
#include "base/Http.h"
#include "base/Settings.h"
#include "data/Data_State.h"
#include "extensions/DLL.h"
#include "extensions/Extension.h"
#include "extensions/Extensions_State.h"
#include "game/Background.h"
#include "game/Font.h"
#include "game/GameData.h"
#include "game/Options.h"
#include "game/Path.h"
#include "game/Script.h"
#include "game/Sprite_Main.h"
#include "game/TimeLine.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/GR_Transition.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/EmbeddedImages.h"
#include "graphics/Surface.h"
#include "host/audio/HostAudio.h"
#include "host/dialog/Dialog.h"
#include "host/gpu/GpuRecording.h"
#include "host/media/HostMedia.h"
#include "host/os/HostProcess.h"
#include "host/steam/HostSteam.h"
#include "host/window/HostWindow.h"
#include "host/window/HostWindow_State.h"
#include "particles/PartSystem.h"
#include "particles/Particles_State.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"
#include "script/Code_Function.h"
#include "script/Code_PostPass.h"
#include "script/Code_Variable.h"
#include "script/Event_Names.h"
#include "script/Script_State.h"
#include "script/VM.h"
#include "script/Variable_Main.h"
#include "network/Net_Manager.h"
#include "network/Network_State.h"
#include "services/Nimb_Constants.h"
#include "services/Nimb_Device.h"
#include "services/Nimb_Services.h"
#include "services/Services_State.h"
#include "services/Steam.h"
#include "shell/Graphics_ViewPort.h"
#include "shell/Graphics_Window.h"
#include "physics/Physics_Room.h"
#include "physics/Physics_State.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Motion_Grid.h"
#include "world/Motion_Planner.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Instance.h"
#include "world/Run_Async.h"
#include "world/Run_Main.h"
#include "world/Run_Room.h"
#include "world/Run_RoomCommands.h"
#include "world/Run_Save.h"
#include "world/Variable_BuiltIn.h"
#include "world/World_State.h"

#include <cstdio>

namespace {

BaseSettings BaseSettingsOf(const QuillmereSettings& settings) {
    return BaseSettings{
        .arguments = settings.arguments,
        .outputLog = settings.outputFileName != nullptr ? settings.outputFileName : "",
        .debugLog = settings.debugFileName != nullptr ? settings.debugFileName : "",
        .http = HttpLimits{},
        .timing = settings.timing,
        .gameDirectory = settings.gameDirectory,
        .saveDirectory = settings.saveDirectory,
    };
}

void BaseInit(const EngineStartup& start) {
    Base_Start(start.hooks.base, BaseSettingsOf(start.settings));
    EmbeddedImages_Install();
}

void WindowInit(const EngineStartup&) {
    // The window system stands where the common controls and GDI+ started.
    HostWindow_Init();
    HostWindow_InstallDialogs();
}

void GraphicsInit(const EngineStartup& start) {
    // The program times and marks its frames with the profiler.
    Graphics_Start(start.hooks.graphics, GraphicsSettings{.profiler = true});
    GR_Shape_InitCircleTable();
}

ScriptSettings ScriptSettingsOf(const QuillmereSettings& settings) {
    return ScriptSettings{
        .showErrors = settings.errorDialog,
        .useVM = settings.bytecodeVM,
        .trace = settings.trace,
    };
}

void WorldInit(const EngineStartup& start) {
    GR_Window_ClearViewPorts();
    World_Start(start.hooks.world, WorldSettings{.debugForm = start.settings.debugMode});
    Variable_BuiltIn_Init();
}

// The host's backends a run uses, the real ones chosen (a test restarts one
// with its stand-in), and each record left fresh when the engine is down.
// The window and the pads have entries of their own.
void HostBackendsInit(const EngineStartup&) {
    HostProcess_Start(nullptr);
    HostSteam_Start(nullptr);
    HostMedia_Start(HostMediaStandIns{});
}

void HostBackendsShutdown() {
    HostMedia_Stop();  // what the sound stop left open, on the device still there
    HostAudio_Close();
    HostSteam_Stop();
    HostProcess_Stop();
    Dialog_Stop();
    GpuRecording_Reset();  // its objects went with graphics
}

const EngineSubsystem kSubsystems[] = {
    // The host's backends: under everything, so up first and down last.
    {"host", HostBackendsInit, HostBackendsShutdown},
    // The base's record (its hooks, the logs, the failure lines shown, the
    // temporary folder) comes first and goes last.
    {"base", BaseInit, Base_Stop},
    // The shell's record (its hooks, the window's and the input's state, the
    // virtual keys, the record file, the gamepads, the profiler's marks and
    // the "-profile" frame trace, the debug form). The trace ends with the
    // engine, after the run's last frame.
    {"shell", [](const EngineStartup& start) {
         Shell_Start(start.hooks.shell, ShellSettings{.overlayFlags = start.settings.overlayFlags,
                                                      .traceFile = start.settings.profileFileName});
     },
     Shell_Stop},
    // The built-ins' record (the open INI file, written as it stops, the
    // interaction settings, the particle actions' slots); its handlers
    // register as the game loads.
    {"bindings", nullptr, Bindings_Stop},
    // The window's place is kept (-windowplace) while there is a window.
    {"window", WindowInit, [] {
         Quillmere_SaveWindowPlace();
         HostWindow_Shutdown();
     }},
    {"checksums", [](const EngineStartup&) { Crc32_InitTable(); }, nullptr},
    // Its stop prints the frame figures as the screen goes.
    {"graphics", GraphicsInit, Graphics_Stop},
    // After graphics: the shape textures go before the texture table.
    {"particles", [](const EngineStartup& start) {
         Particles_Start(start.hooks.particles);
         Part_FreeAll();
     },
     Part_Shutdown},
    // The built-in constants (the platform services' last) come with the
    // script layer; its own stop ends an error report or a step under way
    // and frees its tables, the constants among them.
    {"script engine", [](const EngineStartup& start) {
         Script_Start(start.hooks.script, ScriptSettingsOf(start.settings));
         Code_Constant_Init(start.settings.sandbox);
         Nimb_Functions_InitConstants();
     },
     Script_Stop},
    // The data layer's record (buffers, files, containers and their
    // asynchronous hand-over, the registry). Containers outlive rooms and
    // restarts; this stop, after the world's and before the script's,
    // empties them (their values are script values) and leaves the record
    // fresh, so that the next start (a test's) begins as the program does.
    {"data", nullptr, Data_Stop},
    // The world's record: its hooks, the loaded game's objects and rooms,
    // the rooms' states and instances, a load asked for and the changes
    // queued, the highscore table (saved as it stops, while the save area
    // is still known), and what the last run left in its switches, captions
    // and lists.
    {"world", WorldInit, World_Stop},
    // The physics record: fixture templates and joint records outlive
    // rooms; the worlds go with their rooms in the world's stop, after this.
    {"physics", nullptr, Physics_Stop},
    {"resources", [](const EngineStartup& start) {
         Game_Start(start.hooks.game);
         Path_Reset();
         Option_SetInAWindow(start.settings.inAWindow);
         Quillmere_RegisterChunkReaders();
     },
     Game_Stop},
    // Down before the resources: a streaming thread may still read a sound's
    // bytes in the game file.
    // The audio record: both sound systems and their tables go back to the
    // state of program start; the device closes if the run left it open.
    {"sound", [](const EngineStartup& start) { Audio_Start(start.hooks.audio, AudioSettings{.off = start.settings.noAudio}); },
     Audio_Stop},
    // The extensions' record: their native libraries and calls.
    {"native calls", [](const EngineStartup& start) { DLL_SetCallsOff(start.settings.nativeCallsOff); },
     Extensions_Stop},
    {"networking", [](const EngineStartup& start) { Network_Start(start.hooks.network); }, Network_Shutdown},
    // The base's requests, ahead of its stop: the maps of those still in the
    // list live in the data layer's tables, which go with the data's stop.
    {"asynchronous requests", nullptr, Http_Shutdown},
    // Handed where their results go. First to end: Steam (which starts when
    // the built-ins register) ends, what the achievement queue holds
    // unwritten is saved, and the platform services' queues and the GUI size
    // go.
    {"services", [](const EngineStartup& start) { Services_Start(start.hooks.services); }, Services_Stop},
    // Pads and joysticks; the shell's gamepads and virtual keys go with
    // the shell's stop.
    {"pads", [](const EngineStartup&) { HostPad_Init(); }, HostPad_Shutdown},
};

constexpr int32_t kSubsystemCount = static_cast<int32_t>(sizeof kSubsystems / sizeof kSubsystems[0]);

}  // namespace

const EngineSubsystem* Engine_Subsystems(int32_t* count) {
    *count = kSubsystemCount;
    return kSubsystems;
}

void Engine_Start(const QuillmereSettings& settings) { Engine_Start(settings, App_EngineHooks()); }

void Engine_Start(const QuillmereSettings& settings, const EngineHooks& hooks) {
    const EngineStartup start{settings, hooks};
    for (const EngineSubsystem& subsystem : kSubsystems)
        if (subsystem.init != nullptr) subsystem.init(start);
}

void Engine_Stop() {
    for (int32_t i = kSubsystemCount - 1; i >= 0; --i)
        if (kSubsystems[i].shutdown != nullptr) kSubsystems[i].shutdown();
}
