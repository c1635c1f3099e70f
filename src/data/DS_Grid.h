// Two-dimensional grids of script values, addressed (x, y) with x the column.
// Cells are kept column by column; single cells, rectangles (corners in any
// order, clipped to the grid) and disks can be combined with a value and
// queried, rectangles can be combined from another grid (or the same one,
// read before written), and rows can be sorted by a column or shuffled.
#pragma once

#include "script/Value.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Grids never hold more cells than this; larger sizes are refused.
constexpr int64_t kDSGridMaxCells = int64_t{1} << 26;

// The cells a region or disk covers, already clipped; empty when x0 > x1
// or y0 > y1.
struct DSGridArea {
    int32_t x0, x1, y0, y1;
    bool disk;
    double xm, ym, r;
    bool Contains(int32_t x, int32_t y) const;
};

class CDS_Grid {
public:
    // Sizes must be 0 or more with a product within kDSGridMaxCells.
    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    static bool SizeAllowed(int64_t width, int64_t height);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    CValue* Cell(int32_t x, int32_t y) { return &m_cells[size_t(x) * size_t(m_height) + size_t(y)]; }
    const CValue* Cell(int32_t x, int32_t y) const {
        return &m_cells[size_t(x) * size_t(m_height) + size_t(y)];
    }
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && x < m_width && y >= 0 && y < m_height; }

    void Clear(const CValue* value);
    // Cells kept where both sizes overlap; every other cell is real 0.
    void Resize(int32_t width, int32_t height);
    // Single cells; out of bounds print the grid's console line (g is the
    // grid's index for it) and change nothing / give null.
    void CombineCell(int32_t g, int32_t operation, int32_t x, int32_t y, const CValue* value);
    const CValue* Get(int32_t g, int32_t x, int32_t y) const;

    DSGridArea Region(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    DSGridArea Disk(double xm, double ym, double r) const;
    void CombineArea(int32_t operation, const DSGridArea& area, const CValue* value);
    double Sum(const DSGridArea& area) const;
    double Max(const DSGridArea& area) const;
    double Min(const DSGridArea& area) const;
    double Mean(const DSGridArea& area) const;
    // The first matching cell, x ascending then y; false when none.
    bool FindValue(const DSGridArea& area, const CValue* value, int32_t* x, int32_t* y) const;

    void CombineGridRegion(int32_t operation, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           int32_t x, int32_t y);
    void Shuffle();
    void Sort(int32_t column, bool ascending);
    void Copy(const CDS_Grid* source);
    // Text form (version 601) as a tracked text.
    char* Write() const;
    bool Read(const char* text);

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<CValue> m_cells;  // column-major
};
