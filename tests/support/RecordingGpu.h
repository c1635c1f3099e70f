// What tests read of the recording GPU backend and the failures they script
// into it: its record (host/gpu/GpuRecording_State.h) and the memory of its
// surfaces. The backend itself only records; reading it back is the tests'.
#pragma once

#include "host/gpu/GpuRecording_Internal.h"
#include "host/gpu/GpuRecording_State.h"

#include <cstdint>

// Every call the backend logged since its last reset.
inline CGpuRecordLog& RecordingGpu_Log() { return GpuRecording_State.log; }

// The next times calls of that kind fail with result (and make nothing).
inline void RecordingGpu_FailNext(GpuCall call, GpuResult result, uint32_t times = 1) {
    if (call >= 0 && call < GPU_CALL_COUNT) GpuRecording_State.failures[call] = {result, times};
}

// The recording device made last, or null once that one is gone.
inline IGpuRecordingDevice* RecordingGpu_Device() { return GpuRecording_State.device; }

// The recording device behind an interface pointer, or null.
inline IGpuRecordingDevice* RecordingGpu_AsRecording(IGpuDevice* device) {
    return dynamic_cast<IGpuRecordingDevice*>(device);
}

// Recording objects alive (devices, resources, shaders, GPU objects).
inline uint32_t RecordingGpu_LiveObjects() { return GpuRecording_State.live; }

// A pixel of any recording surface as ARGB, whatever its lockability and
// without a log record; 0 outside it or for a format without colour.
inline uint32_t RecordingGpu_ReadPixel(IGpuSurface* surface, uint32_t x, uint32_t y) {
    CGpuRecSurface* s = GpuRec_Surface(surface);
    if (!s || x >= s->Desc().width || y >= s->Desc().height || Gpu_FormatIsCompressed(s->Desc().format)) return 0;
    return GpuRec_UnpackPixel(s->Desc().format, s->Pixel(x, y));
}

// Writes a pixel (ARGB converted to the surface's format); false outside.
inline bool RecordingGpu_WritePixel(IGpuSurface* surface, uint32_t x, uint32_t y, uint32_t argb) {
    CGpuRecSurface* s = GpuRec_Surface(surface);
    if (!s || x >= s->Desc().width || y >= s->Desc().height || Gpu_FormatIsCompressed(s->Desc().format)) return false;
    return GpuRec_PackPixel(s->Desc().format, argb, s->Pixel(x, y));
}
