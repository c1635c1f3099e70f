// ds_priority_* handlers.
#include "bindings/data/Function_DS.h"

using namespace DSArgs;

// Stores an empty queue in the priority table and returns its number, which the handlers below
// expect in args[0].
QM_DS_HANDLER(F_DsPriorityCreate) { Real(result, DS_Priorities().Add(new CDS_Priority())); }
QM_DS_HANDLER(F_DsPriorityDestroy) { Destroy(DS_Priorities(), args); }

QM_DS_HANDLER(F_DsPriorityClear) {
    if (CDS_Priority* p = Get(DS_Priorities(), args)) p->Clear();
}

QM_DS_HANDLER(F_DsPriorityCopy) {
    CDS_Priority *dst, *src;
    if (GetPair(DS_Priorities(), args, &dst, &src)) dst->Copy(src);
}

QM_DS_HANDLER(F_DsPrioritySize) {
    if (CDS_Priority* p = Get(DS_Priorities(), args)) Real(result, p->Size());
}

QM_DS_HANDLER(F_DsPriorityEmpty) {
    if (CDS_Priority* p = Get(DS_Priorities(), args)) Real(result, p->Empty() ? 1.0 : 0.0);
}

QM_DS_HANDLER(F_DsPriorityAdd) {
    // The value comes first and its priority second, the same order as in the change handler
    // below.
    if (CDS_Priority* p = Get(DS_Priorities(), args)) p->Add(&args[1], &args[2]);
}

QM_DS_HANDLER(F_DsPriorityChangePriority) {
    if (CDS_Priority* p = Get(DS_Priorities(), args)) p->ChangePriority(&args[1], &args[2]);
}

QM_DS_HANDLER(F_DsPriorityFindPriority) {
    // Searches by value and returns the priority, which may be any CValue since it was added as
    // one.
    if (CDS_Priority* p = Get(DS_Priorities(), args)) Value(result, p->FindPriority(&args[1]));
}

QM_DS_HANDLER(F_DsPriorityDeleteValue) {
    if (CDS_Priority* p = Get(DS_Priorities(), args)) p->DeleteValue(&args[1]);
}

QM_DS_HANDLER(F_DsPriorityDeleteMin) {
    // The removed entry is written into result by the queue itself, unlike the find handlers,
    // which pass what they get through Value and leave the entry in place.
    if (CDS_Priority* p = Get(DS_Priorities(), args)) p->DeleteMin(result);
}

QM_DS_HANDLER(F_DsPriorityFindMin) {
    if (CDS_Priority* p = Get(DS_Priorities(), args)) Value(result, p->FindMin());
}

QM_DS_HANDLER(F_DsPriorityDeleteMax) {
    if (CDS_Priority* p = Get(DS_Priorities(), args)) p->DeleteMax(result);
}

QM_DS_HANDLER(F_DsPriorityFindMax) {
    if (CDS_Priority* p = Get(DS_Priorities(), args)) Value(result, p->FindMax());
}

QM_DS_HANDLER(F_DsPriorityWrite) {
    if (CDS_Priority* p = Get(DS_Priorities(), args)) Text(result, p->Write());
}

QM_DS_HANDLER(F_DsPriorityRead) {
    CDS_Priority* p = Get(DS_Priorities(), args);
    // Loading happens only with both a queue and text, so bad input does not disturb the entries.
    if (const char* text = ReadText(args, 1); p && text) p->Read(text);
}
