// Timing marks, frame statistics and the overlay's input and layout.
#include "shell/Profiler.h"

#include "shell/ProfilerTrace.h"

#include "base/Console.h"
#include "base/Convert.h"
#include "base/Timing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>

ProfilerHooks Profiler_Hooks = {};

// Corners clockwise, then top-left and top-right again.
const uint32_t kProfilerOpenSequence[7] = {0x010000, 0x010009, 0x010909, 0x010900, 0x010000, 0x010009, 0x010909};
// Across the diagonals twice.
const uint32_t kProfilerControlSequence[8] = {0x010000, 0x010909, 0x010000, 0x010909,
                                              0x010900, 0x010009, 0x010900, 0x010009};

namespace {

struct State {
    SProfileMark marks[kProfileMarks];
    int32_t used = 0;
    SProfileMark* stack[kProfileMarks];
    int32_t depth = 0;
    bool begun = false;
    uint64_t frameStart = 0;
    float fps = 0.0f;
    int32_t frames = 0;
    int32_t minFps = 2147483647, maxFps = -2147483647 - 1, avgFps = 30;
    int32_t overlay = 0;
    int32_t tapCount = 0;
    const ProfilerDrawer* drawer = nullptr;
};

State g;

uint64_t Now() { return static_cast<uint64_t>(Timing_Time()); }

void Size(int32_t* w, int32_t* h) {
    *w = *h = 0;
    if (Profiler_Hooks.screenSize) Profiler_Hooks.screenSize(w, h);
}

// Script colours are 0xAABBGGRR; the device wants 0xAARRGGBB.
uint32_t DeviceColour(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu); }

bool StepMatches(uint32_t step, int32_t column, int32_t row) {
    const int32_t c = int32_t(step & 0xFF), r = int32_t((step >> 8) & 0xFF), tolerance = int32_t((step >> 16) & 0xFF);
    return std::abs(column - c) <= tolerance && std::abs(row - r) <= tolerance;
}

// One release towards a sequence; true when it completes it.
bool Follow(const uint32_t* sequence, int32_t length, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return false;
    const int32_t column = int32_t(int64_t{x} * 10 / w), row = int32_t(int64_t{y} * 10 / h);
    if (x < 0 || y < 0 || column > 9 || row > 9) return false;  // off the screen: the count stays
    if (g.tapCount >= length || !StepMatches(sequence[g.tapCount], column, row)) {
        g.tapCount = 0;
        return false;
    }
    if (++g.tapCount < length) return false;
    g.tapCount = 0;
    return true;
}

void OverlayInput(int32_t w, int32_t h) {
    if (!Profiler_Hooks.leftReleased || !Profiler_Hooks.leftReleased()) return;
    int32_t x = 0, y = 0;
    if (Profiler_Hooks.overlayMouse) Profiler_Hooks.overlayMouse(&x, &y);
    if (g.overlay & OVERLAY_PANEL) {
        if (x > w - 80 && x < w - 16 && y >= 81 && y <= 95) g.overlay &= ~(OVERLAY_PANEL | OVERLAY_PANEL_CONTROLS);
        if (g.overlay & OVERLAY_PANEL_CONTROLS) {
            if (x >= 11 && x <= 73 && y >= 11 && y <= 25) g.overlay ^= OVERLAY_FPS;
            return;
        }
        if (Follow(kProfilerControlSequence, 8, x, y, w, h)) g.overlay |= OVERLAY_PANEL_CONTROLS;
        return;
    }
    if (Follow(kProfilerOpenSequence, 7, x, y, w, h)) g.overlay |= OVERLAY_PANEL;
}

void Text(float x, float y, uint32_t colour, const char* text) {
    if (g.drawer && g.drawer->text) g.drawer->text(x, y, colour, text);
}

void Outlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) {
    Text(x - 1, y, outline, text);
    Text(x + 1, y, outline, text);
    Text(x, y - 1, outline, text);
    Text(x, y + 2, outline, text);
    Text(x, y, colour, text);
}

void Centred(float y, int32_t width, uint32_t colour, const char* text) {
    const int32_t tw = g.drawer && g.drawer->textWidth ? g.drawer->textWidth(text) : 0;
    Text(float((width + 1 - tw) / 2), y, colour, text);
}

void Bars(int32_t w) {
    if (Profiler_Hooks.debuggerPaused && Profiler_Hooks.debuggerPaused()) return;
    if (!g.drawer || !g.drawer->rect) return;
    for (int32_t i = 0; i < g.used; ++i) {
        const SProfileMark& m = g.marks[i];
        const float x1 = float(int64_t(m.start - g.frameStart)) / kProfileBarScale * float(w);
        const float x2 = float(int64_t(m.end - g.frameStart)) / kProfileBarScale * float(w);
        g.drawer->rect(x1, 10.0f, x2, 20.0f, DeviceColour(m.colour));
    }
}

