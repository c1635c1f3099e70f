// Texture records over the recording device: padded and exact sizes, the
// limits, raw images and their header bounds, both upload paths, lazy
// resolving of render targets and the render-target stack.
#include "support/RecordingDevice.h"
#include "support/RecordingGpu.h"
#include "graphics/Graphics_State.h"
#include "graphics/Graphics_Texture.h"

#include "base/Console.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "host/gpu/GpuRecording.h"
#include "shell/Graphics_Window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Collects what the code under test prints. It is a global because the hook is a lambda without
// captures and could not reach a fixture member.
std::string g_console;

// Runs each test on a fresh recording device and keeps the console text for checks on messages.
// Starting and stopping are separate methods, so a test can swap the device for the other kind
// halfway through.
class GraphicsTextureTest : public ::testing::Test {
protected:
    void SetUp() override { Start(false); }
    // With ex set, textures live in the default pool and upload through a staging copy; without it
    // they are managed. The log is cleared after the start, so the textures made for the screen
    // are not counted. A failed ASSERT leaves just this function, not the test that called it.
    void Start(bool ex) {
        RecordingDevice_Prepare(320, 240, ex);
        g_console.clear();
        Console_SetStdoutHook([](const char* text) { g_console += text; });
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
        RecordingGpu_Log().Clear();
    }
    // Kept apart from TearDown because a test may stop and start again by itself; TearDown then
    // stops the second device.
    void Stop() {
        RecordingDevice_Release();
    }
    void TearDown() override {
        Stop();
        GpuRecording_Reset();
    }
    // The first pixels of level 0 as the device holds them.
    static std::vector<uint8_t> DeviceBytes(STexture* t, size_t count) {
        // The row pitch is ignored, so count must stay within the first row. Callers ask for at
        // most 8 bytes. If the lock fails the result is empty, which then differs from the
        // expected bytes and fails the test.
        std::vector<uint8_t> bytes(count);
        GpuLockedRect locked{};
        if (Gpu_Failed(t->texture->LockRect(0, &locked, nullptr, GPU_LOCK_READONLY))) return {};
        std::memcpy(bytes.data(), locked.bits, count);
        t->texture->UnlockRect(0);
        return bytes;
    }
    // Builds a 16-byte header, the four letters and then width, height and format as little-endian
    // 32-bit numbers, followed by the pixels. Width 0x10000 is written as 00 00 01 00. The sizes
    // are not checked against the pixels, which lets tests build headers that promise more than
    // the data holds.
    static std::vector<uint8_t> RawImage(uint32_t width, uint32_t height, uint32_t format,
                                         const std::vector<uint8_t>& pixels) {
        std::vector<uint8_t> data = {'R', 'A', 'W', ' '};
        for (uint32_t v : {width, height, format})
            for (int i = 0; i < 4; i++) data.push_back(uint8_t(v >> (8 * i)));
        data.insert(data.end(), pixels.begin(), pixels.end());
        return data;
    }
};

