// The render-state cache, the device-level shadows below it and the drawing
// settings above it. Two filters keep the device quiet: the cache only marks
// states whose wanted value differs from the applied one (so a batch is only
// broken by a real change), and the shadow only calls the device when the
// translated value differs from what it last received.
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_State.h"

#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_Texture.h"

#include <cstring>


namespace {

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A script BGR colour as opaque device ARGB.
uint32_t OpaqueArgb(int32_t bgr) {
    const uint32_t c = uint32_t(bgr);
    // Red and blue change places, green stays, and whatever the script value had in its top byte
    // gives way to alpha 255: 0x0000FF (red in BGR) becomes 0xFFFF0000.
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

}  // namespace

// ---- the cache ----------------------------------------------------------------------

void CRenderStateCache::Init() { Graphics_State.renderCache = GRRenderCache{}; }

// Only the cache is touched here; the device hears of the change at the next Apply. The id is
// range-checked before it indexes the tables, and it stays below 25, so its bit fits the 32-bit
// mask.
void CRenderStateCache::SetRenderState(int32_t id, uint32_t value) {
    GRRenderCache& c = Graphics_State.renderCache;
    if (id < 0 || id >= GR_STATE_COUNT || c.pending[id] == value) return;
    const uint32_t bit = 1u << id;
    // Going back to the applied value takes the mark off again. With 5 applied, setting 2 and then
    // 5 before an Apply leaves the bit clear and nothing to send.
    if (value == c.applied[id]) c.renderDirty &= ~bit;
    else c.renderDirty |= bit;
    c.pending[id] = value;
}

void CRenderStateCache::SetSamplerState(int32_t stage, int32_t kind, uint32_t value) {
    GRRenderCache& c = Graphics_State.renderCache;
    if (stage < 0 || stage >= GR_SAMPLER_STAGES || kind < 0 || kind > 3) return;
    // Four kinds per stage are packed side by side, so stage 2 with kind 3 is slot 11. The kind
    // must be checked first, or a kind of 4 would land in the next stage's slots.
    const int32_t slot = stage * 4 + kind;
    if (c.samplerPending[slot] == value) return;
    const uint64_t bit = uint64_t(1) << slot;
    if (value == c.samplerApplied[slot]) c.samplerDirty &= ~bit;
    else c.samplerDirty |= bit;
    c.samplerPending[slot] = value;
}

// The one place where pending values become applied ones. The loop stops as soon as the mask is
// empty, so a call with nothing dirty costs two tests.
void CRenderStateCache::Apply() {
    GRRenderCache& c = Graphics_State.renderCache;
    for (int32_t id = 0; c.renderDirty != 0 && id < GR_STATE_COUNT; id++) {
        const uint32_t bit = 1u << id;
        if (!(c.renderDirty & bit)) continue;
        Graphics::SetStateById(id, c.pending[id]);
        // The abstract value is stored, not the translated one, because the setters compare
        // abstract values. An id without a device state is also settled here: SetStateById ignores
        // it and its bit is cleared.
        c.applied[id] = c.pending[id];
        c.renderDirty &= ~bit;
    }
    if (c.samplerDirty == 0) return;
    for (int32_t slot = 0; slot < GR_SAMPLER_SLOTS; slot++) {
        if (!(c.samplerDirty & (uint64_t(1) << slot))) continue;
        // Division and remainder by 4 undo the packing of SetSamplerState: slot 11 gives stage 2,
        // kind 3.
        Graphics::SetSamplerById(slot / 4, slot % 4, c.samplerPending[slot]);
        c.samplerApplied[slot] = c.samplerPending[slot];
    }
    c.samplerDirty = 0;
}

void CRenderStateCache::ApplyAll() {
    GRRenderCache& c = Graphics_State.renderCache;
    // Every device-backed state is marked, even where pending equals applied, because after a
    // device reset the applied values no longer describe the device. The shadow below still drops
    // values the device has already received.
    c.renderDirty = GR_STATE_DEVICE_MASK;
    c.samplerDirty = 0xFFFFFFFFu;
    Apply();
}

// ---- translation and the device shadows ---------------------------------------------

bool Graphics::TranslateState(int32_t id, uint32_t v, uint32_t* state, uint32_t* value) {
    // Out-of-range values are folded to a fixed fallback instead of being passed on. For an id
    // with no device state the function returns false and leaves both outputs unwritten, so
    // callers must test the result before using them.
    switch (id) {
    case GR_STATE_ZENABLE: *state = GPU_RS_ZENABLE; *value = v; return true;
    case GR_STATE_FILLMODE: *state = GPU_RS_FILLMODE; *value = (v == 1 || v == 2) ? v : 3; return true;
    case GR_STATE_SHADEMODE: *state = GPU_RS_SHADEMODE; *value = v == 1 ? 1 : 2; return true;
    case GR_STATE_ZWRITEENABLE: *state = GPU_RS_ZWRITEENABLE; *value = v; return true;
    case GR_STATE_ALPHATESTENABLE: *state = GPU_RS_ALPHATESTENABLE; *value = v; return true;
    // Factors 2 to 17 pass unchanged; anything else, 0 included, becomes 1 (ZERO).
    case GR_STATE_SRCBLEND: *state = GPU_RS_SRCBLEND; *value = (v >= 2 && v <= 17) ? v : 1; return true;
    case GR_STATE_DESTBLEND: *state = GPU_RS_DESTBLEND; *value = (v >= 2 && v <= 17) ? v : 1; return true;
    // The abstract cull modes sit one below the device's: 0 becomes 1 (no culling), 1 becomes 2
    // and 2 becomes 3. Any other value also means no culling.
    case GR_STATE_CULLMODE: *state = GPU_RS_CULLMODE; *value = v == 1 ? 2 : v == 2 ? 3 : 1; return true;
    case GR_STATE_ALPHAREF: *state = GPU_RS_ALPHAREF; *value = v; return true;
    case GR_STATE_ALPHAFUNC: *state = GPU_RS_ALPHAFUNC; *value = (v >= 1 && v <= 7) ? v : 8; return true;
    case GR_STATE_ALPHABLENDENABLE: *state = GPU_RS_ALPHABLENDENABLE; *value = v; return true;
    case GR_STATE_FOGENABLE: *state = GPU_RS_FOGENABLE; *value = v; return true;
    case GR_STATE_FOGCOLOR: *state = GPU_RS_FOGCOLOR; *value = v; return true;
    case GR_STATE_FOGTABLEMODE: *state = GPU_RS_FOGTABLEMODE; *value = v <= 2 ? v : 3; return true;
    case GR_STATE_FOGSTART: *state = GPU_RS_FOGSTART; *value = v; return true;
    case GR_STATE_FOGEND: *state = GPU_RS_FOGEND; *value = v; return true;
    case GR_STATE_RANGEFOGENABLE: *state = GPU_RS_RANGEFOGENABLE; *value = v; return true;
    case GR_STATE_LIGHTING: *state = GPU_RS_LIGHTING; *value = v; return true;
    case GR_STATE_FOGVERTEXMODE: *state = GPU_RS_FOGVERTEXMODE; *value = v <= 2 ? v : 3; return true;
    // Only the four channel bits are kept.
    case GR_STATE_COLORWRITEENABLE: *state = GPU_RS_COLORWRITEENABLE; *value = v & 15; return true;
    default: return false;
    }
}

bool Graphics::TranslateSampler(int32_t kind, uint32_t v, uint32_t* state, uint32_t* value) {
    switch (kind) {
    case GR_SAMPLER_MAGFILTER: *state = GPU_SAMP_MAGFILTER; break;
    case GR_SAMPLER_MINFILTER: *state = GPU_SAMP_MINFILTER; break;
    case GR_SAMPLER_ADDRESSU: *state = GPU_SAMP_ADDRESSU; break;
    case GR_SAMPLER_ADDRESSV: *state = GPU_SAMP_ADDRESSV; break;
    default: return false;
    }
    // This relies on the two filter kinds being numbered below the two address kinds. In both
    // groups 0 picks the first choice (linear, wrap) and any other value the second.
    if (kind <= GR_SAMPLER_MINFILTER) *value = v == 0 ? GPU_TEXF_LINEAR : GPU_TEXF_POINT;
    else *value = v == 0 ? GPU_TADDRESS_WRAP : GPU_TADDRESS_CLAMP;
    return true;
}

void Graphics::SetRenderStateCached(uint32_t state, uint32_t value) {
    // The range test comes first because the state is the index into the shadow table. A value
    // equal to the shadowed one ends here without a device call.
    if (state >= uint32_t(GR_RENDER_STATE_SHADOW) || Graphics_State.shadow.render[state] == value) return;
    IGpuDevice* device = Graphics_State.device.device;
    // Without a device the shadow stays as it was. Recording the value would make a later call
    // with a device take it as already sent and drop it.
    if (!device) return;
    Graphics_State.shadow.render[state] = value;
    device->SetRenderState(GpuRenderState(state), value);
}

void Graphics::SetStateById(int32_t id, uint32_t value) {
    uint32_t state, deviceValue;
    if (!Graphics::TranslateState(id, value, &state, &deviceValue)) return;
    // These flags keep the caller's abstract value, and they are updated even when the shadow then
    // drops the call. With culling on, cullMode holds 2 while the device shadow holds 3.
    switch (id) {
    case GR_STATE_ZENABLE: Graphics_State.shadow.applied.zEnable = uint8_t(value != 0); break;
    case GR_STATE_FOGENABLE: Graphics_State.shadow.applied.fogEnable = uint8_t(value != 0); break;
    case GR_STATE_LIGHTING: Graphics_State.shadow.applied.lighting = uint8_t(value != 0); break;
    case GR_STATE_CULLMODE: Graphics_State.shadow.applied.cullMode = value; break;
    default: break;
    }
    SetRenderStateCached(state, deviceValue);
}

void Graphics::SetSamplerById(int32_t stage, int32_t kind, uint32_t value) {
    if (stage < 0 || stage >= GR_SAMPLER_STAGES) return;
    uint32_t state, deviceValue;
    if (!Graphics::TranslateSampler(kind, value, &state, &deviceValue)) return;
    // The shadow is indexed by the device's own sampler state number, not by the abstract kind,
    // and holds translated values. Abstract 1 and 2 for a filter both mean point, so changing
    // between them makes no device call.
    if (Graphics_State.shadow.sampler[stage][state] == deviceValue) return;
    IGpuDevice* device = Graphics_State.device.device;
    if (!device) return;
    Graphics_State.shadow.sampler[stage][state] = deviceValue;
    device->SetSamplerState(uint32_t(stage), GpuSamplerState(state), deviceValue);
}

// A zeroed entry claims that the device holds 0, so a following 0 would be dropped.
// ResetRenderStates fills with 0xFF instead when everything has to be sent.
void Graphics::ClearStateShadows() {
    std::memset(Graphics_State.shadow.render, 0, sizeof Graphics_State.shadow.render);
    std::memset(Graphics_State.shadow.sampler, 0, sizeof Graphics_State.shadow.sampler);
}

void Graphics::ResetRenderStates() {
    // Each entry becomes 0xFFFFFFFF, which no default below equals, so every default gets past the
    // shadow's comparison and reaches the device.
    std::memset(Graphics_State.shadow.render, 0xFF, sizeof Graphics_State.shadow.render);
    std::memset(Graphics_State.shadow.sampler, 0xFF, sizeof Graphics_State.shadow.sampler);
    // Pairs of device state and device value, already translated. They bypass CRenderStateCache,
    // whose applied values therefore do not match the device until ApplyAll has run.
    static constexpr uint32_t kDefaults[][2] = {
        {GPU_RS_LIGHTING, 1},        {GPU_RS_ZENABLE, 1},        {GPU_RS_FILLMODE, 3},
        {GPU_RS_SHADEMODE, 2},       {GPU_RS_ZWRITEENABLE, 1},   {GPU_RS_ALPHATESTENABLE, 0},
        {GPU_RS_LASTPIXEL, 1},       {GPU_RS_SRCBLEND, 2},       {GPU_RS_DESTBLEND, 1},
        {GPU_RS_CULLMODE, 1},        {GPU_RS_ZFUNC, 4},          {GPU_RS_ALPHAREF, 128},
        {GPU_RS_ALPHAFUNC, 8},       {GPU_RS_DITHERENABLE, 1},   {GPU_RS_ALPHABLENDENABLE, 0},
        {GPU_RS_FOGENABLE, 0},       {GPU_RS_SPECULARENABLE, 0}, {GPU_RS_FOGCOLOR, 0},
        {GPU_RS_FOGTABLEMODE, 0},    {GPU_RS_FOGSTART, 0},       {GPU_RS_FOGEND, 1},
        {GPU_RS_STENCILENABLE, 0},   {GPU_RS_STENCILZFAIL, 1},   {GPU_RS_COLORWRITEENABLE, 15},
        {GPU_RS_BLENDOP, 1},         {GPU_RS_NORMALIZENORMALS, 1},
    };
    for (const auto& d : kDefaults) SetRenderStateCached(d[0], d[1]);
}

int32_t Graphics::GetFogMode() {
    const uint32_t raster = Graphics_State.device.caps.rasterCaps;
    // Tested first, so a device that reports both bits gets table fog.
    if (raster & 0x100u) return 1;
    if (raster & 0x80u) return 2;
    return 0;
}

// ---- drawing settings ---------------------------------------------------------------

void GR_D3D_SettingsReset(bool interpolate) {
    // Value-initialising clears whatever is not set below: culling, lighting, fog, alpha test, its
    // reference and texture repeat all start off or at 0. Only the record changes;
    // GR_D3D_SettingsInit carries it to the cache and the device.
    Graphics_State.settings = GRDrawSettings{};
    Graphics_State.settings.blendSrc = 5;
    Graphics_State.settings.blendDst = 6;
    Graphics_State.settings.hidden = true;
    Graphics_State.settings.zWrite = true;
    Graphics_State.settings.smoothShading = true;
    Graphics_State.settings.fogStart = 0.0f;
    Graphics_State.settings.fogEnd = 1.0f;
    Graphics_State.settings.alphaFunc = 5;
    Graphics_State.settings.colourWriteMask = 15;
    Graphics_State.settings.textureBlending = true;
    for (uint8_t& b : Graphics_State.settings.interpolation) b = interpolate ? 1 : 0;
}

void GR_D3D_SetBlendModeExt(uint32_t src, uint32_t dst) {
    // The factors are remembered besides being cached, so that GR_D3D_SettingsInit can put them
    // back after a device reset.
    Graphics_State.settings.blendSrc = src;
    Graphics_State.settings.blendDst = dst;
    CRenderStateCache::SetRenderState(GR_STATE_SRCBLEND, src);
    CRenderStateCache::SetRenderState(GR_STATE_DESTBLEND, dst);
}

void GR_D3D_SetBlendMode(int32_t mode) {
    // Factors in the device's numbering: 1 ZERO, 2 ONE, 3 SRCCOLOR,
    // 4 INVSRCCOLOR, 5 SRCALPHA, 6 INVSRCALPHA.
    switch (mode) {
    // Adds the source, scaled by its alpha, to the untouched target.
    case 1: GR_D3D_SetBlendModeExt(5, 2); break;
    // Adds the alpha-scaled source to a target dimmed by the inverse of the source colour, so
    // bright areas saturate more gently than in mode 1.
    case 2: GR_D3D_SetBlendModeExt(5, 4); break;
    // Adds nothing of the source and only dims the target by its colour: white gives black, black
    // leaves the target alone.
    case 3: GR_D3D_SetBlendModeExt(1, 4); break;
    // Ordinary alpha blending, also used for any unknown mode.
    default: GR_D3D_SetBlendModeExt(5, 6); break;
    }
}

void GR_D3D_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha) {
    // One bit per channel: red and blue alone give 1 + 4 = 5, all four give 15.
    Graphics_State.settings.colourWriteMask = (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u);
    CRenderStateCache::SetRenderState(GR_STATE_COLORWRITEENABLE, Graphics_State.settings.colourWriteMask);
}

