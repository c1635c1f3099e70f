// Dialog requests, their queue, and what their answers put in the
// asynchronous event's map.
#include "shell/InputQuery.h"

#include "base/MemoryManager.h"
#include "base/MessageBox.h"
#include "base/String.h"
#include "host/dialog/Dialog.h"
#include "shell/Shell_State.h"

#include <cstdlib>
#include <cstring>

namespace {

// Room for a default text of the full kDialogDefaultBytes, 8193, and its terminator.
constexpr int32_t kAnswerBytes = 8194;

InputQueryState& State() { return Shell_State.dialogs; }

char* Dup(const char* text) { return text ? String_Duplicate(text) : nullptr; }
const char* OrEmpty(const char* text) { return text ? text : ""; }

// Searches the whole request list, not just the dialog queue. The cast gives null when the id
// belongs to another kind of request, so only dialogs can be answered through here.
DIALOG_REQ_CONTEXT* FindRequest(int32_t id) {
    for (HTTP_REQ_CONTEXT* r = Http_FirstRequest(); r; r = r->next)
        if (r->id == id) return dynamic_cast<DIALOG_REQ_CONTEXT*>(r);
    return nullptr;
}

// The answer becomes the request's data block (general heap, as the
// request list frees it): bytes bytes, length the same.
void Answer(DIALOG_REQ_CONTEXT* request, int32_t status, const char* bytes, int32_t size) {
    // The old block goes first, so bytes must not point into it.
    free(request->data);
    request->data = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    // Without memory the answer is empty but the request still completes, so the dialogs queued
    // behind it are not held up.
    if (!request->data) size = 0;
    if (request->data) {
        std::memcpy(request->data, bytes, static_cast<size_t>(size));
        request->data[size] = 0;
    }
    request->dataSize = request->dataLength = size;
    request->httpStatus = status;
    // Stored last, so whoever sees the done state finds the data, its length and the status
    // already in place.
    request->state.store(HTTP_STATE_DONE);
}

int32_t MakeMap(int32_t count, const InputQueryMapEntry* entries) {
    return Shell_State.hooks.dialogs.makeMap(count, entries);
}

// Turns a finished request into the event's map, then lets the next dialog open. The entries point
// into the request's own data, so the map has to be built while the request still exists.
int32_t Deliver(DIALOG_REQ_CONTEXT* r, int32_t* asyncMap) {
    const double id = r->id;
    const char* answer = r->data ? r->data : "";
    const int32_t status = r->httpStatus;
    int32_t map = -1;
    switch (r->kind) {
    case INPUT_QUERY_INPUT: {
        // The value is the number the answer starts with: "12.5" gives 12.5, "12abc" gives 12 and
        // "abc" gives 0.
        const InputQueryMapEntry e[] = {
            {"id", id, nullptr}, {"result", 0, answer}, {"value", std::atof(answer), nullptr}, {"status", double(status), nullptr}};
        map = MakeMap(4, e);
        break;
    }
    case INPUT_QUERY_QUESTION: {
        // Only status 1 means yes; any other status gives an empty result and the value 0.
        const bool yes = status == 1;
        const InputQueryMapEntry e[] = {
            {"id", id, nullptr}, {"result", 0, yes ? "1" : ""}, {"value", yes ? 1.0 : 0.0, nullptr}, {"status", double(status), nullptr}};
        map = MakeMap(4, e);
        break;
    }
    case INPUT_QUERY_LOGIN: {
        // "user NUL password"
        const char* user = answer;
        const size_t userLength = std::strlen(user);
        // For "ann" and "xy" the length is 6 and the user name takes 3, so the password starts at
        // offset 4. With no data both lengths are 0 and the password is empty, rather than read
        // from past the end.
        const char* password = static_cast<int32_t>(userLength) < r->dataLength ? user + userLength + 1 : "";
        const InputQueryMapEntry e[] = {
            {"id", id, nullptr}, {"username", 0, user}, {"password", 0, password}, {"status", double(status), nullptr}};
        map = MakeMap(4, e);
        break;
    }
    case INPUT_QUERY_MESSAGE: {
        // A message has no choice to report, so its status is 1 whatever the request holds.
        const InputQueryMapEntry e[] = {{"id", id, nullptr}, {"status", 1, nullptr}};
        map = MakeMap(2, e);
        break;
    }
    }
    if (asyncMap) *asyncMap = map;
    InputQuery_Finish(r);
    return kDialogEvent;
}

int32_t Process(HTTP_REQ_CONTEXT* request, void*, int32_t* asyncMap) {
    auto* r = dynamic_cast<DIALOG_REQ_CONTEXT*>(request);
    return r ? Deliver(r, asyncMap) : 0;
}

// The provider calls back here with the open dialog's answer.
void Done(void* context, const DialogAsyncAnswer& answer) {
    // The context carries the id and not a pointer, since the request may be deleted while its
    // dialog is open. The lookup then finds nothing and the answer is dropped.
    const int32_t id = static_cast<int32_t>(reinterpret_cast<intptr_t>(context));
    DIALOG_REQ_CONTEXT* r = FindRequest(id);
    if (r && r->kind == INPUT_QUERY_LOGIN) InputQuery_SetLoginResult(id, answer.status, answer.text, answer.password);
    else InputQuery_SetResult(id, answer.status, answer.text);
}

// New requests are put at the head, so the last link is the oldest.
DIALOG_REQ_CONTEXT* Oldest() {
    DIALOG_REQ_CONTEXT* r = State().queue;
    while (r && r->nextDialog) r = r->nextDialog;
    return r;
}

// The request stays queued while its dialog is open and until its answer is delivered. That keeps
// Create from opening a second dialog over it.
void ShowNext() {
    DIALOG_REQ_CONTEXT* r = Oldest();
    if (!r) return;
    DialogAsyncRequest request;
    // The cast relies on both enums giving the same numbers to the same kinds.
    request.kind = static_cast<DialogAsyncKind>(r->kind);
    request.caption = OrEmpty(r->caption);
    request.text = OrEmpty(r->text);
    request.initial = OrEmpty(r->defaultText);
    request.done = Done;
    request.context = reinterpret_cast<void*>(static_cast<intptr_t>(r->id));
    // A dialog that cannot be shown would hold up every later one.
    if (!Dialog_OpenAsync(request)) {
        // This only marks the request as done with status 0. It leaves the queue on delivery, when
        // InputQuery_Finish opens the next one.
        if (r->kind == INPUT_QUERY_LOGIN) InputQuery_SetLoginResult(r->id, 0, "", "");
        else InputQuery_SetResult(r->id, 0, "");
    }
}

int32_t Create(InputQueryKind kind, const char* caption, const char* text, const char* defaultText) {
    MessageBox_ExitFullscreen();
    auto* r = new DIALOG_REQ_CONTEXT(kind, caption, text, defaultText);
    // Read before the request is linked in. If others were queued, this one waits for
    // InputQuery_Finish to reach it.
    const bool wasEmpty = State().queue == nullptr;
    r->nextDialog = State().queue;
    State().queue = r;
    const int32_t id = r->id;
    if (wasEmpty) ShowNext();
    return id;
}

}  // namespace

