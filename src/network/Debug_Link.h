// The debugger link: a debugger on this machine connects to the debug
// server, passes the handshake and controls the game with 44-byte command
// records (pause, run, step, step over, breakpoints, watch evaluation, the
// game data and the VM state). Served between frames only.
#pragma once

#include "script/SaveIO.h"
#include "script/Value.h"

#include <cstdint>
#include <string>
#include <vector>

class nbSocket;
struct CGameInstance;

constexpr int32_t kDebugPort = 6502;

enum DebugCommand : int32_t {
    DEBUG_STATUS = 1,
    DEBUG_GAME_DATA = 2,
    DEBUG_PAUSE = 3,
    DEBUG_RUN = 4,
    DEBUG_STEP = 5,
    DEBUG_STEP_OVER = 6,
    DEBUG_NOTHING = 7,
    DEBUG_BREAKPOINT = 8,
    DEBUG_EVALUATE = 9,
    DEBUG_STACK = 10,
    // Ours: a step by source line (data at 12: a byte, 0 into calls, else
    // over them). The game stops at the start of the next line it reaches.
    DEBUG_STEP_LINE = 11,
};

// The smallest evaluation record (head, size, count) and the largest taken;
// one outside them is dropped with the rest of its batch.
constexpr uint32_t kDebugEvaluateMinimum = 20;
constexpr int32_t kDebugMaxRecord = 1024 * 1024;

// The debug server on 127.0.0.1 only, for one client; false (with console
// lines) when it cannot listen. port 0 takes any free port (tests).
bool Debug_StartServer(int32_t port = kDebugPort);
void Debug_StopServer();
bool Debug_ServerExists();
// Once per pass of the main loop, paused or not.
void Debug_Poll();
// A debugger client is connected to the server.
bool Debug_ClientAttached();

void Debug_SetPaused(bool paused);
void Debug_Step(bool over);
void Debug_StepLine(bool over);
// At a breakpoint or a single step reached in code while a debugger is
// attached: true when the game stops there; false while a step by line
// goes on (its next single step asked for).
bool Debug_StopsHere();
void Debug_SetBreakpoint(uint32_t address, bool set);
void Debug_ClearBreakpoints();
// A watch: the value, or the string "Unable to evaluate".
void Debug_EvaluateExpression(const char* text, CValue* result);

// The game-data packet, written into out after the head.
void Debug_WriteGameData(SaveWriter& out);
// The instance record of the VM state.
void Debug_WriteInstance(SaveWriter& out, CGameInstance* instance);

// Its physics fields come from the network's hooks (physicsFields).

// One watch of an evaluation request, and the request's parser: every
// length is held within the record's total; false when it is malformed.
struct DebugLinkWatch {
    uint32_t id;
    std::string text;
};
bool Debug_ReadWatches(const uint8_t* record, uint32_t total, std::vector<DebugLinkWatch>* out);

// Carries out the record at bytes (magic and size checked by the caller);
// the bytes it used, 0 when the record is not all there yet.
int32_t Debug_HandleRecord(nbSocket* client, const uint8_t* bytes, int32_t available);
// The debugger client left: breakpoints emptied, the game runs on.
void Debug_LinkGone();
