// Keyboard and mouse state: the window side the window procedure writes at
// any time, the game side a frame reads, and the once-a-frame merge between
// them. Depends on the record file (IO_Record) and, for the system cursor,
// on the host window.
#include "shell/IO_Main.h"

#include "base/UTF8.h"
#include "host/window/HostWindow.h"
#include "shell/IO_Record.h"

#include <cstring>

namespace {

// Keys report themselves from the start, before "IO Init" has run.
constexpr IOGameState InitialGameState() {
    IOGameState state{};
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) state.keyMap[k] = k;
    return state;
}

// Typing restarts the string once it reaches this many units, so the string
// and its terminator always fit.
constexpr int32_t kTypingLimit = 1023;
constexpr int32_t kStringMax = IO_STRING_UNITS - 1;

struct IOWindowState : IOKeyboardState {
    int32_t length;  // units before the terminator
    int32_t mouseX, mouseY;
    int32_t mouseButton, mouseLastButton;
    uint8_t buttonDown[IO_BUTTON_COUNT];
    uint8_t buttonPressed[IO_BUTTON_COUNT];
    uint8_t buttonReleased[IO_BUTTON_COUNT];
    uint8_t wheelUp, wheelDown;
    bool firstMerge;
};

IOWindowState g_window = {};
// Three bytes per unit at most, and the terminator.
char g_utf8String[kStringMax * 3 + 1];

bool ValidKey(int32_t key) { return key >= 0 && key < IO_KEY_COUNT; }
bool ValidDevice(int32_t device) { return device >= 0 && device < IO_DEVICE_COUNT; }
bool ValidButton(int32_t button) { return button >= 1 && button <= IO_BUTTON_COUNT; }

// The code a virtual key reports, or -1 when it reports nothing.
int32_t MappedKey(int32_t virtualKey) {
    if (!ValidKey(virtualKey)) return -1;
    const int32_t key = IO_Game.keyMap[virtualKey];
    return ValidKey(key) ? key : -1;
}

int32_t StringLength(const uint16_t* units) {
    int32_t n = 0;
    while (n < kStringMax && units[n] != 0) ++n;
    return n;
}

void ClearString() {
    g_window.keyboardString[0] = 0;
    g_window.length = 0;
    IO_Game.keyboardString[0] = 0;
}

void ClearDeviceZeroButtons() {
    IO_Game.mouseButton[0] = IO_Game.mouseLastButton[0] = 0;
    IO_Game.wheelUp[0] = IO_Game.wheelDown[0] = 0;
    std::memset(IO_Game.buttonDown[0], 0, IO_BUTTON_COUNT);
    std::memset(IO_Game.buttonPressed[0], 0, IO_BUTTON_COUNT);
    std::memset(IO_Game.buttonReleased[0], 0, IO_BUTTON_COUNT);
    g_window.mouseButton = g_window.mouseLastButton = 0;
    g_window.wheelUp = g_window.wheelDown = 0;
    std::memset(g_window.buttonDown, 0, IO_BUTTON_COUNT);
    std::memset(g_window.buttonPressed, 0, IO_BUTTON_COUNT);
    std::memset(g_window.buttonReleased, 0, IO_BUTTON_COUNT);
}

// What the game side holds before the first merge (set by scripts at
// start-up) becomes the window side's starting point.
void AdoptGameSide() {
    static_cast<IOKeyboardState&>(g_window) = IO_Game;
    g_window.keyboardString[kStringMax] = 0;
    g_window.length = StringLength(g_window.keyboardString);
    g_window.mouseButton = IO_Game.mouseButton[0];
    g_window.mouseLastButton = IO_Game.mouseLastButton[0];
    std::memcpy(g_window.buttonDown, IO_Game.buttonDown[0], IO_BUTTON_COUNT);
    std::memcpy(g_window.buttonPressed, IO_Game.buttonPressed[0], IO_BUTTON_COUNT);
    std::memcpy(g_window.buttonReleased, IO_Game.buttonReleased[0], IO_BUTTON_COUNT);
    g_window.wheelUp = IO_Game.wheelUp[0];
    g_window.wheelDown = IO_Game.wheelDown[0];
}

