// Background textures and drawing: a background of the game file draws
// through its texture-page entry, one made at run time through the texture
// made from its own image.
#include "game/Background.h"
#include "graphics/Graphics_State.h"

#include "game/TextureHandle.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Device.h"

namespace {

// Script angles are degrees but the texture functions are handed radians: 90 becomes about 1.5708.
constexpr float kDegToRad = 3.1415927f / 180.0f;

}  // namespace

// ---- textures ---------------------------------------------------------------------------

// Without a device there is nothing to make the texture on; the background
// table makes every texture again once the device exists.
void CBackground::InitTexture() {
    // Freeing first keeps a repeated call from losing the old texture id, and it means that each
    // early return below leaves the id at -1.
    FreeTexture();
    if (!m_image || !m_image->IsValid() || !Graphics_State.device.device) return;
    m_texture = GR_Texture_CreateFromBitmap(m_image);
    // Preloading needs a valid id; a negative one means that no texture was made.
    if (m_texture >= 0 && m_preload) GR_Texture_Preload(m_texture);
}

void CBackground::FreeTexture() {
    // Ids start at 0, so only a negative id means none. Resetting it afterwards keeps a second
    // call from freeing the same texture twice.
    if (m_texture >= 0) GR_Texture_Free(m_texture);
    m_texture = -1;
}

int32_t CBackground::GetTexture() const { return m_tpe ? TextureHandle_FromTPE(m_tpe) : m_texture; }

// ---- drawing -------------------------------------------------------------------------------

void CBackground::Draw(float x, float y) const {
    // The entry decides the path here and in the other draw methods. That is why SetImage must
    // drop the entry when an own image takes over, or the new texture would never be drawn.
    if (m_tpe)
        GR_Texture_DrawPage(m_tpe, x, y);
    else
        GR_Texture_Draw(m_texture, x, y);
}

void CBackground::DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                          float alpha) const {
    const float a = angle * kDegToRad;
    if (m_tpe)
        GR_Texture_DrawPageExt(m_tpe, 0.0f, 0.0f, x, y, xscale, yscale, a, int32_t(colour), alpha);
    else
        GR_Texture_DrawExt(m_texture, 0.0f, 0.0f, x, y, xscale, yscale, a, int32_t(colour), alpha);
}

void CBackground::DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha) const {
    // Written as a negated comparison so that a NaN size is refused too. The checks on the own
    // size keep the divisions below from dividing by zero.
    if (!(width > 0.0f) || !(height > 0.0f) || m_width <= 0 || m_height <= 0) return;
    // The scale is relative to the full size of the background: one 50 wide stretched to 200 gets
    // a scale of 4.
    const float xs = width / float(m_width), ys = height / float(m_height);
    if (m_tpe)
        GR_Texture_DrawPageExt(m_tpe, 0.0f, 0.0f, x, y, xs, ys, 0.0f, int32_t(colour), alpha);
    else
        GR_Texture_DrawExt(m_texture, 0.0f, 0.0f, x, y, xs, ys, 0.0f, int32_t(colour), alpha);
}

// The part is drawn with a fixed angle of 0; a rotated part has to go through DrawGeneral. The
// colour cast only changes the type, its bits stay the same.
void CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                           float yscale, uint32_t colour, float alpha) const {
    if (m_tpe)
        GR_Texture_DrawPagePart(m_tpe, left, top, width, height, x, y, xscale, yscale, 0.0f, int32_t(colour), alpha);
    else
        GR_Texture_DrawPart(m_texture, left, top, width, height, x, y, xscale, yscale, 0.0f, int32_t(colour), alpha);
}

void CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                              float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha) const {
    // The angle is the only value converted; the part, position, scales and the four colours are
    // handed on as given.
    const float a = angle * kDegToRad;
    if (m_tpe)
        GR_Texture_DrawPageGeneral(m_tpe, left, top, width, height, x, y, xscale, yscale, a, int32_t(c1),
                                   int32_t(c2), int32_t(c3), int32_t(c4), alpha);
    else
        GR_Texture_DrawGeneral(m_texture, left, top, width, height, x, y, xscale, yscale, a, int32_t(c1),
                               int32_t(c2), int32_t(c3), int32_t(c4), alpha);
}

// No tiling is worked out here: the flags and the area go unchanged to the texture functions, and
// a scale applies to both paths alike.
void CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float areaLeft,
                            float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) const {
    if (m_tpe)
        GR_Texture_DrawPageTiled(m_tpe, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled, areaLeft, areaTop,
                                 areaWidth, areaHeight, int32_t(colour), alpha);
    else
        GR_Texture_DrawTiled(m_texture, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled, areaLeft, areaTop,
                             areaWidth, areaHeight, int32_t(colour), alpha);
}
