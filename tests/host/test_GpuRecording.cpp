// The GPU interface's fixed values and the recording device that the
// graphics tests draw through: references, locks, clears, copies, draws.
#include "host/gpu/GpuRecording.h"
#include "support/RecordingGpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Runs the graphics interface against the recording device and checks what comes back: reference
// counts, pixels, log records and refusals. SetUp creates a fresh interface and device around one
// count of live objects, and TearDown releases both and expects the count to be back where it
// began. A test therefore has to release what it was handed, though an object may stay bound to
// the device, which lets go of it on its own release. Drawing calls go through m_device, and their
// effects are then read from RecordingGpu_Log, RecordingGpu_ReadPixel or the device's Bound
// queries.
class GpuRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        GpuRecording_Reset();
        // Counted before the interface and the device exist, so both are part of what TearDown
        // expects to see gone. Counting later would let a leak of either go unnoticed.
        m_baseline = RecordingGpu_LiveObjects();
        m_gpu = Gpu_Create(GPU_BACKEND_RECORDING);
        ASSERT_NE(m_gpu, nullptr);
        // The test that resets the device changes and reuses these parameters, so they are kept in
        // a member. The automatic depth surface matters too: the clear test clears the depth
        // buffer without creating a surface for it.
        m_params = {};
        m_params.backBufferWidth = 64;
        m_params.backBufferHeight = 32;
        m_params.backBufferFormat = GPU_FMT_A8R8G8B8;
        m_params.backBufferCount = 1;
        m_params.swapEffect = GPU_SWAPEFFECT_COPY;
        m_params.windowed = true;
        m_params.enableAutoDepthStencil = true;
        m_params.autoDepthStencilFormat = GPU_FMT_D24S8;
        IGpuDevice* device = nullptr;
        ASSERT_EQ(m_gpu->CreateDevice(0, GPU_DEVTYPE_HAL, nullptr,
                                      GPU_CREATE_HARDWARE_VERTEXPROCESSING | GPU_CREATE_FPU_PRESERVE, &m_params,
                                      &device),
                  GPU_OK);
        // The interface hands out a plain IGpuDevice. The recording view adds calls such as
        // SetLost and BoundTexture, and it is the one pointer TearDown releases the device
        // through.
        m_device = RecordingGpu_AsRecording(device);
        ASSERT_NE(m_device, nullptr);
        EXPECT_EQ(RecordingGpu_Device(), m_device);
    }

    void TearDown() override {
        // GoogleTest runs TearDown even when an ASSERT has ended SetUp early, so either pointer
        // may still be null here. The device goes first, and a result of 0 shows that no one else
        // still holds it.
        if (m_device) {
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_gpu) {
            EXPECT_EQ(m_gpu->Release(), 0u);
        }
        // Every reference handed out was given back and nothing leaked.
        EXPECT_EQ(RecordingGpu_LiveObjects(), m_baseline);
        EXPECT_EQ(RecordingGpu_Device(), nullptr);
        GpuRecording_Reset();
    }

    // Makes a texture with a single level and passes its one reference to the caller, who has to
    // release it. A failed creation is reported with EXPECT because the ASSERT macros return
    // without a value and so can't be used in a function that returns a pointer.
    IGpuTexture* MakeTexture(uint32_t w, uint32_t h, GpuFormat format, GpuPool pool, uint32_t usage = 0) {
        IGpuTexture* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(w, h, 1, usage, format, pool, &texture), GPU_OK);
        return texture;
    }

    // The caller owns the reference returned. Pass lockable as true only when the test reads the
    // surface through LockRect, since the clear test expects a lock on an unlockable target to be
    // refused.
    IGpuSurface* MakeTarget(uint32_t w, uint32_t h, GpuFormat format, bool lockable) {
        IGpuSurface* surface = nullptr;
        EXPECT_EQ(m_device->CreateRenderTarget(w, h, format, GPU_MULTISAMPLE_NONE, 0, lockable, &surface), GPU_OK);
        return surface;
    }

    // Live objects before SetUp created anything. TearDown compares against this number, not
    // against zero.
    uint32_t m_baseline = 0;
    IGpu* m_gpu = nullptr;
    IGpuRecordingDevice* m_device = nullptr;
    GpuPresentParameters m_params = {};
};

