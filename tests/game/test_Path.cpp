// Paths: computed positions (straight and smooth, open and closed), editing,
// the table operations and the "PATH" reader on good and damaged bodies.
#include "ListChunkBuilder.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "game/GameData.h"
#include "game/Path.h"
#include "graphics/GR_Shape.h"
#include "graphics/Graphics_State.h"
#include "script/Code_Error.h"

#include "support/EngineFixture.h"

#include "game/Game_State.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Pt {
    float x, y;
};

class PathTest : public EngineFixture {
protected:
    // Sets kind, closing and precision first, then appends the points, each with speed 100. It
    // doesn't clear the path, so it expects an empty one.
    static void Fill(CPath& p, std::initializer_list<Pt> points, int32_t kind, bool closed, int32_t precision) {
        p.SetKind(kind);
        p.SetClosed(closed);
        p.SetPrecision(precision);
        for (const Pt& q : points) p.AddPoint(q.x, q.y, 100.0f);
    }
    static Pt At(const CPath& p, double t) {
        float x, y, s;
        p.GetPosition(t, &x, &y, &s);
        return {x, y};
    }
};

TEST_F(PathTest, StraightPositions) {
    struct Case {
        bool closed;
        double t;
        float x, y;
    };
    CPath closed, open;
    // The square's perimeter is 4 * 100 = 400. Four points give five computed ones because the
    // closed path repeats its start at the end; the open path has no such return leg.
    Fill(closed, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, PATH_KIND_STRAIGHT, true, 4);
    Fill(open, {{0, 0}, {100, 0}, {100, 100}}, PATH_KIND_STRAIGHT, false, 4);
    EXPECT_EQ(closed.GetComputedCount(), 5);
    EXPECT_FLOAT_EQ(closed.GetLength(), 400.0f);
    EXPECT_FLOAT_EQ(open.GetLength(), 200.0f);
    // t is a fraction of the length, not of the point count. On the closed square 0.625 * 400 =
    // 250, which is two full sides plus 50 along the third, so (50, 100). Values outside 0 to 1
    // are held to the ends: -3 reads the start, and 2 on the open path reads its last point.
    const Case cases[] = {
        {true, 0.5, 100, 100}, {true, 0.625, 50, 100}, {true, 0.0, 0, 0},   {true, 1.0, 0, 0},
        {true, -3.0, 0, 0},    {true, 0.875, 0, 50},   {false, 0.75, 100, 50}, {false, 2.0, 100, 100},
        {false, 0.25, 50, 0},
    };
    for (const Case& c : cases) {
        const Pt p = At(c.closed ? closed : open, c.t);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.closed << " t=" << c.t;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.closed << " t=" << c.t;
    }
}

TEST_F(PathTest, SpeedIsInterpolated) {
    CPath p;
    p.SetClosed(false);
    p.AddPoint(0, 0, 50);
    // Halfway between speeds 50 and 150 the result must be 100.
    p.AddPoint(100, 0, 150);
    EXPECT_FLOAT_EQ(p.GetSpeed(0.5), 100.0f);
    CPath empty;
    // The -1 values show that an empty path still writes all three outputs: position 0, 0 and
    // speed 100.
    float x = -1, y = -1, s = -1;
    empty.GetPosition(0.5, &x, &y, &s);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(s, 100.0f);
}

