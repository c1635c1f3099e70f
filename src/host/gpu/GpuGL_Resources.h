// The OpenGL backend's resources: the shared context, textures (whose
// levels are the surfaces), stand-alone render targets and depth buffers,
// vertex buffers and declarations. Every colour or depth surface is a level
// of a GL texture stored top row first, so a surface's memory rows, its
// framebuffer rows and the device's rows are all the same rows.
#pragma once

#include <cstdint>
#include <vector>

#include "host/gpu/Gpu.h"
#include "host/gpu/GpuGL_Format.h"
#include "host/gpu/GpuGL_Shadow.h"

class CGpuGLTexture;

// The GL context and the window it draws to. Resources keep a reference so
// that no GL name outlives its context.
class CGpuGLContext {
public:
    CGpuGLContext(void* window, void* context) : window_(window), context_(context) { ++live_; }
    void AddRef() { ++refs_; }
    void Release();
    void* Window() const { return window_; }
    // The device may hold back a clear until its targets are next used;
    // whatever reads or writes a texture's GPU copy without the device asks
    // for that work first, so it lands in its place in the order of calls.
    void SetHeldWork(void (*issue)(void*), void* owner) {
        issueHeld_ = issue;
        heldOwner_ = owner;
    }
    void IssueHeldWork() {
        if (issueHeld_) issueHeld_(heldOwner_);
    }
    // The device that may draw a target straight into the window copies the
    // window's pixels into a texture whose pixels only the window holds.
    void SetWindowCopy(void (*copy)(void*, CGpuGLTexture*), void* owner) {
        windowCopy_ = copy;
        windowOwner_ = owner;
    }
    void CopyFromWindow(CGpuGLTexture* texture) {
        if (windowCopy_) windowCopy_(windowOwner_, texture);
    }
    // Whether the window's framebuffer keeps its pixels across a swap (SDL's
    // offscreen driver draws into a pixel buffer, which a swap leaves alone)
    // with eight bits of each channel, alpha included: only then may a target
    // be drawn straight into it and read back later.
    bool WindowKeepsPixels() const { return windowKeepsPixels_; }
    void SetWindowKeepsPixels(bool keeps) { windowKeepsPixels_ = keeps; }
    // Clears level 0 of a colour texture to argb through a framebuffer of
    // its own, exactly as a clear of the texture as a target would.
    void FillColour(uint32_t texture, uint32_t argb);
    // Clears all of colour buffer drawBuffer of framebuffer fbo to argb,
    // whatever the scissor and write mask were.
    void ClearColourBuffer(uint32_t fbo, int32_t drawBuffer, uint32_t argb);
    // What GL holds of the state the backend sets (see GpuGL_Shadow.h).
    GpuGLShadow* Shadow() { return &shadow_; }
    // Contexts not yet gone (a device or a resource still holds them).
    static int32_t Live() { return live_; }
    // Frames as the device presents them: storage that draws of frame n
    // read is free again once FrameDone(n).
    uint64_t Frame() const { return frame_; }
    // Ends the frame; returns once no more than a few frames are queued.
    void EndFrame();
    bool FrameDone(uint64_t frame);

private:
    ~CGpuGLContext();
    // Waits until frame is done, or its fence fails or times out.
    void WaitForFrame(uint64_t frame);
    static inline int32_t live_ = 0;
    uint32_t refs_ = 1;
    void* window_;
    void* context_;
    void (*issueHeld_)(void*) = nullptr;
    void* heldOwner_ = nullptr;
    void (*windowCopy_)(void*, CGpuGLTexture*) = nullptr;
    void* windowOwner_ = nullptr;
    bool windowKeepsPixels_ = false;
    uint32_t fillFbo_ = 0;
    GpuGLShadow shadow_;
    uint64_t frame_ = 0;
    uint64_t framesDone_ = 0;  // every frame below this one is done
    struct FrameFence {
        uint64_t frame;
        void* fence;  // GLsync
    };
    std::vector<FrameFence> fences_;  // oldest first
};

class CGpuGLSurface final : public IGpuSurface {
public:
    // A level of a texture: shares the texture's reference count.
    CGpuGLSurface(CGpuGLTexture* texture, uint32_t level) : texture_(texture), level_(level) {}
    // A stand-alone target or depth buffer over a texture of its own.
    static CGpuGLSurface* CreateStandalone(CGpuGLTexture* storage, bool lockable);

    uint32_t AddRef() override;
    uint32_t Release() override;
    GpuResult GetDesc(GpuSurfaceDesc* desc) override;
    GpuResult LockRect(GpuLockedRect* locked, const GpuRect* rect, uint32_t flags) override;
    GpuResult UnlockRect() override;

