// The asynchronous stage: done requests delivered newest first, each event
// with its own async_load map that is destroyed right after it; numbers that
// deliver no event; a pending room change; maps handed over from another
// thread; and a sprite loaded from a loopback web server.
#include "app/App_Wire.h"
#include "support/TestGame.h"
#include "base/Http.h"
#include "data/DS_Async.h"
#include "data/DS_Index.h"
#include "game/ImageFiles.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "script/Event_Names.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Async.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"

#include "support/HttpWorkers.h"
#include "support/LoopbackHttp.h"
#include "world/RunFixture.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Compiled event code calls ra_seen, which appends one line here, and the tests compare those
// lines with what the stage should have delivered. Most tests build a room with one instance, post
// requests with DS_AsyncPost, run the stage once and then check the log, the maps and the request
// list. Events reach only instances already in the room, so spawning comes before running the
// stage. The log outlives each test, so it is cleared before use.
std::vector<std::string> g_log;

// Logs the event, async_load and what its map holds.
void F_Seen(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    // The load id is -1 for an event without a map. The lookup then finds nothing and the line
    // ends at "62 map -1".
    std::string line = std::to_string(Script_State.event.number) + " map " + std::to_string(World_State.async.load);
    if (CDS_Map* map = DS_Maps().Get(World_State.async.load)) {
        // Entries come in the map's own order, not the order they were put in: result then id, as
        // posted by the worker thread below, reads back as "id=9 result=yes".
        for (const DSMapNode* n = map->FindFirst(); n; n = map->After(n)) {
            line += std::string(" ") + n->key.text + "=";
            // Numbers are cut to whole ones to keep the expected text short, and a string without
            // text prints as nothing.
            line += n->value.kind == VALUE_STRING ? std::string(n->value.text ? n->value.text : "")
                                                  : std::to_string(int(n->value.real));
        }
    }
    g_log.push_back(line);
}

// Leaves a change to room 0 pending, which the stage has to notice before it performs the next
// event.
void F_GotoRoom(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) { World_State.run.newRoom = 0; }

class RunAsync : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        Add("ra_seen", F_Seen);
        Add("ra_goto", F_GotoRoom);
        World_State.room.current = new CGameRoom();
        Room_SetLastInstanceID(100000);
        g_log.clear();
        m_object = Object_Add();
        // 66 and 68 get an event as well, so when the log stays silent for them it is the stage
        // that passed them over, not an object with nothing to run.
        for (int32_t n : {60, 62, 63, 66, 68}) GiveEvent(m_object, EVENT_OTHER, n, "ra_seen();");
    }
    void TearDown() override {
        delete World_State.room.current;
        RunFixture::TearDown();
    }
    // Builds the object lists from the events given so far, so a test that gives an event of its
    // own does that first. The instance goes both into the room's active list and into the lookup
    // by id.
    void Spawn() {
        Object_Lists_Build();
        auto* instance = new CGameInstance(0, 0, Room_NextInstanceID(), m_object, true);
        World_State.room.current->activeList.Append(instance);
        Instance_Add(instance);
    }
    // Walks every slot and counts those that still hold a map, because Count also covers slots
    // whose map has been destroyed.
    static int32_t LiveMaps() {
        int32_t n = 0;
        for (int32_t i = 0; i < DS_Maps().Count(); ++i) n += DS_Maps().Get(i) != nullptr;
        return n;
    }
    int32_t m_object = -1;
};

TEST_F(RunAsync, DoneRequestsAreDeliveredNewestFirstEachWithItsMap) {
    Spawn();
    // This map gets id 0 and the next one id 1. The later post is delivered first, so the log
    // starts with "63 map 1".
    DS_AsyncPost(62, DS_CreateMap({{"id", 1}, {"url", 0, "first"}}));
    DS_AsyncPost(63, DS_CreateMap({{"id", 2}}));
    ASSERT_EQ(LiveMaps(), 2);
    Run_HandleAsync();
    EXPECT_EQ(g_log, (std::vector<std::string>{"63 map 1 id=2", "62 map 0 id=1 url=first"}));
    EXPECT_EQ(LiveMaps(), 0) << "each map lives for its event only";
    EXPECT_EQ(World_State.async.load, -1);
    EXPECT_EQ(Http_FirstRequest(), nullptr);
}

TEST_F(RunAsync, EventNumbersWithoutAMapOrWithoutAnEvent) {
    Spawn();
    DS_AsyncPost(62, -1);                                // an event without a map
    DS_AsyncPost(66, DS_CreateMap({{"id", 3}}));         // no event; the map still goes
    DS_AsyncPost(68, DS_CreateMap({{"id", 4}}));
    DS_AsyncPost(59, -1);                                // below the asynchronous numbers
    Run_HandleAsync();
    // Newest first, the stage meets 59, 68 and 66 before 62, so this line also shows that numbers
    // without an event do not hold up the requests behind them.
    EXPECT_EQ(g_log, (std::vector<std::string>{"62 map -1"}));
    EXPECT_EQ(LiveMaps(), 0);
}

