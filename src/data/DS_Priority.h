// Priority queues: values and priorities in two parallel arrays in arrival
// order, scanned by every query (not a heap). Ordering and matching use the
// ds comparison; ties go to the earliest entry.
#pragma once

#include "script/Value.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CDS_Priority {
public:
    CDS_Priority() = default;
    ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const CValue* value, const CValue* priority);
    const CValue* FindMin() const;
    const CValue* FindMax() const;
    // The removed entry's value into result (real 0 when empty).
    void DeleteMin(CValue* result);
    void DeleteMax(CValue* result);
    void ChangePriority(const CValue* value, const CValue* priority);
    const CValue* FindPriority(const CValue* value) const;
    void DeleteValue(const CValue* value);
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Copy(const CDS_Priority* source);
    // Text form (version 501) as a tracked text.
    char* Write() const;
    bool Read(const char* text);

private:
    int32_t Best(int32_t sign) const;
    int32_t Match(const CValue* value) const;
    void RemoveAt(int32_t index, CValue* result);

    std::vector<CValue> m_values;
    std::vector<CValue> m_priorities;
    int32_t m_count = 0;
};
