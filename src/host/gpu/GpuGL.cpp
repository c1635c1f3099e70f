// The OpenGL adapter: one adapter, the desktop's display, and devices that
// each own a GL 4.5 core context on the host window (SDL makes it; Mesa's
// llvmpipe serves when there is no GPU or no display).
#include <SDL.h>
#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/gpu/Gpu.h"
#include "host/gpu/GpuGL_Api.h"
#include "host/gpu/GpuGL_Device.h"
#include "host/gpu/GpuGL_Resources.h"

namespace {

class CGpuGL final : public IGpu {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        if (--refs_ != 0) return refs_;
        delete this;
        return 0;
    }
    uint32_t GetAdapterCount() override { return 1; }
    GpuResult GetAdapterIdentifier(uint32_t adapter, uint32_t, GpuAdapterIdentifier* id) override {
        if (adapter != 0 || !id) return GPU_E_INVALIDCALL;
        std::memset(id, 0, sizeof(*id));
        std::snprintf(id->driver, sizeof(id->driver), "OpenGL");
        std::snprintf(id->description, sizeof(id->description), "OpenGL device");
        std::snprintf(id->deviceName, sizeof(id->deviceName), "DISPLAY1");
        return GPU_OK;
    }
    int32_t GetAdapterMonitor(uint32_t adapter) override { return adapter == 0 ? 0 : -1; }
    GpuResult GetAdapterDisplayMode(uint32_t adapter, GpuDisplayMode* mode) override {
        if (adapter != 0 || !mode) return GPU_E_INVALIDCALL;
        GpuGL_DesktopMode(mode);
        return GPU_OK;
    }
    // The display's modes, offered in the 32-bit desktop format only.
    uint32_t GetAdapterModeCount(uint32_t adapter, GpuFormat format) override {
        if (adapter != 0 || (format != GPU_FMT_X8R8G8B8 && format != GPU_FMT_A8R8G8B8)) return 0;
        const int n = SDL_GetNumDisplayModes(0);
        return n > 0 ? static_cast<uint32_t>(n) : 1;
    }
    GpuResult EnumAdapterModes(uint32_t adapter, GpuFormat format, uint32_t index, GpuDisplayMode* mode) override {
        if (!mode || index >= GetAdapterModeCount(adapter, format)) return GPU_E_INVALIDCALL;
        SDL_DisplayMode m = {};
        if (SDL_GetNumDisplayModes(0) <= 0 || SDL_GetDisplayMode(0, static_cast<int>(index), &m) != 0) {
            GpuGL_DesktopMode(mode);
        } else {
            mode->width = static_cast<uint32_t>(m.w);
            mode->height = static_cast<uint32_t>(m.h);
            mode->refreshRate = m.refresh_rate > 0 ? static_cast<uint32_t>(m.refresh_rate) : 60;
        }
        mode->format = format;
        return GPU_OK;
    }
    GpuResult GetDeviceCaps(uint32_t adapter, GpuDeviceType type, GpuCaps* caps) override {
        if (adapter != 0 || !caps) return GPU_E_INVALIDCALL;
        if (type != GPU_DEVTYPE_HAL) return GPU_E_NOTAVAILABLE;
        GpuGL_FillCaps(caps);
        return GPU_OK;
    }
    GpuResult CheckDeviceMultiSampleType(uint32_t adapter, GpuDeviceType, GpuFormat, bool, GpuMultiSampleType multiSample,
                                         uint32_t* qualityLevels) override {
        if (qualityLevels) *qualityLevels = 0;
        if (adapter != 0) return GPU_E_INVALIDCALL;
        if (multiSample != GPU_MULTISAMPLE_NONE) return GPU_E_NOTAVAILABLE;
        if (qualityLevels) *qualityLevels = 1;
        return GPU_OK;
    }
    GpuResult CreateDevice(uint32_t adapter, GpuDeviceType type, void* focusWindow, uint32_t, GpuPresentParameters* params,
                           IGpuDevice** device) override;

private:
    ~CGpuGL() = default;
    uint32_t refs_ = 1;
};

// SDL's offscreen driver draws into an EGL pixel buffer, which a swap
// leaves as it is; a framebuffer of eight bits a channel with alpha blends
// exactly as the device's eight-bit targets do. QM_GL_WINDOW=0 keeps every
// target out of the window (to compare the two ways).
bool WindowKeepsPixels() {
    const char* off = std::getenv("QM_GL_WINDOW");
    if (off && std::strcmp(off, "0") == 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") != 0) return false;
    int r = 0, g = 0, b = 0, a = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &a);
    return r == 8 && g == 8 && b == 8 && a == 8;
}

