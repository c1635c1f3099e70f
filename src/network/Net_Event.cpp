// The networking event as scripts see it: a ds_map in async_load and an
// "other" event 68 pass.
#include "data/DS_Async.h"
#include "data/DS_Index.h"
#include "network/Net_Manager.h"
#include "world/Run_Async.h"

namespace {

constexpr int32_t kEventMapBuckets = 8;

}  // namespace

int32_t Network_PrepareEventMap(int32_t map) {
    if (CDS_Map* existing = DS_Maps().Get(map)) {
        existing->Clear();
        return map;
    }
    return DS_Maps().Add(new CDS_Map(kEventMapBuckets));
}

void Network_PerformEvent(int32_t map) { Run_PerformAsyncWith(kNetworkEvent, map); }