void ClearFrameFlags() {
    std::memset(IO_Game.keyPressed, 0, IO_KEY_COUNT);
    std::memset(IO_Game.keyReleased, 0, IO_KEY_COUNT);
    std::memset(IO_Game.buttonPressed, 0, sizeof IO_Game.buttonPressed);
    std::memset(IO_Game.buttonReleased, 0, sizeof IO_Game.buttonReleased);
    std::memset(IO_Game.wheelUp, 0, sizeof IO_Game.wheelUp);
    std::memset(IO_Game.wheelDown, 0, sizeof IO_Game.wheelDown);
}

void Call(void (*hook)()) {
    if (hook) hook();
}

}  // namespace

IOGameState IO_Game = InitialGameState();
IOHooks IO_Hooks = {};

// ---- window side ------------------------------------------------------------------

void IO_OnKeyDown(int32_t virtualKey, bool repeat) {
    const int32_t k = MappedKey(virtualKey);
    if (k < 0) return;
    g_window.lastKey = k;
    g_window.currentKey = k;
    if (!g_window.keyDown[k] && !repeat) g_window.keyPressed[k] = 1;
    g_window.keyDown[k] = 1;
}

void IO_OnKeyUp(int32_t virtualKey) {
    const int32_t k = MappedKey(virtualKey);
    if (k < 0) return;
    if (g_window.currentKey == k) g_window.currentKey = 0;
    // The pressed flag stays: a key tapped between two frames is both
    // pressed and released in the next one, not lost.
    g_window.keyDown[k] = 0;
    g_window.keyReleased[k] = 1;
}

void IO_OnChar(uint16_t code) {
    uint16_t* units = g_window.keyboardString;
    int32_t& n = g_window.length;
    g_window.lastChar = code;
    // A full string starts over empty; this character is then its first.
    if (n >= kTypingLimit || n < 0) {
        n = 0;
        units[0] = 0;
    }
    if (code == 8 && units[0] != 0) {
        n = n > 0 ? n - 1 : 0;
        units[n] = 0;
        return;
    }
    if (code < 32) {
        units[n] = 0;
        return;
    }
    units[n++] = code;
    units[n] = 0;
}

void IO_OnMouseMove(int32_t x, int32_t y) {
    g_window.mouseX = x;
    g_window.mouseY = y;
}

void IO_OnButtonDown(int32_t button) {
    if (!ValidButton(button)) return;
    const int32_t b = button - 1;
    g_window.mouseButton = button;
    g_window.mouseLastButton = button;
    if (!g_window.buttonDown[b]) g_window.buttonPressed[b] = 1;
    g_window.buttonDown[b] = 1;
}

void IO_OnButtonUp(int32_t button) {
    if (!ValidButton(button)) return;
    const int32_t b = button - 1;
    g_window.mouseButton = 0;
    // As with keys, a click between two frames keeps its press.
    g_window.buttonDown[b] = 0;
    g_window.buttonReleased[b] = 1;
}

void IO_OnWheelUp() { g_window.wheelUp = 1; }
void IO_OnWheelDown() { g_window.wheelDown = 1; }

// ---- frame and life cycle ---------------------------------------------------------

void IO_Init(const IORecordChoice& choice) {
    IO_Game = InitialGameState();
    g_window = {};
    g_window.firstMerge = true;
    IO_Clear();
    IO_OpenRecordFile(choice.record, choice.playback, choice.fileName);
    Call(IO_Hooks.initVirtualKeys);
}

void IO_StartFrame() {
    ClearFrameFlags();
    if (IO_IsPlayingBack()) {
        IO_ReadRecord();
    } else {
        IO_MergeWindowState();
        Call(IO_Hooks.pollGamepads);
        Call(IO_Hooks.updateVirtualKeys);
    }
    if (IO_IsRecording()) IO_WriteRecord();
}

