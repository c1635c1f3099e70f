// Saved games: the whole run state (run values, global variables, every room
// state with its tiles and instances, the virtual keys) written into a
// buffer, and read back from one. Loading is deferred: game_load and
// game_load_buffer only queue a buffer; the first step of the next frame
// (Run_ApplyQueuedLoad) rebuilds the state from it.
//
// A load is parsed whole into a staging copy and replaces the running state
// only when every section read cleanly; a damaged save leaves the game as it
// was and reports on the debug console.
#pragma once

#include <cstdint>

class IBuffer;

// The version number a saved game carries (state section and key block).
constexpr int32_t kSaveVersion = 851;

// game_save: writes the four sections to the file (mapped into the save
// area). False when the file could not be written.
bool Run_SaveGame(const char* fileName);
// game_save_buffer: false when the slot names no buffer; else the sections
// are written at that buffer's position.
bool Run_SaveGameBuffer(int32_t slot);
// Writes the four sections at the buffer's position.
void Run_SaveGameTo(IBuffer* buffer);
// game_load: reads the file (save area first, then game folder) into a new
// buffer and queues it. False when the file exists nowhere or the queue
// refuses it.
bool Run_LoadGame(const char* fileName);
// game_load_buffer: queues the buffer in the slot, replacing one queued
// before. Refused with a warning on the debug console while a file load is
// waiting, or when the slot names no buffer.
bool Run_QueueLoadBuffer(int32_t slot);
// First step of every frame: loads the queued buffer, if any.
void Run_ApplyQueuedLoad();
// Reads a saved game at the buffer's position and, when it is whole and
// valid, replaces the running state with it. False (nothing changed) else.
bool Run_LoadGameFrom(IBuffer* buffer);

// Sections. Save functions write at the buffer's position. The rooms
// section reads against World_State.room.index as it stands.
void Run_SaveState(IBuffer* buffer);
void Run_SaveRooms(IBuffer* buffer);

// Program end / restart: drops a queued load and the buffer game_load made.
void Run_Save_Reset();
