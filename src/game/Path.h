// Paths: polylines of control points with speeds that instances follow and
// scripts edit. Each path keeps a computed list of positions (straight, or
// smooth by recursive midpoint subdivision) with the cumulative length at
// each, so that the position at a fraction of the length is a quick search.
// Also the path table and its "PATH" chunk reader.
#pragma once

#include <cstdint>

class GameFile;
struct GameChunk;

struct CPathPoint {
    float x, y, speed;
};

struct CPathComputed {
    float x, y, speed, length;  // length: distance along the path from the first point
};

enum : int32_t {
    PATH_KIND_STRAIGHT = 0,
    PATH_KIND_SMOOTH = 1,
    PATH_PRECISION_MAX = 8,
};

class CPath {
public:
    CPath();
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    // Reads the entry at entryOffset; false (path unchanged) when the entry
    // or its points do not lie inside the file.
    bool LoadFromChunk(const GameFile& file, uint32_t entryOffset);
    void Assign(const CPath* other);
    // Frees both arrays; kind, closed, precision and total length are kept.
    void Clear();

    int32_t AddPoint(float x, float y, float speed);
    void InsertPoint(int32_t n, float x, float y, float speed);
    void ChangePoint(int32_t n, float x, float y, float speed);
    void DeletePoint(int32_t n);
    // Out of range: a point whose fields are all 0.
    const CPathPoint& GetPoint(int32_t n) const;

    int32_t GetNumber() const { return m_pointCount; }
    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    float GetLength() const {
        Settle();
        return m_length;
    }
    int32_t GetComputedCount() const {
        Settle();
        return m_computedCount;
    }
    const CPathComputed* GetComputed() const {
        Settle();
        return m_computed;
    }

    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    void SetPrecision(int32_t precision);

    void GetPosition(double t, float* x, float* y, float* speed) const;
    float GetX(double t) const;
    float GetY(double t) const;
    float GetSpeed(double t) const;
    void GetCentre(float* x, float* y) const;

    void Shift(float dx, float dy);
    void Mirror();
    void Flip();
    void Rotate(float angle);
    void Rescale(float sx, float sy);
    void Reverse();
    void Append(const CPath* other);
    // One line strip without texture in the current colour and alpha
    // (the graphics layer's primitive list).
    void Draw(float x, float y, bool absolute) const;

private:
    // Edits only mark the computed positions stale; the first read brings
    // them up to date, so a script adding n points one by one costs O(n),
    // not O(n^2).
    void Recompute() { m_stale = true; }
    void Settle() const {
        if (m_stale) RecomputeNow();
    }
    void RecomputeNow() const;
    void ComputeStraight() const;
    void ComputeSmooth() const;
    void Subdivide(int32_t depth, const double* s, const double* k, const double* e) const;
    void AppendComputed(double x, double y, double speed) const;
    void ComputeLengths() const;
    void SetPoints(const CPathPoint* points, int32_t count);

    int32_t m_pointCapacity = 0;
    CPathPoint* m_points = nullptr;
    mutable int32_t m_computedCapacity = 0;
    mutable CPathComputed* m_computed = nullptr;
    int32_t m_pointCount = 0;
    int32_t m_kind = PATH_KIND_STRAIGHT;
    bool m_closed = true;
    int32_t m_precision = 4;
    mutable int32_t m_computedCount = 0;
    mutable float m_length = 0.0f;
    mutable bool m_stale = false;
};

// The most vertices one strip keeps.
constexpr int32_t kPathDrawMaxVertices = 1000;

// Table operations.
void Path_Reset();
void Path_Init();
// The "PATH" chunk reader; false with a console line when the chunk is
// malformed (entries read so far stay in the table).
bool Path_Load(const GameFile& file, const GameChunk& chunk);
// Registers the reader, the reset of the second pass and the name finder for
// named constants.
void Path_Register();
bool Path_Exists(int32_t index);
// The table's name, or "<undefined>" when the path does not exist; valid
// until the path is deleted.
const char* Path_GetName(int32_t index);
int32_t Path_FindByName(const char* name);
CPath* Path_Get(int32_t index);
int32_t Path_Add();
int32_t Path_Duplicate(int32_t index);
bool Path_Assign(int32_t destination, int32_t source);
bool Path_Delete(int32_t index);
