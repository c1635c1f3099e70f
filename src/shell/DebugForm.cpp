// The debug form's model: its settings file, counters, watches, child
// windows and commands.
#include "shell/DebugForm.h"

#include "base/IniFile.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "host/dialog/HostDebugView.h"
#include "script/Code_Variable.h"
#include "script/Variable_Class.h"
#include "shell/InputQuery.h"
#include "shell/Shell_State.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Keeps the debugger's watches, messages and child windows, and sends them as rows and texts to a
// view that does the drawing. Everything about the running program comes through the hooks in
// Shell_State. Each Update applies the saved settings if that hasn't been done, carries out the
// commands waiting in the view, then refreshes what is shown. Child windows are numbered as
// records here and one higher in the view, where window 0 is the main form. Close saves the
// settings while the windows are still open, so it has to run before the form is deleted.
const DebugFormHooks& Hooks() { return Shell_State.hooks.debugForm; }
// Returns a reference to the pointer itself, so create and destroy can assign through it.
CDebugForm*& Form() { return Shell_State.debugForm; }

// Indexed by child record, like kCaptions, so the order must match the DEBUG_WINDOW values.
const char* const kSections[DEBUG_WINDOW_COUNT] = {
    "GlobalsWindow", "InstancesWindow", "MessagesWindow", "LocalsWindow3", "LocalsWindow4",
    "LocalsWindow5", "LocalsWindow6",   "LocalsWindow7",  "LocalsWindow8", "",
};
const char* const kCaptions[DEBUG_WINDOW_COUNT] = {
    "Global Variables", "Instances", "Messages", "", "", "", "", "", "", "",
};
// In the same order as the four numbers of a child's rect, so one index serves both.
const char* const kRectKeys[4] = {"left", "top", "right", "bottom"};

// The tolerance absorbs rounding: 0.29 * 100 gives 28.999999999999996, which still counts as 29.
bool NearInteger(double v) { return std::fabs(v - std::nearbyint(v)) < 1e-12; }

// The view's window of a child record.
int32_t ViewWindow(int32_t record) { return record + 1; }

// Collects rows by column. AddRow keeps the three columns equally long, so one index picks a whole
// row.
struct Rows {
    std::vector<std::string> columns[3];
};

// The adder handed to the hooks, with a Rows as its context. It copies the texts, and missing
// columns become blanks so that later rows stay aligned.
void AddRow(void* context, const char* const* columns, int32_t count) {
    auto* rows = static_cast<Rows*>(context);
    for (int32_t i = 0; i < 3; ++i) rows->columns[i].push_back(i < count && columns[i] ? columns[i] : "");
}

void Publish(HostDebugView* view, int32_t window, const Rows& rows, int32_t columns) {
    for (int32_t c = 0; c < columns; ++c) {
        // Borrows the strings' pointers from rows, so they hold only while rows is alive and
        // unchanged. An empty column is still sent, with a count of 0.
        std::vector<const char*> texts;
        for (const std::string& s : rows.columns[c]) texts.push_back(s.c_str());
        view->SetRows(window, c, texts.data(), int32_t(texts.size()));
    }
}

}  // namespace

// Picks the fewest decimals, in steps of two, that show the value exactly: 3 gives "3", 2.5 gives
// "2.50", 0.125 gives "0.1250" and a third gives "0.3333333333".
std::string DebugForm_FormatValue(const DebugValue& value) {
    if (value.isText) return value.text;
    const double x = value.real;
    char text[64];
    // The bound keeps the conversion to int32_t in range. A larger whole number such as 3000000000
    // takes the next branch and prints as "3000000000.00".
    if (NearInteger(x) && std::fabs(x) < 2147483648.0) {
        std::snprintf(text, sizeof text, "%d", int32_t(std::nearbyint(x)));
    } else if (NearInteger(x * 100.0)) {
        std::snprintf(text, sizeof text, "%.2f", x);
    } else if (NearInteger(x * 10000.0)) {
        std::snprintf(text, sizeof text, "%.4f", x);
    } else if (NearInteger(x * 1000000.0)) {
        std::snprintf(text, sizeof text, "%.6f", x);
    } else if (NearInteger(x * 100000000.0)) {
        std::snprintf(text, sizeof text, "%.8f", x);
    } else {
        // Infinity and NaN end here too, since every comparison with NaN in NearInteger is false.
        std::snprintf(text, sizeof text, "%10.10f", x);
    }
    return text;
}

