// The graphics layer's state: one record, Graphics_State, holding every
// module's mutable state as a field or sub-record, and the hooks the app
// hands the layer when it starts. Graphics_Stop releases what the record
// owns (the device, the textures, the pool buffers) and assigns a fresh
// record, so a stopped engine leaves nothing of graphics behind.
//
// Constant-initialised: code that runs before the first start (a static
// initialiser, a test) finds the values a program starts with: identity
// matrices, the draw offset (1, 1), the batch closed at frame 10.
//
// Drawing reads these fields on every quad: a field of the record costs what
// a global did, so nothing here adds an indirection.
#pragma once

#include "base/Hook.h"
#include "graphics/DebugOverlay.h"
#include "graphics/GR_3DPrim.h"
#include "graphics/GR_Font.h"
#include "graphics/GR_Light.h"
#include "graphics/GR_PageEntry.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_Transition.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/Graphics_View.h"
#include "graphics/Image_Decode.h"
#include "graphics/Surface.h"

#include <cstdint>
#include <vector>

class C3DModel;
class CGraphicsRecorder;
class CVertexBuilder;
struct GRShaderTranslations;
struct SShader;
struct SVertexFormat;

// The calls graphics makes up into the layers above, plugged by the app.
struct GraphicsHooks {
    // The game's font at a table index; null when there is none.
    Hook<IGRFont*(int32_t index)> findFont;
    // A new built-in font over the glyph page at the texture index (deleted
    // with delete).
    Hook<IGRFont*(const int16_t (*rects)[4], int32_t first, int32_t last, int32_t texture)> makeBuiltinFont;
    // The projection's basis from the current room; false without one.
    Hook<bool(GRViewBasis* out)> viewBasis;
    // The game's pages make their textures again on a new device, whose
    // start has just emptied the texture table.
    Hook<void()> remakePageTextures;
    // A page handle (a script texture value that stands for a texture-page
    // entry of the game file) as its entry; null for any other value, which
    // then draws untextured unless it is a live table index.
    Hook<const TPE*(int32_t handle)> pageOfHandle;
    bool operator==(const GraphicsHooks&) const = default;
};

// What the layer takes when it starts.
struct GraphicsSettings {
    // The frame profiler and its debug overlay time and mark every frame;
    // without them the device keeps its own frame figures (a test that
    // watches the device's calls).
    bool profiler = false;
};

// Which device object the device start makes (tests use the recording
// one), and whether it is the 9Ex kind.
struct GraphicsBackend {
    GpuBackend kind = GPU_BACKEND_OPENGL;
    bool ex = false;
    bool operator==(const GraphicsBackend&) const = default;
};

struct GraphicsAdapters {
    SAdapterInfo* list = nullptr;
    int32_t count = 0;
    bool operator==(const GraphicsAdapters&) const = default;
};

struct GraphicsTextures {
    STexture* list = nullptr;           // newest first
    STexture* batch = nullptr;          // the open batch's texture (the batcher's)
    IGpuTexture* lastBound = nullptr;
    int32_t changes = 0;                // read by the frame profiler
    bool operator==(const GraphicsTextures&) const = default;
};

struct GraphicsSurfaces {
    SSurface* list = nullptr;
    int32_t count = 0;
    bool operator==(const GraphicsSurfaces&) const = default;
};

struct GraphicsTextureTable {
    STextureEntry** entries = nullptr;  // never removed while the program runs, only freed for reuse
    int32_t count = 0;
    bool operator==(const GraphicsTextureTable&) const = default;
};

// What the device last received: the debug overlay saves and restores the
// flags; the shadows drop a value the device already holds.
struct GraphicsRenderShadow {
    GRAppliedFlags applied{};
    uint32_t render[GR_RENDER_STATE_SHADOW]{};
    uint32_t sampler[GR_SAMPLER_STAGES][GR_SAMPLER_STATE_SHADOW]{};
    bool operator==(const GraphicsRenderShadow&) const = default;
};

constexpr int32_t GR_3D_STACK_SIZE = 51;

// The 3D drawing's depth and the world matrices pushed (GR_3D).
struct GRTransformState {
    float depth = 0.0f;  // of 2D drawing in 3D mode
    int32_t top = -1;    // the top entry of the stack, -1 when empty
    Matrix44 stack[GR_3D_STACK_SIZE]{};
    bool operator==(const GRTransformState&) const = default;
};

// What scripts make for 3D drawing: models, vertex builders and vertex
// formats, each owned by the record until freed (GR_3D_FreeResources).
struct GR3DResources {
    std::vector<C3DModel*> models;
    std::vector<CVertexBuilder*> builders;
    std::vector<SVertexFormat*> formats;
    SVertexFormat* building = nullptr;  // the format being built
    uint32_t nextBit = 0;               // its next element's bit
    bool operator==(const GR3DResources&) const = default;
};

