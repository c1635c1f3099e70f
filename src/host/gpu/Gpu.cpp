// The device factory and the format helpers both backends share.
#include "host/gpu/Gpu.h"

#include "host/gpu/GpuRecording.h"

// Selects a graphics backend and answers storage questions about pixel formats from fixed tables,
// with no shared state. Pitch and row count both ask the compression test first, so they agree on
// counting blocks or pixels. Pitch times rows therefore gives the bytes of a tightly packed
// surface.
IGpu* Gpu_Create(GpuBackend kind) {
    switch (kind) {
    case GPU_BACKEND_OPENGL:
        return Gpu_CreateOpenGL();
    case GPU_BACKEND_RECORDING:
        return Gpu_CreateRecording();
    }
    // Reached only by a value outside the enum; callers see the same null as for a backend that
    // cannot start.
    return nullptr;
}

uint32_t Gpu_FormatBitsPerPixel(GpuFormat format) {
    switch (format) {
    case GPU_FMT_A32B32G32R32F:
        return 128;
    case GPU_FMT_A16B16G16R16:
    case GPU_FMT_A16B16G16R16F:
    case GPU_FMT_G32R32F:
        return 64;
    case GPU_FMT_A8R8G8B8:
    case GPU_FMT_X8R8G8B8:
    case GPU_FMT_A2B10G10R10:
    case GPU_FMT_A8B8G8R8:
    case GPU_FMT_X8B8G8R8:
    case GPU_FMT_G16R16:
    case GPU_FMT_A2R10G10B10:
    case GPU_FMT_D32:
    case GPU_FMT_D24S8:
    case GPU_FMT_D24X8:
    case GPU_FMT_D24X4S4:
    case GPU_FMT_D32F_LOCKABLE:
    case GPU_FMT_D24FS8:
    case GPU_FMT_G16R16F:
    case GPU_FMT_R32F:
        return 32;
    case GPU_FMT_R8G8B8:
        return 24;
    case GPU_FMT_R5G6B5:
    case GPU_FMT_X1R5G5B5:
    case GPU_FMT_A1R5G5B5:
    case GPU_FMT_A4R4G4B4:
    case GPU_FMT_X4R4G4B4:
    case GPU_FMT_A8L8:
    case GPU_FMT_D16_LOCKABLE:
    case GPU_FMT_D15S1:
    case GPU_FMT_D16:
    case GPU_FMT_R16F:
        return 16;
    case GPU_FMT_R3G3B2:
    case GPU_FMT_A8:
    case GPU_FMT_L8:
    // A 16-byte block covers 16 pixels, hence 8 bits each; DXT1's 8-byte block gives 4.
    case GPU_FMT_DXT2:
    case GPU_FMT_DXT3:
    case GPU_FMT_DXT4:
    case GPU_FMT_DXT5:
        return 8;
    case GPU_FMT_DXT1:
        return 4;
    default:
        return 0;
    }
}

bool Gpu_FormatIsCompressed(GpuFormat format) {
    return format == GPU_FMT_DXT1 || format == GPU_FMT_DXT2 || format == GPU_FMT_DXT3 || format == GPU_FMT_DXT4 ||
           format == GPU_FMT_DXT5;
}

// A new depth format needs an entry here and in the bits-per-pixel switch.
bool Gpu_FormatIsDepth(GpuFormat format) {
    switch (format) {
    case GPU_FMT_D16_LOCKABLE:
    case GPU_FMT_D32:
    case GPU_FMT_D15S1:
    case GPU_FMT_D24S8:
    case GPU_FMT_D24X8:
    case GPU_FMT_D24X4S4:
    case GPU_FMT_D16:
    case GPU_FMT_D32F_LOCKABLE:
    case GPU_FMT_D24FS8:
        return true;
    default:
        return false;
    }
}

uint32_t Gpu_FormatPitch(GpuFormat format, uint32_t width) {
    if (Gpu_FormatIsCompressed(format)) {
        // A block row: 4 x 4 pixels in 8 (DXT1) or 16 bytes.
        uint32_t blocks = (width + 3) / 4;
        // DXT1 at width 5 gives (5 + 3) / 4 = 2 blocks, so 16 bytes.
        return blocks * (format == GPU_FMT_DXT1 ? 8u : 16u);
    }
    // DXT1 must not get here: 4 / 8 truncates to 0. Unknown formats do yield pitch 0.
    return width * (Gpu_FormatBitsPerPixel(format) / 8);
}

uint32_t Gpu_FormatRows(GpuFormat format, uint32_t height) {
    // Rounds up, so a compressed mip level of height 1 or 2 still has one block row.
    return Gpu_FormatIsCompressed(format) ? (height + 3) / 4 : height;
}
