// The drawing colour and alpha, and the untextured shapes and scripted
// primitives over the recording device: each shape's primitives (type,
// vertex size, count), positions against the draw offset, colours with the
// drawing alpha, the circle precision table, the composite shapes, and the
// primitive list's kinds, cap, textures and page mapping.
#include "graphics/GR_Colour.h"
#include "graphics/Graphics_State.h"
#include "graphics/GR_Shape.h"

#include "game/GameData.h"
#include "game/ListChunkBuilder.h"
#include "game/Path.h"
#include "game/TextureHandle.h"
#include "game/TexturePage.h"
#include "graphics/Graphics_View.h"
#include "graphics/TextureDrawFixture.h"
#include "support/RecordingGpu.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// ---- colour and alpha (no device) -----------------------------------------------------------

class Colour : public ::testing::Test {
protected:
    void SetUp() override { GR_Colour_Reset(); }
    void TearDown() override { GR_Colour_Reset(); }
};

TEST_F(Colour, StartsOpaqueBlack) {
    GR_Colour_Set(0x123456);
    GR_Alpha_Set(0.2f);
    GR_Colour_Reset();
    EXPECT_EQ(GR_Colour_Current(), 0xFF000000u);
    EXPECT_EQ(GR_Colour_Get(), 0);
    EXPECT_FLOAT_EQ(GR_Alpha_Get(), 1.0f);
}

// The colour keeps the alpha and the alpha keeps the colour; the textured
// quads read the same alpha byte.
TEST_F(Colour, ColourAndAlphaAreIndependent) {
    GR_Alpha_Set(0.5f);
    GR_Colour_Set(0x7F3210FF);  // red 0xFF, green 0x10, blue 0x32; the top byte is no alpha
    EXPECT_EQ(GR_Colour_Current(), 0x7FFF1032u);
    EXPECT_EQ(GR_Colour_Get(), 0x3210FF);
    GR_Alpha_Set(1.0f);
    EXPECT_EQ(GR_Colour_Current(), 0xFFFF1032u);
    GR_Alpha_Set(0.0f);
    EXPECT_EQ(Graphics_State.textureDraw.alpha, 0);
    EXPECT_EQ(GR_Colour_Get(), 0x3210FF);
}

TEST_F(Colour, AlphaBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float alpha;
        uint32_t byte;
    } const cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.5f, 127}, {0.999f, 254}, {1.0f, 255}, {7.0f, 255}, {nan, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(GR_Alpha_ToByte(c.alpha), c.byte) << c.alpha;
        GR_Alpha_Set(c.alpha);
        EXPECT_EQ(GR_Alpha_GetByte(), c.byte) << c.alpha;
        EXPECT_FLOAT_EQ(GR_Alpha_Get(), float(c.byte) / 255.0f) << c.alpha;
    }
}

TEST_F(Colour, Conversions) {
    EXPECT_EQ(GR_Colour_ToARGB(0x00CC8844, 0x80), 0x804488CCu);
    EXPECT_EQ(GR_Colour_ToARGB(int32_t(0xFFCC8844u), 0x180), 0x804488CCu) << "only the colour and alpha bytes count";
}

TEST_F(Colour, Merge) {
    struct Case {
        int32_t c1, c2;
        float amount;
        int32_t merged;
    } const cases[] = {
        {0x102030, 0x405060, 0.0f, 0x102030},
        {0x102030, 0x405060, 1.0f, 0x405060},
        {0x000000, 0xFF0402, 0.5f, 0x800201},  // 127.5 -> 128, 2 -> 2, 1 -> 1
        {0x000000, 0x000003, 0.5f, 0x000002},  // 1.5 rounds to even
        {0x000000, 0x000001, 0.5f, 0x000000},  // 0.5 rounds to even
        {int32_t(0xFF000000u), 0x0000FF, 1.0f, 0x0000FF},  // no alpha in the result
    };
    for (const Case& c : cases)
        EXPECT_EQ(GR_Colour_Merge(c.c1, c.c2, c.amount), c.merged)
            << std::hex << c.c1 << " " << c.c2 << " " << c.amount;
}

// ---- circle precision ------------------------------------------------------------------------

TEST(CirclePrecision, ClampedAndLoweredToMultiplesOfFour) {
    const int32_t cases[][2] = {{30, 28}, {2, 4}, {100, 64}, {24, 24}, {-7, 4}, {63, 60}, {64, 64}, {4, 4}};
    for (const auto& c : cases) {
        GR_Shape_SetCirclePrecision(c[0]);
        EXPECT_EQ(Graphics_State.circle.precision, c[1]) << c[0];
    }
    GR_Shape_InitCircleTable();
    EXPECT_EQ(Graphics_State.circle.precision, 24);
}

