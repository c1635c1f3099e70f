// Wiring of the seams. Reading App_WireSeams top to bottom tells which layer
// calls up into which: each line plugs one hook of a lower layer with the
// module above that answers it.
#include "app/App_Wire.h"

#include "app/App_WireGraphics.h"
#include "app/Game_Prepare.h"
#include "app/Quillmere.h"
#include "extensions/Extension.h"
#include "game/Background.h"
#include "game/Font.h"
#include "game/GameData.h"
#include "game/Script.h"
#include "graphics/EmbeddedImages.h"
#include "graphics/Graphics_Device.h"
#include "host/window/HostWindow.h"
#include "script/Code_Error.h"
#include "script/Code_World.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "base/Paths.h"
#include "base/MessagePump.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room_Draw.h"
#include "world/Run_Globals.h"
#include "world/Run_Frame.h"
#include "world/Run_Main.h"
#include "world/Run_Room.h"
#include "world/Run_Pending.h"
#include "graphics/Graphics_View.h"
#include "shell/IO_Gamepad.h"
#include "shell/IO_VirtualKeys.h"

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
    Code_World.scriptCode = Script_CodeOf;
    Code_World.scriptCount = Script_Number;
    Code_World.scriptFind = Script_FindByName;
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
}

void App_WireSeams() {
    App_WireCodeWorld();
    EmbeddedImages_Install();
    Graphics_InstallHooks();
    App_WireWorldStages();
    Game_PrepareHooks.backgroundInitTextures = Background_InitTextures;
    Game_PrepareHooks.fontInitTextures = Font_InitTextures;
    Quillmere_SetMessagePump(Quillmere_PumpHostMessages);
    Run_SetQuitPoster(HostWindow_PostQuit);
    Run_MainHooks.pumpMessages = Quillmere_ProcessMessages;
    Code_ErrorHooks.pumpMessages = Quillmere_ProcessMessages;
    GameData_SetFunctionRegistration(InitQSLFunctions);
    App_WireShell();
    App_WireProfiler();
    App_WireDebugForm();
}

void App_WireShell() {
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
