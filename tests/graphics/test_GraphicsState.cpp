// The render-state cache over the recording device: dirty marking, the two
// layers of redundancy filtering, the value translation, the re-application
// after a reset and the drawing settings built on the cache.
#include "support/RecordingDevice.h"
#include "support/RecordingGpu.h"
#include "graphics/Graphics_State.h"
#include "graphics/Graphics_RenderState.h"

#include "base/Console.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_Texture.h"
#include "host/gpu/GpuRecording.h"
#include "shell/Graphics_Window.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test runs on a freshly started 320x240 recording device with an empty call log, so a count
// taken from the log covers just what the test did. The cache sits in the global Graphics_State,
// not in the fixture, so a test that edits it changes what the next calls in the same test see.
class GraphicsStateTest : public ::testing::Test {
protected:
    // The device has to be prepared before GR_D3D_Init, which starts on it. The log is cleared
    // last, because the start itself sends states that would spoil the call counts. A failed
    // ASSERT here makes gtest skip the test body, while TearDown still runs.
    void SetUp() override {
        RecordingDevice_Prepare(320, 240);
        Console_SetStdoutHook([](const char*) {});
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
        device = RecordingGpu_Device();
        ASSERT_NE(device, nullptr);
        RecordingGpu_Log().Clear();
    }
    // The loop frees the head of the texture list until the list is empty, so it relies on
    // FreeTexture unlinking the record it is given. The recording is reset last, after the calls
    // that still use the device.
    void TearDown() override {
        Graphics::ShutdownScreen();
        GR_D3D_Release();
        while (Graphics_State.textures.list) Graphics::FreeTexture(Graphics_State.textures.list);
        GpuRecording_Reset();
    }
    // Reads the value back from the device, not from the cache. The start value 0xDEAD stays
    // visible if the call writes nothing, so an unwritten result cannot pass for a 0 or a 1.
    uint32_t DeviceState(GpuRenderState state) {
        uint32_t value = 0xDEADu;
        device->GetRenderState(state, &value);
        return value;
    }
    // Counts the set calls logged for one device state since the log was last cleared. args[0] of
    // such a record is the device's state number, so callers pass GPU_RS values and not the
    // cache's GR_STATE ids.
    static size_t StateCalls(uint32_t state) {
        size_t n = 0;
        for (const GpuRecord* r : RecordingGpu_Log().All(GPU_CALL_SET_RENDER_STATE))
            if (r->args[0] == state) n++;
        return n;
    }
    IGpuRecordingDevice* device = nullptr;
};

TEST_F(GraphicsStateTest, DirtyBitsFollowTheAppliedValue) {
    // The dirty mask has one bit per state, at the position of its GR_STATE id.
    const uint32_t bit = 1u << GR_STATE_SRCBLEND;
    CRenderStateCache::Apply();  // the device start's view leaves its fog states pending
    EXPECT_EQ(Graphics_State.renderCache.renderDirty, 0u);
    CRenderStateCache::SetRenderState(GR_STATE_SRCBLEND, 2);
    EXPECT_EQ(Graphics_State.renderCache.renderDirty, bit);
    // Back to the applied value before a flush: nothing left to send, so an
    // open batch is not broken.
    CRenderStateCache::SetRenderState(GR_STATE_SRCBLEND, Graphics_State.renderCache.applied[GR_STATE_SRCBLEND]);
    EXPECT_EQ(Graphics_State.renderCache.renderDirty, 0u);

    // Texture repeat starts off: the address slots hold 1 (clamp).
    ASSERT_EQ(Graphics_State.renderCache.samplerApplied[3 * 4 + GR_SAMPLER_ADDRESSV], 1u);
    // Sampler slots are numbered stage * 4 + kind. Stage 3 with kind 3 is slot 15, so bit 15 is
    // expected in the mask.
    CRenderStateCache::SetSamplerState(3, GR_SAMPLER_ADDRESSV, 0);
    EXPECT_EQ(Graphics_State.renderCache.samplerDirty, uint64_t(1) << (3 * 4 + 3));
    CRenderStateCache::SetSamplerState(3, GR_SAMPLER_ADDRESSV, 1);
    EXPECT_EQ(Graphics_State.renderCache.samplerDirty, 0u);
    // Outside the 8 stages and 4 kinds nothing is touched.
    CRenderStateCache::SetSamplerState(8, 0, 1);
    // Kind 4 of stage 0 would compute to slot 4, which belongs to stage 1, so the kind needs its
    // own bounds check besides the one on the slot range.
    CRenderStateCache::SetSamplerState(0, 4, 1);
    CRenderStateCache::SetRenderState(25, 1);
    CRenderStateCache::SetRenderState(-1, 1);
    EXPECT_EQ(Graphics_State.renderCache.samplerDirty, 0u);
    EXPECT_EQ(Graphics_State.renderCache.renderDirty, 0u);
}

