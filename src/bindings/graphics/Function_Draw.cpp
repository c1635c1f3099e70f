// The drawing built-ins of the "Graphic.." group: colour and alpha, blending
// and alpha test, clearing, 2D shapes and primitives, text and surfaces.
// Each handler converts its arguments and calls one drawing operation; the
// rules live in those modules.
#include "bindings/graphics/Function_Graphics.h"
#include "graphics/Graphics_State.h"

#include "base/Color.h"
#include "base/Convert.h"
#include "game/Path.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_View.h"
#include "graphics/Surface.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"
#include "shell/Graphics_ViewPort.h"
#include "shell/Graphics_Window.h"
#include "world/Room.h"
#include "world/Room_Draw.h"

#include <cmath>
#include <cstdio>


namespace {

// Used for both corner radii by the plain and the coloured round rectangle, since neither built-in
// takes a radius.
constexpr float kRoundCorner = 10.0f;
// Fills the slots a shorter built-in has no argument for, such as texture, line separation or wrap
// width. It is also SurfaceArg's answer for a missing surface, so it must stay negative: the
// surface handlers test the sign of the id.
constexpr int32_t kNoValue = -1;
// Sets the top byte, which holds alpha, so 0x0000FF becomes 0xFF0000FF when combined.
constexpr uint32_t kOpaque = 0xFF000000u;
// Passed as the blend colour by the surface built-ins that take none; they pair it with the
// current drawing alpha.
constexpr int32_t kWhite = 0xFFFFFF;
// Text of a real value: at most this many bytes.
constexpr int32_t kValueTextSize = 1024;

// Keeps the full double, without the cut to single precision that F32 makes. Only the mixing
// amount of merge_color is read this way.
double Real(const CValue* args, int32_t k) { return args[k].real; }
using BuiltinArgs::F32;
// Colours, kinds, indices and flags: through single precision first.
using BuiltinArgs::FlagSingle;
using BuiltinArgs::RoundSingle;
// Handles and ids that may exceed single precision.
constexpr auto RoundExact = BuiltinArgs::Round;
using BuiltinArgs::Trunc;
// The test is strict: 0.5 counts as off and 0.51 as on.
bool Above(const CValue* args, int32_t k) { return F32(args, k) > 0.5f; }

void Answer(CValue* result, double v) { CValue::SetReal(result, v); }

// The text of a string argument; a real argument (or a string without
// text) has none.
const char* TextOf(const CValue* args, int32_t k) {
    // Never returns null, so callers can hand the result straight to the text and surface modules.
    // The pointer is the argument's own text or a constant, and nobody has to free it.
    return args[k].Kind() == VALUE_STRING && args[k].text != nullptr ? args[k].text : "";
}

// A string as it is, a real as its text: whole values with "%d", others
// with two decimals, both after a cut to single precision.
class CValueText {
public:
    // Examples: 3 gives "3", 2.5 gives "2.50" and 3000000000 gives "3000000000". 2.999 is not
    // whole, so it goes through the two-decimal form and comes out as "3.00".
    explicit CValueText(const CValue& value) {
        if (value.Kind() == VALUE_STRING) {
            // A string is not copied: Get() then points into the argument, and the length limit of
            // the buffer does not apply to it.
            m_text = value.text != nullptr ? value.text : "";
            return;
        }
        // The cut comes before the test for a whole value, so the text shows what single precision
        // can hold: 16777217 becomes 16777216.
        const float f = Convert_RealToFloat(value.real);
        // Only equality with f matters here, so the rounding direction makes no difference: a
        // value with a fraction differs from its rounded form either way. Infinity equals itself
        // but fails the range test and takes the "%.0f" form.
        const float whole = std::nearbyint(f);
        // A whole value beyond the integer range keeps its digits instead of
        // turning into the conversion's INT32_MIN.
        if (f == whole && std::fabs(whole) < 2147483648.0f)
            snprintf(m_buffer, sizeof m_buffer, "%d", Convert_RealToInt32(whole));
        else if (f == whole) snprintf(m_buffer, sizeof m_buffer, "%.0f", double(whole));
        else snprintf(m_buffer, sizeof m_buffer, "%.2f", double(f));
        m_text = m_buffer;
    }
    // Valid only while both this object and the argument it was built from exist. The text
    // handlers therefore keep the object in a local until their draw call has returned.
    const char* Get() const { return m_text; }

private:
    // Left unfilled for strings, so it must be read through m_text only. Do not copy an object
    // that holds a number: the copy's m_text would still point at this buffer in the original.
    char m_buffer[kValueTextSize];
    const char* m_text = m_buffer;
};

// ---- colour and alpha ---------------------------------------------------------------

QM_BUILTIN(F_DrawSetColour) { GR_Colour_Set(RoundSingle(args, 0)); }
QM_BUILTIN(F_DrawSetAlpha) { GR_Alpha_Set(F32(args, 0)); }
// The mask drops the top byte, so scripts get the 24-bit colour alone: a stored 0xFF0000FF is
// answered as 255.
QM_BUILTIN(F_DrawGetColour) { Answer(result, GR_Colour_Get() & 0xFFFFFF); }
QM_BUILTIN(F_DrawGetAlpha) { Answer(result, GR_Alpha_Get()); }

QM_BUILTIN(F_MakeColourRGB) {
    // 32-bit arithmetic that wraps rather than overflows; no channel is clamped.
    const uint32_t r = uint32_t(Trunc(args, 0)), g = uint32_t(Trunc(args, 1)), b = uint32_t(Trunc(args, 2));
    // Red ends in the lowest byte, green in the next and blue above it: 255, 128, 0 gives 128 *
    // 256 + 255 = 33023. A channel above 255 carries into its neighbour, so red 256 gives the same
    // colour as green 1.
    Answer(result, int32_t((b * 256u + g) * 256u + r));
}

QM_BUILTIN(F_MakeColourHSV) {
    ColorTriple hsv;
    // The triple is a local handed in for the conversion, and it is packed within the same
    // expression, while it still exists.
    Answer(result, Color_PackHSV(*Color_FromHSV(&hsv, RoundSingle(args, 0), RoundSingle(args, 1), RoundSingle(args, 2))));
}

// Undoes the packing of F_MakeColourRGB for the lowest byte: 33023 % 256 gives back red 255.
QM_BUILTIN(F_ColourGetRed) { Answer(result, RoundSingle(args, 0) % 256); }
// Dividing by 256 first drops the red byte: 33023 / 256 is 128, and 128 % 256 is the green that
// went in.
QM_BUILTIN(F_ColourGetGreen) { Answer(result, (RoundSingle(args, 0) / 256) % 256); }
// Dividing by 65536 drops red and green; 33023 / 65536 is 0, so blue is 0. The final remainder
// keeps bits above the 24-bit colour out of the answer.
QM_BUILTIN(F_ColourGetBlue) { Answer(result, (RoundSingle(args, 0) / 65536) % 256); }
// Hue, saturation and value are elements 0, 1 and 2 of the same triple, and each of the three
// getters converts the whole colour again to read one of them.
QM_BUILTIN(F_ColourGetHue) { Answer(result, Color_GetHSV(uint32_t(RoundSingle(args, 0))).b[0]); }
QM_BUILTIN(F_ColourGetSaturation) { Answer(result, Color_GetHSV(uint32_t(RoundSingle(args, 0))).b[1]); }
QM_BUILTIN(F_ColourGetValue) { Answer(result, Color_GetHSV(uint32_t(RoundSingle(args, 0))).b[2]); }

QM_BUILTIN(F_MergeColour) {
    // The two colours are rounded to integers, but the amount stays a full double so that its
    // fraction survives.
    Answer(result, Color_Merge(uint32_t(RoundSingle(args, 0)), uint32_t(RoundSingle(args, 1)), Real(args, 2)));
}

QM_BUILTIN(F_DrawGetPixel) {
    int32_t x = 0, y = 0;
    // The arguments are room coordinates, so they are mapped through the current view before the
    // read. Without this step the pixel would be wrong whenever the view is scrolled or scaled.
    GR_Window_RoomToScreen(World_State.room.viewCurrent, F32(args, 0), F32(args, 1), &x, &y);
    Answer(result, GR_D3D_GetPixel(x, y));
}

// ---- blending, alpha test and clearing -------------------------------------------------

QM_BUILTIN(F_DrawSetBlendMode) { GR_D3D_SetBlendMode(RoundSingle(args, 0)); }
QM_BUILTIN(F_DrawSetBlendModeExt) { GR_D3D_SetBlendModeExt(uint32_t(RoundSingle(args, 0)), uint32_t(RoundSingle(args, 1))); }
QM_BUILTIN(F_DrawSetColourWriteEnable) {
    // The four switches are passed on in argument order, each by the strict test against one half,
    // so a script can give true and false or 1 and 0.
    GR_D3D_SetColourWriteEnable(Above(args, 0), Above(args, 1), Above(args, 2), Above(args, 3));
}
QM_BUILTIN(F_DrawSetAlphaTest) { GR_D3D_SetAlphaTest(Above(args, 0)); }
QM_BUILTIN(F_DrawGetAlphaTest) { Answer(result, GR_D3D_GetAlphaTest() ? 1.0 : 0.0); }
QM_BUILTIN(F_DrawSetAlphaTestRefValue) { GR_D3D_SetAlphaTestRef(uint32_t(RoundSingle(args, 0))); }
QM_BUILTIN(F_DrawGetAlphaTestRefValue) { Answer(result, GR_D3D_GetAlphaTestRef()); }
// The colour argument is a plain 24-bit value with no alpha, so full alpha is added here; whatever
// the argument had in its top byte becomes 0xFF.
QM_BUILTIN(F_DrawClear) { GR_Screen_Clear(uint32_t(RoundSingle(args, 0)) | kOpaque); }
// Here the alpha goes on as an argument of its own, so the colour is passed without the opaque
// byte.
QM_BUILTIN(F_DrawClearAlpha) { GR_Screen_ClearAlpha(uint32_t(RoundSingle(args, 0)), F32(args, 1)); }

// ---- shapes -------------------------------------------------------------------------------

QM_BUILTIN(F_DrawPoint) { GR_Shape_Point(F32(args, 0), F32(args, 1)); }
QM_BUILTIN(F_DrawLine) { GR_Shape_Line(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3)); }
QM_BUILTIN(F_DrawLineWidth) {
    GR_Shape_LineWidth(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4));
}
QM_BUILTIN(F_DrawRectangle) {
    GR_Shape_Rectangle(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), FlagSingle(args, 4));
}
QM_BUILTIN(F_DrawRoundRect) {
    // The two corner sizes are fixed, so argument 4 is already the outline flag, as in
    // draw_rectangle.
    GR_Shape_RoundRect(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), kRoundCorner, kRoundCorner,
                       FlagSingle(args, 4));
}
QM_BUILTIN(F_DrawTriangle) {
    GR_Shape_Triangle(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5),
                      FlagSingle(args, 6));
}
QM_BUILTIN(F_DrawCircle) { GR_Shape_Circle(F32(args, 0), F32(args, 1), F32(args, 2), FlagSingle(args, 3)); }
QM_BUILTIN(F_DrawEllipse) {
    GR_Shape_Ellipse(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), FlagSingle(args, 4));
}
QM_BUILTIN(F_DrawArrow) { GR_Shape_Arrow(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4)); }
QM_BUILTIN(F_DrawButton) { GR_Shape_Button(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), FlagSingle(args, 4)); }

