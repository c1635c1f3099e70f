// Saved games: the four sections written in order, the queue of a load for
// the next frame, and the load itself. A load reads every section into a
// stage first and takes none of it unless all of it is sound.
#include "world/Run_Save.h"
#include "world/World_State.h"

#include "base/Console.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "data/Buffer.h"
#include "game/Header.h"
#include "script/Variable_Main.h"
#include "shell/IO_Main.h"
#include "shell/IO_VirtualKeys.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Room.h"
#include "script/Event_Names.h"
#include "script/SaveIO.h"
#include "world/Run_SaveCheck.h"
#include "world/Run_SaveRooms.h"

#include <cstring>

namespace {

// Only the starting size, 131072 bytes; the buffer is made with BUFFER_GROW, so a larger save is
// not bound by it.
constexpr int32_t kSaveBufferSize = 128 * 1024;

RunSaveState& State() { return World_State.save; }

// ---- state section ---------------------------------------------------------------------

struct StateStage {
    int32_t roomIndex, newRoom, transitionKind, score;
    bool showScore, scoreCaptionSet;
    // The three caption texts belong to the stage from State_Read on, until State_Adopt moves them
    // into the world or State_Discard frees them.
    char* captionScore;
    int32_t lives;
    bool showLives;
    char* captionLives;
    double health;
    bool showHealth;
    char* captionHealth;
    int32_t cursorSprite, frameCounter;
    bool autoDraw;
};

// The stage is emptied after the frees, so no caption pointer in it is left pointing at freed
// memory.
void State_Discard(StateStage* s) {
    MEM_FREE(s->captionScore);
    MEM_FREE(s->captionLives);
    MEM_FREE(s->captionHealth);
    *s = {};
}

// The fields are read straight through and judged once at the end by in.Ok(). Their order and
// types must match Run_SaveState exactly, since one value read out of step would shift those after
// it.
bool State_Read(SaveReader& in, StateStage* s) {
    *s = {};
    // A wrong version only marks the reader as failed; the refusal itself comes at the Ok() test
    // below, where captions already read are freed.
    if (in.S32() != kSaveVersion) in.Fail();
    in.S32();  // the game id: a save is not tied to the game it came from
    s->roomIndex = in.S32();
    s->newRoom = in.S32();
    s->transitionKind = in.S32();
    s->score = in.S32();
    s->showScore = in.Bool();
    s->scoreCaptionSet = in.Bool();
    s->captionScore = in.Text();
    s->lives = in.S32();
    s->showLives = in.Bool();
    s->captionLives = in.Text();
    s->health = in.F64();
    s->showHealth = in.Bool();
    s->captionHealth = in.Text();
    s->cursorSprite = in.S32();
    s->frameCounter = in.S32();
    s->autoDraw = in.Bool();
    if (in.Ok()) return true;
    State_Discard(s);
    return false;
}

// Moves ownership: the old text is freed, the slot takes the pointer, and the source is nulled so
// that the text has one owner.
void TakeText(char** slot, char** text) {
    MEM_FREE(*slot);
    *slot = *text;
    *text = nullptr;
}

// Cannot fail, so it is called only after every section has been accepted. It sets
// World_State.room.index, which the caller then passes on to SaveRooms_Adopt.
void State_Adopt(StateStage* s) {
    World_State.room.index = s->roomIndex;
    World_State.run.newRoom = s->newRoom;
    World_State.room.transitionKind = s->transitionKind;
    World_State.room.score = s->score;
    World_State.room.showScore = s->showScore;
    World_State.room.scoreCaptionSet = s->scoreCaptionSet;
    TakeText(&World_State.room.captionScore, &s->captionScore);
    World_State.room.lives = s->lives;
    World_State.room.showLives = s->showLives;
    TakeText(&World_State.room.captionLives, &s->captionLives);
    World_State.room.health = s->health;
    World_State.room.showHealth = s->showHealth;
    TakeText(&World_State.room.captionHealth, &s->captionHealth);
    World_State.room.cursorSprite = s->cursorSprite;
    World_State.frame.frameCounter = s->frameCounter;
    World_State.frame.autoDraw = s->autoDraw;
    *s = {};
}

void Load_ReportIndex(const SaveCheckFault& fault) {
    DebugConsole->Failure("WARNING: Load game failed: the saved game names a %s that does not exist (%d); nothing loaded\n",
                          fault.what, fault.value);
}

void Load_Report(const char* section) {
    DebugConsole->Failure("WARNING: Load game failed: the %s section of the saved game is damaged; nothing loaded\n",
                          section);
}

}  // namespace

