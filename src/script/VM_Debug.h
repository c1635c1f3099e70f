// What the VM offers a debugger: 32-bit addresses for bytecode words, the
// breakpoint table and the patching of code, and the records of its state
// written into debugger replies.
//
// Addresses: pointers are wider than the 32 bits the debugger speaks, so
// each piece of the game's code (the loaded list, in its order) gets a base
// in a 32-bit space of its own, and a word's address is its code's base plus
// its byte offset. The game-data packet, the VM state and breakpoints all
// use these.
#pragma once

#include "script/SaveIO.h"
#include "script/Script_State.h"

#include <cstdint>

class CCode;
class CVariableList;
class VMBuffer;
struct CGameInstance;

// The table is Script_State.vm.breakpoints; the last slot stays free.
constexpr int32_t kVMBreakpointsUsed = kVMBreakpointSlots - 1;

// The address of a code's first word; kVMNoAddress for code that is not in
// the loaded list or has no bytecode.
uint32_t VM_CodeAddress(const CCode* code);
uint32_t VM_BufferAddress(const VMBuffer* bytecode);
// The code and byte offset an address names; false when it names none.
bool VM_LocateAddress(uint32_t address, CCode** code, int32_t* offset);
// True when the address is the start of an instruction of loaded code.
bool VM_IsInstructionStart(uint32_t address);

// Empties the table (start-up and when the debugger leaves).
void VM_Init();
// Only instruction starts of loaded code are taken; the same address twice
// uses one slot; a full table ignores the request. False when refused.
bool VM_SetBreakpoint(uint32_t address);
void VM_ClearBreakpoint(uint32_t address);
void VM_ClearBreakpoints();
int32_t VM_BreakpointCount();
// True when a breakpoint is set at the address.
bool VM_HasBreakpoint(uint32_t address);
// The run loop looks at the debugger's requests again after a stop only
// while the breakpoint hooks are in place: a debugger that steps on keeps
// them there (stepping true) even without breakpoints; false leaves them
// to the breakpoints alone.
void VM_KeepBreakpointHooks(bool stepping);

// Instance ids and the instance record of a debugger reply belong to the
// world.
struct VMDebugWorld {
    int32_t (*idOf)(CGameInstance* instance);
    void (*writeInstance)(SaveWriter& out, CGameInstance* instance);
};
// The VM state: the running code (address, pc, self and other ids, its
// locals, self), or 0xFFFFFFFF when none runs; then the globals.
void VM_WriteDebugState(SaveWriter& out, const VMDebugWorld& world);
// Count (patched once the entries are written), then id, kind, value.
void VM_WriteVariables(SaveWriter& out, const CVariableList* list);
// A debugger string: word length with the NUL, the text, the NUL.
void VM_WriteDebugString(SaveWriter& out, const char* text);
