// Script vertex buffers: a growable byte array filled vertex by vertex in a
// vertex format, drawn through the batcher or frozen into a device buffer
// that is rebuilt from the kept bytes after a display reset.
#pragma once

#include "graphics/Graphics_Batch.h"
#include "graphics/VertexFormat.h"

#include <cstdint>

struct STexture;

class CVertexBuilder {
public:
    explicit CVertexBuilder(int32_t capacity);
    ~CVertexBuilder();
    CVertexBuilder(const CVertexBuilder&) = delete;
    CVertexBuilder& operator=(const CVertexBuilder&) = delete;

    // Starts over in the format (bytes kept, counts back to 0).
    void Begin(SVertexFormat* format);
    // False while a vertex is half written.
    bool End();
    // Grows the array at the start of a vertex.
    void Reserve();
    // Where the next element of that usage and type goes; null after the
    // fatal report when the format has no such unwritten element.
    uint8_t* ElementSlot(int32_t usage, int32_t type);
    uint8_t* ElementSlotByType(int32_t type);
    // Copies the used bytes into a new device buffer; false when the
    // builder has no finished contents or no buffer could be made.
    bool Freeze();
    void FreeDeviceBuffer();
    // Draws the finished contents (primitive types 1..5).
    void Submit(int32_t type, STexture* texture);

    bool Frozen() const { return m_frozen; }
    bool Writing() const { return m_writing != nullptr; }
    bool HalfWritten() const { return m_writtenMask != 0; }
    const SVertexFormat* FinishedFormat() const { return m_finished; }
    int32_t VertexCount() const { return m_vertexCount; }
    int32_t UsedBytes() const { return m_used; }
    int32_t Capacity() const { return m_capacity; }
    const uint8_t* Bytes() const { return m_bytes; }
    bool HasDeviceBuffer() const { return m_device != nullptr; }

private:
    uint8_t* Slot(int32_t usage, int32_t type, bool byType);

    uint8_t* m_bytes = nullptr;
    int32_t m_capacity = 0;
    int32_t m_used = 0;
    uint32_t m_writtenMask = 0;
    int32_t m_vertexCount = 0;
    bool m_frozen = false;
    SVertexFormat* m_writing = nullptr;
    SVertexFormat* m_finished = nullptr;
    SVertexBuffer* m_device = nullptr;
};

// The builder table: ids are slots; a new builder takes the first empty one.
int32_t VertexBuilder_Create(int32_t capacity);
CVertexBuilder* VertexBuilder_Get(int32_t id);
bool VertexBuilder_Delete(int32_t id);
// Display reset: every device buffer goes; frozen builders keep their bytes.
void VertexBuilder_FreeDeviceBuffers();
void VertexBuilder_FreeAll();
