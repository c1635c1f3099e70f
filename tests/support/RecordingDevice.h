// Puts the graphics state back to program start on the recording backend,
// with a game screen of the given size, so each test starts the device
// (GR_D3D_Init) from the same place.
#pragma once

#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_State.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "host/gpu/GpuRecording.h"
#include "support/RecordingGpu.h"
#include "shell/Shell_State.h"
#include "shell/Graphics_Window.h"

#include <gtest/gtest.h>

#include <cstdint>

inline void RecordingDevice_Prepare(int32_t screenWidth, int32_t screenHeight, bool ex = false) {
    GpuRecording_Reset();
    Graphics::SetBackend(GPU_BACKEND_RECORDING, ex);
    CRenderStateCache::Init();
    GR_D3D_SettingsReset(false);
    Shell_State.window.created = false;
    Shell_State.window.screenWidth = screenWidth;
    Shell_State.window.screenHeight = screenHeight;
    Shell_State.window.pendingWidth = Shell_State.window.pendingHeight = -1;
    Shell_State.window.wantFullscreen = false;
    Shell_State.window.windowPlaced = false;
    Shell_State.window.colour = 0xFF000000u;
}

// Takes the device down again and checks that every device object it made
// was given back.
inline void RecordingDevice_Release() {
    Graphics::ShutdownScreen();
    GR_D3D_Release();
    while (Graphics_State.textures.list) Graphics::FreeTexture(Graphics_State.textures.list);
    EXPECT_EQ(RecordingGpu_LiveObjects(), 0u) << "device objects leaked";
}
