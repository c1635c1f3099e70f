/*
 * Attaches to a game's debug server over TCP and turns its byte stream into the structs the
 * debugger works with. Connect has to succeed first: it reads the greeting, checks who owns the
 * server and only then sends the handshake. After that a call sends a record and, where an answer
 * is due, builds a ReplyReader that pulls words, texts and lists through ReadExact. Client and
 * reader share the socket, the limits and the error text, and a failure in either goes through
 * Fail, which closes the connection. All replies arrive on one stream, so they must be read in the
 * order of their requests.
 */
#include "DebugClient.h"

#include "host/net/HostNet.h"
#include "network/Debug_Link.h"
#include "network/Net_Protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Appends one word in the encoding of Net_PutWord, so the words of a request use the same byte
// order that Net_GetWord reads back from a reply.
void PutWord(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    Net_PutWord(b, v);
    out.insert(out.end(), b, b + 4);
}

// The order here is the order on the wire: Stack reads one 4-byte word per entry with nothing
// between them to resynchronise on. The table holds 22 + 12 + 30 = 64 entries, so a record takes
// 256 bytes. Adding, dropping or moving an entry shifts every field after it, and the globals that
// follow.
std::vector<DebugFieldForm> MakeFields() {
    std::vector<DebugFieldForm> f = {
        {"id", 'w'},          {"object_index", 'w'}, {"x", 'f'},          {"y", 'f'},
        {"direction", 'f'},   {"friction", 'f'},     {"gravity", 'f'},    {"gravity_direction", 'f'},
        {"hspeed", 'f'},      {"vspeed", 'f'},       {"speed", 'f'},      {"xprevious", 'f'},
        {"yprevious", 'f'},   {"sprite_index", 'w'}, {"image_alpha", 'f'}, {"image_angle", 'f'},
        {"image_blend", 'w'}, {"image_index", 'f'},  {"image_number", 'w'}, {"image_speed", 'f'},
        {"image_xscale", 'f'}, {"image_yscale", 'f'},
    };
    static const char* const kAlarms[] = {"alarm[0]", "alarm[1]", "alarm[2]", "alarm[3]",  "alarm[4]",  "alarm[5]",
                                          "alarm[6]", "alarm[7]", "alarm[8]", "alarm[9]", "alarm[10]", "alarm[11]"};
    for (const char* a : kAlarms) f.push_back({a, 'w'});
    const std::vector<DebugFieldForm> rest = {
        {"path_index", 'w'},
        {"path_position", 'f'},
        {"path_positionprevious", 'f'},
        {"path_endaction", 'w'},
        {"path_scale", 'f'},
        {"path_speed", 'f'},
        {"path_orientation", 'f'},
        {"phy_active", 'w'},
        {"phy_fixed_rotation", 'w'},
        {"phy_angular_velocity", 'f'},
        {"phy_linear_velocity_x", 'f'},
        {"phy_linear_velocity_y", 'f'},
        {"phy_speed_x", 'f'},
        {"phy_speed_y", 'f'},
        {"phy_position_x", 'f'},
        {"phy_position_y", 'f'},
        {"phy_rotation", 'f'},
        {"phy_bullet", 'w'},
        {"phy_com_x", 'f'},
        {"phy_com_y", 'f'},
        {"phy_dynamic", 'w'},
        {"phy_kinematic", 'w'},
        {"phy_inertia", 'f'},
        {"phy_mass", 'f'},
        {"phy_sleeping", 'w'},
        {"timeline_index", 'w'},
        {"timeline_running", 'w'},
        {"timeline_speed", 'f'},
        {"timeline_position", 'f'},
        {"timeline_loop", 'w'},
    };
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
}

}  // namespace

const std::vector<DebugFieldForm>& Debug_InstanceRecordFields() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The names point at string literals, which is why DebugField can hold them as bare
    // pointers.
    static const std::vector<DebugFieldForm> fields = MakeFields();
    return fields;
}

namespace {

// Deadlines use the steady clock, so setting the system's time neither shortens nor stretches a
// wait.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Seconds(int32_t ms) {
    char b[32];
    // Whole seconds lose their decimal: 10000 gives "10 s", 2500 gives "2.5 s". Both formats take
    // one double, so the argument fits whichever is chosen.
    std::snprintf(b, sizeof b, ms % 1000 == 0 ? "%.0f s" : "%.1f s", ms / 1000.0);
    return b;
}

