// The render-state and sampler-state cache. Drawing code sets abstract
// states in CRenderStateCache; a batch flush sends the ones whose wanted
// value differs from the one last sent. Below it a shadow of the device's own
// render and sampler states drops any value equal to the one the device
// already holds. On top sit the current drawing settings (blend mode, fog,
// alpha test, texture interpolation ...), which GR_D3D_SettingsInit
// re-applies after every device reset.
#pragma once

#include <array>
#include <cstdint>

// Abstract render states. 0, 9, 14, 19 and 22 never reach the device; they
// keep their slots so that ids index the tables directly.
enum GRStateId : int32_t {
    GR_STATE_ZENABLE = 1,
    GR_STATE_FILLMODE = 2,
    GR_STATE_SHADEMODE = 3,
    GR_STATE_ZWRITEENABLE = 4,
    GR_STATE_ALPHATESTENABLE = 5,
    GR_STATE_SRCBLEND = 6,
    GR_STATE_DESTBLEND = 7,
    GR_STATE_CULLMODE = 8,
    GR_STATE_ALPHAREF = 10,
    GR_STATE_ALPHAFUNC = 11,
    GR_STATE_ALPHABLENDENABLE = 12,
    GR_STATE_FOGENABLE = 13,
    GR_STATE_FOGCOLOR = 15,
    GR_STATE_FOGTABLEMODE = 16,
    GR_STATE_FOGSTART = 17,
    GR_STATE_FOGEND = 18,
    GR_STATE_RANGEFOGENABLE = 20,
    GR_STATE_LIGHTING = 21,
    GR_STATE_FOGVERTEXMODE = 23,
    GR_STATE_COLORWRITEENABLE = 24,
    GR_STATE_COUNT = 25,
};
// The ids that have a device state.
constexpr uint32_t GR_STATE_DEVICE_MASK = 0x1B7BDFEu;

// Sampler kinds; slot = stage * 4 + kind over stages 0..7.
enum GRSamplerKind : int32_t {
    GR_SAMPLER_MAGFILTER = 0,  // 0 linear, else point
    GR_SAMPLER_MINFILTER = 1,
    GR_SAMPLER_ADDRESSU = 2,  // 0 wrap, else clamp
    GR_SAMPLER_ADDRESSV = 3,
};
constexpr int32_t GR_SAMPLER_STAGES = 8;
constexpr int32_t GR_SAMPLER_SLOTS = 32;

class CRenderStateCache {
public:
    // A value equal to the pending one changes nothing; otherwise the dirty
    // bit follows whether it differs from the applied value. Ids outside
    // 0..24 and slots outside the 32 are ignored.
    static void SetRenderState(int32_t id, uint32_t value);
    static void SetSamplerState(int32_t stage, int32_t kind, uint32_t value);
    // Sends every dirty state (render states in id order, then samplers).
    static void Apply();
    // Marks every device-backed state and every sampler slot dirty, then Apply.
    static void ApplyAll();
    // Back to the values the program starts with (clean masks).
    static void Init();
};

// The values every render state has at program start.
constexpr std::array<uint32_t, GR_STATE_COUNT> GR_RENDER_STATE_START = {
    0, 0, 3, 1, 1, 0, 5, 6, 0, 0, 1, 5, 1, 0, 0, 0, 1,
    0 /* fog start 0.0 */, 0x3F800000u /* fog end 1.0 */, 0, 0, 0, 0, 3, 15,
};

// The cache's values (Graphics_State.renderCache): what is wanted, what the
// device was last sent, and the ids and sampler slots where they differ.
struct GRRenderCache {
    uint32_t renderDirty = 0;
    std::array<uint32_t, GR_STATE_COUNT> applied = GR_RENDER_STATE_START;
    std::array<uint32_t, GR_STATE_COUNT> pending = GR_RENDER_STATE_START;
    uint64_t samplerDirty = 0;
    std::array<uint32_t, GR_SAMPLER_SLOTS> samplerApplied{};
    std::array<uint32_t, GR_SAMPLER_SLOTS> samplerPending{};
    bool operator==(const GRRenderCache&) const = default;
};

