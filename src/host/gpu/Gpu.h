// The graphics device of the host layer: a Direct3D-9-shaped interface of our
// own. The drawing code was written against that device model, so the state
// names, the numeric values of states, formats and flags, the call shapes and
// the reference counting follow it; the declarations are ours. Two backends
// sit behind it: OpenGL (the real one, GpuGL*.cpp) and a recording device for
// unit tests (GpuRecording.h).
//
// Objects are reference counted: a Create or Get call hands the caller one
// reference, which the caller gives back with Release. A device keeps its
// own reference on whatever is bound to it (textures, targets, streams,
// declarations, shaders), so releasing a bound object never leaves the
// device with a dangling pointer.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Results. Negative values are failures; the program acts on the two lost-
// device codes and otherwise only on success or failure.

using GpuResult = int32_t;

constexpr GpuResult GPU_OK = 0;
constexpr GpuResult GPU_E_FAIL = static_cast<GpuResult>(0x80004005u);
constexpr GpuResult GPU_E_OUTOFMEMORY = static_cast<GpuResult>(0x8007000Eu);
constexpr GpuResult GPU_E_NOTIMPL = static_cast<GpuResult>(0x80004001u);
constexpr GpuResult GPU_E_OUTOFVIDEOMEMORY = static_cast<GpuResult>(0x8876017Cu);
constexpr GpuResult GPU_E_WASSTILLDRAWING = static_cast<GpuResult>(0x8876021Cu);
constexpr GpuResult GPU_E_DRIVERINTERNALERROR = static_cast<GpuResult>(0x88760827u);
constexpr GpuResult GPU_E_NOTFOUND = static_cast<GpuResult>(0x88760866u);
constexpr GpuResult GPU_E_MOREDATA = static_cast<GpuResult>(0x88760867u);
constexpr GpuResult GPU_E_DEVICELOST = static_cast<GpuResult>(0x88760868u);
constexpr GpuResult GPU_E_DEVICENOTRESET = static_cast<GpuResult>(0x88760869u);
constexpr GpuResult GPU_E_NOTAVAILABLE = static_cast<GpuResult>(0x8876086Au);
constexpr GpuResult GPU_E_INVALIDCALL = static_cast<GpuResult>(0x8876086Cu);

inline bool Gpu_Failed(GpuResult result) { return result < 0; }
inline bool Gpu_Succeeded(GpuResult result) { return result >= 0; }

// ---------------------------------------------------------------------------
// Render states (the device's state numbers; 210 of them, 0..209).

enum GpuRenderState : uint32_t {
    GPU_RS_ZENABLE = 7,
    GPU_RS_FILLMODE = 8,
    GPU_RS_SHADEMODE = 9,
    GPU_RS_ZWRITEENABLE = 14,
    GPU_RS_ALPHATESTENABLE = 15,
    GPU_RS_LASTPIXEL = 16,
    GPU_RS_SRCBLEND = 19,
    GPU_RS_DESTBLEND = 20,
    GPU_RS_CULLMODE = 22,
    GPU_RS_ZFUNC = 23,
    GPU_RS_ALPHAREF = 24,
    GPU_RS_ALPHAFUNC = 25,
    GPU_RS_DITHERENABLE = 26,
    GPU_RS_ALPHABLENDENABLE = 27,
    GPU_RS_FOGENABLE = 28,
    GPU_RS_SPECULARENABLE = 29,
    GPU_RS_FOGCOLOR = 34,
    GPU_RS_FOGTABLEMODE = 35,
    GPU_RS_FOGSTART = 36,  // float bits
    GPU_RS_FOGEND = 37,    // float bits
    GPU_RS_FOGDENSITY = 38,
    GPU_RS_RANGEFOGENABLE = 48,
    GPU_RS_STENCILENABLE = 52,
    GPU_RS_STENCILFAIL = 53,
    GPU_RS_STENCILZFAIL = 54,
    GPU_RS_STENCILPASS = 55,
    GPU_RS_STENCILFUNC = 56,
    GPU_RS_STENCILREF = 57,
    GPU_RS_STENCILMASK = 58,
    GPU_RS_STENCILWRITEMASK = 59,
    GPU_RS_TEXTUREFACTOR = 60,
    GPU_RS_WRAP0 = 128,
    GPU_RS_CLIPPING = 136,
    GPU_RS_LIGHTING = 137,
    GPU_RS_AMBIENT = 139,
    GPU_RS_FOGVERTEXMODE = 140,
    GPU_RS_COLORVERTEX = 141,
    GPU_RS_LOCALVIEWER = 142,
    GPU_RS_NORMALIZENORMALS = 143,
    GPU_RS_DIFFUSEMATERIALSOURCE = 145,
    GPU_RS_SPECULARMATERIALSOURCE = 146,
    GPU_RS_AMBIENTMATERIALSOURCE = 147,
    GPU_RS_EMISSIVEMATERIALSOURCE = 148,
    GPU_RS_VERTEXBLEND = 151,
    GPU_RS_CLIPPLANEENABLE = 152,
    GPU_RS_POINTSIZE = 154,
    GPU_RS_POINTSIZE_MIN = 155,
    GPU_RS_POINTSPRITEENABLE = 156,
    GPU_RS_POINTSCALEENABLE = 157,
    GPU_RS_MULTISAMPLEANTIALIAS = 161,
    GPU_RS_MULTISAMPLEMASK = 162,
    GPU_RS_POINTSIZE_MAX = 166,
    GPU_RS_COLORWRITEENABLE = 168,
    GPU_RS_BLENDOP = 171,
    GPU_RS_SCISSORTESTENABLE = 174,
    GPU_RS_SLOPESCALEDEPTHBIAS = 175,
    GPU_RS_ANTIALIASEDLINEENABLE = 176,
    GPU_RS_TWOSIDEDSTENCILMODE = 185,
    GPU_RS_COLORWRITEENABLE1 = 190,
    GPU_RS_COLORWRITEENABLE2 = 191,
    GPU_RS_COLORWRITEENABLE3 = 192,
    GPU_RS_BLENDFACTOR = 193,
    GPU_RS_SRGBWRITEENABLE = 194,
    GPU_RS_DEPTHBIAS = 195,
    GPU_RS_SEPARATEALPHABLENDENABLE = 206,
    GPU_RS_SRCBLENDALPHA = 207,
    GPU_RS_DESTBLENDALPHA = 208,
    GPU_RS_BLENDOPALPHA = 209,
};
constexpr uint32_t GPU_RS_COUNT = 210;

