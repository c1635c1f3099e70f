// The debugger's side of the debug link: one TCP connection to a running
// game's debug server, the handshake, the 44-byte command records and the
// replies read back (status, game data, the VM state, watch values). Every
// call blocks until its reply is whole or the time-out passes; a reply that
// does not parse ends the connection, since the byte stream is lost then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DebugValue {
    bool isString = false;
    double real = 0.0;
    std::string text;
};

struct DebugVariable {
    uint32_t id = 0;
    DebugValue value;
};

struct DebugEvent {
    uint32_t sub = 0;
    int32_t codeIndex = -1;
    uint32_t address = 0;
    std::string codeName;
};

constexpr int32_t kDebugEventKinds = 11;

struct DebugObject {
    int32_t index = 0;
    uint32_t flags = 0;
    int32_t sprite = -1, mask = -1, depth = 0, parent = -1;
    std::string name;
    std::vector<DebugEvent> events[kDebugEventKinds];
};

struct DebugCodeBlock {
    int32_t index = -1;
    std::string name;
    std::vector<uint8_t> bytecode;
};

struct DebugScript {
    int32_t codeIndex = -1;
    uint32_t address = 0;
    std::string name;
};

// The game-data packet.
struct DebugGameData {
    uint32_t version = 0;
    std::vector<DebugCodeBlock> codes;
    std::vector<DebugObject> objects;
    std::vector<DebugScript> scripts;
    std::vector<std::string> functions;
    std::vector<std::string> builtinVariables;
    std::vector<std::pair<uint32_t, std::string>> userVariables;  // id, name
    uint32_t stringTable = 0;
    std::vector<std::pair<uint32_t, std::string>> strings;  // address, text
};

// One field of the running instance's record: its name and value (words
// that hold negative numbers read back as those).
struct DebugField {
    const char* name;
    double value;
};

// The VM state, sent while the game is paused.
struct DebugStack {
    bool paused = false;
    bool inCode = false;  // the game stopped inside running code
    uint32_t address = 0;  // of the running code's first word
    uint32_t pc = 0;       // byte offset of the instruction about to run
    int32_t self = 0, other = 0;
    std::vector<DebugVariable> locals;
    std::vector<DebugField> selfFields;
    std::vector<DebugVariable> globals;
};

// The names and forms of the instance record's fields, in order.
struct DebugFieldForm {
    const char* name;
    char form;  // 'w' a word (signed), 'f' a 32-bit float
};
const std::vector<DebugFieldForm>& Debug_InstanceRecordFields();

// Who holds the other end of a loopback connection (our end's handle): the
// host's lookup in the system's socket tables, or a test's.
using DebugPeerUidLookup = bool (*)(int32_t handle, uint32_t* uid);

// What the client waits for and takes: each reply must be whole within the
// reply time-out (counted from its request) and no bigger than the limit.
struct DebugClientLimits {
    int32_t replyTimeoutMs = 10000;
    uint32_t maxReplyBytes = 64u << 20;
    DebugPeerUidLookup peerUid = nullptr;  // null: the host's lookup
};

class DebugClient {
public:
    DebugClient() = default;
    ~DebugClient();
    DebugClient(const DebugClient&) = delete;
    DebugClient& operator=(const DebugClient&) = delete;

    // Connects to a loopback address, makes sure the server is the user's
    // own and passes the greeting and handshake.
    bool Connect(const std::string& host, int32_t port, const DebugClientLimits& limits);
    void Close();
    bool Connected() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }

    bool Status(bool* paused);
    bool Pause();
    bool Run();
    // A single step: the next instruction any code runs stops the game.
    bool Step();
    // A step by source line: the game stops where the next line starts,
    // in a call it enters (over false) or past the calls (over true).
    bool StepLine(bool over);
    bool SetBreakpoint(uint32_t address, bool set);
    bool GameData(DebugGameData* out);
    // The paused flag and, while paused, the VM state.
    bool Stack(DebugStack* out);
    // Evaluates each expression in the game; one value each, in order.
    bool Evaluate(const std::vector<std::string>& expressions, std::vector<DebugValue>* out);

private:
    bool Command(uint32_t command, const std::vector<uint8_t>& data = {});
    bool Send(const std::vector<uint8_t>& bytes);
    // n bytes of what the reply named by what, before the deadline (steady
    // clock, milliseconds).
    bool ReadExact(void* out, size_t n, int64_t deadline, const char* what);
    bool CheckOwner(const std::string& host, int32_t port);
    bool Fail(const std::string& why);

    friend class ReplyReader;
    int32_t m_fd = -1;
    DebugClientLimits m_limits;
    std::string m_error;
};
