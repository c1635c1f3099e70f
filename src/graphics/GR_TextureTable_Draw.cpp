// Textured-quad drawing of table entries and texture-page entries: whole,
// stretched and rotated, parts (clipped to a page entry's trimmed image),
// parts with four corner colours, and tiling over an area. Every quad goes
// into the batcher as 24-byte textured vertices at the current 2D depth.
#include "base/Convert.h"
#include "graphics/Graphics_State.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Batch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Builds textured quads from texture-table entries and page entries and hands them to the vertex
// batcher. A draw form looks up its entry, answering false when there is none, then works out
// corners, texture coordinates and ARGB colours, and writes them through GR_Texture_EmitQuad,
// EmitFan or a reservation of its own. If the batcher gives no room, the quad is dropped without
// changing the answer. Corner arrays are indexed by this enum, clockwise from the top left of an
// upright quad. The draw alpha, the corner-id switch and the depth are global state, read when the
// quad is built.
enum Corner : int32_t { TL = 0, TR = 1, BR = 2, BL = 3 };

// A page entry as drawing uses it: a target size of 0 is drawn as 1, so no
// form divides by it.
struct SPage {
    // A private copy, so the size correction in ReadPage does not reach the caller's record.
    TPE tpe;
    STexture* texture;
    float rw, rh;
};

// Resolves a page entry for drawing: copies it, looks up its texture through tp and takes over the
// inverse texture size. On false the contents of page must not be used.
bool ReadPage(const TPE* tpe, SPage* page) {
    if (!tpe) return false;
    std::memcpy(&page->tpe, tpe, sizeof(TPE));
    const STextureEntry* e = GR_Texture_GetEntry(page->tpe.tp);
    if (!e) return false;
    // DrawPagePart divides by these two sizes, so they have to be nonzero from here on.
    if (page->tpe.cropWidth == 0) page->tpe.cropWidth = 1;
    if (page->tpe.cropHeight == 0) page->tpe.cropHeight = 1;
    page->texture = e->texture;
    page->rw = e->invWidth;
    page->rh = e->invHeight;
    return true;
}

// The corner id in the lowest bits of blue (bit 0) and red (bit 1).
uint32_t MarkCorner(uint32_t colour, int32_t id) {
    if (!Graphics_State.textureDraw.cornerIds) return colour;
    // Both marker bits are cleared first, so the id reads back whatever the colour was. White
    // 0xFFFFFFFF with id 2 becomes 0xFFFEFFFE and then 0xFFFFFFFE: red keeps its low bit, blue
    // loses it.
    return (colour & ~0x00010001u) | ((id & 1) ? 0x1u : 0u) | ((id & 2) ? 0x10000u : 0u);
}