// Values of the render states.
enum GpuZBufferType : uint32_t { GPU_ZB_FALSE = 0, GPU_ZB_TRUE = 1, GPU_ZB_USEW = 2 };
enum GpuFillMode : uint32_t { GPU_FILL_POINT = 1, GPU_FILL_WIREFRAME = 2, GPU_FILL_SOLID = 3 };
enum GpuShadeMode : uint32_t { GPU_SHADE_FLAT = 1, GPU_SHADE_GOURAUD = 2, GPU_SHADE_PHONG = 3 };

enum GpuBlend : uint32_t {
    GPU_BLEND_ZERO = 1,
    GPU_BLEND_ONE = 2,
    GPU_BLEND_SRCCOLOR = 3,
    GPU_BLEND_INVSRCCOLOR = 4,
    GPU_BLEND_SRCALPHA = 5,
    GPU_BLEND_INVSRCALPHA = 6,
    GPU_BLEND_DESTALPHA = 7,
    GPU_BLEND_INVDESTALPHA = 8,
    GPU_BLEND_DESTCOLOR = 9,
    GPU_BLEND_INVDESTCOLOR = 10,
    GPU_BLEND_SRCALPHASAT = 11,
    GPU_BLEND_BOTHSRCALPHA = 12,
    GPU_BLEND_BOTHINVSRCALPHA = 13,
    GPU_BLEND_BLENDFACTOR = 14,
    GPU_BLEND_INVBLENDFACTOR = 15,
    GPU_BLEND_SRCCOLOR2 = 16,
    GPU_BLEND_INVSRCCOLOR2 = 17,
};

enum GpuBlendOp : uint32_t {
    GPU_BLENDOP_ADD = 1,
    GPU_BLENDOP_SUBTRACT = 2,
    GPU_BLENDOP_REVSUBTRACT = 3,
    GPU_BLENDOP_MIN = 4,
    GPU_BLENDOP_MAX = 5,
};

enum GpuCull : uint32_t { GPU_CULL_NONE = 1, GPU_CULL_CW = 2, GPU_CULL_CCW = 3 };

enum GpuCmpFunc : uint32_t {
    GPU_CMP_NEVER = 1,
    GPU_CMP_LESS = 2,
    GPU_CMP_EQUAL = 3,
    GPU_CMP_LESSEQUAL = 4,
    GPU_CMP_GREATER = 5,
    GPU_CMP_NOTEQUAL = 6,
    GPU_CMP_GREATEREQUAL = 7,
    GPU_CMP_ALWAYS = 8,
};

enum GpuFogMode : uint32_t { GPU_FOG_NONE = 0, GPU_FOG_EXP = 1, GPU_FOG_EXP2 = 2, GPU_FOG_LINEAR = 3 };

enum GpuStencilOp : uint32_t {
    GPU_STENCILOP_KEEP = 1,
    GPU_STENCILOP_ZERO = 2,
    GPU_STENCILOP_REPLACE = 3,
    GPU_STENCILOP_INCRSAT = 4,
    GPU_STENCILOP_DECRSAT = 5,
    GPU_STENCILOP_INVERT = 6,
    GPU_STENCILOP_INCR = 7,
    GPU_STENCILOP_DECR = 8,
};

enum GpuMaterialColorSource : uint32_t { GPU_MCS_MATERIAL = 0, GPU_MCS_COLOR1 = 1, GPU_MCS_COLOR2 = 2 };

enum : uint32_t {
    GPU_COLORWRITEENABLE_RED = 0x1,
    GPU_COLORWRITEENABLE_GREEN = 0x2,
    GPU_COLORWRITEENABLE_BLUE = 0x4,
    GPU_COLORWRITEENABLE_ALPHA = 0x8,
};

// ---------------------------------------------------------------------------
// Texture stage states and their operations and arguments.

enum GpuTextureStageState : uint32_t {
    GPU_TSS_COLOROP = 1,
    GPU_TSS_COLORARG1 = 2,
    GPU_TSS_COLORARG2 = 3,
    GPU_TSS_ALPHAOP = 4,
    GPU_TSS_ALPHAARG1 = 5,
    GPU_TSS_ALPHAARG2 = 6,
    GPU_TSS_TEXCOORDINDEX = 11,
    GPU_TSS_TEXTURETRANSFORMFLAGS = 24,
    GPU_TSS_COLORARG0 = 26,
    GPU_TSS_ALPHAARG0 = 27,
    GPU_TSS_RESULTARG = 28,
    GPU_TSS_CONSTANT = 32,
};
constexpr uint32_t GPU_TSS_COUNT = 33;

