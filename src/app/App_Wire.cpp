// Wiring of the seams. Each hook table is filled whole, by one designated
// initialiser naming every member: a member added to a table and left out
// here does not compile, and one plugged with null fails the wiring test,
// which walks its list (tests/app/Wiring_Seams.cpp).
#include "app/App_Wire.h"
#include "graphics/Graphics_State.h"

#include "app/App_WireParts.h"
#include "app/Quillmere.h"
#include "audio/Audio.h"
#include "audio/Audio_Sounds.h"
#include "audio/Sound_Hardware.h"
#include "audio/Sound_Legacy.h"
#include "base/EmbeddedImage.h"
#include "base/MessageBox.h"
#include "base/MessagePump.h"
#include "base/Paths.h"
#include "base/Timing.h"
#include "data/DS_Async.h"
#include "extensions/Extension.h"
#include "game/Background.h"
#include "game/Font.h"
#include "game/GameData.h"
#include "game/Options.h"
#include "game/Script.h"
#include "game/Sprite_Main.h"
#include "game/TimeLine.h"
#include "graphics/EmbeddedImages.h"
#include "bindings/graphics/Function_Graphics.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_View.h"
#include "graphics/Surface.h"
#include "graphics/VertexFormat.h"
#include "graphics/Image_PNG.h"
#include "host/net/HostNet.h"
#include "host/os/HostOs.h"
#include "host/window/HostWindow.h"
#include "network/Debug_Link.h"
#include "particles/Effect.h"
#include "particles/PartDraw.h"
#include "particles/PartSystem.h"
#include "physics/Physics_Room.h"
#include "script/Code_Exec.h"
#include "script/Code_Execute.h"
#include "script/VM.h"
#include "script/VM_Strings.h"
#include "services/Nimb_Device.h"
#include "services/Nimb_Services.h"
#include "services/Steam.h"
#include "shell/Shell_State.h"
#include "shell/IO_Gamepad.h"
#include "shell/IO_VirtualKeys.h"
#include "shell/InputQuery.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Run_Globals.h"
#include "world/Run_Pending.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

CGameInstance* ScratchInstance() {
    // In no room list, no id table and no object's lists.
    return new CGameInstance(0.0f, 0.0f, -1, -1);
}

void StopGame() {
    World_State.run.newRoom = RUN_ROOM_FATAL;
    Run_PostQuit();
}

void CallExtension(int32_t index, int32_t argc, CValue* args, CValue* result) {
    Extension_CallDLL(index, argc, args, result);
}

EffectRoom EffectRoomNow() {
    const CGameRoom* room = World_State.room.current;
    if (!room) return EffectRoom{0, 0, 0, 0};
    return EffectRoom{room->speed, World_State.main.fps, room->width, room->height};
}
int32_t CurrentRoomSpeed() { return World_State.room.current ? World_State.room.current->speed : 30; }

// The virtual keys react in the GUI space the game set (or the room drawing
// size when it set none).
void UpdateVirtualKeys() {
    int32_t gw = -1, gh = -1, dw = 0, dh = 0;
    Nimb_GuiSize(&gw, &gh);
    GR_D3D_GetRoomDrawingSize(&dw, &dh);
    IO_UpdateVirtualKeys(gw, gh, dw, dh);
}

int32_t DialogMap(int32_t count, const InputQueryMapEntry* entries) {
    std::vector<DSMapEntry> map;
    for (int32_t i = 0; i < count; ++i) map.push_back(DSMapEntry{entries[i].key, entries[i].real, entries[i].text});
    return DS_CreateMap(count, map.data());
}

// The sound systems: the game's choice of engine reaches the sound layer
// when the sounds are prepared.
bool PrepareSounds() {
    Audio_SetWanted(Game_State.options.newAudio);
    return Sound_Prepare();
}

}  // namespace

BaseHooks App_BaseHooks() {
    return BaseHooks{
        .pumpMessages = Quillmere_PumpHostMessages,
        .leaveFullscreen = Graphics::ExitFullscreen,
        .imageTexture = EmbeddedImages_CreateTexture,
    };
}

AudioHooks App_AudioHooks() {
    return AudioHooks{
        .roomSpeed = CurrentRoomSpeed,
    };
}

GameHooks App_GameHooks() {
    return GameHooks{
        .imageLoadedMap = Run_ImageLoadedMap,
        .loadMoment = Event_LoadRecord,
        .compileMoment = [](CEvent* event) { return event->Compile(); },
        .destroyMoment = [](CEvent* event) { delete event; },
        .registerFunctions = InitQSLFunctions,
    };
}

NetworkHooks App_NetworkHooks() {
    return NetworkHooks{
        .physicsFields = Physics_WriteDebugFields,
        .clockMs = [] { return HostOs_MonotonicMicros() / 1000; },
        .prepareEventMap = Network_PrepareEventMap,
        .setEventReal = DS_MapAddReal,
        .setEventString = DS_MapAddString,
        .performEvent = Network_PerformEvent,
        .debuggerPeerUid = HostNet_LoopbackPeerUid,
    };
}

EngineHooks App_EngineHooks() {
    return EngineHooks{
        .base = App_BaseHooks(),
        .shell = App_ShellHooks(),
        // Breakpoints and steps stop while a debugger is attached.
        .script = ScriptHooks{.world = App_CodeWorld(), .error = App_CodeErrorHooks(),
                              .debug = CodeDebugHooks{.stopInCode = App_StopInCode}},
        .graphics = App_GraphicsHooks(),
        .audio = App_AudioHooks(),
        .game = App_GameHooks(),
        .particles = ParticlesHooks{.room = EffectRoomNow},
        .world = App_WorldHooks(),
        .network = App_NetworkHooks(),
        .services = Services_GameHooks(),
    };
}

