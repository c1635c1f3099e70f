// Texture records and render targets over the device. Every record keeps a
// system-memory copy of its pixels; uploads go straight into a managed
// texture or through a short-lived staging texture into a default-pool one.
// Sizes from files and scripts are checked before anything is allocated or
// copied: the packed size holds 13 bits per side and the padded copy is
// never written past its rows.
#include "graphics/Graphics_Texture.h"
#include "graphics/Graphics_State.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Image_Decode.h"

#include <algorithm>
#include <cstring>


namespace {

GRRenderTargetStack& Targets() { return Graphics_State.renderTargets; }

void Release(IGpuUnknown* object) {
    if (object) object->Release();
}

// Each side is stored less one, so 1 to 8192 fits 13 bits and 1 to 64 levels fit 6. For 256 x 64
// with one level this gives 255 | 63 << 13 = 516351. Nothing is masked: a side of 0 or above 8192
// would spill into the neighbouring fields, so callers check the range first.
uint32_t PackSize(int32_t width, int32_t height, int32_t levels) {
    return uint32_t(width - 1) | (uint32_t(height - 1) << 13) | (uint32_t(levels - 1) << 26);
}

uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The record goes to the head of the list before it has any device object. A maker that fails
// after this point must therefore hand it to FreeTexture, which takes it out of the list again.
STexture* NewRecord(int32_t type, int32_t width, int32_t height, int32_t levels) {
    STexture* t = static_cast<STexture*>(MEM_ALLOC(sizeof(STexture), true));
    t->type = type;
    t->packedSize = PackSize(width, height, levels);
    t->next = Graphics_State.textures.list;
    Graphics_State.textures.list = t;
    return t;
}

void AllocSystemCopy(STexture* t) {
    // Four bytes a pixel whatever the format type, plus 16 spare bytes for the rounding below. A
    // block at 0x1008 puts the pixels at 0x1010 and uses 8 of the spare bytes. Only systemAlloc
    // may be given to MEM_FREE, since systemPixels can point inside the block.
    const size_t bytes = size_t(t->Width()) * size_t(t->Height()) * 4 + 16;
    t->systemAlloc = MEM_ALLOC(bytes, true);
    const uintptr_t p = reinterpret_cast<uintptr_t>(t->systemAlloc);
    t->systemPixels = reinterpret_cast<uint8_t*>((p + 15) & ~uintptr_t(15));
}

void Unlink(STexture* t) {
    // Walks the links rather than the records, so the head and an inner record are removed the
    // same way. A record that is not in the list changes nothing.
    for (STexture** link = &Graphics_State.textures.list; *link; link = &(*link)->next) {
        if (*link == t) {
            *link = t->next;
            return;
        }
    }
}

// Copies rows from the system copy into locked rows, never more than either
// side holds.
void CopyRows(const STexture* t, uint32_t rowBytes, uint32_t rows, const GpuLockedRect& locked) {
    const uint32_t sourcePitch = uint32_t(t->Width()) * 4;
    const uint32_t bytes = std::min(rowBytes, locked.pitch > 0 ? uint32_t(locked.pitch) : rowBytes);
    auto* out = static_cast<uint8_t*>(locked.bits);
    for (uint32_t r = 0; r < rows; r++)
        std::memcpy(out + size_t(r) * size_t(locked.pitch), t->systemPixels + size_t(r) * sourcePitch, bytes);
}

// Writes a texture through a system-memory one of the same size and format: lock, copy the rows,
// unlock, then let the device transfer it. Each step runs only if the one before succeeded, and
// the staging texture is released on either outcome once it exists.
bool UploadDefaultPool(STexture* t, GpuFormat format, uint32_t rowBytes, uint32_t rows) {
    IGpuDevice* device = Graphics_State.device.device;
    IGpuTexture* staging = nullptr;
    if (Gpu_Failed(device->CreateTexture(uint32_t(t->Width()), uint32_t(t->Height()), 1, 0, format,
                                         GPU_POOL_SYSTEMMEM, &staging)) ||
        !staging) {
        DebugConsole->Failure("Failed CreateTexture on SystemMem\n");
        return false;
    }
    GpuLockedRect locked{};
    bool ok = Gpu_Succeeded(staging->LockRect(0, &locked, nullptr, 0));
    if (ok) {
        CopyRows(t, rowBytes, rows, locked);
        ok = Gpu_Succeeded(staging->UnlockRect(0));
    }
    ok = ok && Gpu_Succeeded(t->texture->AddDirtyRect(nullptr));
    ok = ok && Gpu_Succeeded(device->UpdateTexture(staging, t->texture));
    staging->Release();
    return ok;
}

// Raw image pixels in the device's order: red and blue exchanged in 32-bit
// pixels, the four 4-bit fields reversed in 16-bit ones.
void ConvertRawPixels(uint8_t* p, uint64_t count, bool sixteenBit) {
    for (uint64_t i = 0; i < count; i++) {
        if (sixteenBit) {
            const uint16_t v = uint16_t(p[0] | (p[1] << 8));
            // Reverses the four hex digits: 0x1234 becomes 0x4000 | 0x300 | 0x20 | 0x1 = 0x4321.
            // The value is put together and taken apart low byte first, so neither the alignment
            // of p nor the byte order of the host matters.
            const uint16_t r = uint16_t(((v & 0xF) << 12) | ((v & 0xF0) << 4) | ((v >> 4) & 0xF0) | (v >> 12));
            p[0] = uint8_t(r);
            p[1] = uint8_t(r >> 8);
            p += 2;
        } else {
            // Bytes 1 and 3, green and alpha, stay where they are. The exchange is its own
            // inverse, so converting the same buffer twice would undo it.
            std::swap(p[0], p[2]);
            p += 4;
        }
    }
}

// The header is 16 bytes: a tag, then width, height and format as little-endian words, with the
// pixels right after it. Format 0 becomes type 6 with 32-bit pixels and format 1 becomes type 11
// with 16-bit pixels.
STexture* TextureFromRaw(const uint8_t* data, uint32_t size, STextureInfo* info) {
    if (size < 16) {
        DebugConsole->Failure("Raw image header is cut short\n");
        return nullptr;
    }
    const uint32_t width = ReadLE32(data + 4), height = ReadLE32(data + 8), format = ReadLE32(data + 12);
    if (format > 1) return nullptr;
    const bool sixteen = format == 1;
    const int32_t type = sixteen ? 11 : 6;
    const int32_t bits = sixteen ? 16 : 32;
    if (width < 1 || height < 1 || width > uint32_t(GR_TEXTURE_LIMIT) || height > uint32_t(GR_TEXTURE_LIMIT)) {
        DebugConsole->Failure("Raw image of %u x %u is beyond the texture limit\n", width, height);
        return nullptr;
    }
    const uint64_t count = uint64_t(width) * height;
    const uint64_t bytes = count * uint64_t(bits / 8);
    // Subtracting the header from size cannot wrap, because sizes under 16 were refused above. A 2
    // x 2 image of 32-bit pixels needs 16 bytes, so the whole block must have at least 32; extra
    // bytes at the end are ignored.
    if (bytes > uint64_t(size) - 16) {
        DebugConsole->Failure("Raw image of %u x %u holds fewer pixels than it names\n", width, height);
        return nullptr;
    }
    // Reports the image's own size, not the padded size of the record. It is written before the
    // texture is made, so it is filled even when creation then fails.
    if (info) *info = STextureInfo{int32_t(width), int32_t(height), bits, 0, type, -1, type};
    STexture* t = Graphics::CreateTexture(int32_t(width), int32_t(height), 1, false, type);
    if (!t) return nullptr;
    // Converted in a copy: the image bytes stay as the file has them, so the
    // same image made twice has the same colours.
    auto* pixels = static_cast<uint8_t*>(MEM_ALLOC(size_t(bytes), false));
    std::memcpy(pixels, data + 16, size_t(bytes));
    ConvertRawPixels(pixels, count, sixteen);
    Graphics::UploadPixels(t, 0, int32_t(width), int32_t(height), pixels);
    MEM_FREE(pixels);
    return t;
}

// Decodes a PNG or JPEG file into tracked ARGB pixels; null for any
// other kind of file or a damaged one.
uint32_t* DecodeImage(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height, GpuImageFileFormat* kind) {
    *width = *height = 0;
    // Only the first four of the eight PNG signature bytes are compared here. The size test comes
    // first so that the comparison never reads past a short block.
    if (size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0) {
        *kind = GPU_IFF_PNG;
        PNGDecoder png{};
        // A failed read leaves width and height at 0, although the kind has already been set.
        if (!ReadPNG(data, size, &png)) return nullptr;
        *width = png.width;
        *height = png.height;
        // The pixel block now belongs to the caller, who gives it back with MEM_FREE.
        return png.pixels;
    }
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        *kind = GPU_IFF_JPG;
        return JPEG_Decode(data, size, width, height);
    }
    return nullptr;
}