enum GpuTextureOp : uint32_t {
    GPU_TOP_DISABLE = 1,
    GPU_TOP_SELECTARG1 = 2,
    GPU_TOP_SELECTARG2 = 3,
    GPU_TOP_MODULATE = 4,
    GPU_TOP_MODULATE2X = 5,
    GPU_TOP_MODULATE4X = 6,
    GPU_TOP_ADD = 7,
    GPU_TOP_ADDSIGNED = 8,
    GPU_TOP_ADDSIGNED2X = 9,
    GPU_TOP_SUBTRACT = 10,
    GPU_TOP_ADDSMOOTH = 11,
    GPU_TOP_BLENDDIFFUSEALPHA = 12,
    GPU_TOP_BLENDTEXTUREALPHA = 13,
    GPU_TOP_BLENDFACTORALPHA = 14,
    GPU_TOP_BLENDTEXTUREALPHAPM = 15,
    GPU_TOP_BLENDCURRENTALPHA = 16,
    GPU_TOP_PREMODULATE = 17,
    GPU_TOP_DOTPRODUCT3 = 24,
    GPU_TOP_MULTIPLYADD = 25,
    GPU_TOP_LERP = 26,
};

// Texture arguments: one source in the low bits, modifiers above.
enum : uint32_t {
    GPU_TA_SELECTMASK = 0x0F,
    GPU_TA_DIFFUSE = 0x00,
    GPU_TA_CURRENT = 0x01,
    GPU_TA_TEXTURE = 0x02,
    GPU_TA_TFACTOR = 0x03,
    GPU_TA_SPECULAR = 0x04,
    GPU_TA_TEMP = 0x05,
    GPU_TA_CONSTANT = 0x06,
    GPU_TA_COMPLEMENT = 0x10,
    GPU_TA_ALPHAREPLICATE = 0x20,
};

// ---------------------------------------------------------------------------
// Sampler states (16 per stage are shadowed by the drawing code; 13 exist).

enum GpuSamplerState : uint32_t {
    GPU_SAMP_ADDRESSU = 1,
    GPU_SAMP_ADDRESSV = 2,
    GPU_SAMP_ADDRESSW = 3,
    GPU_SAMP_BORDERCOLOR = 4,
    GPU_SAMP_MAGFILTER = 5,
    GPU_SAMP_MINFILTER = 6,
    GPU_SAMP_MIPFILTER = 7,
    GPU_SAMP_MIPMAPLODBIAS = 8,
    GPU_SAMP_MAXMIPLEVEL = 9,
    GPU_SAMP_MAXANISOTROPY = 10,
    GPU_SAMP_SRGBTEXTURE = 11,
    GPU_SAMP_ELEMENTINDEX = 12,
    GPU_SAMP_DMAPOFFSET = 13,
};
constexpr uint32_t GPU_SAMP_COUNT = 14;
// Texture stages the device accepts (0..15; the drawing code uses 0..8).
constexpr uint32_t GPU_MAX_SAMPLERS = 16;

enum GpuTextureAddress : uint32_t {
    GPU_TADDRESS_WRAP = 1,
    GPU_TADDRESS_MIRROR = 2,
    GPU_TADDRESS_CLAMP = 3,
    GPU_TADDRESS_BORDER = 4,
    GPU_TADDRESS_MIRRORONCE = 5,
};

// Sampling filters; also the filter argument of StretchRect.
enum GpuTextureFilter : uint32_t {
    GPU_TEXF_NONE = 0,
    GPU_TEXF_POINT = 1,
    GPU_TEXF_LINEAR = 2,
    GPU_TEXF_ANISOTROPIC = 3,
};

// ---------------------------------------------------------------------------
// Primitives and fixed-function vertex formats.

enum GpuPrimitiveType : uint32_t {
    GPU_PT_POINTLIST = 1,
    GPU_PT_LINELIST = 2,
    GPU_PT_LINESTRIP = 3,
    GPU_PT_TRIANGLELIST = 4,
    GPU_PT_TRIANGLESTRIP = 5,
    GPU_PT_TRIANGLEFAN = 6,
};

enum : uint32_t {
    GPU_FVF_XYZ = 0x002,
    GPU_FVF_XYZRHW = 0x004,
    GPU_FVF_XYZB1 = 0x006,
    GPU_FVF_XYZW = 0x4002,
    GPU_FVF_POSITION_MASK = 0x400E,
    GPU_FVF_NORMAL = 0x010,
    GPU_FVF_PSIZE = 0x020,
    GPU_FVF_DIFFUSE = 0x040,
    GPU_FVF_SPECULAR = 0x080,
    GPU_FVF_TEXCOUNT_MASK = 0xF00,
    GPU_FVF_TEXCOUNT_SHIFT = 8,
    GPU_FVF_TEX0 = 0x000,
    GPU_FVF_TEX1 = 0x100,
    GPU_FVF_TEX2 = 0x200,
    GPU_FVF_TEX3 = 0x300,
    GPU_FVF_TEX4 = 0x400,
};

