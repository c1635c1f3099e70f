// The OpenGL device: its life, resources, copies and targets. Objects bound
// to the device are referenced by it, as the interface promises.
#include "host/gpu/GpuGL_Device.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/gpu/GpuGL_Api.h"
#include "host/gpu/GpuGL_Count.h"

namespace {

CGpuGLSurface* AsSurface(IGpuSurface* surface) { return dynamic_cast<CGpuGLSurface*>(surface); }

GpuRect WholeRect(const CGpuGLSurface* s) {
    return {0, 0, static_cast<int32_t>(s->Width()), static_cast<int32_t>(s->Height())};
}

bool SameRect(const GpuRect& a, const GpuRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool RectInside(const GpuRect& r, const CGpuGLSurface* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<uint32_t>(r.right) <= s->Width() && static_cast<uint32_t>(r.bottom) <= s->Height();
}

// Formats a drawn copy moves exactly: eight bits a channel, no channel
// made up by a swizzle but the alpha of X8R8G8B8.
bool DrawnCopyFormat(GpuFormat format) { return format == GPU_FMT_A8R8G8B8 || format == GPU_FMT_X8R8G8B8; }

void AttachSurface(GpuGLShadow* gl, uint32_t fbo, GLenum attachment, const CGpuGLSurface* s) {
    gl->FramebufferTexture(fbo, attachment, s ? s->Texture()->Name() : 0, s ? static_cast<GLint>(s->Level()) : 0);
}

GLenum DepthAttachment(const CGpuGLSurface* s) {
    return s->Texture()->GLFormat().stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

}  // namespace

void GpuGL_DesktopMode(GpuDisplayMode* mode) {
    SDL_DisplayMode m = {};
    if (SDL_GetDesktopDisplayMode(0, &m) != 0 || m.w <= 0 || m.h <= 0) {
        m.w = 640;
        m.h = 480;
        m.refresh_rate = 60;
    }
    mode->width = static_cast<uint32_t>(m.w);
    mode->height = static_cast<uint32_t>(m.h);
    mode->refreshRate = m.refresh_rate > 0 ? static_cast<uint32_t>(m.refresh_rate) : 60;
    mode->format = GPU_FMT_X8R8G8B8;
}

void GpuGL_FillCaps(GpuCaps* caps) {
    std::memset(caps, 0, sizeof(*caps));
    caps->deviceType = GPU_DEVTYPE_HAL;
    caps->presentationIntervals = GPU_PRESENT_INTERVAL_ONE | GPU_PRESENT_INTERVAL_IMMEDIATE;
    caps->rasterCaps = GPU_PRASTERCAPS_FOGVERTEX | GPU_PRASTERCAPS_FOGTABLE;
    caps->maxTextureWidth = caps->maxTextureHeight = 16384;
    caps->maxTextureAspectRatio = 16384;
    caps->maxAnisotropy = 1;
    caps->maxTextureBlendStages = 8;
    caps->maxSimultaneousTextures = 8;
    caps->maxActiveLights = kGpuGLMaxLights;
    caps->maxPrimitiveCount = 0xFFFFFF;
    caps->maxVertexIndex = 0xFFFFFF;
    caps->maxStreams = kGpuGLStreams;
    caps->maxStreamStride = 255;
    // HLSL shaders run through the translator (Direct3D 9's shader model 3).
    caps->vertexShaderVersion = Gpu_VertexShaderVersion(3, 0);
    caps->pixelShaderVersion = Gpu_PixelShaderVersion(3, 0);
    caps->maxPointSize = 1.0f;
    caps->numberOfAdaptersInGroup = 1;
    caps->numSimultaneousRTs = kGpuGLTargets;
}

// ---------------------------------------------------------------------------
// Life.

CGpuGLDevice* CGpuGLDevice::Create(CGpuGLContext* context, GpuPresentParameters* params, GpuResult* result) {
    auto* device = new CGpuGLDevice(context);
    std::string error;
    if (!device->InitGL(&error)) {
        // The context works but our program does not build: a fault of
        // ours, reported apart from a missing context.
        SDL_Log("OpenGL device: %s", error.c_str());
        device->Release();
        *result = GPU_E_DRIVERINTERNALERROR;
        return nullptr;
    }
    *result = device->MakeBackBuffer(params);
    if (Gpu_Failed(*result)) {
        device->Release();
        return nullptr;
    }
    device->ResetState();
    context->SetHeldWork(&CGpuGLDevice::IssueHeldWork, device);
    context->SetWindowCopy(&CGpuGLDevice::CopyFromWindowHook, device);
    return device;
}

bool CGpuGLDevice::InitGL(std::string* error) {
    // Nothing the context's record holds is known to be this device's.
    gl_ = context_->Shadow();
    gl_->Invalidate();
    if (!GpuGLProgramCache_Create(&programs_, error)) return false;
    if (!GpuGLCopy_Create(&copy_, error)) return false;
    gGL.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    gGL.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    gGL.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gGL.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gGL.Disable(GL_DITHER);
    gGL.Disable(GL_MULTISAMPLE);
    gGL.CreateVertexArrays(1, &vao_);
    gl_->BindVertexArray(vao_);
    for (DrawFramebuffer& f : drawFbos_) gGL.CreateFramebuffers(1, &f.name);
    drawFbo_ = drawFbos_[0].name;
    gGL.CreateFramebuffers(1, &readFbo_);
    gGL.CreateFramebuffers(1, &copyFbo_);
    gGL.CreateSamplers(GPU_MAX_SAMPLERS, samplers_);
    if (!NewUserVertexStore(kGpuGLUserVertexBytes)) {
        *error = "no mappable vertex memory";
        return false;
    }
    return true;
}

// User-memory vertices go one after another into mapped memory that is
// never written twice; a full store is replaced, and draws still queued
// keep the old one.
bool CGpuGLDevice::NewUserVertexStore(uint32_t size) {
    upMapped_ = GpuGL_NewMappedBuffer(&upBuffer_, size, false);
    upSize_ = upMapped_ ? size : 0;
    upOffset_ = 0;
    return upMapped_ != nullptr;
}

CGpuGLDevice::~CGpuGLDevice() {
    // Targets can outlive the device: what was cleared stays cleared, and
    // what only the window holds is copied out.
    IssueHeldClear();
    LeaveWindow();
    context_->SetHeldWork(nullptr, nullptr);
    context_->SetWindowCopy(nullptr, nullptr);
    ReleaseBindings();
    GpuGL_Rebind<CGpuGLSurface>(&shownFrom_, nullptr);
    GpuGL_Rebind<CGpuGLSurface>(&backBuffer_, nullptr);
    GpuGL_Rebind<CGpuGLSurface>(&autoDepth_, nullptr);
    if (vao_) gGL.DeleteVertexArrays(1, &vao_);
    if (quadIndices_) gGL.DeleteBuffers(1, &quadIndices_);
    for (DrawFramebuffer& f : drawFbos_) {
        if (!f.name) continue;
        gl_->ForgetFramebuffer(f.name);
        gGL.DeleteFramebuffers(1, &f.name);
    }
    if (readFbo_) {
        gl_->ForgetFramebuffer(readFbo_);
        gGL.DeleteFramebuffers(1, &readFbo_);
    }
    if (copyFbo_) {
        gl_->ForgetFramebuffer(copyFbo_);
        gGL.DeleteFramebuffers(1, &copyFbo_);
    }
    if (samplers_[0]) gGL.DeleteSamplers(GPU_MAX_SAMPLERS, samplers_);
    if (upBuffer_) gGL.DeleteBuffers(1, &upBuffer_);
    GpuGLProgramCache_Destroy(&programs_);
    shaderPrograms_.Destroy();
    GpuGLCopy_Destroy(&copy_);
    // Its names are gone and may come back as other objects.
    if (gl_) gl_->Invalidate();
    GpuGLCount_Report();
    context_->Release();
}

uint32_t CGpuGLDevice::Release() {
    if (--refs_ != 0) return refs_;
    delete this;
    return 0;
}

void CGpuGLDevice::ReleaseBindings() {
    GpuGL_Rebind<CGpuGLTexture>(&feedback_, nullptr);
    feedbackOf_ = nullptr;
    for (CGpuGLSurface*& t : targets_) GpuGL_Rebind<CGpuGLSurface>(&t, nullptr);
    GpuGL_Rebind<CGpuGLSurface>(&depth_, nullptr);
    for (CGpuGLTexture*& t : textures_) GpuGL_Rebind<CGpuGLTexture>(&t, nullptr);
    for (CGpuGLVertexBuffer*& s : streams_) GpuGL_Rebind<CGpuGLVertexBuffer>(&s, nullptr);
    GpuGL_Rebind<CGpuGLVertexDeclaration>(&declaration_, nullptr);
    GpuGL_Rebind<CGpuGLVertexShader>(&vertexShader_, nullptr);
    GpuGL_Rebind<CGpuGLPixelShader>(&pixelShader_, nullptr);
    targetsChanged_ = true;
}

// A back buffer of 0 x 0 takes the window's size, as a windowed device does.
GpuResult CGpuGLDevice::MakeBackBuffer(GpuPresentParameters* params) {
    if (!params) return GPU_E_INVALIDCALL;
    if (params->backBufferWidth == 0 || params->backBufferHeight == 0) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(context_->Window()), &w, &h);
        if (params->backBufferWidth == 0) params->backBufferWidth = static_cast<uint32_t>(std::max(w, 1));
        if (params->backBufferHeight == 0) params->backBufferHeight = static_cast<uint32_t>(std::max(h, 1));
    }
    if (params->backBufferFormat == GPU_FMT_UNKNOWN) params->backBufferFormat = GPU_FMT_X8R8G8B8;
    if (params->backBufferCount == 0) params->backBufferCount = 1;
    GpuResult result;
    CGpuGLTexture* colour = CGpuGLTexture::Create(context_, params->backBufferWidth, params->backBufferHeight, 1,
                                                  GPU_USAGE_RENDERTARGET, params->backBufferFormat, GPU_POOL_DEFAULT, &result);
    if (!colour) return result;
    backDiscarded_ = false;
    CGpuGLSurface* back = CGpuGLSurface::CreateStandalone(colour, (params->flags & GPU_PRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
    CGpuGLSurface* depth = nullptr;
    if (params->enableAutoDepthStencil) {
        CGpuGLTexture* d = CGpuGLTexture::Create(context_, params->backBufferWidth, params->backBufferHeight, 1,
                                                 GPU_USAGE_DEPTHSTENCIL, params->autoDepthStencilFormat, GPU_POOL_DEFAULT, &result);
        if (!d) {
            back->Release();
            return result;
        }
        depth = CGpuGLSurface::CreateStandalone(d, false);
    }
    GpuGL_Rebind<CGpuGLSurface>(&backBuffer_, back);
    GpuGL_Rebind<CGpuGLSurface>(&autoDepth_, depth);
    back->Release();
    if (depth) depth->Release();
    params_ = *params;
    SDL_GL_SetSwapInterval(params->presentationInterval == GPU_PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return GPU_OK;
}

// Everything a reset leaves: default states, the back buffer as the target,
// a viewport over all of it, nothing else bound.
void CGpuGLDevice::ResetState() {
    ReleaseBindings();
    GpuGLState_Defaults(&state_, autoDepth_ != nullptr);
    GpuGL_Rebind<CGpuGLSurface>(&targets_[0], backBuffer_);
    GpuGL_Rebind<CGpuGLSurface>(&depth_, autoDepth_);
    state_.viewport = {0, 0, backBuffer_->Width(), backBuffer_->Height(), 0.0f, 1.0f};
    fvf_ = 0;
    GpuGLProgramCache_Invalidate(&programs_);
}

// A failed reset leaves the device waiting for another, as a lost device
// does: nothing draws, and the cooperative-level test says so.
GpuResult CGpuGLDevice::Reset(GpuPresentParameters* params) {
    if (!params) return GPU_E_INVALIDCALL;
    IssueHeldClear();
    LeaveWindow();
    ReleaseBindings();
    GpuGL_Rebind<CGpuGLSurface>(&shownFrom_, nullptr);
    inScene_ = false;
    const GpuResult result = MakeBackBuffer(params);
    // A reset starts from nothing known: every setting is sent again.
    gl_->Invalidate();
    needsReset_ = Gpu_Failed(result);
    if (needsReset_) return result;
    ResetState();
    return GPU_OK;
}

GpuResult CGpuGLDevice::BeginScene() {
    if (inScene_) return GPU_E_INVALIDCALL;
    inScene_ = true;
    return GPU_OK;
}

GpuResult CGpuGLDevice::EndScene() {
    if (!inScene_) return GPU_E_INVALIDCALL;
    inScene_ = false;
    return GPU_OK;
}

GpuResult CGpuGLDevice::Present() {
    if (needsReset_) return GPU_E_DEVICELOST;
    auto* window = static_cast<SDL_Window*>(context_->Window());
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    const GLint bw = static_cast<GLint>(backBuffer_->Width()), bh = static_cast<GLint>(backBuffer_->Height());
    // Only colour is shown: a held depth and stencil clear waits in its
    // texture, and so may a colour nothing drew on.
    IssueHeldClear(false, true);
    CGpuGLTexture* back = backBuffer_->Texture();
    // The frame's pixels are read from where they were drawn when the back
    // buffer is only a copy of them. llvmpipe makes any read of a texture
    // that queued drawing writes wait for all of it: the copy into the back
    // buffer already waited for the screen's drawing, and reading the back
    // buffer here would wait again for the copy, so the rasteriser's threads
    // would sit idle while this thread starts the next frame.
    CGpuGLSurface* shown = ShownSurface();
    CGpuGLTexture* source = shown->Texture();
    uint32_t colour = 0;
    const bool inWindow =
        w == bw && h == bh && (shown == windowOf_ ? WindowCurrent() : shown == backBuffer_ && source->InWindow());
    if (!inWindow) {
        LeaveWindow();
        UseWindowOrigin(false);
    }
    if (inWindow) {
        // Drawn straight into the window: nothing to copy.
    } else if (w == bw && h == bh && back->HeldColourFill(&colour)) {
        // A back buffer of one colour: the window is cleared to it.
        ++passes_;
        gl_->BindDrawFramebuffer(0);
        ClearWindow(colour);
    } else if (w == bw && h == bh) {
        source->IssueHeldFill();
        // The same size: a blit that turns the rows over. The window's rows
        // count from the bottom in GL's terms but are stored top row first,
        // as the back buffer's are, so llvmpipe serves it as a plain copy on
        // this thread instead of a scene that wakes every rasteriser thread.
        AttachSurface(gl_, readFbo_, GL_COLOR_ATTACHMENT0, shown);
        gl_->FramebufferReadBuffer(readFbo_, GL_COLOR_ATTACHMENT0);
        gl_->Capability(GpuGLShadow::CAP_SCISSOR_TEST, false);
        gl_->ColorMask(0, 0xF);
        gGL.BlitNamedFramebuffer(readFbo_, 0, 0, 0, bw, bh, 0, bh, bw, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The window now holds the frame's screen: its next frame is drawn
        // there, if the window keeps it.
        if (context_->WindowKeepsPixels() && shown == shownFrom_ && shown->Standalone() &&
            DrawnCopyFormat(source->Format())) {
            GpuGL_Rebind<CGpuGLSurface>(&windowOf_, shown);
            source->HoldInWindow();
        }
    } else {
        ++passes_;
        source->IssueHeldFill();
        // Scaled: drawn (see GpuGL_Copy.h). The pixels are read as stored:
        // llvmpipe's rectangle path takes no swizzle, and what alpha the
        // window gets shows nowhere.
        const bool swizzled = source->GLFormat().swizzle[3] != GL_ALPHA;
        if (swizzled) gGL.TextureParameteri(source->Name(), GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
        gl_->BindDrawFramebuffer(0);
        GpuGLCopy_Present(gl_, copy_, source->Name(), true, w, h);
        if (swizzled) gGL.TextureParameteri(source->Name(), GL_TEXTURE_SWIZZLE_A, source->GLFormat().swizzle[3]);
    }
    EndPass();
    // Held no longer than the frame, so a surface the game frees goes now.
    GpuGL_Rebind<CGpuGLSurface>(&shownFrom_, nullptr);
    const uint64_t waitsBefore = GpuGLCount_WaitsBefore();
    SDL_GL_SwapWindow(window);
    GpuGLCount_NoteSwapWaits(waitsBefore);
    flushPacer_.FrameShown();
    context_->EndFrame();
    GpuGLCount_EndFrame(passes_);
    return GPU_OK;
}

GpuResult CGpuGLDevice::GetDisplayMode(GpuDisplayMode* mode) {
    if (!mode) return GPU_E_INVALIDCALL;
    GpuGL_DesktopMode(mode);
    return GPU_OK;
}

GpuResult CGpuGLDevice::GetDeviceCaps(GpuCaps* caps) {
    if (!caps) return GPU_E_INVALIDCALL;
    GpuGL_FillCaps(caps);
    return GPU_OK;
}

// ---------------------------------------------------------------------------
// Resources.

GpuResult CGpuGLDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                      GpuFormat format, GpuPool pool, IGpuTexture** texture) {
    if (!texture) return GPU_E_INVALIDCALL;
    GpuResult result;
    *texture = CGpuGLTexture::Create(context_, width, height, levels, usage, format, pool, &result);
    return result;
}

// Multisampling is not offered (the adapter reports no sample counts), so a
// target asked for with samples is made without them.
GpuResult CGpuGLDevice::CreateRenderTarget(uint32_t width, uint32_t height, GpuFormat format, GpuMultiSampleType,
                                           uint32_t, bool lockable, IGpuSurface** surface) {
    if (!surface) return GPU_E_INVALIDCALL;
    *surface = nullptr;
    GpuResult result;
    CGpuGLTexture* t = CGpuGLTexture::Create(context_, width, height, 1, GPU_USAGE_RENDERTARGET, format, GPU_POOL_DEFAULT, &result);
    if (!t) return result;
    *surface = CGpuGLSurface::CreateStandalone(t, lockable);
    return GPU_OK;
}

GpuResult CGpuGLDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, GpuFormat format, GpuMultiSampleType,
                                                  uint32_t, bool, IGpuSurface** surface) {
    if (!surface) return GPU_E_INVALIDCALL;
    *surface = nullptr;
    GpuResult result;
    CGpuGLTexture* t = CGpuGLTexture::Create(context_, width, height, 1, GPU_USAGE_DEPTHSTENCIL, format, GPU_POOL_DEFAULT, &result);
    if (!t) return result;
    *surface = CGpuGLSurface::CreateStandalone(t, false);
    return GPU_OK;
}

GpuResult CGpuGLDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool,
                                           IGpuVertexBuffer** buffer) {
    if (!buffer) return GPU_E_INVALIDCALL;
    *buffer = CGpuGLVertexBuffer::Create(context_, length, usage, fvf, pool);
    return *buffer ? GPU_OK : GPU_E_INVALIDCALL;
}

GpuResult CGpuGLDevice::CreateVertexDeclaration(const GpuVertexElement* elements, IGpuVertexDeclaration** declaration) {
    if (!declaration) return GPU_E_INVALIDCALL;
    *declaration = nullptr;
    if (!elements) return GPU_E_INVALIDCALL;
    std::vector<GpuVertexElement> list;
    for (uint32_t i = 0; elements[i].stream != 0xFF; ++i) {
        if (i + 1 >= GPU_MAX_DECL_ELEMENTS || elements[i].type >= GPU_DECLTYPE_UNUSED) return GPU_E_INVALIDCALL;
        list.push_back(elements[i]);
    }
    *declaration = new CGpuGLVertexDeclaration(std::move(list));
    return GPU_OK;
}

GpuResult CGpuGLDevice::UpdateTexture(IGpuTexture* source, IGpuTexture* destination) {
    IssueHeldClear();
    auto* from = dynamic_cast<CGpuGLTexture*>(source);
    auto* to = dynamic_cast<CGpuGLTexture*>(destination);
    if (!from || !to || from->Pool() != GPU_POOL_SYSTEMMEM || to->Pool() != GPU_POOL_DEFAULT) return GPU_E_INVALIDCALL;
    return from->CopyDirtyTo(to);
}

// Level 0 of from over level 0 of to, of the same size, drawn as one
// rectangle. The source is read as stored (its alpha unswizzled, as an image
// copy would move it), which also keeps llvmpipe's rectangle path.
CGpuGLSurface* CGpuGLDevice::ShownSurface() {
    if (shownFrom_ && shownFromWrites_ == shownFrom_->Texture()->Writes() &&
        shownBackWrites_ == backBuffer_->Texture()->Writes())
        return shownFrom_;
    return backBuffer_;
}

void CGpuGLDevice::DrawCopy(CGpuGLSurface* from, CGpuGLSurface* to, int32_t width, int32_t height) {
    UseWindowOrigin(false);
    CGpuGLTexture* source = from->Texture();
    const bool swizzled = source->GLFormat().swizzle[3] != GL_ALPHA;
    if (swizzled) gGL.TextureParameteri(source->Name(), GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
    AttachSurface(gl_, copyFbo_, GL_COLOR_ATTACHMENT0, to);
    const GLenum buffer = GL_COLOR_ATTACHMENT0;
    gl_->FramebufferDrawBuffers(copyFbo_, 1, &buffer);
    gl_->BindDrawFramebuffer(copyFbo_);
    GpuGLCopy_Draw(gl_, copy_, source->Name(), 0, from->Width(), from->Height(), 0, 0, 0, 0, width, height);
    if (swizzled) gGL.TextureParameteri(source->Name(), GL_TEXTURE_SWIZZLE_A, source->GLFormat().swizzle[3]);
    // The device's next draw sets its own bindings again.
    ++passes_;
    to->Texture()->MarkGpuWritten(to->Level());
    if (to == backBuffer_ && from->Level() == 0 && from->Width() == to->Width() && from->Height() == to->Height() &&
        width == static_cast<int32_t>(to->Width()) && height == static_cast<int32_t>(to->Height())) {
        GpuGL_Rebind<CGpuGLSurface>(&shownFrom_, from);
        shownFromWrites_ = from->Texture()->Writes();
        shownBackWrites_ = to->Texture()->Writes();
    }
}

GpuResult CGpuGLDevice::StretchRect(IGpuSurface* source, const GpuRect* sourceRect, IGpuSurface* destination,
                                    const GpuRect* destinationRect, GpuTextureFilter filter) {
    CGpuGLSurface* from = AsSurface(source);
    CGpuGLSurface* to = AsSurface(destination);
    if (!from || !to || !from->Texture()->Name() || !to->Texture()->Name()) return GPU_E_INVALIDCALL;
    const GpuRect s = sourceRect ? *sourceRect : WholeRect(from);
    const GpuRect d = destinationRect ? *destinationRect : WholeRect(to);
    if (!RectInside(s, from) || !RectInside(d, to)) return GPU_E_INVALIDCALL;
    // A held clear of neither surface stays held: that keeps it in one scene
    // with the drawing that follows it.
    if (HeldClearWrites(from->Texture()) || HeldClearWrites(to->Texture())) IssueHeldClear();
    EndPass();
    const bool depth = from->Texture()->GLFormat().depth;
    if (depth != to->Texture()->GLFormat().depth) return GPU_E_INVALIDCALL;
    if (from->Texture()->GLFormat().compressed || to->Texture()->GLFormat().compressed) return GPU_E_INVALIDCALL;
    const int32_t w = s.right - s.left, h = s.bottom - s.top;
    if (!depth && w == d.right - d.left && h == d.bottom - d.top && from->Texture() != to->Texture() &&
        from->Texture()->Format() == to->Texture()->Format()) {
        // A copy of one whole surface over another: a colour the source
        // holds back is held by the destination too, and what the
        // destination held is overwritten.
        const bool whole = SameRect(s, WholeRect(from)) && SameRect(d, WholeRect(to)) && to->Level() == 0;
        uint32_t colour = 0;
        if (whole && from->Texture()->HeldColourFill(&colour) && to->Texture()->HoldColourFill(colour)) return GPU_OK;
        if (whole && from == windowOf_ && to == backBuffer_ && from->Texture()->InWindow()) {
            // The frame's copy of a screen drawn in the window: the back
            // buffer holds its pixels there too, copied out only when used.
            to->Texture()->MarkGpuWritten(0);
            to->Texture()->HoldInWindow();
            GpuGL_Rebind<CGpuGLSurface>(&shownFrom_, from);
            shownFromWrites_ = from->Texture()->Writes();
            shownBackWrites_ = to->Texture()->Writes();
            return GPU_OK;
        }
        from->Texture()->IssueHeldFill();
        if (whole) to->Texture()->DropHeldFill();
        else to->Texture()->IssueHeldFill();
        if (whole && to == backBuffer_ && from->Level() == 0 && DrawnCopyFormat(from->Texture()->Format())) {
            // The frame's copy into the back buffer is drawn: the
            // rasteriser's threads copy it, where an image copy is a
            // full-frame memcpy on this one. Its scene costs nothing more, as
            // the present ends the frame next; a copy within a frame stays an
            // image copy, which keeps the frame's drawing in one scene.
            DrawCopy(from, to, w, h);
            return GPU_OK;
        }
        // An image copy leaves the draw framebuffer alone, so the copy does
        // not split the target's clear from its drawing into two scenes.
        gGL.CopyImageSubData(from->Texture()->Name(), GL_TEXTURE_2D, static_cast<GLint>(from->Level()), s.left, s.top, 0,
                             to->Texture()->Name(), GL_TEXTURE_2D, static_cast<GLint>(to->Level()), d.left, d.top, 0, w,
                             h, 1);
        to->Texture()->MarkGpuWritten(to->Level());
        return GPU_OK;
    }
    if (depth) {
        from->Texture()->IssueHeldFill();
        to->Texture()->IssueHeldFill();
        AttachSurface(gl_, readFbo_, DepthAttachment(from), from);
        AttachSurface(gl_, copyFbo_, DepthAttachment(to), to);
    } else {
        from->Texture()->IssueHeldFill();
        to->Texture()->IssueHeldFill();
        AttachSurface(gl_, readFbo_, GL_COLOR_ATTACHMENT0, from);
        AttachSurface(gl_, copyFbo_, GL_COLOR_ATTACHMENT0, to);
        gl_->FramebufferReadBuffer(readFbo_, GL_COLOR_ATTACHMENT0);
        const GLenum buffer = GL_COLOR_ATTACHMENT0;
        gl_->FramebufferDrawBuffers(copyFbo_, 1, &buffer);
    }
    gl_->Capability(GpuGLShadow::CAP_SCISSOR_TEST, false);
    gl_->ColorMask(0, 0xF);
    const bool linear = !depth && filter >= GPU_TEXF_LINEAR;
    gGL.BlitNamedFramebuffer(readFbo_, copyFbo_, s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom,
                             depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                             linear ? GL_LINEAR : GL_NEAREST);
    if (depth) {
        AttachSurface(gl_, readFbo_, DepthAttachment(from), nullptr);
        AttachSurface(gl_, copyFbo_, DepthAttachment(to), nullptr);
    }
    to->Texture()->MarkGpuWritten(to->Level());
    return GPU_OK;
}

GpuResult CGpuGLDevice::GetRenderTargetData(IGpuSurface* renderTarget, IGpuSurface* destination) {
    CGpuGLSurface* from = AsSurface(renderTarget);
    CGpuGLSurface* to = AsSurface(destination);
    if (!from || !to || from->Width() != to->Width() || from->Height() != to->Height() ||
        from->Texture()->Format() != to->Texture()->Format())
        return GPU_E_INVALIDCALL;
    IssueHeldClear();
    EndPass();
    std::vector<uint8_t> pixels;
    const GpuRect whole = WholeRect(from);
    if (!from->Texture()->ReadPixels(from->Level(), whole, &pixels)) return GPU_E_INVALIDCALL;
    return to->Texture()->WritePixels(to->Level(), whole, pixels.data()) ? GPU_OK : GPU_E_INVALIDCALL;
}

// ---------------------------------------------------------------------------
// Targets.

GpuResult CGpuGLDevice::GetRenderTarget(uint32_t index, IGpuSurface** surface) {
    if (!surface) return GPU_E_INVALIDCALL;
    *surface = nullptr;
    if (index >= kGpuGLTargets) return GPU_E_INVALIDCALL;
    if (!targets_[index]) return GPU_E_NOTFOUND;
    targets_[index]->AddRef();
    *surface = targets_[index];
    return GPU_OK;
}

GpuResult CGpuGLDevice::SetRenderTarget(uint32_t index, IGpuSurface* surface) {
    if (index >= kGpuGLTargets || (index == 0 && !surface)) return GPU_E_INVALIDCALL;
    CGpuGLSurface* s = surface ? AsSurface(surface) : nullptr;
    if (surface && (!s || !(s->Texture()->Usage() & GPU_USAGE_RENDERTARGET))) return GPU_E_INVALIDCALL;
    IssueHeldClear(false, true);
    GpuGL_Rebind(&targets_[index], s);
    targetsChanged_ = true;
    feedbackOf_ = nullptr;
    // A new first target brings a viewport over all of it.
    if (index == 0) state_.viewport = {0, 0, s->Width(), s->Height(), 0.0f, 1.0f};
    return GPU_OK;
}

GpuResult CGpuGLDevice::GetDepthStencilSurface(IGpuSurface** surface) {
    if (!surface) return GPU_E_INVALIDCALL;
    *surface = depth_;
    if (!depth_) return GPU_E_NOTFOUND;
    depth_->AddRef();
    return GPU_OK;
}

GpuResult CGpuGLDevice::SetDepthStencilSurface(IGpuSurface* surface) {
    CGpuGLSurface* s = surface ? AsSurface(surface) : nullptr;
    if (surface && (!s || !s->Texture()->GLFormat().depth)) return GPU_E_INVALIDCALL;
    IssueHeldClear();
    GpuGL_Rebind(&depth_, s);
    targetsChanged_ = true;
    return GPU_OK;
}

GpuResult CGpuGLDevice::GetBackBuffer(uint32_t index, IGpuSurface** surface) {
    if (!surface) return GPU_E_INVALIDCALL;
    *surface = nullptr;
    if (index != 0) return GPU_E_INVALIDCALL;
    backBuffer_->AddRef();
    *surface = backBuffer_;
    return GPU_OK;
}

// The depth-stencil surface is attached only while a draw tests depth or
// stencil, or a clear writes them. Without those tests nothing reads or
// writes it, so leaving it out changes no pixel, and llvmpipe takes its fast
// paths only for targets without one.
bool CGpuGLDevice::DepthInUse() const {
    return state_.renderStates[GPU_RS_ZENABLE] != GPU_ZB_FALSE || state_.renderStates[GPU_RS_STENCILENABLE] != 0;
}

// The framebuffer last used for these targets, or the one longest unused.
// The surfaces only choose it: what it holds is the context's record's to
// say, so a surface freed and another made at its address is attached anew.
uint32_t CGpuGLDevice::DrawFramebufferFor(const void* const* targets) {
    DrawFramebuffer* pick = &drawFbos_[0];
    for (DrawFramebuffer& f : drawFbos_) {
        if (std::memcmp(f.targets, targets, sizeof f.targets) == 0) {
            pick = &f;
            break;
        }
        if (f.used < pick->used) pick = &f;
    }
    std::memcpy(pick->targets, targets, sizeof pick->targets);
    pick->used = ++drawFboUses_;
    return pick->name;
}

bool CGpuGLDevice::BindTargets(bool needDepth, bool issueFills) {
    needDepth = needDepth && depth_ != nullptr;
    if (DrawsIntoWindow(needDepth)) return BindWindow(issueFills);
    if (intoWindow_) {
        intoWindow_ = false;
        ++attachments_;
    }
    UseWindowOrigin(false);
    if (needDepth && issueFills) depth_->Texture()->IssueHeldFill();
    if (needDepth != depthAttached_) targetsChanged_ = true;
    if (targetsChanged_) {
        const void* now[kGpuGLTargets + 1];
        for (uint32_t i = 0; i < kGpuGLTargets; ++i) now[i] = targets_[i];
        now[kGpuGLTargets] = needDepth ? depth_ : nullptr;
        drawFbo_ = DrawFramebufferFor(now);
        GLenum buffers[kGpuGLTargets];
        for (uint32_t i = 0; i < kGpuGLTargets; ++i) {
            AttachSurface(gl_, drawFbo_, GL_COLOR_ATTACHMENT0 + i, targets_[i]);
            buffers[i] = targets_[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        }
        gl_->FramebufferDrawBuffers(drawFbo_, kGpuGLTargets, buffers);
        // One call each way when the depth buffer comes and goes.
        if (!needDepth) {
            gl_->FramebufferTexture(drawFbo_, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
        } else if (DepthAttachment(depth_) == GL_DEPTH_STENCIL_ATTACHMENT) {
            AttachSurface(gl_, drawFbo_, GL_DEPTH_STENCIL_ATTACHMENT, depth_);
        } else {
            gl_->FramebufferTexture(drawFbo_, GL_STENCIL_ATTACHMENT, 0, 0);
            AttachSurface(gl_, drawFbo_, GL_DEPTH_ATTACHMENT, depth_);
        }
        depthAttached_ = needDepth;
        targetsChanged_ = false;
        if (std::memcmp(now, attached_, sizeof now) != 0) {
            std::memcpy(attached_, now, sizeof now);
            ++attachments_;
        }
    }
    gl_->BindDrawFramebuffer(drawFbo_);
    if (!gl_->FramebufferComplete(drawFbo_)) return false;
    if (issueFills) {
        for (uint32_t i = 0; i < kGpuGLTargets; ++i) {
            if (targets_[i]) IssueTargetFill(i);
        }
    }
    return true;
}

void CGpuGLDevice::SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    gl_->Capability(GpuGLShadow::CAP_SCISSOR_TEST, true);
    gl_->Scissor(x, GLRow(y, std::max(height, 0)), std::max(width, 0), std::max(height, 0));
}

int32_t CGpuGLDevice::GLRow(int32_t y, int32_t height) const {
    return intoWindow_ ? static_cast<int32_t>(windowOf_->Height()) - (y + height) : y;
}

// ---------------------------------------------------------------------------
// The window as a target.

bool CGpuGLDevice::WindowCurrent() const {
    return windowOf_ && (windowOf_->Texture()->InWindow() || windowOf_->Texture()->Writes() == windowWrites_);
}

bool CGpuGLDevice::DrawsIntoWindow(bool needDepth) const {
    if (!windowOf_ || targets_[0] != windowOf_ || needDepth) return false;
    for (uint32_t i = 1; i < kGpuGLTargets; ++i) {
        if (targets_[i]) return false;
    }
    uint32_t colour = 0;
    return WindowCurrent() || windowOf_->Texture()->HeldColourFill(&colour);
}

bool CGpuGLDevice::BindWindow(bool issueFills) {
    if (!intoWindow_) {
        intoWindow_ = true;
        ++attachments_;
    }
    UseWindowOrigin(true);
    gl_->BindDrawFramebuffer(0);
    if (issueFills) {
        BeforeWindowWrite();
        IssueTargetFill(0);
    }
    return true;
}

void CGpuGLDevice::BeforeWindowWrite() {
    CGpuGLTexture* back = backBuffer_->Texture();
    if (backBuffer_ == windowOf_ || !back->InWindow()) return;
    // Given up: it goes on reading what the window holds, which is all a
    // back buffer whose pixels are undefined needs.
    if (backDiscarded_ && back->Writes() == discardedWrites_) return;
    back->IssueHeldFill();
}

// The copy out of the window waits for the rasteriser to finish the frame
// drawn there; a back buffer the next frame's end overwrites whole needs no
// copy. QM_GL_DISCARD=0 keeps its pixels anyway (to compare the two ways).
void CGpuGLDevice::DiscardBackBuffer() {
    static const bool keep = [] {
        const char* v = std::getenv("QM_GL_DISCARD");
        return v && std::strcmp(v, "0") == 0;
    }();
    if (keep || !backBuffer_) return;
    backDiscarded_ = true;
    discardedWrites_ = backBuffer_->Texture()->Writes();
}

void CGpuGLDevice::ClearWindow(uint32_t argb) {
    gl_->Capability(GpuGLShadow::CAP_SCISSOR_TEST, false);
    gl_->ColorMask(0, 0xF);
    float rgba[4];
    GpuGL_ColourFloats(argb, rgba);
    // Mesa ignores the named clear of the window's framebuffer.
    gGL.ClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
}

void CGpuGLDevice::LeaveWindow() {
    if (backBuffer_ && backBuffer_->Texture()->InWindow()) backBuffer_->Texture()->IssueHeldFill();
    if (windowOf_ && windowOf_->Texture()->InWindow()) windowOf_->Texture()->IssueHeldFill();
    GpuGL_Rebind<CGpuGLSurface>(&windowOf_, nullptr);
    if (intoWindow_) {
        intoWindow_ = false;
        ++attachments_;
    }
}

// Level 0 of texture takes the window's pixels, its rows turned over (the
// same bytes: both are stored top row first).
void CGpuGLDevice::CopyFromWindow(CGpuGLTexture* texture) {
    const GLint w = static_cast<GLint>(texture->LevelWidth(0)), h = static_cast<GLint>(texture->LevelHeight(0));
    gl_->FramebufferTexture(copyFbo_, GL_COLOR_ATTACHMENT0, texture->Name(), 0);
    const GLenum buffer = GL_COLOR_ATTACHMENT0;
    gl_->FramebufferDrawBuffers(copyFbo_, 1, &buffer);
    gl_->Capability(GpuGLShadow::CAP_SCISSOR_TEST, false);
    gl_->ColorMask(0, 0xF);
    gGL.BlitNamedFramebuffer(0, copyFbo_, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    ++windowCopies_;
    EndPass();
    if (windowOf_ && texture == windowOf_->Texture()) windowWrites_ = texture->Writes();
}

void CGpuGLDevice::CopyFromWindowHook(void* device, CGpuGLTexture* texture) {
    static_cast<CGpuGLDevice*>(device)->CopyFromWindow(texture);
}

void CGpuGLDevice::UseWindowOrigin(bool window) {
    if (windowOrigin_ == window) return;
    windowOrigin_ = window;
    gGL.ClipControl(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
}

void CGpuGLDevice::NoteWork() {
    if (passTargets_ == attachments_) return;
    ++passes_;
    passTargets_ = attachments_;
}

void CGpuGLDevice::MarkTargetsWritten() {
    for (CGpuGLSurface* t : targets_) {
        if (t) t->Texture()->MarkGpuWritten(t->Level());
    }
}