// The source rows lie tightly packed while the locked rows are pitch bytes apart, so the copy goes
// row by row. When the lock fails there is nothing to unlock and its result is passed on.
GpuResult FillTexture(IGpuTexture* texture, const uint32_t* pixels, int32_t width, int32_t height) {
    GpuLockedRect locked{};
    const GpuResult result = texture->LockRect(0, &locked, nullptr, 0);
    if (Gpu_Failed(result)) return result;
    for (int32_t r = 0; r < height; r++)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(r) * size_t(locked.pitch),
                    pixels + size_t(r) * size_t(width), size_t(width) * 4);
    return texture->UnlockRect(0);
}

}  // namespace

// ---- formats and sizes ------------------------------------------------------------------

uint32_t Graphics::FormatOfType(int32_t type) {
    // The index is the format type, so the order is fixed: other functions here use 6 for A8R8G8B8
    // and 11 for the 16-bit A4R4G4B4 as plain numbers.
    static constexpr uint32_t kFormats[12] = {
        GPU_FMT_DEFAULT, GPU_FMT_DXT1, GPU_FMT_DXT2, GPU_FMT_DXT3, GPU_FMT_DXT4,  GPU_FMT_DXT5,
        GPU_FMT_A8R8G8B8, GPU_FMT_D32, GPU_FMT_D24S8, GPU_FMT_R16F, GPU_FMT_R32F, GPU_FMT_A4R4G4B4,
    };
    if (type >= 0 && type < 12) return kFormats[type];
    // Anything outside 0 to 11 is taken to be a device format number already and passes through
    // unchanged.
    return uint32_t(type);
}

