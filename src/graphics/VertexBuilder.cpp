// The vertex builders and their table.
#include "graphics/VertexBuilder.h"
#include "graphics/Graphics_State.h"

#include "base/MemoryManager.h"
#include "graphics/Graphics_Device.h"
#include "script/Code_Error.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Collects script vertices in a growing byte array and draws them, either copied into the
// batcher's memory or from a device buffer made by freezing. Begin picks a format, each slot
// request claims one element of the current vertex, and End makes the format drawable once no
// vertex is half written. Submit works from the finished format, so nothing is drawn before a
// first successful End. Builders sit in a shared table and are reached by slot index.
constexpr int32_t kFirstTableSize = 32;
GR3DResources& State() { return Graphics_State.resources3D; }

}  // namespace

CVertexBuilder::CVertexBuilder(int32_t capacity) : m_capacity(std::max(capacity, 1)) {
    m_bytes = static_cast<uint8_t*>(MEM_ALLOC(size_t(m_capacity), true));
}

CVertexBuilder::~CVertexBuilder() {
    FreeDeviceBuffer();
    MEM_FREE(m_bytes);
}

void CVertexBuilder::Begin(SVertexFormat* format) {
    // The format is borrowed: the builder never deletes it, so it must stay alive while the
    // builder still uses it.
    m_writing = format;
    m_used = 0;
    m_vertexCount = 0;
    m_writtenMask = 0;
}

bool CVertexBuilder::End() {
    // A nonzero mask means the current vertex still lacks elements; the format stays open so they
    // can be supplied.
    if (m_writtenMask != 0) return false;
    m_finished = m_writing;
    m_writing = nullptr;
    return true;
}

void CVertexBuilder::Reserve() {
    if (!m_writing || m_writtenMask != 0) return;
    const int64_t stride = m_writing->stride;
    if (int64_t(m_capacity) >= int64_t(m_used) + stride) return;
    // Half as much again plus one stride makes a single step enough: capacity 32 with 24 bytes
    // used and stride 24 becomes 32 + 16 + 24 = 72.
    const int64_t grown = int64_t(m_capacity) + m_capacity / 2 + stride;
    if (grown > INT32_MAX) return;
    m_bytes = static_cast<uint8_t*>(MEM_REALLOC(m_bytes, size_t(grown)));
    m_capacity = int32_t(grown);
}

uint8_t* CVertexBuilder::Slot(int32_t usage, int32_t type, bool byType) {
    if (!m_writing) return nullptr;
    // The array must hold the whole vertex being written.
    if (int64_t(m_used) + m_writing->stride > m_capacity) Reserve();
    // Reserve leaves the array alone when the grown size would pass INT32_MAX, so the room is
    // tested again.
    if (int64_t(m_used) + m_writing->stride > m_capacity) return nullptr;
    bool skipped = false;
    for (const SVertexElement& e : m_writing->elements) {
        if (e.type != type || (!byType && e.usage != usage)) continue;
        // Matching elements are handed out in format order: one already taken is passed over and
        // the next match tried.
        if (m_writtenMask & e.bit) {
            skipped = true;
            continue;
        }
        m_writtenMask |= e.bit;
        uint8_t* slot = m_bytes + m_used + e.offset;
        // With element bits 1 and 2 the full mask is 3, so the second request completes the vertex
        // and moves m_used on by one stride. The slot was computed before that move and still
        // points into the completed vertex, whose bytes the caller has yet to write.
        if (m_writtenMask == m_writing->mask) {
            m_writtenMask = 0;
            m_vertexCount++;
            m_used += m_writing->stride;
        }
        return slot;
    }
    Code_Error_Report(skipped ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                              : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n",
                      true);
    return nullptr;
}

uint8_t* CVertexBuilder::ElementSlot(int32_t usage, int32_t type) { return Slot(usage, type, false); }
uint8_t* CVertexBuilder::ElementSlotByType(int32_t type) { return Slot(0, type, true); }

bool CVertexBuilder::Freeze() {
    if (!m_finished) return false;
    FreeDeviceBuffer();
    auto* record = static_cast<SVertexBuffer*>(MEM_ALLOC(sizeof(SVertexBuffer), true));
    // An empty buffer still freezes; it has nothing to draw.
    const int32_t count = std::max(m_vertexCount, 1);
    if (!Graphics::CreateVertexBuffer(record, uint32_t(m_finished->id), count, 0)) {
        MEM_FREE(record);
        // Marked frozen even on failure, so that Submit tries to make the buffer again at the next
        // draw.
        m_frozen = true;
        return false;
    }
    if (m_used > 0) record->Update(m_bytes, uint32_t(m_used));
    m_device = record;
    m_frozen = true;
    return true;
}

void CVertexBuilder::FreeDeviceBuffer() {
    if (!m_device) return;
    m_device->Release();
    MEM_FREE(m_device);
    m_device = nullptr;
}

void CVertexBuilder::Submit(int32_t type, STexture* texture) {
    if (!m_finished || m_vertexCount < 1) return;
    if (m_frozen) {
        if (!m_device) {
            // Freeze sets the flag again whether or not the buffer is made; on failure this draw
            // is skipped.
            m_frozen = false;
            Freeze();
        }
        if (m_device)
            Graphics::SubmitVertexBuffer(type, m_vertexCount, uint32_t(m_finished->id), texture, m_device);
        return;
    }
    void* at = Graphics::ReserveVertices(type, texture, uint32_t(m_finished->id), m_vertexCount);
    if (at) std::memcpy(at, m_bytes, size_t(m_vertexCount) * size_t(m_finished->stride));
}

// ---- the table ------------------------------------------------------------------------

int32_t VertexBuilder_Create(int32_t capacity) {
    for (size_t i = 0; i < State().builders.size(); i++)
        if (!State().builders[i]) {
            State().builders[i] = new CVertexBuilder(capacity);
            return int32_t(i);
        }
    const size_t first = State().builders.size();
    // The old size is the first new slot: a full table of 32 grows to 64 and the new builder gets
    // id 32.
    State().builders.resize(first == 0 ? kFirstTableSize : first * 2, nullptr);
    State().builders[first] = new CVertexBuilder(capacity);
    return int32_t(first);
}

CVertexBuilder* VertexBuilder_Get(int32_t id) {
    return id >= 0 && size_t(id) < State().builders.size() ? State().builders[size_t(id)] : nullptr;
}

bool VertexBuilder_Delete(int32_t id) {
    CVertexBuilder* b = VertexBuilder_Get(id);
    if (!b) return false;
    delete b;
    // The slot is emptied rather than erased, so other ids stay valid; a later create may reuse
    // this one.
    State().builders[size_t(id)] = nullptr;
    return true;
}

void VertexBuilder_FreeDeviceBuffers() {
    for (CVertexBuilder* b : State().builders)
        if (b) b->FreeDeviceBuffer();
}

void VertexBuilder_FreeAll() {
    for (CVertexBuilder* b : State().builders) delete b;
    State().builders.clear();
}
