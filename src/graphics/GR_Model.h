// 3D models: lists of drawing commands (primitive begin and end, the eight
// vertex forms, the six shapes) that scripts build, save, load and draw.
// The first draw with a texture replays the commands into a graphics
// recorder, which keeps all primitives as one triangle list, one line list
// and one point list in static device buffers; later draws with that
// texture draw those buffers directly.
#pragma once

#include "graphics/Graphics_Batch.h"

#include <cstdint>
#include <string>
#include <vector>

struct STexture;

enum : int32_t {
    GR_MODEL_BEGIN = 0,
    GR_MODEL_END = 1,
    GR_MODEL_VERTEX = 2,
    GR_MODEL_VERTEX_COLOUR = 3,
    GR_MODEL_VERTEX_TEXTURE = 4,
    GR_MODEL_VERTEX_TEXTURE_COLOUR = 5,
    GR_MODEL_VERTEX_NORMAL = 6,
    GR_MODEL_VERTEX_NORMAL_COLOUR = 7,
    GR_MODEL_VERTEX_NORMAL_TEXTURE = 8,
    GR_MODEL_VERTEX_NORMAL_TEXTURE_COLOUR = 9,
    GR_MODEL_BLOCK = 10,
    GR_MODEL_CYLINDER = 11,
    GR_MODEL_CONE = 12,
    GR_MODEL_ELLIPSOID = 13,
    GR_MODEL_WALL = 14,
    GR_MODEL_FLOOR = 15,
    GR_MODEL_KINDS = 16,
};

struct SModelRecord {
    int32_t kind;
    float values[10];
};

class CGraphicsRecorder {
public:
    struct SList {
        std::vector<SVertex3D> vertices;
        IGpuVertexBuffer* buffer = nullptr;
    };

    CGraphicsRecorder(uint32_t colour, int32_t textureArgument) : m_colour(colour), m_texture(textureArgument) {}
    ~CGraphicsRecorder() { ReleaseBuffers(); }
    CGraphicsRecorder(const CGraphicsRecorder&) = delete;
    CGraphicsRecorder& operator=(const CGraphicsRecorder&) = delete;

    // Strips and fans become lists (strips keep their winding).
    void AddPrimitive(int32_t kind, int32_t count, const SVertex3D* vertices);
    // Recolours the vertices that took the recorded drawing colour.
    void SetColour(uint32_t colour);
    void ReleaseBuffers();
    // Draws the lists moved by (x, y, z) in the model's own space.
    void Draw(float x, float y, float z);
    bool HasBuffers() const { return m_triangles.buffer || m_lines.buffer || m_points.buffer; }

    uint32_t Colour() const { return m_colour; }
    void SetRecordedColour(uint32_t colour) { m_colour = colour; }
    int32_t TextureArgument() const { return m_texture; }
    const SList& Triangles() const { return m_triangles; }
    const SList& Lines() const { return m_lines; }
    const SList& Points() const { return m_points; }

private:
    uint32_t m_colour;
    int32_t m_texture;
    SList m_triangles, m_lines, m_points;
};

class C3DModel {
public:
    C3DModel() = default;
    ~C3DModel() { Clear(); }
    C3DModel(const C3DModel&) = delete;
    C3DModel& operator=(const C3DModel&) = delete;

    void Clear();
    void AddRecord(int32_t kind, const float* values, int32_t count);
    // The model file's text (CR LF lines, numbers in the "C" form).
    std::string SaveText() const;
    // Clears, then reads the text; false when it is empty or its first line
    // is not "100". Never sized from the file's count: records come only
    // from lines that are there.
    bool LoadText(const char* data, size_t size);
    void Draw(float x, float y, float z, int32_t texture);

    const std::vector<SModelRecord>& Records() const { return m_records; }
    int32_t RecorderCount() const { return int32_t(m_recorders.size()); }
    void ReleaseBuffers() {
        for (CGraphicsRecorder* r : m_recorders) r->ReleaseBuffers();
    }
    bool HasBuffers() const {
        for (const CGraphicsRecorder* r : m_recorders)
            if (r->HasBuffers()) return true;
        return false;
    }

private:
    void Replay(int32_t texture, bool* tookColour);

    std::vector<SModelRecord> m_records;
    // Newest first.
    std::vector<CGraphicsRecorder*> m_recorders;
};

// The model table: ids are slots; a new model takes the first empty one.
// Every operation ignores an id that names no model.
int32_t GR_Model_Create();
void GR_Model_Destroy(int32_t id);
void GR_Model_Clear(int32_t id);
C3DModel* GR_Model_Get(int32_t id);
void GR_Model_Add(int32_t id, int32_t kind, const float* values, int32_t count);
// Full paths; false when the file cannot be written or read as a model.
bool GR_Model_Save(int32_t id, const char* path);
bool GR_Model_Load(int32_t id, const char* path);
void GR_Model_Draw(int32_t id, float x, float y, float z, int32_t texture);
// Releases every recorder's static buffers (a display reset); each is made
// again at its next draw.
void GR_Model_ReleaseBuffers();
// Frees every model (program end, tests).
void GR_Model_FreeAll();
