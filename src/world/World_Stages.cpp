// The world's own stages and its calls down, as the program runs them: the
// table the app starts the world with, and the one a test copies to replace
// a stage it watches.
#include "world/World_State.h"

#include "base/MessagePump.h"
#include "base/Timing.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_View.h"
#include "graphics/Image_PNG.h"
#include "graphics/Surface.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_VirtualKeys.h"
#include "world/Motion.h"
#include "world/Room_Draw.h"
#include "world/Run_Async.h"
#include "world/Run_Frame.h"

namespace {

// A frame that is not shown (automatic drawing off, a room change) skips
// the screen copy's pixels: under a software rasteriser they cost a
// whole-window pass each frame.
void FinishFrame(bool present) {
    if (present) GR_D3D_Finish_Frame(true);
    else GR_D3D_Finish_FrameUnseen();
}

}  // namespace

WorldStages World_ProgramStages() {
    return WorldStages{
        .pumpMessages = Quillmere_ProcessMessages,
        .wait = [](int64_t microseconds) { Timing_Sleep(microseconds); },
        .resetDisplay = [] { GR_D3D_ResetDisplay(); },
        .beginFrame = [] { GR_D3D_Begin_Frame(); },
        .finishFrame = FinishFrame,
        .drawVirtualKeys = DebugOverlay_DrawVirtualKeys,
        .frozen = Run_WindowFrozen,
        .timeLines = Run_HandleTimeLines,
        .joystick = Run_HandleJoystick,
        .async = Run_HandleAsync,
        .draw = Room_Draw,
        .scroll = Room_ScrollCurrent,
        .setCursor = GR_Window_SetCursor,
        .clearVirtualKeys = IO_ClearVirtualKeys,
        .fitScreen = Room_SetScreenSize,
        .surfaceTexture = GR_Surface_GetRecord,
        .endSurfaceTarget = [] { GR_Surface_ResetTarget(); },
        .readScreen = Graphics::ReadWholeScreen,
        .writePng = write_png_file,
        .motionEvent = Motion_RaiseEvent,
    };
}