// Doubles from 64 until the request fits: 1 gives 64, 100 gives 128, and 0 or a negative request
// gives 64. Above 4096 the result is smaller than the request, so a caller that must hold every
// pixel has to refuse such sizes itself. That early return also keeps the doubling from
// overflowing.
int32_t Graphics::PaddedSize(int32_t request) {
    if (request > GR_TEXTURE_LIMIT) return GR_TEXTURE_LIMIT;
    int32_t size = 64;
    while (size < request) size *= 2;
    return size;
}

// ---- creation -----------------------------------------------------------------------------

STexture* Graphics::CreateTexture(int32_t width, int32_t height, int32_t levels, bool renderTarget, int32_t type,
                                  bool ownSurface) {
    if (width < 1 || height < 1) return nullptr;
    // Render targets are not padded, so their size goes into the packed fields as given and has to
    // fit 13 bits. Other textures pass through PaddedSize, which stops at 4096.
    if (renderTarget && (width > GR_TEXTURE_PACKED_LIMIT || height > GR_TEXTURE_PACKED_LIMIT)) {
        DebugConsole->Failure("Render target of %d x %d is larger than %d pixels a side\n", width, height,
                              GR_TEXTURE_PACKED_LIMIT);
        return nullptr;
    }
    // Six bits hold the level count less one. The count is kept in the record only; the device
    // textures below are made with a single level.
    levels = std::clamp(levels, 1, 64);
    const int32_t w = renderTarget ? width : Graphics::PaddedSize(width);
    const int32_t h = renderTarget ? height : Graphics::PaddedSize(height);
    STexture* t = NewRecord(type, w, h, levels);
    AllocSystemCopy(t);

    IGpuDevice* device = Graphics_State.device.device;
    const GpuFormat format = GpuFormat(Graphics::FormatOfType(type));
    // Starts as a failure so that a missing device takes the same way out as a refused call.
    GpuResult result = GPU_E_FAIL;
    if (device && renderTarget) {
        result = device->CreateTexture(uint32_t(w), uint32_t(h), 1, GPU_USAGE_RENDERTARGET, format, GPU_POOL_DEFAULT,
                                       &t->texture);
        // Single-sampled, the texture's level 0 is the render surface: no
        // copy into the texture before it is drawn, and none of the frame
        // waits for one.
        if (Gpu_Succeeded(result) && (ownSurface || Graphics_State.device.multisample != GPU_MULTISAMPLE_NONE))
            result = device->CreateRenderTarget(uint32_t(w), uint32_t(h), format, Graphics_State.device.multisample, 0, false,
                                                &t->renderSurface);
        // The depth surface takes the size and multisample setting used for the colour surface,
        // because the device needs the two to agree when they are bound together.
        if (Gpu_Succeeded(result))
            result = device->CreateDepthStencilSurface(uint32_t(w), uint32_t(h), Graphics_State.device.params.autoDepthStencilFormat,
                                                       Graphics_State.device.multisample, 0, true, &t->depthSurface);
    } else if (device) {
        result = device->CreateTexture(uint32_t(w), uint32_t(h), 1, 0, format, Graphics_State.device.pool, &t->texture);
    }
    // Reached by a missing device and by a failure in any of the device calls above. FreeTexture
    // copes with a half-made record because pointers not yet set are null and Release skips them.
    if (Gpu_Failed(result) || !t->texture) {
        DebugConsole->Failure("CreateTexture failed - %08x\n", uint32_t(result));
        // The half-made record is not left behind in the list.
        FreeTexture(t);
        return nullptr;
    }
    // Without a surface of its own the record holds level 0 of the texture. That is a separate
    // reference, which FreeTexture gives back besides the texture's own.
    if (!t->renderSurface) t->texture->GetSurfaceLevel(0, &t->renderSurface);
    // A render target is in the default pool whatever pool the device uses for other textures.
    // UploadPixels reads this flag to choose the staging path.
    t->flags = renderTarget || Graphics_State.device.pool == GPU_POOL_DEFAULT ? GR_TEXTURE_DEFAULT_POOL : GR_TEXTURE_MANAGED_POOL;
    return t;
}

