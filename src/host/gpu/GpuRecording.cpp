// The recording GPU object and device: state kept as set, calls checked and
// logged, clears and copies done on surface memory, draws only recorded.
#include "host/gpu/GpuRecording_Internal.h"
#include "host/gpu/GpuRecording_State.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace {

// Calls on the device mostly follow one path: a result from GpuRec_TakeFailure comes first, the
// arguments are checked only while it is GPU_OK, state or surface memory changes only after the
// checks pass, and GpuRec_Log takes the outcome with the arguments and any payload. The plain
// state getters and the calls that tests read back skip both ends of that path. CreateDevice
// completes the presentation parameters before it builds a device, and Reset does the same before
// it tears down and rebuilds the implicit surfaces and defaults. Bound objects are held by
// reference through Bind, and draws check the bound stream and hand its bytes to the log. Limits
// come from GpuRecording_Config at the time of each call.
constexpr uint32_t kMaxTargets = 4;
// Bounds the texture stage states only. Textures and sampler states are bounded by
// GPU_MAX_SAMPLERS instead, so the two limits must not be swapped.
constexpr uint32_t kStages = 8;
// Counts of registers, not of values. A float or integer register holds four components and a
// boolean one holds one, so the vertex float file is 256 * 4 = 1024 floats long.
constexpr uint32_t kVertexConstF = 256, kPixelConstF = 224, kConstI = 16, kConstB = 16;


