// Device state to OpenGL. The render-state numbers and values are the
// device's; everything OpenGL needs is worked out here at draw time, so
// setting a state costs nothing until something is drawn.
#include "host/gpu/GpuGL_State.h"

#include "host/gpu/GpuShader.h"

#include <cstring>

#include "host/gpu/GpuGL_Api.h"
#include "host/gpu/GpuGL_Format.h"

namespace {

// Render states are stored as uint32_t, so float states travel as their bits: 1.0f is kept as
// 0x3F800000. memcpy does this without breaking the aliasing rules.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// The inverse of FloatBits, for reading a float state such as the fog start back out of its
// integer slot.
float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof(f));
    return f;
}

void ColourToFloats(const GpuColorValue& c, float out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// An unknown value, and the two "both" factors when they reach this function, give GL_ONE.
// BlendPair handles the "both" factors as a source before it comes here.
GLenum BlendFactor(uint32_t blend) {
    switch (blend) {
    case GPU_BLEND_ZERO: return GL_ZERO;
    case GPU_BLEND_ONE: return GL_ONE;
    case GPU_BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case GPU_BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case GPU_BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case GPU_BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case GPU_BLEND_DESTALPHA: return GL_DST_ALPHA;
    case GPU_BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case GPU_BLEND_DESTCOLOR: return GL_DST_COLOR;
    case GPU_BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case GPU_BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case GPU_BLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case GPU_BLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    case GPU_BLEND_SRCCOLOR2: return GL_SRC1_COLOR;
    case GPU_BLEND_INVSRCCOLOR2: return GL_ONE_MINUS_SRC1_COLOR;
    default: return GL_ONE;
    }
}

// The two "both" factors set source and destination together.
void BlendPair(uint32_t src, uint32_t dst, GLenum* s, GLenum* d) {
    if (src == GPU_BLEND_BOTHSRCALPHA) {
        *s = GL_SRC_ALPHA;
        *d = GL_ONE_MINUS_SRC_ALPHA;
    } else if (src == GPU_BLEND_BOTHINVSRCALPHA) {
        *s = GL_ONE_MINUS_SRC_ALPHA;
        *d = GL_SRC_ALPHA;
    } else {
        *s = BlendFactor(src);
        *d = BlendFactor(dst);
    }
}

// Anything not listed, GPU_BLENDOP_ADD included, adds.
GLenum BlendOp(uint32_t op) {
    switch (op) {
    case GPU_BLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case GPU_BLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case GPU_BLENDOP_MIN: return GL_MIN;
    case GPU_BLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// GPU_CMP_ALWAYS has no case of its own and is served by the default, so an unknown value lets
// everything pass.
GLenum CompareFunc(uint32_t func) {
    switch (func) {
    case GPU_CMP_NEVER: return GL_NEVER;
    case GPU_CMP_LESS: return GL_LESS;
    case GPU_CMP_EQUAL: return GL_EQUAL;
    case GPU_CMP_LESSEQUAL: return GL_LEQUAL;
    case GPU_CMP_GREATER: return GL_GREATER;
    case GPU_CMP_NOTEQUAL: return GL_NOTEQUAL;
    case GPU_CMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// The two kinds of increment are easily confused: GL_INCR stops at the largest value and so serves
// INCRSAT, while INCR goes round to 0 and needs GL_INCR_WRAP. The decrements pair up in the same
// way. GPU_STENCILOP_KEEP and unknown values keep the stencil.
GLenum StencilOp(uint32_t op) {
    switch (op) {
    case GPU_STENCILOP_ZERO: return GL_ZERO;
    case GPU_STENCILOP_REPLACE: return GL_REPLACE;
    case GPU_STENCILOP_INCRSAT: return GL_INCR;
    case GPU_STENCILOP_DECRSAT: return GL_DECR;
    case GPU_STENCILOP_INVERT: return GL_INVERT;
    case GPU_STENCILOP_INCR: return GL_INCR_WRAP;
    case GPU_STENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// Wrapping is the default, for GPU_TADDRESS_WRAP and for unknown values alike.
GLenum AddressMode(uint32_t mode) {
    switch (mode) {
    case GPU_TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case GPU_TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case GPU_TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case GPU_TADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// A second element for the same attribute replaces the first. size is either a component count or
// GL_BGRA, which GL accepts in its place for four bytes in blue, green, red, alpha order.
void SetAttrib(GpuGLLayout* layout, uint32_t which, int32_t size, GLenum type, bool normalized, uint32_t offset,
               uint32_t stream) {
    GpuGLAttrib& a = layout->attribs[which];
    a.enabled = true;
    a.size = size;
    a.type = type;
    a.normalized = normalized;
    a.offset = offset;
    a.stream = stream;
}

}  // namespace

// Resets the whole state and then sets the values a new device starts with. States not named below
// keep what GpuGLDeviceState itself gives them. Nothing is sent to GL here; the Apply functions do
// that later.
void GpuGLState_Defaults(GpuGLDeviceState* s, bool depthBuffer) {
    *s = GpuGLDeviceState();
    uint32_t* rs = s->renderStates;
    // Depth testing starts on only when the device has a depth buffer.
    rs[GPU_RS_ZENABLE] = depthBuffer ? GPU_ZB_TRUE : GPU_ZB_FALSE;
    rs[GPU_RS_FILLMODE] = GPU_FILL_SOLID;
    rs[GPU_RS_SHADEMODE] = GPU_SHADE_GOURAUD;
    rs[GPU_RS_ZWRITEENABLE] = 1;
    rs[GPU_RS_LASTPIXEL] = 1;
    rs[GPU_RS_SRCBLEND] = GPU_BLEND_ONE;
    rs[GPU_RS_DESTBLEND] = GPU_BLEND_ZERO;
    rs[GPU_RS_CULLMODE] = GPU_CULL_CCW;
    rs[GPU_RS_ZFUNC] = GPU_CMP_LESSEQUAL;
    rs[GPU_RS_ALPHAFUNC] = GPU_CMP_ALWAYS;
    // Float-valued states must be stored through FloatBits. A plain assignment of 1.0f would
    // convert it to the integer 1, which reads back as a tiny number close to zero.
    rs[GPU_RS_FOGSTART] = FloatBits(0.0f);
    rs[GPU_RS_FOGEND] = FloatBits(1.0f);
    rs[GPU_RS_FOGDENSITY] = FloatBits(1.0f);
    rs[GPU_RS_STENCILFAIL] = GPU_STENCILOP_KEEP;
    rs[GPU_RS_STENCILZFAIL] = GPU_STENCILOP_KEEP;
    rs[GPU_RS_STENCILPASS] = GPU_STENCILOP_KEEP;
    rs[GPU_RS_STENCILFUNC] = GPU_CMP_ALWAYS;
    rs[GPU_RS_STENCILMASK] = 0xFFFFFFFFu;
    rs[GPU_RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[GPU_RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[GPU_RS_CLIPPING] = 1;
    rs[GPU_RS_LIGHTING] = 1;
    rs[GPU_RS_COLORVERTEX] = 1;
    rs[GPU_RS_LOCALVIEWER] = 1;
    rs[GPU_RS_DIFFUSEMATERIALSOURCE] = GPU_MCS_COLOR1;
    rs[GPU_RS_SPECULARMATERIALSOURCE] = GPU_MCS_COLOR2;
    rs[GPU_RS_POINTSIZE] = FloatBits(1.0f);
    rs[GPU_RS_POINTSIZE_MIN] = FloatBits(1.0f);
    rs[GPU_RS_POINTSIZE_MAX] = FloatBits(64.0f);
    rs[GPU_RS_MULTISAMPLEANTIALIAS] = 1;
    rs[GPU_RS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    // One bit per channel, red in bit 0 to alpha in bit 3, so 0xF writes all four. Each of the
    // four render targets has its own state.
    rs[GPU_RS_COLORWRITEENABLE] = 0xF;
    rs[GPU_RS_COLORWRITEENABLE1] = 0xF;
    rs[GPU_RS_COLORWRITEENABLE2] = 0xF;
    rs[GPU_RS_COLORWRITEENABLE3] = 0xF;
    rs[GPU_RS_BLENDOP] = GPU_BLENDOP_ADD;
    rs[GPU_RS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[GPU_RS_SRCBLENDALPHA] = GPU_BLEND_ONE;
    rs[GPU_RS_DESTBLENDALPHA] = GPU_BLEND_ZERO;
    rs[GPU_RS_BLENDOPALPHA] = GPU_BLENDOP_ADD;
    for (uint32_t i = 0; i < GPU_MAX_SAMPLERS; ++i) {
        uint32_t* ss = s->samplerStates[i];
        ss[GPU_SAMP_ADDRESSU] = ss[GPU_SAMP_ADDRESSV] = ss[GPU_SAMP_ADDRESSW] = GPU_TADDRESS_WRAP;
        ss[GPU_SAMP_MAGFILTER] = ss[GPU_SAMP_MINFILTER] = GPU_TEXF_POINT;
        // No mip filter at the start: ApplySampler then reads only the base level, even from a
        // texture with several.
        ss[GPU_SAMP_MIPFILTER] = GPU_TEXF_NONE;
        ss[GPU_SAMP_MAXANISOTROPY] = 1;
    }
    for (uint32_t i = 0; i < kGpuGLStages; ++i) {
        uint32_t* ts = s->stageStates[i];
        // Stage 0 multiplies the texture with the incoming colour and takes its alpha from the
        // texture alone; later stages start disabled. FixedFunction relies on this alpha setting
        // being recognisable when no texture is bound.
        ts[GPU_TSS_COLOROP] = i == 0 ? GPU_TOP_MODULATE : GPU_TOP_DISABLE;
        ts[GPU_TSS_ALPHAOP] = i == 0 ? GPU_TOP_SELECTARG1 : GPU_TOP_DISABLE;
        ts[GPU_TSS_COLORARG1] = ts[GPU_TSS_ALPHAARG1] = GPU_TA_TEXTURE;
        ts[GPU_TSS_COLORARG2] = ts[GPU_TSS_ALPHAARG2] = GPU_TA_CURRENT;
        // Each stage starts with the texture coordinate set of its own number.
        ts[GPU_TSS_TEXCOORDINDEX] = i;
        ts[GPU_TSS_RESULTARG] = GPU_TA_CURRENT;
    }
    const GpuMatrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    s->world = s->view = s->projection = identity;
    for (GpuMatrix& m : s->textureTransforms) m = identity;
}

// Walks the vertex in the fixed order of FVF fields, keeping a running byte offset. Everything
// lies in stream 0. For example, XYZ with diffuse and one two-float texture coordinate puts the
// position at 0, the colour at 12 and the coordinate at 16, with a stride of 24. Fields that the
// fixed-function drawing does not read must still move the offset, or all that follows would be
// read from the wrong place. Returns false when the position type is not known, with the layout
// left empty.
bool GpuGLLayout_FromFVF(uint32_t fvf, GpuGLLayout* layout) {
    *layout = GpuGLLayout();
    uint32_t offset = 0;
    const uint32_t position = fvf & GPU_FVF_POSITION_MASK;
    if (position == GPU_FVF_XYZRHW || position == GPU_FVF_XYZW) {
        SetAttrib(layout, GPUGL_ATTR_POSITION, 4, GL_FLOAT, false, 0, 0);
        // Both types have four floats, but only XYZRHW is already in screen space; XYZW still goes
        // through the transforms.
        layout->pretransformed = position == GPU_FVF_XYZRHW;
        offset = 16;
    } else if (position >= GPU_FVF_XYZ && position <= 0xE && (position & 1) == 0) {
        // XYZ, then XYZB1..XYZB5 carry 1..5 blend weights after it.
        SetAttrib(layout, GPUGL_ATTR_POSITION, 3, GL_FLOAT, false, 0, 0);
        offset = 12 + 4 * ((position - GPU_FVF_XYZ) / 2);
    } else {
        return false;
    }
    if (fvf & GPU_FVF_NORMAL) {
        SetAttrib(layout, GPUGL_ATTR_NORMAL, 3, GL_FLOAT, false, offset, 0);
        offset += 12;
    }
    // The point size gets no attribute, but its four bytes are stepped over.
    if (fvf & GPU_FVF_PSIZE) offset += 4;
    if (fvf & GPU_FVF_DIFFUSE) {
        // The colour is a packed 32-bit value whose bytes lie in memory as blue, green, red,
        // alpha. GL_BGRA puts them back in order, and GL accepts that size only for normalized
        // attributes.
        SetAttrib(layout, GPUGL_ATTR_DIFFUSE, GL_BGRA, GL_UNSIGNED_BYTE, true, offset, 0);
        offset += 4;
    }
    if (fvf & GPU_FVF_SPECULAR) {
        SetAttrib(layout, GPUGL_ATTR_SPECULAR, GL_BGRA, GL_UNSIGNED_BYTE, true, offset, 0);
        offset += 4;
    }
    const uint32_t sets = (fvf & GPU_FVF_TEXCOUNT_MASK) >> GPU_FVF_TEXCOUNT_SHIFT;
    for (uint32_t i = 0; i < sets && i < 8; ++i) {
        // Two bits per set from bit 16: 0 two floats, 1 three, 2 four, 3 one.
        static const int32_t kSizes[4] = {2, 3, 4, 1};
        const int32_t size = kSizes[(fvf >> (16 + 2 * i)) & 3];
        // Only set 0 becomes an attribute. The other sets are measured because their sizes count
        // towards the stride.
        if (i == 0) SetAttrib(layout, GPUGL_ATTR_TEXCOORD0, size, GL_FLOAT, false, offset, 0);
        offset += 4 * static_cast<uint32_t>(size);
    }
    layout->stride = offset;
    return true;
}

// Builds the layout from an element list, where each element brings its own stream and offset. No
// stride is set here, unlike in GpuGLLayout_FromFVF. When the result is false the layout may
// already be partly filled and must not be used.
bool GpuGLLayout_FromDeclaration(const std::vector<GpuVertexElement>& elements, GpuGLLayout* layout) {
    *layout = GpuGLLayout();
    for (const GpuVertexElement& e : elements) {
        int32_t size;
        GLenum type;
        bool normalized = false;
        switch (e.type) {
        case GPU_DECLTYPE_FLOAT1: size = 1; type = GL_FLOAT; break;
        case GPU_DECLTYPE_FLOAT2: size = 2; type = GL_FLOAT; break;
        case GPU_DECLTYPE_FLOAT3: size = 3; type = GL_FLOAT; break;
        case GPU_DECLTYPE_FLOAT4: size = 4; type = GL_FLOAT; break;
        // The same packed colour as the FVF diffuse: four bytes in blue, green, red, alpha order,
        // read as 0 to 1.
        case GPU_DECLTYPE_D3DCOLOR: size = GL_BGRA; type = GL_UNSIGNED_BYTE; normalized = true; break;
        // Not normalized, so a byte of 255 reaches the shader as 255.0; UBYTE4N below turns the
        // same byte into 1.0.
        case GPU_DECLTYPE_UBYTE4: size = 4; type = GL_UNSIGNED_BYTE; break;
        case GPU_DECLTYPE_UBYTE4N: size = 4; type = GL_UNSIGNED_BYTE; normalized = true; break;
        case GPU_DECLTYPE_SHORT2: size = 2; type = GL_SHORT; break;
        case GPU_DECLTYPE_SHORT4: size = 4; type = GL_SHORT; break;
        case GPU_DECLTYPE_SHORT2N: size = 2; type = GL_SHORT; normalized = true; break;
        case GPU_DECLTYPE_SHORT4N: size = 4; type = GL_SHORT; normalized = true; break;
        case GPU_DECLTYPE_USHORT2N: size = 2; type = GL_UNSIGNED_SHORT; normalized = true; break;
        case GPU_DECLTYPE_USHORT4N: size = 4; type = GL_UNSIGNED_SHORT; normalized = true; break;
        case GPU_DECLTYPE_FLOAT16_2: size = 2; type = GL_HALF_FLOAT; break;
        case GPU_DECLTYPE_FLOAT16_4: size = 4; type = GL_HALF_FLOAT; break;
        case GPU_DECLTYPE_UDEC3: size = 3; type = GL_UNSIGNED_INT_2_10_10_10_REV; break;
        case GPU_DECLTYPE_DEC3N: size = 3; type = GL_INT_2_10_10_10_REV; normalized = true; break;
        // One unknown type rejects the whole declaration.
        default: return false;
        }
        // An element outside the supported streams or past the largest attribute offset also fails
        // the declaration, before its stream number is stored in the layout.
        if (e.stream >= kGpuGLStreams || e.offset > kGpuGLMaxAttribOffset) return false;
        // Transformed positions switch the vertex transforms and lighting off in FixedFunction.
        if (e.usage == GPU_DECLUSAGE_POSITIONT && e.usageIndex == 0) layout->pretransformed = true;
        // The fixed-function locations first (position, normal, two colours,
        // texture coordinate 0), then what only shaders read.
        const int32_t which = GpuShader_AttributeLocation(e.usage, e.usageIndex);
        // A negative location means that no attribute takes this usage; the element is ignored and
        // the declaration stays valid.
        if (which >= 0) SetAttrib(layout, static_cast<uint32_t>(which), size, type, normalized, e.offset, e.stream);
    }
    // A declaration without a position cannot be drawn and counts as a failure.
    return layout->attribs[GPUGL_ATTR_POSITION].enabled;
}

// With the upper-left origin OpenGL names a triangle's winding as the
// device does on screen, so the device's clockwise is OpenGL's clockwise.
void GpuGLState_ApplyRaster(const GpuGLDeviceState& state, GpuGLShadow* gl) {
    // All settings go through the shadow, so running this for every draw costs GL calls only for
    // what changed.
    const uint32_t* rs = state.renderStates;
    if (rs[GPU_RS_ALPHABLENDENABLE]) {
        gl->Capability(GpuGLShadow::CAP_BLEND, true);
        GLenum s, d, sa, da;
        BlendPair(rs[GPU_RS_SRCBLEND], rs[GPU_RS_DESTBLEND], &s, &d);
        // Alpha follows the colour factors and operation unless separate alpha blending is on. GL
        // always takes both pairs, so they are filled in either way.
        sa = s;
        da = d;
        GLenum op = BlendOp(rs[GPU_RS_BLENDOP]), opAlpha = op;
        if (rs[GPU_RS_SEPARATEALPHABLENDENABLE]) {
            BlendPair(rs[GPU_RS_SRCBLENDALPHA], rs[GPU_RS_DESTBLENDALPHA], &sa, &da);
            opAlpha = BlendOp(rs[GPU_RS_BLENDOPALPHA]);
        }
        gl->BlendFunc(s, d, sa, da);
        gl->BlendEquation(op, opAlpha);
        float factor[4];
        GpuGL_ColourFloats(rs[GPU_RS_BLENDFACTOR], factor);
        gl->BlendColour(factor);
    } else {
        // Factors, equation and constant colour are not touched while blending is off. GL ignores
        // them then, and they are set again when it comes back on.
        gl->Capability(GpuGLShadow::CAP_BLEND, false);
    }
    if (rs[GPU_RS_ZENABLE] != GPU_ZB_FALSE) {
        gl->Capability(GpuGLShadow::CAP_DEPTH_TEST, true);
        gl->DepthFunc(CompareFunc(rs[GPU_RS_ZFUNC]));
    } else {
        gl->Capability(GpuGLShadow::CAP_DEPTH_TEST, false);
    }
    // Sent whether or not the depth test is on. GL writes no depth in draws without the test, but
    // clears still obey this mask.
    gl->DepthMask(rs[GPU_RS_ZWRITEENABLE] != 0);
    if (rs[GPU_RS_STENCILENABLE]) {
        gl->Capability(GpuGLShadow::CAP_STENCIL_TEST, true);
        // Only the low eight bits of the reference count: 0x180 becomes 0x80. Passed on whole, GL
        // would clamp it to the largest stencil value instead, 255 with eight stencil bits.
        gl->StencilFunc(CompareFunc(rs[GPU_RS_STENCILFUNC]), static_cast<GLint>(rs[GPU_RS_STENCILREF] & 0xFF),
                        rs[GPU_RS_STENCILMASK]);
        gl->StencilOp(StencilOp(rs[GPU_RS_STENCILFAIL]), StencilOp(rs[GPU_RS_STENCILZFAIL]), StencilOp(rs[GPU_RS_STENCILPASS]));
        gl->StencilMask(rs[GPU_RS_STENCILWRITEMASK]);
    } else {
        gl->Capability(GpuGLShadow::CAP_STENCIL_TEST, false);
        // GL applies the stencil write mask to clears as well, so a narrow mask left over from an
        // earlier draw would keep some bits from being cleared.
        gl->StencilMask(0xFFFFFFFFu);
    }
    if (rs[GPU_RS_CULLMODE] == GPU_CULL_CW || rs[GPU_RS_CULLMODE] == GPU_CULL_CCW) {
        gl->Capability(GpuGLShadow::CAP_CULL_FACE, true);
        // Front faces are always the counter-clockwise ones, and only the culled side changes.
        // Culling clockwise triangles therefore means GL_BACK, and culling counter-clockwise ones,
        // the device's default, means GL_FRONT.
        gl->CullFace(GL_CCW, rs[GPU_RS_CULLMODE] == GPU_CULL_CW ? GL_BACK : GL_FRONT);
    } else {
        gl->Capability(GpuGLShadow::CAP_CULL_FACE, false);
    }
    const uint32_t fill = rs[GPU_RS_FILLMODE];
    // Any fill mode other than point and wireframe draws solid.
    gl->PolygonMode(fill == GPU_FILL_POINT ? GL_POINT : fill == GPU_FILL_WIREFRAME ? GL_LINE : GL_FILL);
    static const GpuRenderState kMasks[4] = {GPU_RS_COLORWRITEENABLE, GPU_RS_COLORWRITEENABLE1, GPU_RS_COLORWRITEENABLE2,
                                             GPU_RS_COLORWRITEENABLE3};
    // ColorMask uses only the low four bits, so the states can be passed as they are.
    for (uint32_t i = 0; i < 4; ++i) gl->ColorMask(i, rs[kMasks[i]]);
}

void GpuGLState_ApplySampler(const GpuGLDeviceState& state, uint32_t stage, uint32_t sampler, uint32_t levels,
                             GpuGLShadow* gl) {
    // stage picks both the device's sampler states here and the shadow's record below, so the same
    // stage should come with the same sampler object; a change of object makes the shadow send
    // everything again.
    const uint32_t* ss = state.samplerStates[stage];
    // Filter values from GPU_TEXF_LINEAR upwards all count as linear.
    const bool magLinear = ss[GPU_SAMP_MAGFILTER] >= GPU_TEXF_LINEAR;
    const bool minLinear = ss[GPU_SAMP_MINFILTER] >= GPU_TEXF_LINEAR;
    GLenum min = minLinear ? GL_LINEAR : GL_NEAREST;
    // GL puts the filter within a level and the one between levels into a single value. Point
    // minification with a linear mip filter gives GL_NEAREST_MIPMAP_LINEAR for a texture of five
    // levels, but plain GL_NEAREST for one of a single level. With the mip filter at NONE the
    // plain filter also stays, and only the base level is read.
    if (levels > 1 && ss[GPU_SAMP_MIPFILTER] == GPU_TEXF_POINT)
        min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (levels > 1 && ss[GPU_SAMP_MIPFILTER] >= GPU_TEXF_LINEAR)
        min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    GpuGLShadow::SamplerSettings settings;
    settings.mag = magLinear ? GL_LINEAR : GL_NEAREST;
    settings.min = static_cast<GLint>(min);
    settings.wrapS = static_cast<GLint>(AddressMode(ss[GPU_SAMP_ADDRESSU]));
    settings.wrapT = static_cast<GLint>(AddressMode(ss[GPU_SAMP_ADDRESSV]));
    GpuGL_ColourFloats(ss[GPU_SAMP_BORDERCOLOR], settings.border);
    gl->SamplerParameters(stage, sampler, settings);
}

// Gathers what fixed-function drawing needs into one plain structure, from the device state, the
// vertex layout and whether stage 0 has a texture. Only texture stage 0 is passed on.
void GpuGLState_FixedFunction(const GpuGLDeviceState& state, const GpuGLLayout& layout, bool hasTexture,
                              GpuGLFixedState* out) {
    const uint32_t* rs = state.renderStates;
    out->pretransformed = layout.pretransformed ? 1 : 0;
    out->hasDiffuse = layout.attribs[GPUGL_ATTR_DIFFUSE].enabled ? 1 : 0;
    out->viewport[0] = static_cast<float>(state.viewport.x);
    out->viewport[1] = static_cast<float>(state.viewport.y);
    // A width or height of zero becomes 1, so that the shader can divide by it.
    out->viewport[2] = static_cast<float>(state.viewport.width ? state.viewport.width : 1);
    out->viewport[3] = static_cast<float>(state.viewport.height ? state.viewport.height : 1);
    // The matrices are copied as raw floats in the device's own element order, without a
    // transpose.
    std::memcpy(out->world, &state.world, sizeof(out->world));
    std::memcpy(out->view, &state.view, sizeof(out->view));
    std::memcpy(out->projection, &state.projection, sizeof(out->projection));
    // Vertices that are already transformed are never lit, whatever the render state says.
    out->lighting = (rs[GPU_RS_LIGHTING] && !layout.pretransformed) ? 1 : 0;
    out->normalizeNormals = rs[GPU_RS_NORMALIZENORMALS] ? 1 : 0;
    GpuGL_ColourFloats(rs[GPU_RS_AMBIENT], out->ambient);
    ColourToFloats(state.material.diffuse, out->materialDiffuse);
    ColourToFloats(state.material.ambient, out->materialAmbient);
    ColourToFloats(state.material.emissive, out->materialEmissive);
    int32_t used = 0;
    // Lights that are on are packed to the front in index order: with only lights 0 and 3 on, they
    // fill entries 0 and 1. Once kGpuGLMaxLights have been taken, the rest are left out. lightOn
    // is read at the same index as lights, so it must be at least as long.
    for (size_t i = 0; i < state.lights.size() && used < kGpuGLMaxLights; ++i) {
        if (!state.lightOn[i]) continue;
        const GpuLight& l = state.lights[i];
        GpuGLLightState& g = out->lights[used++];
        g.type = l.type == GPU_LIGHT_DIRECTIONAL ? GPUGL_LIGHT_DIRECTIONAL
                 : l.type == GPU_LIGHT_SPOT      ? GPUGL_LIGHT_SPOT
                                                 : GPUGL_LIGHT_POINT;
        ColourToFloats(l.diffuse, g.diffuse);
        g.position[0] = l.position.x;
        g.position[1] = l.position.y;
        g.position[2] = l.position.z;
        // The range travels in the position's fourth component, which is not a w coordinate here.
        g.position[3] = l.range;
        g.direction[0] = l.direction.x;
        g.direction[1] = l.direction.y;
        g.direction[2] = l.direction.z;
        g.direction[3] = 0;
        g.attenuation[0] = l.attenuation0;
        g.attenuation[1] = l.attenuation1;
        g.attenuation[2] = l.attenuation2;
        g.attenuation[3] = 0;
    }
    // Clears the entries not used, so that lights from an earlier call with the same structure do
    // not stay behind.
    for (int32_t i = used; i < kGpuGLMaxLights; ++i) out->lights[i] = GpuGLLightState();
    out->fogMode = GPUGL_FOG_NONE;
    out->fogType = 0;
    if (rs[GPU_RS_FOGENABLE]) {
        // Table fog wins when both modes are set. Vertex fog is left out for transformed vertices,
        // and fogType has a meaning only while fogMode is not GPUGL_FOG_NONE.
        if (rs[GPU_RS_FOGTABLEMODE] != GPU_FOG_NONE) {
            out->fogMode = GPUGL_FOG_TABLE;
            out->fogType = static_cast<int32_t>(rs[GPU_RS_FOGTABLEMODE]);
        } else if (rs[GPU_RS_FOGVERTEXMODE] != GPU_FOG_NONE && !layout.pretransformed) {
            out->fogMode = GPUGL_FOG_VERTEX;
            out->fogType = static_cast<int32_t>(rs[GPU_RS_FOGVERTEXMODE]);
        }
    }
    out->rangeFog = rs[GPU_RS_RANGEFOGENABLE] ? 1 : 0;
    // Table fog runs on eye depth (w) under a perspective projection and on
    // device depth under an affine one.
    const GpuMatrix& p = state.projection;
    // An affine projection has (0, 0, 0, 1) as its fourth column and leaves w at 1. An
    // orthographic matrix passes that test and gives 0; a perspective one with _34 = 1 and _44 = 0
    // gives 1.
    out->wFog = (p._14 != 0 || p._24 != 0 || p._34 != 0 || p._44 != 1) ? 1 : 0;
    // These three states hold float bits, not integers, and have to come back through BitsFloat.
    out->fogParams[0] = BitsFloat(rs[GPU_RS_FOGSTART]);
    out->fogParams[1] = BitsFloat(rs[GPU_RS_FOGEND]);
    out->fogParams[2] = BitsFloat(rs[GPU_RS_FOGDENSITY]);
    out->fogParams[3] = 0;
    GpuGL_ColourFloats(rs[GPU_RS_FOGCOLOR], out->fogColour);
    out->hasTexture = hasTexture ? 1 : 0;
    const uint32_t* ts = state.stageStates[0];
    out->colourOp = static_cast<int32_t>(ts[GPU_TSS_COLOROP]);
    out->colourArg1 = static_cast<int32_t>(ts[GPU_TSS_COLORARG1]);
    out->colourArg2 = static_cast<int32_t>(ts[GPU_TSS_COLORARG2]);
    out->alphaOp = static_cast<int32_t>(ts[GPU_TSS_ALPHAOP]);
    out->alphaArg1 = static_cast<int32_t>(ts[GPU_TSS_ALPHAARG1]);
    out->alphaArg2 = static_cast<int32_t>(ts[GPU_TSS_ALPHAARG2]);
    if (!hasTexture) {
        // A stage without a texture that only selects the texture passes
        // its input on, so untextured drawing shows the vertex colour and
        // alpha under the default stage settings; in other operations the
        // missing texture reads as opaque white.
        const auto passOn = [](int32_t op, int32_t* arg1, int32_t* arg2) {
            const auto isTexture = [](int32_t a) { return (a & GPU_TA_SELECTMASK) == GPU_TA_TEXTURE; };
            // Replaces only the source bits and keeps the modifier bits outside GPU_TA_SELECTMASK.
            // Under the default settings the alpha operation is SELECTARG1 with the texture as its
            // first argument, so that argument becomes GPU_TA_CURRENT and the vertex alpha comes
            // through. The default colour operation, MODULATE, matches neither test and keeps its
            // arguments.
            if (op == GPU_TOP_SELECTARG1 && isTexture(*arg1)) *arg1 = (*arg1 & ~GPU_TA_SELECTMASK) | GPU_TA_CURRENT;
            if (op == GPU_TOP_SELECTARG2 && isTexture(*arg2)) *arg2 = (*arg2 & ~GPU_TA_SELECTMASK) | GPU_TA_CURRENT;
        };
        // Colour and alpha are treated separately, since one may select the texture while the
        // other does not. Only the copies in out change; the device's stage states stay as they
        // were set.
        passOn(out->colourOp, &out->colourArg1, &out->colourArg2);
        passOn(out->alphaOp, &out->alphaArg1, &out->alphaArg2);
    }
    GpuGL_ColourFloats(rs[GPU_RS_TEXTUREFACTOR], out->textureFactor);
    out->alphaTest = rs[GPU_RS_ALPHATESTENABLE] ? 1 : 0;
    out->alphaFunc = static_cast<int32_t>(rs[GPU_RS_ALPHAFUNC]);
    // The reference stays on the 0 to 255 scale as a float, not 0 to 1: 0x80 is passed as 128.0.
    // Bits above the low eight are dropped.
    out->alphaRef = static_cast<float>(rs[GPU_RS_ALPHAREF] & 0xFF);
    out->flatShading = rs[GPU_RS_SHADEMODE] == GPU_SHADE_FLAT ? 1 : 0;
}
