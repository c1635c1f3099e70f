// The graphics device of the whole program: the adapters and their display
// modes, the device with its one fallback, the screen texture every frame is
// drawn into, the frame itself (open, close, copy to the window letterboxed,
// present), device loss and the display reset that also switches between
// full screen and window, and the release at program end. The device drives
// the batcher, the views, the surfaces and the 3D buffers of its own layer
// and the frame profiler below it directly; only the texture table's refill
// of the game's pages goes up, through GraphicsHooks.
#pragma once

#include "host/gpu/Gpu.h"

#include <cstdint>

struct STexture;

struct SDisplayMode {
    uint16_t width;
    uint16_t height;
    uint8_t bitsPerPixel;
    uint8_t refreshRate;
    uint16_t modeNumber;
    int32_t adapter;
};

enum : uint32_t {
    GR_ADAPTER_PORTRAIT = 1,      // the current mode is taller than wide
    GR_ADAPTER_GROUP_MEMBER = 2,  // a non-master member of an adapter group
};

struct SAdapterInfo {
    uint32_t flags;
    int32_t groupCount;
    int32_t modeCount;
    GpuCaps caps;
    char description[512];
    char driver[512];
    char16_t deviceName[512];
    int32_t x, y, width, height, bitsPerPixel, refreshRate;  // current mode
    int32_t monitor;
    SDisplayMode* modes;
    int32_t ordinal;
    int32_t masterOrdinal;
    SAdapterInfo* master;
    SAdapterInfo* next;
};

struct GRDeviceState {
    IGpu* gpu;
    IGpu* gpuEx;  // null on the plain device object
    IGpuDevice* device;
    GpuPresentParameters params;
    void* window;
    bool plain9;
    GpuPool pool;  // texture pool: managed on plain 9, default on 9Ex
    // Display flags of the game header.
    uint32_t flags;
    bool fullscreen;
    bool vsync;
    bool softwareVertex;
    bool interpolate;
    bool keepAspect;
    GpuMultiSampleType multisample;
    GpuSwapEffect swapEffect;
    uint32_t multisampleSupport;  // bits 2, 4, 8, 16
    int32_t simultaneousTargets;  // 1..4
    GpuCaps caps;
    // Sizes in pixels; the game screen size is Shell_State.window.screenWidth/Height.
    int32_t roomWidth, roomHeight;
    int32_t drawWidth, drawHeight;
    int32_t backWidth, backHeight;
    STexture* screen;
    int32_t frameOpen;
    bool windowPending;
    // Where the last screen copy put the image in the back buffer.
    int32_t imageLeft, imageTop, imageRight, imageBottom;
    int32_t screenCopies;
    int64_t presentMicros;  // the last present
    GpuViewport viewport;
    bool resetFailed;  // the last reset failed: the next frame start tries again
    bool operator==(const GRDeviceState&) const = default;
};


// The frame-rate statistics kept while no frame profiler is installed: each
// frame's rate from its open-to-close time plus the last present, counted
// from the 101st frame on and printed at program end.
struct GRFrameStats {
    int64_t frameStart;
    int32_t frames;
    int32_t minFps, maxFps, avgFps;
    float fps;
    bool operator==(const GRFrameStats&) const = default;
};

bool GR_D3D_Init(void* window, int32_t width, int32_t height, uint32_t flags);
bool GR_D3D_Begin_Frame();
bool GR_D3D_Finish_Frame(bool present);
// Ends a frame that will not be shown: every state change of the screen copy
// happens, but its pixels are not drawn, since the next shown frame's copy
// overwrites them before any present. The run loop's frames that are not
// presented end here.
bool GR_D3D_Finish_FrameUnseen();
bool GR_D3D_ResetDisplay();
void GR_D3D_Release();

namespace Graphics {
void ResetFrameStats();
// Counts one frame that took the given microseconds.
void CountFrame(int64_t micros);
void PrintFrameStats();
// Which device object GR_D3D_Init makes (tests use the recording one), and
// whether it is the 9Ex kind (default-pool resources).
void SetBackend(GpuBackend backend, bool ex);
// GR_D3D_Init on the host window, for the game preparation.
bool DeviceInit(int32_t width, int32_t height, uint32_t flags);
bool CreateDevice(void* window, int32_t width, int32_t height, uint32_t flags);
void EnumerateAdapters();
void FreeAdapters();
// The chosen mode of the first adapter; null when it lists none.
const SDisplayMode* ChooseDisplayMode(int32_t width, int32_t height);
void BeginFrame();
// draw false: the copy's state changes without its clear and quad.
void EndFrame(bool draw = true);
void BlitScreen(bool draw = true);
bool Present();
bool Reset();
void ExitFullscreen();
void ShowPendingWindow();
void GetLetterboxOffset(int32_t* x, int32_t* y);
// The letterbox offset for given sizes (0, 0 when any of them is not positive).
void LetterboxOffsetFor(bool keepAspect, int32_t backWidth, int32_t backHeight, int32_t gameWidth,
                        int32_t gameHeight, int32_t* x, int32_t* y);
void SetMultisample(int32_t level);
void SetVSync(bool on);
// The batch flush: draws the open batch, then applies the pending states.
void Flush();
void SetViewPort(int32_t x, int32_t y, int32_t width, int32_t height);
void ShowError(const char* text);
bool ShadersSupported();
void ShutdownScreen();
void ReleaseDevice();
void AfterTexturesInit();

int32_t GetScreenWidth();
int32_t GetScreenHeight();
int32_t GetDisplayFrequency();
int32_t GetDisplayColourDepth();
bool TestDisplayMode(int32_t width, int32_t height, int32_t frequency, int32_t depth);
bool SetDisplayMode(int32_t width, int32_t height, int32_t frequency, int32_t depth);
bool SetDisplaySize(int32_t width, int32_t height);
bool SetDisplayFrequency(int32_t frequency);
bool SetDisplayColourDepth(int32_t depth);
int32_t GetCursorX();
int32_t GetCursorY();
void SetCursorPosition(int32_t x, int32_t y);
}  // namespace Graphics
