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
    // Asks for a user name and a password (each answer within capacity).
    // The password is never written anywhere.
    virtual bool AskLogin(const char* user, const char* password, char* outUser, char* outPassword,
                          int32_t capacity) {
        (void)user;
        (void)password;
        (void)outUser;
        (void)outPassword;
        (void)capacity;
        return false;
    }
    // The file chooser with its start name and folder; a save chooser adds
    // the filter's extension to a name typed without one and asks before
    // replacing a file. By default an open chooser is OpenFile and a save
    // chooser cancels.
    virtual bool ChooseFile(const struct DialogFileRequest& request, char* out, int32_t capacity);
    // A modeless dialog: opens and returns at once; done is called exactly
    // once with the answer, from a later Pump or, for a provider that
    // answers at once, before OpenAsync returns. False when the dialog
    // cannot be shown (done is then never called). By default the modal
    // form runs and answers at once.
    virtual bool OpenAsync(const struct DialogAsyncRequest& request);
    // Serves open modeless dialogs; the window's pump calls it.
    virtual void Pump() {}
};

struct DialogFileRequest {
    const char* title = "";
    const char* filter = "";       // "Name|*.ext|Name|*.a;*.b"
    const char* defaultName = "";
    const char* folder = "";
    bool save = false;
};

enum DialogAsyncKind : int32_t {
    DIALOG_ASYNC_INPUT = 0,
    DIALOG_ASYNC_QUESTION = 1,
    DIALOG_ASYNC_MESSAGE = 2,
    DIALOG_ASYNC_LOGIN = 3,
};

// status: 1 OK / Yes, 0 Cancel / No; text: the answer (input: the text,
// question: "1" or empty, message: "OK", login: the user name); password:
// login only. Both texts live only for the call.
struct DialogAsyncAnswer {
    int32_t status = 0;
    const char* text = "";
    const char* password = "";
};
using DialogAsyncDone = void (*)(void* context, const DialogAsyncAnswer& answer);

struct DialogAsyncRequest {
    DialogAsyncKind kind = DIALOG_ASYNC_MESSAGE;
    const char* caption = "";
    const char* text = "";     // prompt, question or message; login: the user name
    const char* initial = "";  // input: the default text; login: the password
    DialogAsyncDone done = nullptr;
    void* context = nullptr;
};

// Writes "caption: text" (just "text" without a caption) as lines on standard
// error, CR line breaks as LF; questions answer No; inputs answer Cancel (the
// prompt is logged the same way); the error dialog is not shown (the report
// reaches the console anyway).
DialogProvider* Dialog_HeadlessProvider();
// Message boxes and questions through SDL, for when a display exists; what it
// cannot show falls back to the headless provider, after a line on standard
// error that says the box could not be shown and what answer was taken. SDL
// has no text entry, login box or file chooser: each says so the same way
// and answers Cancel.
// Fatal messages reach standard error too, and a box only from the thread
// that first asked for this provider (SDL's boxes belong to the main thread).
DialogProvider* Dialog_SdlProvider();
// That line: "PROGRAM: the WHAT could not be shown (REASON); ANSWER".
void Dialog_SayNotShown(const char* what, const char* reason, const char* answer);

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
// Goes back to headless, the record fresh (the engine's stop).
void Dialog_Stop();

void Dialog_ShowMessage(const char* caption, const char* text);
bool Dialog_AskQuestion(const char* caption, const char* text);
void Dialog_ShowFatal(const char* caption, const char* text);
DialogErrorChoice Dialog_ShowCodeError(const char* caption, const char* text, bool allowIgnore);
// Inputs: false (Cancel) leaves out untouched; headless they always cancel.
bool Dialog_OpenFile(const char* caption, const char* filter, char* out, int32_t capacity);
bool Dialog_AskText(const char* caption, const char* text, const char* initial, char* out, int32_t capacity);
bool Dialog_ChooseFile(const DialogFileRequest& request, char* out, int32_t capacity);
bool Dialog_OpenAsync(const DialogAsyncRequest& request);
void Dialog_Pump();
// A provider whose windows every Pump serves besides the installed one's:
// GTK's, once started, since the debug form lives there whichever provider
// answers dialogs. Null for none.
void Dialog_SetAlsoPumped(DialogProvider* provider);
// Every dialog through GTK 3, modal and modeless: message boxes, questions,
// the script error dialog, text entry, login and file choosers; null when
// GTK cannot reach a display. Called from another thread than the one that
// started GTK, the boxes go to the SDL provider.
DialogProvider* Dialog_GtkProvider();
