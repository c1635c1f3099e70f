// The texture built-ins: handles for the images of sprites, backgrounds and
// fonts, where an image lies on its page, and the texture settings. A
// handle a script passes back is only ever looked up, never trusted.
#include "bindings/graphics/Function_Graphics.h"
#include "graphics/Graphics_State.h"

#include "base/Convert.h"
#include "game/Background.h"
#include "game/Font.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "game/TextureHandle.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_RenderState.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"
#include "world/Instance.h"

#include <cmath>

namespace {

// Indices go through single precision first, as the texture ids always have.
int32_t Index(const CValue* args, int32_t k) {
    // Single precision cannot hold every large integer: 16777217 becomes 16777216 before it is
    // rounded.
    return Convert_RealToInt32(std::nearbyint(double(Convert_RealToFloat(args[k].real))));
}
using BuiltinArgs::Flag;
void Answer(CValue* result, double value) { CValue::SetReal(result, value); }

// A negative subimage stands for the calling instance's current frame.
int32_t Subimage(const CValue* args, int32_t k, const CGameInstance* self) {
    const int32_t subimage = Index(args, k);
    // The sign is tested after rounding, so -0.4 becomes 0 and means frame 0, not the instance's
    // frame.
    if (subimage >= 0) return subimage;
    // The instance's image index is floored, so 3.7 gives 3. Without an instance a negative
    // subimage falls back to 0.
    return self ? Convert_RealToInt32(std::floor(double(self->i_imageindex))) : 0;
}

// The four texture coordinates of an image: its rectangle on its page, or,
// for an image with a texture of its own (made at run time), the used part of
// that texture, which starts at the top left corner.
void AnswerUVs(CValue* result, const TPE* tpe, int32_t ownTexture) {
    // These zeros are the answer when neither branch finds a usable texture, so the script still
    // gets four elements.
    float uv[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (tpe) {
        const STextureEntry* page = GR_Texture_GetEntry(tpe->tp);
        // Besides a missing page entry, this keeps a zero inverse size out of the divisions below.
        if (page && page->invWidth > 0.0f && page->invHeight > 0.0f) {
            // The entry stores inverse sizes, so this recovers the page size: 1/1024 gives 1024.
            const float pw = 1.0f / page->invWidth, ph = 1.0f / page->invHeight;
            uv[0] = float(tpe->x) / pw;
            uv[1] = float(tpe->y) / ph;
            // The right edge is left plus cropped width. On a page 1024 wide, x 256 and cropWidth
            // 128 give 0.25 for the left edge and 384 / 1024 = 0.375 here.
            uv[2] = float(tpe->x + tpe->cropWidth) / pw;
            uv[3] = float(tpe->y + tpe->cropHeight) / ph;
        }
    } else if (GR_Texture_Exists(ownTexture)) {
        // The left and top stay 0; only the far corner has to be filled in.
        uv[2] = GR_Texture_GetWidth(ownTexture);
        uv[3] = GR_Texture_GetHeight(ownTexture);
    }
    // The result becomes an array in the order left, top, right, bottom.
    for (int32_t k = 0; k < 4; ++k) {
        CValue element = {};
        CValue::SetReal(&element, double(uv[k]));
        CValue::SetElement(result, &element, k);
    }
}

// Null after the report. The handlers then return without touching the result.
const CSprite* SpriteArg(const CValue* args) {
    const CSprite* sprite = Sprite_Get(Index(args, 0));
    if (!sprite) Code_Error_Report("Trying to get texture from non-existing sprite.", false);
    return sprite;
}
// Same contract as SpriteArg, for backgrounds.
const CBackground* BackgroundArg(const CValue* args) {
    const CBackground* background = Background_Get(Index(args, 0));
    if (!background) Code_Error_Report("Trying to get texture from non-existing background.", false);
    return background;
}
// Same contract again, for fonts.
const CFontQM* FontArg(const CValue* args) {
    const CFontQM* font = Font_Get(Index(args, 0));
    if (!font) Code_Error_Report("trying to get texture from non-existing font", false);
    return font;
}

// A negative subimage is replaced by the instance's frame before the number is folded with the
// sprite's frame count. The sprite must not be null, so callers check it first.
int32_t Frame(const CSprite* sprite, const CValue* args, const CGameInstance* self) {
    return CSprite::Fold(Subimage(args, 1, self), sprite->FrameCount());
}

QM_BUILTIN(F_SpriteGetTexture) {
    if (const CSprite* sprite = SpriteArg(args)) Answer(result, sprite->GetTexture(Frame(sprite, args, self)));
}
QM_BUILTIN(F_SpriteGetUVs) {
    const CSprite* sprite = SpriteArg(args);
    if (!sprite) return;
    // Worked out once, so that the page entry and the texture id below describe the same frame.
    const int32_t frame = Frame(sprite, args, self);
    AnswerUVs(result, sprite->GetTPE(frame), sprite->GetTextureId(frame));
}
QM_BUILTIN(F_BackgroundGetTexture) {
    if (const CBackground* background = BackgroundArg(args)) Answer(result, background->GetTexture());
}
// A background has one image, so no frame is chosen; AnswerUVs prefers the page entry and uses the
// texture id only without one.
QM_BUILTIN(F_BackgroundGetUVs) {
    if (const CBackground* background = BackgroundArg(args))
        AnswerUVs(result, background->GetTPE(), background->GetTextureId());
}
QM_BUILTIN(F_FontGetTexture) {
    if (const CFontQM* font = FontArg(args)) Answer(result, font->GetTexture());
}
QM_BUILTIN(F_FontGetUVs) {
    // Follows the same rule as backgrounds: page entry first, own texture second.
    if (const CFontQM* font = FontArg(args)) AnswerUVs(result, font->GetTPE(), font->GetTextureId());
}

// Asks about the texture table only, so a page handle is not translated to its page's texture here
// or in the two size queries.
QM_BUILTIN(F_TextureExists) { Answer(result, GR_Texture_Exists(Index(args, 0)) ? 1.0 : 0.0); }
QM_BUILTIN(F_TextureGetWidth) { Answer(result, GR_Texture_GetWidth(Index(args, 0))); }
QM_BUILTIN(F_TextureGetHeight) { Answer(result, GR_Texture_GetHeight(Index(args, 0))); }
QM_BUILTIN(F_TextureSetInterpolation) { GR_D3D_SetTextureInterpolation(Flag(args, 0)); }
// The Ext setters take a number in argument 0 and the switch in argument 1; the plain ones take
// just the switch.
QM_BUILTIN(F_TextureSetInterpolationExt) { GR_D3D_SetTextureInterpolationExt(Index(args, 0), Flag(args, 1)); }
QM_BUILTIN(F_TextureSetBlending) { GR_D3D_SetTextureBlending(Flag(args, 0)); }
QM_BUILTIN(F_TextureSetRepeat) { GR_D3D_SetTextureRepeat(Flag(args, 0)); }
QM_BUILTIN(F_TextureSetRepeatExt) { GR_D3D_SetTextureRepeatExt(Index(args, 0), Flag(args, 1)); }
QM_BUILTIN(F_TexturePreload) { GR_Texture_Preload(Index(args, 0)); }
QM_BUILTIN(F_TextureSetPriority) {
    // The priority is rounded directly from the double, without the single-precision step of
    // Index. The cast then wraps negatives: -1 becomes 4294967295.
    const int32_t priority = Convert_RealToInt32(std::nearbyint(args[1].real));
    GR_Texture_SetPriority(Index(args, 0), uint32_t(priority));
}

}  // namespace

bool Function_Graphics_ResolveTexture(int32_t handle, int32_t* index, const TPE** tpe) {
    *index = -1;
    *tpe = nullptr;
    // A live table index wins over a page handle of the same number.
    if (GR_Texture_Exists(handle)) {
        *index = handle;
        // *tpe is still null here, which tells the caller that the handle was a table index and
        // not a page handle.
        return true;
    }
    const TPE* entry = TextureHandle_ToTPE(handle);
    // Both the page entry and its texture must exist. The outputs are written only after this
    // test, so a failure leaves -1 and null.
    if (!entry || !GR_Texture_Exists(entry->tp)) return false;
    *index = entry->tp;
    *tpe = entry;
    return true;
}

// Row order decides the ids, so rows must not be sorted or regrouped.
const BuiltinEntry Function_Graphics_TextureEntries[] = {
    {"sprite_get_texture", F_SpriteGetTexture, 2},
    {"sprite_get_uvs", F_SpriteGetUVs, 2},
    {"background_get_texture", F_BackgroundGetTexture, 1},
    {"background_get_uvs", F_BackgroundGetUVs, 2},
    {"font_get_texture", F_FontGetTexture, 1},
    {"font_get_uvs", F_FontGetUVs, 2},
    {"texture_exists", F_TextureExists, 1},
    {"texture_get_width", F_TextureGetWidth, 1},
    {"texture_get_height", F_TextureGetHeight, 1},
    {"texture_set_interpolation", F_TextureSetInterpolation, 1},
    {"texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2},
    {"texture_set_blending", F_TextureSetBlending, 1},
    {"texture_set_repeat", F_TextureSetRepeat, 1},
    {"texture_set_repeat_ext", F_TextureSetRepeatExt, 2},
    {"texture_preload", F_TexturePreload, 1},
    {"texture_set_priority", F_TextureSetPriority, 2},
};
// Taken from the array size; the registrar reads it through a pointer.
const int32_t Function_Graphics_TextureEntryCount =
    int32_t(sizeof(Function_Graphics_TextureEntries) / sizeof(Function_Graphics_TextureEntries[0]));
