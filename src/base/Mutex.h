// Named in-process lock guarding data shared between the main thread and a
// worker (streaming groups, service queues). The name is for diagnostics.
// The holder may take it again; each Lock needs its Unlock.
#pragma once

#include <mutex>

class Mutex {
public:
    explicit Mutex(const char* name);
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