// Pins the numeric values of the constants, so a renumbered enum or a changed flag fails here by
// name and not as a wrong picture elsewhere. Combined flags are checked as sums of their bits:
// 0x152 is the textured format 0x142 with the normal's 0x10 added.
TEST(GpuValues, NumbersTheDrawingCodeRelyOn) {
    struct {
        const char* name;
        // Both sides are 64 bits wide, so signed and unsigned constants compare alike. The two
        // error codes are cast to uint32_t first, because a negative 32-bit code would otherwise
        // widen to 0xFFFFFFFF88760868 and never match.
        uint64_t actual, expected;
    } cases[] = {
        {"DEVICELOST", uint32_t(GPU_E_DEVICELOST), 0x88760868u},
        {"DEVICENOTRESET", uint32_t(GPU_E_DEVICENOTRESET), 0x88760869u},
        {"RS_ZENABLE", GPU_RS_ZENABLE, 7},
        {"RS_SRCBLEND", GPU_RS_SRCBLEND, 19},
        {"RS_CULLMODE", GPU_RS_CULLMODE, 22},
        {"RS_ALPHABLENDENABLE", GPU_RS_ALPHABLENDENABLE, 27},
        {"RS_FOGSTART", GPU_RS_FOGSTART, 36},
        {"RS_LIGHTING", GPU_RS_LIGHTING, 137},
        {"RS_COLORWRITEENABLE", GPU_RS_COLORWRITEENABLE, 168},
        {"RS_BLENDOPALPHA", GPU_RS_BLENDOPALPHA, 209},
        {"RS_COUNT", GPU_RS_COUNT, 210},
        {"BLEND_INVSRCCOLOR2", GPU_BLEND_INVSRCCOLOR2, 17},
        {"SAMP_MINFILTER", GPU_SAMP_MINFILTER, 6},
        {"TADDRESS_CLAMP", GPU_TADDRESS_CLAMP, 3},
        {"TOP_MODULATE", GPU_TOP_MODULATE, 4},
        {"PT_TRIANGLEFAN", GPU_PT_TRIANGLEFAN, 6},
        {"FVF textured", GPU_FVF_XYZ | GPU_FVF_DIFFUSE | GPU_FVF_TEX1, 0x142},
        {"FVF 3D", GPU_FVF_XYZ | GPU_FVF_NORMAL | GPU_FVF_DIFFUSE | GPU_FVF_TEX1, 0x152},
        {"FMT_A8R8G8B8", GPU_FMT_A8R8G8B8, 21},
        {"FMT_A4R4G4B4", GPU_FMT_A4R4G4B4, 26},
        {"FMT_D24S8", GPU_FMT_D24S8, 75},
        {"FMT_R32F", GPU_FMT_R32F, 114},
        {"FMT_DXT5", GPU_FMT_DXT5, 0x35545844u},
        {"LOCK_DISCARD", GPU_LOCK_DISCARD, 0x2000},
        {"TS_WORLD", GPU_TS_WORLD, 256},
        {"PRESENT_INTERVAL_IMMEDIATE", GPU_PRESENT_INTERVAL_IMMEDIATE, 0x80000000u},
        {"hardware processing, FPU kept", GPU_CREATE_HARDWARE_VERTEXPROCESSING | GPU_CREATE_FPU_PRESERVE, 0x42},
        {"software processing, FPU kept", GPU_CREATE_SOFTWARE_VERTEXPROCESSING | GPU_CREATE_FPU_PRESERVE, 0x22},
        {"DECLTYPE_UNUSED", GPU_DECLTYPE_UNUSED, 17},
        {"PRASTERCAPS_FOGTABLE", GPU_PRASTERCAPS_FOGTABLE, 0x100},
    };
    // EXPECT lets the loop go on after a mismatch, and the streamed name tells which row was
    // wrong.
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
    EXPECT_TRUE(Gpu_Failed(GPU_E_DEVICELOST));
    EXPECT_EQ(Gpu_FormatPitch(GPU_FMT_DXT1, 10), 24u);  // three 8-byte blocks
    // Rows of a block format are rows of 4 x 4 blocks, not of pixels: a height of 10 rounds up to
    // 3. Code that copies by pitch and row count depends on this.
    EXPECT_EQ(Gpu_FormatRows(GPU_FMT_DXT5, 10), 3u);
}

