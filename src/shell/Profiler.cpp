// Timing marks, frame statistics and the overlay's input and layout.
#include "shell/Profiler.h"

#include "shell/ProfilerTrace.h"
#include "shell/Shell_State.h"

#include "base/Console.h"
#include "base/Convert.h"
#include "base/Timing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>

// Corners clockwise, then top-left and top-right again.
const uint32_t kProfilerOpenSequence[7] = {0x010000, 0x010009, 0x010909, 0x010900, 0x010000, 0x010009, 0x010909};
// Across the diagonals twice.
const uint32_t kProfilerControlSequence[8] = {0x010000, 0x010909, 0x010000, 0x010909,
                                              0x010900, 0x010009, 0x010900, 0x010009};

namespace {

// Every function here works on this one record inside Shell_State, so nothing is kept in statics
// and a fresh ShellState also clears marks, figures and overlay flags.
ProfilerState& State() { return Shell_State.profiler; }
const ProfilerHooks& Hooks() { return Shell_State.hooks.profiler; }

uint64_t Now() { return Profiler_Clock(); }

// Both results start at 0, so a hook that leaves them alone yields a 0 by 0 screen, which Follow
// turns away before it divides.
void Size(int32_t* w, int32_t* h) {
    *w = *h = 0;
    Hooks().screenSize(w, h);
}

// Script colours are 0xAABBGGRR; the device wants 0xAARRGGBB.
uint32_t DeviceColour(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu); }

// The tolerance widens the cell on both axes: 0x010909 is column 9, row 9, give or take 1, so on
// the ten-cell grid columns and rows 8 and 9 match.
bool StepMatches(uint32_t step, int32_t column, int32_t row) {
    const int32_t c = int32_t(step & 0xFF), r = int32_t((step >> 8) & 0xFF), tolerance = int32_t((step >> 16) & 0xFF);
    return std::abs(column - c) <= tolerance && std::abs(row - r) <= tolerance;
}

// One release towards a sequence; true when it completes it.
bool Follow(const uint32_t* sequence, int32_t length, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return false;
    // The product is taken in 64 bits so that a large coordinate cannot overflow. With w = 640, x
    // = 600 gives 6000 / 640 = column 9.
    const int32_t column = int32_t(int64_t{x} * 10 / w), row = int32_t(int64_t{y} * 10 / h);
    // The sign is tested on x and y themselves because division truncates towards zero: x = -5 on
    // a width of 640 would otherwise land in column 0.
    if (x < 0 || y < 0 || column > 9 || row > 9) return false;  // off the screen: the count stays
    // Both sequences share tapCount, and it can stand at 7 during the control sequence, one past
    // the open sequence's last index; the length test comes first to keep the lookup in range. A
    // wrong tap clears the count and is not itself tried as a first step.
    if (State().tapCount >= length || !StepMatches(sequence[State().tapCount], column, row)) {
        State().tapCount = 0;
        return false;
    }
    if (++State().tapCount < length) return false;
    State().tapCount = 0;
    return true;
}

// The open panel decides which sequence a release feeds: the control sequence while it shows, the
// opening one otherwise.
void OverlayInput(int32_t w, int32_t h) {
    if (!Hooks().leftReleased()) return;
    int32_t x = 0, y = 0;
    Hooks().overlayMouse(&x, &y);
    if (State().overlay & OVERLAY_PANEL) {
        // This is the area of the "CLOSE" label that Panel draws at (w - 80, 80); for w = 640 it
        // takes x from 561 to 623. The controls flag goes with the panel, so a reopened panel
        // starts without them.
        if (x > w - 80 && x < w - 16 && y >= 81 && y <= 95) State().overlay &= ~(OVERLAY_PANEL | OVERLAY_PANEL_CONTROLS);
        if (State().overlay & OVERLAY_PANEL_CONTROLS) {
            // The area lies over the "FPS" label at (10, 10). Once the controls show, releases
            // stop here and no longer count towards a sequence.
            if (x >= 11 && x <= 73 && y >= 11 && y <= 25) State().overlay ^= OVERLAY_FPS;
            return;
        }
        if (Follow(kProfilerControlSequence, 8, x, y, w, h)) State().overlay |= OVERLAY_PANEL_CONTROLS;
        return;
    }
    if (Follow(kProfilerOpenSequence, 7, x, y, w, h)) State().overlay |= OVERLAY_PANEL;
}

