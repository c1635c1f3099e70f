// Every dialog through GTK 3, modal and modeless. GTK is started only when a
// display is there, and its events are served by Pump, which the window's
// message pump calls. GTK needs no fonts of the X server's own (SDL's boxes
// do, and fail on a desktop without them), so a desktop where GTK starts
// shows every box.
#include "host/dialog/Dialog.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shows dialogs through GTK 3, modal and modeless. Helper functions build the widgets; GtkProvider
// runs a modal dialog to its response, copies the answer out, destroys the window and serves the
// events left over. A modeless dialog is a heap record tied to its window by the response signal,
// and OnResponse ends both when events are served. Dialog_GtkProvider starts GTK once, remembers
// the thread and hands out the single provider; message boxes, questions and error dialogs asked
// for on another thread go to SDL.
bool Copy(const char* text, char* out, int32_t capacity) {
    const size_t n = std::strlen(text);
    // The terminator needs room too: a capacity of 4 takes "abc" but refuses "abcd". A refusal
    // leaves out untouched, and the callers treat it as Cancel instead of returning a cut text.
    if (n + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(out, text, n + 1);
    return true;
}

// A dialog with a prompt and, per field, an entry; OK is the default
// response that Enter in an entry gives.
struct EntryDialog {
    GtkWidget* dialog = nullptr;
    // Owned by the dialog's widget tree: once the dialog is destroyed these pointers dangle, so an
    // entry's text must be read or copied before that. Both stay null for message boxes.
    GtkWidget* entries[2] = {};
    int32_t count = 0;
};

// initial must hold count elements, of which any may be null for an empty entry. count is at most
// 2, the size of both the entries array and the label table.
EntryDialog MakeEntryDialog(const char* caption, const char* prompt, const char* const* initial, int32_t count,
                            bool password) {
    EntryDialog d;
    d.dialog = gtk_dialog_new_with_buttons(caption, nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, "_Cancel",
                                           GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_OK);
    gtk_window_set_keep_above(GTK_WINDOW(d.dialog), TRUE);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d.dialog));
    gtk_container_set_border_width(GTK_CONTAINER(area), 8);
    if (prompt && *prompt) gtk_box_pack_start(GTK_BOX(area), gtk_label_new(prompt), FALSE, FALSE, 4);
    static const char* const kLabels[] = {"Username", "Password"};
    for (int32_t i = 0; i < count; ++i) {
        // A single field is explained by the prompt; only the login's two fields need labels of
        // their own.
        if (count > 1) gtk_box_pack_start(GTK_BOX(area), gtk_label_new(kLabels[i]), FALSE, FALSE, 2);
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), initial[i] ? initial[i] : "");
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        // Masks the second entry alone, so the password has to stay at index 1 in the arrays that
        // the login callers pass.
        if (password && i == 1) gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
        gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 2);
        d.entries[i] = entry;
    }
    d.count = count;
    gtk_window_set_default_size(GTK_WINDOW(d.dialog), 420, -1);
    gtk_widget_show_all(d.dialog);
    if (count > 0) gtk_widget_grab_focus(d.entries[0]);
    return d;
}

// The program's line breaks (CR, CR LF) as GTK's (LF), and text that is not
// UTF-8 made so (GTK refuses to show it otherwise).
std::string Shown(const char* text) {
    std::string lines;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\r') {
            if (p[1] == '\n') ++p;
            lines.push_back('\n');
        } else {
            lines.push_back(*p);
        }
    }
    // The result is a new GLib string; it is copied into a std::string so that it can be freed
    // here and callers need not think about ownership.
    gchar* valid = g_utf8_make_valid(lines.c_str(), -1);
    std::string out = valid;
    g_free(valid);
    return out;
}

GtkWidget* MakeMessageDialog(const char* caption, const char* text, GtkMessageType type, GtkButtonsType buttons) {
    // The text goes in as an argument of "%s", so a percent sign in a message is shown and not
    // taken as a format. GTK makes its own copy, so the temporary string may end with this
    // statement.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, "%s",
                                               Shown(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), Shown(caption).c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_widget_show_all(dialog);
    return dialog;
}

// Picks icon and buttons for the two common boxes. The buttons decide the response: Yes for an
// agreed question, OK for a message, which AskQuestion and OnResponse rely on.
GtkWidget* MakeMessageDialog(const char* caption, const char* text, bool question) {
    return MakeMessageDialog(caption, text, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                             question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK);
}

