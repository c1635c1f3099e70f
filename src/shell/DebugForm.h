// The debug form of "-debug": frame counters, pause / step / restart / stop,
// watch expressions evaluated every frame, and child windows with the
// globals, the instances, the console messages and the variables of chosen
// instances. Its settings and watches persist in "Debug.ini". This is the
// form's model; the window is a HostDebugView, and what it reads of the
// running game comes through DebugFormHooks.
#pragma once

#include "base/Hook.h"

#include <cstdint>
#include <string>
#include <vector>

class CVariableList;
class HostDebugView;

struct DebugValue {
    bool isText = false;
    double real = 0.0;
    std::string text;
};

using DebugRowAdder = void (*)(void* context, const char* const* columns, int32_t count);

struct DebugFormHooks {
    Hook<bool()> running;
    Hook<bool()> paused;
    Hook<void()> pause;
    Hook<void()> run;      // resume; ends the game when that ends it
    Hook<void()> step;
    Hook<void()> restart;
    Hook<void()> stop;
    Hook<void(bool on)> setFpsDisplay;
    Hook<bool()> fpsDisplay;
    Hook<bool()> roomExists;
    Hook<int32_t()> roomSpeed;  // the fps variable
    Hook<float()> frameRate;
    Hook<int32_t()> textureSwaps;
    Hook<int32_t()> vertexBatches;
    Hook<int32_t()> instanceCount;
    // The first active instance under the mouse, -1 when none; whether the
    // mouse button is held with Ctrl.
    Hook<int32_t()> mouseInstance;
    Hook<bool()> ctrlClick;
    // Evaluates an expression on the form's evaluation instance without
    // error dialogs; false when it does not compile or run.
    Hook<bool(const char* expression, DebugValue* out)> evaluate;
    // Rows of the child windows: (name, value), (id, object, sprite).
    Hook<void(DebugRowAdder add, void* context)> globals;
    Hook<void(DebugRowAdder add, void* context)> instances;
    // The instance's variables; false when it no longer exists. caption
    // receives "Instance Var: name (id)".
    Hook<bool(int32_t id, DebugRowAdder add, void* context, std::string* caption)> locals;
    // An instance by id (a number, or text starting with "0") or by object
    // name (its first active instance); -1 when none.
    Hook<int32_t(const char* text)> findInstance;
    bool operator==(const DebugFormHooks&) const = default;
};

// Child records.
enum : int32_t {
    DEBUG_WINDOW_GLOBALS = 0,
    DEBUG_WINDOW_INSTANCES = 1,
    DEBUG_WINDOW_MESSAGES = 2,
    DEBUG_WINDOW_LOCALS_FIRST = 3,
    DEBUG_WINDOW_LOCALS_LAST = 8,
    DEBUG_WINDOW_COUNT = 10,
};

struct DebugWatch {
    std::string expression;
    std::string value;
};

class CDebugForm {
public:
    // Loads the settings file (debug mode) and sets up the view, hidden.
    // view: owned by the caller and outliving the form.
    CDebugForm(HostDebugView* view, const char* iniPath, bool debugMode);
    ~CDebugForm();
    void Show(bool show);
    bool Shown() const { return m_shown; }
    // Once a frame while the game runs and a room exists.
    void Update();
    // Saves the settings and hides everything; a paused game runs on.
    void Close();
    // Acts on the commands the view queued.
    void Poll();
    void Command(int32_t command, int32_t row);
    void AddMessage(const char* text);
    // The selected messages (all when none is selected), one per line.
    std::string CopyMessages(const std::vector<int32_t>& selected) const;
    // Opens a locals window for an id or object name; false when none
    // matches.
    bool OpenLocals(const char* text);

    const std::vector<DebugWatch>& Watches() const { return m_watches; }
    void AddWatch(const char* expression);
    const std::vector<std::string>& Messages() const { return m_messages; }
    const std::string& Text(int32_t control) const;
    bool WindowShown(int32_t record) const;
    int32_t WindowInstance(int32_t record) const;

private:
    struct Child {
        std::string section;
        int32_t rect[4] = {};
        bool hasRect = false;
        bool shown = false;
        int32_t instance = -1;
    };
    void ApplySettings();
    void SaveSettings();
    void SetText(int32_t control, const std::string& text);
    void RefreshWatches();
    void RefreshChildren();
    void ShowChild(int32_t record, bool show, const char* caption = "");
    // The wheel over a view window's list moves its selection a row a notch.
    void Wheel(int32_t window, int32_t notches);

    HostDebugView* m_view;
    std::string m_iniPath;
    bool m_debugMode;
    bool m_applied = false;
    bool m_shown = false;
    std::vector<DebugWatch> m_watches;
    int32_t m_selectedWatch = 0;
    Child m_children[DEBUG_WINDOW_COUNT];
    std::vector<std::string> m_messages;  // newest first
    std::vector<std::pair<int32_t, std::string>> m_texts;
    class CIniFile* m_ini = nullptr;
};

// How the form shows a value: a text as it is; a real by the fewest
// decimals (0, 2, 4, 6 or 8) that hold it, else ten.
std::string DebugForm_FormatValue(const DebugValue& value);

// The rows of the user global variables after the built-in ones: bucket by
// bucket, each bucket newest first, as the list keeps them.
void DebugForm_UserGlobals(const CVariableList* globals, DebugRowAdder add, void* context);

// The form of the program (null when there is none) and the steps the game
// start and end take in debug mode.
CDebugForm* DebugForm_Current();
// A null view: the form shows on a view without a display, which the shell
// makes and frees with the form.
void DebugForm_Create(HostDebugView* view, const char* iniPath);
void DebugForm_Destroy();
// The console hook: a line for the messages window.
void Debug_AddMessage(const char* text);
