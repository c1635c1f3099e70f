// Grids: cells, regions, disks, combination from another grid, shuffle and
// the row sort.
#include "data/DS_Grid.h"

#include "base/Console.h"
#include "base/Random.h"
#include "data/DS_Value.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

namespace {

int32_t ClampToInt(double v, int32_t lo, int32_t hi) {
    // Both limits are tested before the cast, because converting a double outside the int32 range
    // is undefined.
    if (!(v >= lo)) return lo;  // NaN too
    if (v > hi) return hi;
    return static_cast<int32_t>(v);
}

// The row sort's own ordering, made a strict weak order: ascending puts
// strings (those without text first) before reals, and NaN after every
// real; other kinds come first of all.
int32_t SortClass(const CValue& v) {
    // NaN needs a class of its own: it compares false with every real, so it would count as equal
    // to all of them and break the consistent order std::stable_sort requires.
    if (v.kind == VALUE_REAL) return std::isnan(v.real) ? 4 : 3;
    if (v.kind == VALUE_STRING) return v.text ? 2 : 1;
    return 0;
}

bool SortsBefore(const CValue& a, const CValue& b) {
    const int32_t ca = SortClass(a);
    const int32_t cb = SortClass(b);
    if (ca != cb) return ca < cb;
    if (ca == 3) return a.real < b.real;
    if (ca == 2) return strcmp(a.text, b.text) < 0;
    // Values of classes 0, 1 and 4 tie among themselves, so the stable sort keeps their rows in
    // the order they had.
    return false;
}

}  // namespace

bool DSGridArea::Contains(int32_t x, int32_t y) const {
    if (!disk) return true;
    const double dx = x - xm;
    const double dy = y - ym;
    // The edge belongs to the disk. With centre (2,2) and radius 2, cell (4,2) gives 4 <= 4 and is
    // in, while (4,3) gives 5 and is out.
    return dx * dx + dy * dy <= r * r;
}

bool CDS_Grid::SizeAllowed(int64_t width, int64_t height) {
    return width >= 0 && height >= 0 && width * height <= kDSGridMaxCells;
}

CDS_Grid::CDS_Grid(int32_t width, int32_t height)
    : m_width(width), m_height(height), m_cells(size_t(width) * size_t(height), CValue{}) {}

CDS_Grid::~CDS_Grid() {
    // The vector does not release what the values hold, so each cell is freed by hand.
    for (CValue& v : m_cells) CValue::Free(&v);
}

void CDS_Grid::Clear(const CValue* value) {
    for (CValue& v : m_cells) DS_Assign(&v, value);
}

void CDS_Grid::Resize(int32_t width, int32_t height) {
    // The height is part of every index, so a new height moves cells and needs a fresh block.
    // Going from 2x3 to 4x5, cell (1,2) moves from index 1*3+2 = 5 to 1*5+2 = 7.
    std::vector<CValue> cells(size_t(width) * size_t(height), CValue{});
    for (int32_t x = 0; x < m_width; ++x) {
        for (int32_t y = 0; y < m_height; ++y) {
            CValue* old = Cell(x, y);
            if (x < width && y < height) {
                // A plain copy hands the contents over to the new cell, so the old one must not be
                // freed. Only cells outside the new size are.
                cells[size_t(x) * size_t(height) + size_t(y)] = *old;
            } else {
                CValue::Free(old);
            }
        }
    }
    // The size fields change only after the loop, since Cell uses m_height to find the old cells.
    m_cells.swap(cells);
    m_width = width;
    m_height = height;
}

void CDS_Grid::CombineCell(int32_t g, int32_t operation, int32_t x, int32_t y, const CValue* value) {
    if (!Inside(x, y)) {
        OutputConsole->Failure("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", g, x, y, m_width,
                               m_height);
        return;
    }
    if (operation == DS_COMBINE_SET) DS_Assign(Cell(x, y), value);
    else DS_Combine(operation, Cell(x, y), value);
}

const CValue* CDS_Grid::Get(int32_t g, int32_t x, int32_t y) const {
    if (!Inside(x, y)) {
        OutputConsole->Failure("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", g, x, y, m_width,
                               m_height);
        return nullptr;
    }
    // Points into m_cells, so it is good only until Resize or Copy replaces the storage.
    return Cell(x, y);
}