CodeWorldOps App_CodeWorld() {
    return CodeWorldOps{
        .instanceFind = Instance_Find,
        .instanceEligible = [](const CGameInstance* instance) { return Instance_IsEligible(instance); },
        .instanceCollect = Instance_CollectTargets,
        .instanceFirst = Instance_FirstTarget,
        .instanceScratch = ScratchInstance,
        .instanceScratchFree = [](CGameInstance* instance) { delete instance; },
        .objectName = Object_GetName,
        .objectFind = Object_FindFirstByName,
        .timeLineName = TimeLine_GetName,
        .fileString = GameData_ResolveString,
        .scriptCode = Script_CodeOf,
        .scriptCount = Script_Number,
        .scriptFind = Script_FindByName,
        .extensionFind = Extension_FindFunction,
        .extensionArgCount = Extension_GetArgCount,
        .extensionCall = CallExtension,
        .clearInput = IO_Clear,
        .stopGame = StopGame,
    };
}

CodeErrorHooks App_CodeErrorHooks() {
    return CodeErrorHooks{
        .leaveFullscreen = Graphics::ExitFullscreen,
        .refreshDebugForm = App_UpdateDebugForm,
        // A moment for the window to finish what it was drawing, twice.
        .settleWindow =
            [] {
                for (int i = 0; i < 2; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    Quillmere_ProcessMessages();
                }
            },
        // The program's one way out: -1 reads as 255, a load error's 1 as 1.
        .exitProgram = [](int code) { Quillmere_Exit(code & 0xFF); },
    };
}

RunMainHooks App_RunMainHooks() {
    return RunMainHooks{
        .soundTick = Sound_Tick,
        .debugPoll = App_PollDebugLinkAndForm,
        .hideDebugForm = App_HideDebugForm,
    };
}

RunFrameHooks App_RunFrameHooks() {
    return RunFrameHooks{
        .platformTick = Nimb_Tick,
        .services = App_ServiceStage,
        .physicsStep = Physics_Step,
        .particles = Part_UpdateAll,
        .debugUpdate = App_UpdateDebugForm,
    };
}

RunRoomHooks App_RunRoomHooks() {
    return RunRoomHooks{
        .initializeExtensions = Extension_Initialize,
        .finalizeExtensions = Extension_Finalize,
        .clearEffects = Effect_Clear,
        .createDebugForm = App_CreateDebugForm,
        .closeDebugForm = App_CloseDebugForm,
    };
}

RunAsyncHooks App_RunAsyncHooks() {
    return RunAsyncHooks{
        .purchaseEvents = Nimb_DispatchIAPEvents,
        .scriptCallbacks = Nimb_RunScriptCallbacks,
    };
}

// Rooms own their physics worlds and instances their bodies through the
// physics layer.
RoomPhysicsHooks App_RoomPhysicsHooks() {
    return RoomPhysicsHooks{
        .createWorld = Physics_CreateRoomWorld,
        .copyWorld = Physics_CopyRoomWorld,
        .destroyWorld = Physics_DestroyRoomWorld,
        .createBody = Physics_CreateInstanceBody,
        .removeBody = Physics_RemoveInstanceBody,
    };
}

RoomDrawHooks App_RoomDrawHooks() {
    return RoomDrawHooks{
        .guiSize = Nimb_GuiSize,
        .particleMaxDepth = Part_MaxDepth,
        .particleNextDepthBelow = Part_NextDepthBelow,
        .particleDrawAtDepth = Part_DrawAtDepth,
    };
}

VariableBuiltInHooks App_VariableBuiltInHooks() {
    return VariableBuiltInHooks{
        .physicsGet = Physics_GetVariable,
        .physicsSet = Physics_SetVariable,
    };
}

WorldHooks App_WorldHooks() {
    return WorldHooks{
        .main = App_RunMainHooks(),
        .frame = App_RunFrameHooks(),
        .room = App_RunRoomHooks(),
        .async = App_RunAsyncHooks(),
        .physics = App_RoomPhysicsHooks(),
        .draw = App_RoomDrawHooks(),
        .variables = App_VariableBuiltInHooks(),
        .stages = World_ProgramStages(),
    };
}

GamePrepareHooks App_GamePrepareHooks() {
    return GamePrepareHooks{
        .displayColourDepth = Graphics::GetDisplayColourDepth,
        .setDisplayMode = Graphics::SetDisplayMode,
        .deviceInit = Graphics::DeviceInit,
        .backgroundInitTextures = Background_InitTextures,
        .fontInitTextures = Font_InitTextures,
        .afterTexturesInit = Graphics::AfterTexturesInit,
        .extensionPrepare = Extension_Prepare,
        .soundPrepare = PrepareSounds,
        .soundPreload = Sound_Preload,
        .audioPrepare = Audio_Prepare,
    };
}

ShellHooks App_ShellHooks() {
    return ShellHooks{
        .input = {.updateVirtualKeys = UpdateVirtualKeys},
        .dialogs = {.makeMap = DialogMap},  // dialog answers arrive as maps like every other
        .window = App_GRWindowHooks(),
        .profiler = App_ProfilerHooks(),
        .debugForm = App_DebugFormHooks(),
    };
}

// Sockets and the debugger link: polled by the frame and the main loop, the
// debug server made and ended by the start-up and shutdown. The frame's
// service stage polls the sockets first, then the Steam callbacks.
void App_ServiceStage() {
    Network_Poll();
    Steam_RunCallbacks();
}
