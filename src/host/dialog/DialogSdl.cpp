// The desktop dialog provider: message boxes and yes/no questions through
// SDL's message boxes, which need no window of ours and no video start.
// Whatever SDL cannot show goes to the headless provider, so a message is
// never lost and a question never blocks without a box.
#include "host/dialog/Dialog.h"

#include <SDL.h>
#include <pthread.h>

#include <cstddef>
#include <string>

namespace {

// The program's line breaks are CR or CR LF; SDL's boxes break at LF only.
// Copies into out (always terminated); a cut never splits a UTF-8 character.
void CopyLines(const char* text, char* out, size_t capacity) {
    size_t used = 0;
    const char* p = text;
    while (*p != 0 && used + 1 < capacity) {
        if (*p == '\r') {
            if (p[1] == '\n') ++p;
            out[used++] = '\n';
        } else {
            out[used++] = *p;
        }
        ++p;
    }
    const auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    if (*p != 0 && continues(*p)) {
        while (used > 0 && continues(out[used - 1])) --used;
        if (used > 0) --used;  // the lead byte
    }
    out[used] = 0;
}

std::string Lines(const char* text) {
    std::string copy;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\r') {
            if (p[1] == '\n') ++p;
            copy.push_back('\n');
        } else {
            copy.push_back(*p);
        }
    }
    return copy;
}

// The chosen button's id, or -1 when no box could be shown.
int ShowBox(Uint32 flags, const char* caption, const char* text, const SDL_MessageBoxButtonData* buttons,
            int count) {
    const std::string body = Lines(text);
    SDL_MessageBoxData data{};
    data.flags = flags | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = nullptr;  // no owner, like the desktop boxes
    data.title = caption;
    data.message = body.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) return -1;
    return chosen;
}

class SdlProvider final : public DialogProvider {
public:
    SdlProvider() : m_owner(pthread_self()) {}

    void ShowMessage(const char* caption, const char* text) override {
        static const SDL_MessageBoxButtonData kOk[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"},
        };
        if (ShowBox(SDL_MESSAGEBOX_INFORMATION, caption, text, kOk, 1) < 0) {
            Dialog_SayNotShown("message box", SDL_GetError(), "its text follows");
            Dialog_HeadlessProvider()->ShowMessage(caption, text);
        }
    }

    bool AskQuestion(const char* caption, const char* text) override {
        static const SDL_MessageBoxButtonData kYesNo[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        };
        const int chosen = ShowBox(SDL_MESSAGEBOX_INFORMATION, caption, text, kYesNo, 2);
        if (chosen < 0) {
            Dialog_SayNotShown("question", SDL_GetError(), "answered No; it follows");
            return Dialog_HeadlessProvider()->AskQuestion(caption, text);
        }
        return chosen == 1;
    }

    void ShowFatal(const char* caption, const char* text) override {
        // The words reach standard error first, whatever becomes of the box.
        Dialog_HeadlessProvider()->ShowFatal(caption, text);
        if (!pthread_equal(pthread_self(), m_owner)) return;
        // Stack copies only: the tracked heap may be what failed.
        char title[256];
        char body[4096];
        CopyLines(caption, title, sizeof(title));
        CopyLines(text, body, sizeof(body));
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, body, nullptr);
    }

    DialogErrorChoice ShowCodeError(const char* caption, const char* text, bool allowIgnore) override {
        const DialogErrorBox box{ShowErrorBox, CopyToClipboard, nullptr};
        return Dialog_RunErrorBox(box, caption, text, allowIgnore);
    }

    // SDL has no text entry, login box or file chooser (the GTK provider
    // shows those); answering Cancel without a word would look like the
    // player's choice.
    bool OpenFile(const char*, const char*, char*, int32_t) override { return NoChooser(); }
    bool ChooseFile(const DialogFileRequest&, char*, int32_t) override { return NoChooser(); }
    bool AskText(const char* caption, const char* text, const char* initial, char* out, int32_t capacity) override {
        Dialog_SayNotShown("text entry", kNoEntries, "answered Cancel; its prompt follows");
        return Dialog_HeadlessProvider()->AskText(caption, text, initial, out, capacity);
    }
    bool AskLogin(const char*, const char*, char*, char*, int32_t) override {
        Dialog_SayNotShown("login box", kNoEntries, "answered Cancel");
        return false;
    }

private:
    static constexpr const char* kNoEntries = "only GTK shows it, and GTK did not start";

    static bool NoChooser() {
        Dialog_SayNotShown("file chooser", kNoEntries, "answered Cancel");
        return false;
    }

    static int32_t ShowErrorBox(void*, const char* caption, const char* text, bool allowIgnore) {
        // Escape answers as closing the dialog would: Ignore where allowed.
        const SDL_MessageBoxButtonData buttons[] = {
            {allowIgnore ? 0u : Uint32{SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}, DIALOG_BUTTON_ABORT, "Abort"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, DIALOG_BUTTON_IGNORE, "Ignore"},
            {0, DIALOG_BUTTON_COPY, "Copy"},
            {0, DIALOG_BUTTON_CLEAR, "Clear"},
        };
        // Without Ignore the box starts at Abort and leaves Ignore out.
        const SDL_MessageBoxButtonData withoutIgnore[] = {buttons[0], buttons[2], buttons[3]};
        const int chosen = allowIgnore ? ShowBox(SDL_MESSAGEBOX_ERROR, caption, text, buttons, 4)
                                       : ShowBox(SDL_MESSAGEBOX_ERROR, caption, text, withoutIgnore, 3);
        // The game goes on as the headless answer has it; the report itself
        // is on the console.
        if (chosen < 0)
            Dialog_SayNotShown("error dialog", SDL_GetError(), allowIgnore ? "taken as Ignore" : "taken as Abort");
        return chosen;
    }

    static void CopyToClipboard(void*, const char* text) { SDL_SetClipboardText(text); }

    pthread_t m_owner;
};

}  // namespace

DialogProvider* Dialog_SdlProvider() {
    static SdlProvider provider;
    return &provider;
}
