// The vertex batcher over the device: reservations, the flush, the pool of
// dynamic vertex buffers with their three-frame rest, and the frozen user
// buffers that share the record. Depends on the state cache (a pending state
// breaks a batch) and the texture records (binding at the flush).
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_State.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/VertexFormat.h"
#include "script/Code_Error.h"
#include "script/Code_Exit.h"

#include <algorithm>
#include <cstdint>


namespace {

// Gathers the vertices of consecutive draws in one locked buffer and sends them to the device as a
// single draw. ReserveVertices returns room to write into, extending the open batch when it
// matches and otherwise flushing, picking a pool buffer and locking it. FlushBatch draws the batch
// before applying pending state, so queued vertices are drawn under the state they were reserved
// with. EndFrameBuffers recycles the pool and closes an open batch without drawing it, so the last
// flush of a frame has to come first.
constexpr int32_t kMinPoolVertices = 16384;
// Frames a pool buffer rests after the frame it was used in.
constexpr uint64_t kRestFrames = 3;

// Stands for "no batch texture" once a batch closes: it matches no real
// texture, while null is the untextured batch.
// The open batch's texture while none is open: no texture is this one, so
// the next batch starts on any texture. Only its address is used.
const STexture kClosedTexture = {};

// The primitives of a list stand alone, so runs from separate draws can follow each other in one
// batch. A strip or fan would connect to the vertices before it.
bool IsList(int32_t type) {
    return type == GR_PRIM_POINTLIST || type == GR_PRIM_LINELIST || type == GR_PRIM_TRIANGLELIST ||
           type == GR_PRIM_QUADLIST;
}

// The vertex size stands in for the format of the three common layouts. Any other value is taken
// to be a format already.
uint32_t FormatOfSize(uint32_t size) {
    switch (size) {
    case 16: return GR_FVF_COLOURED;
    case 24: return GR_FVF_TEXTURED;
    case 36: return GR_FVF_3D;
    default: return size;
    }
}

// Leaves the current buffer and its used count alone; the type of GR_PRIM_NONE alone tells the
// other functions that no batch is open.
void CloseBatch() {
    Graphics_State.batch.type = GR_PRIM_NONE;
    Graphics_State.textures.batch = const_cast<STexture*>(&kClosedTexture);
    Graphics_State.batch.stride = 0;
}

void FatalNoBuffer() {
    Code_Error_Report("Fatel Error: Can not create vertex buffer", true);
    Code_Exit(-1);
}

// The buffer in the device: dynamic in system memory first, then
// write-only in the default pool. False when both fail.
bool CreateDeviceBuffer(SVertexBuffer* b, bool dynamic) {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device) return false;
    const uint32_t length = uint32_t(b->capacity) * uint32_t(b->stride);
    // A tagged format is not a device FVF code, so the buffer is created with 0 and its layout
    // comes from the vertex declaration set in Bind.
    const uint32_t fvf = (b->format & GR_VERTEX_FORMAT_TAG) ? 0 : b->format;
    b->buffer = nullptr;
    if (dynamic && Gpu_Succeeded(device->CreateVertexBuffer(length, GPU_USAGE_DYNAMIC, fvf, GPU_POOL_SYSTEMMEM,
                                                            &b->buffer)) &&
        b->buffer) {
        // Set only when the dynamic creation worked. LockPoolBuffer discards old contents only for
        // buffers with this flag, so a fallback buffer is locked plainly.
        b->flags |= GR_VB_DYNAMIC;
        return true;
    }
    // A static buffer is asked for twice, as the dynamic one falls back once.
    for (int attempt = dynamic ? 1 : 0; attempt < 2; attempt++) {
        b->buffer = nullptr;
        if (Gpu_Succeeded(device->CreateVertexBuffer(length, GPU_USAGE_WRITEONLY, fvf, GPU_POOL_DEFAULT,
                                                     &b->buffer)) &&
            b->buffer)
            return true;
    }
    b->buffer = nullptr;
    return false;
}

// Counts so large that the buffer's byte length would not fit are refused.
bool FitsLength(int32_t count, int32_t stride) {
    // Takes the larger count because NewPoolBuffer rounds small requests up to kMinPoolVertices.
    // The product is formed in 64 bits; at a stride of 24 the limit is 89478485 vertices.
    return count >= 0 && stride > 0 && int64_t(std::max(count, kMinPoolVertices)) * stride <= INT32_MAX;
}

