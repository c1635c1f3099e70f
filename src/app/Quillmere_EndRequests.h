// Requests to end the program while it runs: Ctrl+C, SIGTERM and SIGHUP
// (host/os/HostSignal.h) and the window's close button. A first request
// closes the game as the close button does, once the main loop runs: one
// that comes during the start-up waits for it. While a script keeps a
// request waiting for more than a second, standard error says where the
// script is and how to end the game anyway: a second request ends it at
// once, its files still open for writing keeping their old content.
#pragma once

// First thing in the program: from here no request is lost.
void Quillmere_ListenForEndRequests();
// The main loop starts: a first request that waits, or comes later, is
// taken at the next pump.
void Quillmere_OpenEndRequests();
// Before each pump: a first request taken becomes the window's close event.
void Quillmere_DeliverEndRequest();
// A close event was handled: a signal after it is the second request.
void Quillmere_NoteCloseRequest();
// After each pump, cheap unless a request waits: a script that has kept it
// waiting for more than a second is named on standard error, once.
void Quillmere_WatchEndRequest();
// After each pump of the main thread: a second request ends the game at
// once, saying where it was. Returns only when there is none.
void Quillmere_EndIfAskedAgain();
