// Dialog requests through a scripted provider: one asynchronous dialog open
// at a time, oldest first; the maps their answers deliver; the modal forms;
// default texts cut between characters; a dialog that cannot be shown.
#include "base/Http.h"
#include "shell/Shell_State.h"
#include "base/MemoryManager.h"
#include "host/dialog/Dialog.h"
#include "shell/InputQuery.h"
#include "support/TestShell.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// Keeps modeless dialogs open until the test answers them.
class ScriptedDialogs final : public DialogProvider {
public:
    void ShowMessage(const char*, const char*) override {}
    bool AskQuestion(const char*, const char* text) override {
        asked.push_back(text);
        return yes;
    }
    void ShowFatal(const char*, const char*) override {}
    // A null answer plays Cancel: false comes back and out is left unwritten. Otherwise snprintf
    // cuts the text to capacity and ends it with a zero.
    bool AskText(const char*, const char* text, const char* initial, char* out, int32_t capacity) override {
        asked.push_back(text);
        initials.push_back(initial);
        if (!answer) return false;
        std::snprintf(out, static_cast<size_t>(capacity), "%s", answer);
        return true;
    }
    // A refused request returns before anything is recorded, so open, texts and initials hold only
    // dialogs that were shown. Text and initial must not be null, as they are copied into strings.
    bool OpenAsync(const DialogAsyncRequest& request) override {
        if (refuse) return false;
        open.push_back(request);
        texts.push_back(request.text);
        initials.push_back(request.initial);
        return true;
    }
    // Answers the dialog at the front. The request is copied and popped before done runs, so a
    // dialog opened from inside the callback joins a queue that no longer holds this one.
    void Answer(int32_t status, const char* text, const char* password = "") {
        ASSERT_FALSE(open.empty());
        const DialogAsyncRequest r = open.front();
        open.pop_front();
        DialogAsyncAnswer a;
        a.status = status;
        a.text = text;
        a.password = password;
        r.done(r.context, a);
    }
    std::deque<DialogAsyncRequest> open;
    // Copies, so they outlast the requests they came from. AskText and OpenAsync both add to
    // initials, so its back is the latest default text of either form.
    std::vector<std::string> texts, initials, asked;
    bool refuse = false;
    bool yes = false;
    const char* answer = nullptr;
};

using Map = std::map<std::string, std::string>;
std::vector<Map> g_maps;

// Stands in for the shell's map maker: the returned number is the map's index in g_maps, 0 for the
// first. Texts are put in quotes and numbers are not, so the text '1' and the number 1 compare as
// different.
int32_t RecordMap(int32_t count, const InputQueryMapEntry* entries) {
    Map m;
    for (int32_t i = 0; i < count; ++i) {
        char real[64];
        // %g prints 12.5 as 12.5 and 1 as 1, matching std::to_string for whole numbers of up to
        // six digits. From 1000000 on it would give 1e+06, and an id would no longer compare
        // equal.
        std::snprintf(real, sizeof real, "%g", entries[i].real);
        m[entries[i].key] = entries[i].text ? std::string("'") + entries[i].text + "'" : real;
    }
    g_maps.push_back(m);
    return static_cast<int32_t>(g_maps.size()) - 1;
}

class Dialogs : public ::testing::Test {
protected:
    // g_maps is global and outlives each test, so it is emptied here for the numbering to begin at
    // 0 again.
    void SetUp() override {
        Dialog_SetProvider(&dialogs);
        ShellHooks hooks = Test_ShellHooks();
        hooks.dialogs.makeMap = RecordMap;
        Test_RestartShell(hooks);
        g_maps.clear();
    }
    // Requests are deleted while the scripted provider is still set. It is then unset because it
    // is a member of this fixture and dies with it.
    void TearDown() override {
        while (Http_FirstRequest()) Http_DeleteRequest(Http_FirstRequest());
        Dialog_SetProvider(nullptr);
    }
    // The asynchronous stage: every answered request, oldest first, gives
    // its event and is deleted. Returns the events' numbers.
    static std::vector<int32_t> Deliver() {
        std::vector<int32_t> events;
        for (;;) {
            HTTP_REQ_CONTEXT* oldest = nullptr;
            // The walk does not stop at the first match: the list runs newest first, so the last
            // finished request found is the oldest. Each pass starts again from the head, since
            // processing and deleting change the list.
            for (HTTP_REQ_CONTEXT* r = Http_FirstRequest(); r; r = r->next)
                if (r->state.load() == HTTP_STATE_DONE) oldest = r;
            if (!oldest) return events;
            int32_t map = -1;
            // The request writes its map's number through the pointer, which must be the one
            // RecordMap gave out last.
            events.push_back(oldest->process(oldest, oldest->user, &map));
            EXPECT_EQ(map, static_cast<int32_t>(g_maps.size()) - 1);
            Http_DeleteRequest(oldest);
        }
    }
    ScriptedDialogs dialogs;
};

