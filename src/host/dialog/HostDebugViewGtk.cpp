// The debug form's window in GTK 3: the form (toolbar, counters, watch list,
// FPS check box, buttons for the child windows) and the child windows, each
// a list of up to three columns. What the user does is queued as commands
// for the form's model; GTK's events are served by the window's pump.
#include "host/dialog/Dialog.h"
#include "host/dialog/HostDebugView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>

namespace {

// Builds every window of the debug form at once, hidden, and leaves them alive while the model
// shows, hides and fills them. Make connects the widgets to static handlers, which find the view
// through their data pointer and mostly queue a command; the model takes those with TakeCommand
// and answers through calls such as SetRows and SelectRows. Widgets can only be created once GTK
// has started, so View asks for the GTK provider before it makes the one GtkView.
constexpr int32_t kColumns = 3;
// The view's window of the messages list.
constexpr int32_t kMessagesWindow = 3;

// The pointers own nothing: GTK holds the toplevel, which holds the tree, which holds the store.
// They stay good as long as the toplevel is not destroyed, which is why OnDelete only hides.
struct Window {
    GtkWidget* window = nullptr;
    GtkListStore* store = nullptr;
    GtkWidget* tree = nullptr;
    // What was last asked for, not GTK's own state; closing a child window clears it too.
    bool shown = false;
    double wheel = 0.0;  // smooth scrolling not yet a whole notch
};

class GtkView;
// A GTK handler gets a single data pointer, so this carries the view together with a number: the
// window's index for window and list signals, the command for buttons.
struct Binding {
    GtkView* view;
    int32_t value;
};

class GtkView final : public HostDebugView {
public:
    // All windows are made here, so the other methods need to check only the index and never a
    // null widget.
    GtkView() {
        for (int32_t w = 0; w < kDebugViewWindows; ++w) Make(w);
    }