// Vertex declarations (for formats that scripts describe).
enum GpuDeclType : uint8_t {
    GPU_DECLTYPE_FLOAT1 = 0,
    GPU_DECLTYPE_FLOAT2 = 1,
    GPU_DECLTYPE_FLOAT3 = 2,
    GPU_DECLTYPE_FLOAT4 = 3,
    GPU_DECLTYPE_D3DCOLOR = 4,
    GPU_DECLTYPE_UBYTE4 = 5,
    GPU_DECLTYPE_SHORT2 = 6,
    GPU_DECLTYPE_SHORT4 = 7,
    GPU_DECLTYPE_UBYTE4N = 8,
    GPU_DECLTYPE_SHORT2N = 9,
    GPU_DECLTYPE_SHORT4N = 10,
    GPU_DECLTYPE_USHORT2N = 11,
    GPU_DECLTYPE_USHORT4N = 12,
    GPU_DECLTYPE_UDEC3 = 13,
    GPU_DECLTYPE_DEC3N = 14,
    GPU_DECLTYPE_FLOAT16_2 = 15,
    GPU_DECLTYPE_FLOAT16_4 = 16,
    GPU_DECLTYPE_UNUSED = 17,  // ends a declaration
};

enum GpuDeclMethod : uint8_t { GPU_DECLMETHOD_DEFAULT = 0 };

enum GpuDeclUsage : uint8_t {
    GPU_DECLUSAGE_POSITION = 0,
    GPU_DECLUSAGE_BLENDWEIGHT = 1,
    GPU_DECLUSAGE_BLENDINDICES = 2,
    GPU_DECLUSAGE_NORMAL = 3,
    GPU_DECLUSAGE_PSIZE = 4,
    GPU_DECLUSAGE_TEXCOORD = 5,
    GPU_DECLUSAGE_TANGENT = 6,
    GPU_DECLUSAGE_BINORMAL = 7,
    GPU_DECLUSAGE_TESSFACTOR = 8,
    GPU_DECLUSAGE_POSITIONT = 9,
    GPU_DECLUSAGE_COLOR = 10,
    GPU_DECLUSAGE_FOG = 11,
    GPU_DECLUSAGE_DEPTH = 12,
    GPU_DECLUSAGE_SAMPLE = 13,
};

struct GpuVertexElement {
    uint16_t stream;  // 0xFF in the end entry
    uint16_t offset;
    uint8_t type;     // GpuDeclType
    uint8_t method;   // GpuDeclMethod
    uint8_t usage;    // GpuDeclUsage
    uint8_t usageIndex;
};
constexpr GpuVertexElement GPU_DECL_END = {0xFF, 0, GPU_DECLTYPE_UNUSED, 0, 0, 0};
// Declarations longer than this are refused (the device's own limit).
constexpr uint32_t GPU_MAX_DECL_ELEMENTS = 64;

// ---------------------------------------------------------------------------
// Formats (the device's format numbers; the block-compressed ones are their
// four-character codes).

enum GpuFormat : uint32_t {
    GPU_FMT_UNKNOWN = 0,
    GPU_FMT_R8G8B8 = 20,
    GPU_FMT_A8R8G8B8 = 21,
    GPU_FMT_X8R8G8B8 = 22,
    GPU_FMT_R5G6B5 = 23,
    GPU_FMT_X1R5G5B5 = 24,
    GPU_FMT_A1R5G5B5 = 25,
    GPU_FMT_A4R4G4B4 = 26,
    GPU_FMT_R3G3B2 = 27,
    GPU_FMT_A8 = 28,
    GPU_FMT_X4R4G4B4 = 30,
    GPU_FMT_A2B10G10R10 = 31,
    GPU_FMT_A8B8G8R8 = 32,
    GPU_FMT_X8B8G8R8 = 33,
    GPU_FMT_G16R16 = 34,
    GPU_FMT_A2R10G10B10 = 35,
    GPU_FMT_A16B16G16R16 = 36,
    GPU_FMT_L8 = 50,
    GPU_FMT_A8L8 = 51,
    GPU_FMT_D16_LOCKABLE = 70,
    GPU_FMT_D32 = 71,
    GPU_FMT_D15S1 = 73,
    GPU_FMT_D24S8 = 75,
    GPU_FMT_D24X8 = 77,
    GPU_FMT_D24X4S4 = 79,
    GPU_FMT_D16 = 80,
    GPU_FMT_D32F_LOCKABLE = 82,
    GPU_FMT_D24FS8 = 83,
    GPU_FMT_R16F = 111,
    GPU_FMT_G16R16F = 112,
    GPU_FMT_A16B16G16R16F = 113,
    GPU_FMT_R32F = 114,
    GPU_FMT_G32R32F = 115,
    GPU_FMT_A32B32G32R32F = 116,
    GPU_FMT_DXT1 = 0x31545844u,  // 'D' 'X' 'T' '1'
    GPU_FMT_DXT2 = 0x32545844u,
    GPU_FMT_DXT3 = 0x33545844u,
    GPU_FMT_DXT4 = 0x34545844u,
    GPU_FMT_DXT5 = 0x35545844u,
    // The all-ones value: no fixed format (an image keeps its own).
    GPU_FMT_DEFAULT = 0xFFFFFFFFu,
};