// Locks from the first unused vertex to the end. The first lock in a frame
// discards a dynamic buffer's old contents.
bool LockPoolBuffer(SVertexBuffer* b) {
    if (b->flags & GR_VB_LOCKED) return true;
    // The new batch begins behind the vertices of earlier batches in this frame, which stay in
    // place.
    b->batchStart = b->used;
    uint32_t lockFlags = 0;
    // Later locks in the same frame must not discard, or the batches already drawn from this
    // buffer would lose their vertices.
    if (!(b->flags & GR_VB_USED)) {
        b->flags |= GR_VB_USED;
        if (b->flags & GR_VB_DYNAMIC) lockFlags = GPU_LOCK_DISCARD;
    }
    void* data = nullptr;
    const uint32_t offset = uint32_t(b->used) * uint32_t(b->stride);
    // Locks all the remaining room, so that further reservations can be appended without another
    // lock.
    const uint32_t size = uint32_t(b->capacity - b->used) * uint32_t(b->stride);
    if (!b->buffer || Gpu_Failed(b->buffer->Lock(offset, size, &data, lockFlags)) || !data) return false;
    b->flags |= GR_VB_LOCKED;
    b->lockPointer = static_cast<uint8_t*>(data);
    return true;
}

void Bind(uint32_t format, IGpuDevice* device) {
    if (format & GR_VERTEX_FORMAT_TAG) {
        device->SetFVF(0);
        device->SetVertexDeclaration(VertexFormat_Declaration(format));
    } else {
        device->SetFVF(format);
    }
}

}  // namespace

// ---- buffer records -------------------------------------------------------------------

void SVertexBuffer::Release() {
    // Drops the device buffer but keeps the record, whose memory belongs to whoever allocated it.
    if (buffer) buffer->Release();
    buffer = nullptr;
    flags &= ~GR_VB_LOCKED;
    lockPointer = nullptr;
}

void SVertexBuffer::Unlock() {
    // Does nothing when not locked, so DrawBatch, FlushBatch and EndFrameBuffers may each call it
    // on the same buffer.
    if (!(flags & GR_VB_LOCKED)) return;
    if (buffer) buffer->Unlock();
    flags &= ~GR_VB_LOCKED;
    lockPointer = nullptr;
}

bool SVertexBuffer::Update(const void* data, uint32_t length) {
    if ((flags & GR_VB_LOCKED) || !data || length == 0 || !buffer) return false;
    // Data beyond the buffer's capacity is left out rather than refused.
    const uint32_t bytes = std::min<uint64_t>(length, uint64_t(capacity) * uint64_t(stride));
    void* out = nullptr;
    if (Gpu_Failed(buffer->Lock(0, bytes, &out, GPU_LOCK_DISCARD)) || !out) {
        Code_Error_Report("Error: Could not update vertex buffer", false);
        return false;
    }
    std::copy_n(static_cast<const uint8_t*>(data), bytes, static_cast<uint8_t*>(out));
    if (Gpu_Failed(buffer->Unlock())) {
        Code_Error_Report("Error: Could not unlock vertex buffer", false);
        return false;
    }
    return true;
}

// ---- sizes ---------------------------------------------------------------------------

int32_t Graphics::GetVertexSize(uint32_t format) {
    if (format & GR_VERTEX_FORMAT_TAG) return VertexFormat_Stride(format);
    int32_t size = 0;
    const uint32_t position = format & GPU_FVF_POSITION_MASK;
    if (position == GPU_FVF_XYZRHW) size += 16;
    else if (position != 0) size += 12;
    if (format & GPU_FVF_NORMAL) size += 12;
    if (format & GPU_FVF_DIFFUSE) size += 4;
    // Each texture coordinate set counts as two floats. An untransformed position, a diffuse
    // colour and one set make 12 + 4 + 8 = 24 bytes.
    size += int32_t((format & GPU_FVF_TEXCOUNT_MASK) >> GPU_FVF_TEXCOUNT_SHIFT) * 8;
    return size;
}

// Incomplete primitives are dropped: 7 quad-list vertices give 7 / 4 * 2 = 2 triangles. Strips and
// fans with too few vertices give zero or less, so callers test for less than 1.
int32_t Graphics::PrimitiveCount(int32_t type, int32_t count) {
    switch (type) {
    case GR_PRIM_POINTLIST: return count;
    case GR_PRIM_LINELIST: return count / 2;
    case GR_PRIM_LINESTRIP: return count - 1;
    case GR_PRIM_TRIANGLELIST: return count / 3;
    case GR_PRIM_TRIANGLESTRIP:
    case GR_PRIM_TRIANGLEFAN: return count - 2;
    case GR_PRIM_QUADLIST: return count / 4 * 2;
    default: return 0;
    }
}

// ---- the pool --------------------------------------------------------------------------

SVertexBuffer* Graphics::NewPoolBuffer(uint32_t format, int32_t count) {
    // The fields not set below, such as used, flags, next and lastFrame, have to start out as
    // zero.
    auto* b = static_cast<SVertexBuffer*>(MEM_ALLOC(sizeof(SVertexBuffer), true));
    b->format = format;
    b->stride = GetVertexSize(format);
    b->capacity = std::max(count, kMinPoolVertices);
    if (!CreateDeviceBuffer(b, true)) {
        MEM_FREE(b);
        FatalNoBuffer();
        return nullptr;
    }
    b->prev = Graphics_State.batch.tail;
    if (Graphics_State.batch.tail) Graphics_State.batch.tail->next = b;
    else Graphics_State.batch.head = b;
    Graphics_State.batch.tail = b;
    return b;
}