TEST(CirclePrecision, TablesHoldTheWholeTurn) {
    for (int32_t n : {4, 24, 64}) {
        GR_Shape_SetCirclePrecision(n);
        for (int32_t i = 0; i <= n; i++) {
            const double a = 2.0 * 3.14159265358979 * i / n;
            EXPECT_NEAR(Graphics_State.circle.cos[i], std::cos(a), 1e-6) << n << " " << i;
            EXPECT_NEAR(Graphics_State.circle.sin[i], std::sin(a), 1e-6) << n << " " << i;
        }
        EXPECT_FLOAT_EQ(Graphics_State.circle.sin[n / 4], 1.0f);
        EXPECT_FLOAT_EQ(Graphics_State.circle.cos[n], 1.0f) << "the last entry closes the curve";
    }
    GR_Shape_InitCircleTable();
}

// ---- shapes on the recording device ------------------------------------------------------------

struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// One DrawPrimitive: its type, vertex size and the vertices the device drew.
struct Prim {
    int32_t type;
    uint32_t stride;
    std::vector<Vertex> v;
};

constexpr float kDx = 0.5f, kDy = 0.25f;  // a draw offset no coordinate below can be mistaken for

class Shapes : public TextureDrawFixture {
protected:
    void SetUp() override {
        TextureDrawFixture::SetUp();
        GR_Colour_Reset();
        GR_Shape_InitCircleTable();
        Graphics_State.view.drawOffsetX = kDx;
        Graphics_State.view.drawOffsetY = kDy;
    }
    void TearDown() override {
        GR_Colour_Reset();
        GR_Shape_InitCircleTable();
        GR_Prim_Begin(0, -1);
        TexturePage_Init();
        TextureDrawFixture::TearDown();
    }

    // The primitives drawn since the last mark.
    std::vector<Prim> Prims() {
        Graphics::FlushBatch();
        std::vector<Prim> prims;
        const auto& records = RecordingGpu_Log().records;
        for (size_t i = m_from; i < records.size(); i++) {
            const GpuRecord& r = records[i];
            if (r.call != GPU_CALL_DRAW_PRIMITIVE) continue;
            Prim p{int32_t(r.args[0]), r.args[3], {}};
            for (size_t at = 0; at + p.stride <= r.data.size(); at += p.stride) {
                if (p.stride == sizeof(SVertexColoured)) {
                    SVertexColoured c;
                    std::memcpy(&c, &r.data[at], sizeof c);
                    p.v.push_back(Vertex{c.x, c.y, c.z, c.colour, 0.0f, 0.0f});
                } else {
                    SVertexTextured t;
                    std::memcpy(&t, &r.data[at], sizeof t);
                    p.v.push_back(Vertex{t.x, t.y, t.z, t.colour, t.u, t.v});
                }
            }
            prims.push_back(std::move(p));
        }
        Mark();
        return prims;
    }
    // The one primitive drawn since the last mark.
    Prim One() {
        std::vector<Prim> p = Prims();
        EXPECT_EQ(p.size(), 1u);
        return p.empty() ? Prim{} : p[0];
    }
};

void ExpectAt(const Vertex& v, float x, float y, const char* what = "") {
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
}