// What GetTransform answers for a matrix that was never set. The device keeps no entry for those.
GpuMatrix Identity() {
    GpuMatrix m = {};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Holds one reference on a bound object.
template <class T> void Bind(T*& slot, T* object) {
    // The new object gains its reference before the old one loses its own. Binding the object a
    // slot already holds would otherwise drop its last reference and destroy it before it is
    // stored again. A null object empties the slot.
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

// Decides what can be a back buffer or a render target. Textures are held to less: CheckTexture
// takes a compressed format too, as long as the usage does not ask for a render target.
bool IsColourFormat(GpuFormat format) {
    return Gpu_FormatBitsPerPixel(format) != 0 && !Gpu_FormatIsDepth(format) && !Gpu_FormatIsCompressed(format);
}

// World matrices run from GPU_TS_WORLD up to 511. SetTransform and GetTransform share this test,
// and it also bounds how many entries the transform map can hold.
bool ValidTransform(uint32_t state) {
    return state == GPU_TS_VIEW || state == GPU_TS_PROJECTION ||
           (state >= GPU_TS_TEXTURE0 && state <= GPU_TS_TEXTURE7) || (state >= GPU_TS_WORLD && state < 512);
}

// Vertices a draw of that many primitives reads; 0 for an unknown type.
uint64_t VerticesFor(GpuPrimitiveType type, uint32_t primitives) {
    // Widened to 64 bits before the multiplication: 2,000,000,000 triangles in a list need
    // 6,000,000,000 vertices, which would wrap in 32 bits and then pass the length check in
    // StreamRange.
    uint64_t n = primitives;
    // Without this a strip of no primitives would still ask for its one or two leading vertices.
    // DrawQuadList relies on the zero when it borrows the checks of a list draw.
    if (n == 0)
        return 0;
    switch (type) {
    case GPU_PT_POINTLIST:
        return n;
    case GPU_PT_LINELIST:
        return n * 2;
    case GPU_PT_LINESTRIP:
        return n + 1;
    case GPU_PT_TRIANGLELIST:
        return n * 3;
    // A strip or fan shares two vertices with the triangle before, so 3 triangles read 5 vertices
    // where a list reads 9.
    case GPU_PT_TRIANGLESTRIP:
    case GPU_PT_TRIANGLEFAN:
        return n + 2;
    }
    return 0;
}

// Relies on the primitive types being numbered without gaps from point list to triangle fan. A
// type added outside that range would be refused here.
bool ValidPrimitive(GpuPrimitiveType type) { return type >= GPU_PT_POINTLIST && type <= GPU_PT_TRIANGLEFAN; }

// Intersection of two rectangles; false when empty.
bool Intersect(const GpuRect& a, const GpuRect& b, GpuRect* out) {
    // The right and bottom edges are exclusive. {0, 0, 100, 100} and {50, 60, 200, 80} give {50,
    // 60, 100, 80}, while rectangles that only touch count as empty. The output is written even
    // then, with edges that may be crossed, so callers must test the result before they use it.
    GpuRect r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    *out = r;
    return r.left < r.right && r.top < r.bottom;
}

// Checks and completes presentation parameters the way device creation
// and Reset take them.
GpuResult CompleteParams(GpuPresentParameters* p) {
    // Works in place and may have filled in some fields before it fails. Both callers therefore
    // pass a copy, and write the completed values to the application's structure only on success.
    const GpuRecordingConfig& config = GpuRecording_Config();
    // Only a windowed device may leave size and format open. A full-screen one gets no help here,
    // so a zero size or an unusable format fails the check that follows.
    if (p->windowed) {
        if (p->backBufferWidth == 0)
            p->backBufferWidth = config.windowWidth;
        if (p->backBufferHeight == 0)
            p->backBufferHeight = config.windowHeight;
        if (p->backBufferFormat == GPU_FMT_UNKNOWN)
            p->backBufferFormat = config.desktop.format;
    }
    // Has to come after the windowed defaults are filled in, because it also judges the values
    // taken from the configuration.
    if (p->backBufferWidth == 0 || p->backBufferHeight == 0 || !IsColourFormat(p->backBufferFormat))
        return GPU_E_INVALIDCALL;
    if (p->backBufferWidth > config.caps.maxTextureWidth || p->backBufferHeight > config.caps.maxTextureHeight)
        return GPU_E_INVALIDCALL;
    // Zero is a valid request and becomes one buffer below; more than three is refused, not
    // clamped.
    if (p->backBufferCount > 3)
        return GPU_E_INVALIDCALL;
    if (p->backBufferCount == 0)
        p->backBufferCount = 1;
    if (p->swapEffect < GPU_SWAPEFFECT_DISCARD || p->swapEffect > GPU_SWAPEFFECT_COPY)
        return GPU_E_INVALIDCALL;
    // The type is also a bit number in the configured mask: type 4 needs bit 0x10. The bound of 16
    // is tested first so that the shift stays within the width of the mask.
    if (p->multiSampleType != GPU_MULTISAMPLE_NONE) {
        // Multisampled back buffers can only be discarded.
        if (p->multiSampleType > 16 || !(config.multiSampleMask & (1u << p->multiSampleType)) ||
            p->swapEffect != GPU_SWAPEFFECT_DISCARD)
            return GPU_E_INVALIDCALL;
    }
    // The depth format matters only when the device is to make the depth surface itself; otherwise
    // the field may hold anything.
    if (p->enableAutoDepthStencil && !Gpu_FormatIsDepth(p->autoDepthStencilFormat))
        return GPU_E_INVALIDCALL;
    return GPU_OK;
}

// Holds one reference on the GPU object, the creation references of its own back buffer and depth
// surface, and one more on each object bound to a slot. Failed calls leave the bound state as it
// was, since each setter finishes its checks before it changes a member.
class CGpuRecDevice final : public CGpuRecObject<IGpuRecordingDevice> {
public:
    // The parameters must have been through CompleteParams, as nothing here checks them again. The
    // device registers itself in GpuRecording_State as a bare pointer without a reference, so the
    // destructor has to take it out again.
    CGpuRecDevice(IGpu* gpu, uint32_t adapter, const GpuPresentParameters& params) : m_gpu(gpu), m_adapter(adapter) {
        m_gpu->AddRef();
        MakeImplicit(params);
        GpuRecording_State.device = this;
    }

    // The slots let go first, then the creation references of the implicit surfaces, and the GPU
    // object last, after everything that belongs to this device.
    ~CGpuRecDevice() override {
        UnbindAll();
        DropImplicit();
        // A device made later may have taken the place already. Clearing it without this test
        // would make that newer device unreachable through the shared state.
        if (GpuRecording_State.device == this)
            GpuRecording_State.device = nullptr;
        m_gpu->Release();
    }

    // ---- device life

    GpuResult TestCooperativeLevel() override {
        // The one call that counts a lost device down. After SetLost(2) it answers
        // GPU_E_DEVICELOST twice and then GPU_E_DEVICENOTRESET until a Reset succeeds. A result
        // from GpuRec_TakeFailure leaves the count alone.
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_TEST_COOPERATIVE_LEVEL);
        if (result == GPU_OK)
            result = CurrentLevel(true);
        return GpuRec_Log(GPU_CALL_TEST_COOPERATIVE_LEVEL, result, {});
    }

    GpuResult Reset(GpuPresentParameters* params) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_RESET);
        // Taken before DoReset writes the completed values back, so the log shows what the
        // application asked for. A null pointer is logged as a default structure.
        GpuPresentParameters copy = params ? *params : GpuPresentParameters{};
        if (result == GPU_OK)
            result = DoReset(params);
        return GpuRec_Log(GPU_CALL_RESET, result, {}, nullptr, nullptr, &copy, sizeof copy);
    }

    GpuResult BeginScene() override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_BEGIN_SCENE);
        // Scenes do not nest: a second begin without an end between them fails and leaves the
        // first scene open.
        if (result == GPU_OK && m_inScene)
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK)
            m_inScene = true;
        return GpuRec_Log(GPU_CALL_BEGIN_SCENE, result, {});
    }

    GpuResult EndScene() override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_END_SCENE);
        // An end without a begin fails. The flag tested here is the one each draw call needs, so a
        // draw after a successful end fails too.
        if (result == GPU_OK && !m_inScene)
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK)
            m_inScene = false;
        return GpuRec_Log(GPU_CALL_END_SCENE, result, {});
    }

    GpuResult Present() override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_PRESENT);
        // Asks without counting down, so presenting does not bring a lost device nearer to its
        // reset. A device that only waits for its reset also answers GPU_E_DEVICELOST here;
        // TestCooperativeLevel is the call that tells the two apart.
        if (result == GPU_OK && CurrentLevel(false) != GPU_OK)
            result = GPU_E_DEVICELOST;
        return GpuRec_Log(GPU_CALL_PRESENT, result, {});
    }

    GpuResult GetDisplayMode(GpuDisplayMode* mode) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_GET_DISPLAY_MODE);
        if (result == GPU_OK && !mode)
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK) {
            // A window leaves the desktop mode as it is, so that is the answer. A full-screen
            // device reports its back buffer's size and format, with 60 standing in for a refresh
            // rate of 0.
            if (m_params.windowed)
                *mode = GpuRecording_Config().desktop;
            else
                *mode = {m_params.backBufferWidth, m_params.backBufferHeight,
                         m_params.fullScreenRefreshRate ? m_params.fullScreenRefreshRate : 60,
                         m_params.backBufferFormat};
        }
        return GpuRec_Log(GPU_CALL_GET_DISPLAY_MODE, result, {});
    }

    GpuResult GetDeviceCaps(GpuCaps* caps) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_GET_DEVICE_CAPS);
        if (result == GPU_OK && !caps)
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK) {
            *caps = GpuRecording_Config().caps;
            // The configured caps are shared by all adapters, so the ordinal has to be set in the
            // caller's copy.
            caps->adapterOrdinal = m_adapter;
        }
        return GpuRec_Log(GPU_CALL_GET_DEVICE_CAPS, result, {});
    }

    // ---- resources

    GpuResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                            GpuPool pool, IGpuTexture** texture) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_CREATE_TEXTURE);
        // Stays null unless every check passes, so the caller's pointer is set to null on a failed
        // call and not left with its old value. The other create calls follow the same pattern.
        CGpuRecTexture* made = nullptr;
        if (result == GPU_OK)
            result = CheckTexture(width, height, usage, format, pool, texture);
        if (result == GPU_OK) {
            // Halves the larger side down to 1 and counts the steps. 256 x 64 gives 9 levels, and
            // 100 gives 7 (100, 50, 25, 12, 6, 3, 1). A request for 0 levels takes the whole
            // chain, and one for 20 is cut to the chain's length.
            uint32_t chain = 1;
            for (uint32_t side = std::max(width, height); side > 1; side /= 2)
                chain++;
            made = new CGpuRecTexture(width, height, levels == 0 ? chain : std::min(levels, chain), usage, format,
                                      pool);
        }
        if (texture)
            *texture = made;
        return GpuRec_Log(GPU_CALL_CREATE_TEXTURE, result, {width, height, levels, usage, format, pool}, made);
    }

    GpuResult CreateRenderTarget(uint32_t width, uint32_t height, GpuFormat format, GpuMultiSampleType multiSample,
                                 uint32_t quality, bool lockable, IGpuSurface** surface) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_CREATE_RENDER_TARGET);
        if (result == GPU_OK && (!surface || !IsColourFormat(format) || !SizeOk(width, height) ||
                                 !MultiSampleOk(multiSample)))
            result = GPU_E_INVALIDCALL;
        CGpuRecSurface* made = nullptr;
        if (result == GPU_OK) {
            GpuSurfaceDesc desc = {format, GPU_RTYPE_SURFACE, GPU_USAGE_RENDERTARGET, GPU_POOL_DEFAULT,
                                   multiSample, quality, width, height};
            made = new CGpuRecSurface(desc, lockable, nullptr);
            // Counted for the strict check in DoReset, which refuses while such objects are alive.
            // MakeImplicit leaves this call out for the device's own surfaces, because those are
            // released by the reset itself.
            made->CountAsDefaultPool();
        }
        if (surface)
            *surface = made;
        return GpuRec_Log(GPU_CALL_CREATE_RENDER_TARGET, result,
                          {width, height, format, multiSample, quality, uint32_t(lockable)}, made);
    }

    GpuResult CreateDepthStencilSurface(uint32_t width, uint32_t height, GpuFormat format,
                                        GpuMultiSampleType multiSample, uint32_t quality, bool discard,
                                        IGpuSurface** surface) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_CREATE_DEPTH_STENCIL_SURFACE);
        if (result == GPU_OK && (!surface || !Gpu_FormatIsDepth(format) || !SizeOk(width, height) ||
                                 !MultiSampleOk(multiSample)))
            result = GPU_E_INVALIDCALL;
        CGpuRecSurface* made = nullptr;
        if (result == GPU_OK) {
            // The discard argument plays no part in making the surface and goes only into the log.
            made = NewDepth(width, height, format, multiSample, quality);
            made->CountAsDefaultPool();
        }
        if (surface)
            *surface = made;
        return GpuRec_Log(GPU_CALL_CREATE_DEPTH_STENCIL_SURFACE, result,
                          {width, height, format, multiSample, quality, uint32_t(discard)}, made);
    }

    GpuResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool,
                                 IGpuVertexBuffer** buffer) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_CREATE_VERTEX_BUFFER);
        // A dynamic buffer cannot be in the managed pool, the same rule CheckTexture keeps for
        // textures. A length of zero is refused.
        if (result == GPU_OK && (!buffer || length == 0 || pool > GPU_POOL_SCRATCH ||
                                 ((usage & GPU_USAGE_DYNAMIC) && pool == GPU_POOL_MANAGED)))
            result = GPU_E_INVALIDCALL;
        CGpuRecVertexBuffer* made = nullptr;
        if (result == GPU_OK)
            made = new CGpuRecVertexBuffer(length, usage, fvf, pool);
        if (buffer)
            *buffer = made;
        return GpuRec_Log(GPU_CALL_CREATE_VERTEX_BUFFER, result, {length, usage, fvf, pool}, made);
    }

    GpuResult CreateVertexDeclaration(const GpuVertexElement* elements,
                                      IGpuVertexDeclaration** declaration) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_CREATE_VERTEX_DECLARATION);
        // Filled by ReadDeclaration up to and including the entry it stopped at, so the log of a
        // refused declaration ends with the element that was at fault.
        std::vector<GpuVertexElement> list;
        if (result == GPU_OK && (!elements || !declaration))
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK)
            result = ReadDeclaration(elements, &list);
        CGpuRecDeclaration* made = nullptr;
        if (result == GPU_OK)
            made = new CGpuRecDeclaration(list);
        if (declaration)
            *declaration = made;
        return GpuRec_Log(GPU_CALL_CREATE_VERTEX_DECLARATION, result, {}, made, nullptr, list.data(),
                          list.size() * sizeof(GpuVertexElement));
    }

    GpuResult UpdateTexture(IGpuTexture* source, IGpuTexture* destination) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_UPDATE_TEXTURE);
        if (result == GPU_OK)
            result = DoUpdateTexture(GpuRec_Texture(source), GpuRec_Texture(destination));
        return GpuRec_Log(GPU_CALL_UPDATE_TEXTURE, result, {}, source, destination);
    }

    GpuResult StretchRect(IGpuSurface* source, const GpuRect* sourceRect, IGpuSurface* destination,
                          const GpuRect* destinationRect, GpuTextureFilter filter) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_STRETCH_RECT);
        CGpuRecSurface* from = GpuRec_Surface(source);
        CGpuRecSurface* to = GpuRec_Surface(destination);
        // Remains all zero when a surface is missing. Otherwise a null rectangle is replaced by
        // the whole surface first, so the log shows the area really used.
        GpuRect rects[2] = {};
        if (result == GPU_OK && (!from || !to))
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK) {
            rects[0] = sourceRect ? *sourceRect : from->Whole();
            rects[1] = destinationRect ? *destinationRect : to->Whole();
            result = DoStretch(from, rects[0], to, rects[1], filter);
        }
        return GpuRec_Log(GPU_CALL_STRETCH_RECT, result, {filter}, source, destination, rects, sizeof rects);
    }

    GpuResult GetRenderTargetData(IGpuSurface* renderTarget, IGpuSurface* destination) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_GET_RENDER_TARGET_DATA);
        CGpuRecSurface* from = GpuRec_Surface(renderTarget);
        CGpuRecSurface* to = GpuRec_Surface(destination);
        if (result == GPU_OK)
            result = DoReadBack(from, to);
        return GpuRec_Log(GPU_CALL_GET_RENDER_TARGET_DATA, result, {}, renderTarget, destination);
    }

    // ---- targets

    GpuResult GetRenderTarget(uint32_t index, IGpuSurface** surface) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_GET_RENDER_TARGET);
        if (result == GPU_OK && (!surface || index >= TargetCount()))
            result = GPU_E_INVALIDCALL;
        // An empty slot is a different answer from a bad index: GPU_E_NOTFOUND says the slot
        // exists but nothing is bound there.
        if (result == GPU_OK && !m_targets[index])
            result = GPU_E_NOTFOUND;
        IGpuSurface* got = result == GPU_OK ? m_targets[index] : nullptr;
        // The caller gets a reference of its own and must release it. The slot keeps the one it
        // has.
        if (got)
            got->AddRef();
        if (surface)
            *surface = got;
        return GpuRec_Log(GPU_CALL_GET_RENDER_TARGET, result, {index}, got);
    }

    GpuResult SetRenderTarget(uint32_t index, IGpuSurface* surface) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_RENDER_TARGET);
        CGpuRecSurface* target = GpuRec_Surface(surface);
        if (result == GPU_OK) {
            // Target 0 can be replaced but never emptied, while the others accept null. A surface
            // that GpuRec_Surface does not recognise is refused, not treated as null, and a
            // surface made without the render target usage cannot be bound.
            if (index >= TargetCount() || (index == 0 && !surface) || (surface && !target) ||
                (target && !(target->Desc().usage & GPU_USAGE_RENDERTARGET)))
                result = GPU_E_INVALIDCALL;
        }
        if (result == GPU_OK) {
            Bind(m_targets[index], static_cast<IGpuSurface*>(target));
            // A new first target brings a viewport over the whole of it.
            if (index == 0)
                m_viewport = {0, 0, target->Desc().width, target->Desc().height, 0.0f, 1.0f};
        }
        return GpuRec_Log(GPU_CALL_SET_RENDER_TARGET, result, {index}, surface);
    }

    GpuResult GetDepthStencilSurface(IGpuSurface** surface) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_GET_DEPTH_STENCIL_SURFACE);
        if (result == GPU_OK && !surface)
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK && !m_depth)
            result = GPU_E_NOTFOUND;
        IGpuSurface* got = result == GPU_OK ? m_depth : nullptr;
        if (got)
            got->AddRef();
        if (surface)
            *surface = got;
        return GpuRec_Log(GPU_CALL_GET_DEPTH_STENCIL_SURFACE, result, {}, got);
    }

    GpuResult SetDepthStencilSurface(IGpuSurface* surface) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_DEPTH_STENCIL_SURFACE);
        CGpuRecSurface* depth = GpuRec_Surface(surface);
        // Null is allowed and unbinds the depth surface; clears of depth or stencil then fail in
        // DoClear.
        if (result == GPU_OK && surface && (!depth || !Gpu_FormatIsDepth(depth->Desc().format)))
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK)
            Bind(m_depth, static_cast<IGpuSurface*>(depth));
        return GpuRec_Log(GPU_CALL_SET_DEPTH_STENCIL_SURFACE, result, {}, surface);
    }

    GpuResult GetBackBuffer(uint32_t index, IGpuSurface** surface) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_GET_BACK_BUFFER);
        // Only buffer 0 can be fetched, whatever back buffer count the parameters hold, because
        // the device makes a single surface for them.
        if (result == GPU_OK && (!surface || index != 0))
            result = GPU_E_INVALIDCALL;
        IGpuSurface* got = result == GPU_OK ? m_backBuffer : nullptr;
        if (got)
            got->AddRef();
        if (surface)
            *surface = got;
        return GpuRec_Log(GPU_CALL_GET_BACK_BUFFER, result, {index}, got);
    }

    // ---- state

    GpuResult SetRenderState(GpuRenderState state, uint32_t value) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_RENDER_STATE);
        // Only the state's number is checked. The value is kept as given, so GetRenderState
        // returns exactly what was set.
        if (result == GPU_OK && state >= GPU_RS_COUNT)
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK)
            m_renderStates[state] = value;
        return GpuRec_Log(GPU_CALL_SET_RENDER_STATE, result, {state, value});
    }

    GpuResult GetRenderState(GpuRenderState state, uint32_t* value) override {
        // Getters of plain state take no result from GpuRec_TakeFailure and write no log entry, so
        // a test can look at state without disturbing what it records.
        if (!value || state >= GPU_RS_COUNT)
            return GPU_E_INVALIDCALL;
        *value = m_renderStates[state];
        return GPU_OK;
    }

    GpuResult SetSamplerState(uint32_t sampler, GpuSamplerState type, uint32_t value) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_SAMPLER_STATE);
        // Number 0 names no sampler state. The arrays still have a place for it, so that a state's
        // number can be used directly as the index. Texture stage states work the same way.
        if (result == GPU_OK && (sampler >= GPU_MAX_SAMPLERS || type == 0 || type >= GPU_SAMP_COUNT))
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK)
            m_samplerStates[sampler][type] = value;
        return GpuRec_Log(GPU_CALL_SET_SAMPLER_STATE, result, {sampler, type, value});
    }

    GpuResult GetSamplerState(uint32_t sampler, GpuSamplerState type, uint32_t* value) override {
        if (!value || sampler >= GPU_MAX_SAMPLERS || type == 0 || type >= GPU_SAMP_COUNT)
            return GPU_E_INVALIDCALL;
        *value = m_samplerStates[sampler][type];
        return GPU_OK;
    }

    GpuResult SetTextureStageState(uint32_t stage, GpuTextureStageState type, uint32_t value) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_TEXTURE_STAGE_STATE);
        if (result == GPU_OK && (stage >= kStages || type == 0 || type >= GPU_TSS_COUNT))
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK)
            m_stageStates[stage][type] = value;
        return GpuRec_Log(GPU_CALL_SET_TEXTURE_STAGE_STATE, result, {stage, type, value});
    }

    GpuResult GetTextureStageState(uint32_t stage, GpuTextureStageState type, uint32_t* value) override {
        if (!value || stage >= kStages || type == 0 || type >= GPU_TSS_COUNT)
            return GPU_E_INVALIDCALL;
        *value = m_stageStates[stage][type];
        return GPU_OK;
    }

    GpuResult SetTexture(uint32_t stage, IGpuTexture* texture) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_TEXTURE);
        CGpuRecTexture* t = GpuRec_Texture(texture);
        // A texture pointer GpuRec_Texture does not recognise fails, while a true null unbinds the
        // stage.
        if (result == GPU_OK && (stage >= GPU_MAX_SAMPLERS || (texture && !t)))
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK)
            Bind(m_textures[stage], static_cast<IGpuTexture*>(t));
        return GpuRec_Log(GPU_CALL_SET_TEXTURE, result, {stage}, texture);
    }

    GpuResult SetTransform(GpuTransformState state, const GpuMatrix* matrix) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_TRANSFORM);
        if (result == GPU_OK && (!matrix || !ValidTransform(state)))
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK)
            m_transforms[state] = *matrix;
        // The matrix goes into the log even when the state number was refused; only a null pointer
        // leaves the payload empty. The viewport, material and light setters log theirs in the
        // same way.
        return GpuRec_Log(GPU_CALL_SET_TRANSFORM, result, {state}, nullptr, nullptr, matrix,
                          matrix ? sizeof(GpuMatrix) : 0);
    }

    GpuResult GetTransform(GpuTransformState state, GpuMatrix* matrix) override {
        if (!matrix || !ValidTransform(state))
            return GPU_E_INVALIDCALL;
        // A missing entry means the matrix was never set since creation or the last reset, because
        // SetDefaults empties the map instead of storing identities.
        auto found = m_transforms.find(state);
        *matrix = found == m_transforms.end() ? Identity() : found->second;
        return GPU_OK;
    }

    GpuResult SetViewport(const GpuViewport* viewport) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_VIEWPORT);
        // Checked against target 0 as bound at this moment. Binding a new first target later
        // replaces the viewport, so an old one does not outlive the surface it was checked for.
        if (result == GPU_OK && (!viewport || !ViewportFits(*viewport)))
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK)
            m_viewport = *viewport;
        return GpuRec_Log(GPU_CALL_SET_VIEWPORT, result, {}, nullptr, nullptr, viewport,
                          viewport ? sizeof(GpuViewport) : 0);
    }

    GpuResult GetViewport(GpuViewport* viewport) override {
        if (!viewport)
            return GPU_E_INVALIDCALL;
        *viewport = m_viewport;
        return GPU_OK;
    }

    GpuResult SetMaterial(const GpuMaterial* material) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_MATERIAL);
        if (result == GPU_OK && !material)
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK)
            m_material = *material;
        return GpuRec_Log(GPU_CALL_SET_MATERIAL, result, {}, nullptr, nullptr, material,
                          material ? sizeof(GpuMaterial) : 0);
    }

    GpuResult SetLight(uint32_t index, const GpuLight* light) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_LIGHT);
        if (result == GPU_OK && (!light || !LightOk(*light)))
            result = GPU_E_INVALIDCALL;
        // Writes only the light's description. A light already enabled stays enabled, and a new
        // entry starts disabled because the map value-initialises it. The map also means the index
        // needs no upper limit.
        if (result == GPU_OK)
            m_lights[index].light = *light;
        return GpuRec_Log(GPU_CALL_SET_LIGHT, result, {index}, nullptr, nullptr, light, light ? sizeof(GpuLight) : 0);
    }

    GpuResult LightEnable(uint32_t index, bool enable) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_LIGHT_ENABLE);
        if (result == GPU_OK) {
            // Enabling a light never set gives the default white light
            // shining along +z.
            auto found = m_lights.find(index);
            // Disabling an unknown light also adds the default entry, so GetLight finds it
            // afterwards even though it was never set.
            if (found == m_lights.end())
                found = m_lights.emplace(index, SLight{DefaultLight(), false}).first;
            found->second.enabled = enable;
        }
        return GpuRec_Log(GPU_CALL_LIGHT_ENABLE, result, {index, uint32_t(enable)});
    }

    GpuResult Clear(uint32_t count, const GpuRect* rects, uint32_t flags, uint32_t colour, float z,
                    uint32_t stencil) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_CLEAR);
        if (result == GPU_OK)
            result = DoClear(count, rects, flags, colour, z, stencil);
        return GpuRec_Log(GPU_CALL_CLEAR, result, {count, flags, colour, GpuRec_FloatBits(z), stencil}, nullptr,
                          nullptr, rects, rects ? size_t(count) * sizeof(GpuRect) : 0);
    }

    // ---- drawing

    GpuResult SetFVF(uint32_t fvf) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_FVF);
        if (result == GPU_OK) {
            // A code replaces a declaration.
            m_fvf = fvf;
            // Together with SetVertexDeclaration this keeps at most one input layout in force: the
            // code is nonzero or a declaration is bound, not both.
            Bind(m_declaration, static_cast<IGpuVertexDeclaration*>(nullptr));
        }
        return GpuRec_Log(GPU_CALL_SET_FVF, result, {fvf});
    }

    GpuResult SetVertexDeclaration(IGpuVertexDeclaration* declaration) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_VERTEX_DECLARATION);
        auto* d = dynamic_cast<CGpuRecDeclaration*>(declaration);
        if (result == GPU_OK && declaration && !d)
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK) {
            // Unbinding with null leaves the vertex code alone. Since binding a declaration had
            // already zeroed the code, the draws that follow have no layout until one of the two
            // is set again.
            Bind(m_declaration, static_cast<IGpuVertexDeclaration*>(d));
            if (d)
                m_fvf = 0;
        }
        return GpuRec_Log(GPU_CALL_SET_VERTEX_DECLARATION, result, {}, declaration);
    }

    GpuResult SetStreamSource(uint32_t stream, IGpuVertexBuffer* buffer, uint32_t offsetBytes,
                              uint32_t stride) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_SET_STREAM_SOURCE);
        auto* b = dynamic_cast<CGpuRecVertexBuffer*>(buffer);
        if (result == GPU_OK && (stream >= GpuRecording_Config().caps.maxStreams || (buffer && !b)))
            result = GPU_E_INVALIDCALL;
        // Only stream 0 feeds the fixed-function formats the program draws.
        if (result == GPU_OK && stream == 0) {
            // Offset and stride are stored unchecked. StreamRange tests them against the buffer at
            // each draw, since the vertex count is known only then.
            Bind(m_stream, static_cast<IGpuVertexBuffer*>(b));
            m_streamOffset = offsetBytes;
            m_streamStride = stride;
        }
        return GpuRec_Log(GPU_CALL_SET_STREAM_SOURCE, result, {stream, offsetBytes, stride}, buffer);
    }

    GpuResult DrawPrimitive(GpuPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_DRAW_PRIMITIVE);
        // On success these give the exact vertex bytes the draw reads, which go to the log as its
        // payload. A refused draw logs no bytes.
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        if (result == GPU_OK)
            result = StreamRange(type, startVertex, primitiveCount, &bytes, &size);
        return GpuRec_Log(GPU_CALL_DRAW_PRIMITIVE, result, {type, startVertex, primitiveCount, m_streamStride},
                          m_stream, nullptr, bytes, size);
    }

    // Logged as the triangle list it draws (each quad's six corners), so a
    // log reads the same whichever way the program sent its quads.
    GpuResult DrawQuadList(uint32_t startVertex, uint32_t quadCount) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_DRAW_PRIMITIVE);
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        // Each quad becomes two triangles, so the limit applies to twice the count. The product is
        // taken in 64 bits so that a huge count cannot wrap below the limit.
        if (result == GPU_OK && uint64_t(quadCount) * 2 > GpuRecording_Config().caps.maxPrimitiveCount)
            result = GPU_E_INVALIDCALL;
        // The checks of a list draw; the length is the quads' own.
        if (result == GPU_OK)
            result = StreamRange(GPU_PT_TRIANGLELIST, startVertex, 0, &bytes, &size);
        std::vector<uint8_t> list;
        if (result == GPU_OK) {
            // The buffer holds four corners a quad while the log gets six. 10 quads with a stride
            // of 24 read 960 bytes and log 1440, so checking the length of the list instead would
            // refuse quads at the end of a buffer.
            const uint64_t fourCorners = uint64_t(quadCount) * 4 * m_streamStride;
            if (uint64_t(m_streamOffset) + uint64_t(startVertex) * m_streamStride + fourCorners >
                static_cast<CGpuRecVertexBuffer*>(m_stream)->Length())
                result = GPU_E_INVALIDCALL;
        }
        if (result == GPU_OK) {
            bytes = static_cast<CGpuRecVertexBuffer*>(m_stream)->Bytes() + m_streamOffset +
                    uint64_t(startVertex) * m_streamStride;
            // Splits a quad into the triangles 0-1-2 and 2-3-0. Both keep the winding of the quad,
            // and they share the diagonal from corner 0 to corner 2.
            static constexpr int kCorner[6] = {0, 1, 2, 2, 3, 0};
            list.resize(size_t(quadCount) * 6 * m_streamStride);
            for (uint32_t q = 0; q < quadCount; q++)
                for (int i = 0; i < 6; i++)
                    std::memcpy(list.data() + (size_t(q) * 6 + i) * m_streamStride,
                                bytes + (size_t(q) * 4 + kCorner[i]) * m_streamStride, m_streamStride);
        }
        return GpuRec_Log(GPU_CALL_DRAW_PRIMITIVE, result,
                          {GPU_PT_TRIANGLELIST, startVertex, quadCount * 2, m_streamStride}, m_stream, nullptr,
                          list.data(), list.size());
    }

    GpuResult DrawPrimitiveUP(GpuPrimitiveType type, uint32_t primitiveCount, const void* vertices,
                              uint32_t stride) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_DRAW_PRIMITIVE_UP);
        // Computed before the checks, which does no harm: an unknown type gives 0, and the number
        // is used only once the call has passed.
        uint64_t count = VerticesFor(type, primitiveCount);
        if (result == GPU_OK && (!vertices || stride == 0 || !ValidPrimitive(type) || !InputLayoutSet() ||
                                 primitiveCount > GpuRecording_Config().caps.maxPrimitiveCount))
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK && !m_inScene)
            result = GPU_E_INVALIDCALL;
        // Comes after all checks, so a refused draw leaves the stream bound. After a good one,
        // DrawPrimitive fails until SetStreamSource is called again.
        if (result == GPU_OK)
            Bind(m_stream, static_cast<IGpuVertexBuffer*>(nullptr));  // the device model unbinds stream 0
        // Zero on failure, because neither the pointer nor the count can be relied on then and the
        // log must not be told to read that many bytes.
        size_t size = result == GPU_OK ? size_t(count * stride) : 0;
        return GpuRec_Log(GPU_CALL_DRAW_PRIMITIVE_UP, result, {type, primitiveCount, stride}, nullptr, nullptr,
                          vertices, size);
    }

    // ---- shaders

    GpuResult CreateVertexShader(const void* code, uint32_t size, IGpuVertexShader** shader) override {
        return CreateShader<CGpuRecVertexShader>(GPU_CALL_CREATE_VERTEX_SHADER, code, size, shader);
    }
    GpuResult CreatePixelShader(const void* code, uint32_t size, IGpuPixelShader** shader) override {
        return CreateShader<CGpuRecPixelShader>(GPU_CALL_CREATE_PIXEL_SHADER, code, size, shader);
    }
    GpuResult SetVertexShader(IGpuVertexShader* shader) override {
        return SetShader<CGpuRecVertexShader>(GPU_CALL_SET_VERTEX_SHADER, shader, m_vertexShader);
    }
    GpuResult SetPixelShader(IGpuPixelShader* shader) override {
        return SetShader<CGpuRecPixelShader>(GPU_CALL_SET_PIXEL_SHADER, shader, m_pixelShader);
    }
    // The width passed on is the number of values in a register: four for the float and integer
    // files, one for the boolean files. It must match the size SetDefaults gives the same file.
    GpuResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
        return SetConstants(GPU_CALL_SET_VERTEX_SHADER_CONSTANT_F, m_vsF, 4, start, data, count);
    }
    GpuResult SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override {
        return SetConstants(GPU_CALL_SET_VERTEX_SHADER_CONSTANT_I, m_vsI, 4, start, data, count);
    }
    GpuResult SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override {
        return SetConstants(GPU_CALL_SET_VERTEX_SHADER_CONSTANT_B, m_vsB, 1, start, data, count);
    }
    GpuResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
        return SetConstants(GPU_CALL_SET_PIXEL_SHADER_CONSTANT_F, m_psF, 4, start, data, count);
    }
    GpuResult SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override {
        return SetConstants(GPU_CALL_SET_PIXEL_SHADER_CONSTANT_I, m_psI, 4, start, data, count);
    }
    GpuResult SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override {
        return SetConstants(GPU_CALL_SET_PIXEL_SHADER_CONSTANT_B, m_psB, 1, start, data, count);
    }

    // ---- what tests read back

    IGpuTexture* BoundTexture(uint32_t stage) override { return stage < GPU_MAX_SAMPLERS ? m_textures[stage] : nullptr; }
    // The pointers these calls return are borrowed: no reference is added, unlike with
    // GetRenderTarget, so a caller must not release them.
    IGpuSurface* BoundRenderTarget(uint32_t index) override { return index < kMaxTargets ? m_targets[index] : nullptr; }
    IGpuSurface* BoundDepthStencil() override { return m_depth; }
    uint32_t BoundFVF() override { return m_fvf; }
    IGpuVertexDeclaration* BoundDeclaration() override { return m_declaration; }
    IGpuVertexBuffer* BoundStream(uint32_t* offset, uint32_t* stride) override {
        if (offset)
            *offset = m_streamOffset;
        if (stride)
            *stride = m_streamStride;
        return m_stream;
    }
    IGpuVertexShader* BoundVertexShader() override { return m_vertexShader; }
    IGpuPixelShader* BoundPixelShader() override { return m_pixelShader; }
    // Points at the register's four values inside the live file, so a later constant call shows
    // through the pointer. A register past the end gives null.
    const float* VertexConstantF(uint32_t reg) override { return reg < kVertexConstF ? &m_vsF[reg * 4] : nullptr; }
    const float* PixelConstantF(uint32_t reg) override { return reg < kPixelConstF ? &m_psF[reg * 4] : nullptr; }
    bool LightEnabled(uint32_t index) override {
        auto found = m_lights.find(index);
        return found != m_lights.end() && found->second.enabled;
    }
    bool GetLight(uint32_t index, GpuLight* light) override {
        auto found = m_lights.find(index);
        if (found == m_lights.end() || !light)
            return false;
        *light = found->second.light;
        return true;
    }
    GpuMaterial GetMaterial() override { return m_material; }
    GpuPresentParameters PresentParameters() override { return m_params; }
    bool InScene() override { return m_inScene; }
    // Puts the device into the lost state for the given number of polls. With 0 it goes straight
    // to waiting for a reset. Only a successful Reset clears the second flag.
    void SetLost(uint32_t lostPolls) override {
        m_lostPolls = lostPolls;
        m_needsReset = true;
    }

