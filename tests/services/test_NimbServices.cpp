// The service queues: purchase events, queued script calls (copied, at most
// 16 arguments, a call may queue another), cloud results and the pause
// flag.
#include "services/Nimb_Services.h"
#include "support/TestServices.h"

#include "base/Console.h"
#include "base/Http.h"
#include "base/String.h"
#include "script/Value.h"
#include "services/Service_Events.h"
#include "services/Services_State.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The hook lambdas in these tests capture nothing, so what they record goes to namespace-scope or
// static objects. Console text and the lines a test's own hooks add share this one log, in the
// order they happened.
std::vector<std::string> g_log;
std::map<std::string, std::string> g_map;

class ServiceQueues : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_map.clear();
        // The hook goes in after the clear, so each test starts with an empty log and sees just
        // the console text of its own calls.
        Console_SetStdoutHook([](const char* text) { g_log.push_back(text); });
    }
};

CValue Real(double x) {
    CValue v = {};
    v.real = x;
    return v;
}

TEST_F(ServiceQueues, ScriptCallsRunInOrderWithCopiesOfTheirArguments) {
    // Start from a copy of the hooks in force and replace just the ones the test watches; the
    // others keep their present behaviour through the restart.
    ServicesHooks hooks = Services_State.hooks;
    hooks.runScript = [](int32_t script, int32_t argc, const CValue* args) {
        std::string line = std::to_string(script) + ":";
        // Arguments are joined without a separator: script 1 with the number 7 and the text "x"
        // gives "1:7x".
        for (int32_t i = 0; i < argc; ++i)
            line += args[i].Kind() == VALUE_STRING ? std::string(args[i].text) : std::to_string(static_cast<int>(args[i].real));
        g_log.push_back(line);
        // A call may queue the next one: it runs next frame.
        if (script == 1) {
            // Script 3 is queued while the queue is being run. It must be accepted now, yet stay
            // out of this run's log.
            EXPECT_TRUE(Nimb_QueueScriptCallback(3, 0, nullptr));
        }
        return true;
    };
    Test_RestartServices(hooks);
    CValue args[2] = {Real(7), {}};
    args[1].kind = VALUE_STRING;
    args[1].text = String_Duplicate("x");
    EXPECT_TRUE(Nimb_QueueScriptCallback(1, 2, args));
    // Freed before the queue runs, so the "x" in the log can come only from a copy taken when the
    // call was queued.
    CValue::Free(&args[1]);  // the queue holds its own copy
    EXPECT_TRUE(Nimb_QueueScriptCallback(2, 0, nullptr));
    // One array serves both sides of the limit: 17 arguments are refused, 16 are accepted and
    // print as sixteen zeros after "5:".
    CValue many[17] = {};
    EXPECT_FALSE(Nimb_QueueScriptCallback(4, 17, many)) << "a script takes at most 16 arguments";
    EXPECT_TRUE(Nimb_QueueScriptCallback(5, 16, many));
    EXPECT_FALSE(Nimb_QueueScriptCallback(-1, 0, nullptr));

    Nimb_RunScriptCallbacks();
    // The refused scripts 4 and -1 leave no trace, and script 3 is absent because it was queued
    // during this run.
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:7x", "2:", "5:0000000000000000"}));
    g_log.clear();
    Nimb_RunScriptCallbacks();
    EXPECT_EQ(g_log, std::vector<std::string>{"3:"});
}

TEST_F(ServiceQueues, CallsQueuedFromOtherThreadsAllArrive) {
    static int32_t ran;
    ran = 0;
    ServicesHooks hooks = Services_State.hooks;
    hooks.runScript = [](int32_t, int32_t, const CValue*) {
        ++ran;
        return true;
    };
    Test_RestartServices(hooks);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) Nimb_QueueScriptCallback(0, 0, nullptr);
        });
    // These runs overlap with the threads still queuing, so a run may find any number of calls.
    // The run after the joins collects the remainder, and 4 threads times 50 calls must give
    // exactly 200.
    for (int i = 0; i < 10; ++i) Nimb_RunScriptCallbacks();
    for (std::thread& t : threads) t.join();
    Nimb_RunScriptCallbacks();
    EXPECT_EQ(ran, 200);
}