void IO_MergeWindowState() {
    if (g_window.firstMerge) {
        AdoptGameSide();
        g_window.firstMerge = false;
    }
    HostWindow_GetGlobalMouse(&IO_Game.cursorX, &IO_Game.cursorY);

    IO_Game.lastChar = g_window.lastChar;
    std::memcpy(IO_Game.keyboardString, g_window.keyboardString, sizeof IO_Game.keyboardString);
    IO_Game.mouseX = IO_Game.deviceX[0] = g_window.mouseX;
    IO_Game.mouseY = IO_Game.deviceY[0] = g_window.mouseY;
    std::memcpy(IO_Game.keyDown, g_window.keyDown, IO_KEY_COUNT);
    IO_Game.currentKey = g_window.currentKey;
    IO_Game.lastKey = g_window.lastKey;
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
        IO_Game.keyPressed[k] |= g_window.keyPressed[k];
        IO_Game.keyReleased[k] |= g_window.keyReleased[k];
    }

    IO_Game.mouseButton[0] = g_window.mouseButton;
    IO_Game.mouseLastButton[0] = g_window.mouseLastButton;
    IO_Game.wheelUp[0] = g_window.wheelUp;
    IO_Game.wheelDown[0] = g_window.wheelDown;
    for (int32_t b = 0; b < IO_BUTTON_COUNT; ++b) {
        IO_Game.buttonDown[0][b] = g_window.buttonDown[b];
        IO_Game.buttonPressed[0][b] |= g_window.buttonPressed[b];
        IO_Game.buttonReleased[0][b] |= g_window.buttonReleased[b];
    }

    std::memset(g_window.keyPressed, 0, IO_KEY_COUNT);
    std::memset(g_window.keyReleased, 0, IO_KEY_COUNT);
    std::memset(g_window.buttonPressed, 0, IO_BUTTON_COUNT);
    std::memset(g_window.buttonReleased, 0, IO_BUTTON_COUNT);
    g_window.wheelUp = g_window.wheelDown = 0;
}

void IO_Clear() {
    ClearString();
    IO_ClearKeys();
    ClearDeviceZeroButtons();
}

void IO_End() {
    Call(IO_Hooks.freeGamepads);
    IO_CloseRecordFile();
    Call(IO_Hooks.freeVirtualKeys);
}

// ---- keyboard ---------------------------------------------------------------------

bool IO_KeyDown(int32_t key) { return ValidKey(key) && IO_Game.keyDown[key] != 0; }
bool IO_KeyPressed(int32_t key) { return ValidKey(key) && IO_Game.keyPressed[key] != 0; }
bool IO_KeyReleased(int32_t key) { return ValidKey(key) && IO_Game.keyReleased[key] != 0; }

void IO_ClearKey(int32_t key) {
    if (!ValidKey(key)) return;
    IO_Game.keyDown[key] = IO_Game.keyPressed[key] = IO_Game.keyReleased[key] = 0;
    g_window.keyDown[key] = g_window.keyPressed[key] = g_window.keyReleased[key] = 0;
}

void IO_ClearKeys() {
    std::memset(g_window.keyDown, 0, IO_KEY_COUNT);
    std::memset(g_window.keyPressed, 0, IO_KEY_COUNT);
    std::memset(g_window.keyReleased, 0, IO_KEY_COUNT);
    g_window.currentKey = g_window.lastKey = 0;
    g_window.lastChar = 0;
    std::memset(IO_Game.keyDown, 0, IO_KEY_COUNT);
    std::memset(IO_Game.keyPressed, 0, IO_KEY_COUNT);
    std::memset(IO_Game.keyReleased, 0, IO_KEY_COUNT);
    IO_Game.currentKey = IO_Game.lastKey = 0;
    IO_Game.lastChar = 0;
}

int32_t IO_GetCurrentKey() { return IO_Game.currentKey; }

void IO_SetCurrentKey(int32_t key) {
    if (ValidKey(key)) IO_Game.currentKey = key;
}

int32_t IO_GetLastKey() { return IO_Game.lastKey; }

void IO_SetLastKey(int32_t key) {
    if (!ValidKey(key)) return;
    IO_Game.lastKey = key;
    g_window.lastKey = key;
    g_window.currentKey = 0;
}

int32_t IO_GetLastChar() { return IO_Game.lastChar; }

void IO_SetLastChar(int32_t code) {
    IO_Game.lastChar = static_cast<uint16_t>(code);
    g_window.lastChar = static_cast<uint16_t>(code);
}

