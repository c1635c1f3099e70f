// Surfaces over the texture table and the render-target stack. All surface
// targets in force share one stack entry: the first bind pushes the device's
// targets and saves the view, later binds only change slots, and the reset
// pops that one entry. So repeated binds never grow the stack, and a reset
// never pops an entry a surface bind did not push (the frame's own).
#include "graphics/Surface.h"
#include "graphics/Graphics_State.h"

#include "base/Bitmap.h"
#include "base/MemoryManager.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/Graphics_View.h"
#include "graphics/Image_PNG.h"
#include "script/Code_Error.h"

#include <algorithm>
#include <cstring>


namespace {

// A slot whose surface draw_texture_flush forgot while it was bound: the
// target stays in force, but no surface id names it any more.
constexpr int32_t kForgotten = -2;
constexpr float kDegreesToRadians = 0.0174532924f;

GRSurfaceTargets& Targets() { return Graphics_State.surfaceTargets; }

SSurface* Find(int32_t id) {
    if (id < 0 || id >= Graphics_State.surfaces.count) return nullptr;
    SSurface* s = &Graphics_State.surfaces.list[id];
    return s->inUse ? s : nullptr;
}

STexture* RecordOf(int32_t id) {
    const SSurface* s = Find(id);
    return s ? GR_Texture_GetRecord(s->texture) : nullptr;
}

void ForgetTargets() {
    Targets().pushed = false;
    Targets().depth = 0;
    for (int32_t slot = 0; slot < GR_SURFACE_SLOTS; slot++) {
        Targets().bound[slot] = -1;
        Targets().renderSurfaces[slot] = nullptr;
    }
}

bool DeviceStillBinds(IGpuDevice* device) {
    for (int32_t slot = 0; slot < GR_SURFACE_SLOTS; slot++) {
        if (Targets().bound[slot] == -1) continue;
        IGpuSurface* current = nullptr;
        if (Gpu_Failed(device->GetRenderTarget(uint32_t(slot), &current))) return false;
        const bool same = current == Targets().renderSurfaces[slot];
        if (current) current->Release();
        if (!same) return false;
    }
    return true;
}

// Whether the entry a surface bind pushed is still in force; when something
// else has removed it (the frame end), the bookkeeping is dropped without
// touching the stack.
bool TargetsInForce() {
    if (!Targets().pushed) return false;
    IGpuDevice* device = Graphics_State.device.device;
    if (device && Graphics::RenderTargetDepth() >= Targets().depth && DeviceStillBinds(device)) return true;
    ForgetTargets();
    return false;
}

bool BoundAnywhere(int32_t id) {
    for (int32_t b : Targets().bound)
        if (b == id) return true;
    return false;
}

void SaveView() {
    Targets().viewX = Graphics_State.view.viewX;
    Targets().viewY = Graphics_State.view.viewY;
    Targets().viewW = Graphics_State.view.viewW;
    Targets().viewH = Graphics_State.view.viewH;
    Targets().viewAngle = Graphics_State.view.viewAngle;
    // The device's viewport, not only what went through GR_D3D_SetViewPort:
    // the device start sets the first one directly.
    Targets().port = Graphics_State.device.viewport;
}

void RestoreView() {
    const GpuViewport& p = Targets().port;
    GR_D3D_SetViewPort(int32_t(p.x), int32_t(p.y), int32_t(p.width), int32_t(p.height));
    GR_D3D_SetViewProjection(Targets().viewX, Targets().viewY, Targets().viewW, Targets().viewH,
                             Targets().viewAngle);
}

// The rectangle cut to the surface; false when nothing is left of it.
bool ClipToSurface(const SSurface& s, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    const int64_t left = std::max<int64_t>(*x, 0), top = std::max<int64_t>(*y, 0);
    const int64_t right = std::min<int64_t>(int64_t(*x) + *w, s.width);
    const int64_t bottom = std::min<int64_t>(int64_t(*y) + *h, s.height);
    if (right <= left || bottom <= top) return false;
    *x = int32_t(left);
    *y = int32_t(top);
    *w = int32_t(right - left);
    *h = int32_t(bottom - top);
    return true;
}

}  // namespace

// ---- the table ---------------------------------------------------------------------

