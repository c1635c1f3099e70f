// Resources of the OpenGL backend. A texture in video memory holds a system
// copy of a level only while the level is locked: the lock reads the level
// back (unless both copies are known to be zeros) and the unlock uploads
// the locked rectangle, so a lock always sees what drawing left there.
// System-memory textures have only the system copy.
#include "host/gpu/GpuGL_Resources.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "host/gpu/GpuGL_Api.h"
#include "host/gpu/GpuGL_State.h"

namespace {

constexpr uint32_t kMaxTextureSize = 16384;

bool RectInside(const GpuRect& r, uint32_t width, uint32_t height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<uint32_t>(r.right) <= width && static_cast<uint32_t>(r.bottom) <= height;
}

void DrainErrors() {
    while (gGL.GetError() != GL_NO_ERROR) {
    }
}

// 32-bit colour is given storage by its upload layout (an unsized internal
// format with BGRA bytes), so Mesa keeps the bytes in BGRA order: llvmpipe
// draws into and samples that layout without converting, and only with it
// takes its fast paths for rectangles. Other formats get immutable storage.
void AllocateStorage(GLuint name, const GpuGLFormat& gl, uint32_t levels, uint32_t width, uint32_t height) {
    if (gl.internalFormat != GL_RGBA8 || gl.format != GL_BGRA || gl.type != GL_UNSIGNED_BYTE) {
        gGL.TextureStorage2D(name, static_cast<GLsizei>(levels), gl.internalFormat, static_cast<GLsizei>(width),
                             static_cast<GLsizei>(height));
        return;
    }
    // The unit past the device's stages, so no binding a draw relies on moves.
    gGL.ActiveTexture(GL_TEXTURE0 + kGpuGLStages);
    gGL.BindTexture(GL_TEXTURE_2D, name);
    for (uint32_t l = 0; l < levels; ++l) {
        gGL.TexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), GL_RGBA, static_cast<GLsizei>(std::max(1u, width >> l)),
                       static_cast<GLsizei>(std::max(1u, height >> l)), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
    gGL.BindTexture(GL_TEXTURE_2D, 0);
    gGL.ActiveTexture(GL_TEXTURE0);
}

}  // namespace

// ---------------------------------------------------------------------------

void CGpuGLContext::Release() {
    if (--refs_ == 0) delete this;
}

CGpuGLContext::~CGpuGLContext() {
    for (const FrameFence& f : fences_) gGL.DeleteSync(static_cast<GLsync>(f.fence));
    if (fillFbo_) gGL.DeleteFramebuffers(1, &fillFbo_);
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    --live_;
    GpuGLApi_Uninstall();
}

// Frames the rasteriser may still be drawing when a frame ends, besides
// that one. llvmpipe queues up to 64 scenes, so unbounded this thread ran
// some 30 frames ahead: every storage a vertex buffer had retired was still
// queued, and each discard made a fresh one, whose pages this thread then
// faulted in and cleared. Waiting here costs no processor time, and the
// rasteriser still has a frame queued. The original device queues three.
constexpr uint64_t kFramesAhead = 2;

// A frame not done within this long is given up on, rather than hang a game
// whose fence never signals: the storages' ring then makes fresh storage.
constexpr GLuint64 kFrameWaitNs = 2'000'000'000;

void CGpuGLContext::EndFrame() {
    fences_.push_back({frame_, gGL.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)});
    ++frame_;
    if (frame_ > kFramesAhead) WaitForFrame(frame_ - 1 - kFramesAhead);
    // A consumer that never asks leaves no more than a few fences behind.
    if (fences_.size() > 8) FrameDone(fences_.front().frame);
}

void CGpuGLContext::WaitForFrame(uint64_t frame) {
    while (!FrameDone(frame) && !fences_.empty()) {
        const GLenum state =
            gGL.ClientWaitSync(static_cast<GLsync>(fences_.front().fence), GL_SYNC_FLUSH_COMMANDS_BIT, kFrameWaitNs);
        if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return;
    }
}

