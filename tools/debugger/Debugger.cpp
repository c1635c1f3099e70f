/*
 * Runs a text debugging session: it ties a game's code to the source lines of its debug file and
 * carries out typed commands through DebugClient. Attach must come first, as it reads the debug
 * file, connects, fetches the game data, checks that both describe the same code and gives each
 * piece of code its address. Execute then takes one line at a time and returns false when the
 * session is over. Commands that inspect or stop the game refresh m_stack, which the watches and
 * later output rely on. Fail reports a mistake and lets the session go on, while Lost reports a
 * broken connection and ends it.
 */
#include "Debugger.h"

#include "script/VM_Disasm.h"
#include "script/VM_Format.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <thread>

namespace {

// Stands for code whose place in the game is not known. CodeAt passes over such code and Resolve
// sets no breakpoint in it.
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
// Where the game numbers the words of its first code; each code after it
// starts past the previous one's words, rounded to a word, and one word more.
constexpr uint32_t kFirstCodeBase = 0x10000u;

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    // A text of nothing but blanks has no first character to keep, and npos must not reach substr
    // as a start.
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool ParseInt(const std::string& text, int64_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // The whole text must be used up, so "12x" is refused. A number too big for 64 bits comes back
    // as the nearest limit, so callers that need a smaller range test it themselves.
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == nullptr || *end != '\0') return false;
    *out = v;
    return true;
}

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

uint32_t WordAt(const std::vector<uint8_t>& code, uint32_t offset) {
    // The lowest byte comes first: 78 56 34 12 gives 0x12345678. The caller makes sure that four
    // bytes remain from offset on.
    return uint32_t(code[offset]) | uint32_t(code[offset + 1]) << 8 | uint32_t(code[offset + 2]) << 16 |
           uint32_t(code[offset + 3]) << 24;
}

// The line-table entry covering a code offset, as the VM finds it.
const VMLineEntry* FindEntry(const VMLineEntry* entries, int32_t count, int32_t offset) {
    const VMLineEntry* found = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        // Relies on entries sorted by codeOffset. With entries at 4, 12 and 20, offset 16 gives
        // the one at 12, and offset 2 gives null, as does an empty table.
        if (entries[i].codeOffset > offset) break;
        found = &entries[i];
    }
    return found;
}

}  // namespace

std::string Debugger_FormatValue(const DebugValue& value) {
    if (value.isString) return TerminalText_Quoted(value.text);
    const double x = value.real;
    // Handled first, since the rounding below has no meaning for these; x != x holds only for a
    // NaN.
    if (!std::isfinite(x)) return x != x ? "nan" : (x < 0 ? "-inf" : "inf");
    const double n = std::nearbyint(x);
    char b[64];
    // Whole numbers print without decimals, so 3.0 gives "3". The bound keeps the cast within long
    // long, whose largest value is about 9.22e18.
    if (std::fabs(x - n) < 1e-12 && std::fabs(n) < 9.2e18) {
        std::snprintf(b, sizeof b, "%lld", static_cast<long long>(n));
        return b;
    }
    static const struct {
        double scale;
        const char* format;
    } kSteps[] = {{100.0, "%.2f"}, {10000.0, "%.4f"}, {1000000.0, "%.6f"}, {100000000.0, "%.8f"}};
    // Takes the fewest decimals, in steps of two, that show the value exactly. 0.5 becomes 50 and
    // prints "0.50"; 0.125 becomes 12.5, then 1250, and prints "0.1250". One third fits no step
    // and falls through to ten decimals.
    for (const auto& step : kSteps) {
        const double scaled = x * step.scale;
        if (std::fabs(scaled - std::nearbyint(scaled)) < 1e-12) {
            std::snprintf(b, sizeof b, step.format, x);
            return b;
        }
    }
    std::snprintf(b, sizeof b, "%10.10f", x);
    return b;
}

Debugger::Debugger(const DebuggerOptions& options, std::ostream& out, std::ostream& err)
    : m_options(options), m_outBuffer(out.rdbuf()), m_errBuffer(err.rdbuf()), m_out(&m_outBuffer), m_err(&m_errBuffer) {}

// Returns true so that a command can end with "return Fail(...)" and keep the session alive. Where
// false must mean failure, as in Resolve, the callers add ", false". m_allSucceeded stays false
// for the rest of the session.
bool Debugger::Fail(const std::string& message) {
    m_err << "qmdebug: " << message << "\n";
    m_allSucceeded = false;
    return true;  // the session goes on
}

// The counterpart of Fail: its false travels through the command and Execute and ends the session.
// The message is the client's own, which outlives the closed connection.
bool Debugger::Lost() {
    m_err << "qmdebug: " << m_client.Error() << "\n";
    m_allSucceeded = false;
    return false;
}

