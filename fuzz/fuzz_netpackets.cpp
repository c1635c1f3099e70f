// libFuzzer target for the splitting of received bytes: any bytes, cut into
// batches where the input says, become packets through a plain socket and
// through a server's client. Every packet delivered lies within the bytes
// given, and a packet cut by a batch's end is completed by the next.
#include "app/Engine.h"
#include "base/Settings.h"
#include "data/Buffer.h"
#include "network/Net_Manager.h"
#include "network/Net_Server.h"
#include "network/Net_Socket.h"
#include "network/Network_State.h"

#include <cstdlib>
#include <cstring>

namespace {

size_t g_delivered = 0;

// The layer's hooks as the app plugs them, with the networking event
// counting what it is handed instead.
NetworkHooks g_hooks = Hooks_Unplugged<NetworkHooks>();

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    Engine_Start(QuillmereSettings{});
    g_hooks = Network_State.hooks;
    g_hooks.prepareEventMap = [](int32_t map) { return map < 0 ? 1 : map; };
    g_hooks.setEventReal = [](int32_t, const char* key, double v) {
        if (strcmp(key, "buffer") != 0) return;
        IBuffer* b = Buffer_Get(int32_t(v));
        if (b == nullptr) abort();
        g_delivered += size_t(b->GetSize());
    };
    g_hooks.setEventString = [](int32_t, const char*, const char*) {};
    g_hooks.performEvent = [](int32_t) {};
}


// Feeds the bytes after the first two in batches: byte 0 gives the batch
// length (1 .. 256), byte 1 chooses plain socket or server client.
template <class Feed>
void InBatches(const uint8_t* data, size_t size, Feed feed) {
    const size_t step = size_t(data[0]) + 1;
    for (size_t at = 2; at < size; at += step) feed(data + at, int32_t(size - at < step ? size - at : step));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 65536) return 0;
    Setup();
    // Each run's shutdown clears the record, its hooks too.
    Network_Start(g_hooks);
    g_delivered = 0;
    const int32_t slot = Network_AllocSlot();
    auto* socket = new nbSocket(0);
    socket->m_slot = slot;
    socket->m_state = NET_STATE_CONNECTED;
    Network_GetSlot(slot)->socket = socket;
    if (data[1] & 1) {
        nbServer server;
        InBatches(data, size, [&](const uint8_t* p, int32_t n) { server.HandleData(socket, p, n); });
    } else {
        InBatches(data, size, [&](const uint8_t* p, int32_t n) { socket->PostData(n, p); });
    }
    // Headers are not delivered, and kept bytes wait: never more than given.
    if (g_delivered > size - 2) abort();
    Network_Shutdown();
    return 0;
}
