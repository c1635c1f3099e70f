// The OpenGL device drawn on for real (Mesa's llvmpipe under SDL's offscreen
// driver) and read back pixel by pixel: the device's pixel-centre, colour
// and orientation conventions must come out exactly.
#include "support/OffscreenWindow.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/gpu/Gpu.h"
#include "host/gpu/GpuGL_Api.h"
#include "host/gpu/GpuGL_Device.h"
#include "host/gpu/GpuGL_Program.h"
#include "host/gpu/GpuGL_Shadow.h"
#include "host/window/HostWindow.h"

namespace {

constexpr uint32_t kSize = 16;

struct VertexT {  // XYZRHW | DIFFUSE
    float x, y, z, rhw;
    uint32_t colour;
};

struct VertexTT {  // XYZRHW | DIFFUSE | TEX1
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

struct Vertex3 {  // XYZ | DIFFUSE
    float x, y, z;
    uint32_t colour;
};

constexpr uint32_t kFvfT = GPU_FVF_XYZRHW | GPU_FVF_DIFFUSE;
constexpr uint32_t kFvfTT = GPU_FVF_XYZRHW | GPU_FVF_DIFFUSE | GPU_FVF_TEX1;

class GpuGLTest : public OffscreenWindowTest<kSize, kSize> {
protected:
    // Point sampling, and stage 0 modulating texture and vertex colour and
    // alpha: the sprites' stage set.
    void PointSampledModulate() {
        dev_->SetSamplerState(0, GPU_SAMP_MAGFILTER, GPU_TEXF_POINT);
        dev_->SetSamplerState(0, GPU_SAMP_MINFILTER, GPU_TEXF_POINT);
        dev_->SetTextureStageState(0, GPU_TSS_COLOROP, GPU_TOP_MODULATE);
        dev_->SetTextureStageState(0, GPU_TSS_COLORARG1, GPU_TA_TEXTURE);
        dev_->SetTextureStageState(0, GPU_TSS_COLORARG2, GPU_TA_DIFFUSE);
        dev_->SetTextureStageState(0, GPU_TSS_ALPHAOP, GPU_TOP_MODULATE);
        dev_->SetTextureStageState(0, GPU_TSS_ALPHAARG1, GPU_TA_TEXTURE);
        dev_->SetTextureStageState(0, GPU_TSS_ALPHAARG2, GPU_TA_DIFFUSE);
    }

    void SetUp() override {
        if (!s_windowReady) {
            GTEST_SKIP() << "no window: SDL's offscreen video driver did not start";
        }
        gpu_ = Gpu_Create(GPU_BACKEND_OPENGL);
        ASSERT_NE(gpu_, nullptr);
        GpuPresentParameters p = {};
        p.backBufferWidth = kSize;
        p.backBufferHeight = kSize;
        p.backBufferFormat = GPU_FMT_A8R8G8B8;
        p.backBufferCount = 1;
        p.swapEffect = GPU_SWAPEFFECT_COPY;
        p.windowed = true;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = GPU_FMT_D24S8;
        p.presentationInterval = GPU_PRESENT_INTERVAL_IMMEDIATE;
        const GpuResult made = gpu_->CreateDevice(0, GPU_DEVTYPE_HAL, HostWindow_Native(),
                                                  GPU_CREATE_HARDWARE_VERTEXPROCESSING | GPU_CREATE_FPU_PRESERVE, &p, &dev_);
        // Once a device was made, a refusal means an earlier test leaked one.
        if (made == GPU_E_NOTAVAILABLE && !deviceMade_) {
            GTEST_SKIP() << "no OpenGL 4.5 context in this environment";
        }
        ASSERT_EQ(made, GPU_OK);
        deviceMade_ = true;
        // The drawing code's usual 2D set-up: no lighting, no culling.
        dev_->SetRenderState(GPU_RS_LIGHTING, 0);
        dev_->SetRenderState(GPU_RS_CULLMODE, GPU_CULL_NONE);
        dev_->SetRenderState(GPU_RS_ZENABLE, 0);
    }

    void TearDown() override {
        if (dev_) {
            // Every call the device made was one OpenGL accepts.
            EXPECT_EQ(gGL.GetError(), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(dev_->Release(), 0u);
        }
        if (gpu_) gpu_->Release();
    }

    // The pixels of a target as ARGB words, top row first, through a
    // lockable copy as the screen read-back does.
    std::vector<uint32_t> Read(IGpuSurface* target) {
        GpuSurfaceDesc desc = {};
        EXPECT_EQ(target->GetDesc(&desc), GPU_OK);
        IGpuSurface* copy = nullptr;
        EXPECT_EQ(dev_->CreateRenderTarget(desc.width, desc.height, GPU_FMT_A8R8G8B8, GPU_MULTISAMPLE_NONE, 0, true, &copy),
                  GPU_OK);
        EXPECT_EQ(dev_->StretchRect(target, nullptr, copy, nullptr, GPU_TEXF_LINEAR), GPU_OK);
        GpuLockedRect locked = {};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, GPU_LOCK_READONLY), GPU_OK);
        std::vector<uint32_t> pixels(desc.width * desc.height);
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&pixels[y * desc.width], static_cast<uint8_t*>(locked.bits) + y * locked.pitch, desc.width * 4);
        copy->UnlockRect();
        copy->Release();
        width_ = desc.width;
        return pixels;
    }

    std::vector<uint32_t> ReadBackBuffer() {
        IGpuSurface* back = nullptr;
        EXPECT_EQ(dev_->GetBackBuffer(0, &back), GPU_OK);
        std::vector<uint32_t> pixels = Read(back);
        back->Release();
        return pixels;
    }

    uint32_t At(const std::vector<uint32_t>& pixels, uint32_t x, uint32_t y) const { return pixels[y * width_ + x]; }

public:
    std::vector<uint32_t> ReadSurface(IGpuSurface* s) { return Read(s); }
    // The back buffer's top-left 8 x 8 pixels.
    std::vector<uint32_t> ReadBackBufferCorner() {
        const std::vector<uint32_t> all = ReadBackBuffer();
        std::vector<uint32_t> out(64);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) out[y * 8 + x] = all[y * kSize + x];
        return out;
    }

protected:

public:
    // A pre-transformed rectangle as a list of two triangles, edges on
    // pixel boundaries the way the drawing code places them.
    void FillRect(float left, float top, float right, float bottom, uint32_t colour, float z = 0) {
        const VertexT v[6] = {{left, top, z, 1, colour},     {right, top, z, 1, colour}, {left, bottom, z, 1, colour},
                              {right, top, z, 1, colour},    {right, bottom, z, 1, colour}, {left, bottom, z, 1, colour}};
        ASSERT_EQ(dev_->SetFVF(kFvfT), GPU_OK);
        ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLELIST, 2, v, sizeof(VertexT)), GPU_OK);
    }

protected:
    static bool deviceMade_;
    IGpu* gpu_ = nullptr;
    IGpuDevice* dev_ = nullptr;
    uint32_t width_ = kSize;
};

bool GpuGLTest::deviceMade_ = false;

// Channels within one step of each other (blending rounds either way).
void ExpectNear(uint32_t actual, uint32_t expected) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        EXPECT_LE(std::abs(a - e), 1) << std::hex << "actual " << actual << " expected " << expected;
    }
}

TEST_F(GpuGLTest, ClearFillsTheViewportOnly) {
    ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL, 0x80FF2010, 1.0f, 0), GPU_OK);
    std::vector<uint32_t> px = ReadBackBuffer();
    EXPECT_EQ(At(px, 0, 0), 0x80FF2010u);
    EXPECT_EQ(At(px, kSize - 1, kSize - 1), 0x80FF2010u);

    // Restricted to the viewport, and within it to the rectangles given.
    const GpuViewport vp = {4, 2, 8, 6, 0, 1};
    ASSERT_EQ(dev_->SetViewport(&vp), GPU_OK);
    ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF0000FF, 1.0f, 0), GPU_OK);
    const GpuRect rect = {0, 0, 6, 4};
    ASSERT_EQ(dev_->Clear(1, &rect, GPU_CLEAR_TARGET, 0xFF00FF00, 1.0f, 0), GPU_OK);
    px = ReadBackBuffer();
    EXPECT_EQ(At(px, 3, 2), 0x80FF2010u);   // left of the viewport
    EXPECT_EQ(At(px, 4, 2), 0xFF00FF00u);   // viewport and rectangle
    EXPECT_EQ(At(px, 5, 3), 0xFF00FF00u);
    EXPECT_EQ(At(px, 6, 3), 0xFF0000FFu);   // right of the rectangle
    EXPECT_EQ(At(px, 4, 4), 0xFF0000FFu);   // below the rectangle
    EXPECT_EQ(At(px, 11, 7), 0xFF0000FFu);  // last viewport pixel
    EXPECT_EQ(At(px, 12, 7), 0x80FF2010u);
    EXPECT_EQ(At(px, 11, 8), 0x80FF2010u);

    // A viewport reaching past the target is refused and changes nothing.
    const GpuViewport tooBig = {8, 0, 9, 4, 0, 1};
    EXPECT_EQ(dev_->SetViewport(&tooBig), GPU_E_INVALIDCALL);
    GpuViewport now = {};
    dev_->GetViewport(&now);
    EXPECT_EQ(now.x, 4u);
    EXPECT_EQ(now.width, 8u);
}

// Pixel centres sit on whole coordinates: a rectangle from 1.5 to 5.5
// covers columns 2..5, top row first in memory, colours as stored.
TEST_F(GpuGLTest, PretransformedTrianglesCoverExactPixels) {
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    FillRect(1.5f, 2.5f, 5.5f, 7.5f, 0xFF336699);
    const std::vector<uint32_t> px = ReadBackBuffer();
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool inside = x >= 2 && x <= 5 && y >= 3 && y <= 7;
            ASSERT_EQ(At(px, x, y), inside ? 0xFF336699u : 0xFF000000u) << x << "," << y;
        }
    }
}

// Transformed vertices through world x view x projection, with the 2D
// projection the drawing code builds (half-pixel shift included): whole
// pixel coordinates land on pixel edges.
TEST_F(GpuGLTest, TransformedVerticesFollowTheProjection) {
    const float w = kSize, h = kSize;
    GpuMatrix proj = {};
    proj._11 = 2 / w;
    proj._22 = -2 / h;
    proj._33 = 1.0f / 32000;
    proj._41 = -1 - 1 / w;
    proj._42 = 1 + 1 / h;
    proj._44 = 1;
    GpuMatrix world = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};  // moved 3 pixels right
    ASSERT_EQ(dev_->SetTransform(GPU_TS_PROJECTION, &proj), GPU_OK);
    ASSERT_EQ(dev_->SetTransform(GPU_TS_WORLD, &world), GPU_OK);
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const uint32_t c = 0xFFFF8000;
    const Vertex3 v[4] = {{0, 1, 0, c}, {4, 1, 0, c}, {4, 3, 0, c}, {0, 3, 0, c}};
    ASSERT_EQ(dev_->SetFVF(GPU_FVF_XYZ | GPU_FVF_DIFFUSE), GPU_OK);
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, v, sizeof(Vertex3)), GPU_OK);
    const std::vector<uint32_t> px = ReadBackBuffer();
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 9; ++x) {
            const bool inside = x >= 3 && x <= 6 && y >= 1 && y <= 2;
            ASSERT_EQ(At(px, x, y), inside ? c : 0xFF000000u) << x << "," << y;
        }
    }
}

TEST_F(GpuGLTest, AlphaBlendingAndAlphaTest) {
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    dev_->SetRenderState(GPU_RS_ALPHABLENDENABLE, 1);
    dev_->SetRenderState(GPU_RS_SRCBLEND, GPU_BLEND_SRCALPHA);
    dev_->SetRenderState(GPU_RS_DESTBLEND, GPU_BLEND_INVSRCALPHA);
    FillRect(-0.5f, -0.5f, 3.5f, 3.5f, 0x80FF0000);
    // Additive: source alpha, one.
    dev_->SetRenderState(GPU_RS_DESTBLEND, GPU_BLEND_ONE);
    FillRect(3.5f, -0.5f, 7.5f, 3.5f, 0x4000FF00);

    // Alpha test: reference 0x80, greater-or-equal passes.
    dev_->SetRenderState(GPU_RS_ALPHABLENDENABLE, 0);
    dev_->SetRenderState(GPU_RS_ALPHATESTENABLE, 1);
    dev_->SetRenderState(GPU_RS_ALPHAREF, 0x80);
    dev_->SetRenderState(GPU_RS_ALPHAFUNC, GPU_CMP_GREATEREQUAL);
    FillRect(-0.5f, 7.5f, 3.5f, 11.5f, 0x7FFFFFFF);
    FillRect(3.5f, 7.5f, 7.5f, 11.5f, 0x80FFFFFF);

    const std::vector<uint32_t> px = ReadBackBuffer();
    // 0x80 of red over blue: red 128, blue 255 x 127 / 255, alpha 128^2/255 + 127.
    ExpectNear(At(px, 1, 1), 0xBF80007F);
    ExpectNear(At(px, 5, 1), 0xFF0040FF);
    EXPECT_EQ(At(px, 1, 9), 0xFF0000FFu);  // failed the test: untouched
    EXPECT_EQ(At(px, 5, 9), 0x80FFFFFFu);
}

TEST_F(GpuGLTest, TexturedQuadSamplesPatternWithPointFiltering) {
    IGpuTexture* tex = nullptr;
    ASSERT_EQ(dev_->CreateTexture(2, 2, 1, 0, GPU_FMT_A8R8G8B8, GPU_POOL_MANAGED, &tex), GPU_OK);
    GpuLockedRect locked = {};
    ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), GPU_OK);
    const uint32_t pattern[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0x80FFFFFF}};
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, pattern[y], 8);
    ASSERT_EQ(tex->UnlockRect(0), GPU_OK);

    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev_->SetTexture(0, tex), GPU_OK);
    tex->Release();  // the device keeps its own reference
    PointSampledModulate();
    const uint32_t white = 0xFFFFFFFF, half = 0xFF808080;
    const VertexTT quad[4] = {{-0.5f, -0.5f, 0, 1, white, 0, 0}, {3.5f, -0.5f, 0, 1, white, 1, 0},
                              {3.5f, 3.5f, 0, 1, white, 1, 1},   {-0.5f, 3.5f, 0, 1, white, 0, 1}};
    ASSERT_EQ(dev_->SetFVF(kFvfTT), GPU_OK);
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, quad, sizeof(VertexTT)), GPU_OK);
    // The same quad, 4 pixels right, tinted grey: the colour is modulated.
    VertexTT tinted[4];
    for (int i = 0; i < 4; ++i) {
        tinted[i] = quad[i];
        tinted[i].x += 4;
        tinted[i].colour = half;
    }
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, tinted, sizeof(VertexTT)), GPU_OK);
    // Selecting the texture alone ignores the vertex colour.
    dev_->SetTextureStageState(0, GPU_TSS_COLOROP, GPU_TOP_SELECTARG1);
    dev_->SetTextureStageState(0, GPU_TSS_ALPHAOP, GPU_TOP_SELECTARG1);
    for (VertexTT& v : tinted) v.x += 4;
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, tinted, sizeof(VertexTT)), GPU_OK);

    const std::vector<uint32_t> px = ReadBackBuffer();
    const struct {
        uint32_t x, y, expected;
    } cases[] = {
        {0, 0, 0xFFFF0000}, {1, 1, 0xFFFF0000}, {2, 0, 0xFF00FF00}, {3, 1, 0xFF00FF00},
        {0, 2, 0xFF0000FF}, {1, 3, 0xFF0000FF}, {2, 2, 0x80FFFFFF}, {3, 3, 0x80FFFFFF},
        {4, 0, 0xFF800000}, {6, 3, 0x80808080}, {8, 0, 0xFFFF0000}, {10, 3, 0x80FFFFFF},
        {12, 0, 0xFF000000},
    };
    for (const auto& c : cases) ExpectNear(At(px, c.x, c.y), c.expected);
}

