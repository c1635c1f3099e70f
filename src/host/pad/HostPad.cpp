// Pads and joysticks over SDL2's controller and joystick APIs, and the
// backend without devices.
#include "host/pad/HostPad.h"

#include "host/pad/HostPad_State.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

// Shared by everything below: backend is what callers are given, sdl is the one backend this code
// creates and deletes, and devicesCurrent tells whether a read may skip the device update.
RECORD_CONSTINIT HostPadRecord HostPad_State;

namespace {

// Refuses every read and leaves the output arguments untouched, so callers can use a backend
// without first asking whether there are devices.
class NoDevices final : public HostPadBackend {
public:
    bool Available() override { return false; }
    bool ReadPad(int32_t, HostPadState*) override { return false; }
    bool PadName(int32_t, char*, int32_t) override { return false; }
    void SetVibration(int32_t, uint16_t, uint16_t) override {}
    bool JoystickCaps(int32_t, HostJoystickCaps*) override { return false; }
    bool ReadJoystick(int32_t, HostJoystickState*) override { return false; }
};

void CopyName(const char* name, char* out, int32_t capacity) {
    // strncpy does not terminate a name that fills the space, hence the explicit last byte: a
    // capacity of 8 keeps 7 characters. A null name becomes an empty string.
    if (capacity <= 0) return;
    std::strncpy(out, name ? name : "", static_cast<size_t>(capacity) - 1);
    out[capacity - 1] = 0;
}

// Reads the devices unless the last pump did (HostPadRecord::devicesCurrent).
void ReadDevicesOnce() {
    // Both pad and joystick lookups come through here, so a run of reads costs one update until
    // HostPad_EventsPumped clears the flag.
    if (HostPad_State.devicesCurrent) return;
    SDL_GameControllerUpdate();
    HostPad_State.devicesCurrent = true;
}

// -32768 has no positive counterpart in 16 bits, so it becomes 32767 instead of wrapping back to
// itself.
int16_t Negate(int16_t v) { return v == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-v); }

// Scales 0..32767 to 0..255, rounding down: 16384 gives 127 and 32767 gives 255. Negative values
// count as released, and the product is taken in 32 bits, where it cannot overflow.
uint8_t Trigger(int16_t v) { return v <= 0 ? 0 : static_cast<uint8_t>(int32_t{v} * 255 / 32767); }

// SDL's hat bits to hundredths of a degree, clockwise from up.
uint32_t HatToPov(uint8_t hat) {
    // SDL's diagonals are two direction bits combined, so each has its own case. The centred hat,
    // and a combination such as up with down, fall to the default.
    switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return kHostJoystickPovCentred;
    }
}

// A pad slot keeps the controller it claimed until that one is detached, while a joystick follows
// whatever device stands at SDL index 0 or 1. Devices are opened at first use rather than at the
// start, and looked up again on each call, so plugging and unplugging need no event handling here.
class SdlDevices final : public HostPadBackend {
public:
    ~SdlDevices() override {
        for (Pad& pad : pads_)
            if (pad.controller) SDL_GameControllerClose(pad.controller);
        for (Stick& stick : sticks_)
            if (stick.joystick) SDL_JoystickClose(stick.joystick);
    }

    bool Available() override { return true; }

