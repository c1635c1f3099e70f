// What every state record is declared with, the host's and the layers'
// above (base/Record.h includes this; the host includes no layer).
//
// A record is constant-initialised, so a static initialiser anywhere finds it
// fresh; GCC proves that. Clang up to 16 cannot constant-evaluate libstdc++'s
// empty std::string, so there a record with strings is initialised
// dynamically, before main like any other global.
#pragma once

#include <atomic>

#if defined(__clang__)
#define RECORD_CONSTINIT
#else
#define RECORD_CONSTINIT constinit
#endif

// An atomic value in a record: copied and compared by its value. A reset
// stores the fresh value; no other thread may write it meanwhile.
template <class T>
class RecordAtomic {
public:
    constexpr RecordAtomic() = default;
    constexpr RecordAtomic(T value) : m_value(value) {}
    RecordAtomic(const RecordAtomic& other) : m_value(other.load()) {}
    RecordAtomic& operator=(const RecordAtomic& other) {
        store(other.load());
        return *this;
    }

    T load(std::memory_order order = std::memory_order_seq_cst) const { return m_value.load(order); }
    void store(T value, std::memory_order order = std::memory_order_seq_cst) { m_value.store(value, order); }
    T exchange(T value) { return m_value.exchange(value); }
    bool compare_exchange_weak(T& expected, T desired) { return m_value.compare_exchange_weak(expected, desired); }
    bool compare_exchange_strong(T& expected, T desired) { return m_value.compare_exchange_strong(expected, desired); }
    bool operator==(const RecordAtomic& other) const { return load() == other.load(); }

private:
    std::atomic<T> m_value{};
};