// Eleven arguments go in, but the shape call wants three bar colours and the script gives two, in
// arguments 6 and 7.
QM_BUILTIN(F_DrawHealthBar) {
    const int32_t low = RoundSingle(args, 6), high = RoundSingle(args, 7);
    // The third colour is mixed with amount 0.5, so it lies halfway between the other two. Both
    // are rounded once above and reused, which keeps the mix and the end colours consistent.
    const int32_t middle = int32_t(Color_Merge(uint32_t(low), uint32_t(high), 0.5));
    GR_Shape_HealthBar(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), RoundSingle(args, 5), low,
                       middle, high, RoundSingle(args, 8), FlagSingle(args, 9), FlagSingle(args, 10));
}

QM_BUILTIN(F_DrawPath) {
    const CPath* path = Path_Get(RoundSingle(args, 0));
    // An index with no path is reported and nothing is drawn; the pointer must not be used before
    // this test.
    if (path == nullptr) {
        Code_Error_Report("Trying to drawn non-existing path.", false);
        return;
    }
    // With the flag in argument 3 set, the path is drawn at its own coordinates and the position
    // in arguments 1 and 2 is not read. Otherwise that position goes along with the call.
    if (FlagSingle(args, 3)) path->Draw(0.0f, 0.0f, true);
    else path->Draw(F32(args, 1), F32(args, 2), false);
}

