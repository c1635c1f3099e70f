// Ordered, index-addressed lists of script values. Find and sort use the ds
// comparison; the sort gives exactly the result of an insertion sort under
// that comparison (which is not a strict weak order), taking a merge sort
// only where it provably yields the same order.
#pragma once

#include "script/Value.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CDS_List {
public:
    CDS_List() = default;
    ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const CValue* value);
    // Add, taking over what value holds (it is left empty).
    void AddOwned(CValue* value);
    // Room for count values in all, so a list of known length grows once.
    void Reserve(int32_t count);
    // Nothing unless 0 <= position <= count.
    void Insert(int32_t position, const CValue* value);
    void Replace(int32_t position, const CValue* value);
    void Delete(int32_t position);
    // First position equal under DS_Compare, or -1.
    int32_t Find(const CValue* value) const;
    const CValue* GetValue(int32_t position) const;
    void Sort(bool ascending);
    void Shuffle();
    // Count becomes 0; the values stay in their slots until overwritten.
    void Clear() { m_count = 0; }
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Copy(const CDS_List* source);
    // Text form (version 301) as a tracked text.
    char* Write() const;
    bool Read(const char* text);

    // Every slot, live or not, for walking nested containers.
    CValue* Slots() { return m_values.data(); }
    int32_t SlotCount() const { return static_cast<int32_t>(m_values.size()); }
    // Set while the list is being destroyed as part of a nested tree.
    bool destroying = false;

private:
    CValue* Slot(int32_t i) { return &m_values[size_t(i)]; }
    void MakeRoom();
    void InsertionSort(bool ascending);
    bool FastSort(bool ascending);

    std::vector<CValue> m_values;
    int32_t m_count = 0;
};

// The insertion sort of the lists over any array of values, the reference
// the faster paths must agree with.
void DS_InsertionSort(CValue* values, int32_t count, bool ascending);
