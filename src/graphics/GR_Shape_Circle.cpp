// Circles, ellipses and rounded rectangles, drawn from one table of points
// on the unit circle whose size is the circle precision.
#include "graphics/GR_Colour.h"
#include "graphics/GR_Shape.h"
#include "graphics/Graphics_State.h"
#include "graphics/GR_Shape_Emit.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace GRShape;

namespace {

// Builds round shapes by scaling and shifting one table of cosines and sines.
// GR_Shape_SetCirclePrecision fills that table, and both Core functions read it, filling it with
// the default first when its precision is still 0. The other drawing functions only prepare a box
// and ARGB colours and then call a Core. The table lives in Graphics_State, so a change of
// precision affects the shapes drawn after it.
constexpr int32_t kMinPrecision = 4;
// Entries 0 to precision are used, so 64 takes 65 of the 66 places; a higher limit needs larger
// arrays in GRCircleTable.
constexpr int32_t kMaxPrecision = 64;
// The engine has always turned its circles with pi in single precision.
constexpr double kPi = double(3.1415927f);

GRCircleTable& Circle() { return Graphics_State.circle; }

uint32_t WithAlpha(int32_t colour) { return GR_Colour_ToARGB(colour, GR_Alpha_GetByte()); }

// A whole edge such as 10 becomes 10.01, while 10.5 stays as it is.
float MoveOutWhole(float edge) { return edge == std::floor(edge) ? edge + 0.01f : edge; }

void SortBox(float* x1, float* y1, float* x2, float* y2) {
    // Sorting has to come first, because only the right and bottom edges may move out.
    if (*x1 > *x2) std::swap(*x1, *x2);
    if (*y1 > *y2) std::swap(*y1, *y2);
    *x2 = MoveOutWhole(*x2);
    *y2 = MoveOutWhole(*y2);
}

}  // namespace

// ---- the precision table ---------------------------------------------------------------

void GR_Shape_SetCirclePrecision(int32_t n) {
    n = std::clamp(n, kMinPrecision, kMaxPrecision);
    // Clearing the two low bits rounds down to a multiple of 4, so 30 becomes 28 and rounded
    // rectangles can split the table into four equal arcs. The clamp before it keeps the result at
    // 4 or more, so the division below never meets 0.
    Circle().precision = n & ~3;
    // The loop includes the whole turn itself, so drawing a segment can read entry i + 1 without
    // wrapping.
    for (int32_t i = 0; i <= Circle().precision; i++) {
        const double angle = 2.0 * kPi * double(i) / double(Circle().precision);
        Circle().cos[i] = float(std::cos(angle));
        Circle().sin[i] = float(std::sin(angle));
    }
}

void GR_Shape_InitCircleTable() { GR_Shape_SetCirclePrecision(24); }

// ---- ellipses ---------------------------------------------------------------------------

void GR_Shape_EllipseCore(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t edgeColour,
                          bool outline) {
    // Drawing before start-up still gets a round shape.
    if (Circle().precision == 0) GR_Shape_InitCircleTable();
    const int32_t p = Circle().precision;
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    // Absolute values let the corners come in any order, so a negative circle radius draws like a
    // positive one.
    const float rx = std::fabs(x1 - x2) / 2.0f, ry = std::fabs(y1 - y2) / 2.0f;
    auto px = [&](int32_t i) { return Circle().cos[i] * rx + cx; };
    auto py = [&](int32_t i) { return Circle().sin[i] * ry + cy; };
    if (outline) {
        SVertexTextured* v = Reserve24(GR_PRIM_LINESTRIP, p + 1);
        if (!v) return;
        // An outline has no centre vertex, so centreColour goes unused here.
        for (int32_t i = 0; i <= p; i++) Put(&v[i], px(i), py(i), edgeColour);
        return;
    }
    // Each segment is a separate triangle from the centre, 72 vertices at precision 24.
    SVertexTextured* v = Reserve24(GR_PRIM_TRIANGLELIST, 3 * p);
    if (!v) return;
    for (int32_t i = 0; i < p; i++, v += 3) {
        Put(&v[0], cx, cy, centreColour);
        Put(&v[1], px(i), py(i), edgeColour);
        Put(&v[2], px(i + 1), py(i + 1), edgeColour);
    }
}

