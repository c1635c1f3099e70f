// The device, its adapters and display modes, the frame and the display
// reset. Every frame is drawn into the screen texture (a render target of
// the game screen size) and copied into the back buffer at the frame end,
// letterboxed when the game keeps its aspect ratio, so that the window and
// the back buffer can have any size.
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_State.h"
#include "graphics/GR_3D.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Shader.h"
#include "graphics/VertexBuilder.h"
#include "graphics/VertexFormat.h"

#include "base/Console.h"
#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "base/MessageBox.h"
#include "base/Timing.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_View.h"
#include "graphics/Matrix.h"
#include "graphics/GR_Shape.h"
#include "graphics/Surface.h"
#include "host/dialog/Dialog.h"
#include "host/window/HostWindow.h"
#include "script/Code_Exit.h"
#include "shell/Shell_State.h"
#include "shell/Graphics_Window.h"
#include "shell/Profiler.h"
#include "base/MessagePump.h"
#include "base/Paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {


// Colour, depth and stencil together. BlitScreen takes the colour bit back out when the screen
// image has already been copied into the back buffer.
constexpr uint32_t kAllTargets = GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL;
// Bounds both the count taken for one format and the total, so the mode list allocated in
// ListModes has at most 4096 entries.
constexpr int32_t kMaxModes = 4096;

// Accepts null, but the caller's pointer is left as it was. ReleaseDevice therefore sets its own
// pointers to null after each release.
void Release(IGpuUnknown* object) {
    if (object) object->Release();
}

// Does nothing without a device, so GR_D3D_Init can call it even when the device could not be
// created. Depth goes to 1.0, the far end of the range, and stencil to 0.
void ClearDevice(uint32_t argb) {
    if (Graphics_State.device.device) Graphics_State.device.device->Clear(0, nullptr, kAllTargets, argb, 1.0f, 0);
}

