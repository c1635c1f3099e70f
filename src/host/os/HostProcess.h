// Starting programs without a shell: the program and each argument are
// handed to posix_spawn as they are, so nothing in them is ever read as
// shell syntax. Children that nobody waits for are reaped later, so none is
// left a zombie.
#pragma once

#include <cstdint>

// Starts path with argv (argv[0] first, null-terminated) in folder cwd (null:
// ours), the standard streams shared with us. The child's id, or -1.
int32_t HostProcess_Spawn(const char* path, const char* const* argv, const char* cwd);
// Waits until the child ends, whatever its exit code. With pump set, the wait
// polls and calls it between polls (the window stays responsive); without,
// it blocks. The exit status (128 + signal for a killed child), or -1 when
// the id is no child of ours.
int32_t HostProcess_Wait(int32_t pid, void (*pump)());
// True only when no process with this id exists any more (one that runs
// under another user still counts as existing).
bool HostProcess_IsGone(int32_t pid);
// Reaps every child that has ended and that nobody waits for.
void HostProcess_ReapFinished();
// http://, https:// and mailto: addresses (scheme in any letter case) with
// something after the scheme and no control characters.
bool HostProcess_IsOpenableAddress(const char* address);
// Hands an openable address to the desktop's opener (xdg-open, started with
// an argument vector, never through a shell, reaped later); anything else
// is refused. False also when the opener cannot be started.
bool HostProcess_OpenAddress(const char* address);
// An opener receives the address to open and answers whether it started.
using HostProcessOpener = bool (*)(const char* address);
// Chooses the opener: a caller's (a test's recorder), or null for the
// desktop's. Until a start, the desktop's.
void HostProcess_Start(HostProcessOpener opener);
// Leaves the record fresh (the desktop's opener again). Children started
// without a wait are still reaped later.
void HostProcess_Stop();
