// The world layer's state: one record, World_State, holding every module's
// run state as a sub-record, and the hooks the app hands the layer when it
// starts (its own stages among them). World_Stop frees what the record owns
// (the rooms' kept states, the carried copies, the pending lists' slots, the
// caption texts, the library code) and assigns a fresh record, so a stopped
// engine leaves nothing of the world behind.
//
// The record is constant-initialised: static initialisers and the program
// before Engine_Start find it fresh. Module code reaches its own sub-record
// through a State() accessor in its .cpp; a field of the record costs what a
// global did, so the per-instance paths read it directly.
#pragma once

#include "base/Hook.h"
#include "base/MemoryManager.h"

#include <array>
#include <cstdint>

struct CGameRoom;
struct CGameInstance;
struct InstanceList;
struct CGameObject;
class CGrid;
struct CValue;
struct SRoomDef;
struct STexture;
template <typename T>
class Hash;

// ---- the calls the world makes up, one table per module, plugged by the app ----

// The main loop's: sound, and the debugger and its form above the world.
struct RunMainHooks {
    Hook<void()> soundTick;
    Hook<void()> debugPoll;
    Hook<void()> hideDebugForm;
    bool operator==(const RunMainHooks&) const = default;
};

// The frame's stages in the layers above the world.
struct RunFrameHooks {
    Hook<void()> platformTick;           // the platform services' tick, right after the input update
    Hook<void()> services;               // network polling and platform callbacks
    Hook<bool(bool anyPath)> physicsStep;  // true when a physics world stepped
    Hook<void()> particles;
    Hook<void()> debugUpdate;
    bool operator==(const RunFrameHooks&) const = default;
};

// The room changes' services of the layers above the world.
struct RunRoomHooks {
    Hook<bool()> initializeExtensions;  // false: reported as fatal already
    Hook<bool()> finalizeExtensions;
    Hook<void()> clearEffects;
    // The debug form of "-debug": made (and shown) at game start when
    // there is none, closed at game end.
    Hook<void()> createDebugForm;
    Hook<void()> closeDebugForm;
    bool operator==(const RunRoomHooks&) const = default;
};

// The service layer's own passes of the asynchronous stage, run first.
struct RunAsyncHooks {
    Hook<void()> purchaseEvents;   // other event 66, without an async_load map
    Hook<void()> scriptCallbacks;  // queued script callbacks
    bool operator==(const RunAsyncHooks&) const = default;
};

// The physics layer's part in rooms and their instances.
struct RoomPhysicsHooks {
    // A room state filled from a definition with the physics flag.
    Hook<void(CGameRoom* room)> createWorld;
    // A room copied from another that has a world: the settings, no bodies.
    Hook<void(CGameRoom* to, const CGameRoom* from)> copyWorld;
    // The room is cleared or deleted: its world and every body in it go.
    Hook<void(CGameRoom* room)> destroyWorld;
    // An instance made for a room (by the room's definition or at run time).
    Hook<void(CGameInstance* instance, CGameRoom* room)> createBody;
    // An instance with a body is freed.
    Hook<void(CGameInstance* instance)> removeBody;
    bool operator==(const RoomPhysicsHooks&) const = default;
};

// The room drawing's services of the layers above the world.
struct RoomDrawHooks {
    // The GUI size set by the game; -1 for a side never set.
    Hook<void(int32_t* width, int32_t* height)> guiSize;
    // Particle systems with automatic drawing: the greatest depth (-1e9 when
    // none), the greatest depth strictly below one (-1e9 when none), and the
    // drawing of the systems at a depth.
    Hook<float()> particleMaxDepth;
    Hook<float(float depth)> particleNextDepthBelow;
    Hook<void(float depth)> particleDrawAtDepth;
    bool operator==(const RoomDrawHooks&) const = default;
};

// The built-in variables' services of the physics layer: the phy_
// variables, named by their PhysicsVariable, with the array index: false
// for no value, and a write refused, as for an instance without a body.
struct VariableBuiltInHooks {
    Hook<bool(int32_t variable, CGameInstance* instance, int32_t index, CValue* value)> physicsGet;
    Hook<bool(int32_t variable, CGameInstance* instance, int32_t index, CValue* value)> physicsSet;
    bool operator==(const VariableBuiltInHooks&) const = default;
};