bool Debugger::Attach() {
    // The debug file is read before connecting, so a bad file is reported without touching the
    // game. With no file named the session still works, but without lines or breakpoints.
    if (!m_options.debugFile.empty()) {
        std::ifstream in(m_options.debugFile, std::ios::binary);
        if (!in) {
            m_err << "qmdebug: cannot read " << m_options.debugFile << "\n";
            return false;
        }
        m_debugBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The size is tested before it is narrowed to 32 bits for Read.
        if (m_debugBytes.size() > 0xFFFFFFF0u || !m_map.Read(m_debugBytes.data(), uint32_t(m_debugBytes.size()))) {
            m_err << "qmdebug: " << m_options.debugFile << " is no debug file the packer wrote\n";
            return false;
        }
    }
    const DebugClientLimits limits{m_options.replyTimeoutMs, m_options.maxReplyBytes, m_options.peerUid};
    // The game data is fetched only after Connect succeeds, and either failure leaves its reason
    // in the client's error text.
    if (!m_client.Connect(m_options.host, m_options.port, limits) || !m_client.GameData(&m_data)) {
        m_err << "qmdebug: " << m_client.Error() << "\n";
        return false;
    }
    // Needs both the map and the game data, so it can only run here, and it comes before anything
    // is built from them.
    if (const std::string why = Mismatch(); !why.empty()) {
        // Its lines and addresses would name other code than the game runs.
        m_err << "qmdebug: the game on " << m_options.host << ":" << m_options.port << " does not run the code of "
              << m_options.debugFile << ": " << why << " (pack the game again, or name the game that runs)\n";
        m_client.Close();
        return false;
    }
    for (const auto& [id, name] : m_data.userVariables) m_variableNames[id] = name;
    AssignAddresses();
    m_out << "attached to the game on " << m_options.host << ":" << m_options.port << " (" << m_data.codes.size()
          << " pieces of code, " << m_data.objects.size() << " objects)\n";
    return true;
}

// The game data names the address of every event's and script's code; the
// others (room and instance creation code, time-line moments) follow the
// same numbering, which is taken only when it agrees with every address the
// game named.
void Debugger::AssignAddresses() {
    // Maps a code's index to the address the game itself gave. These entries serve twice below: to
    // test the computed numbering and then to overrule it.
    std::map<int32_t, uint32_t> named;
    for (const DebugObject& o : m_data.objects)
        for (const auto& kind : o.events)
            for (const DebugEvent& e : kind)
                if (e.address != kNoAddress) named[e.codeIndex] = e.address;
    for (const DebugScript& s : m_data.scripts)
        if (s.address != kNoAddress) named[s.codeIndex] = s.address;

    m_codes.clear();
    // Kept in 64 bits so that adding up lengths cannot wrap round to a low address; a base past
    // the 32-bit range becomes kNoAddress.
    uint64_t base = kFirstCodeBase;
    bool agrees = true;
    for (const DebugCodeBlock& c : m_data.codes) {
        DebuggerCode code;
        code.index = c.index;
        code.name = c.name;
        // Points into m_data, so m_data.codes must not be changed or refilled while m_codes is in
        // use.
        code.bytecode = &c.bytecode;
        if (!c.bytecode.empty()) {
            code.address = base < kNoAddress ? uint32_t(base) : kNoAddress;
            // A first code of 10 bytes lies at 0x10000; it is rounded up to 12 and one word is
            // added, so the next starts at 0x10010. Empty code takes no room in the numbering.
            base += ((c.bytecode.size() + 3) & ~size_t(3)) + 4;
        }
        const auto it = named.find(c.index);
        // A single disagreement is enough to distrust the computed address of every code the game
        // did not name.
        if (it != named.end() && it->second != code.address) agrees = false;
        m_codes.push_back(code);
    }
    // A second pass is needed because agreement is known only after all codes have been seen.
    // Named addresses are used in either case; computed ones survive only if they all agreed.
    for (DebuggerCode& code : m_codes) {
        const auto it = named.find(code.index);
        if (it != named.end()) code.address = it->second;
        else if (!agrees) code.address = kNoAddress;
    }
}

