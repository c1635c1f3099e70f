// Transforms, the 2D view set-up, the viewport and the drawing-area size,
// clearing, read-back through lockable copies, copies between render
// targets, the direct quad and the lights. The projection carries a half-pixel shift so that texel and
// pixel centres meet in an unscaled view; once a view is scaled the shift
// would blur every edge, so it fades out (with the draw offset) by 1 %.
#include "graphics/Graphics_View.h"
#include "graphics/Graphics_State.h"

#include "base/Bitmap.h"
#include "base/MemoryManager.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/Surface.h"
#include "host/window/HostWindow.h"
#include "shell/Graphics_Window.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>


namespace {

void ToGpu(const Matrix44& m, GpuMatrix* out) { std::memcpy(out, m.m, sizeof *out); }

// A script colour 0x??BBGGRR as device ARGB, its top byte kept as alpha.
uint32_t BgrToArgb(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu); }

// The shift that puts pixel centres where the device samples for one axis:
// 1 for an unscaled view, down to 0 once view and port differ by 1 %.
float CentreShift(int32_t view, int32_t port) {
    const int32_t small = std::min(view, port), large = std::max(view, port);
    // A side of no size has no scale to measure: it counts as unscaled.
    if (small <= 0) return 1.0f;
    const float k = float(large) / float(small);
    return std::max(0.0f, (0.01f - (k - 1.0f)) / 0.01f);
}

// The half-pixel shift of a projection, and the draw offset that goes with
// it: half a pixel of the surface drawn into, else of the room's drawing.
void ShiftProjection(Matrix44* projection) {
    int32_t width = 640, height = 480;
    float dx = 1.0f, dy = 1.0f;
    GRViewBasis basis{};
    if (GR_Surface_TargetSize(&width, &height)) {
        // A surface is drawn at its own size: unscaled.
    } else if (Graphics_State.hooks.viewBasis(&basis)) {
        width = basis.width;
        height = basis.height;
        if (basis.fromView) {
            dx = CentreShift(basis.viewW, basis.width);
            dy = CentreShift(basis.viewH, basis.height);
        }
    }
    Graphics_State.view.drawOffsetX = dx;
    Graphics_State.view.drawOffsetY = dy;
    // An axis of no pixels has no half pixel to shift by.
    if (width != 0) projection->m[12] -= dx / float(width);
    if (height != 0) projection->m[13] += dy / float(height);
}

Matrix44* Slot(int32_t which) {
    switch (which) {
    case GR_MATRIX_VIEW: return &Graphics_State.view.view;
    case GR_MATRIX_PROJECTION: return &Graphics_State.view.projection;
    case GR_MATRIX_WORLD: return &Graphics_State.view.world;
    default: return nullptr;
    }
}

GpuTransformState TransformOf(int32_t which) {
    if (which == GR_MATRIX_VIEW) return GPU_TS_VIEW;
    if (which == GR_MATRIX_PROJECTION) return GPU_TS_PROJECTION;
    return GPU_TS_WORLD;
}

// The matrices of a side of no size would divide by zero: the region is
// built one unit wide instead (its viewport shows nothing anyway).
float MatrixSide(float side) { return side == 0.0f ? 1.0f : side; }

}  // namespace

void GR_View_SetWorldIdentity() {
    Matrix44 identity;
    Matrix44_Identity(&identity);
    Graphics::WriteMatrix(GR_MATRIX_WORLD, &identity);
}

// ---- matrices -----------------------------------------------------------------------

void Graphics::ReadMatrix(int32_t which, Matrix44* out) {
    const Matrix44* slot = Slot(which);
    if (slot && out) *out = *slot;
}

void Graphics::WriteMatrix(int32_t which, const Matrix44* matrix) {
    IGpuDevice* device = Graphics_State.device.device;
    Matrix44* slot = Slot(which);
    if (!device || !slot || !matrix) return;
    Flush();
    *slot = *matrix;
    if (which == GR_MATRIX_PROJECTION) ShiftProjection(slot);
    Matrix44_Multiply(&Graphics_State.view.worldView, &Graphics_State.view.world, &Graphics_State.view.view);
    Matrix44_Multiply(&Graphics_State.view.worldViewProjection, &Graphics_State.view.worldView, &Graphics_State.view.projection);
    GpuMatrix m;
    ToGpu(*slot, &m);
    device->SetTransform(TransformOf(which), &m);
    if (which == GR_MATRIX_PROJECTION) GR_D3D_ApplyFogRange();
}

// ---- the 2D view ----------------------------------------------------------------------

