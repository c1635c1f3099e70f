// The debug form of "-debug" joined to the running game: its view (the GTK
// window, or one that shows nothing), the game start and end steps that make
// and close it, its per-frame refresh, and what it reads of the game.
#include "app/App_WireParts.h"
#include "graphics/Graphics_State.h"
#include "network/Debug_Link.h"

#include "app/Quillmere.h"
#include "base/Console.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/MessagePump.h"
#include "base/Timing.h"
#include "game/Sprite_Main.h"
#include "graphics/Graphics_Batch.h"
#include "host/dialog/HostDebugView.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"
#include "script/Variable_Main.h"
#include "shell/DebugForm.h"
#include "shell/IO_Main.h"
#include "shell/Profiler.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Main.h"
#include "world/Run_Room.h"

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kGlobals[] = {
    "mouse_x", "mouse_y", "mouse_button", "mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey",
    "keyboard_lastchar", "keyboard_string", "score", "lives", "health", "room", "room_width", "room_height",
    "room_speed", "room_persistent", "cursor_sprite", "working_directory", "temp_directory", "program_directory",
    "secure_mode", "error_occurred", "error_last",
};
constexpr const char* kLocals[] = {
    "x", "y", "direction", "speed", "hspeed", "vspeed", "friction", "gravity", "gravity_direction", "id",
    "object_index", "sprite_index", "image_index", "image_angle", "image_speed", "image_scale", "image_alpha",
    "mask_index", "solid", "visible", "persistent", "depth", "path_index", "path_position", "path_orientation",
    "path_scale", "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity",
    "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_bullet",
    "phy_fixed_rotation", "phy_active", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y", "phy_dynamic",
    "phy_kinematic", "phy_sleeping", "phy_collision_points", "phy_collision_x", "phy_collision_y",
    "phy_col_normal_x", "phy_col_normal_y",
};

// Runs the text as an expression with error dialogs off; false when it does
// not compile or fails.
bool Evaluate(const char* expression, DebugValue* out) {
    const bool shown = Script_State.error.show;
    Script_State.error.show = false;
    CValue value = {};
    const bool ok = Code_Constant_Evaluate(expression, &value);
    Script_State.error.show = shown;
    if (ok) {
        out->isText = value.Kind() == VALUE_STRING;
        out->real = value.Kind() == VALUE_REAL ? value.real : 0.0;
        out->text = out->isText && value.text ? value.text : "";
    }
    CValue::Free(&value);
    return ok;
}

std::string Shown(const std::string& expression) {
    DebugValue v;
    return Evaluate(expression.c_str(), &v) ? DebugForm_FormatValue(v) : "0";
}

bool Active(const CGameInstance* in) { return in && !in->i_marked && !in->i_deactivated; }

void Globals(DebugRowAdder add, void* context) {
    for (const char* name : kGlobals) {
        const std::string value = Shown(name);
        const char* row[2] = {name, value.c_str()};
        add(context, row, 2);
    }
    DebugForm_UserGlobals(Script_State.tables.globals, add, context);
}

void Instances(DebugRowAdder add, void* context) {
    if (!World_State.room.current) return;
    for (CGameInstance* in = World_State.room.current->activeList.first; in; in = in->next) {
        if (!Active(in)) continue;
        const std::string id = std::to_string(in->i_id);
        const char* object = Object_GetName(in->i_objindex);
        const char* row[3] = {id.c_str(), object ? object : "", Sprite_GetName(in->i_spriteindex)};
        add(context, row, 3);
    }
}

bool Locals(int32_t id, DebugRowAdder add, void* context, std::string* caption) {
    CGameInstance* in = Instance_Find(id);
    if (!Active(in)) {
        *caption = "Instance Var: Unknown (-1)";
        return false;
    }
    const char* object = Object_GetName(in->i_objindex);
    *caption = "Instance Var: " + std::string(object ? object : "Unknown") + " (" + std::to_string(id) + ")";
    for (const char* name : kLocals) {
        const std::string value = Shown("(" + std::to_string(id) + ")." + name);
        const char* row[2] = {name, value.c_str()};
        add(context, row, 2);
    }
    return true;
}

