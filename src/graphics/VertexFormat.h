// Vertex formats that scripts describe element by element; each becomes a
// device vertex declaration. Ids are table positions tagged 0x1000000 so the
// batcher can tell them from fixed-function vertex codes.
#pragma once

#include "host/gpu/Gpu.h"

#include <cstdint>
#include <vector>

enum : int32_t {
    GR_VTYPE_FLOAT1 = 1,
    GR_VTYPE_FLOAT2 = 2,
    GR_VTYPE_FLOAT3 = 3,
    GR_VTYPE_FLOAT4 = 4,
    GR_VTYPE_COLOUR = 5,
    GR_VTYPE_UBYTE4 = 6,
};

enum : int32_t {
    GR_VUSAGE_POSITION = 1,
    GR_VUSAGE_COLOUR = 2,
    GR_VUSAGE_NORMAL = 3,
    GR_VUSAGE_TEXCOORD = 4,
    GR_VUSAGE_LAST = 14,
};

constexpr int32_t GR_VERTEX_FORMAT_MAX_ELEMENTS = 32;

struct SVertexElement {
    int32_t offset;
    int32_t type;
    int32_t usage;
    uint32_t bit;
};

struct SVertexFormat {
    int32_t id = 0;
    std::vector<SVertexElement> elements;
    IGpuVertexDeclaration* declaration = nullptr;
    uint32_t mask = 0;
    int32_t stride = 0;

    // Appends at the end of the vertex; unknown types take no bytes.
    void AddElement(int32_t type, int32_t usage, uint32_t bit);
};

// Bytes of an element type (0 outside 1..6).
int32_t VertexFormat_TypeSize(int32_t type);
// Appends a finished format to the table and gives it its id.
void VertexFormat_Store(SVertexFormat* format);
// Null unless the id is tagged and names a stored format.
SVertexFormat* VertexFormat_Get(int32_t id);
// The device declaration of a format (stream 0; usage index counts earlier
// elements of the same script usage). Null without a device.
IGpuVertexDeclaration* VertexFormat_MakeDeclaration(const SVertexFormat* format);
// The elements as the declaration lists them, the end entry included.
std::vector<GpuVertexElement> VertexFormat_DeclarationElements(const SVertexFormat* format);

// The format under construction (vertex_format_begin .. _end).
enum GRFormatBuildResult { GR_FORMAT_OK, GR_FORMAT_NOT_STARTED, GR_FORMAT_TOO_MANY, GR_FORMAT_BUSY };
GRFormatBuildResult VertexFormat_Begin();
GRFormatBuildResult VertexFormat_Add(int32_t type, int32_t usage);
// The new id, or -1 when none was started.
int32_t VertexFormat_End();

// The batcher's queries: a format's stride (0 when none) and its
// declaration, made when first needed (null when none).
int32_t VertexFormat_Stride(uint32_t id);
IGpuVertexDeclaration* VertexFormat_Declaration(uint32_t id);
// Frees every format (program end, tests).
void VertexFormat_FreeAll();
