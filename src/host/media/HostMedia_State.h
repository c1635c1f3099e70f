// The media backend's state record: the open music files by alias, and the
// drive and observer chosen at start. HostMedia_Stop leaves it fresh.
#pragma once

#include "host/HostRecord.h"
#include "host/media/HostMedia.h"

#include <cstdint>
#include <string>
#include <vector>

struct HostMediaFile {
    std::string alias;
    uint32_t source = 0;  // a source and a buffer of the current sound device
    uint32_t buffer = 0;
    bool operator==(const HostMediaFile&) const = default;
};

struct HostMediaRecord {
    std::vector<HostMediaFile> files;
    CHostCdDrive* drive = nullptr;                    // null: the drive with no disc
    HostMediaObserver observer = nullptr;             // null: none
    bool operator==(const HostMediaRecord&) const = default;
};

extern HostMediaRecord HostMedia_State;  // the backend's one mutable record
