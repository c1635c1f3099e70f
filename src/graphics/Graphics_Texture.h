// Texture records: every device texture of the program (texture pages,
// script textures, surfaces, the screen) with its system-memory copy, made
// in one of twelve format types, filled from pixels or image files, bound to
// texture stages; and the render targets: a render-target texture draws into
// a surface of its own, copied into the texture only when the texture is
// next bound, and a stack saves and restores the device's bound targets.
#pragma once

#include "host/gpu/Gpu.h"

#include <cstdint>

enum : uint32_t {
    GR_TEXTURE_DIRTY_TARGET = 1,  // drawn into since the texture was last refreshed
    GR_TEXTURE_DEFAULT_POOL = 8,
    GR_TEXTURE_MANAGED_POOL = 16,
};

// The largest padded size; a pixel or image texture beyond it is refused.
constexpr int32_t GR_TEXTURE_LIMIT = 4096;
// The packed size has 13 bits per side.
constexpr int32_t GR_TEXTURE_PACKED_LIMIT = 8192;
constexpr int32_t GR_RENDER_TARGET_STACK = 8;
constexpr int32_t GR_MAX_RENDER_TARGETS = 4;

// The render targets pushed (Graphics_State.renderTargets), each entry
// holding a reference to its surfaces until it is popped.
struct GRRenderTargetEntry {
    IGpuSurface* targets[GR_MAX_RENDER_TARGETS];
    IGpuSurface* depth;
    bool operator==(const GRRenderTargetEntry&) const = default;
};
struct GRRenderTargetStack {
    GRRenderTargetEntry stack[GR_RENDER_TARGET_STACK]{};
    int32_t top = 0;
    bool operator==(const GRRenderTargetStack&) const = default;
};

struct STexture {
    int32_t type;         // format type 0..11, or a device format number
    uint32_t packedSize;  // bits 0..12 width - 1, 13..25 height - 1, 26..31 levels - 1
    uint32_t flags;
    IGpuTexture* texture;
    IGpuSurface* renderSurface;  // own surface of a render target, else level 0
    IGpuSurface* depthSurface;   // render targets only
    void* systemAlloc;
    uint8_t* systemPixels;  // systemAlloc rounded up to 16 bytes
    STexture* next;

    int32_t Width() const { return int32_t(packedSize & 0x1FFFu) + 1; }
    int32_t Height() const { return int32_t((packedSize >> 13) & 0x1FFFu) + 1; }
    int32_t Levels() const { return int32_t(packedSize >> 26) + 1; }
};

// Filled by the pixel and image constructors.
struct STextureInfo {
    int32_t width, height;
    int32_t bitsPerPixel;
    int32_t mipLevels;
    int32_t formatType;
    int32_t resourceType;
    int32_t fileFormat;
};

namespace Graphics {
// The device format asked for a format type.
uint32_t FormatOfType(int32_t type);
// The padded side for a request: a power of two from 64 to 4096.
int32_t PaddedSize(int32_t request);
// A render target draws straight into its texture unless the device
// multisamples; ownSurface gives it a render surface of its own whatever
// the sampling (the screen, which the device may keep in the window).
STexture* CreateTexture(int32_t width, int32_t height, int32_t levels, bool renderTarget, int32_t type,
                        bool ownSurface = false);
STexture* CreateTextureFromPixels(const uint32_t* pixels, int32_t width, int32_t height, STextureInfo* info);
STexture* CreateTextureFromImage(uint8_t* data, uint32_t size, STextureInfo* info, int32_t type);
bool UploadPixels(STexture* texture, int32_t level, int32_t width, int32_t height, const void* pixels);
void FreeTexture(STexture* texture);
// resolve false: a render target is bound as it stands, its resolve left
// owed to the next binding that samples it.
void BindTexture(int32_t stage, STexture* texture, bool resolve = true);
void ResolveTarget(STexture* texture);
void SetTextureBlendOps(bool on);
// False when the stack already holds its 8 entries (a console line says so).
bool PushRenderTargets();
bool PopRenderTargets();
void PopAllRenderTargets();
// Releases the saved references of every entry without restoring them.
void AbandonRenderTargets(int32_t keep);
int32_t RenderTargetDepth();
bool BindRenderTarget(int32_t slot, STexture* texture);
}  // namespace Graphics
