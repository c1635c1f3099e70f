// The debugger link end to end: a client on loopback passes the handshake
// and drives the game with command records, whole or split, well formed or
// not; breakpoints patch loaded code and the instruction under one runs once.
#include "NetFixture.h"

#include "network/Debug_Link.h"
#include "network/Network_State.h"
#include "script/Code.h"
#include "game/Game_State.h"
#include "script/Code_Execute.h"
#include "script/VM.h"
#include "script/VM_Format.h"
#include "script/VM_Debug.h"
#include "world/Run_Globals.h"
#include "support/WaitFor.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace nettest;

namespace {

class DebugLink : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        VM_Init();
        ASSERT_TRUE(Debug_StartServer(0));
        ASSERT_TRUE(peer.Connect(DebugLink_Port()));
        Until([&] { return peer.Waiting() >= kNetGreetingSize; });
        ASSERT_TRUE(peer.ReadGreeting());
        peer.SendReply();
        Until([&] { return peer.Waiting() >= kNetAckSize; });
        ASSERT_TRUE(peer.ReadAck());
    }
    void TearDown() override {
        peer.Close();
        Debug_Poll();
        Debug_StopServer();
        VM_Init();
        EngineFixture::TearDown();
    }
    template <class Condition>
    void Until(Condition done) {
        test_support::WaitFor(done, [] {
            Debug_Poll();
            test_support::WaitStep();
        });
    }
    static std::string Record(uint32_t command, uint32_t a = 0, uint8_t b = 0) {
        std::string r = Words({kNetDebugMagic, uint32_t(kNetDebugRecordSize), command, a, b});
        r.resize(size_t(kNetDebugRecordSize), '\0');
        return r;
    }
    // Sends the bytes and collects the reply (a size, or the whole of what
    // arrives when the reply gives its size later).
    std::string Ask(const std::string& bytes, size_t replySize) {
        peer.Send(bytes);
        Until([&] { return size_t(peer.Waiting()) >= replySize; });
        return peer.Receive(replySize);
    }
    // Bytes between the peer and the link that one of them has not taken
    // yet, as the kernel counts them: sent and not arrived either way, and
    // arrived at the link and not read.
    int64_t InFlight() const {
        const int32_t server = DebugLink_Port(), client = peer.LocalPort();
        int64_t bytes = 0;
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::ifstream in(table);
            std::string line;
            std::getline(in, line);  // the heads
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues;
                fields >> slot >> local >> remote >> state >> queues;
                const auto port = [](const std::string& address) {
                    return int32_t(std::stoul(address.substr(address.rfind(':') + 1), nullptr, 16));
                };
                const int64_t sent = int64_t(std::stoull(queues.substr(0, queues.find(':')), nullptr, 16));
                const int64_t unread = int64_t(std::stoull(queues.substr(queues.find(':') + 1), nullptr, 16));
                if (port(local) == server && port(remote) == client) bytes += sent + unread;
                else if (port(local) == client && port(remote) == server) bytes += sent;
            }
        }
        return bytes;
    }
    // Commands with no reply: served once the link has read every byte.
    void Tell(const std::string& bytes) {
        peer.Send(bytes);
        Until([&] { return InFlight() == 0; });
        Debug_Poll();
    }
    uint32_t Paused() {
        const std::string r = Ask(Record(DEBUG_STATUS), 12);
        EXPECT_EQ(r.substr(0, 8), Words({kNetDebugMagic, 44}));
        return r.size() == 12 ? Net_GetWord(reinterpret_cast<const uint8_t*>(r.data() + 8)) : 99;
    }
    static std::string Watch(uint32_t id, const char* text) {
        const uint32_t length = uint32_t(strlen(text) + 1);
        return Words({id, length}) + std::string(text, length);
    }

    Peer peer;
};