void Text(float x, float y, uint32_t colour, const char* text) {
    Hooks().drawText(x, y, colour, text);
}

// The four shifted copies must come first, since the last text is drawn over them.
void Outlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) {
    Text(x - 1, y, outline, text);
    Text(x + 1, y, outline, text);
    Text(x, y - 1, outline, text);
    Text(x, y + 2, outline, text);
    Text(x, y, colour, text);
}

void Centred(float y, int32_t width, uint32_t colour, const char* text) {
    const int32_t tw = Hooks().textWidth(text);
    Text(float((width + 1 - tw) / 2), y, colour, text);
}

// Marks are drawn in the order they were pushed, so "Total" lies underneath and nested marks cover
// their parents.
void Bars(int32_t w) {
    if (Hooks().debuggerPaused()) return;
    for (int32_t i = 0; i < State().used; ++i) {
        const SProfileMark& m = State().marks[i];
        // Time since the frame's start is scaled so that about 66667 microseconds fill the width:
        // a mark ending at 16667 on a 640 wide screen ends near x = 160. Longer frames run past
        // the right edge.
        const float x1 = float(int64_t(m.start - State().frameStart)) / kProfileBarScale * float(w);
        const float x2 = float(int64_t(m.end - State().frameStart)) / kProfileBarScale * float(w);
        Hooks().drawRect(x1, 10.0f, x2, 20.0f, DeviceColour(m.colour));
    }
}

void Panel(int32_t w) {
    Hooks().drawRect(0.0f, 0.0f, float(w), 100.0f, 0xC0000000u);
    const bool marked = Hooks().markedObjects();
    char line[256];
    std::snprintf(line, sizeof line, "Quillmere Runner v%d.%d(%d)[%s]%c", 1, 2, 0, "r0", marked ? '*' : ' ');
    Centred(40.0f, w, 0xFFFFFFFFu, line);
    // The buffer is reused, which is fine as the version line has already been drawn; without a
    // game line that row stays empty.
    if (Hooks().gameLine(line, sizeof line)) Centred(54.0f, w, 0xFFFFFFFFu, line);
    Text(float(w - 80), 80.0f, 0xFFFFFFFFu, "CLOSE");
    if (State().overlay & OVERLAY_PANEL_CONTROLS) Text(10.0f, 10.0f, 0xFFFFFFFFu, State().overlay & OVERLAY_FPS ? "FPS : ON" : "FPS : OFF");
}

}  // namespace

uint64_t Profiler_Clock() { return static_cast<uint64_t>(Timing_StartCount() + Timing_Time()); }

void Profiler_Init() {
    State().depth = 0;
    State().used = 0;
    State().begun = false;
    State().frames = 0;
    // The extremes are swapped on purpose: the first measured rate replaces both, and a minimum
    // above the maximum tells Profiler_PrintFrameFigures that nothing was measured.
    State().minFps = 2147483647;
    State().maxFps = -2147483647 - 1;
    State().avgFps = 30;
    State().fps = 0.0f;
    State().tapCount = 0;
}

void Profiler_BeginFrame() {
    State().depth = 0;
    State().used = 0;
    // This must be set before the push below, because Profiler_Push begins a frame when none is
    // under way and the two would call each other without end.
    State().begun = true;
    State().frameStart = Now();
    // "Total" is always marks[0], which Profiler_EndFrame and the trace rely on. Its colour
    // 0xff000080 reaches the device as 0xff800000, a dark red.
    Profiler_Push(0xff000080u, "Total");
}

void Profiler_Push(uint32_t colour, const char* name) {
    if (!State().begun) Profiler_BeginFrame();
    // A frame holds 1024 marks and further ones are dropped. The stack needs no check of its own,
    // since depth never exceeds used.
    if (State().used >= kProfileMarks) return;
    SProfileMark& m = State().marks[State().used++];
    // A mark starts with no length, so one that is never popped still has a valid end.
    m.start = m.end = Now();
    m.colour = colour;
    // Only the pointer is kept, and the trace reads it at the frame's end, so the text must live
    // at least that long.
    m.name = name;
    State().stack[State().depth++] = &m;
}

