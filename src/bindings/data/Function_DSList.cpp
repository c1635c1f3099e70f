// ds_list_* handlers.
#include "bindings/data/Function_DS.h"

using namespace DSArgs;
using BuiltinArgs::Round;

// Registers an empty list and returns its table number as a real; the other list handlers take
// that number back in args[0].
QM_DS_HANDLER(F_DsListCreate) { Real(result, DS_Lists().Add(new CDS_List())); }

QM_DS_HANDLER(F_DsListDestroy) {
    // An emptied slot inside the table is passed over without a report.
    const int32_t index = Round(args, 0);
    // Only a number outside the table is reported, so destroying the same list twice stays silent.
    if (!DS_Lists().InRange(index)) return DS_ReportNoIndex();
    DS_Lists().Destroy(index);
}

QM_DS_HANDLER(F_DsListClear) {
    if (CDS_List* l = Get(DS_Lists(), args)) l->Clear();
}

QM_DS_HANDLER(F_DsListCopy) {
    CDS_List *dst, *src;
    // The first list is overwritten from the second, and only when both were found.
    if (GetPair(DS_Lists(), args, &dst, &src)) dst->Copy(src);
}

QM_DS_HANDLER(F_DsListSize) {
    if (CDS_List* l = Get(DS_Lists(), args)) Real(result, l->Size());
}

QM_DS_HANDLER(F_DsListEmpty) {
    if (CDS_List* l = Get(DS_Lists(), args)) Real(result, l->Empty() ? 1.0 : 0.0);
}

QM_DS_HANDLER(F_DsListAdd) {
    if (CDS_List* l = Get(DS_Lists(), args)) l->Add(&args[1]);
}

QM_DS_HANDLER(F_DsListInsert) {
    // The position is rounded, while the value is passed on whole with its kind.
    if (CDS_List* l = Get(DS_Lists(), args)) l->Insert(Round(args, 1), &args[2]);
}

QM_DS_HANDLER(F_DsListReplace) {
    if (CDS_List* l = Get(DS_Lists(), args)) l->Replace(Round(args, 1), &args[2]);
}

QM_DS_HANDLER(F_DsListDelete) {
    if (CDS_List* l = Get(DS_Lists(), args)) l->Delete(Round(args, 1));
}

QM_DS_HANDLER(F_DsListFindIndex) {
    // This one built-in truncates its index.
    CDS_List* l = DS_Lists().Get(BuiltinArgs::Trunc(args, 0));
    // The table is asked directly to get the truncated index, so the missing-list report has to be
    // made here: 1.7 means list 1, not list 2.
    if (!l) return DS_ReportNoIndex();
    Real(result, l->Find(&args[1]));
}

QM_DS_HANDLER(F_DsListFindValue) {
    // A position is looked up here, the reverse of the handler above, and the element leaves
    // through Clean instead of Value.
    if (CDS_List* l = Get(DS_Lists(), args)) Clean(result, l->GetValue(Round(args, 1)));
}

QM_DS_HANDLER(F_DsListSort) {
    // The direction is read as a flag from args[1].
    if (CDS_List* l = Get(DS_Lists(), args)) l->Sort(BuiltinArgs::Flag(args, 1));
}

QM_DS_HANDLER(F_DsListShuffle) {
    if (CDS_List* l = Get(DS_Lists(), args)) l->Shuffle();
}

QM_DS_HANDLER(F_DsListWrite) {
    if (CDS_List* l = Get(DS_Lists(), args)) Text(result, l->Write());
}

QM_DS_HANDLER(F_DsListRead) {
    CDS_List* l = Get(DS_Lists(), args);
    // A second argument without text is ignored.
    if (l && args[1].kind == VALUE_STRING && args[1].text) l->Read(args[1].text);
}
