// The frame profiler: named, coloured timing marks nested in one "Total"
// mark per frame; the frame rate and its minimum, maximum and average over
// the run; and the overlay drawn over the finished frame (bars per mark, the
// frame-rate line, and an information panel opened by tapping a sequence of
// screen places). The drawing itself is the graphics layer's, reached
// through the hooks the app hands in with the shell's start.
#pragma once

#include "base/Hook.h"

#include <array>
#include <cstdint>

struct SProfileMark {
    uint64_t start;
    uint64_t end;
    uint32_t colour;  // 0xAABBGGRR
    const char* name;
    bool operator==(const SProfileMark&) const = default;
};

constexpr int32_t kProfileMarks = 1024;
constexpr float kProfileBarScale = 66666.664f;  // microseconds across the screen width

enum : int32_t {
    OVERLAY_PANEL = 1,
    OVERLAY_FPS = 2,
    OVERLAY_PANEL_CONTROLS = 8,
};

// What the profiler and its overlay need of the layers above.
struct ProfilerHooks {
    // The room drawing size.
    Hook<void(int32_t* width, int32_t* height)> screenSize;
    // The mouse in the overlay's space (scaled to the room, or to view 0's
    // port when views are on).
    Hook<void(int32_t* x, int32_t* y)> overlayMouse;
    Hook<bool()> leftReleased;
    Hook<bool()> debuggerPaused;
    // The panel's game line ("Game : name vX.Y"); false without a game header.
    Hook<bool(char* out, int32_t size)> gameLine;
    // An object of the game file carries the mark bit.
    Hook<bool()> markedObjects;
    // This frame's texture switches and vertex batches.
    Hook<int32_t()> textureSwitches;
    Hook<int32_t()> vertexBatches;
    // The overlay's drawing: its 2D set-up and end, a rectangle in
    // drawing-area pixels and text in the overlay font (colours 0xAARRGGBB).
    Hook<void()> drawBegin;
    Hook<void()> drawEnd;
    Hook<void(float x1, float y1, float x2, float y2, uint32_t colour)> drawRect;
    Hook<void(float x, float y, uint32_t colour, const char* text)> drawText;
    Hook<int32_t(const char* text)> textWidth;
    bool operator==(const ProfilerHooks&) const = default;
};

// The marks and figures, in the shell's record (Shell_State.profiler).
struct ProfilerState {
    std::array<SProfileMark, kProfileMarks> marks{};
    int32_t used = 0;
    std::array<SProfileMark*, kProfileMarks> stack{};
    int32_t depth = 0;
    bool begun = false;
    uint64_t frameStart = 0;
    float fps = 0.0f;
    int32_t frames = 0;
    int32_t minFps = 2147483647, maxFps = -2147483647 - 1, avgFps = 30;
    int32_t overlay = 0;
    int32_t tapCount = 0;
    bool operator==(const ProfilerState&) const = default;
};

// The marks' clock, in microseconds: the timer's reading plus its start, so
// that the game's start and restart, which restart the timer, do not move
// it back (a trace would otherwise lose every time after them).
uint64_t Profiler_Clock();

void Profiler_Init();
void Profiler_BeginFrame();
void Profiler_Push(uint32_t colour, const char* name);
void Profiler_Pop();
// One mark for the lifetime of a scope, so that every way out of it (an
// early return, a room change that ends the frame) closes the mark.
class ProfilerMark {
public:
    ProfilerMark(uint32_t colour, const char* name) { Profiler_Push(colour, name); }
    ~ProfilerMark() { Profiler_Pop(); }
    ProfilerMark(const ProfilerMark&) = delete;
    ProfilerMark& operator=(const ProfilerMark&) = delete;
};
// The frame's end: its rate from the "Total" mark plus the last present,
// the statistics, the overlay's input and drawing.
void Profiler_EndFrame(int64_t presentMicros);
void Profiler_PrintFPSStats();

// The overlay flags (start-up setting; "-debug" gives OVERLAY_FPS).
void Profiler_SetOverlayFlags(int32_t flags);
int32_t Profiler_OverlayFlags();

// The last frame's rate (its marks: Shell_State.profiler).
float Profiler_FrameRate();
uint64_t Profiler_FrameStart();
struct ProfilerStats {
    int32_t frames, minFps, maxFps, avgFps;
};
ProfilerStats Profiler_Stats();
// The frame-rate summary of program end on the debug console; only figures
// that were measured are printed.
void Profiler_PrintFrameFigures(const ProfilerStats& stats);

// The tap sequences (cell column bits 0..7, row bits 8..15, tolerance bits
// 16..23 on a 10 x 10 grid over the screen).
extern const uint32_t kProfilerOpenSequence[7];
extern const uint32_t kProfilerControlSequence[8];
