// Time-line records, moment searches and the time-line table.
#include "game/TimeLine.h"

#include "game/GameData.h"
#include "game/ResourceList.h"
#include "script/Code_Constant.h"
#include "script/Event_Names.h"


namespace {

// Null is passed over, so callers can hand in the slot of a moment without code.
void DestroyEvent(CEvent* event) {
    if (event != nullptr) Game_State.hooks.destroyMoment(event);
}

// Names point into the loaded game data and are never freed.
// This module's table, in the game's record.
ResourceList<CTimeLine, false>& Table() { return Game_State.resources.timeLines; }

// Of the 8 header bytes only the moment count at offset 4 is read here. Each moment is then a step
// followed by the file offset of its event record, where 0 means no code.
constexpr uint32_t kEntryHeader = 8;
constexpr uint32_t kMomentBytes = 8;
constexpr uint32_t kEventRecordBytes = 8;

}  // namespace

CTimeLine::CTimeLine() : self(this) {}

CTimeLine::~CTimeLine() { Clear(); }

// Events go through the destroy hook while the list still holds their pointers, then both arrays
// are freed. The destructor and each load come through here, so the hook must be set whenever an
// event is held.
void CTimeLine::Clear() {
    for (int32_t i = 0; i < m_events.Count(); ++i) DestroyEvent(m_events[i]);
    m_events.Free();
    m_steps.Free();
}

// Nothing is sorted or checked for duplicates; the search in DeleteMoment relies on callers adding
// steps in ascending order.
void CTimeLine::AddMoment(int32_t step, CEvent* event) {
    const int32_t n = m_steps.Count();
    m_steps.SetLength(n + 1);
    m_events.SetLength(n + 1);
    m_steps[n] = step;
    m_events[n] = event;
}

bool CTimeLine::LoadFromChunk(const GameFile& file, uint32_t entry) {
    Clear();
    uint32_t count = 0;
    if (!file.Contains(entry, kEntryHeader) || !file.U32(entry + 4, &count)) return false;
    // Dividing the bytes that remain avoids an overflowing product: 28 bytes after the header
    // allow 28 / 8 = 3 moments.
    if (count > (file.Size() - entry - kEntryHeader) / kMomentBytes) return false;
    m_steps.SetLength(static_cast<int32_t>(count));
    m_events.SetLength(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t moment = entry + kEntryHeader + i * kMomentBytes;
        int32_t step = 0;
        uint32_t record = 0;
        file.I32(moment, &step);
        file.U32(moment + 4, &record);
        m_steps[static_cast<int32_t>(i)] = step;
        // Set before the record is tried, so a load that fails here leaves null in this slot for
        // Clear.
        m_events[static_cast<int32_t>(i)] = nullptr;
        if (record == 0) continue;
        if (!file.Contains(record, kEventRecordBytes)) return false;
        CEvent* event = Game_State.hooks.loadMoment(file, record);
        if (event == nullptr) return false;
        m_events[static_cast<int32_t>(i)] = event;
    }
    return true;
}

// The event fields are set first so that the hook compiles each moment with its time line, type
// and step in place. The first failure ends the loop.
bool CTimeLine::Compile(int32_t index) {
    Script_State.event.object = index;
    Script_State.event.type = EVENT_TIMELINE;
    for (int32_t i = 0; i < m_steps.Count(); ++i) {
        Script_State.event.number = m_steps[i];
        if (m_events[i] != nullptr && !Game_State.hooks.compileMoment(m_events[i])) return false;
    }
    return true;
}

CEvent* CTimeLine::GetEvent(int32_t i) const {
    if (i < 0 || i >= m_events.Count()) return nullptr;
    return m_events[i];
}

// The 0 given outside the list can also be a real step, so callers must check the index to tell
// them apart.
int32_t CTimeLine::GetMomentTime(int32_t i) const {
    if (i < 0 || i >= m_steps.Count()) return 0;
    return m_steps[i];
}

// Linear scans: the file stores steps ascending but nothing enforces it, and
// "first" / "last" must mean index order whatever the file holds.
int32_t CTimeLine::FindMomentAtOrAfter(double x) const {
    // x keeps its fraction: with steps 10 and 20, 10.5 gives index 1 and 25 gives 2, the count.
    const int32_t n = m_steps.Count();
    for (int32_t i = 0; i < n; ++i) {
        if (static_cast<double>(m_steps[i]) >= x) return i;
    }
    return n;
}

int32_t CTimeLine::FindMomentAtOrBefore(double x) const {
    for (int32_t i = m_steps.Count() - 1; i >= 0; --i) {
        if (static_cast<double>(m_steps[i]) <= x) return i;
    }
    return -1;
}

// The search stops at the first step not below the wanted one, so it needs ascending steps, and of
// equal steps only the first goes. From 10, 20, 30, deleting 20 finds index 1, destroys its event
// and moves 30 down.
void CTimeLine::DeleteMoment(int32_t step) {
    const int32_t n = m_steps.Count();
    if (n == 0) return;
    int32_t d = 0;
    while (d < n - 1 && m_steps[d] < step) ++d;
    if (m_steps[d] != step) return;
    DestroyEvent(m_events[d]);
    for (int32_t i = d; i < n - 1; ++i) {
        m_steps[i] = m_steps[i + 1];
        m_events[i] = m_events[i + 1];
    }
    if (n == 1) {
        m_steps.Free();
        m_events.Free();
    } else {
        m_steps.SetLength(n - 1);
        m_events.SetLength(n - 1);
    }
}

// --- the table ---

void TimeLine_Init() { Table().Clear(); }

void TimeLine_Free() { TimeLine_Init(); }

bool TimeLine_Load(const GameFile& file, const GameChunk& chunk) {
    TimeLine_Init();
    return ResourceList_LoadNamed(Table(), file, chunk, "TMLN", "the entry runs past the end of the file");
}

void TimeLine_Register() {
    ResourceList_Register(GameData_Tag("TMLN"), TimeLine_Load, TimeLine_Init, CODE_RESOURCE_TIMELINE,
                          TimeLine_FindByName);
}

// The slot number becomes the event's object in Compile. Empty slots are skipped and the first
// failure ends the pass.
bool TimeLine_Prepare() {
    for (int32_t i = 0; i < Table().count; ++i) {
        if (Table().records[i] != nullptr && !Table().records[i]->Compile(i)) return false;
    }
    return true;
}

bool TimeLine_Exists(int32_t index) { return Table().Exists(index); }

const char* TimeLine_GetName(int32_t index) { return Table().GetName(index); }

int32_t TimeLine_FindByName(const char* name) { return Table().FindByName(name); }

CTimeLine* TimeLine_Get(int32_t index) { return Table().Get(index); }

// The name lies in the game data: forgotten, not freed.
bool TimeLine_Delete(int32_t index) { return Table().Delete(index); }

int32_t TimeLine_Add() { return -1; }