// What each shape hands the device: the primitive type, vertex size and
// vertex count of every draw (list shapes of one kind in a row join).
TEST_F(Shapes, PrimitivesOfEachShape) {
    struct Draw {
        int32_t type;
        uint32_t stride;
        size_t count;
    };
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::vector<Draw> draws;
    };
    const Case cases[] = {
        {"point", [] { GR_Shape_Point(3, 4); }, {{1, 16, 1}}},
        {"point colour", [] { GR_Shape_PointColour(3, 4, 0xFF); }, {{1, 16, 1}}},
        {"line", [] { GR_Shape_Line(0, 0, 5, 5); }, {{2, 16, 2}}},
        {"zero-length line", [] { GR_Shape_Line(5, 5, 5, 5); }, {{2, 16, 2}}},
        {"wide line", [] { GR_Shape_LineWidth(0, 0, 5, 5, 3); }, {{6, 16, 4}}},
        {"zero-length wide line", [] { GR_Shape_LineWidthColour(5, 5, 5, 5, 3, 1, 2); }, {}},
        {"triangle", [] { GR_Shape_Triangle(0, 0, 5, 0, 0, 5, false); }, {{4, 24, 3}}},
        {"triangle outline", [] { GR_Shape_TriangleColour(0, 0, 5, 0, 0, 5, 1, 2, 3, true); }, {{3, 24, 4}}},
        {"rectangle", [] { GR_Shape_Rectangle(0, 0, 5, 5, false); }, {{4, 24, 6}}},
        {"rectangle outline", [] { GR_Shape_Rectangle(0, 0, 5, 5, true); }, {{3, 24, 5}, {1, 24, 4}}},
        {"rectangle colour", [] { GR_Shape_RectangleColour(0, 0, 5, 5, 1, 2, 3, 4, false); }, {{6, 24, 5}}},
        {"rectangle colour outline", [] { GR_Shape_RectangleColour(0, 0, 5, 5, 1, 2, 3, 4, true); }, {{3, 24, 5}}},
        {"circle", [] { GR_Shape_Circle(50, 50, 10, false); }, {{4, 24, 72}}},
        {"circle outline", [] { GR_Shape_Circle(50, 50, 10, true); }, {{3, 24, 25}}},
        {"ellipse", [] { GR_Shape_EllipseColour(0, 0, 20, 10, 1, 2, false); }, {{4, 24, 72}}},
        {"ellipse outline", [] { GR_Shape_Ellipse(0, 0, 20, 10, true); }, {{3, 24, 25}}},
        {"circle at precision 8",
         [] {
             GR_Shape_SetCirclePrecision(8);
             GR_Shape_Circle(9, 9, 4, false);
         },
         {{4, 24, 24}}},
        {"round rectangle", [] { GR_Shape_RoundRect(0, 0, 40, 20, 10, 10, false); }, {{6, 24, 30}}},
        {"round rectangle outline", [] { GR_Shape_RoundRectColour(0, 0, 40, 20, 10, 10, 1, 2, true); }, {{3, 24, 30}}},
        {"arrow", [] { GR_Shape_Arrow(0, 0, 10, 0, 4); }, {{2, 16, 2}, {4, 24, 3}}},
        {"zero-length arrow", [] { GR_Shape_Arrow(3, 3, 3, 3, 4); }, {}},
        {"button", [] { GR_Shape_Button(0, 0, 20, 10, true); }, {{4, 24, 12}}},
        {"health bar", [] { GR_Shape_HealthBar(0, 0, 50, 8, 30, 1, 2, 3, 4, 0, true, true); },
         {{6, 24, 5}, {3, 24, 5}, {6, 24, 5}, {3, 24, 5}}},
        {"empty health bar", [] { GR_Shape_HealthBar(0, 0, 50, 8, 0, 1, 2, 3, 4, 0, false, true); }, {}},
    };
    for (const Case& c : cases) {
        GR_Shape_InitCircleTable();
        c.draw();
        if (!c.draws.empty()) {
            EXPECT_EQ(Graphics_State.textures.batch, nullptr) << c.name;
        }
        const std::vector<Prim> prims = Prims();
        ASSERT_EQ(prims.size(), c.draws.size()) << c.name;
        for (size_t i = 0; i < prims.size(); i++) {
            EXPECT_EQ(prims[i].type, c.draws[i].type) << c.name << " draw " << i;
            EXPECT_EQ(prims[i].stride, c.draws[i].stride) << c.name << " draw " << i;
            EXPECT_EQ(prims[i].v.size(), c.draws[i].count) << c.name << " draw " << i;
            for (const Vertex& v : prims[i].v) EXPECT_TRUE(v.u == 0.0f && v.v == 0.0f) << c.name;
        }
    }
}

// Points and lines land on pixel centres through the draw offset; the
// drawing colour carries the drawing alpha, given colours get it added.
TEST_F(Shapes, PointsAndLinesMoveByTheDrawOffset) {
    GR_Colour_Set(0x0000FF);
    GR_Alpha_Set(0.5f);
    GR_Shape_Point(10, 20);
    Prim p = One();
    ExpectAt(p.v[0], 10 + kDx, 20 + kDy);
    EXPECT_EQ(p.v[0].colour, 0x7FFF0000u);

    GR_Shape_LineColour(1, 2, 30, 40, 0xFF0000, 0x00FF00);
    p = One();
    ExpectAt(p.v[0], 1 + kDx, 2 + kDy);
    ExpectAt(p.v[1], 30 + kDx, 40 + kDy);
    EXPECT_EQ(p.v[0].colour, 0x7F0000FFu);
    EXPECT_EQ(p.v[1].colour, 0x7F00FF00u);

    GR_Shape_PointColour(0, 0, 0x00FF00);
    EXPECT_EQ(One().v[0].colour, 0x7F00FF00u);
}

