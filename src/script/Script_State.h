// The script layer's state: one record, Script_State, holding every module's
// mutable run state as a sub-record (the error state, the event running, the
// interpreter's switches and pools), the tables the game fills as it loads,
// the hooks the app hands the layer when it starts, and the settings it
// starts with. Script_Stop frees what the record owns and assigns a fresh
// one, so a stopped engine leaves no error pending, no step under way, no
// switch a run set and no table a game filled.
//
// The record is constant-initialised: code that runs before the engine
// starts (a tool compiling scripts) finds it fresh.
#pragma once

#include "base/Hook.h"
#include "script/Code_Constant.h"
#include "script/Value.h"

#include <array>
#include <cstdint>
#include <vector>

class CCode;
class CodeErrorCreationScope;
class CVariableList;
struct CGameInstance;
struct CValue;
struct InstanceTargets;
struct VMContext;
class VMLocals;
struct VMResolvedScript;
struct BuiltinFunction;
struct VMFrame;
class CodeErrorPlaces;
struct CVariableNode;

// What the script engine needs of the game around it: instances, objects,
// scripts, extension functions and stopping the game, plugged by the app.
// A tool that runs code with no game starts the layer with the world that
// has nothing in it (Code_World_Empty, script/Code_World.h).
struct CodeWorldOps {
    // The instance with that id, or null.
    Hook<CGameInstance*(int32_t id)> instanceFind;
    // Neither marked for deletion nor deactivated.
    Hook<bool(const CGameInstance* instance)> instanceEligible;
    // Appends the eligible instances a designation (object, all) names, in
    // visiting order; false when it names none.
    Hook<bool(int32_t designation, InstanceTargets* out)> instanceCollect;
    Hook<CGameInstance*(int32_t designation)> instanceFirst;
    // A stand-alone instance for evaluating code outside any room, and its end.
    Hook<CGameInstance*()> instanceScratch;
    Hook<void(CGameInstance* instance)> instanceScratchFree;

    // An object's name, or "<undefined>"; the lowest index of a name, or -1.
    Hook<const char*(int32_t index)> objectName;
    Hook<int32_t(const char* name)> objectFind;
    // A time line's name, or null when there is none.
    Hook<const char*(int32_t index)> timeLineName;
    // A text the bytecode names by its offset in the game file, or null.
    Hook<const char*(uint32_t offset)> fileString;

    // A script's code (null when it has none yet) and table name; false when
    // the script does not exist.
    Hook<bool(int32_t index, const CCode** code, const char** name)> scriptCode;
    Hook<int32_t()> scriptCount;
    Hook<int32_t(const char* name)> scriptFind;  // -1 when none

    // Extension functions: -1 / BUILTIN_UNKNOWN_COUNT when there are none.
    Hook<int32_t(const char* name)> extensionFind;
    Hook<int32_t(int32_t index)> extensionArgCount;
    Hook<void(int32_t index, int32_t argc, CValue* args, CValue* result)> extensionCall;

    // An error report forgets the keys and buttons held while it was shown.
    Hook<void()> clearInput;
    // A fatal error stops the game: input cleared, the fatal room code set,
    // the main loop asked to end.
    Hook<void()> stopGame;
    bool operator==(const CodeWorldOps&) const = default;
};

// Services of the window and the debug form an error report uses.
struct CodeErrorHooks {
    Hook<void()> leaveFullscreen;
    Hook<void()> refreshDebugForm;
    // Lets the window finish what it was drawing before the modal error
    // dialog takes over its messages.
    Hook<void()> settleWindow;
    // A fatal error (of a script or a load) ends the program with this
    // code, through the program's one way out (Code_Exit). A test's may
    // return: the run then ends as for a non-fatal stop.
    Hook<void(int code)> exitProgram;
    bool operator==(const CodeErrorHooks&) const = default;
};

// The debugger link's part in a run: a breakpoint or a step stops there
// while a debugger is attached (nothing happens while none is).
struct CodeDebugHooks {
    Hook<void()> stopInCode;
    bool operator==(const CodeDebugHooks&) const = default;
};

// The tables the layer calls up through, handed to it when it starts.
struct ScriptHooks {
    CodeWorldOps world = Hooks_Unplugged<CodeWorldOps>();
    CodeErrorHooks error = Hooks_Unplugged<CodeErrorHooks>();
    CodeDebugHooks debug = Hooks_Unplugged<CodeDebugHooks>();
    bool operator==(const ScriptHooks&) const = default;
};

// The caller clears result to real 0 before a getter runs. arrayIndex is -1
// when the code names the variable without an index.
using VariableGetter = bool (*)(CGameInstance* self, int32_t arrayIndex, CValue* result);
using VariableSetter = bool (*)(CGameInstance* self, int32_t arrayIndex, CValue* value);

struct BuiltinVariable {
    char* name;  // tracked heap; kept for reuse when the table is refilled
    VariableGetter getter;
    VariableSetter setter;  // null: read-only
    bool canSet;
    // A getter that returns the float this many bytes into the instance
    // record and does nothing else; the VM reads the field itself. -1: none.
    int32_t floatField = -1;
    bool operator==(const BuiltinVariable&) const = default;
};

