// Hints a device may take: calls that change no result the caller can rely
// on, only what the device has to keep. A device that does not know one
// ignores it (the OpenGL device takes them).
#pragma once

#include "host/gpu/Gpu.h"

// The caller overwrites the whole back buffer before it next shows or reads
// it, so until then its pixels need not be kept.
void Gpu_DiscardBackBuffer(IGpuDevice* device);