SVertexBuffer* Graphics::FindPoolBuffer(int32_t count, uint32_t format) {
    // The frame is recorded only when it ends, so a buffer in use now still qualifies for more
    // batches while it has room. Once the frame has ended the rest applies: last used in frame 20,
    // it is free again from frame 24.
    for (SVertexBuffer* b = Graphics_State.batch.head; b; b = b->next)
        if (b->format == format && b->capacity - b->used >= count && b->lastFrame + kRestFrames < Graphics_State.batch.frame)
            return b;
    return NewPoolBuffer(format, count);
}

// ---- reserving and drawing ------------------------------------------------------------------

void* Graphics::ReserveVertices(int32_t type, STexture* texture, uint32_t size, int32_t count) {
    SVertexBuffer* b = Graphics_State.batch.current;
    if (Graphics_State.batch.type != GR_PRIM_NONE && Graphics_State.batch.type == type && Graphics_State.textures.batch == texture &&
        uint32_t(Graphics_State.batch.stride) == size && IsList(type) && b && count >= 0 && b->used + count <= b->capacity &&
        Graphics_State.renderCache.renderDirty == 0 && Graphics_State.renderCache.samplerDirty == 0) {
        // The write pointer corresponds to batchStart, not to the start of the buffer. With
        // batchStart 100, used 104 and a stride of 24 the offset is 96 bytes.
        uint8_t* at = Graphics_State.batch.writePointer + size_t(b->used - b->batchStart) * size_t(b->stride);
        b->used += count;
        return at;
    }
    // Also applies any pending state, so the new batch starts with nothing outstanding.
    FlushBatch();
    const uint32_t format = FormatOfSize(size);
    const int32_t stride = GetVertexSize(format);
    if (!Graphics_State.device.device || !FitsLength(count, stride)) return nullptr;
    b = FindPoolBuffer(count, format);
    if (!b || !LockPoolBuffer(b)) {
        Graphics_State.batch.current = nullptr;
        return nullptr;
    }
    Graphics_State.batch.type = type;
    if (Graphics_State.textures.batch != texture) Graphics_State.batch.textureSwitches++;
    Graphics_State.textures.batch = texture;
    // Holds the size as passed in, because the next call compares its own size argument with it.
    // Addresses are worked out from the buffer's stride instead.
    Graphics_State.batch.stride = int32_t(size);
    Graphics_State.batch.current = b;
    Graphics_State.batch.writePointer = b->lockPointer;
    uint8_t* at = Graphics_State.batch.writePointer + size_t(b->used - b->batchStart) * size_t(b->stride);
    b->used += count;
    return at;
}

SVertexTextured* Graphics::ReserveTexturedQuad(STexture* texture) {
    SVertexBuffer* b = Graphics_State.batch.current;
    // The same conditions as in ReserveVertices, narrowed to four textured vertices in a quad
    // list. Whatever fails them goes the general way, which can flush and change buffers.
    if (Graphics_State.batch.type == GR_PRIM_QUADLIST && Graphics_State.textures.batch == texture &&
        Graphics_State.batch.stride == int32_t(sizeof(SVertexTextured)) && b && b->used + 4 <= b->capacity &&
        (Graphics_State.renderCache.renderDirty | Graphics_State.renderCache.samplerDirty) == 0) {
        uint8_t* at = Graphics_State.batch.writePointer + size_t(b->used - b->batchStart) * size_t(b->stride);
        b->used += 4;
        return reinterpret_cast<SVertexTextured*>(at);
    }
    return static_cast<SVertexTextured*>(
        ReserveVertices(GR_PRIM_QUADLIST, texture, sizeof(SVertexTextured), 4));
}

void Graphics::ReturnVertices(int32_t n) {
    SVertexBuffer* b = Graphics_State.batch.current;
    if (Graphics_State.batch.type == GR_PRIM_NONE || !b || n <= 0) return;
    // Gives back vertices from the end of the open batch, and no more than it holds, so earlier
    // batches in the buffer are never touched.
    b->used -= std::min(n, b->used - b->batchStart);
}

void Graphics::FlushBatch() {
    if (Graphics_State.batch.type != GR_PRIM_NONE) {
        Graphics::BindTexture(Graphics_State.settings.baseTextureStage, Graphics_State.textures.batch);
        SVertexBuffer* b = Graphics_State.batch.current;
        if (b) {
            DrawBatch(Graphics_State.batch.type, b->used - b->batchStart);
            // A batch too short to draw is dropped: left locked, its
            // vertices would start the next batch in this buffer.
            b->Unlock();
        }
        CloseBatch();
    }
    // Comes after the draw, since the pending changes are meant for what follows the batch. It
    // runs even when no batch was open.
    CRenderStateCache::Apply();
}

