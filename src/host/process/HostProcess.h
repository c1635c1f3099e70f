// Handing an address to the desktop's opener: a program started with an
// argument vector (never through a shell), for web and mail addresses only.
#pragma once

// http://, https:// and mailto: addresses (scheme in any letter case) with
// no control characters.
bool HostProcess_IsOpenableAddress(const char* address);

// Starts "xdg-open address" without waiting for it; false for an address
// that is not openable or when the program cannot be started.
bool HostProcess_OpenAddress(const char* address);

// Tests replace the starter (null puts the real one back): it receives the
// address that would be opened and answers whether it started.
using HostProcessOpener = bool (*)(const char* address);
void HostProcess_SetOpener(HostProcessOpener opener);