std::string Debugger::Mismatch() const {
    // An empty string means that nothing speaks against the debug file, which includes having
    // nothing to compare.
    if (m_options.debugFile.empty() || m_map.Count() == 0) return "";
    // Both know each piece of code by index and name; a debug file of
    // compiled code also knows its length and digest, which the game's
    // bytecode gives too.
    const bool checks = m_map.HasCodeChecks();
    if (checks && m_data.codes.size() != size_t(m_map.Count()))
        return "it has " + std::to_string(m_data.codes.size()) + " pieces of code, the debug file " +
               std::to_string(m_map.Count());
    for (const DebugCodeBlock& c : m_data.codes) {
        DebugMapPlace place;
        const bool named = m_map.Place(c.index, &place);
        // A map without checks may leave out codes, so a missing one is passed over. With checks
        // the map should list each code, and a gap counts as a difference.
        if (!named && !checks) continue;
        if (!named || c.name != place.name)
            return "its code " + std::to_string(c.index) + " is " + c.name + ", the debug file's " +
                   (named ? std::string(place.name) : "is missing");
        uint32_t length = 0, digest = 0;
        if (!checks || !m_map.CodeCheck(c.index, &length, &digest)) continue;
        // The length is compared first, so the digest is worked out only for code of the right
        // size.
        if (length != c.bytecode.size() ||
            digest != DebugMap_CodeDigest(c.bytecode.data(), uint32_t(c.bytecode.size())))
            return "its " + c.name + " is not the code the debug file describes";
    }
    return "";
}

const DebuggerCode* Debugger::CodeAt(uint32_t address, uint32_t* offset) const {
    for (const DebuggerCode& c : m_codes) {
        if (c.address == kNoAddress || address < c.address) continue;
        // Comparing the difference avoids an overflow that address plus size could cause. Code of
        // 12 bytes at 0x10010 covers 0x10010 to 0x1001B; the word between two codes belongs to
        // neither, and then the result is null with *offset untouched.
        if (address - c.address < c.bytecode->size()) {
            *offset = address - c.address;
            return &c;
        }
    }
    return nullptr;
}

const DebuggerCode* Debugger::CodeNamed(const std::string& name) const {
    // The first code of that name wins; null tells Resolve to try the text as a file.
    for (const DebuggerCode& c : m_codes)
        if (c.name == name) return &c;
    return nullptr;
}

// Instructions differ in length, so a start can only be found by walking from the first one. If a
// word at 0 has an 8-byte operand, the walk goes from 0 to 12, and offset 4 is refused as lying
// inside the operand.
bool Debugger::IsInstructionStart(const DebuggerCode& code, uint32_t offset) const {
    const std::vector<uint8_t>& bytes = *code.bytecode;
    uint32_t at = 0;
    // The size test comes first because WordAt reads four bytes without checking.
    while (at + 4 <= bytes.size() && at < offset) {
        const uint32_t word = WordAt(bytes, at);
        at += 4 + (VM_HasOperand(VM_Op(word)) ? uint32_t(VM_OperandSize(VM_TypeByte(word))) : 0u);
    }
    // Also refuses the end of the code, where the walk may land but no instruction word follows.
    return at == offset && offset + 4 <= bytes.size();
}

int32_t Debugger::CodeLine(const DebuggerCode& code, uint32_t offset, std::string* text) const {
    int32_t count = 0;
    const VMLineEntry* entries = m_map.Lines(code.index, &count);
    // Lines are looked up past the instruction's first word, as the VM does.
    const VMLineEntry* entry = FindEntry(entries, count, int32_t(offset) + 4);
    const char* source = m_map.Source(code.index);
    // No entry covers the offset: the result is -1 and *text is left as it was. Callers test for a
    // negative line before using either.
    if (entry == nullptr) return -1;
    // text may be null for a caller that wants only the number, as CmdList does.
    if (text != nullptr) *text = VM_SourceLine(entry, source).text;
    return VM_LineNumber(entry, source);
}

std::string Debugger::Place(const DebuggerCode& code, uint32_t offset) const {
    std::string text;
    const int32_t line = CodeLine(code, offset, &text);
    std::ostringstream s;
    DebugMapPlace place;
    if (line >= 0 && m_map.Place(code.index, &place) && place.file[0] != '\0')
        s << place.file << ":" << place.firstLine + line << " (" << code.name << ", line " << line << ")";
    else if (line >= 0)
        s << code.name << ":" << line;
    else
        s << code.name << " at offset " << Hex(offset);
    if (line >= 0) s << "\n    " << text;
    return s.str();
}

std::string Debugger::VariableName(uint32_t id) const {
    // User variables are looked up first, then the id is taken as an index into the built-in
    // names. An id found in neither, such as 99999, is shown as "#99999" so that the value still
    // appears.
    const auto it = m_variableNames.find(id);
    if (it != m_variableNames.end()) return it->second;
    if (id < m_data.builtinVariables.size()) return m_data.builtinVariables[id];
    return "#" + std::to_string(id);
}