TEST_F(PathTest, SmoothOpenCorner) {
    // One corner at precision 1 yields one midpoint (S + 2K + E) / 4.
    CPath p;
    // The expected midpoint fits S and E lying halfway along the two sides, at (50, 0) and (100,
    // 50): x = (50 + 200 + 100) / 4 = 87.5 and y = (0 + 0 + 50) / 4 = 12.5. Taking the path's own
    // end points for S and E would give 75 and 25 instead.
    Fill(p, {{0, 0}, {100, 0}, {100, 100}}, PATH_KIND_SMOOTH, false, 1);
    ASSERT_EQ(p.GetComputedCount(), 3);
    const CPathComputed* c = p.GetComputed();
    EXPECT_FLOAT_EQ(c[0].x, 0.0f);
    EXPECT_FLOAT_EQ(c[1].x, 87.5f);
    EXPECT_FLOAT_EQ(c[1].y, 12.5f);
    EXPECT_FLOAT_EQ(c[2].y, 100.0f);

    // A changed precision must take effect on the next read, so the computed points are fetched
    // again here rather than read through the earlier pointer c.
    p.SetPrecision(0);  // no subdivision: only the end points remain
    EXPECT_EQ(p.GetComputedCount(), 2);
    EXPECT_FLOAT_EQ(p.GetComputed()[1].x, 100.0f);

    CPath two;  // no corner at all: a straight segment
    Fill(two, {{0, 0}, {30, 40}}, PATH_KIND_SMOOTH, false, 8);
    EXPECT_EQ(two.GetComputedCount(), 2);
    EXPECT_FLOAT_EQ(two.GetLength(), 50.0f);
}

TEST_F(PathTest, SmoothClosedIsALoopInsideTheHull) {
    CPath p;
    Fill(p, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, PATH_KIND_SMOOTH, true, 4);
    const int32_t n = p.GetComputedCount();
    ASSERT_GT(n, 8);
    const CPathComputed* c = p.GetComputed();
    // Exact equality is wanted: the loop has to end on the very point it started from, without a
    // rounding gap.
    EXPECT_EQ(c[0].x, c[n - 1].x);
    EXPECT_EQ(c[0].y, c[n - 1].y);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_GE(c[i].x, 0.0f);
        EXPECT_LE(c[i].x, 100.0f);
    }
    // The curve cuts the corners, so it is shorter than the 400 of the square. An arc between the
    // midpoints of neighbouring sides is about 81 long, and four of them make about 325.
    EXPECT_GT(p.GetLength(), 300.0f);
    EXPECT_LT(p.GetLength(), 400.0f);
}

TEST_F(PathTest, ClosedSmoothPrecisionZeroKeepsItsFirstPoint) {
    CPath p;
    // With no subdivision a closed smooth path has no end points to fall back on. It must still
    // keep one computed point, and a position read on its zero length must return that point.
    Fill(p, {{10, 20}, {100, 0}, {100, 100}}, PATH_KIND_SMOOTH, true, 0);
    ASSERT_EQ(p.GetComputedCount(), 1);
    EXPECT_EQ(p.GetLength(), 0.0f);
    const Pt at = At(p, 0.5);
    EXPECT_EQ(at.x, 10.0f);
    EXPECT_EQ(at.y, 20.0f);
}

TEST_F(PathTest, SettersClamp) {
    CPath p;
    // The two setters treat bad input differently. Precision is moved to the nearest bound of 0 to
    // 8, so 12 becomes 8. Kind isn't moved to the nearest value: 2 becomes 0, not 1.
    const struct {
        int32_t in, out;
    } precision[] = {{12, 8}, {-3, 0}, {5, 5}}, kind[] = {{2, 0}, {-1, 0}, {1, 1}, {0, 0}};
    for (const auto& c : precision) {
        p.SetPrecision(c.in);
        EXPECT_EQ(p.GetPrecision(), c.out) << c.in;
    }
    for (const auto& c : kind) {
        p.SetKind(c.in);
        EXPECT_EQ(p.GetKind(), c.out) << c.in;
    }
}

