// ds_grid_* handlers. Region corners and cells are rounded; disk centres and
// radii are used as reals.
#include "bindings/data/Function_DS.h"

#include "script/Code_Error.h"

using namespace DSArgs;
using BuiltinArgs::Round;

namespace {

// Looks up the grid whose number is in args[0]. A null means there is none, so every caller tests
// the pointer before touching it and otherwise leaves the result as it came in.
CDS_Grid* Grid(const CValue* args) { return Get(DS_Grids(), args); }

// Shared body of the set, add and multiply cell handlers. Their arguments run grid, x, y, value.
// The value is passed as a pointer to the whole CValue, so it keeps its kind, and the grid number
// goes along with the cell.
void CombineCell(int32_t operation, const CValue* args) {
    if (CDS_Grid* g = Grid(args)) g->CombineCell(Round(args, 0), operation, Round(args, 1), Round(args, 2), &args[3]);
}

// Takes args[1] to args[4] as the corners, so a handler that also needs a value finds it at
// args[5]. Corners 0.6, 0, 2.4, 3 become 1, 0, 2, 3 before the grid sees them.
DSGridArea RegionArg(const CDS_Grid* g, const CValue* args) {
    return g->Region(Round(args, 1), Round(args, 2), Round(args, 3), Round(args, 4));
}

// Centre and radius fill args[1] to args[3], one argument fewer than a region, which moves a
// following value to args[4]. A centre of 1.5 with radius 0.5 reaches the grid unrounded.
DSGridArea DiskArg(const CDS_Grid* g, const CValue* args) { return g->Disk(args[1].real, args[2].real, args[3].real); }

// Region and disk handlers meet in the same CombineArea call; only the way the area is built and
// the position of the value differ.
void CombineRegion(int32_t operation, const CValue* args) {
    if (CDS_Grid* g = Grid(args)) g->CombineArea(operation, RegionArg(g, args), &args[5]);
}

void CombineDisk(int32_t operation, const CValue* args) {
    if (CDS_Grid* g = Grid(args)) g->CombineArea(operation, DiskArg(g, args), &args[4]);
}

// Two grids are named here, destination first and source second, so both come straight from the
// table, and the missing-index report must be made by hand.
void CombineGrid(int32_t operation, const CValue* args) {
    CDS_Grid* dst = DS_Grids().Get(Round(args, 0));
    CDS_Grid* src = DS_Grids().Get(Round(args, 1));
    // One missing grid is enough to stop: the report is made and the destination stays unchanged.
    if (!dst || !src) return DS_ReportNoIndex();
    // The six remaining arguments are rounded and forwarded in script order. One number may be
    // given for both grids, in which case dst and src are the same object.
    dst->CombineGridRegion(operation, src, Round(args, 2), Round(args, 3), Round(args, 4), Round(args, 5),
                           Round(args, 6), Round(args, 7));
}

// 0 exists, 1 x, 2 y of the first match.
double Found(const CDS_Grid* g, const DSGridArea& area, const CValue* value, int what) {
    // For x and y the found flag is not consulted, so a script that must tell a miss from a real
    // position has to ask the exists handler first.
    int32_t x, y;
    const bool found = g->FindValue(area, value, &x, &y);
    return what == 0 ? (found ? 1.0 : 0.0) : (what == 1 ? x : y);
}

}  // namespace

QM_DS_HANDLER(F_DsGridCreate) {
    const int32_t w = Round(args, 0);
    const int32_t h = Round(args, 1);
    // The size is tested before anything is allocated, so a refused grid takes no table slot and
    // the script receives -1 instead of a number.
    if (!CDS_Grid::SizeAllowed(w, h)) {
        Code_Error_Report("ds_grid_create: size out of range", false);
        return Real(result, -1.0);
    }
    // The table takes the new grid and Add gives its number, which scripts pass back as args[0] to
    // the other handlers.
    Real(result, DS_Grids().Add(new CDS_Grid(w, h)));
}

QM_DS_HANDLER(F_DsGridDestroy) { Destroy(DS_Grids(), args); }

QM_DS_HANDLER(F_DsGridCopy) {
    CDS_Grid *dst, *src;
    // GetPair must succeed for both grids before the copy, so a missing source cannot leave the
    // destination half changed.
    if (GetPair(DS_Grids(), args, &dst, &src)) dst->Copy(src);
}

QM_DS_HANDLER(F_DsGridResize) {
    CDS_Grid* g = Grid(args);
    if (!g) return;
    // Tested on the arguments as given: 0.4 passes and rounds to 0.
    if (args[1].real <= 0 || args[2].real <= 0)
        return Code_Error_Report("Error: Can not resize a grid with a dimension of 0\n", true);
    const int32_t w = Round(args, 1);
    const int32_t h = Round(args, 2);
    // Repeats the limit used on creation, now on the rounded sizes; a refused resize leaves the
    // grid and its cells as they were.
    if (!CDS_Grid::SizeAllowed(w, h)) return Code_Error_Report("ds_grid_resize: size out of range", false);
    g->Resize(w, h);
}

QM_DS_HANDLER(F_DsGridWidth) {
    if (CDS_Grid* g = Grid(args)) Real(result, g->Width());
}

QM_DS_HANDLER(F_DsGridHeight) {
    if (CDS_Grid* g = Grid(args)) Real(result, g->Height());
}

QM_DS_HANDLER(F_DsGridClear) {
    if (CDS_Grid* g = Grid(args)) g->Clear(&args[1]);
}

