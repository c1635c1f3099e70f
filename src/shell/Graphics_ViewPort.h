// The table of 32 view ports and the mappings through it: window (mouse)
// points into the room, and room points back to game-screen pixels. The
// room drawing fills the table; the window's mouse reads it.
#pragma once

#include <array>
#include <cstdint>

struct SViewPort {
    uint8_t enabled;
    float viewX, viewY, viewW, viewH;
    float portX, portY, portW, portH;
    float angle;  // degrees
    int32_t surface;
    bool operator==(const SViewPort&) const = default;
};
constexpr int32_t GR_VIEWPORT_COUNT = 32;

// The table, in the shell's record (Shell_State.viewPorts).
struct GRViewPortTable {
    std::array<SViewPort, GR_VIEWPORT_COUNT> slots{};
    int32_t count = 0;  // enabled slots
    bool operator==(const GRViewPortTable&) const = default;
};

void GR_Window_ClearViewPorts();
void GR_Window_SetViewPort(int32_t slot, float portX, float portY, float portW, float portH, float viewX,
                           float viewY, float viewW, float viewH, float angle, int32_t surface);
void GR_Window_ClearViewPort(int32_t slot);
void GR_Window_WindowToRoom(int32_t slot, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
void GR_Window_MouseToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
void GR_Window_RoomToScreen(int32_t slot, float roomX, float roomY, int32_t* screenX, int32_t* screenY);
int32_t GR_Window_ViewMouseGetX(int32_t slot);
int32_t GR_Window_ViewMouseGetY(int32_t slot);
int32_t GR_Window_DeviceMouseX(int32_t device);
int32_t GR_Window_DeviceMouseY(int32_t device);