QM_BUILTIN(F_DrawPointColour) { GR_Shape_PointColour(F32(args, 0), F32(args, 1), RoundSingle(args, 2)); }
QM_BUILTIN(F_DrawLineColour) {
    GR_Shape_LineColour(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), RoundSingle(args, 4), RoundSingle(args, 5));
}
QM_BUILTIN(F_DrawLineWidthColour) {
    GR_Shape_LineWidthColour(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), RoundSingle(args, 5),
                             RoundSingle(args, 6));
}
QM_BUILTIN(F_DrawRectangleColour) {
    // Arguments 4 to 7 are one colour for each corner, which pushes the outline flag to argument
    // 8.
    GR_Shape_RectangleColour(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), RoundSingle(args, 4),
                             RoundSingle(args, 5), RoundSingle(args, 6), RoundSingle(args, 7), FlagSingle(args, 8));
}
QM_BUILTIN(F_DrawRoundRectColour) {
    // Only two colours are taken here, in arguments 4 and 5, unlike the four of the coloured
    // rectangle.
    GR_Shape_RoundRectColour(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), kRoundCorner, kRoundCorner,
                             RoundSingle(args, 4), RoundSingle(args, 5), FlagSingle(args, 6));
}
QM_BUILTIN(F_DrawTriangleColour) {
    GR_Shape_TriangleColour(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5),
                            RoundSingle(args, 6), RoundSingle(args, 7), RoundSingle(args, 8), FlagSingle(args, 9));
}
QM_BUILTIN(F_DrawCircleColour) {
    GR_Shape_CircleColour(F32(args, 0), F32(args, 1), F32(args, 2), RoundSingle(args, 3), RoundSingle(args, 4), FlagSingle(args, 5));
}
QM_BUILTIN(F_DrawEllipseColour) {
    GR_Shape_EllipseColour(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), RoundSingle(args, 4), RoundSingle(args, 5),
                           FlagSingle(args, 6));
}
QM_BUILTIN(F_DrawSetCirclePrecision) { GR_Shape_SetCirclePrecision(RoundSingle(args, 0)); }