// The incoming colour has red in its lowest byte and the vertex colour has blue there, so the two
// swap while green stays. Colour 0x0000FF with alpha 255 gives 0xFFFF0000. The top byte of colour
// is ignored, and alpha must already lie in 0..255.
uint32_t BgrToArgb(int32_t colour, uint32_t alpha) {
    const uint32_t c = uint32_t(colour);
    return (alpha << 24) | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// Used by the forms that take neither colour nor alpha from their caller.
uint32_t WhiteWithDrawAlpha() { return (uint32_t(Graphics_State.textureDraw.alpha) << 24) | 0x00FFFFFFu; }

// alpha x 255 clamped to 0..255, then rounded to the nearest.
uint32_t RoundedAlpha(float alpha) {
    // Clamping comes before rounding here. An alpha of 0.5 gives 127.5, which rounds to 128, where
    // TruncatedAlpha gives 127.
    const float a = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
    return uint32_t(Convert_RealToInt32(std::nearbyint(double(a))) & 0xFF);
}

// trunc(alpha x 255) clamped to 0..255 (NaN gives 0).
uint32_t TruncatedAlpha(float alpha) {
    const int32_t a = Convert_RealToInt32(double(alpha * 255.0f));
    return uint32_t(std::clamp(a, 0, 255));
}

// A turn about a fixed screen point. With on false, c and s stay at 1 and 0 and Place does not
// read them.
struct SRotation {
    float x, y;  // the anchor
    float c, s;
    bool on;
};

SRotation Rotation(float x, float y, float angle, float threshold) {
    // The angle is in radians. Below the threshold the quad is treated as upright, so its corners
    // come from plain additions and no sine or cosine is taken.
    SRotation r{x, y, 1.0f, 0.0f, std::fabs(angle) >= threshold};
    if (r.on) {
        r.c = float(std::cos(double(angle)));
        r.s = float(std::sin(double(angle)));
    }
    return r;
}

// A local point about the anchor; a positive angle turns counter-clockwise
// on the screen.
void Place(const SRotation& r, float px, float py, float* x, float* y) {
    // Screen y grows downward, which is why the sine terms have these signs. With a quarter turn
    // (c = 0, s = 1) the local point (10, 0) lands at (x, y - 10), straight above the anchor.
    if (!r.on) {
        *x = r.x + px;
        *y = r.y + py;
        return;
    }
    *x = r.x + r.c * px + r.s * py;
    *y = r.y - r.s * px + r.c * py;
}

void Put(SVertexTextured* v, float x, float y, uint32_t colour, float u, float t) {
    *v = SVertexTextured{x, y, GR_3D_GetDepth(), colour, u, t};
}

// A fan quad TL, TR, BR, BL.
void EmitFan(STexture* texture, const GRQuadCorners& q, float uL, float vT, float uR, float vB,
             const uint32_t colours[4]) {
    // A fan cannot be appended to an open batch, so each call flushes what was queued and starts a
    // batch of its own. GR_Texture_EmitQuad, which uses a quad list, can join its neighbours.
    auto* v = static_cast<SVertexTextured*>(
        Graphics::ReserveVertices(GR_PRIM_TRIANGLEFAN, texture, sizeof(SVertexTextured), 4));
    if (!v) return;
    Put(&v[0], q.x[TL], q.y[TL], colours[TL], uL, vT);
    Put(&v[1], q.x[TR], q.y[TR], colours[TR], uR, vT);
    Put(&v[2], q.x[BR], q.y[BR], colours[BR], uR, vB);
    Put(&v[3], q.x[BL], q.y[BL], colours[BL], uL, vB);
}

// The corners of the local rectangle (left, top) - (right, bottom) about
// the rotation's anchor.
GRQuadCorners RectCorners(const SRotation& r, float left, float top, float right, float bottom) {
    // The names refer to the local rectangle, not to the screen. With a negative scale right is
    // less than left, and the TL corner with its texture coordinate ends up on the right, which is
    // what mirrors the image.
    GRQuadCorners q{};
    Place(r, left, top, &q.x[TL], &q.y[TL]);
    Place(r, right, top, &q.x[TR], &q.y[TR]);
    Place(r, right, bottom, &q.x[BR], &q.y[BR]);
    Place(r, left, bottom, &q.x[BL], &q.y[BL]);
    return q;
}

// The forms that fill their colours this way carry no corner ids, even when the switch is on.
void SameColour(uint32_t colour, uint32_t out[4]) { std::fill(out, out + 4, colour); }

void CornerColours(uint32_t colour, uint32_t out[4]) {
    for (int32_t i = 0; i < 4; i++) out[i] = MarkCorner(colour, i);
}

// Texel positions on the page times the inverse texture size: x = 64 and w = 32 on a texture 256
// wide give 0.25 to 0.375. These use w and h, the area sampled, while the quad's size comes from
// cropWidth and cropHeight, so the two may differ and the image is then stretched.
void PageUV(const SPage& p, float* uL, float* vT, float* uR, float* vB) {
    *uL = float(p.tpe.x) * p.rw;
    *vT = float(p.tpe.y) * p.rh;
    *uR = float(p.tpe.x + p.tpe.w) * p.rw;
    *vB = float(p.tpe.y + p.tpe.h) * p.rh;
}

// The whole page entry over the quad, one colour marked per corner.
void EmitWholePage(const SPage& p, const GRQuadCorners& q, uint32_t colour) {
    uint32_t colours[4];
    CornerColours(colour, colours);
    float uL, vT, uR, vB;
    PageUV(p, &uL, &vT, &uR, &vB);
    GR_Texture_EmitQuad(p.texture, q, uL, vT, uR, vB, colours);
}

// Steps 1 to 4 of drawing a part of a page entry given in full-frame
// coordinates: the part is moved and shortened where it starts before the
// trimmed rectangle, and cut where it runs past it.
struct SPagePart {
    // The anchor after any shift. The width and height below are still unscaled; callers multiply
    // them by the scale.
    float x, y;
    float width, height;
    float sx, sy;  // where the part starts inside the trimmed rectangle
};

// Works in unscaled image pixels and moves the anchor in screen pixels. With xo = 10, left = 4,
// width = 20, cropWidth = 8, xscale = 2 and no angle, d is 6: the width drops to 14, x moves right
// by 12, sx is 0, and the far-edge cut then leaves a width of 8.
bool ClipPagePart(const TPE& t, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, float angle, SPagePart* out) {
    const float s = float(std::sin(double(angle))), c = float(std::cos(double(angle)));
    float sx, sy;
    // The part begins in the margin that was trimmed away. That stretch is skipped, and the anchor
    // moves along the turned x axis so that the remaining pixels stay where they would have been
    // in the full frame.
    if (float(t.xo) > left) {
        const float d = float(t.xo) - left;
        width -= d;
        sx = 0.0f;
        x += float(Convert_RealToInt32(double(d * c * xscale)));
        y -= float(Convert_RealToInt32(double(d * s * yscale)));
    } else {
        // The part begins inside the trimmed rectangle, so the anchor stays and only the sampling
        // start moves.
        sx = left - float(t.xo);
    }
    // The same for the top margin, along the turned y axis: a step down by d is (d * s, d * c) on
    // the screen, matching Place.
    if (float(t.yo) > top) {
        const float d = float(t.yo) - top;
        height -= d;
        sy = 0.0f;
        x += float(Convert_RealToInt32(double(d * s * xscale)));
        y += float(Convert_RealToInt32(double(d * c * yscale)));
    } else {
        sy = top - float(t.yo);
    }
    // Cut at the trimmed rectangle's far edges, so the part never samples
    // the neighbouring images of the page.
    width = std::min(width, float(t.cropWidth) - sx);
    height = std::min(height, float(t.cropHeight) - sy);
    *out = SPagePart{x, y, width, height, sx, sy};
    // A part lying wholly outside the trimmed rectangle ends with a size of zero or less. With sx
    // = 40 and cropWidth = 32 the width is at most -8. Callers take false as nothing to draw, not
    // as an error.
    return width > 0.0f && height > 0.0f;
}

// First tile position at or before the area's start: pos folded into
// (-step, 0] then moved up while the area starts beyond the next tile.
// Done by arithmetic, so a far-away area cannot make it spin.
int64_t FoldUp(int64_t first, int64_t step, double areaStart) {
    // For first = -5, step = 32 and a start of 100, k is floor(73 / 32) = 2, which gives 59, and
    // the loop makes the last step to 91. The tile from 91 to 123 then holds the start. The step
    // must be positive.
    if (areaStart > double(first + step)) {
        const double k = std::floor((areaStart - double(first + step)) / double(step));
        if (k > 0) first += int64_t(k) * step;
        while (areaStart > double(first + step)) first += step;
    }
    return first;
}

int64_t FoldDown(int64_t first, int64_t step, double areaEnd) {
    // The counterpart for areas that end before the first tile: moves down until the tile starts
    // before the area's end. For first = -5, step = 32 and an end of -100, k is 2, which gives
    // -69, and one more step gives -101.
    if (areaEnd <= double(first)) {
        const double k = std::floor((double(first) - areaEnd) / double(step));
        if (k > 0) first -= int64_t(k) * step;
        while (areaEnd <= double(first)) first -= step;
    }
    return first;
}

// Ties go to the even neighbour in the default rounding mode, so 2.5 becomes 2. The 64-bit result
// leaves room for the tile arithmetic that follows.
int64_t RoundToInt(float v) { return Convert_RealToInt32(std::nearbyint(double(v))); }
int64_t Trunc(float v) { return Convert_RealToInt32(double(v)); }

}  // namespace

