// The recording GPU backend for unit tests. Every device call (and the lock,
// dirty-rectangle and priority calls of resources) appends a record to one
// log that tests read; draws keep a copy of the vertex bytes they consumed.
// Textures and surfaces are real memory: locks hand out writable rows (with a
// pitch wider than the pixels, so code that ignores the pitch shows up),
// Clear, StretchRect, UpdateTexture and read-back work on that memory, so
// tests can check the pixels of clears and copies (StretchRect takes the
// nearest pixel whatever the filter, so equal-size copies are exact).
// Drawing is only recorded.
//
// The device checks calls the way the real device model does (a draw
// outside a scene, a lock of a non-lockable target, a clear of depth with no
// depth surface, a Reset while lost...) and fails them with
// GPU_E_INVALIDCALL; the record still goes into the log with that result.
//
// One log, one configuration and one failure script live in the backend's
// record (GpuRecording_State.h; main thread only); GpuRecording_Reset puts
// all three back to their start.
#pragma once

#include "host/gpu/Gpu.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

enum GpuCall : int32_t {
    // The GPU object.
    GPU_CALL_CREATE_DEVICE,
    // Device life.
    GPU_CALL_TEST_COOPERATIVE_LEVEL,
    GPU_CALL_RESET,
    GPU_CALL_BEGIN_SCENE,
    GPU_CALL_END_SCENE,
    GPU_CALL_PRESENT,
    GPU_CALL_GET_DISPLAY_MODE,
    GPU_CALL_GET_DEVICE_CAPS,
    // Resources.
    GPU_CALL_CREATE_TEXTURE,
    GPU_CALL_CREATE_RENDER_TARGET,
    GPU_CALL_CREATE_DEPTH_STENCIL_SURFACE,
    GPU_CALL_CREATE_VERTEX_BUFFER,
    GPU_CALL_CREATE_VERTEX_DECLARATION,
    GPU_CALL_UPDATE_TEXTURE,
    GPU_CALL_STRETCH_RECT,
    GPU_CALL_GET_RENDER_TARGET_DATA,
    // Targets.
    GPU_CALL_GET_RENDER_TARGET,
    GPU_CALL_SET_RENDER_TARGET,
    GPU_CALL_GET_DEPTH_STENCIL_SURFACE,
    GPU_CALL_SET_DEPTH_STENCIL_SURFACE,
    GPU_CALL_GET_BACK_BUFFER,
    // State.
    GPU_CALL_SET_RENDER_STATE,
    GPU_CALL_SET_SAMPLER_STATE,
    GPU_CALL_SET_TEXTURE_STAGE_STATE,
    GPU_CALL_SET_TEXTURE,
    GPU_CALL_SET_TRANSFORM,
    GPU_CALL_SET_VIEWPORT,
    GPU_CALL_SET_MATERIAL,
    GPU_CALL_SET_LIGHT,
    GPU_CALL_LIGHT_ENABLE,
    GPU_CALL_CLEAR,
    // Drawing.
    GPU_CALL_SET_FVF,
    GPU_CALL_SET_VERTEX_DECLARATION,
    GPU_CALL_SET_STREAM_SOURCE,
    GPU_CALL_DRAW_PRIMITIVE,
    GPU_CALL_DRAW_PRIMITIVE_UP,
    // Shaders.
    GPU_CALL_CREATE_VERTEX_SHADER,
    GPU_CALL_CREATE_PIXEL_SHADER,
    GPU_CALL_SET_VERTEX_SHADER,
    GPU_CALL_SET_PIXEL_SHADER,
    GPU_CALL_SET_VERTEX_SHADER_CONSTANT_F,
    GPU_CALL_SET_VERTEX_SHADER_CONSTANT_I,
    GPU_CALL_SET_VERTEX_SHADER_CONSTANT_B,
    GPU_CALL_SET_PIXEL_SHADER_CONSTANT_F,
    GPU_CALL_SET_PIXEL_SHADER_CONSTANT_I,
    GPU_CALL_SET_PIXEL_SHADER_CONSTANT_B,
    // Calls on resources.
    GPU_CALL_TEXTURE_LOCK_RECT,
    GPU_CALL_TEXTURE_UNLOCK_RECT,
    GPU_CALL_TEXTURE_ADD_DIRTY_RECT,
    GPU_CALL_TEXTURE_PRELOAD,
    GPU_CALL_TEXTURE_SET_PRIORITY,
    GPU_CALL_SURFACE_LOCK_RECT,
    GPU_CALL_SURFACE_UNLOCK_RECT,
    GPU_CALL_VERTEX_BUFFER_LOCK,
    GPU_CALL_VERTEX_BUFFER_UNLOCK,
    GPU_CALL_COUNT
};