// The ways pixels reach a texture: a lock of a 16-bit texture, and a
// system-memory staging texture copied into video memory; a later lock
// reads back what is there.
TEST_F(GpuGLTest, TextureUploadPathsAndReadBack) {
    IGpuTexture* small = nullptr;
    ASSERT_EQ(dev_->CreateTexture(2, 2, 1, 0, GPU_FMT_A4R4G4B4, GPU_POOL_MANAGED, &small), GPU_OK);
    GpuLockedRect locked = {};
    ASSERT_EQ(small->LockRect(0, &locked, nullptr, 0), GPU_OK);
    EXPECT_EQ(locked.pitch, 4);
    const uint16_t words[4] = {0xF00F, 0xFF00, 0x80F0, 0xFFFF};
    std::memcpy(locked.bits, words, 4);
    std::memcpy(static_cast<uint8_t*>(locked.bits) + locked.pitch, words + 2, 4);
    small->UnlockRect(0);

    IGpuTexture* staging = nullptr;
    IGpuTexture* video = nullptr;
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, GPU_FMT_A8R8G8B8, GPU_POOL_SYSTEMMEM, &staging), GPU_OK);
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, GPU_FMT_A8R8G8B8, GPU_POOL_DEFAULT, &video), GPU_OK);
    ASSERT_EQ(staging->LockRect(0, &locked, nullptr, 0), GPU_OK);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] = 0xFF102030u + uint32_t(y * 4 + x);
        }
    }
    staging->UnlockRect(0);
    staging->AddDirtyRect(nullptr);
    ASSERT_EQ(dev_->UpdateTexture(staging, video), GPU_OK);
    EXPECT_EQ(dev_->UpdateTexture(video, staging), GPU_E_INVALIDCALL);  // only system memory into video memory

    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev_->SetTextureStageState(0, GPU_TSS_COLOROP, GPU_TOP_SELECTARG1);
    dev_->SetTextureStageState(0, GPU_TSS_ALPHAOP, GPU_TOP_SELECTARG1);
    dev_->SetFVF(kFvfTT);
    const VertexTT quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0, 0}, {1.5f, -0.5f, 0, 1, 0, 1, 0},
                              {1.5f, 1.5f, 0, 1, 0, 1, 1},   {-0.5f, 1.5f, 0, 1, 0, 0, 1}};
    dev_->SetTexture(0, small);
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, quad, sizeof(VertexTT)), GPU_OK);
    VertexTT big[4];
    for (int i = 0; i < 4; ++i) {
        big[i] = quad[i];
        big[i].x = big[i].x * 2 + 5.5f;  // 4 x 4 pixels from column 5
        big[i].y = big[i].y * 2 + 0.5f;
    }
    dev_->SetTexture(0, video);
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, big, sizeof(VertexTT)), GPU_OK);
    // One DXT1 block: every texel takes colour 0, pure red in 5:6:5.
    IGpuTexture* block = nullptr;
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, GPU_FMT_DXT1, GPU_POOL_MANAGED, &block), GPU_OK);
    ASSERT_EQ(block->LockRect(0, &locked, nullptr, 0), GPU_OK);
    EXPECT_EQ(locked.pitch, 8);
    const uint8_t dxt[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    std::memcpy(locked.bits, dxt, 8);
    block->UnlockRect(0);
    for (VertexTT& v : big) v.y += 6;
    dev_->SetTexture(0, block);
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, big, sizeof(VertexTT)), GPU_OK);
    dev_->SetTexture(0, nullptr);
    EXPECT_EQ(block->Release(), 0u);
    const std::vector<uint32_t> px = ReadBackBuffer();
    EXPECT_EQ(At(px, 0, 0), 0xFF0000FFu);  // 4-bit channels widen to 8 bits
    EXPECT_EQ(At(px, 1, 0), 0xFFFF0000u);
    ExpectNear(At(px, 0, 1), 0x8800FF00u);
    EXPECT_EQ(At(px, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(At(px, 5, 0), 0xFF102030u);
    EXPECT_EQ(At(px, 8, 3), 0xFF10203Fu);
    EXPECT_EQ(At(px, 6, 7), 0xFFFF0000u);

    // A read-only lock of part of the level sees what was written before.
    const GpuRect part = {1, 1, 2, 2};
    ASSERT_EQ(small->LockRect(0, &locked, &part, GPU_LOCK_READONLY), GPU_OK);
    EXPECT_EQ(*static_cast<uint16_t*>(locked.bits), 0xFFFFu);
    EXPECT_EQ(small->LockRect(0, &locked, nullptr, 0), GPU_E_INVALIDCALL);  // already locked
    small->UnlockRect(0);
    EXPECT_EQ(small->UnlockRect(0), GPU_E_INVALIDCALL);
    const GpuRect outside = {1, 1, 3, 2};
    EXPECT_EQ(small->LockRect(0, &locked, &outside, 0), GPU_E_INVALIDCALL);

    EXPECT_EQ(small->Release(), 0u);
    EXPECT_EQ(staging->Release(), 0u);
    EXPECT_EQ(video->Release(), 0u);
}

// Drawing into a texture's surface, switching back to the back buffer and
// sampling what was drawn.
TEST_F(GpuGLTest, RenderTargetSwitchAndBack) {
    IGpuTexture* target = nullptr;
    ASSERT_EQ(dev_->CreateTexture(8, 4, 1, GPU_USAGE_RENDERTARGET, GPU_FMT_A8R8G8B8, GPU_POOL_DEFAULT, &target), GPU_OK);
    IGpuSurface* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), GPU_OK);
    IGpuSurface* saved = nullptr;
    ASSERT_EQ(dev_->GetRenderTarget(0, &saved), GPU_OK);

    ASSERT_EQ(dev_->SetRenderTarget(0, surface), GPU_OK);
    GpuViewport vp = {};
    dev_->GetViewport(&vp);
    EXPECT_EQ(vp.width, 8u);  // a new target brings its own full viewport
    EXPECT_EQ(vp.height, 4u);
    ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF00FF00, 1.0f, 0), GPU_OK);
    FillRect(-0.5f, -0.5f, 1.5f, 0.5f, 0xFFFF0000);  // top-left two pixels

    ASSERT_EQ(dev_->SetRenderTarget(0, saved), GPU_OK);
    dev_->GetViewport(&vp);
    EXPECT_EQ(vp.width, kSize);
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev_->SetTexture(0, target);
    dev_->SetTextureStageState(0, GPU_TSS_COLOROP, GPU_TOP_SELECTARG1);
    dev_->SetTextureStageState(0, GPU_TSS_ALPHAOP, GPU_TOP_SELECTARG1);
    const VertexTT quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0, 0}, {7.5f, -0.5f, 0, 1, 0, 1, 0},
                              {7.5f, 3.5f, 0, 1, 0, 1, 1},   {-0.5f, 3.5f, 0, 1, 0, 0, 1}};
    dev_->SetFVF(kFvfTT);
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, quad, sizeof(VertexTT)), GPU_OK);
    dev_->SetTexture(0, nullptr);

    std::vector<uint32_t> px = ReadBackBuffer();
    EXPECT_EQ(At(px, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(At(px, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(At(px, 2, 0), 0xFF00FF00u);
    EXPECT_EQ(At(px, 0, 1), 0xFF00FF00u);
    EXPECT_EQ(At(px, 7, 3), 0xFF00FF00u);
    EXPECT_EQ(At(px, 8, 0), 0xFF000000u);

    // The target's own pixels, read straight from its surface.
    px = Read(surface);
    EXPECT_EQ(At(px, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(At(px, 7, 3), 0xFF00FF00u);

    // The first target cannot be emptied; a non-target surface cannot be set.
    EXPECT_EQ(dev_->SetRenderTarget(0, nullptr), GPU_E_INVALIDCALL);
    IGpuTexture* plain = nullptr;
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, GPU_FMT_A8R8G8B8, GPU_POOL_MANAGED, &plain), GPU_OK);
    IGpuSurface* plainSurface = nullptr;
    plain->GetSurfaceLevel(0, &plainSurface);
    EXPECT_EQ(dev_->SetRenderTarget(1, plainSurface), GPU_E_INVALIDCALL);
    plainSurface->Release();
    EXPECT_EQ(plain->Release(), 0u);

    saved->Release();
    surface->Release();
    EXPECT_EQ(target->Release(), 0u);  // nothing else holds it once unbound
}

// A long list of triangles reaches the target whole, every primitive in its
// order, from the caller's memory (drawn in short pieces) and from a static
// buffer (longer ones): three layers of one 1-pixel square per pixel, each
// covering the last, then a pass over the first row that must land on top.
TEST_F(GpuGLTest, LongTriangleListsDrawEveryPrimitiveInOrder) {
    std::vector<VertexT> v;
    auto square = [&v](uint32_t x, uint32_t y, uint32_t colour) {
        const float l = float(x) - 0.5f, t = float(y) - 0.5f, r = l + 1, b = t + 1;
        const VertexT q[6] = {{l, t, 0, 1, colour}, {r, t, 0, 1, colour}, {l, b, 0, 1, colour},
                              {r, t, 0, 1, colour}, {r, b, 0, 1, colour}, {l, b, 0, 1, colour}};
        v.insert(v.end(), q, q + 6);
    };
    constexpr uint32_t kLayers = 3;  // past one long piece
    for (uint32_t layer = 0; layer < kLayers; ++layer)
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) square(x, y, 0xFF000000u | (layer << 16) | (y << 8) | x);
    for (uint32_t x = 0; x < kSize; ++x) square(x, 0, 0xFFFFFFFFu);
    const uint32_t triangles = uint32_t(v.size() / 3);
    IGpuVertexBuffer* vb = nullptr;
    const uint32_t bytes = uint32_t(v.size() * sizeof(VertexT));
    ASSERT_EQ(dev_->CreateVertexBuffer(bytes, GPU_USAGE_WRITEONLY, kFvfT, GPU_POOL_MANAGED, &vb), GPU_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), GPU_OK);
    std::memcpy(data, v.data(), bytes);
    ASSERT_EQ(vb->Unlock(), GPU_OK);
    ASSERT_EQ(dev_->SetFVF(kFvfT), GPU_OK);
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "static buffer" : "caller's memory");
        dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        if (kept) {
            ASSERT_EQ(dev_->SetStreamSource(0, vb, 0, sizeof(VertexT)), GPU_OK);
            ASSERT_EQ(dev_->DrawPrimitive(GPU_PT_TRIANGLELIST, 0, triangles), GPU_OK);
        } else {
            ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLELIST, triangles, v.data(), sizeof(VertexT)), GPU_OK);
        }
        const std::vector<uint32_t> px = ReadBackBuffer();
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                ASSERT_EQ(At(px, x, y), y == 0 ? 0xFFFFFFFFu : (0xFF000000u | ((kLayers - 1) << 16) | (y << 8) | x))
                    << x << "," << y;
    }
    // The static buffer's squares repeat two corners each, so it is drawn
    // with those stored once: what a later write puts there is what is
    // drawn, and a draw from a start vertex takes the vertices from there.
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), GPU_OK);
    for (size_t i = 0; i < v.size(); ++i) static_cast<VertexT*>(data)[i].colour = 0xFF00FF00u;
    ASSERT_EQ(vb->Unlock(), GPU_OK);
    for (const uint32_t start : {0u, kSize * kSize * 6 * kLayers}) {  // all, or the last row alone
        SCOPED_TRACE(start);
        dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(dev_->DrawPrimitive(GPU_PT_TRIANGLELIST, start, triangles - start / 3), GPU_OK);
        const std::vector<uint32_t> px = ReadBackBuffer();
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                ASSERT_EQ(At(px, x, y), start == 0 || y == 0 ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
    }
    vb->Release();
}

// Copies between targets: an unscaled rectangle lands pixel for pixel at its
// place and leaves the rest; a scaled one is filtered; the device's own
// settings (blending, viewport) hold for the next draw.
TEST_F(GpuGLTest, StretchRectCopiesRectanglesAndKeepsTheDrawingSettings) {
    IGpuSurface* from = nullptr;
    IGpuSurface* to = nullptr;
    ASSERT_EQ(dev_->CreateRenderTarget(8, 8, GPU_FMT_A8R8G8B8, GPU_MULTISAMPLE_NONE, 0, false, &from), GPU_OK);
    ASSERT_EQ(dev_->CreateRenderTarget(8, 8, GPU_FMT_A8R8G8B8, GPU_MULTISAMPLE_NONE, 0, false, &to), GPU_OK);
    IGpuSurface* saved = nullptr;
    ASSERT_EQ(dev_->GetRenderTarget(0, &saved), GPU_OK);

    ASSERT_EQ(dev_->SetRenderTarget(0, from), GPU_OK);
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    FillRect(1.5f, 2.5f, 3.5f, 3.5f, 0xFFFF0000);  // pixels (2,3) and (3,3)
    ASSERT_EQ(dev_->SetRenderTarget(0, to), GPU_OK);
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);

    const GpuRect source = {2, 3, 4, 5};
    const GpuRect destination = {5, 0, 7, 2};
    ASSERT_EQ(dev_->StretchRect(from, &source, to, &destination, GPU_TEXF_LINEAR), GPU_OK);
    // The copy must not disturb the blending the next draw asks for.
    dev_->SetRenderState(GPU_RS_ALPHABLENDENABLE, 1);
    dev_->SetRenderState(GPU_RS_SRCBLEND, GPU_BLEND_SRCALPHA);
    dev_->SetRenderState(GPU_RS_DESTBLEND, GPU_BLEND_INVSRCALPHA);
    FillRect(-0.5f, 6.5f, 0.5f, 7.5f, 0x80FFFFFF);  // half white over black at (0,7)

    std::vector<uint32_t> px = Read(to);
    EXPECT_EQ(At(px, 5, 0), 0xFFFF0000u);
    EXPECT_EQ(At(px, 6, 0), 0xFFFF0000u);
    EXPECT_EQ(At(px, 5, 1), 0xFF0000FFu);
    EXPECT_EQ(At(px, 6, 1), 0xFF0000FFu);
    for (const auto& [x, y] : {std::pair{4, 0}, {7, 0}, {5, 2}, {0, 0}})
        EXPECT_EQ(At(px, uint32_t(x), uint32_t(y)), 0xFF000000u) << x << "," << y;
    const uint32_t blended = At(px, 0, 7) & 0xFF;
    EXPECT_GE(blended, 0x7Eu);
    EXPECT_LE(blended, 0x81u);

    // Doubling a solid rectangle fills the doubled rectangle.
    const GpuRect red = {2, 3, 4, 4};
    const GpuRect wide = {0, 4, 4, 6};
    ASSERT_EQ(dev_->StretchRect(from, &red, to, &wide, GPU_TEXF_POINT), GPU_OK);
    px = Read(to);
    EXPECT_EQ(At(px, 0, 4), 0xFFFF0000u);
    EXPECT_EQ(At(px, 3, 5), 0xFFFF0000u);
    EXPECT_EQ(At(px, 4, 4), 0xFF000000u);

    // A rectangle outside either surface is refused.
    const GpuRect outside = {6, 6, 9, 8};
    EXPECT_EQ(dev_->StretchRect(from, &outside, to, &destination, GPU_TEXF_LINEAR), GPU_E_INVALIDCALL);

    ASSERT_EQ(dev_->SetRenderTarget(0, saved), GPU_OK);
    saved->Release();
    EXPECT_EQ(from->Release(), 0u);
    EXPECT_EQ(to->Release(), 0u);
}

// The device's winding is screen winding: clockwise culling removes the
// triangle that runs clockwise on screen and keeps the other.
TEST_F(GpuGLTest, CullingFollowsScreenWinding) {
    const uint32_t c = 0xFFFFFFFF;
    const VertexT clockwise[3] = {{-0.5f, -0.5f, 0, 1, c}, {3.5f, -0.5f, 0, 1, c}, {-0.5f, 3.5f, 0, 1, c}};
    const VertexT counter[3] = {{-0.5f, -0.5f, 0, 1, c}, {-0.5f, 3.5f, 0, 1, c}, {3.5f, -0.5f, 0, 1, c}};
    const struct {
        uint32_t mode;
        bool clockwiseDrawn, counterDrawn;
    } cases[] = {{GPU_CULL_NONE, true, true}, {GPU_CULL_CW, false, true}, {GPU_CULL_CCW, true, false}};
    dev_->SetFVF(kFvfT);
    for (const auto& k : cases) {
        dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        dev_->SetRenderState(GPU_RS_CULLMODE, k.mode);
        dev_->DrawPrimitiveUP(GPU_PT_TRIANGLELIST, 1, clockwise, sizeof(VertexT));
        std::vector<uint32_t> px = ReadBackBuffer();
        EXPECT_EQ(At(px, 0, 0) == c, k.clockwiseDrawn) << "cull mode " << k.mode;
        dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        dev_->DrawPrimitiveUP(GPU_PT_TRIANGLELIST, 1, counter, sizeof(VertexT));
        px = ReadBackBuffer();
        EXPECT_EQ(At(px, 0, 0) == c, k.counterDrawn) << "cull mode " << k.mode;
    }
}