// These twelve handlers differ only in operation code and shape. The value sits at args[3] for a
// cell, args[5] for a region and args[4] for a disk, while the grid-region forms take their values
// from a second grid.
QM_DS_HANDLER(F_DsGridSet) { CombineCell(DS_COMBINE_SET, args); }
QM_DS_HANDLER(F_DsGridAdd) { CombineCell(DS_COMBINE_ADD, args); }
QM_DS_HANDLER(F_DsGridMultiply) { CombineCell(DS_COMBINE_MULTIPLY, args); }
QM_DS_HANDLER(F_DsGridSetRegion) { CombineRegion(DS_COMBINE_SET, args); }
QM_DS_HANDLER(F_DsGridAddRegion) { CombineRegion(DS_COMBINE_ADD, args); }
QM_DS_HANDLER(F_DsGridMultiplyRegion) { CombineRegion(DS_COMBINE_MULTIPLY, args); }
QM_DS_HANDLER(F_DsGridSetDisk) { CombineDisk(DS_COMBINE_SET, args); }
QM_DS_HANDLER(F_DsGridAddDisk) { CombineDisk(DS_COMBINE_ADD, args); }
QM_DS_HANDLER(F_DsGridMultiplyDisk) { CombineDisk(DS_COMBINE_MULTIPLY, args); }
QM_DS_HANDLER(F_DsGridSetGridRegion) { CombineGrid(DS_COMBINE_SET, args); }
QM_DS_HANDLER(F_DsGridAddGridRegion) { CombineGrid(DS_COMBINE_ADD, args); }
QM_DS_HANDLER(F_DsGridMultiplyGridRegion) { CombineGrid(DS_COMBINE_MULTIPLY, args); }

QM_DS_HANDLER(F_DsGridGet) {
    // The cell goes out through Value rather than Real, because the setters store from a whole
    // CValue and not just from a number.
    if (CDS_Grid* g = Grid(args)) Value(result, g->Get(Round(args, 0), Round(args, 1), Round(args, 2)));
}

QM_DS_HANDLER(F_DsGridGetSum) {
    if (CDS_Grid* g = Grid(args)) Real(result, g->Sum(RegionArg(g, args)));
}
QM_DS_HANDLER(F_DsGridGetMax) {
    if (CDS_Grid* g = Grid(args)) Real(result, g->Max(RegionArg(g, args)));
}
QM_DS_HANDLER(F_DsGridGetMin) {
    if (CDS_Grid* g = Grid(args)) Real(result, g->Min(RegionArg(g, args)));
}
QM_DS_HANDLER(F_DsGridGetMean) {
    if (CDS_Grid* g = Grid(args)) Real(result, g->Mean(RegionArg(g, args)));
}
QM_DS_HANDLER(F_DsGridGetDiskSum) {
    if (CDS_Grid* g = Grid(args)) Real(result, g->Sum(DiskArg(g, args)));
}
QM_DS_HANDLER(F_DsGridGetDiskMax) {
    if (CDS_Grid* g = Grid(args)) Real(result, g->Max(DiskArg(g, args)));
}
QM_DS_HANDLER(F_DsGridGetDiskMin) {
    if (CDS_Grid* g = Grid(args)) Real(result, g->Min(DiskArg(g, args)));
}
QM_DS_HANDLER(F_DsGridGetDiskMean) {
    if (CDS_Grid* g = Grid(args)) Real(result, g->Mean(DiskArg(g, args)));
}

QM_DS_HANDLER(F_DsGridValueExists) {
    // The last argument picks the answer: 0, 1 and 2 here match the exists, x and y handlers. Each
    // call searches again, so changing the grid between them can change the match.
    if (CDS_Grid* g = Grid(args)) Real(result, Found(g, RegionArg(g, args), &args[5], 0));
}
QM_DS_HANDLER(F_DsGridValueX) {
    if (CDS_Grid* g = Grid(args)) Real(result, Found(g, RegionArg(g, args), &args[5], 1));
}
QM_DS_HANDLER(F_DsGridValueY) {
    if (CDS_Grid* g = Grid(args)) Real(result, Found(g, RegionArg(g, args), &args[5], 2));
}
QM_DS_HANDLER(F_DsGridValueDiskExists) {
    if (CDS_Grid* g = Grid(args)) Real(result, Found(g, DiskArg(g, args), &args[4], 0));
}
QM_DS_HANDLER(F_DsGridValueDiskX) {
    if (CDS_Grid* g = Grid(args)) Real(result, Found(g, DiskArg(g, args), &args[4], 1));
}
QM_DS_HANDLER(F_DsGridValueDiskY) {
    if (CDS_Grid* g = Grid(args)) Real(result, Found(g, DiskArg(g, args), &args[4], 2));
}

QM_DS_HANDLER(F_DsGridShuffle) {
    if (CDS_Grid* g = Grid(args)) g->Shuffle();
}

QM_DS_HANDLER(F_DsGridWrite) {
    if (CDS_Grid* g = Grid(args)) Text(result, g->Write());
}

QM_DS_HANDLER(F_DsGridRead) {
    CDS_Grid* g = Grid(args);
    // Text that cannot be read leaves the grid untouched, as does a missing grid.
    if (const char* text = ReadText(args, 1); g && text) g->Read(text);
}

QM_DS_HANDLER(F_DsGridSort) {
    // Only three reals do anything; index and column are truncated, and
    // ascending needs more than one half.
    if (argc != 3 || args[0].kind != VALUE_REAL || args[1].kind != VALUE_REAL || args[2].kind != VALUE_REAL) return;
    // Truncation makes 1.7 name grid 1, where the rounding handlers would take grid 2. Going round
    // the shared lookup is also why the next line reports a missing grid itself.
    CDS_Grid* g = DS_Grids().Get(BuiltinArgs::Trunc(args, 0));
    if (!g) return DS_ReportNoIndex();
    g->Sort(BuiltinArgs::Trunc(args, 1), args[2].real > 0.5);
}