void GR_D3D_SetViewProjection(float x, float y, float w, float h, float angle) {
    Graphics_State.view.viewX = x;
    Graphics_State.view.viewY = y;
    Graphics_State.view.viewW = w;
    Graphics_State.view.viewH = h;
    Graphics_State.view.viewAngle = angle;
    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    const float a = angle * 0.017453292f;
    const Vector3 up = {std::sin(-a), std::cos(-a), 0.0f};
    const Vector3 target = {cx, cy, 0.0f};
    const float mw = MatrixSide(w), mh = MatrixSide(h);
    Matrix44 view, projection;
    const bool perspective = Graphics_State.projection.mode3D && Graphics_State.projection.perspective;
    const Vector3 eye = {cx, cy, perspective ? -mw : -16000.0f};
    Matrix44_LookAt(&view, &eye, &target, &up);
    if (perspective) Matrix44_Perspective(&projection, 1.0f, mh / mw, 1.0f, 32000.0f);
    else Matrix44_Ortho(&projection, mw, -mh, 1.0f, 32000.0f);
    Graphics_State.projection.fogNear = 1.0f;
    Graphics_State.projection.fogFar = 32000.0f;
    Graphics_State.projection.orthographic = !perspective;
    Graphics::WriteMatrix(GR_MATRIX_VIEW, &view);
    Graphics::WriteMatrix(GR_MATRIX_PROJECTION, &projection);
}

void GR_D3D_SetViewPort(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!Graphics_State.device.device) return;
    Graphics_State.view.portX = x;
    Graphics_State.view.portY = y;
    Graphics_State.view.portW = w;
    Graphics_State.view.portH = h;
    Graphics::SetViewPort(x, y, w, h);
}

void GR_D3D_GetRoomDrawingSize(int32_t* w, int32_t* h) {
    if (w) *w = Graphics_State.device.roomWidth;
    if (h) *h = Graphics_State.device.roomHeight;
}

void GR_D3D_SetScreenSize(int32_t w, int32_t h) {
    int32_t sw = 0, sh = 0;
    HostWindow_GetScreenSize(&sw, &sh);
    w = std::min(w, sw);
    h = std::min(h, sh);
    if (w == Graphics_State.device.drawWidth && h == Graphics_State.device.drawHeight) return;
    Graphics_State.device.drawWidth = w;
    Graphics_State.device.drawHeight = h;
    if (Graphics_State.device.device) GR_D3D_SetViewPort(0, 0, w, h);
    GR_D3D_SetViewProjection(0.0f, 0.0f, float(w), float(h), 0.0f);
}

// ---- clearing -------------------------------------------------------------------------

void Graphics::Clear(uint32_t colour, uint32_t flags) {
    IGpuDevice* device = Graphics_State.device.device;
    flags &= GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL;
    if (!device || flags == 0) return;
    // What the batch still holds was drawn before the clear.
    Flush();
    device->Clear(0, nullptr, flags, BgrToArgb(colour), 1.0f, 0);
}

void GR_Screen_Clear(uint32_t colour) {
    Graphics::Clear(colour, GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL);
}

void GR_Screen_ClearAlpha(uint32_t colour, float alpha) {
    uint32_t a = 0;
    if (alpha > 1.0f) a = 255;
    else if (alpha > 0.0f) a = uint32_t(alpha * 255.0f);
    GR_Screen_Clear((colour & 0xFFFFFFu) | (a << 24));
}

// ---- read-back ----------------------------------------------------------------------------

namespace {

// Whether the device can still tell its display mode: a lost or broken
// device cannot be read from.
bool DisplayModeReadable(IGpuDevice* device) {
    GpuDisplayMode mode{};
    return Gpu_Succeeded(device->GetDisplayMode(&mode));
}

// Copies rows x columns pixels of a locked surface into out (stride w).
bool CopyRows(IGpuSurface* surface, uint32_t* out, int32_t w, int32_t columns, int32_t rows) {
    GpuLockedRect locked{};
    if (Gpu_Failed(surface->LockRect(&locked, nullptr, GPU_LOCK_READONLY))) return false;
    const uint8_t* from = static_cast<const uint8_t*>(locked.bits);
    for (int32_t row = 0; row < rows; row++)
        std::memcpy(out + size_t(row) * size_t(w), from + ptrdiff_t(row) * locked.pitch, size_t(columns) * 4);
    surface->UnlockRect();
    return true;
}

// Reads (x, y, columns, rows) of source into a new lockable target of
// targetW x targetH and from it into a zeroed block of w x h words.
uint32_t* ReadThroughTarget(IGpuSurface* source, int32_t x, int32_t y, int32_t columns, int32_t rows, int32_t w,
                            int32_t h, int32_t targetW, int32_t targetH) {
    IGpuDevice* device = Graphics_State.device.device;
    IGpuSurface* target = nullptr;
    if (Gpu_Failed(device->CreateRenderTarget(uint32_t(targetW), uint32_t(targetH), GPU_FMT_A8R8G8B8,
                                              GPU_MULTISAMPLE_NONE, 0, true, &target)))
        return nullptr;
    uint32_t* pixels = nullptr;
    bool ok = true;
    if (columns > 0 && rows > 0) {
        const GpuRect from = {x, y, x + columns, y + rows};
        const GpuRect to = {0, 0, columns, rows};
        ok = Gpu_Succeeded(device->StretchRect(source, &from, target, &to, GPU_TEXF_LINEAR));
    }
    if (ok) {
        pixels = static_cast<uint32_t*>(MEM_ALLOC(size_t(w) * size_t(h) * 4, true));
        if (columns > 0 && rows > 0 && !CopyRows(target, pixels, w, columns, rows)) {
            MEM_FREE(pixels);
            pixels = nullptr;
        }
    }
    target->Release();
    return pixels;
}

}  // namespace