// Flat shading colours a whole triangle with its first vertex's colour.
TEST_F(GpuGLTest, FlatShadingTakesTheFirstVertex) {
    const VertexT v[3] = {{-0.5f, -0.5f, 0, 1, 0xFF00FF00}, {8.5f, -0.5f, 0, 1, 0xFFFF0000}, {-0.5f, 8.5f, 0, 1, 0xFF0000FF}};
    dev_->SetFVF(kFvfT);
    dev_->SetRenderState(GPU_RS_SHADEMODE, GPU_SHADE_FLAT);
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLELIST, 1, v, sizeof(VertexT)), GPU_OK);
    std::vector<uint32_t> px = ReadBackBuffer();
    EXPECT_EQ(At(px, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(At(px, 6, 1), 0xFF00FF00u);
    EXPECT_EQ(At(px, 1, 6), 0xFF00FF00u);
    dev_->SetRenderState(GPU_RS_SHADEMODE, GPU_SHADE_GOURAUD);
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLELIST, 1, v, sizeof(VertexT)), GPU_OK);
    px = ReadBackBuffer();
    EXPECT_GT((At(px, 6, 1) >> 16) & 0xFF, 0x80u);  // mostly the second vertex's red
}

// The 2D drawing's matrices only scale and move, and its vertex stage then
// takes a short form; the pixels must be those of the general form to the
// bit. A world matrix with a shear too small to move any position here
// takes the general form for the same picture. The vertices sit on and
// around pixel centres and edges, under a view moved by a fraction and a
// projection whose scale is no power of two, and carry colours, texture
// coordinates and depth.
TEST_F(GpuGLTest, PlainTwoDimensionalMatricesDrawAsTheGeneralVertexStage) {
    const float w = 13, h = 11;  // a projection for another size than the target's
    GpuMatrix proj = {};
    proj._11 = 2 / w;
    proj._22 = -2 / h;
    proj._33 = 1.0f / 31999;
    proj._41 = -1 - 1 / w;
    proj._42 = 1 + 1 / h;
    proj._43 = 1.0f / (1 - 32000.0f);
    proj._44 = 1;
    const GpuMatrix view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3.3f, -1.7f, 16000, 1};
    uint32_t texels[4 * 4];
    for (uint32_t i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 0x0F0B07u);
    IGpuTexture* tex = nullptr;
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, GPU_FMT_A8R8G8B8, GPU_POOL_MANAGED, &tex), GPU_OK);
    GpuLockedRect locked = {};
    ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), GPU_OK);
    for (uint32_t y = 0; y < 4; ++y) std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, texels + y * 4, 16);
    tex->UnlockRect(0);
    struct V {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    std::vector<V> tris;
    const float offsets[] = {0.0f, 0.49999f, 0.5f, 0.50001f, 0.25f, 0.999f};
    for (uint32_t i = 0; i < 30; ++i) {
        const float x = float(i % 6) * 2.5f + offsets[i % 6], y = float(i / 6) * 2.5f + offsets[(i + 3) % 6];
        const uint32_t c = 0xFF000000u | (i * 0x081020u);
        tris.push_back({x, y, 0.1f * float(i), c, 0.0f, 0.0f});
        tris.push_back({x + 2.5f + offsets[(i + 1) % 6], y + 0.5f, 0.2f, c ^ 0x00FF00u, 1.0f, 0.25f});
        tris.push_back({x + 0.5f, y + 2.5f + offsets[(i + 2) % 6], 0.3f, c ^ 0x0000FFu, 0.5f, 1.0f});
    }
    auto draw = [&](const GpuMatrix& world) {
        EXPECT_EQ(dev_->SetTransform(GPU_TS_PROJECTION, &proj), GPU_OK);
        EXPECT_EQ(dev_->SetTransform(GPU_TS_VIEW, &view), GPU_OK);
        EXPECT_EQ(dev_->SetTransform(GPU_TS_WORLD, &world), GPU_OK);
        dev_->SetTexture(0, tex);
        dev_->SetRenderState(GPU_RS_ZENABLE, GPU_ZB_TRUE);
        dev_->SetRenderState(GPU_RS_ZFUNC, GPU_CMP_LESSEQUAL);
        dev_->Clear(0, nullptr, GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(dev_->SetFVF(GPU_FVF_XYZ | GPU_FVF_DIFFUSE | GPU_FVF_TEX1), GPU_OK);
        EXPECT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLELIST, uint32_t(tris.size() / 3), tris.data(), sizeof(V)), GPU_OK);
        return ReadBackBuffer();
    };
    const GpuMatrix plain = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1};
    GpuMatrix sheared = plain;
    sheared._21 = 1e-30f;
    GpuGLFixedState a, b;
    std::memcpy(a.world, &plain, sizeof a.world);
    std::memcpy(b.world, &sheared, sizeof b.world);
    ASSERT_TRUE(GpuGLProgram_ScalesAndMoves(a.world));
    ASSERT_FALSE(GpuGLProgram_ScalesAndMoves(b.world));
    const std::vector<uint32_t> general = draw(sheared);
    const std::vector<uint32_t> shortForm = draw(plain);
    dev_->SetTexture(0, nullptr);
    tex->Release();
    uint32_t lit = 0;
    for (uint32_t p : general) lit += p != 0xFF000000u;
    EXPECT_GT(lit, 60u);  // the triangles are on the target
    for (uint32_t i = 0; i < general.size(); ++i)
        ASSERT_EQ(shortForm[i], general[i]) << "pixel " << i % kSize << "," << i / kSize;
}

// A state past the last specialised program the device keeps takes the
// general one, which is built only then: it must draw as the others do.
TEST_F(GpuGLTest, AStatePastTheProgramCacheDrawsWithTheGeneralProgram) {
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // 64 different specialised programs: alpha function x shading x the
    // colour stage's second argument, all with the alpha test on.
    dev_->SetRenderState(GPU_RS_ALPHATESTENABLE, 1);
    dev_->SetRenderState(GPU_RS_ALPHAREF, 0);
    for (uint32_t func = GPU_CMP_NEVER; func <= GPU_CMP_ALWAYS; ++func) {
        for (uint32_t shade : {GPU_SHADE_FLAT, GPU_SHADE_GOURAUD}) {
            for (uint32_t arg = GPU_TA_DIFFUSE; arg <= GPU_TA_TFACTOR; ++arg) {
                dev_->SetRenderState(GPU_RS_ALPHAFUNC, func);
                dev_->SetRenderState(GPU_RS_SHADEMODE, shade);
                dev_->SetTextureStageState(0, GPU_TSS_COLORARG2, arg);
                FillRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFF102030);
            }
        }
    }
    dev_->SetRenderState(GPU_RS_ALPHATESTENABLE, 0);
    dev_->SetRenderState(GPU_RS_SHADEMODE, GPU_SHADE_GOURAUD);
    dev_->SetTextureStageState(0, GPU_TSS_COLORARG2, GPU_TA_DIFFUSE);
    FillRect(3.5f, 3.5f, 7.5f, 7.5f, 0xFF40C080);
    const std::vector<uint32_t> px = ReadBackBuffer();
    EXPECT_EQ(At(px, 5, 5), 0xFF40C080u);
    EXPECT_EQ(At(px, 8, 8), 0xFF000000u);
}

TEST_F(GpuGLTest, DepthTestKeepsTheNearerSurface) {
    dev_->SetRenderState(GPU_RS_ZENABLE, GPU_ZB_TRUE);
    dev_->SetRenderState(GPU_RS_ZFUNC, GPU_CMP_LESSEQUAL);
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    FillRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFF0000, 0.25f);
    FillRect(1.5f, 1.5f, 5.5f, 5.5f, 0xFF00FF00, 0.75f);  // behind the red one
    const std::vector<uint32_t> px = ReadBackBuffer();
    EXPECT_EQ(At(px, 2, 2), 0xFFFF0000u);
    EXPECT_EQ(At(px, 4, 4), 0xFF00FF00u);
}

// The depth buffer keeps its contents through drawing and clearing that do
// not use it, and a target switch in between.
TEST_F(GpuGLTest, DepthSurvivesDrawingThatDoesNotUseIt) {
    dev_->SetRenderState(GPU_RS_ZENABLE, GPU_ZB_TRUE);
    dev_->SetRenderState(GPU_RS_ZFUNC, GPU_CMP_LESSEQUAL);
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    FillRect(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFF0000, 0.25f);

    // Without the test: drawn everywhere, and the depth is not written.
    dev_->SetRenderState(GPU_RS_ZENABLE, GPU_ZB_FALSE);
    FillRect(3.5f, 3.5f, 11.5f, 11.5f, 0xFF00FF00, 0.9f);
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000080, 0.0f, 0);
    IGpuSurface* back = nullptr;
    IGpuSurface* other = nullptr;
    ASSERT_EQ(dev_->GetRenderTarget(0, &back), GPU_OK);
    ASSERT_EQ(dev_->CreateRenderTarget(kSize, kSize, GPU_FMT_A8R8G8B8, GPU_MULTISAMPLE_NONE, 0, false, &other), GPU_OK);
    ASSERT_EQ(dev_->SetRenderTarget(0, other), GPU_OK);
    FillRect(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF, 0.0f);
    ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
    back->Release();
    other->Release();

    // With the test again: behind the first rectangle, in front elsewhere.
    dev_->SetRenderState(GPU_RS_ZENABLE, GPU_ZB_TRUE);
    FillRect(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF0000FF, 0.5f);
    const std::vector<uint32_t> px = ReadBackBuffer();
    EXPECT_EQ(At(px, 1, 1), 0xFF000080u);   // the first rectangle's depth holds
    EXPECT_EQ(At(px, 5, 5), 0xFF000080u);
    EXPECT_EQ(At(px, 10, 10), 0xFF0000FFu);  // the untested draw left 1.0 there
}

// The window's framebuffer as ARGB words, top row first (its own rows count
// from the bottom). The offscreen driver's window keeps what was presented.
std::vector<uint32_t> ReadWindow(int32_t width, int32_t height) {
    std::vector<uint32_t> rows(size_t(width) * size_t(height));
    gGL.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gGL.ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    std::vector<uint32_t> top(rows.size());
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            top[size_t(y) * size_t(width) + size_t(x)] = rows[size_t(height - 1 - y) * size_t(width) + size_t(x)] & 0xFFFFFFu;
    }
    return top;
}

// A clear is held until its targets are used, then lands in its place in
// the order: depth cleared beside a draw that leaves depth out still holds
// the depth asked for when a later draw tests it (0 and 1 wait in the depth
// texture, other depths go through the framebuffer), and a lock reads a
// clear nothing drew on.
TEST_F(GpuGLTest, HeldClearsLandInTheirPlace) {
    const struct {
        float z;
        bool frontDrawn;  // a rectangle at depth 0.5 passes LESSEQUAL
    } cases[] = {{1.0f, true}, {0.0f, false}, {0.75f, true}, {0.25f, false}};
    for (const auto& c : cases) {
        dev_->SetRenderState(GPU_RS_ZENABLE, GPU_ZB_FALSE);
        ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL, 0xFF000080, c.z, 0),
                  GPU_OK);
        FillRect(-0.5f, -0.5f, 1.5f, 1.5f, 0xFFFF0000);  // no depth test: drawn, depth untouched
        dev_->SetRenderState(GPU_RS_ZENABLE, GPU_ZB_TRUE);
        dev_->SetRenderState(GPU_RS_ZFUNC, GPU_CMP_LESSEQUAL);
        FillRect(3.5f, 3.5f, 7.5f, 7.5f, 0xFF00FF00, 0.5f);
        const std::vector<uint32_t> px = ReadBackBuffer();
        EXPECT_EQ(At(px, 0, 0), 0xFFFF0000u) << c.z;
        EXPECT_EQ(At(px, 5, 5), c.frontDrawn ? 0xFF00FF00u : 0xFF000080u) << c.z;
        EXPECT_EQ(At(px, 10, 10), 0xFF000080u) << c.z;
    }

    // Cleared, then the target changes and is locked: the clear came first.
    IGpuSurface* back = nullptr;
    IGpuSurface* lockable = nullptr;
    ASSERT_EQ(dev_->GetRenderTarget(0, &back), GPU_OK);
    ASSERT_EQ(dev_->CreateRenderTarget(4, 4, GPU_FMT_A8R8G8B8, GPU_MULTISAMPLE_NONE, 0, true, &lockable), GPU_OK);
    ASSERT_EQ(dev_->SetRenderTarget(0, lockable), GPU_OK);
    ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF123456, 1.0f, 0), GPU_OK);
    GpuLockedRect locked = {};
    ASSERT_EQ(lockable->LockRect(&locked, nullptr, GPU_LOCK_READONLY), GPU_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.bits)[0], 0xFF123456u);
    lockable->UnlockRect();
    ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF654321, 1.0f, 0), GPU_OK);
    ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
    FillRect(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF);
    EXPECT_EQ(Read(lockable)[0], 0xFF654321u);
    lockable->Release();
    back->Release();
}

// The surfaces of a frame: the screen (a texture, the render surface drawn
// into and its depth) and the device's back buffer with its depth.
struct FrameSurfaces {
    IGpuTexture* screen = nullptr;
    IGpuSurface* screenSurface = nullptr;
    IGpuSurface* screenDepth = nullptr;
    IGpuSurface* screenLevel = nullptr;
    IGpuSurface* back = nullptr;
    IGpuSurface* backDepth = nullptr;

    bool Make(IGpuDevice* dev) {
        return dev->CreateTexture(kSize, kSize, 1, GPU_USAGE_RENDERTARGET, GPU_FMT_A8R8G8B8, GPU_POOL_DEFAULT, &screen) ==
                   GPU_OK &&
               dev->CreateRenderTarget(kSize, kSize, GPU_FMT_A8R8G8B8, GPU_MULTISAMPLE_NONE, 0, false, &screenSurface) ==
                   GPU_OK &&
               dev->CreateDepthStencilSurface(kSize, kSize, GPU_FMT_D24S8, GPU_MULTISAMPLE_NONE, 0, true, &screenDepth) ==
                   GPU_OK &&
               screen->GetSurfaceLevel(0, &screenLevel) == GPU_OK && dev->GetRenderTarget(0, &back) == GPU_OK &&
               dev->GetDepthStencilSurface(&backDepth) == GPU_OK;
    }
    ~FrameSurfaces() {
        for (IGpuSurface* s : {screenLevel, back, backDepth, screenDepth, screenSurface})
            if (s) s->Release();
        if (screen) screen->Release();
    }
};

