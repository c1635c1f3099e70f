// The main window (over host/window). The window procedure turns host
// events into the window side of the input state; the view ports it maps the
// mouse through are in Graphics_ViewPort.h.
#pragma once

#include "base/Hook.h"
#include "host/window/HostWindow.h"

#include <cstdint>

// Display state shared with the graphics device, in the shell's record
// (Shell_State.window).
struct GRWindowState {
    bool created = false;
    int32_t clientWidth = 0, clientHeight = 0;
    int32_t outerWidth = 0, outerHeight = 0;
    int32_t screenWidth = 0, screenHeight = 0;  // game screen (drawing surface)
    bool wantFullscreen = false;
    bool windowPlaced = false;
    int32_t pendingWidth = -1, pendingHeight = -1;  // new screen size of a pending reset
    bool focus = false;
    // Another window took the focus and it has not come back. A window that
    // never had the focus (hidden, or with no one to give it) is not in the
    // background.
    bool focusLost = false;
    uint32_t colour = 0xFF000000u;  // 0xFF000000 | script colour
    int32_t cursorKind = -1;
    uint32_t rightShiftScanCode = 0;
    // Set when a size or full-screen change waits for the next frame's
    // display reset (the run loop applies it).
    bool displayResetPending = false;
    char* caption = nullptr;  // tracked heap, owned; null reads as ""
    HostCursor hostCursor = HOST_CURSOR_ARROW;  // the shape shown over the client area
    bool operator==(const GRWindowState&) const = default;
};

// ---- window -----------------------------------------------------------------------
// What the window takes from the game when it is made: the header's
// full-screen, resizable and show-cursor flags and the caption; and where
// it goes, when the program was told (else it is centred on the screen).
struct GRWindowStart {
    bool fullscreen;
    bool resizable;
    bool showCursor;
    const char* caption;  // null reads as ""
    bool placed = false;
    int32_t x = 0, y = 0;  // the outer rectangle's top left, with placed
};
// What the window reads of the layers above when it needs it, handed in
// with the shell's start.
struct GRWindowHooks {
    // The game's start settings (fills what it knows of *out).
    Hook<void(GRWindowStart* out)> start;
    Hook<bool()> altEnterSwitches;
    // The letterbox offset of the screen image inside the window (the
    // graphics device's).
    Hook<void(int32_t* x, int32_t* y)> letterbox;
    // The current room's screen scale (what the room drawing last set),
    // which mouse points are divided by; left as it is without a room.
    Hook<void(float* x, float* y)> screenScale;
    // Raised when the window loses out to another program (the services'
    // pause event).
    Hook<void()> pauseEvent;
    bool operator==(const GRWindowHooks&) const = default;
};

// Makes the window with the game's start settings (clamped to the screen);
// false when it cannot be made.
bool GR_Window_Create(int32_t width, int32_t height);
void GR_Window_Proc(const HostEvent& event);
void GR_Window_SetCaption(const char* utf8);
// The screen (and, windowed, the client area) takes this size at the next
// frame's display reset.
void GR_Window_RequestScreenSize(int32_t width, int32_t height);
const char* GR_Window_GetCaption();
void GR_Window_Center();
void GR_Window_SetPosition(int32_t x, int32_t y);
int32_t GR_Window_GetX();
int32_t GR_Window_GetY();
int32_t GR_Window_GetWidth();
int32_t GR_Window_GetHeight();
void GR_Window_SetSize(int32_t width, int32_t height);
void GR_Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_Window_SetFullscreen(bool fullscreen);
bool GR_Window_GetFullscreen();
int32_t GR_Window_GetScreenWidth();
int32_t GR_Window_GetScreenHeight();
void GR_Window_SetColour(int32_t colour);
int32_t GR_Window_GetColour();
// False while another window is the active one.
bool GR_Window_IsActive();
void GR_Window_SetCursor(int32_t kind);
int32_t GR_Window_GetCursor();
int32_t GR_Window_GetMouseX();
int32_t GR_Window_GetMouseY();
void GR_Window_SetMouse(int32_t x, int32_t y);
// The cursor-table entry of a cr_ value; false for values that name none.
bool GR_Window_CursorForKind(int32_t kind, HostCursor* cursor);
// The client size a request gets on a screen of the given size.
int32_t GR_Window_ClampToScreen(int32_t requested, int32_t screen);