// ---- writing ------------------------------------------------------------------------------

void Run_SaveState(IBuffer* buffer) {
    SaveWriter out(buffer);
    out.S32(kSaveVersion);
    // Written to keep its place in the layout; State_Read reads it and drops it.
    out.S32(Game_State.header.gameId);
    out.S32(World_State.room.index);
    out.S32(World_State.run.newRoom);
    out.S32(World_State.room.transitionKind);
    out.S32(World_State.room.score);
    out.Bool(World_State.room.showScore);
    out.Bool(World_State.room.scoreCaptionSet);
    out.Text(World_State.room.captionScore);
    out.S32(World_State.room.lives);
    out.Bool(World_State.room.showLives);
    out.Text(World_State.room.captionLives);
    out.F64(World_State.room.health);
    out.Bool(World_State.room.showHealth);
    out.Text(World_State.room.captionHealth);
    out.S32(World_State.room.cursorSprite);
    out.S32(World_State.frame.frameCounter);
    out.Bool(World_State.frame.autoDraw);
}

void Run_SaveRooms(IBuffer* buffer) {
    SaveWriter out(buffer);
    SaveRooms_Write(out);
}

// The order of the calls is the file format: Run_LoadGameFrom reads state, globals, rooms and keys
// in this same sequence.
void Run_SaveGameTo(IBuffer* buffer) {
    Run_SaveState(buffer);
    Variable_Global_Save(buffer);
    Run_SaveRooms(buffer);
    IO_SaveVirtualKeys(buffer);
}

bool Run_SaveGame(const char* fileName) {
    IBuffer* buffer = Buffer_New(kSaveBufferSize, BUFFER_GROW, 1);
    Run_SaveGameTo(buffer);
    // The length is the write position, not the buffer's size, so sections that take 5000 bytes
    // make a 5000 byte file.
    const bool written =
        LoadSave_WriteToSaveArea(fileName, buffer->GetData(), static_cast<uint32_t>(buffer->GetPosition()));
    Buffer_Destroy(buffer);
    if (!written) DebugConsole->Failure("WARNING: game_save could not write \"%s\"\n", fileName ? fileName : "");
    return written;
}

bool Run_SaveGameBuffer(int32_t slot) {
    IBuffer* buffer = Buffer_Get(slot);
    if (!buffer) return false;
    Run_SaveGameTo(buffer);
    return true;
}

// ---- reading ------------------------------------------------------------------------------