bool CGpuGLContext::FrameDone(uint64_t frame) {
    while (frame >= framesDone_ && !fences_.empty()) {
        const GLenum state = gGL.ClientWaitSync(static_cast<GLsync>(fences_.front().fence), 0, 0);
        if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) break;
        gGL.DeleteSync(static_cast<GLsync>(fences_.front().fence));
        framesDone_ = fences_.front().frame + 1;
        fences_.erase(fences_.begin());
    }
    return frame < framesDone_;
}

void CGpuGLContext::ClearColourBuffer(uint32_t fbo, int32_t drawBuffer, uint32_t argb) {
    shadow_.Capability(GpuGLShadow::CAP_SCISSOR_TEST, false);
    shadow_.ColorMask(static_cast<uint32_t>(drawBuffer), 0xF);
    float rgba[4];
    GpuGL_ColourFloats(argb, rgba);
    gGL.ClearNamedFramebufferfv(fbo, GL_COLOR, drawBuffer, rgba);
}

void CGpuGLContext::FillColour(uint32_t texture, uint32_t argb) {
    if (!fillFbo_) gGL.CreateFramebuffers(1, &fillFbo_);
    gGL.NamedFramebufferTexture(fillFbo_, GL_COLOR_ATTACHMENT0, texture, 0);
    ClearColourBuffer(fillFbo_, 0, argb);
    // Left attached, a deleted texture would live on in the framebuffer.
    gGL.NamedFramebufferTexture(fillFbo_, GL_COLOR_ATTACHMENT0, 0, 0);
}

// ---------------------------------------------------------------------------

CGpuGLSurface* CGpuGLSurface::CreateStandalone(CGpuGLTexture* storage, bool lockable) {
    auto* surface = new CGpuGLSurface(storage, 0);
    surface->standalone_ = true;
    surface->lockable_ = lockable;
    surface->refs_ = 1;
    return surface;
}

uint32_t CGpuGLSurface::AddRef() {
    if (standalone_) return ++refs_;
    return texture_->AddRef();
}

uint32_t CGpuGLSurface::Release() {
    if (!standalone_) return texture_->Release();  // may delete this with the texture
    if (--refs_ != 0) return refs_;
    texture_->Release();
    delete this;
    return 0;
}

uint32_t CGpuGLSurface::Width() const { return texture_->LevelWidth(level_); }
uint32_t CGpuGLSurface::Height() const { return texture_->LevelHeight(level_); }

GpuResult CGpuGLSurface::GetDesc(GpuSurfaceDesc* desc) {
    if (!desc) return GPU_E_INVALIDCALL;
    return texture_->GetLevelDesc(level_, desc);
}

GpuResult CGpuGLSurface::LockRect(GpuLockedRect* locked, const GpuRect* rect, uint32_t flags) {
    if (!lockable_) return GPU_E_INVALIDCALL;
    return texture_->LockRect(level_, locked, rect, flags);
}

GpuResult CGpuGLSurface::UnlockRect() { return texture_->UnlockRect(level_); }

// ---------------------------------------------------------------------------

CGpuGLTexture* CGpuGLTexture::Create(CGpuGLContext* context, uint32_t width, uint32_t height, uint32_t levels,
                                     uint32_t usage, GpuFormat format, GpuPool pool, GpuResult* result) {
    GpuGLFormat gl;
    *result = GPU_E_INVALIDCALL;
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize) return nullptr;
    if (!GpuGLFormat_Get(format, &gl)) return nullptr;
    const bool target = (usage & GPU_USAGE_RENDERTARGET) != 0;
    const bool depth = (usage & GPU_USAGE_DEPTHSTENCIL) != 0;
    if ((target || depth) && pool != GPU_POOL_DEFAULT) return nullptr;
    if ((target && !gl.renderable) || (depth && !gl.depth)) return nullptr;
    uint32_t full = 1;
    while (((std::max(width, height) >> full) != 0)) ++full;
    if (levels == 0 || levels > full) levels = full;

    auto* texture = new CGpuGLTexture(context);
    context->AddRef();  // given back by the destructor, also on failure below
    texture->width_ = width;
    texture->height_ = height;
    texture->levels_ = levels;
    texture->usage_ = usage;
    texture->format_ = format;
    texture->pool_ = pool;
    texture->gl_ = gl;
    texture->level_.resize(levels);
    texture->surfaces_.assign(levels, nullptr);
    texture->dirty_ = true;
    texture->dirtyRect_ = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    if (pool != GPU_POOL_SYSTEMMEM && pool != GPU_POOL_SCRATCH) {
        DrainErrors();
        GLuint name = 0;
        gGL.CreateTextures(GL_TEXTURE_2D, 1, &name);
        AllocateStorage(name, gl, levels, width, height);
        texture->name_ = name;
        if (gGL.GetError() != GL_NO_ERROR) {
            texture->Release();
            *result = GPU_E_OUTOFVIDEOMEMORY;
            return nullptr;
        }
        gGL.TextureParameteri(name, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
        if (!gl.depth) {
            gGL.TextureParameteri(name, GL_TEXTURE_SWIZZLE_R, gl.swizzle[0]);
            gGL.TextureParameteri(name, GL_TEXTURE_SWIZZLE_G, gl.swizzle[1]);
            gGL.TextureParameteri(name, GL_TEXTURE_SWIZZLE_B, gl.swizzle[2]);
            gGL.TextureParameteri(name, GL_TEXTURE_SWIZZLE_A, gl.swizzle[3]);
        }
        // New textures read as zero everywhere, so a frame never shows what
        // the driver's memory held before.
        if (!gl.compressed) {
            for (uint32_t l = 0; l < levels; ++l) gGL.ClearTexImage(name, static_cast<GLint>(l), gl.format, gl.type, nullptr);
        }
    }
    *result = GPU_OK;
    return texture;
}

