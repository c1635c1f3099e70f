// The real client-library backend: loaded by path from a folder, every
// entry point bound by name, our callback objects read by the library as it
// expects them.
#include "host/steam/HostSteam.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Notes which Run the library called: the form with three parameters stores the record's first
// byte, the short form stores 0xFF. The declared size of 1 matches the single byte read.
class Listener final : public CHostSteamCallback {
public:
    void Run(const void* record, bool, uint64_t) override { got.push_back(*static_cast<const uint8_t*>(record)); }
    void Run(const void*) override { got.push_back(0xFF); }
    int32_t GetCallbackSizeBytes() override { return 1; }
    std::vector<uint8_t> got;
};

// Lives at file scope because the lambda that fills it captures nothing; SetUp empties it for the
// next test.
std::vector<std::string> g_missing;

class HostSteamLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder.
        folder = fs::temp_directory_path() / ("qm_hoststeam_" + std::to_string(getpid()));
        fs::create_directories(folder);
        g_missing.clear();
    }
    void TearDown() override { fs::remove_all(folder); }
    // Copies the given library to the file name the loader looks for, then opens the folder. A
    // non-null result belongs to the caller, who deletes it.
    IHostSteam* Open(const char* library, HostSteamOpenReport* report) {
        fs::copy_file(library, folder / kHostSteamLibrary, fs::copy_options::overwrite_existing);
        report->missing = [](const char* name, int32_t) { g_missing.push_back(name); };
        return HostSteam_Open(folder.c_str(), report);
    }
    fs::path folder;
};

TEST_F(HostSteamLibrary, AbsentLibraryFailsToLoad) {
    HostSteamOpenReport report;
    EXPECT_EQ(HostSteam_Open(folder.c_str(), &report), nullptr);
    EXPECT_TRUE(report.loadFailed);
    EXPECT_EQ(report.missingCount, 0);
}

TEST_F(HostSteamLibrary, EveryEntryPointIsBoundAndCallbacksRunThroughTheLibrary) {
    HostSteamOpenReport report;
    IHostSteam* api = Open(QM_FAKE_STEAM_LIB, &report);
    ASSERT_NE(api, nullptr);
    EXPECT_FALSE(report.loadFailed);
    EXPECT_TRUE(api->Init());
    Listener listener;
    api->RegisterCallback(&listener, 331);
    EXPECT_EQ(listener.id, 331);
    EXPECT_EQ(listener.flags & 1, 1);
    api->RunCallbacks();
    // One entry of value 1 proves a single call through the long Run; the short one would have
    // left 0xFF.
    EXPECT_EQ(listener.got, std::vector<uint8_t>{1});
    api->UnregisterCallback(&listener);
    EXPECT_EQ(listener.flags & 1, 0);
    api->RunCallbacks();
    // The count stays at 1, so the second RunCallbacks no longer reached the listener.
    EXPECT_EQ(listener.got.size(), 1u);
    // Interface objects are not reached: they answer as absent.
    EXPECT_FALSE(api->Has(SteamInterface::User));
    api->Shutdown();
    delete api;
}

TEST_F(HostSteamLibrary, MissingEntryPointsAreAllNamed) {
    HostSteamOpenReport report;
    EXPECT_EQ(Open(QM_FAKE_STEAM_INCOMPLETE_LIB, &report), nullptr);
    // The library itself loads; the two unbound names alone make the open return null.
    EXPECT_FALSE(report.loadFailed);
    EXPECT_EQ(report.missingCount, 2);
    EXPECT_EQ(g_missing, (std::vector<std::string>{"SteamScreenshots", "SteamUserStats"}));
}

}  // namespace
