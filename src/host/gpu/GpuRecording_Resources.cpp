// The recording backend's log, failure script and resources: surfaces,
// textures, vertex buffers and declarations held in plain memory.
#include "host/gpu/GpuRecording_Internal.h"
#include "host/gpu/GpuRecording_State.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Lock and unlock calls, like AddDirtyRect, take one path: fetch any pending injected failure, do
// the real work if there was none, then log the outcome and return it. A texture owns its levels
// as surfaces; both lock through LockLevel and UnlockLevel, which do not log, so one call leaves
// one record. References taken on a level land on the texture. Colours pass through an ARGB word
// on their way to and from memory, and the fills pack one pixel, then spread it over a rectangle.
// Constructors and destructors keep the counts of live objects and default-pool resources in the
// same shared record as the log, so an addition must keep its matching removal.
RECORD_CONSTINIT GpuRecordingRecord GpuRecording_State;

namespace {

GpuRecordingRecord& State() { return GpuRecording_State; }

// Rows are padded past the pixels so that code which ignores the pitch
// writes where it can be seen.
uint32_t PitchFor(GpuFormat format, uint32_t width) {
    uint32_t row = Gpu_FormatPitch(format, width);
    // Rounds up to 16 bytes, then adds 16 more, so even an already aligned row gets padding. Five
    // 4-byte pixels take 20 bytes, which become 32 and then a pitch of 48.
    return ((row + 15) & ~15u) + 16;
}

// Repeats the top bits in the low ones, so that the full range is reached: 31 gives 248 | 7 = 255,
// 16 gives 128 | 4 = 132, and 0 stays 0.
uint8_t Expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
uint8_t Expand6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }

// The 16 and 32-bit helpers go through memcpy because a pixel pointer is plain bytes: a cast would
// break the aliasing rules and could be misaligned.
void Store16(uint8_t* pixel, uint32_t v) {
    uint16_t w = uint16_t(v);
    std::memcpy(pixel, &w, 2);
}
uint32_t Load16(const uint8_t* pixel) {
    uint16_t w;
    std::memcpy(&w, pixel, 2);
    return w;
}
void Store32(uint8_t* pixel, uint32_t v) { std::memcpy(pixel, &v, 4); }
uint32_t Load32(const uint8_t* pixel) {
    uint32_t v;
    std::memcpy(&v, pixel, 4);
    return v;
}
// Its own inverse, so packing and unpacking share it: 0x11223344 becomes 0x11443322, with alpha
// and green left in place.
uint32_t SwapRedBlue(uint32_t c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16); }

}  // namespace

// ---------------------------------------------------------------------------
// Log, configuration and failures.

size_t CGpuRecordLog::Count(GpuCall call) const {
    size_t n = 0;
    for (const GpuRecord& r : records)
        n += r.call == call;
    return n;
}

// Searches from the newest record back. The pointer goes into the record vector, so a later logged
// call or a Clear can leave it dangling; copy what must outlast the next call.
const GpuRecord* CGpuRecordLog::Last(GpuCall call) const {
    for (size_t i = records.size(); i-- > 0;)
        if (records[i].call == call)
            return &records[i];
    return nullptr;
}

// Keeps call order. The pointers have the same short life as the one from Last.
std::vector<const GpuRecord*> CGpuRecordLog::All(GpuCall call) const {
    std::vector<const GpuRecord*> found;
    for (const GpuRecord& r : records)
        if (r.call == call)
            found.push_back(&r);
    return found;
}

GpuRecordingConfig& GpuRecording_Config() { return State().config; }
size_t GpuRecording_DroppedRecords() { return State().dropped; }

// The counts of live objects and default-pool resources are left alone: objects that outlive a
// reset still subtract themselves when they die, and zeroed counts would then wrap below zero.
void GpuRecording_Reset() {
    State().log.Clear();
    State().config = GpuRecordingConfig();
    State().dropped = 0;
    State().failures = {};
}