CGpuGLTexture::~CGpuGLTexture() {
    for (CGpuGLSurface* surface : surfaces_) delete surface;
    if (name_) {
        gGL.DeleteTextures(1, &name_);
        context_->Shadow()->ForgetTexture(name_);
    }
    context_->Release();
}

uint32_t CGpuGLTexture::Release() {
    if (--refs_ != 0) return refs_;
    delete this;
    return 0;
}

uint32_t CGpuGLTexture::LevelWidth(uint32_t level) const { return std::max(1u, width_ >> level); }
uint32_t CGpuGLTexture::LevelHeight(uint32_t level) const { return std::max(1u, height_ >> level); }

GpuResult CGpuGLTexture::GetLevelDesc(uint32_t level, GpuSurfaceDesc* desc) {
    if (!desc || level >= levels_) return GPU_E_INVALIDCALL;
    desc->format = format_;
    desc->type = GPU_RTYPE_SURFACE;
    desc->usage = usage_;
    desc->pool = pool_;
    desc->multiSampleType = GPU_MULTISAMPLE_NONE;
    desc->multiSampleQuality = 0;
    desc->width = LevelWidth(level);
    desc->height = LevelHeight(level);
    return GPU_OK;
}

CGpuGLSurface* CGpuGLTexture::LevelSurface(uint32_t level) {
    if (level >= levels_) return nullptr;
    if (!surfaces_[level]) surfaces_[level] = new CGpuGLSurface(this, level);
    return surfaces_[level];
}

GpuResult CGpuGLTexture::GetSurfaceLevel(uint32_t level, IGpuSurface** surface) {
    if (!surface) return GPU_E_INVALIDCALL;
    *surface = LevelSurface(level);
    if (!*surface) return GPU_E_INVALIDCALL;
    AddRef();
    return GPU_OK;
}

bool CGpuGLTexture::EnsureSystemCopy(uint32_t level) {
    Level& l = level_[level];
    const uint32_t w = LevelWidth(level), h = LevelHeight(level);
    const size_t size = static_cast<size_t>(Gpu_FormatPitch(format_, w)) * Gpu_FormatRows(format_, h);
    // Both copies start as zeros; valid drops whenever the GPU copy changes
    // by other means than an upload of this copy.
    if (l.bytes.size() != size) l.bytes.assign(size, 0);
    if (l.valid || name_ == 0 || gl_.compressed) return true;
    context_->IssueHeldWork();
    IssueHeldFill();
    gGL.GetTextureSubImage(name_, static_cast<GLint>(level), 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 1,
                           gl_.format, gl_.type, static_cast<GLsizei>(l.bytes.size()), l.bytes.data());
    l.valid = true;
    return true;
}

