// Lowers the file size limit for the life of the object, so a write past it
// fails part way (EFBIG, the signal ignored) the way a full disk would.
#pragma once

#include <csignal>
#include <sys/resource.h>

class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        struct rlimit small = m_saved;
        small.rlim_cur = bytes;
        m_handler = signal(SIGXFSZ, SIG_IGN);
        m_active = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~CFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_handler);
    }
    bool Active() const { return m_active; }

private:
    struct rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
    bool m_active = false;
};