TEST_F(GraphicsTextureTest, SizesArePaddedExceptForRenderTargets) {
    struct Case {
        int32_t w, h;
        bool target;
        int32_t pw, ph;
    };
    // Ordinary sizes grow to a power of two between 64 and 4096: 65 becomes 128, 1 and 10 become
    // 64, and 5000 is cut to 4096. Render targets keep their exact size, even one of 8192.
    const Case cases[] = {
        {65, 65, false, 128, 128}, {1, 64, false, 64, 64}, {5000, 10, false, 4096, 64},
        {100, 30, true, 100, 30},  {8192, 1, true, 8192, 1},
    };
    for (const Case& c : cases) {
        STexture* t = Graphics::CreateTexture(c.w, c.h, 1, c.target, 6);
        ASSERT_NE(t, nullptr) << c.w << "x" << c.h;
        EXPECT_EQ(t->Width(), c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(t->Height(), c.ph) << c.w << "x" << c.h;
        EXPECT_EQ(t->flags, c.target ? uint32_t(GR_TEXTURE_DEFAULT_POOL) : uint32_t(GR_TEXTURE_MANAGED_POOL));
        // In the logged call, argument 0 is the width, 1 the height and 5 the pool. This checks
        // what the device was asked for, not just what the record claims.
        const GpuRecord* made = RecordingGpu_Log().Last(GPU_CALL_CREATE_TEXTURE);
        EXPECT_EQ(made->args[0], uint32_t(c.pw));
        EXPECT_EQ(made->args[1], uint32_t(c.ph));
        EXPECT_EQ(made->args[5], c.target ? uint32_t(GPU_POOL_DEFAULT) : uint32_t(GPU_POOL_MANAGED));
        EXPECT_EQ(Graphics_State.textures.list, t) << "newest first";
        Graphics::FreeTexture(t);
    }
}

TEST_F(GraphicsTextureTest, SizesBeyondTheLimitsAreRefused) {
    // The packed size has 13 bits a side: a larger target cannot be described.
    EXPECT_EQ(Graphics::CreateTexture(8193, 1, 1, true, 6), nullptr);
    // A zero size is refused and not padded up to 64.
    EXPECT_EQ(Graphics::CreateTexture(0, 10, 1, false, 6), nullptr);
    // Pixels wider than the largest padded texture would overrun its copy.
    std::vector<uint32_t> pixels(4097 * 2, 0xFF00FF00u);
    EXPECT_EQ(Graphics::CreateTextureFromPixels(pixels.data(), 4097, 2, nullptr), nullptr);
    // The refusals have to come before the device is asked for anything, so a bad size leaves no
    // half-made texture behind.
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_CREATE_TEXTURE), 0u);
    EXPECT_NE(g_console.find("larger than 8192"), std::string::npos);

    // The request for 65x65 gives a 128x128 texture, and uploads are bounded by that padded size.
    // 129 fails on either side, while 128x2 passes although it is wider than the 65 asked for. It
    // reads 256 pixels, well within the 8194 in the buffer.
    STexture* t = Graphics::CreateTexture(65, 65, 1, false, 6);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(Graphics::UploadPixels(t, 0, 129, 1, pixels.data()));
    EXPECT_FALSE(Graphics::UploadPixels(t, 0, 1, 129, pixels.data()));
    EXPECT_TRUE(Graphics::UploadPixels(t, 0, 128, 2, pixels.data()));
    Graphics::FreeTexture(t);
    // The screen has a record of its own in the list, so the list is not null while the device
    // runs.
    EXPECT_EQ(Graphics_State.textures.list, Graphics_State.device.screen) << "only the screen is left";
}

TEST_F(GraphicsTextureTest, PixelsLandAtTheTopLeftOfThePaddedTexture) {
    const uint32_t pixels[2 * 2] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    STextureInfo info{};
    STexture* t = Graphics::CreateTextureFromPixels(pixels, 2, 2, &info);
    ASSERT_NE(t, nullptr);
    // The reported width is the padded one here, whereas a raw image reports the width from its
    // header.
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(info.resourceType, -1);
    GpuLockedRect locked{};
    ASSERT_TRUE(Gpu_Succeeded(t->texture->LockRect(0, &locked, nullptr, GPU_LOCK_READONLY)));
    const auto* row0 = static_cast<const uint32_t*>(locked.bits);
    // The pitch counts bytes and may exceed the width of a row, so the step to the next row is
    // made on a byte pointer before casting back.
    const auto* row1 = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) + locked.pitch);
    EXPECT_EQ(row0[0], pixels[0]);
    EXPECT_EQ(row0[1], pixels[1]);
    // The third pixel lies outside the 2x2 image, so it shows that the padding is filled with
    // zeroes.
    EXPECT_EQ(row0[2], 0u);
    EXPECT_EQ(row1[1], pixels[3]);
    t->texture->UnlockRect(0);
}

TEST_F(GraphicsTextureTest, RawImagesAreConvertedForTheDevice) {
    // Format 1 has two bytes per pixel; the bytes 34 12 are the little-endian value 0x1234.
    std::vector<uint8_t> sixteen = RawImage(1, 1, 1, {0x34, 0x12});
    STextureInfo info{};
    STexture* t = Graphics::CreateTextureFromImage(sixteen.data(), uint32_t(sixteen.size()), &info, 6);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, 11);
    EXPECT_EQ(info.bitsPerPixel, 16);
    EXPECT_EQ(info.formatType, 11);
    // Argument 4 of the logged call is the pixel format.
    EXPECT_EQ(RecordingGpu_Log().Last(GPU_CALL_CREATE_TEXTURE)->args[4], uint32_t(GPU_FMT_A4R4G4B4));
    // The order of the four 4-bit channels is reversed to suit the device, and 0x4321 lies in
    // memory as 21 43.
    EXPECT_EQ(DeviceBytes(t, 2), (std::vector<uint8_t>{0x21, 0x43}));  // 0x1234 became 0x4321
    EXPECT_EQ(sixteen[16], 0x34) << "the image bytes stay as they were";

    // Format 0 has four bytes per pixel. The first and third swap places and the fourth stays, so
    // 1 2 3 4 becomes 3 2 1 4.
    std::vector<uint8_t> argb = RawImage(2, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    t = Graphics::CreateTextureFromImage(argb.data(), uint32_t(argb.size()), &info, 6);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, 6);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(DeviceBytes(t, 8), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
}