    CGpuGLTexture* Texture() const { return texture_; }
    uint32_t Level() const { return level_; }
    // A target of its own, never a texture's level, so nothing samples it.
    bool Standalone() const { return standalone_; }
    uint32_t Width() const;
    uint32_t Height() const;

private:
    ~CGpuGLSurface() = default;
    friend class CGpuGLTexture;
    CGpuGLTexture* texture_;
    uint32_t level_;
    bool standalone_ = false;
    bool lockable_ = true;
    uint32_t refs_ = 0;  // stand-alone only
};

class CGpuGLTexture final : public IGpuTexture {
public:
    // Null with *result set when the format or size cannot be made.
    static CGpuGLTexture* Create(CGpuGLContext* context, uint32_t width, uint32_t height, uint32_t levels,
                                 uint32_t usage, GpuFormat format, GpuPool pool, GpuResult* result);

    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;
    uint32_t GetLevelCount() override { return levels_; }
    GpuResult GetLevelDesc(uint32_t level, GpuSurfaceDesc* desc) override;
    GpuResult GetSurfaceLevel(uint32_t level, IGpuSurface** surface) override;
    GpuResult LockRect(uint32_t level, GpuLockedRect* locked, const GpuRect* rect, uint32_t flags) override;
    GpuResult UnlockRect(uint32_t level) override;
    GpuResult AddDirtyRect(const GpuRect* rect) override;
    void PreLoad() override {}
    uint32_t SetPriority(uint32_t priority) override;
    uint32_t GetPriority() override { return priority_; }

    uint32_t Name() const { return name_; }  // 0 for system-memory textures
    GpuFormat Format() const { return format_; }
    const GpuGLFormat& GLFormat() const { return gl_; }
    GpuPool Pool() const { return pool_; }
    uint32_t Usage() const { return usage_; }
    uint32_t LevelWidth(uint32_t level) const;
    uint32_t LevelHeight(uint32_t level) const;
    CGpuGLSurface* LevelSurface(uint32_t level);
    // The GPU copy of a level changed (drawn into, cleared, copied into).
    void MarkGpuWritten(uint32_t level);
    // Moves on at every write of any level (drawn, cleared, copied into,
    // uploaded, filled or held filled), so two equal readings mean the
    // texture's contents did not change in between.
    uint64_t Writes() const { return writes_; }
    // Fills a rectangle of a depth level with depth z and stencil. Only the
    // depths 0 and 1, which every depth format holds exactly, so the texture
    // gets the very values a framebuffer clear writes: false, with nothing
    // written, for any other (or for a format without depth).
    bool FillDepth(uint32_t level, int32_t x, int32_t y, int32_t width, int32_t height, float z, uint32_t stencil);
    // A fill of the whole of level 0 held until the texture is next
    // attached, read, written or copied, which issue it first (or drop it,
    // when they overwrite all of it). Depth (z 0 or 1): a 2D game clears
    // depth buffers every frame that nothing then reads. Colour: a target
    // cleared and left with nothing drawn on it, as an empty frame's screen
    // is; a copy of the whole of it passes the fill on instead of pixels.
    void HoldDepthFill(float z, uint32_t stencil);
    // False, with nothing held, for textures of more than one level or of
    // a format a clear cannot fill.
    bool HoldColourFill(uint32_t argb);
    bool HeldColourFill(uint32_t* argb) const;
    // The held colour, handed to a caller that clears it where it belongs.
    bool TakeHeldColourFill(uint32_t* argb);
    void DropHeldFill() { fill_ = HeldFill::kNone; }
    // Level 0's pixels are held by the window's framebuffer, where the
    // device drew them: issuing the fill copies them in.
    void HoldInWindow() { fill_ = HeldFill::kWindow; }
    bool InWindow() const { return fill_ == HeldFill::kWindow; }
    bool HasHeldFill() const { return fill_ != HeldFill::kNone; }
    void IssueHeldFill();
    // Copies the system copy of every level (or the dirty part) into other.
    GpuResult CopyDirtyTo(CGpuGLTexture* other);
    // Reads w x h pixels at x, y of a level, tightly packed, into out.
    bool ReadPixels(uint32_t level, const GpuRect& rect, std::vector<uint8_t>* out);
    // Writes tightly packed pixels into a rectangle of a level.
    bool WritePixels(uint32_t level, const GpuRect& rect, const uint8_t* pixels);

private:
    explicit CGpuGLTexture(CGpuGLContext* context) : context_(context) {}
    ~CGpuGLTexture();
    bool EnsureSystemCopy(uint32_t level);
    bool FillDepthNow(uint32_t level, int32_t x, int32_t y, int32_t width, int32_t height, float z, uint32_t stencil);
    void Upload(uint32_t level, const GpuRect& rect);
    void DropSystemCopy(uint32_t level);

    struct Level {
        std::vector<uint8_t> bytes;  // the system copy, allocated on first need
        bool valid = true;           // bytes (once allocated) hold what the GPU copy holds
        bool locked = false;
        uint32_t lockFlags = 0;
        GpuRect lockRect = {};
    };