// The frame's shape: the room drawn into the screen's render surface, which
// is resolved into its texture and copied into the back buffer over the
// window colour, then presented at the same size. A tiling rasteriser takes
// that as two scenes: the back buffer's clear shares the copy's, and the
// present adds none.
TEST_F(GpuGLTest, AShownFrameTakesTwoPasses) {
    FrameSurfaces f;
    ASSERT_TRUE(f.Make(dev_));
    IGpuTexture* screen = f.screen;
    IGpuSurface *screenSurface = f.screenSurface, *screenDepth = f.screenDepth, *screenLevel = f.screenLevel;
    IGpuSurface *back = f.back, *backDepth = f.backDepth;
    auto* gl = dynamic_cast<CGpuGLDevice*>(dev_);
    ASSERT_NE(gl, nullptr);

    const uint32_t kAll = GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL;
    for (int frame = 0; frame < 2; ++frame) {
        const uint64_t before = gl->Passes();
        ASSERT_EQ(dev_->SetRenderTarget(0, screenSurface), GPU_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(screenDepth), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, kAll, 0xFF204060, 1.0f, 0), GPU_OK);
        FillRect(1.5f, 1.5f, 3.5f, 3.5f, 0xFFFF0000);
        ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(backDepth), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, kAll, 0xFF000000, 1.0f, 0), GPU_OK);
        ASSERT_EQ(dev_->StretchRect(screenSurface, nullptr, screenLevel, nullptr, GPU_TEXF_LINEAR), GPU_OK);
        ASSERT_EQ(dev_->SetTexture(0, screen), GPU_OK);
        const float e = kSize - 0.5f;
        const VertexTT quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0}, {e, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                                  {e, e, 0, 1, 0xFFFFFFFF, 1, 1},         {-0.5f, e, 0, 1, 0xFFFFFFFF, 0, 1}};
        ASSERT_EQ(dev_->SetFVF(kFvfTT), GPU_OK);
        ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, quad, sizeof(VertexTT)), GPU_OK);
        ASSERT_EQ(dev_->SetTexture(0, nullptr), GPU_OK);
        ASSERT_EQ(dev_->Present(), GPU_OK);
        EXPECT_EQ(gl->Passes() - before, 2u) << "frame " << frame;
    }
    const std::vector<uint32_t> shown = ReadWindow(kSize, kSize);
    EXPECT_EQ(shown[2 * kSize + 2], 0xFF0000u);
    EXPECT_EQ(shown[0], 0x204060u);
    EXPECT_EQ(shown[kSize * kSize - 1], 0x204060u);

}

// A frame nothing draws on: the screen's clear waits in its texture and goes
// through the resolve and the copy as a colour, not pixels, and the present
// clears the window to it. One pass in all, and every surface on the way
// reads as cleared.
TEST_F(GpuGLTest, AnEmptyFrameIsOnePassAndEverySurfaceReadsItsColour) {
    FrameSurfaces f;
    ASSERT_TRUE(f.Make(dev_));
    IGpuSurface *screenSurface = f.screenSurface, *screenDepth = f.screenDepth, *screenLevel = f.screenLevel;
    IGpuSurface *back = f.back, *backDepth = f.backDepth;
    auto* gl = dynamic_cast<CGpuGLDevice*>(dev_);
    ASSERT_NE(gl, nullptr);

    const uint32_t kAll = GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL;
    const uint32_t colours[2] = {0xFF204060, 0xFF604020};
    for (uint32_t colour : colours) {
        const uint64_t before = gl->Passes();
        ASSERT_EQ(dev_->SetRenderTarget(0, screenSurface), GPU_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(screenDepth), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL, 0, 1.0f, 0), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, kAll, colour, 1.0f, 0), GPU_OK);
        ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(backDepth), GPU_OK);
        ASSERT_EQ(dev_->StretchRect(screenSurface, nullptr, screenLevel, nullptr, GPU_TEXF_LINEAR), GPU_OK);
        ASSERT_EQ(dev_->StretchRect(screenLevel, nullptr, back, nullptr, GPU_TEXF_POINT), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL, 0, 1.0f, 0), GPU_OK);
        ASSERT_EQ(dev_->Present(), GPU_OK);
        EXPECT_EQ(gl->Passes() - before, 1u) << std::hex << colour;
        const std::vector<uint32_t> shown = ReadWindow(kSize, kSize);
        EXPECT_EQ(shown[0], colour & 0xFFFFFFu);
        EXPECT_EQ(shown[kSize * kSize - 1], colour & 0xFFFFFFu);
    }
    for (IGpuSurface* s : {screenSurface, screenLevel, back}) {
        const std::vector<uint32_t> px = Read(s);
        EXPECT_EQ(At(px, 0, 0), colours[1]);
        EXPECT_EQ(At(px, kSize - 1, kSize - 1), colours[1]);
    }
    // The back buffer's depth was cleared too: a draw at 0.5 passes LESS.
    dev_->SetRenderState(GPU_RS_ZENABLE, GPU_ZB_TRUE);
    dev_->SetRenderState(GPU_RS_ZFUNC, GPU_CMP_LESS);
    FillRect(-0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFF, 0.5f);
    const std::vector<uint32_t> px = ReadBackBuffer();
    EXPECT_EQ(At(px, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(At(px, 2, 2), colours[1]);

}

// The window shows the back buffer. Right after a whole copy into it, the
// present reads the copy's source instead (the same pixels, already drawn);
// once either is written after the copy the back buffer's own pixels are
// shown: an overlay drawn on the back buffer shows, a later change to the
// source does not.
TEST_F(GpuGLTest, PresentShowsTheBackBufferWhenItOrItsCopysSourceChanges) {
    FrameSurfaces f;
    ASSERT_TRUE(f.Make(dev_));
    IGpuSurface *screenSurface = f.screenSurface, *screenDepth = f.screenDepth, *screenLevel = f.screenLevel;
    IGpuSurface *back = f.back, *backDepth = f.backDepth;
    enum After { kNothing, kDrawOnBack, kDrawOnSource, kClearSource, kCopyIntoSource };
    const struct {
        After after;
        uint32_t corner;  // the window's pixel (0, 0); (8, 8) stays the frame's
    } cases[] = {{kNothing, 0xFF0000u},
                 {kDrawOnBack, 0x00FF00u},
                 {kDrawOnSource, 0xFF0000u},
                 {kClearSource, 0xFF0000u},
                 {kCopyIntoSource, 0xFF0000u}};
    const uint32_t kAll = GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL;
    for (const auto& c : cases) {
        ASSERT_EQ(dev_->SetRenderTarget(0, screenLevel), GPU_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(screenDepth), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, kAll, 0xFF204060, 1.0f, 0), GPU_OK);
        FillRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFF0000);
        ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(backDepth), GPU_OK);
        ASSERT_EQ(dev_->StretchRect(screenLevel, nullptr, back, nullptr, GPU_TEXF_POINT), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL, 0, 1.0f, 0), GPU_OK);
        switch (c.after) {
        case kNothing: break;
        case kDrawOnBack: FillRect(-0.5f, -0.5f, 1.5f, 1.5f, 0xFF00FF00); break;
        case kDrawOnSource:
        case kClearSource:
            ASSERT_EQ(dev_->SetRenderTarget(0, screenLevel), GPU_OK);
            ASSERT_EQ(dev_->SetDepthStencilSurface(screenDepth), GPU_OK);
            if (c.after == kDrawOnSource) FillRect(-0.5f, -0.5f, 1.5f, 1.5f, 0xFF00FF00);
            else ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF00FF00, 1.0f, 0), GPU_OK);
            ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
            ASSERT_EQ(dev_->SetDepthStencilSurface(backDepth), GPU_OK);
            break;
        case kCopyIntoSource:
            ASSERT_EQ(dev_->SetRenderTarget(0, screenSurface), GPU_OK);
            ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF00FF00, 1.0f, 0), GPU_OK);
            ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
            ASSERT_EQ(dev_->StretchRect(screenSurface, nullptr, screenLevel, nullptr, GPU_TEXF_POINT), GPU_OK);
            break;
        }
        ASSERT_EQ(dev_->Present(), GPU_OK);
        const std::vector<uint32_t> shown = ReadWindow(kSize, kSize);
        EXPECT_EQ(shown[0], c.corner) << c.after;
        EXPECT_EQ(shown[8 * kSize + 8], 0x204060u) << c.after;
    }
}

// "" when two pictures are equal, else how many pixels differ and the first.
std::string Differences(const std::vector<uint32_t>& drawn, const std::vector<uint32_t>& expected) {
    if (drawn.size() != expected.size()) return "sizes differ";
    size_t n = 0, first = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        if (drawn[i] == expected[i]) continue;
        if (n++ == 0) first = i;
    }
    if (n == 0) return "";
    char text[128];
    std::snprintf(text, sizeof text, "%zu differ, the first at %zu,%zu: %08x, expected %08x", n, first % kSize, first / kSize,
                  drawn[first], expected[first]);
    return text;
}

// Once the present has blitted a screen (a render surface of its own, copied
// whole into the back buffer) into a window that keeps its pixels, the next
// frames draw that screen straight into the window: one pass a frame, no copy
// and no blit. Every pixel must come out as drawing into a plain target
// does (viewport, scissored clears, culling, blending on the target's alpha),
// the screen, the back buffer and the window must read the same picture, a
// frame that draws on without a clear keeps the last one, and the back
// buffer keeps that last frame until the next copy.
TEST_F(GpuGLTest, AScreenDrawnInTheWindowReadsAsAPlainTarget) {
    FrameSurfaces f;
    ASSERT_TRUE(f.Make(dev_));
    IGpuSurface *screen = f.screenSurface, *screenDepth = f.screenDepth, *back = f.back, *backDepth = f.backDepth;
    IGpuSurface* plain = nullptr;
    ASSERT_EQ(dev_->CreateRenderTarget(kSize, kSize, GPU_FMT_A8R8G8B8, GPU_MULTISAMPLE_NONE, 0, false, &plain), GPU_OK);
    auto* gl = dynamic_cast<CGpuGLDevice*>(dev_);
    ASSERT_NE(gl, nullptr);

    uint32_t clearFlags = GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL;
    auto scene = [&](uint32_t shade, bool clear) {
        if (clear) {
            ASSERT_EQ(dev_->Clear(0, nullptr, clearFlags, 0x80204060, 1.0f, 0), GPU_OK);
        }
        FillRect(1.5f, 0.5f, 5.5f, 3.5f, 0xFF000000 | shade);
        const GpuRect boxes[2] = {{8, 1, 10, 4}, {12, 10, 15, 13}};
        ASSERT_EQ(dev_->Clear(2, boxes, GPU_CLEAR_TARGET, 0x4000FF00, 1.0f, 0), GPU_OK);
        const GpuViewport part = {2, 9, 5, 4, 0.0f, 1.0f};
        ASSERT_EQ(dev_->SetViewport(&part), GPU_OK);
        FillRect(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF0000FF);
        const GpuViewport all = {0, 0, kSize, kSize, 0.0f, 1.0f};
        ASSERT_EQ(dev_->SetViewport(&all), GPU_OK);
        dev_->SetRenderState(GPU_RS_CULLMODE, GPU_CULL_CCW);
        const VertexT turns[6] = {{10.5f, 5.5f, 0, 1, 0xFFFFFF00}, {15.5f, 5.5f, 0, 1, 0xFFFFFF00},
                                  {10.5f, 9.5f, 0, 1, 0xFFFFFF00}, {0.5f, 13.5f, 0, 1, 0xFF00FFFF},
                                  {0.5f, 15.5f, 0, 1, 0xFF00FFFF}, {6.5f, 15.5f, 0, 1, 0xFF00FFFF}};
        ASSERT_EQ(dev_->SetFVF(kFvfT), GPU_OK);
        ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLELIST, 2, turns, sizeof(VertexT)), GPU_OK);
        dev_->SetRenderState(GPU_RS_CULLMODE, GPU_CULL_NONE);
        dev_->SetRenderState(GPU_RS_ALPHABLENDENABLE, 1);
        dev_->SetRenderState(GPU_RS_SRCBLEND, GPU_BLEND_DESTALPHA);
        dev_->SetRenderState(GPU_RS_DESTBLEND, GPU_BLEND_INVDESTALPHA);
        FillRect(6.5f, 2.5f, 13.5f, 6.5f, 0xFFFFFFFF);
        dev_->SetRenderState(GPU_RS_ALPHABLENDENABLE, 0);
    };
    // A frame as the drawing code makes it; then the same drawing into the
    // plain target, which nothing shows.
    auto frame = [&](uint32_t shade, bool clear) {
        ASSERT_EQ(dev_->SetRenderTarget(0, screen), GPU_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(screenDepth), GPU_OK);
        scene(shade, clear);
        ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(backDepth), GPU_OK);
        ASSERT_EQ(dev_->StretchRect(screen, nullptr, back, nullptr, GPU_TEXF_POINT), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL, 0, 1.0f, 0), GPU_OK);
        ASSERT_EQ(dev_->Present(), GPU_OK);
    };
    auto drawPlain = [&](uint32_t shade, bool clear) {
        ASSERT_EQ(dev_->SetRenderTarget(0, plain), GPU_OK);
        scene(shade, clear);
        ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
    };
    auto rgb = [](std::vector<uint32_t> px) {
        for (uint32_t& p : px) p &= 0xFFFFFFu;
        return px;
    };

    // Depth cleared without stencil is cleared through the depth surface
    // attached, which the window lacks: the screen's own storage is drawn.
    clearFlags = GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER;
    for (uint32_t n = 0; n < 2; ++n) {
        frame(0x100000u * (n + 1), true);
        drawPlain(0x100000u * (n + 1), true);
        EXPECT_EQ(Differences(ReadWindow(kSize, kSize), rgb(Read(plain))), "") << "frame " << n;
    }
    clearFlags = GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL;
    for (uint32_t n = 0; n < 3; ++n) {
        const uint64_t before = gl->Passes();
        frame(0x100000u * (n + 1), true);
        // Drawn into the window (from the frame after one blitted there):
        // one pass, no copy and no blit.
        if (n > 0) {
            EXPECT_EQ(gl->Passes() - before, 1u) << "frame " << n;
        }
        drawPlain(0x100000u * (n + 1), true);
    }
    const std::vector<uint32_t> expected = Read(plain);
    EXPECT_EQ(At(expected, 3, 1), 0xFF300000u);  // the scene drew what it means to
    EXPECT_EQ(At(expected, 3, 10), 0xFF0000FFu);
    EXPECT_EQ(Differences(Read(screen), expected), "");
    EXPECT_EQ(Differences(ReadBackBuffer(), expected), "");
    EXPECT_EQ(Differences(ReadWindow(kSize, kSize), rgb(expected)), "");

    // Drawn on without a clear: the screen keeps the last frame under the new
    // drawing, and the back buffer the last frame until the frame's copy.
    ASSERT_EQ(dev_->SetRenderTarget(0, screen), GPU_OK);
    FillRect(-0.5f, -0.5f, 2.5f, 2.5f, 0xFFFF00FF);
    ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
    EXPECT_EQ(Differences(ReadBackBuffer(), expected), "");
    ASSERT_EQ(dev_->SetRenderTarget(0, plain), GPU_OK);
    FillRect(-0.5f, -0.5f, 2.5f, 2.5f, 0xFFFF00FF);
    drawPlain(0, false);
    std::vector<uint32_t> drawnOn = Read(plain);
    ASSERT_EQ(dev_->SetRenderTarget(0, screen), GPU_OK);
    scene(0, false);
    ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
    EXPECT_EQ(Differences(Read(screen), drawnOn), "");

    // A frame that tests depth leaves the window for the screen's own
    // storage, with everything drawn so far; the present shows it all.
    for (uint32_t n = 0; n < 2; ++n) {
        ASSERT_EQ(dev_->SetRenderTarget(0, screen), GPU_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(screenDepth), GPU_OK);
        dev_->SetRenderState(GPU_RS_ZENABLE, GPU_ZB_TRUE);
        dev_->SetRenderState(GPU_RS_ZFUNC, GPU_CMP_LESS);
        FillRect(13.5f, -0.5f, 15.5f, 1.5f, 0xFF808080, 0.5f);
        dev_->SetRenderState(GPU_RS_ZENABLE, 0);
        ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(backDepth), GPU_OK);
        ASSERT_EQ(dev_->StretchRect(screen, nullptr, back, nullptr, GPU_TEXF_POINT), GPU_OK);
        ASSERT_EQ(dev_->Present(), GPU_OK);
    }
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 14; x < kSize; ++x) drawnOn[y * kSize + x] = 0xFF808080u;
    EXPECT_EQ(Differences(Read(screen), drawnOn), "");
    EXPECT_EQ(Differences(ReadBackBuffer(), drawnOn), "");
    EXPECT_EQ(Differences(ReadWindow(kSize, kSize), rgb(drawnOn)), "");
    plain->Release();
}

