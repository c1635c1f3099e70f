// qmdebug against scripted servers in place of a game: one held by another
// user, one whose reply claims more than its limit, one that streams
// without end, one that drips a byte at a time, and one whose names and
// values carry terminal control bytes. The client gives up on each in
// bounded time and memory, and shows no control byte raw.
#include "Debugger.h"

#include "host/net/HostNet.h"
#include "network/Debug_Link.h"
#include "network/Net_Protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string Words(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words) {
        uint8_t b[4];
        Net_PutWord(b, w);
        s.append(reinterpret_cast<const char*>(b), 4);
    }
    return s;
}

std::string Text(const std::string& text) { return Words({uint32_t(text.size() + 1)}) + text + std::string(1, '\0'); }

std::string Head() { return Words({kNetDebugMagic, uint32_t(kNetDebugRecordSize)}); }

// A game data head with its version chunk, up to the code chunk's tag.
std::string GameDataHead() { return Head() + Words({DEBUG_GAME_DATA, 0x5645525Fu, 1, 0x434F4445u}); }

// A loopback server for one client: it greets, takes the handshake reply,
// acknowledges it and then hands each command record to the script, which
// answers on the socket (false: the script is done, the server closes).
class FakeGame {
public:
    using Script = std::function<bool(int fd, uint32_t command, const std::string& record)>;

    explicit FakeGame(Script script) : m_script(std::move(script)) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listener, 1);
        socklen_t length = sizeof a;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~FakeGame() {
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }
    int32_t Port() const { return m_port; }
    // Bytes the client sent after the greeting, and the bytes sent to it.
    int64_t Received() const { return m_received; }
    int64_t Sent() const { return m_sent; }

    // Sends all of it; false once the client has gone.
    bool Send(int fd, const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += size_t(n);
            m_sent += n;
        }
        return true;
    }

private:
    bool Read(int fd, std::string* out, size_t n) {
        out->resize(n);
        size_t at = 0;
        while (at < n) {
            const ssize_t r = recv(fd, out->data() + at, n - at, 0);
            if (r <= 0) return false;
            at += size_t(r);
            m_received += r;
        }
        return true;
    }
    void Serve() {
        const int fd = accept(m_listener, nullptr, nullptr);
        if (fd < 0) return;
        std::string bytes;
        if (Send(fd, std::string(kNetGreeting, size_t(kNetGreetingSize))) && Read(fd, &bytes, kNetHandshakeSize) &&
            Send(fd, Words({kNetAckWord0, kNetAckWord1, uint32_t(kNetAckSize)}))) {
            while (Read(fd, &bytes, 16)) {
                const uint32_t command = Net_GetWord(reinterpret_cast<const uint8_t*>(bytes.data()) + 8);
                uint32_t total = uint32_t(kNetDebugRecordSize);
                if (command == DEBUG_EVALUATE) total = Net_GetWord(reinterpret_cast<const uint8_t*>(bytes.data()) + 12);
                std::string rest;
                if (total < 16 || !Read(fd, &rest, total - 16) || !m_script(fd, command, bytes + rest)) break;
            }
        }
        close(fd);
    }

    Script m_script;
    int m_listener = -1;
    int32_t m_port = 0;
    std::thread m_thread;
    std::atomic<int64_t> m_received{0}, m_sent{0};
};

struct Session {
    bool attached = false;
    std::string out, err;
};

// Attaches qmdebug to the fake game and runs the commands.
Session Attach(const FakeGame& game, DebuggerOptions options, std::initializer_list<const char*> commands = {}) {
    options.port = game.Port();
    std::ostringstream out, err;
    Session s;
    {
        Debugger debugger(options, out, err);
        s.attached = debugger.Attach();
        for (const char* c : commands)
            if (s.attached && !debugger.Execute(c)) break;
    }
    s.out = out.str();
    s.err = err.str();
    return s;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The offset of the first byte a terminal could take as a control (a C0 or
// C1 control but the line break, DEL, or a byte outside valid UTF-8), or
// npos when there is none.
size_t FirstControl(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n' || (b >= 0x20 && b < 0x7F)) {
            ++i;
            continue;
        }
        const size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
        if (n == 0 || i + n > text.size()) return i;
        uint32_t code = b & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return i;
            code = code << 6 | (c & 0x3F);
        }
        if (code < 0xA0 || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) return i;
        i += n;
    }
    return std::string::npos;
}

// The peer's socket as the system's table would list it, owned by another
// user: the lookup reads it as it reads /proc/net/tcp.
bool AnotherUsersServer(int32_t handle, uint32_t* uid) {
    sockaddr_in ours = {}, theirs = {};
    socklen_t length = sizeof ours;
    getsockname(handle, reinterpret_cast<sockaddr*>(&ours), &length);
    length = sizeof theirs;
    getpeername(handle, reinterpret_cast<sockaddr*>(&theirs), &length);
    char line[256];
    std::snprintf(line, sizeof line,
                  "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                  "   0: 0100007F:%04X 0100007F:%04X 01 00000000:00000000 00:00000000 00000000 %5u 0 77 1\n",
                  ntohs(theirs.sin_port), ntohs(ours.sin_port), HostNet_OwnUid() + 1);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    return HostNet_FindSocketOwner(line, loopback, ntohs(theirs.sin_port), loopback, ntohs(ours.sin_port), uid);
}

// A server of another user never hears from the debugger: no handshake,
// no expression.
TEST(DebugClient, RefusesAServerOfAnotherUser) {
    FakeGame game([](int, uint32_t, const std::string&) { return true; });
    DebuggerOptions options;
    options.peerUid = AnotherUsersServer;
    const Session s = Attach(game, options);
    EXPECT_FALSE(s.attached);
    EXPECT_EQ(s.err, "qmdebug: what holds 127.0.0.1:" + std::to_string(game.Port()) + " belongs to user " +
                         std::to_string(HostNet_OwnUid() + 1) + ", not to you (user " +
                         std::to_string(HostNet_OwnUid()) + "): not attaching\n");
    EXPECT_EQ(game.Received(), 0);
}