// Rows come in bucket order, not sorted by name. A null list adds nothing.
void DebugForm_UserGlobals(const CVariableList* globals, DebugRowAdder add, void* context) {
    if (!globals) return;
    for (int32_t b = 0; b < CVariableList::kBucketCount; ++b) {
        for (const CVariableNode* n = globals->Bucket(b); n; n = n->bucketNext) {
            DebugValue v;
            if (n->value.Kind() == VALUE_STRING) {
                v.isText = true;
                v.text = n->value.text ? n->value.text : "";
            } else if (n->value.Kind() == VALUE_REAL) {
                v.real = n->value.real;
            }
            const std::string value = DebugForm_FormatValue(v);
            // These pointers are good only during the call, so the adder must copy what it wants
            // to keep.
            const char* row[2] = {Code_Variable_Name(n->id), value.c_str()};
            add(context, row, 2);
        }
    }
}

// Reads the settings file but doesn't act on it; that waits for the first Update. The view is
// borrowed and isn't deleted by the form. Without debug mode the file isn't read and the settings
// start empty.
CDebugForm::CDebugForm(HostDebugView* view, const char* iniPath, bool debugMode)
    : m_view(view), m_iniPath(iniPath ? iniPath : "Debug.ini"), m_debugMode(debugMode) {
    for (int32_t i = 0; i < DEBUG_WINDOW_COUNT; ++i) m_children[i].section = kSections[i];
    m_ini = new CIniFile();
    if (m_debugMode) {
        uint32_t size = 0;
        if (char* text = static_cast<char*>(LoadSave_ReadFile(m_iniPath.c_str(), &size))) {
            m_ini->OpenFromString(text);
            MEM_FREE(text);
        }
    }
    m_view->SetFpsChecked(Hooks().fpsDisplay());
    // Every child starts hidden, and ApplySettings opens those the file marks visible.
    for (int32_t i = 0; i < DEBUG_WINDOW_COUNT; ++i) m_view->ShowWindow(ViewWindow(i), false, kCaptions[i]);
}

CDebugForm::~CDebugForm() { delete m_ini; }

void CDebugForm::Show(bool show) {
    m_shown = show;
    m_view->ShowWindow(0, show, "Quillmere Debugger");
}

// Gives the last text set for a control, or an empty one if none was. The reference may go stale
// once SetText adds a control.
const std::string& CDebugForm::Text(int32_t control) const {
    static const std::string kEmpty;
    for (const auto& [id, text] : m_texts)
        if (id == control) return text;
    return kEmpty;
}

bool CDebugForm::WindowShown(int32_t record) const {
    return record >= 0 && record < DEBUG_WINDOW_COUNT && m_children[record].shown;
}

int32_t CDebugForm::WindowInstance(int32_t record) const {
    return record >= 0 && record < DEBUG_WINDOW_COUNT ? m_children[record].instance : -1;
}

// Passes a text to the view only when it differs from the last one, as Update sets them all every
// time. A control's first text is always sent.
void CDebugForm::SetText(int32_t control, const std::string& text) {
    for (auto& [id, old] : m_texts)
        if (id == control) {
            if (old == text) return;
            old = text;
            m_view->SetText(control, text.c_str());
            return;
        }
    m_texts.emplace_back(control, text);
    m_view->SetText(control, text.c_str());
}

