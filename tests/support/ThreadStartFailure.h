// Makes every thread start fail for the life of the object, the way a
// system out of threads or memory would: a new thread's default stack is
// made larger than any address space holds, so its start fails (EAGAIN).
// Only threads started without attributes of their own (std::thread's).
#pragma once

#include <pthread.h>

#include <cstddef>

class CThreadStartFailure {
public:
    CThreadStartFailure() {
        m_saved = pthread_getattr_default_np(&m_default) == 0;
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        m_active = pthread_attr_setstacksize(&huge, size_t(1) << 46) == 0 && pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~CThreadStartFailure() {
        if (m_saved) {
            pthread_setattr_default_np(&m_default);
            pthread_attr_destroy(&m_default);
        }
    }
    CThreadStartFailure(const CThreadStartFailure&) = delete;
    CThreadStartFailure& operator=(const CThreadStartFailure&) = delete;
    bool Active() const { return m_active; }

private:
    pthread_attr_t m_default{};
    bool m_saved = false;
    bool m_active = false;
};
