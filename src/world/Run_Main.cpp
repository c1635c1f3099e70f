// The run loop: pacing, frame counting, the frame itself and the pending
// room code. Pacing plans each wait from the time the pass began, so the
// overrun of one wait is taken off the next and the average period stays at
// one over the room speed.
#include "world/Run_Main.h"

#include "base/Console.h"
#include "base/Timing.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Room.h"

int64_t Run_FrameTarget = 0;
int64_t Run_SecondStart = 0;
int32_t Run_FramesThisSecond = 0;
int32_t Run_Fps = 0;
RunMainHooks Run_MainHooks = {};

namespace {

constexpr int64_t kSecond = 1000000;

inline void Call(void (*hook)()) {
    if (hook) hook();
}

void Wait(int64_t microseconds) { Run_MainHooks.wait(microseconds); }

void CountFrame() {
    if (Run_FrameTarget < Run_SecondStart) Run_SecondStart = Run_FrameTarget;
    if (Run_FrameTarget / kSecond > Run_SecondStart / kSecond) {
        Run_Fps = Run_FramesThisSecond;
        Run_FramesThisSecond = 0;
        Run_SecondStart = Run_FrameTarget;
    }
    ++Run_FramesThisSecond;
}

// Acts on the pending room code after a frame; false when the game ends.
bool ActOnNewRoom() {
    const int32_t code = Run_NewRoom;
    if (code == RUN_ROOM_NONE) return true;
    if (code != RUN_ROOM_END_GAME && code != RUN_ROOM_FATAL) {
        const bool restart = code == RUN_ROOM_RESTART;
        if (Run_ChangeRoom()) {
            // The game start restarted the timer: measure the next frame on
            // the new one.
            if (restart) Run_FrameStart = Timing_Time();
            return true;
        }
        if (Run_NewRoom != RUN_ROOM_END_GAME && Run_NewRoom != RUN_ROOM_FATAL) return true;
    }
    Run_Running = false;
    return false;
}

void FinishFrame(bool present) {
    if (Run_MainHooks.finishFrame) Run_MainHooks.finishFrame(present);
}

}  // namespace

int64_t Run_FrameWait(int32_t speed, int64_t lag) {
    if (speed < 1) speed = 1;
    double wait = 1000000.0 / speed - static_cast<double>(lag);
    if (wait < 0) wait = 0;
    const auto whole = static_cast<int64_t>(wait);
    return whole > kSecond ? kSecond : whole;
}

bool Run_Start() {
    bool started = true;
    if (!Run_Running) {
        Run_Running = true;
        started = StartGame();
    }
    Run_Running = true;
    Run_Paused = false;
    Timing_Init();
    Run_FrameTarget = Timing_Time();
    Run_SecondStart = Run_FrameTarget;
    Run_Fps = 0;
    Run_FramesThisSecond = 0;
    Call(Run_MainHooks.pumpMessages);
    DebugConsole->Output("**********************************.\n");
    DebugConsole->Output("Entering main loop.\n");
    DebugConsole->Output("**********************************.\n");
    // The timer restarted: the next frame measures from here, never from a
    // start taken on the old timer.
    Run_FrameStart = Timing_Time();
    return started;
}

void Run_Tick() {
    const int64_t now = Timing_Time();
    if (now < Run_FrameTarget) Run_FrameTarget = now;
    CGameRoom* room = Run_CurrentRoom;
    if (room && room->speed <= 0) room->speed = 1;
    const int64_t wait = Run_FrameWait(room ? room->speed : 1, now - Run_FrameTarget);
    Wait(wait);
    Run_FrameTarget = now + wait;
    CountFrame();
    Call(Run_MainHooks.soundTick);
    if (!Run_Paused) {
        if (GR_DisplayResetPending) {
            Call(Run_MainHooks.resetDisplay);
            GR_DisplayResetPending = false;
        }
        Call(Run_MainHooks.beginFrame);
        Run_DoFrame();
        Call(Run_MainHooks.drawVirtualKeys);
        FinishFrame(Run_NewRoom < 0 && Run_AutoDraw);
        if (!ActOnNewRoom()) return;
    }
    Call(Run_MainHooks.debugPoll);
}

void Run_Pause() {
    if (Run_Running && !Run_Paused) Run_Paused = true;
}

void Run_Step() {
    if (!Run_Running || !Run_Paused) return;
    Call(Run_MainHooks.pumpMessages);
    Run_DoFrame();
    if (Run_NewRoom == RUN_ROOM_NONE && Run_AutoDraw) {
        FinishFrame(true);
        Call(Run_MainHooks.beginFrame);
    }
    if (!ActOnNewRoom()) return;
    Call(Run_MainHooks.pumpMessages);
}

void Run_Stop() {
    Run_Running = false;
    Run_Paused = false;
    if (Run_MainHooks.debugFormMode && Run_MainHooks.debugFormMode()) return;
    EndGame();
    Call(Run_MainHooks.hideDebugForm);
    Run_PostQuit();
}