STexture* Graphics::CreateTextureFromPixels(const uint32_t* pixels, int32_t width, int32_t height,
                                            STextureInfo* info) {
    if (!pixels || width < 1 || height < 1 || width > GR_TEXTURE_LIMIT || height > GR_TEXTURE_LIMIT) {
        DebugConsole->Failure("Texture of %d x %d pixels refused: the limit is %d a side\n", width, height,
                              GR_TEXTURE_LIMIT);
        return nullptr;
    }
    // Type 6, since the pixels come as 32-bit words. The record may be larger than the picture,
    // which then fills its top left corner.
    STexture* t = CreateTexture(width, height, 1, false, 6);
    if (!t) return nullptr;
    if (!UploadPixels(t, 0, width, height, pixels)) {
        FreeTexture(t);
        return nullptr;
    }
    // Gives the padded size of the record: a picture of 100 x 50 is reported as 128 x 64.
    if (info) *info = STextureInfo{t->Width(), t->Height(), 32, 0, 6, -1, 6};
    return t;
}

STexture* Graphics::CreateTextureFromImage(uint8_t* data, uint32_t size, STextureInfo* info, int32_t type) {
    if (!data || size == 0) return nullptr;
    // A raw image names its own format in its header, so the type argument has no effect on it.
    if (size >= 4 && std::memcmp(data, "RAW ", 4) == 0) return TextureFromRaw(data, size, info);

    // Zeroed because the decoder fills it only on success; after a failed decode the caller's info
    // then holds zeros beside the requested type.
    GpuImageInfo image{};
    IGpuTexture* texture = nullptr;
    const GpuFormat format = GpuFormat(Graphics::FormatOfType(type));
    if (Graphics_State.device.device &&
        Gpu_Failed(Gpu_CreateTextureFromImage(Graphics_State.device.device, data, size, GPU_DEFAULT, GPU_DEFAULT, GPU_DEFAULT, 0,
                                              format, Graphics_State.device.pool, GPU_DEFAULT, GPU_DEFAULT, 0, &image, &texture)))
        texture = nullptr;
    // The decoder makes a texture of the image's exact size, so the limit can only be checked once
    // it exists, and the texture must be released here when it is too large.
    if (texture && (image.width < 1 || image.height < 1 || image.width > uint32_t(GR_TEXTURE_LIMIT) ||
                    image.height > uint32_t(GR_TEXTURE_LIMIT))) {
        DebugConsole->Failure("Image of %u x %u is beyond the texture limit\n", image.width, image.height);
        texture->Release();
        texture = nullptr;
    }
    if (info)
        *info = STextureInfo{int32_t(image.width), int32_t(image.height), int32_t(image.depth),
                             int32_t(image.mipLevels), type, int32_t(image.resourceType),
                             int32_t(image.imageFileFormat)};
    // A failed decode still gives a record: it draws as untextured geometry.
    const int32_t w = texture ? int32_t(image.width) : 1, h = texture ? int32_t(image.height) : 1;
    const int32_t levels = texture ? std::clamp(int32_t(image.mipLevels), 1, 64) : 1;
    // The size is not padded here: the record has to match the device texture, which has the
    // image's own size. Without a texture it is a 1 x 1 record with null texture and surface, so
    // code that uses it must test for both.
    STexture* t = NewRecord(type, w, h, levels);
    AllocSystemCopy(t);
    t->texture = texture;
    if (texture) texture->GetSurfaceLevel(0, &t->renderSurface);
    t->flags = Graphics_State.device.pool == GPU_POOL_DEFAULT ? GR_TEXTURE_DEFAULT_POOL : GR_TEXTURE_MANAGED_POOL;
    return t;
}