// The shaders of the game, the one wanted and the one the device has.
struct GRShaderState {
    std::vector<SShader*> shaders;  // owned
    SShader* wanted = nullptr;
    SShader* applied = nullptr;
    bool pending = false;  // wanted differs from applied
    GRShaderTranslations* translations = nullptr;  // owned; made on the first translation
    bool operator==(const GRShaderState&) const = default;
};

constexpr Matrix44 kGraphicsIdentity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

struct GraphicsState {
    GraphicsHooks hooks = Hooks_Unplugged<GraphicsHooks>();
    GraphicsBackend backend;
    GRDeviceState device{
        .gpu = nullptr,
        .gpuEx = nullptr,
        .device = nullptr,
        .params = {},
        .window = nullptr,
        .plain9 = true,
        .pool = GPU_POOL_MANAGED,
        .flags = 0,
        .fullscreen = false,
        .vsync = false,
        .softwareVertex = false,
        .interpolate = false,
        .keepAspect = false,
        .multisample = GPU_MULTISAMPLE_NONE,
        .swapEffect = GPU_SWAPEFFECT_COPY,
        .multisampleSupport = 0,
        .simultaneousTargets = 1,
        .caps = {},
        .roomWidth = 0, .roomHeight = 0,
        .drawWidth = 0, .drawHeight = 0,
        .backWidth = 0, .backHeight = 0,
        .screen = nullptr,
        .frameOpen = 0,
        .windowPending = true,
        .imageLeft = 0, .imageTop = 0, .imageRight = 0, .imageBottom = 0,
        .screenCopies = 0,
        .presentMicros = 0,
        .viewport = {},
        .resetFailed = false,
    };
    GraphicsAdapters adapters;
    GRFrameStats frameStats{0, 0, 2147483647, -2147483647 - 1, 30, 0.0f};
    GRBatchState batch{GR_PRIM_NONE, 0, nullptr, nullptr, 10, 0, nullptr, nullptr, 0};
    GraphicsTextures textures;
    GRViewState view{kGraphicsIdentity, kGraphicsIdentity, kGraphicsIdentity, kGraphicsIdentity,
                     kGraphicsIdentity, 1.0f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    GRDrawRegion drawRegion{};
    STexture* viewSurfaceTarget = nullptr;  // the surface a view is being drawn into
    GRRenderCache renderCache;  // the states wanted and applied (CRenderStateCache)
    GraphicsRenderShadow shadow;
    // What GR_D3D_SettingsReset(false) sets: the program's drawing defaults.
    GRDrawSettings settings{.blendSrc = 5, .blendDst = 6, .culling = false, .hidden = true, .zWrite = true,
                            .smoothShading = true, .lighting = false, .fog = false, .fogColour = 0,
                            .fogStart = 0.0f, .fogEnd = 1.0f, .alphaTest = false, .alphaRef = 0, .alphaFunc = 5,
                            .colourWriteMask = 15, .textureBlending = true, .interpolation = {}, .repeat = {},
                            .baseTextureStage = 0};
    GRProjectionState projection{false, false, true, 1.0f, 32000.0f};
    bool projectionOverride = false;  // a projection other than the room view's is in force
    GRLightData lights{};
    CGraphicsRecorder* prim3DRecorder = nullptr;  // finished 3D primitives go here instead of the batch
    GraphicsSurfaces surfaces;
    GraphicsTextureTable textureTable;
    GRTextureDrawState textureDraw{255, false};
    GRRenderTargetStack renderTargets;
    GRSurfaceTargets surfaceTargets;
    GRTransformState transform;
    uint32_t colour = 0;  // the drawing colour as ARGB, alpha byte 0 (textureDraw.alpha is the alpha)
    GRCircleTable circle;
    GRPrimList prim;
    GR3DPrimList prim3D;
    GRTextState text;
    GR3DResources resources3D;
    GRShaderState shaders;
    GRTransitionTable transitions;
    GRDebugOverlayState overlay;
    PNGDecoder* pngDecoder = nullptr;  // the last image decoded, until it is freed
    bool profiler = false;  // GraphicsSettings::profiler
    bool operator==(const GraphicsState&) const = default;
};

extern GraphicsState Graphics_State;  // the layer's one mutable record: its start, stop and reset own it

// Plugs the hooks and takes the settings; the record must be fresh (stopped).
void Graphics_Start(const GraphicsHooks& hooks, const GraphicsSettings& settings);
// Releases what the record owns and leaves it fresh.
void Graphics_Stop();