// A reply is read within its limit: a text that claims more is refused
// before anything is made for it, and a stream that never ends is cut off
// at the limit. The server closes once it has sent its lie, or once it
// has sent far past the limit, so that a client without a limit fails
// otherwise.
TEST(DebugClient, RepliesPastTheirLimitAreCutOff) {
    struct Case {
        const char* name;
        std::function<bool(FakeGame&, int)> reply;
    } cases[] = {
        {"a text claiming 8 MiB",
         [](FakeGame& g, int fd) {
             g.Send(fd, GameDataHead() + Words({1, 0, 8u << 20}));
             return false;
         }},
        {"codes without end",
         [](FakeGame& g, int fd) {
             std::string code = Words({0}) + Text("Object.obj_a.Step.0") + Words({65536}) + std::string(65536, '\0');
             if (!g.Send(fd, GameDataHead() + Words({100000}))) return false;
             while (g.Sent() < (64 << 20) && g.Send(fd, code)) {
             }
             return false;
         }},
    };
    for (const Case& c : cases) {
        FakeGame* self = nullptr;
        FakeGame game([&](int fd, uint32_t command, const std::string&) {
            return command == DEBUG_GAME_DATA ? c.reply(*self, fd) : true;
        });
        self = &game;
        DebuggerOptions options;
        options.maxReplyBytes = 1u << 20;
        const Session s = Attach(game, options);
        EXPECT_FALSE(s.attached) << c.name;
        EXPECT_TRUE(Has(s.err, "qmdebug: the game's reply (the game data) passed the limit of 1 MiB")) << c.name << s.err;
        EXPECT_LT(game.Sent(), 32 << 20) << c.name;  // the client stopped reading long before the server stopped
    }
}

// A reply that comes a byte at a time is given up at its deadline, which
// the message names, however steadily the bytes come.
TEST(DebugClient, ADrippingReplyEndsAtItsDeadline) {
    FakeGame* self = nullptr;
    FakeGame game([&](int fd, uint32_t command, const std::string&) {
        if (command != DEBUG_GAME_DATA) return true;
        // Far longer than the deadline, and never a pause as long as it.
        const std::string reply = GameDataHead() + Words({1, 0}) + Text("Script.a") + Words({20000}) + std::string(20000, '\0');
        for (size_t i = 0; i < reply.size(); ++i) {
            if (!self->Send(fd, reply.substr(i, 1))) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    });
    self = &game;
    DebuggerOptions options;
    options.replyTimeoutMs = 300;
    const Session s = Attach(game, options);
    EXPECT_FALSE(s.attached);
    EXPECT_EQ(s.err, "qmdebug: the game did not send the game data within 0.3 s\n");
}

// Names, values and the peer's own texts reach the terminal with every
// control byte escaped: only printable text, line breaks and valid UTF-8
// characters that are no controls go out raw.
TEST(DebugClient, ControlBytesFromTheGameAreEscaped) {
    const std::string evil = "\x1b]0;owned\x07 \x1b[2J\r\x9b" "31m \xc2\x9b" "1m \x7f \xe0\x80\x80 ok \xc3\xa9";
    FakeGame* self = nullptr;
    FakeGame game([&](int fd, uint32_t command, const std::string& record) {
        std::string r;
        switch (command) {
        case DEBUG_GAME_DATA: {
            const std::string code = Words({0x9D000000u});  // one instruction
            r = GameDataHead() + Words({1, 0}) + Text("Script." + evil) + Words({4}) + code;
            r += Words({0x4F424A5Fu, 0, 0x53435254u, 0, 0x46554E43u, 0, 0, 1, 7}) + Text("var" + evil);
            r += Words({0, 0});
            break;
        }
        case DEBUG_STATUS: r = Head() + Words({1}); break;
        case DEBUG_STACK: {
            r = Head() + Words({0x10000, 0, 100001, 100002, 1, 7, 1}) + Text(evil);
            for (const DebugFieldForm& f : Debug_InstanceRecordFields()) r += Words({f.form == 'w' ? 0u : 0u});
            r += Words({0});
            break;
        }
        case DEBUG_EVALUATE: {
            const uint32_t n = Net_GetWord(reinterpret_cast<const uint8_t*>(record.data()) + 16);
            std::string body = Words({n});
            for (uint32_t i = 0; i < n; ++i) body += Words({i}) + std::string(1, '\1') + Text(evil);
            r = Head() + Words({DEBUG_EVALUATE, uint32_t(16 + body.size())}) + body;
            break;
        }
        default: return true;
        }
        return self->Send(fd, r);
    });
    self = &game;
    const Session s = Attach(game, DebuggerOptions{}, {"stack", "locals", "print anything", "watch 1", "instances"});
    ASSERT_TRUE(s.attached) << s.err;
    for (const std::string* text : {&s.out, &s.err}) EXPECT_EQ(FirstControl(*text), std::string::npos) << *text;
    // A name as it came, every control and stray byte as \xNN, a valid
    // character kept; a string value quoted, its line breaks as in source.
    EXPECT_TRUE(Has(s.out, "var\\x1b]0;owned\\x07 \\x1b[2J\\x0d\\x9b31m \\xc2\\x9b1m \\x7f \\xe0\\x80\\x80 ok \xc3\xa9 = "))
        << s.out;
    EXPECT_TRUE(Has(s.out, "anything = \"\\x1b]0;owned\\x07 \\x1b[2J\\r\\x9b31m")) << s.out;
}

}  // namespace