// Most forms pack through here and so truncate alpha. DrawPageGeneral and DrawTiled use
// RoundedAlpha instead, and the same alpha can differ by one between them.
uint32_t GR_Texture_PackColour(int32_t colour, float alpha) { return BgrToArgb(colour, TruncatedAlpha(alpha)); }

void GR_Texture_EmitQuad(STexture* texture, const GRQuadCorners& q, float uL, float vT, float uR, float vB,
                         const uint32_t colours[4]) {
    // Consecutive quads on the same texture share a batch as long as no render or sampler state is
    // pending.
    SVertexTextured* v = Graphics::ReserveTexturedQuad(texture);
    if (!v) return;
    const float z = GR_3D_GetDepth();
    // Drawn as the triangles TL, TR, BR and BR, BL, TL.
    v[0] = SVertexTextured{q.x[TL], q.y[TL], z, colours[TL], uL, vT};
    v[1] = SVertexTextured{q.x[TR], q.y[TR], z, colours[TR], uR, vT};
    v[2] = SVertexTextured{q.x[BR], q.y[BR], z, colours[BR], uR, vB};
    v[3] = SVertexTextured{q.x[BL], q.y[BL], z, colours[BL], uL, vB};
}

// ---- whole images ----------------------------------------------------------------------

bool GR_Texture_Draw(int32_t index, float x, float y) {
    const STextureEntry* e = GR_Texture_GetEntry(index);
    if (!e) return false;
    const float w = float(e->width), h = float(e->height);
    uint32_t colours[4];
    CornerColours(WhiteWithDrawAlpha(), colours);
    // The rotation is written out with on = false, so Place only adds the offsets to x and y.
    const GRQuadCorners q = RectCorners(SRotation{x, y, 1.0f, 0.0f, false}, 0.0f, 0.0f, w, h);
    GR_Texture_EmitQuad(e->texture, q, 0.0f, 0.0f, w * e->invWidth, h * e->invHeight, colours);
    return true;
}

