// The program's entry and its fixed orders: the engine's start (the
// subsystem table of Engine.cpp), the start-up stages (each logged on the
// debug console before it runs), the main loop and the engine's stop.
#include "app/Quillmere.h"
#include "script/VM_Debug.h"

#include "app/App_Wire.h"
#include "app/Engine.h"
#include "app/Game_Prepare.h"
#include "app/Quillmere_EndRequests.h"
#include "audio/Sound_Hardware.h"
#include "base/Console.h"
#include "base/LoadSave.h"
#include "base/SaveArea.h"
#include "base/MemoryManager.h"
#include "base/MessagePump.h"
#include "base/Paths.h"
#include "base/String.h"
#include "extensions/Extension.h"
#include "game/Background.h"
#include "game/Font.h"
#include "game/GameData.h"
#include "game/Header.h"
#include "game/Options.h"
#include "game/Path.h"
#include "game/Sound_Chunks.h"
#include "game/Script.h"
#include "game/Shader_Chunk.h"
#include "game/Sprite_Main.h"
#include "game/TexturePage.h"
#include "game/TimeLine.h"
#include "host/dialog/Dialog.h"
#include "host/os/HostOs.h"
#include "host/pad/HostPad.h"
#include "host/window/HostWindow.h"
#include "network/Debug_Link.h"
#include "particles/PartDraw.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"
#include "script/VM.h"
#include "script/Variable_Main.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "shell/IO_VirtualKeys.h"
#include "shell/Profiler.h"
#include "world/Event.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Globals.h"
#include "world/Run_Main.h"
#include "world/Run_Room.h"
#include "world/World_State.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace {

void HandleEvent(const HostEvent& event) {
    // The quit message ends the loop; the pump stops behind it and leaves
    // later messages queued.
    if (event.kind == HOST_EVENT_QUIT) {
        World_State.run.running = false;
        return;
    }
    if (event.kind == HOST_EVENT_CLOSE) Quillmere_NoteCloseRequest();
    GR_Window_Proc(event);
}

// The engine's start hands the layers the settings of the command line;
// "options.ini" may change them once the game file is read, and the layers
// that keep a switch get them again.
void ApplySettings() {
    Script_ApplySettings(ScriptSettings{
        .showErrors = Quillmere_Settings.errorDialog,
        .useVM = Quillmere_Settings.bytecodeVM,
        .trace = Quillmere_Settings.trace,
    });
    Profiler_SetOverlayFlags(Quillmere_Settings.overlayFlags);
    World_ApplySettings(WorldSettings{.debugForm = Quillmere_Settings.debugMode});
}

// A "data.win" beside the program is the game, whatever the command line says.
void FindGameBesideProgram() {
    const char* program = Quillmere_GetProgramPath();
    const char* slash = strrchr(program, '/');
    if (slash == nullptr) return;
    const size_t folder = static_cast<size_t>(slash - program) + 1;
    char* path = static_cast<char*>(MEM_ALLOC(folder + sizeof "data.win", false));
    memcpy(path, program, folder);
    memcpy(path + folder, "data.win", sizeof "data.win");
    if (HostOs_IsRegularFile(path)) {
        MEM_FREE(Quillmere_Settings.gameFilePath);
        Quillmere_Settings.gameFilePath = path;
        return;
    }
    MEM_FREE(path);
}

}  // namespace

void Quillmere_RegisterChunkReaders() {
    Script_Register();
    Path_Register();
    TimeLine_Register();
    Sprite_Register();
    Background_Register();
    Font_Register();
    TexturePage_Register();
    Object_Register();
    Room_Register();
    Extension_Register();
    SoundChunk_Register();
    Shader_Register();
}

