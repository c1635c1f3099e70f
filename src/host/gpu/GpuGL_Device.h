// The OpenGL device: Direct3D 9's device model over one GL 4.5 context.
// Every target (the back buffer included) is a texture drawn top row first
// through a framebuffer object of ours; Present copies the back buffer into
// the window turned the right way up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/gpu/Gpu.h"
#include "host/gpu/GpuGL_Copy.h"
#include "host/gpu/GpuGL_Program.h"
#include "host/gpu/GpuGL_Resources.h"
#include "host/gpu/GpuGL_Shader.h"
#include "host/gpu/GpuGL_State.h"

// Room for this much user-memory vertex data before its store is renewed.
constexpr uint32_t kGpuGLUserVertexBytes = 4u << 20;
// A software rasteriser starts on queued draws only when they are flushed
// (at the latest when the target changes): handing the first this many
// vertices of a frame over lets it rasterise the first part of a long frame
// while the rest is still being drawn, instead of starting only when the
// frame ends. That is the frame's one hand-over: each one costs the drawing
// thread a new scene and wakes every rasteriser thread, which then compete
// with it, and llvmpipe hands a full scene over by itself. With a hand-over
// every 150,000 vertices after the first, the drawing threads of the 3D and
// the particle scenes took more CPU a frame (docs/benchmarks.md).
constexpr uint64_t kGpuGLFirstFlushVertices = 24000;

// When the queued draws are handed to the rasteriser.
struct GpuGLFlushPacer {
    uint64_t since = 0;       // vertices drawn this frame before the hand-over
    bool handedOver = false;  // this frame's hand-over is done
    // Notes n vertices drawn; hands the queued work over when due.
    void Drawn(uint64_t n);
    // The present hands everything over: the next frame starts afresh.
    void FrameShown() {
        since = 0;
        handedOver = false;
    }
};

// Points a binding slot at value, moving the slot's reference.
template <typename T>
void GpuGL_Rebind(T** slot, T* value) {
    if (value) value->AddRef();
    if (*slot) (*slot)->Release();
    *slot = value;
}

// The capabilities both the adapter and the device report.
void GpuGL_FillCaps(GpuCaps* caps);
// The desktop's current mode (640 x 480 at 60 when SDL cannot tell).
void GpuGL_DesktopMode(GpuDisplayMode* mode);

// A rectangle of a target in pixels, as a scissor box.
struct GpuGLBox {
    int32_t x, y, width, height;
};

class CGpuGLDevice final : public IGpuDevice {
public:
    // Takes over the caller's reference on context; null with *result set.
    static CGpuGLDevice* Create(CGpuGLContext* context, GpuPresentParameters* params, GpuResult* result);

    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;

    GpuResult TestCooperativeLevel() override { return needsReset_ ? GPU_E_DEVICENOTRESET : GPU_OK; }
    GpuResult Reset(GpuPresentParameters* params) override;
    GpuResult BeginScene() override;
    GpuResult EndScene() override;
    GpuResult Present() override;
    GpuResult GetDisplayMode(GpuDisplayMode* mode) override;
    GpuResult GetDeviceCaps(GpuCaps* caps) override;

    GpuResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                            GpuPool pool, IGpuTexture** texture) override;
    GpuResult CreateRenderTarget(uint32_t width, uint32_t height, GpuFormat format, GpuMultiSampleType multiSample,
                                 uint32_t quality, bool lockable, IGpuSurface** surface) override;
    GpuResult CreateDepthStencilSurface(uint32_t width, uint32_t height, GpuFormat format,
                                        GpuMultiSampleType multiSample, uint32_t quality, bool discard,
                                        IGpuSurface** surface) override;
    GpuResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool,
                                 IGpuVertexBuffer** buffer) override;
    GpuResult CreateVertexDeclaration(const GpuVertexElement* elements, IGpuVertexDeclaration** declaration) override;
    GpuResult UpdateTexture(IGpuTexture* source, IGpuTexture* destination) override;
    GpuResult StretchRect(IGpuSurface* source, const GpuRect* sourceRect, IGpuSurface* destination,
                          const GpuRect* destinationRect, GpuTextureFilter filter) override;
    GpuResult GetRenderTargetData(IGpuSurface* renderTarget, IGpuSurface* destination) override;

    GpuResult GetRenderTarget(uint32_t index, IGpuSurface** surface) override;
    GpuResult SetRenderTarget(uint32_t index, IGpuSurface* surface) override;
    GpuResult GetDepthStencilSurface(IGpuSurface** surface) override;
    GpuResult SetDepthStencilSurface(IGpuSurface* surface) override;
    GpuResult GetBackBuffer(uint32_t index, IGpuSurface** surface) override;

    GpuResult SetRenderState(GpuRenderState state, uint32_t value) override;
    GpuResult GetRenderState(GpuRenderState state, uint32_t* value) override;
    GpuResult SetSamplerState(uint32_t sampler, GpuSamplerState type, uint32_t value) override;
    GpuResult GetSamplerState(uint32_t sampler, GpuSamplerState type, uint32_t* value) override;
    GpuResult SetTextureStageState(uint32_t stage, GpuTextureStageState type, uint32_t value) override;
    GpuResult GetTextureStageState(uint32_t stage, GpuTextureStageState type, uint32_t* value) override;
    GpuResult SetTexture(uint32_t stage, IGpuTexture* texture) override;
    GpuResult SetTransform(GpuTransformState state, const GpuMatrix* matrix) override;
    GpuResult GetTransform(GpuTransformState state, GpuMatrix* matrix) override;
    GpuResult SetViewport(const GpuViewport* viewport) override;
    GpuResult GetViewport(GpuViewport* viewport) override;
    GpuResult SetMaterial(const GpuMaterial* material) override;
    GpuResult SetLight(uint32_t index, const GpuLight* light) override;
    GpuResult LightEnable(uint32_t index, bool enable) override;
    GpuResult Clear(uint32_t count, const GpuRect* rects, uint32_t flags, uint32_t colour, float z,
                    uint32_t stencil) override;

    GpuResult SetFVF(uint32_t fvf) override;
    GpuResult SetVertexDeclaration(IGpuVertexDeclaration* declaration) override;
    GpuResult SetStreamSource(uint32_t stream, IGpuVertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride) override;
    GpuResult DrawPrimitive(GpuPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    GpuResult DrawQuadList(uint32_t startVertex, uint32_t quadCount) override;
    GpuResult DrawPrimitiveUP(GpuPrimitiveType type, uint32_t primitiveCount, const void* vertices,
                              uint32_t stride) override;

    GpuResult CreateVertexShader(const void* code, uint32_t size, IGpuVertexShader** shader) override;
    GpuResult CreatePixelShader(const void* code, uint32_t size, IGpuPixelShader** shader) override;
    GpuResult SetVertexShader(IGpuVertexShader* shader) override;
    GpuResult SetPixelShader(IGpuPixelShader* shader) override;
    GpuResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
    GpuResult SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override;
    GpuResult SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
    GpuResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
    GpuResult SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override;
    GpuResult SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;

    // Runs of clears and draws into one set of targets, unbroken by a copy,
    // a read-back or a present: what a tiling rasteriser such as llvmpipe
    // takes as one scene each (a long draw's early hand-overs aside).
    uint64_t Passes() const { return passes_; }
    void DiscardBackBuffer() override;
    // Copies of pixels out of the window's framebuffer into a texture: each
    // waits for the rasteriser to finish what it drew there.
    uint64_t WindowCopies() const { return windowCopies_; }

private:
    explicit CGpuGLDevice(CGpuGLContext* context) : context_(context) {}
    ~CGpuGLDevice();
    bool InitGL(std::string* error);
    bool NewUserVertexStore(uint32_t size);
    GpuResult MakeBackBuffer(GpuPresentParameters* params);
    void ReleaseBindings();
    void ResetState();
    // needDepth: whether the depth-stencil surface takes part (see BindTargets).
    // issueFills: whether fills the targets hold are issued (a clear first
    // sees which of them it overwrites).
    bool BindTargets(bool needDepth, bool issueFills = true);
    // Clears target i of the bound draw framebuffer with the colour its
    // texture holds, if any: in the scene of the drawing that follows.
    void IssueTargetFill(uint32_t i);
    bool DepthInUse() const;
    void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);
    void MarkTargetsWritten();
    void NoteWork();
    void EndPass() { passTargets_ = 0; }
    // Draws level 0 of from over level 0 of to (same size, colour).
    // The surface whose pixels the back buffer holds unchanged: the source
    // of its last whole copy while neither has been written since, else the
    // back buffer itself.
    CGpuGLSurface* ShownSurface();
    // The window's framebuffer as a target (see windowOf_).
    bool WindowCurrent() const;
    bool DrawsIntoWindow(bool needDepth) const;
    bool BindWindow(bool issueFills);
    // The window's pixels are about to change by drawing windowOf_: a copy
    // only the window holds is taken out first.
    void BeforeWindowWrite();
    void ClearWindow(uint32_t argb);
    // The window's pixels are about to change otherwise: every texture whose
    // pixels only the window holds gets them, and no target is drawn there.
    void LeaveWindow();
    void CopyFromWindow(CGpuGLTexture* texture);
    static void CopyFromWindowHook(void* device, CGpuGLTexture* texture);
    // GL's clip origin: lower left while drawing into the window, whose rows
    // count from the bottom, so that its pixels land where a target's would.
    void UseWindowOrigin(bool window);
    // A row range of a target as GL counts it in the bound framebuffer.
    int32_t GLRow(int32_t y, int32_t height) const;
    void DrawCopy(CGpuGLSurface* from, CGpuGLSurface* to, int32_t width, int32_t height);
    // quads: the primitives are the triangles of a quad list (two a quad).
    GpuResult Draw(GpuPrimitiveType type, uint32_t first, uint32_t primitiveCount, bool fromUserMemory,
                   bool quads = false);
    // The shared index pattern of quad lists, bound to the vertex array;
    // made at the first quad list. False when it cannot be made.
    bool QuadIndices();
    // The held clear, if any, issued into the targets it was made for;
    // depthAttachedNext: whether the next draw keeps the depth surface attached;
    // targetsLeaving: whether the targets are being unbound, so that a clear
    // of all of one target can wait in its texture instead (see HoldColourFill).
    void IssueHeldClear(bool depthAttachedNext = true, bool targetsLeaving = false);
    bool HoldClearInTarget();
    bool ClearDepthTexture(uint32_t bits);
    static void IssueHeldWork(void* device);
    // Whether the held clear writes into a level of texture.
    bool HeldClearWrites(const CGpuGLTexture* texture) const;
    bool CurrentLayout(GpuGLLayout* layout) const;
    // The GL texture a draw reads for t: t itself, or, when t is also one of
    // the targets, a copy of it taken now (see feedback_).
    uint32_t SampledName(CGpuGLTexture* t);

    CGpuGLContext* context_;
    GpuGLShadow* gl_ = nullptr;  // the context's record of GL's state: every setting goes through it
    uint32_t refs_ = 1;
    GpuPresentParameters params_ = {};
    GpuGLDeviceState state_;
    GpuGLProgramCache programs_;
    GpuGLCopyProgram copy_;
    GpuGLFixedState fixed_;
    // Framebuffers for the draw targets, one per set of targets drawn into
    // lately: a frame that goes from a surface to the back buffer and back
    // binds their framebuffers and attaches nothing.
    static constexpr uint32_t kDrawFramebuffers = 4;
    struct DrawFramebuffer {
        uint32_t name = 0;
        const void* targets[kGpuGLTargets + 1] = {};  // colour surfaces, then the depth surface attached
        uint64_t used = 0;
    };
    uint32_t DrawFramebufferFor(const void* const* targets);
    DrawFramebuffer drawFbos_[kDrawFramebuffers];
    uint64_t drawFboUses_ = 0;
    uint32_t vao_ = 0, drawFbo_ = 0, readFbo_ = 0, copyFbo_ = 0;  // drawFbo_: the one of drawFbos_ bound
    uint32_t samplers_[GPU_MAX_SAMPLERS] = {};
    uint32_t upBuffer_ = 0, upSize_ = 0, upOffset_ = 0;
    GpuGLFlushPacer flushPacer_;
    // The surface last copied whole into the back buffer by a drawn copy,
    // with both textures' write counts just after it (see Present).
    CGpuGLSurface* shownFrom_ = nullptr;
    uint64_t shownFromWrites_ = 0, shownBackWrites_ = 0;
    uint32_t quadIndices_ = 0;  // the shared index pattern of quad lists
    uint8_t* upMapped_ = nullptr;
    // The target drawn straight into the window's framebuffer while it is
    // the only target and needs no depth: the surface the present last
    // blitted whole into the window, which keeps its pixels across a swap.
    // The frame's copy of it into the back buffer and the present's blit then
    // read nothing, so the drawing thread never waits for the rasteriser to
    // finish a frame. Its texture (and the back buffer's, after that copy)
    // holds its pixels in the window (CGpuGLTexture::InWindow) until
    // something uses them there; windowWrites_ is its write count when the
    // texture last held what the window holds.
    CGpuGLSurface* windowOf_ = nullptr;
    uint64_t windowWrites_ = 0;
    uint64_t windowCopies_ = 0;
    // The back buffer's pixels held in the window were given up
    // (DiscardBackBuffer) while its write count was discardedWrites_: the
    // window is drawn on without copying them out first.
    bool backDiscarded_ = false;
    uint64_t discardedWrites_ = 0;
    bool intoWindow_ = false;     // the window's framebuffer is the bound target
    bool windowOrigin_ = false;   // the clip origin is the lower left
    // A target that is a texture's level may be read by a draw into it (a
    // surface drawn onto itself): the draw reads this copy instead, so it
    // sees the texture as it stood, as when targets had surfaces of their own.
    CGpuGLTexture* feedback_ = nullptr;
    const CGpuGLTexture* feedbackOf_ = nullptr;  // whose copy feedback_ holds; null after the targets change
    CGpuGLSurface* backBuffer_ = nullptr;
    CGpuGLSurface* autoDepth_ = nullptr;
    CGpuGLSurface* targets_[kGpuGLTargets] = {};
    CGpuGLSurface* depth_ = nullptr;
    bool targetsChanged_ = true;
    bool depthAttached_ = false;  // whether drawFbo_ holds depth_ now
    const void* attached_[kGpuGLTargets + 1] = {};  // drawFbo_'s colour surfaces, then its depth surface
    uint64_t attachments_ = 1;  // moves whenever drawFbo_'s attachments change
    uint64_t passTargets_ = 0;  // the attachments the current pass draws into; 0 between passes
    uint64_t passes_ = 0;
    CGpuGLTexture* textures_[GPU_MAX_SAMPLERS] = {};
    CGpuGLVertexBuffer* streams_[kGpuGLStreams] = {};
    uint32_t streamOffsets_[kGpuGLStreams] = {};
    uint32_t streamStrides_[kGpuGLStreams] = {};
    uint32_t fvf_ = 0;
    CGpuGLVertexDeclaration* declaration_ = nullptr;
    CGpuGLVertexShader* vertexShader_ = nullptr;
    CGpuGLPixelShader* pixelShader_ = nullptr;
    GpuGLRegisterFile vertexRegisters_, pixelRegisters_;
    GpuGLShaderPrograms shaderPrograms_;
    uint32_t extraAttribs_ = 0;  // attribute locations past the fixed-function ones left enabled
    // A clear waits here until its targets are drawn into, read, copied or
    // unbound. llvmpipe rasterises a target's queued work as one scene, and a
    // copy between two other surfaces hands over all queued work: a clear
    // made just before such a copy (the back buffer's, before the screen's
    // resolve) would otherwise be rasterised alone, waking every rasteriser
    // thread for it.
    struct HeldClear {
        bool held = false;
        bool needDepth = false;  // depth or stencil cleared: the depth surface is attached
        uint32_t bits = 0;       // GL_*_BUFFER_BIT
        uint32_t colour = 0;
        float z = 0.0f;
        uint32_t stencil = 0;
        using Box = GpuGLBox;
        std::vector<Box> boxes;  // scissor boxes
    };
    HeldClear heldClear_;
    std::vector<GpuGLBox> clearBoxes_;  // a clear's boxes while it is checked against the held one
    bool inScene_ = false;
    bool needsReset_ = false;
};
