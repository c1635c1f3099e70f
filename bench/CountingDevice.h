// A device for the drawing benchmarks that does no GPU work: draws are
// counted and passed to the recording device, vertex buffers are plain
// memory (the recording ones clear themselves on every discarding lock).
// The engine's CPU time before the device is then what is measured.
#pragma once

#include "app/App_WireParts.h"
#include "graphics/Graphics_State.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "host/gpu/Gpu.h"
#include "host/gpu/GpuRecording.h"
#include "shell/Shell_State.h"
#include "shell/Graphics_Window.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

// A vertex buffer in plain memory: locks hand out the bytes and nothing else.
class CMemoryVertexBuffer : public IGpuVertexBuffer {
public:
    // The vector starts as length zero bytes, and the same length goes into the description that
    // GetDesc hands back, so the two agree for the buffer's whole life.
    CMemoryVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool)
        : m_bytes(length), m_desc{GPU_FMT_UNKNOWN, GPU_RTYPE_VERTEXBUFFER, usage, pool, length, fvf} {}
    uint32_t AddRef() override { return ++m_refs; }
    // The count starts at 1 for whoever created the buffer, so one Release without an earlier
    // AddRef frees it. The new count is kept in a local because m_refs no longer exists after the
    // delete.
    uint32_t Release() override {
        const uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    // The last parameter, the lock flags, is ignored: a discarding lock returns the same memory
    // with its old bytes still in it.
    GpuResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t) override {
        // The offset is tested first so that the unsigned subtraction cannot wrap. In a 64-byte
        // buffer, offset 48 with size 16 passes, since 16 bytes remain, while size 17 is refused.
        // Size 0 passes at any offset up to the length.
        if (!data || offset > m_bytes.size() || size > m_bytes.size() - offset) return GPU_E_INVALIDCALL;
        *data = m_bytes.data() + offset;
        return GPU_OK;
    }
    // Lock records nothing, so there is no state to undo and locks need not be balanced here.
    GpuResult Unlock() override { return GPU_OK; }
    GpuResult GetDesc(GpuVertexBufferDesc* desc) override {
        *desc = m_desc;
        return GPU_OK;
    }

private:
    std::vector<uint8_t> m_bytes;
    GpuVertexBufferDesc m_desc;
    uint32_t m_refs = 1;
};

// The recording device for everything but vertex buffers, stream 0 and
// draws. Lives as long as the benchmark; the engine never holds the last
// reference (the recording device is put back before the release).
class CCountingDevice : public IGpuDevice {
public:
    explicit CCountingDevice(IGpuDevice* inner) : m_in(inner) {}
    // These totals run from construction on and are not reset by a frame, so a benchmark notes a
    // value beforehand and subtracts it afterwards.
    int32_t drawCalls = 0;
    int64_t primitives = 0;
    // The byte last read by DrawPrimitive. A benchmark passes it to DoNotOptimize so that the
    // read, and with it the vertex writes, has a visible use.
    uint32_t lastFirstByte = 0;

