// The index tables and the destruction of nested containers.
#include "data/DS_Index.h"

#include "data/DS_Value.h"
#include "script/Code_Error.h"

#include <cmath>

namespace {

DSTable<CDS_Stack> g_stacks;
DSTable<CDS_Queue> g_queues;
DSTable<CDS_List> g_lists;
DSTable<CDS_Map> g_maps;
DSTable<CDS_Priority> g_priorities;
DSTable<CDS_Grid> g_grids;

int32_t MarkedIndex(const CValue* value) {
    const double r = std::nearbyint(value->real);
    return r >= 0 && r < 2147483648.0 ? static_cast<int32_t>(r) : -1;
}

void DestroyList(int32_t index) {
    CDS_List* list = g_lists.Get(index);
    if (!list || list->destroying) return;
    list->destroying = true;
    for (int32_t i = 0; i < list->Size(); ++i) DS_DestroyNested(list->GetValue(i));
    // A list nested in itself has emptied nothing; take it now.
    delete g_lists.Take(index);
}

}  // namespace

DSTable<CDS_Stack>& DS_Stacks() { return g_stacks; }
DSTable<CDS_Queue>& DS_Queues() { return g_queues; }
DSTable<CDS_List>& DS_Lists() { return g_lists; }
DSTable<CDS_Map>& DS_Maps() { return g_maps; }
DSTable<CDS_Priority>& DS_Priorities() { return g_priorities; }
DSTable<CDS_Grid>& DS_Grids() { return g_grids; }

int32_t DS_ListIndexAlloc() { return g_lists.Alloc(); }
int32_t DS_MapIndexAlloc() { return g_maps.Alloc(); }

void DS_MapDestroy(int32_t index) {
    CDS_Map* map = g_maps.Get(index);
    if (!map || map->clearing) return;
    map->Clear();
    delete g_maps.Take(index);
}

void DS_DestroyNested(const CValue* value) {
    if ((value->kind & kValueKindMask) != VALUE_REAL) return;
    if (value->kind & kDSMarkMap) DS_MapDestroy(MarkedIndex(value));
    else if (value->kind & kDSMarkList) DestroyList(MarkedIndex(value));
}

void DS_ResetAll() {
    g_stacks.Reset();
    g_queues.Reset();
    g_lists.Reset();
    g_maps.Reset();
    g_priorities.Reset();
    g_grids.Reset();
    DS_SetPrecision(0.00000001);
}

void DS_ReportNoIndex() { Code_Error_Report("Data structure with index does not exist.", false); }
