// The device, its adapters and display modes, the frame and the display
// reset. Every frame is drawn into the screen texture (a render target of
// the game screen size) and copied into the back buffer at the frame end,
// letterboxed when the game keeps its aspect ratio, so that the window and
// the back buffer can have any size.
#include "graphics/Graphics_Device.h"
#include "graphics/GR_3D.h"
#include "graphics/Shader.h"
#include "graphics/VertexBuilder.h"
#include "graphics/VertexFormat.h"

#include "base/Console.h"
#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "base/MessageBox.h"
#include "base/Timing.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_State.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/Graphics_View.h"
#include "graphics/Matrix.h"
#include "graphics/GR_Shape.h"
#include "graphics/Surface.h"
#include "host/dialog/Dialog.h"
#include "host/window/HostWindow.h"
#include "script/Code_Exit.h"
#include "shell/Graphics_Window.h"
#include "shell/Profiler.h"
#include "base/MessagePump.h"
#include "base/Paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

GRDeviceState GR_Device = {
    .gpu = nullptr,
    .gpuEx = nullptr,
    .device = nullptr,
    .params = {},
    .window = nullptr,
    .plain9 = true,
    .pool = GPU_POOL_MANAGED,
    .flags = 0,
    .fullscreen = false,
    .vsync = false,
    .softwareVertex = false,
    .interpolate = false,
    .keepAspect = false,
    .multisample = GPU_MULTISAMPLE_NONE,
    .swapEffect = GPU_SWAPEFFECT_COPY,
    .multisampleSupport = 0,
    .simultaneousTargets = 1,
    .caps = {},
    .roomWidth = 0, .roomHeight = 0,
    .drawWidth = 0, .drawHeight = 0,
    .backWidth = 0, .backHeight = 0,
    .screen = nullptr,
    .frameOpen = 0,
    .windowPending = true,
    .imageLeft = 0, .imageTop = 0, .imageRight = 0, .imageBottom = 0,
    .screenCopies = 0,
    .presentMicros = 0,
    .viewport = {},
    .resetFailed = false,
};
SAdapterInfo* GR_Adapters = nullptr;
int32_t GR_AdapterCount = 0;
GRDeviceHooks GR_DeviceHooks = {};
GRFrameStats GR_FrameStats = {0, 0, 2147483647, -2147483647 - 1, 30, 0.0f};

namespace {

GpuBackend s_backend = GPU_BACKEND_OPENGL;
bool s_ex = false;

constexpr uint32_t kAllTargets = GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL;
constexpr int32_t kMaxModes = 4096;

void Release(IGpuUnknown* object) {
    if (object) object->Release();
}

void ClearDevice(uint32_t argb) {
    if (GR_Device.device) GR_Device.device->Clear(0, nullptr, kAllTargets, argb, 1.0f, 0);
}

// A script colour 0x??BBGGRR as device ARGB, its top byte kept as alpha.
uint32_t BgrToArgb(uint32_t c) {
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

// Device and screen failures end the program; a test's exit hook comes
// back, and the start-up then fails.
bool FatalExit() {
    Code_Exit(-1);
    return false;
}

void ScreenSizeFallback(int32_t width, int32_t height) {
    // Without a window the game screen takes the size the device was asked for.
    if (GR_Window.screenWidth <= 0 || GR_Window.screenHeight <= 0) {
        GR_Window.screenWidth = width;
        GR_Window.screenHeight = height;
    }
}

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
    for (GpuFormat f : kFormats) total += int32_t(std::min<uint32_t>(gpu->GetAdapterModeCount(ordinal, f), kMaxModes));
    total = std::min(total, kMaxModes);
    info->modes = total > 0 ? static_cast<SDisplayMode*>(MEM_ALLOC(sizeof(SDisplayMode) * size_t(total), true)) : nullptr;
    int32_t n = 0;
    for (GpuFormat f : kFormats) {
        const uint32_t count = gpu->GetAdapterModeCount(ordinal, f);
        for (uint32_t i = 0; i < count && n < total; i++) {
            GpuDisplayMode mode{};
            if (Gpu_Failed(gpu->EnumAdapterModes(ordinal, f, i, &mode))) continue;
            SDisplayMode& m = info->modes[n];
            m.width = uint16_t(std::min<uint32_t>(mode.width, 0xFFFF));
            m.height = uint16_t(std::min<uint32_t>(mode.height, 0xFFFF));
            m.bitsPerPixel = uint8_t(Gpu_FormatBitsPerPixel(f));
            m.refreshRate = uint8_t(std::min<uint32_t>(mode.refreshRate, 0xFF));
            m.modeNumber = uint16_t(n);
            m.adapter = int32_t(ordinal);
            n++;
        }
    }
    info->modeCount = n;
}

void LinkAdapterGroups() {
    for (int32_t i = 0; i < GR_AdapterCount; i++) {
        SAdapterInfo& member = GR_Adapters[i];
        if (!(member.flags & GR_ADAPTER_GROUP_MEMBER)) continue;
        for (int32_t j = 0; j < GR_AdapterCount; j++) {
            SAdapterInfo& master = GR_Adapters[j];
            if (j == i || master.ordinal != member.masterOrdinal) continue;
            member.master = &master;
            SAdapterInfo* tail = &master;
            while (tail->next) tail = tail->next;
            tail->next = &member;
            break;
        }
    }
}

// ---- the screen copy --------------------------------------------------------------

struct SScreenVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(SScreenVertex) == 24);