    bool ReadPad(int32_t slot, HostPadState* state) override {
        // Only this read may claim a controller for an empty slot. PadName and SetVibration pass
        // false, so they find nothing until a read has filled the slot.
        SDL_GameController* c = Controller(slot, true);
        if (!c) return false;
        HostPadState s;
        static constexpr struct {
            SDL_GameControllerButton button;
            uint16_t bit;
        } kButtons[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, HOST_PAD_DPAD_UP},
            {SDL_CONTROLLER_BUTTON_DPAD_DOWN, HOST_PAD_DPAD_DOWN},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, HOST_PAD_DPAD_LEFT},
            {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, HOST_PAD_DPAD_RIGHT},
            {SDL_CONTROLLER_BUTTON_START, HOST_PAD_START},
            {SDL_CONTROLLER_BUTTON_BACK, HOST_PAD_BACK},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, HOST_PAD_LEFT_STICK},
            {SDL_CONTROLLER_BUTTON_RIGHTSTICK, HOST_PAD_RIGHT_STICK},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, HOST_PAD_LEFT_SHOULDER},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, HOST_PAD_RIGHT_SHOULDER},
            {SDL_CONTROLLER_BUTTON_A, HOST_PAD_A},
            {SDL_CONTROLLER_BUTTON_B, HOST_PAD_B},
            {SDL_CONTROLLER_BUTTON_X, HOST_PAD_X},
            {SDL_CONTROLLER_BUTTON_Y, HOST_PAD_Y},
        };
        for (const auto& b : kButtons)
            if (SDL_GameControllerGetButton(c, b.button)) s.buttons |= b.bit;
        s.leftTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        s.rightTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        s.leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        // SDL's vertical axes grow downwards; negating them makes up positive.
        s.leftY = Negate(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        s.rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        s.rightY = Negate(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        *state = s;
        return true;
    }

    bool PadName(int32_t slot, char* out, int32_t capacity) override {
        SDL_GameController* c = Controller(slot, false);
        if (!c) return false;
        CopyName(SDL_GameControllerName(c), out, capacity);
        return true;
    }

    void SetVibration(int32_t slot, uint16_t low, uint16_t high) override {
        SDL_GameController* c = Controller(slot, false);
        if (!c) return;
        Pad& pad = pads_[slot];
        // SDL's rumble runs out by itself; a speed the game keeps is sent
        // again at each poll so that it lasts as long as the game wants it.
        if (low == 0 && high == 0 && pad.low == 0 && pad.high == 0) return;
        // Remembering the last speeds lets the first 0, 0 after a rumble through to stop the
        // motors, while the zeros polled after it return early above.
        pad.low = low;
        pad.high = high;
        SDL_GameControllerRumble(c, low, high, kRumbleMilliseconds);
    }

    bool JoystickCaps(int32_t joystick, HostJoystickCaps* caps) override {
        SDL_Joystick* j = Joystick(joystick);
        if (!j) return false;
        CopyName(SDL_JoystickName(j), caps->name, sizeof caps->name);
        // These are the device's own counts and can exceed what ReadJoystick reports, which stops
        // at HOST_JOY_AXES axes and 32 buttons.
        caps->axes = SDL_JoystickNumAxes(j);
        caps->buttons = SDL_JoystickNumButtons(j);
        caps->hasPov = SDL_JoystickNumHats(j) > 0;
        return true;
    }

    bool ReadJoystick(int32_t joystick, HostJoystickState* state) override {
        SDL_Joystick* j = Joystick(joystick);
        if (!j) return false;
        HostJoystickState s;
        const int32_t axes = SDL_JoystickNumAxes(j);
        // Shifts SDL's -32768..32767 to 0..65535, so an axis at rest (0) reads 32768. An axis the
        // device lacks reads 32767, about the middle, rather than 0, which would look like a full
        // push to one side.
        for (int32_t a = 0; a < HOST_JOY_AXES; ++a)
            s.axis[a] = a < axes ? static_cast<uint32_t>(int32_t{SDL_JoystickGetAxis(j, a)} + 32768) : 32767u;
        // Button b is bit b of a 32-bit mask; a shift by 32 or more would be undefined, so further
        // buttons are left out.
        const int32_t buttons = std::min(SDL_JoystickNumButtons(j), 32);
        for (int32_t b = 0; b < buttons; ++b)
            if (SDL_JoystickGetButton(j, b)) s.buttons |= 1u << b;
        // Only the first hat is read; without one, pov keeps the value it was initialised with.
        if (SDL_JoystickNumHats(j) > 0) s.pov = HatToPov(SDL_JoystickGetHat(j, 0));
        *state = s;
        return true;
    }

private:
    // A speed that is not sent again within this time stops by itself.
    static constexpr uint32_t kRumbleMilliseconds = 1000;

    // The id is SDL's instance id, -1 while the slot is empty. The speeds are the last ones sent,
    // and go back to 0 with the rest when the slot is let go, so a newly claimed controller starts
    // as one at rest.
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        uint16_t low = 0, high = 0;
    };
    struct Stick {
        SDL_Joystick* joystick = nullptr;
        SDL_JoystickID id = -1;
    };

    // Compares instance ids because a device index shifts when other devices come or go, while an
    // instance id stays with its device as long as it is connected.
    bool Claimed(SDL_JoystickID id) const {
        for (const Pad& pad : pads_)
            if (pad.controller && pad.id == id) return true;
        return false;
    }

    // The slot's controller; a lost one is let go, and an empty slot may
    // claim the first controller no other slot holds.
    SDL_GameController* Controller(int32_t slot, bool claim) {
        if (slot < 0 || slot >= kHostPadSlots) return nullptr;
        ReadDevicesOnce();
        Pad& pad = pads_[slot];
        // A detached controller's handle stays open until closed here. The emptied slot can then
        // claim another controller within the same call, if claim is set.
        if (pad.controller && !SDL_GameControllerGetAttached(pad.controller)) {
            SDL_GameControllerClose(pad.controller);
            pad = {};
        }
        if (!pad.controller && claim) {
            const int32_t count = SDL_NumJoysticks();
            for (int32_t i = 0; i < count; ++i) {
                // Skips joysticks for which SDL has no controller mapping, and controllers that
                // another slot already holds, so one device never drives two slots.
                if (!SDL_IsGameController(i) || Claimed(SDL_JoystickGetDeviceInstanceID(i))) continue;
                if (SDL_GameController* c = SDL_GameControllerOpen(i)) {
                    pad.controller = c;
                    pad.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
                    break;
                }
            }
        }
        return pad.controller;
    }

    // The joystick device at index 0 or 1, reopened when another device
    // took that place.
    SDL_Joystick* Joystick(int32_t index) {
        if (index < 0 || index > 1) return nullptr;
        ReadDevicesOnce();
        Stick& stick = sticks_[index];
        // The instance id now at this index, or -1 when there are too few devices.
        const SDL_JoystickID want = index < SDL_NumJoysticks() ? SDL_JoystickGetDeviceInstanceID(index) : -1;
        // When device 0 is unplugged, device 1 moves down to index 0. Its id then differs from the
        // stored one, so the old handle is closed and the new device opened below.
        if (stick.joystick && (!SDL_JoystickGetAttached(stick.joystick) || stick.id != want)) {
            SDL_JoystickClose(stick.joystick);
            stick = {};
        }
        // If the open fails, the stick stays empty and the next call tries again.
        if (!stick.joystick && want >= 0) {
            stick.joystick = SDL_JoystickOpen(index);
            if (stick.joystick) stick.id = want;
        }
        return stick.joystick;
    }

    Pad pads_[kHostPadSlots];
    Stick sticks_[2];
};