// ---- primitives -----------------------------------------------------------------------------

QM_BUILTIN(F_DrawPrimitiveBegin) { GR_Prim_Begin(RoundSingle(args, 0), kNoValue); }
// The texture is rounded from the full double, because single precision cannot tell 16777217 from
// 16777216 and a large handle would turn into another one. The primitive kind is a small number
// and goes through single precision like other kinds.
QM_BUILTIN(F_DrawPrimitiveBeginTexture) { GR_Prim_Begin(RoundSingle(args, 0), RoundExact(args, 1)); }
// Closes the primitive opened by either begin built-in; the vertex built-ins carry no kind or
// texture, so they depend on the begin call that came before them.
QM_BUILTIN(F_DrawPrimitiveEnd) { GR_Prim_End(); }
QM_BUILTIN(F_DrawVertex) { GR_Prim_Vertex(F32(args, 0), F32(args, 1)); }
// The colour is rounded to an integer while the alpha after it stays a fraction; the textured form
// below keeps the same order after its texture coordinates.
QM_BUILTIN(F_DrawVertexColour) { GR_Prim_VertexColour(F32(args, 0), F32(args, 1), RoundSingle(args, 2), F32(args, 3)); }
QM_BUILTIN(F_DrawVertexTexture) { GR_Prim_VertexTexture(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3)); }
QM_BUILTIN(F_DrawVertexTextureColour) {
    GR_Prim_VertexTextureColour(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), RoundSingle(args, 4),
                                F32(args, 5));
}

// ---- fonts and text ---------------------------------------------------------------------------

