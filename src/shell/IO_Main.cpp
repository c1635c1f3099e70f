// Keyboard and mouse state: the window side the window procedure writes at
// any time, the game side a frame reads, and the once-a-frame merge between
// them. Depends on the record file (IO_Record) and, for the system cursor,
// on the host window.
#include "shell/IO_Main.h"

#include "base/UTF8.h"
#include "host/window/HostWindow.h"
#include "shell/IO_Gamepad.h"
#include "shell/IO_Record.h"
#include "shell/IO_VirtualKeys.h"
#include "shell/Shell_State.h"

#include <cstring>

namespace {

// Typing restarts the string once it reaches this many units, so the string
// and its terminator always fit.
constexpr int32_t kTypingLimit = 1023;
constexpr int32_t kStringMax = IO_STRING_UNITS - 1;

IOGameState& Game() { return Shell_State.input.game; }
IOWindowState& Side() { return Shell_State.input.window; }

bool ValidKey(int32_t key) { return key >= 0 && key < IO_KEY_COUNT; }
bool ValidDevice(int32_t device) { return device >= 0 && device < IO_DEVICE_COUNT; }
bool ValidButton(int32_t button) { return button >= 1 && button <= IO_BUTTON_COUNT; }

// The code a virtual key reports, or -1 when it reports nothing.
int32_t MappedKey(int32_t virtualKey) {
    if (!ValidKey(virtualKey)) return -1;
    const int32_t key = Game().keyMap[virtualKey];
    // IO_SetKeyMap stores codes unchecked, so the mapped value is tested as well as the virtual
    // key before it is used as an index.
    return ValidKey(key) ? key : -1;
}

int32_t StringLength(const uint16_t* units) {
    int32_t n = 0;
    while (n < kStringMax && units[n] != 0) ++n;
    return n;
}

// Both sides are emptied because the next merge copies the window side's string over the game
// side's.
void ClearString() {
    Side().keyboardString[0] = 0;
    Side().length = 0;
    Game().keyboardString[0] = 0;
}

void ClearDeviceZeroButtons() {
    Game().mouseButton[0] = Game().mouseLastButton[0] = 0;
    Game().wheelUp[0] = Game().wheelDown[0] = 0;
    std::memset(Game().buttonDown[0], 0, IO_BUTTON_COUNT);
    std::memset(Game().buttonPressed[0], 0, IO_BUTTON_COUNT);
    std::memset(Game().buttonReleased[0], 0, IO_BUTTON_COUNT);
    Side().mouseButton = Side().mouseLastButton = 0;
    Side().wheelUp = Side().wheelDown = 0;
    std::memset(Side().buttonDown, 0, IO_BUTTON_COUNT);
    std::memset(Side().buttonPressed, 0, IO_BUTTON_COUNT);
    std::memset(Side().buttonReleased, 0, IO_BUTTON_COUNT);
}

// What the game side holds before the first merge (set by scripts at
// start-up) becomes the window side's starting point.
void AdoptGameSide() {
    // This assignment copies only the shared keyboard part. The mouse fields follow one by one
    // because the game side keeps an entry per device and only entry 0 has a window counterpart.
    static_cast<IOKeyboardState&>(Side()) = Game();
    Side().keyboardString[kStringMax] = 0;
    Side().length = StringLength(Side().keyboardString);
    Side().mouseButton = Game().mouseButton[0];
    Side().mouseLastButton = Game().mouseLastButton[0];
    std::memcpy(Side().buttonDown, Game().buttonDown[0], IO_BUTTON_COUNT);
    std::memcpy(Side().buttonPressed, Game().buttonPressed[0], IO_BUTTON_COUNT);
    std::memcpy(Side().buttonReleased, Game().buttonReleased[0], IO_BUTTON_COUNT);
    Side().wheelUp = Game().wheelUp[0];
    Side().wheelDown = Game().wheelDown[0];
}

// The merge ORs key and button edges in, so without this reset a press would be reported again in
// every later frame. Held state is left alone.
void ClearFrameFlags() {
    std::memset(Game().keyPressed, 0, IO_KEY_COUNT);
    std::memset(Game().keyReleased, 0, IO_KEY_COUNT);
    std::memset(Game().buttonPressed, 0, sizeof Game().buttonPressed);
    std::memset(Game().buttonReleased, 0, sizeof Game().buttonReleased);
    std::memset(Game().wheelUp, 0, sizeof Game().wheelUp);
    std::memset(Game().wheelDown, 0, sizeof Game().wheelDown);
}

}  // namespace