    // The counts are fixed answers, not a tally. Release reports that a reference remains and
    // destroys nothing, so the object's life ends only at the explicit delete in
    // StopCountingDevice.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    GpuResult TestCooperativeLevel() override { return m_in->TestCooperativeLevel(); }
    GpuResult Reset(GpuPresentParameters* p) override { return m_in->Reset(p); }
    GpuResult BeginScene() override { return m_in->BeginScene(); }
    GpuResult EndScene() override { return m_in->EndScene(); }
    GpuResult Present() override { return m_in->Present(); }
    GpuResult GetDisplayMode(GpuDisplayMode* m) override { return m_in->GetDisplayMode(m); }
    GpuResult GetDeviceCaps(GpuCaps* c) override { return m_in->GetDeviceCaps(c); }
    GpuResult CreateTexture(uint32_t w, uint32_t h, uint32_t l, uint32_t u, GpuFormat f, GpuPool p,
                            IGpuTexture** t) override {
        return m_in->CreateTexture(w, h, l, u, f, p, t);
    }
    GpuResult CreateRenderTarget(uint32_t w, uint32_t h, GpuFormat f, GpuMultiSampleType m, uint32_t q, bool l,
                                 IGpuSurface** s) override {
        return m_in->CreateRenderTarget(w, h, f, m, q, l, s);
    }
    GpuResult CreateDepthStencilSurface(uint32_t w, uint32_t h, GpuFormat f, GpuMultiSampleType m, uint32_t q,
                                        bool d, IGpuSurface** s) override {
        return m_in->CreateDepthStencilSurface(w, h, f, m, q, d, s);
    }
    // This call does not reach the inner device. Each buffer handed out here is a
    // CMemoryVertexBuffer, which the cast in SetStreamSource depends on, and the caller owns its
    // single starting reference.
    GpuResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool,
                                 IGpuVertexBuffer** buffer) override {
        *buffer = new CMemoryVertexBuffer(length, usage, fvf, pool);
        return GPU_OK;
    }
    GpuResult CreateVertexDeclaration(const GpuVertexElement* e, IGpuVertexDeclaration** d) override {
        return m_in->CreateVertexDeclaration(e, d);
    }
    GpuResult UpdateTexture(IGpuTexture* s, IGpuTexture* d) override { return m_in->UpdateTexture(s, d); }
    GpuResult StretchRect(IGpuSurface* s, const GpuRect* sr, IGpuSurface* d, const GpuRect* dr,
                          GpuTextureFilter f) override {
        return m_in->StretchRect(s, sr, d, dr, f);
    }
    GpuResult GetRenderTargetData(IGpuSurface* r, IGpuSurface* d) override {
        return m_in->GetRenderTargetData(r, d);
    }
    GpuResult GetRenderTarget(uint32_t i, IGpuSurface** s) override { return m_in->GetRenderTarget(i, s); }
    GpuResult SetRenderTarget(uint32_t i, IGpuSurface* s) override { return m_in->SetRenderTarget(i, s); }
    GpuResult GetDepthStencilSurface(IGpuSurface** s) override { return m_in->GetDepthStencilSurface(s); }
    GpuResult SetDepthStencilSurface(IGpuSurface* s) override { return m_in->SetDepthStencilSurface(s); }
    GpuResult GetBackBuffer(uint32_t i, IGpuSurface** s) override { return m_in->GetBackBuffer(i, s); }
    // States are both set and read on the inner device, so a Get is answered by the same object
    // that took the Set; this class keeps no copy that could drift from it.
    GpuResult SetRenderState(GpuRenderState s, uint32_t v) override { return m_in->SetRenderState(s, v); }
    GpuResult GetRenderState(GpuRenderState s, uint32_t* v) override { return m_in->GetRenderState(s, v); }
    GpuResult SetSamplerState(uint32_t i, GpuSamplerState t, uint32_t v) override {
        return m_in->SetSamplerState(i, t, v);
    }
    GpuResult GetSamplerState(uint32_t i, GpuSamplerState t, uint32_t* v) override {
        return m_in->GetSamplerState(i, t, v);
    }
    GpuResult SetTextureStageState(uint32_t s, GpuTextureStageState t, uint32_t v) override {
        return m_in->SetTextureStageState(s, t, v);
    }
    GpuResult GetTextureStageState(uint32_t s, GpuTextureStageState t, uint32_t* v) override {
        return m_in->GetTextureStageState(s, t, v);
    }
    GpuResult SetTexture(uint32_t s, IGpuTexture* t) override { return m_in->SetTexture(s, t); }
    GpuResult SetTransform(GpuTransformState s, const GpuMatrix* m) override { return m_in->SetTransform(s, m); }
    GpuResult GetTransform(GpuTransformState s, GpuMatrix* m) override { return m_in->GetTransform(s, m); }
    GpuResult SetViewport(const GpuViewport* v) override { return m_in->SetViewport(v); }
    GpuResult GetViewport(GpuViewport* v) override { return m_in->GetViewport(v); }
    GpuResult SetMaterial(const GpuMaterial* m) override { return m_in->SetMaterial(m); }
    GpuResult SetLight(uint32_t i, const GpuLight* l) override { return m_in->SetLight(i, l); }
    GpuResult LightEnable(uint32_t i, bool e) override { return m_in->LightEnable(i, e); }
    GpuResult Clear(uint32_t n, const GpuRect* r, uint32_t f, uint32_t c, float z, uint32_t s) override {
        return m_in->Clear(n, r, f, c, z, s);
    }
    GpuResult SetFVF(uint32_t fvf) override { return m_in->SetFVF(fvf); }
    GpuResult SetVertexDeclaration(IGpuVertexDeclaration* d) override { return m_in->SetVertexDeclaration(d); }
    // The stride is ignored because draws here never walk the vertices. The inner device is not
    // told of any binding, so its own draw calls would have no stream to read.
    GpuResult SetStreamSource(uint32_t stream, IGpuVertexBuffer* buffer, uint32_t offset, uint32_t) override {
        // Bindings on other streams are accepted and dropped.
        if (stream == 0) {
            // The cast is unchecked, so a buffer bound to stream 0 must come from this object's
            // CreateVertexBuffer. No reference is taken, so it must also stay alive while draws
            // use it. Null unbinds the stream, and DrawPrimitive then skips its read.
            m_stream = static_cast<CMemoryVertexBuffer*>(buffer);
            m_offset = offset;
        }
        return GPU_OK;
    }
    // Reads one byte of what was drawn, so the vertices are not dead stores.
    GpuResult DrawPrimitive(GpuPrimitiveType, uint32_t, uint32_t count) override {
        drawCalls++;
        // Counts primitives rather than vertices: 20 triangles add 20, whatever the primitive
        // type.
        primitives += count;
        void* data = nullptr;
        // A lock of size 0 is enough, since only the pointer is wanted. The start vertex is
        // ignored, so the byte comes from the stream's offset and not from the first vertex drawn.
        if (m_stream && Gpu_Succeeded(m_stream->Lock(m_offset, 0, &data, 0)))
            lastFirstByte = *static_cast<const uint8_t*>(data);
        return GPU_OK;
    }
    // A quad counts as two triangles, so 10,000 quads in one call add 1 to drawCalls and 20,000 to
    // primitives. Code that wants quads back has to halve the difference, as the sprite benchmark
    // does.
    GpuResult DrawQuadList(uint32_t start, uint32_t quads) override {
        return DrawPrimitive(GPU_PT_TRIANGLELIST, start, quads * 2);
    }
    // The vertices come from the caller's pointer and not from stream 0, so only the totals change
    // and lastFirstByte keeps its value.
    GpuResult DrawPrimitiveUP(GpuPrimitiveType, uint32_t count, const void*, uint32_t) override {
        drawCalls++;
        primitives += count;
        return GPU_OK;
    }
    GpuResult CreateVertexShader(const void* c, uint32_t n, IGpuVertexShader** s) override {
        return m_in->CreateVertexShader(c, n, s);
    }
    GpuResult CreatePixelShader(const void* c, uint32_t n, IGpuPixelShader** s) override {
        return m_in->CreatePixelShader(c, n, s);
    }
    GpuResult SetVertexShader(IGpuVertexShader* s) override { return m_in->SetVertexShader(s); }
    GpuResult SetPixelShader(IGpuPixelShader* s) override { return m_in->SetPixelShader(s); }
    GpuResult SetVertexShaderConstantF(uint32_t s, const float* d, uint32_t n) override {
        return m_in->SetVertexShaderConstantF(s, d, n);
    }
    GpuResult SetVertexShaderConstantI(uint32_t s, const int32_t* d, uint32_t n) override {
        return m_in->SetVertexShaderConstantI(s, d, n);
    }
    GpuResult SetVertexShaderConstantB(uint32_t s, const int32_t* d, uint32_t n) override {
        return m_in->SetVertexShaderConstantB(s, d, n);
    }
    GpuResult SetPixelShaderConstantF(uint32_t s, const float* d, uint32_t n) override {
        return m_in->SetPixelShaderConstantF(s, d, n);
    }
    GpuResult SetPixelShaderConstantI(uint32_t s, const int32_t* d, uint32_t n) override {
        return m_in->SetPixelShaderConstantI(s, d, n);
    }
    GpuResult SetPixelShaderConstantB(uint32_t s, const int32_t* d, uint32_t n) override {
        return m_in->SetPixelShaderConstantB(s, d, n);
    }