// A script colour 0x??BBGGRR as device ARGB, its top byte kept as alpha.
uint32_t BgrToArgb(uint32_t c) {
    // Green and the top byte stay where they are, while red and blue trade places: 0x00112233
    // keeps 0x00002200, gains 0x00330000 and 0x00000011, and becomes 0x00332211.
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

// Device and screen failures end the program; a test's exit hook comes
// back, and the start-up then fails.
bool FatalExit() {
    Code_Exit(-1);
    return false;
}

// One missing dimension replaces both, so a width from one source is not paired with a height from
// another. A size that is already positive in both directions is left alone.
void ScreenSizeFallback(int32_t width, int32_t height) {
    // Without a window the game screen takes the size the device was asked for.
    if (Shell_State.window.screenWidth <= 0 || Shell_State.window.screenHeight <= 0) {
        Shell_State.window.screenWidth = width;
        Shell_State.window.screenHeight = height;
    }
}

// A plain byte copy of the size of a GpuMatrix: both matrix types must keep the same element order
// and 32-bit floats.
void ToMatrix(const Matrix44& m, GpuMatrix* out) { std::memcpy(out, m.m, sizeof *out); }

// ---- adapters ---------------------------------------------------------------------

void ReadCurrentMode(IGpu* gpu, uint32_t ordinal, SAdapterInfo* info) {
    GpuDisplayMode mode{};
    info->x = 0;
    info->y = 0;
    if (Gpu_Succeeded(gpu->GetAdapterDisplayMode(ordinal, &mode))) {
        info->width = int32_t(mode.width);
        info->height = int32_t(mode.height);
        info->bitsPerPixel = int32_t(Gpu_FormatBitsPerPixel(mode.format));
        info->refreshRate = int32_t(mode.refreshRate);
        return;
    }
    info->width = 640;
    info->height = 480;
    info->bitsPerPixel = 8;
    info->refreshRate = 60;
}

void ListModes(IGpu* gpu, uint32_t ordinal, SAdapterInfo* info) {
    static constexpr GpuFormat kFormats[2] = {GPU_FMT_X8R8G8B8, GPU_FMT_R5G6B5};
    int32_t total = 0;
    // Each count is capped before the cast and the sum, so a huge unsigned count can neither turn
    // negative nor overflow. Two full formats give 8192 here, which the next step brings down to
    // 4096.
    for (GpuFormat f : kFormats) total += int32_t(std::min<uint32_t>(gpu->GetAdapterModeCount(ordinal, f), kMaxModes));
    total = std::min(total, kMaxModes);
    // With no modes the list is null, and the fill loop below does not write to it because n <
    // total fails at once.
    info->modes = total > 0 ? static_cast<SDisplayMode*>(MEM_ALLOC(sizeof(SDisplayMode) * size_t(total), true)) : nullptr;
    int32_t n = 0;
    for (GpuFormat f : kFormats) {
        const uint32_t count = gpu->GetAdapterModeCount(ordinal, f);
        // The count was asked for a second time, so it may differ from the one used for the
        // allocation. The test against total is what keeps the writes inside the list.
        for (uint32_t i = 0; i < count && n < total; i++) {
            GpuDisplayMode mode{};
            // A mode that cannot be read takes no slot: n stays put, the entries remain dense, and
            // modeCount may end up below the allocated total.
            if (Gpu_Failed(gpu->EnumAdapterModes(ordinal, f, i, &mode))) continue;
            SDisplayMode& m = info->modes[n];
            // The fields are narrower than the device's numbers, so values are capped rather than
            // wrapped. A refresh rate of 360 is stored as 255, where a bare cast to 8 bits would
            // give 104.
            m.width = uint16_t(std::min<uint32_t>(mode.width, 0xFFFF));
            m.height = uint16_t(std::min<uint32_t>(mode.height, 0xFFFF));
            m.bitsPerPixel = uint8_t(Gpu_FormatBitsPerPixel(f));
            m.refreshRate = uint8_t(std::min<uint32_t>(mode.refreshRate, 0xFF));
            // The position in this combined list, counted on across both formats; it is not the
            // index i that the device uses within one format.
            m.modeNumber = uint16_t(n);
            m.adapter = int32_t(ordinal);
            n++;
        }
    }
    info->modeCount = n;
}

// Ties each group member to its master and chains the members of a master through next, in list
// order. The links point into adapters.list itself, so the list must be completely filled before
// this runs, and they die with it in FreeAdapters.
void LinkAdapterGroups() {
    for (int32_t i = 0; i < Graphics_State.adapters.count; i++) {
        SAdapterInfo& member = Graphics_State.adapters.list[i];
        if (!(member.flags & GR_ADAPTER_GROUP_MEMBER)) continue;
        for (int32_t j = 0; j < Graphics_State.adapters.count; j++) {
            SAdapterInfo& master = Graphics_State.adapters.list[j];
            // Masters are found by device ordinal and not by list index. The two differ once
            // EnumerateAdapters has skipped an adapter: if ordinal 0 is left out, ordinal 1 sits
            // at index 0.
            if (j == i || master.ordinal != member.masterOrdinal) continue;
            member.master = &master;
            // The new member goes to the end of the chain. Writing straight to master.next would
            // cut off members linked in earlier rounds.
            SAdapterInfo* tail = &master;
            while (tail->next) tail = tail->next;
            tail->next = &member;
            break;
        }
    }
}

// ---- the screen copy --------------------------------------------------------------

struct SScreenVertex {
    // The field order must match the XYZ, DIFFUSE, TEX1 format set in DrawScreenQuad: 12 bytes of
    // position, 4 of colour and 8 of texture coordinates.
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(SScreenVertex) == 24);

// The rectangle the screen image covers in the back buffer.
void ImageRectangle(float* left, float* top, float* right, float* bottom) {
    // Starts from the whole back buffer and narrows one direction only. For a 640 x 480 game in
    // 1920 x 1080, the full width would need a height of 1440, which is more than 1080, so the
    // width becomes 1440 with left at 240 and right at 1680. In 800 x 1000 the height becomes 600,
    // with top at 200 and bottom at 800.
    const float bw = float(Graphics_State.device.backWidth), bh = float(Graphics_State.device.backHeight);
    *left = 0.0f;
    *top = 0.0f;
    *right = bw;
    *bottom = bh;
    const int32_t gw = Shell_State.window.screenWidth, gh = Shell_State.window.screenHeight;
    // The full rectangle has been written by now, so this early return still leaves valid results.
    // The size tests also keep zero out of the divisions below.
    if (!Graphics_State.device.keepAspect || gw <= 0 || gh <= 0 || bw <= 0.0f || bh <= 0.0f) return;
    const float aspect = float(gw) / float(gh);
    if (bh > bw / aspect) {
        const float h = (float(gh) / float(gw)) * bw;
        *top = (bh - h) * 0.5f;
        *bottom = *top + h;
    } else if (bh < bw / aspect) {
        const float w = bh * aspect;
        *left = (bw - w) * 0.5f;
        *right = *left + w;
    }
}

void SetScreenCopyTransforms() {
    // Sets up a view in which the quad's corners can be given in back buffer pixels with the
    // origin at the top left. The view matrix moves the middle of the back buffer to the origin,
    // and the negative height given to the projection turns y downwards.
    IGpuDevice* device = Graphics_State.device.device;
    const int32_t bw = Graphics_State.device.backWidth, bh = Graphics_State.device.backHeight;
    Matrix44 view;
    Matrix44_Identity(&view);
    // Integer halves: a width of 801 moves by 400 and not 400.5. This is the half-pixel shift that
    // makes CopiesOneToOne refuse odd sizes.
    view.m[12] = float(-(bw / 2));
    view.m[13] = float(-(bh / 2));
    // Puts the quad, whose own z is 0, halfway into the projection's depth range of 1 to 32000, so
    // neither plane clips it.
    view.m[14] = 16000.0f;
    Matrix44 projection;
    Matrix44_Ortho(&projection, float(bw), -float(bh), 1.0f, 32000.0f);
    // The half-pixel shift of the device's pixel centres, in game pixels.
    if (Shell_State.window.screenWidth > 0) projection.m[12] -= 1.0f / float(Shell_State.window.screenWidth);
    // Clip space is two units across, so one pixel of a 480 high screen is 2/480 and half of it is
    // 1/480. The sign is opposite to the horizontal shift because clip space y points up.
    if (Shell_State.window.screenHeight > 0) projection.m[13] += 1.0f / float(Shell_State.window.screenHeight);
    GpuMatrix m;
    ToMatrix(view, &m);
    device->SetTransform(GPU_TS_VIEW, &m);
    ToMatrix(projection, &m);
    device->SetTransform(GPU_TS_PROJECTION, &m);
    if (!Graphics_State.profiler) {
        // The overlay's set-up would leave the world matrix at identity.
        Matrix44 world;
        Matrix44_Identity(&world);
        ToMatrix(world, &m);
        device->SetTransform(GPU_TS_WORLD, &m);
    }
}

// Without draw only the bindings are made, so the device is left as a drawn
// copy leaves it.
void DrawScreenQuad(float left, float top, float right, float bottom, bool draw) {
    // An unseen frame binds the screen as a shown one does, but nothing
    // samples it: its resolve stays owed to whatever uses it next.
    Graphics::BindTexture(0, Graphics_State.device.screen, draw);
    // Set before the early return below, so a frame that is not drawn leaves the same vertex
    // format on the device as one that is.
    Graphics_State.device.device->SetFVF(GPU_FVF_XYZ | GPU_FVF_DIFFUSE | GPU_FVF_TEX1);
    const SScreenVertex quad[4] = {
        {left, top, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
        {right, top, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
        {right, bottom, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f},
        {left, bottom, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
    };
    if (!draw) return;
    // The corners run round the rectangle, as a fan needs: its two triangles are corners 0, 1, 2
    // and 0, 2, 3. In the row order of a strip the quad would fold over itself.
    Graphics_State.device.device->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, quad, sizeof(SScreenVertex));
}

// Whether the screen copy maps the screen pixel for pixel onto the whole
// back buffer with point sampling: then the quad's pixels are the screen's.
// Odd sizes are left to the quad, whose centring shifts them half a pixel.
bool CopiesOneToOne(float left, float top, float right, float bottom) {
    // The exact float comparisons work because ImageRectangle passes 0 and the converted back
    // buffer size through untouched when there are no bars. With any bar, one edge differs and the
    // quad is used.
    const int32_t bw = Graphics_State.device.backWidth, bh = Graphics_State.device.backHeight;
    return Graphics_State.device.screen && !Graphics_State.device.interpolate && left == 0.0f && top == 0.0f && right == float(bw) &&
           bottom == float(bh) && Shell_State.window.screenWidth == bw && Shell_State.window.screenHeight == bh && bw % 2 == 0 &&
           bh % 2 == 0;
}

// A render surface of one sample a pixel holds exactly what its texture
// holds after a resolve.
bool SingleSampled(IGpuSurface* surface) {
    // A missing surface or a failed query counts as multisampled, which sends CopyScreenWhole the
    // slower way through the resolved texture.
    GpuSurfaceDesc desc{};
    return surface && Gpu_Succeeded(surface->GetDesc(&desc)) && desc.multiSampleType == GPU_MULTISAMPLE_NONE;
}

// The one-to-one screen copy as an image copy into the current target (the
// back buffer): no draw, so no pass of its own. False when the device
// cannot, and the quad is drawn instead. A single-sampled screen is copied
// from its render surface: the resolve into its texture, a full-frame copy
// of its own, stays owed to whatever samples the screen next.
bool CopyScreenWhole() {
    IGpuDevice* device = Graphics_State.device.device;
    STexture* screen = Graphics_State.device.screen;
    const bool direct = SingleSampled(screen->renderSurface);
    // Slot 0 is bound in either case, as DrawScreenQuad would do. The last argument asks for the
    // resolve only when the texture, and not the render surface, is the source.
    Graphics::BindTexture(0, screen, !direct);
    IGpuSurface* source = nullptr;
    if (direct) {
        source = screen->renderSurface;
        // GetSurfaceLevel hands out a reference of its own; this one matches it, so the single
        // Release below is right for both ways of getting the source.
        source->AddRef();
    } else if (Gpu_Failed(screen->texture->GetSurfaceLevel(0, &source))) {
        source = nullptr;
    }
    IGpuSurface* target = nullptr;
    bool copied = false;
    // GetRenderTarget adds a reference too, hence the Release of target. The target is the back
    // buffer only because EndFrame has popped the frame's targets before it calls BlitScreen.
    if (source && Gpu_Succeeded(device->GetRenderTarget(0, &target)) && target)
        copied = Gpu_Succeeded(device->StretchRect(source, nullptr, target, nullptr, GPU_TEXF_POINT));
    if (source) source->Release();
    if (target) target->Release();
    return copied;
}

// Reads the size from Shell_State and overwrites the old pointer without freeing it. Callers must
// therefore free the previous screen and settle the game screen size first.
bool CreateScreenTexture() {
    Graphics_State.device.screen =
        Graphics::CreateTexture(Shell_State.window.screenWidth, Shell_State.window.screenHeight, 1, true, 6, true);
    return Graphics_State.device.screen != nullptr;
}

// ---- the reset --------------------------------------------------------------------

bool ExecuteReset() {
    // SetMultisample only stores its choice in the device state; it reaches the present parameters
    // here. After a failed first try the plain settings are stored in the state as well, so later
    // resets start from them and do not repeat the attempt that failed.
    IGpuDevice* device = Graphics_State.device.device;
    Graphics_State.device.params.multiSampleType = Graphics_State.device.multisample;
    Graphics_State.device.params.swapEffect = Graphics_State.device.swapEffect;
    DebugConsole->Output("Execute Reset()\n");
    GpuResult result = device->Reset(&Graphics_State.device.params);
    if (Gpu_Succeeded(result)) return true;
    DebugConsole->Failure("Reset() Failed: %X\n", uint32_t(result));
    Graphics_State.device.swapEffect = GPU_SWAPEFFECT_DISCARD;
    Graphics_State.device.multisample = GPU_MULTISAMPLE_NONE;
    Graphics_State.device.params.multiSampleType = GPU_MULTISAMPLE_NONE;
    Graphics_State.device.params.swapEffect = GPU_SWAPEFFECT_DISCARD;
    DebugConsole->Output("Change SWAP+Multisample type effect, try Reset() again\n");
    return Gpu_Succeeded(device->Reset(&Graphics_State.device.params));
}

// Makes the client area and the back buffer size agree, then sizes the window around them. Before
// a window exists only the numbers are recorded.
void PlaceWindow(int32_t width, int32_t height) {
    DebugConsole->Output("WindowedMode: Setup window prefs\n");
    Shell_State.window.clientWidth = width;
    Shell_State.window.clientHeight = height;
    Graphics_State.device.backWidth = width;
    Graphics_State.device.backHeight = height;
    if (!Shell_State.window.created) {
        Shell_State.window.windowPlaced = false;
        return;
    }
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    HostWindow_GetBorders(&left, &top, &right, &bottom);
    // The client size plus the borders on both sides. Centring below uses this outer size: an
    // outer width of 1296 on a 1920 wide desktop puts the window at x = 312.
    Shell_State.window.outerWidth = width + left + right;
    Shell_State.window.outerHeight = height + top + bottom;
    HostWindow_SetClientSize(width, height);
    // windowPlaced spares the window's position for one call only. It is cleared at the end, so
    // the next call centres the window unless something sets the flag again.
    if (!Shell_State.window.windowPlaced) {
        int32_t sw = 0, sh = 0;
        HostWindow_GetScreenSize(&sw, &sh);
        HostWindow_SetPosition((sw - Shell_State.window.outerWidth) / 2, (sh - Shell_State.window.outerHeight) / 2);
    }
    Shell_State.window.windowPlaced = false;
}

}  // namespace

// Only stores the choice. CreateDevice and CreateGpuObject read it, so a device that already
// exists keeps its kind until it is made anew.
void Graphics::SetBackend(GpuBackend backend, bool ex) {
    Graphics_State.backend = GraphicsBackend{backend, ex};
}

// ---- start-up -----------------------------------------------------------------------

void Graphics::ShowError(const char* text) { Dialog_ShowMessage("Quillmere", text); }

void Graphics::Flush() {
    FlushBatch();
}

// Fills the adapter list in one pass and links the groups afterwards. The old list is freed first,
// so calling this again leaks nothing and early returns leave an empty list.
void Graphics::EnumerateAdapters() {
    FreeAdapters();
    IGpu* gpu = Graphics_State.device.gpu;
    if (!gpu) return;
    const uint32_t count = std::min<uint32_t>(gpu->GetAdapterCount(), 64);
    if (count == 0) return;
    Graphics_State.adapters.list = static_cast<SAdapterInfo*>(MEM_ALLOC(sizeof(SAdapterInfo) * count, true));
    int32_t kept = 0;
    for (uint32_t a = 0; a < count; a++) {
        GpuCaps caps{};
        // Adapters without hardware support are left out, so the list may be shorter than its
        // allocation and an index in it is not a device ordinal. Use info.ordinal when calling the
        // device interface.
        if (Gpu_Failed(gpu->GetDeviceCaps(a, GPU_DEVTYPE_HAL, &caps)) || caps.deviceType != GPU_DEVTYPE_HAL) continue;
        SAdapterInfo& info = Graphics_State.adapters.list[kept++];
        info.caps = caps;
        GpuAdapterIdentifier id{};
        gpu->GetAdapterIdentifier(a, 0, &id);
        // The precision limits how far the source is read, so a name that fills its whole field
        // without a terminator does not run into the memory behind it. The same holds for the
        // driver name.
        std::snprintf(info.description, sizeof info.description, "%.*s", int(sizeof id.description), id.description);
        std::snprintf(info.driver, sizeof info.driver, "%.*s", int(sizeof id.driver), id.driver);
        // Device names are plain ASCII ("\\.\DISPLAY1" and the like).
        for (size_t i = 0; i < sizeof id.deviceName && id.deviceName[i]; i++)
            info.deviceName[i] = char16_t(uint8_t(id.deviceName[i]));
        info.groupCount = int32_t(caps.numberOfAdaptersInGroup);
        info.ordinal = int32_t(a);
        ReadCurrentMode(gpu, a, &info);
        info.monitor = gpu->GetAdapterMonitor(a);
        ListModes(gpu, a, &info);
        if (info.width < info.height) info.flags |= GR_ADAPTER_PORTRAIT;
        // Direct3D 9 reports a group count of 0 for the subordinate heads of a multi-head card;
        // only the master carries the real number.
        if (info.groupCount == 0) {
            info.flags |= GR_ADAPTER_GROUP_MEMBER;
            info.masterOrdinal = int32_t(caps.masterAdapterOrdinal);
        }
    }
    // Must come before the linking, which walks the list up to this count.
    Graphics_State.adapters.count = kept;
    LinkAdapterGroups();
}

void Graphics::FreeAdapters() {
    // The mode lists hang off the adapter entries and have to go before them. Pointers returned by
    // ChooseDisplayMode and the group links are dead after this.
    for (int32_t i = 0; i < Graphics_State.adapters.count; i++) MEM_FREE(Graphics_State.adapters.list[i].modes);
    MEM_FREE(Graphics_State.adapters.list);
    Graphics_State.adapters.list = nullptr;
    Graphics_State.adapters.count = 0;
}

// Looks through the first listed adapter only, in two passes: first for a mode that holds the
// whole request, then, if none does, for the nearest pixel count. Null comes back when there are
// no adapters or no modes. The result points into the adapter list and lasts until FreeAdapters.
const SDisplayMode* Graphics::ChooseDisplayMode(int32_t width, int32_t height) {
    if (Graphics_State.adapters.count == 0) return nullptr;
    const SAdapterInfo& adapter = Graphics_State.adapters.list[0];
    const SDisplayMode* best = nullptr;
    int64_t bestDw = 999999999, bestDh = 999999999;
    for (int32_t i = 0; i < adapter.modeCount; i++) {
        const SDisplayMode& m = adapter.modes[i];
        if (m.width < width || m.height < height) continue;
        const int64_t dw = int64_t(m.width) - width, dh = int64_t(m.height) - height;
        // Both excesses must shrink for a mode to win. For 800 x 600, a 1024 x 768 mode (224 and
        // 168 over) is not replaced by 1280 x 720, which is nearer in height but 480 over in
        // width. Equal sizes keep the earlier entry, and ListModes puts the 32-bit modes first.
        if (dh < bestDh && dw < bestDw) {
            best = &m;
            bestDw = dw;
            bestDh = dh;
        }
    }
    if (best) return best;
    // A request of no pixels compares as one pixel: nothing is divided by zero.
    const double wanted = std::max(1.0, double(width) * double(height));
    double bestDiff = 0.0;
    for (int32_t i = 0; i < adapter.modeCount; i++) {
        const SDisplayMode& m = adapter.modes[i];
        // The relative difference in pixel count, whatever the shape. For a wanted 2000 x 1000, a
        // 1600 x 900 mode has 0.72 of the pixels and scores 0.28.
        const double diff = std::fabs(1.0 - double(m.width) * double(m.height) / wanted);
        bool take = !best || diff < bestDiff;
        // Equal pixel counts are settled by depth and then by the refresh rate nearest 60: between
        // two 32-bit modes at 144 and 75 the second wins, being 15 away and not 84. A full tie
        // keeps the earlier mode.
        if (best && diff == bestDiff) {
            if (m.bitsPerPixel == 32 && best->bitsPerPixel != 32) take = true;
            else if (m.bitsPerPixel == 32 && best->bitsPerPixel == 32)
                take = std::abs(int32_t(m.refreshRate) - 60) < std::abs(int32_t(best->refreshRate) - 60);
        }
        if (take) {
            best = &m;
            bestDiff = diff;
        }
    }
    return best;
}

namespace {

// Splits the start-up flags into single settings. A value of 0x1A is 0x10 + 0x8 + 0x2: aspect
// ratio kept, interpolation on, vsync on, windowed and with hardware vertex processing.
void ReadDisplayFlags(uint32_t flags) {
    Graphics_State.device.flags = flags;
    Graphics_State.device.fullscreen = (flags & 0x1u) != 0;
    Graphics_State.device.vsync = (flags & 0x2u) != 0;
    Graphics_State.device.softwareVertex = (flags & 0x4u) != 0;
    Graphics_State.device.interpolate = (flags & 0x8u) != 0;
    Graphics_State.device.keepAspect = (flags & 0x10u) != 0;
    for (uint8_t& b : Graphics_State.settings.interpolation) b = Graphics_State.device.interpolate ? 1 : 0;
}

bool CreateGpuObject() {
    DebugConsole->Output(Graphics_State.device.plain9 ? "Create D3D9 interface\n" : "Create D3D9Ex interface\n");
    Graphics_State.device.gpu = Gpu_Create(Graphics_State.backend.kind);
    // In the extended case this is a second name for the same object and not a second reference,
    // which is why ReleaseDevice releases only one of the two.
    Graphics_State.device.gpuEx = Graphics_State.device.plain9 ? nullptr : Graphics_State.device.gpu;
    // Direct3D 9Ex devices do not accept the managed pool, so their resources have to go into the
    // default one.
    Graphics_State.device.pool = Graphics_State.device.plain9 ? GPU_POOL_MANAGED : GPU_POOL_DEFAULT;
    if (Graphics_State.device.gpu) return true;
    Graphics::ShowError(Graphics_State.device.plain9 ? "Failed to create Direct3D 9 device"
                                         : "Failed to create Direct3D 9ex device");
    return false;
}

void FillPresentParameters(int32_t backW, int32_t backH) {
    GpuPresentParameters& p = Graphics_State.device.params;
    // Starts from empty values, so nothing from an earlier device, such as the fallback's 16-bit
    // depth buffer, carries over.
    p = GpuPresentParameters{};
    // A negative size would turn into a huge unsigned one, so it becomes 0 here.
    p.backBufferWidth = uint32_t(std::max(backW, 0));
    p.backBufferHeight = uint32_t(std::max(backH, 0));
    p.backBufferFormat = GPU_FMT_A8R8G8B8;
    p.backBufferCount = 1;
    p.multiSampleType = GPU_MULTISAMPLE_NONE;
    p.swapEffect = GPU_SWAPEFFECT_COPY;
    p.deviceWindow = nullptr;  // the focus window
    p.windowed = !Graphics_State.device.fullscreen;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = GPU_FMT_D24S8;
    p.presentationInterval = Graphics_State.device.vsync ? GPU_PRESENT_INTERVAL_DEFAULT : GPU_PRESENT_INTERVAL_IMMEDIATE;
    // Kept beside the present parameters because ExecuteReset copies these two over them. If they
    // disagreed, the first reset would change the swap chain.
    Graphics_State.device.multisample = GPU_MULTISAMPLE_NONE;
    Graphics_State.device.swapEffect = GPU_SWAPEFFECT_COPY;
}

// One fallback: a 16-bit depth buffer, discarding swaps, software vertices.
bool CreateDeviceWithFallback(uint32_t adapter, void* window) {
    GpuPresentParameters& p = Graphics_State.device.params;
    // Without the FPU flag Direct3D 9 may switch the x87 unit to single precision, which would
    // change double arithmetic elsewhere in the program.
    const uint32_t behaviour = GPU_CREATE_FPU_PRESERVE | (Graphics_State.device.softwareVertex ? GPU_CREATE_SOFTWARE_VERTEXPROCESSING
                                                                                    : GPU_CREATE_HARDWARE_VERTEXPROCESSING);
    DebugConsole->Output("Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, %s\n",
                         Graphics_State.device.softwareVertex ? "Software vertex processing" : "Hardware vertex processing");
    if (Gpu_Succeeded(Graphics_State.device.gpu->CreateDevice(adapter, GPU_DEVTYPE_HAL, window, behaviour, &p, &Graphics_State.device.device)))
        return true;
    Graphics_State.device.device = nullptr;
    // These edits stay in the shared parameters, so later resets keep the 16-bit depth buffer. The
    // swap effect has to be noted in the device state too, since ExecuteReset takes it from there.
    p.autoDepthStencilFormat = GPU_FMT_D16;
    p.swapEffect = GPU_SWAPEFFECT_DISCARD;
    Graphics_State.device.swapEffect = GPU_SWAPEFFECT_DISCARD;
    DebugConsole->Output("Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing\n");
    if (Gpu_Succeeded(Graphics_State.device.gpu->CreateDevice(adapter, GPU_DEVTYPE_HAL, window,
                                                  GPU_CREATE_FPU_PRESERVE | GPU_CREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                                  &Graphics_State.device.device)))
        return true;
    Graphics_State.device.device = nullptr;
    Graphics::ShowError("Failed to create Direct3D Screen requirements and that your drivers are up-to-date. If your "
                        "graphics card has little memory, try switching your computer to a lower resolution.");
    return FatalExit();
}

bool MakeScreen(int32_t width, int32_t height) {
    DebugConsole->Output("Creating screen render target\n");
    // Must run before the room size and the texture are made, as both read the screen size that
    // this may fill in.
    ScreenSizeFallback(width, height);
    Graphics_State.device.roomWidth = Shell_State.window.screenWidth;
    Graphics_State.device.roomHeight = Shell_State.window.screenHeight;
    Graphics_State.device.backWidth = int32_t(Graphics_State.device.params.backBufferWidth);
    Graphics_State.device.backHeight = int32_t(Graphics_State.device.params.backBufferHeight);
    Graphics::FreeTexture(Graphics_State.device.screen);
    Graphics_State.device.screen = nullptr;
    if (CreateScreenTexture()) return true;
    char text[160];
    std::snprintf(text, sizeof text, "Unable to create a screen that is %d x %d - please ensure settings are correct",
                  Graphics_State.device.backWidth, Graphics_State.device.backHeight);
    Graphics::ShowError(text);
    return FatalExit();
}

void ReadCaps(GpuFormat desktopFormat) {
    DebugConsole->Output("Get Device Caps\n");
    Graphics_State.device.caps = GpuCaps{};
    Graphics_State.device.device->GetDeviceCaps(&Graphics_State.device.caps);
    Graphics_State.device.multisampleSupport = 0;
    // The sample counts are powers of two, so each serves as its own bit in the mask: support for
    // 2 and 4 samples gives 6, and none gives 0.
    for (uint32_t samples : {2u, 4u, 8u, 16u}) {
        if (Gpu_Succeeded(Graphics_State.device.gpu->CheckDeviceMultiSampleType(0, GPU_DEVTYPE_HAL, desktopFormat, true,
                                                                    GpuMultiSampleType(samples), nullptr)))
            Graphics_State.device.multisampleSupport |= samples;
    }
    // At least one target is assumed even if the capability query left a zero, and no more than
    // four are used whatever the device offers.
    Graphics_State.device.simultaneousTargets = int32_t(std::clamp<uint32_t>(Graphics_State.device.caps.numSimultaneousRTs, 1, 4));
}

}  // namespace

bool Graphics::CreateDevice(void* window, int32_t width, int32_t height, uint32_t flags) {
    // A device made before is given up first, with its screen.
    FreeTexture(Graphics_State.device.screen);
    Graphics_State.device.screen = nullptr;
    ReleaseDevice();
    Graphics_State.device.window = window;
    // A failure of the former device must not make the first BeginFrame attempt a reset of the new
    // one.
    Graphics_State.device.resetFailed = false;
    // No desktop compositor library to load here: the extended device kind
    // is a backend choice.
    Graphics_State.device.plain9 = !Graphics_State.backend.ex;
    if (Graphics_State.backend.ex) DebugConsole->Output("Enable DwmEnableMMCSS\n");
    ReadDisplayFlags(flags);
    if (!CreateGpuObject()) return false;

    DebugConsole->Output("Enumerate Adapters\n");
    EnumerateAdapters();
    const SDisplayMode* chosen = ChooseDisplayMode(width, height);
    // Only the adapter is taken from the chosen mode. The back buffer gets the requested size, or
    // in fullscreen the first adapter's current size.
    const uint32_t adapter = chosen ? uint32_t(chosen->adapter) : 0;
    int32_t backW = width, backH = height;
    if (Graphics_State.device.fullscreen && Graphics_State.adapters.count > 0) {
        backW = Graphics_State.adapters.list[0].width;
        backH = Graphics_State.adapters.list[0].height;
    }
    DebugConsole->Output("Selected Resolution: %dx%d\n", backW, backH);

    DebugConsole->Output("Get Current Desktop Display Mode\n");
    GpuDisplayMode desktop{};
    if (Gpu_Failed(Graphics_State.device.gpu->GetAdapterDisplayMode(adapter, &desktop))) {
        ShowError("Failed to retrieve display mode.");
        return false;
    }
    DebugConsole->Output("Prepare to create device\n");
    FillPresentParameters(backW, backH);
    // The order matters: the screen is a texture of the new device, so it is tried only once that
    // device exists.
    if (!CreateDeviceWithFallback(adapter, window) || !MakeScreen(width, height)) return false;
    ReadCaps(desktop.format);
    // -1 stands for no size change waiting; Reset acts on a pending size only when both numbers
    // are above zero.
    Shell_State.window.pendingWidth = -1;
    Shell_State.window.pendingHeight = -1;
    DebugConsole->Output("Graphics initialisation end...\n");
    return true;
}

bool GR_D3D_Init(void* window, int32_t width, int32_t height, uint32_t flags) {
    // Cleared before anything reaches the device, so the shadows only ever
    // hold values the device really received.
    Graphics::ClearStateShadows();
    int32_t sw = 0, sh = 0;
    HostWindow_GetScreenSize(&sw, &sh);
    Graphics_State.device.drawWidth = std::min(width, sw);
    Graphics_State.device.drawHeight = std::min(height, sh);
    const int32_t depth = Graphics::GetDisplayColourDepth();
    if (depth != 16 && depth != 32) {
        MessageBox_Show("This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this "
                        "in your display properties and run again.");
        return false;
    }
    // The result is held until the end. The set-up below runs after a failure too, and ClearDevice
    // and the view block each test for a device themselves.
    const bool ok = Graphics::CreateDevice(window, width, height, flags);
    GR_View_SetWorldIdentity();
    GR_Texture_ClearTable();
    Graphics_State.hooks.remakePageTextures();
    GR_D3D_SettingsInit();
    ClearDevice(0xFF000000u);
    if (Graphics_State.device.device) {
        Graphics::SetViewPort(0, 0, Graphics_State.device.roomWidth, Graphics_State.device.roomHeight);
        GR_D3D_SetViewProjection(0.0f, 0.0f, float(Graphics_State.device.roomWidth), float(Graphics_State.device.roomHeight), 0.0f);
    }
    Graphics_State.device.frameOpen = 0;
    if (Graphics_State.profiler) {
        Profiler_Init();
        DebugOverlay_Init();
    } else {
        Graphics::ResetFrameStats();
    }
    return ok;
}

bool Graphics::DeviceInit(int32_t width, int32_t height, uint32_t flags) {
    return GR_D3D_Init(HostWindow_Native(), width, height, flags);
}

void Graphics::SetViewPort(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Negative values are clamped one by one: x = -10 with a width of 100 gives 0 and 100, not 90.
    // The viewport is remembered even while there is no device to receive it.
    GpuViewport& v = Graphics_State.device.viewport;
    v = GpuViewport{uint32_t(std::max(x, 0)), uint32_t(std::max(y, 0)), uint32_t(std::max(width, 0)),
                    uint32_t(std::max(height, 0)), 0.0f, 1.0f};
    if (Graphics_State.device.device) Graphics_State.device.device->SetViewport(&v);
}

// ---- the frame ------------------------------------------------------------------------

void Graphics::BeginFrame() {
    IGpuDevice* device = Graphics_State.device.device;
    // A second call within a frame is ignored, so scenes and target entries stay paired.
    if (!device || Graphics_State.device.frameOpen) return;
    const GpuResult state = device->TestCooperativeLevel();
    if (state == GPU_E_DEVICELOST && Graphics_State.device.plain9) {
        DebugConsole->Output("Device Lost!\n");
        // Timing_Sleep keeps the window messages flowing while we wait.
        while (device->TestCooperativeLevel() == GPU_E_DEVICELOST) Timing_Sleep(10000);
    }
    // state still holds the answer from before the wait, so a device that was lost is reset here
    // even though the loop above has ended. If the reset fails, frameOpen stays 0 and the matching
    // EndFrame does nothing.
    if (state == GPU_E_DEVICELOST || state == GPU_E_DEVICENOTRESET || Graphics_State.device.resetFailed) {
        // A device that could not be reset draws nothing until a reset works.
        if (!GR_D3D_ResetDisplay()) return;
    }
    device->BeginScene();
    // The frame's end copies the screen over the whole back buffer (or
    // clears it) before anything shows or reads it again.
    device->DiscardBackBuffer();
    // Clears leftovers, then saves the back buffer as the bottom entry of the stack before the
    // screen is bound. EndFrame relies on that entry to get the back buffer back.
    PopAllRenderTargets();
    PushRenderTargets();
    BindRenderTarget(0, Graphics_State.device.screen);
    Shell_State.window.clientWidth = GR_Window_GetWidth();
    Shell_State.window.clientHeight = GR_Window_GetHeight();
    if (Graphics_State.profiler) {
        Graphics_State.batch.drawCalls = 0;
        Graphics_State.batch.textureSwitches = 0;
        Profiler_BeginFrame();
    } else {
        Graphics_State.frameStats.frameStart = Timing_Time();
    }
    // Set last, once the scene and targets are in place: EndFrame accepts nothing but 1 here.
    Graphics_State.device.frameOpen = 1;
}

void Graphics::EndFrame(bool draw) {
    if (!Graphics_State.device.device || Graphics_State.device.frameOpen != 1) return;
    // Draws what is still batched while the screen is bound, and before the profiler closes its
    // figures for the frame.
    Flush();
    // presentMicros comes from the previous Present, because this frame is shown only after
    // EndFrame returns. Each frame time thus includes the wait of the frame before.
    if (Graphics_State.profiler) Profiler_EndFrame(Graphics_State.device.presentMicros);
    else Graphics::CountFrame(Timing_Time() - Graphics_State.frameStats.frameStart + Graphics_State.device.presentMicros);
    Graphics_State.device.frameOpen = 0;
    Flush();
    // Targets a script left bound are abandoned; the frame's own entry, at
    // the bottom, brings the back buffer back.
    if (RenderTargetDepth() > 1) AbandonRenderTargets(1);
    // Has to happen before the copy, which writes to whatever target is current.
    PopRenderTargets();
    BlitScreen(draw);
    Flush();
    // Comes after the last flush, so the buffers used by the screen copy belong to this frame's
    // bookkeeping.
    EndFrameBuffers();
    Graphics_State.device.device->EndScene();
    PopAllRenderTargets();
}

void Graphics::BlitScreen(bool draw) {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device) return;
    Flush();
    // The game's setting for stage 0, put back after the copy, which uses the device's own
    // interpolation setting meanwhile.
    const bool interpolation = Graphics_State.settings.interpolation[0] != 0;
    // The overlay's set-up reads the room drawing size: it sees the back buffer.
    const int32_t roomW = Graphics_State.device.roomWidth, roomH = Graphics_State.device.roomHeight;
    Graphics_State.device.roomWidth = Graphics_State.device.backWidth;
    Graphics_State.device.roomHeight = Graphics_State.device.backHeight;
    if (Graphics_State.profiler) DebugOverlay_Begin();
    Graphics_State.device.roomWidth = roomW;
    Graphics_State.device.roomHeight = roomH;

    // The image must replace what lies beneath it. With blending on, alpha values left in the
    // screen texture could let the clear colour show through.
    CRenderStateCache::SetRenderState(GR_STATE_ALPHABLENDENABLE, 0);
    GR_D3D_SetTextureInterpolationExt(0, Graphics_State.device.interpolate);
    SetScreenCopyTransforms();
    float left, top, right, bottom;
    ImageRectangle(&left, &top, &right, &bottom);
    // A copy over the whole back buffer leaves no colour of the clear to see;
    // it goes first, so that it does not have to wait for the clear.
    const bool copied = draw && CopiesOneToOne(left, top, right, bottom) && CopyScreenWhole();
    // After a whole copy the colour bit is dropped, as clearing it would wipe the image just
    // copied. Otherwise the clear paints the letterbox bars in the window colour before the quad
    // is drawn.
    if (draw) device->Clear(0, nullptr, copied ? kAllTargets & ~GPU_CLEAR_TARGET : kAllTargets, BgrToArgb(Shell_State.window.colour), 1.0f, 0);
    Flush();
    if (Graphics_State.device.screen) DrawScreenQuad(left, top, right, bottom, draw && !copied);

    Graphics_State.device.imageLeft = int32_t(left);
    Graphics_State.device.imageTop = 0;
    Graphics_State.device.imageRight = int32_t(right);
    Graphics_State.device.imageBottom = Graphics_State.device.backHeight;
    // Goes up for frames that are not shown as well as for drawn ones.
    Graphics_State.device.screenCopies++;
    Flush();
    GR_D3D_SetTextureInterpolationExt(0, interpolation);
    // The screen is the next frame's target: it must not stay bound as a
    // texture (the overlay's own ending unbinds it).
    if (Graphics_State.profiler) DebugOverlay_End();
    else Graphics::BindTexture(0, nullptr);
    CRenderStateCache::SetRenderState(GR_STATE_ALPHABLENDENABLE, 1);
}

void Graphics::LetterboxOffsetFor(bool keepAspect, int32_t bw, int32_t bh, int32_t gw, int32_t gh, int32_t* x,
                                  int32_t* y) {
    *x = 0;
    *y = 0;
    // A size of zero has no aspect: no bars rather than a division by zero.
    if (!keepAspect || bw <= 0 || bh <= 0 || gw <= 0 || gh <= 0) return;
    // The same comparison as in ImageRectangle, but only the offset is wanted and it is cut to
    // whole pixels. A 1280 x 720 game in 1280 x 1024 needs 720 rows, so y = (1024 - 720) / 2 = 152
    // and x stays 0.
    const float aspect = float(gw) / float(gh);
    if (float(bh) > float(bw) / aspect) *y = int32_t((float(bh) - (float(gh) / float(gw)) * float(bw)) * 0.5f);
    else *x = int32_t((float(bw) - float(bh) * aspect) * 0.5f);
}

void Graphics::GetLetterboxOffset(int32_t* x, int32_t* y) {
    LetterboxOffsetFor(Graphics_State.device.keepAspect, Graphics_State.device.backWidth, Graphics_State.device.backHeight, Shell_State.window.screenWidth,
                       Shell_State.window.screenHeight, x, y);
}

void Graphics::ShowPendingWindow() {
    // Works once for each request: the flag is cleared after the ten rounds, and later calls
    // return here.
    if (!Graphics_State.device.windowPending) return;
    for (int32_t i = 0; i < 10; i++) {
        HostWindow_Show();
        Quillmere_ProcessMessages();
    }
    Graphics_State.device.windowPending = false;
}

bool Graphics::Present() {
    if (!Graphics_State.device.device) return false;
    ShowPendingWindow();
    return Gpu_Succeeded(Graphics_State.device.device->Present());
}

bool GR_D3D_Begin_Frame() {
    if (!Graphics_State.device.device) return false;
    Graphics::BeginFrame();
    // True says only that there is a device. BeginFrame may have returned without opening a frame
    // after a failed reset; frameOpen tells the two apart.
    return true;
}

bool GR_D3D_Finish_Frame(bool present) {
    if (!Graphics_State.device.device) return false;
    // Read before EndFrame sets it to 0. Without an open frame there is no new image, so the
    // function reports success and does not present.
    const bool open = Graphics_State.device.frameOpen == 1;
    Graphics::EndFrame();
    if (!present || !open) return true;
    const int64_t start = Timing_Time();
    const bool shown = Graphics::Present();
    // Timed apart from the frame itself; the next EndFrame adds it to its own frame time.
    Graphics_State.device.presentMicros = Timing_Time() - start;
    return shown;
}

bool GR_D3D_Finish_FrameUnseen() {
    if (!Graphics_State.device.device) return false;
    Graphics::EndFrame(false);
    return true;
}

// ---- reset ------------------------------------------------------------------------------

bool Graphics::Reset() {
    DebugConsole->Output("--Reset Begin\n");
    DebugConsole->Output("Restore Target\n");
    // The stack may hold the back buffer and the screen surface, and Direct3D 9 refuses a reset
    // while such references are held.
    PopAllRenderTargets();
    IGpuDevice* device = Graphics_State.device.device;
    if (!device || !Graphics_State.device.gpu) return false;
    // After a failed reset the screen texture is already gone: still remake it.
    const bool retry = Graphics_State.device.resetFailed;

    DebugConsole->Output("Check Display Mode\n");
    GpuDisplayMode mode{};
    if (Gpu_Failed(Graphics_State.device.gpu->GetAdapterDisplayMode(0, &mode))) return false;
    // The desktop format may have changed since the level was chosen, so support is asked again.
    // Dropping to no multisampling also makes the copying swap effect possible again.
    if (Graphics_State.device.multisample != GPU_MULTISAMPLE_NONE &&
        Gpu_Failed(Graphics_State.device.gpu->CheckDeviceMultiSampleType(0, GPU_DEVTYPE_HAL, mode.format, true,
                                                             Graphics_State.device.multisample, nullptr))) {
        Graphics_State.device.multisample = GPU_MULTISAMPLE_NONE;
        Graphics_State.device.swapEffect = GPU_SWAPEFFECT_COPY;
    }
    Graphics_State.device.params.presentationInterval =
        Graphics_State.device.vsync ? GPU_PRESENT_INTERVAL_DEFAULT : GPU_PRESENT_INTERVAL_IMMEDIATE;

    DebugConsole->Output("Free Screen Texture\n");
    const bool hadScreen = Graphics_State.device.screen != nullptr;
    int32_t oldW = Shell_State.window.screenWidth, oldH = Shell_State.window.screenHeight;
    // The live texture is the best record of the old size. After an earlier failed reset there is
    // none, and the window's screen size serves instead.
    if (hadScreen) {
        oldW = Graphics_State.device.screen->Width();
        oldH = Graphics_State.device.screen->Height();
    }
    // Render targets live in the default pool, and a Direct3D 9 reset fails as long as any
    // resource there exists. The screen therefore goes before the reset and is made again after
    // it.
    FreeTexture(Graphics_State.device.screen);
    Graphics_State.device.screen = nullptr;

    DebugConsole->Output("Toggle Fullscreen/windowed mode settings\n");
    const bool pending = Shell_State.window.pendingWidth > 0 && Shell_State.window.pendingHeight > 0;
    const int32_t newW = pending ? Shell_State.window.pendingWidth : oldW;
    const int32_t newH = pending ? Shell_State.window.pendingHeight : oldH;
    // The wish is taken over only here, so whoever wants to change mode must set wantFullscreen
    // before calling Reset.
    Graphics_State.device.fullscreen = Shell_State.window.wantFullscreen;
    GpuPresentParameters& p = Graphics_State.device.params;
    if (Graphics_State.device.fullscreen) {
        p.windowed = false;
        if (Shell_State.window.created) HostWindow_SetFullscreen(true);
        // Fullscreen ignores the pending size for the back buffer and takes the first adapter's
        // size, or the current mode's when no adapter is listed. The game screen keeps its own
        // size and is scaled by the screen copy.
        p.backBufferWidth = uint32_t(std::max(Graphics_State.adapters.count > 0 ? Graphics_State.adapters.list[0].width : int32_t(mode.width), 0));
        p.backBufferHeight = uint32_t(std::max(Graphics_State.adapters.count > 0 ? Graphics_State.adapters.list[0].height : int32_t(mode.height), 0));
    } else {
        p.windowed = true;
        if (Shell_State.window.created) HostWindow_SetFullscreen(false);
        p.backBufferWidth = uint32_t(std::max(newW, 0));
        p.backBufferHeight = uint32_t(std::max(newH, 0));
    }
    if (!ExecuteReset()) {
        // The pending size is not cleared on this way out, so the next try still applies it.
        // BeginFrame sees the flag and tries again before it draws.
        Graphics_State.device.resetFailed = true;
        return false;
    }
    Graphics_State.device.resetFailed = false;
    Graphics_State.device.backWidth = int32_t(p.backBufferWidth);
    Graphics_State.device.backHeight = int32_t(p.backBufferHeight);

    // Applied only after the device has accepted the reset, so a failure leaves the game's sizes
    // as they were.
    if (pending) {
        Graphics_State.device.roomWidth = newW;
        Graphics_State.device.roomHeight = newH;
        GR_D3D_SetScreenSize(newW, newH);
        Shell_State.window.screenWidth = newW;
        Shell_State.window.screenHeight = newH;
    }
    if (!Graphics_State.device.fullscreen) PlaceWindow(Shell_State.window.screenWidth, Shell_State.window.screenHeight);

    if (hadScreen || retry) {
        DebugConsole->Output("Recreate screen texture\n");
        CreateScreenTexture();
        // Reset popped the targets at its start. In the middle of a frame they are set up again as
        // BeginFrame does it, or EndFrame would find no back buffer entry to return to.
        if (Graphics_State.device.frameOpen) {
            PushRenderTargets();
            BindRenderTarget(0, Graphics_State.device.screen);
        }
    }
    ClearDevice(0xFF000000u);
    Shell_State.window.pendingWidth = -1;
    Shell_State.window.pendingHeight = -1;
    DebugConsole->Output("--Reset End\n");
    // A Direct3D 9 reset puts the device's states back to their defaults, so the program's own
    // settings have to be sent again.
    GR_D3D_SettingsInit();
    // A reset unbinds the device's shaders; the applied one stays applied.
    Shader_RebindApplied();
    return true;
}

bool GR_D3D_ResetDisplay() {
    DebugConsole->Output("Free all surfaces\n");
    // Surfaces and 3D buffers are let go before the reset for the same reason as the screen
    // texture: a default-pool resource still alive makes it fail.
    GR_Surface_FreeAll();
    GR_3D_ReleaseDeviceBuffers();
    DebugConsole->Output("Graphics::Reset()\n");
    if (!Graphics::Reset()) return false;
    DebugConsole->Output("Graphics::Clear()\n");
    ClearDevice(0xFF000000u);
    DebugConsole->Output("D3D Settings Init\n");
    GR_D3D_SettingsInit();
    return true;
}

void Graphics::ExitFullscreen() {
    ShowPendingWindow();
    if (!Graphics_State.device.fullscreen || !Graphics_State.device.device) return;
    Graphics_State.device.fullscreen = false;
    // Needed besides the line above, because Reset copies this wish into device.fullscreen and
    // would go straight back to fullscreen.
    Shell_State.window.wantFullscreen = false;
    const bool open = Graphics_State.device.frameOpen == 1;
    // The open frame is ended without being shown, so its scene is closed before the reset. A new
    // one is begun afterwards, and the caller can go on drawing.
    if (open) GR_D3D_Finish_Frame(false);
    Reset();
    if (open) BeginFrame();
}

void Graphics::SetMultisample(int32_t level) {
    // Only stores the choice; ExecuteReset hands it to the device at the next reset, after Reset
    // has checked that the level is supported. Direct3D 9 allows multisampling only with the
    // discarding swap effect, so the two change together. Other levels, 0 and 3 among them, turn
    // it off.
    if (level == 2 || level == 4 || level == 8 || level == 16) {
        Graphics_State.device.multisample = GpuMultiSampleType(level);
        Graphics_State.device.swapEffect = GPU_SWAPEFFECT_DISCARD;
    } else {
        Graphics_State.device.multisample = GPU_MULTISAMPLE_NONE;
        Graphics_State.device.swapEffect = GPU_SWAPEFFECT_COPY;
    }
}

// Takes effect with the next reset or device creation, where the presentation interval is worked
// out from it.
void Graphics::SetVSync(bool on) { Graphics_State.device.vsync = on; }

bool Graphics::ShadersSupported() {
    // The low 16 bits hold the version, 0x200 being 2.0 and 0x300 being 3.0. The upper bits mark
    // the kind of shader and would make any comparison succeed if they were not masked off.
    // Capabilities left at zero give false.
    return (Graphics_State.device.caps.vertexShaderVersion & 0xFFFFu) >= 0x200u &&
           (Graphics_State.device.caps.pixelShaderVersion & 0xFFFFu) >= 0x200u;
}

void Graphics::AfterTexturesInit() {}

// ---- frame statistics -------------------------------------------------------------------

void Graphics::ResetFrameStats() { Graphics_State.frameStats = GRFrameStats{0, 0, 2147483647, -2147483647 - 1, 30, 0.0f}; }

void Graphics::CountFrame(int64_t micros) {
    // A frame faster than the clock counts as one microsecond long.
    Graphics_State.frameStats.fps = 1000000.0f / float(std::max<int64_t>(micros, 1));
    const int32_t r = Convert_RealToInt32(Graphics_State.frameStats.fps);
    // Start-up frames would distort the figures. The counter is tested before it is raised, so
    // counting from zero the first 101 frames change only fps.
    if (Graphics_State.frameStats.frames > 100) {
        Graphics_State.frameStats.minFps = std::min(Graphics_State.frameStats.minFps, r);
        Graphics_State.frameStats.maxFps = std::max(Graphics_State.frameStats.maxFps, r);
        // A running average in which the newest frame weighs half: from 30, frames at 60 give 45,
        // 52 and 56, with fractions cut off.
        Graphics_State.frameStats.avgFps = int32_t((int64_t(Graphics_State.frameStats.avgFps) + r) / 2);
    }
    Graphics_State.frameStats.frames++;
}

void Graphics::PrintFrameStats() {
    Profiler_PrintFrameFigures({Graphics_State.frameStats.frames, Graphics_State.frameStats.minFps, Graphics_State.frameStats.maxFps, Graphics_State.frameStats.avgFps});
}

// ---- program end ------------------------------------------------------------------------

void Graphics::ShutdownScreen() {
    // ReleaseDevice does not free the screen, so this has to run first, while the device that owns
    // the texture is still there. CreateDevice keeps the same order.
    FreeTexture(Graphics_State.device.screen);
    Graphics_State.device.screen = nullptr;
    if (Graphics_State.profiler) Profiler_PrintFPSStats();
    else Graphics::PrintFrameStats();
}

void Graphics::ReleaseDevice() {
    // Goes from the dependent objects to the interface that made them: targets, device, then the
    // interface. The pointers are cleared on the way, so a second call finds nothing left to
    // release.
    PopAllRenderTargets();
    Release(Graphics_State.device.device);
    Graphics_State.device.device = nullptr;
    Release(Graphics_State.device.gpuEx ? Graphics_State.device.gpuEx : Graphics_State.device.gpu);
    Graphics_State.device.gpu = nullptr;
    Graphics_State.device.gpuEx = nullptr;
    Graphics_State.device.frameOpen = 0;
    FreeAdapters();
}

void GR_D3D_Release() { Graphics::ReleaseDevice(); }

// ---- the desktop ------------------------------------------------------------------------

int32_t Graphics::GetScreenWidth() {
    int32_t w = 0, h = 0;
    HostWindow_GetScreenSize(&w, &h);
    return w;
}

int32_t Graphics::GetScreenHeight() {
    int32_t w = 0, h = 0;
    HostWindow_GetScreenSize(&w, &h);
    return h;
}

int32_t Graphics::GetDisplayFrequency() {
    GpuDisplayMode mode{};
    // -1 when the rate cannot be read. SetDisplayMode then refuses a request for any particular
    // frequency, since no positive number equals it.
    if (!Graphics_State.device.gpu || Gpu_Failed(Graphics_State.device.gpu->GetAdapterDisplayMode(0, &mode))) return -1;
    return int32_t(mode.refreshRate);
}

// The desktop of the host always reads as 32 bits a pixel.
int32_t Graphics::GetDisplayColourDepth() { return 32; }

bool Graphics::TestDisplayMode(int32_t width, int32_t height, int32_t frequency, int32_t depth) {
    if (Graphics_State.adapters.count == 0) return false;
    const SAdapterInfo& a = Graphics_State.adapters.list[0];
    for (int32_t i = 0; i < a.modeCount; i++) {
        const SDisplayMode& m = a.modes[i];
        // A value of zero or less means any: 1920, 1080, -1, 32 asks for that size at 32 bits with
        // whatever refresh rate.
        if ((width <= 0 || m.width == width) && (height <= 0 || m.height == height) &&
            (frequency <= 0 || m.refreshRate == frequency) && (depth <= 0 || m.bitsPerPixel == depth))
            return true;
    }
    return false;
}

// The desktop's mode is the user's on this host: a request succeeds when the
// desktop already is in that mode, and is refused otherwise.
bool Graphics::SetDisplayMode(int32_t width, int32_t height, int32_t frequency, int32_t depth) {
    const int32_t w = GetScreenWidth(), h = GetScreenHeight();
    const int32_t f = GetDisplayFrequency();
    return (width <= 0 || width == w) && (height <= 0 || height == h) && (frequency <= 0 || frequency == f) &&
           (depth <= 0 || depth == GetDisplayColourDepth());
}

// The -1 arguments leave those properties out of the comparison in SetDisplayMode.
bool Graphics::SetDisplaySize(int32_t width, int32_t height) { return SetDisplayMode(width, height, -1, -1); }
bool Graphics::SetDisplayFrequency(int32_t frequency) { return SetDisplayMode(-1, -1, frequency, -1); }
bool Graphics::SetDisplayColourDepth(int32_t depth) { return SetDisplayMode(-1, -1, -1, depth); }

int32_t Graphics::GetCursorX() {
    int32_t x = 0, y = 0;
    HostWindow_GetGlobalMouse(&x, &y);
    return x;
}

int32_t Graphics::GetCursorY() {
    int32_t x = 0, y = 0;
    HostWindow_GetGlobalMouse(&x, &y);
    return y;
}

void Graphics::SetCursorPosition(int32_t x, int32_t y) {
    // Without the focus the pointer belongs to another program, and without a window there is no
    // position to measure from.
    if (!Shell_State.window.focus || !Shell_State.window.created) return;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    HostWindow_GetBorders(&left, &top, &right, &bottom);
    // Turns desktop coordinates into client ones by taking off the window's position and its left
    // and top borders: x = 500 with the window at 100 and a border of 8 gives 392.
    HostWindow_WarpMouse(x - GR_Window_GetX() - left, y - GR_Window_GetY() - top);
}
