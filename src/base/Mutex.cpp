// Named lock on top of the standard recursive mutex.
#include "base/Mutex.h"

#include <cstdio>

Mutex::Mutex(const char* name) { snprintf(m_name, sizeof m_name, "%s", name ? name : ""); }

bool Mutex::Lock() {
    m_lock.lock();
    return true;
}

void Mutex::Unlock() { m_lock.unlock(); }
