// The run loop: pacing, frame counting, the frame itself and the pending
// room code. Pacing plans each wait from the time the pass began, so the
// overrun of one wait is taken off the next and the average period stays at
// one over the room speed.
#include "world/Run_Main.h"
#include "shell/Shell_State.h"

#include "base/Console.h"
#include "base/MessagePump.h"
#include "base/Timing.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Graphics_Device.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Room.h"

namespace {

// This module's part of the world's record.
RunMainState& State() { return World_State.main; }

}  // namespace

namespace {

constexpr int64_t kSecond = 1000000;

const RunMainHooks& Hooks() { return World_State.hooks.main; }

const WorldStages& Stages() { return World_State.hooks.stages; }

// The virtual keys react in the GUI space the game set.
void DrawVirtualKeys() {
    int32_t width = -1, height = -1;
    World_State.hooks.draw.guiSize(&width, &height);
    Stages().drawVirtualKeys(width, height);
}

void CountFrame() {
    if (State().frameTarget < State().secondStart) State().secondStart = State().frameTarget;
    if (State().frameTarget / kSecond > State().secondStart / kSecond) {
        State().fps = State().framesThisSecond;
        State().framesThisSecond = 0;
        State().secondStart = State().frameTarget;
    }
    ++State().framesThisSecond;
}

// Acts on the pending room code after a frame; false when the game ends.
bool ActOnNewRoom() {
    const int32_t code = World_State.run.newRoom;
    if (code == RUN_ROOM_NONE) return true;
    if (code != RUN_ROOM_END_GAME && code != RUN_ROOM_FATAL) {
        const bool restart = code == RUN_ROOM_RESTART;
        if (Run_ChangeRoom()) {
            // The game start restarted the timer: measure the next frame on
            // the new one.
            if (restart) World_State.frame.frameStart = Timing_Time();
            return true;
        }
        if (World_State.run.newRoom != RUN_ROOM_END_GAME && World_State.run.newRoom != RUN_ROOM_FATAL) return true;
    }
    World_State.run.running = false;
    return false;
}

}  // namespace

void Run_BeginFrame() { Stages().beginFrame(); }

void Run_FinishFrame(bool present) { Stages().finishFrame(present); }

int64_t Run_FrameWait(int32_t speed, int64_t lag) {
    if (speed < 1) speed = 1;
    double wait = 1000000.0 / speed - static_cast<double>(lag);
    if (wait < 0) wait = 0;
    const auto whole = static_cast<int64_t>(wait);
    return whole > kSecond ? kSecond : whole;
}

bool Run_Start() {
    bool started = true;
    if (!World_State.run.running) {
        World_State.run.running = true;
        started = StartGame();
    }
    World_State.run.running = true;
    World_State.run.paused = false;
    Timing_Init();
    State().frameTarget = Timing_Time();
    State().secondStart = State().frameTarget;
    State().fps = 0;
    State().framesThisSecond = 0;
    Stages().pumpMessages();
    DebugConsole->Output("**********************************.\n");
    DebugConsole->Output("Entering main loop.\n");
    DebugConsole->Output("**********************************.\n");
    // The timer restarted: the next frame measures from here, never from a
    // start taken on the old timer.
    World_State.frame.frameStart = Timing_Time();
    return started;
}

void Run_Tick() {
    const int64_t now = Timing_Time();
    if (now < State().frameTarget) State().frameTarget = now;
    CGameRoom* room = World_State.room.current;
    if (room && room->speed <= 0) room->speed = 1;
    const int64_t wait = Run_FrameWait(room ? room->speed : 1, now - State().frameTarget);
    Stages().wait(wait);
    State().frameTarget = now + wait;
    CountFrame();
    Hooks().soundTick();
    if (!World_State.run.paused) {
        if (Shell_State.window.displayResetPending) {
            Stages().resetDisplay();
            Shell_State.window.displayResetPending = false;
        }
        Run_BeginFrame();
        Run_DoFrame();
        DrawVirtualKeys();
        Run_FinishFrame(World_State.run.newRoom < 0 && World_State.frame.autoDraw);
        if (!ActOnNewRoom()) return;
    }
    Hooks().debugPoll();
}

void Run_Pause() {
    if (World_State.run.running && !World_State.run.paused) World_State.run.paused = true;
}

void Run_Step() {
    if (!World_State.run.running || !World_State.run.paused) return;
    Stages().pumpMessages();
    Run_DoFrame();
    if (World_State.run.newRoom == RUN_ROOM_NONE && World_State.frame.autoDraw) {
        Run_FinishFrame(true);
        Run_BeginFrame();
    }
    if (!ActOnNewRoom()) return;
    Stages().pumpMessages();
}

void Run_Stop() {
    World_State.run.running = false;
    World_State.run.paused = false;
    if (World_State.run.debugForm) return;
    EndGame();
    Hooks().hideDebugForm();
    Run_PostQuit();
}