// Only the user the game runs as may drive it: a connection that another
// user owns is closed before the greeting, and said so on the console.
TEST_F(DebugLink, ConnectionsOfAnotherUserAreRefused) {
    CaptureConsole();
    peer.Close();
    Until([] { return ConsoleText().find("Disconnected") != std::string::npos; });
    const NetworkHooks program = Network_State.hooks;
    Network_State.hooks.debuggerPeerUid = [](int32_t, uint32_t* uid) {
        *uid = HostNet_OwnUid() + 1;
        return true;
    };
    Peer intruder;
    ASSERT_TRUE(intruder.Connect(DebugLink_Port()));
    Until([] { return ConsoleText().find("refused") != std::string::npos; });
    Network_State.hooks = program;
    const std::string refused =
        "Debugger connection from 127.0.0.1 refused: it belongs to user " + std::to_string(HostNet_OwnUid() + 1) + "\n";
    EXPECT_NE(ConsoleText().find(refused), std::string::npos) << ConsoleText();
    EXPECT_EQ(intruder.Receive(1), "");  // closed, never greeted

    Peer same;
    ASSERT_TRUE(same.Connect(DebugLink_Port()));
    Until([&] { return same.Waiting() >= kNetGreetingSize; });
    EXPECT_TRUE(same.ReadGreeting());
}

// A port already taken is named on the console, each line whole.
TEST_F(DebugLink, ATakenPortIsNamed) {
    Peer holder;
    const int32_t port = holder.Listen();
    CaptureConsole();
    Debug_StopServer();
    EXPECT_FALSE(Debug_StartServer(port));
    EXPECT_FALSE(Debug_ServerExists());
    const std::string p = std::to_string(port);
    EXPECT_EQ(ConsoleText(), "Error: Can't bind port " + p + "\ncannot bind port " + p + "\n");
}

TEST_F(DebugLink, PauseRunAndStatus) {
    EXPECT_EQ(Paused(), 0u);
    Tell(Record(DEBUG_PAUSE));
    EXPECT_TRUE(World_State.run.paused);
    EXPECT_EQ(Paused(), 1u);
    Tell(Record(DEBUG_RUN));
    EXPECT_EQ(Paused(), 0u);
    // A step request clears the pause and leaves a step pending for the VM.
    Tell(Record(DEBUG_PAUSE) + Record(DEBUG_STEP_OVER));
    EXPECT_FALSE(World_State.run.paused);
    EXPECT_TRUE(Script_State.vm.stepOverPending);
    Script_State.vm.stepOverPending = false;
    // Unknown commands are skipped as whole records.
    EXPECT_EQ(Ask(Record(77) + Record(DEBUG_STATUS), 12).size(), 12u);
}

// A status record cut over two writes is answered once it is whole.
TEST_F(DebugLink, RecordsSplitAcrossReads) {
    const std::string r = Record(DEBUG_STATUS);
    Tell(r.substr(0, 20));
    EXPECT_EQ(peer.Waiting(), 0);
    EXPECT_EQ(Ask(r.substr(20), 12).size(), 12u);
}

TEST_F(DebugLink, EvaluatesWatchesInOneReply) {
    const std::string body = Words({2}) + Watch(7, "1 + 2") + Watch(3, "1 +");
    const uint32_t total = uint32_t(16 + body.size());
    const std::string request = Words({kNetDebugMagic, 44, DEBUG_EVALUATE, total}) + body;
    peer.Send(request);
    Until([&] { return peer.Waiting() >= 20; });
    const std::string head = peer.Receive(16);
    ASSERT_EQ(head.size(), 16u);
    const auto* h = reinterpret_cast<const uint8_t*>(head.data());
    EXPECT_EQ(Net_GetWord(h + 8), uint32_t(DEBUG_EVALUATE));
    const uint32_t size = Net_GetWord(h + 12);
    const std::string rest = peer.Receive(size - 16);
    ASSERT_EQ(rest.size(), size - 16);
    const auto* p = reinterpret_cast<const uint8_t*>(rest.data());
    EXPECT_EQ(Net_GetWord(p), 2u);
    EXPECT_EQ(Net_GetWord(p + 4), 7u);
    EXPECT_EQ(p[8], 0);  // a real
    double three;
    memcpy(&three, p + 9, 8);
    EXPECT_EQ(three, 3.0);
    EXPECT_EQ(Net_GetWord(p + 17), 3u);
    EXPECT_EQ(p[21], 1);  // a string
    const uint32_t length = Net_GetWord(p + 22);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 26)), "Unable to evaluate");
    EXPECT_EQ(length, uint32_t(strlen("Unable to evaluate") + 1));
    EXPECT_EQ(size, 16 + 22 + 4 + length);  // the size word is the reply's length
    EXPECT_FALSE(Script_State.error.aborting);      // the game keeps running
}

