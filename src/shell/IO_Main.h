// Keyboard and mouse state as the game sees it. Window messages change a
// window-side copy at any time; once a frame IO_StartFrame clears the
// per-frame flags and merges the window side into the game side, so every
// event and built-in of one frame sees the same input. The same step reads
// or writes the input record file (IO_Record). Key codes are 0..255, mouse
// buttons 1 left, 2 right, 3 middle, mouse devices 0..4 (only device 0 is
// fed). Out-of-range keys, buttons and devices read as false / 0 and are
// ignored by setters.
#pragma once

#include "base/Hook.h"

#include <cstdint>
#include <string>

constexpr int32_t IO_KEY_COUNT = 256;
constexpr int32_t IO_DEVICE_COUNT = 5;
constexpr int32_t IO_BUTTON_COUNT = 3;
constexpr int32_t IO_STRING_UNITS = 1025;  // keyboard string with its NUL

// The keyboard as either side holds it.
struct IOKeyboardState {
    uint8_t keyDown[IO_KEY_COUNT];
    uint8_t keyPressed[IO_KEY_COUNT];
    uint8_t keyReleased[IO_KEY_COUNT];
    int32_t currentKey;
    int32_t lastKey;
    uint16_t lastChar;
    uint16_t keyboardString[IO_STRING_UNITS];
    bool operator==(const IOKeyboardState&) const = default;
};

// The game side, laid out as the record file stores it field by field.
struct IOGameState : IOKeyboardState {
    int32_t mouseX, mouseY;  // window client coordinates
    int32_t deviceX[IO_DEVICE_COUNT], deviceY[IO_DEVICE_COUNT];
    int32_t mouseButton[IO_DEVICE_COUNT];
    int32_t mouseLastButton[IO_DEVICE_COUNT];
    uint8_t buttonDown[IO_DEVICE_COUNT][IO_BUTTON_COUNT];
    uint8_t buttonPressed[IO_DEVICE_COUNT][IO_BUTTON_COUNT];
    uint8_t buttonReleased[IO_DEVICE_COUNT][IO_BUTTON_COUNT];
    uint8_t wheelUp[IO_DEVICE_COUNT], wheelDown[IO_DEVICE_COUNT];
    int32_t cursorX, cursorY;  // system cursor, screen coordinates (record file only)
    int32_t keyMap[IO_KEY_COUNT];
    bool operator==(const IOGameState&) const = default;
};

// Keys report themselves from the start, before "IO Init" has run.
constexpr IOGameState IO_InitialGameState() {
    IOGameState state{};
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) state.keyMap[k] = k;
    return state;
}

// The window side: what the window procedure wrote since the last merge.
struct IOWindowState : IOKeyboardState {
    int32_t length;  // units before the terminator
    int32_t mouseX, mouseY;
    int32_t mouseButton, mouseLastButton;
    uint8_t buttonDown[IO_BUTTON_COUNT];
    uint8_t buttonPressed[IO_BUTTON_COUNT];
    uint8_t buttonReleased[IO_BUTTON_COUNT];
    uint8_t wheelUp, wheelDown;
    bool firstMerge;
    bool operator==(const IOWindowState&) const = default;
};

// Both sides, in the shell's record (Shell_State.input).
struct IOState {
    IOGameState game = IO_InitialGameState();
    IOWindowState window{};
    bool operator==(const IOState&) const = default;
};

// ---- window side (called by the window procedure) -------------------------------
void IO_OnKeyDown(int32_t virtualKey, bool repeat);
void IO_OnKeyUp(int32_t virtualKey);
void IO_OnChar(uint16_t code);
void IO_OnMouseMove(int32_t x, int32_t y);
void IO_OnButtonDown(int32_t button);
void IO_OnButtonUp(int32_t button);
void IO_OnWheelUp();
void IO_OnWheelDown();

// ---- frame and life cycle ---------------------------------------------------------
// What the command line asks of the input record file: "-record NAME" or
// "-playback NAME" (playback wins). The default is neither.
struct IORecordChoice {
    bool record = false;
    bool playback = false;
    const char* fileName = nullptr;  // read by IO_Init only
};
// "IO Init": clears the state, identity key map, opens the record or playback
// file the choice names.
void IO_Init(const IORecordChoice& choice = {});
void IO_StartFrame();
void IO_MergeWindowState();
// io_clear; also after every modal dialog, at room start and after a load.
void IO_Clear();
void IO_End();

// ---- keyboard ---------------------------------------------------------------------
bool IO_KeyDown(int32_t key);
bool IO_KeyPressed(int32_t key);
bool IO_KeyReleased(int32_t key);
void IO_ClearKey(int32_t key);
void IO_ClearKeys();
int32_t IO_GetCurrentKey();
void IO_SetCurrentKey(int32_t key);
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t key);
int32_t IO_GetLastChar();
void IO_SetLastChar(int32_t code);
// The game side's keyboard string in UTF-8.
std::string IO_GetKeyboardString();
void IO_SetKeyboardString(const char* utf8);
int32_t IO_GetKeyMap(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t code);
void IO_ResetKeyMap();

// ---- mouse ------------------------------------------------------------------------
bool IO_ButtonDown(int32_t button, int32_t device);
bool IO_ButtonPressed(int32_t button, int32_t device);
bool IO_ButtonReleased(int32_t button, int32_t device);
void IO_ClearButton(int32_t button, int32_t device);
int32_t IO_GetCurrentButton(int32_t device);
void IO_SetCurrentButton(int32_t button, int32_t device);
int32_t IO_GetLastButton(int32_t device);
void IO_SetLastButton(int32_t button, int32_t device);
bool IO_WheelUp(int32_t device);
bool IO_WheelDown(int32_t device);
// The device's position in window client coordinates (0 outside 0..4).
int32_t IO_GetDeviceX(int32_t device);
int32_t IO_GetDeviceY(int32_t device);

// ---- the window side, as it is between frames (blocking waits, direct reads) --------
bool IO_WindowKeyDown(int32_t key);
int32_t IO_WindowLastKey();
void IO_ClearWindowLastKey();
int32_t IO_WindowLastButton();
void IO_ClearWindowLastButton();

// ---- what the input reads of the layers above -------------------------------------
struct IOHooks {
    // The virtual keys' touch step, in the GUI size the game set; after the
    // merge and the gamepad poll, every frame that takes window input.
    Hook<void()> updateVirtualKeys;
    bool operator==(const IOHooks&) const = default;
};
