// ds_map_* handlers.
#include "bindings/data/Function_DS.h"

using namespace DSArgs;

namespace {

// Turns a node into its key for the four handlers that walk the map. A null node, meaning no such
// neighbour or an empty map, is passed to Clean as null.
void Key(CValue* result, const DSMapNode* node) { Clean(result, node ? &node->key : nullptr); }

}  // namespace

QM_DS_HANDLER(F_DsMapCreate) {
    // Scripts pass nothing; the engine's own event maps may ask for a bucket count.
    const int32_t buckets = argc == 1 ? BuiltinArgs::Trunc(args, 0) : CDS_Map::kDefaultBuckets;
    // The map is owned by the table from here on and is known to scripts only by the returned
    // number.
    Real(result, DS_Maps().Add(new CDS_Map(buckets)));
}

QM_DS_HANDLER(F_DsMapDestroy) {
    // An emptied slot inside the table is passed over without a report.
    const int32_t index = BuiltinArgs::Round(args, 0);
    if (!DS_Maps().InRange(index)) return DS_ReportNoIndex();
    // Maps are removed through DS_MapDestroy rather than the table's own Destroy that lists use,
    // so keep this path when changing the handler.
    DS_MapDestroy(index);
}

QM_DS_HANDLER(F_DsMapClear) {
    if (CDS_Map* m = Get(DS_Maps(), args)) m->Clear();
}

QM_DS_HANDLER(F_DsMapCopy) {
    CDS_Map *dst, *src;
    if (GetPair(DS_Maps(), args, &dst, &src)) dst->Copy(src);
}

QM_DS_HANDLER(F_DsMapSize) {
    if (CDS_Map* m = Get(DS_Maps(), args)) Real(result, m->Size());
}

QM_DS_HANDLER(F_DsMapEmpty) {
    if (CDS_Map* m = Get(DS_Maps(), args)) Real(result, m->Empty() ? 1.0 : 0.0);
}

QM_DS_HANDLER(F_DsMapAdd) {
    // Unlike the list's add, this tells the script whether the map accepted the pair, as 1 or 0.
    if (CDS_Map* m = Get(DS_Maps(), args)) Real(result, m->Add(&args[1], &args[2]) ? 1.0 : 0.0);
}

QM_DS_HANDLER(F_DsMapReplace) {
    if (CDS_Map* m = Get(DS_Maps(), args)) Real(result, m->Replace(&args[1], &args[2]) ? 1.0 : 0.0);
}

QM_DS_HANDLER(F_DsMapDelete) {
    if (CDS_Map* m = Get(DS_Maps(), args)) m->Delete(&args[1]);
}

QM_DS_HANDLER(F_DsMapExists) {
    if (CDS_Map* m = Get(DS_Maps(), args)) Real(result, m->Exists(&args[1]) ? 1.0 : 0.0);
}

QM_DS_HANDLER(F_DsMapFindValue) {
    if (CDS_Map* m = Get(DS_Maps(), args)) {
        // A missing key gives a null node and so a null for Clean, whereas a missing map skips
        // this block and leaves the result alone.
        const DSMapNode* node = m->Find(&args[1]);
        Clean(result, node ? &node->value : nullptr);
    }
}

QM_DS_HANDLER(F_DsMapFindPrevious) {
    if (CDS_Map* m = Get(DS_Maps(), args)) Key(result, m->FindPrevious(&args[1]));
}

QM_DS_HANDLER(F_DsMapFindNext) {
    // Walking forward starts with the first key and feeds each returned key back in here, so the
    // key is looked up again at every step.
    if (CDS_Map* m = Get(DS_Maps(), args)) Key(result, m->FindNext(&args[1]));
}

QM_DS_HANDLER(F_DsMapFindFirst) {
    if (CDS_Map* m = Get(DS_Maps(), args)) Key(result, m->FindFirst());
}

QM_DS_HANDLER(F_DsMapFindLast) {
    if (CDS_Map* m = Get(DS_Maps(), args)) Key(result, m->FindLast());
}

QM_DS_HANDLER(F_DsMapWrite) {
    if (CDS_Map* m = Get(DS_Maps(), args)) Text(result, m->Write());
}

QM_DS_HANDLER(F_DsMapRead) {
    CDS_Map* m = Get(DS_Maps(), args);
    // Both the map and readable text are needed; otherwise the present contents stay.
    if (const char* text = ReadText(args, 1); m && text) m->Read(text);
}
