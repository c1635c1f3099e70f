// The world layer's state: one record, World_State, holding every module's
// run state as a sub-record. World_Stop frees what the record owns (the
// rooms' kept states, the carried copies, the pending lists' slots, the
// caption texts, the library code) and assigns a fresh record, so a stopped
// engine leaves nothing of the world behind.
//
// The record is constant-initialised: static initialisers and the program
// before Engine_Start find it fresh. Module code reaches its own sub-record
// through a State() accessor in its .cpp; a field of the record costs what a
// global did, so the per-instance paths read it directly.
#pragma once

#include "base/MemoryManager.h"

#include <cstdint>

struct CGameRoom;
struct CGameInstance;

// A set-like list of pointers in a record: each pointer at most once, in the
// order of its first addition; 32 slots at the first addition, doubling when
// full. Users read m_items[0 .. m_count - 1] and empty it by setting m_count
// to 0; the slots stay until the world stops (Free).
template <typename T>
struct RecordList {
    static constexpr int32_t kFirstCapacity = 32;

    T** m_items = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;

    // Index of the pointer, added at the end when it is new.
    int32_t Add(T* p) {
        if (m_count == m_capacity) {
            const int32_t grown = m_capacity == 0 ? kFirstCapacity : m_capacity * 2;
            m_items = static_cast<T**>(
                MemoryManager::ReAlloc(m_items, sizeof(T*) * static_cast<size_t>(grown), __FILE__, __LINE__));
            m_capacity = grown;
        }
        for (int32_t i = 0; i < m_count; ++i) {
            if (m_items[i] == p) return i;
        }
        m_items[m_count] = p;
        return m_count++;
    }
    int32_t Count() const { return m_count; }
    T* operator[](int32_t i) const { return m_items[i]; }
    void Free() {
        MemoryManager::Free(m_items);
        *this = RecordList{};
    }
    bool operator==(const RecordList&) const = default;
};

// One slot per room index: the running room's state and that of every
// persistent room entered so far; an empty slot means no state. Length 0
// deletes the states; lengthening reallocates (new slots read empty only
// when the caller clears them, as the room change does); shortening only
// lowers the count.
struct RoomStateSlots {
    CGameRoom** m_items = nullptr;
    int32_t m_count = 0;

    int32_t Count() const { return m_count; }
    CGameRoom*& operator[](int32_t i) { return m_items[i]; }
    CGameRoom* operator[](int32_t i) const { return m_items[i]; }
    void SetLength(int32_t length);
    bool operator==(const RoomStateSlots&) const = default;
};

// Copies of the persistent instances of the room being left, waiting for the
// next room start. Not in any list or the id table.
struct RunCarryList {
    CGameInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    bool operator==(const RunCarryList&) const = default;
};

// Action-library initialisation texts: nothing fills them in this engine,
// but game start runs any there are and the stop frees them.
struct EventLibraryCode {
    char** texts = nullptr;  // owned
    int32_t count = 0;
    bool operator==(const EventLibraryCode&) const = default;
};

// The run switches other modules read and set before the run loop exists.
struct RunGlobalsState {
    int32_t newRoom = -1;  // RUN_ROOM_NONE
    bool running = false;
    bool paused = false;
    bool windowVisible = true;  // window_set_visible
    bool operator==(const RunGlobalsState&) const = default;
};

// The main loop's pacing and frame count.
struct RunMainState {
    int64_t frameTarget = 0;  // timer value at which the last wait was planned to end
    int64_t secondStart = 0;  // frame target that opened the counting window
    int32_t framesThisSecond = 0;
    int32_t fps = 0;  // frames of the last whole second
    bool operator==(const RunMainState&) const = default;
};

struct RunFrameState {
    int64_t eventStamp = 0;  // the event-pass counter
    int32_t frameCounter = 0;
    int64_t frameStart = 0;  // timer value at the start of the previous frame
    int64_t deltaTime = 0;   // between the starts of the last two frames
    bool autoDraw = true;
    bool operator==(const RunFrameState&) const = default;
};

// The rooms as the run keeps them, and the game values the game start resets.
struct RunRoomState {
    CGameRoom* current = nullptr;  // the room being played; null outside play
    RoomStateSlots states;
    int32_t index = 0;
    RunCarryList carry;
    int32_t score = 0;
    int32_t lives = -1;
    int32_t cursorSprite = -1;
    int32_t transitionKind = 0;
    int32_t transitionSteps = 1;  // held here until the graphics take it; never below 1
    // Health and the caption switches and texts beside score and lives; the
    // game start leaves them alone (health is kept across a restart).
    double health = 100.0;
    bool showScore = true;
    bool showLives = false;
    bool showHealth = false;
    bool scoreCaptionSet = false;  // only saved
    // Owned tracked-heap texts; null means none ("Health: " after Run_Global_Init).
    char* captionScore = nullptr;
    char* captionLives = nullptr;
    char* captionHealth = nullptr;
    int32_t viewCurrent = 0;  // the view being drawn; 0 outside the room drawing
    bool operator==(const RunRoomState&) const = default;
};

struct EventState {
    int32_t depth = 0;              // nesting of performed events
    bool argumentRelative = false;  // argument_relative, cleared while an event runs
    EventLibraryCode libraryCode;
    bool operator==(const EventState&) const = default;
};

// Structural changes queued during an event pass.
struct PendingState {
    RecordList<CGameInstance> objectChange;
    RecordList<CGameInstance> depthChange;
    RecordList<CGameInstance> activation;
    bool operator==(const PendingState&) const = default;
};

struct InstanceState {
    // Changes that can make Instance_Find answer differently for an id it
    // found before.
    uint64_t tableChanges = 0;
    // Whether an instance may be marked since the running room's last sweep.
    bool anyMarked = true;
    bool operator==(const InstanceState&) const = default;
};

struct AsyncState {
    int32_t load = -1;  // the map of the asynchronous event being performed
    bool operator==(const AsyncState&) const = default;
};

struct WorldState {
    RunGlobalsState run;
    RunMainState main;
    RunFrameState frame;
    RunRoomState room;
    EventState event;
    PendingState pending;
    InstanceState instance;
    AsyncState async;
    bool operator==(const WorldState&) const = default;
};

extern WorldState World_State;

// The run-state values of program start; the record must be fresh (stopped).
void World_Start();
// Frees what the record owns and leaves it fresh.
void World_Stop();
