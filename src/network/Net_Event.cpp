// The networking event as scripts see it: a ds_map in async_load and an
// "other" event 68 pass.
#include "data/DS_Async.h"
#include "data/DS_Index.h"
#include "network/Net_Manager.h"
#include "world/Run_Async.h"

namespace {

constexpr int32_t kEventMapBuckets = 8;

int32_t PrepareMap(int32_t map) {
    if (CDS_Map* existing = DS_Maps().Get(map)) {
        existing->Clear();
        return map;
    }
    return DS_Maps().Add(new CDS_Map(kEventMapBuckets));
}

void Perform(int32_t map) { Run_PerformAsyncWith(kNetworkEvent, map); }

}  // namespace

NetworkEventOps Network_ScriptEventOps() {
    NetworkEventOps ops;
    ops.prepareMap = PrepareMap;
    ops.setReal = DS_MapAddReal;
    ops.setString = DS_MapAddString;
    ops.perform = Perform;
    return ops;
}