// A back buffer given up at a frame's start (the frame's end copies over all
// of it) is not copied out of the window when the screen is next drawn
// there, and every frame still shows and reads back as drawn. The hint holds
// only until the back buffer is next written: a frame without it copies the
// back buffer out first, so the last frame stays readable until the copy.
// Nor is the screen copied out when work issued between its clear and its
// first draw (a texture upload) lands the clear: the clear covers it.
TEST_F(GpuGLTest, ABackBufferGivenUpIsNotCopiedOutOfTheWindow) {
    FrameSurfaces f;
    ASSERT_TRUE(f.Make(dev_));
    auto* gl = dynamic_cast<CGpuGLDevice*>(dev_);
    ASSERT_NE(gl, nullptr);
    IGpuTexture* upload = nullptr;
    ASSERT_EQ(dev_->CreateTexture(2, 2, 1, 0, GPU_FMT_A8R8G8B8, GPU_POOL_MANAGED, &upload), GPU_OK);
    // The screen is cleared and one square drawn in the frame's colour.
    auto draw = [&](uint32_t colour, bool uploads) {
        ASSERT_EQ(dev_->SetRenderTarget(0, f.screenSurface), GPU_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(f.screenDepth), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL, 0xFF102030, 1.0f, 0),
                  GPU_OK);
        if (uploads) {
            GpuLockedRect locked = {};
            ASSERT_EQ(upload->LockRect(0, &locked, nullptr, 0), GPU_OK);
            std::memset(locked.bits, 0xFF, 8);
            ASSERT_EQ(upload->UnlockRect(0), GPU_OK);
        }
        FillRect(2.5f, 3.5f, 9.5f, 7.5f, colour);
    };
    auto end = [&] {
        ASSERT_EQ(dev_->SetRenderTarget(0, f.back), GPU_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(f.backDepth), GPU_OK);
        ASSERT_EQ(dev_->StretchRect(f.screenSurface, nullptr, f.back, nullptr, GPU_TEXF_POINT), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_ZBUFFER | GPU_CLEAR_STENCIL, 0, 1.0f, 0), GPU_OK);
        ASSERT_EQ(dev_->Present(), GPU_OK);
    };
    auto expected = [](uint32_t colour) {
        std::vector<uint32_t> px(size_t(kSize) * kSize, 0xFF102030u);
        for (uint32_t y = 4; y < 8; ++y)
            for (uint32_t x = 3; x < 10; ++x) px[y * kSize + x] = colour;
        return px;
    };
    auto rgb = [](std::vector<uint32_t> px) {
        for (uint32_t& p : px) p &= 0xFFFFFFu;
        return px;
    };

    // The first frame is blitted into the window; the next ones draw there.
    draw(0xFFFF0000, false);
    end();
    const struct {
        uint32_t colour;
        bool discard;
        bool uploads;
        uint64_t copies;  // out of the window during the frame
    } kFrames[] = {
        {0xFF00FF00, true, false, 0}, {0xFF0000FF, true, false, 0}, {0xFFFFFF00, false, false, 1},
        {0xFF00FFFF, true, false, 0}, {0xFFFF00FF, true, true, 0},  {0xFF808080, false, true, 1},
    };
    uint32_t last = 0xFFFF0000;
    for (const auto& frame : kFrames) {
        const uint64_t before = gl->WindowCopies();
        if (frame.discard) dev_->DiscardBackBuffer();
        draw(frame.colour, frame.uploads);
        EXPECT_EQ(gl->WindowCopies() - before, frame.copies) << std::hex << frame.colour;
        // Kept, the back buffer still reads the last frame before the copy.
        if (!frame.discard) {
            EXPECT_EQ(Differences(ReadBackBuffer(), expected(last)), "");
        }
        end();
        EXPECT_EQ(Differences(ReadWindow(kSize, kSize), rgb(expected(frame.colour))), "") << std::hex << frame.colour;
        last = frame.colour;
    }
    EXPECT_EQ(Differences(ReadBackBuffer(), expected(last)), "");
    EXPECT_EQ(Differences(Read(f.screenSurface), expected(last)), "");
    upload->Release();
}

// A target cleared and left with nothing drawn holds its colour back; every
// later use of it sees the clear in its place: read, sampled, copied from or
// into in part or whole, drawn or cleared on in part.
TEST_F(GpuGLTest, AClearHeldInATargetLandsBeforeEachUse) {
    constexpr uint32_t kHeld = 0xFF3366CC, kOther = 0xFF00FF00, kMark = 0xFFFF0000;
    IGpuSurface* back = nullptr;
    ASSERT_EQ(dev_->GetRenderTarget(0, &back), GPU_OK);
    // A target of the same size, filled with kOther and a kMark pixel at 1,1.
    IGpuSurface* drawn = nullptr;
    ASSERT_EQ(dev_->CreateRenderTarget(8, 8, GPU_FMT_A8R8G8B8, GPU_MULTISAMPLE_NONE, 0, true, &drawn), GPU_OK);
    ASSERT_EQ(dev_->SetRenderTarget(0, drawn), GPU_OK);
    ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, kOther, 1.0f, 0), GPU_OK);
    FillRect(0.5f, 0.5f, 1.5f, 1.5f, kMark);
    ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);

    // Each use reads the target back as 8 x 8 pixels (through the use's own
    // path) and names the pixels expected at 0,0 and at 1,1.
    struct Use {
        const char* name;
        std::vector<uint32_t> (*run)(GpuGLTest* test, IGpuDevice* dev, IGpuTexture* held, IGpuSurface* surface,
                                     IGpuSurface* drawn);
        uint32_t at00, at11, at77;
    };
    static const Use uses[] = {
        {"locked",
         [](GpuGLTest*, IGpuDevice*, IGpuTexture*, IGpuSurface* surface, IGpuSurface*) {
             std::vector<uint32_t> out(64);
             GpuLockedRect locked = {};
             EXPECT_EQ(surface->LockRect(&locked, nullptr, GPU_LOCK_READONLY), GPU_OK);
             for (uint32_t y = 0; y < 8; ++y)
                 std::memcpy(&out[y * 8], static_cast<uint8_t*>(locked.bits) + y * locked.pitch, 32);
             surface->UnlockRect();
             return out;
         },
         kHeld, kHeld, kHeld},
        {"sampled",
         [](GpuGLTest* test, IGpuDevice* dev, IGpuTexture* held, IGpuSurface*, IGpuSurface*) {
             dev->SetTexture(0, held);
             dev->SetTextureStageState(0, GPU_TSS_COLOROP, GPU_TOP_SELECTARG1);
             dev->SetTextureStageState(0, GPU_TSS_ALPHAOP, GPU_TOP_SELECTARG1);
             const VertexTT quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0, 0}, {7.5f, -0.5f, 0, 1, 0, 1, 0},
                                       {7.5f, 7.5f, 0, 1, 0, 1, 1}, {-0.5f, 7.5f, 0, 1, 0, 0, 1}};
             dev->SetFVF(kFvfTT);
             EXPECT_EQ(dev->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, quad, sizeof(VertexTT)), GPU_OK);
             dev->SetTexture(0, nullptr);
             return test->ReadBackBufferCorner();
         },
         kHeld, kHeld, kHeld},
        {"copied from in part",
         [](GpuGLTest* test, IGpuDevice* dev, IGpuTexture*, IGpuSurface* surface, IGpuSurface* drawn) {
             const GpuRect part = {0, 0, 4, 4};
             EXPECT_EQ(dev->StretchRect(surface, &part, drawn, &part, GPU_TEXF_POINT), GPU_OK);
             return test->ReadSurface(drawn);
         },
         kHeld, kHeld, kOther},
        {"copied from scaled",
         [](GpuGLTest* test, IGpuDevice* dev, IGpuTexture*, IGpuSurface* surface, IGpuSurface* drawn) {
             const GpuRect part = {0, 0, 4, 4};
             EXPECT_EQ(dev->StretchRect(surface, &part, drawn, nullptr, GPU_TEXF_POINT), GPU_OK);
             return test->ReadSurface(drawn);
         },
         kHeld, kHeld, kHeld},
        {"copied into in part",
         [](GpuGLTest* test, IGpuDevice* dev, IGpuTexture*, IGpuSurface* surface, IGpuSurface* drawn) {
             const GpuRect mark = {1, 1, 2, 2};
             EXPECT_EQ(dev->StretchRect(drawn, &mark, surface, &mark, GPU_TEXF_POINT), GPU_OK);
             return test->ReadSurface(surface);
         },
         kHeld, kMark, kHeld},
        {"copied into whole",
         [](GpuGLTest* test, IGpuDevice* dev, IGpuTexture*, IGpuSurface* surface, IGpuSurface* drawn) {
             EXPECT_EQ(dev->StretchRect(drawn, nullptr, surface, nullptr, GPU_TEXF_POINT), GPU_OK);
             return test->ReadSurface(surface);
         },
         kOther, kMark, kOther},
        {"drawn on",
         [](GpuGLTest* test, IGpuDevice* dev, IGpuTexture*, IGpuSurface* surface, IGpuSurface*) {
             dev->SetRenderTarget(0, surface);
             test->FillRect(0.5f, 0.5f, 1.5f, 1.5f, kMark);
             IGpuSurface* saved = nullptr;
             dev->GetBackBuffer(0, &saved);
             dev->SetRenderTarget(0, saved);
             saved->Release();
             return test->ReadSurface(surface);
         },
         kHeld, kMark, kHeld},
        {"cleared in part",
         [](GpuGLTest* test, IGpuDevice* dev, IGpuTexture*, IGpuSurface* surface, IGpuSurface*) {
             dev->SetRenderTarget(0, surface);
             const GpuRect mark = {1, 1, 2, 2};
             dev->Clear(1, &mark, GPU_CLEAR_TARGET, kMark, 1.0f, 0);
             IGpuSurface* saved = nullptr;
             dev->GetBackBuffer(0, &saved);
             dev->SetRenderTarget(0, saved);
             saved->Release();
             return test->ReadSurface(surface);
         },
         kHeld, kMark, kHeld},
        {"read into system memory",
         [](GpuGLTest*, IGpuDevice* dev, IGpuTexture*, IGpuSurface* surface, IGpuSurface*) {
             IGpuTexture* sys = nullptr;
             IGpuSurface* sysSurface = nullptr;
             EXPECT_EQ(dev->CreateTexture(8, 8, 1, 0, GPU_FMT_A8R8G8B8, GPU_POOL_SYSTEMMEM, &sys), GPU_OK);
             sys->GetSurfaceLevel(0, &sysSurface);
             EXPECT_EQ(dev->GetRenderTargetData(surface, sysSurface), GPU_OK);
             std::vector<uint32_t> out(64);
             GpuLockedRect locked = {};
             EXPECT_EQ(sys->LockRect(0, &locked, nullptr, GPU_LOCK_READONLY), GPU_OK);
             for (uint32_t y = 0; y < 8; ++y)
                 std::memcpy(&out[y * 8], static_cast<uint8_t*>(locked.bits) + y * locked.pitch, 32);
             sys->UnlockRect(0);
             sysSurface->Release();
             sys->Release();
             return out;
         },
         kHeld, kHeld, kHeld},
    };
    for (const Use& use : uses) {
        IGpuTexture* held = nullptr;
        IGpuSurface* surface = nullptr;
        ASSERT_EQ(dev_->CreateTexture(8, 8, 1, GPU_USAGE_RENDERTARGET, GPU_FMT_A8R8G8B8, GPU_POOL_DEFAULT, &held), GPU_OK);
        ASSERT_EQ(held->GetSurfaceLevel(0, &surface), GPU_OK);
        // The drawn target is restored for each use that copies into it.
        ASSERT_EQ(dev_->SetRenderTarget(0, drawn), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, kOther, 1.0f, 0), GPU_OK);
        FillRect(0.5f, 0.5f, 1.5f, 1.5f, kMark);
        ASSERT_EQ(dev_->SetRenderTarget(0, surface), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, kHeld, 1.0f, 0), GPU_OK);
        ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0), GPU_OK);
        const std::vector<uint32_t> px = use.run(this, dev_, held, surface, drawn);
        ASSERT_EQ(px.size(), 64u) << use.name;
        EXPECT_EQ(px[0], use.at00) << use.name;
        EXPECT_EQ(px[9], use.at11) << use.name;
        EXPECT_EQ(px[63], use.at77) << use.name;
        surface->Release();
        EXPECT_EQ(held->Release(), 0u) << use.name;
    }
    drawn->Release();
    back->Release();
}

// A colour held back and filled later is the very colour a clear writes
// straight away, in formats of fewer bits too.
TEST_F(GpuGLTest, AHeldClearWritesTheSameBitsAsAnImmediateOne) {
    IGpuSurface* back = nullptr;
    ASSERT_EQ(dev_->GetRenderTarget(0, &back), GPU_OK);
    const GpuFormat formats[] = {GPU_FMT_A8R8G8B8, GPU_FMT_R5G6B5, GPU_FMT_A4R4G4B4, GPU_FMT_A1R5G5B5,
                                 GPU_FMT_A16B16G16R16F};
    for (GpuFormat format : formats) {
        IGpuSurface* now = nullptr;
        IGpuSurface* later = nullptr;
        ASSERT_EQ(dev_->CreateRenderTarget(4, 4, format, GPU_MULTISAMPLE_NONE, 0, true, &now), GPU_OK) << format;
        ASSERT_EQ(dev_->CreateRenderTarget(4, 4, format, GPU_MULTISAMPLE_NONE, 0, true, &later), GPU_OK) << format;
        for (uint32_t colour : {0x80C87D13u, 0x017F8081u}) {
            ASSERT_EQ(dev_->SetRenderTarget(0, now), GPU_OK);
            ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, colour, 1.0f, 0), GPU_OK);
            FillRect(3.5f, 3.5f, 4.5f, 4.5f, 0);  // off the target: the clear is issued, nothing drawn
            ASSERT_EQ(dev_->SetRenderTarget(0, later), GPU_OK);
            ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, colour, 1.0f, 0), GPU_OK);
            ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
            GpuLockedRect a = {}, b = {};
            ASSERT_EQ(now->LockRect(&a, nullptr, GPU_LOCK_READONLY), GPU_OK);
            ASSERT_EQ(later->LockRect(&b, nullptr, GPU_LOCK_READONLY), GPU_OK);
            EXPECT_EQ(std::memcmp(a.bits, b.bits, static_cast<size_t>(a.pitch) * 4), 0) << format << " " << std::hex << colour;
            now->UnlockRect();
            later->UnlockRect();
        }
        now->Release();
        later->Release();
    }
    back->Release();
}

// Quad lists: every quad of a list longer than one indexed piece lands on
// its pixel and reads stay inside the buffer; a discarding lock never
// changes what a queued draw reads (llvmpipe reads vertices at the draw
// call, other drivers later), and storage that comes round again frames
// later draws what was last written into it.
TEST_F(GpuGLTest, QuadListsDrawEveryQuadAndDiscardsKeepQueuedDraws) {
    constexpr uint32_t kQuads = 40;  // several pieces and a part of one
    IGpuVertexBuffer* vb = nullptr;
    ASSERT_EQ(dev_->CreateVertexBuffer((kQuads + 1) * 4 * sizeof(VertexT), GPU_USAGE_DYNAMIC | GPU_USAGE_WRITEONLY,
                                       kFvfT, GPU_POOL_SYSTEMMEM, &vb),
              GPU_OK);
    const auto colourOf = [](uint32_t i) { return 0xFF000000u | ((i + 1) * 0x030507u); };
    // Quad i covers pixel (i % 16, i / 16); quad 0 of the buffer, over the
    // whole target, is skipped by the start vertex.
    // plain 0: each quad its own colour; else every quad that colour.
    const auto write = [&](uint32_t plain) {
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &data, GPU_LOCK_DISCARD), GPU_OK);
        auto* v = static_cast<VertexT*>(data);
        const float k = float(kSize);
        const VertexT all[4] = {{-1, -1, 0, 1, 0xFFFF0000}, {k, -1, 0, 1, 0xFFFF0000}, {k, k, 0, 1, 0xFFFF0000},
                                {-1, k, 0, 1, 0xFFFF0000}};
        std::memcpy(v, all, sizeof all);
        for (uint32_t i = 0; i < kQuads; ++i) {
            const float l = float(i % kSize) - 0.5f, t = float(i / kSize) - 0.5f;
            const uint32_t c = plain ? plain : colourOf(i);
            VertexT* q = v + 4 * (i + 1);
            q[0] = {l, t, 0, 1, c};
            q[1] = {l + 1, t, 0, 1, c};
            q[2] = {l + 1, t + 1, 0, 1, c};
            q[3] = {l, t + 1, 0, 1, c};
        }
        ASSERT_EQ(vb->Unlock(), GPU_OK);
    };
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev_->SetFVF(kFvfT);
    ASSERT_EQ(dev_->SetStreamSource(0, vb, 0, sizeof(VertexT)), GPU_OK);
    write(0);
    ASSERT_EQ(dev_->DrawQuadList(4, kQuads), GPU_OK);
    EXPECT_EQ(dev_->DrawQuadList(4, kQuads + 1), GPU_E_INVALIDCALL);
    EXPECT_EQ(dev_->DrawQuadList(0, 0), GPU_OK);
    write(0xFFFFFFFF);  // while the draw above may still be queued
    std::vector<uint32_t> pixels = ReadBackBuffer();
    for (uint32_t i = 0; i < kQuads; ++i) EXPECT_EQ(At(pixels, i % kSize, i / kSize), colourOf(i)) << i;
    EXPECT_EQ(At(pixels, kQuads % kSize, kQuads / kSize), 0xFF000000u);
    // Frames later the discarded storage comes back: what is written then
    // is what is drawn.
    for (uint32_t frame = 0; frame < 6; ++frame) {
        ASSERT_EQ(dev_->Present(), GPU_OK);
        const uint32_t colour = 0xFF102030u + frame * 0x00112233u;
        write(colour);
        dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(dev_->DrawQuadList(4, kQuads), GPU_OK);
        pixels = ReadBackBuffer();
        EXPECT_EQ(At(pixels, 3, 1), colour) << frame;
    }
    vb->Release();
}