int32_t GR_Surface_Create(int32_t width, int32_t height) {
    int32_t id = 0;
    while (id < Graphics_State.surfaces.count && Graphics_State.surfaces.list[id].inUse) id++;
    if (id == Graphics_State.surfaces.count) {
        MEM_SETLENGTH(&Graphics_State.surfaces.list, sizeof(SSurface) * size_t(Graphics_State.surfaces.count + 1));
        Graphics_State.surfaces.list[id] = SSurface{-1, 0, 0, 0};
        Graphics_State.surfaces.count++;
    }
    const int32_t texture = GR_Texture_CreateEmpty(width, height, true);
    if (texture < 0) return -1;
    Graphics_State.surfaces.list[id] = SSurface{texture, width, height, 1};
    return id;
}

bool GR_Surface_Exists(int32_t id) { return Find(id) != nullptr; }

bool GR_Surface_Require(int32_t id) {
    if (Find(id)) return true;
    Code_Error_Report("Trying to use non-existing surface.", false);
    return false;
}

int32_t GR_Surface_GetWidth(int32_t id) {
    const SSurface* s = Find(id);
    return s ? s->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id) {
    const SSurface* s = Find(id);
    return s ? s->height : -1;
}

int32_t GR_Surface_GetTexture(int32_t id) {
    const SSurface* s = Find(id);
    return s ? s->texture : -1;
}

STexture* GR_Surface_GetRecord(int32_t id) { return RecordOf(id); }

void GR_Surface_Free(int32_t id) {
    SSurface* s = Find(id);
    if (!s) return;
    Graphics::Flush();
    if (TargetsInForce() && BoundAnywhere(id)) GR_Surface_ResetTarget();
    GR_Texture_Free(s->texture);
    *s = SSurface{-1, 0, 0, 0};
}

void GR_Surface_FreeAll() {
    for (int32_t id = 0; id < Graphics_State.surfaces.count; id++) GR_Surface_Free(id);
}

void GR_Surface_ForgetAll() {
    for (int32_t id = 0; id < Graphics_State.surfaces.count; id++) Graphics_State.surfaces.list[id] = SSurface{-1, 0, 0, 0};
    for (int32_t& b : Targets().bound)
        if (b >= 0) b = kForgotten;
}

void GR_Surface_Shutdown() {
    GR_Surface_FreeAll();
    ForgetTargets();
    MEM_FREE(Graphics_State.surfaces.list);
    Graphics_State.surfaces.list = nullptr;
    Graphics_State.surfaces.count = 0;
}

// ---- targets -----------------------------------------------------------------------

bool GR_Surface_SetTarget(int32_t id) { return GR_Surface_SetTargetExt(0, id); }

bool GR_Surface_SetTargetExt(int32_t slot, int32_t id) {
    if (slot < 0 || slot >= GR_SURFACE_SLOTS || !Graphics_State.device.device) return false;
    Graphics::Flush();
    const SSurface* s = Find(id);
    if (!s) return false;
    TargetsInForce();
    if (Targets().bound[slot] == id) return true;
    STexture* texture = GR_Texture_GetRecord(s->texture);
    if (!texture) return false;
    // Slot-0 targets do not nest: the new one replaces the old.
    if (slot == 0 && Targets().bound[0] != -1 && !GR_Surface_ResetTarget()) return false;
    const bool opening = !Targets().pushed;
    if (opening) {
        SaveView();
        if (!Graphics::PushRenderTargets()) return false;
        Targets().pushed = true;
        Targets().depth = Graphics::RenderTargetDepth();
    }
    if (!Graphics::BindRenderTarget(slot, texture)) {
        // An entry pushed for nothing would never be popped.
        if (opening) {
            Graphics::PopRenderTargets();
            ForgetTargets();
        }
        return false;
    }
    Targets().bound[slot] = id;
    Targets().renderSurfaces[slot] = texture->renderSurface;
    if (slot == 0) {
        // Bound first: the projection's half pixel is the surface's.
        Targets().width = s->width;
        Targets().height = s->height;
        GR_D3D_SetViewProjection(0.0f, 0.0f, float(s->width), float(s->height), 0.0f);
        GR_D3D_SetViewPort(0, 0, s->width, s->height);
    }
    Graphics_State.projectionOverride = true;
    return true;
}

bool GR_Surface_TargetSize(int32_t* width, int32_t* height) {
    if (Targets().bound[0] == -1 || !TargetsInForce()) return false;
    *width = Targets().width;
    *height = Targets().height;
    return true;
}

bool GR_Surface_ResetTarget() {
    if (!Graphics_State.device.device) return false;
    Graphics::Flush();
    if (!TargetsInForce()) return false;
    // The entry is gone whether or not every target could be set back, so
    // the view goes back either way.
    const bool popped = Graphics::PopRenderTargets();
    ForgetTargets();
    RestoreView();
    Graphics_State.projectionOverride = false;
    return popped;
}