TEST_F(GpuRecordingTest, GetCallsHandOutReferencesTheCallerReleases) {
    IGpuSurface* back = nullptr;
    ASSERT_EQ(m_device->GetRenderTarget(0, &back), GPU_OK);
    ASSERT_NE(back, nullptr);
    // The device holds the back buffer twice (owner and bound), the caller once.
    EXPECT_EQ(back->AddRef(), 4u);
    // Gives back only the extra reference taken above. The three left are the owner's, the
    // binding's and this test's own.
    EXPECT_EQ(back->Release(), 3u);

    // A bound target stays alive after the caller's release, until unbound.
    IGpuSurface* target = MakeTarget(8, 8, GPU_FMT_A8R8G8B8, false);
    // Taken while the target is alive, so an unchanged count after its release proves that the
    // binding keeps it, and a count one lower proves that unbinding destroyed it.
    uint32_t live = RecordingGpu_LiveObjects();
    ASSERT_EQ(m_device->SetRenderTarget(0, target), GPU_OK);
    EXPECT_EQ(target->Release(), 1u);
    EXPECT_EQ(RecordingGpu_LiveObjects(), live);
    ASSERT_EQ(m_device->SetRenderTarget(0, back), GPU_OK);
    EXPECT_EQ(RecordingGpu_LiveObjects(), live - 1);
    // Binding the back buffer again restored the device's second reference, so two remain once the
    // caller's is gone.
    EXPECT_EQ(back->Release(), 2u);

    // A texture level shares the texture's count: holding it keeps the texture.
    IGpuTexture* texture = MakeTexture(4, 4, GPU_FMT_A8R8G8B8, GPU_POOL_MANAGED);
    IGpuSurface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), GPU_OK);
    // The count was 2, one for the texture and one for the level. The level must stay usable with
    // only its own reference left, and releasing that one brings the shared count to 0.
    EXPECT_EQ(texture->Release(), 1u);
    GpuSurfaceDesc desc = {};
    EXPECT_EQ(level->GetDesc(&desc), GPU_OK);
    EXPECT_EQ(desc.width, 4u);
    EXPECT_EQ(level->Release(), 0u);

    // Nothing there: no reference, and a failure the caller can see.
    IGpuSurface* none = back;
    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), GPU_OK);
    EXPECT_EQ(m_device->GetDepthStencilSurface(&none), GPU_E_NOTFOUND);
    EXPECT_EQ(none, nullptr);
    // The two failures differ: slot 1 exists but has nothing bound, while index 4 is outside the
    // range of slots and is a bad call.
    EXPECT_EQ(m_device->GetRenderTarget(1, &none), GPU_E_NOTFOUND);
    EXPECT_EQ(m_device->GetRenderTarget(4, &none), GPU_E_INVALIDCALL);
}