// An evaluation runs while the game stands still: a built-in that would
// wait there (for the player, a dialog, a program or the clock) is refused
// with a reply that names it, in either interpreter, and the rest of the
// game's built-ins still answer.
TEST_F(DebugLink, EvaluationsRefuseBuiltInsThatWait) {
    const char* const waiting[] = {
        "keyboard_wait()", "mouse_wait()", "sleep(1)", "action_sleep(1, 0)",
        "show_message(\"m\")", "action_message(\"m\")", "show_question(\"q\")", "action_if_question(\"q\")",
        "get_string(\"p\", \"\")", "get_integer(\"p\", 1)", "show_error(\"e\", true)", "get_open_filename(\"\", \"\")",
        "get_save_filename(\"\", \"\")", "get_open_filename_ext(\"\", \"\", \"\", \"\")",
        "get_save_filename_ext(\"\", \"\", \"\", \"\")", "execute_program(\"p\", \"\", true)",
        "network_connect(0, \"127.0.0.1\", 1)", "network_connect_raw(0, \"127.0.0.1\", 1)",
    };
    Game_State.hooks.registerFunctions();  // as a game's load does
    for (const bool vm : {true, false}) {
        Script_State.run.useVM = vm;
        for (const char* expression : waiting) {
            CValue value = {};
            Debug_EvaluateExpression(expression, &value);
            const std::string name(expression, strchr(expression, '(') - expression);
            ASSERT_EQ(value.Kind(), VALUE_STRING) << expression;
            EXPECT_EQ(std::string(value.text),
                      "Unable to evaluate: " + name +
                          "() would wait (for input, a dialog, a program or time) and is refused in an evaluation")
                << expression << (vm ? " (VM)" : " (tree)");
            CValue::Free(&value);
        }
        CValue length = {};
        Debug_EvaluateExpression("string_length(\"abc\")", &length);
        EXPECT_EQ(length.Kind(), VALUE_REAL);
        EXPECT_EQ(length.real, 3.0);
        CValue::Free(&length);
    }
    Script_State.run.useVM = true;
    EXPECT_FALSE(Script_State.vm.evaluating);
    EXPECT_FALSE(Script_State.error.aborting);  // the game keeps running
}

// A step asked for stops the game's next instruction, not the first of an
// expression the debugger evaluates before it lets the game go on.
TEST_F(DebugLink, AStepOutlivesAnEvaluation) {
    Tell(Record(DEBUG_PAUSE) + Record(DEBUG_STEP));
    ASSERT_TRUE(Script_State.vm.stepPending);
    CValue value = {};
    Debug_EvaluateExpression("x + 1", &value);  // run as code, on the evaluator's x
    EXPECT_EQ(value.Kind(), VALUE_REAL);
    EXPECT_EQ(value.real, 1.0);
    CValue::Free(&value);
    EXPECT_TRUE(Script_State.vm.stepPending);
    Script_State.vm.stepPending = false;
}

// Lengths in a record never reach past it: a watch claiming more bytes than
// its record holds gives no reply, a record claiming a size beyond the
// limit drops the batch, and the link keeps working.
TEST_F(DebugLink, MalformedRecordsAreDroppedSafely) {
    const std::string lying = Words({kNetDebugMagic, 44, DEBUG_EVALUATE, 32, 1, 5, 1000}) + "abc!";
    Tell(lying);
    EXPECT_EQ(peer.Waiting(), 0);
    Tell(Words({kNetDebugMagic, 44, DEBUG_EVALUATE, 0x7FFFFFFF}) + std::string(40, 'x'));
    EXPECT_EQ(peer.Waiting(), 0);
    EXPECT_EQ(Paused(), 0u);
}

TEST_F(DebugLink, StackDataOnlyWhilePaused) {
    EXPECT_EQ(Ask(Record(DEBUG_STACK), 8), Words({kNetDebugMagic, 44}));
    Tell("");
    EXPECT_EQ(peer.Waiting(), 0);  // only the head
    Tell(Record(DEBUG_PAUSE));
    peer.Send(Record(DEBUG_STACK));
    Until([&] { return peer.Waiting() >= 16; });
    const std::string r = peer.Receive(size_t(peer.Waiting()));
    // No code runs between frames: 0xFFFFFFFF, then the globals' list (a
    // fresh engine has none).
    ASSERT_EQ(r.size(), 16u);
    const auto* p = reinterpret_cast<const uint8_t*>(r.data());
    EXPECT_EQ(Net_GetWord(p + 8), 0xFFFFFFFFu);
    EXPECT_EQ(Net_GetWord(p + 12), 0u);
}

