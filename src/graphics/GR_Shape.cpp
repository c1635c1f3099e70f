// Points, lines, triangles, rectangles and the shapes built from them
// (arrows, buttons, health bars).
#include "graphics/GR_Shape.h"

#include "graphics/GR_Colour.h"
#include "graphics/GR_Shape_Emit.h"

#include <cmath>
#include <utility>

using namespace GRShape;

namespace {

// Turns points, lines, triangles and boxes into vertices reserved from the batcher. The public
// functions settle the colours first, either the current drawing colour or script colours joined
// with the drawing alpha by WithAlpha, and then use the Emit helpers or write the vertices
// themselves. Arrows, buttons and health bars reserve nothing of their own; they call the simpler
// shapes in back-to-front order. A reservation may come back null, and that piece is then left
// out.
uint32_t WithAlpha(int32_t colour) { return GR_Colour_ToARGB(colour, GR_Alpha_GetByte()); }

void EmitPoint(float x, float y, uint32_t colour) {
    SVertexColoured* v = Reserve16(GR_PRIM_POINTLIST, 1);
    if (v) Put(v, x + OffsetX(), y + OffsetY(), colour);
}

void EmitLine(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2) {
    SVertexColoured* v = Reserve16(GR_PRIM_LINELIST, 2);
    if (!v) return;
    Put(&v[0], x1 + OffsetX(), y1 + OffsetY(), colour1);
    Put(&v[1], x2 + OffsetX(), y2 + OffsetY(), colour2);
}

void EmitWideLine(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2) {
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A line without length has no direction, and len is a divisor below.
    if (len == 0.0f) return;
    const float X1 = x1 + OffsetX(), Y1 = y1 + OffsetY();
    const float X2 = x2 + OffsetX(), Y2 = y2 + OffsetY();
    // (tx, ty) is half the width, turned a quarter turn from the line. From (0, 0) to (10, 0) with
    // width 4, tx is 0 and ty is 2, so the corners, offset aside, are (0, 2), (10, 2), (10, -2)
    // and (0, -2).
    const float tx = (Y2 - Y1) * width / 2.0f / len;
    const float ty = (X2 - X1) * width / 2.0f / len;
    SVertexColoured* v = Reserve16(GR_PRIM_TRIANGLEFAN, 4);
    if (!v) return;
    Put(&v[0], X1 - tx, Y1 + ty, colour1);
    Put(&v[1], X2 - tx, Y2 + ty, colour2);
    Put(&v[2], X2 + tx, Y2 - ty, colour2);
    Put(&v[3], X1 + tx, Y1 - ty, colour1);
}

void EmitTriangle(const float xy[6], const uint32_t colours[3], bool outline) {
    const int32_t count = outline ? 4 : 3;
    SVertexTextured* v = Reserve24(outline ? GR_PRIM_LINESTRIP : GR_PRIM_TRIANGLELIST, count);
    if (!v) return;
    // Wrapping by 3 makes the outline's fourth vertex the first corner again, which closes the
    // strip. Unlike points and lines, triangles get no draw offset.
    for (int32_t i = 0; i < count; i++) Put(&v[i], xy[2 * (i % 3)], xy[2 * (i % 3) + 1], colours[i % 3]);
}

// Whole-number right and bottom edges move out so their last pixel column
// or row is covered.
float MoveOutWhole(float edge) { return edge == std::floor(edge) ? edge + 0.01f : edge; }

}  // namespace

// ---- lines and points --------------------------------------------------------------

void GR_Shape_Point(float x, float y) { EmitPoint(x, y, GR_Colour_Current()); }

void GR_Shape_PointColour(float x, float y, int32_t colour) { EmitPoint(x, y, WithAlpha(colour)); }

void GR_Shape_Line(float x1, float y1, float x2, float y2) {
    EmitLine(x1, y1, x2, y2, GR_Colour_Current(), GR_Colour_Current());
}

void GR_Shape_LineColour(float x1, float y1, float x2, float y2, int32_t colour1, int32_t colour2) {
    EmitLine(x1, y1, x2, y2, WithAlpha(colour1), WithAlpha(colour2));
}

void GR_Shape_LineWidth(float x1, float y1, float x2, float y2, float width) {
    EmitWideLine(x1, y1, x2, y2, width, GR_Colour_Current(), GR_Colour_Current());
}

void GR_Shape_LineWidthColour(float x1, float y1, float x2, float y2, float width, int32_t colour1,
                              int32_t colour2) {
    EmitWideLine(x1, y1, x2, y2, width, WithAlpha(colour1), WithAlpha(colour2));
}

// ---- polygons ----------------------------------------------------------------------

void GR_Shape_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    const float xy[6] = {x1, y1, x2, y2, x3, y3};
    const uint32_t c = GR_Colour_Current();
    const uint32_t colours[3] = {c, c, c};
    EmitTriangle(xy, colours, outline);
}

void GR_Shape_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int32_t colour1,
                             int32_t colour2, int32_t colour3, bool outline) {
    const float xy[6] = {x1, y1, x2, y2, x3, y3};
    const uint32_t colours[3] = {WithAlpha(colour1), WithAlpha(colour2), WithAlpha(colour3)};
    EmitTriangle(xy, colours, outline);
}