// Each case breaks one rule, and all must be refused before a texture is created. The pixel bytes
// needed are width * height * bytes per pixel: 2x2 in format 0 needs 16 and gets 12, 3x1 in format
// 1 needs 6 and gets 5. 0x10000 * 0x10000 is 2 to the 32nd, which wraps to 0 in 32 bits and would
// then seem to fit. The 4097-wide image has all its pixels, so just the size limit can stop it.
TEST_F(GraphicsTextureTest, RawHeadersAreBoundedByTheBytesThatRemain) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    const std::vector<uint8_t> four(16, 0x7F);
    std::vector<uint8_t> header = RawImage(1, 1, 0, {});
    // Leaves 15 of the 16 header bytes.
    header.pop_back();
    const Case cases[] = {
        {"header cut short", header},
        {"one pixel missing", RawImage(2, 2, 0, std::vector<uint8_t>(12, 0))},
        {"16-bit pixels cut short", RawImage(3, 1, 1, std::vector<uint8_t>(5, 0))},
        {"a size that wraps 32 bits", RawImage(0x10000, 0x10000, 0, four)},
        {"zero width", RawImage(0, 4, 0, four)},
        {"beyond the texture limit", RawImage(4097, 1, 0, std::vector<uint8_t>(4097 * 4, 0))},
        {"unknown pixel format", RawImage(1, 1, 2, four)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = c.data;
        EXPECT_EQ(Graphics::CreateTextureFromImage(data.data(), uint32_t(data.size()), nullptr, 6), nullptr) << c.what;
    }
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_CREATE_TEXTURE), 0u);
    // Exactly enough pixels is fine.
    std::vector<uint8_t> exact = RawImage(2, 2, 0, std::vector<uint8_t>(16, 0));
    EXPECT_NE(Graphics::CreateTextureFromImage(exact.data(), uint32_t(exact.size()), nullptr, 6), nullptr);
}

TEST_F(GraphicsTextureTest, AnImageTheDecoderRefusesGivesARecordWithoutATexture) {
    // The data opens like a PNG file but breaks off after the letters, so it is taken for an
    // encoded image and not a raw one.
    uint8_t junk[32] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    STextureInfo info{};
    STexture* t = Graphics::CreateTextureFromImage(junk, sizeof junk, &info, 6);
    // Unlike a bad raw image, which gives null, this gives a record whose texture is null. Callers
    // that use the texture have to check for both.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->texture, nullptr);
    Graphics::BindTexture(0, t);  // draws untextured
    EXPECT_EQ(RecordingGpu_Device()->BoundTexture(0), nullptr);
}

TEST_F(GraphicsTextureTest, TheDefaultPoolUploadsThroughAStagingTexture) {
    // SetUp has already started the managed kind of device, which must be gone before the other
    // one can start.
    Stop();
    Start(true);
    EXPECT_EQ(Graphics_State.device.pool, GPU_POOL_DEFAULT);
    const uint32_t pixels[1] = {0xFF0000FFu};
    STexture* t = Graphics::CreateTextureFromPixels(pixels, 1, 1, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flags, uint32_t(GR_TEXTURE_DEFAULT_POOL));
    // The log keeps the order of the calls: entry 0 is the texture itself, entry 1 the staging
    // copy in system memory. The size is asserted first because entry 1 is indexed next.
    const auto made = RecordingGpu_Log().All(GPU_CALL_CREATE_TEXTURE);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1]->args[5], uint32_t(GPU_POOL_SYSTEMMEM));
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_TEXTURE_ADD_DIRTY_RECT), 1u);
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_UPDATE_TEXTURE), 1u);

    // The texture exists by now, so the next creation to fail is that of the staging copy. The
    // upload must report this and not go on with a missing texture.
    RecordingGpu_FailNext(GPU_CALL_CREATE_TEXTURE, GPU_E_OUTOFMEMORY);
    EXPECT_FALSE(Graphics::UploadPixels(t, 0, 1, 1, pixels));
    EXPECT_NE(g_console.find("Failed CreateTexture on SystemMem"), std::string::npos);
}