DSGridArea CDS_Grid::Region(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    DSGridArea a{};
    a.x0 = std::max(0, std::min(x1, x2));
    // A rectangle wholly outside comes out empty without a special case: in a grid 5 wide, columns
    // 7 to 9 give x0 = 7 and x1 = 4, and the loops over the area do not run.
    a.x1 = std::min(m_width - 1, std::max(x1, x2));
    a.y0 = std::max(0, std::min(y1, y2));
    a.y1 = std::min(m_height - 1, std::max(y1, y2));
    return a;
}

DSGridArea CDS_Grid::Disk(double xm, double ym, double r) const {
    DSGridArea a{};
    a.disk = true;
    a.xm = xm;
    a.ym = ym;
    a.r = r;
    a.x0 = ClampToInt(std::floor(xm - r), 0, INT32_MAX);
    // The low limit of -1 lets a disk left of the grid come out empty: centre -5 with radius 2
    // gives x0 = 0 and x1 = -1. A NaN centre or radius ends the same way.
    a.x1 = ClampToInt(std::ceil(xm + r), -1, m_width - 1);
    a.y0 = ClampToInt(std::floor(ym - r), 0, INT32_MAX);
    a.y1 = ClampToInt(std::ceil(ym + r), -1, m_height - 1);
    return a;
}

// The area must come from Region or Disk of this grid at its present size, because Cell checks no
// bounds.
void CDS_Grid::CombineArea(int32_t operation, const DSGridArea& area, const CValue* value) {
    for (int32_t x = area.x0; x <= area.x1; ++x)
        for (int32_t y = area.y0; y <= area.y1; ++y)
            if (area.Contains(x, y)) DS_Combine(operation, Cell(x, y), value);
}

double CDS_Grid::Sum(const DSGridArea& area) const {
    double sum = 0.0;
    for (int32_t x = area.x0; x <= area.x1; ++x) {
        const CValue* column = &m_cells[size_t(x) * size_t(m_height)];
        for (int32_t y = area.y0; y <= area.y1; ++y)
            if (column[y].kind == VALUE_REAL && area.Contains(x, y)) sum += column[y].real;
    }
    return sum;
}

double CDS_Grid::Max(const DSGridArea& area) const {
    // Also the answer for an area that holds no reals. NaN cells are passed over, as they never
    // compare greater.
    double best = -100000000.0;
    for (int32_t x = area.x0; x <= area.x1; ++x)
        for (int32_t y = area.y0; y <= area.y1; ++y) {
            const CValue* c = Cell(x, y);
            if (c->kind == VALUE_REAL && area.Contains(x, y) && c->real > best) best = c->real;
        }
    return best;
}

double CDS_Grid::Min(const DSGridArea& area) const {
    double best = 100000000.0;
    for (int32_t x = area.x0; x <= area.x1; ++x)
        for (int32_t y = area.y0; y <= area.y1; ++y) {
            const CValue* c = Cell(x, y);
            if (c->kind == VALUE_REAL && area.Contains(x, y) && c->real < best) best = c->real;
        }
    return best;
}

double CDS_Grid::Mean(const DSGridArea& area) const {
    double sum = 0.0;
    int64_t n = 0;
    for (int32_t x = area.x0; x <= area.x1; ++x)
        for (int32_t y = area.y0; y <= area.y1; ++y) {
            const CValue* c = Cell(x, y);
            if (c->kind == VALUE_REAL && area.Contains(x, y)) {
                sum += c->real;
                ++n;
            }
        }
    // Only reals are counted, so cells 2, "a" and 4 give 6 / 2 = 3. Without any, the division by
    // zero is avoided.
    return n == 0 ? 0.0 : sum / double(n);
}

bool CDS_Grid::FindValue(const DSGridArea& area, const CValue* value, int32_t* x, int32_t* y) const {
    for (int32_t cx = area.x0; cx <= area.x1; ++cx)
        for (int32_t cy = area.y0; cy <= area.y1; ++cy)
            if (area.Contains(cx, cy) && DS_Compare(Cell(cx, cy), value) == 0) {
                *x = cx;
                *y = cy;
                return true;
            }
    *x = *y = 0;
    // (0,0) is also a real cell position, so only the returned bool tells a miss from a match
    // there.
    return false;
}