bool Debugger::Resolve(const std::string& location, uint32_t* address, std::string* where) {
    const size_t colon = location.rfind(':');
    int64_t line = 0;
    // A colon at 0 would leave an empty name. The upper bound is tested here because the line is
    // cast to 32 bits further on.
    if (colon == std::string::npos || colon == 0 || !ParseInt(location.substr(colon + 1), &line) || line < 0 ||
        line > INT32_MAX)
        return Fail("a breakpoint is FILE:LINE or CODE:LINE, not \"" + location + "\""), false;
    const std::string file = location.substr(0, colon);
    if (m_options.debugFile.empty())
        return Fail("breakpoints need the game's debug file: name the game (qmdebug GAME.win)"), false;
    int32_t index = -1, offset = -1;
    const DebuggerCode* code = CodeNamed(file);
    // A code name takes precedence over a file of the same name, and its lines count from 0 within
    // that code.
    if (code != nullptr) {
        // A code name: lines from 0, the first statement that starts there.
        int32_t count = 0;
        const VMLineEntry* entries = m_map.Lines(code->index, &count);
        const char* source = m_map.Source(code->index);
        for (int32_t k = 0; k < count && offset < 0; ++k)
            if (entries[k].codeOffset >= 4 && VM_LineNumber(&entries[k], source) == line)
                offset = entries[k].codeOffset - 4;
        if (offset < 0) return Fail("no statement starts on line " + std::to_string(line) + " of " + file), false;
        index = code->index;
    } else if (!m_map.FindLine(file.c_str(), int32_t(line), &index, &offset)) {
        // The search has failed already; this only finds out which message fits: a map without
        // files, an unknown file, or a known file with no statement on that line.
        bool known = false;
        DebugMapPlace place;
        for (int32_t i = 0; i < m_map.Count() && !known; ++i) known = m_map.Place(i, &place) && file == place.file;
        if (m_map.Count() == 0) return Fail(m_options.debugFile + " maps no code to files (pack the game again)"), false;
        if (!known) return Fail("no code of the game comes from \"" + file + "\""), false;
        return Fail("no statement starts on line " + std::to_string(line) + " of " + file), false;
    }
    // Looked up again by index, because FindLine gives only an index and the address is held in
    // m_codes.
    code = nullptr;
    for (const DebuggerCode& c : m_codes)
        if (c.index == index) code = &c;
    if (code == nullptr || code->address == kNoAddress)
        return Fail("the game does not say where the code of " + location + " lies"), false;
    // The offset comes from the debug file, so it is checked against the game's own bytecode
    // before an address is made from it.
    if (!IsInstructionStart(*code, uint32_t(offset)))
        return Fail(location + " does not name an instruction of " + code->name), false;
    *address = code->address + uint32_t(offset);
    *where = Place(*code, uint32_t(offset));
    return true;
}

bool Debugger::Execute(const std::string& rawLine) {
    const std::string line = Trim(rawLine);
    // Blank lines and lines starting with # do nothing and count as success, so a list of commands
    // may hold comments.
    if (line.empty() || line[0] == '#') return true;
    const size_t space = line.find_first_of(" \t");
    // Without a blank, space is npos and this takes the whole line. The argument needs its own
    // test, since substr throws when started at npos.
    const std::string cmd = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : Trim(line.substr(space));
    if (cmd == "quit" || cmd == "q" || cmd == "exit") return false;
    if (cmd == "help" || cmd == "h" || cmd == "?") {
        Help();
        return true;
    }
    if (cmd == "break" || cmd == "b") return CmdBreak(arg);
    if (cmd == "delete" || cmd == "d") return CmdDelete(arg);
    if (cmd == "breakpoints" || cmd == "info") return CmdBreakpoints();
    if (cmd == "continue" || cmd == "c") return CmdContinue();
    if (cmd == "pause") return CmdPause();
    if (cmd == "step" || cmd == "s") return CmdStep(StepKind::Line);
    if (cmd == "next" || cmd == "n") return CmdStep(StepKind::LineOver);
    if (cmd == "stepi" || cmd == "si") return CmdStep(StepKind::Instruction);
    if (cmd == "stack" || cmd == "where" || cmd == "bt") return CmdWhere();
    if (cmd == "locals") return CmdLocals();
    if (cmd == "self") return CmdSelf();
    if (cmd == "globals") return CmdGlobals();
    if (cmd == "instances") return CmdInstances();
    if (cmd == "inst") return CmdInstance(arg);
    if (cmd == "watch") return CmdWatch(arg);
    if (cmd == "unwatch") return CmdUnwatch(arg);
    if (cmd == "print" || cmd == "p") return CmdPrint(arg);
    if (cmd == "list" || cmd == "l") return CmdList();
    if (cmd == "status") return CmdStatus();
    return Fail("unknown command \"" + cmd + "\" (help lists them)");
}