void Profiler_Pop() {
    // An empty stack is normal for a ProfilerMark whose scope outlasts Profiler_EndFrame, which
    // sets the depth to 0.
    if (State().depth == 0) return;
    State().stack[--State().depth]->end = Now();
}

// Closes the frame in a fixed order: rate, statistics, trace, then overlay input and drawing. The
// rate is settled first, so the overlay's own cost is not part of it.
void Profiler_EndFrame(int64_t presentMicros) {
    if (!State().begun) Profiler_BeginFrame();
    // With balanced marks the one still open is "Total", and popping it gives the frame its end
    // time.
    if (State().depth > 0) Profiler_Pop();
    const SProfileMark& total = State().marks[0];
    // For example, 15000 microseconds of marks and 1667 of present make 16667, a rate of 59.99
    // that is shown and counted as 59.
    const int64_t frameTime = int64_t(total.end - total.start) + presentMicros;
    // A frame faster than the clock counts as one microsecond long.
    State().fps = 1000000.0f / float(std::max<int64_t>(frameTime, 1));
    const int32_t r = Convert_RealToInt32(std::trunc(double(State().fps)));
    State().depth = 0;
    // The frame number is not yet advanced here, so the first frame to count is number 101,
    // counted from 0.
    if (State().frames > 100) {
        State().minFps = std::min(State().minFps, r);
        State().maxFps = std::max(State().maxFps, r);
        // This is a running average that halves the weight of the past each frame: from 30, two
        // frames at 60 give 45 and then 52.
        State().avgFps = int32_t((int64_t(State().avgFps) + r) / 2);
    }
    // The trace is written before the frame number advances, so its frames count from 0.
    if (ProfilerTrace_IsOpen()) ProfilerTrace_Frame(State().marks.data(), State().used, State().frames, State().fps);
    State().frames++;
    int32_t w = 0, h = 0;
    Size(&w, &h);
    // Input comes before the flags are tested, so a tap that opens or closes something shows in
    // this same frame.
    OverlayInput(w, h);
    if (State().overlay & (OVERLAY_FPS | OVERLAY_PANEL)) {
        Hooks().drawBegin();
        if (State().overlay & OVERLAY_FPS) {
            Bars(w);
            char line[96];
            const int32_t switches = Hooks().textureSwitches();
            const int32_t batches = Hooks().vertexBatches();
            std::snprintf(line, sizeof line, "%dfps\t\t(%d)(%d)", r, switches, batches);
            Outlined(0.0f, 0.0f, 0xff000000u, 0xffffffffu, line);
        }
        if (State().overlay & OVERLAY_PANEL) Panel(w);
        Hooks().drawEnd();
    }
    // From here the next push or Profiler_BeginFrame starts a new frame and overwrites the marks.
    State().begun = false;
}

void Profiler_PrintFrameFigures(const ProfilerStats& stats) {
    static const char kDashes[] = "---------------------------------------------------------------\n";
    DebugConsole->Output("%s", kDashes);
    DebugConsole->Output("minFPS, maxFPS, avgFPS\n");
    // Figures start after the first 100 frames; a shorter run measured
    // none, and its starting values are no figures.
    if (stats.minFps <= stats.maxFps)
        DebugConsole->Output("%d, %d, %d\n", stats.minFps, stats.maxFps, stats.avgFps);
    else
        DebugConsole->Output("none measured: the run had %d frames, figures start after frame 100\n", stats.frames);
    DebugConsole->Output("%s", kDashes);
}

void Profiler_PrintFPSStats() { Profiler_PrintFrameFigures(Profiler_Stats()); }

void Profiler_SetOverlayFlags(int32_t flags) { State().overlay = flags; }
int32_t Profiler_OverlayFlags() { return State().overlay; }
float Profiler_FrameRate() { return State().fps; }
uint64_t Profiler_FrameStart() { return State().frameStart; }
ProfilerStats Profiler_Stats() { return {State().frames, State().minFps, State().maxFps, State().avgFps}; }