// Does the lookup and conversions of a page entry once, so that DrawReadyPage can be called
// repeatedly without them. The numbers are a snapshot: later changes to the entry or its texture
// record do not show until this runs again.
bool GR_Texture_ReadyPage(const TPE* tpe, GRReadyPage* ready) {
    // Cleared before any test, so after a failure a null tpe marks the record as not ready.
    ready->tpe = nullptr;
    if (!tpe) return false;
    TPE t;
    std::memcpy(&t, tpe, sizeof(TPE));
    const STextureEntry* e = GR_Texture_GetEntry(t.tp);
    if (!e) return false;
    ready->tpe = tpe;
    ready->texture = e->texture;
    ready->xo = float(t.xo);
    ready->yo = float(t.yo);
    // The same replacement of 0 by 1 as in ReadPage, which this function does not go through.
    ready->w = float(t.cropWidth == 0 ? 1 : t.cropWidth);
    ready->h = float(t.cropHeight == 0 ? 1 : t.cropHeight);
    ready->uL = float(t.x) * e->invWidth;
    ready->vT = float(t.y) * e->invHeight;
    ready->uR = float(t.x + t.w) * e->invWidth;
    ready->vB = float(t.y + t.h) * e->invHeight;
    return true;
}

// Every sprite drawn at its place unscaled comes here: the quad is written
// in one pass, with the same arithmetic as the general forms (corners
// placed about the anchor at offset 0).
void GR_Texture_DrawReadyPage(const GRReadyPage& p, float x, float y) {
    // The record must come from a GR_Texture_ReadyPage call that answered true; nothing is checked
    // here.
    SVertexTextured* v = Graphics::ReserveTexturedQuad(p.texture);
    if (!v) return;
    const float z = GR_3D_GetDepth();
    const float left = x + p.xo, top = y + p.yo;
    // Adding 0.0f changes only a negative zero into a positive one. It keeps the result bit for
    // bit what Place gives for an offset of 0.
    const float xL = left + 0.0f, yT = top + 0.0f;
    const float xR = left + p.w, yB = top + p.h;
    const uint32_t colour = WhiteWithDrawAlpha();
    // Without corner ids the four vertices share one colour, so the four MarkCorner calls are
    // skipped.
    if (!Graphics_State.textureDraw.cornerIds) {
        v[0] = SVertexTextured{xL, yT, z, colour, p.uL, p.vT};
        v[1] = SVertexTextured{xR, yT, z, colour, p.uR, p.vT};
        v[2] = SVertexTextured{xR, yB, z, colour, p.uR, p.vB};
        v[3] = SVertexTextured{xL, yB, z, colour, p.uL, p.vB};
        return;
    }
    v[0] = SVertexTextured{xL, yT, z, MarkCorner(colour, TL), p.uL, p.vT};
    v[1] = SVertexTextured{xR, yT, z, MarkCorner(colour, TR), p.uR, p.vT};
    v[2] = SVertexTextured{xR, yB, z, MarkCorner(colour, BR), p.uR, p.vB};
    v[3] = SVertexTextured{xL, yB, z, MarkCorner(colour, BL), p.uL, p.vB};
}