// The run loop's, the frame's and the room changes' own stages and their
// calls down to the device, the window and the PNG writer. The program
// starts the world with World_ProgramStages(); a test that must watch such a
// call in place of its effect (the order of the frame's stages, a run with
// no device) starts it with a copy in which it replaced members.
struct WorldStages {
    Hook<void()> pumpMessages;
    Hook<void(int64_t microseconds)> wait;
    Hook<void()> resetDisplay;
    Hook<void()> beginFrame;
    Hook<void(bool present)> finishFrame;
    Hook<void(int32_t guiWidth, int32_t guiHeight)> drawVirtualKeys;
    Hook<bool()> frozen;
    Hook<void()> timeLines;
    Hook<void()> joystick;
    Hook<void()> async;
    Hook<void()> draw;
    Hook<void()> scroll;
    Hook<void(int32_t cursor)> setCursor;
    Hook<void()> clearVirtualKeys;
    Hook<void(CGameRoom* room)> fitScreen;
    Hook<STexture*(int32_t surface)> surfaceTexture;
    Hook<void()> endSurfaceTarget;
    Hook<bool(uint8_t** pixels, int32_t* width, int32_t* height)> readScreen;
    Hook<bool(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height)> writePng;
    // The motion step's End of Path for an instance.
    Hook<void(CGameInstance* instance, int32_t kind, int32_t sub)> motionEvent;
    bool operator==(const WorldStages&) const = default;
};

// The stages as the program runs them.
WorldStages World_ProgramStages();

// Every table the world is started with.
struct WorldHooks {
    RunMainHooks main = Hooks_Unplugged<RunMainHooks>();
    RunFrameHooks frame = Hooks_Unplugged<RunFrameHooks>();
    RunRoomHooks room = Hooks_Unplugged<RunRoomHooks>();
    RunAsyncHooks async = Hooks_Unplugged<RunAsyncHooks>();
    RoomPhysicsHooks physics = Hooks_Unplugged<RoomPhysicsHooks>();
    RoomDrawHooks draw = Hooks_Unplugged<RoomDrawHooks>();
    VariableBuiltInHooks variables = Hooks_Unplugged<VariableBuiltInHooks>();
    WorldStages stages = Hooks_Unplugged<WorldStages>();
    bool operator==(const WorldHooks&) const = default;
};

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
    // The program runs with the debug form: a game's stop leaves the game
    // to the form, which may run it again.
    bool debugForm = false;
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
    // Advanced by every change that can make an object's FindEvent answer
    // differently (tables rebuilt, a parent set, an object deleted), so a
    // pass may keep the event it found for an object while this stands.
    uint64_t tableChanges = 0;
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
    // Advanced by every change of a room's instance list, an object's own or
    // family instance list, an instance's id, and of whether an instance is
    // marked or deactivated: a snapshot taken of a list while this stands
    // holds what taking it again would.
    uint64_t listChanges = 0;
    // Whether an instance may be marked since the running room's last sweep.
    bool anyMarked = true;
    // The id table (tracked heap), made by the first filing; it does not own
    // the instances filed in it.
    Hash<CGameInstance>* table = nullptr;
    bool operator==(const InstanceState&) const = default;
};

struct AsyncState {
    int32_t load = -1;  // the map of the asynchronous event being performed
    bool operator==(const AsyncState&) const = default;
};

// The highscore table (Run_Score.h): ten entries, highest first, the text
// of an empty name and whether the table changed since it was read or
// written.
constexpr int32_t kRunScoreEntries = 10;
struct RunScoreEntry {
    char* name = nullptr;  // tracked heap; null for none
    int32_t score = 0;
    bool operator==(const RunScoreEntry&) const = default;
};
struct RunScoreState {
    std::array<RunScoreEntry, kRunScoreEntries> entries{};
    char* nobody = nullptr;  // tracked heap; null means "<nobody>"
    bool changed = false;
    bool operator==(const RunScoreState&) const = default;
};

// A queued load (Run_Save.h): the buffer slot it waits in, and the slot of
// the buffer game_load made, deleted once loaded (-1 none). The queue keeps
// the slot rather than the buffer: the game may delete the buffer before
// the frame ends.
struct RunSaveState {
    int32_t queuedSlot = -1;
    int32_t loadSlot = -1;
    bool operator==(const RunSaveState&) const = default;
};

// The room positions of mouse device 0 in this frame and the last.
struct RunMouseState {
    int32_t x = 0, y = 0;
    int32_t previousX = 0, previousY = 0;
    bool operator==(const RunMouseState&) const = default;
};

