// Input for tests of GTK windows, sent as the window system would deliver
// it: keys by name into a window or into a dialog's focused field, and wheel
// notches over a list. Windows are found by their titles.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

namespace test_support {

// The newest visible top-level window with this title; null when none.
inline GtkWindow* GtkWindowTitled(const std::string& title) {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
        if (gtk_widget_get_visible(GTK_WIDGET(w->data)) && t && title == t) found = GTK_WINDOW(w->data);
    }
    g_list_free(all);
    return found;
}

// The first list (tree view) inside widget; null when none.
inline GtkWidget* GtkListIn(GtkWidget* widget) {
    if (GTK_IS_TREE_VIEW(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c && !found; c = c->next) found = GtkListIn(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
}

inline GdkEvent* GtkNewEvent(GdkEventType type, GtkWidget* widget) {
    GdkEvent* e = gdk_event_new(type);
    e->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    e->any.send_event = TRUE;
    return e;
}

// Presses a key (by keyval) in window, with Ctrl or not, and lets it go when
// release is set (a second press while held is an auto-repeat). With
// toWidget the events go to the window's own handlers; without, through
// GTK's main dispatch, which routes them to the focused field.
inline bool GtkSendKeyval(GtkWindow* window, guint keyval, bool ctrl, bool release, bool toWidget) {
    GtkWidget* top = GTK_WIDGET(window);
    if (!window || keyval == GDK_KEY_VoidSymbol || !gtk_widget_get_realized(top)) return false;
    GdkDisplay* display = gtk_widget_get_display(top);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 code = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0)
        code = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        if (type == GDK_KEY_RELEASE && !release) break;
        GdkEvent* e = GtkNewEvent(type, top);
        e->key.time = GDK_CURRENT_TIME;
        e->key.keyval = keyval;
        e->key.state = ctrl ? GDK_CONTROL_MASK : 0;
        e->key.hardware_keycode = code;
        gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        if (toWidget) gtk_widget_event(top, e);
        else gtk_main_do_event(e);
        gdk_event_free(e);
    }
    return true;
}

// A key by its name ("c", "Delete") pressed in the window titled title with
// its list focused, as after a click on it.
inline bool GtkSendKey(const std::string& title, const char* key, bool ctrl, bool release) {
    GtkWindow* window = GtkWindowTitled(title);
    GtkWidget* list = window ? GtkListIn(GTK_WIDGET(window)) : nullptr;
    if (!list) return false;
    gtk_window_set_focus(window, list);
    return GtkSendKeyval(window, gdk_keyval_from_name(key), ctrl, release, true);
}

// Wheel notches (down positive) over the list of the window titled title.
inline bool GtkSendWheel(const std::string& title, int32_t notches) {
    GtkWindow* window = GtkWindowTitled(title);
    GtkWidget* list = window ? GtkListIn(GTK_WIDGET(window)) : nullptr;
    if (!list || !gtk_widget_get_realized(list)) return false;
    GdkDisplay* display = gtk_widget_get_display(list);
    for (int32_t i = 0; i < (notches < 0 ? -notches : notches); ++i) {
        GdkEvent* e = GtkNewEvent(GDK_SCROLL, list);
        e->scroll.time = GDK_CURRENT_TIME;
        e->scroll.direction = notches < 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
        gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
        gtk_widget_event(list, e);
        gdk_event_free(e);
    }
    return true;
}

// Types text, and Return when pressEnter is set, into the focused field of
// the dialog titled title, one key down and up a character.
inline bool GtkTypeInto(const std::string& title, const char* text, bool pressEnter) {
    GtkWindow* window = GtkWindowTitled(title);
    if (!window) return false;
    for (const char* p = text; *p; ++p)
        GtkSendKeyval(window, gdk_unicode_to_keyval(static_cast<unsigned char>(*p)), false, true, false);
    // Return in the field presses the default button.
    if (pressEnter) GtkSendKeyval(window, GDK_KEY_Return, false, true, false);
    return true;
}

}  // namespace test_support