TEST_F(GpuRecordingTest, TextureLockHonoursPitchAndKeepsContents) {
    IGpuTexture* texture = MakeTexture(5, 3, GPU_FMT_A8R8G8B8, GPU_POOL_MANAGED);
    GpuLockedRect locked = {};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), GPU_OK);
    // Rows are wider than the pixels, so ignoring the pitch would show.
    EXPECT_GT(locked.pitch, 5 * 4);
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 5; x++) {
            // Each pixel encodes its own position, row in the second byte and column in the
            // lowest. A mix-up of rows, columns or pitch gives a wrong value: x 4, y 2 must read
            // 0xFF000204.
            uint32_t v = 0xFF000000u | (y << 8) | x;
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &v, 4);
        }
    // A refused second lock must not hand out a pointer, so this starts empty and has to stay
    // empty. The first lock remains valid and is the one that gets unlocked.
    GpuLockedRect again = {};
    EXPECT_EQ(texture->LockRect(0, &again, nullptr, 0), GPU_E_INVALIDCALL);  // already locked
    EXPECT_EQ(again.bits, nullptr);
    ASSERT_EQ(texture->UnlockRect(0), GPU_OK);
    EXPECT_EQ(texture->UnlockRect(0), GPU_E_INVALIDCALL);

    // A sub-rectangle lock starts at its corner; a rectangle outside fails.
    GpuRect part = {2, 1, 4, 3};
    ASSERT_EQ(texture->LockRect(0, &locked, &part, GPU_LOCK_READONLY), GPU_OK);
    uint32_t v = 0;
    std::memcpy(&v, locked.bits, 4);
    EXPECT_EQ(v, 0xFF000102u);
    ASSERT_EQ(texture->UnlockRect(0), GPU_OK);
    // Right edge 6 lies past the width of 5. The lock is refused as a whole and not cut down to
    // fit.
    GpuRect outside = {3, 0, 6, 1};
    EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), GPU_E_INVALIDCALL);

    IGpuSurface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), GPU_OK);
    EXPECT_EQ(RecordingGpu_ReadPixel(level, 4, 2), 0xFF000204u);
    level->Release();

    // The default pool is out of the CPU's reach: it is filled from a
    // system-memory copy through UpdateTexture, and only once per change.
    IGpuTexture* video = MakeTexture(5, 3, GPU_FMT_A8R8G8B8, GPU_POOL_DEFAULT);
    EXPECT_EQ(video->LockRect(0, &locked, nullptr, 0), GPU_E_INVALIDCALL);
    IGpuTexture* staging = MakeTexture(5, 3, GPU_FMT_A8R8G8B8, GPU_POOL_SYSTEMMEM);
    ASSERT_EQ(staging->LockRect(0, &locked, nullptr, 0), GPU_OK);
    v = 0x80402010u;
    std::memcpy(static_cast<uint8_t*>(locked.bits) + 2 * locked.pitch + 4 * 4, &v, 4);
    // Locking for writing marked the staging texture as changed, which is why the first
    // UpdateTexture below copies it without a call to AddDirtyRect.
    ASSERT_EQ(staging->UnlockRect(0), GPU_OK);
    EXPECT_EQ(m_device->UpdateTexture(staging, video), GPU_OK);
    ASSERT_EQ(video->GetSurfaceLevel(0, &level), GPU_OK);
    EXPECT_EQ(RecordingGpu_ReadPixel(level, 4, 2), 0x80402010u);
    IGpuSurface* stagingLevel = nullptr;
    ASSERT_EQ(staging->GetSurfaceLevel(0, &stagingLevel), GPU_OK);
    RecordingGpu_WritePixel(stagingLevel, 4, 2, 0xFFFFFFFFu);  // not marked dirty
    // Succeeds but copies nothing, since no change is marked: the target still shows 0x80402010
    // although the staging pixel is now white. After AddDirtyRect with null the same call carries
    // the white pixel over.
    EXPECT_EQ(m_device->UpdateTexture(staging, video), GPU_OK);
    EXPECT_EQ(RecordingGpu_ReadPixel(level, 4, 2), 0x80402010u);
    ASSERT_EQ(staging->AddDirtyRect(nullptr), GPU_OK);
    EXPECT_EQ(m_device->UpdateTexture(staging, video), GPU_OK);
    EXPECT_EQ(RecordingGpu_ReadPixel(level, 4, 2), 0xFFFFFFFFu);
    EXPECT_EQ(m_device->UpdateTexture(video, staging), GPU_E_INVALIDCALL);  // wrong pools

    // The last texture lock logged is the staging one, because the later steps reach pixels
    // through UpdateTexture and the direct read and write helpers. Its two arguments are the level
    // and the flags, both 0.
    const GpuRecord* lock = RecordingGpu_Log().Last(GPU_CALL_TEXTURE_LOCK_RECT);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->objects[0], staging);
    EXPECT_EQ(lock->args, (std::vector<uint32_t>{0, 0}));

    // A level shares its texture's count, so the staging and video textures need both of their
    // references given back before they can go.
    stagingLevel->Release();
    level->Release();
    staging->Release();
    video->Release();
    texture->Release();
}

