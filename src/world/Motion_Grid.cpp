// Grid cells, the grid table and the breadth-first route search. During a
// search a cell holds its step count from the start (the start is 1); every
// count is cleared again before the search returns.
#include "world/Motion_Grid.h"

#include "base/MemoryManager.h"
#include "game/Path.h"
#include "graphics/GR_Shape.h"
#include "world/Collision.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float kRouteSpeed = 100.0f;
constexpr int32_t kQueueFirstCapacity = 4096;
constexpr int32_t kColourBlocked = 255;   // red
constexpr int32_t kColourFree = 0x8000;   // green

// The cells a search has queued, in the order queued, in the world's record:
// entries before the read position have been taken, so the whole list is
// also every cell the search marked, which is all it must clear again.
GridQueueState& Queue() { return World_State.motion.queue; }

void Queue_Empty(GridQueueState& q) { q.read = q.write = q.count = 0; }
void Queue_Grow(GridQueueState& q) {
    const int32_t grown = q.capacity ? q.capacity * 2 : kQueueFirstCapacity;
    auto* fresh = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(grown), false));
    if (q.write > 0) memcpy(fresh, q.items, sizeof(int32_t) * size_t(q.write));
    MEM_FREE(q.items);
    q.items = fresh;
    q.capacity = grown;
}
void Queue_Free(GridQueueState& q) {
    MEM_FREE(q.items);
    q = GridQueueState{};
}

MotionState& State() { return World_State.motion; }

// Neighbours in the order the search visits them; the route walk tries the
// diagonals in another order (kWalkOrder).
enum { LEFT, RIGHT, UP, DOWN, DOWN_LEFT, UP_LEFT, DOWN_RIGHT, UP_RIGHT, NEIGHBOURS };
constexpr int32_t kDc[NEIGHBOURS] = {-1, 1, 0, 0, -1, -1, 1, 1};
constexpr int32_t kDr[NEIGHBOURS] = {0, 0, -1, 1, 1, -1, 1, -1};

}  // namespace

void* CGrid::operator new(size_t size) { return MEM_ALLOC(size, true); }
void CGrid::operator delete(void* p) { MEM_FREE(p); }

CGrid::CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
    : m_left(left),
      m_top(top),
      m_cellWidth(cellWidth),
      m_cellHeight(cellHeight),
      m_columns(columns),
      m_rows(rows),
      m_cells(static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(int64_t{columns} * rows), true))) {}

CGrid::~CGrid() { MEM_FREE(m_cells); }

void CGrid::Clear() { memset(m_cells, 0, sizeof(int32_t) * size_t(int64_t{m_columns} * m_rows)); }

void CGrid::ClearCell(int32_t c, int32_t r) {
    if (Inside(c, r)) Cell(c, r) = GRID_CELL_FREE;
}

void CGrid::AddCell(int32_t c, int32_t r) {
    if (Inside(c, r)) Cell(c, r) = GRID_CELL_BLOCKED;
}

int32_t CGrid::GetCell(int32_t c, int32_t r) const {
    return Inside(c, r) ? m_cells[int64_t{c} * m_rows + r] : GRID_CELL_BLOCKED;
}

// Division truncates toward zero, so a coordinate up to one cell before the
// grid maps to cell 0: the operations keep that.
int32_t CGrid::ColumnOf(int64_t x) const {
    return int32_t(std::clamp<int64_t>((x - m_left) / m_cellWidth, INT32_MIN, INT32_MAX));
}

int32_t CGrid::RowOf(int64_t y) const {
    return int32_t(std::clamp<int64_t>((y - m_top) / m_cellHeight, INT32_MIN, INT32_MAX));
}

bool CGrid::InArea(int64_t x, int64_t y) const {
    return x >= m_left && x < m_left + int64_t{m_cellWidth} * m_columns && y >= m_top &&
           y < m_top + int64_t{m_cellHeight} * m_rows;
}

void CGrid::FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    const int32_t c1 = std::max(ColumnOf(std::min(x1, x2)), 0);
    const int32_t c2 = std::min(ColumnOf(std::max(x1, x2)), m_columns - 1);
    const int32_t r1 = std::max(RowOf(std::min(y1, y2)), 0);
    const int32_t r2 = std::min(RowOf(std::max(y1, y2)), m_rows - 1);
    for (int32_t c = c1; c <= c2; ++c)
        for (int32_t r = r1; r <= r2; ++r) Cell(c, r) = value;
}