private:
    // Borrowed: no reference is taken or released, so the inner device must outlive every call
    // forwarded to it.
    IGpuDevice* m_in;
    CMemoryVertexBuffer* m_stream = nullptr;
    uint32_t m_offset = 0;
};

// Starts the device core on the recording backend with a game screen of this
// size, puts a counting device in front of it and opens the first frame.
// extraSetUp runs just before the device starts. False when a step fails.
inline bool StartCountingDevice(int32_t width, int32_t height, IGpuDevice** recording, CCountingDevice** device,
                                void (*extraSetUp)() = nullptr) {
    // The shell and graphics start with the program's tables, as the
    // engine's start hands them.
    Shell_Start(App_ShellHooks(), ShellSettings{});
    Graphics_Start(App_GraphicsHooks(), GraphicsSettings{});
    GpuRecording_Reset();
    Graphics::SetBackend(GPU_BACKEND_RECORDING, false);
    CRenderStateCache::Init();
    GR_D3D_SettingsReset(false);
    // No window is made, so the fields that describe one are filled in by hand before the device
    // starts.
    Shell_State.window.created = false;
    Shell_State.window.screenWidth = width;
    Shell_State.window.screenHeight = height;
    Shell_State.window.pendingWidth = Shell_State.window.pendingHeight = -1;
    Shell_State.window.colour = 0xFF000000u;
    // The pretended desktop has exactly the size of the game screen.
    GpuRecording_Config().desktop = {uint32_t(width), uint32_t(height), 60, GPU_FMT_X8R8G8B8};
    // Called after the window and desktop values are written, so it can override them, and before
    // GR_D3D_Init uses the set-up.
    if (extraSetUp) extraSetUp();
    // On this failure neither output pointer has been written. Callers should set both to null
    // first, so that StopCountingDevice can still be called with them.
    if (!GR_D3D_Init(nullptr, width, height, 0)) return false;
    *recording = Graphics_State.device.device;
    *device = new CCountingDevice(*recording);
    // The swap comes after GR_D3D_Init, so whatever that call created was made by the recording
    // device itself. Calls made through this field from here on pass through the counting device.
    Graphics_State.device.device = *device;
    // Set before the first frame opens, because state calls are still forwarded to the recording
    // device during the benchmark.
    GpuRecording_Config().logLimit = 0;
    // When this returns false both pointers are already set and the swap is in place, so the
    // caller still has to call StopCountingDevice.
    return GR_D3D_Begin_Frame();
}

// Undoes StartCountingDevice once the scene's own resources are freed: the
// textures, the batcher, the device core and the counting device.
inline void StopCountingDevice(IGpuDevice* recording, CCountingDevice* device) {
    // Put back before Graphics_Stop so that the shutdown releases the real device and not the
    // counting one, whose Release does nothing. A null recording means the start failed before the
    // swap, and the field is left as it is.
    if (recording) Graphics_State.device.device = recording;
    // Graphics stops before the shell, the reverse of the order in which they were started.
    Graphics_Stop();
    Shell_Stop();
    // Deleted only after the engine has stopped. After a failed start the pointer is null and the
    // delete does nothing.
    delete device;
    GpuRecording_Reset();
}

}  // namespace bench
