// Events: one piece of an object's (or a time-line moment's) code, how it is
// read from the game file and compiled, and how it is performed for an
// instance: found through the object's parents, nested at a bounded depth,
// with the current event published for error reports and event_* variables.
#pragma once

#include "script/Event_Names.h"
#include "world/World_State.h"

#include <cstddef>
#include <cstdint>

class CCode;
class GameFile;
struct CGameInstance;

class CEvent {
public:
    CEvent();
    virtual ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Reads the event record at recordOffset: an unread word, then the
    // reference to its code action (compiled code index at byte 32, source
    // text reference at byte 60). False, with the reason in *why, when the
    // record, the action or the text do not lie inside the file, or a code
    // index names no code.
    bool Load(const GameFile& file, uint32_t recordOffset, const char** why = nullptr);
    // An event made from text (object_event_add, tests, tools).
    void SetSource(const char* text);
    // Compiles under the name made from the current event; a failure is
    // reported as fatal ("COMPILATION ERROR in code action").
    bool Compile();
    // Runs the code with argument_relative cleared; a run failure is reported
    // non-fatally.
    bool Execute(CGameInstance* self, CGameInstance* other);
    void Clear() {}
    // An event without text counts as absent.
    bool HasText() const { return text != nullptr; }
    const char* GetText() const { return text; }
    CCode* GetCode() const { return code; }

private:
    CCode* code = nullptr;  // owned
    char* text = nullptr;   // owned copy; empty when the game carries compiled code
    bool fromGameCode = false;
};

// The limit of the nesting depth of performed events (World_State.event).
constexpr int32_t kEventDepthLimit = 32;

// Performs the event of type/number that object (or an ancestor) holds for
// self and other; false when nothing ran or the run failed.
bool PerformEvent(CGameInstance* self, CGameInstance* other, int32_t objectIndex, int32_t type, int32_t number);
// The rest of PerformEvent once the event is found (holder: the object
// whose table holds it), for a caller that looked for it already.
bool PerformFoundEvent(CGameInstance* self, CGameInstance* other, CEvent* event, int32_t holder, int32_t type,
                       int32_t number);
// PerformEvent with self's object; nothing for a null self.
bool PerformEventInstance(CGameInstance* self, CGameInstance* other, int32_t type, int32_t number);
// For every eligible instance of the running room's active list.
void PerformEventAll(int32_t type, int32_t number);
// Runs moment `moment` of time line `timeLine` as event type 100000 whose
// number is the moment's step.
bool PerformTimeLineMoment(CGameInstance* self, CGameInstance* other, int32_t timeLine, int32_t moment);
// The event to run and (in *holder, may be null) the object whose table
// holds it; null when there is none.
CEvent* Event_Find(int32_t objectIndex, int32_t type, int32_t number, int32_t* holder);

// Action-library initialisation texts (World_State.event.libraryCode).
void Event_AddLibraryCode(const char* text);
bool Event_RunLibraryCode();
void Event_FreeLibraryCode();

// An event made from the event record at recordOffset (a time line's
// moment); null when the record is malformed.
CEvent* Event_LoadRecord(const GameFile& file, uint32_t recordOffset);