namespace {

// Whoever started us learns on standard error why no game could start; the
// debug console keeps its own lines.
void ExplainNoGame(const char* path) {
    if (path == nullptr || *path == 0) {
        std::fprintf(stderr,
                     "quillmere: no game file given; run \"quillmere -game FILE\" with a game file made from a "
                     "game folder by \"qmpack pack FOLDER FILE\"\n");
        return;
    }
    if (HostOs_IsDirectory(path)) {
        std::fprintf(stderr,
                     "quillmere: %s is a folder, not a game file; pack it first (\"qmpack pack %s game.win\") and "
                     "run that with -game\n",
                     path, path);
        return;
    }
    char reason[256];
    if (!HostOs_CanRead(path, reason, sizeof reason)) {
        std::fprintf(stderr, "quillmere: cannot read the game file %s: %s\n", path, reason);
        return;
    }
    std::fprintf(stderr, "quillmere: %s is not a game file this program can run (-debugoutput FILE says why)\n",
                 path);
}

// The game file: the one named, else the user's choice.
bool LoadGame() {
    if (Quillmere_Settings.gameFilePath == nullptr || Quillmere_Settings.gameFilePath[0] == 0) {
        char chosen[2048];
        if (!Dialog_OpenFile(nullptr, "All Files (*.*)|*.*", chosen, sizeof chosen)) {
            DebugConsole->Output("No game file chosen\n");
            ExplainNoGame(nullptr);
            return false;
        }
        MEM_FREE(Quillmere_Settings.gameFilePath);
        Quillmere_Settings.gameFilePath = String_Duplicate(chosen);
    }
    // Only the found game's folder is unpacked, and only now, before loading.
    Quillmere_UnpackAtFiles(Quillmere_Settings.gameFilePath);
    const bool loaded = RovaneLoadGame(Quillmere_Settings.gameFilePath);
    if (!loaded) ExplainNoGame(Quillmere_Settings.gameFilePath);
    Quillmere_ApplyOptionsIni(OptionsIni_Read(Game_State.data.optionsIni));
    IO_ReadVirtualKeyIni(Game_State.data.optionsIni);
    ApplySettings();
    return loaded;
}

}  // namespace

void Quillmere_ApplyOptionsIni(const OptionsIniRequests& requests) {
    // A key given assigns its switch, so "Debug=0" undoes "-debug".
    if (requests.debug >= 0) {
        Quillmere_Settings.debugMode = requests.debug != 0;
        if (requests.debug != 0) Quillmere_Settings.overlayFlags = 2;
    }
    if (requests.trace >= 0) Quillmere_Settings.trace = requests.trace != 0;
}

namespace {

// Pumps other than the frame's (a long script's, a wait's) fill SDL's queue
// at most this often: each fill also reads every pad and joystick. Kept
// near a wait's longest nap, so that a frame after a wait sees input as
// fresh as the wait's own pumps could give it.
constexpr uint32_t kKeepAliveFillMs = 1;

void Pump(uint32_t freshMs) {
    Quillmere_DeliverEndRequest();
    const HostPumpResult pumped = HostWindow_Pump(HandleEvent, freshMs);
    if (pumped != HOST_PUMP_LATELY) HostPad_EventsPumped(pumped == HOST_PUMP_FILLED);
}

}  // namespace

void Quillmere_PumpFrameMessages() {
    Pump(0);
    Quillmere_ExitIfAsked();
    Quillmere_WatchEndRequest();
}

void Quillmere_PumpHostMessages() {
    Pump(kKeepAliveFillMs);
    // A second request to end, or a fatal error on another thread, ends the
    // program here: wherever the main thread pumps, a script stuck in a
    // loop too, which a first request has this say where it is.
    Quillmere_ExitIfAsked();
    Quillmere_WatchEndRequest();
}

bool Quillmere_InitSystems() { return Quillmere_InitSystems(App_EngineHooks()); }

bool Quillmere_InitSystems(const EngineHooks& hooks) {
    Engine_Start(Quillmere_Settings, hooks);
    Quillmere_ProcessMessages();
    return true;
}