    CGpuGLContext* context_;
    uint32_t refs_ = 1;
    uint32_t name_ = 0;
    uint32_t width_ = 0, height_ = 0, levels_ = 1;
    uint32_t usage_ = 0;
    GpuFormat format_ = GPU_FMT_UNKNOWN;
    GpuPool pool_ = GPU_POOL_DEFAULT;
    GpuGLFormat gl_;
    uint32_t priority_ = 0;
    bool dirty_ = false;
    uint64_t writes_ = 0;
    GpuRect dirtyRect_ = {};
    enum class HeldFill : uint8_t { kNone, kColour, kDepth, kWindow };
    HeldFill fill_ = HeldFill::kNone;
    uint32_t heldColour_ = 0;
    float heldDepth_ = 0.0f;
    uint32_t heldStencil_ = 0;
    std::vector<Level> level_;
    std::vector<CGpuGLSurface*> surfaces_;
};

// Vertex memory stays mapped for the buffer's life, so a lock hands out the
// memory draws read and an unlock copies nothing. A discarding lock moves
// to other storage (draws still queued keep reading the old): one whose
// draws are done, from a small ring fenced at each move, else fresh; a
// plain lock over bytes that queued draws read waits for them, as the
// original device does.
class CGpuGLVertexBuffer final : public IGpuVertexBuffer {
public:
    static CGpuGLVertexBuffer* Create(CGpuGLContext* context, uint32_t length, uint32_t usage, uint32_t fvf,
                                      GpuPool pool);
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;
    GpuResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
    GpuResult Unlock() override;
    GpuResult GetDesc(GpuVertexBufferDesc* desc) override;
    uint32_t Name() const { return name_; }
    uint32_t Length() const { return length_; }
    uint32_t Usage() const { return usage_; }
    // The mapped storage draws read now (null when none could be made).
    const uint8_t* Bytes() const { return mapped_; }
    // A draw is about to read bytes [begin, end).
    void NoteDraw(uint64_t begin, uint64_t end);

    // A kept triangle list in pieces with each piece's repeated vertices
    // stored once: the distinct vertices of every piece one after the other
    // and 16-bit indices into them, the triangles in their order.
    struct CompactPiece {
        uint32_t base, vertices;    // the piece's distinct vertices
        uint32_t firstIndex, indices;
    };
    struct Compact {
        uint64_t offset = 0, count = 0;  // what it was made from
        uint32_t stride = 0, first = 0, piece = 0;
        uint32_t vertexName = 0, indexName = 0;
        std::vector<CompactPiece> pieces;  // empty: too few repeats to pay
    };
    // The compact form of count vertices from first (offset bytes in,
    // stride apart) in pieces of piece vertices (a multiple of 3, at most
    // 65,535); null when too few vertices repeat or it cannot be made.
    const Compact* Compacted(uint64_t offset, uint32_t stride, uint32_t first, uint64_t count, uint32_t piece);

private:
    explicit CGpuGLVertexBuffer(CGpuGLContext* context) : context_(context) {}
    ~CGpuGLVertexBuffer();
    bool NewStorage();
    // Moves to storage no queued draw reads; false when none can be made.
    bool NextStorage();
    struct Retired {
        uint32_t name;
        uint8_t* mapped;
        uint64_t frame;  // the last frame whose draws may read it
    };
    CGpuGLContext* context_;
    std::vector<Retired> retired_;  // oldest first
    uint32_t refs_ = 1;
    uint32_t name_ = 0;
    uint8_t* mapped_ = nullptr;
    uint32_t length_ = 0, usage_ = 0, fvf_ = 0;
    GpuPool pool_ = GPU_POOL_DEFAULT;
    uint32_t locks_ = 0;
    uint64_t drawnBegin_ = 0, drawnEnd_ = 0;  // read by draws since the last wait
    uint64_t drawnFrame_ = 0;                 // the frame of the last of those draws
    void DropCompact();
    Compact compact_;
    bool hasCompact_ = false;
    uint32_t compactsMade_ = 0;  // since the last lock
};

class CGpuGLVertexDeclaration final : public IGpuVertexDeclaration {
public:
    explicit CGpuGLVertexDeclaration(std::vector<GpuVertexElement> elements) : elements_(std::move(elements)) {}
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;
    GpuResult GetDeclaration(GpuVertexElement* elements, uint32_t* count) override;
    const std::vector<GpuVertexElement>& Elements() const { return elements_; }  // without the end entry

private:
    ~CGpuGLVertexDeclaration() = default;
    uint32_t refs_ = 1;
    std::vector<GpuVertexElement> elements_;
};

// Replaces *name with a new buffer of size bytes, persistently and coherently
// mapped for writing (and reading when asked); the old one is deleted, and
// draws still queued keep its storage alive. The mapping, or null with *name
// possibly 0 when the storage could not be made.
uint8_t* GpuGL_NewMappedBuffer(uint32_t* name, uint32_t size, bool readable);
