// Mouse, keyboard and cursor variables: reads and writes of the input
// layer's game-side state for mouse device 0, and the sprite drawn at the
// mouse position.
#include "base/UTF8.h"
#include "script/Variable_Main.h"
#include "shell/Graphics_ViewPort.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "world/Run_Room.h"
#include "world/Variable_BuiltIn_Room.h"
#include "world/Variable_BuiltIn_Rules.h"

namespace {

using I = CGameInstance;
constexpr int32_t kMouse = 0;

bool GV_MouseX(I*, int32_t, CValue* r) { return BuiltIn_Real(r, GR_Window_DeviceMouseX(kMouse)); }
bool GV_MouseY(I*, int32_t, CValue* r) { return BuiltIn_Real(r, GR_Window_DeviceMouseY(kMouse)); }
// The input layer takes only buttons 1..3; anything else leaves it alone.
bool GV_MouseButton(I*, int32_t, CValue* r) { return BuiltIn_Real(r, IO_GetCurrentButton(kMouse)); }
bool SV_MouseButton(I*, int32_t, CValue* v) {
    IO_SetCurrentButton(BuiltIn_Rounded(v), kMouse);
    return true;
}
bool GV_MouseLastButton(I*, int32_t, CValue* r) { return BuiltIn_Real(r, IO_GetLastButton(kMouse)); }
bool SV_MouseLastButton(I*, int32_t, CValue* v) {
    IO_SetLastButton(BuiltIn_Rounded(v), kMouse);
    return true;
}

// Key codes outside 0..255 leave the state alone (the input layer's rule).
bool GV_KeyboardKey(I*, int32_t, CValue* r) { return BuiltIn_Real(r, IO_GetCurrentKey()); }
bool SV_KeyboardKey(I*, int32_t, CValue* v) {
    IO_SetCurrentKey(BuiltIn_Rounded(v));
    return true;
}
bool GV_KeyboardLastKey(I*, int32_t, CValue* r) { return BuiltIn_Real(r, IO_GetLastKey()); }
bool SV_KeyboardLastKey(I*, int32_t, CValue* v) {
    IO_SetLastKey(BuiltIn_Rounded(v));
    return true;
}

bool GV_KeyboardLastChar(I*, int32_t, CValue* r) {
    char text[4] = {};
    char* end = text;
    const int32_t code = IO_GetLastChar();
    if (code != 0) UTF8_EncodeChar(&end, static_cast<uint16_t>(code));
    return BuiltIn_String(r, text);
}
// The first byte of the text, read unsigned; no text changes nothing.
bool SV_KeyboardLastChar(I*, int32_t, CValue* v) {
    const char* text = BuiltIn_Text(v);
    if (text && text[0] != '\0') IO_SetLastChar(static_cast<unsigned char>(text[0]));
    return true;
}
bool GV_KeyboardString(I*, int32_t, CValue* r) { return BuiltIn_String(r, IO_GetKeyboardString().c_str()); }
// The input layer keeps at most the first 1024 characters.
bool SV_KeyboardString(I*, int32_t, CValue* v) {
    IO_SetKeyboardString(BuiltIn_Text(v));
    return true;
}

bool GV_CursorSprite(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.room.cursorSprite); }
bool SV_CursorSprite(I*, int32_t, CValue* v) {
    World_State.room.cursorSprite = BuiltIn_Rounded(v);
    return true;
}

}  // namespace

void Variable_BuiltIn_InitInput() {
    Variable_BuiltIn_Add("mouse_x", GV_MouseX, nullptr);
    Variable_BuiltIn_Add("mouse_y", GV_MouseY, nullptr);
    Variable_BuiltIn_Add("mouse_button", GV_MouseButton, SV_MouseButton);
    Variable_BuiltIn_Add("mouse_lastbutton", GV_MouseLastButton, SV_MouseLastButton);
    Variable_BuiltIn_Add("keyboard_key", GV_KeyboardKey, SV_KeyboardKey);
    Variable_BuiltIn_Add("keyboard_lastkey", GV_KeyboardLastKey, SV_KeyboardLastKey);
    Variable_BuiltIn_Add("keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar);
    Variable_BuiltIn_Add("keyboard_string", GV_KeyboardString, SV_KeyboardString);
    Variable_BuiltIn_Add("cursor_sprite", GV_CursorSprite, SV_CursorSprite);
}
