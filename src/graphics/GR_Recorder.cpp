// The graphics recorder: a model's primitives as three lists, kept in static
// device buffers made at the first draw and again after a recolouring.
#include "graphics/GR_Model.h"
#include "graphics/Graphics_State.h"

#include "graphics/GR_3D.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/Graphics_View.h"

#include <cstring>

namespace {

// Sorts incoming primitives into triangles, lines and points, then draws each group from its own
// device buffer. AddPrimitive only grows the vertex vectors in memory; Draw hands each vector to
// DrawList, which has MakeStaticBuffer copy it to the device when no buffer exists yet. The
// vectors are kept after that copy, so SetColour and ReleaseBuffers can drop the buffers and the
// next Draw rebuilds them. Recording has to be finished before the first Draw, because adding
// vertices does not refresh a buffer already made.
void Append(std::vector<SVertex3D>* list, const SVertex3D& a, const SVertex3D& b, const SVertex3D& c) {
    list->push_back(a);
    list->push_back(b);
    list->push_back(c);
}

IGpuVertexBuffer* MakeStaticBuffer(const std::vector<SVertex3D>& vertices) {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device || vertices.empty()) return nullptr;
    const uint32_t bytes = uint32_t(vertices.size() * sizeof(SVertex3D));
    IGpuVertexBuffer* buffer = nullptr;
    if (Gpu_Failed(device->CreateVertexBuffer(bytes, GPU_USAGE_WRITEONLY, GR_FVF_3D, GPU_POOL_DEFAULT, &buffer)) ||
        !buffer)
        return nullptr;
    void* out = nullptr;
    if (Gpu_Failed(buffer->Lock(0, bytes, &out, 0)) || !out) {
        // Nothing else holds the buffer yet, so a failed lock must release it here; the null
        // result makes the next draw try again.
        buffer->Release();
        return nullptr;
    }
    std::memcpy(out, vertices.data(), bytes);
    buffer->Unlock();
    return buffer;
}

void DrawList(CGraphicsRecorder::SList* list, GpuPrimitiveType type, uint32_t primitives) {
    if (list->vertices.empty() || primitives == 0) return;
    if (!list->buffer) {
        // Recording is over by now, so spare capacity can go; the vertices themselves stay as the
        // source for later rebuilds.
        list->vertices.shrink_to_fit();
        list->buffer = MakeStaticBuffer(list->vertices);
    }
    IGpuDevice* device = Graphics_State.device.device;
    if (!list->buffer || !device) return;
    device->SetFVF(GR_FVF_3D);
    device->SetStreamSource(0, list->buffer, 0, sizeof(SVertex3D));
    device->DrawPrimitive(type, 0, primitives);
    Graphics_State.batch.drawCalls++;
}

}  // namespace

void CGraphicsRecorder::AddPrimitive(int32_t kind, int32_t count, const SVertex3D* p) {
    if (count < 1 || !p) return;
    switch (kind) {
    case GR_PRIM_LINELIST: m_lines.vertices.insert(m_lines.vertices.end(), p, p + count); break;
    case GR_PRIM_LINESTRIP:
        for (int32_t i = 0; i + 1 < count; i++) {
            m_lines.vertices.push_back(p[i]);
            m_lines.vertices.push_back(p[i + 1]);
        }
        break;
    case GR_PRIM_TRIANGLELIST: m_triangles.vertices.insert(m_triangles.vertices.end(), p, p + count); break;
    case GR_PRIM_TRIANGLESTRIP:
        // Odd triangles are written backwards to undo the strip's alternating winding: five
        // vertices give (0, 1, 2), (3, 2, 1) and (2, 3, 4). Fewer than three give none.
        for (int32_t i = 0; i + 2 < count; i++) {
            if (i % 2 == 0) Append(&m_triangles.vertices, p[i], p[i + 1], p[i + 2]);
            else Append(&m_triangles.vertices, p[i + 2], p[i + 1], p[i]);
        }
        break;
    case GR_PRIM_TRIANGLEFAN:
        for (int32_t i = 0; i + 2 < count; i++) Append(&m_triangles.vertices, p[0], p[i + 1], p[i + 2]);
        break;
    default: m_points.vertices.insert(m_points.vertices.end(), p, p + count); break;
    }
}

void CGraphicsRecorder::SetColour(uint32_t colour) {
    const uint32_t c = colour & ~1u;
    // Vertices are matched by value against the old m_colour, so m_colour may change only after
    // this loop. It then takes the same value as the vertices, lowest bit cleared, which lets the
    // next call find them again.
    for (SList* list : {&m_triangles, &m_lines, &m_points})
        for (SVertex3D& v : list->vertices)
            if (v.colour == m_colour) v.colour = c;
    ReleaseBuffers();
    m_colour = c;
}

void CGraphicsRecorder::ReleaseBuffers() {
    for (SList* list : {&m_triangles, &m_lines, &m_points}) {
        if (list->buffer) list->buffer->Release();
        list->buffer = nullptr;
    }
}

void CGraphicsRecorder::Draw(float x, float y, float z) {
    Graphics::Flush();
    Matrix44 world, moved, translation;
    Graphics::ReadMatrix(GR_MATRIX_WORLD, &world);
    Matrix44_Identity(&translation);
    translation.m[12] = x;
    translation.m[13] = y;
    translation.m[14] = z;
    // The translation is the first factor, so the shift happens before the world matrix: under a
    // world scale of 2, x = 5 moves the model by 10.
    Matrix44_Multiply(&moved, &translation, &world);
    Graphics::WriteMatrix(GR_MATRIX_WORLD, &moved);
    const bool repeat = GR_D3D_GetTextureRepeat();
    GR_D3D_SetTextureRepeat(true);
    // Settings changed above reach the device before the direct draws.
    Graphics::FlushBatch();
    const TPE* tpe = nullptr;
    STexture* texture = nullptr;
    // A live table index wins over a page handle of the same value; -1 leaves the texture null.
    if (GR_Texture_Exists(m_texture)) texture = GR_Texture_GetRecord(m_texture);
    else if (m_texture != -1 && (tpe = Graphics_State.hooks.pageOfHandle(m_texture)) != nullptr)
        texture = GR_Texture_GetRecord(tpe->tp);
    Graphics::BindTexture(Graphics_State.settings.baseTextureStage, texture);
    DrawList(&m_triangles, GPU_PT_TRIANGLELIST, uint32_t(m_triangles.vertices.size() / 3));
    DrawList(&m_lines, GPU_PT_LINELIST, uint32_t(m_lines.vertices.size() / 2));
    DrawList(&m_points, GPU_PT_POINTLIST, uint32_t(m_points.vertices.size()));
    GR_D3D_SetTextureRepeat(repeat);
    Graphics::WriteMatrix(GR_MATRIX_WORLD, &world);
}
