// The program's one top-level window over host/window: creation from the
// game's start settings (handed in by the app), the window procedure that
// feeds the window side of the input state, and the caption, placement,
// size, full-screen, colour and cursor requests. Size and full-screen
// changes only flag a display reset; the graphics device applies them at
// the next frame.
#include "shell/Graphics_Window.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/MessageBox.h"
#include "shell/IO_Main.h"
#include "shell/Shell_State.h"

#include <algorithm>
#include <cstring>

namespace {

// Runs the main window on top of the host layer and keeps its state in the shell's shared record.
// Creation must come first: until the created flag is set, caption and cursor changes are only
// recorded, and position and mouse requests are dropped. Host events enter through the window
// procedure, which passes keys, characters and mouse input to the input functions and handles
// focus, closing and Alt+Enter itself. Size and full-screen requests write the wanted values and
// raise a pending flag for the frame code to act on.
GRWindowState& State() { return Shell_State.window; }

constexpr int32_t kAlt = 18, kCtrl = 17, kShift = 16;
constexpr int32_t kLeftShift = 160, kRightShift = 161;
constexpr int32_t kLeftCtrl = 162, kRightCtrl = 163;
constexpr int32_t kLeftAlt = 164, kRightAlt = 165;

// Full screen is tested first, so the resizable flag has no effect on a game that starts that way.
uint32_t Window_StyleFlags(const GRWindowStart& start) {
    // Full screen starts as a bare popup; the device makes it full screen.
    if (start.fullscreen) return 0;
    if (start.resizable) return HOST_WINDOW_DECORATED | HOST_WINDOW_RESIZABLE;
    return HOST_WINDOW_DECORATED;
}

// The defaults stand for whatever the hook does not fill in: windowed, fixed size, hidden cursor,
// no caption and no stored place.
GRWindowStart Window_Start() {
    GRWindowStart start{false, false, false, nullptr};
    Shell_State.hooks.window.start(&start);
    return start;
}

void Window_ShowCursor(HostCursor cursor) {
    // Recorded even without a window, while the host is told only once there is one.
    State().hostCursor = cursor;
    if (State().created) HostWindow_SetCursor(cursor);
}

// A modifier is reported twice, first under its general code and then under its left or right one,
// so games can test either. Right Ctrl, for example, sends 17 and then 163.
void Window_KeyDown(const HostEvent& e) {
    switch (e.key) {
    case kAlt:
        IO_OnKeyDown(kAlt, e.repeat);
        IO_OnKeyDown(e.extended ? kRightAlt : kLeftAlt, e.repeat);
        break;
    case kCtrl:
        IO_OnKeyDown(kCtrl, e.repeat);
        IO_OnKeyDown(e.extended ? kRightCtrl : kLeftCtrl, e.repeat);
        break;
    case kShift:
        IO_OnKeyDown(kShift, e.repeat);
        // Shift is not told apart by the extended flag as Alt and Ctrl are, so the host is asked
        // which side is down.
        if (HostWindow_RightShiftDown()) {
            // Key-up carries no left/right hint: its scan code is matched
            // against the last right Shift press.
            State().rightShiftScanCode = e.scanCode;
            IO_OnKeyDown(kRightShift, e.repeat);
        } else {
            IO_OnKeyDown(kLeftShift, e.repeat);
        }
        break;
    default:
        IO_OnKeyDown(e.key, e.repeat);
        break;
    }
}

// Mirrors the key-down pairs, so both the general and the sided code are released.
void Window_KeyUp(const HostEvent& e) {
    switch (e.key) {
    case kAlt:
        IO_OnKeyUp(kAlt);
        IO_OnKeyUp(e.extended ? kRightAlt : kLeftAlt);
        break;
    case kCtrl:
        IO_OnKeyUp(kCtrl);
        IO_OnKeyUp(e.extended ? kRightCtrl : kLeftCtrl);
        break;
    case kShift:
        IO_OnKeyUp(kShift);
        // A scan code that does not match the stored one counts as left Shift, which is also the
        // answer before a right Shift press has been seen.
        IO_OnKeyUp(e.scanCode == State().rightShiftScanCode ? kRightShift : kLeftShift);
        break;
    default:
        IO_OnKeyUp(e.key);
        break;
    }
}

}  // namespace