// Registers Process as the handler that delivers the answer. The strings are copied, so the
// caller's may go away at once; a null stays null and is shown as empty text.
DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(InputQueryKind k, const char* c, const char* t, const char* d)
    : HTTP_REQ_CONTEXT(nullptr, 0, Process, nullptr, nullptr), caption(Dup(c)), text(Dup(t)),
      defaultText(d ? InputQuery_CutText(d, kDialogDefaultBytes) : nullptr), kind(k) {}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT() {
    // A request deleted while queued leaves the queue with it.
    for (DIALOG_REQ_CONTEXT** p = &State().queue; *p; p = &(*p)->nextDialog)
        if (*p == this) {
            *p = nextDialog;
            break;
        }
    // These three copies belong to the dialog; the answer data is left to the request list.
    MEM_FREE(caption);
    MEM_FREE(text);
    MEM_FREE(defaultText);
}

// With "aé" (bytes 61 C3 A9) and a limit of 2, the byte at the cut is A9, a continuation byte, so
// the cut moves back to 1 and leaves "a".
char* InputQuery_CutText(const char* text, int32_t maxBytes) {
    if (!text) text = "";
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(maxBytes)) {
        n = static_cast<size_t>(maxBytes);
        // Back off continuation bytes so the cut falls between characters.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    return String_DuplicateN(text, static_cast<uint32_t>(n));
}

