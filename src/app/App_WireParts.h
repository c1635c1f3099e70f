// What the wiring files lend each other: the whole table each hook table is
// filled with (one designated initialiser per table, so a member left out
// does not compile), and the app's own answers that more than one table
// names.
#pragma once

#include "app/Game_Prepare.h"
#include "audio/Audio_State.h"
#include "base/Base_State.h"
#include "game/Game_State.h"
#include "app/Quillmere.h"
#include "graphics/GR_Font.h"
#include "graphics/GR_Text.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "network/Net_Manager.h"
#include "network/Net_Server.h"
#include "network/Network_State.h"
#include "script/Code_Error.h"
#include "script/Code_World.h"
#include "services/AchievementCache.h"
#include "services/Service_Events.h"
#include "shell/DebugForm.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "shell/Profiler.h"
#include "shell/Shell_State.h"
#include "world/Room.h"
#include "world/Room_Draw.h"
#include "world/Run_Async.h"
#include "world/Run_Frame.h"
#include "world/Run_Main.h"
#include "world/Run_Room.h"
#include "world/Run_RoomCommands.h"
#include "world/Variable_BuiltIn.h"

BaseHooks App_BaseHooks();
AudioHooks App_AudioHooks();
GameHooks App_GameHooks();
NetworkHooks App_NetworkHooks();
CodeWorldOps App_CodeWorld();
CodeErrorHooks App_CodeErrorHooks();
RunMainHooks App_RunMainHooks();
RunFrameHooks App_RunFrameHooks();
RunRoomHooks App_RunRoomHooks();
RunAsyncHooks App_RunAsyncHooks();
RoomPhysicsHooks App_RoomPhysicsHooks();
RoomDrawHooks App_RoomDrawHooks();
VariableBuiltInHooks App_VariableBuiltInHooks();
WorldHooks App_WorldHooks();
GamePrepareHooks App_GamePrepareHooks();
ShellHooks App_ShellHooks();
GRWindowHooks App_GRWindowHooks();
GraphicsHooks App_GraphicsHooks();
ProfilerHooks App_ProfilerHooks();
DebugFormHooks App_DebugFormHooks();

// The debug form's part in the loop, the frame, the room changes and the
// error reports (App_WireDebugForm.cpp).
void App_CreateDebugForm();
void App_CloseDebugForm();
void App_UpdateDebugForm();
void App_PollDebugLinkAndForm();
// The VM's stop at a breakpoint or a step (CodeDebugHooks).
void App_StopInCode();
void App_HideDebugForm();