// Kept by hand beside the chain of tests in Execute: a command added there needs its line here.
// The short forms are not listed.
void Debugger::Help() {
    m_out << "break FILE:LINE     stop at the statement on that line of a file of the game's folder\n"
             "break CODE:LINE     ... or on that line (from 0) of a piece of code (Object.obj_a.Step.0)\n"
             "delete [N]          remove breakpoint N, or every breakpoint\n"
             "breakpoints         list the breakpoints\n"
             "continue            let the game run; with breakpoints, wait until it stops\n"
             "pause               pause the game between frames\n"
             "step                run to the next line, into a script or event the line calls\n"
             "next                run to the next line of this code, over the calls it makes\n"
             "stepi               run one instruction (into the next code when none runs)\n"
             "stack               where the game stopped, with self and other\n"
             "locals              the running code's local variables\n"
             "self                the built-in variables of the running instance\n"
             "globals             the global variables\n"
             "instances           the room's instances\n"
             "inst ID             one instance's variables\n"
             "watch [EXPR]        add a watch, shown at every stop; alone, show the watches\n"
             "unwatch N           remove watch N\n"
             "print EXPR          a local's value, or the expression evaluated in the game\n"
             "list                the source around the line where the game stopped\n"
             "status              running or paused\n"
             "quit                leave; the game runs on\n";
}

bool Debugger::CmdBreak(const std::string& arg) {
    if (arg.empty()) return Fail("break needs FILE:LINE");
    uint32_t address = 0;
    std::string where;
    // Resolve has already said what is wrong, so a mistyped place ends here without a second
    // message as long as the connection stands.
    if (!Resolve(arg, &address, &where)) return m_client.Connected() || Lost();
    // Compared by address, since FILE:LINE and CODE:LINE can name the same instruction. Two
    // entries for one address would clash on delete, which clears the address in the game.
    for (const Breakpoint& b : m_breakpoints)
        if (b.address == address) {
            m_out << "breakpoint " << b.number << " is already there\n";
            return true;
        }
    // The game is asked before the list grows, so a failed request leaves no entry behind. Numbers
    // only count up here: deleting breakpoint 2 does not free its number for the next one.
    if (!m_client.SetBreakpoint(address, true)) return Lost();
    m_breakpoints.push_back({m_nextBreakpoint++, arg, address});
    m_out << "breakpoint " << m_breakpoints.back().number << " at " << where << "\n";
    return true;
}