// The script error dialog: the report read-only in a scrolled view, Abort
// (the default), Ignore when allowed, Copy and Clear.
GtkWidget* MakeErrorDialog(const char* caption, const char* text, bool allowIgnore, GtkTextBuffer** buffer) {
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), Shown(caption).c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 640, 500);
    // The DialogErrorButton values serve directly as response ids. They are zero or positive while
    // GTK's own responses are negative, so closing the window cannot be mistaken for a button.
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Abort", DIALOG_BUTTON_ABORT);
    if (allowIgnore) gtk_dialog_add_button(GTK_DIALOG(dialog), "Ignore", DIALOG_BUTTON_IGNORE);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Copy", DIALOG_BUTTON_COPY);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Clear", DIALOG_BUTTON_CLEAR);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), DIALOG_BUTTON_ABORT);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
    *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // The buffer belongs to the view. The caller gets it to blank the text on Clear and may use it
    // only until the dialog is destroyed.
    gtk_text_buffer_set_text(*buffer, Shown(text).c_str(), -1);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(area), 8);
    gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
    gtk_widget_show_all(dialog);
    // Puts the keyboard on Abort instead of the text view, so that Enter presses the default
    // button right after opening.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), DIALOG_BUTTON_ABORT));
    return dialog;
}

// Handles what is pending and returns without waiting. After a destroy this lets the window really
// leave the screen before the program goes on. Signal handlers run in here, so the callback of a
// modeless dialog can be called from inside a modal call as well as from Pump.
void Serve() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// "Name|*.a;*.b|Name|*.c" into GTK filters.
void AddFilters(GtkFileChooser* chooser, const char* filter) {
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = filter; *p; ++p) {
        if (*p == '|') {
            parts.push_back(part);
            part.clear();
        } else {
            part += *p;
        }
    }
    // The last part has no bar after it, so it is added here.
    parts.push_back(part);
    // Takes names and pattern lists in pairs: "Text|*.txt;*.log|All|*" has four parts and gives
    // two filters, the first with two patterns. A name without a list is ignored, and an empty
    // filter text is one part and adds nothing.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, parts[i].c_str());
        std::string pattern;
        const std::string& list = parts[i + 1];
        // Running one step past the end closes the last pattern, which no semicolon follows. The
        // length test comes first, so that step reads no character.
        for (size_t k = 0; k <= list.size(); ++k) {
            if (k == list.size() || list[k] == ';') {
                if (!pattern.empty()) gtk_file_filter_add_pattern(f, pattern.c_str());
                pattern.clear();
            } else {
                pattern += list[k];
            }
        }
        // The chooser takes over the new filter's floating reference, so nothing is released here.
        gtk_file_chooser_add_filter(chooser, f);
    }
}

// The save chooser's default extension: after the first "." that follows
// the first "|", up to the next "|".
std::string DefaultExtension(const char* filter) {
    const char* bar = std::strchr(filter, '|');
    if (!bar) return {};
    const char* dot = std::strchr(bar + 1, '.');
    if (!dot) return {};
    std::string ext;
    // A semicolon ends the extension as well: "Text|*.txt;*.log" gives "txt", and
    // "Archive|*.tar.gz" gives "tar.gz".
    for (const char* p = dot + 1; *p && *p != '|' && *p != ';'; ++p) ext += *p;
    // A wildcard is no extension: "All|*.*" yields "*", which is refused so that no name is saved
    // as "name.*".
    if (ext.find_first_of("*?") != std::string::npos) return {};
    return ext;
}

// The process's, as GTK is: it starts once (Dialog_GtkProvider), on one
// thread, and stays to the end; so do its provider and the windows it serves.
bool g_gtkStarted = false;
// Holds a real thread only once GTK has started, which is why OnGtkThread tests the flag first.
pthread_t g_gtkThread;

// GTK belongs to the thread that started it.
bool OnGtkThread() { return g_gtkStarted && pthread_equal(pthread_self(), g_gtkThread); }