// Tells the two filters apart by counting device calls. The first compares the abstract values in
// the cache, the second compares the translated values just before they would be sent.
TEST_F(GraphicsStateTest, ARepeatedSetReachesTheDeviceOnce) {
    GR_D3D_SetBlendMode(1);
    CRenderStateCache::Apply();
    EXPECT_EQ(DeviceState(GPU_RS_DESTBLEND), uint32_t(GPU_BLEND_ONE));
    EXPECT_EQ(StateCalls(GPU_RS_DESTBLEND), 1u);
    // Pending already equals applied here, so no dirty bit is set and Apply sends nothing.
    GR_D3D_SetBlendMode(1);
    CRenderStateCache::Apply();
    EXPECT_EQ(StateCalls(GPU_RS_DESTBLEND), 1u);

    // Two abstract values that translate alike: the shadow drops the second.
    CRenderStateCache::SetRenderState(GR_STATE_DESTBLEND, 0);
    // Value 0 translates to GPU_BLEND_ZERO, which differs from the ONE on the device, so this is
    // the second call. Value 18 then differs from 0 in the cache and does become dirty, but it
    // also translates to ZERO, and the count stays at 2.
    CRenderStateCache::Apply();
    CRenderStateCache::SetRenderState(GR_STATE_DESTBLEND, 18);
    CRenderStateCache::Apply();
    EXPECT_EQ(StateCalls(GPU_RS_DESTBLEND), 2u);
    EXPECT_EQ(DeviceState(GPU_RS_DESTBLEND), uint32_t(GPU_BLEND_ZERO));

    GR_D3D_SetTextureRepeatExt(2, true);
    CRenderStateCache::Apply();
    GR_D3D_SetTextureRepeatExt(2, true);
    CRenderStateCache::Apply();
    // The count spans the whole test, so it also shows that the blend changes above sent no
    // sampler states.
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_SET_SAMPLER_STATE), 2u);  // U and V once each
    uint32_t u = 0;
    device->GetSamplerState(2, GPU_SAMP_ADDRESSU, &u);
    EXPECT_EQ(u, uint32_t(GPU_TADDRESS_WRAP));
}

