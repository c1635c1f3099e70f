// The network_* built-ins: sockets and servers in the 64 network slots.
// Every one checks its exact argument count and kinds; errors leave the
// preset result.
#include "bindings/network/Function_Networking.h"

#include "base/Console.h"
#include "base/Convert.h"
#include "base/String.h"
#include "data/Buffer.h"
#include "network/Net_Manager.h"
#include "network/Net_Server.h"
#include "network/Net_Socket.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"

#include <cstring>

namespace {

// The preset result in place, then the count and kinds; false after
// reporting.
bool Check(CValue* result, double preset, int32_t argc, const CValue* args, const char* kinds) {
    // Written before the check, so a failed check or a later early return leaves the preset as the
    // answer. In kinds each letter stands for one argument, r for a real and s for a string: "rsr"
    // wants three, with the string in the middle.
    CValue::SetReal(result, preset);
    return BuiltinArgs::CheckKinds(argc, args, kinds);
}

// Reads the number field directly, so it is only for arguments that Check has passed as r.
int32_t Int(const CValue* args, int32_t k) { return Convert_RealToInt32(args[k].real); }
// A null string becomes "", so callees get a valid C string either way.
const char* Text(const CValue* args, int32_t k) { return args[k].text != nullptr ? args[k].text : ""; }

// A socket slot (not a server's); null otherwise.
nbSocket* SocketOf(int32_t slot) {
    Network_Slot* s = Network_GetSlot(slot);
    // A server's slot counts as no socket, so connecting or sending through one leaves the preset
    // answer.
    return s != nullptr && s->server == nullptr ? s->socket : nullptr;
}

// The bytes of the first size bytes of a buffer, size held to what the
// buffer has; false when the buffer does not exist or size is negative.
bool BufferBytes(int32_t index, int32_t size, const uint8_t** data, int32_t* count) {
    // With a 100-byte buffer, size 500 gives a count of 100 and size 40 gives 40; size 0 succeeds
    // with nothing to send. The data pointer is the buffer's own memory, not a copy, and both
    // outputs stay unset on false.
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr || size < 0) return false;
    *data = buffer->GetData();
    *count = size < buffer->GetSize() ? size : buffer->GetSize();
    return true;
}

void StartSockets() {
    // POSIX sockets need no start-up; kept as the one place a future host
    // would start its socket library.
}

QM_BUILTIN(F_NetworkCreateSocket) {
    if (!Check(result, -1, argc, args, "r")) return;
    StartSockets();
    int32_t kind = Int(args, 0);
    // Reported, then carried on as kind 0, so the script still gets a socket.
    if (kind == 2) {
        DebugConsole->Failure("Error: Bluetooth not yet implemented\n");
        kind = 0;
    }
    // The slot is claimed before the socket is made, so when none is free there is nothing to
    // clean up.
    const int32_t slot = Network_AllocSlot();
    if (slot < 0) return;
    auto* socket = new nbSocket(kind);
    socket->AllocBuffer(65536);
    socket->m_slot = slot;
    if (kind == 1) {
        socket->Create();
        // Reads are polled each frame, never waited for.
        if (socket->m_socket >= 0) socket->SetNonBlocking();
    }
    // Stored even when Create above gave no handle; the script still receives the slot number.
    Network_GetSlot(slot)->socket = socket;
    CValue::SetReal(result, slot);
}

QM_BUILTIN(F_NetworkCreateServer) {
    if (!Check(result, -1, argc, args, "rrr")) return;
    StartSockets();
    int32_t kind = Int(args, 0);
    const int32_t clients = Int(args, 2);
    // Checked before a slot is claimed, so this return has none to give back. 1023 passes and 1024
    // is refused; a negative count becomes 0 in the Listen call below.
    if (clients > 1023) {
        DebugConsole->Failure("Illegal number of clients for server\n");
        return;
    }
    if (kind == 2) {
        DebugConsole->Failure("Error: Bluetooth not yet implemented\n");
        kind = 0;
    }
    const int32_t slot = Network_AllocSlot();
    if (slot < 0) return;
    auto* server = new nbServer();
    // On failure the server is not yet in its slot, so it has to be deleted here, and
    // Network_Destroy then gives back the claimed slot.
    if (server->Listen(kind, Int(args, 1), clients < 0 ? 0 : clients, false) != 0) {
        delete server;
        Network_Destroy(slot);
        return;
    }
    Network_GetSlot(slot)->server = server;
    server->SetSlot(slot);
    CValue::SetReal(result, slot);
}

// Runs a connect on a socket held busy, deleting it afterwards when an
// event destroyed it meanwhile.
template <class Connect>
int32_t ConnectHeld(nbSocket* socket, Connect connect) {
    // A count rather than a flag, so holds can nest: with two of them, the inner one drops it from
    // 2 to 1 and leaves the socket alone, and the outer one reaches 0 and deletes a doomed socket.
    // The result is copied out first, and the caller must not touch the socket afterwards.
    ++socket->m_busy;
    const int32_t r = connect();
    --socket->m_busy;
    if (socket->m_doomed && socket->m_busy == 0) delete socket;
    return r;
}

QM_BUILTIN(F_NetworkConnect) {
    if (!Check(result, -1, argc, args, "rsr")) return;
    nbSocket* socket = SocketOf(Int(args, 0));
    if (socket == nullptr) return;
    const char* host = Text(args, 1);
    const int32_t port = Int(args, 2);
    // The socket may be gone once this returns, so only the returned number is used.
    CValue::SetReal(result, ConnectHeld(socket, [&] { return socket->Connect(host, port); }));
}

