// The device on the recording backend with the batcher and the textured
// quads installed, for tests of resources that draw through them: quads are
// read back from the vertices the device was given.
#pragma once

#include "support/ProgramHooks.h"
#include "graphics/Graphics_State.h"
#include "support/RecordingDevice.h"
#include "base/Console.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "host/gpu/GpuRecording.h"
#include "shell/Graphics_Window.h"
#include "world/Room_Draw.h"
#include "graphics/EmbeddedImages.h"
#include "support/RecordingGpu.h"
#include "support/TestBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// One quad as drawn: its vertices in the order given and the primitive type.
struct DrawnQuad {
    int32_t type;
    std::vector<SVertexTextured> v;
    // Bounding box of the vertices.
    float Left() const { return Min(&SVertexTextured::x); }
    float Top() const { return Min(&SVertexTextured::y); }
    float Right() const { return Max(&SVertexTextured::x); }
    float Bottom() const { return Max(&SVertexTextured::y); }
    float ULeft() const { return Min(&SVertexTextured::u); }
    float VTop() const { return Min(&SVertexTextured::v); }
    float URight() const { return Max(&SVertexTextured::u); }
    float VBottom() const { return Max(&SVertexTextured::v); }

private:
    float Min(float SVertexTextured::*f) const {
        float m = v[0].*f;
        for (const auto& p : v) m = std::min(m, p.*f);
        return m;
    }
    float Max(float SVertexTextured::*f) const {
        float m = v[0].*f;
        for (const auto& p : v) m = std::max(m, p.*f);
        return m;
    }
};

class TextureDrawFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Textures of the built-in images come from the texture table, as
        // in the engine.
        BaseHooks hooks = Test_BaseHooks();
        hooks.imageTexture = EmbeddedImages_CreateTexture;
        BaseSettings settings;
        settings.saveDirectory = saveArea;
        Test_RestartBase(hooks, settings);
        Test_StartProgramDrawing();
        RecordingDevice_Prepare(320, 240);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
        ASSERT_TRUE(GR_D3D_Begin_Frame());
        GR_3D_Reset();
        Room_DrawingRegion = {0, 0, 320, 240};
        Room_ViewSurfaceTarget = nullptr;
        s_console.clear();
        Console_SetStdoutHook([](const char* text) { s_console += text; });
        Mark();
    }
    // The save area the base starts with ("" the program's rule): a test
    // that saves files sets it before this fixture's SetUp.
    std::string saveArea;
    void TearDown() override {
        GR_D3D_Finish_Frame(false);
        GR_Texture_FreeAll();
        Graphics::ShutdownBatch();
        RecordingDevice_Release();
        GpuRecording_Reset();
        GR_3D_Reset();
    }

    // A size x size page texture, padded to 64 x 64 and more.
    static int32_t Page(int32_t width, int32_t height) {
        std::vector<uint32_t> px(size_t(width) * size_t(height), 0xFFFFFFFFu);
        return GR_Texture_CreateFromPixels(width, height, px.data(), uint32_t(px.size() * 4));
    }

    // Forgets what was drawn so far.
    void Mark() {
        Graphics::FlushBatch();
        m_from = RecordingGpu_Log().records.size();
    }
    // The quads drawn since the last mark (list quads of 6 vertices, fans of 4).
    std::vector<DrawnQuad> Drawn() {
        Graphics::FlushBatch();
        std::vector<DrawnQuad> quads;
        const auto& records = RecordingGpu_Log().records;
        for (size_t i = m_from; i < records.size(); i++) {
            const GpuRecord& r = records[i];
            if (r.call != GPU_CALL_DRAW_PRIMITIVE && r.call != GPU_CALL_DRAW_PRIMITIVE_UP) continue;
            const int32_t type = int32_t(r.args[0]);
            const size_t count = r.data.size() / sizeof(SVertexTextured);
            const size_t per = type == GR_PRIM_TRIANGLEFAN ? 4 : 6;
            for (size_t q = 0; q + per <= count; q += per) {
                DrawnQuad quad{type, {}};
                for (size_t k = 0; k < per; k++) quad.v.push_back(r.As<SVertexTextured>(q + k));
                quads.push_back(quad);
            }
        }
        Mark();
        return quads;
    }

    static std::string s_console;
    size_t m_from = 0;
};

inline std::string TextureDrawFixture::s_console;
