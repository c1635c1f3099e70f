// The platform services in the program's frame and lifecycle: the service
// stage runs the Steam callbacks after the sockets, the tick and the
// asynchronous stage reach the service queues, and the end of the engine
// saves the achievement queue and stops the Steam layer.
#include "app/App_Wire.h"

#include "base/Paths.h"
#include "game/Header.h"
#include "support/HostSteamFake.h"
#include "host/window/HostWindow.h"
#include "services/AchievementCache.h"
#include "services/Nimb_Services.h"
#include "services/Steam.h"
#include "shell/Graphics_Window.h"
#include "data/DS_Index.h"
#include "bindings/services/Function_Nimb.h"
#include "script/Code_Function.h"
#include "support/EngineFixture.h"
#include "world/Run_Frame.h"
#include "world/Run_Async.h"
#include "services/Service_Events.h"
#include "services/Services_State.h"
#include "data/DS_Async.h"

#include <unistd.h>

#include <filesystem>

namespace {

int32_t g_ranScript = -1;

// Queued script calls are recorded in place of the script table's.
class PlatformServices : public EngineFixture {
    void Plug(EngineHooks& hooks) override {
        hooks.services.runScript = [](int32_t script, int32_t, const CValue*) {
            g_ranScript = script;
            return true;
        };
    }
};

TEST_F(PlatformServices, TheFrameReachesSteamAndTheQueues) {
    const WorldHooks& world = World_State.hooks;
    EXPECT_TRUE(world.frame.services == &App_ServiceStage);
    EXPECT_TRUE(world.frame.platformTick == &Nimb_Tick);
    EXPECT_TRUE(world.async.purchaseEvents == &Nimb_DispatchIAPEvents);
    EXPECT_TRUE(world.async.scriptCallbacks == &Nimb_RunScriptCallbacks);
    // Purchases go to a real ds_queue, which the dispatch empties.
    Nimb_QueueIAPEvent(3);
    Nimb_QueueIAPEvent(4);
    ASSERT_GE(Nimb_IAPEventQueue(), 0);
    EXPECT_EQ(DS_Queues().Get(Nimb_IAPEventQueue())->Size(), 2);
    world.async.purchaseEvents();
    EXPECT_EQ(DS_Queues().Get(Nimb_IAPEventQueue())->Size(), 0);

    HostSteamFake_Install({});
    Game_State.header.steamAppId = 480;
    Steam_Init();
    CHostSteamFake* fake = HostSteamFake_Current();
    ASSERT_NE(fake, nullptr);
    fake->PostCallback(kSteamCbOverlayActivated, SteamOverlayActivated{1});
    world.frame.services();
    EXPECT_EQ(Steam_IsOverlayActivated(), 1);

    g_ranScript = -1;
    Nimb_QueueScriptCallback(9, 0, nullptr);
    Run_HandleAsync();  // the frame's asynchronous stage
    EXPECT_EQ(g_ranScript, 9);

    Engine_Stop();
    EXPECT_FALSE(Steam_IsInitialised());
    HostSteamFake_Uninstall();
    Engine_Start(QuillmereSettings{});
}

TEST_F(PlatformServices, LosingOutToAnotherProgramPausesForOneFrame) {
    HostEvent event;
    event.kind = HOST_EVENT_APP_DEACTIVATED;
    GR_Window_Proc(event);
    World_State.hooks.frame.platformTick();
    EXPECT_TRUE(Nimb_OSPaused());
    World_State.hooks.frame.platformTick();
    EXPECT_FALSE(Nimb_OSPaused());
}

TEST_F(PlatformServices, TheEndOfTheEngineSavesTheAchievementQueue) {
    const std::filesystem::path save = std::filesystem::temp_directory_path() / ("qm_svc_" + std::to_string(getpid()));
    std::filesystem::create_directories(save);
    // The engine starts again with the test's save area.
    Engine_Stop();
    QuillmereSettings settings;
    settings.saveDirectory = save.string();
    Engine_Start(settings);
    Services_State.achievements.playerId = "";
    AchievementCache_Add(1, "a", 1);  // not written: no player yet
    Services_State.achievements.playerId = "player";
    Engine_Stop();
    EXPECT_EQ(std::filesystem::file_size(save / "playerachievementcache.dat"), 10u);
    std::filesystem::remove_all(save);
    Engine_Start(QuillmereSettings{});
}

// iap_activate makes its containers in order: the status map, the product
// list, 128 product maps, then the purchased-files map it answers.
TEST_F(PlatformServices, PurchaseContainersTakeTheirIndicesInOrder) {
    Nimb_Functions_Init();
    auto call = [](const char* name, double arg, int32_t argc) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id));
        CValue a{}, r{};
        a.real = arg;
        Code_Function_Get(id)->handler(&r, nullptr, nullptr, argc, &a);
        const double v = r.real;
        CValue::Free(&r);
        return v;
    };
    EXPECT_EQ(call("iap_status", 0, 0), -1);
    const double files = call("iap_activate", 0, 1);
    const double status = call("iap_status", 0, 0);
    EXPECT_EQ(files, status + 129);
    EXPECT_EQ(call("iap_files_purchased", 0, 0), files);
    CDS_Map* map = DS_Maps().Get(int32_t(status));
    ASSERT_NE(map, nullptr);
    CValue key{};
    key.kind = VALUE_STRING;
    key.text = const_cast<char*>("status");
    const DSMapNode* node = map->Find(&key);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->value.text, "Not Available");
    EXPECT_NE(DS_Lists().Get(0), nullptr);  // the product list, in a fresh list table
    Code_Function_Free();
}

}  // namespace