QM_BUILTIN(F_DrawSetFont) { GR_Text_SetFont(RoundSingle(args, 0)); }
QM_BUILTIN(F_DrawSetHAlign) { GR_Text_SetHAlign(RoundSingle(args, 0)); }
QM_BUILTIN(F_DrawSetVAlign) { GR_Text_SetVAlign(RoundSingle(args, 0)); }
QM_BUILTIN(F_StringWidth) { Answer(result, GR_Text_Width(TextOf(args, 0), kNoValue)); }
// Both the line separation and the wrap width are left open, so it takes two fillers where
// string_width takes one.
QM_BUILTIN(F_StringHeight) { Answer(result, GR_Text_Height(TextOf(args, 0), kNoValue, kNoValue)); }
// Takes the same three arguments as string_height_ext, but reads only the text and the width in
// argument 2. The separation in argument 1 concerns the height and is not used.
QM_BUILTIN(F_StringWidthExt) { Answer(result, GR_Text_Width(TextOf(args, 0), RoundSingle(args, 2))); }
QM_BUILTIN(F_StringHeightExt) { Answer(result, GR_Text_Height(TextOf(args, 0), RoundSingle(args, 1), RoundSingle(args, 2))); }

QM_BUILTIN(F_DrawText) {
    const CValueText text(args[2]);
    GR_Text_Draw(F32(args, 0), F32(args, 1), text.Get(), kNoValue, kNoValue);
}
// The separation and wrap width of arguments 3 and 4 replace the two fillers that draw_text
// passes; otherwise the two handlers are alike.
QM_BUILTIN(F_DrawTextExt) {
    const CValueText text(args[2]);
    GR_Text_Draw(F32(args, 0), F32(args, 1), text.Get(), RoundSingle(args, 3), RoundSingle(args, 4));
}
QM_BUILTIN(F_DrawTextTransformed) {
    const CValueText text(args[2]);
    // No separation or width is taken here, so the two scales and the angle start at argument 3.
    // In the ext form below they move to 5, 6 and 7.
    GR_Text_DrawTransformed(F32(args, 0), F32(args, 1), text.Get(), kNoValue, kNoValue, F32(args, 3), F32(args, 4),
                            F32(args, 5));
}
QM_BUILTIN(F_DrawTextExtTransformed) {
    const CValueText text(args[2]);
    GR_Text_DrawTransformed(F32(args, 0), F32(args, 1), text.Get(), RoundSingle(args, 3), RoundSingle(args, 4), F32(args, 5),
                            F32(args, 6), F32(args, 7));
}
QM_BUILTIN(F_DrawTextColour) {
    const CValueText text(args[2]);
    // Four corner colours in arguments 3 to 6 come before the alpha in argument 7. The alpha is
    // given by the script here, where draw_text has no argument for it.
    GR_Text_DrawColour(F32(args, 0), F32(args, 1), text.Get(), kNoValue, kNoValue, RoundSingle(args, 3), RoundSingle(args, 4),
                       RoundSingle(args, 5), RoundSingle(args, 6), F32(args, 7));
}
QM_BUILTIN(F_DrawTextTransformedColour) {
    const CValueText text(args[2]);
    GR_Text_DrawTransformedColour(F32(args, 0), F32(args, 1), text.Get(), kNoValue, kNoValue, F32(args, 3),
                                  F32(args, 4), F32(args, 5), RoundSingle(args, 6), RoundSingle(args, 7), RoundSingle(args, 8),
                                  RoundSingle(args, 9), F32(args, 10));
}
QM_BUILTIN(F_DrawTextExtColour) {
    const CValueText text(args[2]);
    GR_Text_DrawColour(F32(args, 0), F32(args, 1), text.Get(), RoundSingle(args, 3), RoundSingle(args, 4), RoundSingle(args, 5),
                       RoundSingle(args, 6), RoundSingle(args, 7), RoundSingle(args, 8), F32(args, 9));
}
QM_BUILTIN(F_DrawTextExtTransformedColour) {
    const CValueText text(args[2]);
    // The longest form, with arguments in groups: 0 and 1 position, 2 text, 3 and 4 separation and
    // width, 5 to 7 scales and angle, 8 to 11 colours, 12 alpha. The shorter forms leave out whole
    // groups, so the later indices move down while the order stays.
    GR_Text_DrawTransformedColour(F32(args, 0), F32(args, 1), text.Get(), RoundSingle(args, 3), RoundSingle(args, 4),
                                  F32(args, 5), F32(args, 6), F32(args, 7), RoundSingle(args, 8), RoundSingle(args, 9),
                                  RoundSingle(args, 10), RoundSingle(args, 11), F32(args, 12));
}

// ---- surfaces -------------------------------------------------------------------------------

