// The table of 32 view ports and the three mappings through it: window
// (mouse) points into the room, and room points back to game-screen pixels.
// The arithmetic is single precision, step by step, because games compare
// the integer results: a wider intermediate moves points across pixel edges.
#include "shell/Graphics_ViewPort.h"

#include "base/Convert.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "shell/Shell_State.h"

#include <cmath>
#include <cstdlib>

namespace {

// Turns mouse points into room coordinates, and room points into game-screen pixels, through view
// and port rectangles kept in the shell's shared record. Set and clear calls fill the slots and
// keep the count of enabled ones in step, which the mouse path reads to choose between the ports
// and plain scaling. A mouse point loses the letterbox offset, is scaled from the window image to
// the game screen, then goes from port to view and is turned about the view's centre. The view and
// device mouse getters start from zero, so a mapping that gives up early reads as 0.
GRViewPortTable& State() { return Shell_State.viewPorts; }

constexpr float kPi = 3.1415927f;
// In degrees: below this the trigonometry is skipped, so an unrotated view keeps exact edges.
constexpr float kNoRotation = 0.01f;

SViewPort* ViewPort_Slot(int32_t slot) {
    // Negative slots are refused as well as those above 31.
    if (slot < 0 || slot >= GR_VIEWPORT_COUNT) return nullptr;
    return &State().slots[slot];
}

// The offsets are zeroed first, so they are defined even if the hook writes nothing.
void ViewPort_Letterbox(int32_t* ox, int32_t* oy) {
    *ox = 0;
    *oy = 0;
    Shell_State.hooks.window.letterbox(ox, oy);
}

// In the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
int32_t ViewPort_Round(float v) { return Convert_RealToInt32(std::nearbyint(v)); }

// The image's width and height inside the window; false when either is 0,
// where the scale would be a division by zero.
bool ViewPort_ImageSize(int32_t ox, int32_t oy, float* iw, float* ih) {
    // The offset lies on both sides: a 1280 wide client with an offset of 160 leaves an image of
    // 960. The 64-bit sum keeps the doubling from overflowing.
    const int64_t w = int64_t(Shell_State.window.clientWidth) - 2 * int64_t(ox);
    const int64_t h = int64_t(Shell_State.window.clientHeight) - 2 * int64_t(oy);
    if (w == 0 || h == 0) return false;
    *iw = float(w);
    *ih = float(h);
    return true;
}

// x86 subtraction: wraps instead of overflowing.
int32_t ViewPort_Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

}  // namespace

void GR_Window_ClearViewPorts() {
    // Only the flags are cleared; the old rectangles stay in the slots, so readers must test
    // enabled first.
    for (SViewPort& port : State().slots) port.enabled = 0;
    State().count = 0;
}

void GR_Window_SetViewPort(int32_t slot, float portX, float portY, float portW, float portH, float viewX,
                           float viewY, float viewW, float viewH, float angle, int32_t surface) {
    SViewPort* port = ViewPort_Slot(slot);
    if (!port) return;
    // Counted only on the change from disabled to enabled, so setting a slot again leaves the
    // count right. Note that the port rectangle comes before the view in the arguments.
    if (!port->enabled) State().count++;
    port->viewX = viewX;
    port->viewY = viewY;
    port->viewW = viewW;
    port->viewH = viewH;
    port->portX = portX;
    port->portY = portY;
    port->portW = portW;
    port->portH = portH;
    port->angle = angle;
    port->surface = surface;
    port->enabled = 1;
}

void GR_Window_ClearViewPort(int32_t slot) {
    SViewPort* port = ViewPort_Slot(slot);
    if (!port) return;
    // The same rule in reverse: clearing a slot twice takes only one off the count.
    if (port->enabled) State().count--;
    port->enabled = 0;
}

void GR_Window_WindowToRoom(int32_t slot, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) {
    const SViewPort* port = ViewPort_Slot(slot);
    // On each early return the outputs keep what the caller put there, so callers must initialise
    // them.
    if (!port || !port->enabled || port->portW == 0.0f || port->portH == 0.0f) return;
    int32_t ox, oy;
    ViewPort_Letterbox(&ox, &oy);
    float iw, ih;
    if (!ViewPort_ImageSize(ox, oy, &iw, &ih)) return;
    float fx = 1.0f, fy = 1.0f;
    Shell_State.hooks.window.screenScale(&fx, &fy);
    // A room that has not set its factors yet would divide by zero.
    if (fx == 0.0f || fy == 0.0f) return;

    // Example: a 640 wide screen in a 1280 wide image gives sx 0.5, so with fx 1 x 300 becomes
    // 150. With portX 100, portW 640, viewX 10 and viewW 320 that leaves 50, then 25 in the view,
    // and room x 35.
    const float sx = float(Shell_State.window.screenWidth) / iw;
    const float sy = float(Shell_State.window.screenHeight) / ih;
    int32_t X = Convert_RealToInt32((sx / fx) * float(x));
    int32_t Y = Convert_RealToInt32((sy / fy) * float(y));
    // The port's corner is converted to an integer before it is subtracted, so the difference is
    // taken between whole pixels.
    X = ViewPort_Sub(X, Convert_RealToInt32(port->portX));
    Y = ViewPort_Sub(Y, Convert_RealToInt32(port->portY));
    const float px = float(X) * port->viewW / port->portW;
    const float py = float(Y) * port->viewH / port->portH;

    if (std::fabs(port->angle) < kNoRotation) {
        *roomX = ViewPort_Round(port->viewX + px);
        *roomY = ViewPort_Round(port->viewY + py);
        return;
    }
    // The opposite sign to RoomToScreen, which makes this the inverse turn. At 90 degrees a point
    // 10 right of the view's centre comes out 10 below it.
    const float a = -port->angle * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float hw = port->viewW / 2.0f, hh = port->viewH / 2.0f;
    const float dx = px - hw, dy = py - hh;
    *roomX = ViewPort_Round(port->viewX + hw + c * dx + s * dy);
    *roomY = ViewPort_Round(port->viewY + hh - s * dx + c * dy);
}