// A horizontal wide line is a quad of the line's length, width high,
// centred on the (offset) line; its ends take colour1, the far end colour2.
TEST_F(Shapes, WideLine) {
    GR_Shape_LineWidthColour(0, 0, 10, 0, 4, 0x0000FF, 0xFF0000);
    const Prim p = One();
    ExpectAt(p.v[0], kDx, kDy + 2, "v0");
    ExpectAt(p.v[1], 10 + kDx, kDy + 2, "v1");
    ExpectAt(p.v[2], 10 + kDx, kDy - 2, "v2");
    ExpectAt(p.v[3], kDx, kDy - 2, "v3");
    const uint32_t c1 = 0xFFFF0000u, c2 = 0xFF0000FFu;
    EXPECT_EQ(p.v[0].colour, c1);
    EXPECT_EQ(p.v[1].colour, c2);
    EXPECT_EQ(p.v[2].colour, c2);
    EXPECT_EQ(p.v[3].colour, c1);

    // A vertical one of width 2: one pixel to each side.
    GR_Shape_LineWidth(5, 0, 5, 8, 2);
    const Prim q = One();
    ExpectAt(q.v[0], 5 + kDx - 1, kDy);
    ExpectAt(q.v[2], 5 + kDx + 1, 8 + kDy);
}

TEST_F(Shapes, TrianglesTakeNoOffset) {
    GR_Shape_TriangleColour(1, 2, 30, 4, 5, 60, 0x0000FF, 0x00FF00, 0xFF0000, true);
    const Prim p = One();
    ExpectAt(p.v[0], 1, 2);
    ExpectAt(p.v[1], 30, 4);
    ExpectAt(p.v[2], 5, 60);
    ExpectAt(p.v[3], 1, 2, "the outline closes");
    EXPECT_EQ(p.v[0].colour, 0xFFFF0000u);
    EXPECT_EQ(p.v[1].colour, 0xFF00FF00u);
    EXPECT_EQ(p.v[2].colour, 0xFF0000FFu);
    EXPECT_EQ(p.v[3].colour, 0xFFFF0000u);
}

// Filled: the top-left corner stays, the right and bottom edges move by the
// offset. Outline: every corner moves, and the corners are drawn again as
// points. Corners given the wrong way round are sorted first.
TEST_F(Shapes, Rectangles) {
    GR_Shape_Rectangle(30, 40, 10, 20, false);
    Prim p = One();
    const float L = 10, T = 20, R = 30 + kDx, B = 40 + kDy;
    const float filled[6][2] = {{L, T}, {R, T}, {R, B}, {R, B}, {L, B}, {L, T}};
    for (int32_t i = 0; i < 6; i++) ExpectAt(p.v[size_t(i)], filled[i][0], filled[i][1], "filled");

    GR_Shape_Rectangle(30, 40, 10, 20, true);
    const std::vector<Prim> outline = Prims();
    ASSERT_EQ(outline.size(), 2u);
    const float corners[5][2] = {{10 + kDx, 20 + kDy}, {R, 20 + kDy}, {R, B}, {10 + kDx, B}, {10 + kDx, 20 + kDy}};
    for (int32_t i = 0; i < 5; i++) ExpectAt(outline[0].v[size_t(i)], corners[i][0], corners[i][1], "strip");
    for (int32_t i = 0; i < 4; i++) ExpectAt(outline[1].v[size_t(i)], corners[i][0], corners[i][1], "points");
}

// Four colours: corners in the order TL, TR, BR, BL, TL; a whole-number
// right or bottom edge is moved out by 0.01, after the swap.
TEST_F(Shapes, RectangleWithFourColours) {
    Graphics_State.view.drawOffsetX = 0;
    Graphics_State.view.drawOffsetY = 0;
    GR_Shape_RectangleColour(0, 0, 10, 5.5f, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, false);
    Prim p = One();
    EXPECT_FLOAT_EQ(p.v[1].x, 10.01f);
    EXPECT_FLOAT_EQ(p.v[2].y, 5.5f) << "a fractional edge stays";
    const uint32_t colours[5] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFFFF0000u};
    for (int32_t i = 0; i < 5; i++) EXPECT_EQ(p.v[size_t(i)].colour, colours[i]) << i;
    ExpectAt(p.v[4], 0, 0);

    GR_Shape_RectangleColour(12, 9, 2, 3, 0, 0, 0, 0, true);
    p = One();
    ExpectAt(p.v[0], 2, 3);
    ExpectAt(p.v[2], 12.01f, 9.01f);

    Graphics_State.view.drawOffsetX = kDx;
    Graphics_State.view.drawOffsetY = kDy;
    GR_Shape_RectangleColour(0, 0, 10, 5, 0, 0, 0, 0, false);
    ExpectAt(One().v[2], 10 + kDx, 5 + kDy);
}

