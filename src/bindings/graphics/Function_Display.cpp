// The display_, window_ and screen_save built-ins: the desktop display and
// its modes, the main window, and screen shots as PNG files. The work is
// done by the device, the main window and the PNG writer; handlers only
// convert arguments.
#include "bindings/graphics/Function_Graphics.h"
#include "graphics/Graphics_State.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "game/Options.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/Graphics_View.h"
#include "graphics/Image_PNG.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"
#include "shell/Shell_State.h"
#include "shell/Graphics_ViewPort.h"
#include "shell/Graphics_Window.h"
#include "world/Run_Frame.h"
#include "world/Run_Main.h"
#include "world/Run_RoomCommands.h"

#include <cmath>
#include <cstring>

namespace {

// F_WindowSetCursor compares the rounded argument with this value, so -1 is the one cursor kind
// that turns the showCursor option off.
constexpr int32_t kCursorNone = -1;
// Shared by F_ScreenSavePart and Function_Display_SaveScreenPart, which both turn away a missing
// or empty name and must report it with the same words.
constexpr const char* kEmptyName = "Trying to save screen to empty image file name.";

using BuiltinArgs::Round;
using BuiltinArgs::Flag;
// Integer answers from the getters widen to double here, which holds every int32_t exactly. A
// handler that returns without calling this leaves result as it was handed in.
void Answer(CValue* result, double value) { CValue::SetReal(result, value); }

// A name argument: null when it is not a string.
const char* Text(const CValue* args, int32_t argc, int32_t k) {
    // The index is tested first so that args[k] is not read past the given arguments, and the kind
    // before text so that a real is never read as a pointer. The pointer returned belongs to the
    // argument and is not a copy.
    if (k >= argc || args[k].Kind() != VALUE_STRING) return nullptr;
    return args[k].text;
}

// The whole game screen, for the run loop's screen save.
// Cuts the rectangle to the game screen; false when nothing is left.
bool CutToScreen(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    // The sums are made in 64 bits because x + w can leave the 32-bit range, as with x =
    // 2000000000 and w = 2000000000. On a 640 by 480 screen, x = -10, y = 20, w = 100, h = 50
    // gives left 0 and right 90, so the caller gets 0, 20, 90, 50.
    int64_t sw = 0, sh = 0;
    Graphics::ReadableScreenSize(&sw, &sh);
    int64_t left = *x, top = *y, right = int64_t(*x) + *w, bottom = int64_t(*y) + *h;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > sw) right = sw;
    if (bottom > sh) bottom = sh;
    // A rectangle wholly off the screen, or one with a zero or negative size, ends here with the
    // caller's four values unchanged. Past this point the cut size is positive and no larger than
    // the one asked for, so the casts back to 32 bits lose nothing.
    if (right - left <= 0 || bottom - top <= 0) return false;
    *x = int32_t(left);
    *y = int32_t(top);
    *w = int32_t(right - left);
    *h = int32_t(bottom - top);
    return true;
}

// ---- display -------------------------------------------------------------------------

QM_BUILTIN(F_DisplayGetWidth) { Answer(result, Graphics::GetScreenWidth()); }
QM_BUILTIN(F_DisplayGetHeight) { Answer(result, Graphics::GetScreenHeight()); }
QM_BUILTIN(F_DisplayGetColourDepth) { Answer(result, Graphics::GetDisplayColourDepth()); }
QM_BUILTIN(F_DisplayGetFrequency) { Answer(result, Graphics::GetDisplayFrequency()); }
// Desktop orientation is not reported on this platform.
QM_BUILTIN(F_DisplayGetOrientation) { Answer(result, 0.0); }

// Every mode change resets the display, whether the system took the mode or not.
void AnswerModeChange(CValue* result, bool changed) {
    // The mode call was made while the argument for this function was evaluated, so the reset
    // below runs after the attempt and not before it.
    Answer(result, changed ? 1.0 : 0.0);
    GR_D3D_ResetDisplay();
}

QM_BUILTIN(F_DisplaySetSize) { AnswerModeChange(result, Graphics::SetDisplaySize(Round(args, 0), Round(args, 1))); }
QM_BUILTIN(F_DisplaySetColourDepth) { AnswerModeChange(result, Graphics::SetDisplayColourDepth(Round(args, 0))); }
QM_BUILTIN(F_DisplaySetFrequency) { AnswerModeChange(result, Graphics::SetDisplayFrequency(Round(args, 0))); }
QM_BUILTIN(F_DisplaySetAll) {
    AnswerModeChange(result, Graphics::SetDisplayMode(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3)));
}
// Answers without going through AnswerModeChange, so no display reset follows a test.
QM_BUILTIN(F_DisplayTestAll) {
    const bool accepted = Graphics::TestDisplayMode(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3));
    Answer(result, accepted ? 1.0 : 0.0);
}

