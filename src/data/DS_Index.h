// The six index tables (stacks, queues, lists, maps, priority queues, grids):
// scripts name a container by its slot in the table of its kind. A new
// container takes the lowest empty slot, else the next one; a slot's number
// never goes away. The tables are the data layer's record's (Data_State);
// its stop empties them so that each start begins with empty tables.
#pragma once

#include "data/DS_Grid.h"
#include "data/DS_List.h"
#include "data/DS_Map.h"
#include "data/DS_Priority.h"
#include "data/DS_Stack.h"

#include <cstddef>
#include <cstdint>
#include <vector>

template <class T>
class DSTable {
public:
    // The index a new container of this kind takes (the slot stays empty
    // until Store).
    int32_t Alloc() {
        const int32_t count = Count();
        int32_t i = m_firstEmpty;
        while (i < count && m_slots[size_t(i)]) ++i;
        if (i == count) m_slots.push_back(nullptr);
        m_firstEmpty = i;
        return i;
    }
    void Store(int32_t index, T* container) {
        m_slots[size_t(index)] = container;
        if (index == m_firstEmpty) ++m_firstEmpty;
    }
    int32_t Add(T* container) {
        const int32_t index = Alloc();
        Store(index, container);
        return index;
    }
    // Null unless 0 <= index < count and the slot holds a container.
    T* Get(int32_t index) const {
        return index >= 0 && index < Count() ? m_slots[size_t(index)] : nullptr;
    }
    bool InRange(int32_t index) const { return index >= 0 && index < Count(); }
    // Empties the slot and hands the container back (null when none).
    T* Take(int32_t index) {
        T* container = Get(index);
        if (!container) return nullptr;
        m_slots[size_t(index)] = nullptr;
        if (index < m_firstEmpty) m_firstEmpty = index;
        return container;
    }
    void Destroy(int32_t index) { delete Take(index); }
    int32_t Count() const { return static_cast<int32_t>(m_slots.size()); }
    // Forgets the empty slots past count: a producer that gave up hands back
    // the slots it took, leaving the table as it found it.
    void TrimTo(int32_t count) {
        while (Count() > count && !m_slots.back()) m_slots.pop_back();
        if (m_firstEmpty > Count()) m_firstEmpty = Count();
    }
    // Deletes every container and forgets every slot.
    void Reset() {
        for (int32_t i = 0; i < Count(); ++i) Destroy(i);
        m_slots.clear();
        m_firstEmpty = 0;
    }
    bool operator==(const DSTable&) const = default;

private:
    std::vector<T*> m_slots;
    int32_t m_firstEmpty = 0;  // no empty slot lies below it
};

DSTable<CDS_Stack>& DS_Stacks();
DSTable<CDS_Queue>& DS_Queues();
DSTable<CDS_List>& DS_Lists();
DSTable<CDS_Map>& DS_Maps();
DSTable<CDS_Priority>& DS_Priorities();
DSTable<CDS_Grid>& DS_Grids();

// Slot allocation for producers that build a list or map themselves.
int32_t DS_ListIndexAlloc();
int32_t DS_MapIndexAlloc();

// Destroys the container a marked value names (bit 31 a map, bit 30 a list),
// with its own nested containers, unless it is already being cleared or
// destroyed further up; its slot becomes empty.
void DS_DestroyNested(const CValue* value);
// Destroys the map at index and empties its slot, nested containers too.
void DS_MapDestroy(int32_t index);

// Every table emptied, the precision back to its start value.
void DS_ResetAll();

// The report every ds operation gives for an index that names nothing.
void DS_ReportNoIndex();