void IO_SetLastCharFromText(const char* utf8) {
    if (utf8 == nullptr || utf8[0] == '\0') return;
    const char* cursor = utf8;
    IO_SetLastChar(UTF8_DecodeChar(&cursor));
}

const char* IO_GetKeyboardString() {
    char* out = g_utf8String;
    for (int32_t i = 0; i < kStringMax && IO_Game.keyboardString[i] != 0; ++i)
        UTF8_EncodeChar(&out, IO_Game.keyboardString[i]);
    *out = '\0';
    return g_utf8String;
}

void IO_SetKeyboardString(const char* utf8) {
    int32_t n = 0;
    if (utf8) {
        const char* cursor = utf8;
        // A decoded NUL (an over-long form) would end the string early while
        // the length counted past it, so it ends the text here.
        while (n < kStringMax && *cursor != '\0') {
            const uint16_t code = UTF8_DecodeChar(&cursor);
            if (code == 0) break;
            IO_Game.keyboardString[n++] = code;
        }
    }
    IO_Game.keyboardString[n] = 0;
    g_window.length = n;
    std::memcpy(g_window.keyboardString, IO_Game.keyboardString, sizeof g_window.keyboardString);
}

int32_t IO_GetKeyMap(int32_t key) { return ValidKey(key) ? IO_Game.keyMap[key] : key; }

void IO_SetKeyMap(int32_t key, int32_t code) {
    if (ValidKey(key)) IO_Game.keyMap[key] = code;
}

void IO_ResetKeyMap() {
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) IO_Game.keyMap[k] = k;
}

// ---- mouse ------------------------------------------------------------------------

bool IO_ButtonDown(int32_t button, int32_t device) {
    return ValidButton(button) && ValidDevice(device) && IO_Game.buttonDown[device][button - 1] != 0;
}

bool IO_ButtonPressed(int32_t button, int32_t device) {
    return ValidButton(button) && ValidDevice(device) && IO_Game.buttonPressed[device][button - 1] != 0;
}

bool IO_ButtonReleased(int32_t button, int32_t device) {
    return ValidButton(button) && ValidDevice(device) && IO_Game.buttonReleased[device][button - 1] != 0;
}

void IO_ClearButton(int32_t button, int32_t device) {
    if (!ValidButton(button) || !ValidDevice(device)) return;
    const int32_t b = button - 1;
    IO_Game.buttonDown[device][b] = IO_Game.buttonPressed[device][b] = IO_Game.buttonReleased[device][b] = 0;
    if (device == 0) g_window.buttonDown[b] = g_window.buttonPressed[b] = g_window.buttonReleased[b] = 0;
}

int32_t IO_GetCurrentButton(int32_t device) { return ValidDevice(device) ? IO_Game.mouseButton[device] : 0; }

void IO_SetCurrentButton(int32_t button, int32_t device) {
    if (ValidButton(button) && ValidDevice(device)) IO_Game.mouseButton[device] = button;
}

int32_t IO_GetLastButton(int32_t device) { return ValidDevice(device) ? IO_Game.mouseLastButton[device] : 0; }

void IO_SetLastButton(int32_t button, int32_t device) {
    if (ValidButton(button) && ValidDevice(device)) IO_Game.mouseLastButton[device] = button;
}

bool IO_WheelUp(int32_t device) { return ValidDevice(device) && IO_Game.wheelUp[device] != 0; }
bool IO_WheelDown(int32_t device) { return ValidDevice(device) && IO_Game.wheelDown[device] != 0; }

int32_t IO_GetDeviceX(int32_t device) { return ValidDevice(device) ? IO_Game.deviceX[device] : 0; }
int32_t IO_GetDeviceY(int32_t device) { return ValidDevice(device) ? IO_Game.deviceY[device] : 0; }

// ---- the window side ----------------------------------------------------------------

bool IO_WindowKeyDown(int32_t key) { return ValidKey(key) && g_window.keyDown[key] != 0; }
int32_t IO_WindowLastKey() { return g_window.lastKey; }
void IO_ClearWindowLastKey() { g_window.lastKey = 0; }
int32_t IO_WindowLastButton() { return g_window.mouseLastButton; }
void IO_ClearWindowLastButton() { g_window.mouseLastButton = 0; }