std::string Bytes(uint64_t n) {
    // Only an exact multiple is shortened, so no number in a message is rounded: 67108864 gives
    // "64 MiB", 1500000 stays "1500000 bytes".
    if (n >= (1u << 20) && n % (1u << 20) == 0) return std::to_string(n >> 20) + " MiB";
    return std::to_string(n) + " bytes";
}

}  // namespace

// Reads one reply's items straight from the connection, as they come: all
// of it before its deadline and within the size limit, or it fails saying
// which reply it waited for.
class ReplyReader {
public:
    // The clock starts here, so a reader is built right after its request is sent. The text in
    // what is kept as a pointer and must outlive the reader; the callers pass literals.
    ReplyReader(DebugClient& client, const char* what)
        : m_client(client), m_what(what), m_deadline(NowMs() + client.m_limits.replyTimeoutMs) {}

    bool ok() const { return m_ok; }
    // Narrowing to 32 bits loses nothing, since Take stops the count at maxReplyBytes, itself a
    // 32-bit value.
    uint32_t consumed() const { return m_consumed; }

    uint32_t U32() {
        uint8_t b[4] = {};
        Take(b, 4);
        return Net_GetWord(b);
    }
    int32_t I32() { return int32_t(U32()); }
    uint8_t U8() {
        uint8_t b = 0;
        Take(&b, 1);
        return b;
    }
    float F32() {
        const uint32_t w = U32();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    double F64() {
        // The low word comes first, and separate statements fix the order of the two reads. For
        // 1.0 the words are 0 and 0x3FF00000, which join to 0x3FF0000000000000.
        const uint64_t lo = U32();
        const uint64_t hi = U32();
        const uint64_t bits = lo | hi << 32;
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    // A word length counting the NUL, the text, the NUL.
    std::string Text() {
        const uint32_t length = U32();
        if (!m_ok) return {};
        // The count includes the NUL, so even an empty text has length 1: "obj" arrives as 4 and
        // then four bytes.
        if (length == 0) return Bad("a text of no bytes (not even its end)"), std::string();
        if (!Fits(length)) return {};
        std::string s(length, '\0');
        Take(s.data(), length);
        // The text ends at its NUL.
        s.resize(strnlen(s.c_str(), length));
        return s;
    }
    std::vector<uint8_t> Bytes(uint32_t n) {
        // The size is checked before the vector is made, so a huge length word cannot make us
        // allocate for it.
        if (!Fits(n)) return {};
        std::vector<uint8_t> v(n);
        if (n > 0) Take(v.data(), n);
        return v;
    }
    // A count of items, each at least a word: more than the rest of the
    // limit holds cannot come.
    uint32_t Count() {
        const uint32_t n = U32();
        // Multiplied in 64 bits, since 0x40000000 * 4 would wrap to 0 in 32. With the default
        // limit of 67108864 bytes and nothing read yet, 16777216 items is the largest count that
        // could pass. After a failure the count is 0, so the caller's loop does not run.
        if (m_ok && uint64_t(n) * 4 > Left()) OverLimit("a count of " + std::to_string(n) + " items");
        return m_ok ? n : 0;
    }
    // The head every reply starts with.
    void Head() {
        const uint32_t magic = U32();
        const uint32_t size = U32();
        if (m_ok && (magic != kNetDebugMagic || size != uint32_t(kNetDebugRecordSize))) Bad("a reply without its head");
    }
    void Bad(const std::string& why) {
        // Only the first reason is reported. Once m_ok is false the later reads yield zeros and
        // empty items, so a caller may finish its straight-line reads and test ok() at the end.
        if (m_ok) m_client.Fail("the game's reply (" + std::string(m_what) + ") does not parse: " + why);
        m_ok = false;
    }

    DebugValue Value(uint32_t kind) {
        DebugValue v;
        // Kind 1 is a text and any other kind is read as a double. The caller reads the kind
        // itself because its width differs: a word in Variables, a byte in Evaluate.
        if (kind == 1) {
            v.isString = true;
            v.text = Text();
        } else {
            v.real = F64();
        }
        return v;
    }
    std::vector<DebugVariable> Variables() {
        std::vector<DebugVariable> out;
        const uint32_t n = Count();
        for (uint32_t i = 0; i < n && m_ok; ++i) {
            DebugVariable var;
            var.id = U32();
            var.value = Value(U32());
            out.push_back(std::move(var));
        }
        return out;
    }

private:
    uint64_t Limit() const { return m_client.m_limits.maxReplyBytes; }
    // Cannot wrap below zero: Take adds to m_consumed only after Fits has found room.
    uint64_t Left() const { return Limit() - m_consumed; }
    // A reply that would pass its limit stops before anything is taken or
    // made for it: a stream that never ends costs no more than the limit.
    bool Fits(uint64_t n) {
        if (!m_ok) return false;
        if (n <= Left()) return true;
        OverLimit(std::to_string(n) + " more bytes after " + std::to_string(m_consumed));
        return false;
    }
    void OverLimit(const std::string& detail) {
        // The leading :: is needed, because the member Bytes hides the formatting function of that
        // name.
        m_client.Fail("the game's reply (" + std::string(m_what) + ") passed the limit of " + ::Bytes(Limit()) + " (" +
                      detail + ")");
        m_ok = false;
    }
    void Take(void* out, size_t n) {
        // The limit is tested before the socket is touched. On failure the output is zeroed, so
        // callers see a defined value, and m_consumed grows only by items that came whole.
        if (!Fits(n) || !m_client.ReadExact(out, n, m_deadline, m_what)) {
            std::memset(out, 0, n);
            m_ok = false;
            return;
        }
        m_consumed += uint32_t(n);
    }

    DebugClient& m_client;
    const char* m_what;
    int64_t m_deadline;
    bool m_ok = true;
    uint64_t m_consumed = 0;
};

DebugClient::~DebugClient() { Close(); }

bool DebugClient::Fail(const std::string& why) {
    // While connected a new reason replaces the old one. Once closed, the reason that ended the
    // connection stays, so later calls on a dead client still report the cause and not a mere
    // consequence.
    if (m_error.empty() || m_fd >= 0) m_error = why;
    Close();
    return false;
}

// May be called repeatedly. It leaves m_error alone, so Error() can still tell why the connection
// ended.
void DebugClient::Close() {
    if (m_fd >= 0) HostNet_Close(m_fd);
    m_fd = -1;
}

bool DebugClient::Connect(const std::string& host, int32_t port, const DebugClientLimits& limits) {
    // An earlier connection is closed before m_fd is overwritten, or its handle would be lost.
    Close();
    // Needed before any step can fail: with no socket open, Fail stores a reason only when the
    // error text is empty, so an old one would hide the new.
    m_error.clear();
    // Set before the first read, because ReadExact and CheckOwner take their time-out and owner
    // lookup from m_limits.
    m_limits = limits;
    uint8_t address[4];
    if (HostNet_Resolve(host.c_str(), address) != 0) return Fail("cannot resolve " + host);
    m_fd = HostNet_Socket(0);
    if (m_fd < 0) return Fail("cannot make a socket");
    HostNet_SetTimeouts(m_fd, limits.replyTimeoutMs, limits.replyTimeoutMs);
    HostNet_SetNoDelay(m_fd);
    if (HostNet_Connect(m_fd, address, port) != 0)
        return Fail("no game listens on " + host + ":" + std::to_string(port) +
                    " (start it with the debug server on: debugger_off = 0 in game.txt)");
    char greeting[kNetGreetingSize];
    if (!ReadExact(greeting, sizeof greeting, NowMs() + limits.replyTimeoutMs, "its greeting")) {
        // The server closes at once a client past its one, or of another user.
        m_error += " (is another debugger attached, or the game another user's?)";
        return false;
    }
    // Only once greeted is the server's end held by its process, so only
    // now can its owner be told; nothing of ours has gone out yet.
    if (!CheckOwner(host, port)) return false;
    if (std::memcmp(greeting, kNetGreeting, sizeof greeting) != 0) return Fail("the server did not greet as a game does");
    std::vector<uint8_t> reply;
    // Four words: the two handshake words, the size and a zero.
    for (uint32_t w : {kNetHandshakeWord0, kNetHandshakeWord1, uint32_t(kNetHandshakeSize), 0u}) PutWord(reply, w);
    if (!Send(reply)) return false;
    uint8_t ack[kNetAckSize];
    if (!ReadExact(ack, sizeof ack, NowMs() + limits.replyTimeoutMs, "the handshake's acknowledgement")) return false;
    if (Net_GetWord(ack) != kNetAckWord0 || Net_GetWord(ack + 4) != kNetAckWord1 ||
        Net_GetWord(ack + 8) != uint32_t(kNetAckSize))
        return Fail("the game refused the handshake");
    return true;
}

// Expressions sent to the port run as code in whatever holds it, and its
// answers are shown here: only a game of the user's own is spoken to.
bool DebugClient::CheckOwner(const std::string& host, int32_t port) {
    uint32_t uid = 0;
    // A lookup given in the limits takes the place of the host's own.
    const DebugPeerUidLookup lookup = m_limits.peerUid != nullptr ? m_limits.peerUid : HostNet_LoopbackPeerUid;
    const std::string where = host + ":" + std::to_string(port);
    // An owner that cannot be found out counts as a refusal, and uid is not looked at in that
    // case.
    if (!lookup(m_fd, &uid)) return Fail("cannot tell who holds " + where + ": not attaching");
    if (uid != HostNet_OwnUid())
        return Fail("what holds " + where + " belongs to user " + std::to_string(uid) + ", not to you (user " +
                    std::to_string(HostNet_OwnUid()) + "): not attaching");
    return true;
}

bool DebugClient::Send(const std::vector<uint8_t>& bytes) {
    if (m_fd < 0) return Fail(m_error.empty() ? "not connected" : m_error);
    // Each send waits at most the reply time-out, and the whole no longer
    // than that either: a game that takes a byte now and then cannot hold us.
    const int64_t deadline = NowMs() + m_limits.replyTimeoutMs;
    // One send may take only part of the bytes, so at marks how far the request has gone and the
    // rest is offered again.
    size_t at = 0;
    while (at < bytes.size()) {
        const int64_t sent = HostNet_Send(m_fd, bytes.data() + at, bytes.size() - at);
        if (sent <= 0) return Fail("the game closed the connection");
        at += size_t(sent);
        // The deadline matters only while bytes remain: a request whose last byte went out late
        // still counts as sent.
        if (at < bytes.size() && NowMs() > deadline)
            return Fail("the game did not take the request within " + Seconds(m_limits.replyTimeoutMs));
    }
    return true;
}

bool DebugClient::ReadExact(void* out, size_t n, int64_t deadline, const char* what) {
    if (m_fd < 0) return Fail(m_error.empty() ? "not connected" : m_error);
    auto* p = static_cast<uint8_t*>(out);
    // Bytes are gathered until n have come, since TCP may split a reply anywhere. The function
    // gives all n or fails; out may be partly filled on failure, which Take clears.
    size_t got = 0;
    while (got < n) {
        // One deadline for the whole reply, not one per read: a game that
        // sends a byte now and then cannot hold the debugger.
        const int64_t left = deadline - NowMs();
        if (left <= 0)
            return Fail("the game did not send " + std::string(what) + " within " + Seconds(m_limits.replyTimeoutMs));
        bool ready = false;
        // The wait is the time left, at most 1000 ms, scaled by 1000, so the largest argument is
        // 1000000 and fits the 32-bit parameter. A long wait therefore runs in slices, with the
        // deadline checked again after each.
        HostNet_PollReadable(&m_fd, &ready, 1, int32_t(std::min<int64_t>(left, 1000) * 1000));
        if (!ready) continue;
        const int64_t r = HostNet_Receive(m_fd, p + got, n - got);
        if (r == 0) return Fail("the game closed the connection");
        if (r < 0) {
            // An interrupted or not-yet-ready read is no failure: the loop goes round and the
            // deadline still bounds it.
            if (HostNet_LastError() == NET_EINTR || HostNet_LastError() == NET_EWOULDBLOCK) continue;
            return Fail("the connection failed");
        }
        got += size_t(r);
    }
    return true;
}

bool DebugClient::Command(uint32_t command, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> record;
    PutWord(record, kNetDebugMagic);
    PutWord(record, uint32_t(kNetDebugRecordSize));
    PutWord(record, command);
    record.insert(record.end(), data.begin(), data.end());
    // Pads the record with zeros to its fixed size; the data starts at byte 12, after three words.
    // Longer data would be cut here, so a caller must keep within the rest. The commands using it
    // pass at most five bytes, and Evaluate builds its longer record itself.
    record.resize(size_t(kNetDebugRecordSize), 0);
    return Send(record);
}

bool DebugClient::Status(bool* paused) {
    if (!Command(DEBUG_STATUS)) return false;
    ReplyReader in(*this, "its status");
    in.Head();
    const uint32_t flag = in.U32();
    // The caller's flag is written only from a whole reply; on failure it keeps its old value.
    if (!in.ok()) return false;
    *paused = flag != 0;
    return true;
}

// The control commands read no reply: true means that the record was sent, not that the game has
// acted on it. A caller who needs to know asks Status afterwards.
bool DebugClient::Pause() { return Command(DEBUG_PAUSE); }
bool DebugClient::Run() { return Command(DEBUG_RUN); }
// A step leaves the game paused; the run after it lets it reach the step.
bool DebugClient::Step() { return Command(DEBUG_STEP) && Command(DEBUG_RUN); }
bool DebugClient::StepLine(bool over) {
    std::vector<uint8_t> data = {uint8_t(over ? 1 : 0)};
    return Command(DEBUG_STEP_LINE, data);
}

bool DebugClient::SetBreakpoint(uint32_t address, bool set) {
    std::vector<uint8_t> data;
    PutWord(data, address);
    // The address word is followed by a single byte, 1 to set and 0 to clear, so one command
    // serves both ways.
    data.push_back(set ? 1 : 0);
    return Command(DEBUG_BREAKPOINT, data);
}

bool DebugClient::GameData(DebugGameData* out) {
    *out = DebugGameData();
    if (!Command(DEBUG_GAME_DATA)) return false;
    ReplyReader in(*this, "the game data");
    in.Head();
    // The word is read first and ok() asked after it, so a failed read is not reported again as a
    // wrong packet. The other checks of this shape depend on the same order.
    if (in.U32() != DEBUG_GAME_DATA && in.ok()) in.Bad("not the game data");
    // Each section opens with its own tag word. Checking it catches a reader that has drifted off
    // the stream before it takes wrong bytes for counts.
    auto tag = [&](uint32_t want, const char* name) {
        if (in.U32() != want && in.ok()) in.Bad(std::string("no ") + name + " chunk");
    };
    tag(0x5645525Fu, "version");
    out->version = in.U32();
    tag(0x434F4445u, "code");
    const uint32_t codes = in.Count();
    for (uint32_t i = 0; i < codes && in.ok(); ++i) {
        DebugCodeBlock c;
        c.index = in.I32();
        c.name = in.Text();
        const uint32_t length = in.U32();
        c.bytecode = in.Bytes(in.ok() ? length : 0);
        // Bytecode is padded to a whole word: a length of 6 skips 2 bytes, a length of 8 none. The
        // outer remainder turns the 4 of an even length into 0.
        in.Bytes((4 - length % 4) % 4);
        out->codes.push_back(std::move(c));
    }
    tag(0x4F424A5Fu, "object");
    const uint32_t objects = in.Count();
    for (uint32_t i = 0; i < objects && in.ok(); ++i) {
        DebugObject o;
        o.index = in.I32();
        o.flags = in.U32();
        o.sprite = in.I32();
        o.mask = in.I32();
        o.depth = in.I32();
        o.parent = in.I32();
        o.name = in.Text();
        // Every object sends a list for each of the kDebugEventKinds kinds, empty ones included,
        // so the position alone tells the kind.
        for (int32_t kind = 0; kind < kDebugEventKinds && in.ok(); ++kind) {
            const uint32_t n = in.Count();
            for (uint32_t e = 0; e < n && in.ok(); ++e) {
                DebugEvent ev;
                ev.sub = in.U32();
                ev.codeIndex = in.I32();
                ev.address = in.U32();
                ev.codeName = in.Text();
                o.events[kind].push_back(std::move(ev));
            }
        }
        out->objects.push_back(std::move(o));
    }
    tag(0x53435254u, "script");
    const uint32_t scripts = in.Count();
    for (uint32_t i = 0; i < scripts && in.ok(); ++i) {
        DebugScript s;
        s.codeIndex = in.I32();
        s.address = in.U32();
        s.name = in.Text();
        out->scripts.push_back(std::move(s));
    }
    tag(0x46554E43u, "name");
    const uint32_t functions = in.Count();
    for (uint32_t i = 0; i < functions && in.ok(); ++i) out->functions.push_back(in.Text());
    const uint32_t builtins = in.Count();
    for (uint32_t i = 0; i < builtins && in.ok(); ++i) out->builtinVariables.push_back(in.Text());
    const uint32_t users = in.Count();
    for (uint32_t i = 0; i < users && in.ok(); ++i) {
        // Read in a statement of its own: as two arguments of one call, id and text could be read
        // in either order.
        const uint32_t id = in.U32();
        out->userVariables.emplace_back(id, in.Text());
    }
    out->stringTable = in.U32();
    const uint32_t strings = in.Count();
    for (uint32_t i = 0; i < strings && in.ok(); ++i) {
        const uint32_t address = in.U32();
        out->strings.emplace_back(address, in.Text());
    }
    // After a failure *out holds whatever came before it, so it is to be used only when this
    // returns true.
    return in.ok();
}

bool DebugClient::Stack(DebugStack* out) {
    *out = DebugStack();
    // The status and the state go together: the state has a body only
    // while paused, and nothing else says so.
    if (!Command(DEBUG_STATUS) || !Command(DEBUG_STACK)) return false;
    // Both requests are out by now, and the answers are taken in the same order. The second reader
    // is built only after the first is done, so it gets a full time-out of its own.
    ReplyReader status(*this, "its status");
    status.Head();
    out->paused = status.U32() != 0;
    if (!status.ok()) return false;
    ReplyReader in(*this, "its state");
    in.Head();
    // While the game runs, the state reply ends after its head; reading on would wait for bytes
    // that do not come.
    if (!in.ok() || !out->paused) return in.ok();
    const uint32_t address = in.U32();
    // This address means that no code is running. Then pc, self, other, the locals and the
    // instance record are left out and the globals follow directly.
    if (address != 0xFFFFFFFFu) {
        out->inCode = true;
        out->address = address;
        out->pc = in.U32();
        out->self = in.I32();
        out->other = in.I32();
        out->locals = in.Variables();
        for (const DebugFieldForm& f : Debug_InstanceRecordFields())
            out->selfFields.push_back({f.name, f.form == 'w' ? double(in.I32()) : double(in.F32())});
    }
    out->globals = in.Variables();
    return in.ok();
}

bool DebugClient::Evaluate(const std::vector<std::string>& expressions, std::vector<DebugValue>* out) {
    out->clear();
    std::vector<uint8_t> body;
    PutWord(body, uint32_t(expressions.size()));
    for (size_t i = 0; i < expressions.size(); ++i) {
        PutWord(body, uint32_t(i));
        // The length counts the closing NUL. The expression "x" thus takes 4 + 4 + 2 bytes, and a
        // request holding only it has a body of 14 and a total of 30.
        PutWord(body, uint32_t(expressions[i].size() + 1));
        body.insert(body.end(), expressions[i].begin(), expressions[i].end());
        body.push_back(0);
    }
    const uint32_t total = uint32_t(16 + body.size());
    // Tested before anything is sent. Like any Fail it ends the connection, so a caller keeps its
    // list within kDebugMaxRecord.
    if (total > uint32_t(kDebugMaxRecord)) return Fail("the expressions are too long for one request");
    std::vector<uint8_t> record;
    PutWord(record, kNetDebugMagic);
    PutWord(record, uint32_t(kNetDebugRecordSize));
    PutWord(record, DEBUG_EVALUATE);
    PutWord(record, total);
    record.insert(record.end(), body.begin(), body.end());
    if (!Send(record)) return false;
    ReplyReader in(*this, "the values of the expressions");
    in.Head();
    if (in.U32() != DEBUG_EVALUATE && in.ok()) in.Bad("not an evaluation");
    const uint32_t size = in.U32();
    const uint32_t n = in.Count();
    if (in.ok() && n != expressions.size()) in.Bad("another number of values than asked");
    if (!in.ok()) return false;
    // Sized only after the count has matched the request, so a successful call gives exactly one
    // slot per expression and callers may index by position.
    out->resize(n);
    for (uint32_t i = 0; i < n && in.ok(); ++i) {
        const uint32_t id = in.U32();
        const DebugValue v = in.Value(in.U8());
        // The id chooses the slot, so values may come in another order than asked. The range check
        // has to stand before the write.
        if (id >= n) in.Bad("a value for an expression not asked");
        else (*out)[id] = v;
    }
    // The size word covers the whole reply from the first byte of its head, which is what
    // consumed() counts. A difference means that the stream no longer lines up for the next reply.
    if (in.ok() && size != in.consumed()) in.Bad("its size word is not its size");
    return in.ok();
}