TEST_F(Dialogs, AsynchronousDialogsOpenOneAtATimeOldestFirst) {
    const int32_t a = InputQuery_ShowMessageAsync("c", "first");
    const int32_t b = InputQuery_ShowMessageAsync("c", "second");
    const int32_t c = InputQuery_ShowMessageAsync("c", "third");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    ASSERT_EQ(dialogs.open.size(), 1u);
    EXPECT_EQ(dialogs.texts, (std::vector<std::string>{"first"}));
    dialogs.Answer(1, "OK");
    EXPECT_TRUE(dialogs.open.empty()) << "the next opens once the answer was delivered";
    // Just one event: the second dialog opens during this delivery but has no answer yet, so its
    // request is not done.
    EXPECT_EQ(Deliver(), std::vector<int32_t>{kDialogEvent});
    EXPECT_EQ(dialogs.texts.back(), "second");
    dialogs.Answer(1, "OK");
    Deliver();
    dialogs.Answer(1, "OK");
    Deliver();
    ASSERT_EQ(g_maps.size(), 3u);
    // The ids must be consecutive, not merely rising: with a = 5 the maps carry 5, 6 and 7. A
    // message's map has no result entry.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(g_maps[size_t(i)], (Map{{"id", std::to_string(a + i)}, {"status", "1"}})) << i;
    EXPECT_EQ(Shell_State.dialogs.queue, nullptr);
}

TEST_F(Dialogs, AnswersFillTheEventMapOfTheirKind) {
    // The value is the number the text begins with: "12.5x" gives 12.5 and an empty text 0. Cancel
    // still fills every key of its kind, with empty texts. The id is known only once the request
    // is open, so it is added in the loop.
    const struct {
        int32_t (*open)();
        int32_t status;
        const char* text;
        const char* password;
        Map expected;
    } cases[] = {
        {[] { return InputQuery_GetStringAsync("c", "p", "d"); }, 0, "", "",
         {{"result", "''"}, {"value", "0"}, {"status", "0"}}},
        {[] { return InputQuery_GetStringAsync("c", "p", "d"); }, 1, "12.5x", "",
         {{"result", "'12.5x'"}, {"value", "12.5"}, {"status", "1"}}},
        {[] { return InputQuery_ShowQuestionAsync("c", "q"); }, 0, "", "",
         {{"result", "''"}, {"value", "0"}, {"status", "0"}}},
        {[] { return InputQuery_ShowQuestionAsync("c", "q"); }, 1, "1", "",
         {{"result", "'1'"}, {"value", "1"}, {"status", "1"}}},
        {[] { return InputQuery_GetLoginAsync("u", "p"); }, 1, "a", "b",
         {{"username", "'a'"}, {"password", "'b'"}, {"status", "1"}}},
        {[] { return InputQuery_GetLoginAsync("u", "p"); }, 0, "", "",
         {{"username", "''"}, {"password", "''"}, {"status", "0"}}},
    };
    for (const auto& c : cases) {
        g_maps.clear();
        const int32_t id = c.open();
        dialogs.Answer(c.status, c.text, c.password);
        Deliver();
        ASSERT_EQ(g_maps.size(), 1u);
        Map expected = c.expected;
        expected["id"] = std::to_string(id);
        EXPECT_EQ(g_maps[0], expected);
    }
}

TEST_F(Dialogs, ADialogThatCannotBeShownAnswersCancelAndTheNextStillComes) {
    dialogs.refuse = true;
    InputQuery_GetStringAsync("c", "p", "d");
    dialogs.refuse = false;
    InputQuery_ShowMessageAsync("c", "later");
    // No Answer was called, so this single event comes from the refused request alone.
    EXPECT_EQ(Deliver(), std::vector<int32_t>{kDialogEvent});
    ASSERT_EQ(g_maps.size(), 1u);
    EXPECT_EQ(g_maps[0]["status"], "0");
    ASSERT_EQ(dialogs.open.size(), 1u);
    EXPECT_STREQ(dialogs.open.front().text, "later");
}