void CDebugForm::ApplySettings() {
    m_applied = true;
    const char* fps = m_ini->ReadString("DebugForm", "FPSVisible", nullptr);
    // Only a stored "false" has an effect. A missing key or any other text leaves the display as
    // it is.
    if (fps && std::strcmp(fps, "false") == 0) {
        Hooks().setFpsDisplay(false);
        m_view->SetFpsChecked(false);
    }
    for (int32_t i = 0; i < DEBUG_WINDOW_COUNT; ++i) {
        Child& c = m_children[i];
        const char* section = c.section.c_str();
        const char* visible = m_ini->ReadString(section, "Visible", nullptr);
        const bool show = visible && std::strcmp(visible, "true") == 0;
        bool all = true;
        // All four edges must be present, otherwise the window keeps its own position.
        for (int32_t k = 0; k < 4; ++k) all = all && m_ini->GetKey(section, kRectKeys[k]) != nullptr;
        if (all) {
            for (int32_t k = 0; k < 4; ++k) c.rect[k] = m_ini->ReadInt(section, kRectKeys[k], 0);
            c.hasRect = true;
            // Placed before it is shown, so it opens where it was saved.
            m_view->SetRect(ViewWindow(i), c.rect);
        }
        // The last record may take a position but is never opened from the file.
        if (!show || i == DEBUG_WINDOW_COUNT - 1) continue;
        if (i >= DEBUG_WINDOW_LOCALS_FIRST) {
            c.instance = m_ini->ReadInt(section, "InstanceID", -1);
            // A locals window without a stored instance has nothing to show and stays closed. Its
            // rows come from RefreshChildren.
            if (c.instance >= 0) ShowChild(i, true);
        } else {
            ShowChild(i, true, kCaptions[i]);
        }
    }
    const int32_t count = m_ini->ReadInt("DebugForm", "NumWatches", 0);
    // The upper limit stops a damaged count from holding up the start. Missing numbers are
    // skipped.
    for (int32_t i = 0; i < count && i < 100000; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "Watch%d", i);
        if (const char* expression = m_ini->ReadString("DebugForm", key, nullptr)) AddWatch(expression);
    }
}

void CDebugForm::AddWatch(const char* expression) { m_watches.push_back({expression ? expression : "", ""}); }

void CDebugForm::ShowChild(int32_t record, bool show, const char* caption) {
    Child& c = m_children[record];
    c.shown = show;
    m_view->ShowWindow(ViewWindow(record), show, caption);
}

// Commands are handled before anything is drawn, so their effect shows in the same update. Child
// windows are refreshed even while the main form is hidden.
void CDebugForm::Update() {
    if (!m_applied) ApplySettings();
    Poll();
    if (m_shown) {
        auto number = [](const char* label, int32_t value) { return std::string(label) + std::to_string(value); };
        SetText(DEBUG_TEXT_ROOM_SPEED,
                number("Room Speed: ", Hooks().roomSpeed()));
        // The rate is cut, not rounded: 59.9 shows as 59.
        SetText(DEBUG_TEXT_FPS,
                number("FPS: ", int32_t(Hooks().frameRate())));
        SetText(DEBUG_TEXT_SWAPS,
                number("Num Tex Swaps: ", Hooks().textureSwaps()));
        SetText(DEBUG_TEXT_BATCHES, number("Num Vertex Batches: ",
                                           Hooks().vertexBatches()));
        SetText(DEBUG_TEXT_INSTANCES,
                number("inst: ", Hooks().instanceCount()));
        // A negative id means no instance is under the mouse, and the label then has no number.
        const int32_t mouse = Hooks().mouseInstance();
        SetText(DEBUG_TEXT_MOUSE, mouse >= 0 ? number("mouse id: ", mouse) : std::string("mouse id: "));
        if (mouse >= 0 && Hooks().ctrlClick())
            OpenLocals(std::to_string(mouse).c_str());
        RefreshWatches();
    }
    RefreshChildren();
}

void CDebugForm::RefreshWatches() {
    Rows rows;
    for (DebugWatch& w : m_watches) {
        DebugValue value;
        // An expression that fails now stays in the list and is tried again at every refresh.
        const bool ok = Hooks().evaluate(w.expression.c_str(), &value);
        w.value = ok ? DebugForm_FormatValue(value) : "Unable to evaluate";
        const char* columns[2] = {w.expression.c_str(), w.value.c_str()};
        AddRow(&rows, columns, 2);
    }
    Publish(m_view, 0, rows, 2);
    // Puts the kept selection back after the rows have been replaced.
    m_view->SelectRow(0, m_selectedWatch);
}

// The messages window isn't refreshed here. Its rows are sent when a command opens it and whenever
// a message arrives.
void CDebugForm::RefreshChildren() {
    if (m_children[DEBUG_WINDOW_GLOBALS].shown) {
        Rows rows;
        Hooks().globals(AddRow, &rows);
        Publish(m_view, ViewWindow(DEBUG_WINDOW_GLOBALS), rows, 2);
    }
    if (m_children[DEBUG_WINDOW_INSTANCES].shown) {
        Rows rows;
        Hooks().instances(AddRow, &rows);
        Publish(m_view, ViewWindow(DEBUG_WINDOW_INSTANCES), rows, 3);
    }
    for (int32_t i = DEBUG_WINDOW_LOCALS_FIRST; i <= DEBUG_WINDOW_LOCALS_LAST; ++i) {
        Child& c = m_children[i];
        if (!c.shown) continue;
        Rows rows;
        std::string caption;
        // An instance that is gone leaves both lists empty.
        if (!Hooks().locals(c.instance, AddRow, &rows, &caption)) rows = Rows{};
        Publish(m_view, ViewWindow(i), rows, 2);
    }
}

