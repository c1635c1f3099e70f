// The script layer's state: one record, Script_State, holding every module's
// mutable run state as a sub-record (the error state, the event running, the
// interpreter's switches and pools), and the settings it starts with.
// Script_Stop frees what the record owns and assigns a fresh one, so a
// stopped engine leaves no error pending, no step under way and no switch a
// run set.
//
// The record is constant-initialised: code that runs before the engine
// starts (a tool compiling scripts) finds it fresh.
#pragma once

#include "script/Value.h"

#include <array>
#include <cstdint>

class CVariableList;
struct VMContext;
class VMLocals;
struct VMResolvedScript;
struct BuiltinFunction;
struct CGameInstance;

constexpr double kCodeEpsilonDefault = 0.00001;

struct ScriptErrorState {
    // The first recorded compile or run error (tracked heap) and its flag.
    char* text = nullptr;
    bool recorded = false;
    bool show = true;       // the error dialog (on at start)
    bool aborting = false;  // a report ended the game; later ones do nothing
    bool occurred = false;  // error_occurred
    char* last = nullptr;   // error_last (tracked heap)
    // A shader compile error's report (with the event type -1): the shader
    // (not owned, outlives the report) and its stage.
    const char* shaderName = nullptr;
    bool shaderFragment = false;
    bool allFatal = false;  // the game option that makes every error fatal
    bool operator==(const ScriptErrorState&) const = default;
};

// The innermost event being performed (the reports name it).
struct ScriptEventState {
    int32_t object = 0;  // the object holding it, or the time line's index
    int32_t number = 0;
    int32_t type = 0;
    int32_t action = 0;  // always 0
    bool operator==(const ScriptEventState&) const = default;
};

// The with-block instance store: one program-wide stack of instance blocks
// (VM_WithMark and VM_WithRelease).
struct ScriptVMWith {
    CGameInstance** blocks = nullptr;  // tracked heap
    int32_t capacity = 0;
    int32_t top = 0;
    bool operator==(const ScriptVMWith&) const = default;
};

// The locals lists, one per nesting level of script code (VM_GetLocals);
// the lists above depth are empty.
struct ScriptVMLocals {
    VMLocals** pool = nullptr;  // tracked heap, the lists by new
    int32_t capacity = 0;
    int32_t depth = 0;
    bool operator==(const ScriptVMLocals&) const = default;
};

// The calls' cache of resolved scripts, valid while generation is the
// script table's (VM_ResolvedFind).
struct ScriptVMResolved {
    VMResolvedScript* entries = nullptr;  // tracked heap
    int32_t count = 0;
    uint32_t generation = 0;
    bool operator==(const ScriptVMResolved&) const = default;
};

// The script argument windows (Code_Arguments.h): the first windows are a
// static area, so the slots exist before any run; deeper recursion moves
// them all to a tracked block.
constexpr int32_t kArgumentWindow = 16;
constexpr int32_t kArgumentStaticWindows = 64;
extern CValue Code_ArgumentsStatic[kArgumentWindow * kArgumentStaticWindows];
// Built-in variable id of argument0 while argument0 .. argument15 are in
// the built-in table; otherwise a value no id is near.
constexpr int32_t kArgumentsUnregistered = -(1 << 30);
struct ScriptArguments {
    CValue* window = Code_ArgumentsStatic;  // the current level's
    CValue* end = Code_ArgumentsStatic + kArgumentWindow * kArgumentStaticWindows;
    CValue* area = Code_ArgumentsStatic;  // the first window
    int32_t count = 0;                    // argument_count
    uint32_t held = 0;                    // slots of the window that may hold anything but real 0
    int32_t firstId = kArgumentsUnregistered;
    bool operator==(const ScriptArguments&) const = default;
};

// The debugger's breakpoints: a patched instruction's address and the word
// it replaced.
constexpr int32_t kVMBreakpointSlots = 256;
constexpr uint32_t kVMNoAddress = 0xFFFFFFFFu;
struct VMBreakpoint {
    uint32_t address = kVMNoAddress;  // kVMNoAddress when free
    uint32_t word = 0;                // the instruction word the breakpoint replaced
    bool operator==(const VMBreakpoint&) const = default;
};

// The bytecode interpreter's run state and the debugger's requests.
struct ScriptVMState {
    VMContext* context = nullptr;  // the innermost running bytecode; null when none runs
    bool trace = false;            // "-trace": each instruction to the debug output
    uint32_t branchCount = 0;      // backward branches, for the message pump
    bool evaluating = false;       // the debugger evaluates a watch: errors end only it
    // A single step, or a step over (until the code or its line differs).
    bool stepPending = false;
    bool stepOverPending = false;
    const char* stepOverCode = nullptr;
    int32_t stepOverLine = -1;
    // Off: the sealed loop runs the original code (tests compare both).
    bool quicken = true;
    ScriptVMWith with;
    ScriptVMLocals locals;
    ScriptVMResolved resolved;
    ScriptArguments args;
    std::array<VMBreakpoint, kVMBreakpointSlots> breakpoints{};
    bool operator==(const ScriptVMState&) const = default;
};

// What the code of a run reads beside the VM.
struct ScriptRunState {
    bool useVM = true;                     // false: the tree interpreter of "-oldexec"
    double epsilon = kCodeEpsilonDefault;  // math_set_epsilon
    // Game option: reading a variable that was never set fails (and reads
    // 12345678.9) instead of giving real 0. Set by the options loader.
    bool undefinedIsError = false;
    // Bumped by the script table whenever a record may have been added,
    // replaced, deleted or given its code, so a cache of resolved scripts
    // knows to drop its entries.
    uint32_t scriptGeneration = 0;
    bool operator==(const ScriptRunState&) const = default;
};

struct ScriptState {
    ScriptErrorState error;
    ScriptEventState event;
    ScriptVMState vm;
    ScriptRunState run;
    bool operator==(const ScriptState&) const = default;
};

extern ScriptState Script_State;

// What the script layer takes from the start-up settings (and from
// "options.ini", which may change them once the game file is known).
struct ScriptSettings {
    bool showErrors = true;  // "-noerrors" clears it
    bool useVM = true;       // "-oldexec" clears it
    bool trace = false;      // "-trace"
};

// Takes the settings; the record must be fresh (stopped). A run starts with
// no error pending.
void Script_Start(const ScriptSettings& settings);
// The settings again, once "options.ini" may have changed them.
void Script_ApplySettings(const ScriptSettings& settings);
// Ends an error report or abort under way, frees what the record owns and
// leaves it fresh; the tables the game filled (built-in functions and
// variables, the globals, the constants' names) stay.
void Script_Reset();
// Frees those tables too: nothing of the layer is left.
void Script_Stop();