void GR_D3D_SetCulling(bool on) {
    Graphics_State.settings.culling = on;
    CRenderStateCache::SetRenderState(GR_STATE_CULLMODE, on ? 2 : 0);
}

void GR_D3D_SetHidden(bool on) {
    Graphics_State.settings.hidden = on;
    // Depth testing needs both the setting and 3D mode. The wish is stored even in 2D, but the
    // state is worked out from mode3D at the time of the call, so a mode change needs this called
    // again to take effect.
    CRenderStateCache::SetRenderState(GR_STATE_ZENABLE, (Graphics_State.projection.mode3D && on) ? 1 : 0);
}

void GR_D3D_SetLighting(bool on) {
    Graphics_State.settings.lighting = on;
    CRenderStateCache::SetRenderState(GR_STATE_LIGHTING, on ? 1 : 0);
}

void GR_D3D_SetShading(bool smooth) {
    Graphics_State.settings.smoothShading = smooth;
    CRenderStateCache::SetRenderState(GR_STATE_SHADEMODE, smooth ? 2 : 1);
}

void GR_D3D_SetZWriteEnable(bool on) {
    Graphics_State.settings.zWrite = on;
    CRenderStateCache::SetRenderState(GR_STATE_ZWRITEENABLE, on ? 1 : 0);
}

