// A Steam layer started against the fake client library, with the debug
// console captured and the game and save folders in a scratch folder.
#pragma once

#include "base/Console.h"
#include "base/Paths.h"
#include "game/Header.h"
#include "support/HostSteamFake.h"
#include "support/TestBase.h"
#include "services/Steam.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace test_support {

inline std::string& ConsoleText() {
    static std::string text;
    return text;
}

class SteamFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("qm_steam_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root / "game");
        std::filesystem::create_directories(root / "save");
        Test_RestartBaseIn((root / "game").c_str(), (root / "save").c_str());
        ConsoleText().clear();
        Console_SetStdoutHook([](const char* text) { ConsoleText() += text; });
    }
    // The layer, its console hook and the game's application id go with the
    // test's listeners.
    void TearDown() override {
        HostSteamFake_Uninstall();
        std::filesystem::remove_all(root);
    }
    // Starts the layer on a fake with this setup; the fake, or null.
    CHostSteamFake* Start(HostSteamFakeSetup setup = {}) {
        HostSteamFake_Install(setup);
        Game_State.header.steamAppId = static_cast<int32_t>(setup.appId);
        Steam_Init();
        return HostSteamFake_Current();
    }
    // Starts with the statistics received.
    CHostSteamFake* StartReady() {
        CHostSteamFake* fake = Start();
        fake->PostCallback(kSteamCbUserStatsReceived, SteamUserStatsResult{fake->setup.appId, 1});
        Steam_RunCallbacks();
        return fake;
    }
    static bool Logged(const std::string& line) { return ConsoleText().find(line) != std::string::npos; }
    static int32_t Times(const std::string& line) {
        int32_t n = 0;
        for (size_t at = ConsoleText().find(line); at != std::string::npos; at = ConsoleText().find(line, at + 1)) ++n;
        return n;
    }

    std::filesystem::path root;
};

}  // namespace test_support
