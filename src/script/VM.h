// The bytecode VM: runs a piece of bytecode for a self and an other instance
// on a value stack, calls built-ins, scripts and extension functions, and
// leaves a result. Script calls push a frame and continue in the same loop.
#pragma once

#include "script/Code_Arguments.h"
#include "script/VM_Stack.h"
#include "script/Script_State.h"
#include "script/VMBuffer.h"

#include <cstdarg>
#include <cstdint>

class CVariableList;
struct CGameInstance;

// One script call frame: the caller's state, restored by ret / end of code.
// Its first fields, self to locals, are laid out as the context's, so a
// call saves them and a return restores them as one block.
struct VMFrame {
    CGameInstance* self;
    CGameInstance* other;
    const VMCodeInfo* info;    // the caller's code
    CVariableList* locals;     // the caller's locals
    int32_t pc;
    int32_t withMark;          // with-block instance store in use at the call
    int32_t argumentCount;     // the caller's argument_count (Script_State.vm.args)
    uint32_t argumentsHeld;    // the caller's held argument slots
    // The caller's stack pointer with the arguments taken off, and its stack
    // floor; a grown stack moves them with it (VM_GrowStack).
    uint8_t* callerSp;
    uint8_t* callerFloor;
    // The bytes the caller ran in the sealed loop (its quickened copy or its
    // own code) when that loop made the call, else null: the return then
    // resumes them without choosing the loop's form again.
    const uint8_t* running;
    // The caller's argument window: its VM call's entries (a grown stack
    // moves them with it), else the area's top window.
    CValue* arguments;
    void* unused[6];  // keeps the frame at 128 bytes
};
// 128 bytes: the frame of a depth is found with a shift.
static_assert(sizeof(VMFrame) == 128);

// The state of one run. Stack addresses are kept as distances from the top
// of the area wherever they must survive growth.
struct VMContext {
    // The stack area and the frame block belong to the run's slot (its
    // nesting level's), which every growth updates at once: a fatal error
    // that stops the engine mid-run frees the live blocks.
    VMRunSlot* slot;
    // From self to locals: the block a script call frame saves.
    CGameInstance* self;
    CGameInstance* other;
    const VMCodeInfo* info;    // the running code
    CVariableList* locals;
    int32_t pc;                // byte offset of the next instruction
    // Nothing writes it but a call, with 0; the error report prints it.
    int32_t spare;
    int32_t operandSize;
    int32_t callDepth;
    // A view of the slot's frame block: frames[0 .. callDepth-1], innermost
    // last; frames[-1] all zero (VM_FramesOf).
    VMFrame* frames;
    int32_t frameCapacity;
    uint8_t* sp;               // current stack pointer (valid between instructions)
    uint8_t* stackTop;         // the empty position of the outermost code
    uint8_t* floor;            // the empty position of the current code (its frame's start)
    bool aborted;              // a run-time error ended the run
    CValue* result;            // where ret at the outermost level puts its value
    VMCodeInfo entry;          // the outermost code's (info at depth 0)
};

// The running context, the trace switch and the debugger's requests the run
// loop honours before each instruction are Script_State.vm.

// The breakpoints' patching (Script_State.vm.runs), on while breakpoints
// are set or a debugger steps: break with code 0 then takes the words out
// (VM_DisarmBreakpoints) so the instruction under a breakpoint runs once,
// and puts them back after it (VM_ArmBreakpoints).
void VM_SetBreakpointPatching(bool on);
// Writes the break word at every breakpoint / the saved words back.
void VM_ArmBreakpoints();
void VM_DisarmBreakpoints();
// At a breakpoint or a single step, before the instruction there runs, the
// VM calls the debug hooks' stopInCode (Script_State.hooks.debug) with the
// running code's position saved in Script_State.vm.context: the debugger
// link holds the game there while a debugger is attached, so that it can
// show the code's place and locals. Never called while evaluating a watch.

// Limits that turn runaway recursion into "Stack overflow..." instead of
// exhausting memory.
constexpr int64_t VM_MAX_STACK_BYTES = 64 * 1024 * 1024;
constexpr int32_t VM_MAX_CALL_DEPTH = 100000;
constexpr int32_t VM_MAX_NESTED_RUNS = kVMNestedRuns;

// Runs code from offset 0. When anything is left on the stack at the end the
// top entry (a variable entry) moves into result; otherwise result is untouched.
// Returns false when the run ended through an error. ret at the outermost level
// hands back its value; exit leaves result untouched; at the natural end the
// top entry is taken only when exactly one variable entry is left.
bool VM_Run(const char* name, CGameInstance* self, CGameInstance* other, const VMBuffer* code,
            CValue* result, const VMBuffer* lineTable, const char* source);

// A run-time error: reported as fatal (the program ends through Code_Exit)
// unless the debugger is evaluating, in which case the run stops at the end
// of the current instruction. Handlers must leave the stack balanced after it.
void VM_Error(VMContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Every change of the script table: bumps Script_State.run.scriptGeneration
// and empties the calls' cache of resolved scripts at once, so a call's
// fast path tests the cache's count alone.
void VM_ScriptTableChanged();

// Tracked copy of a text; null stays null.
char* VM_StrDup(const char* text);

// The next local-variable list of the pool (one per nesting level).
CVariableList* VM_GetLocals();
void VM_ReleaseLocals();
// Deletes the pool's lists (the script layer's reset, program end).
void VM_FreeLocals();
void VM_Free();