// ---- window side ------------------------------------------------------------------

void IO_OnKeyDown(int32_t virtualKey, bool repeat) {
    const int32_t k = MappedKey(virtualKey);
    if (k < 0) return;
    Side().lastKey = k;
    Side().currentKey = k;
    // Only the first message of a hold counts as a press. After IO_Clear, a key still held sends
    // repeats, which mark it down again without a new press.
    if (!Side().keyDown[k] && !repeat) Side().keyPressed[k] = 1;
    Side().keyDown[k] = 1;
}

void IO_OnKeyUp(int32_t virtualKey) {
    const int32_t k = MappedKey(virtualKey);
    if (k < 0) return;
    // With A and then B held, releasing A must leave B as the current key.
    if (Side().currentKey == k) Side().currentKey = 0;
    // The pressed flag stays: a key tapped between two frames is both
    // pressed and released in the next one, not lost.
    Side().keyDown[k] = 0;
    Side().keyReleased[k] = 1;
}

void IO_OnChar(uint16_t code) {
    uint16_t* units = Side().keyboardString;
    int32_t& n = Side().length;
    Side().lastChar = code;
    // A full string starts over empty; this character is then its first.
    if (n >= kTypingLimit || n < 0) {
        n = 0;
        units[0] = 0;
    }
    // Backspace removes one unit; on an empty string it falls through to the control-character
    // branch. When the string was full, the reset above has already emptied it, so the whole text
    // goes.
    if (code == 8 && units[0] != 0) {
        n = n > 0 ? n - 1 : 0;
        units[n] = 0;
        return;
    }
    // Control characters are kept in lastChar but do not enter the string.
    if (code < 32) {
        units[n] = 0;
        return;
    }
    // At this point n is at most 1022, so the terminator lands no further than index 1023.
    units[n++] = code;
    units[n] = 0;
}

void IO_OnMouseMove(int32_t x, int32_t y) {
    Side().mouseX = x;
    Side().mouseY = y;
}

void IO_OnButtonDown(int32_t button) {
    if (!ValidButton(button)) return;
    const int32_t b = button - 1;
    Side().mouseButton = button;
    Side().mouseLastButton = button;
    if (!Side().buttonDown[b]) Side().buttonPressed[b] = 1;
    Side().buttonDown[b] = 1;
}

void IO_OnButtonUp(int32_t button) {
    if (!ValidButton(button)) return;
    const int32_t b = button - 1;
    // Unlike the current key, this drops to 0 whichever button goes up, even while another is
    // held.
    Side().mouseButton = 0;
    // As with keys, a click between two frames keeps its press.
    Side().buttonDown[b] = 0;
    Side().buttonReleased[b] = 1;
}

// This is a flag, not a count: several notches between two merges read as one.
void IO_OnWheelUp() { Side().wheelUp = 1; }
void IO_OnWheelDown() { Side().wheelDown = 1; }

// ---- frame and life cycle ---------------------------------------------------------

void IO_Init(const IORecordChoice& choice) {
    Game() = IO_InitialGameState();
    Side() = {};
    // Value initialisation leaves this false. It is raised so that the first merge adopts what
    // scripts put on the game side after this point instead of overwriting it.
    Side().firstMerge = true;
    IO_Clear();
    IO_OpenRecordFile(choice.record, choice.playback, choice.fileName);
    IO_ClearVirtualTouches();
}

// Edges are cleared before either source fills the game side. In playback the window side is not
// merged and the gamepads are not polled, so live input stays out of the frame. Recording comes
// last so that it stores the finished state.
void IO_StartFrame() {
    ClearFrameFlags();
    if (IO_IsPlayingBack()) {
        IO_ReadRecord();
    } else {
        IO_MergeWindowState();
        IO_PollGamepads();
        Shell_State.hooks.input.updateVirtualKeys();
    }
    if (IO_IsRecording()) IO_WriteRecord();
}