// Bits per pixel of a format (4 and 8 for the compressed ones; 0 when the
// format is not known).
uint32_t Gpu_FormatBitsPerPixel(GpuFormat format);
// True for the DXT formats, which are stored in 4 x 4 blocks.
bool Gpu_FormatIsCompressed(GpuFormat format);
// True for the depth and depth-stencil formats.
bool Gpu_FormatIsDepth(GpuFormat format);
// Bytes in one row of a width-pixel surface (one row of blocks for the
// compressed formats), and the number of such rows for a height.
uint32_t Gpu_FormatPitch(GpuFormat format, uint32_t width);
uint32_t Gpu_FormatRows(GpuFormat format, uint32_t height);

enum GpuPool : uint32_t {
    GPU_POOL_DEFAULT = 0,
    GPU_POOL_MANAGED = 1,
    GPU_POOL_SYSTEMMEM = 2,
    GPU_POOL_SCRATCH = 3,
};

enum GpuResourceType : uint32_t {
    GPU_RTYPE_SURFACE = 1,
    GPU_RTYPE_VOLUME = 2,
    GPU_RTYPE_TEXTURE = 3,
    GPU_RTYPE_VOLUMETEXTURE = 4,
    GPU_RTYPE_CUBETEXTURE = 5,
    GPU_RTYPE_VERTEXBUFFER = 6,
    GPU_RTYPE_INDEXBUFFER = 7,
};

// Usage flags of resources.
enum : uint32_t {
    GPU_USAGE_RENDERTARGET = 0x1,
    GPU_USAGE_DEPTHSTENCIL = 0x2,
    GPU_USAGE_WRITEONLY = 0x8,
    GPU_USAGE_SOFTWAREPROCESSING = 0x10,
    GPU_USAGE_DONOTCLIP = 0x20,
    GPU_USAGE_POINTS = 0x40,
    GPU_USAGE_DYNAMIC = 0x200,
    GPU_USAGE_AUTOGENMIPMAP = 0x400,
};

// Lock flags.
enum : uint32_t {
    GPU_LOCK_READONLY = 0x10,
    GPU_LOCK_NOSYSLOCK = 0x800,
    GPU_LOCK_NOOVERWRITE = 0x1000,
    GPU_LOCK_DISCARD = 0x2000,
    GPU_LOCK_DONOTWAIT = 0x4000,
    GPU_LOCK_NO_DIRTY_UPDATE = 0x8000,
};

// Clear flags.
enum : uint32_t {
    GPU_CLEAR_TARGET = 0x1,
    GPU_CLEAR_ZBUFFER = 0x2,
    GPU_CLEAR_STENCIL = 0x4,
};

enum GpuTransformState : uint32_t {
    GPU_TS_VIEW = 2,
    GPU_TS_PROJECTION = 3,
    GPU_TS_TEXTURE0 = 16,
    GPU_TS_TEXTURE7 = 23,
    GPU_TS_WORLD = 256,
};

enum GpuLightType : uint32_t {
    GPU_LIGHT_POINT = 1,
    GPU_LIGHT_SPOT = 2,
    GPU_LIGHT_DIRECTIONAL = 3,
};

enum GpuMultiSampleType : uint32_t {
    GPU_MULTISAMPLE_NONE = 0,
    GPU_MULTISAMPLE_NONMASKABLE = 1,
    GPU_MULTISAMPLE_2_SAMPLES = 2,
    GPU_MULTISAMPLE_4_SAMPLES = 4,
    GPU_MULTISAMPLE_8_SAMPLES = 8,
    GPU_MULTISAMPLE_16_SAMPLES = 16,
};

enum GpuSwapEffect : uint32_t {
    GPU_SWAPEFFECT_DISCARD = 1,
    GPU_SWAPEFFECT_FLIP = 2,
    GPU_SWAPEFFECT_COPY = 3,
};

enum : uint32_t {
    GPU_PRESENT_INTERVAL_DEFAULT = 0,
    GPU_PRESENT_INTERVAL_ONE = 0x1,
    GPU_PRESENT_INTERVAL_TWO = 0x2,
    GPU_PRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
};

// Presentation-parameter flags.
enum : uint32_t {
    GPU_PRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1,
    GPU_PRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2,
};

enum GpuDeviceType : uint32_t {
    GPU_DEVTYPE_HAL = 1,
    GPU_DEVTYPE_REF = 2,
    GPU_DEVTYPE_SW = 3,
    GPU_DEVTYPE_NULLREF = 4,
};

// Behaviour flags of CreateDevice.
enum : uint32_t {
    GPU_CREATE_FPU_PRESERVE = 0x2,
    GPU_CREATE_MULTITHREADED = 0x4,
    GPU_CREATE_PUREDEVICE = 0x10,
    GPU_CREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
    GPU_CREATE_HARDWARE_VERTEXPROCESSING = 0x40,
    GPU_CREATE_MIXED_VERTEXPROCESSING = 0x80,
};

// Capability bits the drawing code reads.
enum : uint32_t {
    GPU_PRASTERCAPS_FOGVERTEX = 0x80,
    GPU_PRASTERCAPS_FOGTABLE = 0x100,
};

// Shader versions as the caps report them.
constexpr uint32_t Gpu_VertexShaderVersion(uint32_t major, uint32_t minor) {
    return 0xFFFE0000u | (major << 8) | minor;
}
constexpr uint32_t Gpu_PixelShaderVersion(uint32_t major, uint32_t minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}

// ---------------------------------------------------------------------------
// Records.

struct GpuRect {
    int32_t left, top, right, bottom;
};