// ---- drawing -----------------------------------------------------------------------

bool GR_Surface_Draw(int32_t id, float x, float y) {
    const SSurface* s = Find(id);
    return s && GR_Texture_Draw(s->texture, x, y);
}

bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, int32_t colour,
                        float alpha) {
    const SSurface* s = Find(id);
    return s && GR_Texture_DrawExt(s->texture, 0.0f, 0.0f, x, y, xscale, yscale, angle * kDegreesToRadians, colour,
                                   alpha);
}

bool GR_Surface_DrawStretchedExt(int32_t id, float x, float y, float width, float height, int32_t colour,
                                 float alpha) {
    const SSurface* s = Find(id);
    if (!s || !(width > 0.0f) || !(height > 0.0f) || s->width <= 0 || s->height <= 0) return false;
    return GR_Texture_DrawExt(s->texture, 0.0f, 0.0f, x, y, width / float(s->width), height / float(s->height), 0.0f,
                              colour, alpha);
}

bool GR_Surface_DrawPartExt(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, int32_t colour, float alpha) {
    const SSurface* s = Find(id);
    return s && GR_Texture_DrawPart(s->texture, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
}

bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                            float alpha) {
    const SSurface* s = Find(id);
    return s && GR_Texture_DrawGeneral(s->texture, left, top, width, height, x, y, xscale, yscale,
                                       angle * kDegreesToRadians, c1, c2, c3, c4, alpha);
}

bool GR_Surface_DrawTiledExt(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                             float areaX, float areaY, float areaWidth, float areaHeight, int32_t colour,
                             float alpha) {
    const SSurface* s = Find(id);
    return s && GR_Texture_DrawTiled(s->texture, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled, areaX, areaY,
                                     areaWidth, areaHeight, colour, alpha);
}

// ---- read-back, copies and saving --------------------------------------------------

namespace {

// w x h ARGB words of the rectangle cut to the surface (MEM_FREE); null when
// nothing is left of it or the read fails. The cut keeps a huge rectangle
// from becoming a huge read.
uint32_t* ReadSurface(int32_t id, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    const SSurface* s = Find(id);
    STexture* texture = s ? GR_Texture_GetRecord(s->texture) : nullptr;
    if (!Graphics_State.device.device || !texture || !ClipToSurface(*s, x, y, w, h)) return nullptr;
    return Graphics::ReadTexture(texture, *x, *y, *w, *h);
}

}  // namespace

TBitmap* GR_Surface_ToBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
    uint32_t* pixels = ReadSurface(id, &x, &y, &width, &height);
    return pixels ? GR_PixelsToBitmap(pixels, width, height) : nullptr;
}

int32_t GR_Surface_GetPixel(int32_t id, int32_t x, int32_t y) {
    // A point outside must read 0, not the nearest edge pixel.
    const SSurface* s = Find(id);
    if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0;
    int32_t w = 1, h = 1;
    uint32_t* pixel = ReadSurface(id, &x, &y, &w, &h);
    if (!pixel) return 0;
    const uint32_t c = *pixel;
    MEM_FREE(pixel);
    return int32_t(((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu));
}

bool GR_Surface_Copy(int32_t destination, int32_t x, int32_t y, int32_t source) {
    const SSurface* s = Find(source);
    return s && GR_Surface_CopyPart(destination, x, y, source, 0, 0, s->width, s->height);
}

bool GR_Surface_CopyPart(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t sx, int32_t sy,
                         int32_t width, int32_t height) {
    STexture* to = RecordOf(destination);
    STexture* from = RecordOf(source);
    // A copy within one surface is refused as the device model refuses it:
    // overlapping rectangles would have no defined result.
    if (!to || !from || to == from) return false;
    return Graphics::CopyTexture(to, x, y, from, sx, sy, width, height);
}

bool GR_Surface_Save(int32_t id, const char* fileName) {
    const SSurface* s = Find(id);
    return GR_Surface_SavePart(id, fileName, 0, 0, s ? s->width : 0, s ? s->height : 0);
}

bool GR_Surface_SavePart(int32_t id, const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!fileName || !*fileName) {
        Code_Error_Report("Trying to save surface to empty image file name.", false);
        return false;
    }
    uint32_t* pixels = ReadSurface(id, &x, &y, &width, &height);
    if (!pixels) return false;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(pixels);
    Image_SwapRedBlue(bytes, width, height);
    const bool written = write_png_file(fileName, bytes, width, height);
    MEM_FREE(pixels);
    return written;
}