bool Graphics::UploadPixels(STexture* t, int32_t level, int32_t width, int32_t height, const void* pixels) {
    if (!t || !t->texture || !pixels || !Graphics_State.device.device) return false;
    // A copy larger than the record would run past its system copy.
    if (width < 1 || height < 1 || width > t->Width() || height > t->Height() || level < 0 || level > 12)
        return false;
    const GpuFormat format = GpuFormat(Graphics::FormatOfType(t->type));
    // Block-compressed formats have no bytes-per-pixel rows, so the row arithmetic below would not
    // hold for them.
    if (Gpu_FormatIsCompressed(format)) return false;
    const uint32_t bpp = t->type == 11 ? 2 : 4;
    const size_t pitch = size_t(t->Width()) * bpp;
    const auto* in = static_cast<const uint8_t*>(pixels);
    for (int32_t r = 0; r < height; r++)
        std::memcpy(t->systemPixels + size_t(r) * pitch, in + size_t(r) * size_t(width) * bpp, size_t(width) * bpp);

    // The whole level is sent, not just the width x height given, so the rest carries what the
    // system copy held before. Each level halves both sides: a 256 x 64 record at level 2 has 16
    // rows of 64 pixels.
    const uint32_t rows = uint32_t(t->Height()) >> level;
    const uint32_t rowBytes = (uint32_t(t->Width()) >> level) * bpp;
    // A side shifted down to nothing has no such level: 64 >> 7 is 0.
    if (rows == 0 || rowBytes == 0) return false;
    // The record's flag is tested as well because render targets are in the default pool even when
    // the device's usual pool is another.
    if (Graphics_State.device.pool == GPU_POOL_DEFAULT || (t->flags & GR_TEXTURE_DEFAULT_POOL))
        return UploadDefaultPool(t, format, rowBytes, rows);
    GpuLockedRect locked{};
    if (Gpu_Failed(t->texture->LockRect(uint32_t(level), &locked, nullptr, 0))) return false;
    CopyRows(t, rowBytes, rows, locked);
    return Gpu_Succeeded(t->texture->UnlockRect(uint32_t(level)));
}