// Textured quads whose drawn vertices are all opaque white draw the texture
// itself; another colour anywhere in the range drawn (down to its alpha, in
// its last quad, or past quads skipped at the start) still tints.
TEST_F(GpuGLTest, QuadListsTintedOnlyWhereAVertexIsNotWhite) {
    IGpuTexture* tex = nullptr;
    ASSERT_EQ(dev_->CreateTexture(1, 1, 1, 0, GPU_FMT_A8R8G8B8, GPU_POOL_MANAGED, &tex), GPU_OK);
    GpuLockedRect locked = {};
    ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), GPU_OK);
    *static_cast<uint32_t*>(locked.bits) = 0xC0806040;
    ASSERT_EQ(tex->UnlockRect(0), GPU_OK);
    ASSERT_EQ(dev_->SetTexture(0, tex), GPU_OK);
    tex->Release();
    PointSampledModulate();
    constexpr uint32_t kQuads = 4, W = 0xFFFFFFFF, texel = 0xC0806040;
    IGpuVertexBuffer* vb = nullptr;
    ASSERT_EQ(dev_->CreateVertexBuffer(kQuads * 4 * sizeof(VertexTT), GPU_USAGE_DYNAMIC | GPU_USAGE_WRITEONLY, kFvfTT,
                                       GPU_POOL_SYSTEMMEM, &vb),
              GPU_OK);
    ASSERT_EQ(dev_->SetFVF(kFvfTT), GPU_OK);
    ASSERT_EQ(dev_->SetStreamSource(0, vb, 0, sizeof(VertexTT)), GPU_OK);
    // Each case fills one row: quad i over pixel i, its vertices' colours
    // given, drawn from quad `first`; the expected pixels follow.
    const struct {
        const char* what;
        uint32_t colours[kQuads * 4];
        uint32_t first;
        uint32_t expected[kQuads];
    } cases[] = {
        {"all white", {W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W}, 0, {texel, texel, texel, texel}},
        {"grey last quad",
         {W, W, W, W, W, W, W, W, W, W, W, W, 0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080},
         0,
         {texel, texel, texel, 0xC0403020}},
        {"alpha only", {W, W, W, W, W, W, W, W, 0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF, W, W, W, W},
         0,
         {texel, texel, 0x60806040, texel}},
        {"past skipped white quads",
         {W, W, W, W, W, W, W, W, W, W, W, W, 0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080},
         1,
         {0xFF000000, texel, texel, 0xC0403020}},
    };
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    for (uint32_t row = 0; row < std::size(cases); ++row) {
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &data, GPU_LOCK_DISCARD), GPU_OK);
        auto* v = static_cast<VertexTT*>(data);
        for (uint32_t q = 0; q < kQuads; ++q) {
            const float l = float(q) - 0.5f, t = float(row) - 0.5f;
            const uint32_t* c = cases[row].colours + 4 * q;
            v[4 * q + 0] = {l, t, 0, 1, c[0], 0, 0};
            v[4 * q + 1] = {l + 1, t, 0, 1, c[1], 1, 0};
            v[4 * q + 2] = {l + 1, t + 1, 0, 1, c[2], 1, 1};
            v[4 * q + 3] = {l, t + 1, 0, 1, c[3], 0, 1};
        }
        ASSERT_EQ(vb->Unlock(), GPU_OK);
        ASSERT_EQ(dev_->DrawQuadList(4 * cases[row].first, kQuads - cases[row].first), GPU_OK);
        const std::vector<uint32_t> px = ReadBackBuffer();
        for (uint32_t q = 0; q < kQuads; ++q) {
            SCOPED_TRACE(cases[row].what);
            ExpectNear(At(px, q, row), cases[row].expected[q]);
        }
    }
    vb->Release();
}

// A buffer discarded once a frame while every frame keeps the rasteriser
// busy far longer than this thread: the frame's end waits until few frames
// are queued, so the buffer's retired storages come round again done rather
// than a fresh one being made at each discard.
TEST_F(GpuGLTest, DiscardedBufferStoragesComeRoundWhenFramesQueue) {
    constexpr uint32_t kTarget = 1024;
    constexpr int kFrames = 24;
    IGpuSurface* target = nullptr;
    ASSERT_EQ(dev_->CreateRenderTarget(kTarget, kTarget, GPU_FMT_A8R8G8B8, GPU_MULTISAMPLE_NONE, 0, false, &target),
              GPU_OK);
    IGpuSurface* back = nullptr;
    ASSERT_EQ(dev_->GetRenderTarget(0, &back), GPU_OK);
    IGpuVertexBuffer* vb = nullptr;
    ASSERT_EQ(dev_->CreateVertexBuffer(4 * sizeof(VertexT), GPU_USAGE_DYNAMIC | GPU_USAGE_WRITEONLY, kFvfT,
                                       GPU_POOL_SYSTEMMEM, &vb),
              GPU_OK);
    ASSERT_EQ(dev_->SetFVF(kFvfT), GPU_OK);
    const float l = -0.5f, r = float(kTarget) - 0.5f;  // pixel centres on whole numbers
    std::vector<void*> storages;
    for (int frame = 0; frame < kFrames; ++frame) {
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &data, GPU_LOCK_DISCARD), GPU_OK);
        if (std::find(storages.begin(), storages.end(), data) == storages.end()) storages.push_back(data);
        const uint32_t c = 0xFF000000u | uint32_t(frame);
        const VertexT quad[4] = {{l, l, 0, 1, c}, {r, l, 0, 1, c}, {r, r, 0, 1, c}, {l, r, 0, 1, c}};
        std::memcpy(data, quad, sizeof quad);
        ASSERT_EQ(vb->Unlock(), GPU_OK);
        ASSERT_EQ(dev_->SetRenderTarget(0, target), GPU_OK);
        ASSERT_EQ(dev_->SetStreamSource(0, vb, 0, sizeof(VertexT)), GPU_OK);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(dev_->DrawPrimitive(GPU_PT_TRIANGLEFAN, 0, 2), GPU_OK);
        ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
        ASSERT_EQ(dev_->Present(), GPU_OK);
    }
    // The current storage and the three the buffer keeps retired.
    EXPECT_LE(storages.size(), 4u);
    // Every frame drew its own colour, the last one last.
    const std::vector<uint32_t> px = Read(target);
    EXPECT_EQ(px[0], 0xFF000000u | uint32_t(kFrames - 1));
    EXPECT_EQ(px[kTarget * kTarget - 1], 0xFF000000u | uint32_t(kFrames - 1));
    // Left alone until its frame is done (two frames later, at most), the
    // buffer is discarded back into the storage it has: its draws are over.
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, GPU_LOCK_DISCARD), GPU_OK);
    ASSERT_EQ(vb->Unlock(), GPU_OK);
    ASSERT_EQ(dev_->SetRenderTarget(0, target), GPU_OK);
    ASSERT_EQ(dev_->DrawPrimitive(GPU_PT_TRIANGLEFAN, 0, 2), GPU_OK);
    ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(dev_->Present(), GPU_OK);
    void* again = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &again, GPU_LOCK_DISCARD), GPU_OK);
    ASSERT_EQ(vb->Unlock(), GPU_OK);
    EXPECT_EQ(again, data);
    vb->Release();
    back->Release();
    target->Release();
}

// A vertex buffer drawn through a stream, and the copy of a render target
// into system memory.
TEST_F(GpuGLTest, VertexBufferAndRenderTargetData) {
    IGpuVertexBuffer* vb = nullptr;
    ASSERT_EQ(dev_->CreateVertexBuffer(8 * sizeof(VertexT), GPU_USAGE_DYNAMIC | GPU_USAGE_WRITEONLY, kFvfT,
                                       GPU_POOL_SYSTEMMEM, &vb),
              GPU_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, GPU_LOCK_DISCARD), GPU_OK);
    const uint32_t c = 0xFF10E0F0;
    const VertexT v[4] = {{9.5f, 9.5f, 0, 1, c}, {11.5f, 9.5f, 0, 1, c}, {11.5f, 11.5f, 0, 1, c}, {9.5f, 11.5f, 0, 1, c}};
    std::memcpy(static_cast<uint8_t*>(data) + 2 * sizeof(VertexT), v, sizeof(v));
    ASSERT_EQ(vb->Unlock(), GPU_OK);
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev_->SetFVF(kFvfT);
    ASSERT_EQ(dev_->SetStreamSource(0, vb, 0, sizeof(VertexT)), GPU_OK);
    ASSERT_EQ(dev_->DrawPrimitive(GPU_PT_TRIANGLEFAN, 2, 2), GPU_OK);
    // Reading past the end of the buffer is refused, not drawn.
    EXPECT_EQ(dev_->DrawPrimitive(GPU_PT_TRIANGLEFAN, 5, 2), GPU_E_INVALIDCALL);
    EXPECT_EQ(dev_->DrawPrimitive(GPU_PT_TRIANGLEFAN, 7, 0), GPU_OK);  // no primitives: nothing read
    EXPECT_EQ(dev_->DrawPrimitive(static_cast<GpuPrimitiveType>(7), 0, 1), GPU_E_INVALIDCALL);
    // Rewriting the vertices a queued draw reads must not change that draw.
    ASSERT_EQ(vb->Lock(2 * sizeof(VertexT), 4 * sizeof(VertexT), &data, 0), GPU_OK);
    VertexT moved[4];
    for (int i = 0; i < 4; ++i) {
        moved[i] = v[i];
        moved[i].y -= 8;
        moved[i].colour = 0xFF808080;
    }
    std::memcpy(data, moved, sizeof(moved));
    ASSERT_EQ(vb->Unlock(), GPU_OK);
    ASSERT_EQ(dev_->DrawPrimitive(GPU_PT_TRIANGLEFAN, 2, 2), GPU_OK);

    IGpuTexture* sys = nullptr;
    ASSERT_EQ(dev_->CreateTexture(kSize, kSize, 1, 0, GPU_FMT_A8R8G8B8, GPU_POOL_SYSTEMMEM, &sys), GPU_OK);
    IGpuSurface* sysSurface = nullptr;
    IGpuSurface* back = nullptr;
    sys->GetSurfaceLevel(0, &sysSurface);
    dev_->GetBackBuffer(0, &back);
    ASSERT_EQ(dev_->GetRenderTargetData(back, sysSurface), GPU_OK);
    GpuLockedRect locked = {};
    const GpuRect rect = {9, 9, 13, 13};
    ASSERT_EQ(sys->LockRect(0, &locked, &rect, GPU_LOCK_READONLY), GPU_OK);
    const auto row = [&](int y) { return reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch); };
    EXPECT_EQ(row(0)[0], 0xFF000000u);
    EXPECT_EQ(row(1)[1], c);
    EXPECT_EQ(row(2)[2], c);
    EXPECT_EQ(row(3)[3], 0xFF000000u);
    sys->UnlockRect(0);
    const GpuRect movedRect = {10, 2, 11, 3};
    ASSERT_EQ(sys->LockRect(0, &locked, &movedRect, GPU_LOCK_READONLY), GPU_OK);
    EXPECT_EQ(row(0)[0], 0xFF808080u);
    sys->UnlockRect(0);
    back->Release();
    sysSurface->Release();
    sys->Release();
    vb->Release();
}

// The 2D projection of the drawing code (z passed through) for transformed
// vertices; whole pixel coordinates land on pixel edges.
GpuMatrix Ortho2D(float w, float h) {
    GpuMatrix m = {};
    m._11 = 2 / w;
    m._22 = -2 / h;
    m._33 = 1;
    m._41 = -1 - 1 / w;
    m._42 = 1 + 1 / h;
    m._44 = 1;
    return m;
}

// A white quad facing the viewer under one directional light and an
// ambient colour: emissive 0 + ambient x material ambient + diffuse x light.
TEST_F(GpuGLTest, DirectionalLightAndAmbient) {
    struct Vertex {
        float x, y, z, nx, ny, nz;
        uint32_t colour;
    };
    const GpuMatrix proj = Ortho2D(kSize, kSize);
    dev_->SetTransform(GPU_TS_PROJECTION, &proj);
    GpuMaterial material = {};
    material.diffuse = material.ambient = material.specular = {1, 1, 1, 1};
    material.power = 1;
    dev_->SetMaterial(&material);
    dev_->SetRenderState(GPU_RS_AMBIENT, 0x00204080);
    GpuLight light = {};
    light.type = GPU_LIGHT_DIRECTIONAL;
    light.diffuse = {0.5f, 0.25f, 1.0f, 0};
    light.direction = {0, 0, 1};  // away from the viewer, onto the quad
    ASSERT_EQ(dev_->SetLight(9, &light), GPU_OK);
    dev_->LightEnable(9, true);
    dev_->SetRenderState(GPU_RS_LIGHTING, 1);
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const uint32_t c = 0xFFFFFFFF;
    const Vertex v[4] = {{0, 0, 0, 0, 0, -1, c}, {4, 0, 0, 0, 0, -1, c}, {4, 4, 0, 0, 0, -1, c}, {0, 4, 0, 0, 0, -1, c}};
    dev_->SetFVF(GPU_FVF_XYZ | GPU_FVF_NORMAL | GPU_FVF_DIFFUSE);
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, v, sizeof(Vertex)), GPU_OK);
    // The light switched off leaves the ambient part alone.
    dev_->LightEnable(9, false);
    Vertex w[4];
    for (int i = 0; i < 4; ++i) {
        w[i] = v[i];
        w[i].x += 4;
    }
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, w, sizeof(Vertex)), GPU_OK);
    // A white point light 10 in front of the quad's middle, attenuation
    // 1 + d / 10: each corner (d = sqrt(108)) gets cos x attenuation = 0.472.
    GpuLight point = {};
    point.type = GPU_LIGHT_POINT;
    point.diffuse = {1, 1, 1, 0};
    point.position = {10, 2, -10};
    point.range = 100;
    point.attenuation0 = 1;
    point.attenuation1 = 0.1f;
    ASSERT_EQ(dev_->SetLight(1, &point), GPU_OK);
    dev_->LightEnable(1, true);
    dev_->SetRenderState(GPU_RS_AMBIENT, 0);
    for (Vertex& x : w) x.x += 4;
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, w, sizeof(Vertex)), GPU_OK);
    // Beyond its range the light gives nothing.
    point.range = 5;
    dev_->SetLight(1, &point);
    for (Vertex& x : w) x.y += 4;
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, w, sizeof(Vertex)), GPU_OK);
    const std::vector<uint32_t> px = ReadBackBuffer();
    ExpectNear(At(px, 1, 1), 0xFF9F80FF);  // 0x20 + 0x80, 0x40 + 0x40, 0x80 + 0xFF clamped
    ExpectNear(At(px, 5, 1), 0xFF204080);
    ExpectNear(At(px, 9, 1), 0xFF787878);
    EXPECT_EQ(At(px, 9, 5), 0xFF000000u);
}

