// The composition root plugs every seam: a seam left at its default is a
// feature silently missing from the program. The list of seams drives the
// walk, and each entry reads its table's hooks as a sequence, so a table
// that gains a member is walked without a change here.
#include "app/App_Seams.h"
#include "app/App_Wire.h"
#include "app/App_WireParts.h"
#include "app/Engine.h"
#include "base/Settings.h"
#include "graphics/GR_Transition.h"
#include "graphics/Graphics_View.h"
#include "shell/InputQuery.h"
#include "world/Run_Globals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Every hook of every seam that is empty and not marked optional, as
// "seam[index]" with the index in the table's declaration order.
std::vector<std::string> Unplugged() {
    std::vector<std::string> empty;
    int32_t count = 0;
    const Seam* seams = App_Seams(&count);
    for (int32_t i = 0; i < count; ++i) {
        const std::vector<bool> plugged = seams[i].plugged();
        for (size_t m = 0; m < plugged.size(); ++m) {
            bool optional = false;
            for (const SeamOptional& o : seams[i].optional) optional |= static_cast<size_t>(o.index) == m;
            if (!plugged[m] && !optional) empty.push_back(std::string(seams[i].name) + "[" + std::to_string(m) + "]");
        }
    }
    return empty;
}

class Wiring : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
    void TearDown() override { Engine_Stop(); }
};

TEST_F(Wiring, EveryMemberOfEverySeamIsPlugged) {
    Engine_Start(QuillmereSettings{});
    EXPECT_EQ(Unplugged(), std::vector<std::string>{});
}

// A layer given its table at start: the walk finds a hook the engine was
// started without, by its place in the table.
TEST_F(Wiring, AHookALayerStartedWithoutIsFound) {
    struct Case {
        const char* name;
        void (*unplug)(EngineHooks& hooks);
    };
    const Case cases[] = {
        {"BaseHooks[0]", [](EngineHooks& h) { h.base.pumpMessages = HookUnplugged{}; }},
        {"BaseHooks[2]", [](EngineHooks& h) { h.base.imageTexture = HookUnplugged{}; }},
    };
    for (const Case& c : cases) {
        EngineHooks hooks = App_EngineHooks();
        c.unplug(hooks);
        Engine_Start(QuillmereSettings{}, hooks);
        EXPECT_EQ(Unplugged(), std::vector<std::string>{c.name});
        Engine_Stop();
    }
}