void GR_Shape_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
    // Sorting comes before the offset is added, so the offset lands on the real right and bottom
    // edges whichever corners the caller gave.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const uint32_t c = GR_Colour_Current();
    const float right = x2 + OffsetX(), bottom = y2 + OffsetY();
    if (!outline) {
        SVertexTextured* v = Reserve24(GR_PRIM_TRIANGLELIST, 6);
        if (!v) return;
        Put(&v[0], x1, y1, c);
        Put(&v[1], right, y1, c);
        Put(&v[2], right, bottom, c);
        Put(&v[3], right, bottom, c);
        Put(&v[4], x1, bottom, c);
        Put(&v[5], x1, y1, c);
        return;
    }
    // The outline moves all four edges by the offset, while the fill above moves only the right
    // and bottom ones.
    const float left = x1 + OffsetX(), top = y1 + OffsetY();
    const float xs[4] = {left, right, right, left};
    const float ys[4] = {top, top, bottom, bottom};
    SVertexTextured* v = Reserve24(GR_PRIM_LINESTRIP, 5);
    if (!v) return;
    for (int32_t i = 0; i < 5; i++) Put(&v[i], xs[i % 4], ys[i % 4], c);
    // A strip leaves its corner pixels unlit on some rasterisers.
    v = Reserve24(GR_PRIM_POINTLIST, 4);
    if (!v) return;
    for (int32_t i = 0; i < 4; i++) Put(&v[i], xs[i], ys[i], c);
}

void GR_Shape_RectangleColour(float x1, float y1, float x2, float y2, int32_t colour1, int32_t colour2,
                              int32_t colour3, int32_t colour4, bool outline) {
    float right = x2 + OffsetX(), bottom = y2 + OffsetY();
    if (right < x1) std::swap(right, x1);
    if (bottom < y1) std::swap(bottom, y1);
    // This must follow the swaps, since only the right and bottom edges may grow: 20 becomes
    // 20.01, 20.5 stays.
    right = MoveOutWhole(right);
    bottom = MoveOutWhole(bottom);
    // Colours belong to the sorted corners, so colour1 stays at the top left even when the corners
    // arrive reversed.
    const uint32_t c[4] = {WithAlpha(colour1), WithAlpha(colour2), WithAlpha(colour3), WithAlpha(colour4)};
    const float xs[4] = {x1, right, right, x1};
    const float ys[4] = {y1, y1, bottom, bottom};
    // Five vertices serve both kinds: the strip needs the first corner again to close, and in the
    // fan the repeat only adds a triangle without area.
    SVertexTextured* v = Reserve24(outline ? GR_PRIM_LINESTRIP : GR_PRIM_TRIANGLEFAN, 5);
    if (!v) return;
    for (int32_t i = 0; i < 5; i++) Put(&v[i], xs[i % 4], ys[i % 4], c[i % 4]);
}

// ---- composite shapes ------------------------------------------------------------------

void GR_Shape_Arrow(float x1, float y1, float x2, float y2, float size) {
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (len == 0.0f) return;
    // A longer head would reach back past the start of the line.
    if (size > len) size = len;
    GR_Shape_Line(x1, y1, x2, y2);
    const float lx = size * (x2 - x1) / len;
    const float ly = size * (y2 - y1) / len;
    // From (0, 0) to (10, 0) with size 3, lx is 3 and ly is 0, giving corners (7, 1), (10, 0) and
    // (7, -1): the base is two thirds of the head's length.
    GR_Shape_Triangle(x2 - lx - ly / 3.0f, y2 - ly + lx / 3.0f, x2, y2, x2 - lx + ly / 3.0f, y2 - ly - lx / 3.0f,
                      false);
}

void GR_Shape_Button(float x1, float y1, float x2, float y2, bool up) {
    const int32_t light = 0xFFFFFF, dark = 0x808080;
    const int32_t upper = up ? light : dark, lower = up ? dark : light;
    // The two triangles meet on the diagonal from bottom left to top right, so once the face
    // covers the middle, one shade remains along the top and left and the other along the bottom
    // and right.
    GR_Shape_TriangleColour(x1, y1, x2, y1, x1, y2, upper, upper, upper, false);
    GR_Shape_TriangleColour(x1, y2, x2, y1, x2, y2, lower, lower, lower, false);
    // The face takes the drawing colour and is drawn last, leaving a bevel 2 units wide.
    GR_Shape_Rectangle(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, false);
}

namespace {

void FilledBox(float x1, float y1, float x2, float y2, int32_t colour, bool border) {
    GR_Shape_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
    // The border reuses the fill's box so that both line up; colour 0 is black, still with the
    // drawing alpha.
    if (border) GR_Shape_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

}  // namespace

void GR_Shape_HealthBar(float x1, float y1, float x2, float y2, float amount, int32_t backColour, int32_t colour1,
                        int32_t colour2, int32_t colour3, int32_t direction, bool showBack, bool showBorder) {
    // The back needs the whole box, so it is drawn before the switch below cuts the box down to
    // the bar.
    if (showBack) FilledBox(x1, y1, x2, y2, backColour, showBorder);
    if (amount > 100.0f) amount = 100.0f;
    // Below 0, and NaN, leave no bar.
    if (!(amount > 0.0f)) return;
    const float f = amount / 100.0f;
    // Each case moves the edge opposite the anchor. For x from 0 to 200 and amount 25, direction 0
    // sets x2 to 50 and direction 1 sets x1 to 150.
    switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * f; break;
    case 2: y2 = y1 + (y2 - y1) * f; break;
    case 3: y1 = y2 - (y2 - y1) * f; break;
    default: x2 = x1 + (x2 - x1) * f; break;
    }
    // Each half of the range has its own blend: 25 merges colour1 and colour2 at 0.5, 75 merges
    // colour2 and colour3 at 0.5, and 50 is the end of the first blend.
    const int32_t colour = amount <= 50.0f ? GR_Colour_Merge(colour1, colour2, amount / 50.0f)
                                           : GR_Colour_Merge(colour2, colour3, (amount - 50.0f) / 50.0f);
    FilledBox(x1, y1, x2, y2, colour, showBorder);
}