private:
    struct SLight {
        GpuLight light;
        bool enabled;
    };

    static GpuLight DefaultLight() {
        GpuLight light = {};
        light.type = GPU_LIGHT_DIRECTIONAL;
        light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        light.direction = {0.0f, 0.0f, 1.0f};
        return light;
    }

    // A spot or directional light needs a direction other than zero, while a point light may leave
    // it empty. The type test relies on point, spot and directional being numbered in a row.
    static bool LightOk(const GpuLight& light) {
        if (light.type < GPU_LIGHT_POINT || light.type > GPU_LIGHT_DIRECTIONAL)
            return false;
        if (light.type != GPU_LIGHT_POINT &&
            light.direction.x == 0.0f && light.direction.y == 0.0f && light.direction.z == 0.0f)
            return false;
        return light.range >= 0.0f;
    }

    // Keeps the configured number between 1 and the size of m_targets: a cap of 0 still allows one
    // target, and a cap of 8 gives 4.
    uint32_t TargetCount() const {
        return std::min<uint32_t>(kMaxTargets, std::max<uint32_t>(1, GpuRecording_Config().caps.numSimultaneousRTs));
    }

    static bool SizeOk(uint32_t width, uint32_t height) {
        const GpuCaps& caps = GpuRecording_Config().caps;
        return width > 0 && height > 0 && width <= caps.maxTextureWidth && height <= caps.maxTextureHeight;
    }

    // No multisampling is accepted without a look at the mask, so a configuration need not set bit
    // 0 for it.
    static bool MultiSampleOk(GpuMultiSampleType type) {
        if (type == GPU_MULTISAMPLE_NONE)
            return true;
        return type <= 16 && (GpuRecording_Config().multiSampleMask & (1u << type));
    }

    static GpuResult CheckTexture(uint32_t width, uint32_t height, uint32_t usage, GpuFormat format, GpuPool pool,
                                  IGpuTexture** texture) {
        if (!texture || !SizeOk(width, height) || Gpu_FormatBitsPerPixel(format) == 0 || pool > GPU_POOL_SCRATCH)
            return GPU_E_INVALIDCALL;
        // Render targets and dynamic textures live in the default pool.
        if ((usage & GPU_USAGE_RENDERTARGET) && (pool != GPU_POOL_DEFAULT || !IsColourFormat(format)))
            return GPU_E_INVALIDCALL;
        // Unlike a render target, a dynamic texture may also be in the system memory or scratch
        // pool; only the managed one is ruled out.
        if ((usage & GPU_USAGE_DYNAMIC) && pool == GPU_POOL_MANAGED)
            return GPU_E_INVALIDCALL;
        // Compressed formats store blocks of 4 x 4 pixels, so both sides must be multiples of 4. A
        // width of 130 fails because 130 & 3 is 2.
        if (Gpu_FormatIsCompressed(format) && ((width & 3) || (height & 3)))
            return GPU_E_INVALIDCALL;
        return GPU_OK;
    }

    static GpuResult ReadDeclaration(const GpuVertexElement* elements, std::vector<GpuVertexElement>* list) {
        // Reads one entry at a time and stops at the end entry, so the caller's array need not be
        // as long as the limit. The end entry is stream 0xFF with the unused type, and it is kept
        // in the list too.
        for (uint32_t i = 0; i < GPU_MAX_DECL_ELEMENTS; i++) {
            list->push_back(elements[i]);
            if (elements[i].stream == 0xFF)
                return elements[i].type == GPU_DECLTYPE_UNUSED ? GPU_OK : GPU_E_INVALIDCALL;
            if (elements[i].type >= GPU_DECLTYPE_UNUSED || elements[i].usage > GPU_DECLUSAGE_SAMPLE)
                return GPU_E_INVALIDCALL;
        }
        return GPU_E_INVALIDCALL;  // no end entry within the limit
    }

    static CGpuRecSurface* NewDepth(uint32_t width, uint32_t height, GpuFormat format, GpuMultiSampleType multiSample,
                                    uint32_t quality) {
        GpuSurfaceDesc desc = {format, GPU_RTYPE_SURFACE, GPU_USAGE_DEPTHSTENCIL, GPU_POOL_DEFAULT,
                               multiSample, quality, width, height};
        // Lockability follows from the format alone; the caller cannot ask for it as with a render
        // target.
        bool lockable = format == GPU_FMT_D16_LOCKABLE || format == GPU_FMT_D32F_LOCKABLE;
        return new CGpuRecSurface(desc, lockable, nullptr);
    }

    // Back buffer, optional depth surface, and every state at its default.
    void MakeImplicit(const GpuPresentParameters& params) {
        // Must be stored before SetDefaults runs, which takes the viewport's size and the default
        // of the depth test from it.
        m_params = params;
        GpuSurfaceDesc desc = {params.backBufferFormat, GPU_RTYPE_SURFACE, GPU_USAGE_RENDERTARGET,
                               GPU_POOL_DEFAULT, params.multiSampleType, params.multiSampleQuality,
                               params.backBufferWidth, params.backBufferHeight};
        m_backBuffer = new CGpuRecSurface(desc, (params.flags & GPU_PRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, nullptr);
        // Without an automatic depth surface m_autoDepth has to be null already, from construction
        // or from DropImplicit, because it is bound below either way.
        if (params.enableAutoDepthStencil)
            m_autoDepth = NewDepth(params.backBufferWidth, params.backBufferHeight, params.autoDepthStencilFormat,
                                   params.multiSampleType, params.multiSampleQuality);
        // The slot takes a reference besides the creation reference in m_backBuffer. The
        // application can then put another surface on target 0 and bring the back buffer back
        // later through GetBackBuffer.
        Bind(m_targets[0], static_cast<IGpuSurface*>(m_backBuffer));
        Bind(m_depth, static_cast<IGpuSurface*>(m_autoDepth));
        SetDefaults();
    }

    void DropImplicit() {
        if (m_backBuffer)
            m_backBuffer->Release();
        if (m_autoDepth)
            m_autoDepth->Release();
        // MakeImplicit depends on these being null when the new parameters ask for no depth
        // surface, and a second call to this method then does nothing.
        m_backBuffer = nullptr;
        m_autoDepth = nullptr;
    }

    // Gives up only the slots' own references. An object the application still holds lives on, and
    // the implicit surfaces live until DropImplicit.
    void UnbindAll() {
        for (IGpuSurface*& t : m_targets)
            Bind(t, static_cast<IGpuSurface*>(nullptr));
        Bind(m_depth, static_cast<IGpuSurface*>(nullptr));
        for (IGpuTexture*& t : m_textures)
            Bind(t, static_cast<IGpuTexture*>(nullptr));
        Bind(m_stream, static_cast<IGpuVertexBuffer*>(nullptr));
        Bind(m_declaration, static_cast<IGpuVertexDeclaration*>(nullptr));
        Bind(m_vertexShader, static_cast<IGpuVertexShader*>(nullptr));
        Bind(m_pixelShader, static_cast<IGpuPixelShader*>(nullptr));
    }

    // Sets values only and does not touch the bound objects, so a reset has to call UnbindAll
    // first. Needs m_params to be current.
    void SetDefaults() {
        // States that are not in this table default to 0. Float states are stored as their bit
        // pattern, so 1.0f is kept as 0x3F800000, the form in which SetRenderState receives them.
        static const std::pair<uint32_t, uint32_t> renderDefaults[] = {
            {GPU_RS_FILLMODE, GPU_FILL_SOLID}, {GPU_RS_SHADEMODE, GPU_SHADE_GOURAUD}, {GPU_RS_ZWRITEENABLE, 1},
            {GPU_RS_LASTPIXEL, 1}, {GPU_RS_SRCBLEND, GPU_BLEND_ONE}, {GPU_RS_DESTBLEND, GPU_BLEND_ZERO},
            {GPU_RS_CULLMODE, GPU_CULL_CCW}, {GPU_RS_ZFUNC, GPU_CMP_LESSEQUAL}, {GPU_RS_ALPHAFUNC, GPU_CMP_ALWAYS},
            {GPU_RS_FOGEND, GpuRec_FloatBits(1.0f)}, {GPU_RS_FOGDENSITY, GpuRec_FloatBits(1.0f)},
            {GPU_RS_STENCILFAIL, GPU_STENCILOP_KEEP}, {GPU_RS_STENCILZFAIL, GPU_STENCILOP_KEEP},
            {GPU_RS_STENCILPASS, GPU_STENCILOP_KEEP}, {GPU_RS_STENCILFUNC, GPU_CMP_ALWAYS},
            {GPU_RS_STENCILMASK, 0xFFFFFFFFu}, {GPU_RS_STENCILWRITEMASK, 0xFFFFFFFFu},
            {GPU_RS_TEXTUREFACTOR, 0xFFFFFFFFu}, {GPU_RS_CLIPPING, 1}, {GPU_RS_LIGHTING, 1},
            {GPU_RS_COLORVERTEX, 1}, {GPU_RS_LOCALVIEWER, 1}, {GPU_RS_DIFFUSEMATERIALSOURCE, GPU_MCS_COLOR1},
            {GPU_RS_SPECULARMATERIALSOURCE, GPU_MCS_COLOR2}, {GPU_RS_POINTSIZE, GpuRec_FloatBits(1.0f)},
            {GPU_RS_POINTSIZE_MIN, GpuRec_FloatBits(1.0f)}, {GPU_RS_POINTSIZE_MAX, GpuRec_FloatBits(64.0f)},
            {GPU_RS_MULTISAMPLEANTIALIAS, 1}, {GPU_RS_MULTISAMPLEMASK, 0xFFFFFFFFu},
            {GPU_RS_COLORWRITEENABLE, 0xF}, {GPU_RS_COLORWRITEENABLE1, 0xF}, {GPU_RS_COLORWRITEENABLE2, 0xF},
            {GPU_RS_COLORWRITEENABLE3, 0xF}, {GPU_RS_BLENDOP, GPU_BLENDOP_ADD}, {GPU_RS_BLENDFACTOR, 0xFFFFFFFFu},
            {GPU_RS_SRCBLENDALPHA, GPU_BLEND_ONE}, {GPU_RS_DESTBLENDALPHA, GPU_BLEND_ZERO},
            {GPU_RS_BLENDOPALPHA, GPU_BLENDOP_ADD}, {186, GPU_STENCILOP_KEEP}, {187, GPU_STENCILOP_KEEP},
            {188, GPU_STENCILOP_KEEP}, {189, GPU_CMP_ALWAYS},
        };
        m_renderStates.fill(0);
        for (const auto& d : renderDefaults)
            m_renderStates[d.first] = d.second;
        // The depth test starts enabled only if the device made a depth surface of its own, so
        // this default cannot be part of the fixed table.
        m_renderStates[GPU_RS_ZENABLE] = m_params.enableAutoDepthStencil ? GPU_ZB_TRUE : GPU_ZB_FALSE;
        for (auto& sampler : m_samplerStates) {
            sampler.fill(0);
            sampler[GPU_SAMP_ADDRESSU] = sampler[GPU_SAMP_ADDRESSV] = sampler[GPU_SAMP_ADDRESSW] = GPU_TADDRESS_WRAP;
            sampler[GPU_SAMP_MAGFILTER] = sampler[GPU_SAMP_MINFILTER] = GPU_TEXF_POINT;
            sampler[GPU_SAMP_MAXANISOTROPY] = 1;
        }
        // Only stage 0 starts active: it multiplies the texture's colour with the current colour
        // and takes alpha from the texture. The later stages are disabled, and each stage reads
        // the texture coordinate set of its own number.
        for (uint32_t s = 0; s < kStages; s++) {
            auto& stage = m_stageStates[s];
            stage.fill(0);
            stage[GPU_TSS_COLOROP] = s == 0 ? GPU_TOP_MODULATE : GPU_TOP_DISABLE;
            stage[GPU_TSS_ALPHAOP] = s == 0 ? GPU_TOP_SELECTARG1 : GPU_TOP_DISABLE;
            stage[GPU_TSS_COLORARG1] = stage[GPU_TSS_ALPHAARG1] = GPU_TA_TEXTURE;
            stage[GPU_TSS_COLORARG2] = stage[GPU_TSS_ALPHAARG2] = GPU_TA_CURRENT;
            stage[GPU_TSS_TEXCOORDINDEX] = s;
            stage[GPU_TSS_RESULTARG] = GPU_TA_CURRENT;
        }
        // Empty maps are the defaults: each transform reads as identity and no light exists or is
        // on.
        m_transforms.clear();
        m_lights.clear();
        m_material = {};
        m_viewport = {0, 0, m_params.backBufferWidth, m_params.backBufferHeight, 0.0f, 1.0f};
        m_fvf = 0;
        m_streamOffset = m_streamStride = 0;
        // Registers are laid out flat, one after the other, and set to zero. SetConstants derives
        // the number of registers from these sizes, so they also act as its upper limit.
        m_vsF.assign(kVertexConstF * 4, 0.0f);
        m_psF.assign(kPixelConstF * 4, 0.0f);
        m_vsI.assign(kConstI * 4, 0);
        m_psI.assign(kConstI * 4, 0);
        m_vsB.assign(kConstB, 0);
        m_psB.assign(kConstB, 0);
        // A reset within an open scene ends it; the application must begin a new one before it
        // draws.
        m_inScene = false;
    }

    // The lost state hides the need for a reset until its polls have run out. Only
    // TestCooperativeLevel passes true and so uses one up.
    GpuResult CurrentLevel(bool poll) {
        if (m_lostPolls > 0) {
            if (poll)
                m_lostPolls--;
            return GPU_E_DEVICELOST;
        }
        return m_needsReset ? GPU_E_DEVICENOTRESET : GPU_OK;
    }

    GpuResult DoReset(GpuPresentParameters* params) {
        // Does not use up a poll. An application that only retries Reset stays lost; it has to
        // call TestCooperativeLevel until the answer changes.
        if (m_lostPolls > 0)
            return GPU_E_DEVICELOST;
        if (!params)
            return GPU_E_INVALIDCALL;
        GpuPresentParameters wanted = *params;
        GpuResult checked = CompleteParams(&wanted);
        if (checked != GPU_OK)
            return checked;
        // Comes before anything is unbound, so a refused reset leaves the device and its bindings
        // whole. The application must release its default pool objects first when this check is
        // configured.
        if (GpuRecording_Config().strictReset && GpuRec_DefaultPoolLive() > 0)
            return GPU_E_INVALIDCALL;
        // The order matters: slots are emptied, the old surfaces dropped, and only then are new
        // ones made and bound. Running MakeImplicit first would overwrite the old pointers and
        // lose their creation references.
        UnbindAll();
        DropImplicit();
        MakeImplicit(wanted);
        *params = wanted;
        m_needsReset = false;
        return GPU_OK;
    }

    bool ViewportFits(const GpuViewport& v) const {
        IGpuSurface* target = m_targets[0];
        if (!target)
            return false;
        const GpuSurfaceDesc& d = GpuRec_Surface(target)->Desc();
        // Added in 64 bits, as an x near the top of the 32-bit range plus a width would wrap to a
        // small number and appear to fit.
        uint64_t right = uint64_t(v.x) + v.width, bottom = uint64_t(v.y) + v.height;
        return right <= d.width && bottom <= d.height && v.minZ >= 0.0f && v.maxZ <= 1.0f && v.minZ <= v.maxZ;
    }

    GpuResult DoClear(uint32_t count, const GpuRect* rects, uint32_t flags, uint32_t colour, float z,
                      uint32_t stencil) {
        // Only the three lowest flag bits are known here, and at least one must be set. Count and
        // pointer have to agree: a count without rectangles fails, and so do rectangles with a
        // count of 0.
        if (flags == 0 || (flags & ~7u) || (count > 0 && !rects) || (count == 0 && rects))
            return GPU_E_INVALIDCALL;
        CGpuRecSurface* depth = m_depth ? GpuRec_Surface(m_depth) : nullptr;
        bool wantsDepth = (flags & (GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL)) != 0;
        if (wantsDepth && !depth)
            return GPU_E_INVALIDCALL;
        // The depth surface is known to exist here, since the stencil flag is part of the test
        // above. All these checks come before the first fill, so a refused clear changes no
        // pixels.
        if ((flags & GPU_CLEAR_STENCIL) && !HasStencil(depth->Desc().format))
            return GPU_E_INVALIDCALL;
        if (z < 0.0f || z > 1.0f)
            return GPU_E_INVALIDCALL;
        // Clears are confined to the viewport. With a viewport of 640 x 480, the rectangle {600,
        // 400, 700, 500} clears only {600, 400, 640, 480}.
        GpuRect area = {int32_t(m_viewport.x), int32_t(m_viewport.y), int32_t(m_viewport.x + m_viewport.width),
                        int32_t(m_viewport.y + m_viewport.height)};
        std::vector<GpuRect> regions;
        if (count == 0)
            regions.push_back(area);
        // Rectangles that miss the viewport are dropped without an error. If all of them do, the
        // clear succeeds and changes nothing.
        for (uint32_t i = 0; i < count; i++) {
            GpuRect r;
            if (Intersect(rects[i], area, &r))
                regions.push_back(r);
        }
        for (const GpuRect& region : regions) {
            if (flags & GPU_CLEAR_TARGET)
                for (IGpuSurface* t : m_targets)
                    if (t) {
                        // Every bound target gets the colour, each clipped to its own size,
                        // because the viewport was fitted to target 0 and the others may be
                        // smaller.
                        CGpuRecSurface* s = GpuRec_Surface(t);
                        GpuRect r;
                        if (Intersect(region, s->Whole(), &r))
                            s->FillColour(r, colour);
                    }
            GpuRect r;
            if (wantsDepth && Intersect(region, depth->Whole(), &r))
                depth->FillDepth(r, z, stencil, flags & GPU_CLEAR_ZBUFFER, flags & GPU_CLEAR_STENCIL);
        }
        return GPU_OK;
    }

    static bool HasStencil(GpuFormat format) {
        return format == GPU_FMT_D24S8 || format == GPU_FMT_D24FS8 || format == GPU_FMT_D24X4S4 ||
               format == GPU_FMT_D15S1;
    }

    bool InputLayoutSet() const { return m_fvf != 0 || m_declaration != nullptr; }

    GpuResult StreamRange(GpuPrimitiveType type, uint32_t start, uint32_t primitives, const uint8_t** bytes,
                          size_t* size) {
        // The cast relies on SetStreamSource storing only buffers that passed its dynamic_cast.
        auto* buffer = static_cast<CGpuRecVertexBuffer*>(m_stream);
        if (!m_inScene || !ValidPrimitive(type) || !InputLayoutSet() || !buffer || m_streamStride == 0 ||
            buffer->IsLocked() || primitives > GpuRecording_Config().caps.maxPrimitiveCount)
            return GPU_E_INVALIDCALL;
        // With a stream offset of 16, a stride of 20 and start vertex 10, the first byte is 216. A
        // list of two triangles then needs 6 * 20 = 120 bytes, so the buffer must hold at least
        // 336. The sums are 64-bit so that large arguments cannot wrap past the check.
        uint64_t first = uint64_t(m_streamOffset) + uint64_t(start) * m_streamStride;
        uint64_t length = VerticesFor(type, primitives) * m_streamStride;
        if (first + length > buffer->Length())
            return GPU_E_INVALIDCALL;
        *bytes = buffer->Bytes() + first;
        *size = size_t(length);
        return GPU_OK;
    }

    GpuResult DoUpdateTexture(CGpuRecTexture* from, CGpuRecTexture* to) {
        if (!from || !to || from == to)
            return GPU_E_INVALIDCALL;
        const GpuSurfaceDesc& a = from->Desc();
        const GpuSurfaceDesc& b = to->Desc();
        // The source may have more levels than the destination but not fewer, since each
        // destination level is filled from the source level of the same number.
        if (a.pool != GPU_POOL_SYSTEMMEM || b.pool != GPU_POOL_DEFAULT || a.format != b.format ||
            a.width != b.width || a.height != b.height || from->GetLevelCount() < to->GetLevelCount())
            return GPU_E_INVALIDCALL;
        if (!from->Dirty())
            return GPU_OK;  // only what was marked dirty travels
        for (uint32_t level = 0; level < to->GetLevelCount(); level++) {
            CGpuRecSurface* s = from->Level(level);
            CGpuRecSurface* d = to->Level(level);
            // Ends the call with the dirty mark still set, so a later call copies all levels again
            // from the first.
            if (s->IsLocked() || d->IsLocked())
                return GPU_E_INVALIDCALL;
            // Width in pixels does not give the row size for compressed formats, where one stored
            // row covers four lines. Pitch and row count therefore both come from the format
            // helpers, and the row index counts stored rows.
            uint32_t rowBytes = Gpu_FormatPitch(a.format, s->Desc().width);
            for (uint32_t row = 0; row < Gpu_FormatRows(a.format, s->Desc().height); row++)
                std::memcpy(d->Row(row), s->Row(row), rowBytes);
        }
        // Cleared only after all levels are across; until the source is marked dirty again,
        // further calls succeed without copying.
        from->SetDirty(false);
        return GPU_OK;
    }

    static GpuResult DoStretch(CGpuRecSurface* from, const GpuRect& sr, CGpuRecSurface* to, const GpuRect& dr,
                               GpuTextureFilter filter) {
        const GpuSurfaceDesc& a = from->Desc();
        const GpuSurfaceDesc& b = to->Desc();
        // The filter is checked but has no further influence: a linear request is sampled like a
        // point one. A surface cannot be copied onto itself, so source and destination rows never
        // overlap.
        if (from == to || filter > GPU_TEXF_LINEAR || !from->RectInside(sr) || !to->RectInside(dr) ||
            from->IsLocked() || to->IsLocked())
            return GPU_E_INVALIDCALL;
        // Copies stay within video memory; the target must be drawable.
        if (a.pool != GPU_POOL_DEFAULT || b.pool != GPU_POOL_DEFAULT || Gpu_FormatIsCompressed(a.format) ||
            Gpu_FormatIsCompressed(b.format))
            return GPU_E_INVALIDCALL;
        // Depth data is copied as raw rows between surfaces of one format and one size, without
        // scaling or conversion. It returns before the render target test, which depth surfaces
        // could not pass.
        if (Gpu_FormatIsDepth(a.format) || Gpu_FormatIsDepth(b.format)) {
            bool whole = sr.left == 0 && sr.top == 0 && dr.left == 0 && dr.top == 0 &&
                         uint32_t(sr.right) == a.width && uint32_t(sr.bottom) == a.height &&
                         a.width == b.width && a.height == b.height;
            if (a.format != b.format || !whole)
                return GPU_E_INVALIDCALL;
            uint32_t rowBytes = Gpu_FormatPitch(a.format, a.width);
            for (uint32_t y = 0; y < a.height; y++)
                std::memcpy(to->Row(y), from->Row(y), rowBytes);
            return GPU_OK;
        }
        if (!(b.usage & GPU_USAGE_RENDERTARGET))
            return GPU_E_INVALIDCALL;
        // Nearest sampling: copies of equal size are exact.
        int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
        // Each destination pixel takes the source pixel at x * sw / dw, rounded down. Shrinking
        // 100 to 50 reads column 20 for x = 10, and enlarging 50 to 100 reads column 5 for x = 11.
        // The product is 64-bit, and an empty destination never reaches the division.
        int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
        uint32_t bpp = to->BytesPerPixel();
        for (int32_t y = 0; y < dh; y++) {
            uint32_t sy = uint32_t(sr.top + int32_t((int64_t(y) * sh) / dh));
            for (int32_t x = 0; x < dw; x++) {
                uint32_t sx = uint32_t(sr.left + int32_t((int64_t(x) * sw) / dw));
                uint8_t* out = to->Pixel(uint32_t(dr.left + x), uint32_t(dr.top + y));
                // Equal formats are copied bit for bit, which keeps values that unpacking and
                // packing might round. The pixel size comes from the destination and holds for the
                // source only in this branch.
                if (a.format == b.format)
                    std::memcpy(out, from->Pixel(sx, sy), bpp);
                else
                    GpuRec_PackPixel(b.format, GpuRec_UnpackPixel(a.format, from->Pixel(sx, sy)), out);
            }
        }
        return GPU_OK;
    }

    static GpuResult DoReadBack(CGpuRecSurface* from, CGpuRecSurface* to) {
        if (!from || !to || from == to)
            return GPU_E_INVALIDCALL;
        const GpuSurfaceDesc& a = from->Desc();
        const GpuSurfaceDesc& b = to->Desc();
        // The destination must match the target in format and size, since rows are copied without
        // conversion. A multisampled target is refused here; StretchRect onto a plain one of the
        // same format and size gives a surface that can be read back.
        if (!(a.usage & GPU_USAGE_RENDERTARGET) || a.multiSampleType != GPU_MULTISAMPLE_NONE ||
            b.pool != GPU_POOL_SYSTEMMEM || a.format != b.format || a.width != b.width || a.height != b.height ||
            to->IsLocked())
            return GPU_E_INVALIDCALL;
        uint32_t rowBytes = Gpu_FormatPitch(a.format, a.width);
        for (uint32_t y = 0; y < a.height; y++)
            std::memcpy(to->Row(y), from->Row(y), rowBytes);
        return GPU_OK;
    }

    template <class C, class I> GpuResult CreateShader(GpuCall call, const void* code, uint32_t size, I** shader) {
        GpuResult result = GpuRec_TakeFailure(call);
        if (result == GPU_OK && (!code || size == 0 || !shader))
            result = GPU_E_INVALIDCALL;
        C* made = result == GPU_OK ? new C(code, size) : nullptr;
        if (shader)
            *shader = made;
        return GpuRec_Log(call, result, {}, made, nullptr, code, result == GPU_OK ? size : 0);
    }

    // The slot is a reference to the device's own member, so the same body binds vertex and pixel
    // shaders. A shader of another class gives null from the cast and is refused, while a true
    // null unbinds.
    template <class C, class I> GpuResult SetShader(GpuCall call, I* shader, I*& slot) {
        GpuResult result = GpuRec_TakeFailure(call);
        C* s = dynamic_cast<C*>(shader);
        if (result == GPU_OK && shader && !s)
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK)
            Bind(slot, static_cast<I*>(s));
        return GpuRec_Log(call, result, {}, shader);
    }

    template <class T>
    GpuResult SetConstants(GpuCall call, std::vector<T>& file, uint32_t width, uint32_t start, const T* data,
                           uint32_t count) {
        GpuResult result = GpuRec_TakeFailure(call);
        // 1024 floats at a width of 4 make 256 registers, so start 250 with count 7 fails and
        // count 6 just fits. The sum is 64-bit so that a large start cannot wrap into range.
        uint64_t registers = file.size() / width;
        if (result == GPU_OK && (!data || uint64_t(start) + count > registers))
            result = GPU_E_INVALIDCALL;
        // A count of 0 with a valid pointer succeeds without copying. On failure nothing is copied
        // and no values are logged.
        size_t values = result == GPU_OK ? size_t(count) * width : 0;
        if (values)
            std::copy(data, data + values, file.begin() + ptrdiff_t(size_t(start) * width));
        return GpuRec_Log(call, result, {start, count}, nullptr, nullptr, data, values * sizeof(T));
    }

    IGpu* m_gpu;
    uint32_t m_adapter;
    GpuPresentParameters m_params = {};
    // These two own the creation references and are independent of what is bound: the back buffer
    // stays reachable after another target takes slot 0. The depth pointer is null when no
    // automatic depth surface was asked for.
    CGpuRecSurface* m_backBuffer = nullptr;
    CGpuRecSurface* m_autoDepth = nullptr;

    // This slot and the other object slots below change only through Bind, which keeps the
    // reference counts right. The casts in StreamRange and ViewportFits also depend on the setters
    // having checked the class first.
    IGpuSurface* m_targets[kMaxTargets] = {};
    IGpuSurface* m_depth = nullptr;
    IGpuTexture* m_textures[GPU_MAX_SAMPLERS] = {};
    IGpuVertexBuffer* m_stream = nullptr;
    uint32_t m_streamOffset = 0, m_streamStride = 0;
    uint32_t m_fvf = 0;
    IGpuVertexDeclaration* m_declaration = nullptr;
    IGpuVertexShader* m_vertexShader = nullptr;
    IGpuPixelShader* m_pixelShader = nullptr;

    std::array<uint32_t, GPU_RS_COUNT> m_renderStates = {};
    std::array<std::array<uint32_t, GPU_SAMP_COUNT>, GPU_MAX_SAMPLERS> m_samplerStates = {};
    std::array<std::array<uint32_t, GPU_TSS_COUNT>, kStages> m_stageStates = {};
    // Keyed by transform number and filled only as matrices are set, since the valid numbers are
    // spread over a range of up to 512.
    std::map<uint32_t, GpuMatrix> m_transforms;
    std::map<uint32_t, SLight> m_lights;
    GpuMaterial m_material = {};
    GpuViewport m_viewport = {};
    std::vector<float> m_vsF, m_psF;
    // Booleans are stored as whole 32-bit integers, one a register, so the boolean files can share
    // SetConstants with the integer ones.
    std::vector<int32_t> m_vsI, m_psI, m_vsB, m_psB;

    bool m_inScene = false;
    // Polls left before a lost device can be reset. While it is above 0, Reset fails whatever
    // m_needsReset says.
    uint32_t m_lostPolls = 0;
    bool m_needsReset = false;
};

