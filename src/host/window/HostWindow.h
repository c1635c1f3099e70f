// The host window: the program's one top-level window, its message pump,
// cursors and keyboard and mouse events, over SDL2. Keys arrive already
// translated to the engine's key codes (the Windows virtual-key numbers) with
// the key-message details the window procedure needs; typed text arrives as
// one event per 16-bit unit. Without a display SDL's "offscreen" video
// driver is used and everything still runs. Tests queue scripted events that
// the next pump delivers before anything from SDL.
#pragma once

#include <cstdint>

enum HostEventKind : int32_t {
    HOST_EVENT_KEY_DOWN,
    HOST_EVENT_KEY_UP,
    HOST_EVENT_CHAR,            // one UTF-16 unit of typed text, or 8, 9, 13, 27
    HOST_EVENT_MOUSE_MOVE,
    HOST_EVENT_BUTTON_DOWN,
    HOST_EVENT_BUTTON_UP,
    HOST_EVENT_WHEEL,
    HOST_EVENT_FOCUS_GAINED,
    HOST_EVENT_FOCUS_LOST,
    HOST_EVENT_APP_DEACTIVATED,  // another program's window became active
    HOST_EVENT_CLOSE,            // the user asked to close the window
    HOST_EVENT_QUIT,             // the queue's quit message
    HOST_EVENT_ALT_ENTER,        // Alt+Enter (the system menu's Enter)
};

struct HostEvent {
    HostEventKind kind = HOST_EVENT_QUIT;
    int32_t key = 0;         // key events: virtual-key code 0..255
    uint32_t scanCode = 0;   // key events: 8-bit scan code (message data bits 16..23)
    bool extended = false;   // key events: right Ctrl / right Alt and other extended keys
    bool repeat = false;     // key down: the key was already down (auto-repeat)
    bool system = false;     // key events: Alt held (the system-key messages)
    uint16_t character = 0;  // CHAR
    int32_t x = 0, y = 0;    // mouse events: client coordinates
    int32_t button = 0;      // 1 left, 2 right, 3 middle
    int32_t wheel = 0;       // WHEEL: above 0 up, below 0 down
};

// Cursor shapes, in the order of the window's cursor table.
enum HostCursor : int32_t {
    HOST_CURSOR_ARROW = 0,
    HOST_CURSOR_NONE = 1,
    HOST_CURSOR_CROSS,
    HOST_CURSOR_IBEAM,
    HOST_CURSOR_SIZE_NESW,
    HOST_CURSOR_SIZE_NS,
    HOST_CURSOR_SIZE_NWSE,
    HOST_CURSOR_SIZE_WE,
    HOST_CURSOR_UPARROW,
    HOST_CURSOR_WAIT,
    HOST_CURSOR_HAND,
    HOST_CURSOR_NO,
    HOST_CURSOR_APPSTARTING,
    HOST_CURSOR_HELP,
    HOST_CURSOR_SIZEALL,
    HOST_CURSOR_COUNT
};

enum : uint32_t {
    HOST_WINDOW_FULLSCREEN = 0x1,
    HOST_WINDOW_RESIZABLE = 0x2,
    HOST_WINDOW_DECORATED = 0x4,
};

// Starts SDL's video (and events). With no display (no DISPLAY and no
// WAYLAND_DISPLAY, or the chosen driver failing) the offscreen driver is
// used. False when no driver at all can start; the window then cannot be
// made, but pumping and the scripted queue still work.
bool HostWindow_Init();
void HostWindow_Shutdown();
// True when running under the offscreen driver (no one can see the window).
bool HostWindow_IsHeadless();
// Puts the desktop dialog provider (GTK's, else SDL's boxes) in place when a
// display is there; headless, the provider stays as it was (the headless one
// unless a test set another). Built with the GTK dialogs
// (HostWindow_Dialogs.cpp), so only what calls it loads GTK.
void HostWindow_InstallDialogs();

// The primary display's size in pixels (800 x 600 when unknown).
void HostWindow_GetScreenSize(int32_t* width, int32_t* height);

// Makes the window hidden, at x, y (outer rectangle) with the client size
// given, OpenGL-capable, and starts text input. A window made before is
// replaced. False when it cannot be made.
bool HostWindow_Create(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight, uint32_t flags);
void HostWindow_Destroy();
bool HostWindow_Exists();
void HostWindow_Show();
void HostWindow_Hide();
// The native window for the graphics device (SDL_Window*), or null.
void* HostWindow_Native();

void HostWindow_SetTitle(const char* utf8);
// The border around the client area, so outer = client + borders.
void HostWindow_GetBorders(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
void HostWindow_SetPosition(int32_t x, int32_t y);          // outer rectangle
void HostWindow_GetPosition(int32_t* x, int32_t* y);        // outer rectangle
void HostWindow_SetClientSize(int32_t width, int32_t height);
void HostWindow_GetClientSize(int32_t* width, int32_t* height);
void HostWindow_SetFullscreen(bool fullscreen);
void HostWindow_SetCursor(HostCursor cursor);
// Moves the system cursor to a client point.
void HostWindow_WarpMouse(int32_t x, int32_t y);
// The system cursor in screen coordinates.
void HostWindow_GetGlobalMouse(int32_t* x, int32_t* y);
// Num Lock as the program sees it: the keyboard's state, changed by the
// program's own synthesized Num Lock presses (which reach no other program).
bool HostWindow_NumLockOn();
void HostWindow_SetNumLock(bool on);
// Whether the right Shift key is down now.
bool HostWindow_RightShiftDown();

// The system clipboard's text (UTF-8). Get writes as much of it as fits
// (cut at a whole character, terminated) and answers its whole length in
// bytes, so a caller can ask again with room for all of it; 0 without text.
bool HostWindow_ClipboardHasText();
int32_t HostWindow_GetClipboardText(char* out, int32_t capacity);
// An empty or null text puts an empty text. False when it could not be set.
bool HostWindow_SetClipboardText(const char* utf8);

// Takes every waiting event, translated, and hands each to the handler in
// order: first the scripted queue, then SDL's. A quit event is handed over
// like any other; the pump stops after it and leaves later events queued.
// SDL's queue is filled (which also reads the joysticks) unless it was less
// than freshMs ago; what it holds is taken either way.
using HostEventHandler = void (*)(const HostEvent& event);
enum HostPumpResult : uint8_t {
    HOST_PUMP_NO_SDL,  // no video: SDL's queue is not read
    HOST_PUMP_FILLED,  // SDL's queue was filled
    HOST_PUMP_LATELY,  // it was filled less than freshMs ago and left so
};
HostPumpResult HostWindow_Pump(HostEventHandler handler, uint32_t freshMs = 0);
// Queues the quit message (what closing the window ends in).
void HostWindow_PostQuit();
// Tests and playback tools: queue an event for the next pump.
void HostWindow_PushEvent(const HostEvent& event);

// SDL scancode to virtual-key code (0 when the key has none), by position on
// a US keyboard (the pump lets letters follow the active layout); extended is
// set for the keys whose messages carry the extended flag (right Ctrl, right
// Alt, arrows, Insert, Delete, Home, End, Page Up/Down, keypad Enter and /,
// Num Lock, Print Screen, the Windows and menu keys); scanCode is the set-1
// scan code (0x2A left Shift, 0x36 right Shift), 0 when unknown.
int32_t HostWindow_TranslateScancode(int32_t sdlScancode, bool* extended, uint32_t* scanCode);
