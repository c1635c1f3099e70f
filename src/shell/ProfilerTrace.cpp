// Writing the frame trace: events are gathered in a buffer and written out a
// block at a time, so a frame costs no system call.
#include "shell/ProfilerTrace.h"

#include "host/os/HostOs.h"
#include "shell/Shell_State.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr size_t kFlushBytes = 64 * 1024;

ProfilerTraceState& State() { return Shell_State.trace; }

void Flush() {
    if (State().buffer.empty()) return;
    ProfilerTraceState& t = State();
    if (!t.failed && !HostOs_WriteAll(t.file.fd, t.buffer.data(), t.buffer.size())) t.failed = true;
    t.buffer.clear();
}

// A JSON string: the names are the engine's own texts, escaped all the same.
void Quoted(const char* text) {
    State().buffer += '"';
    for (const char* p = text != nullptr ? text : ""; *p != 0; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            State().buffer += '\\';
            State().buffer += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            State().buffer += escaped;
        } else {
            State().buffer += static_cast<char>(c);
        }
    }
    State().buffer += '"';
}

void BeginEvent() {
    State().buffer += State().first ? "\n" : ",\n";
    State().first = false;
}

// A complete slice on the one thread; args is JSON object text or null.
void Slice(const char* name, const char* category, uint64_t start, uint64_t end, const char* args) {
    BeginEvent();
    char numbers[96];
    State().buffer += "{\"name\":";
    Quoted(name);
    std::snprintf(numbers, sizeof numbers, ",\"cat\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1",
                  category, static_cast<unsigned long long>(start - State().base),
                  static_cast<unsigned long long>(end - start));
    State().buffer += numbers;
    if (args != nullptr) {
        State().buffer += ",\"args\":";
        State().buffer += args;
    }
    State().buffer += '}';
}

void Metadata(const char* what, const char* name) {
    BeginEvent();
    State().buffer += "{\"name\":\"";
    State().buffer += what;
    State().buffer += "\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"name\":";
    Quoted(name);
    State().buffer += "}}";
}

}  // namespace

bool ProfilerTrace_Open(const char* path) {
    if (State().open) ProfilerTrace_Close();
    if (path == nullptr || *path == 0 || !HostOs_BeginReplace(path, &State().file)) return false;
    State().open = true;
    State().failed = false;
    State().first = true;
    State().buffer = "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[";
    State().base = Profiler_Clock();
    Metadata("process_name", "quillmere");
    Metadata("thread_name", "frames");
    return true;
}

bool ProfilerTrace_IsOpen() { return State().open; }

void ProfilerTrace_Frame(const SProfileMark* marks, int32_t count, int32_t frame, float fps) {
    if (!State().open || marks == nullptr || count <= 0) return;
    // Times before the trace began (a frame under way as it opened) start it.
    // The frame lasts until its last mark ended: a frame whose "Total" was
    // left open (a pop too few) still holds its marks.
    const uint64_t start = std::max(marks[0].start, State().base);
    uint64_t end = start;
    for (int32_t i = 0; i < count; ++i) end = std::max(end, marks[i].end);
    char args[64];
    std::snprintf(args, sizeof args, "{\"frame\":%d,\"fps\":%.1f}", frame, static_cast<double>(fps));
    Slice("Frame", "frame", start, end, args);
    // Each mark kept inside its frame, so that viewers nest it there.
    for (int32_t i = 1; i < count; ++i) {
        const uint64_t s = std::clamp(marks[i].start, start, end);
        const uint64_t e = std::clamp(marks[i].end, s, end);
        Slice(marks[i].name, "mark", s, e, nullptr);
    }
    if (State().buffer.size() >= kFlushBytes) Flush();
}

bool ProfilerTrace_Close() {
    if (!State().open) return true;
    State().buffer += "\n]}\n";
    Flush();
    State().open = false;
    State().buffer = std::string();
    if (State().failed) {
        HostOs_AbandonReplace(&State().file);
        return false;
    }
    return HostOs_CommitReplace(&State().file);
}