// Linear fog from 0 to 1 at depth 0.25: three quarters of the colour, a
// quarter of the fog colour, per pixel (table) and per vertex alike.
TEST_F(GpuGLTest, LinearFogTableAndVertex) {
    const GpuMatrix proj = Ortho2D(kSize, kSize);
    dev_->SetTransform(GPU_TS_PROJECTION, &proj);
    dev_->SetRenderState(GPU_RS_FOGENABLE, 1);
    dev_->SetRenderState(GPU_RS_FOGCOLOR, 0xFFFF0000);
    const float start = 0.0f, end = 1.0f;
    uint32_t bits;
    std::memcpy(&bits, &start, 4);
    dev_->SetRenderState(GPU_RS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    dev_->SetRenderState(GPU_RS_FOGEND, bits);
    const struct {
        uint32_t table, vertex;
    } modes[] = {{GPU_FOG_LINEAR, GPU_FOG_NONE}, {GPU_FOG_NONE, GPU_FOG_LINEAR}, {GPU_FOG_NONE, GPU_FOG_NONE}};
    const uint32_t expected[] = {0xFFFFBFBF, 0xFFFFBFBF, 0xFFFFFFFF};
    dev_->SetFVF(GPU_FVF_XYZ | GPU_FVF_DIFFUSE);
    for (int i = 0; i < 3; ++i) {
        dev_->SetRenderState(GPU_RS_FOGTABLEMODE, modes[i].table);
        dev_->SetRenderState(GPU_RS_FOGVERTEXMODE, modes[i].vertex);
        dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        const uint32_t c = 0xFFFFFFFF;
        const Vertex3 v[4] = {{0, 0, 0.25f, c}, {4, 0, 0.25f, c}, {4, 4, 0.25f, c}, {0, 4, 0.25f, c}};
        ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, v, sizeof(Vertex3)), GPU_OK);
        const std::vector<uint32_t> px = ReadBackBuffer();
        ExpectNear(At(px, 2, 2), expected[i]);
    }
}

// Present shows the back buffer upright, stretched to the window when the
// sizes differ, and drawing goes on as before afterwards. The window's alpha
// shows nowhere, so only colours are compared.
TEST_F(GpuGLTest, PresentShowsTheBackBufferUpright) {
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0x00000000, 1.0f, 0);
    FillRect(-0.5f, -0.5f, 15.5f, 3.5f, 0x40FF0000);  // the top four rows
    ASSERT_EQ(dev_->Present(), GPU_OK);
    std::vector<uint32_t> px = ReadWindow(kSize, kSize);
    EXPECT_EQ(px[0], 0xFF0000u);
    EXPECT_EQ(px[3 * kSize + 15], 0xFF0000u);
    EXPECT_EQ(px[4 * kSize], 0u);
    EXPECT_EQ(px[15 * kSize + 15], 0u);

    FillRect(-0.5f, -0.5f, 1.5f, 1.5f, 0xFF00FF00);
    const std::vector<uint32_t> back = ReadBackBuffer();
    EXPECT_EQ(At(back, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(At(back, 2, 0), 0x40FF0000u);

    // A back buffer of half the window's size fills all of it.
    GpuPresentParameters p = {};
    p.backBufferWidth = kSize / 2;
    p.backBufferHeight = kSize / 2;
    p.backBufferFormat = GPU_FMT_X8R8G8B8;
    p.windowed = true;
    ASSERT_EQ(dev_->Reset(&p), GPU_OK);
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    FillRect(-0.5f, -0.5f, 7.5f, 3.5f, 0xFFFF0000);
    ASSERT_EQ(dev_->Present(), GPU_OK);
    px = ReadWindow(kSize, kSize);
    EXPECT_EQ(px[0], 0xFF0000u);
    EXPECT_EQ(px[5 * kSize + 15], 0xFF0000u);
    EXPECT_EQ(px[10 * kSize], 0x0000FFu);
    EXPECT_EQ(px[15 * kSize + 15], 0x0000FFu);
}

TEST_F(GpuGLTest, PresentAndResetKeepTheDeviceUsable) {
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF123456, 1.0f, 0);
    EXPECT_EQ(dev_->BeginScene(), GPU_OK);
    EXPECT_EQ(dev_->BeginScene(), GPU_E_INVALIDCALL);
    EXPECT_EQ(dev_->EndScene(), GPU_OK);
    EXPECT_EQ(dev_->Present(), GPU_OK);
    EXPECT_EQ(dev_->TestCooperativeLevel(), GPU_OK);

    // One device at a time: a second would take over the first one's context.
    GpuPresentParameters second = {};
    second.windowed = true;
    IGpuDevice* other = nullptr;
    EXPECT_EQ(gpu_->CreateDevice(0, GPU_DEVTYPE_HAL, HostWindow_Native(), 0, &second, &other), GPU_E_NOTAVAILABLE);
    EXPECT_EQ(other, nullptr);

    // A reset that fails leaves the device waiting for another one.
    GpuPresentParameters bad = {};
    bad.backBufferWidth = 8;
    bad.backBufferHeight = 6;
    bad.backBufferFormat = GPU_FMT_DXT1;  // cannot be drawn into
    EXPECT_TRUE(Gpu_Failed(dev_->Reset(&bad)));
    EXPECT_EQ(dev_->TestCooperativeLevel(), GPU_E_DEVICENOTRESET);
    EXPECT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0, 1.0f, 0), GPU_E_INVALIDCALL);

    dev_->SetRenderState(GPU_RS_ALPHABLENDENABLE, 1);
    GpuPresentParameters p = {};
    p.backBufferWidth = 8;
    p.backBufferHeight = 6;
    p.backBufferFormat = GPU_FMT_A8R8G8B8;
    p.windowed = true;
    ASSERT_EQ(dev_->Reset(&p), GPU_OK);
    EXPECT_EQ(dev_->TestCooperativeLevel(), GPU_OK);
    uint32_t value = 1;
    dev_->GetRenderState(GPU_RS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, 0u);  // a reset brings the default states back
    GpuViewport vp = {};
    dev_->GetViewport(&vp);
    EXPECT_EQ(vp.width, 8u);
    EXPECT_EQ(vp.height, 6u);
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF654321, 1.0f, 0);
    const std::vector<uint32_t> px = ReadBackBuffer();
    ASSERT_EQ(px.size(), 48u);
    EXPECT_EQ(At(px, 7, 5), 0xFF654321u);
}


// Counts, by name, the calls of the entry points whose state the context's
// record keeps, each forwarded to the driver; the table is put back when
// the counter goes.
// The rasteriser's threads, made with the context, are batch threads (a
// wake-up at a flush does not take the drawing thread's processor), and the
// thread that made the context is a normal thread again.
TEST_F(GpuGLTest, RasteriserThreadsAreBatchThreadsAndTheDrawingThreadIsNot) {
    const char* off = std::getenv("QM_GL_RASTER_BATCH");
    if (off && std::strcmp(off, "0") == 0) GTEST_SKIP() << "QM_GL_RASTER_BATCH=0";
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    int rasterisers = 0;
    DIR* dir = opendir("/proc/self/task");
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        char name[64] = {};
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            if (!std::fgets(name, sizeof name, f)) name[0] = '\0';
            std::fclose(f);
        }
        if (std::strncmp(name, "llvmpipe", 8) != 0) continue;
        ++rasterisers;
        EXPECT_EQ(sched_getscheduler(static_cast<pid_t>(std::atoi(entry->d_name))), SCHED_BATCH) << name;
    }
    closedir(dir);
    if (rasterisers == 0) GTEST_SKIP() << "the context has no rasteriser threads of its own";
}

// Counts the state calls the device sends, passing each on to the driver.
// The device's release puts the driver's own table back.
class StateCallCounter {
public:
    using Counts = std::map<std::string, int>;
    StateCallCounter() {
        s_driver = gGL;
        s_counts = &counts_;
        GpuGLApi counting = gGL;
#define QM_COUNT(name) \
    counting.name = [](auto... a) { \
        if (s_counts) ++(*s_counts)[#name]; \
        return s_driver.name(a...); \
    };
        QM_COUNT(Enable) QM_COUNT(Disable) QM_COUNT(ColorMaski) QM_COUNT(BlendFuncSeparate)
        QM_COUNT(BlendEquationSeparate) QM_COUNT(BlendColor) QM_COUNT(DepthFunc) QM_COUNT(DepthMask)
        QM_COUNT(StencilFunc) QM_COUNT(StencilOp) QM_COUNT(StencilMask) QM_COUNT(FrontFace) QM_COUNT(CullFace)
        QM_COUNT(PolygonMode) QM_COUNT(Viewport) QM_COUNT(DepthRangef) QM_COUNT(Scissor) QM_COUNT(BindFramebuffer)
        QM_COUNT(BindVertexArray) QM_COUNT(BindTextureUnit) QM_COUNT(BindSampler) QM_COUNT(SamplerParameteri)
        QM_COUNT(SamplerParameterfv) QM_COUNT(EnableVertexArrayAttrib) QM_COUNT(DisableVertexArrayAttrib)
        QM_COUNT(VertexArrayAttribFormat) QM_COUNT(VertexArrayAttribBinding) QM_COUNT(VertexAttrib4f)
#undef QM_COUNT
        gGL = counting;
    }
    // Calls after the counter went (the device's release) still reach the driver.
    ~StateCallCounter() { s_counts = nullptr; }
    // The calls since the last Take.
    Counts Take() { return std::exchange(counts_, Counts()); }

private:
    static inline GpuGLApi s_driver;
    static inline Counts* s_counts = nullptr;
    Counts counts_;
};

std::string Describe(const StateCallCounter::Counts& counts) {
    std::string out;
    for (const auto& [name, n] : counts) out += name + " " + std::to_string(n) + "; ";
    return out.empty() ? "nothing" : out;
}

class GpuGLShadowTest : public GpuGLTest {
protected:
    void SetUp() override {
        GpuGLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        texture_ = MakeTexture(0xFF20C040);
        UseSpriteStates();
    }
    void TearDown() override {
        if (texture_) texture_->Release();
        GpuGLTest::TearDown();
    }

    IGpuTexture* MakeTexture(uint32_t argb) {
        IGpuTexture* tex = nullptr;
        EXPECT_EQ(dev_->CreateTexture(2, 2, 1, 0, GPU_FMT_A8R8G8B8, GPU_POOL_MANAGED, &tex), GPU_OK);
        GpuLockedRect locked = {};
        EXPECT_EQ(tex->LockRect(0, &locked, nullptr, 0), GPU_OK);
        for (int y = 0; y < 2; ++y) {
            const uint32_t row[2] = {argb, argb};
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, row, 8);
        }
        EXPECT_EQ(tex->UnlockRect(0), GPU_OK);
        return tex;
    }

    // What the 2D drawing sets for its sprites: alpha blending, a texture.
    void UseSpriteStates() {
        dev_->SetRenderState(GPU_RS_LIGHTING, 0);
        dev_->SetRenderState(GPU_RS_CULLMODE, GPU_CULL_NONE);
        dev_->SetRenderState(GPU_RS_ZENABLE, 0);
        dev_->SetRenderState(GPU_RS_ALPHABLENDENABLE, 1);
        dev_->SetRenderState(GPU_RS_SRCBLEND, GPU_BLEND_SRCALPHA);
        dev_->SetRenderState(GPU_RS_DESTBLEND, GPU_BLEND_INVSRCALPHA);
        dev_->SetTexture(0, texture_);
        dev_->SetFVF(kFvfTT);
    }

    // A 4 x 4 quad at the top left, textured when the layout has coordinates.
    void DrawQuad(bool textured = true) {
        const uint32_t white = 0xFFFFFFFF;
        if (textured) {
            const VertexTT quad[4] = {{0, 0, 0, 1, white, 0, 0}, {4, 0, 0, 1, white, 1, 0},
                                      {4, 4, 0, 1, white, 1, 1}, {0, 4, 0, 1, white, 0, 1}};
            ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, quad, sizeof(VertexTT)), GPU_OK);
        } else {
            const VertexT quad[4] = {{0, 0, 0, 1, white}, {4, 0, 0, 1, white}, {4, 4, 0, 1, white}, {0, 4, 0, 1, white}};
            ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, quad, sizeof(VertexT)), GPU_OK);
        }
    }

    IGpuTexture* texture_ = nullptr;
};