// The walk sees a member set back to null in each table the layers keep
// outside a record: the check cannot pass by looking at the wrong place.
TEST_F(Wiring, AMemberSetBackToNullIsFound) {
    Engine_Start(QuillmereSettings{});
    struct Case {
        const char* name;
        void (*clear)();
    };
    const Case cases[] = {
        {"Code_World[15]", [] { Code_World.stopGame = nullptr; }},
        {"Code_ErrorHooks[0]", [] { Code_ErrorHooks.leaveFullscreen = nullptr; }},
        {"Code_ErrorHooks[1]", [] { Code_ErrorHooks.refreshDebugForm = nullptr; }},
        {"Run_MainHooks[9]", [] { Run_MainHooks.wait = nullptr; }},
        {"Run_MainHooks[7]", [] { Run_MainHooks.debugFormMode = nullptr; }},
        {"Run_FrameHooks[10]", [] { Run_FrameHooks.debugUpdate = nullptr; }},
        {"Run_RoomHooks[7]", [] { Run_RoomHooks.closeDebugForm = nullptr; }},
        {"Run_AsyncHooks[0]", [] { Run_AsyncHooks.purchaseEvents = nullptr; }},
        {"Run_ScreenHooks[1]", [] { Run_ScreenHooks.writePng = nullptr; }},
        {"Room_PhysicsHooks[4]", [] { Room_PhysicsHooks.removeBody = nullptr; }},
        {"Room_DrawHooks[2]", [] { Room_DrawHooks.guiSize = nullptr; }},
        {"Variable_BuiltIn_Hooks[1]", [] { Variable_BuiltIn_Hooks.backBufferSize = nullptr; }},
        {"Game_PrepareHooks[9]", [] { Game_PrepareHooks.audioPrepare = nullptr; }},
        {"Quillmere_Hooks[2]", [] { Quillmere_Hooks.stopDebugServer = nullptr; }},
        {"Network_EventOps[3]", [] { Network_EventOps.perform = nullptr; }},
        {"Net_DebugLink[2]", [] { Net_DebugLink.peerUid = nullptr; }},
        {"Service_EventOps[6]", [] { Service_EventOps.clearQueue = nullptr; }},
        {"AchievementService[0]", [] { AchievementService.postInt = nullptr; }},
        {"AchievementService[1]", [] { AchievementService.postFloat = nullptr; }},
        {"IO_Hooks[3]", [] { IO_Hooks.initVirtualKeys = nullptr; }},
        {"IO_Hooks[4]", [] { IO_Hooks.freeVirtualKeys = nullptr; }},
        {"GR_WindowGame[1]", [] { GR_WindowGame.altEnterSwitches = nullptr; }},
        {"GR_TextFonts[1]", [] { GR_TextFonts.makeBuiltin = nullptr; }},
        {"GR_TextHooks[0]", [] { GR_TextHooks.push = nullptr; }},
        {"GR_TextHooks[1]", [] { GR_TextHooks.pop = nullptr; }},
        {"GR_VertexFormatHooks[1]", [] { GR_VertexFormatHooks.declaration = nullptr; }},
        {"GR_DeviceHooks[6]", [] { GR_DeviceHooks.overlayBegin = nullptr; }},
        {"GR_DeviceHooks[7]", [] { GR_DeviceHooks.overlayEnd = nullptr; }},
        {"Profiler_Hooks[7]", [] { Profiler_Hooks.vertexBatches = nullptr; }},
        {"DebugForm_Hooks[21]", [] { DebugForm_Hooks.findInstance = nullptr; }},
        {"GR_View_BasisQuery[0]", [] { GR_View_BasisQuery = nullptr; }},
        {"Run_SetQuitPoster[0]", [] { Run_SetQuitPoster(nullptr); }},
        {"InputQuery_SetMapMaker[0]", [] { InputQuery_SetMapMaker(nullptr); }},
        {"GR_Transition_ShareSteps[0]", [] { GR_Transition_ShareSteps(nullptr); }},
    };
    for (const Case& c : cases) {
        c.clear();
        EXPECT_EQ(Unplugged(), std::vector<std::string>{c.name});
        App_WireSeams();
    }
    EXPECT_EQ(Unplugged(), std::vector<std::string>{});
}

TEST_F(Wiring, EachSeamIsListedOnceWithItsLayer) {
    Engine_Start(QuillmereSettings{});
    const std::set<std::string> layers = {"host",      "base",    "script",  "data",       "shell",   "graphics",
                                          "audio",     "game",    "particles", "world",    "physics", "extensions",
                                          "network",   "services", "app"};
    int32_t count = 0;
    const Seam* seams = App_Seams(&count);
    std::set<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(names.insert(seams[i].name).second) << seams[i].name;
        EXPECT_TRUE(layers.count(seams[i].layer)) << seams[i].name;
        const std::vector<bool> plugged = seams[i].plugged();
        EXPECT_FALSE(plugged.empty()) << seams[i].name;
        for (const SeamOptional& o : seams[i].optional) {
            EXPECT_TRUE(o.index >= 0 && static_cast<size_t>(o.index) < plugged.size())
                << seams[i].name << " marks hook " << o.index << " optional, which it does not have";
            EXPECT_TRUE(o.reason && *o.reason) << seams[i].name << "[" << o.index << "] is optional for no reason";
        }
    }
}

// The architecture map's seam table is the list's: a seam added, removed or
// re-plugged in code fails here until the map says so.
TEST_F(Wiring, TheArchitectureMapsSeamTableIsTheList) {
    std::ifstream in(std::string(QM_TEST_SOURCE_DIR) + "/../../docs/architecture.md");
    ASSERT_TRUE(in) << "docs/architecture.md";
    std::string line, table;
    bool inSeams = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inSeams = line == "## Seams";
        if (inSeams && line.rfind("|", 0) == 0) table += line + "\n";
    }
    EXPECT_EQ(table, App_SeamTable()) << "the table docs/architecture.md should hold:\n" << App_SeamTable();
}

}  // namespace