void Graphics::FreeTexture(STexture* t) {
    if (!t) return;
    // The batch must not keep pointing at a record whose memory is about to go.
    if (Graphics_State.textures.batch == t) Graphics_State.textures.batch = nullptr;
    Release(t->renderSurface);
    Release(t->depthSurface);
    Release(t->texture);
    MEM_FREE(t->systemAlloc);
    // Has to come before the memset, which wipes the next pointer that Unlink passes on to the
    // neighbour.
    Unlink(t);
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    MEM_FREE(t);
}

// ---- binding ------------------------------------------------------------------------------

void Graphics::BindTexture(int32_t stage, STexture* t, bool resolve) {
    IGpuDevice* device = Graphics_State.device.device;
    if (stage < 0 || stage > 8 || !device) return;
    // The copy must be made before the texture is sampled, or it would show its old content. With
    // resolve false the flag stays set, so a later binding still makes the copy.
    if (resolve && t && (t->flags & GR_TEXTURE_DIRTY_TARGET)) ResolveTarget(t);
    IGpuTexture* texture = t ? t->texture : nullptr;
    device->SetTexture(uint32_t(stage), texture);
    // Counts changes against one shared pointer for all stages. Binding A to stage 0 and B to
    // stage 1 in turn therefore counts every time, though neither stage changes its texture.
    if (texture != Graphics_State.textures.lastBound) {
        Graphics_State.textures.changes++;
        Graphics_State.textures.lastBound = texture;
    }
}

void Graphics::ResolveTarget(STexture* t) {
    if (!t) return;
    // Cleared before the checks, so a record lacking a texture or surface is not tried again at
    // every binding.
    t->flags &= ~GR_TEXTURE_DIRTY_TARGET;
    IGpuDevice* device = Graphics_State.device.device;
    if (!device || !t->texture || !t->renderSurface) return;
    IGpuSurface* level0 = nullptr;
    if (Gpu_Failed(t->texture->GetSurfaceLevel(0, &level0)) || !level0) return;
    // When the target draws straight into level 0 the two pointers are equal and there is nothing
    // to copy. A surface of its own, multisampled or not, is stretched over the whole level.
    if (level0 != t->renderSurface) device->StretchRect(t->renderSurface, nullptr, level0, nullptr, GPU_TEXF_LINEAR);
    level0->Release();
}

void Graphics::SetTextureBlendOps(bool on) {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device) return;
    if (on) {
        device->SetTextureStageState(0, GPU_TSS_COLOROP, GPU_TOP_MODULATE);
        device->SetTextureStageState(0, GPU_TSS_COLORARG1, GPU_TA_TEXTURE);
        device->SetTextureStageState(0, GPU_TSS_COLORARG2, GPU_TA_DIFFUSE);
        device->SetTextureStageState(0, GPU_TSS_ALPHAOP, GPU_TOP_MODULATE);
        device->SetTextureStageState(0, GPU_TSS_ALPHAARG1, GPU_TA_TEXTURE);
        device->SetTextureStageState(0, GPU_TSS_ALPHAARG2, GPU_TA_DIFFUSE);
    } else {
        // Selecting the first argument drops the product with the vertex colour. The arguments
        // themselves are left as last set, so the texture comes through alone if the first one is
        // still the texture.
        device->SetTextureStageState(0, GPU_TSS_COLOROP, GPU_TOP_SELECTARG1);
        device->SetTextureStageState(0, GPU_TSS_ALPHAOP, GPU_TOP_SELECTARG1);
    }
}

