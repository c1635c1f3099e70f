// posix_spawn backend of the process layer.
#include "host/os/HostProcess.h"

#include "host/os/HostOs.h"
#include "host/os/HostProcess_State.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Children started without a wait; reaped when seen to have ended. The
// process's, not a record's: children outlive the engine run that started
// them, and one forgotten at a stop would be left a zombie.
std::mutex g_lock;
std::vector<pid_t> g_unwaited;

// Takes pid off the list before a caller waits for it, so that a reap in between (a spawn made
// from pump, say) cannot collect the exit status first. An id that is not listed changes nothing.
void Forget(pid_t pid) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (size_t i = 0; i < g_unwaited.size(); ++i)
        if (g_unwaited[i] == pid) {
            g_unwaited.erase(g_unwaited.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// A child that exits with 3 gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137.
int32_t StatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

int32_t HostProcess_Spawn(const char* path, const char* const* argv, const char* cwd) {
    if (!path || !*path || !argv || !argv[0]) return -1;
    // Each spawn first clears out the children that have ended, so the list does not keep growing
    // in a long run.
    HostProcess_ReapFinished();
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (cwd && *cwd && posix_spawn_file_actions_addchdir_np(&actions, cwd) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with the default signal dispositions and an empty mask.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default set above are ignored unless these flags ask for them.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path, &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno, so rc alone tells whether pid
    // is valid.
    if (rc != 0) return -1;
    std::lock_guard<std::mutex> hold(g_lock);
    g_unwaited.push_back(pid);
    return static_cast<int32_t>(pid);
}

int32_t HostProcess_Wait(int32_t pid, void (*pump)()) {
    if (pid <= 0) return -1;
    Forget(pid);
    int status = 0;
    for (;;) {
        // With WNOHANG a child still running gives 0, which leads to pump and a 10 ms sleep.
        // Without pump the call blocks and does not return 0, so the null pump is never called.
        const pid_t got = waitpid(pid, &status, pump ? WNOHANG : 0);
        if (got == pid) return StatusOf(status);
        // A signal that interrupts the wait is no failure: the loop simply waits again.
        if (got < 0 && errno != EINTR) return -1;
        if (got == 0) {
            pump();
            HostOs_SleepMs(10);
        }
    }
}

// Signal 0 delivers nothing and only tests the id. A child that has ended but is not yet reaped
// still counts as existing.
bool HostProcess_IsGone(int32_t pid) { return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

void HostProcess_ReapFinished() {
    std::lock_guard<std::mutex> hold(g_lock);
    for (size_t i = 0; i < g_unwaited.size();) {
        int status = 0;
        const pid_t got = waitpid(g_unwaited[i], &status, WNOHANG);
        // Still running: keep it and move on. Otherwise the entry goes, whether it was reaped or
        // waitpid refused the id, and i stays put because the next entry has moved into its place.
        if (got == 0) {
            ++i;
            continue;
        }
        g_unwaited.erase(g_unwaited.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

namespace {

bool SpawnOpener(const char* address) {
    const char* argv[] = {"xdg-open", address, nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    g_unwaited.push_back(pid);
    return true;
}

}  // namespace

RECORD_CONSTINIT HostProcessRecord HostProcess_State;

bool HostProcess_IsOpenableAddress(const char* address) {
    if (address == nullptr) return false;
    // Read as unsigned, so bytes from 0x80 up (UTF-8 text) pass; as signed char they would be
    // negative and fall under 0x20.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(address); *p != 0; ++p)
        if (*p < 0x20 || *p == 0x7F) return false;
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        const size_t n = strlen(scheme);
        if (strncasecmp(address, scheme, n) == 0 && address[n] != 0) return true;
    }
    return false;
}

bool HostProcess_OpenAddress(const char* address) {
    if (!HostProcess_IsOpenableAddress(address)) return false;
    return HostProcess_State.opener != nullptr ? HostProcess_State.opener(address) : SpawnOpener(address);
}

void HostProcess_Start(HostProcessOpener opener) { HostProcess_State.opener = opener; }

void HostProcess_Stop() { HostProcess_State = HostProcessRecord{}; }