TEST_F(GpuRecordingTest, ClearFillsTheViewportOfTheTargetAndReadsBack) {
    IGpuSurface* target = MakeTarget(16, 8, GPU_FMT_A8R8G8B8, false);
    ASSERT_EQ(m_device->SetRenderTarget(0, target), GPU_OK);
    // Lays down a base colour, so the later, smaller clear can be told apart from the pixels it
    // must leave alone.
    ASSERT_EQ(m_device->Clear(0, nullptr, GPU_CLEAR_TARGET, 0xFF112233u, 1.0f, 0), GPU_OK);
    GpuViewport port = {4, 2, 8, 4, 0.0f, 1.0f};
    ASSERT_EQ(m_device->SetViewport(&port), GPU_OK);
    GpuRect rect = {0, 0, 6, 8};  // cut to the viewport: x 4..5, y 2..5
    ASSERT_EQ(m_device->Clear(1, &rect, GPU_CLEAR_TARGET | GPU_CLEAR_ZBUFFER, 0x80FF0000u, 0.5f, 0), GPU_OK);
    EXPECT_EQ(RecordingGpu_ReadPixel(target, 4, 2), 0x80FF0000u);
    EXPECT_EQ(RecordingGpu_ReadPixel(target, 5, 5), 0x80FF0000u);
    // Each of these three pixels tests one limit. At x 6, y 2 the viewport would allow the clear
    // but the rectangle ends; x 4, y 6 and x 3, y 3 are inside the rectangle but outside the
    // viewport, below it and to its left.
    EXPECT_EQ(RecordingGpu_ReadPixel(target, 6, 2), 0xFF112233u);
    EXPECT_EQ(RecordingGpu_ReadPixel(target, 4, 6), 0xFF112233u);
    EXPECT_EQ(RecordingGpu_ReadPixel(target, 3, 3), 0xFF112233u);
    const GpuRecord* clear = RecordingGpu_Log().Last(GPU_CALL_CLEAR);
    ASSERT_NE(clear, nullptr);
    // The record keeps the rectangle count, the flags (target 1 plus depth 2 gives 3), the colour,
    // the depth as raw float bits, where 0.5 is 0x3F000000, and the stencil value. The rectangle
    // itself is in the record's data.
    EXPECT_EQ(clear->args, (std::vector<uint32_t>{1, 3, 0x80FF0000u, 0x3F000000u, 0}));
    EXPECT_EQ(clear->As<GpuRect>().right, 6);

    // Not lockable: read back through a system-memory copy or a lockable target.
    GpuLockedRect locked = {};
    EXPECT_EQ(target->LockRect(&locked, nullptr, GPU_LOCK_READONLY), GPU_E_INVALIDCALL);
    IGpuTexture* copy = MakeTexture(16, 8, GPU_FMT_A8R8G8B8, GPU_POOL_SYSTEMMEM);
    IGpuSurface* copyLevel = nullptr;
    ASSERT_EQ(copy->GetSurfaceLevel(0, &copyLevel), GPU_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(target, copyLevel), GPU_OK);
    ASSERT_EQ(copyLevel->LockRect(&locked, nullptr, GPU_LOCK_READONLY), GPU_OK);
    uint32_t v = 0;
    std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + 3 * locked.pitch + 5 * 4, 4);
    EXPECT_EQ(v, 0x80FF0000u);
    ASSERT_EQ(copyLevel->UnlockRect(), GPU_OK);

    IGpuSurface* readable = MakeTarget(8, 8, GPU_FMT_A8R8G8B8, true);
    // Both rectangles are 4 x 4, so the linear filter has nothing to blend and pixels move one to
    // one. Target pixel x 1, y 3 comes from x 5, y 5, inside the cleared area; x 2, y 3 comes from
    // x 6, y 5, just outside it.
    GpuRect from = {4, 2, 8, 6}, to = {0, 0, 4, 4};
    ASSERT_EQ(m_device->StretchRect(target, &from, readable, &to, GPU_TEXF_LINEAR), GPU_OK);
    ASSERT_EQ(readable->LockRect(&locked, nullptr, GPU_LOCK_READONLY), GPU_OK);
    std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + 3 * locked.pitch + 1 * 4, 4);
    EXPECT_EQ(v, 0x80FF0000u);
    std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + 3 * locked.pitch + 2 * 4, 4);
    EXPECT_EQ(v, 0xFF112233u);
    ASSERT_EQ(readable->UnlockRect(), GPU_OK);
    // Right edge 17 passes the target's width of 16. The call after it fails for another reason:
    // its source is a system-memory surface.
    GpuRect beyond = {10, 0, 17, 4};
    EXPECT_EQ(m_device->StretchRect(target, &beyond, readable, nullptr, GPU_TEXF_LINEAR), GPU_E_INVALIDCALL);
    EXPECT_EQ(m_device->StretchRect(copyLevel, nullptr, target, nullptr, GPU_TEXF_NONE), GPU_E_INVALIDCALL);

    // Depth and stencil need a depth surface.
    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), GPU_OK);
    // The target part alone would be possible, but asking for stencil with no depth surface bound
    // refuses the entire call. A clear with no flags is refused as well.
    EXPECT_EQ(m_device->Clear(0, nullptr, GPU_CLEAR_TARGET | GPU_CLEAR_STENCIL, 0, 1.0f, 0), GPU_E_INVALIDCALL);
    EXPECT_EQ(m_device->Clear(0, nullptr, 0, 0, 1.0f, 0), GPU_E_INVALIDCALL);

    readable->Release();
    copyLevel->Release();
    copy->Release();
    target->Release();
}