// Row-major, row vectors on the left (v' = v x M); translation in _41.._43.
struct GpuMatrix {
    float _11, _12, _13, _14;
    float _21, _22, _23, _24;
    float _31, _32, _33, _34;
    float _41, _42, _43, _44;
    bool operator==(const GpuMatrix&) const = default;
};
static_assert(sizeof(GpuMatrix) == 64, "sixteen packed floats");

struct GpuViewport {
    uint32_t x, y, width, height;
    float minZ, maxZ;
    bool operator==(const GpuViewport&) const = default;
};

struct GpuColorValue {
    float r, g, b, a;
};

struct GpuVector {
    float x, y, z;
};

struct GpuMaterial {
    GpuColorValue diffuse, ambient, specular, emissive;
    float power;
};

struct GpuLight {
    GpuLightType type;
    GpuColorValue diffuse, specular, ambient;
    GpuVector position, direction;
    float range, falloff;
    float attenuation0, attenuation1, attenuation2;
    float theta, phi;
};

struct GpuLockedRect {
    int32_t pitch;  // bytes from one row to the next; honour it
    void* bits;
};

struct GpuSurfaceDesc {
    GpuFormat format;
    GpuResourceType type;
    uint32_t usage;
    GpuPool pool;
    GpuMultiSampleType multiSampleType;
    uint32_t multiSampleQuality;
    uint32_t width, height;
};

struct GpuVertexBufferDesc {
    GpuFormat format;  // GPU_FMT_UNKNOWN (the device's vertex-data format)
    GpuResourceType type;
    uint32_t usage;
    GpuPool pool;
    uint32_t size;  // bytes
    uint32_t fvf;
};

struct GpuDisplayMode {
    uint32_t width, height;
    uint32_t refreshRate;
    GpuFormat format;
    bool operator==(const GpuDisplayMode&) const = default;
};

struct GpuAdapterIdentifier {
    char driver[512];
    char description[512];
    char deviceName[32];
    uint32_t vendorId, deviceId, subSysId, revision;
};

struct GpuCaps {
    GpuDeviceType deviceType;
    uint32_t adapterOrdinal;
    uint32_t caps, caps2, caps3;
    uint32_t presentationIntervals;
    uint32_t devCaps;
    uint32_t primitiveMiscCaps;
    uint32_t rasterCaps;  // GPU_PRASTERCAPS_*
    uint32_t zCmpCaps, srcBlendCaps, destBlendCaps, alphaCmpCaps;
    uint32_t shadeCaps, textureCaps, textureFilterCaps, textureAddressCaps;
    uint32_t maxTextureWidth, maxTextureHeight;
    uint32_t maxTextureAspectRatio;
    uint32_t maxAnisotropy;
    uint32_t stencilCaps;
    uint32_t fvfCaps;
    uint32_t textureOpCaps;
    uint32_t maxTextureBlendStages;
    uint32_t maxSimultaneousTextures;
    uint32_t maxActiveLights;
    uint32_t maxUserClipPlanes;
    uint32_t maxPrimitiveCount;
    uint32_t maxVertexIndex;
    uint32_t maxStreams;
    uint32_t maxStreamStride;
    uint32_t vertexShaderVersion;  // Gpu_VertexShaderVersion
    uint32_t maxVertexShaderConst;
    uint32_t pixelShaderVersion;  // Gpu_PixelShaderVersion
    float maxPointSize;
    uint32_t masterAdapterOrdinal;
    uint32_t adapterOrdinalInGroup;
    uint32_t numberOfAdaptersInGroup;
    uint32_t numSimultaneousRTs;
    bool operator==(const GpuCaps&) const = default;
};

struct GpuPresentParameters {
    uint32_t backBufferWidth, backBufferHeight;
    GpuFormat backBufferFormat;
    uint32_t backBufferCount;
    GpuMultiSampleType multiSampleType;
    uint32_t multiSampleQuality;
    GpuSwapEffect swapEffect;
    void* deviceWindow;  // the host window's native window (HostWindow_Native), or null for the focus window
    bool windowed;
    bool enableAutoDepthStencil;
    GpuFormat autoDepthStencilFormat;
    uint32_t flags;  // GPU_PRESENTFLAG_*
    uint32_t fullScreenRefreshRate;
    uint32_t presentationInterval;  // GPU_PRESENT_INTERVAL_*
    bool operator==(const GpuPresentParameters&) const = default;
};

// ---------------------------------------------------------------------------
// Objects.

class IGpuUnknown {
public:
    // Both return the count after the call; the object is gone at 0.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IGpuUnknown() = default;
};

class IGpuSurface : public IGpuUnknown {
public:
    virtual GpuResult GetDesc(GpuSurfaceDesc* desc) = 0;
    // rect null: the whole surface. Fails on a render target that was not
    // made lockable and on a multisampled one.
    virtual GpuResult LockRect(GpuLockedRect* locked, const GpuRect* rect, uint32_t flags) = 0;
    virtual GpuResult UnlockRect() = 0;
};

