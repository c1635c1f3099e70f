// Named in-process lock guarding data shared between the main thread and a
// worker (streaming groups, service queues). The name is for diagnostics.
// The holder may take it again; each Lock needs its Unlock.
#pragma once

#include <cstddef>
#include <mutex>

class Mutex {
public:
    // Constant: a lock in a constant-initialised record is ready before main.
    constexpr explicit Mutex(const char* name) : m_name{} {
        for (size_t i = 0; name != nullptr && name[i] != 0 && i + 1 < sizeof m_name; ++i) m_name[i] = name[i];
    }
    ~Mutex() = default;  // must be free when it goes

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits until this thread holds the lock.
    bool Lock();
    void Unlock();
    const char* Name() const { return m_name; }

private:
    std::recursive_mutex m_lock;
    char m_name[64];
};

// A lock kept in a layer's record beside the fields it guards. A record is
// reset by assigning a fresh one; the lock stays as it is (another thread
// may hold it or wait on it), and two locks compare equal, so that the
// record's == sees only the values.
class RecordMutex : public Mutex {
public:
    constexpr explicit RecordMutex(const char* name) : Mutex(name) {}
    RecordMutex(const RecordMutex& other) : Mutex(other.Name()) {}
    RecordMutex& operator=(const RecordMutex&) { return *this; }
    bool operator==(const RecordMutex&) const { return true; }
};