// A filled circle at precision 24: 24 triangles of the centre and two
// neighbouring points on the circle; the outline is a closed strip of 25.
TEST_F(Shapes, CirclesAndEllipses) {
    GR_Shape_CircleColour(50, 40, 10, 0x0000FF, 0x00FF00, false);
    Prim p = One();
    ASSERT_EQ(p.v.size(), 72u);
    for (size_t t = 0; t < 24; t++) {
        ExpectAt(p.v[3 * t], 50, 40, "centre");
        EXPECT_EQ(p.v[3 * t].colour, 0xFFFF0000u);
        for (size_t k = 1; k <= 2; k++) {
            EXPECT_NEAR(std::hypot(p.v[3 * t + k].x - 50, p.v[3 * t + k].y - 40), 10.0, 1e-4);
            EXPECT_EQ(p.v[3 * t + k].colour, 0xFF00FF00u);
        }
        EXPECT_FLOAT_EQ(p.v[3 * t + 2].x, p.v[3 * (t + 1) % 72 + 1].x) << "triangles share their edges";
    }
    ExpectAt(p.v[1], 60, 40);
    ExpectAt(p.v[2], 50 + 10 * Graphics_State.circle.cos[1], 40 + 10 * Graphics_State.circle.sin[1]);
    ExpectAt(p.v[3 * 6 + 1], 50 + 10 * Graphics_State.circle.cos[6], 50, "a quarter turn on: straight down");

    GR_Shape_Circle(50, 40, 10, true);
    p = One();
    ASSERT_EQ(p.v.size(), 25u);
    ExpectAt(p.v[0], 60, 40);
    EXPECT_NEAR(p.v[24].x, 60, 1e-4);
    EXPECT_NEAR(p.v[24].y, 40, 1e-4);

    // Ellipse radii are half the box, whichever way the box is given.
    GR_Shape_Ellipse(20, 10, 0, 0, true);
    p = One();
    ExpectAt(p.v[0], 20, 5);
    EXPECT_NEAR(p.v[6].x, 10, 1e-5);
    EXPECT_FLOAT_EQ(p.v[6].y, 10);
    EXPECT_NEAR(p.v[12].x, 0, 1e-5);
}

// The fan: centre, four arcs of precision / 4 + 1 points about the inner
// corners (bottom right, bottom left, top left, top right), the first arc
// point again. The outline starts on the arc instead of the centre.
TEST_F(Shapes, RoundedRectangles) {
    GR_Shape_RoundRectCore(0, 0, 40, 20, 10, 10, 0xFF000001u, 0xFF000002u, false);
    Prim p = One();
    ASSERT_EQ(p.v.size(), 30u);
    ExpectAt(p.v[0], 20, 10, "centre");
    EXPECT_EQ(p.v[0].colour, 0xFF000001u);
    // Inner corners (35, 15), (5, 15), (5, 5), (35, 5), radius 5.
    const float arcs[4][2][2] = {{{40, 15}, {35, 20}}, {{5, 20}, {0, 15}}, {{0, 5}, {5, 0}}, {{35, 0}, {40, 5}}};
    for (size_t k = 0; k < 4; k++) {
        const Vertex& first = p.v[1 + 7 * k];
        const Vertex& last = p.v[7 + 7 * k];
        EXPECT_NEAR(first.x, arcs[k][0][0], 1e-5) << "arc " << k;
        EXPECT_NEAR(first.y, arcs[k][0][1], 1e-5) << "arc " << k;
        EXPECT_NEAR(last.x, arcs[k][1][0], 1e-5) << "arc " << k;
        EXPECT_NEAR(last.y, arcs[k][1][1], 1e-5) << "arc " << k;
    }
    for (size_t i = 1; i < 30; i++) EXPECT_EQ(p.v[i].colour, 0xFF000002u);
    ExpectAt(p.v[29], 40, 15, "closes on the first arc point");

    GR_Shape_RoundRectCore(0, 0, 40, 20, 10, 10, 1, 2, true);
    p = One();
    ExpectAt(p.v[0], 40, 15, "outline starts on the arc");
    ExpectAt(p.v[1], 40, 15);

    // Corners larger than the box are held to it: an ellipse-like shape.
    GR_Shape_RoundRectCore(0, 0, 40, 20, 100, 100, 1, 2, false);
    p = One();
    ExpectAt(p.v[1], 40, 10);
    ExpectAt(p.v[7], 20, 20);

    // The plain forms sort the box and move whole right and bottom edges out.
    GR_Shape_RoundRect(40, 20, 0, 0, 10, 10, false);
    p = One();
    ExpectAt(p.v[0], 20.005f, 10.005f);
    EXPECT_FLOAT_EQ(p.v[1].x, 40.01f);
}