// ---------------------------------------------------------------------------
// The GPU object.

class CGpuRec final : public CGpuRecObject<IGpu> {
public:
    // Read from the configuration at each call, so the adapter checks below follow a change to it
    // at once.
    uint32_t GetAdapterCount() override { return GpuRecording_Config().adapterCount; }

    GpuResult GetAdapterIdentifier(uint32_t adapter, uint32_t, GpuAdapterIdentifier* identifier) override {
        if (!identifier || adapter >= GetAdapterCount())
            return GPU_E_INVALIDCALL;
        *identifier = {};
        // The structure was cleared just before, so the fields not written here read as zero or
        // empty text.
        std::strcpy(identifier->driver, "recording");
        std::strcpy(identifier->description, "Quillmere recording device");
        std::strcpy(identifier->deviceName, "recording");
        return GPU_OK;
    }

    // Each adapter is its own monitor here, so the number is passed through. An unknown adapter
    // gives -1, as 0 is a valid monitor.
    int32_t GetAdapterMonitor(uint32_t adapter) override {
        return adapter < GetAdapterCount() ? int32_t(adapter) : -1;
    }

    GpuResult GetAdapterDisplayMode(uint32_t adapter, GpuDisplayMode* mode) override {
        if (!mode || adapter >= GetAdapterCount())
            return GPU_E_INVALIDCALL;
        *mode = GpuRecording_Config().desktop;
        return GPU_OK;
    }