class GtkProvider final : public DialogProvider {
public:
    void ShowMessage(const char* caption, const char* text) override {
        if (!OnGtkThread()) return Sdl()->ShowMessage(caption, text);
        RunOnce(MakeMessageDialog(caption, text, false));
    }
    bool AskQuestion(const char* caption, const char* text) override {
        if (!OnGtkThread()) return Sdl()->AskQuestion(caption, text);
        // No, Escape and closing the window all count as No.
        return RunOnce(MakeMessageDialog(caption, text, true)) == GTK_RESPONSE_YES;
    }
    void ShowFatal(const char* caption, const char* text) override {
        if (!OnGtkThread()) return Sdl()->ShowFatal(caption, text);
        // The words reach standard error first, whatever becomes of the box.
        Dialog_HeadlessProvider()->ShowFatal(caption, text);
        RunOnce(MakeMessageDialog(caption, text, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK));
    }
    DialogErrorChoice ShowCodeError(const char* caption, const char* text, bool allowIgnore) override {
        if (!OnGtkThread()) return Sdl()->ShowCodeError(caption, text, allowIgnore);
        GtkTextBuffer* buffer = nullptr;
        GtkWidget* dialog = MakeErrorDialog(caption, text, allowIgnore, &buffer);
        // Copy and Clear act and keep the dialog open; closing it (Escape,
        // the window's close) is Ignore where Ignore is allowed.
        std::string shown = text;
        // Starts as Abort, so the Abort case has only to end the loop.
        DialogErrorChoice choice = DIALOG_ERROR_ABORT;
        for (bool open = true; open;) {
            // gtk_dialog_run returns on each response but leaves the dialog alive, so Copy and
            // Clear can act and then run the same window again.
            const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
            switch (response) {
            case DIALOG_BUTTON_COPY: {
                GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
                gtk_clipboard_set_text(clipboard, shown.c_str(), -1);
                // Asks the clipboard manager to keep the text, so that it can outlive this
                // process.
                gtk_clipboard_store(clipboard);
                break;
            }
            case DIALOG_BUTTON_CLEAR:
                // Changed together with the view, so a later Copy takes the single space, as in
                // Dialog_RunErrorBox.
                shown = " ";
                gtk_text_buffer_set_text(buffer, shown.c_str(), -1);
                break;
            case DIALOG_BUTTON_IGNORE:
                choice = DIALOG_ERROR_IGNORE;
                open = false;
                break;
            case DIALOG_BUTTON_ABORT:
                open = false;
                break;
            default:
                choice = allowIgnore ? DIALOG_ERROR_IGNORE : DIALOG_ERROR_ABORT;
                open = false;
                break;
            }
        }
        gtk_widget_destroy(dialog);
        Serve();
        return choice;
    }

    bool OpenFile(const char* caption, const char* filter, char* out, int32_t capacity) override {
        // The fields not set here keep their defaults: an open chooser, with an empty name and
        // folder that ChooseFile can read without null checks.
        DialogFileRequest r;
        r.title = caption;
        r.filter = filter;
        return ChooseFile(r, out, capacity);
    }

    bool AskText(const char* caption, const char* text, const char* initial, char* out, int32_t capacity) override {
        const char* init[] = {initial};
        EntryDialog d = MakeEntryDialog(caption, text, init, 1, false);
        // The entry's text is copied while the widget still exists; the destroy below frees it. An
        // answer too long for out returns false, like Cancel.
        const bool ok = gtk_dialog_run(GTK_DIALOG(d.dialog)) == GTK_RESPONSE_OK &&
                        Copy(gtk_entry_get_text(GTK_ENTRY(d.entries[0])), out, capacity);
        gtk_widget_destroy(d.dialog);
        Serve();
        return ok;
    }

    bool AskLogin(const char* user, const char* password, char* outUser, char* outPassword,
                  int32_t capacity) override {
        const char* init[] = {user, password};
        EntryDialog d = MakeEntryDialog("Login", "", init, 2, true);
        // Both answers must fit. The name is copied before the password is measured, so the
        // buffers mean something only when the result is true.
        const bool ok = gtk_dialog_run(GTK_DIALOG(d.dialog)) == GTK_RESPONSE_OK &&
                        Copy(gtk_entry_get_text(GTK_ENTRY(d.entries[0])), outUser, capacity) &&
                        Copy(gtk_entry_get_text(GTK_ENTRY(d.entries[1])), outPassword, capacity);
        gtk_widget_destroy(d.dialog);
        Serve();
        return ok;
    }

    bool ChooseFile(const DialogFileRequest& request, char* out, int32_t capacity) override {
        // Title, filter, folder and name are tested for empty, not for null. Dialog_ChooseFile
        // replaces nulls before calling, and OpenFile relies on the request's defaults.
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            *request.title ? request.title : (request.save ? "Save As" : "Open"), nullptr,
            request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
            GTK_RESPONSE_CANCEL, request.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        AddFilters(chooser, request.filter);
        if (*request.folder) gtk_file_chooser_set_current_folder(chooser, request.folder);
        if (request.save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            // A save name may belong to a file that does not exist yet, so it is only typed into
            // the name field; an open chooser selects an existing file instead.
            if (*request.defaultName) gtk_file_chooser_set_current_name(chooser, request.defaultName);
        } else if (*request.defaultName) {
            gtk_file_chooser_set_filename(chooser, request.defaultName);
        }
        bool ok = false;
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
                std::string path = name;
                g_free(name);
                const std::string ext = DefaultExtension(request.filter);
                const size_t slash = path.rfind('/');
                // Only the last path component is searched for a dot, so one in a folder name does
                // not count. With extension "txt", "/data/v1.2/notes" becomes
                // "/data/v1.2/notes.txt", while "/data/notes.log" stays as it is.
                const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
                if (request.save && !ext.empty() && base.find('.') == std::string::npos) path += "." + ext;
                ok = Copy(path.c_str(), out, capacity);
            }
        }
        gtk_widget_destroy(dialog);
        Serve();
        return ok;
    }

    bool OpenAsync(const DialogAsyncRequest& request) override {
        if (!request.done) return false;
        // On the heap because the dialog outlives this call; OnResponse frees it.
        auto* open = new Open{request.kind, request.done, request.context, {}};
        switch (request.kind) {
        case DIALOG_ASYNC_INPUT: {
            const char* init[] = {request.initial};
            open->entry = MakeEntryDialog(request.caption, request.text, init, 1, false);
            break;
        }
        case DIALOG_ASYNC_LOGIN: {
            // A login request carries the user name in text and the password in initial.
            const char* init[] = {request.text, request.initial};
            open->entry = MakeEntryDialog("Login", "", init, 2, true);
            break;
        }
        case DIALOG_ASYNC_QUESTION:
        case DIALOG_ASYNC_MESSAGE:
            open->entry.dialog = MakeMessageDialog(request.caption, request.text, request.kind == DIALOG_ASYNC_QUESTION);
            break;
        }
        // The dialog is still null when the kind matched no case. The record is freed and false
        // returned, so done is not called.
        if (!open->entry.dialog) {
            delete open;
            return false;
        }
        g_signal_connect(open->entry.dialog, "response", G_CALLBACK(OnResponse), open);
        m_open.push_back(open);
        return true;
    }

    void Pump() override { Serve(); }

    static GtkProvider* Instance() {
        static GtkProvider provider;
        return &provider;
    }