void GR_D3D_SetFog(bool on, int32_t colour, int32_t start, int32_t end) {
    Graphics_State.settings.fog = on;
    Graphics_State.settings.fogColour = colour;
    // Distances are cut to 16 bits, so they hold -32768 to 32767 and larger values wrap: 70000
    // becomes 4464. The stored floats are whole numbers, so GR_D3D_SettingsInit can pass them back
    // through int32_t without loss.
    Graphics_State.settings.fogStart = float(int16_t(start));
    Graphics_State.settings.fogEnd = float(int16_t(end));
    // Mode 0 stands both for fog switched off and for a device that offers none. The settings
    // above keep the request either way.
    const int32_t mode = on ? Graphics::GetFogMode() : 0;
    if (mode == 0) {
        // A device without table or vertex fog keeps fog off.
        CRenderStateCache::SetRenderState(GR_STATE_FOGENABLE, 0);
        return;
    }
    CRenderStateCache::SetRenderState(GR_STATE_FOGENABLE, 1);
    if (mode == 1) {
        // Fog mode 3 is linear, the mode that uses the start and end distances.
        CRenderStateCache::SetRenderState(GR_STATE_FOGTABLEMODE, 3);
    } else {
        CRenderStateCache::SetRenderState(GR_STATE_FOGVERTEXMODE, 3);
        // Range fog is asked for only on the vertex path.
        CRenderStateCache::SetRenderState(GR_STATE_RANGEFOGENABLE, 1);
    }
    CRenderStateCache::SetRenderState(GR_STATE_FOGCOLOR, OpaqueArgb(colour));
    GR_D3D_ApplyFogRange();
}