// ---- creation ---------------------------------------------------------------------

int32_t GR_Window_ClampToScreen(int32_t requested, int32_t screen) { return std::min(requested, screen); }

bool GR_Window_Create(int32_t width, int32_t height) {
    int32_t screenW = 0, screenH = 0;
    HostWindow_GetScreenSize(&screenW, &screenH);
    // Only the client area is clamped. A 2560x1440 game on a 1920x1080 screen gets a 1920x1080
    // client area, while the game screen below stays 2560x1440 and the mouse mapping scales
    // between the two.
    State().clientWidth = GR_Window_ClampToScreen(width, screenW);
    State().clientHeight = GR_Window_ClampToScreen(height, screenH);
    State().screenWidth = width;
    State().screenHeight = height;
    const GRWindowStart start = Window_Start();
    const uint32_t flags = Window_StyleFlags(start);
    // The wanted state starts as what the game starts in, so the first
    // Alt+Enter of a full-screen game leaves full screen.
    State().wantFullscreen = start.fullscreen;

    DebugConsole->Output("AdjustWindowRectEx\n");
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // A first reading of the borders, needed to place the window before it exists. Undecorated
    // windows keep zero borders, so their outer and client sizes are equal.
    if (flags & HOST_WINDOW_DECORATED) HostWindow_GetBorders(&left, &top, &right, &bottom);
    State().outerWidth = State().clientWidth + left + right;
    State().outerHeight = State().clientHeight + top + bottom;

    DebugConsole->Output("RegisterClassEx\n");
    DebugConsole->Output("CreateWindowEx\n");
    // Centres the outer rectangle: 816 wide on a 1920 screen gives x 552. A window wider than the
    // screen gets a negative x, so it overhangs equally on both sides.
    int32_t x = (screenW - State().outerWidth) / 2;
    int32_t y = (screenH - State().outerHeight) / 2;
    // A place kept from an earlier run, as far as the screen still holds it.
    if (start.placed) {
        // With the same sizes the largest x is 1104, so a stored 1500 is pulled back to that. The
        // inner max keeps the upper limit from falling below 0, since std::clamp needs its low
        // bound not to exceed its high one.
        x = std::clamp(start.x, 0, std::max(0, screenW - State().outerWidth));
        y = std::clamp(start.y, 0, std::max(0, screenH - State().outerHeight));
    }
    if (!HostWindow_Create(x, y, State().clientWidth, State().clientHeight, flags)) return false;
    // Must be set before the caption and cursor calls below, which skip the host while it is
    // false.
    State().created = true;
    State().focusLost = false;
    // A host window knows its decoration only once it exists.
    if (flags & HOST_WINDOW_DECORATED) {
        // The outer size is corrected with the real borders, but the window is not moved again.
        HostWindow_GetBorders(&left, &top, &right, &bottom);
        State().outerWidth = State().clientWidth + left + right;
        State().outerHeight = State().clientHeight + top + bottom;
    }
    GR_Window_SetCaption(start.caption);

    // The kind and the host shape are set together, so the script-visible value agrees with what
    // is shown: 0 is the arrow and -1 is no cursor.
    if (start.showCursor) {
        State().cursorKind = 0;
        Window_ShowCursor(HOST_CURSOR_ARROW);
    } else {
        State().cursorKind = -1;
        Window_ShowCursor(HOST_CURSOR_NONE);
    }
    return true;
}

// ---- the window procedure ---------------------------------------------------------

