// The base layer's record and its start and stop.
#include "base/Base_State.h"

#include "base/File.h"
#include "base/Http.h"
#include "base/Paths.h"

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT BaseState Base_State;

// Weak: a program that never makes a request (the script runners) then
// links neither the requests nor the HTTP client and its libraries, whose
// loading was most of such a program's start-up. Only the requests' own
// code makes requests, so where it is absent there is nothing to stop.
extern void Http_Shutdown() __attribute__((weak));

void Base_Start(const BaseHooks& hooks, const BaseSettings& settings) {
    Base_State.hooks = hooks;
    Base_State.arguments = settings.arguments;
    Base_State.http.limits = settings.http;
    Timing_Start(settings.timing);
    Paths_Start(settings.gameDirectory.c_str(), settings.saveDirectory.c_str());
    Console_SetLogFile(0, settings.outputLog.c_str());
    Console_SetLogFile(1, settings.debugLog.c_str());
    Console_ResetFailures();
    File_InitTemp();
}

void Base_Stop() {
    File_DeleteTemp();
    if (Http_Shutdown) Http_Shutdown();
    // A worker that had to be left running may still write a console line.
    std::lock_guard<std::mutex> guard(Console_Lock());
    Base_State = BaseState{};
}