GpuResult CGpuGLTexture::LockRect(uint32_t level, GpuLockedRect* locked, const GpuRect* rect, uint32_t flags) {
    if (!locked || level >= levels_ || level_[level].locked || gl_.depth) return GPU_E_INVALIDCALL;
    const uint32_t w = LevelWidth(level), h = LevelHeight(level);
    const GpuRect whole = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    const GpuRect r = rect ? *rect : whole;
    if (!RectInside(r, w, h)) return GPU_E_INVALIDCALL;
    if (gl_.compressed && ((r.left | r.top) & 3) != 0) return GPU_E_INVALIDCALL;
    EnsureSystemCopy(level);
    Level& l = level_[level];
    const uint32_t pitch = Gpu_FormatPitch(format_, w);
    const size_t row = Gpu_FormatRows(format_, static_cast<uint32_t>(r.top));
    const size_t column = gl_.compressed ? static_cast<size_t>(Gpu_FormatPitch(format_, static_cast<uint32_t>(r.left)))
                                         : static_cast<size_t>(r.left) * (Gpu_FormatBitsPerPixel(format_) / 8);
    locked->pitch = static_cast<int32_t>(pitch);
    locked->bits = l.bytes.data() + row * pitch + column;
    l.locked = true;
    l.lockFlags = flags;
    l.lockRect = r;
    return GPU_OK;
}

GpuResult CGpuGLTexture::UnlockRect(uint32_t level) {
    if (level >= levels_ || !level_[level].locked) return GPU_E_INVALIDCALL;
    Level& l = level_[level];
    l.locked = false;
    if (!(l.lockFlags & GPU_LOCK_READONLY) && name_) Upload(level, l.lockRect);
    DropSystemCopy(level);
    if (l.lockFlags & GPU_LOCK_READONLY) return GPU_OK;
    if (!(l.lockFlags & GPU_LOCK_NO_DIRTY_UPDATE)) {
        const GpuRect r = level == 0 ? l.lockRect : GpuRect{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
        AddDirtyRect(&r);
    }
    return GPU_OK;
}

// Between locks the GPU copy is the only one of a level that can be read
// back; compressed levels keep theirs (they are uploaded whole).
void CGpuGLTexture::DropSystemCopy(uint32_t level) {
    if (!name_ || gl_.compressed) return;
    std::vector<uint8_t>().swap(level_[level].bytes);
    level_[level].valid = false;
}

void CGpuGLTexture::Upload(uint32_t level, const GpuRect& r) {
    ++writes_;
    context_->IssueHeldWork();
    IssueHeldFill();
    const Level& l = level_[level];
    const uint32_t w = LevelWidth(level), h = LevelHeight(level);
    if (gl_.compressed) {
        gGL.CompressedTextureSubImage2D(name_, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(w),
                                        static_cast<GLsizei>(h), gl_.internalFormat, static_cast<GLsizei>(l.bytes.size()),
                                        l.bytes.data());
        return;
    }
    const size_t bpp = Gpu_FormatBitsPerPixel(format_) / 8;
    const size_t pitch = Gpu_FormatPitch(format_, w);
    gGL.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(w));
    gGL.TextureSubImage2D(name_, static_cast<GLint>(level), r.left, r.top, r.right - r.left, r.bottom - r.top, gl_.format,
                          gl_.type, l.bytes.data() + static_cast<size_t>(r.top) * pitch + static_cast<size_t>(r.left) * bpp);
    gGL.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

GpuResult CGpuGLTexture::AddDirtyRect(const GpuRect* rect) {
    const GpuRect whole = {0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
    GpuRect r = rect ? *rect : whole;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, whole.right);
    r.bottom = std::min(r.bottom, whole.bottom);
    if (r.left >= r.right || r.top >= r.bottom) return GPU_OK;
    if (!dirty_) {
        dirtyRect_ = r;
    } else {
        dirtyRect_.left = std::min(dirtyRect_.left, r.left);
        dirtyRect_.top = std::min(dirtyRect_.top, r.top);
        dirtyRect_.right = std::max(dirtyRect_.right, r.right);
        dirtyRect_.bottom = std::max(dirtyRect_.bottom, r.bottom);
    }
    dirty_ = true;
    return GPU_OK;
}

uint32_t CGpuGLTexture::SetPriority(uint32_t priority) {
    const uint32_t was = priority_;
    priority_ = priority;
    return was;
}

void CGpuGLTexture::MarkGpuWritten(uint32_t level) {
    ++writes_;
    if (level < levels_ && name_) level_[level].valid = false;
}

bool CGpuGLTexture::FillDepth(uint32_t level, int32_t x, int32_t y, int32_t width, int32_t height, float z,
                              uint32_t stencil) {
    IssueHeldFill();
    return FillDepthNow(level, x, y, width, height, z, stencil);
}

void CGpuGLTexture::HoldDepthFill(float z, uint32_t stencil) {
    fill_ = HeldFill::kDepth;
    heldDepth_ = z;
    heldStencil_ = stencil;
    MarkGpuWritten(0);
}

bool CGpuGLTexture::HoldColourFill(uint32_t argb) {
    if (levels_ != 1 || !name_ || gl_.depth || gl_.compressed || !gl_.renderable) return false;
    fill_ = HeldFill::kColour;
    heldColour_ = argb;
    MarkGpuWritten(0);
    return true;
}

bool CGpuGLTexture::HeldColourFill(uint32_t* argb) const {
    if (fill_ != HeldFill::kColour) return false;
    *argb = heldColour_;
    return true;
}

bool CGpuGLTexture::TakeHeldColourFill(uint32_t* argb) {
    if (!HeldColourFill(argb)) return false;
    fill_ = HeldFill::kNone;
    return true;
}

void CGpuGLTexture::IssueHeldFill() {
    const HeldFill fill = fill_;
    fill_ = HeldFill::kNone;
    if (fill == HeldFill::kDepth)
        FillDepthNow(0, 0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_), heldDepth_, heldStencil_);
    else if (fill == HeldFill::kColour)
        context_->FillColour(name_, heldColour_);
    else if (fill == HeldFill::kWindow)
        context_->CopyFromWindow(this);
}

