// Variable lists: the user variables of an instance, of the globals and of a
// running piece of code, keyed by variable id (100000 and up). A list is a
// small hash table whose nodes come from one free-node stack shared by every
// list, so lists made and cleared during play allocate nothing once warm.
#pragma once

#include "script/Value.h"

#include <cstddef>
#include <cstdint>

class IBuffer;
struct tagIConsole;

struct CVariableNode {
    CVariableNode* bucketNext;  // next node of the same bucket
    CVariableNode* listNext;    // next node of the list (or of the free stack)
    CValue value;
    int32_t id;
};

class CVariableList {
public:
    // The visiting order (bucket 0 to 63, each bucket newest first) fixes the
    // order of saved variables, so the count is part of the saved form.
    static constexpr int32_t kBucketCount = 64;

    CVariableList();
    virtual ~CVariableList();
    CVariableList(const CVariableList&) = delete;
    CVariableList& operator=(const CVariableList&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Clears and frees the list.
    void Delete();
    // Every node back to the free stack, its value released.
    void Clear();
    bool Exists(int32_t id) const;
    // Asks the cache for the bucket table ahead of a run that will read it:
    // a loop that runs events on many instances in turn warms the next ones.
    void Prefetch() const {
        for (size_t b = 0; b < sizeof m_buckets; b += 64) __builtin_prefetch(reinterpret_cast<const char*>(m_buckets) + b);
    }
    CVariableNode* Find(int32_t id) const {
        // Inline: every variable read and write of the VM comes through here.
        for (CVariableNode* n = m_buckets[static_cast<uint32_t>(id) % kBucketCount]; n; n = n->bucketNext) {
            if (n->id == id) return n;
        }
        return nullptr;
    }
    // out must hold nothing that needs releasing (callers pass real 0). A
    // missing variable reads as real 0 and succeeds, unless
    // Script_State.run.undefinedIsError is on: then 12345678.9 and failure.
    bool GetVar(int32_t id, int32_t index, CValue* out) const;
    // Writes a copy of value at the index (-1: the whole value).
    bool SetVar(int32_t id, int32_t index, const CValue* value);
    // The node of the id, created holding real 0 when missing.
    CVariableNode* FindOrAdd(int32_t id);
    // Becomes a copy of other: strings duplicated, arrays shared.
    void Assign(const CVariableList* other);

    void Save(IBuffer* buffer) const;
    // Replaces the content with a saved list. False for damaged data (a
    // negative count, more entries than the bytes left could hold, a value
    // nested too deep or cut short): the list is then left empty.
    bool Load(IBuffer* buffer);
    void Dump(tagIConsole* console) const;

    int32_t Count() const { return m_count; }
    CVariableNode* First() const { return m_head; }
    CVariableNode* Bucket(int32_t i) const { return m_buckets[i]; }

    // Program end: frees the spare nodes of the shared stack.
    static void FreePool();
    // Spare nodes waiting on the shared stack.
    static int32_t PoolCount();

private:
    CVariableNode* AddNode(int32_t id);

    CVariableNode* m_buckets[kBucketCount];
    CVariableNode* m_head;  // most recently added node
    int32_t m_count;
};

// Prints one value the way dumps and error reports show it.
void Variable_PrintValue(tagIConsole* console, const CValue* value);
