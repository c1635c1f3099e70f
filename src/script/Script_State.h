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

#include <cstdint>

class CVariableList;
struct VMContext;
struct VMLocals;
struct VMResolvedScript;
struct BuiltinFunction;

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
