// The graphics tables and set-functions (see App_WireGraphics.h). Nothing
// here computes: each entry hands a lower layer the service or value of a
// higher one.
#include "app/App_WireGraphics.h"
#include "graphics/Graphics_State.h"

#include "app/App_WireParts.h"
#include "base/MessageBox.h"
#include "graphics/DebugOverlay.h"
#include "shell/Profiler.h"
#include "graphics/GR_3D.h"
#include "graphics/VertexFormat.h"

#include "game/Font.h"
#include "app/Game_Prepare.h"
#include "game/Header.h"
#include "game/Options.h"
#include "game/Path.h"
#include "game/TextureHandle.h"
#include "game/TexturePage.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/GR_Transition.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_View.h"
#include "graphics/Surface.h"
#include "services/Nimb_Services.h"
#include "shell/Graphics_Window.h"
#include "shell/Shell_State.h"
#include "world/Room.h"
#include "world/Room_Draw.h"
#include "world/Run_Room.h"
#include "world/Run_Main.h"

namespace {

void ClearTextureTable() {
    GR_Texture_ClearTable();
    TexturePage_InitAwaitedTextures();
}

IGRFont* FindFont(int32_t index) { return Font_Get(index); }

IGRFont* MakeBuiltinFont(const int16_t (*rects)[4], int32_t first, int32_t last, int32_t texture) {
    auto* font = new CFontQM;
    font->FromBuiltin(rects, first, last, texture);
    return font;
}

void WindowStart(GRWindowStart* out) {
    out->fullscreen = (Game_State.header.flags & HEADER_FULLSCREEN) != 0;
    out->resizable = (Game_State.header.flags & HEADER_RESIZABLE) != 0;
    out->showCursor = (Game_State.header.flags & HEADER_SHOW_CURSOR) != 0;
    out->caption = Game_State.header.caption;
}

void RoomScreenScale(float* x, float* y) {
    if (const CGameRoom* room = World_State.room.current) {
        *x = room->screenScaleX;
        *y = room->screenScaleY;
    }
}

bool RoomViewBasis(GRViewBasis* out) {
    const CGameRoom* room = World_State.room.current;
    if (!room) return false;
    *out = GRViewBasis{room->width, room->height, false, 0, 0};
    const SRoomView* view = room->viewsEnabled ? room->views[0] : nullptr;
    if (view && view->visible) *out = GRViewBasis{view->portW, view->portH, true, view->viewW, view->viewH};
    return true;
}

}  // namespace

GRWindowHooks App_GRWindowHooks() {
    return GRWindowHooks{
        .start = WindowStart,
        .altEnterSwitches = [] { return Game_State.options.altEnterSwitches; },
        .letterbox = Graphics::GetLetterboxOffset,
        .screenScale = RoomScreenScale,
        .pauseEvent = Nimb_RaiseOSPauseEvent,
    };
}

GraphicsHooks App_GraphicsHooks() {
    return GraphicsHooks{
        .findFont = FindFont,
        .makeBuiltinFont = MakeBuiltinFont,
        .viewBasis = RoomViewBasis,
    };
}

// The device core reaches the batcher, the views, the surfaces, the 3D
// buffers and the texture table of its own layer here too, so that unit
// tests of the device run it without them.
GRDeviceHooks App_GRDeviceHooks() {
    return GRDeviceHooks{
        .flushBatch = Graphics::FlushBatch,
        .endFrameBuffers = Graphics::EndFrameBuffers,
        .profilerInit = App_ProfilerInit,
        .profilerBeginFrame = App_ProfilerBeginFrame,
        .profilerEndFrame = App_ProfilerEndFrame,
        .printFrameStats = Profiler_PrintFPSStats,
        .overlayBegin = DebugOverlay_Begin,
        .overlayEnd = DebugOverlay_End,
        .freeAllSurfaces = GR_Surface_FreeAll,
        .releaseUserBuffers = GR_3D_ReleaseDeviceBuffers,
        .clearTextureTable = ClearTextureTable,
        .setWorldIdentity = GR_View_SetWorldIdentity,
        .setViewProjection = GR_D3D_SetViewProjection,
        .setScreenSize = GR_D3D_SetScreenSize,
    };
}

void App_WireGraphicsQueries() {
    Graphics_State.hooks = App_GraphicsHooks();
    TexturePage_SetTextureCreator(GR_Texture_CreateFromImage);
    GR_Prim_PageOfHandle = TextureHandle_ToTPE;
    GR_Transition_ShareSteps(&World_State.room.transitionSteps);
    Path_SetLineStripDrawer(GR_Prim_DrawLineStrip);
}

void App_WireTexturePages() {
    TexturePage_SetTextureCreator(GR_Texture_CreateFromImage);
    GR_DeviceHooks.clearTextureTable = ClearTextureTable;
    GR_Prim_PageOfHandle = TextureHandle_ToTPE;
}

void App_WireWindow() {
    Shell_State.hooks.window = App_GRWindowHooks();
}

void App_WireWorldDevice(WorldHooks& hooks) {
    const RunMainHooks main = App_RunMainHooks();
    hooks.main.beginFrame = main.beginFrame;
    hooks.main.finishFrame = main.finishFrame;
    hooks.main.resetDisplay = main.resetDisplay;
    const RoomDrawHooks draw = App_RoomDrawHooks();
    hooks.draw.surfaceTexture = draw.surfaceTexture;
    hooks.draw.endSurfaceTarget = draw.endSurfaceTarget;
}

void App_WireRoomDrawing() {
    Graphics_State.hooks = App_GraphicsHooks();
    GR_Transition_ShareSteps(&World_State.room.transitionSteps);
    Path_SetLineStripDrawer(GR_Prim_DrawLineStrip);
}

void Graphics_InstallHooks() {
    // The started layer takes the game's fonts and room in place of none.
    Graphics_State.hooks = App_GraphicsHooks();
    // Drawing tests watch frames without the profiler and its overlay.
    GR_DeviceHooks = App_GRDeviceHooks();
    GR_DeviceHooks.profilerInit = GR_DeviceHooks.profilerBeginFrame = GR_DeviceHooks.profilerEndFrame = nullptr;
    GR_DeviceHooks.printFrameStats = GR_DeviceHooks.overlayBegin = GR_DeviceHooks.overlayEnd = nullptr;
    App_WireGraphicsQueries();
    App_WireWindow();
    App_WireRoomDrawing();
}