// ---- device layer -----------------------------------------------------------------

constexpr int32_t GR_RENDER_STATE_SHADOW = 210;
constexpr int32_t GR_SAMPLER_STATE_SHADOW = 16;

namespace Graphics {
// The device value of an abstract state; false for ids with no device state.
bool TranslateState(int32_t id, uint32_t value, uint32_t* deviceState, uint32_t* deviceValue);
// The device sampler state and value of a sampler kind (kind 0..3).
bool TranslateSampler(int32_t kind, uint32_t value, uint32_t* deviceState, uint32_t* deviceValue);
void SetStateById(int32_t id, uint32_t value);
void SetSamplerById(int32_t stage, int32_t kind, uint32_t value);
// A raw device render state (0..209) through the shadow.
void SetRenderStateCached(uint32_t state, uint32_t value);
// Invalidates both shadows and sends the program's device defaults.
void ResetRenderStates();
// Zeroes both shadows (graphics start-up).
void ClearStateShadows();
// 1 table fog, 2 vertex fog, 0 none (from the device caps).
int32_t GetFogMode();
}  // namespace Graphics

// What the device last received, for the debug overlay to save and restore.
struct GRAppliedFlags {
    uint8_t zEnable;
    uint8_t fogEnable;
    uint8_t lighting;
    uint32_t cullMode;  // the abstract value
    bool operator==(const GRAppliedFlags&) const = default;
};

// ---- drawing settings -------------------------------------------------------------

struct GRDrawSettings {
    uint32_t blendSrc, blendDst;
    bool culling;
    bool hidden;
    bool zWrite;
    bool smoothShading;
    bool lighting;
    bool fog;
    int32_t fogColour;  // script colour (BGR)
    float fogStart, fogEnd;
    bool alphaTest;
    uint32_t alphaRef;
    uint32_t alphaFunc;
    uint32_t colourWriteMask;
    bool textureBlending;
    uint8_t interpolation[GR_SAMPLER_STAGES];
    uint8_t repeat[GR_SAMPLER_STAGES];
    int32_t baseTextureStage;
    bool operator==(const GRDrawSettings&) const = default;
};

// The projection facts the fog range depends on; the view set-up and the 3D
// mode keep them.
struct GRProjectionState {
    bool mode3D;
    bool perspective;
    bool orthographic;
    float fogNear, fogFar;
    bool operator==(const GRProjectionState&) const = default;
};

// Back to the settings a program starts with (interpolation from the flag).
void GR_D3D_SettingsReset(bool interpolate);
void GR_D3D_SettingsInit();

void GR_D3D_SetBlendModeExt(uint32_t src, uint32_t dst);
void GR_D3D_SetBlendMode(int32_t mode);
void GR_D3D_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha);
void GR_D3D_SetCulling(bool on);
void GR_D3D_SetHidden(bool on);
void GR_D3D_SetLighting(bool on);
void GR_D3D_SetShading(bool smooth);
void GR_D3D_SetZWriteEnable(bool on);
void GR_D3D_SetFog(bool on, int32_t colour, int32_t start, int32_t end);
void GR_D3D_ApplyFogRange();
void GR_D3D_SetAlphaTest(bool on);
bool GR_D3D_GetAlphaTest();
void GR_D3D_SetAlphaTestRef(uint32_t value);
uint32_t GR_D3D_GetAlphaTestRef();
void GR_D3D_SetPerspective(bool on);
void GR_D3D_SetTextureInterpolation(bool on);
void GR_D3D_SetTextureInterpolationExt(int32_t stage, bool on);
bool GR_D3D_GetTextureInterpolation();
void GR_D3D_SetTextureRepeat(bool on);
void GR_D3D_SetTextureRepeatExt(int32_t stage, bool on);
bool GR_D3D_GetTextureRepeat();
void GR_D3D_SetTextureBlending(bool on);