bool CGpuGLTexture::FillDepthNow(uint32_t level, int32_t x, int32_t y, int32_t width, int32_t height, float z,
                                 uint32_t stencil) {
    if (!gl_.depth || level >= levels_ || !name_ || (z != 0.0f && z != 1.0f)) return false;
    const uint32_t s = stencil & 0xFF;
    uint32_t value[2] = {};
    switch (gl_.type) {
    case GL_UNSIGNED_SHORT: value[0] = z == 1.0f ? 0xFFFFu : 0u; break;
    case GL_UNSIGNED_INT: value[0] = z == 1.0f ? 0xFFFFFFFFu : 0u; break;
    case GL_FLOAT: std::memcpy(&value[0], &z, sizeof z); break;
    case GL_UNSIGNED_INT_24_8: value[0] = (z == 1.0f ? 0xFFFFFF00u : 0u) | s; break;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
        std::memcpy(&value[0], &z, sizeof z);
        value[1] = s;
        break;
    default: return false;
    }
    gGL.ClearTexSubImage(name_, static_cast<GLint>(level), x, y, 0, width, height, 1, gl_.format, gl_.type, value);
    MarkGpuWritten(level);
    return true;
}

bool CGpuGLTexture::ReadPixels(uint32_t level, const GpuRect& r, std::vector<uint8_t>* out) {
    if (level >= levels_ || gl_.compressed || gl_.depth || !RectInside(r, LevelWidth(level), LevelHeight(level))) return false;
    const size_t bpp = Gpu_FormatBitsPerPixel(format_) / 8;
    const size_t w = static_cast<size_t>(r.right - r.left), h = static_cast<size_t>(r.bottom - r.top);
    out->assign(w * h * bpp, 0);
    if (name_) {
        context_->IssueHeldWork();
        IssueHeldFill();
        gGL.GetTextureSubImage(name_, static_cast<GLint>(level), r.left, r.top, 0, static_cast<GLsizei>(w),
                               static_cast<GLsizei>(h), 1, gl_.format, gl_.type, static_cast<GLsizei>(out->size()),
                               out->data());
        return true;
    }
    EnsureSystemCopy(level);
    const size_t pitch = Gpu_FormatPitch(format_, LevelWidth(level));
    for (size_t y = 0; y < h; ++y) {
        std::memcpy(out->data() + y * w * bpp,
                    level_[level].bytes.data() + (static_cast<size_t>(r.top) + y) * pitch + static_cast<size_t>(r.left) * bpp,
                    w * bpp);
    }
    return true;
}

