// The event being performed (published for error reports and the event_*
// built-in variables) and the names of events used in code names and error
// headers. Names come back by value, so one call never overwrites another.
#pragma once

#include "script/Script_State.h"

#include <cstdint>

enum : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_TIMELINE = 100000,
    EVENT_SHADER = -1,  // the report context of a shader compile error
    EVENT_NONE = -2,    // no event is running: work between frames
};
constexpr int32_t EVENT_ANY = 11;         // loaded and performed on request only
constexpr int32_t EVENT_KIND_COUNT = 12;  // the event tables of an object
constexpr int32_t EVENT_ASYNC_FIRST = 60;  // other-event numbers from here are asynchronous

// The innermost event being performed is Script_State.event.

// Publishes "no event" for its lifetime (a report then names no event and no
// object), restoring what was published before.
struct EventNoneScope {
    int32_t object = Script_State.event.object;
    int32_t number = Script_State.event.number;
    int32_t type = Script_State.event.type;
    EventNoneScope() {
        Script_State.event.object = -1;
        Script_State.event.number = 0;
        Script_State.event.type = EVENT_NONE;
    }
    // No event, for one object's sake (its instance being made, say): a
    // report then names that object and no event.
    explicit EventNoneScope(int32_t forObject) : EventNoneScope() { Script_State.event.object = forObject; }
    ~EventNoneScope() {
        Script_State.event.object = object;
        Script_State.event.number = number;
        Script_State.event.type = type;
    }
    EventNoneScope(const EventNoneScope&) = delete;
    EventNoneScope& operator=(const EventNoneScope&) = delete;
};

struct EventName {
    char text[512];
    const char* c_str() const { return text; }
};

EventName Event_StepName(int32_t number);
EventName Event_KeyName(int32_t key);
EventName Event_MouseName(int32_t number);
EventName Event_OtherName(int32_t number);
EventName Event_AsyncName(int32_t number);
// The name used in code names ("Object.<obj>.<this>.<action>").
EventName Event_CodeName(int32_t type, int32_t number);
// The description used in error headers.
EventName Event_Describe(int32_t type, int32_t number);

// A time line's name, through the world's table (Script_State.hooks.world);
// "<undefined>" when the index names nothing.
const char* Event_TimeLineName(int32_t index);