// Chooses a window in three steps: one already showing this instance, then the first hidden one,
// then the last one, whose instance is replaced. Returns false when the text names no instance.
bool CDebugForm::OpenLocals(const char* text) {
    const int32_t id = Hooks().findInstance(text ? text : "");
    if (id < 0) return false;
    int32_t record = -1;
    for (int32_t i = DEBUG_WINDOW_LOCALS_FIRST; i <= DEBUG_WINDOW_LOCALS_LAST && record < 0; ++i)
        if (m_children[i].shown && m_children[i].instance == id) record = i;
    for (int32_t i = DEBUG_WINDOW_LOCALS_FIRST; i <= DEBUG_WINDOW_LOCALS_LAST && record < 0; ++i)
        if (!m_children[i].shown) record = i;
    if (record < 0) record = DEBUG_WINDOW_LOCALS_LAST;
    m_children[record].instance = id;
    Rows rows;
    // Stands as the title if the hook supplies none.
    std::string caption = "Instance Var: Unknown (-1)";
    Hooks().locals(id, AddRow, &rows, &caption);
    ShowChild(record, true, caption.c_str());
    Publish(m_view, ViewWindow(record), rows, 2);
    return true;
}

// Empties the view's command queue. Zero ends the loop, so it can't be used as a command.
void CDebugForm::Poll() {
    int32_t row = -1;
    while (const int32_t command = m_view->TakeCommand(&row)) Command(command, row);
}