    uint32_t GetAdapterModeCount(uint32_t adapter, GpuFormat format) override {
        if (adapter >= GetAdapterCount())
            return 0;
        uint32_t n = 0;
        // Adds 1 for each mode of the wanted format. The result is the number of indices
        // EnumAdapterModes accepts for that format.
        for (const GpuDisplayMode& m : GpuRecording_Config().modes)
            n += m.format == format;
        return n;
    }

    GpuResult EnumAdapterModes(uint32_t adapter, GpuFormat format, uint32_t index, GpuDisplayMode* mode) override {
        if (!mode || adapter >= GetAdapterCount())
            return GPU_E_INVALIDCALL;
        // The index counts only modes of the wanted format, because it is lowered only after the
        // format has matched. With the formats A, B, A, index 1 for A finds the third mode.
        // Running out of matches falls through to the error.
        for (const GpuDisplayMode& m : GpuRecording_Config().modes)
            if (m.format == format && index-- == 0) {
                *mode = m;
                return GPU_OK;
            }
        return GPU_E_INVALIDCALL;
    }

    GpuResult GetDeviceCaps(uint32_t adapter, GpuDeviceType type, GpuCaps* caps) override {
        if (!caps || adapter >= GetAdapterCount())
            return GPU_E_INVALIDCALL;
        // A bad pointer or adapter is reported before the device type is looked at, so
        // GPU_E_NOTAVAILABLE always concerns a valid adapter.
        if (type != GPU_DEVTYPE_HAL)
            return GPU_E_NOTAVAILABLE;
        *caps = GpuRecording_Config().caps;
        caps->adapterOrdinal = adapter;
        caps->masterAdapterOrdinal = adapter;
        return GPU_OK;
    }