void CGrid::ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    FillRectangle(x1, y1, x2, y2, GRID_CELL_FREE);
}

void CGrid::AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    FillRectangle(x1, y1, x2, y2, GRID_CELL_BLOCKED);
}

void CGrid::AddInstance(CGameInstance* instance, bool precise) {
    if (!instance) return;
    Instance_RefreshBoundingBox(instance);
    const int32_t* box = instance->i_bbox;
    const int32_t c1 = std::max(ColumnOf(box[BBOX_LEFT]), 0);
    const int32_t c2 = std::min(ColumnOf(box[BBOX_RIGHT]), m_columns - 1);
    const int32_t r1 = std::max(RowOf(box[BBOX_TOP]), 0);
    const int32_t r2 = std::min(RowOf(box[BBOX_BOTTOM]), m_rows - 1);
    for (int32_t c = c1; c <= c2; ++c) {
        for (int32_t r = r1; r <= r2; ++r) {
            if (!precise) {
                Cell(c, r) = GRID_CELL_BLOCKED;
                continue;
            }
            if (Cell(c, r) == GRID_CELL_BLOCKED) continue;
            const double x1 = m_left + double(c) * m_cellWidth, y1 = m_top + double(r) * m_cellHeight;
            if (Instance_CollisionRectangle(instance, float(x1), float(y1), float(x1 + m_cellWidth - 1),
                                            float(y1 + m_cellHeight - 1), true))
                Cell(c, r) = GRID_CELL_BLOCKED;
        }
    }
}

bool CGrid::FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool allowDiagonal) {
    Queue_Empty(Queue());
    if (!path || !InArea(xstart, ystart) || !InArea(xgoal, ygoal)) return false;
    const int32_t sc = ColumnOf(xstart), sr = RowOf(ystart);
    const int32_t gc = ColumnOf(xgoal), gr = RowOf(ygoal);
    if (Cell(sc, sr) == GRID_CELL_BLOCKED || Cell(gc, gr) == GRID_CELL_BLOCKED) return false;
    const int32_t startCell = sc * m_rows + sr, goalCell = gc * m_rows + gr;
    const bool found = Search(startCell, goalCell, allowDiagonal);
    if (found) BuildPath(path, startCell, goalCell, xstart, ystart, xgoal, ygoal, allowDiagonal);
    ForgetSearch();
    return found;
}

bool CGrid::Search(int32_t startCell, int32_t goalCell, bool allowDiagonal) {
    // Each cell is queued at most once: room for all of them up front spares
    // every push its check.
    GridQueueState& q = Queue();
    const int32_t rows = m_rows, columns = m_columns;
    while (q.capacity < columns * rows) Queue_Grow(q);
    int32_t* const items = q.items;
    int32_t* const cells = m_cells;
    int32_t read = q.read, write = q.write;
    // A neighbour's index from its cell's (columns are rows apart).
    const int32_t step[NEIGHBOURS] = {-rows, rows, -1, 1, 1 - rows, -1 - rows, rows + 1, rows - 1};
    cells[startCell] = 1;
    items[write++] = startCell;
    bool found = false;
    while (read < write) {
        const int32_t cell = items[read++];
        if (cell == goalCell) {
            found = true;
            break;
        }
        const int32_t c = cell / rows, r = cell - c * rows;
        const int32_t n = cells[cell] + 1;
        // Every neighbour is judged before any is marked.
        bool open[NEIGHBOURS];
        open[LEFT] = c > 0 && cells[cell + step[LEFT]] == GRID_CELL_FREE;
        open[RIGHT] = c < columns - 1 && cells[cell + step[RIGHT]] == GRID_CELL_FREE;
        open[UP] = r > 0 && cells[cell + step[UP]] == GRID_CELL_FREE;
        open[DOWN] = r < rows - 1 && cells[cell + step[DOWN]] == GRID_CELL_FREE;
        // A diagonal step needs both orthogonal neighbours free and unvisited
        // as judged above (which also keeps it inside the grid).
        if (allowDiagonal) {
            for (int32_t k : {DOWN_LEFT, UP_LEFT, DOWN_RIGHT, UP_RIGHT}) {
                const int32_t across = kDc[k] < 0 ? LEFT : RIGHT, along = kDr[k] < 0 ? UP : DOWN;
                open[k] = open[across] && open[along] && cells[cell + step[k]] == GRID_CELL_FREE;
            }
        }
        const int32_t last = allowDiagonal ? NEIGHBOURS : DOWN_LEFT;
        for (int32_t k = 0; k < last; ++k) {
            if (!open[k]) continue;
            cells[cell + step[k]] = n;
            items[write++] = cell + step[k];
        }
    }
    q.read = read;
    q.write = write;
    q.count = write - read;
    return found;
}