bool GR_Texture_DrawPage(const TPE* tpe, float x, float y) {
    GRReadyPage ready;
    if (!GR_Texture_ReadyPage(tpe, &ready)) return false;
    GR_Texture_DrawReadyPage(ready, x, y);
    return true;
}

// The points are taken in the order TL, TR, BR, BL and the trimmed image is stretched over them.
// The entry's xo, yo and crop sizes play no part, so the caller's points bound the trimmed image,
// not the full frame.
bool GR_Texture_DrawPageQuad(const TPE* tpe, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                             float y4, int32_t colour, float alpha) {
    SPage p;
    if (!ReadPage(tpe, &p)) return false;
    const GRQuadCorners q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    EmitWholePage(p, q, GR_Texture_PackColour(colour, alpha));
    return true;
}

// ---- scaled and rotated ---------------------------------------------------------------------

bool GR_Texture_DrawExt(int32_t index, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                        float angle, int32_t colour, float alpha) {
    STextureEntry* e = GR_Texture_GetEntry(index);
    if (!e) return false;
    // An entry without a size is given 8 by 8, and since this writes through the entry pointer,
    // the entry keeps it after the call. 0.125 is 1/8, so the texture coordinates still run from 0
    // to 1.
    if (e->width == 0 || e->height == 0) {
        e->width = e->height = 8;
        e->invWidth = e->invHeight = 0.125f;
    }
    const float w = float(e->width), h = float(e->height);
    // The origin is scaled with the image so that it lands exactly on (x, y), the point the quad
    // turns about. A width of 32 with xorigin 16 and xscale 2 spans -32 to 32.
    const float left = -xscale * xorigin, top = -yscale * yorigin;
    const GRQuadCorners q =
        RectCorners(Rotation(x, y, angle, 0.001f), left, top, left + xscale * w, top + yscale * h);
    uint32_t colours[4];
    SameColour(GR_Texture_PackColour(colour, alpha), colours);
    EmitFan(e->texture, q, 0.0f, 0.0f, w * e->invWidth, h * e->invHeight, colours);
    return true;
}

bool GR_Texture_DrawPageExt(const TPE* tpe, float xorigin, float yorigin, float x, float y, float xscale,
                            float yscale, float angle, int32_t colour, float alpha) {
    SPage p;
    if (!ReadPage(tpe, &p)) return false;
    // xo and yo put the trimmed image back at its place in the full frame before the origin is
    // taken off. With xo = 4, xorigin = 16, xscale = 2 and cropWidth = 20 the quad spans -24 to
    // 16.
    const float left = (float(p.tpe.xo) - xorigin) * xscale, top = (float(p.tpe.yo) - yorigin) * yscale;
    const GRQuadCorners q = RectCorners(Rotation(x, y, angle, 0.001f), left, top,
                                        left + xscale * float(p.tpe.cropWidth), top + yscale * float(p.tpe.cropHeight));
    EmitWholePage(p, q, GR_Texture_PackColour(colour, alpha));
    return true;
}

