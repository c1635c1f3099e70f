// The port the debugger link listens on: tests start it on any free port.
#pragma once

#include "host/net/HostNet.h"
#include "network/Net_Server.h"
#include "network/Net_Socket.h"
#include "network/Network_State.h"

#include <cstdint>

// -1 when the link does not listen.
inline int32_t DebugLink_Port() {
    const nbServer* server = Network_State.debugServer;
    if (server == nullptr || server->m_listen == nullptr) return -1;
    return HostNet_LocalPort(server->m_listen->m_socket);
}