void CDebugForm::Command(int32_t command, int32_t row) {
    const bool running = Hooks().running();
    const bool paused = Hooks().paused();
    const int32_t selected = m_view->SelectedRow(0);
    // The selection is taken over before the command runs, since change and delete act on it.
    // Having no selection keeps the earlier one.
    if (selected >= 0) m_selectedWatch = selected;
    // Filled by the input dialogs and freed once after the switch, so a case must leave with break
    // and not return.
    char* answer = nullptr;
    switch (command) {
    case DEBUG_CMD_RUN:
        // Run and step act only on a paused program, and pause only on a running one.
        if (running && paused) Hooks().run();
        break;
    case DEBUG_CMD_PAUSE:
        if (running && !paused) Hooks().pause();
        break;
    case DEBUG_CMD_STEP:
        if (running && paused) Hooks().step();
        break;
    case DEBUG_CMD_RESTART:
        if (running) {
            Show(false);
            Hooks().restart();
        }
        break;
    case DEBUG_CMD_STOP:
        if (running) Hooks().stop();
        break;
    case DEBUG_CMD_ADD_WATCH:
        if (InputQuery_GetString("Provide an expression", "Please type in the expression", "", &answer))
            AddWatch(answer);
        break;
    case DEBUG_CMD_CHANGE_WATCH:
        // The kept index can be past the end after a delete, so it is checked before use.
        if (m_selectedWatch >= 0 && m_selectedWatch < int32_t(m_watches.size()) &&
            InputQuery_GetString("Provide an expression.", "Please type in the expression",
                                 m_watches[size_t(m_selectedWatch)].expression.c_str(), &answer))
            m_watches[size_t(m_selectedWatch)].expression = answer;
        RefreshWatches();
        break;
    case DEBUG_CMD_DELETE_WATCH:
        // The index stays put, so the watch after the deleted one becomes the selected one.
        if (m_selectedWatch >= 0 && m_selectedWatch < int32_t(m_watches.size()))
            m_watches.erase(m_watches.begin() + m_selectedWatch);
        break;
    case DEBUG_CMD_CLEAR_WATCHES:
        m_watches.clear();
        m_selectedWatch = 0;
        break;
    case DEBUG_CMD_SHOW_GLOBALS: ShowChild(DEBUG_WINDOW_GLOBALS, true, kCaptions[0]); break;
    case DEBUG_CMD_SHOW_INSTANCES: ShowChild(DEBUG_WINDOW_INSTANCES, true, kCaptions[1]); break;
    case DEBUG_CMD_SHOW_MESSAGES: {
        ShowChild(DEBUG_WINDOW_MESSAGES, true, kCaptions[2]);
        // Messages gathered while the window was closed have not been sent, so the full list goes
        // out on opening.
        Rows rows;
        for (const std::string& m : m_messages) rows.columns[0].push_back(m);
        Publish(m_view, ViewWindow(DEBUG_WINDOW_MESSAGES), rows, 1);
        break;
    }
    case DEBUG_CMD_SHOW_LOCALS:
        if (InputQuery_GetString("Showing Local Variables.", "Please provide the instance id or object name.", "",
                                 &answer))
            OpenLocals(answer);
        break;
    case DEBUG_CMD_FPS_CHECK: {
        // Flips the program's own setting and then sets the check box to match, so the two can't
        // drift apart.
        const bool on = !(Hooks().fpsDisplay());
        Hooks().setFpsDisplay(on);
        m_view->SetFpsChecked(on);
        break;
    }
    case DEBUG_CMD_CLOSE: Close(); break;
    case DEBUG_CMD_COPY_MESSAGES:
        m_view->CopyText(CopyMessages(m_view->SelectedRows(ViewWindow(DEBUG_WINDOW_MESSAGES))).c_str());
        break;
    default:
        // The window number is part of the command, and row carries the wheel's notches instead of
        // a row.
        if (command >= DEBUG_CMD_WHEEL && command < DEBUG_CMD_WHEEL + kDebugViewWindows) {
            Wheel(command - DEBUG_CMD_WHEEL, row);
            break;
        }
        // A double-click on a child's row: a global's name or a local
        // becomes a watch, an instance opens its locals.
        if (command > 1000 && command <= 1000 + DEBUG_WINDOW_COUNT && row >= 0) {
            // Double-click commands are 1000 plus the view's window, which is one above the
            // record: 1002 is window 2, record 1.
            const int32_t record = command - 1001;
            if (record == DEBUG_WINDOW_INSTANCES) {
                Rows rows;
                Hooks().instances(AddRow, &rows);
                // The list is read afresh and may have shrunk since it was drawn, so the row is
                // checked against the new size.
                if (size_t(row) < rows.columns[0].size()) OpenLocals(rows.columns[0][size_t(row)].c_str());
            } else if (record == DEBUG_WINDOW_GLOBALS) {
                Rows rows;
                Hooks().globals(AddRow, &rows);
                if (size_t(row) < rows.columns[0].size()) AddWatch(rows.columns[0][size_t(row)].c_str());
            } else if (record >= DEBUG_WINDOW_LOCALS_FIRST && record <= DEBUG_WINDOW_LOCALS_LAST) {
                Rows rows;
                std::string caption;
                const int32_t id = m_children[record].instance;
                if (Hooks().locals(id, AddRow, &rows, &caption) && size_t(row) < rows.columns[0].size()) {
                    // Ties the variable to its instance: hp in instance 100005 becomes
                    // "(100005).hp".
                    const std::string watch = "(" + std::to_string(id) + ")." + rows.columns[0][size_t(row)];
                    AddWatch(watch.c_str());
                }
            }
        }
        break;
    }
    MEM_FREE(answer);
}

// Moves the selection by the given notches, down for positive ones and up for negative ones.
void CDebugForm::Wheel(int32_t window, int32_t notches) {
    const int32_t count = m_view->RowCount(window);
    if (count <= 0 || notches == 0) return;
    std::vector<int32_t> rows = m_view->SelectedRows(window);
    // Rows left over from a longer list would upset the limits worked out below.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int32_t r) { return r < 0 || r >= count; }),
               rows.end());
    if (rows.empty()) {
        // With nothing selected, one notch down picks the first row and three pick the third,
        // while any upward turn picks the first.
        rows.push_back(std::clamp(notches > 0 ? notches - 1 : 0, 0, count - 1));
    } else {
        // Several selected rows move together, as far as the list lets the
        // first and the last go.
        const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
        // With rows 2 and 5 of 8 selected, 4 notches are cut to 2, giving 4 and 7, and -10 becomes
        // -2, giving 0 and 3. Because the rows are in range, the lower limit can't exceed the
        // upper.
        const int32_t shift = std::clamp(notches, -*low, count - 1 - *high);
        for (int32_t& r : rows) r += shift;
    }
    m_view->SelectRows(window, rows);
    // Without this, the next RefreshWatches would put the old selection back.
    if (window == 0) m_selectedWatch = rows[0];
}