TEST_F(GpuRecordingTest, ClearConvertsTheColourToTheTargetFormat) {
    // Colours go in as 32-bit ARGB, are stored in the target's format and are widened again when
    // read. In R5G6B5 green 0x80 is stored as 32 of 63 and comes back as 0x82; in A4R4G4B4 a
    // stored 1 comes back as 0x11. A format without alpha reads as opaque, and alpha 0x7F becomes
    // 0 in the single bit of A1R5G5B5.
    struct {
        GpuFormat format;
        uint32_t written, read;
    } cases[] = {
        {GPU_FMT_X8R8G8B8, 0x12345678u, 0xFF345678u},
        {GPU_FMT_R5G6B5, 0x00FF8000u, 0xFFFF8200u},
        {GPU_FMT_A4R4G4B4, 0x80F01020u, 0x88FF1122u},
        {GPU_FMT_A1R5G5B5, 0x7FFFFFFFu, 0x00FFFFFFu},
    };
    for (const auto& c : cases) {
        IGpuSurface* target = MakeTarget(2, 2, c.format, true);
        ASSERT_EQ(m_device->SetRenderTarget(0, target), GPU_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, GPU_CLEAR_TARGET, c.written, 1.0f, 0), GPU_OK);
        EXPECT_EQ(RecordingGpu_ReadPixel(target, 1, 1), c.read) << c.format;
        // The target is still bound, so it lives on until the next pass binds another one.
        target->Release();
    }
    IGpuSurface* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, &back), GPU_OK);
    // Unbinds the target of the last pass, whose only remaining reference is the device's.
    ASSERT_EQ(m_device->SetRenderTarget(0, back), GPU_OK);
    back->Release();
}

TEST_F(GpuRecordingTest, DrawsRecordTheVertexBytesTheyRead) {
    // The layout has to match the vertex format 0x142 set below: position, colour, one texture
    // coordinate pair, 24 bytes without padding.
    struct SVertex {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    SVertex fan[4] = {{0, 0, 0, 0xFFFFFFFFu, 0, 0}, {8, 0, 0, 0xFF0000FFu, 1, 0},
                      {8, 8, 0, 0xFF00FF00u, 1, 1}, {0, 8, 0, 0xFFFF0000u, 0, 1}};
    ASSERT_EQ(m_device->SetFVF(0x142), GPU_OK);
    EXPECT_EQ(m_device->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, fan, sizeof(SVertex)), GPU_E_INVALIDCALL);  // no scene
    ASSERT_EQ(m_device->BeginScene(), GPU_OK);

    IGpuVertexBuffer* buffer = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(10 * sizeof(SVertex), GPU_USAGE_DYNAMIC | GPU_USAGE_WRITEONLY, 0x142,
                                           GPU_POOL_SYSTEMMEM, &buffer),
              GPU_OK);
    void* bytes = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &bytes, GPU_LOCK_DISCARD), GPU_OK);
    // The vertices are placed where the draw will look: the stream starts 2 vertices in and the
    // draw starts at vertex 4, so reading begins at vertex 6 of the buffer.
    std::memcpy(static_cast<uint8_t*>(bytes) + 6 * sizeof(SVertex), fan, 3 * sizeof(SVertex));
    ASSERT_EQ(m_device->SetStreamSource(0, buffer, 2 * sizeof(SVertex), sizeof(SVertex)), GPU_OK);
    EXPECT_EQ(m_device->DrawPrimitive(GPU_PT_TRIANGLELIST, 4, 1), GPU_E_INVALIDCALL);  // still locked
    ASSERT_EQ(buffer->Unlock(), GPU_OK);
    ASSERT_EQ(m_device->DrawPrimitive(GPU_PT_TRIANGLELIST, 4, 1), GPU_OK);
    const GpuRecord* draw = RecordingGpu_Log().Last(GPU_CALL_DRAW_PRIMITIVE);
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args, (std::vector<uint32_t>{GPU_PT_TRIANGLELIST, 4, 1, sizeof(SVertex)}));
    // One listed triangle reads three vertices, 72 bytes. The record holds just those bytes and
    // not the whole buffer, so they can be compared with the start of the fan.
    ASSERT_EQ(draw->data.size(), 3 * sizeof(SVertex));
    EXPECT_EQ(std::memcmp(draw->data.data(), fan, draw->data.size()), 0);
    // Stream offset 2 plus start 6 puts the triangle at vertices 8 to 10, but the buffer's last
    // vertex is 9.
    EXPECT_EQ(m_device->DrawPrimitive(GPU_PT_TRIANGLELIST, 6, 1), GPU_E_INVALIDCALL);  // past the end

    ASSERT_EQ(m_device->DrawPrimitiveUP(GPU_PT_TRIANGLEFAN, 2, fan, sizeof(SVertex)), GPU_OK);
    draw = RecordingGpu_Log().Last(GPU_CALL_DRAW_PRIMITIVE_UP);
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args, (std::vector<uint32_t>{GPU_PT_TRIANGLEFAN, 2, sizeof(SVertex)}));
    // A fan of 2 triangles reads 4 vertices, since each triangle after the first adds only one.
    // The entire array is therefore in the record.
    ASSERT_EQ(draw->data.size(), sizeof fan);
    EXPECT_EQ(draw->As<SVertex>(3).colour, 0xFFFF0000u);
    EXPECT_EQ(draw->As<SVertex>(2).x, 8.0f);
    // Drawing from memory leaves stream 0 unbound, as the device model does.
    EXPECT_EQ(m_device->BoundStream(nullptr, nullptr), nullptr);
    EXPECT_EQ(m_device->DrawPrimitive(GPU_PT_TRIANGLELIST, 4, 1), GPU_E_INVALIDCALL);
    ASSERT_EQ(m_device->EndScene(), GPU_OK);
    buffer->Release();
}