    void ShowWindow(int32_t window, bool show, const char* caption) override {
        if (window < 0 || window >= kDebugViewWindows) return;
        Window& w = m_windows[window];
        // A null or empty caption keeps the title the window already has.
        if (caption && *caption) gtk_window_set_title(GTK_WINDOW(w.window), caption);
        w.shown = show;
        // The form opens at the screen's right edge, beside the game rather
        // than over it, as wide as its toolbar needs and wholly on the
        // screen; later it stays where the user put it.
        if (show && window == 0 && !m_formPlaced) {
            // Set on the first showing, and by SetRect as well, so a restored place is not
            // overridden here.
            m_formPlaced = true;
            GtkRequisition minimum, natural;
            ContentSize(w.window, &minimum, &natural);
            const GdkRectangle area = WorkArea();
            // The screen's limit is applied last and wins over the minimum of 360: a natural width
            // of 200 becomes 360, but on an area 320 wide it becomes 320.
            const int width = std::min(std::max(natural.width, 360), area.width);
            const int height = std::min(std::max(natural.height, 420), area.height);
            gtk_window_resize(GTK_WINDOW(w.window), width, height);
            // With an area from 0 to 1920 and a width of 500 the form's left edge lands at 1420.
            gtk_window_move(GTK_WINDOW(w.window), area.x + area.width - width, area.y);
        }
        if (show) gtk_widget_show_all(w.window);
        else gtk_widget_hide(w.window);
        // Serves the events now, so the change need not wait for the next frame's pump. Handlers
        // may therefore run, and queue commands, before this method returns.
        Dialog_Pump();
    }
    bool WindowShown(int32_t window) override {
        return window >= 0 && window < kDebugViewWindows && m_windows[window].shown;
    }
    void SetText(int32_t control, const char* text) override {
        // An id without a label changes nothing.
        for (auto& [id, label] : m_labels)
            if (id == control) gtk_label_set_text(GTK_LABEL(label), text);
    }
    void SetRows(int32_t window, int32_t column, const char* const* rows, int32_t count) override {
        if (window < 0 || window >= kDebugViewWindows || column < 0 || column >= kColumns) return;
        GtkListStore* store = m_windows[window].store;
        GtkTreeModel* model = GTK_TREE_MODEL(store);
        // The three columns share the rows of one store, so the count given for one column sets
        // the length of the whole list.
        int32_t have = gtk_tree_model_iter_n_children(model, nullptr);
        GtkTreeIter it;
        while (have < count) {
            gtk_list_store_append(store, &it);
            ++have;
        }
        // Rows go from the end, so those that stay keep their index and selection: going from 5 to
        // 3 removes row 4, then row 3.
        while (have > count && gtk_tree_model_iter_nth_child(model, &it, nullptr, have - 1)) {
            gtk_list_store_remove(store, &it);
            --have;
        }
        for (int32_t r = 0; r < count; ++r) {
            if (!gtk_tree_model_iter_nth_child(model, &it, nullptr, r)) break;
            // The model hands out a fresh copy of the string, freed below; it is null for a row
            // just appended.
            gchar* old = nullptr;
            gtk_tree_model_get(model, &it, column, &old, -1);
            // Each write makes the tree redraw its row, so unchanged text is left alone; the
            // debugger can refill its lists often at little cost.
            if (!old || std::strcmp(old, rows[r]) != 0) gtk_list_store_set(store, &it, column, rows[r], -1);
            g_free(old);
        }
    }
    void SetFpsChecked(bool on) override {
        // Setting the box emits "toggled" before the call returns, and OnCheck would queue it as
        // the user's click. The flag marks the change as the program's own, and can be dropped
        // right after.
        m_settingCheck = true;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_check), on);
        m_settingCheck = false;
    }
    int32_t SelectedRow(int32_t window) override {
        const std::vector<int32_t> rows = SelectedRows(window);
        return rows.empty() ? -1 : rows[0];
    }
    // A row of -1 clears the selection, since SelectRows unselects everything first and then skips
    // negative rows.
    void SelectRow(int32_t window, int32_t row) override { SelectRows(window, {row}); }
    std::vector<int32_t> SelectedRows(int32_t window) override {
        std::vector<int32_t> rows;
        if (window < 0 || window >= kDebugViewWindows) return rows;
        GtkTreeSelection* s = gtk_tree_view_get_selection(GTK_TREE_VIEW(m_windows[window].tree));
        GList* paths = gtk_tree_selection_get_selected_rows(s, nullptr);
        // The list is flat, so a path has one index, and that is the row.
        for (GList* p = paths; p; p = p->next) rows.push_back(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(p->data))[0]);
        // The caller owns both the list and the paths in it, so both are freed.
        g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
        return rows;
    }
    void SelectRows(int32_t window, const std::vector<int32_t>& rows) override {
        if (window < 0 || window >= kDebugViewWindows) return;
        GtkTreeView* tree = GTK_TREE_VIEW(m_windows[window].tree);
        GtkTreeModel* model = GTK_TREE_MODEL(m_windows[window].store);
        GtkTreeSelection* s = gtk_tree_view_get_selection(tree);
        // Cleared first so that the new rows replace the old ones even where several may be
        // selected. In the windows with single selection each further row replaces the one before,
        // and the last one stays.
        gtk_tree_selection_unselect_all(s);
        bool first = true;
        for (int32_t row : rows) {
            GtkTreeIter it;
            // Rows that do not exist are skipped without using up first: {9, 2} on a list of 5
            // rows selects row 2 and scrolls to it.
            if (row < 0 || !gtk_tree_model_iter_nth_child(model, &it, nullptr, row)) continue;
            gtk_tree_selection_select_iter(s, &it);
            // Only the first row selected is scrolled to, so a selection of several does not end
            // up at its last row.
            if (first && gtk_widget_get_realized(GTK_WIDGET(tree))) {
                // A changed selection is scrolled into view.
                GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
                // Without alignment the tree scrolls as little as it can, and a row already in
                // view does not move; the two 0.0 values are then ignored.
                gtk_tree_view_scroll_to_cell(tree, path, nullptr, FALSE, 0.0f, 0.0f);
                gtk_tree_path_free(path);
            }
            first = false;
        }
    }
    int32_t RowCount(int32_t window) override {
        if (window < 0 || window >= kDebugViewWindows) return 0;
        return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(m_windows[window].store), nullptr);
    }
    int32_t TakeCommand(int32_t* row) override { return m_commands.Take(row); }
    void GetRect(int32_t window, int32_t* rect) override {
        // An unknown window leaves these at 0, so the caller still gets a filled rectangle.
        int x = 0, y = 0, w = 0, h = 0;
        if (window >= 0 && window < kDebugViewWindows) {
            gtk_window_get_position(GTK_WINDOW(m_windows[window].window), &x, &y);
            gtk_window_get_size(GTK_WINDOW(m_windows[window].window), &w, &h);
        }
        rect[0] = x;
        rect[1] = y;
        // Right and bottom are the place plus the size, which SetRect subtracts again to get the
        // size back.
        rect[2] = x + w;
        rect[3] = y + h;
    }
    // A saved place from a larger screen, or another screen layout, is
    // pulled back onto this one. GTK settles a window's size later and may
    // give it more than asked (its content's size), so the place is worked
    // out for the largest size it may get.
    void SetRect(int32_t window, const int32_t* rect) override {
        if (window < 0 || window >= kDebugViewWindows) return;
        // A place given before the first showing keeps ShowWindow from moving the form to the
        // right edge.
        if (window == 0) m_formPlaced = true;
        GtkWindow* w = GTK_WINDOW(m_windows[window].window);
        const GdkRectangle area = WorkArea();
        int width = 0, height = 0;
        gtk_window_get_size(w, &width, &height);
        // An empty or inverted rectangle moves the window but leaves its size as it is.
        if (rect[2] > rect[0] && rect[3] > rect[1]) {
            gtk_window_resize(w, rect[2] - rect[0], rect[3] - rect[1]);
            // The old size still counts, because the resize is only a request and may not have
            // taken effect yet.
            width = std::max(width, rect[2] - rect[0]);
            height = std::max(height, rect[3] - rect[1]);
        }
        GtkRequisition minimum, natural;
        ContentSize(m_windows[window].window, &minimum, &natural);
        width = std::min(std::max(width, natural.width), area.width);
        height = std::min(std::max(height, natural.height), area.height);
        // On an area from 0 to 1920 a window 400 wide may start at 0 to 1520, so a saved 2500
        // becomes 1520. The size was cut to the area above, which keeps the upper bound from
        // falling below the lower one, as std::clamp requires.
        const int x = std::clamp(rect[0], area.x, area.x + area.width - width);
        const int y = std::clamp(rect[1], area.y, area.y + area.height - height);
        gtk_window_move(w, x, y);
    }
    void CopyText(const char* text) override {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
    }
    void Queue(int32_t command, int32_t row) override { m_commands.Push(command, row); }