// Held state and current values are copied, key and button edges are ORed in, and the window
// side's edges are then cleared so that each event is delivered once. A key tapped between two
// frames arrives as down 0, pressed 1, released 1.
void IO_MergeWindowState() {
    if (Side().firstMerge) {
        AdoptGameSide();
        Side().firstMerge = false;
    }
    HostWindow_GetGlobalMouse(&Game().cursorX, &Game().cursorY);

    Game().lastChar = Side().lastChar;
    std::memcpy(Game().keyboardString, Side().keyboardString, sizeof Game().keyboardString);
    Game().mouseX = Game().deviceX[0] = Side().mouseX;
    Game().mouseY = Game().deviceY[0] = Side().mouseY;
    std::memcpy(Game().keyDown, Side().keyDown, IO_KEY_COUNT);
    Game().currentKey = Side().currentKey;
    Game().lastKey = Side().lastKey;
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
        // ORing keeps edges already on the game side, so a further merge within the same frame
        // does not lose them.
        Game().keyPressed[k] |= Side().keyPressed[k];
        Game().keyReleased[k] |= Side().keyReleased[k];
    }

    Game().mouseButton[0] = Side().mouseButton;
    Game().mouseLastButton[0] = Side().mouseLastButton;
    Game().wheelUp[0] = Side().wheelUp;
    Game().wheelDown[0] = Side().wheelDown;
    for (int32_t b = 0; b < IO_BUTTON_COUNT; ++b) {
        Game().buttonDown[0][b] = Side().buttonDown[b];
        Game().buttonPressed[0][b] |= Side().buttonPressed[b];
        Game().buttonReleased[0][b] |= Side().buttonReleased[b];
    }

    std::memset(Side().keyPressed, 0, IO_KEY_COUNT);
    std::memset(Side().keyReleased, 0, IO_KEY_COUNT);
    std::memset(Side().buttonPressed, 0, IO_BUTTON_COUNT);
    std::memset(Side().buttonReleased, 0, IO_BUTTON_COUNT);
    Side().wheelUp = Side().wheelDown = 0;
}

// A key still held reads as up until its next down message. The key map, the pointer positions and
// the buttons of devices 1 to 4 are left alone.
void IO_Clear() {
    ClearString();
    IO_ClearKeys();
    ClearDeviceZeroButtons();
}

void IO_End() {
    IO_FreeGamepads();
    IO_CloseRecordFile();
    IO_ResetVirtualKeys();
}

// ---- keyboard ---------------------------------------------------------------------

bool IO_KeyDown(int32_t key) { return ValidKey(key) && Game().keyDown[key] != 0; }
bool IO_KeyPressed(int32_t key) { return ValidKey(key) && Game().keyPressed[key] != 0; }
bool IO_KeyReleased(int32_t key) { return ValidKey(key) && Game().keyReleased[key] != 0; }

// Clearing the game side alone would not last: the next merge would copy the window side's held
// state back.
void IO_ClearKey(int32_t key) {
    if (!ValidKey(key)) return;
    Game().keyDown[key] = Game().keyPressed[key] = Game().keyReleased[key] = 0;
    Side().keyDown[key] = Side().keyPressed[key] = Side().keyReleased[key] = 0;
}

void IO_ClearKeys() {
    std::memset(Side().keyDown, 0, IO_KEY_COUNT);
    std::memset(Side().keyPressed, 0, IO_KEY_COUNT);
    std::memset(Side().keyReleased, 0, IO_KEY_COUNT);
    Side().currentKey = Side().lastKey = 0;
    Side().lastChar = 0;
    std::memset(Game().keyDown, 0, IO_KEY_COUNT);
    std::memset(Game().keyPressed, 0, IO_KEY_COUNT);
    std::memset(Game().keyReleased, 0, IO_KEY_COUNT);
    Game().currentKey = Game().lastKey = 0;
    Game().lastChar = 0;
}

int32_t IO_GetCurrentKey() { return Game().currentKey; }

// Only the game side is set, so the value lasts until the next merge.
void IO_SetCurrentKey(int32_t key) {
    if (ValidKey(key)) Game().currentKey = key;
}

int32_t IO_GetLastKey() { return Game().lastKey; }

// The window side is set too so that the value survives the merge. Its current key is also
// cleared, which the game side sees only from the next merge on.
void IO_SetLastKey(int32_t key) {
    if (!ValidKey(key)) return;
    Game().lastKey = key;
    Side().lastKey = key;
    Side().currentKey = 0;
}

int32_t IO_GetLastChar() { return Game().lastChar; }

// Only the low 16 bits are kept: 65601 is stored as 65.
void IO_SetLastChar(int32_t code) {
    Game().lastChar = static_cast<uint16_t>(code);
    Side().lastChar = static_cast<uint16_t>(code);
}

