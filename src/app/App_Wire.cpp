// Wiring of the seams. Reading App_WireSeams top to bottom tells which layer
// calls up into which: each line plugs one hook of a lower layer with the
// module above that answers it.
#include "app/App_Wire.h"

#include "app/App_WireGraphics.h"
#include "data/DS_Async.h"
#include "shell/InputQuery.h"
#include "app/Game_Prepare.h"
#include "app/Quillmere.h"
#include "audio/Audio.h"
#include "audio/Audio_Sounds.h"
#include "audio/Sound_Hardware.h"
#include "audio/Sound_Legacy.h"
#include "extensions/Extension.h"
#include "game/Background.h"
#include "game/Font.h"
#include "game/GameData.h"
#include "game/Options.h"
#include "game/Script.h"
#include "game/Sprite_Main.h"
#include "graphics/EmbeddedImages.h"
#include "graphics/Graphics_Device.h"
#include "host/window/HostWindow.h"
#include "network/Debug_Link.h"
#include "network/Net_Manager.h"
#include "particles/Effect.h"
#include "particles/PartDraw.h"
#include "particles/PartSystem.h"
#include "physics/Physics_Room.h"
#include "script/Code_Error.h"
#include "services/Nimb_Services.h"
#include "services/Service_Events.h"
#include "services/Steam.h"
#include "script/Code_Exec.h"
#include "script/Code_Execute.h"
#include "script/Code_World.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "base/Paths.h"
#include "base/MessagePump.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Room_Draw.h"
#include "world/Run_Globals.h"
#include "world/Run_Async.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Main.h"
#include "world/Run_Room.h"
#include "world/Run_Pending.h"
#include "world/Variable_BuiltIn.h"
#include "graphics/Graphics_View.h"
#include "shell/IO_Gamepad.h"
#include "shell/IO_VirtualKeys.h"

#include <vector>

namespace {

CGameInstance* ScratchInstance() {
    // In no room list, no id table and no object's lists.
    return new CGameInstance(0.0f, 0.0f, -1, -1);
}

void StopGame() {
    Run_NewRoom = RUN_ROOM_FATAL;
    Run_PostQuit();
}

void CallExtension(int32_t index, int32_t argc, CValue* args, CValue* result) {
    Extension_CallDLL(index, argc, args, result);
}

EffectRoom EffectRoomNow() {
    const CGameRoom* room = Run_CurrentRoom;
    if (!room) return EffectRoom{0, 0, 0, 0};
    return EffectRoom{room->speed, Run_Fps, room->width, room->height};
}
int32_t CurrentRoomSpeed() { return Run_CurrentRoom ? Run_CurrentRoom->speed : 30; }

}  // namespace

void App_WireCodeWorld() {
    Code_World.instanceFind = Instance_Find;
    Code_World.instanceEligible = [](const CGameInstance* instance) { return Instance_IsEligible(instance); };
    Code_World.instanceCollect = Instance_CollectTargets;
    Code_World.instanceFirst = Instance_FirstTarget;
    Code_World.instanceScratch = ScratchInstance;
    Code_World.instanceScratchFree = [](CGameInstance* instance) { delete instance; };
    Code_World.objectName = Object_GetName;
    Code_World.objectFind = Object_FindFirstByName;
    App_WireScriptTable();
    Code_World.extensionFind = Extension_FindFunction;
    Code_World.extensionArgCount = Extension_GetArgCount;
    Code_World.extensionCall = CallExtension;
    Code_World.clearInput = IO_Clear;
    Code_World.stopGame = StopGame;
}

void App_WireWorldStages() {
    Run_FrameHooks.draw = Room_Draw;
    Run_FrameHooks.scroll = Room_ScrollCurrent;
    Run_FrameHooks.timeLines = Run_HandleTimeLines;
    Run_FrameHooks.frozen = Run_WindowFrozen;
    Run_RoomHooks.setCursor = GR_Window_SetCursor;
    Run_RoomHooks.fitScreen = Room_SetScreenSize;
    Run_RoomHooks.initializeExtensions = Extension_Initialize;
    Run_RoomHooks.finalizeExtensions = Extension_Finalize;
    App_WireAsync();
    App_WireParticles();
}

// Sockets and the debugger link: polled by the frame and the main loop, the
// debug server made and ended by the start-up and shutdown.
void App_WireNetwork() {
    Run_FrameHooks.services = App_ServiceStage;
    Network_EventOps = Network_ScriptEventOps();
    Quillmere_Hooks.debugServerExists = Debug_ServerExists;
    Quillmere_Hooks.startDebugServer = [] { Debug_StartServer(); };
    Quillmere_Hooks.stopDebugServer = Debug_StopServer;
}