// Checks the translation alone, with neither cache nor device involved. Values outside a state's
// range fall back to a fixed one: fill mode 0 becomes 3, shade mode 7 becomes 2, blend 18 becomes
// 1. Cull modes shift up by one, the colour write mask keeps its low four bits (0x1F becomes 15),
// and a fog colour passes unchanged.
TEST_F(GraphicsStateTest, ValueTranslation) {
    struct Case {
        int32_t id;
        uint32_t value;
        uint32_t state, deviceValue;
    };
    const Case cases[] = {
        {GR_STATE_FILLMODE, 1, GPU_RS_FILLMODE, 1},   {GR_STATE_FILLMODE, 2, GPU_RS_FILLMODE, 2},
        {GR_STATE_FILLMODE, 0, GPU_RS_FILLMODE, 3},   {GR_STATE_SHADEMODE, 1, GPU_RS_SHADEMODE, 1},
        {GR_STATE_SHADEMODE, 7, GPU_RS_SHADEMODE, 2}, {GR_STATE_SRCBLEND, 2, GPU_RS_SRCBLEND, 2},
        {GR_STATE_SRCBLEND, 17, GPU_RS_SRCBLEND, 17}, {GR_STATE_SRCBLEND, 18, GPU_RS_SRCBLEND, 1},
        {GR_STATE_DESTBLEND, 0, GPU_RS_DESTBLEND, 1}, {GR_STATE_CULLMODE, 1, GPU_RS_CULLMODE, 2},
        {GR_STATE_CULLMODE, 2, GPU_RS_CULLMODE, 3},   {GR_STATE_CULLMODE, 0, GPU_RS_CULLMODE, 1},
        {GR_STATE_ALPHAFUNC, 7, GPU_RS_ALPHAFUNC, 7}, {GR_STATE_ALPHAFUNC, 0, GPU_RS_ALPHAFUNC, 8},
        {GR_STATE_FOGTABLEMODE, 2, GPU_RS_FOGTABLEMODE, 2}, {GR_STATE_FOGTABLEMODE, 9, GPU_RS_FOGTABLEMODE, 3},
        {GR_STATE_FOGVERTEXMODE, 5, GPU_RS_FOGVERTEXMODE, 3},
        {GR_STATE_COLORWRITEENABLE, 0x1F, GPU_RS_COLORWRITEENABLE, 15},
        {GR_STATE_LIGHTING, 1, GPU_RS_LIGHTING, 1},   {GR_STATE_FOGCOLOR, 0xFF123456u, GPU_RS_FOGCOLOR, 0xFF123456u},
    };
    for (const Case& c : cases) {
        // Both outputs are cleared for each case, so a result left over from the previous row
        // cannot satisfy the checks.
        uint32_t state = 0, value = 0;
        ASSERT_TRUE(Graphics::TranslateState(c.id, c.value, &state, &value)) << c.id;
        EXPECT_EQ(state, c.state) << c.id << " " << c.value;
        EXPECT_EQ(value, c.deviceValue) << c.id << " " << c.value;
    }
    // These ids have no device state to translate to, and 25 lies just past the end of the range.
    // The false result is how a caller learns that there is nothing to send.
    for (int32_t id : {0, 9, 14, 19, 22, 25}) {
        uint32_t state = 0, value = 0;
        EXPECT_FALSE(Graphics::TranslateState(id, 1, &state, &value)) << id;
    }
}