private:
    // What OnResponse needs once the request itself is gone: which answer to build, whom to tell,
    // and the widgets to read. The request's strings are not kept, since the widgets have their
    // own copies by then.
    struct Open {
        DialogAsyncKind kind;
        DialogAsyncDone done;
        void* context;
        EntryDialog entry;
    };

    static DialogProvider* Sdl() { return Dialog_SdlProvider(); }

    // A modal box: its response once it is answered or closed.
    static gint RunOnce(GtkWidget* dialog) {
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        // The dialog survives gtk_dialog_run, so it is destroyed here; callers must not use the
        // pointer they passed in.
        gtk_widget_destroy(dialog);
        Serve();
        return response;
    }

    static void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
        auto* open = static_cast<Open*>(data);
        // Entry dialogs agree with OK and questions with Yes; Cancel, No and closing the window
        // leave ok false.
        const bool ok = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
        // Own copies of the answers: the entries' texts die with the dialog, which is destroyed
        // before the callback runs.
        std::string text, password;
        DialogAsyncAnswer answer;
        answer.status = ok ? 1 : 0;
        switch (open->kind) {
        case DIALOG_ASYNC_INPUT:
            if (ok) text = gtk_entry_get_text(GTK_ENTRY(open->entry.entries[0]));
            break;
        case DIALOG_ASYNC_LOGIN:
            if (ok) {
                text = gtk_entry_get_text(GTK_ENTRY(open->entry.entries[0]));
                password = gtk_entry_get_text(GTK_ENTRY(open->entry.entries[1]));
            }
            break;
        case DIALOG_ASYNC_QUESTION: text = ok ? "1" : ""; break;
        case DIALOG_ASYNC_MESSAGE:
            // Closing a message box any way acknowledges it.
            answer.status = 1;
            text = "OK";
            break;
        }
        // Taken only after the switch, because assigning to a string can move its characters.
        answer.text = text.c_str();
        answer.password = password.c_str();
        // The handler is static and reaches the list through Instance. The record leaves the list
        // before it is deleted, so no dangling pointer stays behind.
        auto& list = Instance()->m_open;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (*it == open) {
                list.erase(it);
                break;
            }
        gtk_widget_destroy(GTK_WIDGET(dialog));
        // Callback and context are saved because the record is deleted before the call. With
        // window, list entry and record gone, the callback can open another dialog without meeting
        // remains of this one.
        const DialogAsyncDone done = open->done;
        void* context = open->context;
        delete open;
        done(context, answer);
    }

    // Modeless dialogs still waiting for an answer.
    std::vector<Open*> m_open;
};

}  // namespace

DialogProvider* Dialog_GtkProvider() {
    // Runs on the first call only, and that call's thread becomes GTK's. A failure is kept too:
    // later calls return null even if a display has appeared since.
    static const bool up = [] {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // A variable set to an empty string counts as not set; one usable name, X11 or Wayland, is
        // enough to try.
        if ((!display || !*display) && (!wayland || !*wayland)) return false;
        g_gtkThread = pthread_self();
        // gtk_init_check reports a display it cannot open, where gtk_init would end the process.
        g_gtkStarted = gtk_init_check(nullptr, nullptr) != FALSE;
        // GTK's windows (the debug form) are served even under another provider.
        if (g_gtkStarted) Dialog_SetAlsoPumped(GtkProvider::Instance());
        return g_gtkStarted;
    }();
    return up ? GtkProvider::Instance() : nullptr;
}