// The surface of argument k after the report for one that does not exist;
// -1 when there is none.
int32_t SurfaceArg(const CValue* args, int32_t k) {
    const int32_t id = RoundExact(args, k);
    // Most surface handlers begin here and go on only with an id of zero or more. On a missing
    // surface they stop after the report, and those that answer leave the result untouched.
    return GR_Surface_Require(id) ? id : kNoValue;
}

QM_BUILTIN(F_SurfaceCreate) {
    const int32_t w = RoundExact(args, 0), h = RoundExact(args, 1);
    // Both sizes are checked after rounding, so a width of 0.2 is refused as zero. No surface is
    // made and no id is answered in that case.
    if (w <= 0 || h <= 0) {
        Code_Error_Report("Invalid surface dimensions", false);
        return;
    }
    Answer(result, GR_Surface_Create(w, h));
}
QM_BUILTIN(F_SurfaceFree) {
    const int32_t id = SurfaceArg(args, 0);
    if (id >= 0) GR_Surface_Free(id);
}
// Asking about a surface that is gone is a normal question, so this skips SurfaceArg and its
// report and simply answers 0.
QM_BUILTIN(F_SurfaceExists) { Answer(result, GR_Surface_Exists(RoundExact(args, 0)) ? 1.0 : 0.0); }
QM_BUILTIN(F_SurfaceGetWidth) { Answer(result, GR_Surface_GetWidth(RoundExact(args, 0))); }
QM_BUILTIN(F_SurfaceGetHeight) { Answer(result, GR_Surface_GetHeight(RoundExact(args, 0))); }
QM_BUILTIN(F_SurfaceGetTexture) {
    const int32_t id = RoundExact(args, 0);
    // A missing surface is answered with -1 and no report, which is the same value
    // draw_primitive_begin passes for no texture.
    Answer(result, GR_Surface_Exists(id) ? GR_Surface_GetTexture(id) : kNoValue);
}
QM_BUILTIN(F_SurfaceSetTarget) {
    const int32_t id = SurfaceArg(args, 0);
    // A missing surface leaves the result unset; 0 is answered only when the surface exists but
    // could not be made the target.
    if (id >= 0) Answer(result, GR_Surface_SetTarget(id) ? 1.0 : 0.0);
}
QM_BUILTIN(F_SurfaceSetTargetExt) {
    // The surface is argument 1 here and not argument 0, which holds the target's index. That
    // index is read only after the surface has been found.
    const int32_t id = SurfaceArg(args, 1);
    if (id >= 0) Answer(result, GR_Surface_SetTargetExt(RoundExact(args, 0), id) ? 1.0 : 0.0);
}
QM_BUILTIN(F_SurfaceResetTarget) { Answer(result, GR_Surface_ResetTarget() ? 1.0 : 0.0); }

QM_BUILTIN(F_DrawSurface) {
    const int32_t id = SurfaceArg(args, 0);
    // The position is rounded down to whole pixels, for negative numbers too: 10.7 becomes 10 and
    // -0.5 becomes -1. The other surface drawing handlers pass their positions as given.
    if (id >= 0) GR_Surface_Draw(id, std::floor(F32(args, 1)), std::floor(F32(args, 2)));
}
QM_BUILTIN(F_DrawSurfaceExt) {
    const int32_t id = SurfaceArg(args, 0);
    if (id < 0) return;
    GR_Surface_DrawExt(id, F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), RoundSingle(args, 6),
                       F32(args, 7));
}
QM_BUILTIN(F_DrawSurfaceStretched) {
    const int32_t id = SurfaceArg(args, 0);
    if (id < 0) return;
    // With no colour or alpha argument, this uses white and the alpha set by draw_set_alpha,
    // through the same call as the ext form.
    GR_Surface_DrawStretchedExt(id, F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), kWhite, GR_Alpha_Get());
}
QM_BUILTIN(F_DrawSurfaceStretchedExt) {
    const int32_t id = SurfaceArg(args, 0);
    if (id < 0) return;
    GR_Surface_DrawStretchedExt(id, F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), RoundSingle(args, 5),
                                F32(args, 6));
}
QM_BUILTIN(F_DrawSurfacePart) {
    const int32_t id = SurfaceArg(args, 0);
    if (id < 0) return;
    // The part is drawn at scale 1 in both directions. Arguments 1 to 4 choose the piece of the
    // surface, 5 and 6 the place it goes to.
    GR_Surface_DrawPartExt(id, F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), F32(args, 6),
                           1.0f, 1.0f, kWhite, GR_Alpha_Get());
}
QM_BUILTIN(F_DrawSurfacePartExt) {
    const int32_t id = SurfaceArg(args, 0);
    if (id < 0) return;
    GR_Surface_DrawPartExt(id, F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), F32(args, 6),
                           F32(args, 7), F32(args, 8), RoundSingle(args, 9), F32(args, 10));
}
QM_BUILTIN(F_DrawSurfaceGeneral) {
    const int32_t id = SurfaceArg(args, 0);
    if (id < 0) return;
    // Adds an angle in argument 9 and four corner colours in 10 to 13 to what the part_ext form
    // takes, so the alpha ends up in argument 14.
    GR_Surface_DrawGeneral(id, F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5), F32(args, 6),
                           F32(args, 7), F32(args, 8), F32(args, 9), RoundSingle(args, 10), RoundSingle(args, 11),
                           RoundSingle(args, 12), RoundSingle(args, 13), F32(args, 14));
}