// A reset puts the device back to its own defaults, so what the cache believes was applied no
// longer holds. The log shows that the states were sent again, and the read-backs at the end show
// that the values are the right ones.
TEST_F(GraphicsStateTest, AfterAResetEveryStateAndSamplerReachesTheDeviceAgain) {
    RecordingGpu_Log().Clear();
    ASSERT_TRUE(GR_D3D_ResetDisplay());
    // At least one call is asked for, not exactly one, since the reset may set a state more than
    // once on its way.
    for (uint32_t state : {GPU_RS_ZENABLE, GPU_RS_FILLMODE, GPU_RS_SHADEMODE, GPU_RS_ZWRITEENABLE,
                           GPU_RS_ALPHATESTENABLE, GPU_RS_SRCBLEND, GPU_RS_DESTBLEND, GPU_RS_CULLMODE, GPU_RS_ALPHAREF,
                           GPU_RS_ALPHAFUNC, GPU_RS_ALPHABLENDENABLE, GPU_RS_FOGENABLE, GPU_RS_LIGHTING,
                           GPU_RS_COLORWRITEENABLE})
        EXPECT_GE(StateCalls(state), 1u) << state;
    bool sampler[8][16] = {};
    // The log stores raw arguments, so both are checked against the array bounds before they are
    // used as indices.
    for (const GpuRecord* r : RecordingGpu_Log().All(GPU_CALL_SET_SAMPLER_STATE))
        if (r->args[0] < 8 && r->args[1] < 16) sampler[r->args[0]][r->args[1]] = true;
    for (int stage = 0; stage < 8; stage++)
        for (uint32_t kind : {GPU_SAMP_MAGFILTER, GPU_SAMP_MINFILTER, GPU_SAMP_ADDRESSU, GPU_SAMP_ADDRESSV})
            EXPECT_TRUE(sampler[stage][kind]) << "stage " << stage << " state " << kind;
    // The device ends up with what the cache holds, not with the raw defaults.
    EXPECT_EQ(DeviceState(GPU_RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(DeviceState(GPU_RS_SRCBLEND), uint32_t(GPU_BLEND_SRCALPHA));
    EXPECT_EQ(DeviceState(GPU_RS_LIGHTING), 0u);
    EXPECT_EQ(DeviceState(GPU_RS_ALPHAREF), 0u);
}

TEST_F(GraphicsStateTest, AStateTurnedOffAfterStartUpReachesTheDevice) {
    // The z-write flag starts on; a shadow zeroed behind the device's back
    // would have swallowed the change to off.
    ASSERT_EQ(DeviceState(GPU_RS_ZWRITEENABLE), 1u);
    GR_D3D_SetZWriteEnable(false);
    // Flush has to send the pending states as well, since the test makes no Apply call of its own.
    Graphics::Flush();
    EXPECT_EQ(DeviceState(GPU_RS_ZWRITEENABLE), 0u);
    GR_D3D_SetColourWriteEnable(false, false, false, false);
    Graphics::Flush();
    EXPECT_EQ(DeviceState(GPU_RS_COLORWRITEENABLE), 0u);
}

TEST_F(GraphicsStateTest, BlendModes) {
    // Each row holds the blend mode, then the expected source and destination factor as abstract
    // values. Mode 99 gives the same pair as mode 0, so an unknown mode falls back to it. The
    // pending values are compared, which needs no Apply.
    const uint32_t expected[][3] = {{1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {0, 5, 6}, {4, 5, 6}, {99, 5, 6}};
    for (const auto& e : expected) {
        GR_D3D_SetBlendMode(int32_t(e[0]));
        EXPECT_EQ(Graphics_State.renderCache.pending[GR_STATE_SRCBLEND], e[1]) << e[0];
        EXPECT_EQ(Graphics_State.renderCache.pending[GR_STATE_DESTBLEND], e[2]) << e[0];
    }
}

TEST_F(GraphicsStateTest, FogFollowsWhatTheDeviceCanDo) {
    // The capability bits are overwritten in place, so one device can play a card without fog, one
    // with vertex fog and one with both kinds.
    Graphics_State.device.caps.rasterCaps = 0;
    GR_D3D_SetFog(true, 0x0000FF, 10, 100);
    EXPECT_EQ(Graphics_State.renderCache.pending[GR_STATE_FOGENABLE], 0u) << "no table or vertex fog: off";

    Graphics_State.device.caps.rasterCaps = GPU_PRASTERCAPS_FOGVERTEX;
    // The colour comes in with red in its lowest byte. 0x0000FF therefore turns into 0xFFFF0000
    // once red and blue are swapped and alpha is filled in.
    GR_D3D_SetFog(true, 0x0000FF, 10, 100);
    EXPECT_EQ(Graphics_State.renderCache.pending[GR_STATE_FOGENABLE], 1u);
    EXPECT_EQ(Graphics_State.renderCache.pending[GR_STATE_FOGVERTEXMODE], 3u);
    EXPECT_EQ(Graphics_State.renderCache.pending[GR_STATE_RANGEFOGENABLE], 1u);
    EXPECT_EQ(Graphics_State.renderCache.pending[GR_STATE_FOGCOLOR], 0xFFFF0000u);  // red, opaque ARGB

    Graphics_State.device.caps.rasterCaps = GPU_PRASTERCAPS_FOGTABLE | GPU_PRASTERCAPS_FOGVERTEX;
    // With both capabilities present the table mode is set. The start distance of 32000 is the
    // full depth, hence the fraction 1.0 below.
    GR_D3D_SetFog(true, 0, 32000, 1);
    EXPECT_EQ(Graphics_State.renderCache.pending[GR_STATE_FOGTABLEMODE], 3u);
    // Orthographic: the distances go to the device as fractions of the depth.
    float start = 0.0f;
    uint32_t bits = DeviceState(GPU_RS_FOGSTART);
    // The device keeps a float state as its 32 raw bits, so the bits are copied. A plain
    // conversion would turn 1.0, stored as 0x3F800000, into a number above a billion.
    std::memcpy(&start, &bits, sizeof start);
    EXPECT_FLOAT_EQ(start, 1.0f);

    Graphics_State.projection.orthographic = false;
    GR_D3D_SetFog(true, 0, 40000 /* arrives as a 16-bit integer */, 1);
    std::memcpy(&start, &Graphics_State.renderCache.pending[GR_STATE_FOGSTART], sizeof start);
    // 40000 does not fit a signed 16-bit integer and wraps to 40000 - 65536 = -25536. In
    // perspective the distance is passed on without scaling.
    EXPECT_FLOAT_EQ(start, float(int16_t(40000)));
    GR_D3D_SetFog(false, 0, 0, 0);
    EXPECT_EQ(Graphics_State.renderCache.pending[GR_STATE_FOGENABLE], 0u);
}

TEST_F(GraphicsStateTest, PerStageSettingsIgnoreStagesAboveSeven) {
    GR_D3D_SetTextureInterpolation(true);
    GR_D3D_SetTextureRepeat(true);
    // Applying first empties the sampler mask, so any bit found after the calls with bad stages
    // would come from them.
    CRenderStateCache::Apply();
    GR_D3D_SetTextureInterpolationExt(8, false);
    GR_D3D_SetTextureRepeatExt(8, false);
    GR_D3D_SetTextureInterpolationExt(-1, false);
    EXPECT_EQ(Graphics_State.renderCache.samplerDirty, 0u);
    EXPECT_TRUE(GR_D3D_GetTextureInterpolation());
    EXPECT_TRUE(GR_D3D_GetTextureRepeat());

    // The getters without a stage report stage 0, so changing that stage alone is enough to flip
    // the answer.
    GR_D3D_SetTextureInterpolationExt(0, false);
    EXPECT_FALSE(GR_D3D_GetTextureInterpolation());
    // For stage 0 the slot number equals the kind, so the kind can index the array directly.
    EXPECT_EQ(Graphics_State.renderCache.samplerPending[GR_SAMPLER_MAGFILTER], 1u);
    EXPECT_EQ(Graphics_State.renderCache.samplerPending[GR_SAMPLER_MINFILTER], 1u);
}

// The stage operations are read from the device right after the call, with no Apply between, so
// they do not wait in the cache as render states do.
TEST_F(GraphicsStateTest, TextureBlendingSetsStageZeroOperations) {
    GR_D3D_SetTextureBlending(false);
    uint32_t op = 0;
    device->GetTextureStageState(0, GPU_TSS_COLOROP, &op);
    EXPECT_EQ(op, uint32_t(GPU_TOP_SELECTARG1));
    GR_D3D_SetTextureBlending(true);
    device->GetTextureStageState(0, GPU_TSS_ALPHAOP, &op);
    EXPECT_EQ(op, uint32_t(GPU_TOP_MODULATE));
    device->GetTextureStageState(0, GPU_TSS_COLORARG2, &op);
    EXPECT_EQ(op, uint32_t(GPU_TA_DIFFUSE));
}

// A stopped graphics layer starts the next run with the program's drawing
// defaults, not with zeroes (no colour channel written, no blending).
TEST(GraphicsRecord, AFreshRecordHoldsTheProgramsDrawingDefaults) {
    GR_D3D_SettingsReset(false);
    // The expected settings come from a default-constructed GraphicsState, so the defaults are
    // written down in one place and a new default needs no change here.
    EXPECT_EQ(Graphics_State.settings, GraphicsState{}.settings);
}

}  // namespace
