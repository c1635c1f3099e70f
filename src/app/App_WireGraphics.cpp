// The graphics tables App_EngineHooks hands graphics and the shell's window.
// Nothing here computes: each entry hands a lower layer the service or value
// of a higher one.
#include "app/App_WireParts.h"
#include "graphics/Graphics_State.h"

#include "base/MessageBox.h"
#include "graphics/DebugOverlay.h"
#include "shell/Profiler.h"
#include "graphics/GR_3D.h"
#include "graphics/VertexFormat.h"

#include "game/Font.h"
#include "app/Game_Prepare.h"
#include "app/Quillmere.h"
#include "game/Header.h"
#include "game/Options.h"
#include "game/Path.h"
#include "game/TextureHandle.h"
#include "game/TexturePage.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_Text.h"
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

// Fills the two tables through which the window and graphics layers reach the game and the current
// room. App_GRWindowHooks and App_GraphicsHooks return them by value. The entries keep no state of
// their own: those written here read Game_State or World_State at each call, so an answer depends
// on when it is asked for. The room's entries cope with there being no current room.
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
    // Runs last, with the header's values already in place, so whatever it writes to the same
    // record stands.
    Quillmere_ReadWindowPlace(out);
}

// Without a current room neither output is written, so the caller must set its defaults first.
void RoomScreenScale(float* x, float* y) {
    if (const CGameRoom* room = World_State.room.current) {
        *x = room->screenScaleX;
        *y = room->screenScaleY;
    }
}

bool RoomViewBasis(GRViewBasis* out) {
    const CGameRoom* room = World_State.room.current;
    // out stays unwritten here and may be read only after a true result.
    if (!room) return false;
    *out = GRViewBasis{room->width, room->height, false, 0, 0};
    // Views switched off, an empty slot 0 or an invisible view 0 all leave the basis at the room's
    // size. In a 1024 by 768 room, a visible view 0 with a 640 by 480 port over a 320 by 240 view
    // gives 640, 480, true, 320, 240.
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
        .remakePageTextures = TexturePage_InitAwaitedTextures,
        .pageOfHandle = TextureHandle_ToTPE,
    };
}