// QM_GL_SPARE_CPU=1: the rasteriser's threads, which the context makes and
// which take the making thread's processors, are made without the last
// processor this thread may use, so that the drawing thread keeps one of
// its own on a quiet machine (to compare the two ways; off by default).
class SpareProcessor {
public:
    SpareProcessor() {
        const char* on = std::getenv("QM_GL_SPARE_CPU");
        if (!on || std::strcmp(on, "1") != 0) return;
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0 || CPU_COUNT(&saved_) < 2) return;
        cpu_set_t fewer = saved_;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0; cpu--) {
            if (!CPU_ISSET(cpu, &fewer)) continue;
            CPU_CLR(cpu, &fewer);
            break;
        }
        changed_ = sched_setaffinity(0, sizeof fewer, &fewer) == 0;
    }
    ~SpareProcessor() {
        if (changed_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    SpareProcessor(const SpareProcessor&) = delete;
    SpareProcessor& operator=(const SpareProcessor&) = delete;

private:
    cpu_set_t saved_{};
    bool changed_ = false;
};

// The rasteriser's threads, which the context makes and which take the
// making thread's scheduling policy, are made as batch threads: each frame's
// flush wakes all of them at once, and a batch thread waking does not take
// the processor from the drawing thread running there; it waits for a free
// processor or its turn. They keep a normal thread's share of the
// processors, so a frame the rasteriser bounds is drawn as fast as before.
// QM_GL_RASTER_BATCH=0 makes them normal threads (to compare the two ways).
// QM_GL_RASTER_NICE=N (1 to 19; off by default) also gives the threads the
// context made that nice value, a smaller share than the drawing thread's
// when both want one processor (on a busy machine it can starve them, and
// the drawing thread then waits for its frames).
class RasteriserThreads {
public:
    RasteriserThreads() {
        const char* nice = std::getenv("QM_GL_RASTER_NICE");
        if (nice) {
            char* end = nullptr;
            const long n = std::strtol(nice, &end, 10);
            if (end != nice && *end == '\0' && n >= 1 && n <= 19) {
                nice_ = static_cast<int>(n);
                before_ = Threads();
            }
        }
        const char* off = std::getenv("QM_GL_RASTER_BATCH");
        if (off && std::strcmp(off, "0") == 0) return;
        if (sched_getscheduler(0) != SCHED_OTHER || sched_getparam(0, &saved_) != 0) return;
        const sched_param none{};
        batch_ = sched_setscheduler(0, SCHED_BATCH, &none) == 0;
    }
    ~RasteriserThreads() {
        if (batch_) sched_setscheduler(0, SCHED_OTHER, &saved_);
        if (nice_ == 0) return;
        for (const pid_t tid : Threads())
            if (std::find(before_.begin(), before_.end(), tid) == before_.end()) setpriority(PRIO_PROCESS, tid, nice_);
    }
    RasteriserThreads(const RasteriserThreads&) = delete;
    RasteriserThreads& operator=(const RasteriserThreads&) = delete;

private:
    static std::vector<pid_t> Threads() {
        std::vector<pid_t> ids;
        DIR* dir = opendir("/proc/self/task");
        if (!dir) return ids;
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
        closedir(dir);
        return ids;
    }

    sched_param saved_{};
    bool batch_ = false;
    int nice_ = 0;
    std::vector<pid_t> before_;
};

GpuResult CGpuGL::CreateDevice(uint32_t adapter, GpuDeviceType type, void* focusWindow, uint32_t,
                               GpuPresentParameters* params, IGpuDevice** device) {
    if (!device) return GPU_E_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || !params) return GPU_E_INVALIDCALL;
    if (type != GPU_DEVTYPE_HAL) return GPU_E_NOTAVAILABLE;
    auto* window = static_cast<SDL_Window*>(params->deviceWindow ? params->deviceWindow : focusWindow);
    if (!window) return GPU_E_INVALIDCALL;
    // One context at a time: the entry-point table and every GL name belong
    // to the current context, so a second one would take them over.
    if (CGpuGLContext::Live() > 0) {
        SDL_Log("OpenGL device: the previous device or one of its resources is still alive");
        return GPU_E_NOTAVAILABLE;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext gl = nullptr;
    {
        const SpareProcessor spare;
        const RasteriserThreads rasteriser;
        gl = SDL_GL_CreateContext(window);
    }
    if (!gl) {
        SDL_Log("OpenGL 4.5 context: %s", SDL_GetError());
        return GPU_E_NOTAVAILABLE;
    }
    SDL_GL_MakeCurrent(window, gl);
    const char* missing = nullptr;
    if (!GpuGLApi_Load(&missing)) {
        SDL_Log("OpenGL entry point missing: %s", missing ? missing : "?");
        SDL_GL_DeleteContext(gl);
        return GPU_E_NOTAVAILABLE;
    }
    auto* context = new CGpuGLContext(window, gl);
    context->SetWindowKeepsPixels(WindowKeepsPixels());
    GpuResult result = GPU_OK;
    *device = CGpuGLDevice::Create(context, params, &result);
    return *device ? GPU_OK : result;
}

}  // namespace

IGpu* Gpu_CreateOpenGL() { return new CGpuGL(); }