    GpuResult CheckDeviceMultiSampleType(uint32_t adapter, GpuDeviceType type, GpuFormat, bool,
                                         GpuMultiSampleType multiSample, uint32_t* qualityLevels) override {
        // Zeroed ahead of the checks, so a caller that ignores the result still sees no quality
        // levels. Format and windowed mode have no influence on the answer.
        if (qualityLevels)
            *qualityLevels = 0;
        if (adapter >= GetAdapterCount())
            return GPU_E_INVALIDCALL;
        if (type != GPU_DEVTYPE_HAL || multiSample > 16 ||
            (multiSample != GPU_MULTISAMPLE_NONE && !(GpuRecording_Config().multiSampleMask & (1u << multiSample))))
            return GPU_E_NOTAVAILABLE;
        if (qualityLevels)
            *qualityLevels = 1;
        return GPU_OK;
    }

    GpuResult CreateDevice(uint32_t adapter, GpuDeviceType type, void*, uint32_t behaviourFlags,
                           GpuPresentParameters* params, IGpuDevice** device) override {
        GpuResult result = GpuRec_TakeFailure(GPU_CALL_CREATE_DEVICE);
        GpuPresentParameters copy = params ? *params : GpuPresentParameters{};
        // Only the three processing bits are kept. A value with a single bit set gives 0 when
        // ANDed with itself minus one; two bits leave a remainder, as with 6 & 5 = 4, and the call
        // fails. No bit at all is caught separately.
        uint32_t processing = behaviourFlags & (GPU_CREATE_SOFTWARE_VERTEXPROCESSING |
                                                GPU_CREATE_HARDWARE_VERTEXPROCESSING |
                                                GPU_CREATE_MIXED_VERTEXPROCESSING);
        // Exactly one kind of vertex processing must be asked for.
        if (result == GPU_OK && (!params || !device || adapter >= GetAdapterCount() ||
                                 (processing & (processing - 1)) != 0 || processing == 0))
            result = GPU_E_INVALIDCALL;
        if (result == GPU_OK && type != GPU_DEVTYPE_HAL)
            result = GPU_E_NOTAVAILABLE;
        // Fills in the copy, which is also what gets logged. The application's structure is
        // written only once the device exists.
        if (result == GPU_OK)
            result = CompleteParams(&copy);
        CGpuRecDevice* made = nullptr;
        if (result == GPU_OK) {
            // The device takes its own reference on this object, so the application may release
            // the GPU object first and keep using the device.
            made = new CGpuRecDevice(this, adapter, copy);
            *params = copy;
        }
        if (device)
            *device = made;
        return GpuRec_Log(GPU_CALL_CREATE_DEVICE, result, {adapter, type, behaviourFlags}, made, nullptr, &copy,
                          sizeof copy);
    }
};

}  // namespace

// The caller owns the reference the object is created with and must release it.
IGpu* Gpu_CreateRecording() { return new CGpuRec(); }
