// Event records and performing them for instances and time-line moments.
#include "world/Event.h"

#include "base/MemoryManager.h"
#include "base/String.h"
#include "game/CodeRefs.h"
#include "game/GameData.h"
#include "game/TimeLine.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Globals.h"
#include "world/Run_Pending.h"

#include <cstdio>
#include <cstring>

namespace {

// This module's part of the world's record.
EventState& State() { return World_State.event; }

}  // namespace

namespace {

constexpr uint32_t kRecordBytes = 8;
// Ref is asked for all 64 bytes, which covers both words read from the action later: the code
// index at 32 to 35 and the text reference at 60 to 63.
constexpr uint32_t kActionBytes = 64;
constexpr uint32_t kActionCodeIndex = 32;
constexpr uint32_t kActionText = 60;

// Restores the published event on every way out.
struct CurrentEventScope {
    // The member initialisers run before the constructor's body, so they hold the outer event's
    // values by the time the body overwrites them. Nested scopes therefore unwind in order, each
    // putting back what it found.
    int32_t object = Script_State.event.object;
    int32_t number = Script_State.event.number;
    int32_t type = Script_State.event.type;
    CurrentEventScope(int32_t newObject, int32_t newType, int32_t newNumber) {
        Script_State.event.object = newObject;
        Script_State.event.type = newType;
        Script_State.event.number = newNumber;
    }
    ~CurrentEventScope() {
        Script_State.event.object = object;
        Script_State.event.number = number;
        Script_State.event.type = type;
    }
    // A copy would restore the same saved values a second time, at the end of its own life.
    CurrentEventScope(const CurrentEventScope&) = delete;
    CurrentEventScope& operator=(const CurrentEventScope&) = delete;
};

// Reads the error text the failed compile left in Script_State, so call it straight after the
// failure, before other code can replace that text.
void ReportCompileFailure(const char* header) {
    const char* why = Script_State.error.text != nullptr ? Script_State.error.text : "";
    // The two extra bytes are the newline and the terminator: a header of 5 and a reason of 3 need
    // 5 + 1 + 3 + 1 = 10.
    const size_t n = strlen(header) + strlen(why) + 2;
    char* message = static_cast<char*>(MEM_ALLOC(n, false));
    snprintf(message, n, "%s\n%s", header, why);
    Code_Error_Report(message, true);
    MEM_FREE(message);
}

}  // namespace

// The caller owns the event returned. The reason for a failure is dropped here; call Load directly
// to get it.
CEvent* Event_LoadRecord(const GameFile& file, uint32_t recordOffset) {
    auto* event = new CEvent();
    if (event->Load(file, recordOffset)) return event;
    delete event;
    return nullptr;
}

// ---- the record ----------------------------------------------------------------

void* CEvent::operator new(size_t size) { return MEM_ALLOC(size, true); }
void CEvent::operator delete(void* p) { MEM_FREE(p); }

CEvent::CEvent() = default;

CEvent::~CEvent() {
    delete code;
    MEM_FREE(text);
}

// Everything is checked into locals first and the members are replaced only after the last check,
// so a failed load leaves the event with the code and text it had.
bool CEvent::Load(const GameFile& file, uint32_t recordOffset, const char** why) {
    const char* reason = nullptr;
    const uint8_t* action = nullptr;
    uint32_t actionOffset = 0;
    int32_t codeIndex = -1;
    const char* source = nullptr;
    if (!file.Contains(recordOffset, kRecordBytes) ||
        !file.Ref(recordOffset + 4, kActionBytes, &action, &actionOffset)) {
        reason = "the event's action lies outside the file";
    } else if (action == nullptr) {
        reason = "the event has no action";
    } else if (Game_State.data.compiledCode) {
        file.I32(actionOffset + kActionCodeIndex, &codeIndex);
        // The look-up is made only for its verdict: name, bytecode and length are not used
        // afterwards, and the code object is built from the index further down.
        const char* name = nullptr;
        uint8_t* bytecode = nullptr;
        int32_t length = 0;
        // Code naming no entry would be an event that silently does nothing.
        if (!Code_TableEntry(codeIndex, &name, &bytecode, &length)) reason = "the event's code index names no code";
    } else {
        uint32_t textRef = 0;
        file.U32(actionOffset + kActionText, &textRef);
        if (!file.String(textRef, &source)) reason = "the event's code text lies outside the file";
    }
    if (reason != nullptr) {
        if (why != nullptr) *why = reason;
        return false;
    }
    delete code;
    MEM_FREE(text);
    code = nullptr;
    text = nullptr;
    fromGameCode = Game_State.data.compiledCode;
    if (fromGameCode) {
        // The empty text is not null, so HasText() holds for an event with compiled code although
        // there is no source to show.
        text = String_Duplicate("");
        code = Code_FromGameCode(codeIndex, false);
        return true;
    }
    // A missing text leaves an event that counts as absent.
    if (source != nullptr) text = String_Duplicate(source);
    code = new CCode(text != nullptr ? text : "", false);
    return true;
}