class IGpuTexture : public IGpuUnknown {
public:
    virtual uint32_t GetLevelCount() = 0;
    virtual GpuResult GetLevelDesc(uint32_t level, GpuSurfaceDesc* desc) = 0;
    // The level's surface; it shares the texture's reference count.
    virtual GpuResult GetSurfaceLevel(uint32_t level, IGpuSurface** surface) = 0;
    virtual GpuResult LockRect(uint32_t level, GpuLockedRect* locked, const GpuRect* rect, uint32_t flags) = 0;
    virtual GpuResult UnlockRect(uint32_t level) = 0;
    // Marks a region for the next UpdateTexture (null: the whole texture).
    virtual GpuResult AddDirtyRect(const GpuRect* rect) = 0;
    virtual void PreLoad() = 0;
    // Returns the previous priority.
    virtual uint32_t SetPriority(uint32_t priority) = 0;
    virtual uint32_t GetPriority() = 0;
};

class IGpuVertexBuffer : public IGpuUnknown {
public:
    // offset and size in bytes; size 0 locks to the end.
    virtual GpuResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual GpuResult Unlock() = 0;
    virtual GpuResult GetDesc(GpuVertexBufferDesc* desc) = 0;
};

class IGpuVertexDeclaration : public IGpuUnknown {
public:
    // Copies up to *count elements (the end entry included) and sets *count
    // to the number the declaration has; elements null only asks the count.
    virtual GpuResult GetDeclaration(GpuVertexElement* elements, uint32_t* count) = 0;
};

// Compiled shaders: opaque to the device interface; made from what the
// shader translator of the host layer produces.
class IGpuVertexShader : public IGpuUnknown {};
class IGpuPixelShader : public IGpuUnknown {};

class IGpuDevice : public IGpuUnknown {
public:
    // Device life.
    virtual GpuResult TestCooperativeLevel() = 0;
    virtual GpuResult Reset(GpuPresentParameters* params) = 0;
    virtual GpuResult BeginScene() = 0;
    virtual GpuResult EndScene() = 0;
    virtual GpuResult Present() = 0;
    // A hint: the caller overwrites the whole back buffer before it next
    // shows or reads it, so until then its pixels need not be kept. A
    // device with nothing to spare by it ignores it.
    virtual void DiscardBackBuffer() {}
    virtual GpuResult GetDisplayMode(GpuDisplayMode* mode) = 0;
    virtual GpuResult GetDeviceCaps(GpuCaps* caps) = 0;

    // Resources. Each out pointer is set to null on failure.
    virtual GpuResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                    GpuFormat format, GpuPool pool, IGpuTexture** texture) = 0;
    virtual GpuResult CreateRenderTarget(uint32_t width, uint32_t height, GpuFormat format,
                                         GpuMultiSampleType multiSample, uint32_t quality, bool lockable,
                                         IGpuSurface** surface) = 0;
    virtual GpuResult CreateDepthStencilSurface(uint32_t width, uint32_t height, GpuFormat format,
                                                GpuMultiSampleType multiSample, uint32_t quality, bool discard,
                                                IGpuSurface** surface) = 0;
    virtual GpuResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool,
                                         IGpuVertexBuffer** buffer) = 0;
    // elements ends with GPU_DECL_END.
    virtual GpuResult CreateVertexDeclaration(const GpuVertexElement* elements,
                                              IGpuVertexDeclaration** declaration) = 0;
    // Copies the dirty regions of a system-memory texture into a default-
    // pool texture of the same format and size.
    virtual GpuResult UpdateTexture(IGpuTexture* source, IGpuTexture* destination) = 0;
    // Rectangles null: whole surfaces. Destination: a render target or a
    // texture level in the default pool.
    virtual GpuResult StretchRect(IGpuSurface* source, const GpuRect* sourceRect, IGpuSurface* destination,
                                  const GpuRect* destinationRect, GpuTextureFilter filter) = 0;
    // Copies a render target into a system-memory surface of the same size
    // and format.
    virtual GpuResult GetRenderTargetData(IGpuSurface* renderTarget, IGpuSurface* destination) = 0;

    // Targets. The Get calls hand out a reference the caller releases.
    virtual GpuResult GetRenderTarget(uint32_t index, IGpuSurface** surface) = 0;
    virtual GpuResult SetRenderTarget(uint32_t index, IGpuSurface* surface) = 0;
    virtual GpuResult GetDepthStencilSurface(IGpuSurface** surface) = 0;
    virtual GpuResult SetDepthStencilSurface(IGpuSurface* surface) = 0;
    virtual GpuResult GetBackBuffer(uint32_t index, IGpuSurface** surface) = 0;

    // State.
    virtual GpuResult SetRenderState(GpuRenderState state, uint32_t value) = 0;
    virtual GpuResult GetRenderState(GpuRenderState state, uint32_t* value) = 0;
    virtual GpuResult SetSamplerState(uint32_t sampler, GpuSamplerState type, uint32_t value) = 0;
    virtual GpuResult GetSamplerState(uint32_t sampler, GpuSamplerState type, uint32_t* value) = 0;
    virtual GpuResult SetTextureStageState(uint32_t stage, GpuTextureStageState type, uint32_t value) = 0;
    virtual GpuResult GetTextureStageState(uint32_t stage, GpuTextureStageState type, uint32_t* value) = 0;
    virtual GpuResult SetTexture(uint32_t stage, IGpuTexture* texture) = 0;
    virtual GpuResult SetTransform(GpuTransformState state, const GpuMatrix* matrix) = 0;
    virtual GpuResult GetTransform(GpuTransformState state, GpuMatrix* matrix) = 0;
    virtual GpuResult SetViewport(const GpuViewport* viewport) = 0;
    virtual GpuResult GetViewport(GpuViewport* viewport) = 0;
    virtual GpuResult SetMaterial(const GpuMaterial* material) = 0;
    virtual GpuResult SetLight(uint32_t index, const GpuLight* light) = 0;
    virtual GpuResult LightEnable(uint32_t index, bool enable) = 0;
    // rects null with count 0: the whole viewport. colour is ARGB.
    virtual GpuResult Clear(uint32_t count, const GpuRect* rects, uint32_t flags, uint32_t colour, float z,
                            uint32_t stencil) = 0;

    // Drawing.
    virtual GpuResult SetFVF(uint32_t fvf) = 0;
    virtual GpuResult SetVertexDeclaration(IGpuVertexDeclaration* declaration) = 0;
    virtual GpuResult SetStreamSource(uint32_t stream, IGpuVertexBuffer* buffer, uint32_t offsetBytes,
                                      uint32_t stride) = 0;
    virtual GpuResult DrawPrimitive(GpuPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual GpuResult DrawPrimitiveUP(GpuPrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                      uint32_t stride) = 0;
    // Quads of four corners each, one after the other from startVertex of
    // stream 0, each drawn as the triangles of corners (0, 1, 2) and
    // (2, 3, 0): the six-vertex triangle list of the quad without its two
    // repeated corners, in the same order. Our addition to the device model:
    // a third fewer vertices to write and transform for sprites and
    // particles.
    virtual GpuResult DrawQuadList(uint32_t startVertex, uint32_t quadCount) = 0;

    // Shaders. code is what the shader translator made of one compiled shader.
    virtual GpuResult CreateVertexShader(const void* code, uint32_t size, IGpuVertexShader** shader) = 0;
    virtual GpuResult CreatePixelShader(const void* code, uint32_t size, IGpuPixelShader** shader) = 0;
    virtual GpuResult SetVertexShader(IGpuVertexShader* shader) = 0;
    virtual GpuResult SetPixelShader(IGpuPixelShader* shader) = 0;
    // count is in four-component registers.
    virtual GpuResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual GpuResult SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
    // count is in single boolean registers (each an int32_t 0 or not).
    virtual GpuResult SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual GpuResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual GpuResult SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual GpuResult SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
};

