// The base layer's state: one record, Base_State, holding every module's
// mutable state as a sub-record, and the hooks the app hands the layer when
// it starts. Base_Stop frees what the record owns and assigns a fresh one,
// so a stopped engine leaves nothing of the base behind.
//
// The record is constant-initialised: static initialisers of any file (and
// the program before Engine_Start) find it fresh, with the consoles on
// standard output, the real clock and the generator seeded with 0.
//
// Not here: the tracked heap (MemoryManager.cpp), which holds every block
// the process allocated, before the first start and after the last stop,
// and the consoles' lock, which another thread may hold while the record is
// reset. Both are process-wide, outside any engine's lifetime.
#pragma once

#include "base/Console.h"
#include "base/Hook.h"
#include "base/Http.h"
#include "base/Record.h"
#include "base/Timing.h"
#include "host/os/HostOs.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct HttpWorker;  // base/Http_Worker.h

// The calls the base makes up into the layers above, plugged by the app.
struct BaseHooks {
    Hook<void()> pumpMessages;                            // the window's message pump
    Hook<void()> leaveFullscreen;                         // before a message box shows
    Hook<int32_t(const uint8_t*, uint32_t)> imageTexture; // an embedded image made a texture, or -1
    bool operator==(const BaseHooks&) const = default;
};

// What the base takes from the start-up settings.
struct BaseSettings {
    std::vector<std::string> arguments;  // the program's arguments, argv[0] its path
    std::string outputLog;               // "-output": the author's lines ("" none)
    std::string debugLog;                // "-debugoutput": the diagnostic lines ("" none)
    HttpLimits http;                     // deadlines and the largest body of HTTP transfers
    TimingSource timing;                 // the timer's clock and sleep ({}: the host's)
    std::string gameDirectory;           // the game folder outright ("": the game file's)
    std::string saveDirectory;           // the save area outright ("": the XDG rule)
};

struct ConsoleLog {
    bool enabled = false;
    std::string path;
    bool operator==(const ConsoleLog&) const = default;
};

struct ConsoleState {
    ConsoleLog logs[2];                  // [0] OutputConsole, [1] DebugConsole
    ConsoleMessageSink sink = nullptr;   // the debug form, while it exists
    ConsoleStdoutHook stdoutHook = nullptr;  // tests: null is standard output
    // Failure lines: the name they start with, those shown on standard error
    // in this run (few: a vector), and whether the limit was reached and said.
    std::string program = "quillmere";
    std::vector<std::string> failuresShown;
    bool failuresCut = false;
    bool operator==(const ConsoleState&) const = default;
};

struct TimingState {
    // Audio threads read the timer while the main thread may restart it.
    RecordAtomic<int64_t> start{0};
    TimingClock clock = HostOs_MonotonicMicros;
    TimingSleeper sleeper = HostOs_SleepMs;
    // Only on the real clock: a scripted clock moves by its reads, not by naps.
    void (*napper)(uint32_t microseconds) = HostOs_SleepMicros;
    bool operator==(const TimingState&) const = default;
};

// The WELL512 generator's words, seeded with 0 until a seed is given (each
// word a masked 15-bit LCG step).
struct RandomState {
    std::array<uint32_t, 16> words;
    uint32_t index;
    uint32_t seed;
    bool operator==(const RandomState&) const = default;
};
constexpr RandomState Random_Seeded(int32_t seed) {
    RandomState s{};
    uint32_t v = static_cast<uint32_t>(seed);
    for (uint32_t& w : s.words) {
        v = ((v * 214013u + 2531011u) >> 16) & 0x7FFFu;
        w = v;
    }
    s.index = 0;
    s.seed = static_cast<uint32_t>(seed);
    return s;
}

struct PathsState {
    std::string gameFile;     // "" until the loader sets it
    std::string gameDir;      // kept once computed or set
    bool gameDirSet = false;  // set outright: the game file no longer decides
    std::string cwdFallback;  // the current folder, while no game folder is known
    std::string gameName;     // already sanitised; "" unknown
    bool roaming = false;
    std::string saveDir;      // kept once computed
    std::string saveOverride;
    std::string programPath;
    bool programPathKnown = false;
    bool operator==(const PathsState&) const = default;
};

struct FileState {
    std::string tempPath;  // the folder, "" while none
    HostOsDirId tempId{};  // its device and inode, so only it is deleted
    bool operator==(const FileState&) const = default;
};

struct LoadSaveState {
    // Files the user chose in a dialog: readable (or writable) wherever they are.
    std::vector<std::string> openDialogFiles;
    std::vector<std::string> saveDialogFiles;
    std::string workingDirectory;  // "" while none is set
    bool operator==(const LoadSaveState&) const = default;
};

struct AsyncRequestsState {
    HTTP_REQ_CONTEXT* requests = nullptr;  // every asynchronous request, newest first
    int32_t nextId = 0;                    // the id the next request of any kind gets
    std::vector<HttpWorker*> workers;      // at most kHttpMaxWorkers
    bool transportOpen = false;
    // Workers that a stop had to leave running with their requests.
    int32_t abandonedWorkers = 0;
    HttpLimits limits;
    bool operator==(const AsyncRequestsState&) const = default;
};

struct MessageBoxState {
    std::string caption;  // the window's, "" until set
    RecordAtomic<bool> inFatal{false};
    bool operator==(const MessageBoxState&) const = default;
};

struct EmbeddedImageState {
    const uint8_t* table = nullptr;  // the program's own, never freed
    uint32_t count = 0;
    bool operator==(const EmbeddedImageState&) const = default;
};

struct BaseState {
    BaseHooks hooks = Hooks_Unplugged<BaseHooks>();
    std::vector<std::string> arguments;  // CommandArgs: the program's arguments
    ConsoleState console;
    TimingState timing;
    RandomState random = Random_Seeded(0);
    PathsState paths;
    FileState file;
    LoadSaveState loadSave;
    AsyncRequestsState http;
    MessageBoxState messageBox;
    EmbeddedImageState embeddedImage;
    bool sha1Hardware = true;  // SHA1_SetHardware: the hardware transform where the CPU has it
    bool operator==(const BaseState&) const = default;
};

extern BaseState Base_State;  // the layer's one mutable record: its start, stop and reset own it

// Plugs the hooks and takes the settings; the record must be fresh (stopped).
void Base_Start(const BaseHooks& hooks, const BaseSettings& settings);
// Deletes the temporary folder, ends the requests, frees what the record
// owns and leaves it fresh.
void Base_Stop();
