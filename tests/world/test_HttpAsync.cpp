// http_get and http_post_string against a loopback server: the request's id,
// the refused schemes, and the HTTP event's map as an instance sees it in
// async_load (received text cut at a zero byte, the server's status, "status"
// -1 for a reply without body); a transfer that fails brings no event.
#include "base/Http.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "data/DS_Index.h"
#include "bindings/data/Function_Http.h"
#include "script/Event_Names.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Async.h"
#include "world/Run_Globals.h"

#include "support/HttpWorkers.h"
#include "support/LoopbackHttp.h"
#include "world/RunFixture.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_seen;

// One line per event: its number, then async_load's pairs in table order.
void F_HttpSeen(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    std::string line = std::to_string(Script_State.event.number);
    if (CDS_Map* map = DS_Maps().Get(World_State.async.load)) {
        for (const DSMapNode* n = map->FindFirst(); n; n = map->After(n)) {
            line += std::string(" ") + n->key.text + "=";
            line += n->value.kind == VALUE_STRING ? "'" + std::string(n->value.text ? n->value.text : "") + "'"
                                                  : std::to_string(int(n->value.real));
        }
    }
    g_seen.push_back(line);
}

class HttpAsync : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        int32_t id;
        if (!Code_Function_Find("http_get", &id)) Function_Http_Init();
        Add("http_seen", F_HttpSeen);
        g_seen.clear();
        World_State.room.current = new CGameRoom();
        const int32_t object = Object_Add();
        GiveEvent(object, EVENT_OTHER, 62, "http_seen();");
        Object_Lists_Build();
        auto* instance = new CGameInstance(0, 0, 100001, object, true);
        World_State.room.current->activeList.Append(instance);
        Instance_Add(instance);
    }
    void TearDown() override {
        delete World_State.room.current;
        RunFixture::TearDown();
    }
    // Runs the built-in as a script would, returning its result.
    static double Builtin(const char* name, std::vector<CValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id));
        CValue result{};
        Code_Function_Get(id)->handler(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        for (CValue& a : args) CValue::Free(&a);
        return result.real;
    }
    static CValue Str(const std::string& text) {
        CValue v{};
        v.kind = VALUE_STRING;
        v.text = String_Duplicate(text.c_str());
        return v;
    }
    // Asynchronous stages until every worker has ended and been reaped.
    static void Deliver(int32_t workers) {
        test_support::WaitFor([&] { return Test_FinishedHttpWorkers() >= workers; });
        Run_HandleAsync();
    }
};

TEST_F(HttpAsync, AGetDeliversTheReplyAsTheHttpEventsMap) {
    LoopbackHttp server("200 OK", std::string("hello\0tail", 10));
    ASSERT_TRUE(server.Start());
    const std::string url = server.Url("/greeting?x=1");
    const int32_t expected = Http_NextRequestId();
    EXPECT_EQ(Builtin("http_get", {Str(url)}), expected);
    Deliver(1);
    // Table order: http_status (548), id (2223), url (2641), status (2787), result (3820).
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "62 http_status=200 id=" + std::to_string(expected) + " url='" + url +
                             "' status=0 result='hello'");
    EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/greeting?x=1"}));
    EXPECT_EQ(Http_FirstRequest(), nullptr);
    EXPECT_EQ(DS_Maps().Get(0), nullptr) << "the event's map is gone after the event";
}

// The body the worker received is the text the game finds: delivery on the
// main thread makes no block of the body's size.
TEST_F(HttpAsync, ALargeBodyReachesTheGameWithoutACopy) {
    const std::string body(300000, 'b');
    LoopbackHttp server("200 OK", body);
    ASSERT_TRUE(server.Start());
    const int32_t id = int32_t(Builtin("http_get", {Str(server.Url("/big"))}));
    ASSERT_TRUE(test_support::WaitFor([] { return Test_FinishedHttpWorkers() == 1; }));
    MemoryManager_Totals.largestBlock.store(0);
    Run_HandleAsync();
    EXPECT_LT(MemoryManager_Totals.largestBlock.load(), 100000u);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "62 http_status=200 id=" + std::to_string(id) + " url='" + server.Url("/big") +
                             "' status=0 result='" + body + "'");
}

TEST_F(HttpAsync, APostSendsAFormBodyAndReportsTheServersStatus) {
    LoopbackHttp server("404 Not Found", "nope");
    ASSERT_TRUE(server.Start());
    const int32_t id = int32_t(Builtin("http_post_string", {Str(server.Url("/score")), Str("name=a&score=10")}));
    Deliver(1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "62 http_status=404 id=" + std::to_string(id) + " url='" + server.Url("/score") +
                             "' status=0 result='nope'");
    EXPECT_EQ(server.Bodies(), (std::vector<std::string>{"name=a&score=10"}));
    EXPECT_EQ(server.ContentTypes(), (std::vector<std::string>{"application/x-www-form-urlencoded"}));
}

TEST_F(HttpAsync, AReplyWithoutBodyHasStatusMinusOne) {
    LoopbackHttp server("200 OK", "");
    ASSERT_TRUE(server.Start());
    const int32_t id = int32_t(Builtin("http_get", {Str(server.Url("/empty"))}));
    Deliver(1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "62 http_status=200 id=" + std::to_string(id) + " url='" + server.Url("/empty") +
                             "' status=-1 result=''");
}

TEST_F(HttpAsync, OtherSchemesAreRefusedAndAFailedTransferBringsNoEvent) {
    const int32_t next = Http_NextRequestId();
    for (const char* url : {"HTTP://127.0.0.1/", "Https://127.0.0.1/", "ftp://127.0.0.1/", "127.0.0.1", ""})
        EXPECT_EQ(Builtin("http_get", {Str(url)}), -1) << url;
    EXPECT_EQ(Builtin("http_post_string", {Str("file:///etc/passwd"), Str("x")}), -1);
    CValue number{};
    number.real = 5;
    EXPECT_EQ(Builtin("http_get", {number}), -1);
    EXPECT_EQ(Http_NextRequestId(), next) << "no request was made";
    EXPECT_EQ(Http_FirstRequest(), nullptr);

    // A port nobody listens on any more: the request goes without an event.
    std::string closed;
    {
        LoopbackHttp server("200 OK", "x");
        ASSERT_TRUE(server.Start());
        closed = server.Url("/");
    }
    EXPECT_EQ(Builtin("http_get", {Str(closed)}), next);
    Deliver(1);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(Http_FirstRequest(), nullptr);
}

}  // namespace
