// Dialog provider selection and the headless provider.
#include "host/dialog/Dialog.h"

#include "host/dialog/Dialog_State.h"

#include <atomic>
#include <cerrno>  // program_invocation_short_name too
#include <cstddef>
#include <cstring>
#include <unistd.h>

// Routes dialog calls to the installed provider, or to the headless one while none is installed.
// Null texts become empty before a modal call reaches a provider, and a file or text answer counts
// only if it ends within the caller's buffer. The default OpenAsync runs the modal calls and
// reports through the callback before returning, while Dialog_Pump serves the windows of providers
// that stay modeless. Dialog_Stop resets the installed provider but leaves the additionally pumped
// one, which is kept apart from the record.
RECORD_CONSTINIT HostDialogRecord HostDialog_State;

namespace {

// Output through a stack buffer and write(2): no heap, no stdio lock, so the
// fatal path can use it too.
class StderrWriter {
public:
    // WriteLine and Dialog_SayNotShown never flush themselves; their text leaves when the writer
    // goes out of scope.
    ~StderrWriter() { Flush(); }
    void Put(char c) {
        // Emptying a full buffer before the store keeps the index below 512: the 513th character
        // first sends out the 512 before it.
        if (m_used == sizeof(m_buffer)) Flush();
        m_buffer[m_used++] = c;
    }
    void PutText(const char* text) {
        for (const char* p = text; *p != 0; ++p) {
            // CR and CR LF are the program's line breaks; a terminal wants LF.
            if (*p == '\r') {
                // CR LF is one break, so its LF is skipped here. At the end of the text p[1] is
                // the terminator, still readable.
                if (p[1] == '\n') ++p;
                Put('\n');
            } else {
                Put(*p);
            }
        }
    }
    void Flush() {
        size_t done = 0;
        while (done < m_used) {
            const ssize_t n = write(STDERR_FILENO, m_buffer + done, m_used - done);
            // An interrupted write is retried from the same place; any other failure drops the
            // rest, so the fatal path cannot spin here.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        m_used = 0;
    }

private:
    char m_buffer[512];
    size_t m_used = 0;
};

void WriteLine(const char* caption, const char* text) {
    StderrWriter out;
    if (caption != nullptr && *caption != 0) {
        out.PutText(caption);
        out.Put(':');
        out.Put(' ');
    }
    out.PutText(text != nullptr ? text : "");
    out.Put('\n');
}

// ShowCodeError and the file choosers are inherited and write nothing. OpenAsync is inherited too,
// so a modeless request is answered at once from the overrides below.
class HeadlessProvider final : public DialogProvider {
public:
    void ShowMessage(const char* caption, const char* text) override { WriteLine(caption, text); }
    bool AskQuestion(const char* caption, const char* text) override {
        WriteLine(caption, text);
        return false;
    }
    void ShowFatal(const char* caption, const char* text) override { WriteLine(caption, text); }
    // File choosers cancel without a word (the default); a text prompt is
    // logged like a question.
    bool AskText(const char* caption, const char* text, const char* initial, char* out, int32_t capacity) override {
        (void)initial;
        (void)out;
        (void)capacity;
        WriteLine(caption, text);
        return false;
    }
    bool AskLogin(const char*, const char*, char*, char*, int32_t) override {
        // The offered user name and password are left out of the log line.
        WriteLine("Login", "");
        return false;
    }
};

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// A provider's answer counts only when it ends inside the buffer; anything
// else would be a path or text cut at some arbitrary byte.
bool CheckAnswer(bool answered, char* out, int32_t capacity) {
    if (!answered) return false;
    if (std::memchr(out, 0, static_cast<size_t>(capacity)) != nullptr) return true;
    // The buffer becomes an empty string instead of staying unterminated: four bytes "abcd" in a
    // capacity of 4 give false and "". This needs a capacity of at least 1, which the callers
    // check.
    out[0] = 0;
    return false;
}

// Stateless: the provider while no other is installed.
HeadlessProvider g_headless;
// GTK's provider once GTK started: the process's, as GTK is (it starts once
// and stays); not reset with the installed provider.
std::atomic<DialogProvider*> g_alsoPumped{nullptr};

}  // namespace

DialogProvider* Dialog_HeadlessProvider() { return &g_headless; }

// Only reason may be null or empty; what and answer are read as they come.
void Dialog_SayNotShown(const char* what, const char* reason, const char* answer) {
    StderrWriter out;
    out.PutText(program_invocation_short_name);
    out.PutText(": the ");
    out.PutText(what);
    out.PutText(" could not be shown (");
    out.PutText(reason != nullptr && *reason != 0 ? reason : "no reason given");
    out.PutText("); ");
    out.PutText(answer);
    out.Put('\n');
}

// Only the pointer is kept, so the provider must stay alive for as long as it is installed.
void Dialog_SetProvider(DialogProvider* provider) { HostDialog_State.provider.store(provider); }

DialogProvider* Dialog_GetProvider() {
    DialogProvider* provider = HostDialog_State.provider.load();
    return provider != nullptr ? provider : &g_headless;
}

void Dialog_Stop() { HostDialog_State = HostDialogRecord{}; }

void Dialog_ShowMessage(const char* caption, const char* text) {
    Dialog_GetProvider()->ShowMessage(caption != nullptr ? caption : "", text != nullptr ? text : "");
}

bool Dialog_AskQuestion(const char* caption, const char* text) {
    return Dialog_GetProvider()->AskQuestion(caption != nullptr ? caption : "", text != nullptr ? text : "");
}

void Dialog_ShowFatal(const char* caption, const char* text) {
    Dialog_GetProvider()->ShowFatal(caption != nullptr ? caption : "", text != nullptr ? text : "");
}

DialogErrorChoice Dialog_RunErrorBox(const DialogErrorBox& box, const char* caption, const char* text,
                                     bool allowIgnore) {
    // Tracks what the box displays now: Copy after Clear puts the single space on the clipboard,
    // not the report.
    const char* shown = text != nullptr ? text : "";
    for (;;) {
        const int32_t chosen = box.show(box.context, caption != nullptr ? caption : "", shown, allowIgnore);
        switch (chosen) {
        case DIALOG_BUTTON_COPY: box.copy(box.context, shown); break;
        case DIALOG_BUTTON_CLEAR: shown = " "; break;
        case DIALOG_BUTTON_ABORT: return DIALOG_ERROR_ABORT;
        case DIALOG_BUTTON_IGNORE:
            if (allowIgnore) return DIALOG_ERROR_IGNORE;
            break;  // no such button: ask again
        // Covers -1 and unknown values. Leaving the loop here keeps a box that cannot be shown
        // from being asked forever.
        default: return g_headless.ShowCodeError(caption, text, allowIgnore);
        }
    }
}

DialogErrorChoice Dialog_ShowCodeError(const char* caption, const char* text, bool allowIgnore) {
    return Dialog_GetProvider()->ShowCodeError(caption != nullptr ? caption : "", text != nullptr ? text : "",
                                               allowIgnore);
}

bool Dialog_OpenFile(const char* caption, const char* filter, char* out, int32_t capacity) {
    // Must come before CheckAnswer, where a negative capacity cast to size_t would become a huge
    // search length.
    if (out == nullptr || capacity <= 0) return false;
    return CheckAnswer(Dialog_GetProvider()->OpenFile(OrEmpty(caption), OrEmpty(filter), out, capacity), out,
                       capacity);
}

bool Dialog_AskText(const char* caption, const char* text, const char* initial, char* out, int32_t capacity) {
    if (out == nullptr || capacity <= 0) return false;
    return CheckAnswer(
        Dialog_GetProvider()->AskText(OrEmpty(caption), OrEmpty(text), OrEmpty(initial), out, capacity), out,
        capacity);
}

bool DialogProvider::ChooseFile(const DialogFileRequest& request, char* out, int32_t capacity) {
    // OpenFile can stand in only for an open chooser; it has no place for the start name and
    // folder, which are dropped.
    if (request.save) return false;
    return OpenFile(request.title, request.filter, out, capacity);
}

bool DialogProvider::OpenAsync(const DialogAsyncRequest& request) {
    // Without a callback nobody could receive the answer, so no dialog is shown.
    if (request.done == nullptr) return false;
    DialogAsyncAnswer answer;
    // The answer's texts, alive until the callback returns.
    char text[8194];
    char password[8194];
    // A kind outside the enum matches no case and still calls done, with status 0 and empty texts.
    switch (request.kind) {
    case DIALOG_ASYNC_MESSAGE:
        ShowMessage(OrEmpty(request.caption), OrEmpty(request.text));
        answer.status = 1;
        answer.text = "OK";
        break;
    case DIALOG_ASYNC_QUESTION: {
        const bool yes = AskQuestion(OrEmpty(request.caption), OrEmpty(request.text));
        answer.status = yes ? 1 : 0;
        answer.text = yes ? "1" : "";
        break;
    }
    case DIALOG_ASYNC_INPUT: {
        // Terminated up front, so a provider that says yes without writing yields an empty text,
        // not stack bytes.
        text[0] = 0;
        const bool ok = CheckAnswer(
            AskText(OrEmpty(request.caption), OrEmpty(request.text), OrEmpty(request.initial), text, sizeof text),
            text, sizeof text);
        answer.status = ok ? 1 : 0;
        answer.text = ok ? text : "";
        break;
    }
    case DIALOG_ASYNC_LOGIN: {
        char* user = text;
        user[0] = password[0] = 0;
        // AskLogin takes one capacity for two buffers, so both arrays must keep the same size.
        // Both answers must be terminated, or the login counts as cancelled.
        const bool ok = AskLogin(OrEmpty(request.text), OrEmpty(request.initial), user, password, sizeof text) &&
                        std::memchr(user, 0, sizeof text) && std::memchr(password, 0, sizeof password);
        answer.status = ok ? 1 : 0;
        answer.text = ok ? user : "";
        answer.password = ok ? password : "";
        break;
    }
    }
    // The texts live in this frame, so the callback must copy what it wants to keep.
    request.done(request.context, answer);
    return true;
}

bool Dialog_ChooseFile(const DialogFileRequest& request, char* out, int32_t capacity) {
    if (out == nullptr || capacity <= 0) return false;
    // The request is const, so null texts are replaced in a copy, which providers can then read
    // without null checks.
    DialogFileRequest r = request;
    r.title = OrEmpty(r.title);
    r.filter = OrEmpty(r.filter);
    r.defaultName = OrEmpty(r.defaultName);
    r.folder = OrEmpty(r.folder);
    return CheckAnswer(Dialog_GetProvider()->ChooseFile(r, out, capacity), out, capacity);
}

bool Dialog_OpenAsync(const DialogAsyncRequest& request) { return Dialog_GetProvider()->OpenAsync(request); }

void Dialog_Pump() {
    DialogProvider* provider = Dialog_GetProvider();
    provider->Pump();
    DialogProvider* also = g_alsoPumped.load();
    // The same provider may be both installed and registered here; the comparison keeps it from
    // being pumped twice.
    if (also && also != provider) also->Pump();
}

void Dialog_SetAlsoPumped(DialogProvider* provider) { g_alsoPumped.store(provider); }
