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
// Reaps every child that has ended and that nobody waits for.
void HostProcess_ReapFinished();
// Hands an http, https or mailto address to the desktop's opener
// (xdg-open); anything else is refused.
bool HostProcess_OpenAddress(const char* address);