TEST_F(PathTest, EditingPoints) {
    CPath p;
    p.SetClosed(false);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p.AddPoint(static_cast<float>(i), 0, 100), i);
    p.InsertPoint(11, 5, 5, 5);  // past the end: nothing
    p.InsertPoint(-1, 5, 5, 5);
    // Ten points have the indices 0 to 9, so 10 is already one too far for a deletion. The count
    // checked below shows that none of these four calls added or removed a point.
    p.DeletePoint(10);
    p.ChangePoint(-1, 1, 1, 1);
    EXPECT_EQ(p.GetNumber(), 10);
    p.InsertPoint(0, -1, 0, 100);
    EXPECT_EQ(p.GetPoint(0).x, -1.0f);
    EXPECT_EQ(p.GetPoint(1).x, 0.0f);
    p.DeletePoint(0);
    EXPECT_EQ(p.GetPoint(0).x, 0.0f);
    // Reading a missing point gives speed 0, unlike the 100 that a position read on an empty path
    // returns.
    EXPECT_EQ(p.GetPoint(99).speed, 0.0f);
    // Ten points one unit apart span nine gaps. Were the path closed, the way back would add
    // another 9.
    EXPECT_FLOAT_EQ(p.GetLength(), 9.0f);

    CPath three;
    Fill(three, {{1, 0}, {2, 0}, {3, 0}}, PATH_KIND_STRAIGHT, false, 4);
    three.Reverse();
    EXPECT_EQ(three.GetPoint(0).x, 3.0f);
    EXPECT_EQ(three.GetPoint(1).x, 2.0f);
    EXPECT_EQ(three.GetPoint(2).x, 1.0f);
    // Source and target are the same path here. The count must be taken before copying, or the
    // loop would chase its own additions, and the source points must survive the storage being
    // enlarged. Point 3 is then a copy of point 0.
    three.Append(&three);
    EXPECT_EQ(three.GetNumber(), 6);
    EXPECT_EQ(three.GetPoint(3).x, 3.0f);
}

// A path built point by point (as the planners and scripts do) grows its
// storage by half again, and the positions read between and after the edits
// are those of the same path built at once.
TEST_F(PathTest, PointByPointBuildingGrowsGeometricallyAndReadsTheSame) {
    CPath grown;
    grown.SetKind(PATH_KIND_SMOOTH);
    int32_t growths = 0;
    uint32_t size = 0;
    for (int32_t i = 0; i < 100000; ++i) {
        grown.AddPoint(static_cast<float>(i % 97) * 3.0f, static_cast<float>(i), 100.0f);
        // The first point lies at the start of the storage block, so its address gives the block's
        // size. A change in that size marks one growth.
        const uint32_t now = MemoryManager::GetSize(&grown.GetPoint(0));
        if (now != size) {
            ++growths;
            size = now;
        }
        if (i == 2) {
            EXPECT_GT(grown.GetLength(), 0.0f);  // a read in between settles the positions
        }
    }
    // Growing by half each time needs about 29 steps to get from 1 to 100000, since 1.5 to the
    // power 29 is roughly 128000. Growing by a fixed amount would take far more.
    EXPECT_LE(growths, 30);

    CPath once;
    once.SetKind(PATH_KIND_SMOOTH);
    // Both paths now hold the same points with the same settings, so the results are compared
    // exactly. A difference would mean that the early read at the third point left stale positions
    // behind.
    once.Append(&grown);
    EXPECT_EQ(once.GetComputedCount(), grown.GetComputedCount());
    EXPECT_EQ(once.GetLength(), grown.GetLength());
    for (double t : {0.0, 0.25, 0.5, 0.999}) {
        EXPECT_EQ(At(once, t).x, At(grown, t).x);
        EXPECT_EQ(At(once, t).y, At(grown, t).y);
    }
    grown.Clear();  // keeps the total length, also when it was never read
    EXPECT_EQ(grown.GetLength(), once.GetLength());
}