// ---- parts ---------------------------------------------------------------------------------

bool GR_Texture_DrawPart(int32_t index, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, int32_t colour, float alpha) {
    const STextureEntry* e = GR_Texture_GetEntry(index);
    if (!e) return false;
    // The part's own top-left corner is the anchor; there is no origin in this form.
    const GRQuadCorners q =
        RectCorners(Rotation(x, y, angle, 0.001f), 0.0f, 0.0f, width * xscale, height * yscale);
    uint32_t colours[4];
    SameColour(GR_Texture_PackColour(colour, alpha), colours);
    // The part is not cut to the image: one that runs past it gets coordinates beyond the image's
    // edge, and the sampler's addressing decides what appears there.
    EmitFan(e->texture, q, left * e->invWidth, top * e->invHeight, (left + width) * e->invWidth,
            (top + height) * e->invHeight, colours);
    return true;
}

bool GR_Texture_DrawPagePart(const TPE* tpe, float left, float top, float width, float height, float x, float y,
                             float xscale, float yscale, float angle, int32_t colour, float alpha) {
    SPage p;
    if (!ReadPage(tpe, &p)) return false;
    SPagePart part;
    // The entry exists, so a part clipped away entirely still counts as drawn.
    if (!ClipPagePart(p.tpe, left, top, width, height, x, y, xscale, yscale, angle, &part)) return true;
    const float W = part.width * xscale, H = part.height * yscale;
    const SRotation r = Rotation(part.x, part.y, angle, 0.001f);
    // Page texels per image pixel, for entries whose page area differs from their drawn size. With
    // w = 50 and cropWidth = 100, kx is 0.5, and a part with sx = 10 and width 40 samples from x +
    // 5 to x + 25.
    const float kx = float(p.tpe.w) / float(p.tpe.cropWidth), ky = float(p.tpe.h) / float(p.tpe.cropHeight);
    const float uL = (float(p.tpe.x) + kx * part.sx) * p.rw;
    const float uR = (float(p.tpe.x) + kx * part.sx + kx * part.width) * p.rw;
    const float vT = (float(p.tpe.y) + ky * part.sy) * p.rh;
    const float vB = (float(p.tpe.y) + ky * part.sy + ky * part.height) * p.rh;
    const uint32_t colour32 = GR_Texture_PackColour(colour, alpha);
    struct Point {
        float px, py, u, v;
        int32_t corner;
    };
    // Two triangles TL, TR, BL and TR, BR, BL.
    const Point points[6] = {
        {0, 0, uL, vT, TL}, {W, 0, uR, vT, TR}, {0, H, uL, vB, BL},
        {W, 0, uR, vT, TR}, {W, H, uR, vB, BR}, {0, H, uL, vB, BL},
    };
    // Triangle lists can be joined, but only to an open batch that is itself a triangle list;
    // after a quad list this starts a new one.
    auto* v = static_cast<SVertexTextured*>(
        Graphics::ReserveVertices(GR_PRIM_TRIANGLELIST, p.texture, sizeof(SVertexTextured), 6));
    if (!v) return true;
    for (int32_t i = 0; i < 6; i++) {
        float vx, vy;
        Place(r, points[i].px, points[i].py, &vx, &vy);
        // TR and BL are each written twice, with the same position, coordinates and corner id, so
        // the two triangles meet without a seam.
        Put(&v[i], vx, vy, MarkCorner(colour32, points[i].corner), points[i].u, points[i].v);
    }
    return true;
}

// ---- four corner colours ---------------------------------------------------------------------

