// The script argument slots argument0 .. argument15 and argument_count.
// Every script call level has a window of its own. A VM script call's window
// is the entries its caller pushed, read where they lie on the VM stack (as
// many slots as arguments; the rest read real 0); a write past them, and
// calls from outside the VM, use a window of sixteen slots on a stack of
// windows (all real 0 when opened). The caller's window is never copied or
// touched, so a callee's writes cannot leak out, and frames unwound after an
// error find their caller's arguments as they were.
#pragma once

#include "script/Script_State.h"
#include "script/Value.h"

#include <cassert>
#include <cstdint>
#include <cstring>

// The state is Script_State.vm.args: the current level's window (window;
// a window of the area moves when the area grows, which only opening a
// window does: read the pointer afresh after anything that may call a
// script), the area's topmost window in use (top), one past the last
// window of the area (end), argument_count (count), the window's slots
// (slots), and which slots of an area window may hold anything but real 0
// (held: the ones a call filled and the ones written since,
// Code_Arguments_Touch; a close looks at these alone), or kArgumentsOnStack
// for a VM call's entries.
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

// Room for one more window above the top one; returns it.
CValue* Code_Arguments_Grow();

// real 0: what a slot past the window's reads.
extern const CValue Code_ArgumentsZero;

// The slot k (below kArgumentWindow) of the current window, to read.
inline const CValue* Code_Arguments_Read(uint32_t k) {
    const ScriptArguments& a = Script_State.vm.args;
    return __builtin_expect(k < static_cast<uint32_t>(a.slots), 1) ? &a.window[k] : &Code_ArgumentsZero;
}

// Moves a VM call's entries into a window of the area, which becomes
// current; for a write past them.
CValue* Code_Arguments_Spill();

// The slot k (below kArgumentWindow) of the current window, marked, to
// write.
inline CValue* Code_Arguments_Write(int32_t k) {
    ScriptArguments& a = Script_State.vm.args;
    CValue* window = k < a.slots ? a.window : Code_Arguments_Spill();
    Code_Arguments_Touch(k);  // a VM call's entries are released by kind, whatever the marks
    return &window[k];
}

// The current window, for Code_Arguments_Close to put back.
struct CodeArgumentsMark {
    CValue* window;
    uint32_t held;
    int32_t slots;
};
inline CodeArgumentsMark Code_Arguments_Mark() {
    const ScriptArguments& a = Script_State.vm.args;
    return {a.window, a.held, a.slots};
}
// The window a mark names: the area's top one unless it is a VM call's
// entries (which never move while that call waits).
// With the held slots already put back (a frame's pop moves them with
// argument_count), the window and its slots.
inline void Code_Arguments_RestoreWindow(CValue* window, int32_t slots) {
    ScriptArguments& a = Script_State.vm.args;
    a.slots = slots;
    a.window = a.held & kArgumentsOnStack ? window : a.top;
}
// With argument_count and the held slots already put back by a VM frame's
// pop: the window, and its slots (a VM call's entries have as many as the
// count, an area window all of them).
inline void Code_Arguments_RestoreFrame(CValue* window) {
    ScriptArguments& a = Script_State.vm.args;
    const bool onStack = a.held & kArgumentsOnStack;
    a.slots = onStack ? a.count : kArgumentWindow;
    a.window = onStack ? window : a.top;
}
inline void Code_Arguments_Restore(const CodeArgumentsMark& mark) {
    Script_State.vm.args.held = mark.held;
    Code_Arguments_RestoreWindow(mark.window, mark.slots);
}

// Opens the area's window above the top one (every slot real 0) and makes
// it current, for argc arguments the caller moves in. The caller keeps a
// mark of its own window for the matching close.
inline CValue* Code_Arguments_Open(int32_t argc) {
    ScriptArguments& a = Script_State.vm.args;
    CValue* next = a.top + kArgumentWindow;
    if (__builtin_expect(next == a.end, 0)) next = Code_Arguments_Grow();
    a.top = a.window = next;
    a.held = (1u << argc) - 1;
    a.slots = kArgumentWindow;
    return next;
}

// Which slots of a window hold anything but real 0 (for closing windows
// whose held marks are gone, and to check the marks).
uint32_t Code_Arguments_Used(const CValue* window);

// Releases what the area's top window (the current one) holds, leaves it
// real 0 and makes the window below the top.
inline void Code_Arguments_Release() {
    static_assert(VALUE_REAL == 0, "real 0 is all zero bits");
    ScriptArguments& a = Script_State.vm.args;
    CValue* window = a.top;
    const uint32_t held = a.held;
    // The usual call: arguments in the first three slots at most, all reals
    // (slots not held are real 0 already): the three are cleared whole,
    // without a visit of the loop below.
    if (__builtin_expect(held <= 7 && (window[0].Kind() | window[1].Kind() | window[2].Kind()) == VALUE_REAL, 1)) {
        memset(static_cast<void*>(window), 0, 3 * sizeof(CValue));
        assert(Code_Arguments_Used(window) == 0);
        a.top = window - kArgumentWindow;
        return;
    }
    for (uint32_t rest = held; rest; rest &= rest - 1) {
        CValue* slot = &window[__builtin_ctz(rest)];
        if (slot->Kind() != VALUE_REAL) CValue::Free(slot);
        memset(static_cast<void*>(slot), 0, sizeof(CValue));
    }
    // A slot written without its mark would reach the next call's window.
    assert(Code_Arguments_Used(window) == 0);
    a.top = window - kArgumentWindow;
}

// Code_Arguments_Release with the caller's window put back.
inline void Code_Arguments_Close(const CodeArgumentsMark& caller) {
    Code_Arguments_Release();
    Code_Arguments_Restore(caller);
}

// Area windows above the first one: the level of the arguments.
int32_t Code_Arguments_Level();
// Closes area windows until the level is at most the given one, looking at
// every slot (the held marks of the windows in between are gone), and makes
// the top one current.
void Code_Arguments_CloseTo(int32_t level);

// Releases every window's contents and gives a grown area back (program
// end, the script layer's reset).
void Code_FreeArguments();