void Panel(int32_t w) {
    if (g.drawer && g.drawer->rect) g.drawer->rect(0.0f, 0.0f, float(w), 100.0f, 0xC0000000u);
    const bool marked = Profiler_Hooks.markedObjects && Profiler_Hooks.markedObjects();
    char line[256];
    std::snprintf(line, sizeof line, "Quillmere Runner v%d.%d(%d)[%s]%c", 1, 2, 0, "r0", marked ? '*' : ' ');
    Centred(40.0f, w, 0xFFFFFFFFu, line);
    if (Profiler_Hooks.gameLine && Profiler_Hooks.gameLine(line, sizeof line)) Centred(54.0f, w, 0xFFFFFFFFu, line);
    Text(float(w - 80), 80.0f, 0xFFFFFFFFu, "CLOSE");
    if (g.overlay & OVERLAY_PANEL_CONTROLS) Text(10.0f, 10.0f, 0xFFFFFFFFu, g.overlay & OVERLAY_FPS ? "FPS : ON" : "FPS : OFF");
}

}  // namespace

void Profiler_SetDrawer(const ProfilerDrawer* drawer) { g.drawer = drawer; }
const ProfilerDrawer* Profiler_Drawer() { return g.drawer; }

void Profiler_Init() {
    g.depth = 0;
    g.used = 0;
    g.begun = false;
    g.frames = 0;
    g.minFps = 2147483647;
    g.maxFps = -2147483647 - 1;
    g.avgFps = 30;
    g.fps = 0.0f;
    g.tapCount = 0;
}

void Profiler_BeginFrame() {
    g.depth = 0;
    g.used = 0;
    g.begun = true;
    g.frameStart = Now();
    Profiler_Push(0xff000080u, "Total");
}

void Profiler_Push(uint32_t colour, const char* name) {
    if (!g.begun) Profiler_BeginFrame();
    if (g.used >= kProfileMarks) return;
    SProfileMark& m = g.marks[g.used++];
    m.start = m.end = Now();
    m.colour = colour;
    m.name = name;
    g.stack[g.depth++] = &m;
}

void Profiler_Pop() {
    if (g.depth == 0) return;
    g.stack[--g.depth]->end = Now();
}

void Profiler_EndFrame(int64_t presentMicros) {
    if (!g.begun) Profiler_BeginFrame();
    if (g.depth > 0) Profiler_Pop();
    const SProfileMark& total = g.marks[0];
    const int64_t frameTime = int64_t(total.end - total.start) + presentMicros;
    // A frame faster than the clock counts as one microsecond long.
    g.fps = 1000000.0f / float(std::max<int64_t>(frameTime, 1));
    const int32_t r = Convert_RealToInt32(std::trunc(double(g.fps)));
    g.depth = 0;
    if (g.frames > 100) {
        g.minFps = std::min(g.minFps, r);
        g.maxFps = std::max(g.maxFps, r);
        g.avgFps = int32_t((int64_t(g.avgFps) + r) / 2);
    }
    if (ProfilerTrace_IsOpen()) ProfilerTrace_Frame(g.marks, g.used, g.frames, g.fps);
    g.frames++;
    int32_t w = 0, h = 0;
    Size(&w, &h);
    OverlayInput(w, h);
    if (g.overlay & (OVERLAY_FPS | OVERLAY_PANEL)) {
        if (g.drawer && g.drawer->begin) g.drawer->begin();
        if (g.overlay & OVERLAY_FPS) {
            Bars(w);
            char line[96];
            const int32_t switches = Profiler_Hooks.textureSwitches ? Profiler_Hooks.textureSwitches() : 0;
            const int32_t batches = Profiler_Hooks.vertexBatches ? Profiler_Hooks.vertexBatches() : 0;
            std::snprintf(line, sizeof line, "%dfps\t\t(%d)(%d)", r, switches, batches);
            Outlined(0.0f, 0.0f, 0xff000000u, 0xffffffffu, line);
        }
        if (g.overlay & OVERLAY_PANEL) Panel(w);
        if (g.drawer && g.drawer->end) g.drawer->end();
    }
    g.begun = false;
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

void Profiler_SetOverlayFlags(int32_t flags) { g.overlay = flags; }
int32_t Profiler_OverlayFlags() { return g.overlay; }
float Profiler_FrameRate() { return g.fps; }
int32_t Profiler_MarkCount() { return g.used; }
const SProfileMark* Profiler_Marks() { return g.marks; }
uint64_t Profiler_FrameStart() { return g.frameStart; }
ProfilerStats Profiler_Stats() { return {g.frames, g.minFps, g.maxFps, g.avgFps}; }