// Uses up one pending failure for each call. With times at 2, the next two calls of this kind get
// the scripted result and the third gets GPU_OK. Callers ask before they check their arguments, so
// a call that is invalid anyway also uses one up.
GpuResult GpuRec_TakeFailure(GpuCall call) {
    GpuRecordingFailure& f = State().failures[call];
    if (f.times == 0)
        return GPU_OK;
    f.times--;
    return f.result;
}

GpuResult GpuRec_Log(GpuCall call, GpuResult result, std::initializer_list<uint32_t> args, const void* object0,
                     const void* object1, const void* data, size_t dataSize) {
    // A full log changes nothing for the caller: the call has done its work and its result still
    // goes back. A limit of 0 keeps no records and counts them all as dropped.
    if (State().log.records.size() >= State().config.logLimit) {
        State().dropped++;
        return result;
    }
    GpuRecord& r = State().log.records.emplace_back();
    r.call = call;
    r.result = result;
    r.args.assign(args.begin(), args.end());
    r.objects[0] = object0;
    r.objects[1] = object1;
    // The bytes are copied, so the caller may reuse its memory at once. The object pointers are
    // stored as bare addresses without a reference, good for comparing but not for use after the
    // object is gone.
    if (data && dataSize) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        r.data.assign(bytes, bytes + dataSize);
    }
    return result;
}

uint32_t GpuRec_FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

uint32_t GpuRec_DefaultPoolLive() { return State().defaultPoolLive; }
// The sum is made in signed arithmetic so that a delta of -1 takes one away: 3 becomes 2.
void GpuRec_DefaultPoolAdd(int32_t delta) { State().defaultPoolLive = uint32_t(int32_t(State().defaultPoolLive) + delta); }

void GpuRec_ObjectMade() { State().live++; }
void GpuRec_ObjectGone() { State().live--; }

// ---------------------------------------------------------------------------
// Pixels.