// The rectangle the screen image covers in the back buffer.
void ImageRectangle(float* left, float* top, float* right, float* bottom) {
    const float bw = float(GR_Device.backWidth), bh = float(GR_Device.backHeight);
    *left = 0.0f;
    *top = 0.0f;
    *right = bw;
    *bottom = bh;
    const int32_t gw = GR_Window.screenWidth, gh = GR_Window.screenHeight;
    if (!GR_Device.keepAspect || gw <= 0 || gh <= 0 || bw <= 0.0f || bh <= 0.0f) return;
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
    IGpuDevice* device = GR_Device.device;
    const int32_t bw = GR_Device.backWidth, bh = GR_Device.backHeight;
    Matrix44 view;
    Matrix44_Identity(&view);
    view.m[12] = float(-(bw / 2));
    view.m[13] = float(-(bh / 2));
    view.m[14] = 16000.0f;
    Matrix44 projection;
    Matrix44_Ortho(&projection, float(bw), -float(bh), 1.0f, 32000.0f);
    // The half-pixel shift of the device's pixel centres, in game pixels.
    if (GR_Window.screenWidth > 0) projection.m[12] -= 1.0f / float(GR_Window.screenWidth);
    if (GR_Window.screenHeight > 0) projection.m[13] += 1.0f / float(GR_Window.screenHeight);
    GpuMatrix m;
    ToMatrix(view, &m);
    device->SetTransform(GPU_TS_VIEW, &m);
    ToMatrix(projection, &m);
    device->SetTransform(GPU_TS_PROJECTION, &m);
    if (!GR_DeviceHooks.overlayBegin) {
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
    Graphics::BindTexture(0, GR_Device.screen, draw);
    GR_Device.device->SetFVF(GPU_FVF_XYZ | GPU_FVF_DIFFUSE | GPU_FVF_TEX1);
    const SScreenVertex quad[4] = {
        {left, top, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
        {right, top, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
        {right, bottom, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f},
        {left, bottom, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
    };
    if (!draw) return;
    GR_Device.device->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, quad, sizeof(SScreenVertex));
}

// Whether the screen copy maps the screen pixel for pixel onto the whole
// back buffer with point sampling: then the quad's pixels are the screen's.
// Odd sizes are left to the quad, whose centring shifts them half a pixel.
bool CopiesOneToOne(float left, float top, float right, float bottom) {
    const int32_t bw = GR_Device.backWidth, bh = GR_Device.backHeight;
    return GR_Device.screen && !GR_Device.interpolate && left == 0.0f && top == 0.0f && right == float(bw) &&
           bottom == float(bh) && GR_Window.screenWidth == bw && GR_Window.screenHeight == bh && bw % 2 == 0 &&
           bh % 2 == 0;
}

// A render surface of one sample a pixel holds exactly what its texture
// holds after a resolve.
bool SingleSampled(IGpuSurface* surface) {
    GpuSurfaceDesc desc{};
    return surface && Gpu_Succeeded(surface->GetDesc(&desc)) && desc.multiSampleType == GPU_MULTISAMPLE_NONE;
}

// The one-to-one screen copy as an image copy into the current target (the
// back buffer): no draw, so no pass of its own. False when the device
// cannot, and the quad is drawn instead. A single-sampled screen is copied
// from its render surface: the resolve into its texture, a full-frame copy
// of its own, stays owed to whatever samples the screen next.
bool CopyScreenWhole() {
    IGpuDevice* device = GR_Device.device;
    STexture* screen = GR_Device.screen;
    const bool direct = SingleSampled(screen->renderSurface);
    Graphics::BindTexture(0, screen, !direct);
    IGpuSurface* source = nullptr;
    if (direct) {
        source = screen->renderSurface;
        source->AddRef();
    } else if (Gpu_Failed(screen->texture->GetSurfaceLevel(0, &source))) {
        source = nullptr;
    }
    IGpuSurface* target = nullptr;
    bool copied = false;
    if (source && Gpu_Succeeded(device->GetRenderTarget(0, &target)) && target)
        copied = Gpu_Succeeded(device->StretchRect(source, nullptr, target, nullptr, GPU_TEXF_POINT));
    if (source) source->Release();
    if (target) target->Release();
    return copied;
}

bool CreateScreenTexture() {
    GR_Device.screen = Graphics::CreateTexture(GR_Window.screenWidth, GR_Window.screenHeight, 1, true, 6);
    return GR_Device.screen != nullptr;
}

// ---- the reset --------------------------------------------------------------------

bool ExecuteReset() {
    IGpuDevice* device = GR_Device.device;
    GR_Device.params.multiSampleType = GR_Device.multisample;
    GR_Device.params.swapEffect = GR_Device.swapEffect;
    DebugConsole->Output("Execute Reset()\n");
    GpuResult result = device->Reset(&GR_Device.params);
    if (Gpu_Succeeded(result)) return true;
    DebugConsole->Failure("Reset() Failed: %X\n", uint32_t(result));
    GR_Device.swapEffect = GPU_SWAPEFFECT_DISCARD;
    GR_Device.multisample = GPU_MULTISAMPLE_NONE;
    GR_Device.params.multiSampleType = GPU_MULTISAMPLE_NONE;
    GR_Device.params.swapEffect = GPU_SWAPEFFECT_DISCARD;
    DebugConsole->Output("Change SWAP+Multisample type effect, try Reset() again\n");
    return Gpu_Succeeded(device->Reset(&GR_Device.params));
}

void PlaceWindow(int32_t width, int32_t height) {
    DebugConsole->Output("WindowedMode: Setup window prefs\n");
    GR_Window.clientWidth = width;
    GR_Window.clientHeight = height;
    GR_Device.backWidth = width;
    GR_Device.backHeight = height;
    if (!GR_Window.created) {
        GR_Window.windowPlaced = false;
        return;
    }
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    HostWindow_GetBorders(&left, &top, &right, &bottom);
    GR_Window.outerWidth = width + left + right;
    GR_Window.outerHeight = height + top + bottom;
    HostWindow_SetClientSize(width, height);
    if (!GR_Window.windowPlaced) {
        int32_t sw = 0, sh = 0;
        HostWindow_GetScreenSize(&sw, &sh);
        HostWindow_SetPosition((sw - GR_Window.outerWidth) / 2, (sh - GR_Window.outerHeight) / 2);
    }
    GR_Window.windowPlaced = false;
}

}  // namespace

void Graphics_SetBackend(GpuBackend backend, bool ex) {
    s_backend = backend;
    s_ex = ex;
}

// ---- start-up -----------------------------------------------------------------------

void Graphics::ShowError(const char* text) { Dialog_ShowMessage("Quillmere", text); }

void Graphics::Flush() {
    if (GR_DeviceHooks.flushBatch) GR_DeviceHooks.flushBatch();
    else CRenderStateCache::Apply();
}

void Graphics::EnumerateAdapters() {
    FreeAdapters();
    IGpu* gpu = GR_Device.gpu;
    if (!gpu) return;
    const uint32_t count = std::min<uint32_t>(gpu->GetAdapterCount(), 64);
    if (count == 0) return;
    GR_Adapters = static_cast<SAdapterInfo*>(MEM_ALLOC(sizeof(SAdapterInfo) * count, true));
    int32_t kept = 0;
    for (uint32_t a = 0; a < count; a++) {
        GpuCaps caps{};
        if (Gpu_Failed(gpu->GetDeviceCaps(a, GPU_DEVTYPE_HAL, &caps)) || caps.deviceType != GPU_DEVTYPE_HAL) continue;
        SAdapterInfo& info = GR_Adapters[kept++];
        info.caps = caps;
        GpuAdapterIdentifier id{};
        gpu->GetAdapterIdentifier(a, 0, &id);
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
        if (info.groupCount == 0) {
            info.flags |= GR_ADAPTER_GROUP_MEMBER;
            info.masterOrdinal = int32_t(caps.masterAdapterOrdinal);
        }
    }
    GR_AdapterCount = kept;
    LinkAdapterGroups();
}

void Graphics::FreeAdapters() {
    for (int32_t i = 0; i < GR_AdapterCount; i++) MEM_FREE(GR_Adapters[i].modes);
    MEM_FREE(GR_Adapters);
    GR_Adapters = nullptr;
    GR_AdapterCount = 0;
}

const SDisplayMode* Graphics::ChooseDisplayMode(int32_t width, int32_t height) {
    if (GR_AdapterCount == 0) return nullptr;
    const SAdapterInfo& adapter = GR_Adapters[0];
    const SDisplayMode* best = nullptr;
    int64_t bestDw = 999999999, bestDh = 999999999;
    for (int32_t i = 0; i < adapter.modeCount; i++) {
        const SDisplayMode& m = adapter.modes[i];
        if (m.width < width || m.height < height) continue;
        const int64_t dw = int64_t(m.width) - width, dh = int64_t(m.height) - height;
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
        const double diff = std::fabs(1.0 - double(m.width) * double(m.height) / wanted);
        bool take = !best || diff < bestDiff;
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

void ReadDisplayFlags(uint32_t flags) {
    GR_Device.flags = flags;
    GR_Device.fullscreen = (flags & 0x1u) != 0;
    GR_Device.vsync = (flags & 0x2u) != 0;
    GR_Device.softwareVertex = (flags & 0x4u) != 0;
    GR_Device.interpolate = (flags & 0x8u) != 0;
    GR_Device.keepAspect = (flags & 0x10u) != 0;
    for (uint8_t& b : GR_Settings.interpolation) b = GR_Device.interpolate ? 1 : 0;
}

bool CreateGpuObject() {
    DebugConsole->Output(GR_Device.plain9 ? "Create D3D9 interface\n" : "Create D3D9Ex interface\n");
    GR_Device.gpu = Gpu_Create(s_backend);
    GR_Device.gpuEx = GR_Device.plain9 ? nullptr : GR_Device.gpu;
    GR_Device.pool = GR_Device.plain9 ? GPU_POOL_MANAGED : GPU_POOL_DEFAULT;
    if (GR_Device.gpu) return true;
    Graphics::ShowError(GR_Device.plain9 ? "Failed to create Direct3D 9 device"
                                         : "Failed to create Direct3D 9ex device");
    return false;
}

void FillPresentParameters(int32_t backW, int32_t backH) {
    GpuPresentParameters& p = GR_Device.params;
    p = GpuPresentParameters{};
    p.backBufferWidth = uint32_t(std::max(backW, 0));
    p.backBufferHeight = uint32_t(std::max(backH, 0));
    p.backBufferFormat = GPU_FMT_A8R8G8B8;
    p.backBufferCount = 1;
    p.multiSampleType = GPU_MULTISAMPLE_NONE;
    p.swapEffect = GPU_SWAPEFFECT_COPY;
    p.deviceWindow = nullptr;  // the focus window
    p.windowed = !GR_Device.fullscreen;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = GPU_FMT_D24S8;
    p.presentationInterval = GR_Device.vsync ? GPU_PRESENT_INTERVAL_DEFAULT : GPU_PRESENT_INTERVAL_IMMEDIATE;
    GR_Device.multisample = GPU_MULTISAMPLE_NONE;
    GR_Device.swapEffect = GPU_SWAPEFFECT_COPY;
}

// One fallback: a 16-bit depth buffer, discarding swaps, software vertices.
bool CreateDeviceWithFallback(uint32_t adapter, void* window) {
    GpuPresentParameters& p = GR_Device.params;
    const uint32_t behaviour = GPU_CREATE_FPU_PRESERVE | (GR_Device.softwareVertex ? GPU_CREATE_SOFTWARE_VERTEXPROCESSING
                                                                                    : GPU_CREATE_HARDWARE_VERTEXPROCESSING);
    DebugConsole->Output("Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, %s\n",
                         GR_Device.softwareVertex ? "Software vertex processing" : "Hardware vertex processing");
    if (Gpu_Succeeded(GR_Device.gpu->CreateDevice(adapter, GPU_DEVTYPE_HAL, window, behaviour, &p, &GR_Device.device)))
        return true;
    GR_Device.device = nullptr;
    p.autoDepthStencilFormat = GPU_FMT_D16;
    p.swapEffect = GPU_SWAPEFFECT_DISCARD;
    GR_Device.swapEffect = GPU_SWAPEFFECT_DISCARD;
    DebugConsole->Output("Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing\n");
    if (Gpu_Succeeded(GR_Device.gpu->CreateDevice(adapter, GPU_DEVTYPE_HAL, window,
                                                  GPU_CREATE_FPU_PRESERVE | GPU_CREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                                  &GR_Device.device)))
        return true;
    GR_Device.device = nullptr;
    Graphics::ShowError("Failed to create Direct3D Screen requirements and that your drivers are up-to-date. If your "
                        "graphics card has little memory, try switching your computer to a lower resolution.");
    return FatalExit();
}

bool MakeScreen(int32_t width, int32_t height) {
    DebugConsole->Output("Creating screen render target\n");
    ScreenSizeFallback(width, height);
    GR_Device.roomWidth = GR_Window.screenWidth;
    GR_Device.roomHeight = GR_Window.screenHeight;
    GR_Device.backWidth = int32_t(GR_Device.params.backBufferWidth);
    GR_Device.backHeight = int32_t(GR_Device.params.backBufferHeight);
    Graphics::FreeTexture(GR_Device.screen);
    GR_Device.screen = nullptr;
    if (CreateScreenTexture()) return true;
    char text[160];
    std::snprintf(text, sizeof text, "Unable to create a screen that is %d x %d - please ensure settings are correct",
                  GR_Device.backWidth, GR_Device.backHeight);
    Graphics::ShowError(text);
    return FatalExit();
}

void ReadCaps(GpuFormat desktopFormat) {
    DebugConsole->Output("Get Device Caps\n");
    GR_Device.caps = GpuCaps{};
    GR_Device.device->GetDeviceCaps(&GR_Device.caps);
    GR_Device.multisampleSupport = 0;
    for (uint32_t samples : {2u, 4u, 8u, 16u}) {
        if (Gpu_Succeeded(GR_Device.gpu->CheckDeviceMultiSampleType(0, GPU_DEVTYPE_HAL, desktopFormat, true,
                                                                    GpuMultiSampleType(samples), nullptr)))
            GR_Device.multisampleSupport |= samples;
    }
    GR_Device.simultaneousTargets = int32_t(std::clamp<uint32_t>(GR_Device.caps.numSimultaneousRTs, 1, 4));
}

}  // namespace

bool Graphics::CreateDevice(void* window, int32_t width, int32_t height, uint32_t flags) {
    // A device made before is given up first, with its screen.
    FreeTexture(GR_Device.screen);
    GR_Device.screen = nullptr;
    ReleaseDevice();
    GR_Device.window = window;
    GR_Device.resetFailed = false;
    // No desktop compositor library to load here: the extended device kind
    // is a backend choice.
    GR_Device.plain9 = !s_ex;
    if (s_ex) DebugConsole->Output("Enable DwmEnableMMCSS\n");
    ReadDisplayFlags(flags);
    if (!CreateGpuObject()) return false;

    DebugConsole->Output("Enumerate Adapters\n");
    EnumerateAdapters();
    const SDisplayMode* chosen = ChooseDisplayMode(width, height);
    const uint32_t adapter = chosen ? uint32_t(chosen->adapter) : 0;
    int32_t backW = width, backH = height;
    if (GR_Device.fullscreen && GR_AdapterCount > 0) {
        backW = GR_Adapters[0].width;
        backH = GR_Adapters[0].height;
    }
    DebugConsole->Output("Selected Resolution: %dx%d\n", backW, backH);

    DebugConsole->Output("Get Current Desktop Display Mode\n");
    GpuDisplayMode desktop{};
    if (Gpu_Failed(GR_Device.gpu->GetAdapterDisplayMode(adapter, &desktop))) {
        ShowError("Failed to retrieve display mode.");
        return false;
    }
    DebugConsole->Output("Prepare to create device\n");
    FillPresentParameters(backW, backH);
    if (!CreateDeviceWithFallback(adapter, window) || !MakeScreen(width, height)) return false;
    ReadCaps(desktop.format);
    GR_Window.pendingWidth = -1;
    GR_Window.pendingHeight = -1;
    DebugConsole->Output("Graphics initialisation end...\n");
    return true;
}

bool GR_D3D_Init(void* window, int32_t width, int32_t height, uint32_t flags) {
    // Cleared before anything reaches the device, so the shadows only ever
    // hold values the device really received.
    Graphics::ClearStateShadows();
    int32_t sw = 0, sh = 0;
    HostWindow_GetScreenSize(&sw, &sh);
    GR_Device.drawWidth = std::min(width, sw);
    GR_Device.drawHeight = std::min(height, sh);
    const int32_t depth = Graphics::GetDisplayColourDepth();
    if (depth != 16 && depth != 32) {
        MessageBox_Show("This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this "
                        "in your display properties and run again.");
        return false;
    }
    const bool ok = Graphics::CreateDevice(window, width, height, flags);
    if (GR_DeviceHooks.setWorldIdentity) GR_DeviceHooks.setWorldIdentity();
    if (GR_DeviceHooks.clearTextureTable) GR_DeviceHooks.clearTextureTable();
    GR_D3D_SettingsInit();
    ClearDevice(0xFF000000u);
    if (GR_Device.device) {
        Graphics::SetViewPort(0, 0, GR_Device.roomWidth, GR_Device.roomHeight);
        if (GR_DeviceHooks.setViewProjection)
            GR_DeviceHooks.setViewProjection(0.0f, 0.0f, float(GR_Device.roomWidth), float(GR_Device.roomHeight), 0.0f);
    }
    GR_Device.frameOpen = 0;
    if (GR_DeviceHooks.profilerInit) GR_DeviceHooks.profilerInit();
    else Graphics_ResetFrameStats();
    return ok;
}

bool Graphics_DeviceInit(int32_t width, int32_t height, uint32_t flags) {
    return GR_D3D_Init(HostWindow_Native(), width, height, flags);
}

void Graphics::SetViewPort(int32_t x, int32_t y, int32_t width, int32_t height) {
    GpuViewport& v = GR_Device.viewport;
    v = GpuViewport{uint32_t(std::max(x, 0)), uint32_t(std::max(y, 0)), uint32_t(std::max(width, 0)),
                    uint32_t(std::max(height, 0)), 0.0f, 1.0f};
    if (GR_Device.device) GR_Device.device->SetViewport(&v);
}

// ---- the frame ------------------------------------------------------------------------

void Graphics::BeginFrame() {
    IGpuDevice* device = GR_Device.device;
    if (!device || GR_Device.frameOpen) return;
    const GpuResult state = device->TestCooperativeLevel();
    if (state == GPU_E_DEVICELOST && GR_Device.plain9) {
        DebugConsole->Output("Device Lost!\n");
        // Timing_Sleep keeps the window messages flowing while we wait.
        while (device->TestCooperativeLevel() == GPU_E_DEVICELOST) Timing_Sleep(10000);
    }
    if (state == GPU_E_DEVICELOST || state == GPU_E_DEVICENOTRESET || GR_Device.resetFailed) {
        // A device that could not be reset draws nothing until a reset works.
        if (!GR_D3D_ResetDisplay()) return;
    }
    device->BeginScene();
    PopAllRenderTargets();
    PushRenderTargets();
    BindRenderTarget(0, GR_Device.screen);
    GR_Window.clientWidth = GR_Window_GetWidth();
    GR_Window.clientHeight = GR_Window_GetHeight();
    if (GR_DeviceHooks.profilerBeginFrame) GR_DeviceHooks.profilerBeginFrame();
    else GR_FrameStats.frameStart = Timing_Time();
    GR_Device.frameOpen = 1;
}

void Graphics::EndFrame(bool draw) {
    if (!GR_Device.device || GR_Device.frameOpen != 1) return;
    Flush();
    if (GR_DeviceHooks.profilerEndFrame) GR_DeviceHooks.profilerEndFrame();
    else Graphics_CountFrame(Timing_Time() - GR_FrameStats.frameStart + GR_Device.presentMicros);
    GR_Device.frameOpen = 0;
    Flush();
    // Targets a script left bound are abandoned; the frame's own entry, at
    // the bottom, brings the back buffer back.
    if (RenderTargetDepth() > 1) AbandonRenderTargets(1);
    PopRenderTargets();
    BlitScreen(draw);
    Flush();
    if (GR_DeviceHooks.endFrameBuffers) GR_DeviceHooks.endFrameBuffers();
    GR_Device.device->EndScene();
    PopAllRenderTargets();
}

void Graphics::BlitScreen(bool draw) {
    IGpuDevice* device = GR_Device.device;
    if (!device) return;
    Flush();
    const bool interpolation = GR_Settings.interpolation[0] != 0;
    // The overlay's set-up reads the room drawing size: it sees the back buffer.
    const int32_t roomW = GR_Device.roomWidth, roomH = GR_Device.roomHeight;
    GR_Device.roomWidth = GR_Device.backWidth;
    GR_Device.roomHeight = GR_Device.backHeight;
    if (GR_DeviceHooks.overlayBegin) GR_DeviceHooks.overlayBegin();
    GR_Device.roomWidth = roomW;
    GR_Device.roomHeight = roomH;

    CRenderStateCache::SetRenderState(GR_STATE_ALPHABLENDENABLE, 0);
    GR_D3D_SetTextureInterpolationExt(0, GR_Device.interpolate);
    SetScreenCopyTransforms();
    float left, top, right, bottom;
    ImageRectangle(&left, &top, &right, &bottom);
    // A copy over the whole back buffer leaves no colour of the clear to see;
    // it goes first, so that it does not have to wait for the clear.
    const bool copied = draw && CopiesOneToOne(left, top, right, bottom) && CopyScreenWhole();
    if (draw) device->Clear(0, nullptr, copied ? kAllTargets & ~GPU_CLEAR_TARGET : kAllTargets, BgrToArgb(GR_Window.colour), 1.0f, 0);
    Flush();
    if (GR_Device.screen) DrawScreenQuad(left, top, right, bottom, draw && !copied);

    GR_Device.imageLeft = int32_t(left);
    GR_Device.imageTop = 0;
    GR_Device.imageRight = int32_t(right);
    GR_Device.imageBottom = GR_Device.backHeight;
    GR_Device.screenCopies++;
    Flush();
    GR_D3D_SetTextureInterpolationExt(0, interpolation);
    // The screen is the next frame's target: it must not stay bound as a
    // texture (the overlay's own ending unbinds it).
    if (GR_DeviceHooks.overlayEnd) GR_DeviceHooks.overlayEnd();
    else Graphics::BindTexture(0, nullptr);
    CRenderStateCache::SetRenderState(GR_STATE_ALPHABLENDENABLE, 1);
}

void Graphics::LetterboxOffsetFor(bool keepAspect, int32_t bw, int32_t bh, int32_t gw, int32_t gh, int32_t* x,
                                  int32_t* y) {
    *x = 0;
    *y = 0;
    // A size of zero has no aspect: no bars rather than a division by zero.
    if (!keepAspect || bw <= 0 || bh <= 0 || gw <= 0 || gh <= 0) return;
    const float aspect = float(gw) / float(gh);
    if (float(bh) > float(bw) / aspect) *y = int32_t((float(bh) - (float(gh) / float(gw)) * float(bw)) * 0.5f);
    else *x = int32_t((float(bw) - float(bh) * aspect) * 0.5f);
}

void Graphics::GetLetterboxOffset(int32_t* x, int32_t* y) {
    LetterboxOffsetFor(GR_Device.keepAspect, GR_Device.backWidth, GR_Device.backHeight, GR_Window.screenWidth,
                       GR_Window.screenHeight, x, y);
}

void Graphics::ShowPendingWindow() {
    if (!GR_Device.windowPending) return;
    for (int32_t i = 0; i < 10; i++) {
        HostWindow_Show();
        Quillmere_ProcessMessages();
    }
    GR_Device.windowPending = false;
}

bool Graphics::Present() {
    if (!GR_Device.device) return false;
    ShowPendingWindow();
    return Gpu_Succeeded(GR_Device.device->Present());
}

bool GR_D3D_Begin_Frame() {
    if (!GR_Device.device) return false;
    Graphics::BeginFrame();
    return true;
}

bool GR_D3D_Finish_Frame(bool present) {
    if (!GR_Device.device) return false;
    const bool open = GR_Device.frameOpen == 1;
    Graphics::EndFrame();
    if (!present || !open) return true;
    const int64_t start = Timing_Time();
    const bool shown = Graphics::Present();
    GR_Device.presentMicros = Timing_Time() - start;
    return shown;
}

bool GR_D3D_Finish_FrameUnseen() {
    if (!GR_Device.device) return false;
    Graphics::EndFrame(false);
    return true;
}

// ---- reset ------------------------------------------------------------------------------

bool Graphics::Reset() {
    DebugConsole->Output("--Reset Begin\n");
    DebugConsole->Output("Restore Target\n");
    PopAllRenderTargets();
    IGpuDevice* device = GR_Device.device;
    if (!device || !GR_Device.gpu) return false;
    // After a failed reset the screen texture is already gone: still remake it.
    const bool retry = GR_Device.resetFailed;

    DebugConsole->Output("Check Display Mode\n");
    GpuDisplayMode mode{};
    if (Gpu_Failed(GR_Device.gpu->GetAdapterDisplayMode(0, &mode))) return false;
    if (GR_Device.multisample != GPU_MULTISAMPLE_NONE &&
        Gpu_Failed(GR_Device.gpu->CheckDeviceMultiSampleType(0, GPU_DEVTYPE_HAL, mode.format, true,
                                                             GR_Device.multisample, nullptr))) {
        GR_Device.multisample = GPU_MULTISAMPLE_NONE;
        GR_Device.swapEffect = GPU_SWAPEFFECT_COPY;
    }
    GR_Device.params.presentationInterval =
        GR_Device.vsync ? GPU_PRESENT_INTERVAL_DEFAULT : GPU_PRESENT_INTERVAL_IMMEDIATE;

    DebugConsole->Output("Free Screen Texture\n");
    const bool hadScreen = GR_Device.screen != nullptr;
    int32_t oldW = GR_Window.screenWidth, oldH = GR_Window.screenHeight;
    if (hadScreen) {
        oldW = GR_Device.screen->Width();
        oldH = GR_Device.screen->Height();
    }
    FreeTexture(GR_Device.screen);
    GR_Device.screen = nullptr;

    DebugConsole->Output("Toggle Fullscreen/windowed mode settings\n");
    const bool pending = GR_Window.pendingWidth > 0 && GR_Window.pendingHeight > 0;
    const int32_t newW = pending ? GR_Window.pendingWidth : oldW;
    const int32_t newH = pending ? GR_Window.pendingHeight : oldH;
    GR_Device.fullscreen = GR_Window.wantFullscreen;
    GpuPresentParameters& p = GR_Device.params;
    if (GR_Device.fullscreen) {
        p.windowed = false;
        if (GR_Window.created) HostWindow_SetFullscreen(true);
        p.backBufferWidth = uint32_t(std::max(GR_AdapterCount > 0 ? GR_Adapters[0].width : int32_t(mode.width), 0));
        p.backBufferHeight = uint32_t(std::max(GR_AdapterCount > 0 ? GR_Adapters[0].height : int32_t(mode.height), 0));
    } else {
        p.windowed = true;
        if (GR_Window.created) HostWindow_SetFullscreen(false);
        p.backBufferWidth = uint32_t(std::max(newW, 0));
        p.backBufferHeight = uint32_t(std::max(newH, 0));
    }
    if (!ExecuteReset()) {
        GR_Device.resetFailed = true;
        return false;
    }
    GR_Device.resetFailed = false;
    GR_Device.backWidth = int32_t(p.backBufferWidth);
    GR_Device.backHeight = int32_t(p.backBufferHeight);

    if (pending) {
        GR_Device.roomWidth = newW;
        GR_Device.roomHeight = newH;
        if (GR_DeviceHooks.setScreenSize) GR_DeviceHooks.setScreenSize(newW, newH);
        GR_Window.screenWidth = newW;
        GR_Window.screenHeight = newH;
    }
    if (!GR_Device.fullscreen) PlaceWindow(GR_Window.screenWidth, GR_Window.screenHeight);

    if (hadScreen || retry) {
        DebugConsole->Output("Recreate screen texture\n");
        CreateScreenTexture();
        if (GR_Device.frameOpen) {
            PushRenderTargets();
            BindRenderTarget(0, GR_Device.screen);
        }
    }
    ClearDevice(0xFF000000u);
    GR_Window.pendingWidth = -1;
    GR_Window.pendingHeight = -1;
    DebugConsole->Output("--Reset End\n");
    GR_D3D_SettingsInit();
    // A reset unbinds the device's shaders; the applied one stays applied.
    Shader_RebindApplied();
    return true;
}

bool GR_D3D_ResetDisplay() {
    DebugConsole->Output("Free all surfaces\n");
    if (GR_DeviceHooks.freeAllSurfaces) GR_DeviceHooks.freeAllSurfaces();
    if (GR_DeviceHooks.releaseUserBuffers) GR_DeviceHooks.releaseUserBuffers();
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
    if (!GR_Device.fullscreen || !GR_Device.device) return;
    GR_Device.fullscreen = false;
    GR_Window.wantFullscreen = false;
    const bool open = GR_Device.frameOpen == 1;
    if (open) GR_D3D_Finish_Frame(false);
    Reset();
    if (open) BeginFrame();
}

void Graphics::SetMultisample(int32_t level) {
    if (level == 2 || level == 4 || level == 8 || level == 16) {
        GR_Device.multisample = GpuMultiSampleType(level);
        GR_Device.swapEffect = GPU_SWAPEFFECT_DISCARD;
    } else {
        GR_Device.multisample = GPU_MULTISAMPLE_NONE;
        GR_Device.swapEffect = GPU_SWAPEFFECT_COPY;
    }
}

void Graphics::SetVSync(bool on) { GR_Device.vsync = on; }

bool Graphics::ShadersSupported() {
    return (GR_Device.caps.vertexShaderVersion & 0xFFFFu) >= 0x200u &&
           (GR_Device.caps.pixelShaderVersion & 0xFFFFu) >= 0x200u;
}

void Graphics::AfterTexturesInit() {}

// ---- frame statistics -------------------------------------------------------------------

void Graphics_ResetFrameStats() { GR_FrameStats = GRFrameStats{0, 0, 2147483647, -2147483647 - 1, 30, 0.0f}; }

void Graphics_CountFrame(int64_t micros) {
    // A frame faster than the clock counts as one microsecond long.
    GR_FrameStats.fps = 1000000.0f / float(std::max<int64_t>(micros, 1));
    const int32_t r = Convert_RealToInt32(GR_FrameStats.fps);
    if (GR_FrameStats.frames > 100) {
        GR_FrameStats.minFps = std::min(GR_FrameStats.minFps, r);
        GR_FrameStats.maxFps = std::max(GR_FrameStats.maxFps, r);
        GR_FrameStats.avgFps = int32_t((int64_t(GR_FrameStats.avgFps) + r) / 2);
    }
    GR_FrameStats.frames++;
}

void Graphics_PrintFrameStats() {
    Profiler_PrintFrameFigures({GR_FrameStats.frames, GR_FrameStats.minFps, GR_FrameStats.maxFps, GR_FrameStats.avgFps});
}

// ---- program end ------------------------------------------------------------------------

void Graphics::ShutdownScreen() {
    FreeTexture(GR_Device.screen);
    GR_Device.screen = nullptr;
    if (GR_DeviceHooks.printFrameStats) GR_DeviceHooks.printFrameStats();
    else Graphics_PrintFrameStats();
}

void Graphics::ReleaseDevice() {
    PopAllRenderTargets();
    Release(GR_Device.device);
    GR_Device.device = nullptr;
    Release(GR_Device.gpuEx ? GR_Device.gpuEx : GR_Device.gpu);
    GR_Device.gpu = nullptr;
    GR_Device.gpuEx = nullptr;
    GR_Device.frameOpen = 0;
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
    if (!GR_Device.gpu || Gpu_Failed(GR_Device.gpu->GetAdapterDisplayMode(0, &mode))) return -1;
    return int32_t(mode.refreshRate);
}

// The desktop of the host always reads as 32 bits a pixel.
int32_t Graphics::GetDisplayColourDepth() { return 32; }

bool Graphics::TestDisplayMode(int32_t width, int32_t height, int32_t frequency, int32_t depth) {
    if (GR_AdapterCount == 0) return false;
    const SAdapterInfo& a = GR_Adapters[0];
    for (int32_t i = 0; i < a.modeCount; i++) {
        const SDisplayMode& m = a.modes[i];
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
    if (!GR_Window.focus || !GR_Window.created) return;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    HostWindow_GetBorders(&left, &top, &right, &bottom);
    HostWindow_WarpMouse(x - GR_Window_GetX() - left, y - GR_Window_GetY() - top);
}