bool Debugger::CmdDelete(const std::string& arg) {
    int64_t n = 0;
    if (!arg.empty() && !ParseInt(arg, &n)) return Fail("delete takes a breakpoint number");
    bool found = false;
    for (auto it = m_breakpoints.begin(); it != m_breakpoints.end();) {
        // An empty argument matches each entry. The erase returns the next iterator, so the loop
        // advances by itself only when it keeps an entry.
        if (arg.empty() || it->number == n) {
            if (!m_client.SetBreakpoint(it->address, false)) return Lost();
            m_out << "deleted breakpoint " << it->number << "\n";
            it = m_breakpoints.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    // Deleting all when there are none is no error; only a number that matches nothing is.
    if (!found && !arg.empty()) return Fail("no breakpoint " + arg);
    return true;
}

bool Debugger::CmdBreakpoints() {
    if (m_breakpoints.empty()) m_out << "no breakpoints\n";
    for (const Breakpoint& b : m_breakpoints) m_out << b.number << "  " << b.location << "  " << Hex(b.address) << "\n";
    return true;
}

bool Debugger::CmdContinue() {
    if (!m_client.Run()) return Lost();
    // Without breakpoints nothing is expected to stop the game, so the command reports the state
    // and returns to the prompt. With one it waits until a stop, an interrupt or the time-out.
    if (m_breakpoints.empty()) {
        // The reply comes once the game took the run: a command after it
        // finds the game running, not still where it stood.
        bool paused = false;
        if (!m_client.Status(&paused)) return Lost();
        m_out << (paused ? "paused\n" : "running\n");
        return true;
    }
    return WaitForStop();
}

bool Debugger::CmdPause() {
    // The request brings no reply of its own, so success shows only when the polled status turns
    // to paused.
    if (!m_client.Pause()) return Lost();
    return WaitForStop();
}

// Each step is the game's to take: a line step runs in the game until its
// line ends, so a loop on one line costs no round trips.
bool Debugger::CmdStep(StepKind kind) {
    const bool asked = kind == StepKind::Instruction ? m_client.Step() : m_client.StepLine(kind == StepKind::LineOver);
    if (!asked) return Lost();
    return WaitForStop();
}

// Gives two answers: the return value is false only when the connection fails, and *stopped tells
// whether the game paused. True with *stopped false means that the wait was given up by interrupt
// or time-out, and the message is already printed.
bool Debugger::WaitUntilPaused(bool* stopped) {
    *stopped = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.stopTimeoutMs);
    for (;;) {
        bool paused = false;
        if (!m_client.Status(&paused)) return false;
        // The status is read before the interrupt and the limit are looked at, so a game that has
        // stopped is reported as stopped, even with a time-out of 0.
        if (paused) break;
        // An interrupt is the user's wish and leaves m_allSucceeded alone, whereas the time-out
        // goes through Fail and clears it.
        if (m_interrupt != nullptr && *m_interrupt) {
            m_out << "still running\n";
            return true;
        }
        if (std::chrono::steady_clock::now() > limit) {
            Fail("the game did not stop (still running)");
            return true;
        }
        // Spaces the polls out to at most about 200 a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    *stopped = true;
    return true;
}

bool Debugger::WaitForStop() {
    bool stopped = false;
    if (!WaitUntilPaused(&stopped)) return Lost();
    // The wait was given up and has printed its reason; the game is still running, so there is no
    // state to fetch.
    if (!stopped) return true;
    if (!m_client.Stack(&m_stack)) return Lost();
    ReportStop(m_stack);
    return true;
}

// The callers pass m_stack, and ShowWatches reads that member directly, so a state from elsewhere
// would have to be stored there first.
void Debugger::ReportStop(const DebugStack& stack) {
    if (!stack.paused) {
        m_out << "running\n";
        return;
    }
    if (!stack.inCode) {
        m_out << "paused between frames\n";
        ShowWatches();
        return;
    }
    uint32_t offset = 0;
    // pc counts bytes from the first word of the running code, so the sum is an address of the
    // kind breakpoints use: 0x10010 with pc 8 gives 0x10018.
    const DebuggerCode* code = CodeAt(stack.address + stack.pc, &offset);
    std::string hit;
    for (const Breakpoint& b : m_breakpoints)
        if (b.address == stack.address + stack.pc) hit = "breakpoint " + std::to_string(b.number) + ", ";
    if (code == nullptr) m_out << hit << "stopped at " << Hex(stack.address + stack.pc) << "\n";
    else m_out << hit << "stopped at " << Place(*code, offset) << "\n";
    ShowWatches();
}

// Said after a value evaluated while no code is stopped: self and other
// are then no game instance's.
const char* Debugger::OwnInstanceNote() { return "  (run on the debugger's own instance: no code is stopped)"; }

void Debugger::ShowWatches() {
    if (m_watches.empty()) return;
    std::vector<DebugValue> values;
    // A failure is not reported here, since this returns nothing. The client is closed by then, so
    // CmdWatch sees it through Connected() and other commands at their next request.
    if (!m_client.Evaluate(m_watches, &values)) return;
    if (!m_stack.inCode) m_out << "watches" << OwnInstanceNote() << ":\n";
    // Safe to index, because a successful Evaluate gives one value per watch in the order of the
    // list. Numbers shown start at 1, as CmdUnwatch expects.
    for (size_t i = 0; i < m_watches.size(); ++i)
        m_out << "watch " << i + 1 << ": " << m_watches[i] << " = " << Debugger_FormatValue(values[i]) << "\n";
}

void Debugger::ShowVariables(const std::vector<DebugVariable>& vars) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const DebugVariable& v : vars) rows.emplace_back(VariableName(v.id), Debugger_FormatValue(v.value));
    // Sorted by name, so that two listings can be compared whatever order the game sends.
    std::sort(rows.begin(), rows.end());
    if (rows.empty()) m_out << "(none)\n";
    for (const auto& [name, value] : rows) m_out << name << " = " << value << "\n";
}

bool Debugger::CmdWhere() {
    if (!m_client.Stack(&m_stack)) return Lost();
    // Covers both a running game and one paused between frames; ReportStop tells them apart.
    if (!m_stack.inCode) {
        ReportStop(m_stack);
        return true;
    }
    uint32_t offset = 0;
    const DebuggerCode* code = CodeAt(m_stack.address + m_stack.pc, &offset);
    m_out << "#0  " << (code != nullptr ? Place(*code, offset) : Hex(m_stack.address + m_stack.pc)) << "\n";
    std::vector<DebugValue> names;
    const std::string self = std::to_string(m_stack.self), other = std::to_string(m_stack.other);
    // For 100001 this gives "object_get_name((100001).object_index)". The inner brackets keep a
    // negative id whole in front of the dot.
    auto objectOf = [](const std::string& id) { return "object_get_name((" + id + ").object_index)"; };
    // The result is not tested, since the names are only an addition: who() falls back to the bare
    // number when a name is missing, and the last line reports a lost connection.
    m_client.Evaluate({objectOf(self), objectOf(other)}, &names);
    auto who = [&](int32_t id, size_t k) {
        std::string s = std::to_string(id);
        if (k < names.size() && names[k].isString && names[k].text != "Unable to evaluate") s += " (" + names[k].text + ")";
        return s;
    };
    m_out << "    self " << who(m_stack.self, 0) << ", other " << who(m_stack.other, 1) << "\n";
    return m_client.Connected() || Lost();
}

