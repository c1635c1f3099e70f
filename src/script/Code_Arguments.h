// The script argument slots argument0 .. argument15 and argument_count.
// Every script call level has a window of sixteen slots of its own, on a
// stack of windows: a call opens the window above the current one (all real
// 0) and moves its arguments in; the return releases what that window holds
// and leaves it real 0 for the next call. The caller's window is never copied
// or touched, so a callee's writes cannot leak out, and frames unwound after
// an error find their caller's arguments as they were.
#pragma once

#include "script/Script_State.h"
#include "script/Value.h"

#include <cassert>
#include <cstdint>
#include <cstring>

// The state is Script_State.vm.args: the current level's window (window;
// the area moves when it grows, which only opening a window does: read the
// pointer afresh after anything that may call a script), one past the last
// window of the area (end), argument_count (count), and which slots of the
// current window may hold anything but real 0 (held: the ones a call filled
// and the ones written since, Code_Arguments_Touch; a close looks at these
// alone).
// Whoever writes a slot of the current window marks it.
inline void Code_Arguments_Touch(int32_t slot) { Script_State.vm.args.held |= 1u << slot; }
// args.firstId: the built-in variable id of argument0 (argument1 ..
// argument15 follow) while Code_Arguments_Register's variables are in the
// table; otherwise a value no id is near, so id - firstId is never below 16.

// The argument slot a built-in variable id reads, or kArgumentWindow or
// more when the id is no argument slot.
inline uint32_t Code_Arguments_SlotOf(uint32_t variableId) {
    return variableId - static_cast<uint32_t>(Script_State.vm.args.firstId);
}

// Adds argument0 .. argument15 to the built-in variable table (elements of
// an array slot read and written by index; outside the array they read real
// 0) and lets the VM read them without the getter.
void Code_Arguments_Register();
// The table forgot every built-in: the ids no longer name the slots.
inline void Code_Arguments_Unregister() { Script_State.vm.args.firstId = kArgumentsUnregistered; }

// Room for one more window above the current one; returns it.
CValue* Code_Arguments_Grow();

// Opens the window above the current one (every slot real 0) and makes it
// current, for argc arguments the caller moves in. The caller keeps
// Script_State.vm.args.held of its own window for the matching close.
inline CValue* Code_Arguments_Open(int32_t argc) {
    CValue* next = Script_State.vm.args.window + kArgumentWindow;
    if (__builtin_expect(next == Script_State.vm.args.end, 0)) next = Code_Arguments_Grow();
    Script_State.vm.args.window = next;
    Script_State.vm.args.held = (1u << argc) - 1;
    return next;
}

// Which slots of a window hold anything but real 0 (for closing windows
// whose held marks are gone, and to check the marks).
uint32_t Code_Arguments_Used(const CValue* window);

// Releases what the current window holds, leaves it real 0 and makes the
// window below current; its held slots, which the opener kept, are the
// caller's to put back (Code_Arguments_Close does).
inline void Code_Arguments_Release() {
    static_assert(VALUE_REAL == 0, "real 0 is all zero bits");
    CValue* window = Script_State.vm.args.window;
    const uint32_t held = Script_State.vm.args.held;
    // The usual call: arguments in the first three slots at most, all reals
    // (slots not held are real 0 already): the three are cleared whole,
    // without a visit of the loop below.
    const bool cleared = held <= 7 && (window[0].Kind() | window[1].Kind() | window[2].Kind()) == VALUE_REAL;
    if (__builtin_expect(cleared, 1)) {
        memset(static_cast<void*>(window), 0, 3 * sizeof(CValue));
        assert(Code_Arguments_Used(window) == 0);
        Script_State.vm.args.window = window - kArgumentWindow;
        return;
    }
    for (uint32_t rest = held; rest; rest &= rest - 1) {
        CValue* slot = &window[__builtin_ctz(rest)];
        if (slot->Kind() != VALUE_REAL) CValue::Free(slot);
        memset(static_cast<void*>(slot), 0, sizeof(CValue));
    }
    // A slot written without its mark would reach the next call's window.
    assert(Code_Arguments_Used(window) == 0);
    Script_State.vm.args.window = window - kArgumentWindow;
}

// Code_Arguments_Release with the window below's held slots put back.
inline void Code_Arguments_Close(uint32_t callerHeld) {
    Code_Arguments_Release();
    Script_State.vm.args.held = callerHeld;
}

// Windows above the first one: the call level of the arguments.
int32_t Code_Arguments_Level();
// Closes windows until the level is at most the given one, looking at every
// slot (the held marks of the windows in between are gone).
void Code_Arguments_CloseTo(int32_t level);

// Releases every window's contents and gives a grown area back (program
// end, the script layer's reset).
void Code_FreeArguments();
