// The overlay's 2D set-up and its rectangles and text, drawn through the
// vertex batcher.
#include "graphics/DebugOverlay.h"
#include "graphics/Graphics_State.h"

#include "base/EmbeddedImage.h"
#include "graphics/EmbeddedImages.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/Graphics_View.h"
#include "graphics/Matrix.h"
#include "shell/IO_VirtualKeys.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Lends the renderer a fixed 2D set-up and draws plain rectangles and built-in font text through
// the shared vertex batcher. DebugOverlay_Begin flushes what is pending, saves render states,
// matrices and viewport in Graphics_State.overlay and switches to pixel coordinates;
// DebugOverlay_End flushes the overlay's own vertices and puts the saved values back. The
// rectangle and text routines only queue vertices, so they take on whatever set-up is in force
// when the batch is flushed. The font texture is made on first use and kept by index in the same
// state.
GRDebugOverlayState& State() { return Graphics_State.overlay; }

STexture* FontTexture() {
    // The index is looked up again on every call, so a record that is gone leads to a new texture
    // instead of a stale pointer. The result is still null when creation fails.
    STexture* t = State().fontTexture >= 0 ? GR_Texture_GetRecord(State().fontTexture) : nullptr;
    if (!t) {
        State().fontTexture = EmbeddedImage_CreateTexture(EMBEDDED_FONT_IMAGE);
        t = State().fontTexture >= 0 ? GR_Texture_GetRecord(State().fontTexture) : nullptr;
    }
    return t;
}


// The glyph of a character, null outside the table.
const int16_t* Glyph(int32_t character) {
    // Both ends belong to the table: 32 gives entry 0, 'A' (65) entry 33 and 136 entry 104.
    if (character < EMBEDDED_FONT_FIRST || character > EMBEDDED_FONT_LAST) return nullptr;
    return EmbeddedImages_FontGlyphs[character - EMBEDDED_FONT_FIRST];
}

}  // namespace

// An index kept from before the table started over could name some other texture, so it is dropped
// without freeing anything.
void DebugOverlay_Init() { State().fontTexture = -1; }

void DebugOverlay_Begin() {
    IGpuDevice* device = Graphics_State.device.device;
    // A second Begin must not save again, or the overlay's own states would replace the caller's
    // saved ones.
    if (!device || State().open) return;
    // Vertices queued so far belong to the caller's states and matrices, so they have to go out
    // before any of these change.
    Graphics::FlushBatch();
    State().z = Graphics_State.renderCache.applied[GR_STATE_ZENABLE];
    State().cull = Graphics_State.renderCache.applied[GR_STATE_CULLMODE];
    State().fog = Graphics_State.renderCache.applied[GR_STATE_FOGENABLE];
    State().lighting = Graphics_State.renderCache.applied[GR_STATE_LIGHTING];
    device->GetTransform(GPU_TS_VIEW, &State().view);
    device->GetTransform(GPU_TS_PROJECTION, &State().projection);
    device->GetViewport(&State().viewport);
    State().open = true;
    // A size of at least 1 keeps the viewport and the projection from being empty when no room
    // size is set yet.
    const int32_t w = Graphics_State.device.roomWidth > 0 ? Graphics_State.device.roomWidth : 1;
    const int32_t h = Graphics_State.device.roomHeight > 0 ? Graphics_State.device.roomHeight : 1;
    // Drawing-area pixels onto the whole area, as the GUI pass sets it up.
    GR_D3D_SetViewPort(0, 0, w, h);
    GR_D3D_SetViewProjection(0.0f, 0.0f, float(w), float(h), 0.0f);
    CRenderStateCache::SetRenderState(GR_STATE_CULLMODE, 0);  // the cache's value for no culling
    CRenderStateCache::SetRenderState(GR_STATE_ZENABLE, 0);
    CRenderStateCache::SetRenderState(GR_STATE_LIGHTING, 0);
    CRenderStateCache::SetRenderState(GR_STATE_FOGENABLE, 0);
    CRenderStateCache::SetRenderState(GR_STATE_ALPHABLENDENABLE, 1);
}

void DebugOverlay_End() {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device || !State().open) return;
    // The overlay's vertices must be drawn while its 2D set-up still holds, hence the flush before
    // anything is restored.
    Graphics::FlushBatch();
    Graphics::BindTexture(0, nullptr);
    // Blending is not among the saved states: it is left on whatever it was before Begin.
    CRenderStateCache::SetRenderState(GR_STATE_ALPHABLENDENABLE, 1);
    CRenderStateCache::SetRenderState(GR_STATE_ZENABLE, State().z);
    CRenderStateCache::SetRenderState(GR_STATE_CULLMODE, State().cull);
    CRenderStateCache::SetRenderState(GR_STATE_FOGENABLE, State().fog);
    CRenderStateCache::SetRenderState(GR_STATE_LIGHTING, State().lighting);
    device->SetTransform(GPU_TS_VIEW, &State().view);
    device->SetTransform(GPU_TS_PROJECTION, &State().projection);
    device->SetViewport(&State().viewport);
    CRenderStateCache::ApplyAll();
    State().open = false;
}

