// Sprite textures and drawing: frame images become entries of the script
// texture table; frames are drawn through their texture-page entries (the
// game file's, or the local ones made for frame images), else through the
// own textures, with view culling of whole sprites in the room's 2D view.
#include "game/Sprite.h"
#include "graphics/Graphics_State.h"

#include "base/Console.h"
#include "game/TextureHandle.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_View.h"

#include <cmath>

namespace {

// Draws sprite frames and makes and frees the textures behind frame images. The draw calls share
// one path: give up when there are no frames, cull where the call supports it, pick a texture-page
// entry with DrawTPE, and hand the work to the graphics module. Without an entry most of them fall
// back to the frame's own texture through GetTextureId. A refusal by the graphics module ends in
// DrawFailed, while a culled or frameless sprite stays silent. Script angles are turned from
// degrees into radians with this factor.
constexpr float kDegToRad = 3.1415927f / 180.0f;

// Whether a sprite drawn at (x, y) with culling radii rx, ry lies wholly
// outside the room region being drawn.
bool Outside(float x, float y, float rx, float ry) {
    const GRDrawRegion& r = Graphics_State.drawRegion;
    // The comparisons are strict, so a sprite that just touches the region still counts as
    // visible. With left = 0 and rx = 20, x = -20 is drawn and x = -21 is culled. A NaN position
    // makes each test false and is therefore not culled.
    return x < float(r.left) - rx || x > float(r.right) + rx || y < float(r.top) - ry || y > float(r.bottom) + ry;
}

// Draw and DrawGeneral cull only while drawing to the screen through the
// room's own projection.
bool ScreenCulling() { return Graphics_State.viewSurfaceTarget == nullptr && !Graphics_State.projectionOverride; }

// DrawExt culls whenever the room's 2D projection is in force.
bool ViewCulling() { return !GR_3DMode() && !Graphics_State.projectionOverride; }

}  // namespace

// ---- textures ---------------------------------------------------------------------------

// Without a device there is nothing to make the texture on; the sprite table
// makes every frame's texture again once the device exists.
int32_t Sprite_CreateFrameTexture(const SpriteImage* image, bool preload) {
    // -1 is the "no texture" value that the release below skips, so a caller can store the result
    // without checking it.
    if (!image || !image->pixels || !Graphics_State.device.device) return -1;
    // Size in bytes at four per pixel: a 64 x 32 image gives 8192.
    const uint32_t size = uint32_t(image->width) * uint32_t(image->height) * 4u;
    const int32_t texture = GR_Texture_CreateFromPixels(image->width, image->height, image->pixels, size);
    // Handle 0 is valid, hence >= 0 here and in the release.
    if (texture >= 0 && preload) GR_Texture_Preload(texture);
    return texture;
}

void Sprite_ReleaseFrameTexture(int32_t texture) {
    if (texture >= 0) GR_Texture_Free(texture);
}

int32_t CSprite::GetTexture(int32_t frame) const {
    if (m_frameCount <= 0) return -1;
    // Only entries lying in the game file give a page handle. A sprite with local entries goes on
    // to GetTextureId, although m_tpes is set for it too.
    if (HasSharedTPEs()) return TextureHandle_FromTPE(m_tpes[Fold(frame, m_tpeCount)]);
    return GetTextureId(frame);
}

// ---- drawing -------------------------------------------------------------------------------

const TPE* CSprite::DrawTPE(int32_t frame) const {
    // Null sends the callers to the frame's own texture. In the test below, the unsigned casts
    // turn a negative frame into a huge number, so one comparison per count covers both ends of
    // the range.
    if (m_tpeCount <= 0) return nullptr;
    // A frame already in range folds to itself: no divisions.
    if (uint32_t(frame) < uint32_t(m_frameCount) && uint32_t(frame) < uint32_t(m_tpeCount)) return m_tpes[frame];
    // Folding goes first into the frames and then into the entries, so the index stays inside
    // m_tpes even when the two counts differ. With 4 frames and 2 entries, frame -1 becomes 3 and
    // then entry 1.
    return m_tpes[Fold(Fold(frame, m_frameCount), m_tpeCount)];
}

void CSprite::DrawFailed() const {
    // A null name is replaced because passing null for %s is undefined.
    DebugConsole->Failure("Error attempting to draw sprite %s\n", m_name ? m_name : "");
}

void CSprite::Draw(int32_t frame, float x, float y) const {
    if (m_frameCount <= 0) return;
    const float r = float(m_radius);
    // Culling comes before the entry is looked up, so an unseen sprite costs only a few
    // comparisons.
    if (ScreenCulling() && Outside(x, y, r, r)) return;
    const TPE* tpe = DrawTPE(frame);
    // (x, y) is where the origin lands, while the plain draw calls take the top-left corner: x =
    // 100 with an origin of 16 gives left = 84.
    const float left = x - float(m_xOrigin), top = y - float(m_yOrigin);
    const bool drawn = tpe ? GR_Texture_DrawPage(tpe, left, top) : GR_Texture_Draw(GetTextureId(frame), left, top);
    if (!drawn) DrawFailed();
}