bool GR_Texture_DrawGeneral(int32_t index, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                            float alpha) {
    const STextureEntry* e = GR_Texture_GetEntry(index);
    if (!e) return false;
    const uint32_t a = TruncatedAlpha(alpha);
    // c1 to c4 belong to TL, TR, BR and BL. Unlike DrawPageGeneral, this form leaves the corner
    // ids out.
    const uint32_t colours[4] = {BgrToArgb(c1, a), BgrToArgb(c2, a), BgrToArgb(c3, a), BgrToArgb(c4, a)};
    const float W = width * xscale, H = height * yscale;
    // The threshold is ten times that of DrawPart: an angle of 0.005 is drawn upright here but
    // turned there.
    const SRotation r = Rotation(x, y, angle, 0.01f);
    // Rotated, the top-left corner sits half a pixel out.
    const float edge = r.on ? -0.5f : 0.0f;
    // Only the left and top edges move. The right and bottom stay at W and H, so a rotated quad is
    // half a pixel larger each way.
    const GRQuadCorners q = RectCorners(r, edge, edge, W, H);
    EmitFan(e->texture, q, left * e->invWidth, top * e->invHeight, (left + width) * e->invWidth,
            (top + height) * e->invHeight, colours);
    return true;
}

bool GR_Texture_DrawPageGeneral(const TPE* tpe, float left, float top, float width, float height, float x, float y,
                                float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3,
                                int32_t c4, float alpha) {
    SPage p;
    if (!ReadPage(tpe, &p)) return false;
    SPagePart part;
    if (!ClipPagePart(p.tpe, left, top, width, height, x, y, xscale, yscale, angle, &part)) return true;
    const uint32_t a = RoundedAlpha(alpha);
    const int32_t bgr[4] = {c1, c2, c3, c4};
    uint32_t colours[4];
    // The marks go in after each colour is converted, since they occupy bits of the final ARGB
    // value.
    for (int32_t i = 0; i < 4; i++) colours[i] = MarkCorner(BgrToArgb(bgr[i], a), i);
    const GRQuadCorners q = RectCorners(Rotation(part.x, part.y, angle, 0.01f), 0.0f, 0.0f,
                                        part.width * xscale, part.height * yscale);
    const float uL = (float(p.tpe.x) + part.sx) * p.rw, vT = (float(p.tpe.y) + part.sy) * p.rh;
    const float uR = (float(p.tpe.x) + part.sx + part.width) * p.rw;
    const float vB = (float(p.tpe.y) + part.sy + part.height) * p.rh;
    GR_Texture_EmitQuad(p.texture, q, uL, vT, uR, vB, colours);
    return true;
}

// ---- tiling ---------------------------------------------------------------------------------

bool GR_Texture_DrawTiled(int32_t index, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                          bool htiled, bool vtiled, float areaX, float areaY, float areaWidth, float areaHeight,
                          int32_t colour, float alpha) {
    const STextureEntry* e = GR_Texture_GetEntry(index);
    if (!e) return false;
    const float w = float(e->width), h = float(e->height);
    // The step is a whole number while the quad keeps its exact size. An image 10 wide at scale
    // 1.25 steps by 12 but is 12.5 wide, so neighbours overlap by half a pixel.
    const int64_t tw = Trunc(w * xscale), th = Trunc(h * yscale);
    // A step of zero would divide by zero below, and a negative one would never reach the area's
    // end. Negative scales are therefore refused here.
    if (tw <= 0 || th <= 0) return false;
    uint32_t colours[4];
    SameColour(BgrToArgb(colour, RoundedAlpha(alpha)), colours);
    // Offsets of the quad's edges from a tile position, with the scaled origin already taken off;
    // c and r below stand for the origin point of a tile.
    const float ql = -xscale * xorigin, qr = ql + w * xscale;
    const float qt = -yscale * yorigin, qb = qt + h * yscale;
    const float uR = w * e->invWidth, vB = h * e->invHeight;
    const double areaRight = double(areaX) + double(areaWidth), areaBottom = double(areaY) + double(areaHeight);

    int64_t c = RoundToInt(x);
    if (htiled) {
        // The remainder takes the sign of c, so a positive one is moved down a step to reach (-tw,
        // 0]. With tw = 32, 70 gives 6 and then -26, while -70 gives -6 at once.
        c %= tw;
        if (c > 0) c -= tw;
        c = FoldUp(c, tw, areaX);
    }
    while (double(c) < areaRight) {
        // Rows start afresh for every column. Without vtiled, r stays at the rounded y and the
        // break below ends the column after one tile.
        int64_t r = RoundToInt(y);
        if (vtiled) {
            r %= th;
            if (r > 0) r -= th;
            r = FoldUp(r, th, areaY);
        }
        while (double(r) < areaBottom) {
            const float cx = float(c), ry = float(r);
            const GRQuadCorners q{{cx + ql, cx + qr, cx + qr, cx + ql}, {ry + qt, ry + qt, ry + qb, ry + qb}};
            EmitFan(e->texture, q, 0.0f, 0.0f, uR, vB, colours);
            if (!vtiled) break;
            r += th;
        }
        if (!htiled) break;
        c += tw;
    }
    return true;
}

