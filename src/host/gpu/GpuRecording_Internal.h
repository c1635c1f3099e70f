// Inside the recording backend: its resource objects, the pixel conversions
// they share with the device, and the process-wide log and failure script.
#pragma once

#include "host/gpu/GpuRecording.h"

#include <initializer_list>
#include <memory>
#include <vector>

// Appends a record (unless the log is full) and returns its result.
GpuResult GpuRec_Log(GpuCall call, GpuResult result, std::initializer_list<uint32_t> args,
                     const void* object0 = nullptr, const void* object1 = nullptr, const void* data = nullptr,
                     size_t dataSize = 0);
// The injected failure for the next call of that kind, or GPU_OK.
GpuResult GpuRec_TakeFailure(GpuCall call);
uint32_t GpuRec_FloatBits(float value);
void GpuRec_ObjectMade();
void GpuRec_ObjectGone();
// Default-pool resources alive (the implicit back buffer and depth surface
// left out): what a strict Reset refuses to run over.
uint32_t GpuRec_DefaultPoolLive();
void GpuRec_DefaultPoolAdd(int32_t delta);

// ARGB to and from a pixel of a colour format (depth formats: not colour).
bool GpuRec_PackPixel(GpuFormat format, uint32_t argb, uint8_t* pixel);
uint32_t GpuRec_UnpackPixel(GpuFormat format, const uint8_t* pixel);
// A depth and stencil pair written into a pixel of a depth format.
void GpuRec_PackDepth(GpuFormat format, float z, uint32_t stencil, uint8_t* pixel);

// Reference counting shared by every object of the backend.
template <class I> class CGpuRecObject : public I {
public:
    CGpuRecObject() { GpuRec_ObjectMade(); }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override {
        uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ~CGpuRecObject() override { GpuRec_ObjectGone(); }

private:
    uint32_t m_refs = 1;
};

class CGpuRecTexture;

// A surface: a block of rows in memory. A texture's levels share the
// texture's count (holding a level keeps the texture); a surface without a
// container (render target, depth-stencil surface, back buffer) is made with
// new and keeps its own count.
class CGpuRecSurface final : public IGpuSurface {
public:
    CGpuRecSurface(const GpuSurfaceDesc& desc, bool lockable, CGpuRecTexture* container);
    ~CGpuRecSurface() override;

    uint32_t AddRef() override;
    uint32_t Release() override;
    GpuResult GetDesc(GpuSurfaceDesc* desc) override;
    GpuResult LockRect(GpuLockedRect* locked, const GpuRect* rect, uint32_t flags) override;
    GpuResult UnlockRect() override;

    // For the texture's own level calls (logged by the texture).
    GpuResult LockLevel(GpuLockedRect* locked, const GpuRect* rect);
    GpuResult UnlockLevel();

    const GpuSurfaceDesc& Desc() const { return m_desc; }
    uint8_t* Row(uint32_t row) { return m_bits.data() + size_t(row) * m_pitch; }
    uint8_t* Pixel(uint32_t x, uint32_t y);
    uint32_t Pitch() const { return m_pitch; }
    uint32_t BytesPerPixel() const { return Gpu_FormatBitsPerPixel(m_desc.format) / 8; }
    bool IsLocked() const { return m_locked; }
    CGpuRecTexture* Container() const { return m_container; }
    // False when the rectangle is empty or leaves the surface.
    bool RectInside(const GpuRect& rect) const;
    GpuRect Whole() const { return {0, 0, int32_t(m_desc.width), int32_t(m_desc.height)}; }
    // A surface made by a Create call: counted among the default-pool
    // resources while it lives.
    void CountAsDefaultPool();

    // Only whole rectangles that fit; used by Clear.
    void FillColour(const GpuRect& rect, uint32_t argb);
    void FillDepth(const GpuRect& rect, float z, uint32_t stencil, bool depth, bool stencilToo);

private:
    GpuSurfaceDesc m_desc;
    bool m_lockable;
    CGpuRecTexture* m_container;
    uint32_t m_refs = 1;
    uint32_t m_pitch = 0;
    bool m_locked = false;
    bool m_counted = false;
    std::vector<uint8_t> m_bits;
};

class CGpuRecTexture final : public CGpuRecObject<IGpuTexture> {
public:
    CGpuRecTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format, GpuPool pool);
    ~CGpuRecTexture() override;

    uint32_t GetLevelCount() override { return uint32_t(m_levels.size()); }
    GpuResult GetLevelDesc(uint32_t level, GpuSurfaceDesc* desc) override;
    GpuResult GetSurfaceLevel(uint32_t level, IGpuSurface** surface) override;
    GpuResult LockRect(uint32_t level, GpuLockedRect* locked, const GpuRect* rect, uint32_t flags) override;
    GpuResult UnlockRect(uint32_t level) override;
    GpuResult AddDirtyRect(const GpuRect* rect) override;
    void PreLoad() override;
    uint32_t SetPriority(uint32_t priority) override;
    uint32_t GetPriority() override { return m_priority; }

    CGpuRecSurface* Level(uint32_t level) { return level < m_levels.size() ? m_levels[level].get() : nullptr; }
    const GpuSurfaceDesc& Desc() const { return m_levels[0]->Desc(); }
    bool Dirty() const { return m_dirty; }
    void SetDirty(bool dirty) { m_dirty = dirty; }

private:
    std::vector<std::unique_ptr<CGpuRecSurface>> m_levels;
    uint32_t m_priority = 0;
    bool m_dirty = true;  // a new texture is dirty as a whole
};

class CGpuRecVertexBuffer final : public CGpuRecObject<IGpuVertexBuffer> {
public:
    CGpuRecVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool);
    ~CGpuRecVertexBuffer() override;

    GpuResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
    GpuResult Unlock() override;
    GpuResult GetDesc(GpuVertexBufferDesc* desc) override;

    const uint8_t* Bytes() const { return m_bytes.data(); }
    uint32_t Length() const { return uint32_t(m_bytes.size()); }
    bool IsLocked() const { return m_lockCount > 0; }
    const GpuVertexBufferDesc& Desc() const { return m_desc; }

private:
    GpuVertexBufferDesc m_desc;
    std::vector<uint8_t> m_bytes;
    uint32_t m_lockCount = 0;
};

class CGpuRecDeclaration final : public CGpuRecObject<IGpuVertexDeclaration> {
public:
    explicit CGpuRecDeclaration(std::vector<GpuVertexElement> elements) : m_elements(std::move(elements)) {}
    GpuResult GetDeclaration(GpuVertexElement* elements, uint32_t* count) override;
    const std::vector<GpuVertexElement>& Elements() const { return m_elements; }

private:
    std::vector<GpuVertexElement> m_elements;
};

template <class I> class CGpuRecShader final : public CGpuRecObject<I> {
public:
    CGpuRecShader(const void* code, uint32_t size)
        : code(static_cast<const uint8_t*>(code), static_cast<const uint8_t*>(code) + size) {}
    std::vector<uint8_t> code;
};
using CGpuRecVertexShader = CGpuRecShader<IGpuVertexShader>;
using CGpuRecPixelShader = CGpuRecShader<IGpuPixelShader>;

// The recording surface behind an interface pointer (surfaces of this
// backend only), or null.
CGpuRecSurface* GpuRec_Surface(IGpuSurface* surface);
CGpuRecTexture* GpuRec_Texture(IGpuTexture* texture);