void CGrid::BuildPath(CPath* path, int32_t startCell, int32_t goalCell, int32_t xstart, int32_t ystart,
                      int32_t xgoal, int32_t ygoal, bool allowDiagonal) {
    path->Clear();
    path->SetKind(PATH_KIND_STRAIGHT);
    path->SetClosed(false);
    path->AddPoint(float(xgoal), float(ygoal), kRouteSpeed);
    static constexpr int32_t kWalkOrder[NEIGHBOURS] = {LEFT, RIGHT, UP, DOWN, DOWN_LEFT, DOWN_RIGHT, UP_LEFT, UP_RIGHT};
    const int32_t tries = allowDiagonal ? NEIGHBOURS : 4;
    int32_t c = goalCell / m_rows, r = goalCell % m_rows;
    while (c * m_rows + r != startCell) {
        const int32_t wanted = Cell(c, r) - 1;
        int32_t k = 0;
        for (; k < tries; ++k) {
            const int32_t nc = c + kDc[kWalkOrder[k]], nr = r + kDr[kWalkOrder[k]];
            if (Inside(nc, nr) && Cell(nc, nr) == wanted) break;
        }
        if (k == tries) break;  // cannot happen after a successful search; never loop
        c += kDc[kWalkOrder[k]];
        r += kDr[kWalkOrder[k]];
        if (c * m_rows + r == startCell) break;
        const int64_t x = m_left + int64_t{c} * m_cellWidth + m_cellWidth / 2;
        const int64_t y = m_top + int64_t{r} * m_cellHeight + m_cellHeight / 2;
        path->AddPoint(float(x), float(y), kRouteSpeed);
    }
    path->AddPoint(float(xstart), float(ystart), kRouteSpeed);
    path->Reverse();
}

// Only the cells the search queued hold counts: a short route on a large
// grid clears a few cells, not the grid.
void CGrid::ForgetSearch() {
    const GridQueueState& q = Queue();
    for (int32_t k = 0; k < q.write; ++k) m_cells[q.items[k]] = GRID_CELL_FREE;
}

void CGrid::Draw() const {
    for (int32_t c = 0; c < m_columns; ++c) {
        for (int32_t r = 0; r < m_rows; ++r) {
            const double x1 = m_left + double(c) * m_cellWidth, y1 = m_top + double(r) * m_cellHeight;
            const int32_t colour = GetCell(c, r) == GRID_CELL_BLOCKED ? kColourBlocked : kColourFree;
            GR_Shape_RectangleColour(float(x1), float(y1), float(x1 + m_cellWidth), float(y1 + m_cellHeight), colour,
                                     colour, colour, colour, false);
        }
    }
}

int32_t Motion_Grid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                           int32_t cellHeight) {
    if (columns <= 0 || rows <= 0 || cellWidth < 1 || cellHeight < 1) return -1;
    if (int64_t{columns} * rows > kGridMaxCells) return -1;
    int32_t id = 0;
    while (id < State().gridCount && State().grids[id]) ++id;
    if (id == State().gridCount) {
        State().grids = static_cast<CGrid**>(MEM_REALLOC(State().grids, sizeof(CGrid*) * size_t(id + 1)));
        ++State().gridCount;
    }
    State().grids[id] = new CGrid(left, top, columns, rows, cellWidth, cellHeight);
    return id;
}

CGrid* Motion_Grid_Get(int32_t id) { return id >= 0 && id < State().gridCount ? State().grids[id] : nullptr; }

void Motion_Grid_Destroy(int32_t id) {
    if (CGrid* grid = Motion_Grid_Get(id)) {
        delete grid;
        State().grids[id] = nullptr;
    }
}

void Motion_Grid_FreeAll() {
    for (int32_t k = 0; k < State().gridCount; ++k) delete State().grids[k];
    MEM_FREE(State().grids);
    State().grids = nullptr;
    State().gridCount = 0;
    Queue_Free(Queue());
}