TEST_F(Dialogs, AnAnswerForARequestThatIsGoneIsDropped) {
    const int32_t id = InputQuery_GetStringAsync("c", "p", "d");
    Http_DeleteRequest(Http_FirstRequest());
    EXPECT_EQ(Shell_State.dialogs.queue, nullptr);
    // The id now names no request, so the late answer must neither fail nor bring a request back.
    InputQuery_SetResult(id, 1, "late");
    EXPECT_EQ(Http_FirstRequest(), nullptr);
}

TEST_F(Dialogs, DefaultTextsAreCutBetweenCharacters) {
    std::string ascii(10000, 'x');
    InputQuery_GetStringAsync("c", "p", ascii.c_str());
    EXPECT_EQ(dialogs.initials.back().size(), size_t(kDialogDefaultBytes));
    // A two-byte character straddling the limit is left out whole.
    std::string wide(kDialogDefaultBytes - 1, 'y');
    // These two bytes are one UTF-8 character and make the text one byte longer than the limit,
    // which falls between them. A plain byte cut would leave a lone \xC3 at the end.
    wide += "\xC3\xA9";
    char* answer = nullptr;
    dialogs.answer = nullptr;
    // The first half went through the asynchronous form and this goes through the modal one, so
    // both are held to the same limit.
    EXPECT_FALSE(InputQuery_GetString("c", "p", wide.c_str(), &answer));
    EXPECT_EQ(dialogs.initials.back(), std::string(kDialogDefaultBytes - 1, 'y'));
    EXPECT_EQ(answer, nullptr) << "Cancel leaves the answer alone";
}

TEST_F(Dialogs, ModalFormsAnswerAtOnceAndNeverTouchTheOpenRequest) {
    InputQuery_GetStringAsync("c", "p", "d");
    dialogs.answer = "typed";
    // Starting from null makes the first call allocate the block. It then belongs to the caller,
    // who frees it with MEM_FREE.
    char* answer = nullptr;
    ASSERT_TRUE(InputQuery_GetString("c", "p", "d", &answer));
    EXPECT_STREQ(answer, "typed");
    // Shorter than "typed", so its 3 bytes with the closing zero fit the block already there and
    // the pointer must not change.
    dialogs.answer = "ab";
    char* kept = answer;
    ASSERT_TRUE(InputQuery_GetString("c", "p", "d", &answer));
    EXPECT_EQ(answer, kept) << "a block big enough is reused";
    EXPECT_STREQ(answer, "ab");
    MEM_FREE(answer);
    dialogs.yes = true;
    EXPECT_TRUE(InputQuery_ShowQuestion("c", "sure?"));
    EXPECT_EQ(Deliver(), std::vector<int32_t>{}) << "the open asynchronous dialog is still unanswered";
    EXPECT_EQ(dialogs.open.size(), 1u);
}

TEST(HeadlessDialogs, AsynchronousDialogsAnswerAtOnceWithoutBlocking) {
    // This test has no fixture, so it unsets the provider itself to reach the built-in behaviour.
    Dialog_SetProvider(nullptr);
    struct Seen {
        // Neither Cancel (0) nor OK (1), so a 0 seen later proves that done was called.
        int32_t status = -1;
        std::string text;
    } seen;
    DialogAsyncRequest r;
    r.kind = DIALOG_ASYNC_LOGIN;
    r.text = "user";
    r.initial = "secret";
    r.context = &seen;
    r.done = [](void* context, const DialogAsyncAnswer& a) {
        auto* s = static_cast<Seen*>(context);
        s->status = a.status;
        s->text = a.text;
    };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Dialog_OpenAsync(r));
    const std::string logged = testing::internal::GetCapturedStderr();
    // Read straight after the call: the answer has to arrive before Dialog_OpenAsync returns. A
    // login with nobody to fill it in counts as cancelled.
    EXPECT_EQ(seen.status, 0);
    EXPECT_EQ(logged.find("secret"), std::string::npos) << "passwords are never logged";
    r.kind = DIALOG_ASYNC_MESSAGE;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Dialog_OpenAsync(r));
    // Ends the capture; the text itself is not checked for a message.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen.status, 1);
    EXPECT_EQ(seen.text, "OK");
}

}  // namespace
