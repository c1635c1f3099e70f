// The main window (over host/window). The window procedure turns host
// events into the window side of the input state; the view ports it maps the
// mouse through are in Graphics_ViewPort.h.
#pragma once

#include "host/window/HostWindow.h"

#include <cstdint>

// Display state shared with the graphics device.
struct GRWindowState {
    bool created;
    int32_t clientWidth, clientHeight;
    int32_t outerWidth, outerHeight;
    int32_t screenWidth, screenHeight;  // game screen (drawing surface)
    bool wantFullscreen;
    bool windowPlaced;
    int32_t pendingWidth, pendingHeight;  // new screen size of a pending reset
    bool focus;
    // Another window took the focus and it has not come back. A window that
    // never had the focus (hidden, or with no one to give it) is not in the
    // background.
    bool focusLost;
    uint32_t colour;  // 0xFF000000 | script colour
    int32_t cursorKind;
    uint32_t rightShiftScanCode;
};
extern GRWindowState GR_Window;

// ---- window -----------------------------------------------------------------------
// What the window takes from the game when it is made: the header's
// full-screen, resizable and show-cursor flags and the caption.
struct GRWindowStart {
    bool fullscreen;
    bool resizable;
    bool showCursor;
    const char* caption;  // null reads as ""
};
// The game's settings the window reads when it needs them; plugged by the
// app. Without them the window starts windowed with no cursor and an empty
// caption, and Alt+Enter switches.
struct GRWindowGame {
    void (*start)(GRWindowStart* out);
    bool (*altEnterSwitches)();
};
extern GRWindowGame GR_WindowGame;

// Set when a size or full-screen change waits for the next frame's display
// reset (the run loop applies it).
extern bool GR_DisplayResetPending;
// The window's stop: no display reset waits for a frame that will not come.
void GR_Window_Stop();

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
// The shape shown over the client area (the last kind that named one).
HostCursor GR_Window_GetHostCursor();
// The cursor-table entry of a cr_ value; false for values that name none.
bool GR_Window_CursorForKind(int32_t kind, HostCursor* cursor);
// The client size a request gets on a screen of the given size.
int32_t GR_Window_ClampToScreen(int32_t requested, int32_t screen);

// The letterbox offset of the screen image inside the window, from the
// graphics device; (0, 0) until it installs its query.
using GRLetterboxQuery = void (*)(int32_t* x, int32_t* y);
void GR_Window_SetLetterboxQuery(GRLetterboxQuery query);
// What is plugged (null: nothing), for the wiring test.
GRLetterboxQuery GR_Window_LetterboxQuery();
// The current room's screen scale (what the room drawing last set), which
// mouse points are divided by; (1, 1) until the app installs its query.
using GRScreenScaleQuery = void (*)(float* x, float* y);
void GR_Window_SetScreenScaleQuery(GRScreenScaleQuery query);
// What is plugged (null: nothing), for the wiring test.
GRScreenScaleQuery GR_Window_ScreenScaleQuery();
// Raised when the window loses out to another program (the service layer's
// pause event); does nothing until installed.
void GR_Window_SetPauseEventHook(void (*hook)());
// What is plugged (null: nothing), for the wiring test.
void (*GR_Window_PauseEventHook())();