std::string IO_GetKeyboardString() {
    // Three bytes per unit at most, and the terminator.
    char utf8[kStringMax * 3 + 1];
    char* out = utf8;
    for (int32_t i = 0; i < kStringMax && Game().keyboardString[i] != 0; ++i)
        UTF8_EncodeChar(&out, Game().keyboardString[i]);
    return std::string(utf8, out);
}

// Null gives an empty string, and long text is cut at 1024 units. From 1023 units up, the next
// typed character starts the string over.
void IO_SetKeyboardString(const char* utf8) {
    int32_t n = 0;
    if (utf8) {
        const char* cursor = utf8;
        // A decoded NUL (an over-long form) would end the string early while
        // the length counted past it, so it ends the text here.
        while (n < kStringMax && *cursor != '\0') {
            const uint16_t code = UTF8_DecodeChar(&cursor);
            if (code == 0) break;
            Game().keyboardString[n++] = code;
        }
    }
    Game().keyboardString[n] = 0;
    // The window side needs the same text and length, since the next merge copies its string back
    // and typing appends at this position.
    Side().length = n;
    std::memcpy(Side().keyboardString, Game().keyboardString, sizeof Side().keyboardString);
}

int32_t IO_GetKeyMap(int32_t key) { return ValidKey(key) ? Game().keyMap[key] : key; }

// The code is not range-checked: a value outside 0..255 silences the key, because MappedKey then
// returns -1.
void IO_SetKeyMap(int32_t key, int32_t code) {
    if (ValidKey(key)) Game().keyMap[key] = code;
}

void IO_ResetKeyMap() {
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) Game().keyMap[k] = k;
}

// ---- mouse ------------------------------------------------------------------------

bool IO_ButtonDown(int32_t button, int32_t device) {
    return ValidButton(button) && ValidDevice(device) && Game().buttonDown[device][button - 1] != 0;
}

bool IO_ButtonPressed(int32_t button, int32_t device) {
    return ValidButton(button) && ValidDevice(device) && Game().buttonPressed[device][button - 1] != 0;
}

bool IO_ButtonReleased(int32_t button, int32_t device) {
    return ValidButton(button) && ValidDevice(device) && Game().buttonReleased[device][button - 1] != 0;
}

void IO_ClearButton(int32_t button, int32_t device) {
    if (!ValidButton(button) || !ValidDevice(device)) return;
    const int32_t b = button - 1;
    Game().buttonDown[device][b] = Game().buttonPressed[device][b] = Game().buttonReleased[device][b] = 0;
    // Only device 0 has a window side, which must be cleared too or the next merge would bring the
    // held button back.
    if (device == 0) Side().buttonDown[b] = Side().buttonPressed[b] = Side().buttonReleased[b] = 0;
}

int32_t IO_GetCurrentButton(int32_t device) { return ValidDevice(device) ? Game().mouseButton[device] : 0; }

// For device 0 the next merge overwrites this value; the other devices keep it, as the merge does
// not write them. Button 0 is refused, so this cannot set the value back to none.
void IO_SetCurrentButton(int32_t button, int32_t device) {
    if (ValidButton(button) && ValidDevice(device)) Game().mouseButton[device] = button;
}

int32_t IO_GetLastButton(int32_t device) { return ValidDevice(device) ? Game().mouseLastButton[device] : 0; }

void IO_SetLastButton(int32_t button, int32_t device) {
    if (ValidButton(button) && ValidDevice(device)) Game().mouseLastButton[device] = button;
}

bool IO_WheelUp(int32_t device) { return ValidDevice(device) && Game().wheelUp[device] != 0; }
bool IO_WheelDown(int32_t device) { return ValidDevice(device) && Game().wheelDown[device] != 0; }

int32_t IO_GetDeviceX(int32_t device) { return ValidDevice(device) ? Game().deviceX[device] : 0; }
int32_t IO_GetDeviceY(int32_t device) { return ValidDevice(device) ? Game().deviceY[device] : 0; }

// ---- the window side ----------------------------------------------------------------

bool IO_WindowKeyDown(int32_t key) { return ValidKey(key) && Side().keyDown[key] != 0; }
int32_t IO_WindowLastKey() { return Side().lastKey; }
// A wait can clear this and then watch IO_WindowLastKey for a non-zero value. The game side's last
// key keeps its old value until the next merge.
void IO_ClearWindowLastKey() { Side().lastKey = 0; }
int32_t IO_WindowLastButton() { return Side().mouseLastButton; }
void IO_ClearWindowLastButton() { Side().mouseLastButton = 0; }