bool Debugger::CmdLocals() {
    if (!m_client.Stack(&m_stack)) return Lost();
    if (!m_stack.inCode) return Fail("no code is running: the game stopped between frames");
    ShowVariables(m_stack.locals);
    return true;
}

bool Debugger::CmdSelf() {
    if (!m_client.Stack(&m_stack)) return Lost();
    if (!m_stack.inCode) return Fail("no code is running: the game stopped between frames");
    for (const DebugField& f : m_stack.selfFields)
        m_out << f.name << " = " << Debugger_FormatValue(DebugValue{false, f.value, ""}) << "\n";
    return true;
}

bool Debugger::CmdGlobals() {
    if (!m_client.Stack(&m_stack)) return Lost();
    // Asks only for a paused game, not for running code, because the state carries the globals
    // between frames too.
    if (!m_stack.paused) return Fail("the game runs: pause it first");
    ShowVariables(m_stack.globals);
    return true;
}

bool Debugger::CmdInstances() {
    std::vector<DebugValue> count;
    if (!m_client.Evaluate({"instance_count"}, &count)) return Lost();
    // A text in place of the count is taken as no instances.
    const int64_t n = count[0].isString ? 0 : int64_t(count[0].real);
    std::vector<std::string> asks;
    for (int64_t i = 0; i < n; ++i) {
        const std::string id = "instance_id[" + std::to_string(i) + "]";
        // Two expressions per instance go into one request, so the answers for instance i are at
        // 2i and 2i + 1: the fourth one has its id at 6 and its object's name at 7.
        asks.push_back(id);
        asks.push_back("object_get_name((" + id + ").object_index)");
    }
    std::vector<DebugValue> values;
    if (!asks.empty() && !m_client.Evaluate(asks, &values)) return Lost();
    m_out << n << (n == 1 ? " instance\n" : " instances\n");
    for (int64_t i = 0; i < n; ++i)
        m_out << Debugger_FormatValue(values[size_t(2 * i)]) << "  " << values[size_t(2 * i + 1)].text << "\n";
    return true;
}

bool Debugger::CmdInstance(const std::string& arg) {
    int64_t id = 0;
    // Only a parsed number is put into the expressions below, so other text cannot become part of
    // the code the game runs.
    if (!ParseInt(arg, &id)) return Fail("inst takes an instance id");
    const std::string at = "(" + std::to_string(id) + ").";
    std::vector<DebugValue> head;
    if (!m_client.Evaluate({"instance_exists(" + std::to_string(id) + ")", "object_get_name(" + at + "object_index)"},
                           &head))
        return Lost();
    // A text answer means the question could not be answered as a number, which is treated like an
    // instance that does not exist.
    if (head[0].isString || head[0].real == 0) return Fail("no instance " + arg);
    static const char* const kBuiltIns[] = {
        "x",           "y",           "xprevious",    "yprevious",    "direction",   "speed",      "hspeed",
        "vspeed",      "friction",    "gravity",      "gravity_direction", "object_index", "sprite_index",
        "mask_index",  "image_index", "image_speed",  "image_angle",  "image_alpha", "image_xscale",
        "image_yscale", "image_blend", "depth",       "solid",        "visible",     "persistent", "path_index",
        "path_position", "path_speed", "timeline_index", "timeline_position"};
    std::vector<std::string> asks;
    for (const char* n : kBuiltIns) asks.push_back(at + n);
    // The instance's own variables: the link does not list them, so every
    // name the game's code uses is read for it, and those reading 0 (which
    // is also what a name the instance lacks reads) are left out.
    std::vector<std::string> own;
    // Appended after the 30 built-in names, so the answer for own[0] is values[30]. The printing
    // below walks both lists in this order with one running index, so asks, kBuiltIns and own have
    // to stay in step.
    for (const auto& [vid, name] : m_data.userVariables) {
        own.push_back(name);
        asks.push_back(at + name);
    }
    std::vector<DebugValue> values;
    if (!m_client.Evaluate(asks, &values)) return Lost();
    m_out << "instance " << id;
    if (head[1].isString) m_out << " (" << head[1].text << ")";
    m_out << "\n";
    size_t k = 0;
    for (const char* n : kBuiltIns) m_out << n << " = " << Debugger_FormatValue(values[k++]) << "\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& n : own) {
        const DebugValue& v = values[k++];
        // The two kinds of value are filtered differently: a text is dropped only when it is the
        // game's error text, so an empty string is still shown, while a number is dropped when it
        // is 0.
        if (v.isString ? v.text == "Unable to evaluate" : v.real == 0) continue;
        rows.emplace_back(n, Debugger_FormatValue(v));
    }
    std::sort(rows.begin(), rows.end());
    for (const auto& [name, value] : rows) m_out << name << " = " << value << "\n";
    return true;
}

