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
}

// The head of an evaluation's record as the link reads it.
bool EvaluationAt(const uint8_t* p) {
    return Net_GetWord(p) == kNetDebugMagic && Net_GetWord(p + 4) == uint32_t(kNetDebugRecordSize) &&
           Net_GetWord(p + 8) == DEBUG_EVALUATE;
}

// An evaluation's record through the request's parser alone, as the link
// bounds it: every watch's text lies within the record.
void ParseEvaluation(const uint8_t* bytes, size_t available) {
    if (available < 16) return;
    const uint32_t total = Net_GetWord(bytes + 12);
    if (total < kDebugEvaluateMinimum || total > uint32_t(kDebugMaxRecord) || total > available) return;
    std::vector<DebugLinkWatch> watches;
    Debug_ReadWatches(bytes, total, &watches);
    for (const DebugLinkWatch& w : watches)
        if (w.text.size() > total) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65536) return 0;
    Setup();
    // An input that starts with an evaluation goes to its parser; one that
    // holds an evaluation's head anywhere stays out of the link, which would
    // run its text.
    if (size >= 13 && EvaluationAt(data + 1)) {
        ParseEvaluation(data + 1, size - 1);
        return 0;
    }
    for (size_t at = 1; at + 12 <= size; ++at)
        if (EvaluationAt(data + at)) return 0;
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