// Tiling covers the running room; without one there is nothing to cover.
void DrawSurfaceTiled(const CValue* args, float xscale, float yscale, int32_t colour, float alpha) {
    // The surface is looked up before the room is tested, so a missing surface is reported even
    // when no room is running. A missing room ends the call without a report.
    const int32_t id = SurfaceArg(args, 0);
    const CGameRoom* room = World_State.room.current;
    if (id < 0 || room == nullptr) return;
    // The area to fill runs from 0, 0 to the room's width and height, so it follows the room and
    // not the view. Arguments 1 and 2 are read here for both tiled built-ins; scale, colour and
    // alpha come from the caller.
    GR_Surface_DrawTiledExt(id, F32(args, 1), F32(args, 2), xscale, yscale, true, true, 0.0f, 0.0f,
                            float(room->width), float(room->height), colour, alpha);
}
QM_BUILTIN(F_DrawSurfaceTiled) { DrawSurfaceTiled(args, 1.0f, 1.0f, kWhite, GR_Alpha_Get()); }
QM_BUILTIN(F_DrawSurfaceTiledExt) {
    DrawSurfaceTiled(args, F32(args, 3), F32(args, 4), RoundSingle(args, 5), F32(args, 6));
}

QM_BUILTIN(F_SurfaceSave) {
    const int32_t id = SurfaceArg(args, 0);
    // A file name that is not a string is passed on as empty text by TextOf, not as null.
    if (id >= 0) GR_Surface_Save(id, TextOf(args, 1));
}
QM_BUILTIN(F_SurfaceSavePart) {
    const int32_t id = SurfaceArg(args, 0);
    if (id < 0) return;
    // The rectangle goes through exact rounding, like the pixel positions of the get and copy
    // handlers, and is handed on uncut.
    GR_Surface_SavePart(id, TextOf(args, 1), RoundExact(args, 2), RoundExact(args, 3), RoundExact(args, 4),
                        RoundExact(args, 5));
}
QM_BUILTIN(F_SurfaceGetPixel) {
    const int32_t id = SurfaceArg(args, 0);
    if (id >= 0) Answer(result, GR_Surface_GetPixel(id, RoundExact(args, 1), RoundExact(args, 2)));
}
QM_BUILTIN(F_SurfaceCopy) {
    // The destination is checked first, and a missing one ends the call before the source is
    // looked up, so a call with two bad surfaces gives one report.
    const int32_t destination = SurfaceArg(args, 0);
    if (destination < 0) return;
    // The source comes after the destination's position, so it is argument 3. Nothing is copied
    // unless both surfaces exist.
    const int32_t source = SurfaceArg(args, 3);
    if (source >= 0) GR_Surface_Copy(destination, RoundExact(args, 1), RoundExact(args, 2), source);
}
QM_BUILTIN(F_SurfaceCopyPart) {
    const int32_t destination = SurfaceArg(args, 0);
    if (destination < 0) return;
    const int32_t source = SurfaceArg(args, 3);
    if (source < 0) return;
    // Arguments 4 to 7 choose the piece of the source; 1 and 2 are the place in the destination.
    GR_Surface_CopyPart(destination, RoundExact(args, 1), RoundExact(args, 2), source, RoundExact(args, 4),
                        RoundExact(args, 5), RoundExact(args, 6), RoundExact(args, 7));
}