void Graphics::DrawBatch(int32_t type, int32_t count) {
    const int32_t primitives = PrimitiveCount(type, count);
    SVertexBuffer* b = Graphics_State.batch.current;
    IGpuDevice* device = Graphics_State.device.device;
    if (primitives < 1 || !b || !device) return;
    // The device must not draw from a buffer that is still locked.
    b->Unlock();
    Bind(b->format, device);
    // The stream starts at the batch's first vertex, so the draws below count from vertex 0.
    device->SetStreamSource(0, b->buffer, uint32_t(b->batchStart) * uint32_t(b->stride), uint32_t(b->stride));
    // This call takes a number of quads, not the triangle count in primitives.
    if (type == GR_PRIM_QUADLIST) device->DrawQuadList(0, uint32_t(count / 4));
    else device->DrawPrimitive(GpuPrimitiveType(type), 0, uint32_t(primitives));
    Graphics_State.batch.drawCalls++;
}

void Graphics::EndFrameBuffers() {
    for (SVertexBuffer* b = Graphics_State.batch.head; b; b = b->next) {
        b->Unlock();
        // Buffers untouched in this frame keep their older lastFrame, so their rest is not
        // extended.
        if (b->flags & GR_VB_USED) {
            b->used = 0;
            b->batchStart = 0;
            b->lastFrame = Graphics_State.batch.frame;
            b->flags &= ~GR_VB_USED;
        }
    }
    // Advanced only after the loop, so that lastFrame names the frame that has just ended.
    Graphics_State.batch.frame++;
    Graphics_State.batch.current = nullptr;
    Graphics_State.batch.writePointer = nullptr;
    CloseBatch();
}

// ---- frozen user buffers --------------------------------------------------------------------

void Graphics::SubmitVertexBuffer(int32_t type, int32_t count, uint32_t format, STexture* texture,
                                  SVertexBuffer* buffer) {
    if (!buffer || count < 1) return;
    // Queued vertices go out first, which keeps the drawing order.
    FlushBatch();
    IGpuDevice* device = Graphics_State.device.device;
    if (!device || !buffer->buffer) return;
    Graphics::BindTexture(Graphics_State.settings.baseTextureStage, texture);
    // The device never reads past the vertices the buffer holds.
    count = std::min(count, buffer->capacity - buffer->batchStart);
    const int32_t primitives = PrimitiveCount(type, count);
    if (primitives < 1) return;
    buffer->Unlock();
    Bind(format, device);
    device->SetStreamSource(0, buffer->buffer, uint32_t(buffer->batchStart) * uint32_t(buffer->stride),
                            uint32_t(buffer->stride));
    device->DrawPrimitive(GpuPrimitiveType(type), 0, uint32_t(primitives));
    Graphics_State.batch.drawCalls++;
}

bool Graphics::CreateVertexBuffer(SVertexBuffer* record, uint32_t format, int32_t count, uint32_t options) {
    if (!record) return false;
    record->format = format;
    record->stride = GetVertexSize(format);
    record->capacity = count;
    record->lastFrame = 0;
    record->flags = 0;
    record->used = 0;
    record->batchStart = 0;
    record->lockPointer = nullptr;
    record->buffer = nullptr;
    // The record is filled in before this test, so a refused one has a null buffer and
    // SubmitVertexBuffer passes over it.
    if (count < 1 || record->stride < 1 || int64_t(count) * record->stride > INT32_MAX) return false;
    if (!CreateDeviceBuffer(record, (options & 2u) != 0)) {
        FatalNoBuffer();
        return false;
    }
    return true;
}

// ---- life ---------------------------------------------------------------------------------

void Graphics::ResetBatch() {
    Graphics_State.batch.current = nullptr;
    Graphics_State.batch.writePointer = nullptr;
    // New buffers carry a lastFrame of 0, and 0 + 3 < 10 makes them count as rested from the first
    // frame.
    Graphics_State.batch.frame = 10;
    Graphics_State.batch.drawCalls = 0;
    Graphics_State.batch.textureSwitches = 0;
    CloseBatch();
}

void Graphics::ShutdownBatch() {
    SVertexBuffer* b = Graphics_State.batch.head;
    while (b) {
        // Read before the record is freed.
        SVertexBuffer* next = b->next;
        b->Release();
        MEM_FREE(b);
        b = next;
    }
    Graphics_State.batch.head = Graphics_State.batch.tail = nullptr;
    // Clears the current buffer and write pointer, which would otherwise point into freed records.
    Graphics::ResetBatch();
}