bool Debugger::CmdWatch(const std::string& arg) {
    // Where the game stands says which instance the watches run on.
    if (!m_client.Stack(&m_stack)) return Lost();
    if (arg.empty()) {
        if (m_watches.empty()) m_out << "no watches\n";
        ShowWatches();
        return m_client.Connected() || Lost();
    }
    // Stored before it is evaluated, so a watch that cannot be worked out now is kept and tried
    // again at the next stop.
    m_watches.push_back(arg);
    std::vector<DebugValue> values;
    if (!m_client.Evaluate({arg}, &values)) return Lost();
    m_out << "watch " << m_watches.size() << ": " << arg << " = " << Debugger_FormatValue(values[0])
          << (m_stack.inCode ? "" : OwnInstanceNote()) << "\n";
    return true;
}

bool Debugger::CmdUnwatch(const std::string& arg) {
    int64_t n = 0;
    // n is tested for being below 1 before the cast, which would turn a negative number into a
    // huge one.
    if (!ParseInt(arg, &n) || n < 1 || size_t(n) > m_watches.size()) return Fail("no watch " + arg);
    // Watches are numbered by position, so those behind move up: after removing 2 of 3, the former
    // watch 3 is watch 2. Breakpoints, in contrast, keep their numbers.
    m_watches.erase(m_watches.begin() + (n - 1));
    m_out << "removed watch " << n << "\n";
    return true;
}

bool Debugger::CmdPrint(const std::string& arg) {
    if (arg.empty()) return Fail("print needs an expression");
    // A local of the stopped code is read from the VM state: an expression
    // runs as code of its own, where the stopped code's locals do not exist.
    if (!m_client.Stack(&m_stack)) return Lost();
    if (m_stack.inCode) {
        // Only an argument that is exactly a local's name matches, and it wins over an instance
        // variable of the same name. Something like "a + 1" goes on to the game.
        for (const DebugVariable& v : m_stack.locals)
            if (VariableName(v.id) == arg) {
                m_out << arg << " = " << Debugger_FormatValue(v.value) << "\n";
                return true;
            }
    }
    // Stopped in code, the game runs it on that code's self and other.
    std::vector<DebugValue> values;
    if (!m_client.Evaluate({arg}, &values)) return Lost();
    m_out << arg << " = " << Debugger_FormatValue(values[0]) << (m_stack.inCode ? "" : OwnInstanceNote()) << "\n";
    return true;
}

bool Debugger::CmdList() {
    if (!m_client.Stack(&m_stack)) return Lost();
    if (!m_stack.inCode) return Fail("no code is running: the game stopped between frames");
    uint32_t offset = 0;
    const DebuggerCode* code = CodeAt(m_stack.address + m_stack.pc, &offset);
    if (code == nullptr) return Fail("the running code is unknown to the debugger");
    const int32_t line = CodeLine(*code, offset, nullptr);
    const std::string source = m_map.Source(code->index);
    if (line < 0 || source.empty()) return Fail("the debug file has no source for " + code->name);
    DebugMapPlace place;
    // Shifts the printed numbers to those of the file, which are the ones to type after "break
    // FILE:". Without a place they count from 0, as in "break CODE:".
    const int32_t first = m_map.Place(code->index, &place) ? place.firstLine : 0;
    std::istringstream in(source);
    std::string text;
    for (int32_t n = 0; std::getline(in, text); ++n) {
        if (n < line - 5 || n > line + 5) continue;
        // getline splits at the newline alone, so text with CR LF ends would keep a carriage
        // return.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        char mark[32];
        std::snprintf(mark, sizeof mark, "%s%5d  ", n == line ? "=>" : "  ", first + n);
        m_out << mark << text << "\n";
    }
    return true;
}

bool Debugger::CmdStatus() {
    // Asks for the full state and not just the flag, so this also refreshes m_stack and, when the
    // game is paused, shows the watches again.
    if (!m_client.Stack(&m_stack)) return Lost();
    ReportStop(m_stack);
    return true;
}