TEST_F(PathTest, TransformsAboutTheCentre) {
    CPath p;
    Fill(p, {{0, 0}, {100, 0}, {100, 50}}, PATH_KIND_STRAIGHT, false, 4);
    float cx, cy;
    // The centre is that of the bounding box, x from 0 to 100 and y from 0 to 50. The average of
    // the points would be about (66.7, 16.7).
    p.GetCentre(&cx, &cy);
    EXPECT_EQ(cx, 50.0f);
    EXPECT_EQ(cy, 25.0f);
    // The steps build on each other, and each works about (50, 25) until the shift. The first
    // point's x goes from 0 to 100 by mirroring, to 150 by doubling its distance of 50, to -50 by
    // the half turn and to -40 by the shift.
    p.Mirror();
    EXPECT_EQ(p.GetPoint(0).x, 100.0f);
    p.Flip();
    EXPECT_EQ(p.GetPoint(2).y, 0.0f);
    p.Rescale(2, 2);
    EXPECT_EQ(p.GetPoint(0).x, 150.0f);
    p.Rotate(180);
    EXPECT_NEAR(p.GetPoint(0).x, -50.0f, 1e-3);
    p.Shift(10, 0);
    EXPECT_NEAR(p.GetPoint(0).x, -40.0f, 1e-3);
}

// The strip the last draw left in the graphics layer's primitive list, as
// x, y pairs.
std::vector<float> DrawnStrip() {
    // The values are copied out because the next draw replaces the primitive list.
    std::vector<float> xy;
    EXPECT_EQ(Graphics_State.prim.kind, GR_PRIM_LINESTRIP);
    for (int32_t i = 0; i < Graphics_State.prim.count; ++i) {
        xy.push_back(Graphics_State.prim.vertices[i].x);
        xy.push_back(Graphics_State.prim.vertices[i].y);
    }
    return xy;
}

TEST_F(PathTest, DrawPlacesTheStartAndCapsTheStrip) {
    CPath p;
    Fill(p, {{10, 10}, {110, 10}}, PATH_KIND_STRAIGHT, false, 4);
    // With false the path's start is moved to the given position, so x begins at 0 instead of 10.
    // With true, further down, the path keeps its own coordinates.
    p.Draw(0, 0, false);
    std::vector<float> strip = DrawnStrip();
    ASSERT_EQ(strip.size(), 2u * 26);  // length 100 / 4 + 1 vertices
    EXPECT_EQ(strip[0], 0.0f);
    EXPECT_FLOAT_EQ(strip[50], 100.0f);
    p.Draw(0, 0, true);
    EXPECT_EQ(DrawnStrip()[0], 10.0f);

    CPath longPath;
    Fill(longPath, {{0, 0}, {8000, 0}}, PATH_KIND_STRAIGHT, false, 4);
    longPath.Draw(0, 0, true);
    strip = DrawnStrip();
    EXPECT_EQ(strip.size(), 2u * kPathDrawMaxVertices);
    // 8000 / 4 + 1 would ask for 2001 vertices. The cap cuts the strip short and leaves the
    // spacing at 4, so vertex 999 lies at 3996.
    EXPECT_FLOAT_EQ(strip[2 * 999], 999 * 4.0f);
}

TEST_F(PathTest, TableOperations) {
    EXPECT_EQ(Path_Add(), 0);
    EXPECT_EQ(Path_Add(), 1);
    EXPECT_STREQ(Path_GetName(1), "__newpath1");
    EXPECT_EQ(Path_FindByName("__newpath1"), 1);
    Path_Get(0)->AddPoint(1, 2, 3);
    // A failed duplicate must not leave a new slot behind, which is why the count is checked next.
    EXPECT_EQ(Path_Duplicate(7), -1);
    EXPECT_EQ(Game_State.resources.paths.count, 2);
    EXPECT_EQ(Path_Duplicate(0), 2);
    EXPECT_EQ(Path_Get(2)->GetNumber(), 1);

    // Error display is turned off before the calls that are meant to fail. The target comes first
    // in Path_Assign; assigning a path to itself and naming a missing source are both refused.
    Script_ApplySettings(ScriptSettings{.showErrors = false});
    EXPECT_FALSE(Path_Assign(0, 0));
    EXPECT_FALSE(Path_Assign(0, 9));
    // Deleting empties the slot without moving the later paths, so index 1 stays in the table but
    // has no name and can't be found.
    EXPECT_TRUE(Path_Delete(1));
    EXPECT_FALSE(Path_Delete(1));
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    EXPECT_EQ(Path_FindByName("__newpath1"), -1);
    EXPECT_TRUE(Path_Assign(1, 0));  // an empty slot gets a new path
    EXPECT_EQ(Path_Get(1)->GetNumber(), 1);
}