TEST_F(GpuRecordingTest, LostDeviceWaitsThenResetsToDefaults) {
    ASSERT_EQ(m_device->SetRenderState(GPU_RS_LIGHTING, 0), GPU_OK);
    IGpuSurface* target = MakeTarget(8, 8, GPU_FMT_A8R8G8B8, false);
    ASSERT_EQ(m_device->SetRenderTarget(0, target), GPU_OK);

    // The argument counts the polls of TestCooperativeLevel that still report the device lost. The
    // Present and Reset calls in between do not use it up, so the third poll is the first to
    // answer that a reset is possible.
    m_device->SetLost(2);
    EXPECT_EQ(m_device->Present(), GPU_E_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), GPU_E_DEVICELOST);
    EXPECT_EQ(m_device->Reset(&m_params), GPU_E_DEVICELOST);  // cannot reset while lost
    EXPECT_EQ(m_device->TestCooperativeLevel(), GPU_E_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), GPU_E_DEVICENOTRESET);

    // The plain device model refuses a reset while video-memory resources live.
    GpuRecording_Config().strictReset = true;
    EXPECT_EQ(m_device->Reset(&m_params), GPU_E_INVALIDCALL);
    EXPECT_EQ(target->Release(), 1u);  // still bound
    // A width different from the 64 of SetUp, so the checks after the reset can tell a rebuilt
    // back buffer from the old one.
    m_params.backBufferWidth = 40;
    EXPECT_EQ(m_device->Reset(&m_params), GPU_E_INVALIDCALL);
    IGpuSurface* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, &back), GPU_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, back), GPU_OK);  // frees the target
    // This reference has to go before the reset too, as the back buffer is about to be replaced.
    // The same pointer is filled again afterwards.
    back->Release();
    ASSERT_EQ(m_device->Reset(&m_params), GPU_OK);

    EXPECT_EQ(m_device->TestCooperativeLevel(), GPU_OK);
    uint32_t lighting = 0;
    ASSERT_EQ(m_device->GetRenderState(GPU_RS_LIGHTING, &lighting), GPU_OK);
    // Lighting was switched off at the start, so reading 1 shows that the reset restored the
    // default. The viewport likewise follows the new width of 40.
    EXPECT_EQ(lighting, 1u);
    ASSERT_EQ(m_device->GetRenderTarget(0, &back), GPU_OK);
    GpuSurfaceDesc desc = {};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.width, 40u);
    back->Release();
    GpuViewport port = {};
    m_device->GetViewport(&port);
    EXPECT_EQ(port.width, 40u);
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_RESET)->As<GpuPresentParameters>().backBufferWidth, 40u);
}

TEST_F(GpuRecordingTest, InjectedFailuresMakeNothing) {
    RecordingGpu_FailNext(GPU_CALL_CREATE_TEXTURE, GPU_E_OUTOFVIDEOMEMORY);
    // A non-null marker that is never dereferenced. It makes the null check below prove that the
    // failed call wrote the pointer.
    IGpuTexture* texture = reinterpret_cast<IGpuTexture*>(this);
    uint32_t live = RecordingGpu_LiveObjects();
    EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, GPU_FMT_A8R8G8B8, GPU_POOL_MANAGED, &texture),
              GPU_E_OUTOFVIDEOMEMORY);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(RecordingGpu_LiveObjects(), live);
    const GpuRecord* failed = RecordingGpu_Log().Last(GPU_CALL_CREATE_TEXTURE);
    ASSERT_NE(failed, nullptr);
    // An injected failure is logged like any other call, with the result the caller received.
    EXPECT_EQ(failed->result, GPU_E_OUTOFVIDEOMEMORY);
    // Only the next call fails; checks of the device model apply as well.
    EXPECT_EQ(m_device->CreateTexture(4, 4, 1, GPU_USAGE_RENDERTARGET, GPU_FMT_A8R8G8B8, GPU_POOL_MANAGED,
                                      &texture),
              GPU_E_INVALIDCALL);
    ASSERT_EQ(m_device->CreateTexture(4, 4, 0, 0, GPU_FMT_A8R8G8B8, GPU_POOL_MANAGED, &texture), GPU_OK);
    EXPECT_EQ(texture->GetLevelCount(), 3u);  // 0 levels: the whole chain down to 1 x 1
    texture->Release();
}