uint32_t* Graphics::ReadScreen(int32_t areaW, int32_t areaH, int32_t x, int32_t y, int32_t w, int32_t h) {
    IGpuDevice* device = Graphics_State.device.device;
    STexture* screen = Graphics_State.device.screen;
    if (!device || !screen || !screen->renderSurface) return nullptr;
    Flush();
    x = std::max(x, 0);
    y = std::max(y, 0);
    w = std::min({w, areaW - x, screen->Width() - x});
    h = std::min({h, areaH - y, screen->Height() - y});
    if (w <= 0 || h <= 0 || !DisplayModeReadable(device)) return nullptr;
    return ReadThroughTarget(screen->renderSurface, x, y, w, h, w, h, (w + 7) & ~7, (h + 7) & ~7);
}

// The read-back cuts to the screen texture too, and the caller must know
// the size of the block it gets.
void Graphics::ReadableScreenSize(int64_t* width, int64_t* height) {
    *width = GR_Window_GetScreenWidth();
    *height = GR_Window_GetScreenHeight();
    if (const STexture* screen = Graphics_State.device.screen) {
        if (screen->Width() < *width) *width = screen->Width();
        if (screen->Height() < *height) *height = screen->Height();
    }
}

bool Graphics::ReadWholeScreen(uint8_t** pixels, int32_t* width, int32_t* height) {
    int64_t sw = 0, sh = 0;
    ReadableScreenSize(&sw, &sh);
    const int32_t w = int32_t(sw), h = int32_t(sh);
    if (w <= 0 || h <= 0) return false;
    uint32_t* words = ReadScreen(GR_Window_GetScreenWidth(), GR_Window_GetScreenHeight(), 0, 0, w, h);
    if (!words) return false;
    *pixels = reinterpret_cast<uint8_t*>(words);
    *width = w;
    *height = h;
    return true;
}

void Graphics::BackBufferSize(int32_t* width, int32_t* height) {
    const bool recorded = Graphics_State.device.backWidth > 0 && Graphics_State.device.backHeight > 0;
    *width = recorded ? Graphics_State.device.backWidth : 640;
    *height = recorded ? Graphics_State.device.backHeight : 480;
}

uint32_t* Graphics::ReadTexture(STexture* texture, int32_t x, int32_t y, int32_t w, int32_t h) {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device || !texture || !texture->renderSurface) return nullptr;
    Flush();
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (w <= 0 || h <= 0 || !DisplayModeReadable(device)) return nullptr;
    // What lies outside the texture reads as zero rather than whatever the
    // new target held.
    const int32_t columns = std::min(w, texture->Width() - x), rows = std::min(h, texture->Height() - y);
    return ReadThroughTarget(texture->renderSurface, x, y, columns, rows, w, h, w, h);
}

uint32_t* Graphics::ReadTexturePixels(STexture* texture, int32_t x, int32_t y, int32_t w, int32_t h) {
    return ReadTexture(texture, x, y, w, h);
}

