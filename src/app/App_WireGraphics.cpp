// The app's wiring of the hooks that join graphics and the shell to the game
// and world (see App_WireGraphics.h). Nothing here computes: each entry hands
// a lower layer the service or value of a higher one.
#include "app/App_WireGraphics.h"

#include "game/Font.h"
#include "app/Game_Prepare.h"
#include "game/Header.h"
#include "game/Options.h"
#include "game/Path.h"
#include "game/TextureHandle.h"
#include "game/TexturePage.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transition.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_View.h"
#include "graphics/Surface.h"
#include "shell/Graphics_Window.h"
#include "world/Room.h"
#include "world/Room_Draw.h"
#include "world/Run_GameGlobals.h"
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
    out->fullscreen = (Header.flags & HEADER_FULLSCREEN) != 0;
    out->resizable = (Header.flags & HEADER_RESIZABLE) != 0;
    out->showCursor = (Header.flags & HEADER_SHOW_CURSOR) != 0;
    out->caption = Header.caption;
}

void RoomScreenScale(float* x, float* y) {
    if (const CGameRoom* room = Run_CurrentRoom) {
        *x = room->screenScaleX;
        *y = room->screenScaleY;
    }
}

bool RoomViewBasis(GRViewBasis* out) {
    const CGameRoom* room = Run_CurrentRoom;
    if (!room) return false;
    *out = GRViewBasis{room->width, room->height, false, 0, 0};
    const SRoomView* view = room->viewsEnabled ? room->views[0] : nullptr;
    if (view && view->visible) *out = GRViewBasis{view->portW, view->portH, true, view->viewW, view->viewH};
    return true;
}

}  // namespace

void App_WireDevice() {
    Run_MainHooks.beginFrame = [] { GR_D3D_Begin_Frame(); };
    // A frame that is not shown (automatic drawing off, a room change) skips
    // the screen copy's pixels: under a software rasteriser they cost a
    // whole-window pass each frame.
    Run_MainHooks.finishFrame = [](bool present) {
        if (present) GR_D3D_Finish_Frame(true);
        else GR_D3D_Finish_FrameUnseen();
    };
    Run_MainHooks.resetDisplay = [] { GR_D3D_ResetDisplay(); };
    Game_PrepareHooks.displayColourDepth = Graphics::GetDisplayColourDepth;
    Game_PrepareHooks.setDisplayMode = Graphics::SetDisplayMode;
    Game_PrepareHooks.deviceInit = Graphics_DeviceInit;
    Game_PrepareHooks.afterTexturesInit = Graphics::AfterTexturesInit;
}

void App_WireTexturePages() {
    TexturePage_SetTextureCreator(GR_Texture_CreateFromImage);
    GR_DeviceHooks.clearTextureTable = ClearTextureTable;
    GR_Prim_PageOfHandle = TextureHandle_ToTPE;
}

void App_WireFonts() { GR_TextFonts = GRTextFonts{FindFont, MakeBuiltinFont}; }

void App_WireWindow() {
    GR_WindowGame.start = WindowStart;
    GR_WindowGame.altEnterSwitches = [] { return Options.altEnterSwitches; };
    GR_Window_SetScreenScaleQuery(RoomScreenScale);
}

void App_WireRoomDrawing() {
    Room_DrawHooks.surfaceTexture = GR_Surface_GetRecord;
    Room_DrawHooks.endSurfaceTarget = [] { GR_Surface_ResetTarget(); };
    GR_View_BasisQuery = RoomViewBasis;
    GR_Transition_ShareSteps(&Run_TransitionSteps);
    Path_SetLineStripDrawer(GR_Prim_DrawLineStrip);
}

void Graphics_InstallHooks() {
    Graphics_Install();
    App_WireDevice();
    App_WireTexturePages();
    App_WireFonts();
    App_WireWindow();
    App_WireRoomDrawing();
}