// ---- render targets -------------------------------------------------------------------------

bool Graphics::BindRenderTarget(int32_t slot, STexture* t) {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device || slot < 0 || slot >= Graphics_State.device.simultaneousTargets) return false;
    // Slot 0 always needs a surface; other slots unbind with none.
    if (!t && slot == 0) return false;
    // Batched geometry was meant for the target bound until now, so it is drawn before the switch.
    Graphics::Flush();
    if (Gpu_Failed(device->SetRenderTarget(uint32_t(slot), t ? t->renderSurface : nullptr))) return false;
    if (!t) return true;
    // Only slot 0 brings a depth surface along; binding another slot leaves the current one in
    // place.
    if (slot == 0) device->SetDepthStencilSurface(t->depthSurface);
    // Set on binding rather than on drawing, so the next BindTexture that resolves will refresh
    // the texture even if nothing was drawn.
    t->flags |= GR_TEXTURE_DIRTY_TARGET;
    return true;
}

bool Graphics::PushRenderTargets() {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device) return false;
    // Tested before any surface is fetched, so a refused push takes no references that would need
    // releasing.
    if (Targets().top >= GR_RENDER_TARGET_STACK) {
        DebugConsole->Failure("Render target stack is full: %d targets are already saved\n", GR_RENDER_TARGET_STACK);
        return false;
    }
    GRRenderTargetEntry& e = Targets().stack[Targets().top];
    for (int32_t slot = 0; slot < GR_MAX_RENDER_TARGETS; slot++) {
        e.targets[slot] = nullptr;
        // Slots the device does not have are saved as null, as are those it reports no target for.
        // Each surface obtained carries a reference that the matching pop or abandon returns.
        if (slot < Graphics_State.device.simultaneousTargets && Gpu_Failed(device->GetRenderTarget(uint32_t(slot), &e.targets[slot])))
            e.targets[slot] = nullptr;
    }
    if (Gpu_Failed(device->GetDepthStencilSurface(&e.depth))) e.depth = nullptr;
    Targets().top++;
    return true;
}

bool Graphics::PopRenderTargets() {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device || Targets().top == 0) return false;
    // What is batched belongs to the targets still bound, so it is drawn before they are replaced.
    Graphics::Flush();
    // The entry is given up whatever happens below. A false result therefore does not mean that
    // the pop can be repeated: the next call would take the entry beneath.
    Targets().top--;
    GRRenderTargetEntry& e = Targets().stack[Targets().top];
    bool ok = true;
    for (int32_t slot = 0; slot < GR_MAX_RENDER_TARGETS; slot++) {
        // After the first failure no further target is set, but the loop runs on so that every
        // saved reference is released.
        if (ok && slot < Graphics_State.device.simultaneousTargets &&
            Gpu_Failed(device->SetRenderTarget(uint32_t(slot), e.targets[slot])))
            ok = false;
        // The saved references go back even when restoring failed.
        Release(e.targets[slot]);
        e.targets[slot] = nullptr;
    }
    if (ok && Gpu_Failed(device->SetDepthStencilSurface(e.depth))) ok = false;
    Release(e.depth);
    e.depth = nullptr;
    return ok;
}

// Drops entries from the top until keep remain: with 5 saved and keep 2, entries 4, 3 and 2 are
// released. It makes no device calls of its own, so it also works when the device pointer is null.
void Graphics::AbandonRenderTargets(int32_t keep) {
    keep = std::clamp(keep, 0, GR_RENDER_TARGET_STACK);
    while (Targets().top > keep) {
        GRRenderTargetEntry& e = Targets().stack[--Targets().top];
        // Taken by reference so that the null written below reaches the entry and not a copy of
        // its pointer.
        for (IGpuSurface*& surface : e.targets) {
            Release(surface);
            surface = nullptr;
        }
        Release(e.depth);
        e.depth = nullptr;
    }
}