TEST_F(GpuRecordingTest, StateIsKeptAndBoundObjectsAreHeld) {
    GpuMatrix world = {};
    world._11 = world._22 = world._33 = world._44 = 2.0f;
    world._41 = 5.0f;
    ASSERT_EQ(m_device->SetTransform(GPU_TS_WORLD, &world), GPU_OK);
    GpuMatrix back = {};
    ASSERT_EQ(m_device->GetTransform(GPU_TS_WORLD, &back), GPU_OK);
    EXPECT_EQ(back._41, 5.0f);
    EXPECT_EQ(m_device->SetTransform(GpuTransformState(1), &world), GPU_E_INVALIDCALL);
    // GPU_RS_COUNT is 210, one past the highest state, so it is the first value that must be
    // refused.
    EXPECT_EQ(m_device->SetRenderState(GpuRenderState(GPU_RS_COUNT), 1), GPU_E_INVALIDCALL);
    EXPECT_EQ(m_device->SetSamplerState(0, GPU_SAMP_MAGFILTER, GPU_TEXF_LINEAR), GPU_OK);
    uint32_t value = 0;
    m_device->GetSamplerState(0, GPU_SAMP_MAGFILTER, &value);
    EXPECT_EQ(value, uint32_t(GPU_TEXF_LINEAR));

    // A texture bound to a stage outlives the caller's reference.
    IGpuTexture* texture = MakeTexture(4, 4, GPU_FMT_A8R8G8B8, GPU_POOL_MANAGED);
    ASSERT_EQ(m_device->SetTexture(8, texture), GPU_OK);
    EXPECT_EQ(texture->Release(), 1u);
    EXPECT_EQ(m_device->BoundTexture(8), texture);
    // Drops the last reference to the texture, which the caller had already given up.
    ASSERT_EQ(m_device->SetTexture(8, nullptr), GPU_OK);

    // An unset light enabled is the default white one; a light index is its own.
    ASSERT_EQ(m_device->LightEnable(9, true), GPU_OK);
    EXPECT_TRUE(m_device->LightEnabled(9));
    EXPECT_FALSE(m_device->LightEnabled(1));
    GpuLight light = {};
    light.type = GPU_LIGHT_DIRECTIONAL;  // no direction: refused
    EXPECT_EQ(m_device->SetLight(1, &light), GPU_E_INVALIDCALL);

    // Shader constants land in their registers; past the file is refused.
    float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(m_device->SetVertexShaderConstantF(10, constants, 2), GPU_OK);
    // Two registers of four floats go in from register 10, so register 11 receives 5 to 8 and its
    // last component is 8.
    EXPECT_EQ(m_device->VertexConstantF(11)[3], 8.0f);
    // Two registers from 223 would also write register 224, beyond the end, so the call is
    // refused.
    EXPECT_EQ(m_device->SetPixelShaderConstantF(223, constants, 2), GPU_E_INVALIDCALL);

    GpuVertexElement elements[] = {{0, 0, GPU_DECLTYPE_FLOAT2, 0, GPU_DECLUSAGE_POSITION, 0},
                                   {0, 8, GPU_DECLTYPE_D3DCOLOR, 0, GPU_DECLUSAGE_COLOR, 0},
                                   GPU_DECL_END};
    IGpuVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), GPU_OK);
    ASSERT_EQ(m_device->SetFVF(0x42), GPU_OK);
    ASSERT_EQ(m_device->SetVertexDeclaration(declaration), GPU_OK);
    EXPECT_EQ(m_device->BoundFVF(), 0u);  // one input layout at a time
    uint32_t count = 0;
    // With a null array the call only reports the number of elements. The end marker is counted,
    // so two real elements give 3.
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), GPU_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(declaration->Release(), 1u);
    // Setting a vertex format replaces the declaration, and with it goes the device's reference,
    // the last one after the release above.
    ASSERT_EQ(m_device->SetFVF(0x42), GPU_OK);
    EXPECT_EQ(m_device->BoundDeclaration(), nullptr);
}

}  // namespace