int32_t GR_D3D_GetPixel(int32_t x, int32_t y) {
    // The read clamps negative positions to 0: outside must be refused here.
    if (x < 0 || y < 0 || x >= Graphics_State.device.drawWidth || y >= Graphics_State.device.drawHeight) return 0;
    uint32_t* pixel = Graphics::ReadScreen(Graphics_State.device.drawWidth, Graphics_State.device.drawHeight, x, y, 1, 1);
    if (!pixel) return 0;
    const uint32_t c = *pixel;
    MEM_FREE(pixel);
    return int32_t(((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu));
}

TBitmap* GR_D3D_ScreenToBitmap(int32_t x, int32_t y, int32_t w, int32_t h) {
    x = std::max(x, 0);
    y = std::max(y, 0);
    w = std::min(w, Graphics_State.device.drawWidth - x);
    h = std::min(h, Graphics_State.device.drawHeight - y);
    if (w <= 0 || h <= 0) return nullptr;
    uint32_t* pixels = Graphics::ReadScreen(Graphics_State.device.drawWidth, Graphics_State.device.drawHeight, x, y, w, h);
    return pixels ? GR_PixelsToBitmap(pixels, w, h) : nullptr;
}

TBitmap* GR_PixelsToBitmap(uint32_t* pixels, int32_t w, int32_t h) {
    TBitmap* bitmap = TBitmap_Create();
    bitmap->SetKind(7);
    bitmap->SetWidth(w);
    bitmap->SetHeight(h);
    for (int32_t row = 0; row < h; row++) {
        uint8_t* address = nullptr;
        int32_t rowSize = 0;
        bitmap->GetScanLine(row, &address, &rowSize);
        if (address) std::memcpy(address, pixels + size_t(row) * size_t(w), size_t(w) * 4);
    }
    bitmap->Unlock();
    MEM_FREE(pixels);
    return bitmap;
}

// ---- copies and the direct quad -----------------------------------------------------------

bool Graphics::CopyTexture(STexture* destination, int32_t x, int32_t y, STexture* source, int32_t sx, int32_t sy,
                           int32_t w, int32_t h) {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device || !destination || !source || !destination->renderSurface || !source->renderSurface) return false;
    Flush();
    sx = std::max(sx, 0);
    sy = std::max(sy, 0);
    if (w <= 0 || h <= 0) return false;
    // A copy that starts left of or above the destination loses the part
    // that falls outside, instead of handing the device a rectangle off it.
    if (x < 0) {
        sx -= x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        sy -= y;
        h += y;
        y = 0;
    }
    w = std::min({w, destination->Width() - x, source->Width() - sx});
    h = std::min({h, destination->Height() - y, source->Height() - sy});
    if (w <= 0 || h <= 0) return false;
    const GpuRect from = {sx, sy, sx + w, sy + h};
    const GpuRect to = {x, y, x + w, y + h};
    if (Gpu_Failed(device->StretchRect(source->renderSurface, &from, destination->renderSurface, &to,
                                       GPU_TEXF_LINEAR)))
        return false;
    destination->flags |= GR_TEXTURE_DIRTY_TARGET;
    return true;
}

namespace {

struct SQuadVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(SQuadVertex) == 24);

}  // namespace

void Graphics::DrawQuad(STexture* texture, float left, float top, float right, float bottom, float z, float uLeft,
                        float vTop, float uRight, float vBottom, uint32_t colour) {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device) return;
    // The batch holds what was drawn before: it goes first.
    Flush();
    BindTexture(0, texture);
    device->SetFVF(GPU_FVF_XYZ | GPU_FVF_DIFFUSE | GPU_FVF_TEX1);
    const SQuadVertex quad[4] = {
        {left, top, z, colour, uLeft, vTop},
        {right, top, z, colour, uRight, vTop},
        {right, bottom, z, colour, uRight, vBottom},
        {left, bottom, z, colour, uLeft, vBottom},
    };
    device->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, quad, sizeof(SQuadVertex));
}

// ---- lights -----------------------------------------------------------------------------

namespace {

GpuColorValue DiffuseOf(int32_t bgr) {
    const uint32_t c = uint32_t(bgr);
    return {float(c & 0xFFu) / 255.0f, float((c >> 8) & 0xFFu) / 255.0f, float((c >> 16) & 0xFFu) / 255.0f, 0.0f};
}

}  // namespace

void Graphics::SetAmbientLight(int32_t colour) {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device) return;
    GpuMaterial material{};
    material.diffuse = material.ambient = material.specular = GpuColorValue{1.0f, 1.0f, 1.0f, 1.0f};
    material.power = 1.0f;
    device->SetMaterial(&material);
    SetRenderStateCached(GPU_RS_AMBIENT, BgrToArgb(uint32_t(colour)));
}

void Graphics::DefineDirectionalLight(int32_t index, float dx, float dy, float dz, int32_t colour) {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device) return;
    GpuLight light{};
    light.type = GPU_LIGHT_DIRECTIONAL;
    light.diffuse = DiffuseOf(colour);
    light.direction = {dx, dy, dz};
    device->SetLight(uint32_t(index & 7), &light);
}

void Graphics::DefinePointLight(int32_t index, float x, float y, float z, float range, int32_t colour) {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device) return;
    GpuLight light{};
    light.type = GPU_LIGHT_POINT;
    light.diffuse = DiffuseOf(colour);
    light.position = {x, y, z};
    light.range = range;
    light.attenuation0 = 1.0f;
    light.attenuation1 = range > 0.0f ? 1.0f / range : 0.0f;
    device->SetLight(uint32_t(index & 7), &light);
}

void Graphics::EnableLight(int32_t index, bool on) {
    if (Graphics_State.device.device) Graphics_State.device.device->LightEnable(uint32_t(index & 7), on);
}
