// The audio backend's state record: the current device, owned. Without one
// the next use makes a null device; HostAudio_Close frees it and leaves the
// record fresh.
#pragma once

#include "host/HostRecord.h"

class CHostAudio;

struct HostAudioRecord {
    CHostAudio* device = nullptr;  // owned: the open device, or the null one in use
    bool operator==(const HostAudioRecord&) const = default;
};

extern HostAudioRecord HostAudio_State;  // the backend's one mutable record
