// The graphics layer's record and its start and stop.
#include "graphics/Graphics_State.h"
#include "graphics/Graphics_Device.h"
#include "base/Record.h"

#include "graphics/GR_3D.h"
#include "graphics/GR_Transition.h"

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT GraphicsState Graphics_State;

void Graphics_Start(const GraphicsHooks& hooks, const GraphicsSettings& settings) {
    Graphics_State.hooks = hooks;
    Graphics_State.profiler = settings.profiler;
}

void Graphics_Stop() {
    // Users of textures before the table, the table before the device; the
    // frame figures are printed as the screen goes.
    GR_3D_Reset();
    Graphics::ShutdownScreen();
    GR_Surface_Shutdown();
    GR_Texture_Shutdown();
    GR_Transition_Free();
    GR_Text_FreeDefaultFont();
    GR_3D_FreeResources();
    Graphics::ShutdownBatch();
    PNG_FreeDecoder();
    // A texture no module freed goes before the device that made it.
    while (STexture* t = Graphics_State.textures.list) Graphics::FreeTexture(t);
    GR_D3D_Release();
    Graphics_State = GraphicsState{};
}
