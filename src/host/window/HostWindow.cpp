// The host window over SDL2: video start with the offscreen fallback, the
// one window, its cursors, and the pump that hands translated events over.
// Main thread only. Every operation is safe before a window exists, and
// without video at all.
#include "host/window/HostWindow.h"

#include "host/dialog/Dialog.h"
#include "host/window/HostWindow_Events.h"
#include "host/window/HostWindow_State.h"

#include <SDL.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

RECORD_CONSTINIT HostWindowState HostWindow_State;

namespace {

HostWindowState& State() { return HostWindow_State; }

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0;
}

bool StartVideo(const char* forcedDriver) {
    // An override, because a plain hint loses to the environment variable
    // that may name the driver that just failed.
    if (forcedDriver != nullptr) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, forcedDriver, SDL_HINT_OVERRIDE);
    const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (forcedDriver != nullptr) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    return ok;
}

bool IsHeadlessDriver(const char* driver) {
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// Shapes SDL lacks (up arrow, help) show the arrow.
constexpr SDL_SystemCursor kCursorShapes[HOST_CURSOR_COUNT] = {
    SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
    SDL_SYSTEM_CURSOR_SIZENESW,  SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,
    SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_WAIT,     SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_NO,
    SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL,
};

void LoadCursors() {
    if (State().cursorsLoaded) return;
    State().cursorsLoaded = true;
    for (int32_t i = 0; i < HOST_CURSOR_COUNT; ++i) {
        if (i == HOST_CURSOR_NONE) continue;  // hiding the cursor needs no shape
        // Drivers without system cursors (offscreen) give null: the default stays.
        State().cursors[i] = SDL_CreateSystemCursor(kCursorShapes[i]);
    }
}

void FreeCursors() {
    for (SDL_Cursor*& cursor : State().cursors) {
        if (cursor != nullptr) SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
    State().cursorsLoaded = false;
}

int CollectLibrary(dl_phdr_info* info, size_t, void* data) {
    static_cast<std::vector<uintptr_t>*>(data)->push_back(info->dlpi_addr);
    return 0;
}

int PinNewLibrary(dl_phdr_info* info, size_t, void* data) {
    const auto* before = static_cast<const std::vector<uintptr_t>*>(data);
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == 0) return 0;
    if (std::find(before->begin(), before->end(), info->dlpi_addr) != before->end()) return 0;
    // Takes a reference that is never given back; the flag makes it permanent.
    dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

// Mesa's drivers leave allocations behind when they are unloaded (the leak
// checker of the test build reports them), and SDL unloads the GL stack with
// every GL window. Loading it once, before the first window, and keeping
// what it brought in for the process life avoids both the leak and the
// reload per window; starting video alone stays cheap for what makes none.
void KeepGlLoaded() {
    // The process's, as the pinned libraries are: not the window's record.
    static bool done = false;
    if (done) return;
    done = true;
    std::vector<uintptr_t> before;
    dl_iterate_phdr(CollectLibrary, &before);
    if (SDL_GL_LoadLibrary(nullptr) != 0) return;
    dl_iterate_phdr(PinNewLibrary, &before);
    SDL_GL_UnloadLibrary();
}

void Deliver(HostEventHandler handler, const HostEvent& event) {
    if (handler != nullptr) handler(event);
}

}  // namespace

bool HostWindow_Init() {
    // Messages belong to one run of the engine: a start begins with none,
    // whatever was posted since the last stop (a quit from a fatal error
    // raised with the engine down) and a stop drops what is left.
    State().queue.clear();
    if (State().videoUp) return true;
    // Signals are the program's (host/os/HostSignal.h), and closing the
    // window is the close event alone, not a second quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A click that activates the window also reaches the game, as on the desktop.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    bool ok = false;
    if (IsSet("SDL_VIDEODRIVER") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) ok = StartVideo(nullptr);
    if (!ok) ok = StartVideo("offscreen");
    State().videoUp = ok;
    State().headless = !ok || IsHeadlessDriver(SDL_GetCurrentVideoDriver());
    return ok;
}

void HostWindow_Shutdown() {
    if (State().videoUp) {
        HostWindow_Destroy();
        FreeCursors();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    HostWindow_State = HostWindowState{};
}

bool HostWindow_IsHeadless() { return State().headless; }

void HostWindow_GetScreenSize(int32_t* width, int32_t* height) {
    int32_t w = 800, h = 600;
    SDL_DisplayMode mode;
    if (State().videoUp && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        w = mode.w;
        h = mode.h;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

bool HostWindow_Create(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight, uint32_t flags) {
    if (!State().videoUp) return false;
    HostWindow_Destroy();
    KeepGlLoaded();
    Uint32 sdlFlags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL;
    if ((flags & HOST_WINDOW_FULLSCREEN) != 0) sdlFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if ((flags & HOST_WINDOW_RESIZABLE) != 0) sdlFlags |= SDL_WINDOW_RESIZABLE;
    if ((flags & HOST_WINDOW_DECORATED) == 0) sdlFlags |= SDL_WINDOW_BORDERLESS;
    const int32_t w = clientWidth > 0 ? clientWidth : 1;
    const int32_t h = clientHeight > 0 ? clientHeight : 1;
    // The device draws into targets of its own and only shows the result
    // here, so the window needs no depth or stencil buffer (and llvmpipe
    // draws its rectangles fastest into a framebuffer without one).
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    // Without a display the device may draw the screen straight into the
    // window, which then needs the alpha the device's targets have.
    if (State().headless) SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("", x, y, w, h, sdlFlags);
    if (window == nullptr && State().headless) {
        // No framebuffer with alpha: the device then keeps the screen out of the window.
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
        window = SDL_CreateWindow("", x, y, w, h, sdlFlags);
    }
    // Without a GL library the offscreen driver still makes plain windows.
    if (window == nullptr && State().headless) window = SDL_CreateWindow("", x, y, w, h, sdlFlags & ~SDL_WINDOW_OPENGL);
    if (window == nullptr) return false;
    State().window = window;
    LoadCursors();
    SDL_StartTextInput();
    // SDL places the client area; the caller meant the outer rectangle.
    HostWindow_SetPosition(x, y);
    return true;
}

void HostWindow_Destroy() {
    if (State().window == nullptr) return;
    SDL_StopTextInput();
    SDL_DestroyWindow(State().window);
    State().window = nullptr;
}

bool HostWindow_Exists() { return State().window != nullptr; }

void HostWindow_Show() {
    if (State().window != nullptr) SDL_ShowWindow(State().window);
}

void HostWindow_Hide() {
    if (State().window != nullptr) SDL_HideWindow(State().window);
}

void* HostWindow_Native() { return State().window; }

void HostWindow_SetTitle(const char* utf8) {
    if (State().window != nullptr) SDL_SetWindowTitle(State().window, utf8 != nullptr ? utf8 : "");
}

void HostWindow_GetBorders(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    int t = 0, l = 0, b = 0, r = 0;
    if (State().window == nullptr || SDL_GetWindowBordersSize(State().window, &t, &l, &b, &r) != 0) {
        t = l = b = r = 0;
    }
    if (left != nullptr) *left = l;
    if (top != nullptr) *top = t;
    if (right != nullptr) *right = r;
    if (bottom != nullptr) *bottom = b;
}

void HostWindow_SetPosition(int32_t x, int32_t y) {
    if (State().window == nullptr) return;
    int32_t left = 0, top = 0;
    HostWindow_GetBorders(&left, &top, nullptr, nullptr);
    SDL_SetWindowPosition(State().window, x + left, y + top);
}

void HostWindow_GetPosition(int32_t* x, int32_t* y) {
    int cx = 0, cy = 0;
    int32_t left = 0, top = 0;
    if (State().window != nullptr) {
        SDL_GetWindowPosition(State().window, &cx, &cy);
        HostWindow_GetBorders(&left, &top, nullptr, nullptr);
    }
    if (x != nullptr) *x = cx - left;
    if (y != nullptr) *y = cy - top;
}

void HostWindow_SetClientSize(int32_t width, int32_t height) {
    if (State().window == nullptr || width <= 0 || height <= 0) return;
    SDL_SetWindowSize(State().window, width, height);
}

void HostWindow_GetClientSize(int32_t* width, int32_t* height) {
    int w = 0, h = 0;
    if (State().window != nullptr) SDL_GetWindowSize(State().window, &w, &h);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

void HostWindow_SetFullscreen(bool fullscreen) {
    if (State().window == nullptr) return;
    SDL_SetWindowFullscreen(State().window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void HostWindow_SetCursor(HostCursor cursor) {
    if (!State().videoUp || cursor < 0 || cursor >= HOST_CURSOR_COUNT) return;
    if (cursor == HOST_CURSOR_NONE) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    LoadCursors();
    SDL_Cursor* shape = State().cursors[cursor];
    if (shape == nullptr) shape = SDL_GetDefaultCursor();
    if (shape != nullptr) SDL_SetCursor(shape);
    SDL_ShowCursor(SDL_ENABLE);
}

void HostWindow_WarpMouse(int32_t x, int32_t y) {
    if (State().window != nullptr) SDL_WarpMouseInWindow(State().window, x, y);
}

void HostWindow_GetGlobalMouse(int32_t* x, int32_t* y) {
    int mx = 0, my = 0;
    if (State().videoUp) SDL_GetGlobalMouseState(&mx, &my);
    if (x != nullptr) *x = mx;
    if (y != nullptr) *y = my;
}

bool HostWindow_RightShiftDown() { return State().videoUp && (SDL_GetModState() & KMOD_RSHIFT) != 0; }

bool HostWindow_ClipboardHasText() { return State().videoUp && SDL_HasClipboardText() == SDL_TRUE; }

int32_t HostWindow_GetClipboardText(char* out, int32_t capacity) {
    if (out != nullptr && capacity > 0) out[0] = 0;
    if (!HostWindow_ClipboardHasText()) return 0;
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return 0;
    const size_t whole = std::min<size_t>(strlen(text), INT32_MAX - 1);
    if (out != nullptr && capacity > 0) {
        size_t length = whole;
        if (length >= static_cast<size_t>(capacity)) {
            // Cut before a continuation byte so no character is split.
            length = static_cast<size_t>(capacity) - 1;
            while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
        }
        memcpy(out, text, length);
        out[length] = 0;
    }
    SDL_free(text);
    return static_cast<int32_t>(whole);
}

bool HostWindow_SetClipboardText(const char* utf8) {
    return State().videoUp && SDL_SetClipboardText(utf8 != nullptr ? utf8 : "") == 0;
}

HostPumpResult HostWindow_Pump(HostEventHandler handler, uint32_t freshMs) {
    // Modeless dialogs answer from here.
    Dialog_Pump();
    HostEvent batch[kHostEventsPerSdlEvent];
    // SDL's queue is filled at most once a call, and only the events it held
    // then are taken: one that a handler adds waits for the next call.
    HostPumpResult result = State().videoUp ? HOST_PUMP_LATELY : HOST_PUMP_NO_SDL;
    bool looked = false;
    int32_t waiting = 0;
    for (;;) {
        // Checked before every SDL event, so what a handler queues (the quit
        // message after a close) comes next.
        if (!State().queue.empty()) {
            const HostEvent event = State().queue.front();
            State().queue.erase(State().queue.begin());
            Deliver(handler, event);
            if (event.kind == HOST_EVENT_QUIT) return result;
            continue;
        }
        if (!State().videoUp) return HOST_PUMP_NO_SDL;
        if (!looked) {
            looked = true;
            const uint64_t now = SDL_GetTicks64();
            if (freshMs == 0 || !State().filled || now - State().filledAt >= freshMs) {
                SDL_PumpEvents();
                State().filled = true;
                State().filledAt = now;
                result = HOST_PUMP_FILLED;
            }
            waiting = std::max(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
        }
        SDL_Event sdlEvent;
        if (waiting == 0 || SDL_PeepEvents(&sdlEvent, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1)
            return result;
        --waiting;
        const int32_t count = HostWindow_TranslateEvent(sdlEvent, batch);
        for (int32_t i = 0; i < count; ++i) Deliver(handler, batch[i]);
    }
}

void HostWindow_PostQuit() {
    HostEvent quit;
    quit.kind = HOST_EVENT_QUIT;
    State().queue.push_back(quit);
}

void HostWindow_PushEvent(const HostEvent& event) { State().queue.push_back(event); }


bool HostWindow_NumLockOn() { return (SDL_GetModState() & KMOD_NUM) != 0; }

void HostWindow_SetNumLock(bool on) {
    const int mod = SDL_GetModState();
    SDL_SetModState(static_cast<SDL_Keymod>(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
}
