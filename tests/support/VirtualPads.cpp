// Virtual devices attached to SDL's joystick subsystem. Each change tells
// the pad backend that SDL's device state moved outside an event pump.
#include "support/VirtualPads.h"

#include "host/pad/HostPad.h"

#include <SDL.h>

#include <cstring>
#include <map>
#include <memory>

namespace {

// Makes virtual SDL joysticks that tests drive through integer handles. Attaching builds a record,
// hands SDL its address for the rumble callback, and files it under a new handle; the setters look
// the record up and write to its open joystick. SDL publishes those values at its next joystick
// update, not at once. Motor speeds travel the other way, from SDL into the record, where the test
// reads them.
struct Virtual {
    SDL_JoystickID id = -1;
    SDL_Joystick* joystick = nullptr;
    uint16_t low = 0, high = 0;
};

// Handles count up from 1 and are not reused after a detach, so an old handle finds nothing
// instead of a newer device.
struct Virtuals {
    std::map<int32_t, std::unique_ptr<Virtual>> devices;
    int32_t nextHandle = 1;
};

Virtuals& All() {
    static Virtuals all;
    return all;
}

// Zero tells SDL that the rumble request succeeded.
int RecordRumble(void* user, Uint16 low, Uint16 high) {
    auto* v = static_cast<Virtual*>(user);
    v->low = low;
    v->high = high;
    return 0;
}

int32_t Attach(SDL_JoystickType type, int32_t axes, int32_t buttons, int32_t hats) {
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return -1;
    auto v = std::make_unique<Virtual>();
    SDL_VirtualJoystickDesc desc;
    // Zeroing leaves the callbacks not set below null, which SDL takes as absent.
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(type);
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.name = type == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? "Virtual Pad" : "Virtual Joystick";
    // SDL keeps this raw pointer. Moving the unique_ptr into the map later leaves the record at
    // the same address.
    desc.userdata = v.get();
    desc.Rumble = RecordRumble;
    HostPad_EventsPumped(false);
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return -1;
    // The instance id is kept because a device index shifts when another device goes: of devices 0
    // and 1, detaching 0 turns 1 into 0.
    v->id = SDL_JoystickGetDeviceInstanceID(index);
    v->joystick = SDL_JoystickOpen(index);
    if (!v->joystick) return -1;
    const int32_t handle = All().nextHandle++;
    All().devices[handle] = std::move(v);
    return handle;
}

// The pointer is borrowed and lasts until VirtualPad_Detach erases the record.
Virtual* Find(int32_t handle) {
    auto it = All().devices.find(handle);
    return it == All().devices.end() ? nullptr : it->second.get();
}

}  // namespace

int32_t VirtualPad_AttachPad() {
    return Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
}

int32_t VirtualPad_AttachJoystick(int32_t axes, int32_t buttons, int32_t hats) {
    return Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, axes, buttons, hats);
}

bool VirtualPad_Detach(int32_t handle) {
    Virtual* v = Find(handle);
    if (!v) return false;
    SDL_JoystickClose(v->joystick);
    const int count = SDL_NumJoysticks();
    bool detached = false;
    // Looks up the current index by instance id, and stops at the first success, so the count
    // taken before the loop is not used after the list shrinks.
    for (int i = 0; i < count && !detached; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == v->id) detached = SDL_JoystickDetachVirtual(i) == 0;
    All().devices.erase(handle);
    SDL_JoystickUpdate();
    HostPad_EventsPumped(false);
    return detached;
}

void VirtualPad_SetButton(int32_t handle, int32_t button, bool down) {
    HostPad_EventsPumped(false);
    if (Virtual* v = Find(handle)) SDL_JoystickSetVirtualButton(v->joystick, button, down ? 1 : 0);
}

void VirtualPad_SetAxis(int32_t handle, int32_t axis, int16_t value) {
    HostPad_EventsPumped(false);
    if (Virtual* v = Find(handle)) SDL_JoystickSetVirtualAxis(v->joystick, axis, value);
}

void VirtualPad_SetHat(int32_t handle, int32_t hat, uint8_t value) {
    HostPad_EventsPumped(false);
    if (Virtual* v = Find(handle)) SDL_JoystickSetVirtualHat(v->joystick, hat, value);
}

// Both outputs are written in every case; zeros can mean an unknown handle or no rumble yet.
void VirtualPad_Rumble(int32_t handle, uint16_t* low, uint16_t* high) {
    Virtual* v = Find(handle);
    *low = v ? v->low : 0;
    *high = v ? v->high : 0;
}