void Graphics::PopAllRenderTargets() {
    // Without a device PopRenderTargets returns before lowering the top, and the loop below would
    // never end. With one, each pop lowers it even when restoring fails.
    if (!Graphics_State.device.device) {
        AbandonRenderTargets(0);
        return;
    }
    while (Targets().top > 0) PopRenderTargets();
}

// A depth read before some pushes can be passed to AbandonRenderTargets as keep to drop just the
// entries added since.
int32_t Graphics::RenderTargetDepth() { return Targets().top; }

// ---- image files --------------------------------------------------------------------------

// The device interface's image-file texture maker, over this subsystem's
// PNG and JPEG decoders: the texture is A8R8G8B8 of the image's own size with one level;
// a default-pool texture is filled through a system-memory one.
GpuResult Gpu_CreateTextureFromImage(IGpuDevice* device, const void* data, uint32_t size, uint32_t width,
                                     uint32_t height, uint32_t mipLevels, uint32_t usage, GpuFormat format,
                                     GpuPool pool, uint32_t filter, uint32_t mipFilter, uint32_t colourKey,
                                     GpuImageInfo* info, IGpuTexture** texture) {
    (void)width, (void)height, (void)mipLevels, (void)format, (void)filter, (void)mipFilter;
    if (!texture) return GPU_E_INVALIDCALL;
    *texture = nullptr;
    if (!device || !data || size == 0) return GPU_E_INVALIDCALL;
    int32_t w = 0, h = 0;
    // A placeholder: DecodeImage sets the kind only when it recognises the file, and an
    // unrecognised one fails below before the kind is reported.
    GpuImageFileFormat kind = GPU_IFF_BMP;
    uint32_t* pixels = DecodeImage(static_cast<const uint8_t*>(data), size, &w, &h, &kind);
    if (!pixels || w < 1 || h < 1) {
        MEM_FREE(pixels);
        return GPU_E_FAIL;
    }
    if (colourKey != 0) {
        // All 32 bits must match, alpha included, and a matching pixel becomes transparent black.
        // A key of 0 means no key.
        for (size_t i = 0, n = size_t(w) * size_t(h); i < n; i++)
            if (pixels[i] == colourKey) pixels[i] = 0;
    }
    const bool staged = pool == GPU_POOL_DEFAULT;
    IGpuTexture* made = nullptr;
    // The caller's usage belongs to the final texture, so a staging texture is made without it.
    GpuResult result = device->CreateTexture(uint32_t(w), uint32_t(h), 1, staged ? 0 : usage, GPU_FMT_A8R8G8B8,
                                             staged ? GPU_POOL_SYSTEMMEM : pool, &made);
    if (Gpu_Succeeded(result)) result = FillTexture(made, pixels, w, h);
    MEM_FREE(pixels);
    if (Gpu_Succeeded(result) && staged) {
        IGpuTexture* target = nullptr;
        result = device->CreateTexture(uint32_t(w), uint32_t(h), 1, usage, GPU_FMT_A8R8G8B8, GPU_POOL_DEFAULT, &target);
        if (Gpu_Succeeded(result)) result = device->UpdateTexture(made, target);
        made->Release();
        // From here the target takes the place of the staging texture, so the shared failure path
        // below releases it when the update failed and skips it when it was never made.
        made = target;
    }
    if (Gpu_Failed(result)) {
        if (made) made->Release();
        return result;
    }
    if (info) *info = GpuImageInfo{uint32_t(w), uint32_t(h), 1, 1, GPU_FMT_A8R8G8B8, GPU_RTYPE_TEXTURE, kind};
    *texture = made;
    return GPU_OK;
}
