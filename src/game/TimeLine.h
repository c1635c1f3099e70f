// Time lines: lists of moments, each a step number with a piece of code that
// runs as an event of type 100000 for the instances following the time line.
// Also the time-line table, its "TMLN" chunk reader and the compilation of
// every moment at preparation.
//
// The moment code is an event record (CEvent) of the world's event module;
// the table loads, compiles and deletes it through the game layer's hooks.
#pragma once

#include "base/CArray.h"

#include <cstdint>

class CEvent;
class GameFile;
struct GameChunk;

class CTimeLine {
public:
    CTimeLine();
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Reads the entry at entryOffset; false when the entry, its moments or
    // an event record do not lie inside the file.
    bool LoadFromChunk(const GameFile& file, uint32_t entryOffset);
    // Appends a moment (steps stay in the order given, as the file stores
    // them ascending); takes ownership of the event.
    void AddMoment(int32_t step, CEvent* event);
    bool Compile(int32_t index);
    int32_t GetCount() const { return m_steps.Count(); }
    CEvent* GetEvent(int32_t i) const;
    int32_t GetMomentTime(int32_t i) const;
    // Index of the first moment whose step is >= x; the count when none.
    int32_t FindMomentAtOrAfter(double x) const;
    // Index of the last moment whose step is <= x; -1 when none.
    int32_t FindMomentAtOrBefore(double x) const;
    void DeleteMoment(int32_t step);
    void Clear();

    CTimeLine* self;

private:
    cARRAY_STRUCTURE<CEvent*> m_events;  // owned through the game's hooks
    cARRAY_STRUCTURE<int32_t> m_steps;   // ascending, parallel to the events
};

void TimeLine_Init();
// The "TMLN" chunk reader; false with a console line when malformed.
bool TimeLine_Load(const GameFile& file, const GameChunk& chunk);
// Registers the reader, the reset of the second pass, the name finder for
// named constants and the name lookup of event reports.
void TimeLine_Register();
bool TimeLine_Prepare();
bool TimeLine_Exists(int32_t index);
// The name (inside the game data), or "<undefined>".
const char* TimeLine_GetName(int32_t index);
int32_t TimeLine_FindByName(const char* name);
CTimeLine* TimeLine_Get(int32_t index);
bool TimeLine_Delete(int32_t index);
int32_t TimeLine_Add();
// Deletes every time line and frees the table (program end).
void TimeLine_Free();