void GR_Window_MouseToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) {
    int32_t ox, oy;
    ViewPort_Letterbox(&ox, &oy);
    // The offset comes off here because WindowToRoom uses it only to size the image.
    x = ViewPort_Sub(x, ox);
    y = ViewPort_Sub(y, oy);
    // Without ports the room is taken to fill the game screen, so only the image scale applies,
    // not the room's screen scale.
    if (State().count == 0) {
        float iw, ih;
        if (!ViewPort_ImageSize(ox, oy, &iw, &ih)) return;
        *roomX = Convert_RealToInt32(float(x) * (float(Shell_State.window.screenWidth) / iw));
        *roomY = Convert_RealToInt32(float(y) * (float(Shell_State.window.screenHeight) / ih));
        return;
    }
    // The topmost port wins; with none containing the point the lowest
    // enabled slot's answer stands.
    for (int32_t slot = GR_VIEWPORT_COUNT - 1; slot >= 0; slot--) {
        const SViewPort& port = State().slots[slot];
        if (!port.enabled) continue;
        GR_Window_WindowToRoom(slot, x, y, roomX, roomY);
        const float rx = float(*roomX), ry = float(*roomY);
        // Right and bottom edges are exclusive, so of two views that touch at x 320 only the right
        // one claims that column. The test uses the unrotated view rectangle.
        if (port.viewX <= rx && rx < port.viewX + port.viewW && port.viewY <= ry && ry < port.viewY + port.viewH)
            return;
    }
}

void GR_Window_RoomToScreen(int32_t slot, float roomX, float roomY, int32_t* screenX, int32_t* screenY) {
    *screenX = ViewPort_Round(roomX);
    *screenY = ViewPort_Round(roomY);
    const SViewPort* port = ViewPort_Slot(slot);
    if (!port || !port->enabled || port->viewW == 0.0f || port->viewH == 0.0f) return;
    // The reverse of the port-to-view step: room x 35 with viewX 10, viewW 320, portX 100 and
    // portW 640 gives 150. If the slot is unusable, the rounded room point set above stands.
    const float px = (roomX - port->viewX) * port->portW / port->viewW;
    const float py = (roomY - port->viewY) * port->portH / port->viewH;
    if (std::fabs(port->angle) < kNoRotation) {
        *screenX = ViewPort_Round(port->portX + px);
        *screenY = ViewPort_Round(port->portY + py);
        return;
    }
    const float a = port->angle * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float hw = port->portW / 2.0f, hh = port->portH / 2.0f;
    const float dx = px - hw, dy = py - hh;
    *screenX = ViewPort_Round(port->portX + hw + c * dx + s * dy);
    *screenY = ViewPort_Round(port->portY + hh - s * dx + c * dy);
}

int32_t GR_Window_ViewMouseGetX(int32_t slot) {
    int32_t rx = 0, ry = 0;
    GR_Window_WindowToRoom(slot, Shell_State.input.game.mouseX, Shell_State.input.game.mouseY, &rx, &ry);
    return rx;
}

int32_t GR_Window_ViewMouseGetY(int32_t slot) {
    int32_t rx = 0, ry = 0;
    GR_Window_WindowToRoom(slot, Shell_State.input.game.mouseX, Shell_State.input.game.mouseY, &rx, &ry);
    return ry;
}

int32_t GR_Window_DeviceMouseX(int32_t device) {
    // Checked before the device is read; an unknown device reads as 0.
    if (device < 0 || device >= IO_DEVICE_COUNT) return 0;
    int32_t rx = 0, ry = 0;
    GR_Window_MouseToRoom(IO_GetDeviceX(device), IO_GetDeviceY(device), &rx, &ry);
    return rx;
}

int32_t GR_Window_DeviceMouseY(int32_t device) {
    if (device < 0 || device >= IO_DEVICE_COUNT) return 0;
    int32_t rx = 0, ry = 0;
    GR_Window_MouseToRoom(IO_GetDeviceX(device), IO_GetDeviceY(device), &rx, &ry);
    return ry;
}