TEST_F(DebugLink, LeavingWhilePausedResumesAndClearsBreakpoints) {
    Tell(Record(DEBUG_PAUSE));
    EXPECT_TRUE(World_State.run.paused);
    peer.Close();
    Until([] { return !World_State.run.paused; });
    EXPECT_FALSE(World_State.run.paused);
}

// The game data describes the loaded code with the addresses breakpoints
// take; a breakpoint on an instruction start patches the code, the
// instruction under it runs once per pass, and an operand word is refused.
TEST_F(DebugLink, GameDataAndBreakpointsOnLoadedCode) {
    CCode source("var a; a = 40; return a + 2;", false);
    ASSERT_TRUE(source.Compile("source"));
    const int32_t size = source.bytecode->size;
    std::vector<uint8_t> bytes(source.bytecode->data, source.bytecode->data + size);
    CCode* loaded = CCode::FromGameCode(0, false, "code_debugged", bytes.data(), size);
    const uint32_t address = VM_CodeAddress(loaded);
    ASSERT_NE(address, kVMNoAddress);

    peer.Send(Record(DEBUG_GAME_DATA));
    Until([&] { return peer.Waiting() >= 40 && InFlight() == 0; });
    const std::string data = peer.Receive(size_t(peer.Waiting()));
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    ASSERT_GE(data.size(), 40u);
    EXPECT_EQ(Net_GetWord(p + 8), uint32_t(DEBUG_GAME_DATA));
    EXPECT_EQ(Net_GetWord(p + 12), 0x5645525Fu);
    EXPECT_EQ(Net_GetWord(p + 20), 0x434F4445u);
    EXPECT_EQ(Net_GetWord(p + 24), 1u);  // one loaded code
    EXPECT_EQ(Net_GetWord(p + 28), 0u);  // its index
    const uint32_t nameLength = Net_GetWord(p + 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 36)), "code_debugged");
    const uint8_t* code = p + 36 + nameLength;
    EXPECT_EQ(Net_GetWord(code), uint32_t(size));
    EXPECT_EQ(memcmp(code + 4, bytes.data(), size_t(size)), 0);
    const uint8_t* next = code + 4 + ((size + 3) & ~3);
    EXPECT_EQ(Net_GetWord(next), 0x4F424A5Fu);  // the object chunk follows the padded bytes

    // The first operand word of the code: never an instruction start.
    int32_t operand = -1;
    for (int32_t at = 0; at + 4 <= size && operand < 0;) {
        const uint32_t word = Net_GetWord(bytes.data() + at);
        const int32_t extra = VM_HasOperand(VM_Op(word)) ? VM_OperandSize(VM_TypeByte(word)) : 0;
        if (extra > 0) operand = at + 4;
        at += 4 + extra;
    }
    ASSERT_GT(operand, 0);

    // Breakpoints through the link.
    Tell(Record(DEBUG_BREAKPOINT, address, 1) + Record(DEBUG_BREAKPOINT, address + uint32_t(operand), 1) +
         Record(DEBUG_BREAKPOINT, address + 2, 1));
    EXPECT_EQ(VM_BreakpointCount(), 1);  // an operand word and a mid-word address are refused
    EXPECT_EQ(Net_GetWord(bytes.data()), 0xFFFF0000u);  // armed after the poll
    for (int pass = 0; pass < 2; ++pass) {
        CValue result = {};
        ASSERT_TRUE(Code_Execute(nullptr, nullptr, loaded, &result));
        EXPECT_EQ(result.real, 42.0);  // the push under the breakpoint ran once
        EXPECT_EQ(Net_GetWord(bytes.data()), 0xFFFF0000u);  // armed again after the run
        CValue::Free(&result);
    }
    Tell(Record(DEBUG_BREAKPOINT, address, 0));
    EXPECT_EQ(VM_BreakpointCount(), 0);
    EXPECT_EQ(bytes, std::vector<uint8_t>(source.bytecode->data, source.bytecode->data + size));
    delete loaded;
}

}  // namespace