// The loaded game's objects (Object.h): the table by index (tracked heap,
// owning the objects), one past the highest index, and the per-event lists
// the frame's dispatchers walk, rebuilt when the tables change.
constexpr int32_t kObjectEventKinds = 12;
constexpr int32_t kObjectListSubEvents = 256;
// Object indices in index order.
struct ObjectIndexList {
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t* items = nullptr;  // tracked heap
    bool operator==(const ObjectIndexList&) const = default;
};
struct ObjectPair {
    int32_t low, high;
    bool operator==(const ObjectPair&) const = default;
};
struct ObjectPairList {
    int32_t count = 0;
    int32_t capacity = 0;
    ObjectPair* items = nullptr;  // tracked heap
    bool operator==(const ObjectPairList&) const = default;
};
struct ObjectTableState {
    Hash<CGameObject>* table = nullptr;
    int32_t count = 0;
    std::array<std::array<ObjectIndexList, kObjectListSubEvents>, kObjectEventKinds> eventLists{};
    ObjectPairList pairs;
    bool operator==(const ObjectTableState&) const = default;
};

// The loaded game's rooms (Room.h): the room of each index with its name,
// the room order and every definition read from the file, all owned.
struct RoomTableState {
    int32_t count = 0;
    int32_t capacity = 0;
    CGameRoom** rooms = nullptr;
    char** names = nullptr;  // owned copies
    int32_t* order = nullptr;
    int32_t orderCount = 0;
    SRoomDef** defs = nullptr;
    int32_t defCount = 0;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    bool operator==(const RoomTableState&) const = default;
};

// The potential step planner's settings (mp_potential_settings).
struct MotionPotentialSettings {
    float maxRotation = 30.0f;   // degrees
    float rotationStep = 10.0f;  // degrees
    float ahead = 3.0f;          // look-ahead factor
    bool onSpot = true;          // turn in place when blocked
    bool operator==(const MotionPotentialSettings&) const = default;
};

// The cells queued by the running grid search, in order (shared by every
// search); read runs behind write.
struct GridQueueState {
    int32_t* items = nullptr;  // tracked heap
    int32_t capacity = 0;
    int32_t read = 0, write = 0, count = 0;
    bool operator==(const GridQueueState&) const = default;
};

struct MotionState {
    MotionPotentialSettings potential;
    CGrid** grids = nullptr;  // tracked heap; a null slot is free
    int32_t gridCount = 0;
    GridQueueState queue;
    bool operator==(const MotionState&) const = default;
};

// A reusable snapshot of instances, by pointer and by id, for the frame's
// event passes (Run_Snapshot.h holds its calls). It owns its entries
// (tracked heap) until Free.
struct Run_Snapshot {
    struct Entry {
        CGameInstance* instance;
        int32_t id;
        bool operator==(const Entry&) const = default;
    };
    Entry* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    bool stale = false;
    uint64_t tableChanges = 0;  // World_State.instance.tableChanges when taken
    // The list taken whole, and World_State.instance.listChanges then; null
    // when the entries are not a whole list's.
    const void* source = nullptr;
    uint64_t listChanges = 0;

    void Reserve(int32_t n);
    void TakeOwn(const CGameObject* object);
    void TakeList(const InstanceList& list);
    void TakeFrom(CGameInstance* from, int32_t limit);
    // Whether the entries are those of the list at source as it stands.
    bool Holds(const void* list) const;
    void Copy(const Run_Snapshot& from);
    CGameInstance* At(int32_t i) const;
    void Free();
    bool operator==(const Run_Snapshot&) const = default;
};

// The frame's two snapshots (the pass over objects and the one inside it),
// the room drawing walk's (lent to the outermost walk; one inside a Draw
// event takes its own), and the text of the last run-time error message
// made by Run_ErrorText.
struct RunPassState {
    Run_Snapshot outer;
    Run_Snapshot inner;
    Run_Snapshot draw;
    bool drawLent = false;
    std::array<char, 256> errorText{};
    bool operator==(const RunPassState&) const = default;
};

struct WorldState {
    WorldHooks hooks;
    RunGlobalsState run;
    RunMainState main;
    RunFrameState frame;
    RunRoomState room;
    EventState event;
    PendingState pending;
    InstanceState instance;
    AsyncState async;
    RunScoreState score;
    RunSaveState save;
    RunMouseState mouse;
    ObjectTableState objects;
    RoomTableState rooms;
    MotionState motion;
    RunPassState pass;
    bool operator==(const WorldState&) const = default;
};

extern WorldState World_State;  // the layer's one mutable record: its start, stop and reset own it

// What the program's settings decide for the world.
struct WorldSettings {
    bool debugForm = false;  // "-debug", or "Debug=1" in the game's options
};

// Plugs the hooks and sets the run-state values of program start, the
// empty highscore table and the settings; the record must be fresh
// (stopped).
void World_Start(const WorldHooks& hooks, const WorldSettings& settings);
// The settings again, once the game's options may have changed them.
void World_ApplySettings(const WorldSettings& settings);
// Saves a highscore table the run changed, frees what the record owns and
// leaves it fresh.
void World_Stop();