void GR_Window_Proc(const HostEvent& e) {
    switch (e.kind) {
    case HOST_EVENT_KEY_DOWN: Window_KeyDown(e); break;
    case HOST_EVENT_KEY_UP: Window_KeyUp(e); break;
    case HOST_EVENT_CHAR: IO_OnChar(e.character); break;
    // Signed client coordinates: a drag past the left or top edge reads
    // negative, not as a 16-bit wrap-around.
    case HOST_EVENT_MOUSE_MOVE: IO_OnMouseMove(e.x, e.y); break;
    case HOST_EVENT_BUTTON_DOWN: IO_OnButtonDown(e.button); break;
    case HOST_EVENT_BUTTON_UP: IO_OnButtonUp(e.button); break;
    case HOST_EVENT_WHEEL:
        // Only the sign counts: one event is one wheel step however large its value, and zero is
        // ignored.
        if (e.wheel > 0) IO_OnWheelUp();
        else if (e.wheel < 0) IO_OnWheelDown();
        break;
    case HOST_EVENT_FOCUS_GAINED:
        // Two flags are kept because they answer different questions: focus allows the mouse to be
        // moved, and focusLost decides whether the window counts as active.
        State().focus = true;
        State().focusLost = false;
        break;
    case HOST_EVENT_FOCUS_LOST:
        State().focus = false;
        State().focusLost = true;
        break;
    case HOST_EVENT_APP_DEACTIVATED:
        Shell_State.hooks.window.pauseEvent();
        break;
    case HOST_EVENT_CLOSE:
        // The window goes out of sight at once but lives until shutdown: the
        // graphics device draws through it until the main loop has ended.
        HostWindow_Hide();
        HostWindow_PostQuit();
        break;
    case HOST_EVENT_ALT_ENTER:
        // The hook can refuse the switch. The toggle works on the wanted state, so a second press
        // before the reset takes back the first.
        if (Shell_State.hooks.window.altEnterSwitches())
            GR_Window_SetFullscreen(!State().wantFullscreen);
        break;
    case HOST_EVENT_QUIT: break;  // the pump's business
    }
}



// ---- caption, placement, size -----------------------------------------------------

void GR_Window_SetCaption(const char* utf8) {
    if (!utf8) utf8 = "";
    const size_t n = std::strlen(utf8);
    // The copy is made before the old caption is freed, so a caller may pass in the pointer that
    // GR_Window_GetCaption returned.
    char* copy = static_cast<char*>(MEM_ALLOC(n + 1, false));
    std::memcpy(copy, utf8, n + 1);
    MEM_FREE(State().caption);
    State().caption = copy;
    // Message boxes are captioned with the window's caption.
    MessageBox_SetCaption(copy);
    if (State().created) HostWindow_SetTitle(State().caption);
}

const char* GR_Window_GetCaption() { return State().caption ? State().caption : ""; }

void GR_Window_Center() {
    if (!State().created) return;
    int32_t screenW = 0, screenH = 0;
    HostWindow_GetScreenSize(&screenW, &screenH);
    int32_t cw = 0, ch = 0, left = 0, top = 0, right = 0, bottom = 0;
    // The live client size is read from the host, as it may differ from the size recorded at
    // creation.
    HostWindow_GetClientSize(&cw, &ch);
    HostWindow_GetBorders(&left, &top, &right, &bottom);
    const int32_t outerW = cw + left + right, outerH = ch + top + bottom;
    HostWindow_SetPosition((screenW - outerW) / 2, (screenH - outerH) / 2);
}

void GR_Window_SetPosition(int32_t x, int32_t y) {
    if (State().created) HostWindow_SetPosition(x, y);
}

int32_t GR_Window_GetX() {
    int32_t x = 0, y = 0;
    // Without a window the position reads as 0.
    if (State().created) HostWindow_GetPosition(&x, &y);
    return x;
}

int32_t GR_Window_GetY() {
    int32_t x = 0, y = 0;
    if (State().created) HostWindow_GetPosition(&x, &y);
    return y;
}

int32_t GR_Window_GetWidth() {
    // Before the window exists the recorded client size is the answer.
    if (!State().created) return State().clientWidth;
    int32_t w = 0, h = 0;
    HostWindow_GetClientSize(&w, &h);
    return w;
}

int32_t GR_Window_GetHeight() {
    if (!State().created) return State().clientHeight;
    int32_t w = 0, h = 0;
    HostWindow_GetClientSize(&w, &h);
    return h;
}

