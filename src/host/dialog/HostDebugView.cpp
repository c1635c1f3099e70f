// The debug form's view without a display: it keeps the commands queued for
// it and what it was given, and shows nothing.
#include "host/dialog/HostDebugView.h"

#include <deque>
#include <utility>

namespace {

class NoView final : public HostDebugView {
public:
    void ShowWindow(int32_t window, bool show, const char*) override {
        if (window >= 0 && window < kDebugViewWindows) m_shown[window] = show;
    }
    bool WindowShown(int32_t window) override { return window >= 0 && window < kDebugViewWindows && m_shown[window]; }
    void SetText(int32_t, const char*) override {}
    void SetRows(int32_t, int32_t, const char* const*, int32_t) override {}
    void SetFpsChecked(bool) override {}
    int32_t SelectedRow(int32_t window) override {
        return window >= 0 && window < kDebugViewWindows ? m_selected[window] : -1;
    }
    void SelectRow(int32_t window, int32_t row) override {
        if (window >= 0 && window < kDebugViewWindows) m_selected[window] = row;
    }
    int32_t TakeCommand(int32_t* row) override {
        if (m_queue.empty()) return 0;
        const auto [command, r] = m_queue.front();
        m_queue.pop_front();
        if (row) *row = r;
        return command;
    }
    void GetRect(int32_t, int32_t* rect) override { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
    void SetRect(int32_t, const int32_t*) override {}
    void CopyText(const char*) override {}
    void Queue(int32_t command, int32_t row) override { m_queue.emplace_back(command, row); }

private:
    bool m_shown[kDebugViewWindows] = {};
    int32_t m_selected[kDebugViewWindows] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::deque<std::pair<int32_t, int32_t>> m_queue;
};

}  // namespace

HostDebugView* HostDebugView_CreateNone() { return new NoView; }