void CSprite::DrawKept(int32_t frame, float x, float y, GRReadyPage* ready) const {
    if (m_frameCount <= 0) return;
    const float r = float(m_radius);
    if (ScreenCulling() && Outside(x, y, r, r)) return;
    const TPE* tpe = DrawTPE(frame);
    const float left = x - float(m_xOrigin), top = y - float(m_yOrigin);
    // Own textures have no ready page, so they take the same call as in Draw and leave ready as it
    // was.
    if (!tpe) {
        if (!GR_Texture_Draw(GetTextureId(frame), left, top)) DrawFailed();
        return;
    }
    // Entries are compared by address, so a run of instances showing the same frame prepares its
    // page once. The address means nothing once the entry is freed, which is why ready must be
    // forgotten before other code can run. It must not be null here.
    if (ready->tpe != tpe && !GR_Texture_ReadyPage(tpe, ready)) {
        DrawFailed();
        return;
    }
    GR_Texture_DrawReadyPage(*ready, left, top);
}

void CSprite::DrawExt(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha) const {
    if (m_frameCount <= 0) return;
    if (ViewCulling()) {
        // Rotation can swing the longer side towards either axis, so the larger scaled radius
        // serves for both. Radius 10 with scales 3 and -1 gives 30; without fabs a mirrored sprite
        // would get a negative radius and vanish too early.
        const float r = std::fmax(std::fabs(float(m_radius) * xscale), std::fabs(float(m_radius) * yscale));
        if (Outside(x, y, r, r)) return;
    }
    const TPE* tpe = DrawTPE(frame);
    const float xo = float(m_xOrigin), yo = float(m_yOrigin), a = angle * kDegToRad;
    const bool drawn =
        tpe ? GR_Texture_DrawPageExt(tpe, xo, yo, x, y, xscale, yscale, a, int32_t(colour), alpha)
            : GR_Texture_DrawExt(GetTextureId(frame), xo, yo, x, y, xscale, yscale, a, int32_t(colour), alpha);
    if (!drawn) DrawFailed();
}

void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha) const {
    if (m_frameCount <= 0) return;
    const TPE* tpe = DrawTPE(frame);
    // Free corners are drawn only through a page entry; a sprite without one draws nothing and
    // reports nothing.
    if (!tpe) return;
    if (!GR_Texture_DrawPageQuad(tpe, x1, y1, x2, y2, x3, y3, x4, y4, int32_t(colour), alpha)) DrawFailed();
}

void CSprite::DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour,
                            float alpha) const {
    // Written as !(width > 0) so that NaN is refused along with zero and negative sizes. The
    // checks on m_width and m_height protect the divisions below.
    if (m_frameCount <= 0 || !(width > 0.0f) || !(height > 0.0f) || m_width <= 0 || m_height <= 0) return;
    const TPE* tpe = DrawTPE(frame);
    // The target size becomes a scale: a sprite 64 wide stretched to 160 gets 2.5. The origin is
    // passed as 0, so (x, y) is the top-left corner.
    const float xs = width / float(m_width), ys = height / float(m_height);
    const bool drawn = tpe ? GR_Texture_DrawPageExt(tpe, 0.0f, 0.0f, x, y, xs, ys, 0.0f, int32_t(colour), alpha)
                           : GR_Texture_DrawExt(GetTextureId(frame), 0.0f, 0.0f, x, y, xs, ys, 0.0f,
                                                int32_t(colour), alpha);
    if (!drawn) DrawFailed();
}

void CSprite::DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, uint32_t colour, float alpha) const {
    if (m_frameCount <= 0) return;
    const TPE* tpe = DrawTPE(frame);
    // The sprite's origin is not applied: x and y go through unchanged, with a rotation of 0.
    const bool drawn = tpe ? GR_Texture_DrawPagePart(tpe, left, top, width, height, x, y, xscale, yscale, 0.0f,
                                                     int32_t(colour), alpha)
                           : GR_Texture_DrawPart(GetTextureId(frame), left, top, width, height, x, y, xscale,
                                                 yscale, 0.0f, int32_t(colour), alpha);
    if (!drawn) DrawFailed();
}

void CSprite::DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, float alpha) const {
    if (m_frameCount <= 0) return;
    if (ScreenCulling() &&
        Outside(x, y, std::fabs(float(m_radius) * xscale), std::fabs(float(m_radius) * yscale)))
        return;
    const TPE* tpe = DrawTPE(frame);
    const float a = angle * kDegToRad;
    const bool drawn =
        tpe ? GR_Texture_DrawPageGeneral(tpe, left, top, width, height, x, y, xscale, yscale, a, int32_t(c1),
                                         int32_t(c2), int32_t(c3), int32_t(c4), alpha)
            : GR_Texture_DrawGeneral(GetTextureId(frame), left, top, width, height, x, y, xscale, yscale, a,
                                     int32_t(c1), int32_t(c2), int32_t(c3), int32_t(c4), alpha);
    if (!drawn) DrawFailed();
}

void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                        float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                        float alpha) const {
    if (m_frameCount <= 0) return;
    const TPE* tpe = DrawTPE(frame);
    const float xo = float(m_xOrigin), yo = float(m_yOrigin);
    // There is no view culling here, because a start point outside the region does not tell
    // whether the repeated copies reach into it.
    const bool drawn = tpe ? GR_Texture_DrawPageTiled(tpe, xo, yo, x, y, xscale, yscale, htiled, vtiled, areaLeft,
                                                      areaTop, areaWidth, areaHeight, int32_t(colour), alpha)
                           : GR_Texture_DrawTiled(GetTextureId(frame), xo, yo, x, y, xscale, yscale, htiled, vtiled,
                                                  areaLeft, areaTop, areaWidth, areaHeight, int32_t(colour), alpha);
    if (!drawn) DrawFailed();
}