// A line to the tip and a filled head; the head is never longer than the
// arrow.
TEST_F(Shapes, Arrows) {
    GR_Colour_Set(0x00FF00);
    GR_Shape_Arrow(0, 0, 10, 0, 3);
    std::vector<Prim> p = Prims();
    ASSERT_EQ(p.size(), 2u);
    ExpectAt(p[0].v[0], kDx, kDy, "line start");
    ExpectAt(p[0].v[1], 10 + kDx, kDy, "line end");
    ExpectAt(p[1].v[0], 7, 1);
    ExpectAt(p[1].v[1], 10, 0, "tip");
    ExpectAt(p[1].v[2], 7, -1);
    for (const Vertex& v : p[1].v) EXPECT_EQ(v.colour, 0xFF00FF00u);

    GR_Shape_Arrow(0, 10, 0, 0, 30);
    p = Prims();
    ASSERT_EQ(p.size(), 2u);
    ExpectAt(p[1].v[0], 10.0f / 3.0f, 10, "size held to the length 10");
    ExpectAt(p[1].v[1], 0, 0);
    ExpectAt(p[1].v[2], -10.0f / 3.0f, 10);
}

// Light over dark when up, dark over light when down, then the face inset
// by 2 in the drawing colour.
TEST_F(Shapes, Buttons) {
    GR_Colour_Set(0x0000FF);
    GR_Alpha_Set(0.5f);
    for (bool up : {true, false}) {
        GR_Shape_Button(0, 0, 20, 10, up);
        const Prim p = One();
        ASSERT_EQ(p.v.size(), 12u);
        const uint32_t light = 0x7FFFFFFFu, dark = 0x7F808080u;
        for (size_t i = 0; i < 3; i++) EXPECT_EQ(p.v[i].colour, up ? light : dark) << up;
        for (size_t i = 3; i < 6; i++) EXPECT_EQ(p.v[i].colour, up ? dark : light) << up;
        for (size_t i = 6; i < 12; i++) EXPECT_EQ(p.v[i].colour, 0x7FFF0000u) << up;
        ExpectAt(p.v[0], 0, 0);
        ExpectAt(p.v[5], 20, 10);
        ExpectAt(p.v[6], 2, 2, "face");
        ExpectAt(p.v[8], 18 + kDx, 8 + kDy, "face");
    }
}

// The bar's extent for each direction, its colour from the three colours,
// and the black borders.
TEST_F(Shapes, HealthBars) {
    Graphics_State.view.drawOffsetX = 0;
    Graphics_State.view.drawOffsetY = 0;
    const int32_t back = 0x202020, c1 = 0x0000FF, c2 = 0x00FFFF, c3 = 0x00FF00;
    struct Case {
        int32_t direction;
        float left, top, right, bottom;
    } const cases[] = {
        {0, 0, 0, 25.01f, 20.01f}, {1, 75, 0, 100.01f, 20.01f}, {2, 0, 0, 100.01f, 5.01f},
        {3, 0, 15, 100.01f, 20.01f}, {9, 0, 0, 25.01f, 20.01f},
    };
    for (const Case& c : cases) {
        GR_Shape_HealthBar(0, 0, 100, 20, 25, back, c1, c2, c3, c.direction, false, false);
        const Prim p = One();
        ExpectAt(p.v[0], c.left, c.top, "top left");
        ExpectAt(p.v[2], c.right, c.bottom, "bottom right");
    }

    struct Amount {
        float amount;
        int32_t colour;
    } const amounts[] = {
        {50, c2}, {100, c3}, {250, c3}, {25, GR_Colour_Merge(c1, c2, 0.5f)}, {75, GR_Colour_Merge(c2, c3, 0.5f)},
    };
    for (const Amount& a : amounts) {
        GR_Shape_HealthBar(0, 0, 100, 20, a.amount, back, c1, c2, c3, 0, false, false);
        EXPECT_EQ(One().v[0].colour, GR_Colour_ToARGB(a.colour, 255)) << a.amount;
    }
    EXPECT_EQ(GR_Colour_Merge(c1, c2, 0.5f), 0x0080FF);

    // Back and border: the back fan, its black outline, the bar, its outline.
    GR_Shape_HealthBar(0, 0, 100, 20, 40, back, c1, c2, c3, 0, true, true);
    std::vector<Prim> p = Prims();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].v[0].colour, 0xFF202020u);
    EXPECT_EQ(p[1].v[0].colour, 0xFF000000u);
    EXPECT_EQ(p[3].v[0].colour, 0xFF000000u);
    EXPECT_FLOAT_EQ(p[2].v[2].x, 40.01f);

    // Nothing but the back for amounts of 0 and below, and for NaN.
    for (float none : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        GR_Shape_HealthBar(0, 0, 100, 20, none, back, c1, c2, c3, 0, true, false);
        EXPECT_EQ(Prims().size(), 1u) << none;
    }
}

