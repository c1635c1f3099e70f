// The index tables and the destruction of nested containers.
#include "data/DS_Index.h"

#include "data/DS_Value.h"
#include "data/Data_State.h"
#include "script/Code_Error.h"

#include <cmath>

namespace {

// Hands out the container tables held in Data_State and tears down containers that marked values
// name. DS_DestroyNested picks map or list by the mark; lists recurse here, maps through
// CDS_Map::Clear, which calls back for its marked values. Flags on the containers end cycles.
DataTables& State() { return Data_State.tables; }

int32_t MarkedIndex(const CValue* value) {
    const double r = std::nearbyint(value->real);
    // The range test precedes the cast, which is undefined outside int32_t. 2.6 gives 3; NaN or -1
    // gives -1, a slot Get answers with null.
    return r >= 0 && r < 2147483648.0 ? static_cast<int32_t>(r) : -1;
}

void DestroyList(int32_t index) {
    CDS_List* list = State().lists.Get(index);
    if (!list || list->destroying) return;
    // Set before the walk, while the list is still in its slot, so a cycle leading back here
    // stops.
    list->destroying = true;
    for (int32_t i = 0; i < list->Size(); ++i) DS_DestroyNested(list->GetValue(i));
    // A list nested in itself has emptied nothing; take it now.
    delete State().lists.Take(index);
}

}  // namespace

DSTable<CDS_Stack>& DS_Stacks() { return State().stacks; }
DSTable<CDS_Queue>& DS_Queues() { return State().queues; }
DSTable<CDS_List>& DS_Lists() { return State().lists; }
DSTable<CDS_Map>& DS_Maps() { return State().maps; }
DSTable<CDS_Priority>& DS_Priorities() { return State().priorities; }
DSTable<CDS_Grid>& DS_Grids() { return State().grids; }

int32_t DS_ListIndexAlloc() { return State().lists.Alloc(); }
int32_t DS_MapIndexAlloc() { return State().maps.Alloc(); }

void DS_MapDestroy(int32_t index) {
    CDS_Map* map = State().maps.Get(index);
    if (!map || map->clearing) return;
    map->Clear();
    delete State().maps.Take(index);
}

void DS_DestroyNested(const CValue* value) {
    if ((value->kind & kValueKindMask) != VALUE_REAL) return;
    if (value->kind & kDSMarkMap) DS_MapDestroy(MarkedIndex(value));
    else if (value->kind & kDSMarkList) DestroyList(MarkedIndex(value));
}

void DS_ResetAll() {
    State().stacks.Reset();
    State().queues.Reset();
    State().lists.Reset();
    // Deleting a map looks up its nested containers; lists already reset are simply not found, so
    // none is deleted twice.
    State().maps.Reset();
    State().priorities.Reset();
    State().grids.Reset();
    DS_SetPrecision(0.00000001);
}

void DS_ReportNoIndex() { Code_Error_Report("Data structure with index does not exist.", false); }