void GR_D3D_ApplyFogRange() {
    if (Graphics_State.projection.orthographic) {
        // The orthographic depth runs from near to far: the fog distances are
        // sent at once as fractions of it, past the cache.
        const float span = Graphics_State.projection.fogFar - Graphics_State.projection.fogNear;
        // With near 0, far 1000, start 250 and end 750 the device gets 0.25 and 0.75. The division
        // needs fogFar to differ from fogNear.
        const float s = (Graphics_State.settings.fogStart - Graphics_State.projection.fogNear) / span;
        const float e = (Graphics_State.settings.fogEnd - Graphics_State.projection.fogNear) / span;
        Graphics::SetRenderStateCached(GPU_RS_FOGSTART, FloatBits(s));
        Graphics::SetRenderStateCached(GPU_RS_FOGEND, FloatBits(e));
        // The cache learns them too: otherwise it keeps believing the
        // distances it sent before are on the device and never sends them
        // again when a perspective projection returns.
        CRenderStateCache::SetRenderState(GR_STATE_FOGSTART, FloatBits(s));
        // The next Apply may send these same bits again, but the shadow already holds them and
        // makes no second device call.
        CRenderStateCache::SetRenderState(GR_STATE_FOGEND, FloatBits(e));
        return;
    }
    // In perspective the distances go out unscaled, and only with the next Apply.
    CRenderStateCache::SetRenderState(GR_STATE_FOGSTART, FloatBits(Graphics_State.settings.fogStart));
    CRenderStateCache::SetRenderState(GR_STATE_FOGEND, FloatBits(Graphics_State.settings.fogEnd));
}

