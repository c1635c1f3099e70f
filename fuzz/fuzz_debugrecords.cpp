// libFuzzer target for the debugger link's records: any bytes reach a
// debugger client in batches and are split into command records; the
// evaluation request's parser takes any record. Evaluations themselves are
// left out (they would run the fuzzed text as code).
#include "app/Engine.h"
#include "base/Settings.h"
#include "data/Buffer.h"
#include "network/Debug_Link.h"
#include "network/Net_Protocol.h"
#include "network/Net_Server.h"
#include "network/Net_Socket.h"
#include "network/Network_State.h"
#include "script/VM_Debug.h"

#include <cstdlib>
#include <cstring>

namespace {

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    Engine_Start(QuillmereSettings{});
    VM_Init();
    // Every record but an evaluation goes to the link.
    static const NetDebugLink link{
        .handleRecord = [](nbSocket* client, const uint8_t* bytes, int32_t available) {
            if (available >= 12 && Net_GetWord(bytes + 8) == DEBUG_EVALUATE) {
                if (available < 16) return 0;
                const uint32_t total = Net_GetWord(bytes + 12);
                if (total < kDebugEvaluateMinimum || total > uint32_t(kDebugMaxRecord)) return available;
                if (total > uint32_t(available)) return 0;
                std::vector<DebugLinkWatch> watches;
                Debug_ReadWatches(bytes, total, &watches);
                for (const DebugLinkWatch& w : watches)
                    if (w.text.size() > total) abort();
                return int32_t(total);
            }
            return Debug_HandleRecord(client, bytes, available);
        },
        .linkGone = nullptr,
        .peerUid = nullptr,
    };
    Network_State.standIns.debugLink = &link;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65536) return 0;
    Setup();
    nbServer server;
    auto* client = new nbSocket(-1, 0);
    client->m_debuggerLink = true;
    client->m_state = NET_STATE_CONNECTED;
    client->m_reply = Buffer_New(4096, BUFFER_GROW, 1);
    const size_t step = size_t(data[0]) + 1;
    for (size_t at = 1; at < size; at += step)
        server.HandleData(client, data + at, int32_t(size - at < step ? size - at : step));
    delete client;
    Debug_SetPaused(false);
    VM_ClearBreakpoints();
    return 0;
}
