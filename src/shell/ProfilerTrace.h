// The frame profiler's marks as a trace that Perfetto (ui.perfetto.dev) and
// chrome://tracing open: the Trace Event format's JSON, one complete slice
// ("ph":"X") per frame, named "Frame" with the frame's number and rate, and
// the frame's marks ("Update", "Draw", ...) as slices nested inside it, all
// on one thread, times in microseconds from the trace's start.
//
// The trace is written as the game runs, into a new file beside the target
// that is put over it when the trace is closed (so a run that was killed
// leaves the old file as it was); a long run makes a large file, some
// hundred bytes a mark.
#pragma once

#include "host/os/HostOs.h"
#include "shell/Profiler.h"

#include <cstdint>
#include <cstring>
#include <string>

inline bool operator==(const HostOsReplacement& a, const HostOsReplacement& b) {
    return a.fd == b.fd && a.folder == b.folder && std::memcmp(a.temporary, b.temporary, sizeof a.temporary) == 0 &&
           std::memcmp(a.target, b.target, sizeof a.target) == 0;
}

// The trace being written, in the shell's record: opened and closed by the
// engine's start and stop, closed by the shell's stop at the latest.
struct ProfilerTraceState {
    bool open = false;
    bool failed = false;       // a write failed: the file is dropped at the end
    HostOsReplacement file{};
    std::string buffer;
    uint64_t base = 0;         // the trace's time 0
    bool first = true;         // no event written yet
    bool operator==(const ProfilerTraceState&) const = default;
};

// Starts a trace into the file; false, with nothing begun, when no file can
// be made there (a folder, a folder that takes no new file).
bool ProfilerTrace_Open(const char* path);
bool ProfilerTrace_IsOpen();
// One frame: marks[0] is the frame's "Total" mark, the others nest in it
// (a mark left open has no length; the frame lasts until the last mark
// ended). frame counts from 0.
void ProfilerTrace_Frame(const SProfileMark* marks, int32_t count, int32_t frame, float fps);
// Ends the trace and puts the file over the target; false when a write
// failed (the target is then as it was). Nothing to do without a trace.
bool ProfilerTrace_Close();