void GR_D3D_SetAlphaTest(bool on) {
    // Without a device the setting is not even remembered, unlike the other setters here, so
    // GR_D3D_GetAlphaTest keeps returning the old value.
    if (!Graphics_State.device.device) return;
    Graphics_State.settings.alphaTest = on;
    CRenderStateCache::SetRenderState(GR_STATE_ALPHATESTENABLE, on ? 1 : 0);
}

bool GR_D3D_GetAlphaTest() { return Graphics_State.settings.alphaTest; }

void GR_D3D_SetAlphaTestRef(uint32_t value) {
    Graphics_State.settings.alphaRef = value;
    CRenderStateCache::SetRenderState(GR_STATE_ALPHAREF, value);
}

uint32_t GR_D3D_GetAlphaTestRef() { return Graphics_State.settings.alphaRef; }

// Only the projection record changes; no state is marked or sent.
void GR_D3D_SetPerspective(bool on) { Graphics_State.projection.perspective = on; }

void GR_D3D_SetTextureInterpolationExt(int32_t stage, bool on) {
    if (stage < 0 || stage >= GR_SAMPLER_STAGES) return;
    Graphics_State.settings.interpolation[stage] = on ? 1 : 0;
    // The sense is inverted: the sampler value 0 means linear, so on sends 0 and off sends 1
    // (point). Both filters are kept alike.
    CRenderStateCache::SetSamplerState(stage, GR_SAMPLER_MAGFILTER, on ? 0 : 1);
    CRenderStateCache::SetSamplerState(stage, GR_SAMPLER_MINFILTER, on ? 0 : 1);
}