// One call. args hold the call's numeric arguments in order (floats as
// their bits, bools as 0 or 1, pointers left out); objects the objects it
// names, in order (the one it was called on first for resource calls; the
// object made for Create calls); data the records and bytes it was given.
//
//   CREATE_DEVICE            args adapter, type, behaviour flags        data GpuPresentParameters
//   RESET                    -                                          data GpuPresentParameters
//   CREATE_TEXTURE           args width, height, levels, usage, format, pool          objects texture
//   CREATE_RENDER_TARGET     args width, height, format, multisample, quality, lockable objects surface
//   CREATE_DEPTH_STENCIL_..  args width, height, format, multisample, quality, discard  objects surface
//   CREATE_VERTEX_BUFFER     args length, usage, fvf, pool                            objects buffer
//   CREATE_VERTEX_DECL..     objects declaration                       data the elements, end entry included
//   UPDATE_TEXTURE           objects source, destination
//   STRETCH_RECT             args filter  objects source, destination  data two GpuRects (whole surfaces when null)
//   GET_RENDER_TARGET_DATA   objects render target, destination
//   GET/SET_RENDER_TARGET    args index   objects surface
//   GET/SET_DEPTH_STENCIL..  objects surface;  GET_BACK_BUFFER args index, objects surface
//   SET_RENDER_STATE         args state, value
//   SET_SAMPLER_STATE        args sampler, type, value
//   SET_TEXTURE_STAGE_STATE  args stage, type, value
//   SET_TEXTURE              args stage   objects texture
//   SET_TRANSFORM            args state   data GpuMatrix
//   SET_VIEWPORT / SET_MATERIAL           data GpuViewport / GpuMaterial
//   SET_LIGHT                args index   data GpuLight;   LIGHT_ENABLE args index, enable
//   CLEAR                    args count, flags, colour, z bits, stencil   data the GpuRects
//   SET_FVF                  args fvf;    SET_VERTEX_DECLARATION objects declaration
//   SET_STREAM_SOURCE        args stream, offset, stride   objects buffer
//   DRAW_PRIMITIVE           args type, start vertex, primitive count, stride   objects stream 0's buffer
//                            data the vertices drawn
//   DRAW_PRIMITIVE_UP        args type, primitive count, stride                 data the vertices drawn
//   CREATE_*_SHADER          objects shader  data the code;  SET_*_SHADER objects shader
//   SET_*_SHADER_CONSTANT_*  args start, count   data the values
//   TEXTURE_LOCK_RECT        args level, flags   objects texture   data GpuRect when given
//   TEXTURE_UNLOCK_RECT      args level          objects texture
//   TEXTURE_ADD_DIRTY_RECT   objects texture     data GpuRect when given
//   TEXTURE_SET_PRIORITY     args priority       objects texture;  TEXTURE_PRELOAD objects texture
//   SURFACE_LOCK_RECT        args flags          objects surface   data GpuRect when given
//   SURFACE_UNLOCK_RECT      objects surface
//   VERTEX_BUFFER_LOCK       args offset, size, flags   objects buffer
//   VERTEX_BUFFER_UNLOCK     objects buffer
//   GET_DISPLAY_MODE, GET_DEVICE_CAPS, TEST_COOPERATIVE_LEVEL, BEGIN/END_SCENE, PRESENT: nothing
struct GpuRecord {
    GpuCall call = GPU_CALL_COUNT;
    GpuResult result = GPU_OK;
    std::vector<uint32_t> args;
    const void* objects[2] = {nullptr, nullptr};
    std::vector<uint8_t> data;

    // data read as a record of type T (a zeroed T when data is shorter).
    template <class T> T As(size_t index = 0) const;
    bool operator==(const GpuRecord&) const = default;
};

class CGpuRecordLog {
public:
    std::vector<GpuRecord> records;

    size_t Count(GpuCall call) const;
    // The last record of that call, or null.
    const GpuRecord* Last(GpuCall call) const;
    std::vector<const GpuRecord*> All(GpuCall call) const;
    void Clear() { records.clear(); }
    bool operator==(const CGpuRecordLog&) const = default;
};

// The display modes an adapter lists: a fixed table (modes past its
// capacity are left out), so that the configuration is a constant.
class GpuModeList {
public:
    static constexpr size_t kCapacity = 64;
    constexpr GpuModeList() = default;
    constexpr GpuModeList(std::initializer_list<GpuDisplayMode> modes) {
        for (const GpuDisplayMode& m : modes) push_back(m);
    }
    constexpr void push_back(const GpuDisplayMode& mode) {
        if (m_count < kCapacity) m_modes[m_count++] = mode;
    }
    constexpr void clear() { m_count = 0; }
    constexpr size_t size() const { return m_count; }
    constexpr bool empty() const { return m_count == 0; }
    constexpr const GpuDisplayMode* begin() const { return m_modes.data(); }
    constexpr const GpuDisplayMode* end() const { return m_modes.data() + m_count; }
    constexpr const GpuDisplayMode& operator[](size_t i) const { return m_modes[i]; }
    constexpr bool operator==(const GpuModeList& other) const {
        if (m_count != other.m_count) return false;
        for (size_t i = 0; i < m_count; ++i)
            if (!(m_modes[i] == other.m_modes[i])) return false;
        return true;
    }

private:
    std::array<GpuDisplayMode, kCapacity> m_modes{};
    size_t m_count = 0;
};

