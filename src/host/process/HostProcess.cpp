/*
 * Checks an address and then hands it to a replaceable opener function. The check runs inside
 * HostProcess_OpenAddress, so a replacement opener also receives only addresses that passed it.
 */
#include "host/process/HostProcess.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cstring>

extern char** environ;

namespace {

bool SpawnOpener(const char* address) {
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(address), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    // xdg-open hands the address on and ends at once; reap it so it leaves
    // no zombie behind.
    int status = 0;
    waitpid(pid, &status, 0);
    // An opener that starts but exits with a non-zero status, or is ended by a signal, counts as a
    // failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

HostProcessOpener g_opener = SpawnOpener;

bool HasScheme(const char* address, const char* scheme) { return strncasecmp(address, scheme, strlen(scheme)) == 0; }

}  // namespace

bool HostProcess_IsOpenableAddress(const char* address) {
    if (address == nullptr) return false;
    // Read as unsigned, so UTF-8 bytes from 0x80 up do not turn negative and fail the test below
    // 0x20.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(address); *p != 0; ++p)
        if (*p < 0x20 || *p == 0x7F) return false;
    const char* schemes[] = {"http://", "https://", "mailto:"};
    for (const char* scheme : schemes)
        if (HasScheme(address, scheme) && address[strlen(scheme)] != 0) return true;
    return false;
}

bool HostProcess_OpenAddress(const char* address) {
    if (!HostProcess_IsOpenableAddress(address)) return false;
    return g_opener(address);
}

void HostProcess_SetOpener(HostProcessOpener opener) { g_opener = opener != nullptr ? opener : SpawnOpener; }