// On entry *answer must be null or a tracked-heap block, because it may be measured, overwritten
// or freed here.
bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultText, char** answer) {
    MessageBox_ExitFullscreen();
    char* initial = InputQuery_CutText(defaultText, kDialogDefaultBytes);
    char buffer[kAnswerBytes];  // holds nothing past the call
    buffer[0] = 0;
    const bool ok = Dialog_AskText(OrEmpty(caption), OrEmpty(prompt), initial, buffer, kAnswerBytes);
    MEM_FREE(initial);
    if (!ok) return false;
    // Counts the terminator, so an old block is reused only when the whole string fits.
    const size_t n = std::strlen(buffer) + 1;
    if (*answer && MemoryManager::GetSize(*answer) >= n) {
        std::memcpy(*answer, buffer, n);
    } else {
        MEM_FREE(*answer);
        *answer = String_Duplicate(buffer);
    }
    return true;
}

bool InputQuery_ShowQuestion(const char* caption, const char* text) {
    MessageBox_ExitFullscreen();
    return Dialog_AskQuestion(OrEmpty(caption), OrEmpty(text));
}

int32_t InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultText) {
    return Create(INPUT_QUERY_INPUT, caption, prompt, defaultText ? defaultText : "");
}
int32_t InputQuery_ShowQuestionAsync(const char* caption, const char* text) {
    return Create(INPUT_QUERY_QUESTION, caption, text, nullptr);
}
int32_t InputQuery_ShowMessageAsync(const char* caption, const char* text) {
    return Create(INPUT_QUERY_MESSAGE, caption, text, nullptr);
}
// The login borrows the general fields: the user name travels as the text and the password as the
// default text, which also puts the password under the default text's length limit.
int32_t InputQuery_GetLoginAsync(const char* user, const char* password) {
    return Create(INPUT_QUERY_LOGIN, nullptr, user, password ? password : "");
}

void InputQuery_SetResult(int32_t id, int32_t status, const char* text) {
    DIALOG_REQ_CONTEXT* r = FindRequest(id);
    if (!r) return;
    if (!text) text = "";
    Answer(r, status, text, static_cast<int32_t>(std::strlen(text)));
}

// Packs both strings into one block, each ending in NUL, which is the layout Deliver takes apart.
void InputQuery_SetLoginResult(int32_t id, int32_t status, const char* user, const char* password) {
    DIALOG_REQ_CONTEXT* r = FindRequest(id);
    if (!r) return;
    user = OrEmpty(user);
    password = OrEmpty(password);
    const size_t u = std::strlen(user), p = std::strlen(password);
    // The copies below write no NUL, so both terminators rely on the block starting out zeroed.
    // "ann" and "xy" need 3 + 2 + 2 = 7 bytes.
    char* both = static_cast<char*>(MEM_ALLOC(u + p + 2, true));
    std::memcpy(both, user, u);
    std::memcpy(both + u + 1, password, p);
    // The length includes the NUL between the two but not the last one, which Answer adds itself.
    Answer(r, status, both, static_cast<int32_t>(u + 1 + p));
    // The password leaves no copy behind in freed memory.
    std::memset(both, 0, u + p + 2);
    MEM_FREE(both);
}

// Walking the links rather than the requests lets the head and a middle entry be removed the same
// way. The request is only unlinked, not deleted.
void InputQuery_Finish(DIALOG_REQ_CONTEXT* request) {
    for (DIALOG_REQ_CONTEXT** p = &State().queue; *p; p = &(*p)->nextDialog)
        if (*p == request) {
            *p = request->nextDialog;
            request->nextDialog = nullptr;
            break;
        }
    ShowNext();
}