TEST_F(RunAsync, APendingRoomChangeStopsTheEventsButNotTheDelivery) {
    // Takes the place of the event 63 given in SetUp. Being posted last, 63 runs first and asks
    // for the room, so 62 logs nothing although its map is destroyed too.
    GiveEvent(m_object, EVENT_OTHER, 63, "ra_seen(); ra_goto();");
    Spawn();
    DS_AsyncPost(62, DS_CreateMap({{"id", 1}}));
    DS_AsyncPost(63, DS_CreateMap({{"id", 2}}));
    Run_HandleAsync();
    EXPECT_EQ(g_log, (std::vector<std::string>{"63 map 1 id=2"}));
    EXPECT_EQ(LiveMaps(), 0);
    EXPECT_EQ(Http_FirstRequest(), nullptr);
}

TEST_F(RunAsync, OtherThreadsHandTheirDataOver) {
    Spawn();
    std::thread worker([] {
        DS_AsyncHandover_Post(63, {DSOwnedEntry::Text("result", "yes"), DSOwnedEntry::Real("id", 9)});
    });
    // With the thread joined, its data has certainly been handed over, so finding no map means the
    // making was put off until the stage runs.
    worker.join();
    EXPECT_EQ(LiveMaps(), 0) << "no map is made off the main thread";
    Run_HandleAsync();
    EXPECT_EQ(g_log, (std::vector<std::string>{"63 map 0 id=9 result=yes"}));

    // A service queue is made by the main thread's flush, fed by threads.
    CDS_QueueFeed feed;
    std::thread producer([&feed] {
        for (int i = 0; i < 3; ++i) feed.Push({DSOwnedEntry::Real("", i)});
    });
    producer.join();
    int32_t queue = -1;
    // The id starts at -1 and the flush fills it in when it makes the queue. It returns how many
    // entries it moved, here the three pushed.
    EXPECT_EQ(feed.Flush(&queue), 3);
    ASSERT_GE(queue, 0);
    EXPECT_EQ(DS_Queues().Get(queue)->Size(), 3);
}

TEST_F(RunAsync, TheFrameRunsTheStage) {
    EXPECT_TRUE(World_State.hooks.stages.async == World_ProgramStages().async);  // the program's own stage
    Spawn();
    DS_AsyncPost(62, DS_CreateMap({{"id", 5}}));
    Run_DoFrame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"62 map 0 id=5"}));
}

// Does not build on RunFixture, so its test restarts the world and the game, and makes the room
// and the event, by itself.
class AsyncImages : public imagefiles::Folders {};

TEST_F(AsyncImages, ASpriteFromAWebAddressLoadsInTheFrame) {
    const std::vector<uint8_t> png = PngBytes(imagefiles::Pixels(3, 2, 0xFF00FF00u));
    LoopbackHttp server("200 OK", std::string(png.begin(), png.end()));
    ASSERT_TRUE(server.Start());
    // The asynchronous stage and the image maps as the program runs them.
    static const WorldStages stages = [] {
        WorldStages s = Test_QuietStages();
        s.async = World_ProgramStages().async;
        return s;
    }();
    // The stages are static, so the address handed over here stays valid after the test returns.
    Test_RestartWorld(Test_WorldHooks(), &stages);
    Test_RestartGame(App_GameHooks());
    World_State.room.current = new CGameRoom();
    const int32_t object = Object_Add();
    auto* event = new CEvent();
    event->SetSource("ra_seen();");
    Script_State.event.object = object;
    int32_t id = -1;
    // An earlier test in the same process may have left the name registered, so it is added only
    // when the lookup fails.
    if (!Code_Function_Find("ra_seen", &id)) Code_Function_Add("ra_seen", F_Seen, 0);
    ASSERT_TRUE(event->Compile());
    ASSERT_TRUE(Object_Find(object)->SetEvent(EVENT_OTHER, 60, event));
    Object_Lists_Build();
    auto* instance = new CGameInstance(0, 0, 100001, object, true);
    World_State.room.current->activeList.Append(instance);
    Instance_Add(instance);
    g_log.clear();

    const std::string url = server.Url("/pic.png");
    // The sprite index is returned at once, before any picture has arrived. The event later
    // carries the same number as id, which ties the answer to this sprite.
    const int32_t sprite = Sprite_Add(url.c_str(), 1, false, false, false, false, 0, 0);
    ASSERT_GE(sprite, 0);
    // Nothing is delivered before the worker has ended; the next stage then
    // reaps it and performs the event.
    Run_HandleAsync();
    EXPECT_TRUE(g_log.empty());
    test_support::WaitFor([] { return Test_FinishedHttpWorkers() > 0; });
    Run_HandleAsync();
    ASSERT_EQ(g_log.size(), 1u);
    // Table order: http_status (bucket 548), filename (1690), id (2223), status (2787).
    EXPECT_EQ(g_log[0], "60 map 0 http_status=200 filename=" + url + " id=" + std::to_string(sprite) + " status=0");
    // One frame, 3 pixels wide like the picture served, shows that the download was decoded into
    // the sprite returned earlier.
    EXPECT_EQ(Sprite_Get(sprite)->FrameCount(), 1);
    EXPECT_EQ(Sprite_Get(sprite)->m_width, 3);
    EXPECT_EQ(Http_FirstRequest(), nullptr) << "the request is reaped and deleted";
    EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/pic.png"}));
    delete World_State.room.current;
}

}  // namespace
