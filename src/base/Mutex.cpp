// Named lock on top of the standard recursive mutex.
#include "base/Mutex.h"

bool Mutex::Lock() {
    m_lock.lock();
    return true;
}

void Mutex::Unlock() { m_lock.unlock(); }
