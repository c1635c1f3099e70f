// Motion-planning grids: a room rectangle cut into equal cells, each free or
// blocked, and a breadth-first search that writes a route between two points
// into a path resource. Grids live in a table by id; a deleted grid's slot
// is reused by the next one made.
#pragma once

#include "world/Instance.h"

#include <cstdint>

class CPath;

enum : int32_t {
    GRID_CELL_FREE = 0,
    GRID_CELL_BLOCKED = -1,
};

// The most cells one grid may have (each takes four bytes).
constexpr int64_t kGridMaxCells = int64_t{1} << 24;

class CGrid {
public:
    // The caller has checked the sizes (Motion_Grid_Create).
    CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    void Clear();
    // Cells outside the grid are ignored.
    void ClearCell(int32_t c, int32_t r);
    void AddCell(int32_t c, int32_t r);
    void ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Blocks the cells under the instance's box; with precise checking only
    // those its shape meets.
    void AddInstance(CGameInstance* instance, bool precise);
    // Fills the path from the start through cell centres to the goal and
    // answers true; false (path untouched) when there is no route.
    bool FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool allowDiagonal);
    // Each cell a filled rectangle, red when blocked, else green.
    void Draw() const;

    // 0 free, -1 blocked; outside the grid -1.
    int32_t GetCell(int32_t c, int32_t r) const;
    int32_t Columns() const { return m_columns; }
    int32_t Rows() const { return m_rows; }

private:
    int32_t& Cell(int32_t c, int32_t r) { return m_cells[int64_t{c} * m_rows + r]; }
    bool Inside(int32_t c, int32_t r) const { return c >= 0 && c < m_columns && r >= 0 && r < m_rows; }
    // The cell a room coordinate falls in (truncating toward zero).
    int32_t ColumnOf(int64_t x) const;
    int32_t RowOf(int64_t y) const;
    bool InArea(int64_t x, int64_t y) const;
    void FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    bool Search(int32_t startCell, int32_t goalCell, bool allowDiagonal);
    void BuildPath(CPath* path, int32_t startCell, int32_t goalCell, int32_t xstart, int32_t ystart, int32_t xgoal,
                   int32_t ygoal, bool allowDiagonal);
    void ForgetSearch();

    int32_t m_left, m_top;
    int32_t m_cellWidth, m_cellHeight;
    int32_t m_columns, m_rows;
    int32_t* m_cells;  // owned; (c, r) at c x rows + r
};

// A new grid with every cell free; -1 (nothing made) for a non-positive
// number of columns or rows, a cell size below 1, a grid of more than
// kGridMaxCells cells.
int32_t Motion_Grid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                           int32_t cellHeight);
void Motion_Grid_Destroy(int32_t id);
// Null for an id that names no grid.
CGrid* Motion_Grid_Get(int32_t id);
// Program end: every grid and the table.
void Motion_Grid_FreeAll();