bool Run_LoadGameFrom(IBuffer* buffer) {
    if (!buffer) return false;
    // This reader and the calls given the buffer itself take turns on the same data, so each
    // section must be read to its exact end before the next begins.
    SaveReader in(buffer);
    StateStage state;
    if (!State_Read(in, &state)) {
        Load_Report("state");
        return false;
    }
    VariableGlobalStage globals;
    if (!Variable_Global_LoadAside(buffer, &globals)) {
        State_Discard(&state);
        Load_Report("global variables");
        return false;
    }
    SaveRoomsStage rooms;
    // The staged room index is passed because World_State.room.index still names the running room
    // at this point.
    if (!SaveRooms_Read(in, state.roomIndex, &rooms)) {
        State_Discard(&state);
        Variable_Global_Discard(&globals);
        Load_Report("rooms");
        return false;
    }
    // Must come before the virtual keys: those take effect as soon as they load, and a refusal
    // after that would leave the running game partly changed.
    const SaveCheckFault fault = SaveCheck_Indexes(state.roomIndex, state.newRoom, state.cursorSprite, rooms);
    if (fault.what) {
        State_Discard(&state);
        Variable_Global_Discard(&globals);
        SaveRooms_Discard(&rooms);
        Load_ReportIndex(fault);
        return false;
    }
    // The last section: it takes its keys only when it is whole itself.
    if (!IO_LoadVirtualKeys(buffer)) {
        State_Discard(&state);
        Variable_Global_Discard(&globals);
        SaveRooms_Discard(&rooms);
        Load_Report("virtual keys");
        return false;
    }
    // Nothing below can refuse the load. The state goes first because SaveRooms_Adopt needs the
    // room index it sets.
    State_Adopt(&state);
    Variable_Global_Adopt(&globals);
    SaveRooms_Adopt(&rooms, World_State.room.index);
    IO_Clear();
    return true;
}

// ---- the queue ----------------------------------------------------------------------------

bool Run_QueueLoadBuffer(int32_t slot) {
    // A loadSlot of 0 or more means a file load is waiting with a buffer of its own. A slot queued
    // by game_load_buffer does not set it, so queueing 3 and then 5 loads 5.
    if (State().loadSlot >= 0) {
        DebugConsole->Failure("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (!Buffer_Get(slot)) {
        DebugConsole->Failure("WARNING: No buffer available for %d\n", slot);
        return false;
    }
    State().queuedSlot = slot;
    return true;
}

bool Run_LoadGame(const char* fileName) {
    uint32_t size = 0;
    void* data = LoadSave_ReadFromSaveArea(fileName, &size);
    if (!data) data = LoadSave_ReadFromGameFolder(fileName, &size);
    if (!data) return false;
    // The size is compared before it is cast to int32_t, so a file above the limit gives slot -1
    // instead of a wrong length.
    const int32_t slot = size <= uint32_t(kBufferMaxSize) ? Buffer_Create(int32_t(size), BUFFER_GROW, 1) : -1;
    if (slot >= 0 && size > 0) memcpy(Buffer_Get(slot)->GetData(), data, size);
    MEM_FREE(data);
    if (slot < 0) return false;
    if (!Run_QueueLoadBuffer(slot)) {
        // A refused buffer has no other owner, so it is deleted here.
        Buffer_Delete(slot);
        return false;
    }
    // Set only after queueing succeeds; set earlier, it would make Run_QueueLoadBuffer refuse this
    // very load.
    State().loadSlot = slot;
    return true;
}

void Run_ApplyQueuedLoad() {
    if (State().queuedSlot < 0) return;
    const int32_t slot = State().queuedSlot;
    // Cleared before loading, so one request is tried once, even when the load fails.
    State().queuedSlot = -1;
    // The load opens the frame, before any event: it reports as none.
    const EventNoneScope loading;
    // Only the slot number was queued, so the buffer is looked up again in case it has been
    // deleted since.
    IBuffer* buffer = Buffer_Get(slot);
    if (buffer) Run_LoadGameFrom(buffer);
    else DebugConsole->Failure("WARNING: No buffer available for %d\n", slot);
    // The buffer made by Run_LoadGame goes whether or not the load succeeded; one queued by
    // game_load_buffer leaves loadSlot at -1 and is kept.
    if (State().loadSlot >= 0) {
        Buffer_Delete(State().loadSlot);
        State().loadSlot = -1;
    }
}


// Only the buffer made for a file load is deleted; a slot queued by game_load_buffer is just
// forgotten.
void Run_Save_Reset() {
    State().queuedSlot = -1;
    if (State().loadSlot >= 0) Buffer_Delete(State().loadSlot);
    State().loadSlot = -1;
}