// The host as the recording GPU object reports it.
struct GpuRecordingConfig {
    uint32_t adapterCount = 1;
    GpuDisplayMode desktop = {1024, 768, 60, GPU_FMT_X8R8G8B8};
    // The modes every adapter lists (EnumAdapterModes filters by format).
    GpuModeList modes;
    GpuCaps caps = {};
    // Sample counts a windowed device accepts: bit n for n samples.
    uint32_t multiSampleMask = (1u << 2) | (1u << 4) | (1u << 8);
    // Client size of the focus window, taken for a zero back-buffer size.
    uint32_t windowWidth = 640, windowHeight = 480;
    // Reset refuses while default-pool resources are alive (plain device
    // model; the extended one allows it).
    bool strictReset = false;
    // Records beyond this are counted in droppedRecords, not kept.
    size_t logLimit = 1000000;

    constexpr GpuRecordingConfig() {
        constexpr uint32_t kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}};
        for (GpuFormat format : {GPU_FMT_X8R8G8B8, GPU_FMT_R5G6B5})
            for (const auto& s : kSizes) modes.push_back({s[0], s[1], 60, format});
        caps.deviceType = GPU_DEVTYPE_HAL;
        caps.rasterCaps = GPU_PRASTERCAPS_FOGVERTEX | GPU_PRASTERCAPS_FOGTABLE;
        caps.maxTextureWidth = 8192;
        caps.maxTextureHeight = 8192;
        caps.maxTextureAspectRatio = 8192;
        caps.maxAnisotropy = 16;
        caps.maxTextureBlendStages = 8;
        caps.maxSimultaneousTextures = 8;
        caps.maxActiveLights = 8;
        caps.maxPrimitiveCount = 0xFFFFF;
        caps.maxVertexIndex = 0xFFFFFF;
        caps.maxStreams = 16;
        caps.maxStreamStride = 255;
        caps.vertexShaderVersion = Gpu_VertexShaderVersion(3, 0);
        caps.maxVertexShaderConst = 256;
        caps.pixelShaderVersion = Gpu_PixelShaderVersion(3, 0);
        caps.maxPointSize = 64.0f;
        caps.numberOfAdaptersInGroup = 1;
        caps.numSimultaneousRTs = 4;
        caps.presentationIntervals = GPU_PRESENT_INTERVAL_ONE | GPU_PRESENT_INTERVAL_IMMEDIATE;
    }
    bool operator==(const GpuRecordingConfig&) const = default;
};

// The device as the recording backend makes it: the device interface plus
// what tests read back.
class IGpuRecordingDevice : public IGpuDevice {
public:
    virtual IGpuTexture* BoundTexture(uint32_t stage) = 0;
    virtual IGpuSurface* BoundRenderTarget(uint32_t index) = 0;
    virtual IGpuSurface* BoundDepthStencil() = 0;
    virtual uint32_t BoundFVF() = 0;
    virtual IGpuVertexDeclaration* BoundDeclaration() = 0;
    virtual IGpuVertexBuffer* BoundStream(uint32_t* offset, uint32_t* stride) = 0;
    virtual IGpuVertexShader* BoundVertexShader() = 0;
    virtual IGpuPixelShader* BoundPixelShader() = 0;
    // Register values (4 per register); null outside the register file.
    virtual const float* VertexConstantF(uint32_t reg) = 0;
    virtual const float* PixelConstantF(uint32_t reg) = 0;
    virtual bool LightEnabled(uint32_t index) = 0;
    virtual bool GetLight(uint32_t index, GpuLight* light) = 0;
    virtual GpuMaterial GetMaterial() = 0;
    virtual GpuPresentParameters PresentParameters() = 0;
    virtual bool InScene() = 0;
    // Loses the device: TestCooperativeLevel reports DEVICELOST for
    // lostPolls calls, then DEVICENOTRESET until a Reset succeeds.
    virtual void SetLost(uint32_t lostPolls) = 0;
};

// A recording GPU object with one reference (Gpu_Create with
// GPU_BACKEND_RECORDING comes here).
IGpu* Gpu_CreateRecording();

GpuRecordingConfig& GpuRecording_Config();
// Records not kept because the log was at its limit.
size_t GpuRecording_DroppedRecords();
// Empty log, default configuration, no pending failures.
void GpuRecording_Reset();

template <class T> T GpuRecord::As(size_t index) const {
    T value{};
    size_t at = index * sizeof(T);
    if (data.size() >= at + sizeof(T))
        std::memcpy(&value, data.data() + at, sizeof(T));
    return value;
}
