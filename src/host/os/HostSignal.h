// Requests to end the program from outside it: Ctrl+C in the terminal,
// SIGTERM (a session or service manager stopping it) and SIGHUP (the
// terminal closing). The handlers only count: the program asks, where it
// pumps its messages, whether a first request waits (the game is then
// closed as the window's close button closes it) and whether a second came
// (it is then ended at once). A second request that the program does not
// act on within a few seconds, stuck outside the places that ask, ends the
// process from here with status 255.
//
// Process-wide and for the program only: the handlers are installed first
// thing in its main, so no request is lost to the default action or to
// anything that starts later, and an engine started by anything else (a
// test, a fuzz target with timers and handlers of its own) leaves every
// signal disposition as it found it.
#pragma once

#include <cstdint>

// Once per process; they stay to its end.
void HostSignal_Install();

// Requests since the install: 0, 1 or 2 (a third and later count as the
// second). A request made another way (the window's close button) counts
// through HostSignal_CountRequest, so a signal after it is the second.
int32_t HostSignal_Requests();
void HostSignal_CountRequest();
// True once for a first request that came as a signal; it waits until taken.
bool HostSignal_TakeFirst();
