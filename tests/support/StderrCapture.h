// Standard error captured for a scope: while the capture lives, file
// descriptor 2 writes into a temporary file, so a test reads exactly what
// the program would have shown on the terminal; the destructor (or End)
// puts the real standard error back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/types.h>
#include <unistd.h>

class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = dup(2);
        if (m_file == nullptr || m_saved < 0 || dup2(fileno(m_file), 2) < 0) {
            ADD_FAILURE() << "standard error could not be captured";
            End();
        }
    }
    ~StderrCapture() {
        End();
        if (m_file != nullptr) std::fclose(m_file);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // What was written since the capture began or was last cleared.
    std::string Text() const {
        std::fflush(stderr);
        std::string text;
        if (m_file == nullptr) return text;
        char chunk[4096];
        for (off_t at = 0;;) {
            const ssize_t n = pread(fileno(m_file), chunk, sizeof chunk, at);
            if (n <= 0) break;
            text.append(chunk, static_cast<size_t>(n));
            at += n;
        }
        return text;
    }
    // Forgets what was written so far. Descriptor 2 shares the file's
    // offset, so the next line lands at the start again.
    void Clear() {
        std::fflush(stderr);
        if (m_file == nullptr) return;
        if (ftruncate(fileno(m_file), 0) != 0 || lseek(fileno(m_file), 0, SEEK_SET) != 0)
            ADD_FAILURE() << "the captured standard error could not be cleared";
    }
    // Standard error back where it was; Text still reads what was captured.
    void End() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};
