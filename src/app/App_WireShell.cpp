// The shell's profiler, overlay and debug form joined to the layers above
// them: the graphics device's frame calls, the overlay's drawing, and what
// the panel and the overlay input read of the game and the room.
#include "app/App_WireParts.h"
#include "graphics/Graphics_State.h"

#include "app/Quillmere.h"
#include "base/Settings.h"
#include "game/Header.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_View.h"
#include "shell/Shell_State.h"
#include "shell/IO_Main.h"
#include "shell/Profiler.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Room_Draw.h"
#include "world/Run_Globals.h"
#include "world/Run_Main.h"

#include <cstdio>

namespace {

// Gives the profiler's panel its drawing calls, its input and the figures it shows, as one table
// of functions. App_ProfilerHooks returns the table, and the entries written here read the shared
// state records when called, so counters and the pause flag are those of that moment. Mouse
// positions are rescaled on the way, from the drawn area to the room or its first view.
void OverlayText(float x, float y, uint32_t colour, const char* text) {
    DebugText_Draw(x, y, 1.0f, 1.0f, colour, text, 2048);
}

void OverlayMouse(int32_t* x, int32_t* y) {
    // The size is chosen in three steps, each overriding the last: the device's room size, the
    // current room's size, then the port of view 0 if views are on and it is visible.
    int32_t w = Graphics_State.device.roomWidth, h = Graphics_State.device.roomHeight;
    if (const CGameRoom* room = World_State.room.current) {
        w = room->width;
        h = room->height;
        if (room->viewsEnabled && room->views[0] && room->views[0]->visible) {
            w = room->views[0]->portW;
            h = room->views[0]->portH;
        }
    }
    // A size of zero or less becomes 1 so that the divisions below cannot divide by zero. They
    // multiply in 64 bits first, which keeps the product from overflowing and loses no precision
    // early: mouseX 300 with w 640 and dw 1280 gives 192000 / 1280 = 150.
    const int32_t dw = Graphics_State.device.drawWidth > 0 ? Graphics_State.device.drawWidth : 1;
    const int32_t dh = Graphics_State.device.drawHeight > 0 ? Graphics_State.device.drawHeight : 1;
    *x = int32_t(int64_t{Shell_State.input.game.mouseX} * w / dw);
    *y = int32_t(int64_t{Shell_State.input.game.mouseY} * h / dh);
}

bool GameLine(char* out, int32_t size) {
    // Version 0 counts as no game, and out is left unwritten.
    if (Game_State.header.version == 0) return false;
    // A null name prints as empty text, since %s must not get a null pointer; a line too long for
    // size is cut.
    std::snprintf(out, size_t(size), "Game : %s v%d.%d", Game_State.header.fileName ? Game_State.header.fileName : "", 1, 0);
    return true;
}

}  // namespace

ProfilerHooks App_ProfilerHooks() {
    return ProfilerHooks{
        .screenSize = GR_D3D_GetRoomDrawingSize,
        .overlayMouse = OverlayMouse,
        .leftReleased = [] { return IO_ButtonReleased(1, 0); },
        .debuggerPaused = [] { return World_State.run.paused; },
        .gameLine = GameLine,
        .markedObjects = Object_AnyMarked,
        .textureSwitches = [] { return Graphics_State.batch.textureSwitches; },
        .vertexBatches = [] { return Graphics_State.batch.drawCalls; },
        .drawBegin = DebugOverlay_Begin,
        .drawEnd = DebugOverlay_End,
        .drawRect = DebugOverlay_Rect,
        .drawText = OverlayText,
        .textWidth = DebugText_Width,
    };
}
