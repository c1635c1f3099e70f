// qmdebug's commands over one debug link: breakpoints named by FILE:LINE
// through the game's debug file, the run controls, and what a stopped game
// shows (its place, locals, instances, watches). Every command writes its
// answer to the output; failures go to the error stream; both through the
// terminal filter (TerminalText.h).
#pragma once

#include "DebugClient.h"
#include "TerminalText.h"
#include "game/DebugMap.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

struct DebuggerOptions {
    std::string host = "127.0.0.1";
    int32_t port = 6502;
    // How long a reply, and a wait for the game to stop, may take, and how
    // big a reply may be.
    int32_t replyTimeoutMs = 10000;
    int32_t stopTimeoutMs = 30000;
    uint32_t maxReplyBytes = 64u << 20;
    DebugPeerUidLookup peerUid = nullptr;  // null: the host's
    std::string debugFile;  // the game's .nbdebug
};

// A piece of the game's code as the debugger sees it.
struct DebuggerCode {
    int32_t index = -1;
    std::string name;
    const std::vector<uint8_t>* bytecode = nullptr;
    uint32_t address = 0xFFFFFFFFu;  // of its first word; none when unknown
};

class Debugger {
public:
    Debugger(const DebuggerOptions& options, std::ostream& out, std::ostream& err);

    // Reads the debug file, connects, takes the game data and makes sure the
    // game runs the code the debug file describes.
    bool Attach();
    // One command line; false once the session should end (quit, or the
    // game went away).
    bool Execute(const std::string& line);
    // True while every command so far succeeded.
    bool AllSucceeded() const { return m_allSucceeded; }
    // A wait for the game to stop gives up when this returns true (the
    // terminal's interrupt).
    void SetInterruptFlag(const volatile bool* flag) { m_interrupt = flag; }

    // The address of the first instruction of the statement at LOCATION:
    // FILE:LINE of the game's folder (lines from 1) or CODE:LINE of a code
    // name (lines from 0, as error reports count them). Exposed for tests.
    bool Resolve(const std::string& location, uint32_t* address, std::string* where);

private:
    struct Breakpoint {
        int32_t number;
        std::string location;
        uint32_t address;
    };

    bool Fail(const std::string& message);
    bool Lost();

    bool CmdBreak(const std::string& arg);
    bool CmdDelete(const std::string& arg);
    bool CmdBreakpoints();
    bool CmdContinue();
    bool CmdPause();
    enum class StepKind { Instruction, Line, LineOver };
    bool CmdStep(StepKind kind);
    bool CmdWhere();
    bool CmdLocals();
    bool CmdSelf();
    bool CmdGlobals();
    bool CmdInstances();
    bool CmdInstance(const std::string& arg);
    bool CmdWatch(const std::string& arg);
    bool CmdUnwatch(const std::string& arg);
    bool CmdPrint(const std::string& arg);
    bool CmdList();
    bool CmdStatus();
    void Help();

    // Waits until the game is paused; reports where it stopped.
    bool WaitForStop();
    // Polls until the game is paused: stopped false when it was not (the
    // wait was interrupted or timed out, said on the way); false when the
    // link was lost.
    bool WaitUntilPaused(bool* stopped);
    void ReportStop(const DebugStack& stack);
    void ShowWatches();
    static const char* OwnInstanceNote();
    void ShowVariables(const std::vector<DebugVariable>& vars);

    const DebuggerCode* CodeAt(uint32_t address, uint32_t* offset) const;
    const DebuggerCode* CodeNamed(const std::string& name) const;
    bool IsInstructionStart(const DebuggerCode& code, uint32_t offset) const;
    // The code line (from 0) of an offset, -1 without one; the source line's text.
    int32_t CodeLine(const DebuggerCode& code, uint32_t offset, std::string* text) const;
    std::string Place(const DebuggerCode& code, uint32_t offset) const;
    std::string VariableName(uint32_t id) const;
    void AssignAddresses();
    // Why the game's code is not the debug file's, or "" when it is.
    std::string Mismatch() const;

    DebuggerOptions m_options;
    TerminalBuffer m_outBuffer, m_errBuffer;
    std::ostream m_out, m_err;
    const volatile bool* m_interrupt = nullptr;
    bool m_allSucceeded = true;

    std::vector<uint8_t> m_debugBytes;
    DebugMap m_map;
    DebugClient m_client;
    DebugGameData m_data;
    std::vector<DebuggerCode> m_codes;
    std::map<uint32_t, std::string> m_variableNames;

    std::vector<Breakpoint> m_breakpoints;
    int32_t m_nextBreakpoint = 1;
    std::vector<std::string> m_watches;
    DebugStack m_stack;  // as of the last stop
};

// A value as the debug form shows it: a string's text, a whole number
// without decimals, otherwise the fewest of 2, 4, 6, 8 or 10 decimals.
std::string Debugger_FormatValue(const DebugValue& value);