// A PATH body: entries written after the list, the list patched last.
struct PathChunk : ListChunkBody {
    using ListChunkBody::ListChunkBody;
    // Writes the name first because the entry refers to it by offset. The entry is five 32-bit
    // words, with the name reference at +0 and the point count at +16, followed by 12 bytes for
    // each point. The damage cases rely on these offsets.
    uint32_t Entry(const char* name, int32_t kind, uint32_t closed, int32_t precision,
                   std::initializer_list<Pt> points) {
        const uint32_t nameRef = f.Str(name);
        const uint32_t at = f.U32(nameRef);
        f.U32(static_cast<uint32_t>(kind));
        f.U32(closed);
        f.U32(static_cast<uint32_t>(precision));
        f.U32(static_cast<uint32_t>(points.size()));
        for (const Pt& p : points) {
            f.F32(p.x);
            f.F32(p.y);
            f.F32(100);
        }
        return at;
    }
    bool Load() {
        const GameFile file = f.File();
        return Path_Load(file, Chunk(GameData_Tag("PATH")));
    }
};

TEST_F(PathTest, LoadsEntriesAndEmptySlots) {
    // Slot 1 of the three is left unset and must load as an empty slot, keeping path_b at index 2.
    PathChunk c(3);
    c.Set(0, c.Entry("path_a", 0, 1, 4, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
    c.Set(2, c.Entry("path_b", 1, 0, 99, {{0, 0}, {100, 0}}));
    ASSERT_TRUE(c.Load());
    EXPECT_EQ(Game_State.resources.paths.count, 3);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_EQ(Path_FindByName("path_b"), 2);
    EXPECT_FLOAT_EQ(Path_Get(0)->GetLength(), 400.0f);
    EXPECT_EQ(Path_Get(2)->GetPrecision(), 8);  // bounded on load
    EXPECT_FALSE(Path_Get(2)->GetClosed());
    // The table keeps its own copy of the name.
    c.f.bytes.assign(c.f.bytes.size(), 0);
    EXPECT_STREQ(Path_GetName(0), "path_a");
    // A new path goes to the end of the table; the empty slot 1 isn't reused.
    EXPECT_EQ(Path_Add(), 3);
}

TEST_F(PathTest, DamagedBodiesAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(PathChunk& c, uint32_t entry);
    };
    // Each case breaks one field of an otherwise valid chunk. The point count 0x40000000 is chosen
    // with care: times 12 bytes it is 0x300000000, whose low 32 bits are zero, so a size computed
    // in 32 bits would seem to fit.
    const Case cases[] = {
        {"count beyond the chunk", [](PathChunk& c, uint32_t) { c.f.Patch(c.list, 1000); }},
        {"entry outside the file", [](PathChunk& c, uint32_t) { c.Set(0, 0xFFFFFFF0u); }},
        {"point count past the end", [](PathChunk& c, uint32_t e) { c.f.Patch(e + 16, 0x40000000u); }},
        {"bad name reference", [](PathChunk& c, uint32_t e) { c.f.Patch(e, 0x7FFFFFFFu); }},
        {"name without terminator", [](PathChunk& c, uint32_t e) { c.f.Patch(e, e + 4); }},
    };
    for (const Case& k : cases) {
        // A fresh chunk for each case keeps one damage from hiding another.
        PathChunk c(1);
        const uint32_t e = c.Entry("p", 0, 1, 4, {{0, 0}, {1, 1}});
        c.Set(0, e);
        k.damage(c, e);
        EXPECT_FALSE(c.Load()) << k.what;
        EXPECT_FALSE(Path_Exists(0)) << k.what;
    }
}

}  // namespace