void GR_D3D_SetTextureInterpolation(bool on) {
    for (int32_t stage = 0; stage < GR_SAMPLER_STAGES; stage++) GR_D3D_SetTextureInterpolationExt(stage, on);
}

// Stage 0 answers for all stages, although the Ext setter can make them differ.
bool GR_D3D_GetTextureInterpolation() { return Graphics_State.settings.interpolation[0] != 0; }

void GR_D3D_SetTextureRepeatExt(int32_t stage, bool on) {
    if (stage < 0 || stage >= GR_SAMPLER_STAGES) return;
    Graphics_State.settings.repeat[stage] = on ? 1 : 0;
    // Inverted as for the filters: 0 wraps and 1 clamps, for both directions together.
    CRenderStateCache::SetSamplerState(stage, GR_SAMPLER_ADDRESSU, on ? 0 : 1);
    CRenderStateCache::SetSamplerState(stage, GR_SAMPLER_ADDRESSV, on ? 0 : 1);
}

void GR_D3D_SetTextureRepeat(bool on) {
    for (int32_t stage = 0; stage < GR_SAMPLER_STAGES; stage++) GR_D3D_SetTextureRepeatExt(stage, on);
}

bool GR_D3D_GetTextureRepeat() { return Graphics_State.settings.repeat[0] != 0; }

void GR_D3D_SetTextureBlending(bool on) {
    Graphics_State.settings.textureBlending = on;
    // The flush has to come before the change, so that what is already batched is not drawn with
    // the new blend operations.
    Graphics::Flush();
    Graphics::SetTextureBlendOps(on);
}

// Brings a new or reset device in line with the settings. The order matters: the shadows are
// invalidated and the defaults sent first, the setters then fill the cache, and ApplyAll sends the
// result last.
void GR_D3D_SettingsInit() {
    if (!Graphics_State.device.device) return;
    Graphics_State.settings.baseTextureStage = 0;
    // This must precede the setters: in an orthographic projection GR_D3D_SetFog writes fog start
    // and end straight to the device, and the defaults would overwrite them if sent later.
    Graphics::ResetRenderStates();
    // Blending is always switched on here, over the device default of 0 just sent.
    CRenderStateCache::SetRenderState(GR_STATE_ALPHABLENDENABLE, 1);

    GR_D3D_SetCulling(Graphics_State.settings.culling);
    GR_D3D_SetBlendModeExt(Graphics_State.settings.blendSrc, Graphics_State.settings.blendDst);
    GR_D3D_SetLighting(Graphics_State.settings.lighting);
    GR_D3D_SetShading(Graphics_State.settings.smoothShading);
    GR_D3D_SetHidden(Graphics_State.settings.hidden);
    // Going through the setter picks the fog mode again from the current device's caps.
    GR_D3D_SetFog(Graphics_State.settings.fog, Graphics_State.settings.fogColour, int32_t(Graphics_State.settings.fogStart), int32_t(Graphics_State.settings.fogEnd));
    Graphics::BindTexture(0, nullptr);

    // A run-time texture_set_interpolation does not outlive a reset.
    GR_D3D_SetTextureInterpolation(Graphics_State.device.interpolate);
    Graphics::Flush();
    GR_D3D_SetTextureBlending(Graphics_State.settings.textureBlending);
    // Stage 0's repeat flag is spread to all stages, so differences made per stage are lost here.
    GR_D3D_SetTextureRepeat(Graphics_State.settings.repeat[0] != 0);
    CRenderStateCache::SetRenderState(GR_STATE_COLORWRITEENABLE, Graphics_State.settings.colourWriteMask);
    CRenderStateCache::SetRenderState(GR_STATE_ALPHATESTENABLE, Graphics_State.settings.alphaTest ? 1 : 0);
    CRenderStateCache::SetRenderState(GR_STATE_ALPHAREF, Graphics_State.settings.alphaRef);
    CRenderStateCache::SetRenderState(GR_STATE_ALPHAFUNC, Graphics_State.settings.alphaFunc);

    // A plain Apply would not do. With lighting off, pending and applied are both 0 and nothing is
    // dirty, yet the defaults have just set the device to 1; marking everything sends the 0. It
    // also restores states not set above, such as z-write, from their pending values.
    CRenderStateCache::ApplyAll();
}
