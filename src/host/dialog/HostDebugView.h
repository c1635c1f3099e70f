// The debug form's window: a form with counters, a toolbar of commands, a
// watch list and an FPS check box, and child windows of up to three
// columns of rows. The form's model (shell) fills it and takes the commands
// the user gave; a GTK 3 window shows it when a display exists, and a view
// that shows nothing stands in otherwise.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// Windows: 0 the form, then the child records 1 + n (n = 0 globals,
// 1 instances, 2 messages, 3..8 locals).
constexpr int32_t kDebugViewWindows = 11;

// Commands and controls, by their numbers on the form.
enum : int32_t {
    DEBUG_CMD_RUN = 32771,
    DEBUG_CMD_PAUSE = 32772,
    DEBUG_CMD_STEP = 32773,
    DEBUG_CMD_RESTART = 32774,
    DEBUG_CMD_STOP = 32775,
    DEBUG_CMD_ADD_WATCH = 32776,
    DEBUG_CMD_DELETE_WATCH = 32777,
    DEBUG_CMD_CLEAR_WATCHES = 32778,
    DEBUG_CMD_CHANGE_WATCH = 32779,
    DEBUG_CMD_SHOW_GLOBALS = 32786,
    DEBUG_CMD_SHOW_LOCALS = 32787,
    DEBUG_CMD_SHOW_INSTANCES = 32788,
    DEBUG_CMD_SHOW_MESSAGES = 32789,
    DEBUG_CMD_FPS_CHECK = 1081,
    DEBUG_CMD_CLOSE = 2,
    // Ctrl+C in the messages window.
    DEBUG_CMD_COPY_MESSAGES = 3000,
    // The mouse wheel over a window's list: 2000 + the window, its notches
    // (down positive) as the row.
    DEBUG_CMD_WHEEL = 2000,
    DEBUG_TEXT_ROOM_SPEED = 1062,
    DEBUG_TEXT_INSTANCES = 1063,
    DEBUG_TEXT_MOUSE = 1064,
    DEBUG_TEXT_FPS = 1080,
    DEBUG_TEXT_BATCHES = 1082,
    DEBUG_TEXT_SWAPS = 1083,
};

class HostDebugView {
public:
    virtual ~HostDebugView() = default;
    virtual void ShowWindow(int32_t window, bool show, const char* caption) = 0;
    virtual bool WindowShown(int32_t window) = 0;
    virtual void SetText(int32_t control, const char* text) = 0;
    // Replaces a column's rows (only those that differ are rewritten).
    virtual void SetRows(int32_t window, int32_t column, const char* const* rows, int32_t count) = 0;
    virtual void SetFpsChecked(bool on) = 0;
    // The selected row of a window's list, -1 when none.
    virtual int32_t SelectedRow(int32_t window) = 0;
    virtual void SelectRow(int32_t window, int32_t row) = 0;
    // Every selected row, in order (the messages window selects several).
    virtual std::vector<int32_t> SelectedRows(int32_t window) = 0;
    virtual void SelectRows(int32_t window, const std::vector<int32_t>& rows) = 0;
    virtual int32_t RowCount(int32_t window) = 0;
    // The next command the user gave (0 when none); a double-click on a row
    // of a child window is the command 1000 + window, its row in *row.
    virtual int32_t TakeCommand(int32_t* row) = 0;
    // The window's place on the screen (left, top, right, bottom).
    virtual void GetRect(int32_t window, int32_t* rect) = 0;
    virtual void SetRect(int32_t window, const int32_t* rect) = 0;
    // Puts the text on the clipboard.
    virtual void CopyText(const char* text) = 0;
    // Queues a command as if the user gave it (the view's own controls and
    // tests).
    virtual void Queue(int32_t command, int32_t row) = 0;
};

// The commands a view was given, handed out oldest first as TakeCommand
// hands them (0 when none; the row in *row).
class HostDebugCommands {
public:
    void Push(int32_t command, int32_t row) { m_queue.emplace_back(command, row); }
    int32_t Take(int32_t* row);

private:
    std::deque<std::pair<int32_t, int32_t>> m_queue;
};

// A new view that shows nothing and gives only the commands queued on it
// (the caller deletes it).
HostDebugView* HostDebugView_CreateNone();
// The GTK window; null when GTK cannot reach a display.
HostDebugView* HostDebugView_Gtk();