// The reset is not carried out here. The handler stores the new multisample and vsync settings and
// raises displayResetPending, so both must be set before the flag is acted on.
QM_BUILTIN(F_DisplayReset) {
    const int32_t level = Convert_RealToInt32(args[0].real);
    // Levels outside this list turn multisampling off instead of being moved to a neighbour: 8
    // stays 8, while 3 or 32 becomes 0.
    const bool known = level == 2 || level == 4 || level == 8 || level == 16;
    Graphics::SetMultisample(known ? level : 0);
    // Any positive number switches vsync on, even 0.25; zero and negative numbers switch it off.
    Graphics::SetVSync(args[1].real > 0.0);
    Shell_State.window.displayResetPending = true;
}

QM_BUILTIN(F_DisplayMouseGetX) { Answer(result, Graphics::GetCursorX()); }
QM_BUILTIN(F_DisplayMouseGetY) { Answer(result, Graphics::GetCursorY()); }
QM_BUILTIN(F_DisplayMouseSet) { Graphics::SetCursorPosition(Round(args, 0), Round(args, 1)); }

QM_BUILTIN(F_DrawEnableDrawEvent) {
    // Checks count and kind itself before touching the argument. After either report the handler
    // returns, so autoDraw keeps its earlier value.
    if (argc != 1) {
        Code_Error_Report("Illegal argument count", false);
        return;
    }
    if (args[0].Kind() != VALUE_REAL) {
        Code_Error_Report("Illegal argument type", false);
        return;
    }
    World_State.frame.autoDraw = Flag(args, 0);
}

// ---- window --------------------------------------------------------------------------

QM_BUILTIN(F_WindowNothing) {}
// Backs window_get_visible, whose setter is F_WindowNothing, so the answer is 1 whatever a game
// has set.
QM_BUILTIN(F_WindowAnswerOne) { Answer(result, 1.0); }
// Serves the border, icon, stay-on-top and sizeable getters. Their setters do nothing, so
// window_get_showborder still answers 0 after window_set_showborder(1).
QM_BUILTIN(F_WindowAnswerZero) { Answer(result, 0.0); }

QM_BUILTIN(F_WindowSetFullscreen) { GR_Window_SetFullscreen(Flag(args, 0)); }
QM_BUILTIN(F_WindowGetFullscreen) { Answer(result, GR_Window_GetFullscreen() ? 1.0 : 0.0); }

QM_BUILTIN(F_WindowSetCaption) {
    const char* text = Text(args, argc, 0);
    // A caption that is not a string becomes the empty caption, so no null reaches the window from
    // here.
    GR_Window_SetCaption(text ? text : "");
}
QM_BUILTIN(F_WindowGetCaption) {
    const char* caption = GR_Window_GetCaption();
    // The result is given its own duplicate rather than the window's pointer, so a later caption
    // change does not alter a string the script already holds. A null caption is answered as empty
    // text.
    CValue::TakeText(result, String_Duplicate(caption ? caption : ""));
}

QM_BUILTIN(F_WindowSetCursor) {
    const int32_t kind = Round(args, 0);
    GR_Window_SetCursor(kind);
    // The option is updated together with the window's cursor; setting only one would leave the
    // two disagreeing about whether a cursor is shown.
    Game_State.options.showCursor = kind != kCursorNone;
}
QM_BUILTIN(F_WindowGetCursor) { Answer(result, GR_Window_GetCursor()); }

QM_BUILTIN(F_WindowSetColour) { GR_Window_SetColour(Round(args, 0)); }
QM_BUILTIN(F_WindowGetColour) { Answer(result, GR_Window_GetColour()); }

QM_BUILTIN(F_WindowSetPosition) { GR_Window_SetPosition(Round(args, 0), Round(args, 1)); }
QM_BUILTIN(F_WindowSetSize) { GR_Window_SetSize(Round(args, 0), Round(args, 1)); }
QM_BUILTIN(F_WindowSetRectangle) {
    GR_Window_SetRectangle(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3));
}
QM_BUILTIN(F_WindowCenter) { GR_Window_Center(); }

QM_BUILTIN(F_WindowGetX) { Answer(result, GR_Window_GetX()); }
QM_BUILTIN(F_WindowGetY) { Answer(result, GR_Window_GetY()); }
QM_BUILTIN(F_WindowGetWidth) { Answer(result, GR_Window_GetWidth()); }
QM_BUILTIN(F_WindowGetHeight) { Answer(result, GR_Window_GetHeight()); }

QM_BUILTIN(F_WindowMouseGetX) { Answer(result, GR_Window_GetMouseX()); }
QM_BUILTIN(F_WindowMouseGetY) { Answer(result, GR_Window_GetMouseY()); }
QM_BUILTIN(F_WindowMouseSet) { GR_Window_SetMouse(Round(args, 0), Round(args, 1)); }

QM_BUILTIN(F_WindowViewMouseGetX) { Answer(result, GR_Window_ViewMouseGetX(Round(args, 0))); }
QM_BUILTIN(F_WindowViewMouseGetY) { Answer(result, GR_Window_ViewMouseGetY(Round(args, 0))); }
// The device number is fixed at 0, as the built-in takes no argument to choose another.
QM_BUILTIN(F_WindowViewsMouseGetX) { Answer(result, GR_Window_DeviceMouseX(0)); }
QM_BUILTIN(F_WindowViewsMouseGetY) { Answer(result, GR_Window_DeviceMouseY(0)); }

