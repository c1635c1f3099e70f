// A whole game receiving an asynchronous event: it asks for a sprite from a
// web address served by the test's loopback server, and the frame's
// asynchronous stage performs Image Loaded with the download's map.
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "script/Code_Function.h"
#include "world/Run_Async.h"
#include "world/Run_Globals.h"

#include "support/GameRunner.h"
#include "support/LoopbackHttp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_trace;
std::string g_url;

// The smallest PNG: one opaque pixel.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
    0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
    0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

std::string Text(const CValue& v) {
    if (v.Kind() == VALUE_STRING) return v.text ? v.text : "";
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%g", v.real);
    return buffer;
}

void F_Trace(CValue*, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    std::string line;
    for (int32_t i = 0; i < argc; ++i) line += (i ? " " : "") + Text(args[i]);
    g_trace.push_back(line);
}
void F_FetchSprite(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    CValue::SetReal(result, Sprite_Add(g_url.c_str(), 1, false, false, false, false, 0, 0));
}
void F_MapIndex(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    CValue::SetReal(result, World_State.async.load);
}
void F_Frames(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue* args) {
    const CSprite* sprite = Sprite_Get(int32_t(args[0].real));
    CValue::SetReal(result, sprite ? sprite->FrameCount() : -1);
}

void AddFunctions() {
    Code_Function_Add("trace", F_Trace, BUILTIN_ANY_COUNT);
    Code_Function_Add("test_fetch_sprite", F_FetchSprite, 0);
    Code_Function_Add("test_map_index", F_MapIndex, 0);
    Code_Function_Add("sprite_exists_frames", F_Frames, 1);
}

TEST(AsyncGame, ImageLoadedArrivesInTheFrameWithItsMap) {
    LoopbackHttp server("200 OK", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
    ASSERT_TRUE(server.Start());
    g_url = server.Url("/dot.png");
    g_trace.clear();
    GameRunner runner;
    QuillmereSettings settings;
    settings.errorDialog = false;
    GameRunnerOptions options;
    options.addFunctions = AddFunctions;
    ASSERT_TRUE(runner.Start(std::filesystem::path(QM_TEST_SOURCE_DIR) / "async" / "image_load", settings, options));
    // Frames do not wait for the clock; the download ends on its own thread,
    // and the first stage after that delivers it.
    runner.RunFrames(1000000);
    runner.Stop();
    const std::vector<std::string> want = {
        "asked 0 -1",
        "loaded 4 1",
        "http_status 200",
        "filename " + g_url,
        "id 0",
        "status 0",
        "sprite 1",
        "after -1",
    };
    EXPECT_EQ(g_trace, want);
    EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/dot.png"}));
}

}  // namespace