int32_t FindInstance(const char* text) {
    if ((*text >= '0' && *text <= '9') || *text == '-') {
        CGameInstance* in = Instance_Find(std::atoi(text));
        return Active(in) ? in->i_id : -1;
    }
    if (!World_State.room.current) return -1;
    for (CGameInstance* in = World_State.room.current->activeList.first; in; in = in->next) {
        const char* name = Object_GetName(in->i_objindex);
        if (Active(in) && name && std::string(name) == text) return in->i_id;
    }
    return -1;
}

int32_t CountInstances() {
    int32_t n = 0;
    if (World_State.room.current)
        for (CGameInstance* in = World_State.room.current->activeList.first; in; in = in->next) ++n;
    return n;
}

int32_t MouseInstance() {
    DebugValue v;
    if (!Evaluate("instance_position(mouse_x, mouse_y, all)", &v) || v.isText || v.real < 0) return -1;
    return int32_t(v.real);
}

std::string IniPath() {
    const char* folder = LoadSave_GetWorkingDirectory();
    std::string path = folder ? folder : ".";
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "Debug.ini";
}

}  // namespace

void App_CreateDebugForm() {
    if (!Quillmere_Settings.debugMode || DebugForm_Current()) return;
    DebugConsole->Output("Create Debug Form\n");
    // Without a display (null) the form gets a view that shows nothing.
    DebugForm_Create(HostDebugView_Gtk(), IniPath().c_str());
    Console_SetMessageSink(Debug_AddMessage);
}

void App_CloseDebugForm() {
    if (!DebugForm_Current()) return;
    Console_SetMessageSink(nullptr);
    DebugForm_Destroy();
}

// Once a frame, and when an error report is shown.
void App_UpdateDebugForm() {
    CDebugForm* form = DebugForm_Current();
    if (form && World_State.run.running && World_State.room.current) form->Update();
}

// One poll a pass of the main loop: the debugger link, then the form.
void App_PollDebugLinkAndForm() {
    Debug_Poll();
    if (CDebugForm* form = DebugForm_Current()) form->Poll();
}

// A breakpoint or a step reached while a debugger is attached: the game
// stops inside the running code, paused, and serves the link (and the form)
// until the debugger lets it go on (run, a step, or a step followed by run),
// leaves, or the program is told to quit. A step by line goes on by itself
// until its line ends. Without a debugger the instruction just runs.
void App_StopInCode() {
    if (!Debug_ClientAttached() || !Debug_StopsHere()) return;
    Debug_SetPaused(true);
    while (World_State.run.running && World_State.run.paused && Debug_ClientAttached()) {
        Quillmere_ProcessMessages();
        App_PollDebugLinkAndForm();
        Timing_Sleep(1000);
    }
}

void App_HideDebugForm() {
    if (CDebugForm* form = DebugForm_Current()) form->Show(false);
}

DebugFormHooks App_DebugFormHooks() {
    return DebugFormHooks{
        .running = [] { return World_State.run.running; },
        .paused = [] { return World_State.run.paused; },
        .pause = Run_Pause,
        .run =
            [] {
                if (!Run_Start()) Run_Stop();
            },
        .step = Run_Step,
        .restart =
            [] {
                World_State.run.newRoom = RUN_ROOM_RESTART;
                if (World_State.run.paused) {
                    Run_Start();
                    Run_Tick();
                }
                if (!World_State.run.running) EndGame();
            },
        .stop = Run_Stop,
        .setFpsDisplay =
            [](bool on) {
                Profiler_SetOverlayFlags(on ? Profiler_OverlayFlags() | OVERLAY_FPS
                                            : Profiler_OverlayFlags() & ~OVERLAY_FPS);
            },
        .fpsDisplay = [] { return (Profiler_OverlayFlags() & OVERLAY_FPS) != 0; },
        .roomExists = [] { return World_State.room.current != nullptr; },
        .roomSpeed = [] { return World_State.main.fps; },
        .frameRate = Profiler_FrameRate,
        .textureSwaps = [] { return Graphics_State.batch.textureSwitches; },
        .vertexBatches = [] { return Graphics_State.batch.drawCalls; },
        .instanceCount = CountInstances,
        .mouseInstance = MouseInstance,
        .ctrlClick = [] { return IO_GetCurrentButton(0) > 0 && IO_KeyDown(17); },
        .evaluate = Evaluate,
        .globals = Globals,
        .instances = Instances,
        .locals = Locals,
        .findInstance = FindInstance,
    };
}