// A null source is stored as empty text, so the event still counts as present, unlike one loaded
// from a record with a missing text.
void CEvent::SetSource(const char* source) {
    delete code;
    MEM_FREE(text);
    text = String_Duplicate(source != nullptr ? source : "");
    code = new CCode(text, false);
    fromGameCode = false;
}

// Code from the game file and code compiled earlier pass straight through. Otherwise the name is
// built from the event published in Script_State, so the caller must have published the right one
// first.
bool CEvent::Compile() {
    if (fromGameCode || code == nullptr) return true;
    if (code->compiled) return true;
    char name[1200];
    snprintf(name, sizeof name, "Object.%s.%s.%d", Object_GetName(Script_State.event.object),
             Event_CodeName(Script_State.event.type, Script_State.event.number).text, Script_State.event.action);
    if (code->Compile(name)) return true;
    ReportCompileFailure("COMPILATION ERROR in code action");
    return false;
}

// An event that was never loaded or given a source has no code; running it does nothing and counts
// as success.
bool CEvent::Execute(CGameInstance* self, CGameInstance* other) {
    if (code == nullptr) return true;
    // The flag is shared by all events, so it is saved and put back: an event performed in the
    // middle of another one's code leaves the outer code's setting as it was.
    const bool relative = State().argumentRelative;
    State().argumentRelative = false;
    CValue result{};
    const bool ok = Code_ExecuteReport(self, other, code, &result);
    // Event code hands back nothing or a real, which holds nothing, but for
    // an expression left on the stack.
    if (result.Kind() != VALUE_REAL) CValue::Free(&result);
    State().argumentRelative = relative;
    return ok;
}

// ---- performing ------------------------------------------------------------------

CEvent* Event_Find(int32_t objectIndex, int32_t type, int32_t number, int32_t* holder) {
    CGameObject* object = Object_Find(objectIndex);
    if (object == nullptr) return nullptr;
    CGameObject* found = nullptr;
    CEvent* event = object->FindEvent(type, number, &found);
    // Written only when an event is found, so a caller's preset value survives a miss. The index
    // is that of the object whose table holds the event, which may be an ancestor of objectIndex.
    if (event != nullptr && holder != nullptr) *holder = found->index;
    return event;
}

namespace {

// The event found: run at a bounded depth with the event published.
inline bool PerformFound(CGameInstance* self, CGameInstance* other, CEvent* event, int32_t holder, int32_t type,
                         int32_t number) {
    // With a limit of 32, a call at depth 31 still runs as the 32nd level and a call at depth 32
    // is refused. The test comes before the increment, so a refusal leaves the count untouched.
    if (State().depth + 1 > kEventDepthLimit) {
        Code_Error_Report(
            "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting", true);
        return false;
    }
    ++State().depth;
    bool ok;
    {
        // Publishes the holder rather than self's own object, so an inherited event is reported
        // under the ancestor that defines it. The inner block ends the scope before the depth is
        // lowered.
        CurrentEventScope scope(holder, type, number);
        ok = event->Execute(self, other);
    }
    --State().depth;
    return ok;
}

}  // namespace

bool PerformEvent(CGameInstance* self, CGameInstance* other, int32_t objectIndex, int32_t type, int32_t number) {
    // Once newRoom is set, the only event still performed is the create event of a persistent
    // instance; everything else returns false without a look-up.
    if (World_State.run.newRoom != RUN_ROOM_NONE && !(type == EVENT_CREATE && self != nullptr && self->i_persistent))
        return false;
    int32_t holder = objectIndex;
    CEvent* event = Event_Find(objectIndex, type, number, &holder);
    if (event == nullptr) return false;
    return PerformFound(self, other, event, holder, type, number);
}