bool CGpuGLTexture::WritePixels(uint32_t level, const GpuRect& r, const uint8_t* pixels) {
    if (level >= levels_ || gl_.compressed || gl_.depth || !RectInside(r, LevelWidth(level), LevelHeight(level))) return false;
    const size_t bpp = Gpu_FormatBitsPerPixel(format_) / 8;
    const size_t w = static_cast<size_t>(r.right - r.left), h = static_cast<size_t>(r.bottom - r.top);
    ++writes_;
    if (name_) {
        context_->IssueHeldWork();
        IssueHeldFill();
        gGL.TextureSubImage2D(name_, static_cast<GLint>(level), r.left, r.top, static_cast<GLsizei>(w),
                              static_cast<GLsizei>(h), gl_.format, gl_.type, pixels);
        level_[level].valid = false;
        return true;
    }
    EnsureSystemCopy(level);
    const size_t pitch = Gpu_FormatPitch(format_, LevelWidth(level));
    for (size_t y = 0; y < h; ++y) {
        std::memcpy(level_[level].bytes.data() + (static_cast<size_t>(r.top) + y) * pitch + static_cast<size_t>(r.left) * bpp,
                    pixels + y * w * bpp, w * bpp);
    }
    return true;
}

GpuResult CGpuGLTexture::CopyDirtyTo(CGpuGLTexture* other) {
    if (other->format_ != format_ || other->width_ != width_ || other->height_ != height_ || name_ != 0 ||
        other->name_ == 0 || gl_.depth)
        return GPU_E_INVALIDCALL;
    if (!dirty_) return GPU_OK;
    const uint32_t levels = std::min(levels_, other->levels_);
    for (uint32_t level = 0; level < levels; ++level) {
        EnsureSystemCopy(level);
        GpuRect r = {0, 0, static_cast<int32_t>(LevelWidth(level)), static_cast<int32_t>(LevelHeight(level))};
        if (level == 0 && !gl_.compressed) r = dirtyRect_;
        other->level_[level].bytes = level_[level].bytes;
        other->level_[level].valid = true;
        other->Upload(level, r);
        other->DropSystemCopy(level);
    }
    dirty_ = false;
    return GPU_OK;
}

// ---------------------------------------------------------------------------

CGpuGLVertexBuffer* CGpuGLVertexBuffer::Create(CGpuGLContext* context, uint32_t length, uint32_t usage, uint32_t fvf,
                                               GpuPool pool) {
    if (length == 0) return nullptr;
    auto* buffer = new CGpuGLVertexBuffer(context);
    context->AddRef();
    buffer->length_ = length;
    buffer->usage_ = usage;
    buffer->fvf_ = fvf;
    buffer->pool_ = pool;
    if (!buffer->NewStorage()) {
        buffer->Release();
        return nullptr;
    }
    std::memset(buffer->mapped_, 0, length);
    return buffer;
}

uint8_t* GpuGL_NewMappedBuffer(uint32_t* name, uint32_t size, bool readable) {
    if (*name) gGL.DeleteBuffers(1, name);
    *name = 0;
    const GLbitfield flags =
        (readable ? GL_MAP_READ_BIT : 0) | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    DrainErrors();
    gGL.CreateBuffers(1, name);
    gGL.NamedBufferStorage(*name, size, nullptr, flags);
    if (gGL.GetError() != GL_NO_ERROR) return nullptr;
    return static_cast<uint8_t*>(gGL.MapNamedBufferRange(*name, 0, size, flags));
}

bool CGpuGLVertexBuffer::NewStorage() {
    mapped_ = GpuGL_NewMappedBuffer(&name_, length_, true);
    drawnBegin_ = drawnEnd_ = 0;
    return mapped_ != nullptr;
}

// Storages a buffer keeps besides the current one. A frame's draws are
// done before the frame after next ends, so three cover a buffer discarded
// once a frame; a buffer discarded faster makes fresh ones past them.
constexpr size_t kRetiredStorages = 3;

