// The debug form's view without a display: it keeps the commands queued for
// it and what it was given, and shows nothing.
#include "host/dialog/HostDebugView.h"

#include <algorithm>

namespace {

// Keeps only what the model may read back: the shown flags, the selections and the row counts,
// while texts, row contents and places are dropped. Commands come in through Queue and leave
// through TakeCommand in the same order. Window numbers outside 0 to 10 are ignored, or answered
// with false, -1, 0 or an empty list.
class NoView final : public HostDebugView {
public:
    void ShowWindow(int32_t window, bool show, const char*) override {
        if (window >= 0 && window < kDebugViewWindows) m_shown[window] = show;
    }
    bool WindowShown(int32_t window) override { return window >= 0 && window < kDebugViewWindows && m_shown[window]; }
    void SetText(int32_t, const char*) override {}
    void SetRows(int32_t window, int32_t column, const char* const*, int32_t count) override {
        if (window >= 0 && window < kDebugViewWindows && column >= 0 && column < 3) m_rows[window][column] = count;
    }
    void SetFpsChecked(bool) override {}
    int32_t SelectedRow(int32_t window) override {
        return window >= 0 && window < kDebugViewWindows && !m_selected[window].empty() ? m_selected[window][0] : -1;
    }
    void SelectRow(int32_t window, int32_t row) override {
        if (window < 0 || window >= kDebugViewWindows) return;
        // A negative row stops after the clearing, so SelectedRow gives -1 from then on.
        m_selected[window].clear();
        if (row >= 0) m_selected[window].push_back(row);
    }
    std::vector<int32_t> SelectedRows(int32_t window) override {
        return window >= 0 && window < kDebugViewWindows ? m_selected[window] : std::vector<int32_t>{};
    }
    void SelectRows(int32_t window, const std::vector<int32_t>& rows) override {
        if (window >= 0 && window < kDebugViewWindows) m_selected[window] = rows;
    }
    int32_t RowCount(int32_t window) override {
        if (window < 0 || window >= kDebugViewWindows) return 0;
        // Each column keeps its own count, and the longest one decides: counts of 3, 5 and 0 give
        // 5 rows.
        return std::max({m_rows[window][0], m_rows[window][1], m_rows[window][2]});
    }
    int32_t TakeCommand(int32_t* row) override { return m_commands.Take(row); }
    void GetRect(int32_t, int32_t* rect) override { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
    void SetRect(int32_t, const int32_t*) override {}
    void CopyText(const char*) override {}
    void Queue(int32_t command, int32_t row) override { m_commands.Push(command, row); }

private:
    bool m_shown[kDebugViewWindows] = {};
    std::vector<int32_t> m_selected[kDebugViewWindows];
    int32_t m_rows[kDebugViewWindows][3] = {};
    HostDebugCommands m_commands;
};

}  // namespace

int32_t HostDebugCommands::Take(int32_t* row) {
    // With nothing queued *row keeps its old value, so the caller has to test the command before
    // using the row.
    if (m_queue.empty()) return 0;
    // The pair is copied, not referenced, because pop_front destroys the entry before the copy is
    // used.
    const auto [command, r] = m_queue.front();
    m_queue.pop_front();
    if (row) *row = r;
    return command;
}

HostDebugView* HostDebugView_CreateNone() { return new NoView; }