// The object that lists adapters and makes devices.
class IGpu : public IGpuUnknown {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual GpuResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags, GpuAdapterIdentifier* identifier) = 0;
    // The host display the adapter drives (a display index), -1 when none.
    virtual int32_t GetAdapterMonitor(uint32_t adapter) = 0;
    virtual GpuResult GetAdapterDisplayMode(uint32_t adapter, GpuDisplayMode* mode) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, GpuFormat format) = 0;
    virtual GpuResult EnumAdapterModes(uint32_t adapter, GpuFormat format, uint32_t index, GpuDisplayMode* mode) = 0;
    virtual GpuResult GetDeviceCaps(uint32_t adapter, GpuDeviceType type, GpuCaps* caps) = 0;
    // qualityLevels may be null.
    virtual GpuResult CheckDeviceMultiSampleType(uint32_t adapter, GpuDeviceType type, GpuFormat format,
                                                 bool windowed, GpuMultiSampleType multiSample,
                                                 uint32_t* qualityLevels) = 0;
    // focusWindow: the host window's native window (HostWindow_Native).
    virtual GpuResult CreateDevice(uint32_t adapter, GpuDeviceType type, void* focusWindow, uint32_t behaviourFlags,
                                   GpuPresentParameters* params, IGpuDevice** device) = 0;
};

// ---------------------------------------------------------------------------
// Factory.

enum GpuBackend : int32_t {
    GPU_BACKEND_OPENGL,
    GPU_BACKEND_RECORDING,
};

// A new object with one reference, or null when the backend cannot start.
IGpu* Gpu_Create(GpuBackend kind);
// The OpenGL backend's factory (GpuGL*.cpp).
IGpu* Gpu_CreateOpenGL();

// ---------------------------------------------------------------------------
// Textures from image files in memory. The decoders live with the graphics
// subsystem, which defines this; it works on any device of this interface.

constexpr uint32_t GPU_DEFAULT = 0xFFFFFFFFu;  // size, levels, filter: take the image's own / the default

enum GpuImageFileFormat : uint32_t {
    GPU_IFF_BMP = 0,
    GPU_IFF_JPG = 1,
    GPU_IFF_TGA = 2,
    GPU_IFF_PNG = 3,
    GPU_IFF_DDS = 4,
    GPU_IFF_PPM = 5,
    GPU_IFF_DIB = 6,
    GPU_IFF_HDR = 7,
    GPU_IFF_PFM = 8,
};

struct GpuImageInfo {
    uint32_t width, height, depth;
    uint32_t mipLevels;
    GpuFormat format;
    GpuResourceType resourceType;
    GpuImageFileFormat imageFileFormat;
};

// width, height, mipLevels: GPU_DEFAULT for the image's own; format
// GPU_FMT_DEFAULT keeps the image's format; colourKey 0 for none; info may
// be null. The texture gets one reference.
GpuResult Gpu_CreateTextureFromImage(IGpuDevice* device, const void* data, uint32_t size, uint32_t width,
                                     uint32_t height, uint32_t mipLevels, uint32_t usage, GpuFormat format,
                                     GpuPool pool, uint32_t filter, uint32_t mipFilter, uint32_t colourKey,
                                     GpuImageInfo* info, IGpuTexture** texture);
