// The keyboard and mouse stages of the frame: which keyboard, key press, key
// release and mouse events run for the input state of this frame, and in
// what order. The state itself is the input module's (shell/IO_Main); mouse
// positions reach the room through the window's view-port mapping.
#include "world/Run_Frame.h"
#include "world/World_State.h"

#include "world/Event.h"
#include "shell/Graphics_ViewPort.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "world/Collision.h"
#include "world/Instance.h"
#include "world/Run_Globals.h"

namespace {

// Codes below 8 are no keys of their own: 0 and 1 name the no-key and
// any-key events.
constexpr int32_t kFirstKey = 8;
constexpr int32_t kNoKey = 0, kAnyKey = 1;

// Mouse sub-events of the stage.
enum : int32_t {
    MOUSE_HELD = 0,          // + button - 1
    MOUSE_NONE = 3,
    MOUSE_PRESSED = 3,       // + button
    MOUSE_RELEASED = 6,      // + button
    MOUSE_ENTER = 10,
    MOUSE_LEAVE = 11,
    MOUSE_ANY_PRESSED = 12,
    MOUSE_ANY_RELEASED = 13,
    MOUSE_GLOBAL_HELD = 49,      // + button
    MOUSE_GLOBAL_PRESSED = 52,   // + button
    MOUSE_GLOBAL_RELEASED = 55,  // + button
    MOUSE_WHEEL_UP = 60,
    MOUSE_WHEEL_DOWN = 61,
};

RunMouseState& Mouse() { return World_State.mouse; }

enum class MouseTest { None, Here, Enter, Leave };

bool Contains(CGameInstance* in, int32_t x, int32_t y) {
    return Instance_CollisionPoint(in, static_cast<float>(x), static_cast<float>(y), true);
}

bool Passes(CGameInstance* in, MouseTest test) {
    switch (test) {
    case MouseTest::None: return true;
    case MouseTest::Here: return Contains(in, Mouse().x, Mouse().y);
    case MouseTest::Enter: return Contains(in, Mouse().x, Mouse().y) && !Contains(in, Mouse().previousX, Mouse().previousY);
    case MouseTest::Leave: return Contains(in, Mouse().previousX, Mouse().previousY) && !Contains(in, Mouse().x, Mouse().y);
    }
    return false;
}

// A mouse pass takes a fresh pass value for each object of the list.
void MousePass(int32_t number, MouseTest test) {
    Run_HandleEventPassWhere(
        EVENT_MOUSE, number, RunPassValue::OnePerObject,
        [](CGameInstance* in, const void* context) { return Passes(in, *static_cast<const MouseTest*>(context)); },
        &test);
}

bool HeldOrPressed(int32_t button) { return IO_ButtonDown(button, 0) || IO_ButtonPressed(button, 0); }

}  // namespace

void Run_HandleKeyboard(int32_t key) { Run_HandleEventPass(EVENT_KEYBOARD, key); }
void Run_HandleKeyPress(int32_t key) { Run_HandleEventPass(EVENT_KEYPRESS, key); }
void Run_HandleKeyRelease(int32_t key) { Run_HandleEventPass(EVENT_KEYRELEASE, key); }

void Run_HandleKeys() {
    bool anyHeld = false, anyPressed = false, anyReleased = false;
    for (int32_t k = kFirstKey; k < IO_KEY_COUNT; ++k) {
        const bool pressed = IO_KeyPressed(k);
        if (pressed || IO_KeyDown(k)) {
            anyHeld = true;
            Run_HandleKeyboard(k);
            if (pressed) {
                anyPressed = true;
                Run_HandleKeyPress(k);
            }
        }
        if (IO_KeyReleased(k)) {
            anyReleased = true;
            Run_HandleKeyRelease(k);
        }
    }
    Run_HandleKeyboard(anyHeld ? kAnyKey : kNoKey);
    Run_HandleKeyPress(anyPressed ? kAnyKey : kNoKey);
    Run_HandleKeyRelease(anyReleased ? kAnyKey : kNoKey);
}

void Run_HandleMouseHere(int32_t number) { MousePass(number, MouseTest::Here); }
void Run_HandleMouseAll(int32_t number) { MousePass(number, MouseTest::None); }

void Run_HandleMouseEnterLeave() {
    MousePass(MOUSE_ENTER, MouseTest::Enter);
    MousePass(MOUSE_LEAVE, MouseTest::Leave);
}

void Run_HandleMouse() {
    if (!World_State.run.windowVisible) return;
    Mouse().previousX = Mouse().x;
    Mouse().previousY = Mouse().y;
    Mouse().x = GR_Window_DeviceMouseX(0);
    Mouse().y = GR_Window_DeviceMouseY(0);

    bool anyHeld = false;
    for (int32_t b = 1; b <= IO_BUTTON_COUNT; ++b) {
        if (!HeldOrPressed(b)) continue;
        anyHeld = true;
        Run_HandleMouseHere(MOUSE_HELD + b - 1);
        Run_HandleMouseAll(MOUSE_GLOBAL_HELD + b);
    }
    if (!anyHeld) Run_HandleMouseHere(MOUSE_NONE);
    for (int32_t b = 1; b <= IO_BUTTON_COUNT; ++b) {
        if (!IO_ButtonPressed(b, 0)) continue;
        Run_HandleMouseHere(MOUSE_PRESSED + b);
        Run_HandleMouseAll(MOUSE_ANY_PRESSED);
        Run_HandleMouseAll(MOUSE_GLOBAL_PRESSED + b);
    }
    for (int32_t b = 1; b <= IO_BUTTON_COUNT; ++b) {
        if (!IO_ButtonReleased(b, 0)) continue;
        Run_HandleMouseHere(MOUSE_RELEASED + b);
        Run_HandleMouseAll(MOUSE_ANY_RELEASED);
        Run_HandleMouseAll(MOUSE_GLOBAL_RELEASED + b);
    }
    Run_HandleMouseEnterLeave();
    if (IO_WheelUp(0)) Run_HandleMouseAll(MOUSE_WHEEL_UP);
    if (IO_WheelDown(0)) Run_HandleMouseAll(MOUSE_WHEEL_DOWN);
}