// Drawing goes to a separate render surface, and binding the target marks its texture as out of
// date. The copy into level 0 waits until the texture is bound for reading, which also clears the
// mark.
TEST_F(GraphicsTextureTest, ARenderTargetIsResolvedBeforeItIsBound) {
    STexture* target = Graphics::CreateTexture(16, 16, 1, true, 6);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(GR_D3D_Begin_Frame());
    ASSERT_TRUE(Graphics::PushRenderTargets());
    ASSERT_TRUE(Graphics::BindRenderTarget(0, target));
    EXPECT_TRUE(target->flags & GR_TEXTURE_DIRTY_TARGET);
    RecordingGpu_WritePixel(target->renderSurface, 3, 4, 0xFF00FF00u);  // "drawn"
    ASSERT_TRUE(Graphics::PopRenderTargets());
    // Remembered so that the checks below count just the binds made here.
    const int32_t changes = Graphics_State.textures.changes;
    Graphics::BindTexture(1, target);
    EXPECT_FALSE(target->flags & GR_TEXTURE_DIRTY_TARGET);
    IGpuSurface* level0 = nullptr;
    ASSERT_TRUE(Gpu_Succeeded(target->texture->GetSurfaceLevel(0, &level0)));
    EXPECT_EQ(RecordingGpu_ReadPixel(level0, 3, 4), 0xFF00FF00u);
    // GetSurfaceLevel hands out a counted reference, which the caller has to give back.
    level0->Release();
    EXPECT_EQ(Graphics_State.textures.changes, changes + 1);
    Graphics::BindTexture(1, target);  // the same texture again is no change
    EXPECT_EQ(Graphics_State.textures.changes, changes + 1);
    Graphics::BindTexture(9, target);  // stages above 8 are ignored
    EXPECT_TRUE(GR_D3D_Finish_Frame(false));
    // The batch pointer is set by hand to act as an open batch that uses the texture. If it
    // survived the free, the next flush would work on a freed record.
    Graphics_State.textures.batch = target;
    Graphics::FreeTexture(target);
    EXPECT_EQ(Graphics_State.textures.batch, nullptr) << "the open batch forgets a freed texture";
}

TEST_F(GraphicsTextureTest, TheStackHoldsEightEntriesAndRefusesANinth) {
    IGpuRecordingDevice* device = RecordingGpu_Device();
    IGpuSurface* original = device->BoundRenderTarget(0);
    STexture* target = Graphics::CreateTexture(8, 8, 1, true, 6);
    ASSERT_NE(target, nullptr);
    // Fills the stack while the original target is still bound, so each of the eight entries holds
    // that one.
    for (int i = 0; i < GR_RENDER_TARGET_STACK; i++) ASSERT_TRUE(Graphics::PushRenderTargets()) << i;
    ASSERT_TRUE(Graphics::BindRenderTarget(0, target));
    g_console.clear();
    EXPECT_FALSE(Graphics::PushRenderTargets());
    EXPECT_NE(g_console.find("Render target stack is full"), std::string::npos);
    // A refused push leaves the depth as it was.
    EXPECT_EQ(Graphics::RenderTargetDepth(), 8);

    EXPECT_FALSE(Graphics::BindRenderTarget(4, target)) << "only 4 simultaneous targets";
    EXPECT_FALSE(Graphics::BindRenderTarget(-1, target));
    // The target was bound after the last push, so a single pop already brings the original back.
    // Seven entries remain for PopAllRenderTargets.
    ASSERT_TRUE(Graphics::PopRenderTargets());
    EXPECT_EQ(device->BoundRenderTarget(0), original);
    Graphics::PopAllRenderTargets();
    EXPECT_EQ(Graphics::RenderTargetDepth(), 0);
    EXPECT_FALSE(Graphics::PopRenderTargets()) << "empty";
    // A pop on the empty stack reports failure and leaves the bound target alone.
    EXPECT_EQ(device->BoundRenderTarget(0), original);
    Graphics::FreeTexture(target);
}

}  // namespace