bool GR_Texture_DrawPageTiled(const TPE* tpe, float xorigin, float yorigin, float x, float y, float xscale,
                              float yscale, bool htiled, bool vtiled, float areaX, float areaY, float areaWidth,
                              float areaHeight, int32_t colour, float alpha) {
    SPage p;
    if (!ReadPage(tpe, &p)) return false;
    // Tiles step by ow and oh, but each quad covers only cropWidth by cropHeight, so trimmed
    // margins stay as gaps. With ow = 32, cropWidth = 20 and scale 1, 12 pixels are left open
    // between tiles.
    const int64_t tw = Trunc(float(p.tpe.ow) * xscale), th = Trunc(float(p.tpe.oh) * yscale);
    if (tw <= 0 || th <= 0) return false;
    const uint32_t packed = GR_Texture_PackColour(colour, alpha);
    // The tiled form numbers its corners from the bottom left.
    const uint32_t cBL = MarkCorner(packed, 0), cTL = MarkCorner(packed, 1);
    const uint32_t cTR = MarkCorner(packed, 2), cBR = MarkCorner(packed, 3);
    float uL, vT, uR, vB;
    PageUV(p, &uL, &vT, &uR, &vB);
    const double areaRight = double(areaX) + double(areaWidth), areaBottom = double(areaY) + double(areaHeight);

    // The two terms are cut to whole numbers separately: 1.6 and 1.6 give 2, not 3. The offset and
    // origin are already inside c, so the quad's left edge is c itself, unlike in DrawTiled.
    int64_t c = Trunc((float(p.tpe.xo) - xorigin) * xscale) + Trunc(x);
    if (htiled) {
        c %= tw;
        if (c > 0) c -= tw;
        // FoldUp handles an area far to the right and FoldDown one far to the left. At most one of
        // them moves c unless the area is empty or very narrow.
        c = FoldDown(FoldUp(c, tw, areaX), tw, areaRight);
        // One tile further left covers the area's left edge.
        c -= tw;
    }
    const float quadWidth = float(p.tpe.cropWidth) * xscale, quadHeight = float(p.tpe.cropHeight) * yscale;
    while (double(c) < areaRight) {
        int64_t r = Trunc(y) + Trunc((float(p.tpe.yo) - yorigin) * yscale);
        if (vtiled) {
            r %= th;
            if (r > 0) r -= th;
            r = FoldDown(FoldUp(r, th, areaY), th, areaBottom);
            // One extra row above, for the same reason as the extra column.
            r -= th;
        }
        const float left = float(c), right = left + quadWidth;
        while (double(r) < areaBottom) {
            const float top = float(r), bottom = top + quadHeight;
            // Each tile is a separate reservation, but as a quad list the tiles share a batch
            // until the buffer is full.
            auto* v = static_cast<SVertexTextured*>(
                Graphics::ReserveVertices(GR_PRIM_QUADLIST, p.texture, sizeof(SVertexTextured), 4));
            // Gives up the remaining tiles too, whereas in DrawTiled a failed reservation loses
            // only its own tile.
            if (!v) return true;
            // Drawn as the triangles BL, TL, TR and TR, BR, BL.
            Put(&v[0], left, bottom, cBL, uL, vB);
            Put(&v[1], left, top, cTL, uL, vT);
            Put(&v[2], right, top, cTR, uR, vT);
            Put(&v[3], right, bottom, cBR, uR, vB);
            if (!vtiled) break;
            r += th;
        }
        if (!htiled) break;
        c += tw;
    }
    return true;
}