// A draw that changes nothing sends none of the kept settings; a change
// sends its own call and nothing else, and the draw after it nothing again.
TEST_F(GpuGLShadowTest, ARepeatedDrawSendsNothingAndAChangeOnlyItsCall) {
    DrawQuad();
    StateCallCounter counter;
    DrawQuad();
    EXPECT_EQ(Describe(counter.Take()), "nothing");

    using Counts = StateCallCounter::Counts;
    const GpuViewport smaller = {2, 2, 8, 8, 0.0f, 1.0f};
    const struct {
        const char* what;
        std::function<void(IGpuDevice*)> change;
        bool textured;
        Counts expected;
    } cases[] = {
        {"colour write mask", [](IGpuDevice* d) { d->SetRenderState(GPU_RS_COLORWRITEENABLE, 7); }, true,
         {{"ColorMaski", 1}}},
        {"destination blend", [](IGpuDevice* d) { d->SetRenderState(GPU_RS_DESTBLEND, GPU_BLEND_ONE); }, true,
         {{"BlendFuncSeparate", 1}}},
        {"blend operation", [](IGpuDevice* d) { d->SetRenderState(GPU_RS_BLENDOP, GPU_BLENDOP_MAX); }, true,
         {{"BlendEquationSeparate", 1}}},
        {"blending off", [](IGpuDevice* d) { d->SetRenderState(GPU_RS_ALPHABLENDENABLE, 0); }, true,
         {{"Disable", 1}}},
        {"blending on, its settings as they were", [](IGpuDevice* d) { d->SetRenderState(GPU_RS_ALPHABLENDENABLE, 1); },
         true, {{"Enable", 1}}},
        {"culling on", [](IGpuDevice* d) { d->SetRenderState(GPU_RS_CULLMODE, GPU_CULL_CW); }, true,
         {{"Enable", 1}, {"FrontFace", 1}, {"CullFace", 1}}},
        {"the other winding culled", [](IGpuDevice* d) { d->SetRenderState(GPU_RS_CULLMODE, GPU_CULL_CCW); }, true,
         {{"CullFace", 1}}},
        {"culling off", [](IGpuDevice* d) { d->SetRenderState(GPU_RS_CULLMODE, GPU_CULL_NONE); }, true,
         {{"Disable", 1}}},
        {"wireframe", [](IGpuDevice* d) { d->SetRenderState(GPU_RS_FILLMODE, GPU_FILL_WIREFRAME); }, true,
         {{"PolygonMode", 1}}},
        {"solid again", [](IGpuDevice* d) { d->SetRenderState(GPU_RS_FILLMODE, GPU_FILL_SOLID); }, true,
         {{"PolygonMode", 1}}},
        {"magnification filter", [](IGpuDevice* d) { d->SetSamplerState(0, GPU_SAMP_MAGFILTER, GPU_TEXF_LINEAR); },
         true, {{"SamplerParameteri", 1}}},
        {"address mode across", [](IGpuDevice* d) { d->SetSamplerState(0, GPU_SAMP_ADDRESSU, GPU_TADDRESS_CLAMP); },
         true, {{"SamplerParameteri", 1}}},
        {"border colour", [](IGpuDevice* d) { d->SetSamplerState(0, GPU_SAMP_BORDERCOLOR, 0xFF00FF00); }, true,
         {{"SamplerParameterfv", 1}}},
        {"viewport", [&](IGpuDevice* d) { d->SetViewport(&smaller); }, true, {{"Viewport", 1}, {"Scissor", 1}}},
        {"no texture coordinates",
         [](IGpuDevice* d) {
             d->SetFVF(kFvfT);
             d->SetTexture(0, nullptr);
         },
         false, {{"DisableVertexArrayAttrib", 1}, {"VertexAttrib4f", 1}}},
        {"texture coordinates again",
         [this](IGpuDevice* d) {
             d->SetFVF(kFvfTT);
             d->SetTexture(0, texture_);
         },
         true, {{"EnableVertexArrayAttrib", 1}, {"VertexArrayAttribFormat", 1}, {"VertexArrayAttribBinding", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(dev_);
        counter.Take();
        DrawQuad(c.textured);
        EXPECT_EQ(Describe(counter.Take()), Describe(c.expected));
        DrawQuad(c.textured);
        EXPECT_EQ(Describe(counter.Take()), "nothing");
    }
}

// A reset forgets what GL holds: the first draw after it sends every call
// the first draw of the device sent.
TEST_F(GpuGLShadowTest, AResetSendsEverySettingAgain) {
    StateCallCounter counter;
    DrawQuad();
    const StateCallCounter::Counts first = counter.Take();
    EXPECT_EQ(first.count("ColorMaski") ? first.at("ColorMaski") : 0, 4);
    DrawQuad();
    EXPECT_EQ(Describe(counter.Take()), "nothing");

    GpuPresentParameters p = {};
    p.backBufferWidth = kSize;
    p.backBufferHeight = kSize;
    p.backBufferFormat = GPU_FMT_A8R8G8B8;
    p.windowed = true;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = GPU_FMT_D24S8;
    ASSERT_EQ(dev_->Reset(&p), GPU_OK);
    UseSpriteStates();
    counter.Take();
    DrawQuad();
    const StateCallCounter::Counts again = counter.Take();
    for (const auto& [name, n] : first) {
        const int sent = again.count(name) ? again.at(name) : 0;
        EXPECT_EQ(sent, n) << name;
    }
}

// The frame's drawn copy into the back buffer sets the raster state its own
// way through the same record: the next draw still masks and blends as the
// device's state says.
TEST_F(GpuGLShadowTest, DrawsAfterADrawnCopyKeepTheirMaskAndBlend) {
    dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev_->SetRenderState(GPU_RS_COLORWRITEENABLE, GPU_COLORWRITEENABLE_RED);
    DrawQuad();
    IGpuSurface* back = nullptr;
    IGpuSurface* screen = nullptr;
    ASSERT_EQ(dev_->GetBackBuffer(0, &back), GPU_OK);
    ASSERT_EQ(dev_->CreateRenderTarget(kSize, kSize, GPU_FMT_A8R8G8B8, GPU_MULTISAMPLE_NONE, 0, false, &screen), GPU_OK);
    ASSERT_EQ(dev_->StretchRect(back, nullptr, screen, nullptr, GPU_TEXF_POINT), GPU_OK);
    // A whole copy into the back buffer is drawn, with every channel written.
    ASSERT_EQ(dev_->StretchRect(screen, nullptr, back, nullptr, GPU_TEXF_POINT), GPU_OK);
    screen->Release();
    back->Release();
    dev_->SetTexture(0, nullptr);
    dev_->SetFVF(kFvfT);
    const VertexT quad[4] = {{4, 0, 0, 1, 0x80FFFFFF}, {8, 0, 0, 1, 0x80FFFFFF}, {8, 4, 0, 1, 0x80FFFFFF},
                             {4, 4, 0, 1, 0x80FFFFFF}};
    ASSERT_EQ(dev_->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, quad, sizeof(VertexT)), GPU_OK);
    const std::vector<uint32_t> px = ReadBackBuffer();
    ExpectNear(At(px, 1, 1), 0xFF200000);
    ExpectNear(At(px, 5, 1), 0xFF800000);
}

// A texture's name deleted may come back as another texture's (GL has
// then dropped its unit bindings): binding that name again must be sent.
// So must every setting once the record is forgotten whole.
TEST_F(GpuGLTest, AShadowSendsADeletedTextureOrAForgottenRecordAgain) {
    // A shadow of the test's own, whose calls are counted and go no further.
    static int binds, enables;
    binds = enables = 0;
    GpuGLApi counting = gGL;
    counting.BindTextureUnit = [](GLuint, GLuint) { ++binds; };
    counting.Enable = [](GLenum) { ++enables; };
    gGL = counting;
    GpuGLShadow shadow;
    shadow.BindTextureUnit(0, 5);
    shadow.BindTextureUnit(0, 5);
    shadow.Capability(GpuGLShadow::CAP_BLEND, true);
    shadow.Capability(GpuGLShadow::CAP_BLEND, true);
    EXPECT_EQ(binds, 1);
    EXPECT_EQ(enables, 1);
    shadow.ForgetTexture(6);  // another name: nothing changes
    shadow.BindTextureUnit(0, 5);
    EXPECT_EQ(binds, 1);
    shadow.ForgetTexture(5);
    shadow.BindTextureUnit(0, 5);
    EXPECT_EQ(binds, 2);
    shadow.Invalidate();
    shadow.BindTextureUnit(0, 5);
    shadow.Capability(GpuGLShadow::CAP_BLEND, true);
    EXPECT_EQ(binds, 3);
    EXPECT_EQ(enables, 2);
}

// A framebuffer's attachments are sent when they change: the same texture
// again costs nothing, a deleted texture is detached (and its name, which
// may come back as another texture, sent again), a depth-stencil attachment counts as depth
// and stencil, and completeness is asked of GL only after a change.
TEST_F(GpuGLTest, AShadowAttachesAFramebufferTextureOnlyWhenItChanges) {
    static std::vector<std::string> sent;
    sent.clear();
    GpuGLApi counting = gGL;
    counting.NamedFramebufferTexture = [](GLuint fbo, GLenum at, GLuint tex, GLint level) {
        sent.push_back(std::to_string(fbo) + ":" + std::to_string(at) + "=" + std::to_string(tex) + "/" +
                       std::to_string(level));
    };
    counting.NamedFramebufferDrawBuffers = [](GLuint, GLsizei n, const GLenum*) {
        sent.push_back("draw buffers " + std::to_string(n));
    };
    counting.NamedFramebufferReadBuffer = [](GLuint, GLenum) { sent.push_back("read buffer"); };
    counting.CheckNamedFramebufferStatus = [](GLuint, GLenum) -> GLenum {
        sent.push_back("status");
        return GL_FRAMEBUFFER_COMPLETE;
    };
    gGL = counting;
    const auto take = [] { return std::exchange(sent, {}); };
    using V = std::vector<std::string>;
    const std::string c0 = ":" + std::to_string(GL_COLOR_ATTACHMENT0) + "=";
    const std::string depth = ":" + std::to_string(GL_DEPTH_ATTACHMENT) + "=";
    const std::string both = ":" + std::to_string(GL_DEPTH_STENCIL_ATTACHMENT) + "=";
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_NONE};
    GpuGLShadow shadow;

    shadow.FramebufferTexture(7, GL_COLOR_ATTACHMENT0, 5, 0);
    shadow.FramebufferDrawBuffers(7, 2, buffers);
    EXPECT_TRUE(shadow.FramebufferComplete(7));
    EXPECT_EQ(take(), (V{"7" + c0 + "5/0", "draw buffers 2", "status"}));
    shadow.FramebufferTexture(7, GL_COLOR_ATTACHMENT0, 5, 0);
    shadow.FramebufferDrawBuffers(7, 2, buffers);
    EXPECT_TRUE(shadow.FramebufferComplete(7));
    shadow.FramebufferReadBuffer(7, GL_COLOR_ATTACHMENT0);
    shadow.FramebufferReadBuffer(7, GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(take(), (V{"read buffer"}));
    shadow.FramebufferTexture(8, GL_COLOR_ATTACHMENT0, 5, 0);
    shadow.FramebufferTexture(7, GL_COLOR_ATTACHMENT0, 5, 1);
    EXPECT_EQ(take(), (V{"8" + c0 + "5/0", "7" + c0 + "5/1"})) << "another framebuffer, another level";

    shadow.ForgetTexture(5);
    EXPECT_EQ(take(), (V{"7" + c0 + "0/0", "8" + c0 + "0/0"})) << "let go of, or GL would keep it";
    shadow.FramebufferTexture(7, GL_COLOR_ATTACHMENT0, 5, 1);
    shadow.FramebufferTexture(8, GL_COLOR_ATTACHMENT0, 5, 0);
    EXPECT_TRUE(shadow.FramebufferComplete(7));
    EXPECT_EQ(take(), (V{"7" + c0 + "5/1", "8" + c0 + "5/0", "status"})) << "a deleted name";

    shadow.FramebufferTexture(7, GL_DEPTH_STENCIL_ATTACHMENT, 9, 0);
    shadow.FramebufferTexture(7, GL_DEPTH_ATTACHMENT, 9, 0);
    shadow.FramebufferTexture(7, GL_DEPTH_STENCIL_ATTACHMENT, 9, 0);
    EXPECT_EQ(take(), (V{"7" + both + "9/0"})) << "depth-stencil holds depth";
    shadow.FramebufferTexture(7, GL_DEPTH_ATTACHMENT, 0, 0);
    shadow.FramebufferTexture(7, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    shadow.FramebufferTexture(7, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    shadow.FramebufferTexture(7, GL_DEPTH_ATTACHMENT, 0, 0);
    EXPECT_EQ(take(), (V{"7" + depth + "0/0", "7" + both + "0/0"})) << "depth alone leaves the stencil";

    shadow.ForgetFramebuffer(7);
    shadow.FramebufferTexture(7, GL_COLOR_ATTACHMENT0, 5, 1);
    EXPECT_EQ(take(), (V{"7" + c0 + "5/1"})) << "a deleted framebuffer";
    shadow.Invalidate();
    shadow.FramebufferTexture(8, GL_COLOR_ATTACHMENT0, 5, 0);
    EXPECT_EQ(take(), (V{"8" + c0 + "5/0"}));
}

// A surface drawn, freed, and another made (GL may give it the freed name):
// the new surface gets the drawing, and going back and forth between a
// surface and the back buffer attaches nothing once both are known.
TEST_F(GpuGLTest, TargetsComingRoundAttachNothingAndAFreedSurfacesNameIsAttachedAgain) {
    static int attaches = 0;
    static GpuGLApi driver;
    driver = gGL;
    GpuGLApi counting = gGL;
    counting.NamedFramebufferTexture = [](GLuint fbo, GLenum at, GLuint tex, GLint level) {
        ++attaches;
        driver.NamedFramebufferTexture(fbo, at, tex, level);
    };
    gGL = counting;
    IGpuSurface* back = nullptr;
    ASSERT_EQ(dev_->GetRenderTarget(0, &back), GPU_OK);
    const auto makeTarget = [&](IGpuTexture** texture, IGpuSurface** surface) {
        ASSERT_EQ(dev_->CreateTexture(8, 4, 1, GPU_USAGE_RENDERTARGET, GPU_FMT_A8R8G8B8, GPU_POOL_DEFAULT, texture), GPU_OK);
        ASSERT_EQ((*texture)->GetSurfaceLevel(0, surface), GPU_OK);
    };
    IGpuTexture* first = nullptr;
    IGpuSurface* surface = nullptr;
    makeTarget(&first, &surface);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(dev_->SetRenderTarget(0, surface), GPU_OK);
        FillRect(-0.5f, -0.5f, 1.5f, 0.5f, 0xFF0000FF + (round << 8));
        ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
        FillRect(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000 + round);
        if (round == 0) attaches = 0;
    }
    EXPECT_EQ(attaches, 0) << "the same two targets again";
    EXPECT_EQ(At(Read(surface), 1, 0), 0xFF0002FFu);
    EXPECT_EQ(At(ReadBackBuffer(), 0, 0), 0xFFFF0002u);
    surface->Release();
    EXPECT_EQ(first->Release(), 0u);

    IGpuTexture* second = nullptr;
    makeTarget(&second, &surface);
    ASSERT_EQ(dev_->SetRenderTarget(0, surface), GPU_OK);
    ASSERT_EQ(dev_->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF00FF00, 1.0f, 0), GPU_OK);
    FillRect(-0.5f, -0.5f, 0.5f, 0.5f, 0xFF123456);
    ASSERT_EQ(dev_->SetRenderTarget(0, back), GPU_OK);
    const std::vector<uint32_t> px = Read(surface);
    EXPECT_EQ(At(px, 0, 0), 0xFF123456u);
    EXPECT_EQ(At(px, 7, 3), 0xFF00FF00u);
    surface->Release();
    EXPECT_EQ(second->Release(), 0u);
    back->Release();
}

// A frame hands its queued draws to the rasteriser once, after its first
// vertices, however many more it draws; the next frame does so again.
TEST(GpuGLFlushPacer, AFrameHandsItsDrawsOverOnce) {
    static int flushes = 0;
    const GpuGLApi driver = gGL;
    gGL.Flush = [] { ++flushes; };
    flushes = 0;
    GpuGLFlushPacer pacer;
    pacer.Drawn(kGpuGLFirstFlushVertices - 1);
    EXPECT_EQ(flushes, 0);
    pacer.Drawn(1);
    EXPECT_EQ(flushes, 1);
    for (int piece = 0; piece < 5000; ++piece) pacer.Drawn(384);  // the 3D scene's frame
    EXPECT_EQ(flushes, 1);
    pacer.FrameShown();
    pacer.Drawn(kGpuGLFirstFlushVertices * 3);
    pacer.Drawn(kGpuGLFirstFlushVertices);
    EXPECT_EQ(flushes, 2);
    gGL = driver;
}

// Programs are made per combination of the settings compiled into them:
// settings that cannot change a pixel must not make another program, and
// those that can must.
TEST(GpuGLProgramKey, OnlySettingsThatDrawDifferentlyMakeAnotherProgram) {
    GpuGLFixedState base;
    base.hasTexture = 1;
    for (float* m : {base.world, base.view, base.projection}) m[0] = m[5] = m[10] = m[15] = 1.0f;
    const uint64_t key = GpuGLProgram_Key(base);

    GpuGLFixedState same = base;
    same.alphaFunc = 3;          // alpha test off: its function does not matter
    same.world[0] = 2.0f;        // uniforms stay uniforms, a scale and a move among them
    same.view[12] = -40.5f;
    same.alphaRef = 100.0f;
    EXPECT_EQ(GpuGLProgram_Key(same), key);
    GpuGLFixedState disabled = base;
    disabled.colourOp = 1;
    GpuGLFixedState disabledOtherArgs = disabled;
    disabledOtherArgs.colourArg1 = 5;  // a disabled stage ignores its arguments
    EXPECT_EQ(GpuGLProgram_Key(disabledOtherArgs), GpuGLProgram_Key(disabled));

    struct Change {
        const char* what;
        void (*apply)(GpuGLFixedState&);
    };
    const Change changes[] = {
        {"texture", [](GpuGLFixedState& s) { s.hasTexture = 0; }},
        {"colour op", [](GpuGLFixedState& s) { s.colourOp = 2; }},
        {"colour arg", [](GpuGLFixedState& s) { s.colourArg2 = 0x22; }},
        {"alpha op", [](GpuGLFixedState& s) { s.alphaOp = 4; }},
        {"alpha test", [](GpuGLFixedState& s) { s.alphaTest = 1; }},
        {"flat", [](GpuGLFixedState& s) { s.flatShading = 1; }},
        {"fog", [](GpuGLFixedState& s) { s.fogMode = GPUGL_FOG_TABLE; }},
        {"pre-transformed", [](GpuGLFixedState& s) { s.pretransformed = 1; }},
        {"vertex colour", [](GpuGLFixedState& s) { s.hasDiffuse = 1; }},
        {"lighting", [](GpuGLFixedState& s) { s.lighting = 1; }},
        {"rotated view", [](GpuGLFixedState& s) { s.view[1] = 0.5f; }},
        {"perspective", [](GpuGLFixedState& s) { s.projection[11] = 1.0f; }},
        {"vertex fog", [](GpuGLFixedState& s) { s.fogMode = GPUGL_FOG_VERTEX; }},
    };
    for (const Change& c : changes) {
        GpuGLFixedState changed = base;
        c.apply(changed);
        EXPECT_NE(GpuGLProgram_Key(changed), key) << c.what;
    }
    GpuGLFixedState tested = base;
    tested.alphaTest = 1;
    GpuGLFixedState otherFunc = tested;
    otherFunc.alphaFunc = 5;
    EXPECT_NE(GpuGLProgram_Key(otherFunc), GpuGLProgram_Key(tested));
    // Values that do not fit the packing take the general program.
    GpuGLFixedState odd = base;
    odd.colourOp = 1000;
    EXPECT_EQ(GpuGLProgram_Key(odd), uint64_t{1} << 63);
}

}  // namespace
