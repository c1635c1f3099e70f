// Writing the frame trace: events are gathered in a buffer and written out a
// block at a time, so a frame costs no system call.
#include "shell/ProfilerTrace.h"

#include "base/Timing.h"
#include "host/os/HostOs.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr size_t kFlushBytes = 64 * 1024;

struct Trace {
    bool open = false;
    bool failed = false;       // a write failed: the file is dropped at the end
    HostOsReplacement file;
    std::string buffer;
    uint64_t base = 0;         // the trace's time 0
    bool first = true;         // no event written yet
};

Trace g;

void Flush() {
    if (g.buffer.empty()) return;
    if (!g.failed && !HostOs_WriteAll(g.file.fd, g.buffer.data(), g.buffer.size())) g.failed = true;
    g.buffer.clear();
}

// A JSON string: the names are the engine's own texts, escaped all the same.
void Quoted(const char* text) {
    g.buffer += '"';
    for (const char* p = text != nullptr ? text : ""; *p != 0; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            g.buffer += '\\';
            g.buffer += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            g.buffer += escaped;
        } else {
            g.buffer += static_cast<char>(c);
        }
    }
    g.buffer += '"';
}

void BeginEvent() {
    g.buffer += g.first ? "\n" : ",\n";
    g.first = false;
}

// A complete slice on the one thread; args is JSON object text or null.
void Slice(const char* name, const char* category, uint64_t start, uint64_t end, const char* args) {
    BeginEvent();
    char numbers[96];
    g.buffer += "{\"name\":";
    Quoted(name);
    std::snprintf(numbers, sizeof numbers, ",\"cat\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1",
                  category, static_cast<unsigned long long>(start - g.base),
                  static_cast<unsigned long long>(end - start));
    g.buffer += numbers;
    if (args != nullptr) {
        g.buffer += ",\"args\":";
        g.buffer += args;
    }
    g.buffer += '}';
}

void Metadata(const char* what, const char* name) {
    BeginEvent();
    g.buffer += "{\"name\":\"";
    g.buffer += what;
    g.buffer += "\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"name\":";
    Quoted(name);
    g.buffer += "}}";
}

}  // namespace

bool ProfilerTrace_Open(const char* path) {
    if (g.open) ProfilerTrace_Close();
    if (path == nullptr || *path == 0 || !HostOs_BeginReplace(path, &g.file)) return false;
    g.open = true;
    g.failed = false;
    g.first = true;
    g.buffer = "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[";
    g.base = static_cast<uint64_t>(Timing_Time());
    Metadata("process_name", "quillmere");
    Metadata("thread_name", "frames");
    return true;
}

bool ProfilerTrace_IsOpen() { return g.open; }

void ProfilerTrace_Frame(const SProfileMark* marks, int32_t count, int32_t frame, float fps) {
    if (!g.open || marks == nullptr || count <= 0) return;
    // Times before the trace began (a frame under way as it opened) start it.
    // The frame lasts until its last mark ended: a frame whose "Total" was
    // left open (a pop too few) still holds its marks.
    const uint64_t start = std::max(marks[0].start, g.base);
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
    if (g.buffer.size() >= kFlushBytes) Flush();
}

bool ProfilerTrace_Close() {
    if (!g.open) return true;
    g.buffer += "\n]}\n";
    Flush();
    g.open = false;
    g.buffer = std::string();
    if (g.failed) {
        HostOs_AbandonReplace(&g.file);
        return false;
    }
    return HostOs_CommitReplace(&g.file);
}
