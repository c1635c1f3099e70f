// The window backend's state record: SDL's video, the one window and its
// cursors, and the events handed over before SDL's. HostWindow_Shutdown
// leaves it fresh.
#pragma once

#include "host/HostRecord.h"
#include "host/window/HostWindow.h"

#include <array>
#include <cstdint>
#include <vector>

struct SDL_Window;
struct SDL_Cursor;

inline bool operator==(const HostEvent& a, const HostEvent& b) {
    return a.kind == b.kind && a.key == b.key && a.scanCode == b.scanCode && a.extended == b.extended &&
           a.repeat == b.repeat && a.system == b.system && a.character == b.character && a.x == b.x && a.y == b.y &&
           a.button == b.button && a.wheel == b.wheel;
}

struct HostWindowState {
    bool videoUp = false;
    bool headless = true;
    SDL_Window* window = nullptr;
    bool cursorsLoaded = false;
    std::array<SDL_Cursor*, HOST_CURSOR_COUNT> cursors = {};
    uint64_t filledAt = 0;  // SDL_GetTicks64 when SDL's queue was last filled
    bool filled = false;    // whether it was since the video started
    std::vector<HostEvent> queue;  // scripted events and the quit message
    bool operator==(const HostWindowState&) const = default;
};

extern HostWindowState HostWindow_State;  // the backend's one mutable record