private:
    // Ctrl+C in the messages window copies; Delete in the watch list (not
    // an auto-repeat) deletes the selected watch.
    static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* key, gpointer data) {
        auto* b = static_cast<Binding*>(data);
        // Lowered so that Ctrl+C also matches with Caps Lock or Shift on.
        const guint keyval = gdk_keyval_to_lower(key->keyval);
        if (b->value == kMessagesWindow && (key->state & GDK_CONTROL_MASK) && keyval == GDK_KEY_c) {
            b->view->Queue(DEBUG_CMD_COPY_MESSAGES, -1);
            return TRUE;
        }
        if (b->value == 0 && (keyval == GDK_KEY_Delete || keyval == GDK_KEY_KP_Delete)) {
            // The handler sits on the window and sees the key whichever widget has the focus, so
            // the list's focus is tested here.
            const bool inList = gtk_window_get_focus(GTK_WINDOW(widget)) == b->view->m_windows[0].tree;
            // The key event does not say whether it is a repeat; a press with no release since the
            // last one counts as such.
            const bool repeat = b->view->m_deleteHeld;
            // Noted even when the focus is elsewhere, so a key held while the focus moves into the
            // list deletes nothing.
            b->view->m_deleteHeld = true;
            if (!inList) return FALSE;
            if (!repeat) b->view->Queue(DEBUG_CMD_DELETE_WATCH, -1);
            return TRUE;
        }
        return FALSE;
    }
    static gboolean OnKeyRelease(GtkWidget*, GdkEventKey* key, gpointer data) {
        auto* b = static_cast<Binding*>(data);
        const guint keyval = gdk_keyval_to_lower(key->keyval);
        // Connected to every window, so a release in a child window also ends the hold begun in
        // the form.
        if (keyval == GDK_KEY_Delete || keyval == GDK_KEY_KP_Delete) b->view->m_deleteHeld = false;
        return FALSE;
    }
    // The wheel moves the list's selection, one row a notch; the model
    // decides where it goes.
    static gboolean OnScroll(GtkWidget*, GdkEventScroll* scroll, gpointer data) {
        auto* b = static_cast<Binding*>(data);
        Window& w = b->view->m_windows[b->value];
        int32_t notches = 0;
        if (scroll->direction == GDK_SCROLL_DOWN) notches = 1;
        else if (scroll->direction == GDK_SCROLL_UP) notches = -1;
        else if (scroll->direction == GDK_SCROLL_SMOOTH) {
            // Touchpads and fine wheels send parts of a notch, which add up: three steps of 0.4
            // reach 1.2, queue one notch and leave 0.2. Truncation goes toward zero, so scrolling
            // up works alike: -1.2 gives -1 and leaves -0.2.
            w.wheel += scroll->delta_y;
            notches = int32_t(std::trunc(w.wheel));
            w.wheel -= notches;
        } else {
            // Sideways steps are passed on to GTK.
            return FALSE;
        }
        // Window 3 scrolled down by one notch queues command 2003 with 1 as its row.
        if (notches != 0) b->view->Queue(DEBUG_CMD_WHEEL + b->value, notches);
        // Reported as handled even without a whole notch, otherwise the list would scroll by
        // itself beside the selection.
        return TRUE;
    }

    static void OnButton(GtkWidget*, gpointer data) {
        auto* b = static_cast<Binding*>(data);
        // Buttons have no row of their own, so -1 goes with the command.
        b->view->Queue(b->value, -1);
    }
    static void OnCheck(GtkToggleButton*, gpointer data) {
        // The data here is the view itself, not a Binding, since there is just one check box.
        auto* view = static_cast<GtkView*>(data);
        if (!view->m_settingCheck) view->Queue(DEBUG_CMD_FPS_CHECK, -1);
    }
    static void OnActivated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer data) {
        auto* b = static_cast<Binding*>(data);
        // Activating row 4 in window 2 queues command 1002 with row 4.
        b->view->Queue(1000 + b->value, gtk_tree_path_get_indices(path)[0]);
    }
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* b = static_cast<Binding*>(data);
        // The form stays on screen until the model acts on the command. A child window hides
        // itself at once without a command, and the model learns of it through WindowShown.
        if (b->value == 0) {
            b->view->Queue(DEBUG_CMD_CLOSE, -1);
        } else {
            b->view->m_windows[b->value].shown = false;
            gtk_widget_hide(b->view->m_windows[b->value].window);
        }
        return TRUE;  // the model decides; the window is only hidden
    }

    // The part of the screen windows may use (the primary monitor's, or the
    // first one's, without panels).
    static GdkRectangle WorkArea() {
        // Stands when there is no display or no monitor to ask.
        GdkRectangle area = {0, 0, 1024, 768};
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
        if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
        return area;
    }

    // What the window's content asks for (a window's own request holds its
    // default size).
    static void ContentSize(GtkWidget* window, GtkRequisition* minimum, GtkRequisition* natural) {
        // Relies on Make having given the window its one child, the box.
        gtk_widget_get_preferred_size(gtk_bin_get_child(GTK_BIN(window)), minimum, natural);
    }

    Binding* Bind(int32_t value) {
        // GTK keeps the address returned below for as long as the signal is connected. A deque
        // does not move its elements on push_back; a vector would, and leave the handlers with
        // dead pointers.
        m_bindings.push_back(Binding{this, value});
        return &m_bindings.back();
    }

    GtkWidget* Label(int32_t id, const char* text) {
        GtkWidget* label = gtk_label_new(text);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        // Registered under its id, which is how SetText finds it later.
        m_labels.emplace_back(id, label);
        return label;
    }

    void Make(int32_t index) {
        Window& w = m_windows[index];
        w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(w.window), index == 0 ? 360 : 300, index == 0 ? 420 : 320);
        g_signal_connect(w.window, "delete-event", G_CALLBACK(OnDelete), Bind(index));
        w.store = gtk_list_store_new(kColumns, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
        w.tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(w.store));
        // The tree has taken its own reference, so ours is dropped and the store lives exactly as
        // long as the tree needs it. Doing this before the tree exists would free the store.
        g_object_unref(w.store);
        static const char* const kHeads[kColumns] = {"Name", "Value", ""};
        // Column c of the tree shows column c of the store, so SetRows can use its column number
        // directly.
        for (int32_t c = 0; c < kColumns; ++c) {
            GtkTreeViewColumn* column =
                gtk_tree_view_column_new_with_attributes(kHeads[c], gtk_cell_renderer_text_new(), "text", c, nullptr);
            gtk_tree_view_column_set_resizable(column, TRUE);
            gtk_tree_view_append_column(GTK_TREE_VIEW(w.tree), column);
        }
        g_signal_connect(w.tree, "row-activated", G_CALLBACK(OnActivated), Bind(index));
        // A widget gets only the events it asks for; the smooth mask brings the partial steps that
        // OnScroll adds up.
        gtk_widget_add_events(w.tree, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
        g_signal_connect(w.tree, "scroll-event", G_CALLBACK(OnScroll), Bind(index));
        g_signal_connect(w.window, "key-press-event", G_CALLBACK(OnKeyPress), Bind(index));
        g_signal_connect(w.window, "key-release-event", G_CALLBACK(OnKeyRelease), Bind(index));
        // Only the messages list allows several rows; the others keep GTK's single selection.
        if (index == kMessagesWindow)
            gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(w.tree)), GTK_SELECTION_MULTIPLE);
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(scroll), w.tree);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        if (index == 0) {
            gtk_window_set_title(GTK_WINDOW(w.window), "Quillmere Debugger");
            GtkWidget* bar = gtk_toolbar_new();
            static const struct {
                const char* tip;
                int32_t command;
            } kTools[] = {{"Run", DEBUG_CMD_RUN},           {"Pause", DEBUG_CMD_PAUSE},
                          {"Step", DEBUG_CMD_STEP},         {"Restart", DEBUG_CMD_RESTART},
                          {"Stop", DEBUG_CMD_STOP},         {"Add Watch", DEBUG_CMD_ADD_WATCH},
                          {"Change Watch", DEBUG_CMD_CHANGE_WATCH}, {"Delete Watch", DEBUG_CMD_DELETE_WATCH},
                          {"Clear Watches", DEBUG_CMD_CLEAR_WATCHES}};
            for (const auto& t : kTools) {
                // Without an icon the button shows its label.
                GtkToolItem* item = gtk_tool_button_new(nullptr, t.tip);
                gtk_tool_item_set_tooltip_text(item, t.tip);
                g_signal_connect(item, "clicked", G_CALLBACK(OnButton), Bind(t.command));
                gtk_toolbar_insert(GTK_TOOLBAR(bar), item, -1);
            }
            gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
            // The order here is the order on the form; the # signs stand until SetText first fills
            // each label.
            for (const auto& [id, text] : {std::pair{DEBUG_TEXT_ROOM_SPEED, "Room Speed: ###"},
                                          std::pair{DEBUG_TEXT_FPS, "FPS:###"}, std::pair{DEBUG_TEXT_INSTANCES, "Inst: ###"},
                                          std::pair{DEBUG_TEXT_MOUSE, "MouseID: ###"},
                                          std::pair{DEBUG_TEXT_SWAPS, "Num Tex Swaps:####"},
                                          std::pair{DEBUG_TEXT_BATCHES, "Num Vertex Batches:####"}})
                gtk_box_pack_start(GTK_BOX(box), Label(id, text), FALSE, FALSE, 0);
            m_check = gtk_check_button_new_with_label("Display FPS");
            g_signal_connect(m_check, "toggled", G_CALLBACK(OnCheck), this);
            gtk_box_pack_start(GTK_BOX(box), m_check, FALSE, FALSE, 0);
            // The list takes the spare height when the form grows, while the other parts keep
            // theirs.
            gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
            GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
            static const struct {
                const char* text;
                int32_t command;
            } kShow[] = {{"Global Variables", DEBUG_CMD_SHOW_GLOBALS},
                         {"Instance Variables", DEBUG_CMD_SHOW_LOCALS},
                         {"Instances", DEBUG_CMD_SHOW_INSTANCES},
                         {"Messages", DEBUG_CMD_SHOW_MESSAGES}};
            for (const auto& s : kShow) {
                GtkWidget* b = gtk_button_new_with_label(s.text);
                g_signal_connect(b, "clicked", G_CALLBACK(OnButton), Bind(s.command));
                gtk_box_pack_start(GTK_BOX(row), b, TRUE, TRUE, 0);
            }
            gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
        } else {
            gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
        }
        // The content is made visible now, inside the hidden window, so that
        // its size is known before the window first shows.
        gtk_widget_show_all(box);
        gtk_container_add(GTK_CONTAINER(w.window), box);
    }

    Window m_windows[kDebugViewWindows];
    std::deque<Binding> m_bindings;
    std::deque<std::pair<int32_t, GtkWidget*>> m_labels;
    GtkWidget* m_check = nullptr;
    bool m_settingCheck = false;
    bool m_deleteHeld = false;
    bool m_formPlaced = false;
    HostDebugCommands m_commands;
};

GtkView* View() {
    // Asked on every call, so the answer is null as long as there is no GTK provider.
    if (!Dialog_GtkProvider()) return nullptr;
    // Made on the first call that gets this far, so an earlier null does not rule out a view
    // later. Every caller shares this one, and deleting it would leave the static pointer
    // dangling.
    static GtkView* view = new GtkView;
    return view;
}

}  // namespace

HostDebugView* HostDebugView_Gtk() { return View(); }