void App_WireAsync() {
    Run_FrameHooks.async = Run_HandleAsync;
    Variable_BuiltIn_Hooks.asyncLoad = [] { return Run_AsyncLoad; };
    Sprite_ImageLoadedMap = Run_ImageLoadedMap;
    Background_ImageLoadedMap = Run_ImageLoadedMap;
}

void App_WireParticles() {
    Run_FrameHooks.particles = Part_UpdateAll;
    Run_RoomHooks.clearEffects = Effect_Clear;
    Room_DrawHooks.particleMaxDepth = Part_MaxDepth;
    Room_DrawHooks.particleNextDepthBelow = Part_NextDepthBelow;
    Room_DrawHooks.particleDrawAtDepth = Part_DrawAtDepth;
    Effect_SetRoomQuery(EffectRoomNow);
}

// Rooms own their physics worlds and instances their bodies through the
// physics layer; the frame's motion stage steps the running room's world.
void App_WirePhysics() {
    Room_PhysicsHooks.createWorld = Physics_CreateRoomWorld;
    Room_PhysicsHooks.copyWorld = Physics_CopyRoomWorld;
    Room_PhysicsHooks.destroyWorld = Physics_DestroyRoomWorld;
    Room_PhysicsHooks.createBody = Physics_CreateInstanceBody;
    Room_PhysicsHooks.removeBody = Physics_RemoveInstanceBody;
    Variable_BuiltIn_Hooks.physicsGet = Physics_GetVariable;
    Variable_BuiltIn_Hooks.physicsSet = Physics_SetVariable;
    Run_FrameHooks.physicsStep = Physics_Step;
}

// The frame's service stage: sockets first, then the Steam callbacks.
void App_ServiceStage() {
    Network_Poll();
    Steam_RunCallbacks();
}

// The platform services: their tick after the input, the window's pause
// request, and the purchase events and queued script calls at the head of
// the asynchronous stage.
void App_WireServices() {
    Run_FrameHooks.platformTick = Nimb_Tick;
    GR_Window_SetPauseEventHook(Nimb_RaiseOSPauseEvent);
    Run_AsyncHooks.purchaseEvents = Nimb_DispatchIAPEvents;
    Run_AsyncHooks.scriptCallbacks = Nimb_RunScriptCallbacks;
    Service_EventOps = Service_ScriptEventOps();
}

void App_WireSeams() {
    App_WireCodeWorld();
    EmbeddedImages_Install();
    Graphics_InstallHooks();
    App_WireWorldStages();
    App_WireNetwork();
    App_WirePhysics();
    App_WireServices();
    Game_PrepareHooks.backgroundInitTextures = Background_InitTextures;
    Game_PrepareHooks.fontInitTextures = Font_InitTextures;
    Game_PrepareHooks.extensionPrepare = Extension_Prepare;
    Quillmere_SetMessagePump(Quillmere_PumpHostMessages);
    Run_SetQuitPoster(HostWindow_PostQuit);
    Run_MainHooks.pumpMessages = Quillmere_ProcessMessages;
    Code_ErrorHooks.pumpMessages = Quillmere_ProcessMessages;
    GameData_SetFunctionRegistration(InitQSLFunctions);
    App_WireSound();
    App_WireShell();
    App_WireProfiler();
    App_WireDebugForm();
}

// The sound systems: the game's choice of engine reaches the sound layer
// when the sounds are prepared; the frame's sound stage is its tick.
void App_WireSound() {
    Game_PrepareHooks.soundPrepare = [] {
        Audio_SetWanted(Options.newAudio);
        return Sound_Prepare();
    };
    Game_PrepareHooks.soundPreload = Sound_Preload;
    Game_PrepareHooks.audioPrepare = Audio_Prepare;
    Run_MainHooks.soundTick = Sound_Tick;
    Audio_SetRoomSpeedQuery(CurrentRoomSpeed);
}

void App_WireShell() {
    // The dialogs' asynchronous answers arrive as maps like every other.
    InputQuery_SetMapMaker([](int32_t count, const InputQueryMapEntry* entries) {
        std::vector<DSMapEntry> map;
        for (int32_t i = 0; i < count; ++i) map.push_back(DSMapEntry{entries[i].key, entries[i].real, entries[i].text});
        return DS_CreateMap(count, map.data());
    });
    Run_FrameHooks.joystick = Run_HandleJoystick;
    IO_Hooks.pollGamepads = IO_PollGamepads;
    IO_Hooks.freeGamepads = IO_FreeGamepads;
    IO_Hooks.updateVirtualKeys = [] {
        int32_t gw = -1, gh = -1, dw = 0, dh = 0;
        if (Room_DrawHooks.guiSize) Room_DrawHooks.guiSize(&gw, &gh);
        GR_D3D_GetRoomDrawingSize(&dw, &dh);
        IO_UpdateVirtualKeys(gw, gh, dw, dh);
    };
    Run_RoomHooks.clearVirtualKeys = IO_ClearVirtualKeys;
}