bool CGpuGLVertexBuffer::NextStorage() {
    // Nothing drew from the current storage, or all that did is done: it is
    // free as it stands. A buffer used every few frames (the batcher's pool
    // rests each one) then keeps one storage instead of filling its ring.
    if (drawnEnd_ == drawnBegin_ || context_->FrameDone(drawnFrame_)) {
        drawnBegin_ = drawnEnd_ = 0;
        return true;
    }
    const uint64_t now = context_->Frame();
    // Oldest first, so the first one not done ends the search.
    if (!retired_.empty() && context_->FrameDone(retired_.front().frame)) {
        const Retired next = retired_.front();
        retired_.erase(retired_.begin());
        retired_.push_back({name_, mapped_, now});
        name_ = next.name;
        mapped_ = next.mapped;
        drawnBegin_ = drawnEnd_ = 0;
        return true;
    }
    if (retired_.size() >= kRetiredStorages) {
        // The oldest goes; draws still queued keep its memory alive.
        gGL.DeleteBuffers(1, &retired_.front().name);
        retired_.erase(retired_.begin());
    }
    retired_.push_back({name_, mapped_, now});
    name_ = 0;  // kept by the ring, not deleted by NewStorage
    return NewStorage();
}

CGpuGLVertexBuffer::~CGpuGLVertexBuffer() {
    DropCompact();
    for (Retired& r : retired_) gGL.DeleteBuffers(1, &r.name);
    if (name_) gGL.DeleteBuffers(1, &name_);
    context_->Release();
}

uint32_t CGpuGLVertexBuffer::Release() {
    if (--refs_ != 0) return refs_;
    delete this;
    return 0;
}

GpuResult CGpuGLVertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    if (!data) return GPU_E_INVALIDCALL;
    *data = nullptr;
    if (offset > length_ || (size == 0 && offset == length_)) return GPU_E_INVALIDCALL;
    if (size == 0) size = length_ - offset;
    if (size > length_ - offset) return GPU_E_INVALIDCALL;
    if (flags & GPU_LOCK_DISCARD) {
        // The old contents are given up, so the new storage need not
        // carry them over (the original device promises nothing either).
        if (!NextStorage()) return GPU_E_OUTOFVIDEOMEMORY;
    } else if (!(flags & GPU_LOCK_NOOVERWRITE) && offset < drawnEnd_ && offset + size > drawnBegin_) {
        gGL.Finish();
        drawnBegin_ = drawnEnd_ = 0;
    }
    ++locks_;
    // What is written may differ from what the compact form holds.
    DropCompact();
    compactsMade_ = 0;
    *data = mapped_ + offset;
    return GPU_OK;
}

GpuResult CGpuGLVertexBuffer::Unlock() {
    if (locks_ == 0) return GPU_E_INVALIDCALL;
    --locks_;
    return GPU_OK;
}

void CGpuGLVertexBuffer::NoteDraw(uint64_t begin, uint64_t end) {
    drawnFrame_ = context_->Frame();
    if (drawnEnd_ == drawnBegin_) {
        drawnBegin_ = begin;
        drawnEnd_ = end;
    } else {
        drawnBegin_ = std::min(drawnBegin_, begin);
        drawnEnd_ = std::max(drawnEnd_, end);
    }
}

void CGpuGLVertexBuffer::DropCompact() {
    // Draws still queued keep the storages they read alive.
    if (compact_.vertexName) gGL.DeleteBuffers(1, &compact_.vertexName);
    if (compact_.indexName) gGL.DeleteBuffers(1, &compact_.indexName);
    compact_ = Compact{};
    hasCompact_ = false;
}

namespace {

// Ranges drawn from one buffer in turn would make its compact form again at
// every draw: past this many forms between two locks it is drawn as it is.
constexpr uint32_t kCompactsPerLock = 4;

// Eight bytes a step: a model's vertices are hashed once, at its first draw.
uint64_t HashBytes(const uint8_t* p, uint32_t n) {
    uint64_t h = 1469598103934665603ull;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 1099511628211ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h ^ (h >> 32);
}

}  // namespace