void GR_Window_RequestScreenSize(int32_t width, int32_t height) {
    // There is one pending size, so a later request before the reset replaces the earlier one.
    State().pendingWidth = width;
    State().pendingHeight = height;
    State().displayResetPending = true;
}

void GR_Window_SetSize(int32_t width, int32_t height) {
    // Asking for the current size costs no display reset and leaves the placed flag alone.
    if (width == GR_Window_GetWidth() && height == GR_Window_GetHeight()) return;
    GR_Window_RequestScreenSize(width, height);
    State().windowPlaced = true;
}

void GR_Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
    GR_Window_SetPosition(x, y);
    GR_Window_SetSize(width, height);
    // Set here as well because SetSize returns early when the size is unchanged, and a move alone
    // must still count as placing the window.
    State().windowPlaced = true;
}

void GR_Window_SetFullscreen(bool fullscreen) {
    State().wantFullscreen = fullscreen;
    // The pending size is not touched, so a size requested in the same frame is kept.
    State().displayResetPending = true;
}

// This is the wanted state, which changes at once, before the display reset has been carried out.
bool GR_Window_GetFullscreen() { return State().wantFullscreen; }
int32_t GR_Window_GetScreenWidth() { return State().screenWidth; }
int32_t GR_Window_GetScreenHeight() { return State().screenHeight; }

// ---- colour and cursor ------------------------------------------------------------

void GR_Window_SetColour(int32_t colour) { State().colour = 0xFF000000u | (uint32_t(colour) & 0xFFFFFFu); }
// Drops the opaque top byte that the setter adds: a stored 0xFF123456 reads back as 0x123456.
int32_t GR_Window_GetColour() { return int32_t(State().colour & 0xFFFFFFu); }

// Several kinds share one host shape; -13 to -18, for instance, all give the "no" cursor. For an
// unlisted kind the output is left unwritten, so callers must check the result before using it.
bool GR_Window_CursorForKind(int32_t kind, HostCursor* cursor) {
    switch (kind) {
    case 0: case -2: *cursor = HOST_CURSOR_ARROW; return true;
    case -1: case -5: *cursor = HOST_CURSOR_NONE; return true;
    case -3: *cursor = HOST_CURSOR_CROSS; return true;
    case -4: *cursor = HOST_CURSOR_IBEAM; return true;
    case -6: *cursor = HOST_CURSOR_SIZE_NESW; return true;
    case -7: *cursor = HOST_CURSOR_SIZE_NS; return true;
    case -8: *cursor = HOST_CURSOR_SIZE_NWSE; return true;
    case -9: *cursor = HOST_CURSOR_SIZE_WE; return true;
    case -10: *cursor = HOST_CURSOR_UPARROW; return true;
    case -11: *cursor = HOST_CURSOR_WAIT; return true;
    case -12: case -21: *cursor = HOST_CURSOR_HAND; return true;
    case -13: case -14: case -15: case -16: case -17: case -18: *cursor = HOST_CURSOR_NO; return true;
    case -19: *cursor = HOST_CURSOR_APPSTARTING; return true;
    case -20: *cursor = HOST_CURSOR_HELP; return true;
    case -22: *cursor = HOST_CURSOR_SIZEALL; return true;
    default: return false;
    }
}

void GR_Window_SetCursor(int32_t kind) {
    // Stored before the lookup, so an unlisted kind is still returned by GR_Window_GetCursor while
    // the shown shape stays as it was.
    State().cursorKind = kind;
    HostCursor cursor;
    if (GR_Window_CursorForKind(kind, &cursor)) Window_ShowCursor(cursor);
}

int32_t GR_Window_GetCursor() { return State().cursorKind; }
bool GR_Window_IsActive() { return !State().focusLost; }

// ---- mouse ------------------------------------------------------------------------

int32_t GR_Window_GetMouseX() { return Shell_State.input.game.mouseX; }
int32_t GR_Window_GetMouseY() { return Shell_State.input.game.mouseY; }

void GR_Window_SetMouse(int32_t x, int32_t y) {
    // Without the focus the call does nothing, so a game in the background does not pull the
    // pointer away from another program.
    if (State().focus && State().created) HostWindow_WarpMouse(x, y);
}
