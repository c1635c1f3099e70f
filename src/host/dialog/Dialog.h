// Dialogs of the host: message boxes, yes/no questions and the script error
// dialog. A provider does the showing and can be swapped (a desktop one, a
// recording one in tests); the headless provider is always there and never
// blocks. Texts are UTF-8.
// This layer uses no part of the program's tracked heap.
#pragma once

#include <cstdint>

// Answers of the script error dialog.
enum DialogErrorChoice : int32_t {
    DIALOG_ERROR_IGNORE = 0,
    DIALOG_ERROR_ABORT = 1,
};

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // Modal box with only an OK button, above every other window, no owner.
    virtual void ShowMessage(const char* caption, const char* text) = 0;
    // Yes/No question; true for Yes.
    virtual bool AskQuestion(const char* caption, const char* text) = 0;
    // Last words before the process ends, possibly with the heap exhausted or
    // from a worker thread: must not allocate from the tracked heap, take locks
    // the program holds, or wait for the user.
    virtual void ShowFatal(const char* caption, const char* text) = 0;
    // The script error dialog: the text read-only, Abort, Ignore (only when
    // allowed), Copy (the text to the clipboard) and Clear. Providers that
    // cannot show it answer as the headless one: not shown, Ignore where
    // Ignore is allowed, Abort otherwise.
    virtual DialogErrorChoice ShowCodeError(const char* caption, const char* text, bool allowIgnore) {
        (void)caption;
        (void)text;
        return allowIgnore ? DIALOG_ERROR_IGNORE : DIALOG_ERROR_ABORT;
    }
    // Chooses a file to open; filter is the desktop's filter text
    // ("Name|*.ext|..."). True with the path in out (NUL-terminated, within
    // capacity); false when cancelled or not possible, out then untouched.
    virtual bool OpenFile(const char* caption, const char* filter, char* out, int32_t capacity) {
        (void)caption;
        (void)filter;
        (void)out;
        (void)capacity;
        return false;
    }
    // Asks for a line of text, starting from initial; the same contract as
    // OpenFile for out.
    virtual bool AskText(const char* caption, const char* text, const char* initial, char* out, int32_t capacity) {
        (void)caption;
        (void)text;
        (void)initial;
        (void)out;
        (void)capacity;
        return false;
    }
};

// Writes "caption: text" (just "text" without a caption) as lines on standard
// error, CR line breaks as LF; questions answer No; inputs answer Cancel (the
// prompt is logged the same way); the error dialog is not shown (the report
// reaches the console anyway).
DialogProvider* Dialog_HeadlessProvider();
// Message boxes and questions through SDL, for when a display exists; what it
// cannot show falls back to the headless provider. Fatal messages reach
// standard error too, and a box only from the thread that first asked for
// this provider (SDL's boxes belong to the main thread).
DialogProvider* Dialog_SdlProvider();

// The buttons of the script error dialog, as a box reports the one chosen.
enum DialogErrorButton : int32_t {
    DIALOG_BUTTON_IGNORE = 0,
    DIALOG_BUTTON_ABORT = 1,
    DIALOG_BUTTON_COPY = 2,
    DIALOG_BUTTON_CLEAR = 3,
};
// A box that shows the error text with Abort, Ignore (when allowed), Copy
// and Clear and answers the button chosen, or -1 when it cannot be shown;
// and the clipboard that Copy fills.
struct DialogErrorBox {
    int32_t (*show)(void* context, const char* caption, const char* text, bool allowIgnore);
    void (*copy)(void* context, const char* text);
    void* context;
};
// The error dialog over such a box: Copy puts the text on the clipboard and
// Clear blanks it (a single space), each keeping the dialog open; Abort and
// Ignore close it. A box that cannot be shown answers as the headless
// provider does.
DialogErrorChoice Dialog_RunErrorBox(const DialogErrorBox& box, const char* caption, const char* text,
                                     bool allowIgnore);

// Installs a provider (owned by the caller); null goes back to headless.
void Dialog_SetProvider(DialogProvider* provider);
DialogProvider* Dialog_GetProvider();

void Dialog_ShowMessage(const char* caption, const char* text);
bool Dialog_AskQuestion(const char* caption, const char* text);
void Dialog_ShowFatal(const char* caption, const char* text);
DialogErrorChoice Dialog_ShowCodeError(const char* caption, const char* text, bool allowIgnore);
// Inputs: false (Cancel) leaves out untouched; headless they always cancel.
bool Dialog_OpenFile(const char* caption, const char* filter, char* out, int32_t capacity);
bool Dialog_AskText(const char* caption, const char* text, const char* initial, char* out, int32_t capacity);
