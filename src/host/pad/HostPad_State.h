// The pad backend's state record: the backend chosen at start, SDL's when
// it owns it, and whether SDL's device state is as new as the last pump.
// HostPad_Shutdown leaves it fresh.
#pragma once

#include "host/HostRecord.h"
#include "host/pad/HostPad.h"

struct HostPadRecord {
    HostPadBackend* backend = nullptr;  // null: not started (the one without devices answers)
    HostPadBackend* sdl = nullptr;      // owned: SDL's backend while its subsystems are up
    // Whether SDL's device state is as new as the last event pump, which reads
    // every open device and looks for new ones (two polls of the system's
    // device monitors each time). Reads between pumps take that state as it
    // is, so a frame costs one device read, not one per pad or joystick.
    bool devicesCurrent = false;
    bool operator==(const HostPadRecord&) const = default;
};

extern HostPadRecord HostPad_State;  // the backend's one mutable record