// Every vertex carries the drawing depth; the textured-quad corner ids
// never touch shape colours.
TEST_F(Shapes, DepthAndNoCornerIds) {
    GR_3D_Enable(true);
    GR_3D_SetDepth(7);
    Graphics_State.textureDraw.cornerIds = true;
    GR_Colour_Set(0xFFFFFF);
    GR_Shape_Point(1, 1);
    GR_Shape_Rectangle(0, 0, 5, 5, false);
    GR_Prim_Begin(GR_PRIM_POINTLIST, -1);
    GR_Prim_Vertex(1, 2);
    GR_Prim_End();
    const std::vector<Prim> prims = Prims();
    ASSERT_EQ(prims.size(), 3u);
    for (const Prim& p : prims)
        for (const Vertex& v : p.v) {
            EXPECT_FLOAT_EQ(v.z, 7);
            EXPECT_EQ(v.colour, 0xFFFFFFFFu);
        }
    GR_3D_Enable(false);
}

// ---- scripted primitives -------------------------------------------------------------------------

// Each kind is drawn as that primitive type; kinds outside 1..6 and lists
// too short for one primitive draw nothing.
TEST_F(Shapes, PrimitiveKinds) {
    for (int32_t kind = 0; kind <= 7; kind++) {
        GR_Prim_Begin(kind, -1);
        for (int32_t i = 0; i < 6; i++) GR_Prim_Vertex(float(i), float(i * i));
        GR_Prim_End();
        const std::vector<Prim> p = Prims();
        if (kind < 1 || kind > 6) {
            EXPECT_TRUE(p.empty()) << kind;
            continue;
        }
        ASSERT_EQ(p.size(), 1u) << kind;
        EXPECT_EQ(p[0].type, kind);
        EXPECT_EQ(p[0].stride, 24u);
        ASSERT_EQ(p[0].v.size(), 6u) << kind;
        ExpectAt(p[0].v[5], 5, 25, "no draw offset");
    }
    const int32_t tooShort[][2] = {{2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 2}, {1, 0}};
    for (const auto& c : tooShort) {
        GR_Prim_Begin(c[0], -1);
        for (int32_t i = 0; i < c[1]; i++) GR_Prim_Vertex(1, 1);
        GR_Prim_End();
        EXPECT_TRUE(Prims().empty()) << c[0] << " with " << c[1];
    }
}

// The 1002nd vertex is ignored; Begin starts a new list.
TEST_F(Shapes, PrimitiveHoldsAtMost1001Vertices) {
    GR_Prim_Begin(GR_PRIM_POINTLIST, -1);
    for (int32_t i = 0; i < 1002; i++) GR_Prim_Vertex(float(i), 0);
    EXPECT_EQ(Graphics_State.prim.count, 1001);
    GR_Prim_End();
    const Prim p = One();
    ASSERT_EQ(p.v.size(), 1001u);
    EXPECT_FLOAT_EQ(p.v[1000].x, 1000);
    GR_Prim_Begin(GR_PRIM_POINTLIST, -1);
    EXPECT_EQ(Graphics_State.prim.count, 0);
}

// A list primitive with an unfinished last triangle drops it, so the shapes
// batched after it keep their own vertices.
TEST_F(Shapes, UnfinishedListPrimitiveDoesNotShiftLaterShapes) {
    GR_Prim_Begin(GR_PRIM_TRIANGLELIST, -1);
    for (int32_t i = 0; i < 4; i++) GR_Prim_Vertex(100, float(i));
    GR_Prim_End();
    GR_Shape_Rectangle(0, 0, 5, 5, false);
    const Prim p = One();
    ASSERT_EQ(p.v.size(), 9u);
    ExpectAt(p.v[3], 0, 0, "the rectangle's first corner");
    ExpectAt(p.v[5], 5 + kDx, 5 + kDy);
}

TEST_F(Shapes, PrimitiveVertexColoursAndUVs) {
    GR_Colour_Set(0x0000FF);
    GR_Alpha_Set(0.5f);
    GR_Prim_Begin(GR_PRIM_LINESTRIP, -1);
    GR_Prim_Vertex(1, 2);
    GR_Prim_VertexColour(3, 4, 0x00FF00, 2.0f);
    GR_Prim_VertexTexture(5, 6, 0.25f, 0.75f);
    GR_Prim_VertexTextureColour(7, 8, 0.5f, 1, 0xFF0000, 0.2f);
    GR_Prim_End();
    const Prim p = One();
    ASSERT_EQ(p.v.size(), 4u);
    EXPECT_EQ(p.v[0].colour, 0x7FFF0000u);
    EXPECT_EQ(p.v[1].colour, 0xFF00FF00u) << "an alpha above 1 is 255";
    EXPECT_EQ(p.v[2].colour, 0x7FFF0000u);
    EXPECT_EQ(p.v[3].colour, 0x330000FFu);
    EXPECT_FLOAT_EQ(p.v[1].u, 0);
    EXPECT_FLOAT_EQ(p.v[2].u, 0.25f);
    EXPECT_FLOAT_EQ(p.v[2].v, 0.75f);
    EXPECT_FLOAT_EQ(p.v[3].u, 0.5f);
    EXPECT_FLOAT_EQ(p.v[3].v, 1);
}