constexpr int32_t kBuiltinVariableMax = 500;

// The last failed element access, for the VM to word its error.
struct CodeArrayErrorRecord {
    bool failed;
    int32_t row;
    int32_t column;
    int32_t rowCount;   // 0 when the value held no array
    int32_t rowLength;  // -1 when the row did not exist
    bool operator==(const CodeArrayErrorRecord&) const = default;
};

// Code objects made from the code table (index 0 and up), newest first.
// The objects belong to the resources that made them.
struct CodeLoadedList {
    CCode* head;
    int32_t count;
    bool operator==(const CodeLoadedList&) const = default;
};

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
    // The place and message (tracked heap) of the last recorded compile error.
    int32_t compileLine = 0;
    int32_t compileColumn = 0;
    char* compileMessage = nullptr;
    // The innermost creation code running (a scope on the stack).
    const CodeErrorCreationScope* creation = nullptr;
    // Where each code was written, by its name, as the game's debug file
    // maps it (by new; null while empty).
    CodeErrorPlaces* places = nullptr;
    bool operator==(const ScriptErrorState&) const = default;
};

// The hints worded for an error where it is raised: the last run hint and
// the run and instruction it belongs to, the one last taken, and the
// compile hints pending and recorded.
constexpr int32_t kErrorHintSize = 512;
struct ScriptRunHint {
    bool set = false;
    const VMContext* ctx = nullptr;
    int32_t pc = 0;
    int32_t depth = 0;
    std::array<char, kErrorHintSize> text{};
    bool operator==(const ScriptRunHint&) const = default;
};
struct ScriptErrorHints {
    ScriptRunHint run;
    std::array<char, kErrorHintSize> taken{};
    std::array<char, kErrorHintSize> pendingCompile{};
    std::array<char, kErrorHintSize> compile{};
    bool operator==(const ScriptErrorHints&) const = default;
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
// (VM_WithMark and VM_WithRelease). A designation's instances are collected
// straight onto its top.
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
extern CValue Code_ArgumentsStatic[kArgumentWindow * kArgumentStaticWindows];  // the record's window pointers start at its fixed address
// Built-in variable id of argument0 while argument0 .. argument15 are in
// the built-in table; otherwise a value no id is near.
constexpr int32_t kArgumentsUnregistered = -(1 << 30);
// held's mark of a window that is a VM call's own pushed entries.
constexpr uint32_t kArgumentsOnStack = 1u << 31;
struct ScriptArguments {
    CValue* window = Code_ArgumentsStatic;  // the current level's: a window of the area, or a VM call's entries
    CValue* top = Code_ArgumentsStatic;     // the area's topmost window in use
    CValue* end = Code_ArgumentsStatic + kArgumentWindow * kArgumentStaticWindows;
    CValue* area = Code_ArgumentsStatic;  // the first window
    int32_t count = 0;                    // argument_count
    uint32_t held = 0;                    // slots of the window that may hold anything but real 0, or kArgumentsOnStack
    int32_t slots = kArgumentWindow;      // the window's slots; those past them read real 0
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

// Each nesting level of runs keeps its stack area and frame array between
// runs (tracked heap), so an event run allocates nothing once warm.
constexpr int32_t kVMNestedRuns = 256;
struct VMRunSlot {
    uint8_t* stack = nullptr;
    int64_t size = 0;
    VMFrame* frames = nullptr;
    int32_t frameCapacity = 0;
    bool operator==(const VMRunSlot&) const = default;
};
struct ScriptVMRuns {
    std::array<VMRunSlot, kVMNestedRuns> slots{};
    int32_t depth = 0;  // the runs under way
    // While breakpoints are set or a debugger steps, the loop runs the
    // original code, takes the breakpoints' words out at a stop (disarm)
    // and puts them back once the instruction there has run (arm); the two
    // are set together (VM_SetBreakpointPatching). rearmPending: that
    // instruction has run, so the words go back before the next.
    bool disarm = false;
    bool arm = false;
    bool rearmPending = false;
    bool operator==(const ScriptVMRuns&) const = default;
};

// The debugger's view of the loaded code as one address space: the spans in
// ascending bases, rebuilt when the loaded list (its head and count) changes.
struct VMCodeSpan {
    uint32_t base = 0;
    CCode* code = nullptr;
    bool operator==(const VMCodeSpan&) const = default;
};
struct ScriptVMAddressMap {
    std::vector<VMCodeSpan> spans;
    const CCode* head = nullptr;
    int32_t count = -1;  // never a list's: the first use builds it
    bool operator==(const ScriptVMAddressMap&) const = default;
};

// Branches the bytecode runs between two pumps of the message queue.
constexpr uint32_t kBranchesPerPump = 4096;

// The bytecode interpreter's run state and the debugger's requests.
struct ScriptVMState {
    VMContext* context = nullptr;  // the innermost running bytecode; null when none runs
    bool trace = false;            // "-trace": each instruction to the debug output
    uint32_t branchCount = kBranchesPerPump;  // branches left before the message pump runs
    bool evaluating = false;       // the debugger evaluates a watch: errors end only it
    // A single step, or a step over (until the code or its line differs).
    bool stepPending = false;
    bool stepOverPending = false;
    const char* stepOverCode = nullptr;
    int32_t stepOverLine = -1;
    // Off: the sealed loop runs the original code (tests compare both).
    bool quicken = true;
    // The code generator marks each statement's line (the packer, and code
    // whose place a debug file gives).
    bool lineTables = false;
    ScriptVMRuns runs;
    ScriptVMAddressMap addressMap;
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
    CodeArrayErrorRecord arrayError{};
    // The tree interpreter's native stack floor, set by the outermost run:
    // nesting below it reports a stack overflow.
    const char* stackFloor = nullptr;
    // Numbers the code objects that evaluate constants' texts.
    int32_t constantEvaluations = 0;
    bool operator==(const ScriptRunState&) const = default;
};

// The named constants (Code_Constant.h): names (tracked heap, null for a
// dropped entry) and values in registration order, an open-addressing index
// from each exact name to its newest entry (entry + 1, 0 empty; a power of
// two, at least twice the named entries), and the resources' finders.
struct ScriptConstants {
    char** names = nullptr;
    CValue* values = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t* index = nullptr;
    uint32_t indexSize = 0;
    std::array<CodeResourceFinder, CODE_RESOURCE_KIND_COUNT> finders{};
    bool operator==(const ScriptConstants&) const = default;
};

// The user variables' names (Code_Variable.h) and their hash index (entry
// + 1, 0 empty; at most half full).
struct ScriptVariableNames {
    char** names = nullptr;  // tracked heap; null for an entry without a name
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t* index = nullptr;
    uint32_t indexSize = 0;
    bool operator==(const ScriptVariableNames&) const = default;
};

// The interned string operands (VM_Strings.h), found again by an
// open-addressed hash (index + 1, 0 empty; a power of two) so recompiled
// code reuses its ids.
struct ScriptStrings {
    char** texts = nullptr;  // tracked heap, by index
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t* slots = nullptr;
    uint32_t slotCount = 0;
    bool operator==(const ScriptStrings&) const = default;
};

// The compiler's buffers, reused from one compile to the next: the lexer's
// copy of the source (grown when a longer one comes) and its place, and the
// post-pass's locals table (a mark per user variable id and the marked ids,
// so the next unit clears only those).
struct ScriptCompilerBuffers {
    char* text = nullptr;
    int32_t textCapacity = 0;
    int32_t textSize = 0;
    int32_t textPos = 0;
    uint8_t* localMarks = nullptr;
    int32_t localMarkCount = 0;
    int32_t* localIds = nullptr;
    int32_t localIdCount = 0;
    int32_t localIdCapacity = 0;
    bool operator==(const ScriptCompilerBuffers&) const = default;
};

// The tables the game fills as it loads: what the code names and the code
// itself. A reset keeps them (as a room change does); the stop frees them.
struct ScriptTables {
    // The built-in functions, for the VM's calls by id (tracked heap).
    BuiltinFunction* functions = nullptr;
    int32_t functionCount = 0;
    int32_t functionCapacity = 0;
    // The built-in variables (ids below 10000).
    std::array<BuiltinVariable, kBuiltinVariableMax> builtIns{};
    int32_t builtInCount = 0;
    // The global variables (null before Variable_Global_Init) and one
    // declared-global flag per user variable id (tracked heap).
    CVariableList* globals = nullptr;
    uint8_t* globalDeclared = nullptr;
    int32_t globalDeclaredCount = 0;
    CodeLoadedList loaded{};
    ScriptConstants constants;
    ScriptVariableNames variableNames;
    ScriptStrings strings;
    ScriptCompilerBuffers compiler;
    // Spare variable nodes (tracked heap), chained through their list link:
    // kept with the variables that gave them back.
    CVariableNode* freeNodes = nullptr;
    int32_t freeNodeCount = 0;
    bool operator==(const ScriptTables&) const = default;
};

struct ScriptState {
    ScriptHooks hooks;
    ScriptErrorState error;
    ScriptErrorHints hints;
    ScriptEventState event;
    ScriptVMState vm;
    ScriptRunState run;
    ScriptTables tables;
    bool operator==(const ScriptState&) const = default;
};

extern ScriptState Script_State;  // the layer's one mutable record: its start, stop and reset own it

// What the script layer takes from the start-up settings (and from
// "options.ini", which may change them once the game file is known).
struct ScriptSettings {
    bool showErrors = true;  // "-noerrors" clears it
    bool useVM = true;       // "-oldexec" clears it
    bool trace = false;      // "-trace"
};

// Plugs the hooks and takes the settings. A run starts with no error
// pending.
void Script_Start(const ScriptHooks& hooks, const ScriptSettings& settings);
// The settings again, once "options.ini" may have changed them.
void Script_ApplySettings(const ScriptSettings& settings);
// Ends an error report or abort under way, frees what the record owns and
// leaves it fresh; the hooks and the tables the game filled (built-in
// functions and variables, the globals, the code list, the variables' and
// constants' names) stay.
void Script_Reset();
// Frees those tables too: nothing of the layer is left.
void Script_Stop();