// Registered with the drawing built-ins although it belongs to the shaders:
// corner numbers ride in the vertex colours of textured quads.
QM_BUILTIN(F_ShaderEnableCornerId) {
    // Only a real is accepted, because the number is read straight from the value below. After the
    // report the setting stays as it was.
    if (args[0].Kind() != VALUE_REAL) {
        Code_Error_Report("Illegal argument type", false);
        return;
    }
    // The setting is shared state and lasts until the next call, so a script that turns it on for
    // one shader has to turn it off again. Values up to and including 0.5 mean off.
    Graphics_State.textureDraw.cornerIds = args[0].real > 0.5;
}

}  // namespace

// Ids follow this order; compiled games name built-ins by id.
const BuiltinEntry Function_Graphics_DrawEntries[] = {
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"make_color", F_MakeColourRGB, 3},
    {"make_colour", F_MakeColourRGB, 3},
    {"make_color_rgb", F_MakeColourRGB, 3},
    {"make_colour_rgb", F_MakeColourRGB, 3},
    {"make_color_hsv", F_MakeColourHSV, 3},
    {"make_colour_hsv", F_MakeColourHSV, 3},
    {"color_get_red", F_ColourGetRed, 1},
    {"colour_get_red", F_ColourGetRed, 1},
    {"color_get_green", F_ColourGetGreen, 1},
    {"colour_get_green", F_ColourGetGreen, 1},
    {"color_get_blue", F_ColourGetBlue, 1},
    {"colour_get_blue", F_ColourGetBlue, 1},
    {"color_get_hue", F_ColourGetHue, 1},
    {"colour_get_hue", F_ColourGetHue, 1},
    {"color_get_saturation", F_ColourGetSaturation, 1},
    {"colour_get_saturation", F_ColourGetSaturation, 1},
    {"color_get_value", F_ColourGetValue, 1},
    {"colour_get_value", F_ColourGetValue, 1},
    {"merge_color", F_MergeColour, 3},
    {"merge_colour", F_MergeColour, 3},
    {"draw_getpixel", F_DrawGetPixel, 2},
    {"draw_set_blend_mode", F_DrawSetBlendMode, 1},
    {"draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2},
    {"draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4},
    {"draw_set_alpha_test", F_DrawSetAlphaTest, 1},
    {"draw_get_alpha_test", F_DrawGetAlphaTest, 0},
    {"draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRefValue, 1},
    {"draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRefValue, 0},
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},
    {"draw_point", F_DrawPoint, 2},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_roundrect", F_DrawRoundRect, 5},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthBar, 11},
    {"draw_path", F_DrawPath, 4},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
    {"draw_vertex", F_DrawVertex, 2},
    {"draw_vertex_color", F_DrawVertexColour, 4},
    {"draw_vertex_colour", F_DrawVertexColour, 4},
    {"draw_vertex_texture", F_DrawVertexTexture, 4},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
    {"draw_set_font", F_DrawSetFont, 1},
    {"draw_set_halign", F_DrawSetHAlign, 1},
    {"draw_set_valign", F_DrawSetVAlign, 1},
    {"string_width", F_StringWidth, 1},
    {"string_height", F_StringHeight, 1},
    {"string_width_ext", F_StringWidthExt, 3},
    {"string_height_ext", F_StringHeightExt, 3},
    {"draw_text", F_DrawText, 3},
    {"draw_text_ext", F_DrawTextExt, 5},
    {"draw_text_transformed", F_DrawTextTransformed, 6},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
    {"draw_text_color", F_DrawTextColour, 8},
    {"draw_text_colour", F_DrawTextColour, 8},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
    {"draw_text_ext_color", F_DrawTextExtColour, 10},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
    {"surface_create", F_SurfaceCreate, 2},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_get_width", F_SurfaceGetWidth, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1},
    {"surface_set_target", F_SurfaceSetTarget, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"surface_getpixel", F_SurfaceGetPixel, 3},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
};
// Taken from the size of the array, so it follows the table when rows change.
const int32_t Function_Graphics_DrawEntryCount =
    int32_t(sizeof(Function_Graphics_DrawEntries) / sizeof(Function_Graphics_DrawEntries[0]));