bool GpuRec_PackPixel(GpuFormat format, uint32_t argb, uint8_t* pixel) {
    uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    switch (format) {
    case GPU_FMT_A8R8G8B8:
    case GPU_FMT_X8R8G8B8:
        Store32(pixel, argb);
        return true;
    case GPU_FMT_A8B8G8R8:
    case GPU_FMT_X8B8G8R8:
        Store32(pixel, SwapRedBlue(argb));
        return true;
    case GPU_FMT_R8G8B8:
        pixel[0] = uint8_t(b);
        pixel[1] = uint8_t(g);
        pixel[2] = uint8_t(r);
        return true;
    case GPU_FMT_R5G6B5:
        Store16(pixel, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        return true;
    case GPU_FMT_X1R5G5B5:
    case GPU_FMT_A1R5G5B5:
        // One bit of alpha: 128 and above sets it, 127 and below clears it.
        Store16(pixel, ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        return true;
    case GPU_FMT_A4R4G4B4:
    case GPU_FMT_X4R4G4B4:
        Store16(pixel, ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
        return true;
    case GPU_FMT_A8:
        pixel[0] = uint8_t(a);
        return true;
    case GPU_FMT_L8:
        // Luminance formats take the red channel alone, with no weighting of green and blue, so a
        // grey survives the round trip but a colour does not.
        pixel[0] = uint8_t(r);
        return true;
    case GPU_FMT_A8L8:
        Store16(pixel, (a << 8) | r);
        return true;
    case GPU_FMT_R32F: {
        float v = float(r) / 255.0f;
        std::memcpy(pixel, &v, 4);
        return true;
    }
    default:
        return false;
    }
}

// The way back from GpuRec_PackPixel. Formats without alpha report it as 255, whatever the unused
// bits hold; an unhandled format gives 0, which looks the same as transparent black.
uint32_t GpuRec_UnpackPixel(GpuFormat format, const uint8_t* pixel) {
    switch (format) {
    case GPU_FMT_A8R8G8B8:
        return Load32(pixel);
    case GPU_FMT_X8R8G8B8:
        return Load32(pixel) | 0xFF000000u;
    case GPU_FMT_A8B8G8R8:
        return SwapRedBlue(Load32(pixel));
    case GPU_FMT_X8B8G8R8:
        return SwapRedBlue(Load32(pixel)) | 0xFF000000u;
    case GPU_FMT_R8G8B8:
        return 0xFF000000u | (uint32_t(pixel[2]) << 16) | (uint32_t(pixel[1]) << 8) | pixel[0];
    case GPU_FMT_R5G6B5: {
        uint32_t v = Load16(pixel);
        return 0xFF000000u | (uint32_t(Expand5(v >> 11)) << 16) | (uint32_t(Expand6((v >> 5) & 63)) << 8) |
               Expand5(v & 31);
    }
    case GPU_FMT_X1R5G5B5:
    case GPU_FMT_A1R5G5B5: {
        uint32_t v = Load16(pixel);
        uint32_t a = (format == GPU_FMT_X1R5G5B5 || (v & 0x8000)) ? 0xFFu : 0u;
        return (a << 24) | (uint32_t(Expand5((v >> 10) & 31)) << 16) | (uint32_t(Expand5((v >> 5) & 31)) << 8) |
               Expand5(v & 31);
    }
    case GPU_FMT_A4R4G4B4:
    case GPU_FMT_X4R4G4B4: {
        uint32_t v = Load16(pixel);
        uint32_t a = format == GPU_FMT_X4R4G4B4 ? 0xFFu : ((v >> 12) & 15) * 17;
        // Multiplying by 17 repeats the four bits in both halves of the byte: 15 gives 255 and 8
        // gives 136.
        return (a << 24) | ((((v >> 8) & 15) * 17) << 16) | ((((v >> 4) & 15) * 17) << 8) | ((v & 15) * 17);
    }
    case GPU_FMT_A8:
        return uint32_t(pixel[0]) << 24;
    case GPU_FMT_L8:
        // The factor copies the one byte into red, green and blue: 0x7F becomes 0x7F7F7F.
        return 0xFF000000u | pixel[0] * 0x010101u;
    case GPU_FMT_A8L8: {
        uint32_t v = Load16(pixel);
        return ((v >> 8) << 24) | (v & 0xFF) * 0x010101u;
    }
    case GPU_FMT_R32F: {
        float v;
        std::memcpy(&v, pixel, 4);
        // A float pixel can hold values outside 0 to 1, which would not fit the byte and would
        // spill into the alpha bits.
        float clamped = std::clamp(v, 0.0f, 1.0f);
        return 0xFF000000u | (uint32_t(std::lround(clamped * 255.0f)) << 16);
    }
    default:
        return 0;
    }
}

void GpuRec_PackDepth(GpuFormat format, float z, uint32_t stencil, uint8_t* pixel) {
    // Double precision matters for the wide formats: a float has 24 significant bits and cannot
    // hold 4294967295 exactly.
    double d = std::clamp(double(z), 0.0, 1.0);
    switch (format) {
    case GPU_FMT_D16:
    case GPU_FMT_D16_LOCKABLE:
        Store16(pixel, uint32_t(std::lround(d * 65535.0)));
        break;
    case GPU_FMT_D15S1:
        Store16(pixel, (uint32_t(std::lround(d * 32767.0)) << 1) | (stencil & 1));
        break;
    case GPU_FMT_D24S8:
    case GPU_FMT_D24X8:
    case GPU_FMT_D24X4S4:
    case GPU_FMT_D24FS8:
        // Depth sits in the upper 24 bits and stencil in the low byte. A z of 0.5 rounds to
        // 0x800000, so with stencil 7 the word is 0x80000007.
        Store32(pixel, (uint32_t(std::lround(d * 16777215.0)) << 8) | (stencil & 0xFF));
        break;
    case GPU_FMT_D32:
        // llround is needed here because long may have 32 bits, too few for the largest value.
        Store32(pixel, uint32_t(std::llround(d * 4294967295.0)));
        break;
    case GPU_FMT_D32F_LOCKABLE: {
        float f = float(d);
        std::memcpy(pixel, &f, 4);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Surfaces.

CGpuRecSurface::CGpuRecSurface(const GpuSurfaceDesc& desc, bool lockable, CGpuRecTexture* container)
    : m_desc(desc), m_lockable(lockable), m_container(container) {
    m_pitch = PitchFor(desc.format, desc.width);
    // Sized from the padded pitch and the format's own row count, and zeroed, so a new surface has
    // known contents.
    m_bits.assign(size_t(m_pitch) * Gpu_FormatRows(desc.format, desc.height), 0);
    // A texture level is not counted as an object of its own, since its texture already is. The
    // destructor makes the same test to keep the count even.
    if (!m_container)
        GpuRec_ObjectMade();
}

CGpuRecSurface::~CGpuRecSurface() {
    if (m_counted)
        GpuRec_DefaultPoolAdd(-1);
    if (!m_container)
        GpuRec_ObjectGone();
}

void CGpuRecSurface::CountAsDefaultPool() {
    // The flag keeps a second call from counting twice and tells the destructor whether there is
    // anything to take back. Surfaces that never get this call, such as texture levels, stay out
    // of the count.
    if (!m_counted && m_desc.pool == GPU_POOL_DEFAULT) {
        m_counted = true;
        GpuRec_DefaultPoolAdd(1);
    }
}

uint32_t CGpuRecSurface::AddRef() {
    if (m_container)
        return m_container->AddRef();
    return ++m_refs;
}

uint32_t CGpuRecSurface::Release() {
    // This may delete the texture and with it this very level, so nothing may touch the members
    // after the call.
    if (m_container)
        return m_container->Release();
    uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

GpuResult CGpuRecSurface::GetDesc(GpuSurfaceDesc* desc) {
    if (!desc)
        return GPU_E_INVALIDCALL;
    *desc = m_desc;
    return GPU_OK;
}

bool CGpuRecSurface::RectInside(const GpuRect& r) const {
    // The signs are checked before the casts: a negative edge would otherwise turn into a huge
    // unsigned number. As left and top are not negative and the rectangle is not empty, right and
    // bottom are positive.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= m_desc.width &&
           uint32_t(r.bottom) <= m_desc.height;
}

uint8_t* CGpuRecSurface::Pixel(uint32_t x, uint32_t y) {
    // Compressed formats are addressed by 4x4 blocks, so one row in memory covers four pixel rows.
    // In DXT1, pixel (8, 4) lies 16 bytes into row 1.
    if (Gpu_FormatIsCompressed(m_desc.format))
        return Row(y / 4) + (x / 4) * (m_desc.format == GPU_FMT_DXT1 ? 8 : 16);
    return Row(y) + size_t(x) * BytesPerPixel();
}

GpuResult CGpuRecSurface::LockLevel(GpuLockedRect* locked, const GpuRect* rect) {
    // One lock at a time for each surface: a second one fails until the unlock. On failure the
    // output is left as it was, and the public LockRect calls clear it.
    if (!locked || !m_lockable || m_locked || m_desc.multiSampleType != GPU_MULTISAMPLE_NONE)
        return GPU_E_INVALIDCALL;
    GpuRect r = rect ? *rect : Whole();
    if (!RectInside(r))
        return GPU_E_INVALIDCALL;
    // Block-compressed data can only be locked in whole blocks.
    if (Gpu_FormatIsCompressed(m_desc.format) && ((r.left & 3) || (r.top & 3)))
        return GPU_E_INVALIDCALL;
    m_locked = true;
    locked->pitch = int32_t(m_pitch);
    // The pointer is to the rectangle's corner, not the surface's start: with 4-byte pixels, left
    // 2 and top 3 give 3 * pitch + 8.
    locked->bits = Pixel(uint32_t(r.left), uint32_t(r.top));
    return GPU_OK;
}

GpuResult CGpuRecSurface::UnlockLevel() {
    if (!m_locked)
        return GPU_E_INVALIDCALL;
    m_locked = false;
    return GPU_OK;
}

GpuResult CGpuRecSurface::LockRect(GpuLockedRect* locked, const GpuRect* rect, uint32_t flags) {
    // An injected failure skips the real lock, so the surface stays unlocked and the caller owes
    // no unlock.
    GpuResult result = GpuRec_TakeFailure(GPU_CALL_SURFACE_LOCK_RECT);
    if (result == GPU_OK)
        result = LockLevel(locked, rect);
    if (result != GPU_OK && locked) {
        locked->bits = nullptr;
        locked->pitch = 0;
    }
    if (result == GPU_OK && m_container && !(flags & (GPU_LOCK_READONLY | GPU_LOCK_NO_DIRTY_UPDATE)))
        m_container->SetDirty(true);
    return GpuRec_Log(GPU_CALL_SURFACE_LOCK_RECT, result, {flags}, this, nullptr, rect, rect ? sizeof(GpuRect) : 0);
}

GpuResult CGpuRecSurface::UnlockRect() {
    // An injected failure here leaves the lock held, so a further UnlockRect is needed before the
    // surface can be locked again.
    GpuResult result = GpuRec_TakeFailure(GPU_CALL_SURFACE_UNLOCK_RECT);
    if (result == GPU_OK)
        result = UnlockLevel();
    return GpuRec_Log(GPU_CALL_SURFACE_UNLOCK_RECT, result, {}, this);
}

void CGpuRecSurface::FillColour(const GpuRect& r, uint32_t argb) {
    uint8_t pixel[16] = {};
    // Depth and compressed formats cannot be packed as a colour, and the fill then leaves the
    // memory unchanged.
    if (!GpuRec_PackPixel(m_desc.format, argb, pixel))
        return;
    uint32_t bpp = BytesPerPixel();
    for (int32_t y = r.top; y < r.bottom; y++)
        for (int32_t x = r.left; x < r.right; x++)
            std::memcpy(Pixel(uint32_t(x), uint32_t(y)), pixel, bpp);
}

void CGpuRecSurface::FillDepth(const GpuRect& r, float z, uint32_t stencil, bool depth, bool stencilToo) {
    uint32_t bpp = BytesPerPixel();
    // The scratch pixel and the words below hold 4 bytes, and a format with less than one byte per
    // pixel has no single pixel to write.
    if (bpp == 0 || bpp > 4)
        return;
    uint8_t fresh[4] = {};
    GpuRec_PackDepth(m_desc.format, z, stencil, fresh);
    uint32_t freshWord = 0;
    std::memcpy(&freshWord, fresh, bpp);
    // Which bits hold the stencil; the other half of a clear keeps its bits.
    uint32_t stencilMask = 0;
    if (m_desc.format == GPU_FMT_D24S8 || m_desc.format == GPU_FMT_D24FS8)
        stencilMask = 0xFF;
    else if (m_desc.format == GPU_FMT_D24X4S4)
        stencilMask = 0x0F;
    else if (m_desc.format == GPU_FMT_D15S1)
        stencilMask = 0x1;
    // Selects the bits to replace. A depth-only clear of D24S8 takes 0xFFFFFF00, so an old
    // 0x12345607 with z 0.5 becomes 0x80000007 and keeps its stencil. A format with no stencil
    // bits has a mask of 0, so a stencil-only clear changes nothing.
    uint32_t take = (depth ? ~stencilMask : 0u) | (stencilToo ? stencilMask : 0u);
    for (int32_t y = r.top; y < r.bottom; y++)
        for (int32_t x = r.left; x < r.right; x++) {
            uint8_t* p = Pixel(uint32_t(x), uint32_t(y));
            uint32_t old = 0;
            std::memcpy(&old, p, bpp);
            uint32_t word = (old & ~take) | (freshWord & take);
            std::memcpy(p, &word, bpp);
        }
}

// Null comes back both for a null pointer and for an object of another class.
CGpuRecSurface* GpuRec_Surface(IGpuSurface* surface) { return dynamic_cast<CGpuRecSurface*>(surface); }
CGpuRecTexture* GpuRec_Texture(IGpuTexture* texture) { return dynamic_cast<CGpuRecTexture*>(texture); }

// ---------------------------------------------------------------------------
// Textures.

CGpuRecTexture::CGpuRecTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                               GpuPool pool) {
    // Only what the program can reach from the CPU is lockable: default-pool
    // textures are not, unless dynamic.
    bool lockable = pool != GPU_POOL_DEFAULT || (usage & GPU_USAGE_DYNAMIC);
    uint32_t w = width, h = height;
    // levels must be at least 1, because Desc, used by the destructor too, reads level 0. Sizes
    // halve and stop at 1: 8x2 is followed by 4x1, 2x1 and 1x1.
    for (uint32_t i = 0; i < levels; i++) {
        GpuSurfaceDesc desc = {format, GPU_RTYPE_SURFACE, usage, pool, GPU_MULTISAMPLE_NONE, 0, w, h};
        m_levels.push_back(std::make_unique<CGpuRecSurface>(desc, lockable, this));
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    // The texture counts once, however many levels it has.
    if (pool == GPU_POOL_DEFAULT)
        GpuRec_DefaultPoolAdd(1);
}

CGpuRecTexture::~CGpuRecTexture() {
    if (Desc().pool == GPU_POOL_DEFAULT)
        GpuRec_DefaultPoolAdd(-1);
}

GpuResult CGpuRecTexture::GetLevelDesc(uint32_t level, GpuSurfaceDesc* desc) {
    if (!desc || level >= m_levels.size())
        return GPU_E_INVALIDCALL;
    *desc = m_levels[level]->Desc();
    return GPU_OK;
}

GpuResult CGpuRecTexture::GetSurfaceLevel(uint32_t level, IGpuSurface** surface) {
    if (!surface)
        return GPU_E_INVALIDCALL;
    *surface = nullptr;
    if (level >= m_levels.size())
        return GPU_E_INVALIDCALL;
    *surface = m_levels[level].get();
    // The reference goes to the texture, and releasing the surface gives it back there, so the two
    // calls balance.
    AddRef();
    return GPU_OK;
}

GpuResult CGpuRecTexture::LockRect(uint32_t level, GpuLockedRect* locked, const GpuRect* rect, uint32_t flags) {
    GpuResult result = GpuRec_TakeFailure(GPU_CALL_TEXTURE_LOCK_RECT);
    if (result == GPU_OK)
        result = level < m_levels.size() ? m_levels[level]->LockLevel(locked, rect) : GPU_E_INVALIDCALL;
    if (result != GPU_OK && locked) {
        locked->bits = nullptr;
        locked->pitch = 0;
    }
    // The flag covers the whole texture: a writing lock of any level sets it, while a read-only
    // lock or one that asks for no dirty update leaves it as it was.
    if (result == GPU_OK && !(flags & (GPU_LOCK_READONLY | GPU_LOCK_NO_DIRTY_UPDATE)))
        m_dirty = true;
    return GpuRec_Log(GPU_CALL_TEXTURE_LOCK_RECT, result, {level, flags}, this, nullptr, rect,
                      rect ? sizeof(GpuRect) : 0);
}

GpuResult CGpuRecTexture::UnlockRect(uint32_t level) {
    GpuResult result = GpuRec_TakeFailure(GPU_CALL_TEXTURE_UNLOCK_RECT);
    if (result == GPU_OK)
        result = level < m_levels.size() ? m_levels[level]->UnlockLevel() : GPU_E_INVALIDCALL;
    return GpuRec_Log(GPU_CALL_TEXTURE_UNLOCK_RECT, result, {level}, this);
}

GpuResult CGpuRecTexture::AddDirtyRect(const GpuRect* rect) {
    GpuResult result = GpuRec_TakeFailure(GPU_CALL_TEXTURE_ADD_DIRTY_RECT);
    // The rectangle is measured against level 0, and null stands for the whole texture. No region
    // is kept: the rectangle survives in the log alone, and the texture just becomes dirty.
    if (result == GPU_OK && rect && !m_levels[0]->RectInside(*rect))
        result = GPU_E_INVALIDCALL;
    if (result == GPU_OK)
        m_dirty = true;
    return GpuRec_Log(GPU_CALL_TEXTURE_ADD_DIRTY_RECT, result, {}, this, nullptr, rect, rect ? sizeof(GpuRect) : 0);
}

void CGpuRecTexture::PreLoad() { GpuRec_Log(GPU_CALL_TEXTURE_PRELOAD, GPU_OK, {}, this); }

uint32_t CGpuRecTexture::SetPriority(uint32_t priority) {
    uint32_t old = m_priority;
    // Priorities only mean something for managed resources.
    if (Desc().pool == GPU_POOL_MANAGED)
        m_priority = priority;
    // The log holds the priority asked for, even when the pool made the call ignore it.
    GpuRec_Log(GPU_CALL_TEXTURE_SET_PRIORITY, GPU_OK, {priority}, this);
    return old;
}

// ---------------------------------------------------------------------------
// Vertex buffers and declarations.

CGpuRecVertexBuffer::CGpuRecVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool)
    : m_desc{GPU_FMT_UNKNOWN, GPU_RTYPE_VERTEXBUFFER, usage, pool, length, fvf}, m_bytes(length, 0) {
    if (pool == GPU_POOL_DEFAULT)
        GpuRec_DefaultPoolAdd(1);
}

CGpuRecVertexBuffer::~CGpuRecVertexBuffer() {
    if (m_desc.pool == GPU_POOL_DEFAULT)
        GpuRec_DefaultPoolAdd(-1);
}

GpuResult CGpuRecVertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    GpuResult result = GpuRec_TakeFailure(GPU_CALL_VERTEX_BUFFER_LOCK);
    // The offset is tested first so that the subtraction cannot wrap, and offset + size is avoided
    // because it could. With 100 bytes, offset 90 and size 20 fail since 20 is more than the 10
    // left.
    if (result == GPU_OK && (!data || offset > m_bytes.size() || size > m_bytes.size() - offset))
        result = GPU_E_INVALIDCALL;
    if (result == GPU_OK) {
        // What a discarded buffer held is gone: make a reader of old
        // contents see garbage rather than stale vertices.
        if ((flags & GPU_LOCK_DISCARD) && (m_desc.usage & GPU_USAGE_DYNAMIC))
            std::fill(m_bytes.begin(), m_bytes.end(), uint8_t(0xCD));
        // Locks nest here, unlike those of surfaces: the buffer counts as locked until there have
        // been as many unlocks as locks.
        m_lockCount++;
        *data = m_bytes.data() + offset;
    } else if (data) {
        *data = nullptr;
    }
    return GpuRec_Log(GPU_CALL_VERTEX_BUFFER_LOCK, result, {offset, size, flags}, this);
}

GpuResult CGpuRecVertexBuffer::Unlock() {
    GpuResult result = GpuRec_TakeFailure(GPU_CALL_VERTEX_BUFFER_UNLOCK);
    if (result == GPU_OK && m_lockCount == 0)
        result = GPU_E_INVALIDCALL;
    if (result == GPU_OK)
        m_lockCount--;
    return GpuRec_Log(GPU_CALL_VERTEX_BUFFER_UNLOCK, result, {}, this);
}

GpuResult CGpuRecVertexBuffer::GetDesc(GpuVertexBufferDesc* desc) {
    if (!desc)
        return GPU_E_INVALIDCALL;
    *desc = m_desc;
    return GPU_OK;
}

// Meant for two calls: with null elements it gives the count, then the caller passes an array of
// that size. If the array is too small the call fails, copies nothing and leaves count unchanged.
GpuResult CGpuRecDeclaration::GetDeclaration(GpuVertexElement* elements, uint32_t* count) {
    if (!count)
        return GPU_E_INVALIDCALL;
    uint32_t have = uint32_t(m_elements.size());
    if (elements) {
        if (*count < have)
            return GPU_E_INVALIDCALL;
        std::copy(m_elements.begin(), m_elements.end(), elements);
    }
    *count = have;
    return GPU_OK;
}