const CGpuGLVertexBuffer::Compact* CGpuGLVertexBuffer::Compacted(uint64_t offset, uint32_t stride, uint32_t first,
                                                                 uint64_t count, uint32_t piece) {
    if (hasCompact_ && compact_.offset == offset && compact_.stride == stride && compact_.first == first &&
        compact_.count == count && compact_.piece == piece)
        return compact_.pieces.empty() ? nullptr : &compact_;
    if (compactsMade_ >= kCompactsPerLock || stride == 0 || piece == 0 || piece > 0xFFFF || piece % 3 != 0 ||
        count == 0 || offset + (first + count) * uint64_t(stride) > length_)
        return nullptr;
    DropCompact();
    ++compactsMade_;
    hasCompact_ = true;
    compact_.offset = offset;
    compact_.count = count;
    compact_.stride = stride;
    compact_.first = first;
    compact_.piece = piece;
    const uint8_t* from = mapped_ + offset + uint64_t(first) * stride;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    indices.reserve(count + 1);
    // Open addressing over the piece's distinct vertices: twice a piece's
    // length rounded up to a power of two keeps the probes short.
    uint32_t slots = 1;
    while (slots < piece * 2) slots <<= 1;
    std::vector<int32_t> table(slots);
    uint64_t distinct = 0;
    for (uint64_t at = 0; at < count; at += piece) {
        const uint32_t n = uint32_t(std::min<uint64_t>(piece, count - at));
        std::fill(table.begin(), table.end(), -1);
        CompactPiece p{uint32_t(distinct), 0, uint32_t(indices.size()), n};
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* v = from + (at + i) * stride;
            uint32_t slot = uint32_t(HashBytes(v, stride)) & (slots - 1);
            while (table[slot] >= 0 &&
                   std::memcmp(vertices.data() + (uint64_t(p.base) + uint32_t(table[slot])) * stride, v, stride) != 0)
                slot = (slot + 1) & (slots - 1);
            if (table[slot] < 0) {
                table[slot] = int32_t(p.vertices++);
                vertices.insert(vertices.end(), v, v + stride);
            }
            indices.push_back(uint16_t(table[slot]));
        }
        distinct += p.vertices;
        compact_.pieces.push_back(p);
    }
    // A tenth fewer vertices at least, or the extra index work does not pay.
    if (distinct * 10 > count * 9 || distinct * stride > 0x7FFFFFFF) {
        compact_.pieces.clear();
        return nullptr;
    }
    // One index past the last piece's: llvmpipe fetches a piece's vertices
    // as one run only when its indices end before the buffer does.
    indices.push_back(0);
    gGL.CreateBuffers(1, &compact_.vertexName);
    gGL.NamedBufferStorage(compact_.vertexName, GLsizeiptr(vertices.size()), vertices.data(), 0);
    gGL.CreateBuffers(1, &compact_.indexName);
    gGL.NamedBufferStorage(compact_.indexName, GLsizeiptr(indices.size() * sizeof(uint16_t)), indices.data(), 0);
    if (!compact_.vertexName || !compact_.indexName) {
        DropCompact();
        hasCompact_ = true;  // not tried again until the next lock
        compact_.offset = offset;
        compact_.count = count;
        compact_.stride = stride;
        compact_.first = first;
        compact_.piece = piece;
        return nullptr;
    }
    return &compact_;
}

GpuResult CGpuGLVertexBuffer::GetDesc(GpuVertexBufferDesc* desc) {
    if (!desc) return GPU_E_INVALIDCALL;
    desc->format = GPU_FMT_UNKNOWN;
    desc->type = GPU_RTYPE_VERTEXBUFFER;
    desc->usage = usage_;
    desc->pool = pool_;
    desc->size = length_;
    desc->fvf = fvf_;
    return GPU_OK;
}

// ---------------------------------------------------------------------------

uint32_t CGpuGLVertexDeclaration::Release() {
    if (--refs_ != 0) return refs_;
    delete this;
    return 0;
}

GpuResult CGpuGLVertexDeclaration::GetDeclaration(GpuVertexElement* elements, uint32_t* count) {
    if (!count) return GPU_E_INVALIDCALL;
    const uint32_t total = static_cast<uint32_t>(elements_.size()) + 1;
    if (elements) {
        const uint32_t n = std::min(*count, total);
        for (uint32_t i = 0; i < n; ++i) elements[i] = i + 1 < total ? elements_[i] : GPU_DECL_END;
    }
    *count = total;
    return GPU_OK;
}
