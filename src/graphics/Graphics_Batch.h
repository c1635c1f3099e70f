// The vertex batcher. Drawing code reserves room for n vertices of one
// primitive type, texture and layout and writes them straight into a locked
// dynamic vertex buffer; consecutive list reservations that agree are drawn
// together by one DrawPrimitive when something forces a flush (another type,
// texture or layout, a strip or fan, a full buffer, a pending state change,
// a target or matrix change, the frame end). Pool buffers rest three frames
// before reuse so the CPU never writes where the GPU may still read. The
// same buffer record carries the frozen user vertex buffers.
#pragma once

#include "host/gpu/Gpu.h"

#include <cstdint>

struct STexture;

// Batch vertex layouts (32-bit floats, colours ARGB).
struct SVertexColoured {
    float x, y, z;
    uint32_t colour;
};
struct SVertexTextured {
    float x, y, z;
    uint32_t colour;
    float u, v;
    bool operator==(const SVertexTextured&) const = default;
};
struct SVertex3D {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
    bool operator==(const SVertex3D&) const = default;
};
static_assert(sizeof(SVertexColoured) == 16, "coloured vertices are 16 bytes");
static_assert(sizeof(SVertexTextured) == 24, "textured vertices are 24 bytes");
static_assert(sizeof(SVertex3D) == 36, "3D vertices are 36 bytes");

enum : uint32_t {
    GR_FVF_COLOURED = 0x42,   // XYZ | DIFFUSE
    GR_FVF_TEXTURED = 0x142,  // XYZ | DIFFUSE | TEX1
    GR_FVF_3D = 0x152,        // XYZ | NORMAL | DIFFUSE | TEX1
    // A format code with this bit is a user vertex-format id, not an FVF.
    GR_VERTEX_FORMAT_TAG = 0x1000000,
};

// Primitive types as the device numbers them; -1 while no batch is open.
enum : int32_t {
    GR_PRIM_NONE = -1,
    GR_PRIM_POINTLIST = 1,
    GR_PRIM_LINELIST = 2,
    GR_PRIM_LINESTRIP = 3,
    GR_PRIM_TRIANGLELIST = 4,
    GR_PRIM_TRIANGLESTRIP = 5,
    GR_PRIM_TRIANGLEFAN = 6,
    // The batcher's own: quads of four corners, drawn as the device's quad
    // list (each quad the triangles of corners 0, 1, 2 and 2, 3, 0).
    GR_PRIM_QUADLIST = 16,
};

enum : uint32_t {
    GR_VB_LOCKED = 1,
    GR_VB_DYNAMIC = 2,  // DYNAMIC usage in the system-memory pool
    GR_VB_USED = 4,     // used during the current frame
};

// One device vertex buffer: a pool buffer of the batcher or a frozen user
// buffer.
struct SVertexBuffer {
    SVertexBuffer* prev;
    SVertexBuffer* next;
    uint32_t flags;
    IGpuVertexBuffer* buffer;
    uint32_t format;  // FVF code or tagged vertex-format id
    int32_t stride;
    int32_t batchStart;  // vertex where the open batch began
    int32_t used;        // vertices written
    int32_t capacity;    // vertices
    uint8_t* lockPointer;  // start of the locked range; null when unlocked
    uint64_t lastFrame;

    // Releases the device buffer.
    void Release();
    void Unlock();
    // Replaces the contents from offset 0 (at most capacity x stride bytes)
    // while unlocked; false after its console line when locking or
    // unlocking fails.
    bool Update(const void* data, uint32_t length);
};

// The batcher's globals (the open batch's texture is Graphics_State.textures.batch, which
// freeing a texture clears).
struct GRBatchState {
    int32_t type;    // open primitive type, GR_PRIM_NONE when closed
    int32_t stride;  // open batch's vertex size (or tagged format id)
    SVertexBuffer* current;
    uint8_t* writePointer;  // start of the current buffer's locked range
    uint64_t frame;         // frame counter, starts at 10
    int32_t drawCalls;      // this frame's; read and reset by the profiler
    SVertexBuffer* head;    // the pool, oldest first
    SVertexBuffer* tail;
    int32_t textureSwitches;  // batches opened on another texture; reset with drawCalls
    bool operator==(const GRBatchState&) const = default;
};

namespace Graphics {
// Room for count vertices of the type, texture and vertex size (16, 24, 36
// or an FVF code / tagged format id); the caller fills all of them (or gives
// the tail back with ReturnVertices). Null when no room can be made.
void* ReserveVertices(int32_t type, STexture* texture, uint32_t size, int32_t count);
// ReserveVertices for one quad of four textured vertices, the sprite's
// case: while the open batch takes it, no more than a bounds test.
SVertexTextured* ReserveTexturedQuad(STexture* texture);
// The last reservation used n vertices fewer.
void ReturnVertices(int32_t n);
// Draws the open batch, then applies the pending states.
void FlushBatch();
// One DrawPrimitive of count vertices from the current pool buffer.
void DrawBatch(int32_t type, int32_t count);
// End-of-frame bookkeeping, after the screen copy.
void EndFrameBuffers();
// Draws a frozen user buffer at once.
void SubmitVertexBuffer(int32_t type, int32_t count, uint32_t format, STexture* texture, SVertexBuffer* buffer);
// A frozen user buffer of count vertices; options value 2 asks for a
// dynamic one. False (after the fatal report) when no buffer can be made.
bool CreateVertexBuffer(SVertexBuffer* record, uint32_t format, int32_t count, uint32_t options);
// Bytes per vertex of an FVF code, or the stride of a tagged format id.
int32_t GetVertexSize(uint32_t format);
// Primitives drawn from count vertices of a type (0 below one primitive).
int32_t PrimitiveCount(int32_t type, int32_t count);
SVertexBuffer* FindPoolBuffer(int32_t count, uint32_t format);
SVertexBuffer* NewPoolBuffer(uint32_t format, int32_t count);
// Back to the start state: no batch open, frame 10, no draw calls.
void ResetBatch();
// Releases every pool buffer (program end, tests).
void ShutdownBatch();
}  // namespace Graphics