bool Quillmere_StartUp() {
    if (!LoadGame()) return false;
    DebugConsole->Output("Get Resolution\n");
    if (!GameData_FirstPass(Game_State.data.data, Game_State.data.size)) {
        ExplainNoGame(Quillmere_Settings.gameFilePath);
        return false;
    }
    // The header named the save area: the area of earlier versions moves into
    // it, and what writes of killed runs left in it goes.
    SaveArea_MoveOld();
    LoadSave_RemoveStaleFiles();
    // "-inawindow" holds from the first window on, not only from the options.
    if (Quillmere_Settings.inAWindow) Game_State.header.flags &= ~HEADER_FULLSCREEN;
    DebugConsole->Output("Create Window\n");
    // Without a window the device hooks have nothing to draw into, but the
    // game still runs (and logs) as it would behind a hidden window.
    if (!GR_Window_Create(Game_State.header.windowWidth, Game_State.header.windowHeight))
        DebugConsole->Failure("The window could not be made\n");
    DebugConsole->Output("Init Graphics\n");
    if (!InitGraphics()) return false;
    DebugConsole->Output("IO Init\n");
    IO_Init({Quillmere_Settings.recordInput, Quillmere_Settings.playbackInput, Quillmere_Settings.recordFileName});
    DebugConsole->Output("Process Messages\n");
    Quillmere_ProcessMessages();
    DebugConsole->Output("Start Frame\n");
    Run_BeginFrame();
    DebugConsole->Output("Part Create Textures\n");
    Part_CreateTextures();
    DebugConsole->Output("Debug Init Remote Interface\n");
    DebugConsole->Output("VM Init\n");
    VM_Init();
    if (Game_State.header.debuggerOff == 0 && !Debug_ServerExists()) {
        DebugConsole->Output("Start Server\n");
        Debug_StartServer();
    }
    DebugConsole->Output("Create Score Form\n");
    DebugConsole->Output("Create Load Form\n");
    DebugConsole->Output("Create Error Form\n");
    DebugConsole->Output("Do The Work\n");
    return Quillmere_DoTheWork();
}

bool Quillmere_DoTheWork() {
    srand(2101988);
    if (!LoadGameData()) {
        DebugConsole->Failure("Failed to load the game\n");
        return false;
    }
    Variable_Global_Init();
    DebugConsole->Output("PrepareGame()\n");
    if (!PrepareGame()) return false;
    DebugConsole->Output("Run_Start\n");
    // An empty room order refuses to start, after its own message. A game
    // whose first room ended it (an error, an abort) has started all the
    // same: the quit it posted ends the loop before the first frame.
    return Run_Start();
}

void Quillmere_StopDevices() {
    IO_End();
    Sound_Quit();
}

void Quillmere_FreeSystems() {
    Debug_StopServer();
    Engine_Stop();
}

int Quillmere_EndStatus(bool started) {
    if (!started) return QUILLMERE_EXIT_NO_GAME;
    // A fatal error, or Abort in the error dialog, ended the game (-400).
    return Script_State.error.aborting || World_State.run.newRoom == RUN_ROOM_FATAL ? QUILLMERE_EXIT_FATAL : QUILLMERE_EXIT_OK;
}

int Quillmere_Main(int argc, char** argv) {
    // Before anything that takes time: a request to end that came later
    // would otherwise end the process at once, or be lost.
    Quillmere_ListenForEndRequests();
    World_State.run.running = false;
    Quillmere_SetCommandLine(argc, argv);
    FindGameBesideProgram();
    Quillmere_ParseCommandLine(Quillmere_Settings.commandLine);
    for (int i = 0; i < argc && argv[i]; ++i) Quillmere_Settings.arguments.emplace_back(argv[i]);
    std::fputs(Quillmere_CommandLineWarnings(), stderr);
    if (Quillmere_Settings.showHelp) {
        std::fputs(Quillmere_HelpText(), stdout);
        Quillmere_ResetSettings();
        return QUILLMERE_EXIT_OK;
    }
    // From here every way out stops the engine first: a script error's exit
    // (the script layer's error hooks) and running out of memory.
    Quillmere_MarkMainThread();
    OutOfMemory_SetExit(Quillmere_Fatal);
    Quillmere_ExitOnTerminate();
    Quillmere_InitSystems();
    // A game that never started is a failed run for whoever started us.
    const bool started = Quillmere_StartUp();
    Quillmere_OpenEndRequests();
    while (World_State.run.running) {
        Run_Tick();
        Quillmere_PumpFrameMessages();
    }
    EndGame();
    const int status = Quillmere_Finish(Quillmere_EndStatus(started));
    OutOfMemory_SetExit(nullptr);
    return status;
}
