// The recording backend's state record: the log, the configuration, the
// failure script, the objects alive and the device made last. Main thread
// only. GpuRecording_Reset empties the log and the script and restores the
// configuration; the counts of objects and the device go back to fresh as
// the objects are released.
#pragma once

#include "host/HostRecord.h"
#include "host/gpu/GpuRecording.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct GpuRecordingFailure {
    GpuResult result = GPU_OK;
    uint32_t times = 0;  // calls still to fail
    bool operator==(const GpuRecordingFailure&) const = default;
};

struct GpuRecordingRecord {
    CGpuRecordLog log;
    GpuRecordingConfig config;
    size_t dropped = 0;           // records not kept: the log was at its limit
    uint32_t live = 0;            // recording objects alive
    uint32_t defaultPoolLive = 0; // default-pool resources alive (GpuRec_DefaultPoolLive)
    std::array<GpuRecordingFailure, GPU_CALL_COUNT> failures{};
    IGpuRecordingDevice* device = nullptr;  // the device made last, while it lives
    bool operator==(const GpuRecordingRecord&) const = default;
};

extern GpuRecordingRecord GpuRecording_State;  // the backend's one mutable record