TEST_F(ServiceQueues, PurchaseEventsArePerformedOnceWithoutAMap) {
    static std::vector<std::pair<int32_t, int32_t>> performed;
    static std::vector<double> queued;
    performed.clear();
    queued.clear();
    ServicesHooks hooks = Services_State.hooks;
    hooks.perform = [](int32_t number, int32_t map) { performed.push_back({number, map}); };
    hooks.makeQueue = [] { return 12; };
    hooks.enqueueReal = [](int32_t, double v) { queued.push_back(v); };
    hooks.clearQueue = [](int32_t) { queued.clear(); };
    Test_RestartServices(hooks);
    // With nothing queued the dispatch performs no event, and no queue has been made, hence the id
    // -1.
    Nimb_DispatchIAPEvents();
    EXPECT_TRUE(performed.empty());
    EXPECT_EQ(Nimb_IAPEventQueue(), -1);
    Nimb_QueueIAPEvent(3);
    Nimb_QueueIAPEvent(4);
    EXPECT_EQ(Nimb_IAPEventQueue(), 12);
    EXPECT_EQ(queued, (std::vector<double>{3, 4}));
    // The first dispatch performs event 66 once for both purchases, with -1 in place of a map, and
    // clears the queue. The second finds nothing left to announce.
    Nimb_DispatchIAPEvents();
    Nimb_DispatchIAPEvents();
    EXPECT_EQ(performed, (std::vector<std::pair<int32_t, int32_t>>{{66, -1}}));
    EXPECT_TRUE(queued.empty());
}

TEST_F(ServiceQueues, CloudResultsFillTheirMap) {
    ServicesHooks hooks = Services_State.hooks;
    hooks.makeMap = [] { return 1; };
    // The prefix records which setter filled a key: "r" for a number, "s" for text. "r0" therefore
    // differs from an empty or "0" text.
    hooks.setReal = [](int32_t, const char* k, double v) { g_map[k] = "r" + std::to_string(static_cast<int>(v)); };
    hooks.setString = [](int32_t, const char* k, const char* v) { g_map[k] = std::string("s") + v; };
    Test_RestartServices(hooks);
    HTTP_REQ_CONTEXT request(nullptr, 8, nullptr, nullptr, nullptr);
    // Three bytes hold two texts split by the zero: "a" and "b". With status 0 they become the
    // description and the result, and the error is the number 0.
    memcpy(request.data, "a\0b", 3);
    request.dataLength = 3;
    int32_t map = -1;
    EXPECT_EQ(Nimb_CloudEvent(&request, 0, &map), 67);
    EXPECT_EQ(map, 1);
    EXPECT_EQ(g_map["description"], "sa");
    EXPECT_EQ(g_map["resultString"], "sb");
    EXPECT_EQ(g_map["errorString"], "r0");
    EXPECT_EQ(g_map["status"], "r0");
    EXPECT_EQ(g_map["id"], "r" + std::to_string(request.id));
    g_map.clear();
    // With a negative status the first text is the error instead, and the result becomes the
    // number 0.
    Nimb_CloudEvent(&request, -2, &map);
    EXPECT_EQ(g_map["errorString"], "sa");
    EXPECT_EQ(g_map["resultString"], "r0");
    Http_Unlink(&request);  // the stack request leaves the list
}

TEST_F(ServiceQueues, APauseRequestLastsOneFrame) {
    Nimb_RaiseOSPauseEvent();
    // Two requests before one tick log twice but merge into a single paused frame: the first tick
    // sets the flag, the second clears it.
    Nimb_RaiseOSPauseEvent();
    EXPECT_FALSE(Nimb_OSPaused());
    Nimb_Tick();
    EXPECT_TRUE(Nimb_OSPaused());
    Nimb_Tick();
    EXPECT_FALSE(Nimb_OSPaused());
    EXPECT_EQ(g_log, (std::vector<std::string>{"OS has raised a pause event\n", "OS has raised a pause event\n",
                                               "Pause event has been registered for this frame\n",
                                               "Pause event has been unregistered\n"}));
}

}  // namespace
