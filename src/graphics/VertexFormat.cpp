// The vertex-format table, the format under construction and the device
// declarations.
#include "graphics/VertexFormat.h"
#include "graphics/Graphics_State.h"

#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"

#include <cstddef>

namespace {

// Builds vertex layouts one element at a time, keeps the finished ones in a shared table and turns
// them into device declarations. Begin opens a single format, Add appends elements with their own
// mask bits, and End moves the format into the table, which then owns it. Lookups by tagged id
// serve the stride and the declaration, which is created on demand if End could not make it.
// Freeing the table invalidates every format pointer handed out before.
GR3DResources& State() { return Graphics_State.resources3D; }

GpuDeclType DeclType(int32_t type) {
    switch (type) {
    case GR_VTYPE_FLOAT1: return GPU_DECLTYPE_FLOAT1;
    case GR_VTYPE_FLOAT2: return GPU_DECLTYPE_FLOAT2;
    case GR_VTYPE_FLOAT3: return GPU_DECLTYPE_FLOAT3;
    case GR_VTYPE_FLOAT4: return GPU_DECLTYPE_FLOAT4;
    case GR_VTYPE_COLOUR: return GPU_DECLTYPE_D3DCOLOR;
    default: return GPU_DECLTYPE_UBYTE4;
    }
}

GpuDeclUsage DeclUsage(int32_t usage) {
    // Indexed by script usage minus one, so the order of the entries matters and their number must
    // match GR_VUSAGE_LAST; a usage outside 1..14 falls back to position.
    static const GpuDeclUsage kUsages[] = {
        GPU_DECLUSAGE_POSITION,    GPU_DECLUSAGE_COLOR,     GPU_DECLUSAGE_NORMAL,     GPU_DECLUSAGE_TEXCOORD,
        GPU_DECLUSAGE_BLENDWEIGHT, GPU_DECLUSAGE_BLENDWEIGHT, GPU_DECLUSAGE_TANGENT,  GPU_DECLUSAGE_TANGENT,
        GPU_DECLUSAGE_BINORMAL,    GPU_DECLUSAGE_TESSFACTOR, GPU_DECLUSAGE_POSITIONT, GPU_DECLUSAGE_FOG,
        GPU_DECLUSAGE_DEPTH,       GPU_DECLUSAGE_SAMPLE,
    };
    return usage >= 1 && usage <= GR_VUSAGE_LAST ? kUsages[usage - 1] : GPU_DECLUSAGE_POSITION;
}

}  // namespace

int32_t VertexFormat_Stride(uint32_t id) {
    const SVertexFormat* f = VertexFormat_Get(int32_t(id));
    return f ? f->stride : 0;
}

IGpuVertexDeclaration* VertexFormat_Declaration(uint32_t id) {
    SVertexFormat* f = VertexFormat_Get(int32_t(id));
    if (!f) return nullptr;
    // A display reset or a late device: made when first needed.
    if (!f->declaration) f->declaration = VertexFormat_MakeDeclaration(f);
    return f->declaration;
}

int32_t VertexFormat_TypeSize(int32_t type) {
    switch (type) {
    case GR_VTYPE_FLOAT1: return 4;
    case GR_VTYPE_FLOAT2: return 8;
    case GR_VTYPE_FLOAT3: return 12;
    case GR_VTYPE_FLOAT4: return 16;
    case GR_VTYPE_COLOUR:
    case GR_VTYPE_UBYTE4: return 4;
    default: return 0;
    }
}

void SVertexFormat::AddElement(int32_t type, int32_t usage, uint32_t bit) {
    int32_t offset = 0;
    // Elements are packed without padding, so the new offset is the sum of the earlier sizes: a
    // colour after a FLOAT3 lands at 12 and the stride becomes 16.
    for (const SVertexElement& e : elements) offset += VertexFormat_TypeSize(e.type);
    elements.push_back({offset, type, usage, bit});
    mask |= bit;
    stride = offset + VertexFormat_TypeSize(type);
}

void VertexFormat_Store(SVertexFormat* format) {
    // The id is the position the format is about to take, so it must be computed before the push;
    // the third format gets index 2, id 0x1000002.
    format->id = int32_t(State().formats.size()) | int32_t(GR_VERTEX_FORMAT_TAG);
    State().formats.push_back(format);
}

SVertexFormat* VertexFormat_Get(int32_t id) {
    if (id < int32_t(GR_VERTEX_FORMAT_TAG)) return nullptr;
    // Removing the tag leaves the table index: 0x1000002 gives 2. Ids below the tag, negative ones
    // included, were turned away above.
    const uint32_t index = uint32_t(id) & ~uint32_t(GR_VERTEX_FORMAT_TAG);
    return index < State().formats.size() ? State().formats[index] : nullptr;
}

std::vector<GpuVertexElement> VertexFormat_DeclarationElements(const SVertexFormat* format) {
    std::vector<GpuVertexElement> list;
    for (size_t i = 0; i < format->elements.size(); i++) {
        const SVertexElement& e = format->elements[i];
        uint8_t usageIndex = 0;
        // Repeated usages are numbered in the order they were added: the first texture coordinate
        // gets index 0, the second index 1.
        for (size_t j = 0; j < i; j++)
            if (format->elements[j].usage == e.usage) usageIndex++;
        list.push_back({0, uint16_t(e.offset), uint8_t(DeclType(e.type)), GPU_DECLMETHOD_DEFAULT,
                        uint8_t(DeclUsage(e.usage)), usageIndex});
    }
    list.push_back(GPU_DECL_END);
    return list;
}

IGpuVertexDeclaration* VertexFormat_MakeDeclaration(const SVertexFormat* format) {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device || !format) return nullptr;
    const std::vector<GpuVertexElement> list = VertexFormat_DeclarationElements(format);
    IGpuVertexDeclaration* declaration = nullptr;
    // The list is only needed during this call, and the caller receives the reference it must
    // later release.
    if (Gpu_Failed(device->CreateVertexDeclaration(list.data(), &declaration))) return nullptr;
    return declaration;
}

GRFormatBuildResult VertexFormat_Begin() {
    if (State().building) return GR_FORMAT_BUSY;
    State().building = new SVertexFormat();
    State().nextBit = 1;
    return GR_FORMAT_OK;
}

GRFormatBuildResult VertexFormat_Add(int32_t type, int32_t usage) {
    if (!State().building) return GR_FORMAT_NOT_STARTED;
    if (State().nextBit == 0) return GR_FORMAT_TOO_MANY;
    State().building->AddElement(type, usage, State().nextBit);
    // Each element gets its own bit, which the vertex builder uses to track what is written. After
    // the 32nd element the bit is shifted out to 0, and that zero makes the next Add report too
    // many.
    State().nextBit <<= 1;
    return GR_FORMAT_OK;
}

int32_t VertexFormat_End() {
    if (!State().building) return -1;
    SVertexFormat* f = State().building;
    State().building = nullptr;
    VertexFormat_Store(f);
    // Without a device this stays null and the format is still stored and usable by id;
    // VertexFormat_Declaration makes it later.
    f->declaration = VertexFormat_MakeDeclaration(f);
    return f->id;
}


void VertexFormat_FreeAll() {
    for (SVertexFormat* f : State().formats) {
        // The format holds a plain pointer with no destructor to release it, so the declaration
        // must go before the delete.
        if (f->declaration) f->declaration->Release();
        delete f;
    }
    State().formats.clear();
    // A format still under construction is not in the table, so the loop above has not freed it;
    // it has no declaration yet.
    delete State().building;
    State().building = nullptr;
    State().nextBit = 0;
}