void DebugOverlay_Rect(float x1, float y1, float x2, float y2, uint32_t colour) {
    // 24 is the size of one vertex in bytes: three position floats, the colour and two texture
    // floats. The null texture makes the rectangle plain colour.
    auto* v = static_cast<SVertexTextured*>(Graphics::ReserveVertices(GR_PRIM_TRIANGLELIST, nullptr, 24, 6));
    if (!v) return;
    // Two triangles that share the diagonal from (x1, y1) to (x2, y2).
    const float corners[6][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x2, y2}, {x1, y2}, {x1, y1}};
    for (int32_t i = 0; i < 6; ++i) v[i] = {corners[i][0], corners[i][1], 0.5f, colour, 0.0f, 0.0f};
}

int32_t DebugText_GlyphWidth(int32_t character) {
    const int16_t* g = Glyph(character);
    return g ? g[2] : 0;
}

int32_t DebugText_Width(const char* text) {
    int32_t w = 0;
    // The bytes are read as unsigned, since characters from 128 to 136 would turn negative as
    // signed char and miss the table. Null text gives 0, and a tab adds nothing because it lies
    // below the table. The sum is in font pixels, before any scale.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) w += DebugText_GlyphWidth(*p);
    return w;
}

void DebugText_Draw(float x, float y, float sx, float sy, uint32_t colour, const char* text, int32_t count) {
    if (!text || count <= 0) return;
    const int32_t length = int32_t(std::strlen(text));
    if (count > length) count = length;
    STexture* font = FontTexture();
    // Room is reserved for the worst case, six vertices for each character, because blanks, tabs
    // and missing glyphs are only found in the loop.
    auto* v = static_cast<SVertexTextured*>(Graphics::ReserveVertices(GR_PRIM_TRIANGLELIST, font, 24, 6 * count));
    if (!v) return;
    int32_t drawn = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            // The stops are fixed at 64 units whatever sx is. For whole positions, x = 10 goes to
            // 64, 65 goes to 128, and 64 stays where it is.
            x = std::floor((x + 63.0f) / 64.0f) * 64.0f;
            continue;
        }
        const int16_t* g = Glyph(c);
        if (!g) continue;  // the font has no such character: nothing to draw or advance
        const float w = float(g[2]) * sx, h = float(g[3]) * sy;
        if (c != ' ') {
            // Glyph rectangles are in pixels of the 256 x 128 font page, so a glyph at x 64, y 32
            // starts at u 0.25, v 0.25.
            const float u1 = float(g[0]) / 256.0f, v1 = float(g[1]) / 128.0f;
            const float u2 = float(g[0] + g[2]) / 256.0f, v2 = float(g[1] + g[3]) / 128.0f;
            // Counting quads apart from characters packs them without gaps, which leaves all
            // unused vertices at the end of the reservation.
            SVertexTextured* q = v + 6 * drawn++;
            q[0] = {x, y, 0.7f, colour, u1, v1};
            q[1] = {x + w, y, 0.7f, colour, u2, v1};
            q[2] = {x + w, y + h, 0.7f, colour, u2, v2};
            q[3] = {x + w, y + h, 0.7f, colour, u2, v2};
            q[4] = {x, y + h, 0.7f, colour, u1, v2};
            q[5] = {x, y, 0.7f, colour, u1, v1};
        }
        x += w;
    }
    // Gives back the unused tail so it is not drawn as stray triangles. For "A B", 18 vertices are
    // reserved, two quads use 12 and 6 are returned.
    Graphics::ReturnVertices(6 * (count - drawn));
}

void DebugOverlay_DrawVirtualKeys(int32_t guiWidth, int32_t guiHeight) {
    // Leaving here spares the batch flush and the state changes of Begin and End when there is
    // nothing to show.
    if (!IO_AnyVirtualKeyVisible()) return;
    const float dw = float(Graphics_State.device.roomWidth), dh = float(Graphics_State.device.roomHeight);
    // Key positions are in GUI units and are scaled to the drawing area: with a GUI width of 400
    // and a room width of 800, x = 100 lands at 200. A missing GUI size falls back to the room's,
    // a scale of 1.
    const float gw = guiWidth > 0 ? float(guiWidth) : dw, gh = guiHeight > 0 ? float(guiHeight) : dh;
    if (gw <= 0.0f || gh <= 0.0f) return;
    // Call this with the overlay closed: inside an open pair this Begin does nothing, yet the End
    // below would close the outer one.
    DebugOverlay_Begin();
    for (int32_t i = 0; i < kVirtualKeySlots; ++i) {
        const SVirtualKey* k = IO_VirtualKey(i);
        if (!(k->flags & VIRTUAL_KEY_VISIBLE)) continue;
        DebugOverlay_Rect(float(k->x) * dw / gw, float(k->y) * dh / gh, float(k->right) * dw / gw,
                          float(k->bottom) * dh / gh, 0xFFFFFFFFu);
    }
    DebugOverlay_End();
}
