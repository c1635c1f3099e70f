// The composition root plugs every seam: a seam left at its default is a
// feature silently missing from the program. The list of seams drives the
// walk, so a table that gains a member is walked without a change here.
#include "app/App_Seams.h"
#include "app/App_Wire.h"
#include "app/App_WireParts.h"
#include "graphics/GR_Transition.h"
#include "graphics/Graphics_View.h"
#include "shell/InputQuery.h"
#include "world/Run_Globals.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Every member of every seam that is empty after wiring and not marked
// optional, as "seam.member".
std::vector<std::string> Unplugged() {
    std::vector<std::string> empty;
    int32_t count = 0;
    const Seam* seams = App_Seams(&count);
    for (int32_t i = 0; i < count; ++i)
        for (const SeamMember& member : seams[i].members()) {
            bool optional = false;
            for (const SeamOptional& o : seams[i].optional) optional |= member.name == o.member;
            if (!member.plugged && !optional) empty.push_back(std::string(seams[i].name) + "." + member.name);
        }
    return empty;
}

TEST(Wiring, EveryMemberOfEverySeamIsPlugged) {
    App_WireSeams();
    EXPECT_EQ(Unplugged(), std::vector<std::string>{});
}

// The walk sees a member set back to null in each table: the check cannot
// pass by looking at the wrong place.
TEST(Wiring, AMemberSetBackToNullIsFound) {
    App_WireSeams();
    struct Case {
        const char* name;
        void (*clear)();
    };
    const Case cases[] = {
        {"Code_World.stopGame", [] { Code_World.stopGame = nullptr; }},
        {"Code_ErrorHooks.leaveFullscreen", [] { Code_ErrorHooks.leaveFullscreen = nullptr; }},
        {"Code_ErrorHooks.refreshDebugForm", [] { Code_ErrorHooks.refreshDebugForm = nullptr; }},
        {"Run_MainHooks.wait", [] { Run_MainHooks.wait = nullptr; }},
        {"Run_MainHooks.debugFormMode", [] { Run_MainHooks.debugFormMode = nullptr; }},
        {"Run_FrameHooks.debugUpdate", [] { Run_FrameHooks.debugUpdate = nullptr; }},
        {"Run_RoomHooks.closeDebugForm", [] { Run_RoomHooks.closeDebugForm = nullptr; }},
        {"Run_AsyncHooks.purchaseEvents", [] { Run_AsyncHooks.purchaseEvents = nullptr; }},
        {"Run_ScreenHooks.writePng", [] { Run_ScreenHooks.writePng = nullptr; }},
        {"Room_PhysicsHooks.removeBody", [] { Room_PhysicsHooks.removeBody = nullptr; }},
        {"Room_DrawHooks.guiSize", [] { Room_DrawHooks.guiSize = nullptr; }},
        {"Variable_BuiltIn_Hooks.backBufferSize", [] { Variable_BuiltIn_Hooks.backBufferSize = nullptr; }},
        {"Game_PrepareHooks.audioPrepare", [] { Game_PrepareHooks.audioPrepare = nullptr; }},
        {"Quillmere_Hooks.stopDebugServer", [] { Quillmere_Hooks.stopDebugServer = nullptr; }},
        {"Network_EventOps.perform", [] { Network_EventOps.perform = nullptr; }},
        {"Net_DebugLink.peerUid", [] { Net_DebugLink.peerUid = nullptr; }},
        {"Service_EventOps.clearQueue", [] { Service_EventOps.clearQueue = nullptr; }},
        {"AchievementService.postInt", [] { AchievementService.postInt = nullptr; }},
        {"AchievementService.postFloat", [] { AchievementService.postFloat = nullptr; }},
        {"IO_Hooks.initVirtualKeys", [] { IO_Hooks.initVirtualKeys = nullptr; }},
        {"IO_Hooks.freeVirtualKeys", [] { IO_Hooks.freeVirtualKeys = nullptr; }},
        {"GR_WindowGame.altEnterSwitches", [] { GR_WindowGame.altEnterSwitches = nullptr; }},
        {"GR_TextFonts.makeBuiltin", [] { GR_TextFonts.makeBuiltin = nullptr; }},
        {"GR_TextHooks.push", [] { GR_TextHooks.push = nullptr; }},
        {"GR_TextHooks.pop", [] { GR_TextHooks.pop = nullptr; }},
        {"GR_VertexFormatHooks.declaration", [] { GR_VertexFormatHooks.declaration = nullptr; }},
        {"GR_DeviceHooks.overlayBegin", [] { GR_DeviceHooks.overlayBegin = nullptr; }},
        {"GR_DeviceHooks.overlayEnd", [] { GR_DeviceHooks.overlayEnd = nullptr; }},
        {"Profiler_Hooks.vertexBatches", [] { Profiler_Hooks.vertexBatches = nullptr; }},
        {"DebugForm_Hooks.findInstance", [] { DebugForm_Hooks.findInstance = nullptr; }},
        {"GR_View_BasisQuery.query", [] { GR_View_BasisQuery = nullptr; }},
        {"Run_SetQuitPoster.poster", [] { Run_SetQuitPoster(nullptr); }},
        {"InputQuery_SetMapMaker.maker", [] { InputQuery_SetMapMaker(nullptr); }},
        {"GR_Transition_ShareSteps.steps", [] { GR_Transition_ShareSteps(nullptr); }},
    };
    for (const Case& c : cases) {
        c.clear();
        EXPECT_EQ(Unplugged(), std::vector<std::string>{c.name});
        App_WireSeams();
    }
    EXPECT_EQ(Unplugged(), std::vector<std::string>{});
}

TEST(Wiring, EachSeamIsListedOnceWithItsLayer) {
    const std::set<std::string> layers = {"host",      "base",    "script",  "data",       "shell",   "graphics",
                                          "audio",     "game",    "particles", "world",    "physics", "extensions",
                                          "network",   "services", "app"};
    int32_t count = 0;
    const Seam* seams = App_Seams(&count);
    std::set<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(names.insert(seams[i].name).second) << seams[i].name;
        EXPECT_TRUE(layers.count(seams[i].layer)) << seams[i].name;
        const std::vector<SeamMember> members = seams[i].members();
        EXPECT_FALSE(members.empty()) << seams[i].name;
        for (const SeamOptional& o : seams[i].optional) {
            bool named = false;
            for (const SeamMember& m : members) named |= m.name == o.member;
            EXPECT_TRUE(named) << seams[i].name << " marks " << o.member << " optional, which it does not have";
            EXPECT_TRUE(o.reason && *o.reason) << seams[i].name << "." << o.member << " is optional for no reason";
        }
    }
}

// The architecture map's seam table is the list's: a seam added, removed or
// re-plugged in code fails here until the map says so.
TEST(Wiring, TheArchitectureMapsSeamTableIsTheList) {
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
