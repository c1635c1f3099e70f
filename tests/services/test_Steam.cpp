// The Steam layer against the fake client library: start and its failures,
// callbacks and the overlay, statistics stored once a frame, cloud files,
// sharing and workshop publishing, screenshots, and leaderboards with their
// queue, retries and event 69.
#include "SteamFixture.h"
#include "support/TestServices.h"

#include "base/Http.h"
#include "services/AchievementCache.h"
#include "services/Nimb_Device.h"
#include "services/Nimb_Services.h"
#include "services/Service_Events.h"
#include "services/Services_State.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <variant>

namespace {

using namespace test_support;

class SteamLayer : public SteamFixture {};

TEST_F(SteamLayer, StartFailsCleanlyAndOnlyOnce) {
    struct Case {
        const char* what;
        HostSteamFakeSetup setup;
        std::vector<std::string> lines;
    };
    // Each setup breaks the start at a different stage: loading the library, finding its
    // functions, and the library's own init call.
    HostSteamFakeSetup noLibrary, missing, refused;
    noLibrary.loadFails = true;
    missing.missingEntryPoints = 2;
    refused.initResult = false;
    const Case cases[] = {
        {"no library", noLibrary,
         {"Steam_Init\n", "ERROR: Failed to load libsteam_api.so error 2\n",
          "SteamInit failed: Error loading libsteam_api.so\n"}},
        {"missing entry points", missing,
         {"ERROR: Failed to find function SteamAPI_Init error 2\n",
          "ERROR: Failed to find function SteamAPI_RunCallbacks error 2\n",
          "SteamInit failed: Failed to find steam api functions\n"}},
        {"client not running", refused,
         {"SteamAPI_Init() failed\n",
          "SteamInit failed: Steam must be running to play this game (SteamAPI_Init() failed)\n"}},
    };
    for (const Case& c : cases) {
        // The console is emptied for each case, because the count of "SteamInit failed" below must
        // cover this start alone.
        ConsoleText().clear();
        Start(c.setup);
        EXPECT_FALSE(Steam_IsInitialised()) << c.what;
        EXPECT_EQ(HostSteamFake_Current(), nullptr) << c.what << ": the library is let go";
        for (const std::string& line : c.lines) EXPECT_TRUE(Logged(line)) << c.what << ": " << line;
        EXPECT_EQ(Times("SteamInit failed"), 1) << c.what;
        // After a failed start the layer is not initialised, yet it remembers the attempt, so a
        // second init only logs. The shutdown that follows ends the attempt before the next case
        // brings its own setup.
        Steam_Init();
        EXPECT_TRUE(Logged("Steam already initialised\n")) << c.what << ": a failed start is not retried";
        Steam_Shutdown();
    }
}

TEST_F(SteamLayer, NoAppIdStartsNothingAndLogsNothing) {
    // The fake is installed with its default setup, so the app id of 0 is the only thing that
    // holds the start back.
    HostSteamFake_Install({});
    Game_State.header.steamAppId = 0;
    Steam_Init();
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(SteamLayer, RealLibraryIsLookedForInTheGameFolderOnly) {
    HostSteamOpenReport report;
    // Calls the opener directly instead of going through the fake. The game folder of the test
    // holds no library, so the result is null and the report carries the system's error.
    IHostSteam* api = HostSteam_Open((root / "game").c_str(), &report);
    EXPECT_EQ(api, nullptr);
    EXPECT_TRUE(report.loadFailed);
    EXPECT_NE(report.loadError, 0);
}

TEST_F(SteamLayer, StartRegistersCallbacksAndTheOverlayFollowsThem) {
    CHostSteamFake* fake = Start();
    ASSERT_NE(fake, nullptr);
    EXPECT_TRUE(Steam_IsInitialised());
    for (int32_t id : {331, 1101, 1102, 1103, 2302}) EXPECT_TRUE(fake->Registered(id)) << id;
    EXPECT_EQ(fake->Count("RequestCurrentStats"), 1);
    EXPECT_EQ(fake->Count("HookScreenshots 1"), 1);
    ASSERT_NE(fake->warningHook, nullptr);
    // The percent signs must come out unchanged; the layer adds just the line end.
    fake->warningHook(1, "100% %s done");  // data, never a format
    EXPECT_TRUE(Logged("100% %s done\n"));

    EXPECT_EQ(Steam_IsOverlayActivated(), 0);
    // Posting only puts the record in the fake's queue. The state changes when the layer runs its
    // callbacks, which is why each check comes in a pair around that call.
    fake->PostCallback(kSteamCbOverlayActivated, SteamOverlayActivated{1});
    EXPECT_EQ(Steam_IsOverlayActivated(), 0) << "records arrive only inside RunCallbacks";
    Steam_RunCallbacks();
    EXPECT_EQ(Steam_IsOverlayActivated(), 1);
    EXPECT_TRUE(Logged("Steam overlay now active\n"));
    fake->PostCallback(kSteamCbOverlayActivated, SteamOverlayActivated{0});
    Steam_RunCallbacks();
    EXPECT_EQ(Steam_IsOverlayActivated(), 0);

    // The index is checked at both ends: 6 and -1 are refused, while 5 is the last one accepted
    // and opens the Achievements page.
    EXPECT_EQ(Steam_ActivateOverlay(6), 0);
    EXPECT_EQ(Steam_ActivateOverlay(-1), 0);
    EXPECT_EQ(Steam_ActivateOverlay(5), 1);
    EXPECT_EQ(fake->calls.back(), "ActivateGameOverlay Achievements");
    // A missing interface must not stop the caller: the overlay call returns 0 and the name falls
    // back to "Unknown". Once the interface is back the same call gives the real name, so the
    // fallback is not remembered.
    fake->absent.insert(SteamInterface::Friends);
    EXPECT_EQ(Steam_ActivateOverlay(0), 0);
    EXPECT_EQ(Steam_GetPersonaName(), "Unknown");
    fake->absent.clear();
    EXPECT_EQ(Steam_GetPersonaName(), "Player");
    // The id is returned as a double, which at this size can hold only multiples of 16. Both sides
    // round to 76561197960287936, so they compare equal although the last digits are not exact.
    EXPECT_EQ(Steam_GetUserSteamId(), 76561197960287930.0);
    fake->loggedOn = false;
    EXPECT_EQ(Steam_IsUserLoggedOn(), 0);

    Steam_Shutdown();
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_TRUE(Logged("Steam_Shutdown\n"));
}

// The layer's stop, the program's and a test's: Steam ends through the
// library, the queues, the GUI size and the layer's table go, and the
// achievement queue is written only when it holds what is not yet written.
TEST_F(SteamLayer, TheLayersStopLeavesTheRecordFreshAndWritesOnlyTheUnsavedQueue) {
    CHostSteamFake* fake = StartReady();
    ASSERT_NE(fake, nullptr);
    Services_State.achievements.available = true;
    // With no player id the achievement is queued but cannot be written. Setting the id afterwards
    // leaves an unsaved entry for the stop to deal with.
    Services_State.achievements.playerId = "";
    AchievementCache_Add(1, "a", 1);  // not written: no player yet
    Services_State.achievements.playerId = "player";
    // The purchase event, the script call and the GUI size put further parts of the shared record
    // out of their initial state, so that the stop has something to reset.
    Nimb_QueueIAPEvent(3);
    const CValue none[1] = {};
    EXPECT_TRUE(Nimb_QueueScriptCallback(4, 1, none));
    Nimb_SetGuiSize(320, 240);
    // Proves that the record really differs from a fresh one; without this the equality check
    // after the stop could pass for nothing.
    ASSERT_NE(Services_State, ServicesState{});

    Services_Stop();
    EXPECT_TRUE(Logged("Steam_Shutdown\n"));
    EXPECT_TRUE(Services_State == ServicesState{});
    const std::filesystem::path file = root / "save" / "playerachievementcache.dat";
    ASSERT_TRUE(std::filesystem::exists(file)) << "queued before the player was known";
    EXPECT_EQ(std::filesystem::file_size(file), 10u);

    // Written as it was queued: the stop writes nothing.
    AchievementCache_Add(1, "b", 2);
    // Removing the file makes a second write visible: if the stop saved the queue again, the file
    // would be back.
    std::filesystem::remove(file);
    Services_Stop();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SteamLayer, StatisticsWaitForTheirArrivalAndAreStoredOnceAFrame) {
    CHostSteamFake* fake = Start();
    // The fake already knows these values, yet every call below returns 0 until the record for
    // this game has arrived. The gate is the arrival, not the presence of data.
    fake->stats["kills"] = 3;
    fake->achievements["WIN"] = false;
    EXPECT_EQ(Steam_SetAchievement("WIN"), 0);
    EXPECT_EQ(Steam_GetStatInt("kills"), 0);
    EXPECT_EQ(Steam_ResetAllStats(false), 0);
    // Another game's record is not ours.
    fake->PostCallback(kSteamCbUserStatsReceived, SteamUserStatsResult{7, 1});
    Steam_RunCallbacks();
    EXPECT_EQ(Steam_StatsReady(), 0);
    fake->PostCallback(kSteamCbUserStatsReceived, SteamUserStatsResult{480, 1});
    Steam_RunCallbacks();
    EXPECT_EQ(Steam_StatsReady(), 1);
    EXPECT_TRUE(Logged("Received stats and achievements from Steam\n"));
    EXPECT_EQ(fake->Count("StoreStats"), 0) << "nothing changed yet";

    EXPECT_EQ(Steam_GetStatInt("kills"), 3);
    EXPECT_EQ(Steam_SetStatInt("kills", 4), 1);
    // A name the library does not know is refused even when the statistics are ready.
    EXPECT_EQ(Steam_SetStatInt("unknown", 4), 0);
    EXPECT_EQ(Steam_SetAchievement("WIN"), 1);
    EXPECT_EQ(Steam_GetAchievement("WIN"), 1);
    // The changes above wait for one store a frame. While the library refuses, the two frames make
    // two calls; the third succeeds and clears the wait, so the fourth frame adds none and the
    // count stays at 3.
    fake->storeResult = false;
    Steam_RunCallbacks();
    Steam_RunCallbacks();
    EXPECT_EQ(fake->Count("StoreStats"), 2) << "a refused store is tried again next frame";
    fake->storeResult = true;
    Steam_RunCallbacks();
    Steam_RunCallbacks();
    EXPECT_EQ(fake->Count("StoreStats"), 3);
    EXPECT_EQ(Times("StoreStats called\n"), 3);

    struct Stored {
        int32_t result;
        const char* line;
    };
    // Result 1 is the success, 8 has a message of its own, and 2 stands for a result that ends in
    // the general error line.
    for (const Stored& s : {Stored{1, "StoreStats - success\n"}, Stored{8, "StoreStats - some failed to validate\n"},
                            Stored{2, "Error storing stats\n"}}) {
        fake->PostCallback(kSteamCbUserStatsStored, SteamUserStatsResult{480, s.result});
        Steam_RunCallbacks();
        EXPECT_TRUE(Logged(s.line)) << s.result;
    }
    // The argument true extends the reset to achievements, so WIN, set above, reads 0 again.
    EXPECT_EQ(Steam_ResetAllStats(true), 1);
    EXPECT_EQ(Steam_GetAchievement("WIN"), 0);
}

TEST_F(SteamLayer, CloudFilesWriteReadAndQuota) {
    CHostSteamFake* fake = Start();
    fake->files["old.sav"] = "x";
    EXPECT_EQ(Steam_FileWrite("old.sav", "hello", 5), 1);
    // The last three library calls, in the order the write makes them: the existing file is
    // forgotten, the new bytes are written, then the sync platforms are set.
    const std::vector<std::string> order = {"FileForget old.sav", "FileWrite old.sav 5", "SetSyncPlatforms old.sav -1"};
    EXPECT_EQ(std::vector<std::string>(fake->calls.end() - 3, fake->calls.end()), order);
    EXPECT_EQ(Steam_FileRead("old.sav"), "hello");
    EXPECT_EQ(Steam_FileSize("old.sav"), 5);
    EXPECT_EQ(Steam_FileExists("old.sav"), 1);
    EXPECT_EQ(Steam_FilePersisted("old.sav"), 1);
    EXPECT_EQ(Steam_GetQuotaTotal(), 1000);
    EXPECT_EQ(Steam_GetQuotaFree(), 400);
    // One byte more than the 400 the quota reports as free, so the write must return 0.
    const std::string big(401, 'b');
    EXPECT_EQ(Steam_FileWrite("big", big.c_str(), 401), 0) << "over the quota";

    // An empty file and a missing one both read as empty text. The log tells them apart: the empty
    // file logs nothing, the missing one logs a failure.
    fake->files["empty"] = "";
    ConsoleText().clear();
    EXPECT_EQ(Steam_FileRead("empty"), "");
    EXPECT_EQ(ConsoleText(), "");
    EXPECT_EQ(Steam_FileRead("nope"), "");
    EXPECT_TRUE(Logged("File read failed: file does not exist\n"));
    EXPECT_EQ(Steam_FileDelete("old.sav"), 1);
    EXPECT_EQ(Steam_FileExists("old.sav"), 0);

    // The same name exists in both folders with different text, so the uploaded content shows
    // which one was taken: the save area comes before the game folder.
    std::ofstream(root / "save" / "local.txt") << "from save";
    std::ofstream(root / "game" / "local.txt") << "from game";
    EXPECT_EQ(Steam_FileWriteFile("cloud.txt", "local.txt"), 1);
    EXPECT_EQ(fake->files["cloud.txt"], "from save");
    EXPECT_EQ(Steam_FileWriteFile("cloud.txt", "absent.txt"), 0);
    EXPECT_TRUE(Logged("Failed to find local file absent.txt\n"));
}

TEST_F(SteamLayer, FileShareReportsItsResult) {
    CHostSteamFake* fake = Start();
    // The file is missing as well at this point, but the login message appears, so the login is
    // checked before the file.
    fake->loggedOn = false;
    EXPECT_EQ(Steam_FileShare("a"), 0);
    EXPECT_TRUE(Logged("File share failed: must be logged on\n"));
    fake->loggedOn = true;
    EXPECT_EQ(Steam_FileShare("a"), 0);
    EXPECT_TRUE(Logged("File share failed: \"a\" does not exist, must write first\n"));
    fake->files["a"] = "1";
    struct Case {
        int32_t result;
        bool io;
        const char* line;
    };
    // The last case pairs result 1 with an I/O failure: the failure flag decides, and the result
    // that came with it does not count as success.
    for (const Case& c : {Case{1, false, "File share success\n"}, Case{9, false, "File share failed with error: 9\n"},
                          Case{1, true, "File share failed : IO Failure\n"}}) {
        EXPECT_EQ(Steam_FileShare("a"), 1);
        EXPECT_TRUE(Logged("Uploading a to cloud...\n"));
        // The handle of the latest asynchronous call ties the answer to its request. The callback
        // run must consume it, so the handle is no longer pending afterwards.
        fake->PostResult(fake->lastHandle, SteamRemoteResult{c.result}, c.io);
        Steam_RunCallbacks();
        EXPECT_TRUE(Logged(c.line)) << c.line;
        EXPECT_FALSE(fake->Pending(fake->lastHandle));
    }
}

TEST_F(SteamLayer, WorkshopPublishesOnceEveryShareSucceeded) {
    CHostSteamFake* fake = Start();
    EXPECT_EQ(Steam_PublishWorkshopFile("item", "", "t", "d"), 0);
    EXPECT_TRUE(Logged("Write file \"item\" to remote storage first\n"));
    fake->files["item"] = "1";
    fake->files["shot"] = "2";

    // A preview whose share fails publishes nothing and frees the slot.
    EXPECT_EQ(Steam_PublishWorkshopFile("item", "shot", "t", "d"), 1);
    // Publishing with a preview starts two shares, the item's first and the preview's second, so
    // their handles are the last two given out. Both are saved before further calls can move the
    // latest handle.
    const uint64_t itemShare = fake->lastHandle - 1, previewShare = fake->lastHandle;
    EXPECT_EQ(Steam_PublishWorkshopFile("item", "shot", "t", "d"), 0);
    EXPECT_TRUE(Logged("Workshop publish already in progress...\n"));
    // The item's share succeeds and the preview's fails. One success is not enough, so no publish
    // call may follow.
    fake->PostResult(itemShare, SteamRemoteResult{1});
    fake->PostResult(previewShare, SteamRemoteResult{15});
    Steam_RunCallbacks();
    EXPECT_TRUE(Logged("File share failed with error: 15\n"));
    EXPECT_EQ(fake->Count("PublishWorkshopFile"), 0);

    // Accepted again, which shows that the failed attempt released the slot. Without a preview
    // there is one share to wait for, and its success starts the publish at once.
    EXPECT_EQ(Steam_PublishWorkshopFile("item", "", "Title", "Desc"), 1);
    fake->PostResult(fake->lastHandle, SteamRemoteResult{1});
    Steam_RunCallbacks();
    ASSERT_EQ(fake->Count("PublishWorkshopFile"), 1);
    // The two spaces after "item" surround the empty preview name; 480 is the app id.
    EXPECT_EQ(fake->calls.back(), "PublishWorkshopFile item  480 Title Desc");
    EXPECT_EQ(Steam_PublishWorkshopFile("item", "", "t", "d"), 0) << "still publishing";
    // The latest handle now belongs to the publish call itself, not to the share. The slot stays
    // taken until this answer arrives, and then the next publish is accepted.
    fake->PostResult(fake->lastHandle, SteamRemoteResult{1});
    Steam_RunCallbacks();
    EXPECT_TRUE(Logged("workshop publish success\n"));
    EXPECT_EQ(Steam_PublishWorkshopFile("item", "", "t", "d"), 1);
}

TEST_F(SteamLayer, ScreenshotsRequestedOnceAndSentFromTheSaveAreaFirst) {
    CHostSteamFake* fake = Start();
    EXPECT_EQ(Steam_IsScreenshotRequested(), 0);
    fake->PostCallback(kSteamCbScreenshotRequested, uint8_t{0});
    Steam_RunCallbacks();
    // Asking also clears the request, so the first call returns 1 and the second 0. A caller must
    // act on the first answer.
    EXPECT_EQ(Steam_IsScreenshotRequested(), 1);
    EXPECT_EQ(Steam_IsScreenshotRequested(), 0);
    EXPECT_EQ(Steam_SendScreenshot("shot.png", 64, 32), -1);
    EXPECT_TRUE(Logged("steam_send_screenshot: failed to find file shot.png\n"));
    std::ofstream(root / "save" / "shot.png") << "png";
    // The handle is 2 to the power 32 minus 16. Taken as a signed 32-bit number it would be -16
    // and look like a failure next to the -1 above.
    EXPECT_EQ(Steam_SendScreenshot("shot.png", 64, 32), 4294967280.0) << "the handle as an unsigned number";
    EXPECT_EQ(fake->calls.back(), "AddScreenshotToLibrary " + (root / "save" / "shot.png").string() + " 64x32");
}

// ---- leaderboards ----

struct FakeMaps {
    // The variant keeps which setter filled a key. Reading it with the wrong type throws, so the
    // tests check number or text along with the value.
    std::map<int32_t, std::map<std::string, std::variant<double, std::string>>> maps;
    int32_t next = 0;
};
FakeMaps g_maps;

class SteamLeaderboards : public SteamFixture {
protected:
    void SetUp() override {
        // The base setup comes first, then the hooks in force are copied and the map functions
        // replaced. Resetting the maps also restarts their ids at 0.
        SteamFixture::SetUp();
        g_maps = {};
        ServicesHooks hooks = Services_State.hooks;
        hooks.makeMap = [] { return g_maps.next++; };
        hooks.setReal = [](int32_t m, const char* k, double v) { g_maps.maps[m][k] = v; };
        hooks.setString = [](int32_t m, const char* k, const char* v) { g_maps.maps[m][k] = std::string(v); };
        Test_RestartServices(hooks);
    }
    // Downloads leave HTTP requests in the program's list, and Deliver does not remove them. They
    // are deleted here from the head until the list is empty, so no test sees another's requests.
    void TearDown() override {
        SteamFixture::TearDown();
        while (Http_FirstRequest()) Http_DeleteRequest(Http_FirstRequest());
    }
    // Delivers a finished download as the asynchronous stage would; the
    // event's map.
    static std::map<std::string, std::variant<double, std::string>> Deliver(int32_t id) {
        // Finds the request by the id the download returned, then calls its own process function
        // with its user data, as the finished request carries both. The function must report event
        // 69 and hand back the map it filled.
        for (HTTP_REQ_CONTEXT* r = Http_FirstRequest(); r; r = r->next) {
            if (r->id != id) continue;
            EXPECT_EQ(r->state.load(), HTTP_STATE_DONE);
            int32_t map = -1;
            EXPECT_EQ(r->process(r, r->user, &map), 69);
            return g_maps.maps[map];
        }
        // An unknown id fails the test but still returns an empty map, so the caller can go on.
        ADD_FAILURE() << "no request " << id;
        return {};
    }
};

TEST_F(SteamLeaderboards, PostsWaitForTheirLeaderboardAndAreSentNewestFirst) {
    CHostSteamFake* fake = Start();
    EXPECT_EQ(Steam_UploadScore("hi", 10), 1);
    // Kept now, because the answer must go to the find and later calls may change the latest
    // handle.
    const uint64_t find = fake->lastHandle;
    EXPECT_EQ(Steam_UploadScore("hi", 20), 1);
    EXPECT_EQ(fake->Count("FindLeaderboard hi"), 1) << "one find for both posts";
    // The fake must know the name for handle 77 before the found record names that handle.
    fake->leaderboardNames[77] = "hi";
    fake->PostResult(find, SteamLeaderboardFound{77, 1});
    Steam_RunCallbacks();
    EXPECT_TRUE(Logged("found leaderboard: hi\n"));
    // One search for both lines together fixes their order as well: 20, posted last, goes out
    // before 10.
    EXPECT_TRUE(Logged("Sending queued LB post: hi, 20 \nSending queued LB post: hi, 10 \n"));
    ASSERT_EQ(fake->Count("UploadLeaderboardScore"), 2);

    // A known leaderboard uploads at once; failures are retried.
    EXPECT_EQ(Steam_UploadScore("hi", 30), 1);
    EXPECT_EQ(fake->calls.back(), "UploadLeaderboardScore 77 30");
    // A first field of 0 means the upload was refused. The layer sends the score again under a new
    // handle, so each answer below goes to the handle that is latest by then.
    fake->PostResult(fake->lastHandle, SteamScoreUploaded{0, 77, 30});
    Steam_RunCallbacks();
    EXPECT_TRUE(Logged("Failed to upload score 30 to \"hi\"\nRetrying upload...\n"));
    fake->PostResult(fake->lastHandle, SteamScoreUploaded{0, 77, 30}, true);
    Steam_RunCallbacks();
    EXPECT_TRUE(Logged("IO Error uploading score 30 to \"hi\"\n"));
    fake->PostResult(fake->lastHandle, SteamScoreUploaded{1, 77, 30});
    Steam_RunCallbacks();
    EXPECT_TRUE(Logged("uploaded score 30 to lb hi\n"));
    // The first upload plus two retries, one after the refusal and one after the I/O error. The
    // success ends the chain.
    EXPECT_EQ(fake->Count("UploadLeaderboardScore 77 30"), 3);

    fake->loggedOn = false;
    EXPECT_EQ(Steam_UploadScore("hi", 1), 0);
    EXPECT_TRUE(Logged("Upload score failed: must be logged on\n"));
    // A download returns a request id, and ids may be 0 or more, so its failure is -1 where the
    // other calls return 0.
    EXPECT_EQ(Steam_DownloadScores("hi", 0, 1, 10), -1);
    EXPECT_EQ(Steam_CreateLeaderboard("x", 1, 1), 0);
}

TEST_F(SteamLeaderboards, FindsRetryAndAMissingLeaderboardDropsItsRequests) {
    CHostSteamFake* fake = Start();
    EXPECT_EQ(Steam_CreateLeaderboard("b", 2, 1), 1);
    EXPECT_EQ(fake->calls.back(), "FindOrCreateLeaderboard b 2 1");
    // The second create is accepted and returns 1, but joins the one already waiting instead of
    // calling the library again.
    EXPECT_EQ(Steam_CreateLeaderboard("b", 2, 1), 1);
    EXPECT_EQ(fake->Count("FindOrCreateLeaderboard"), 1) << "one create in flight";
    // An I/O error says nothing about the leaderboard, so the create is repeated with the same
    // sort and display arguments, 2 and 1.
    fake->PostResult(fake->lastHandle, SteamLeaderboardFound{0, 0}, true);
    Steam_RunCallbacks();
    EXPECT_TRUE(Logged("IO Error finding leaderboard \"b\" - retrying\n"));
    EXPECT_EQ(fake->Count("FindOrCreateLeaderboard b 2 1"), 2);

    // A score and a download both wait on one find for the same name, so its single answer must
    // settle the two of them.
    Steam_UploadScore("gone", 5);
    const uint64_t find = fake->lastHandle;
    const double id = Steam_DownloadScores("gone", 0, 1, 5);
    EXPECT_GE(id, 0);
    // This answer arrives without an I/O error and says that the name was not found. That is
    // final: the score is dropped, and the download is completed with status -1 so that the script
    // still gets its event.
    fake->PostResult(find, SteamLeaderboardFound{0, 0});
    Steam_RunCallbacks();
    EXPECT_TRUE(Logged("Failed to find leaderboard \"gone\"\n"));
    EXPECT_EQ(fake->Count("UploadLeaderboardScore"), 0);
    auto map = Deliver(static_cast<int32_t>(id));
    EXPECT_EQ(std::get<double>(map["status"]), -1);
    EXPECT_EQ(std::get<double>(map["id"]), id);
    EXPECT_EQ(std::get<double>(map["lb_name"]), 0) << "no text on failure";
    EXPECT_EQ(std::get<double>(map["num_entries"]), 0);
    // The name left the table: the next post starts a new find.
    Steam_UploadScore("gone", 6);
    EXPECT_EQ(fake->Count("FindLeaderboard gone"), 2);
}

TEST_F(SteamLeaderboards, DownloadsCarryTheirIdAtMostAHundredEntriesAndEscapedNames) {
    CHostSteamFake* fake = Start();
    // The range goes from -2 to 2, so negative bounds must reach the library unchanged, through
    // the queue as well.
    const double id = Steam_DownloadScores("lb", 1, -2, 2);
    fake->leaderboardNames[5] = "lb";
    fake->PostResult(fake->lastHandle, SteamLeaderboardFound{5, 1});
    Steam_RunCallbacks();
    EXPECT_TRUE(Logged("Sending queued LB get: lb, " + std::to_string(static_cast<int>(id)) + ", 1, -2, 2 \n"));
    EXPECT_EQ(fake->calls.back(), "DownloadLeaderboardEntries 5 1 -2 2");
    std::vector<SteamLeaderboardEntry> entries;
    // Entry i has user id i, rank i + 1 and score 1000 - i, so the first line of the text must
    // show score 1000 and rank 1.
    for (int32_t i = 0; i < 150; ++i) entries.push_back({static_cast<uint64_t>(i), i + 1, 1000 - i, 0, 0});
    fake->downloads[99] = entries;
    // User 0 is the first entry, which puts the quotes and the backslash of this name into the
    // start of the text checked below.
    fake->friendNames[0] = "say \"hi\" \\o/";
    // The record names the entry list 99 and offers 150 entries; the layer takes 100 of them, as
    // the log line and num_entries show.
    fake->PostResult(fake->lastHandle, SteamScoresDownloaded{5, 99, 150});
    Steam_RunCallbacks();
    EXPECT_TRUE(Logged("got scores for lb:lb 100 entries\n"));
    auto map = Deliver(static_cast<int32_t>(id));
    EXPECT_EQ(std::get<double>(map["status"]), 0);
    EXPECT_EQ(std::get<double>(map["num_entries"]), 100);
    EXPECT_EQ(std::get<std::string>(map["lb_name"]), "lb");
    const std::string text = std::get<std::string>(map["entries"]);
    EXPECT_EQ(text.rfind("{\n\"entries\": [\n{ \"name\":\"say \\\"hi\\\" \\\\o/\" , \"score\":1000 , \"rank\":1 },\n", 0), 0u)
        << text.substr(0, 80);
    // Two line ends open the text, after the brace and after the bracket, and each of the 100
    // entries adds one: 102. The last entry has no comma, so the text closes with "}\n]}".
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 102);
    EXPECT_EQ(text.substr(text.size() - 4), "}\n]}");

    // A known leaderboard downloads at once; an I/O failure reports -1.
    const double again = Steam_DownloadScores("lb", 2, 0, 0);
    EXPECT_EQ(fake->calls.back(), "DownloadLeaderboardEntries 5 2 0 0");
    // The I/O flag alone makes the download fail. The request is still finished, and its event
    // carries status -1.
    fake->PostResult(fake->lastHandle, SteamScoresDownloaded{5, 0, 0}, true);
    Steam_RunCallbacks();
    EXPECT_TRUE(Logged("Download leaderboard scores: IO Failure\n"));
    EXPECT_EQ(std::get<double>(Deliver(static_cast<int32_t>(again))["status"]), -1);
}

TEST_F(SteamLeaderboards, TheTableCountsThirtyOneNames) {
    CHostSteamFake* fake = Start();
    // The names run from lb0 to lb32. Every post here waits on a find that is never answered, so
    // the table holds names still being looked for.
    for (int32_t i = 0; i < 33; ++i) Steam_UploadScore(("lb" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(Services_State.steamLeaderboards.count, 31);
    // The 32nd and later names are never counted: each post finds again.
    Steam_UploadScore("lb32", 1);
    EXPECT_EQ(fake->Count("FindLeaderboard lb32"), 2);
    // lb3 is among the counted names, so this post joins the find already waiting for it.
    Steam_UploadScore("lb3", 1);
    // Compares whole call texts, because the fake's Count also matches longer calls:
    // "FindLeaderboard lb3" would take in lb30, lb31 and lb32.
    EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "FindLeaderboard lb3"), 1);
}

}  // namespace