// New messages go in at the front, so an index in m_messages is also the row in the window.
// CopyMessages relies on this.
void CDebugForm::AddMessage(const char* text) {
    m_messages.insert(m_messages.begin(), text ? text : "");
    if (m_children[DEBUG_WINDOW_MESSAGES].shown) {
        Rows rows;
        for (const std::string& m : m_messages) rows.columns[0].push_back(m);
        Publish(m_view, ViewWindow(DEBUG_WINDOW_MESSAGES), rows, 1);
    }
}

// With nothing selected it copies every message. Otherwise it follows the order of the selection
// and skips rows out of range.
std::string CDebugForm::CopyMessages(const std::vector<int32_t>& selected) const {
    std::string out;
    if (selected.empty()) {
        for (const std::string& m : m_messages) out += m + "\n";
    } else {
        for (int32_t i : selected)
            if (i >= 0 && size_t(i) < m_messages.size()) out += m_messages[size_t(i)] + "\n";
    }
    return out;
}

void CDebugForm::SaveSettings() {
    const bool fps = Hooks().fpsDisplay();
    m_ini->WriteString("DebugForm", "FPSVisible", fps ? "true" : "false");
    // Counts only the watches written, so the numbering has no gaps: "a", an empty one and "b" are
    // saved as Watch0 and Watch1 with NumWatches 2. Higher keys from an earlier save are not read
    // back, as the count stops before them.
    int32_t n = 0;
    for (const DebugWatch& w : m_watches) {
        if (w.expression.empty()) continue;
        char key[32];
        std::snprintf(key, sizeof key, "Watch%d", n++);
        m_ini->WriteString("DebugForm", key, w.expression.c_str());
    }
    m_ini->WriteString("DebugForm", "NumWatches", std::to_string(n).c_str());
    for (int32_t i = 0; i < DEBUG_WINDOW_COUNT; ++i) {
        Child& c = m_children[i];
        const char* section = c.section.c_str();
        // The view is asked as well, because a window closed there can still be marked as shown
        // here.
        const bool visible = c.shown && m_view->WindowShown(ViewWindow(i));
        m_ini->WriteString(section, "Visible", visible ? "true" : "false");
        // A hidden window leaves its earlier position in the settings untouched.
        if (!visible) continue;
        m_view->GetRect(ViewWindow(i), c.rect);
        for (int32_t k = 0; k < 4; ++k) m_ini->WriteString(section, kRectKeys[k], std::to_string(c.rect[k]).c_str());
        m_ini->WriteString(section, "InstanceID", std::to_string(c.instance).c_str());
    }
    // Nothing is written when Flush gives no text. The text belongs to this method, which frees
    // it.
    if (char* text = m_ini->Flush()) {
        LoadSave_WriteFileRaw(m_iniPath.c_str(), text, uint32_t(std::strlen(text)));
        MEM_FREE(text);
    }
}

// A paused program is set running again, since the form that could resume it is going away.
// Settings are saved before the children are hidden, or all of them would be stored as not
// visible.
void CDebugForm::Close() {
    Show(false);
    if (Hooks().paused()) Hooks().run();
    SaveSettings();
    for (int32_t i = 0; i < DEBUG_WINDOW_COUNT; ++i) ShowChild(i, false);
}

CDebugForm* DebugForm_Current() { return Form(); }

void DebugForm_Create(HostDebugView* view, const char* iniPath) {
    if (Form()) return;
    if (!view) view = Shell_State.debugView = HostDebugView_CreateNone();
    Form() = new CDebugForm(view, iniPath, true);
    Form()->Show(true);
}

// Close still uses the view, so the view is deleted last. Clearing both pointers lets a new form
// be created later.
void DebugForm_Destroy() {
    if (!Form()) return;
    Form()->Close();
    delete Form();
    Form() = nullptr;
    delete Shell_State.debugView;
    Shell_State.debugView = nullptr;
}

// Messages sent while no form exists are dropped, not kept for later.
void Debug_AddMessage(const char* text) {
    if (Form()) Form()->AddMessage(text);
}
