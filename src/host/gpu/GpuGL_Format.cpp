// The device formats in OpenGL terms. Little-endian words: an ARGB word is
// the bytes B, G, R, A, which is GL_BGRA with unsigned bytes; the packed
// 16-bit formats use the reversed packed types for the same reason.
#include "host/gpu/GpuGL_Format.h"

#include <GL/glcorearb.h>

namespace {

// Turns a device format into the OpenGL storage, upload layout, channel swizzle and capability
// flags that a texture or surface of that format needs. GpuGLFormat_Get picks one case and fills
// the whole result through one of three builders. Colour is the base, and Compressed and Depth
// call it and then change the flags that differ. The functions make no OpenGL calls and keep no
// state, so they work without a current context.
constexpr uint32_t kDxt1 = 0x83F1;  // RGBA S3TC DXT1
constexpr uint32_t kDxt3 = 0x83F2;
constexpr uint32_t kDxt5 = 0x83F3;

// The default swizzle passes the four channels straight through, so a caller names one only where
// the stored channels differ from those a shader should read.
GpuGLFormat Colour(uint32_t internal, uint32_t format, uint32_t type, int32_t r = GL_RED, int32_t g = GL_GREEN,
                   int32_t b = GL_BLUE, int32_t a = GL_ALPHA) {
    GpuGLFormat f;
    f.internalFormat = internal;
    f.format = format;
    f.type = type;
    f.swizzle[0] = r;
    f.swizzle[1] = g;
    f.swizzle[2] = b;
    f.swizzle[3] = a;
    f.renderable = true;
    return f;
}

GpuGLFormat Compressed(uint32_t internal) {
    // Compressed blocks are uploaded by internal format and byte size, so there is no pixel format
    // or type to give.
    GpuGLFormat f = Colour(internal, 0, 0);
    f.compressed = true;
    f.renderable = false;
    return f;
}

GpuGLFormat Depth(uint32_t internal, uint32_t format, uint32_t type, bool stencil) {
    GpuGLFormat f = Colour(internal, format, type);
    f.depth = true;
    f.stencil = stencil;
    // Colour has set this to true, so it must be cleared after that call.
    f.renderable = false;
    return f;
}

}  // namespace

// Writes a complete description and returns true, or returns false with *out untouched, so callers
// must check the result before reading it. out must not be null.
bool GpuGLFormat_Get(GpuFormat format, GpuGLFormat* out) {
    switch (format) {
    case GPU_FMT_A8R8G8B8: *out = Colour(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE); return true;
    // The X byte is still stored as alpha and may hold anything; the swizzle makes sampling read 1
    // instead.
    case GPU_FMT_X8R8G8B8: *out = Colour(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, GL_RED, GL_GREEN, GL_BLUE, GL_ONE); return true;
    case GPU_FMT_A8B8G8R8: *out = Colour(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE); return true;
    case GPU_FMT_X8B8G8R8: *out = Colour(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_RED, GL_GREEN, GL_BLUE, GL_ONE); return true;
    case GPU_FMT_R8G8B8: *out = Colour(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE); return true;
    case GPU_FMT_R5G6B5: *out = Colour(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5); return true;
    // The reversed type puts the first component in the lowest bits: blue in bits 0 to 4, alpha in
    // bit 15. So 0xFC00 is opaque red.
    case GPU_FMT_A1R5G5B5: *out = Colour(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV); return true;
    case GPU_FMT_X1R5G5B5:
        *out = Colour(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        return true;
    case GPU_FMT_A4R4G4B4: *out = Colour(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV); return true;
    case GPU_FMT_X4R4G4B4:
        *out = Colour(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        return true;
    case GPU_FMT_R3G3B2: *out = Colour(GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2); return true;
    case GPU_FMT_A8: *out = Colour(GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_ZERO, GL_ZERO, GL_ZERO, GL_RED); return true;
    case GPU_FMT_L8: *out = Colour(GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_RED, GL_RED, GL_RED, GL_ONE); return true;
    // The low byte is luminance and lands in red, the high byte is alpha and lands in green. The
    // word 0x80FF samples as white with alpha 128/255.
    case GPU_FMT_A8L8: *out = Colour(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, GL_RED, GL_RED, GL_RED, GL_GREEN); return true;
    // Red sits in the low ten bits here and blue in the next format, so 0xC00003FF is opaque red
    // in this one and opaque blue in that one.
    case GPU_FMT_A2B10G10R10: *out = Colour(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV); return true;
    case GPU_FMT_A2R10G10B10: *out = Colour(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV); return true;
    // Channels the format lacks read as 1, unlike OpenGL's own default of 0 for a missing blue.
    case GPU_FMT_G16R16: *out = Colour(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, GL_RED, GL_GREEN, GL_ONE, GL_ONE); return true;
    case GPU_FMT_A16B16G16R16: *out = Colour(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT); return true;
    case GPU_FMT_R16F: *out = Colour(GL_R16F, GL_RED, GL_HALF_FLOAT, GL_RED, GL_ONE, GL_ONE, GL_ONE); return true;
    case GPU_FMT_G16R16F: *out = Colour(GL_RG16F, GL_RG, GL_HALF_FLOAT, GL_RED, GL_GREEN, GL_ONE, GL_ONE); return true;
    case GPU_FMT_A16B16G16R16F: *out = Colour(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT); return true;
    case GPU_FMT_R32F: *out = Colour(GL_R32F, GL_RED, GL_FLOAT, GL_RED, GL_ONE, GL_ONE, GL_ONE); return true;
    case GPU_FMT_G32R32F: *out = Colour(GL_RG32F, GL_RG, GL_FLOAT, GL_RED, GL_GREEN, GL_ONE, GL_ONE); return true;
    case GPU_FMT_A32B32G32R32F: *out = Colour(GL_RGBA32F, GL_RGBA, GL_FLOAT); return true;
    case GPU_FMT_DXT1: *out = Compressed(kDxt1); return true;
    // DXT2 and DXT4 have the block layouts of DXT3 and DXT5 and differ only in having colour
    // premultiplied by alpha, which the storage does not record.
    case GPU_FMT_DXT2:
    case GPU_FMT_DXT3: *out = Compressed(kDxt3); return true;
    case GPU_FMT_DXT4:
    case GPU_FMT_DXT5: *out = Compressed(kDxt5); return true;
    case GPU_FMT_D16:
    case GPU_FMT_D16_LOCKABLE: *out = Depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false); return true;
    case GPU_FMT_D32: *out = Depth(GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false); return true;
    case GPU_FMT_D32F_LOCKABLE: *out = Depth(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false); return true;
    case GPU_FMT_D24X8: *out = Depth(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false); return true;
    case GPU_FMT_D24S8:
    case GPU_FMT_D24X4S4:
    case GPU_FMT_D15S1: *out = Depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true); return true;
    case GPU_FMT_D24FS8: *out = Depth(GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, true); return true;
    default: return false;
    }
}