// ---- screen shots --------------------------------------------------------------------

QM_BUILTIN(F_ScreenSave) {
    Run_SaveScreen(Text(args, argc, 0));
}

QM_BUILTIN(F_ScreenSavePart) {
    const char* name = Text(args, argc, 0);
    // The handler has no answer to give: the success flag of the shared save function is dropped,
    // so a script learns of a bad name only through this report.
    if (!name || !*name) {
        Code_Error_Report(kEmptyName, false);
        return;
    }
    int32_t x = Round(args, 1), y = Round(args, 2), w = Round(args, 3), h = Round(args, 4);
    Function_Display_SaveScreenPart(name, x, y, w, h);
}

}  // namespace

// Cuts, reads, converts and writes in that order, and returns true only when the PNG writer
// succeeds. Apart from the bad name, failures are returned without a report from this function.
bool Function_Display_SaveScreenPart(const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!fileName || !*fileName) {
        Code_Error_Report(kEmptyName, false);
        return false;
    }
    if (!CutToScreen(&x, &y, &width, &height)) return false;
    uint32_t* words = Graphics::ReadScreen(GR_Window_GetScreenWidth(), GR_Window_GetScreenHeight(), x, y, width,
                                           height);
    if (!words) return false;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(words);
    // Red and blue are exchanged inside the buffer that was read, so from here on it is in the
    // writer's order and no longer in the screen's.
    Image_SwapRedBlue(bytes, width, height);
    const bool written = write_png_file(fileName, bytes, width, height);
    // The pixels belong to this function once ReadScreen has returned them. They are released
    // after the write whether or not it succeeded, which is why the outcome is kept in a variable
    // first.
    MEM_FREE(words);
    return written;
}

// The number in each row is the argument count and must cover the highest index its handler reads:
// window_set_rectangle has 4 and reads args 0 to 3. The color and colour spellings have separate
// rows that share a handler.
const BuiltinEntry Function_Graphics_DisplayEntries[] = {
    {"display_get_width", F_DisplayGetWidth, 0},
    {"display_get_height", F_DisplayGetHeight, 0},
    {"display_get_colordepth", F_DisplayGetColourDepth, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0},
    {"display_set_size", F_DisplaySetSize, 2},
    {"display_set_colordepth", F_DisplaySetColourDepth, 1},
    {"display_set_frequency", F_DisplaySetFrequency, 1},
    {"display_set_all", F_DisplaySetAll, 4},
    {"display_test_all", F_DisplayTestAll, 4},
    {"display_reset", F_DisplayReset, 2},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
    {"window_set_visible", F_WindowNothing, 1},
    {"window_get_visible", F_WindowAnswerOne, 0},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0},
    {"window_set_showborder", F_WindowNothing, 1},
    {"window_set_showicons", F_WindowNothing, 1},
    {"window_set_stayontop", F_WindowNothing, 1},
    {"window_set_sizeable", F_WindowNothing, 1},
    {"window_get_showborder", F_WindowAnswerZero, 0},
    {"window_get_showicons", F_WindowAnswerZero, 0},
    {"window_get_stayontop", F_WindowAnswerZero, 0},
    {"window_get_sizeable", F_WindowAnswerZero, 0},
    {"window_set_caption", F_WindowSetCaption, 1},
    {"window_get_caption", F_WindowGetCaption, 0},
    {"window_set_cursor", F_WindowSetCursor, 1},
    {"window_get_cursor", F_WindowGetCursor, 0},
    {"window_set_color", F_WindowSetColour, 1},
    {"window_set_colour", F_WindowSetColour, 1},
    {"window_get_color", F_WindowGetColour, 0},
    {"window_get_colour", F_WindowGetColour, 0},
    {"window_set_position", F_WindowSetPosition, 2},
    {"window_set_size", F_WindowSetSize, 2},
    {"window_set_rectangle", F_WindowSetRectangle, 4},
    {"window_center", F_WindowCenter, 0},
    {"window_default", F_WindowNothing, 0},
    {"window_get_x", F_WindowGetX, 0},
    {"window_get_y", F_WindowGetY, 0},
    {"window_get_width", F_WindowGetWidth, 0},
    {"window_get_height", F_WindowGetHeight, 0},
    {"window_mouse_get_x", F_WindowMouseGetX, 0},
    {"window_mouse_get_y", F_WindowMouseGetY, 0},
    {"window_mouse_set", F_WindowMouseSet, 2},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1},
    {"window_view_mouse_set", F_WindowNothing, 3},
    {"window_views_mouse_set", F_WindowNothing, 2},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
};
// Computed from the array itself, so adding a row needs no second edit here.
const int32_t Function_Graphics_DisplayEntryCount =
    int32_t(sizeof(Function_Graphics_DisplayEntries) / sizeof(Function_Graphics_DisplayEntries[0]));