void GR_Shape_Circle(float x, float y, float r, bool outline) {
    const uint32_t c = GR_Colour_Current();
    GR_Shape_EllipseCore(x - r, y - r, x + r, y + r, c, c, outline);
}

void GR_Shape_CircleColour(float x, float y, float r, int32_t centreColour, int32_t edgeColour, bool outline) {
    GR_Shape_EllipseCore(x - r, y - r, x + r, y + r, WithAlpha(centreColour), WithAlpha(edgeColour), outline);
}

void GR_Shape_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
    const uint32_t c = GR_Colour_Current();
    GR_Shape_EllipseCore(x1, y1, x2, y2, c, c, outline);
}

void GR_Shape_EllipseColour(float x1, float y1, float x2, float y2, int32_t centreColour, int32_t edgeColour,
                            bool outline) {
    GR_Shape_EllipseCore(x1, y1, x2, y2, WithAlpha(centreColour), WithAlpha(edgeColour), outline);
}

// ---- rounded rectangles -------------------------------------------------------------------

void GR_Shape_RoundRectCore(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                            uint32_t centreColour, uint32_t edgeColour, bool outline) {
    if (Circle().precision == 0) GR_Shape_InitCircleTable();
    const int32_t p = Circle().precision, q = p / 4;
    const float w = x2 - x1, h = y2 - y1;
    // Corner sizes are full widths and heights, not radii, and are capped at the box.
    const float rw = std::min(cornerWidth, w), rh = std::min(cornerHeight, h);
    // A box from x = 0 to 100 with cornerWidth 20 gives hx = 40, so the arc centres lie at x = 10
    // and 90. At cornerWidth 100 or more hx is 0 and the arcs meet.
    const float hx = w / 2.0f - rw / 2.0f, hy = h / 2.0f - rh / 2.0f;
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    // Arc k runs over table entries k q .. (k + 1) q about its corner:
    // bottom right, bottom left, top left, top right.
    const float cornerX[4] = {cx + hx, cx - hx, cx - hx, cx + hx};
    const float cornerY[4] = {cy + hy, cy + hy, cy - hy, cy - hy};
    // Four arcs of q + 1 points make p + 4; the start vertex and the closing vertex add two.
    const int32_t count = p + 6;
    SVertexTextured* v = Reserve24(outline ? GR_PRIM_LINESTRIP : GR_PRIM_TRIANGLEFAN, count);
    if (!v) return;
    int32_t n = 1;
    // Neighbouring arcs share a table entry but place it about different corners, and the straight
    // sides run between those two points.
    for (int32_t k = 0; k < 4; k++)
        for (int32_t i = k * q; i <= (k + 1) * q; i++, n++)
            Put(&v[n], Circle().cos[i] * rw / 2.0f + cornerX[k], Circle().sin[i] * rh / 2.0f + cornerY[k], edgeColour);
    // The last arc ends at the top right and the first begins at the bottom right, so this copy
    // adds the right side and closes the shape.
    v[n] = v[1];
    // The outline starts on the edge instead of the centre.
    if (outline) v[0] = v[1];
    else Put(&v[0], cx, cy, centreColour);
}

void GR_Shape_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, bool outline) {
    // The core takes width and height as plain differences, so it needs the box sorted.
    SortBox(&x1, &y1, &x2, &y2);
    const uint32_t c = GR_Colour_Current();
    GR_Shape_RoundRectCore(x1, y1, x2, y2, cornerWidth, cornerHeight, c, c, outline);
}

void GR_Shape_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                              int32_t centreColour, int32_t edgeColour, bool outline) {
    SortBox(&x1, &y1, &x2, &y2);
    GR_Shape_RoundRectCore(x1, y1, x2, y2, cornerWidth, cornerHeight, WithAlpha(centreColour),
                           WithAlpha(edgeColour), outline);
}