// Stateless: the answer before a start and where SDL's subsystems fail.
NoDevices g_noDevices;

HostPadRecord& State() { return HostPad_State; }

}  // namespace

// A caller's backend always replaces the current one. With null, SDL is started only if no backend
// is set, so repeated calls do nothing, even after a failed start, until HostPad_Shutdown clears
// the record.
void HostPad_Init(HostPadBackend* backend) {
    if (backend != nullptr) {
        // Must come before the assignment, since the shutdown resets the whole record, backend
        // included.
        HostPad_Shutdown();  // the caller's takes the place of whatever was started
        State().backend = backend;
        return;
    }
    if (State().backend != nullptr) return;
    // Without this hint SDL drops joystick input while the program's window lacks the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Each event pump reads the devices (which HostPad_EventsPumped counts on).
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "1");
    // Makes the first read after a start update the devices itself.
    State().devicesCurrent = false;
    // SDL's own mapping database comes with the library; the environment's
    // SDL_GAMECONTROLLERCONFIG adds to it.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) != 0) {
        State().backend = &g_noDevices;
        return;
    }
    // Kept apart from backend so that the shutdown deletes only what was created here; a caller's
    // backend stays the caller's to free.
    State().sdl = new SdlDevices;
    State().backend = State().sdl;
}

void HostPad_Shutdown() {
    // sdl is set only after SDL_InitSubSystem succeeded, so the quit matches an init. The delete
    // comes first because the destructor closes device handles, which needs the subsystems still
    // running.
    if (State().sdl != nullptr) {
        delete State().sdl;
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    }
    HostPad_State = HostPadRecord{};
}

// Never null, so it can be called before a start and after a shutdown.
HostPadBackend* HostPad_Backend() { return State().backend != nullptr ? State().backend : &g_noDevices; }

// Call after each event pump: true when the pump read the devices, false to have the next read
// update them. Without the call, the flag set by an earlier read would stay and later reads would
// skip the update.
void HostPad_EventsPumped(bool devicesRead) { State().devicesCurrent = devicesRead; }