void CDS_Grid::CombineGridRegion(int32_t operation, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2, int32_t x, int32_t y) {
    // 64-bit arithmetic: script coordinates may be anywhere in int32.
    int64_t sx0 = std::max(0, std::min(x1, x2));
    int64_t sx1 = std::min(source->m_width - 1, std::max(x1, x2));
    int64_t sy0 = std::max(0, std::min(y1, y2));
    int64_t sy1 = std::min(source->m_height - 1, std::max(y1, y2));
    int64_t dx = x;
    int64_t dy = y;
    if (dx < 0) {
        // Source columns that would land left of the grid are skipped: with sx0 = 1 and dx = -2,
        // the copy starts at source column 3 and destination column 0.
        sx0 -= dx;
        dx = 0;
    }
    if (dy < 0) {
        sy0 -= dy;
        dy = 0;
    }
    // Cuts the far side to fit. In a grid 5 wide with dx = 3, source columns 0 to 4 shrink to 0
    // and 1, landing in 3 and 4. A destination past the edge leaves sx1 below sx0, which the next
    // test catches.
    if (sx1 - sx0 + dx > m_width - 1) sx1 = m_width - 1 - dx + sx0;
    if (sy1 - sy0 + dy > m_height - 1) sy1 = m_height - 1 - dy + sy0;
    if (sx0 > sx1 || sy0 > sy1) return;
    // Walking away from the destination reads each source cell before a
    // move inside one grid overwrites it.
    const int64_t stepX = dx > sx0 ? -1 : 1;
    // Moving rows 0 to 2 down by one runs 2 to 3, 1 to 2, 0 to 1. Going upwards from 0 would
    // overwrite row 1 before it was read.
    const int64_t stepY = dy > sy0 ? -1 : 1;
    // Testing both ends lets one loop serve both directions: it stops at sx1 + 1 going up and at
    // sx0 - 1 going down.
    for (int64_t sx = stepX > 0 ? sx0 : sx1; sx >= sx0 && sx <= sx1; sx += stepX) {
        for (int64_t sy = stepY > 0 ? sy0 : sy1; sy >= sy0 && sy <= sy1; sy += stepY) {
            const int64_t tx = dx + sx - sx0;
            const int64_t ty = dy + sy - sy0;
            if (!source->Inside(int32_t(sx), int32_t(sy)) || tx >= m_width || ty >= m_height) continue;
            DS_Combine(operation, Cell(int32_t(tx), int32_t(ty)), source->Cell(int32_t(sx), int32_t(sy)));
        }
    }
}

void CDS_Grid::Shuffle() {
    // Eight swaps per cell, so a 3x4 grid makes 96. An empty grid makes none and never asks for a
    // random number below 0 cells.
    const int64_t n = int64_t(m_width) * m_height * 8;
    for (int64_t i = 0; i < n; ++i) {
        const int32_t x1 = Random_Int(m_width);
        const int32_t x2 = Random_Int(m_width);
        const int32_t y1 = Random_Int(m_height);
        const int32_t y2 = Random_Int(m_height);
        // Whole values change places, contents included, so nothing has to be copied or freed.
        std::swap(*Cell(x1, y1), *Cell(x2, y2));
    }
}

void CDS_Grid::Sort(int32_t column, bool ascending) {
    // Also protects the access to the key column below, which checks no bounds.
    if (column < 0 || column >= m_width || m_height < 2) return;
    std::vector<int32_t> rows(static_cast<size_t>(m_height));
    // Row numbers are sorted instead of cells, so the key column stays unchanged while it is being
    // compared.
    std::iota(rows.begin(), rows.end(), 0);
    const CValue* keys = Cell(column, 0);
    if (ascending) {
        std::stable_sort(rows.begin(), rows.end(), [keys](int32_t a, int32_t b) { return SortsBefore(keys[a], keys[b]); });
    } else {
        // Swapping the arguments, rather than reversing an ascending result, keeps tied rows in
        // their original order here too.
        std::stable_sort(rows.begin(), rows.end(), [keys](int32_t a, int32_t b) { return SortsBefore(keys[b], keys[a]); });
    }
    std::vector<CValue> moved(static_cast<size_t>(m_height));
    for (int32_t x = 0; x < m_width; ++x) {
        CValue* cells = Cell(x, 0);
        // rows[i] is the old row that belongs at row i: keys 3, 1, 2 sorted ascending give rows 1,
        // 2, 0. The detour through moved is needed because writing in place would overwrite cells
        // still to be read.
        for (int32_t i = 0; i < m_height; ++i) moved[size_t(i)] = cells[rows[size_t(i)]];
        std::copy(moved.begin(), moved.end(), cells);
    }
}

void CDS_Grid::Copy(const CDS_Grid* source) {
    if (source == this || !source) return;
    // Must come before the loop: with equal sizes, the same flat index names the same (x, y) in
    // both grids.
    Resize(source->m_width, source->m_height);
    for (size_t i = 0; i < m_cells.size(); ++i) DS_Assign(&m_cells[i], &source->m_cells[i]);
}