QM_BUILTIN(F_NetworkConnectRaw) {
    if (!Check(result, -1, argc, args, "rsr")) return;
    nbSocket* socket = SocketOf(Int(args, 0));
    if (socket == nullptr) return;
    const char* host = Text(args, 1);
    const int32_t port = Int(args, 2);
    CValue::SetReal(result, ConnectHeld(socket, [&] { return socket->ConnectRaw(host, port); }));
}

QM_BUILTIN(F_NetworkSendPacket) {
    if (!Check(result, -1, argc, args, "rrr")) return;
    nbSocket* socket = SocketOf(Int(args, 0));
    const uint8_t* data;
    int32_t count;
    // Data and count have no value until BufferBytes succeeds, so this return has to come before
    // the send.
    if (socket == nullptr || !BufferBytes(Int(args, 1), Int(args, 2), &data, &count)) return;
    CValue::SetReal(result, double(socket->SendPacket(data, count)));
}

QM_BUILTIN(F_NetworkSendRaw) {
    if (!Check(result, -1, argc, args, "rrr")) return;
    nbSocket* socket = SocketOf(Int(args, 0));
    const uint8_t* data;
    int32_t count;
    if (socket == nullptr || !BufferBytes(Int(args, 1), Int(args, 2), &data, &count)) return;
    CValue::SetReal(result, double(socket->SendWhole(data, count)));
}

QM_BUILTIN(F_NetworkSendBroadcast) {
    if (!Check(result, 0, argc, args, "rrrr")) return;
    // Looks up the slot itself instead of using SocketOf, because a server may broadcast too,
    // through its listening socket.
    Network_Slot* s = Network_GetSlot(Int(args, 0));
    if (s == nullptr) return;
    const uint8_t* data;
    int32_t count;
    if (!BufferBytes(Int(args, 2), Int(args, 3), &data, &count)) {
        // BufferBytes fails for a missing buffer or a negative size. The second lookup tells them
        // apart: only the missing buffer is reported, the negative size just leaves 0.
        if (Buffer_Get(Int(args, 2)) == nullptr) Code_Error_Report("Illegal Buffer ID", false);
        return;
    }
    nbSocket* socket = s->server != nullptr ? s->server->m_listen : s->socket;
    if (socket == nullptr) return;
    CValue::SetReal(result, socket->SendBroadcast(Int(args, 1), data, count));
}

QM_BUILTIN(F_NetworkSendUdp) {
    if (!Check(result, -1, argc, args, "rsrrr")) return;
    nbSocket* socket = SocketOf(Int(args, 0));
    const uint8_t* data;
    int32_t count;
    // Host and port come before the buffer in this call, so the buffer id and size are arguments 3
    // and 4.
    if (socket == nullptr || !BufferBytes(Int(args, 3), Int(args, 4), &data, &count)) return;
    CValue::SetReal(result, socket->SendPacketTo(Text(args, 1), Int(args, 2), data, count));
}

QM_BUILTIN(F_NetworkResolve) {
    // The preset is a string here, so Check, which presets a number, is not used.
    CValue::TakeText(result, String_Duplicate(""));
    if (!BuiltinArgs::CheckKinds(argc, args, "s")) return;
    char text[16];
    if (Socket_ResolveToText(Text(args, 0), text)) CValue::TakeText(result, String_Duplicate(text));
}

QM_BUILTIN(F_NetworkReceivePacket) {
    if (!Check(result, 0, argc, args, "rrr")) return;
    if (Buffer_Get(Int(args, 1)) == nullptr) Code_Error_Report("Illegal Buffer ID", false);
}

QM_BUILTIN(F_NetworkDestroy) {
    if (!Check(result, -1, argc, args, "r")) return;
    Network_Destroy(Int(args, 0));
}

QM_BUILTIN(F_NetworkSetTimeout) {
    if (!Check(result, 0, argc, args, "rrr")) return;
    Network_Slot* s = Network_GetSlot(Int(args, 0));
    if (s == nullptr) return;
    nbSocket* socket = s->server != nullptr ? s->server->m_listen : s->socket;
    if (socket == nullptr) return;
    // Both times are stored before SetTimeouts runs, since it takes no arguments and works from
    // the socket's own fields.
    socket->m_receiveTimeout = Int(args, 1);
    socket->m_sendTimeout = Int(args, 2);
    // A socket without a handle yet takes the times when it gets one.
    if (socket->m_socket >= 0 && socket->SetTimeouts() != 0) CValue::SetReal(result, -1);
}

// The counts match the length of each handler's kinds string. BUILTIN_WAITS marks the two
// connects, the same calls that hold their socket busy while they run.
const BuiltinEntry kNetworking[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1},
    {"network_create_server", F_NetworkCreateServer, 3},
    {"network_connect", F_NetworkConnect, 3, BUILTIN_WAITS},
    {"network_connect_raw", F_NetworkConnectRaw, 3, BUILTIN_WAITS},
    {"network_send_packet", F_NetworkSendPacket, 3},
    {"network_send_raw", F_NetworkSendRaw, 3},
    {"network_send_broadcast", F_NetworkSendBroadcast, 4},
    {"network_send_udp", F_NetworkSendUdp, 5},
    {"network_resolve", F_NetworkResolve, 1},
    {"network_receive_packet", F_NetworkReceivePacket, 3},
    {"network_destroy", F_NetworkDestroy, 1},
    {"network_set_timeout", F_NetworkSetTimeout, 3},
};

}  // namespace

void Function_Networking_Init() {
    // Set up before the built-ins are registered, so that no script can reach a slot before the
    // network layer is ready.
    Network_Init();
    // Passes the whole entry, so the BUILTIN_WAITS flag goes along; passing name, handler and
    // count separately would drop it.
    for (const BuiltinEntry& e : kNetworking) Code_Function_Add(e);
}