// A live table index is drawn with its texture and uvs as given; a page
// handle with its page's texture and the uvs mapped into the image's
// rectangle; the texture of an entry freed since Begin is not used.
TEST_F(Shapes, PrimitiveTextures) {
    const int32_t tex = Page(64, 64);
    ASSERT_GE(tex, 0);
    GR_Prim_Begin(GR_PRIM_TRIANGLEFAN, tex);
    GR_Prim_VertexTexture(0, 0, 0.5f, 0.5f);
    GR_Prim_VertexTexture(8, 0, 1, 0.5f);
    GR_Prim_VertexTexture(8, 8, 1, 1);
    GR_Prim_End();
    EXPECT_EQ(Graphics_State.textures.batch, GR_Texture_GetRecord(tex));
    EXPECT_FLOAT_EQ(One().v[0].u, 0.5f);

    // One entry: 16 x 8 at (32, 16) on the 64 x 64 page.
    ByteBuilder file;
    const uint32_t tpe = file.Here();
    for (int16_t x : {int16_t(32), int16_t(16), int16_t(16), int16_t(8), int16_t(0), int16_t(0), int16_t(16),
                      int16_t(8), int16_t(16), int16_t(8), int16_t(tex)}) {
        file.bytes.push_back(uint8_t(x));
        file.bytes.push_back(uint8_t(uint16_t(x) >> 8));
    }
    while (file.Here() % 4) file.bytes.push_back(0);
    const uint32_t list = file.U32(1);
    file.U32(tpe);
    ASSERT_TRUE(TPAG_Load(file.File(), GameChunk{GameData_Tag("TPAG"), list, 8}));
    const int32_t handle = TEXTURE_HANDLE_PAGE_BASE;
    ASSERT_NE(TextureHandle_ToTPE(handle), nullptr);

    GR_Prim_Begin(GR_PRIM_TRIANGLELIST, handle);
    GR_Prim_VertexTexture(0, 0, 0, 0);
    GR_Prim_VertexTexture(8, 0, 1, 0);
    GR_Prim_VertexTextureColour(8, 8, 0.5f, 1, 0xFFFFFF, 1);
    GR_Prim_End();
    EXPECT_EQ(Graphics_State.textures.batch, GR_Texture_GetRecord(tex));
    Prim p = One();
    EXPECT_FLOAT_EQ(p.v[0].u, 32.0f / 64);
    EXPECT_FLOAT_EQ(p.v[0].v, 16.0f / 64);
    EXPECT_FLOAT_EQ(p.v[1].u, 48.0f / 64);
    EXPECT_FLOAT_EQ(p.v[2].u, 40.0f / 64);
    EXPECT_FLOAT_EQ(p.v[2].v, 24.0f / 64);

    // Values naming nothing draw untextured, uvs untouched.
    for (int32_t none : {-1, 555, handle + 1}) {
        GR_Prim_Begin(GR_PRIM_POINTLIST, none);
        GR_Prim_VertexTexture(0, 0, 0.5f, 0.5f);
        GR_Prim_End();
        EXPECT_EQ(Graphics_State.textures.batch, nullptr) << none;
        EXPECT_FLOAT_EQ(One().v[0].u, 0.5f) << none;
    }

    GR_Prim_Begin(GR_PRIM_POINTLIST, tex);
    GR_Prim_Vertex(0, 0);
    GR_Texture_Free(tex);
    GR_Prim_End();
    EXPECT_EQ(Graphics_State.textures.batch, nullptr);
    EXPECT_EQ(Prims().size(), 1u);
}

// Paths draw as one untextured line strip in the drawing colour, whatever
// primitive a script left open.
TEST_F(Shapes, PathsDrawThroughThePrimitives) {
    GR_Colour_Set(0x00FF00);
    GR_Prim_Begin(GR_PRIM_TRIANGLELIST, Page(64, 64));
    CPath path;
    path.SetClosed(false);
    path.AddPoint(10, 10, 100);
    path.AddPoint(30, 10, 100);
    path.Draw(0, 0, true);
    EXPECT_EQ(Graphics_State.textures.batch, nullptr);
    const Prim p = One();
    EXPECT_EQ(p.type, GR_PRIM_LINESTRIP);
    ASSERT_EQ(p.v.size(), 6u);
    ExpectAt(p.v[0], 10, 10);
    ExpectAt(p.v[5], 30, 10);
    EXPECT_EQ(p.v[3].colour, 0xFF00FF00u);
}

}  // namespace