bool PerformFoundEvent(CGameInstance* self, CGameInstance* other, CEvent* event, int32_t holder, int32_t type,
                       int32_t number) {
    // The newRoom test of PerformEvent is not repeated here; a caller that needs it makes it
    // before calling.
    return PerformFound(self, other, event, holder, type, number);
}

bool PerformEventInstance(CGameInstance* self, CGameInstance* other, int32_t type, int32_t number) {
    if (self == nullptr) return false;
    // An instance's object, while it has one, is the one its index names
    // (a deleted object clears it): no look-up by index.
    CGameObject* object = self->object;
    // Without an object pointer the index is looked up afresh, and PerformEvent makes the newRoom
    // test itself.
    if (object == nullptr) return PerformEvent(self, other, self->i_objindex, type, number);
    if (World_State.run.newRoom != RUN_ROOM_NONE && !(type == EVENT_CREATE && self->i_persistent)) return false;
    CGameObject* holder = nullptr;
    CEvent* event = object->FindEvent(type, number, &holder);
    if (event == nullptr) return false;
    return PerformFound(self, other, event, holder->index, type, number);
}

void PerformEventAll(int32_t type, int32_t number) {
    if (World_State.run.newRoom != RUN_ROOM_NONE || World_State.room.current == nullptr) return;
    CGameInstance* instance = World_State.room.current->activeList.first;
    while (instance != nullptr) {
        // Taken before the event runs: leaving a list clears the instance's next pointer, so
        // reading it afterwards could end the walk early.
        CGameInstance* next = instance->next;
        // If one instance's event sets newRoom, the walk goes on but PerformEvent turns the later
        // instances away, apart from persistent ones on a create event.
        if (Instance_IsEligible(instance)) PerformEvent(instance, instance, instance->i_objindex, type, number);
        instance = next;
    }
}

bool PerformTimeLineMoment(CGameInstance* self, CGameInstance* other, int32_t timeLine, int32_t moment) {
    if (World_State.run.newRoom != RUN_ROOM_NONE) return false;
    CTimeLine* line = TimeLine_Get(timeLine);
    if (line == nullptr) return false;
    CEvent* event = line->GetEvent(moment);
    if (event == nullptr) return false;
    // The time line's index stands in the object field, and the number is the moment's step, not
    // its position in the line: moment 2 at step 30 is published as number 30.
    CurrentEventScope scope(timeLine, EVENT_TIMELINE, line->GetMomentTime(moment));
    return event->Execute(self, other);
}

// ---- library initialisation code -------------------------------------------------

void Event_AddLibraryCode(const char* text) {
    const int32_t n = State().libraryCode.count;
    // The array grows by one slot per text, and the count is raised only once the slot is filled.
    // A null text is kept as an empty one, so later texts keep their place in the numbering.
    MEM_SETLENGTH(&State().libraryCode.texts, sizeof(char*) * static_cast<size_t>(n + 1));
    State().libraryCode.texts[n] = String_Duplicate(text != nullptr ? text : "");
    State().libraryCode.count = n + 1;
}

// Runs the texts in the order they were added. A compile failure stops the whole run, while a
// failure during execution does not: its result is ignored and the next text follows.
bool Event_RunLibraryCode() {
    for (int32_t i = 0; i < State().libraryCode.count; ++i) {
        const char* text = State().libraryCode.texts[i];
        if (text == nullptr || *text == '\0') continue;
        CCode code(text, false);
        char name[32];
        snprintf(name, sizeof name, "Library.%d", i);
        if (!code.Compile(name)) {
            ReportCompileFailure("COMPILATION ERROR in library initialization code");
            return false;
        }
        // A scratch instance serves as both self and other. This constructor neither files it in
        // the id table nor registers it with an object, and the variables it gathers go with it,
        // so nothing set on it reaches the next text.
        auto* instance = new CGameInstance(0, 0, 0, 0);
        CValue result{};
        Code_ExecuteReport(instance, instance, &code, &result);
        CValue::Free(&result);
        delete instance;
    }
    return true;
}

void Event_FreeLibraryCode() {
    for (int32_t i = 0; i < State().libraryCode.count; ++i) MEM_FREE(State().libraryCode.texts[i]);
    MEM_FREE(State().libraryCode.texts);
    // Back to the empty state, so a second call frees nothing and texts can be added again from
    // index 0.
    State().libraryCode = {nullptr, 0};
}

