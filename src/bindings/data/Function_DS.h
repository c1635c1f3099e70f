// The ds_* built-ins ("DS.." group): the list that fixes their order and
// argument counts (a built-in's id is its place in the function table), and
// what the handlers of every container kind share.
#pragma once

#include "data/DS_Async.h"
#include "data/DS_Index.h"
#include "data/DS_Value.h"
#include "script/Builtin_Args.h"
#include "script/Value.h"

#include <cstdint>

// A forward declaration is enough, as the handlers' signature uses just pointers to it.
struct CGameInstance;

// Registers the 111 functions of the group, in their fixed order.
void Function_Data_Structures_Init();

// One list expanded twice: QM_DS_DECLARE below turns each row into a prototype, and
// Function_DS.cpp turns each into a registration call, so names, order and counts cannot drift
// apart. The first row has place 0 in the group, ds_stack_create 1 and ds_grid_sort 110; a row put
// in the middle shifts the ids after it. Each row but the last needs its trailing backslash, and a
// line comment inside the list would swallow the rows after it, as lines are joined before
// comments are removed.
#define QM_DS_BUILTINS(X)                                              \
    X("ds_set_precision", F_DsSetPrecision, 1)                         \
    X("ds_stack_create", F_DsStackCreate, 0)                           \
    X("ds_stack_destroy", F_DsStackDestroy, 1)                         \
    X("ds_stack_clear", F_DsStackClear, 1)                             \
    X("ds_stack_copy", F_DsStackCopy, 2)                               \
    X("ds_stack_size", F_DsStackSize, 1)                               \
    X("ds_stack_empty", F_DsStackEmpty, 1)                             \
    X("ds_stack_push", F_DsStackPush, 2)                               \
    X("ds_stack_pop", F_DsStackPop, 1)                                 \
    X("ds_stack_top", F_DsStackTop, 1)                                 \
    X("ds_stack_write", F_DsStackWrite, 1)                             \
    X("ds_stack_read", F_DsStackRead, 2)                               \
    X("ds_queue_create", F_DsQueueCreate, 0)                           \
    X("ds_queue_destroy", F_DsQueueDestroy, 1)                         \
    X("ds_queue_clear", F_DsQueueClear, 1)                             \
    X("ds_queue_copy", F_DsQueueCopy, 2)                               \
    X("ds_queue_size", F_DsQueueSize, 1)                               \
    X("ds_queue_empty", F_DsQueueEmpty, 1)                             \
    X("ds_queue_enqueue", F_DsQueueEnqueue, 2)                         \
    X("ds_queue_dequeue", F_DsQueueDequeue, 1)                         \
    X("ds_queue_head", F_DsQueueHead, 1)                               \
    X("ds_queue_tail", F_DsQueueTail, 1)                               \
    X("ds_queue_write", F_DsQueueWrite, 1)                             \
    X("ds_queue_read", F_DsQueueRead, 2)                               \
    X("ds_list_create", F_DsListCreate, 0)                             \
    X("ds_list_destroy", F_DsListDestroy, 1)                           \
    X("ds_list_clear", F_DsListClear, 1)                               \
    X("ds_list_copy", F_DsListCopy, 2)                                 \
    X("ds_list_size", F_DsListSize, 1)                                 \
    X("ds_list_empty", F_DsListEmpty, 1)                               \
    X("ds_list_add", F_DsListAdd, 2)                                   \
    X("ds_list_insert", F_DsListInsert, 3)                             \
    X("ds_list_replace", F_DsListReplace, 3)                           \
    X("ds_list_delete", F_DsListDelete, 2)                             \
    X("ds_list_find_index", F_DsListFindIndex, 2)                      \
    X("ds_list_find_value", F_DsListFindValue, 2)                      \
    X("ds_list_sort", F_DsListSort, 2)                                 \
    X("ds_list_shuffle", F_DsListShuffle, 1)                           \
    X("ds_list_write", F_DsListWrite, 1)                               \
    X("ds_list_read", F_DsListRead, 2)                                 \
    X("ds_map_create", F_DsMapCreate, 0)                               \
    X("ds_map_destroy", F_DsMapDestroy, 1)                             \
    X("ds_map_clear", F_DsMapClear, 1)                                 \
    X("ds_map_copy", F_DsMapCopy, 2)                                   \
    X("ds_map_size", F_DsMapSize, 1)                                   \
    X("ds_map_empty", F_DsMapEmpty, 1)                                 \
    X("ds_map_add", F_DsMapAdd, 3)                                     \
    X("ds_map_replace", F_DsMapReplace, 3)                             \
    X("ds_map_delete", F_DsMapDelete, 2)                               \
    X("ds_map_exists", F_DsMapExists, 2)                               \
    X("ds_map_find_value", F_DsMapFindValue, 2)                        \
    X("ds_map_find_previous", F_DsMapFindPrevious, 2)                  \
    X("ds_map_find_next", F_DsMapFindNext, 2)                          \
    X("ds_map_find_first", F_DsMapFindFirst, 1)                        \
    X("ds_map_find_last", F_DsMapFindLast, 1)                          \
    X("ds_map_write", F_DsMapWrite, 1)                                 \
    X("ds_map_read", F_DsMapRead, 2)                                   \
    X("ds_priority_create", F_DsPriorityCreate, 0)                     \
    X("ds_priority_destroy", F_DsPriorityDestroy, 1)                   \
    X("ds_priority_clear", F_DsPriorityClear, 1)                       \
    X("ds_priority_copy", F_DsPriorityCopy, 2)                         \
    X("ds_priority_size", F_DsPrioritySize, 1)                         \
    X("ds_priority_empty", F_DsPriorityEmpty, 1)                       \
    X("ds_priority_add", F_DsPriorityAdd, 3)                           \
    X("ds_priority_change_priority", F_DsPriorityChangePriority, 3)    \
    X("ds_priority_find_priority", F_DsPriorityFindPriority, 2)        \
    X("ds_priority_delete_value", F_DsPriorityDeleteValue, 2)          \
    X("ds_priority_delete_min", F_DsPriorityDeleteMin, 1)              \
    X("ds_priority_find_min", F_DsPriorityFindMin, 1)                  \
    X("ds_priority_delete_max", F_DsPriorityDeleteMax, 1)              \
    X("ds_priority_find_max", F_DsPriorityFindMax, 1)                  \
    X("ds_priority_write", F_DsPriorityWrite, 1)                       \
    X("ds_priority_read", F_DsPriorityRead, 2)                         \
    X("ds_grid_create", F_DsGridCreate, 2)                             \
    X("ds_grid_destroy", F_DsGridDestroy, 1)                           \
    X("ds_grid_copy", F_DsGridCopy, 2)                                 \
    X("ds_grid_resize", F_DsGridResize, 3)                             \
    X("ds_grid_width", F_DsGridWidth, 1)                               \
    X("ds_grid_height", F_DsGridHeight, 1)                             \
    X("ds_grid_clear", F_DsGridClear, 2)                               \
    X("ds_grid_set", F_DsGridSet, 4)                                   \
    X("ds_grid_add", F_DsGridAdd, 4)                                   \
    X("ds_grid_multiply", F_DsGridMultiply, 4)                         \
    X("ds_grid_set_region", F_DsGridSetRegion, 6)                      \
    X("ds_grid_add_region", F_DsGridAddRegion, 6)                      \
    X("ds_grid_multiply_region", F_DsGridMultiplyRegion, 6)            \
    X("ds_grid_set_disk", F_DsGridSetDisk, 5)                          \
    X("ds_grid_add_disk", F_DsGridAddDisk, 5)                          \
    X("ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5)                \
    X("ds_grid_set_grid_region", F_DsGridSetGridRegion, 8)             \
    X("ds_grid_add_grid_region", F_DsGridAddGridRegion, 8)             \
    X("ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8)   \
    X("ds_grid_get", F_DsGridGet, 3)                                   \
    X("ds_grid_get_sum", F_DsGridGetSum, 5)                            \
    X("ds_grid_get_max", F_DsGridGetMax, 5)                            \
    X("ds_grid_get_min", F_DsGridGetMin, 5)                            \
    X("ds_grid_get_mean", F_DsGridGetMean, 5)                          \
    X("ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4)                   \
    X("ds_grid_get_disk_max", F_DsGridGetDiskMax, 4)                   \
    X("ds_grid_get_disk_min", F_DsGridGetDiskMin, 4)                   \
    X("ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4)                 \
    X("ds_grid_value_exists", F_DsGridValueExists, 6)                  \
    X("ds_grid_value_x", F_DsGridValueX, 6)                            \
    X("ds_grid_value_y", F_DsGridValueY, 6)                            \
    X("ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5)         \
    X("ds_grid_value_disk_x", F_DsGridValueDiskX, 5)                   \
    X("ds_grid_value_disk_y", F_DsGridValueDiskY, 5)                   \
    X("ds_grid_shuffle", F_DsGridShuffle, 1)                           \
    X("ds_grid_write", F_DsGridWrite, 1)                               \
    X("ds_grid_read", F_DsGridRead, 2)                                 \
    X("ds_grid_sort", F_DsGridSort, 3)

// Uses the handler alone and drops name and argCount. The row of ds_map_add becomes void
// F_DsMapAdd(CValue* result, ...); with the semicolon supplied here, since the list puts nothing
// between rows. All handlers share this signature, so the compiler cannot notice a wrong count in
// a row.
#define QM_DS_DECLARE(name, handler, argCount) \
    void handler(CValue* result, CGameInstance* self, CGameInstance* other, int32_t argc, CValue* args);
// Declares the handlers at global scope, so they must be defined there too: one defined inside a
// namespace would be another function, and the registration would fail to link.
QM_DS_BUILTINS(QM_DS_DECLARE)
#undef QM_DS_DECLARE

// A handler's signature, for the definitions.
#define QM_DS_HANDLER(handler) \
    void handler([[maybe_unused]] CValue* result, [[maybe_unused]] CGameInstance* self, [[maybe_unused]] CGameInstance* other, \
                 [[maybe_unused]] int32_t argc, [[maybe_unused]] CValue* args)

namespace DSArgs {

// The container named by argument k (rounded), or null after the report.
template <class T>
T* Get(DSTable<T>& table, const CValue* args, int32_t k = 0) {
    // Rounded, not truncated: 1.6 names container 2. The table keeps the container, so callers
    // must not delete the pointer, and it is of no use once the table destroys that index.
    T* container = table.Get(BuiltinArgs::Round(args, k));
    // The report is made here, so a handler that gets null just returns.
    if (!container) DS_ReportNoIndex();
    return container;
}

// The destination and source of a copy; both must be valid.
template <class T>
bool GetPair(DSTable<T>& table, const CValue* args, T** dst, T** src) {
    *dst = table.Get(BuiltinArgs::Round(args, 0));
    *src = table.Get(BuiltinArgs::Round(args, 1));
    // Both lookups are done before this test, so two bad indices still give one report. On failure
    // the outputs have been written and either may be null, so callers must go by the returned
    // bool. Argument 0 is the destination, the reverse of buffer_copy, and equal indices are not
    // refused: dst and src then point to the same container.
    if (*dst && *src) return true;
    DS_ReportNoIndex();
    return false;
}

// Destroys the container at argument 0 or reports.
template <class T>
void Destroy(DSTable<T>& table, const CValue* args) {
    // Rounded once, so the test and the destruction use the same index.
    const int32_t index = BuiltinArgs::Round(args, 0);
    // Returning the call is legal because it yields void; it reports and leaves in one step. A
    // second destroy of an index that is no longer in use ends here.
    if (!table.Get(index)) return DS_ReportNoIndex();
    table.Destroy(index);
}

// The helpers that are not templates are marked inline because several source files include this
// header; without it each would define them again and the link would fail.
inline void Real(CValue* result, double value) { CValue::SetReal(result, value); }
// A copy of the value, or real 0 for none.
inline void Value(CValue* result, const CValue* value) {
    // A null pointer stands for no value, so a handler can pass on the outcome of a search without
    // testing it first.
    if (value) DS_Assign(result, value);
    else CValue::SetReal(result, 0.0);
}
// As Value, with the nested-container marks cleared.
inline void Clean(CValue* result, const CValue* value) {
    // Leaves before the mask is applied, as real 0 carries no marks to clear.
    if (!value) return CValue::SetReal(result, 0.0);
    // Has to come before the mask: copying afterwards would bring the marks back.
    DS_Assign(result, value);
    // Keeps just the bits that tell the kind. The change is made on the copy in result, so the
    // element in the container keeps its marks.
    result->kind &= kValueKindMask;
}
// Hands the text over to result without copying, so the caller must not free or reuse the pointer
// afterwards.
inline void Text(CValue* result, char* ownedText) { CValue::TakeText(result, ownedText); }
// The text of a read built-in's argument; null when it is not a string.
inline const char* ReadText(const CValue* args, int32_t k) {
    // Compares the whole kind field, with no mask, so a string whose field carries any further bit
    // is turned down as well.
    if (args[k].kind != VALUE_STRING) return nullptr;
    // A string without text gives an empty text, so null from this function means the wrong kind
    // and nothing else.
    return args[k].text ? args[k].text : "";
}

}  // namespace DSArgs
