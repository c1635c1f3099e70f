// The player-facing dialogs: text input, yes/no question, message and
// login, each modal (the game waits) or asynchronous (the game goes on and
// the answer arrives later as the Dialog asynchronous event, 63, through the
// request list). Asynchronous dialogs are queued and shown one at a time,
// oldest first; the next opens once the answer before it was delivered. A
// dialog that cannot be shown answers Cancel, so later ones still come.
// Passwords are never logged.
#pragma once

#include "base/Hook.h"
#include "base/Http.h"

#include <cstdint>

constexpr int32_t kDialogEvent = 63;
// The edit holds at most this many bytes of a default text.
constexpr int32_t kDialogDefaultBytes = 8193;

enum InputQueryKind : int32_t {
    INPUT_QUERY_INPUT = 0,
    INPUT_QUERY_QUESTION = 1,
    INPUT_QUERY_MESSAGE = 2,
    INPUT_QUERY_LOGIN = 3,
};

struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    DIALOG_REQ_CONTEXT(InputQueryKind kind, const char* caption, const char* text, const char* defaultText);
    ~DIALOG_REQ_CONTEXT() override;

    DIALOG_REQ_CONTEXT* nextDialog = nullptr;  // the dialog queue, newest first
    char* caption = nullptr;
    char* text = nullptr;
    char* defaultText = nullptr;
    InputQueryKind kind;
};

// ---- modal ----------------------------------------------------------------------------
// True on OK, with the answer in *answer (a tracked-heap block, reused when
// big enough); on Cancel *answer is untouched.
bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultText, char** answer);
bool InputQuery_ShowQuestion(const char* caption, const char* text);

// ---- asynchronous: each returns the request id --------------------------------------
int32_t InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultText);
int32_t InputQuery_ShowQuestionAsync(const char* caption, const char* text);
int32_t InputQuery_ShowMessageAsync(const char* caption, const char* text);
int32_t InputQuery_GetLoginAsync(const char* user, const char* password);

// Answers the request with that id (dropped when it is gone): status, and
// the answer text (copied). Login answers carry user name and password.
void InputQuery_SetResult(int32_t id, int32_t status, const char* text);
void InputQuery_SetLoginResult(int32_t id, int32_t status, const char* user, const char* password);
// Takes the request out of the dialog queue and opens the next oldest.
void InputQuery_Finish(DIALOG_REQ_CONTEXT* request);

// One entry of the event's map: key, and a text value or (when text is
// null) the real.
struct InputQueryMapEntry {
    const char* key;
    double real;
    const char* text;
};
// What the dialogs need of the layers above.
struct InputQueryHooks {
    // Builds the asynchronous event's map from the entries and answers its
    // index (-1: no map); the data structures' ds_map.
    Hook<int32_t(int32_t count, const InputQueryMapEntry* entries)> makeMap;
    bool operator==(const InputQueryHooks&) const = default;
};

// The queue of asynchronous dialogs, in the shell's record
// (Shell_State.dialogs): the requests are the request list's.
struct InputQueryState {
    DIALOG_REQ_CONTEXT* queue = nullptr;  // newest first
    bool operator==(const InputQueryState&) const = default;
};

// The text cut to at most maxBytes bytes without splitting a UTF-8
// character; a new tracked-heap block.
char* InputQuery_CutText(const char* text, int32_t maxBytes);
