// Growable arrays {count, items} that differ in what they own:
//   cARRAY_CLASS<T>           pointers to objects it deletes at length 0
//   cARRAY_CLASS_NO_DELETE<T> pointers to objects it only forgets
//   cARRAY_STRUCTURE<T>       the structures themselves
//   cARRAY_MEMORY<T>          pointers to tracked-heap blocks it frees
// Lengthening reallocates to exactly the new length through the tracked heap
// (new slots are zero); shortening only lowers the count, so slots beyond it
// keep their contents and show them again if the array grows back. Only
// length 0 releases anything. Callers check indices. A negative length is
// refused (no change): it can only come from an unchecked count.
#pragma once

#include "base/MemoryManager.h"

#include <cstdint>

namespace carray_detail {

template <typename E>
E* Resize(E* items, int32_t length, const char* file, int line) {
    return static_cast<E*>(
        MemoryManager::ReAlloc(items, sizeof(E) * static_cast<size_t>(length), file, line));
}

// The common layout; each array adds its own rule for what it owns.
template <typename E>
class ArrayBase {
public:
    ArrayBase() = default;
    ArrayBase(const ArrayBase&) = delete;
    ArrayBase& operator=(const ArrayBase&) = delete;

    int32_t Count() const { return m_count; }
    E& operator[](int32_t i) { return m_items[i]; }
    const E& operator[](int32_t i) const { return m_items[i]; }

    int32_t m_count = 0;
    E* m_items = nullptr;

protected:
    void Reallocate(int32_t length) {
        m_items = Resize(m_items, length, __FILE__, __LINE__);
        m_count = length;
    }
    void ReleaseItems() {
        MemoryManager::Free(m_items);
        m_items = nullptr;
        m_count = 0;
    }
};

}  // namespace carray_detail

template <typename T>
class cARRAY_CLASS : public carray_detail::ArrayBase<T*> {
public:
    ~cARRAY_CLASS() { ReleaseAll(); }

    void SetLength(int32_t length) {
        if (length == this->m_count || length < 0) return;
        if (length == 0) ReleaseAll();
        else this->Reallocate(length);
    }

private:
    void ReleaseAll() {
        for (int32_t i = 0; i < this->m_count; ++i) {
            T* object = this->m_items[i];
            this->m_items[i] = nullptr;
            delete object;
        }
        this->ReleaseItems();
    }
};

template <typename T>
class cARRAY_CLASS_NO_DELETE : public carray_detail::ArrayBase<T*> {
public:
    ~cARRAY_CLASS_NO_DELETE() { this->ReleaseItems(); }

    void SetLength(int32_t length) {
        if (length == this->m_count || length < 0) return;
        if (length == 0) this->ReleaseItems();
        else this->Reallocate(length);
    }
};

template <typename T>
class cARRAY_STRUCTURE : public carray_detail::ArrayBase<T> {
public:
    ~cARRAY_STRUCTURE() { this->ReleaseItems(); }

    void SetLength(int32_t length) {
        if (length < 0) return;
        if (length == 0) this->ReleaseItems();
        else this->Reallocate(length);
    }

    void Free() { this->ReleaseItems(); }
};

template <typename T>
class cARRAY_MEMORY : public carray_detail::ArrayBase<T*> {
public:
    ~cARRAY_MEMORY() { Free(); }

    void SetLength(int32_t length) {
        if (length == this->m_count || length < 0) return;
        if (length == 0) Free();
        else this->Reallocate(length);
    }

    // Every element block, then the array.
    void Free() {
        for (int32_t i = 0; i < this->m_count; ++i) {
            MemoryManager::Free(const_cast<void*>(static_cast<const void*>(this->m_items[i])));
            this->m_items[i] = nullptr;
        }
        this->ReleaseItems();
    }
};
