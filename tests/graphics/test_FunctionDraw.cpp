// The drawing built-ins called by name on the recording backend: the
// table's order, argument conversions (rounding through single precision,
// truncation, flags at 0.5), colour results, shapes and primitives reaching
// the batcher, real values drawn as text, the surface built-ins and their
// reports, and tiling that needs a running room.
#include "../support/BuiltinCall.h"
#include "graphics/Graphics_State.h"
#include "TextureDrawFixture.h"

#include "base/EmbeddedImage.h"
#include "graphics/EmbeddedImages.h"
#include "bindings/graphics/Function_Graphics.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_Text.h"
#include "graphics/Graphics_View.h"
#include "graphics/Surface.h"
#include "support/RecordingGpu.h"
#include "support/TestScript.h"
#include "world/Room.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::Call;
using test_support::R;
using test_support::S;

// Ids are places in the table: this order is what compiled games rely on.
const std::vector<std::pair<std::string, int32_t>> kOrder = {
    {"draw_set_color", 1}, {"draw_set_colour", 1}, {"draw_set_alpha", 1}, {"draw_get_color", 0},
    {"draw_get_colour", 0}, {"draw_get_alpha", 0}, {"make_color", 3}, {"make_colour", 3}, {"make_color_rgb", 3},
    {"make_colour_rgb", 3}, {"make_color_hsv", 3}, {"make_colour_hsv", 3}, {"color_get_red", 1},
    {"colour_get_red", 1}, {"color_get_green", 1}, {"colour_get_green", 1}, {"color_get_blue", 1},
    {"colour_get_blue", 1}, {"color_get_hue", 1}, {"colour_get_hue", 1}, {"color_get_saturation", 1},
    {"colour_get_saturation", 1}, {"color_get_value", 1}, {"colour_get_value", 1}, {"merge_color", 3},
    {"merge_colour", 3}, {"draw_getpixel", 2}, {"draw_set_blend_mode", 1}, {"draw_set_blend_mode_ext", 2},
    {"draw_set_color_write_enable", 4}, {"draw_set_alpha_test", 1}, {"draw_get_alpha_test", 0},
    {"draw_set_alpha_test_ref_value", 1}, {"draw_get_alpha_test_ref_value", 0}, {"draw_clear", 1},
    {"draw_clear_alpha", 2}, {"draw_point", 2}, {"draw_line", 4}, {"draw_line_width", 5}, {"draw_rectangle", 5},
    {"draw_roundrect", 5}, {"draw_triangle", 7}, {"draw_circle", 4}, {"draw_ellipse", 5}, {"draw_arrow", 5},
    {"draw_button", 5}, {"draw_healthbar", 11}, {"draw_path", 4}, {"draw_point_color", 3},
    {"draw_point_colour", 3}, {"draw_line_color", 6}, {"draw_line_colour", 6}, {"draw_line_width_color", 7},
    {"draw_line_width_colour", 7}, {"draw_rectangle_color", 9}, {"draw_rectangle_colour", 9},
    {"draw_roundrect_color", 7}, {"draw_roundrect_colour", 7}, {"draw_triangle_color", 10},
    {"draw_triangle_colour", 10}, {"draw_circle_color", 6}, {"draw_circle_colour", 6}, {"draw_ellipse_color", 7},
    {"draw_ellipse_colour", 7}, {"draw_set_circle_precision", 1}, {"draw_primitive_begin", 1},
    {"draw_primitive_begin_texture", 2}, {"draw_primitive_end", 0}, {"draw_vertex", 2}, {"draw_vertex_color", 4},
    {"draw_vertex_colour", 4}, {"draw_vertex_texture", 4}, {"draw_vertex_texture_color", 6}, {"draw_set_font", 1},
    {"draw_set_halign", 1}, {"draw_set_valign", 1}, {"string_width", 1}, {"string_height", 1},
    {"string_width_ext", 3}, {"string_height_ext", 3}, {"draw_text", 3}, {"draw_text_ext", 5},
    {"draw_text_transformed", 6}, {"draw_text_ext_transformed", 8}, {"draw_text_color", 8},
    {"draw_text_colour", 8}, {"draw_text_transformed_color", 11}, {"draw_text_transformed_colour", 11},
    {"draw_text_ext_color", 10}, {"draw_text_ext_colour", 10}, {"draw_text_ext_transformed_color", 13},
    {"draw_text_ext_transformed_colour", 13}, {"surface_create", 2}, {"surface_free", 1}, {"surface_exists", 1},
    {"surface_get_width", 1}, {"surface_get_height", 1}, {"surface_get_texture", 1}, {"surface_set_target", 1},
    {"surface_set_target_ext", 2}, {"surface_reset_target", 0}, {"draw_surface", 3}, {"draw_surface_ext", 8},
    {"draw_surface_stretched", 5}, {"draw_surface_stretched_ext", 7}, {"draw_surface_part", 7},
    {"draw_surface_part_ext", 11}, {"draw_surface_general", 15}, {"draw_surface_tiled", 3},
    {"draw_surface_tiled_ext", 7}, {"surface_save", 2}, {"surface_save_part", 6}, {"surface_getpixel", 3},
    {"surface_copy", 4}, {"surface_copy_part", 8}, {"shader_enable_corner_id", 1}};

// The tests call the rows by name; the table is added once.
void EnsureRegistered() {
    int32_t id = -1;
    // One name stands for the whole table, since the rows are added together. After a test that
    // frees the table, as the display tests do, the lookup fails and the rows are added again.
    if (Code_Function_Find("draw_set_colour", &id)) return;
    for (int32_t i = 0; i < Function_Graphics_DrawEntryCount; i++) {
        const BuiltinEntry& e = Function_Graphics_DrawEntries[i];
        Code_Function_Add(e.name, e.handler, e.argCount);
    }
}

// Shorthand for built-ins whose numeric result is what the test looks at.
double Real(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Real(); }

// One DrawPrimitive of untextured or textured vertices.
struct Prim {
    // The GR_PRIM_ kind, taken from the first argument of the recorded call.
    int32_t type;
    std::vector<SVertexColoured> v;
};

// Runs the drawing built-ins against reset text, colour and shape state, and turns the recorded
// draw calls back into vertices. Tests call a built-in, then collect with Prims or Drawn, each
// time seeing what came since the last mark.
class DrawBuiltins : public TextureDrawFixture {
protected:
    void SetUp() override {
        TextureDrawFixture::SetUp();
        EnsureRegistered();
        EmbeddedImages_Install();
        GR_Text_FreeDefaultFont();
        GR_Text_Reset();
        GR_Colour_Reset();
        GR_Shape_InitCircleTable();
        // The viewport and the view both cover 320 x 240 from the origin, so room positions and
        // screen pixels coincide and tests can use the same numbers for both.
        GR_D3D_SetViewPort(0, 0, 320, 240);
        GR_D3D_SetViewProjection(0, 0, 320, 240, 0);
        Script_ApplySettings(ScriptSettings{.showErrors = false});
        ClearError();
        // Comes last, so that anything recorded during set-up is not counted as a test's drawing.
        Mark();
    }
    void TearDown() override {
        ClearError();
        // The tiling test points this at a room on its own stack. That room is gone by the time
        // TearDown runs, so the pointer has to be cleared before other code follows it.
        World_State.room.current = nullptr;
        GR_Prim_Begin(0, -1);
        // The render state test leaves some channels and the alpha test switched; both are put
        // back so that later drawing is not masked.
        GR_D3D_SetColourWriteEnable(true, true, true, true);
        GR_D3D_SetAlphaTest(false);
        GR_Surface_Shutdown();
        GR_Text_FreeDefaultFont();
        GR_Text_Reset();
        GR_Colour_Reset();
        GR_Shape_InitCircleTable();
        TextureDrawFixture::TearDown();
    }
    static void ClearError() {
        Test_ClearScriptError();
        // The text is freed apart from the flags, and the pointer cleared, so Reported cannot
        // match a message from an earlier call.
        MEM_FREE(Script_State.error.last);
        Script_State.error.last = nullptr;
    }
    // Looks for the message as a part of the recorded text. It does not look at the aborting flag;
    // tests that care about it check it themselves.
    static bool Reported(const char* message) {
        return Script_State.error.occurred && Script_State.error.last != nullptr && std::strstr(Script_State.error.last, message) != nullptr;
    }
    // The primitives drawn since the last mark, positions and colours only.
    std::vector<Prim> Prims() {
        // Primitives wait in the batch until it is flushed, and before that they are not in the
        // log.
        Graphics::FlushBatch();
        std::vector<Prim> prims;
        const auto& records = RecordingGpu_Log().records;
        for (size_t i = m_from; i < records.size(); i++) {
            const GpuRecord& r = records[i];
            if (r.call != GPU_CALL_DRAW_PRIMITIVE) continue;
            const uint32_t stride = r.args[3];
            Prim p{int32_t(r.args[0]), {}};
            // Steps by the recorded vertex size, not by the struct's size, because textured
            // vertices are longer. The bound stops before an incomplete vertex at the end of the
            // data.
            for (size_t at = 0; at + stride <= r.data.size(); at += stride) {
                SVertexColoured c;
                // Copies only the leading part that both vertex layouts share. memcpy is used
                // because the recorded bytes need not be aligned for the struct.
                std::memcpy(&c, &r.data[at], sizeof c);
                p.v.push_back(c);
            }
            prims.push_back(std::move(p));
        }
        // Moves the start forward, so a second call returns only what was drawn after this one.
        Mark();
        return prims;
    }
};

TEST_F(DrawBuiltins, TableOrderAndCounts) {
    std::vector<std::pair<std::string, int32_t>> rows;
    for (int32_t i = 0; i < Function_Graphics_DrawEntryCount; i++)
        rows.emplace_back(Function_Graphics_DrawEntries[i].name, Function_Graphics_DrawEntries[i].argCount);
    // Compares name, argument count and position together. A row put in the middle would shift the
    // id of each row after it, so this list fails on it even when the names are right.
    EXPECT_EQ(rows, kOrder);
}

// ---- colour results and conversions ---------------------------------------------------------

TEST_F(DrawBuiltins, ColourResults) {
    // Script colours hold red in the lowest byte, then green, then blue: 0x123456 has red 0x56,
    // green 0x34 and blue 0x12. For -1 the red remainder is -1, while the division by 256 for
    // green already gives 0.
    struct Case {
        const char* name;
        std::vector<double> args;
        double result;
        const char* why;
    } const cases[] = {
        {"make_colour_rgb", {300, 0, 0}, 300, "channels are not clamped"},
        {"make_color", {1.9, 2.9, 3.9}, (3 * 256 + 2) * 256 + 1, "channels truncate"},
        {"make_colour", {-1.9, 0, 0}, -1, "toward zero"},
        {"make_color_hsv", {0, 255, 255}, 0x0000FF, "red"},
        {"make_colour_hsv", {84.6, 255, 254.6}, 0x00FF00, "rounded: hue 85 is green"},
        {"color_get_red", {-1}, -1, "remainders keep the sign"},
        {"colour_get_green", {-1}, 0, ""},
        {"color_get_blue", {-65536 * 3}, -3, ""},
        {"colour_get_red", {0x123456}, 0x56, ""},
        {"color_get_green", {0x123456}, 0x34, ""},
        {"colour_get_blue", {0x123456}, 0x12, ""},
        {"color_get_red", {0x10.8p0}, 0x10, "ties round to even"},
        {"color_get_red", {0x11.8p0}, 0x12, "ties round to even"},
        {"color_get_red", {16777217}, 0, "single precision first: 2^24 + 1 becomes 2^24"},
        {"color_get_hue", {0x00FF00}, 85, ""},
        {"colour_get_saturation", {0x808080}, 0, ""},
        {"color_get_value", {0x000080}, 128, ""},
        {"merge_colour", {0, 0xFFFFFF, 0.5}, 0x808080, "127.5 rounds to even"},
        {"merge_color", {0x0000FF, 0xFF0000, 0.25}, 0x4000BF, ""},
    };
    // The last merge, traced: a quarter of the way from red to blue leaves red at 255 * 0.75 =
    // 191.25, rounded to 0xBF, and brings blue to 63.75, rounded to 0x40, which gives 0x4000BF.
    for (const Case& c : cases) {
        std::vector<CValue> args;
        for (double a : c.args) args.push_back(R(a));
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
        CValue result = {};
        // The cases have different argument counts, known only at run time, so the handler is
        // called with a vector's data instead of through Real, which takes a braced list.
        Code_Function_Get(id)->handler(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        EXPECT_EQ(result.real, c.result) << c.name << " " << c.why;
    }
}

TEST_F(DrawBuiltins, DrawingColourAlphaAndRenderStates) {
    Call("draw_set_colour", {R(0x123456 + 0.4)});
    EXPECT_EQ(Real("draw_get_color", {}), 0x123456);
    // Single precision has steps of 128 at this size, and 0x80 is exactly one step, so the low
    // bits survive the conversion and only the top byte is dropped.
    Call("draw_set_color", {R(0x7F000080)});
    EXPECT_EQ(Real("draw_get_colour", {}), 0x80) << "low 24 bits";
    Call("draw_set_alpha", {R(0.5)});
    // Alpha is kept as a byte: 0.5 * 255 = 127.5 is cut to 127, so it reads back as about 0.498
    // and not as 0.5.
    EXPECT_FLOAT_EQ(float(Real("draw_get_alpha", {})), 127.0f / 255.0f);

    // Each argument owns one bit, in the order 1, 2, 4, 8. The first three give 1 + 2 + 4 = 7, and
    // the fourth needs a value above 0.5.
    Call("draw_set_color_write_enable", {R(1), R(1), R(1), R(0.5)});
    EXPECT_EQ(Graphics_State.settings.colourWriteMask, 7u) << "0.5 itself turns alpha off";
    Call("draw_set_color_write_enable", {R(0.51), R(0), R(0.6), R(1)});
    // The first, third and fourth flags are on: 1 + 4 + 8 = 13.
    EXPECT_EQ(Graphics_State.settings.colourWriteMask, 13u);

    // This switch also needs more than 0.5, unlike the outline flag of the shapes, which is
    // already on at 0.5.
    Call("draw_set_alpha_test", {R(0.5)});
    EXPECT_EQ(Real("draw_get_alpha_test", {}), 0);
    Call("draw_set_alpha_test", {R(0.6)});
    EXPECT_EQ(Real("draw_get_alpha_test", {}), 1);
    Call("draw_set_alpha_test_ref_value", {R(99.6)});
    EXPECT_EQ(Real("draw_get_alpha_test_ref_value", {}), 100);
}

// Clearing makes the screen opaque; draw_getpixel reads the pixel a room
// position maps to (without views: the rounded position).
TEST_F(DrawBuiltins, ClearAndGetPixel) {
    IGpuSurface* screen = Graphics_State.device.screen->renderSurface;
    Call("draw_clear", {R(0x0000FF)});
    // The surface stores alpha, red, green, blue from the top byte down, while a script colour has
    // red lowest. Script red 0x0000FF therefore reads back as 0xFFFF0000.
    EXPECT_EQ(RecordingGpu_ReadPixel(screen, 3, 3), 0xFFFF0000u) << "alpha forced to 255";
    Call("draw_clear_alpha", {R(0x00FF00), R(0.0)});
    EXPECT_EQ(RecordingGpu_ReadPixel(screen, 3, 3), 0x0000FF00u);

    // The opposite direction of the same swap: red 0x11, green 0x22 and blue 0x33 come back as
    // 0x332211, without the alpha. The position (30.4, 20.6) rounds to the marked pixel (30, 21).
    RecordingGpu_WritePixel(screen, 30, 21, 0xFF112233u);
    EXPECT_EQ(Real("draw_getpixel", {R(30.4), R(20.6)}), 0x332211);
    // The neighbour still has the clear colour, so the read above really hit the one marked pixel.
    EXPECT_EQ(Real("draw_getpixel", {R(31), R(21)}), 0x00FF00);
}

// ---- shapes and primitives -------------------------------------------------------------------

// Outline and show flags are true from 0.5 on, judged in single precision.
TEST_F(DrawBuiltins, FlagsAtOneHalfInSinglePrecision) {
    struct Case {
        double flag;
        int32_t type;
    } const cases[] = {{0.5, GR_PRIM_LINESTRIP},
                       {0.49999999999, GR_PRIM_LINESTRIP},  // 0.5 once single precision
                       {0.4999, GR_PRIM_TRIANGLELIST},
                       {-3, GR_PRIM_TRIANGLELIST}};
    // A true flag gives the outline, a line strip, and a false one the filled shape, a triangle
    // list. 0.49999999999 is nearer to 0.5 than to the next lower float, so it has become 0.5
    // before it is compared.
    for (const Case& c : cases) {
        Call("draw_rectangle", {R(0), R(0), R(10), R(10), R(c.flag)});
        const std::vector<Prim> p = Prims();
        ASSERT_FALSE(p.empty()) << c.flag;
        EXPECT_EQ(p[0].type, c.type) << c.flag;
    }
}

TEST_F(DrawBuiltins, ShapesGetRoundedColours) {
    // Full alpha makes the top byte of the vertex colours 0xFF in the checks below.
    Call("draw_set_alpha", {R(1)});
    Call("draw_point_colour", {R(3), R(4), R(0x0000FE + 0.5)});  // 254.5 rounds to 254
    std::vector<Prim> p = Prims();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, GR_PRIM_POINTLIST);
    ASSERT_EQ(p[0].v.size(), 1u);
    // 254.5 lies halfway and goes to the even 254, which is 0xFE. As red it moves from the lowest
    // byte of the script colour to the third byte of the vertex colour.
    EXPECT_EQ(p[0].v[0].colour, 0xFFFE0000u);

    Call("draw_line_color", {R(0), R(0), R(9), R(0), R(0xFF0000), R(0x00FF00)});
    p = Prims();
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].v.size(), 2u);
    // Each end keeps its own colour: script blue 0xFF0000 at the first vertex and green at the
    // second.
    EXPECT_EQ(p[0].v[0].colour, 0xFF0000FFu);
    EXPECT_EQ(p[0].v[1].colour, 0xFF00FF00u);
}

// The bar at half its amount shows the middle colour, which the built-in
// makes from the minimum and maximum colours.
TEST_F(DrawBuiltins, HealthBarGetsTheMiddleColour) {
    // With the amount at 50, the colour is the even mix of red and green: 127.5 rounds to 128 in
    // each channel, giving 0xFF808000. The last two flags leave out background and border, so each
    // vertex drawn belongs to the bar.
    Call("draw_healthbar", {R(0), R(0), R(50), R(8), R(50), R(0), R(0x0000FF), R(0x00FF00), R(0), R(0), R(0)});
    const std::vector<Prim> p = Prims();
    ASSERT_FALSE(p.empty());
    for (const Prim& prim : p)
        for (const SVertexColoured& v : prim.v) EXPECT_EQ(v.colour, 0xFF808000u);
}

TEST_F(DrawBuiltins, PrimitiveKindsRoundAndTheVertexCapHolds) {
    // 2.6 rounds to kind 3. A strip suits the cap test because it can use any number of vertices
    // from two up, so none is left out for not completing a shape.
    Call("draw_primitive_begin", {R(2.6)});  // a line strip
    for (int32_t i = 0; i < 1002; i++) Call("draw_vertex", {R(i), R(0)});
    // The 1002nd vertex is dropped without disturbing the earlier ones: the count stays at 1001,
    // and the same number reaches the device.
    EXPECT_EQ(Graphics_State.prim.count, 1001);
    Call("draw_primitive_end", {});
    const std::vector<Prim> p = Prims();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, GR_PRIM_LINESTRIP);
    EXPECT_EQ(p[0].v.size(), 1001u);

    // Mixes the vertex calls within one triangle. The third vertex takes the current drawing
    // colour, so only the two with colours of their own are compared.
    Call("draw_primitive_begin", {R(4)});
    Call("draw_vertex_colour", {R(0), R(0), R(0xFF0000), R(1)});
    Call("draw_vertex_color", {R(9), R(0), R(0x00FF00), R(0)});
    Call("draw_vertex", {R(0), R(9)});
    Call("draw_primitive_end", {});
    const std::vector<Prim> q = Prims();
    ASSERT_EQ(q.size(), 1u);
    ASSERT_EQ(q[0].v.size(), 3u);
    EXPECT_EQ(q[0].v[0].colour, 0xFF0000FFu);
    // Alpha 0 clears the top byte, yet the vertex is still stored; dropping it would leave the
    // triangle incomplete.
    EXPECT_EQ(q[0].v[1].colour, 0x0000FF00u);
}

TEST_F(DrawBuiltins, MissingPathIsReported) {
    // No path has this id. The call has to record its message without aborting the script, and
    // leave the batch empty.
    Call("draw_path", {R(12345), R(0), R(0), R(0)});
    EXPECT_TRUE(Reported("Trying to drawn non-existing path."));
    EXPECT_FALSE(Script_State.error.aborting);
    EXPECT_TRUE(Prims().empty());
}

// ---- text ---------------------------------------------------------------------------------------

// A real is drawn as its text: whole values plain, others with two decimals.
TEST_F(DrawBuiltins, RealsAreDrawnAsText) {
    struct Case {
        double value;
        const char* text;
    } const cases[] = {{3, "3"}, {0.5, "0.50"}, {1.0 / 3.0, "0.33"}, {-2, "-2"}, {2.999999999, "3"},
                       {1e10, "10000000000"}};  // no wrap-around past the integer range
    for (const Case& c : cases) {
        // Each value is drawn twice at the same place, once by the built-in and once as the
        // expected text. Drawn is read after each so that the two sets of quads stay apart.
        Call("draw_text", {R(5), R(6), R(c.value)});
        const std::vector<DrawnQuad> byValue = Drawn();
        GR_Text_Draw(5, 6, c.text, -1, -1);
        const std::vector<DrawnQuad> byText = Drawn();
        ASSERT_EQ(byValue.size(), byText.size()) << c.text;
        // Two empty results would be equal and prove nothing, so at least one quad is required.
        ASSERT_FALSE(byText.empty()) << c.text;
        for (size_t k = 0; k < byText.size(); k++)
            for (size_t j = 0; j < byText[k].v.size(); j++) {
                // Equal x means the same place along the line, and equal u the same column of the
                // font texture, so together they stand for the same characters.
                EXPECT_EQ(byValue[k].v[j].x, byText[k].v[j].x) << c.text;
                EXPECT_EQ(byValue[k].v[j].u, byText[k].v[j].u) << c.text;
            }
    }
    Call("draw_text", {R(0), R(0), S("AB")});
    // One quad for each character of the text.
    EXPECT_EQ(Drawn().size(), 2u);
}

TEST_F(DrawBuiltins, StringMeasuresTakeTheirTextOnly) {
    EXPECT_EQ(Real("string_width", {S("MM")}), GR_Text_Width("MM", -1));
    // Differs from draw_text, which writes a real as text: here a real measures as an empty
    // string.
    EXPECT_EQ(Real("string_width", {R(123)}), GR_Text_Width("", -1)) << "a real is not converted";
    EXPECT_EQ(Real("string_height", {S("A#B")}), GR_Text_Height("A#B", -1, -1));
    // The separation is rounded, 29.6 to 30, before it reaches the text code. The width of -1 is
    // passed through unchanged.
    EXPECT_EQ(Real("string_height_ext", {S("A#B"), R(29.6), R(-1)}), GR_Text_Height("A#B", 30, -1));
    EXPECT_EQ(Real("string_width_ext", {S("aa bb"), R(-1), R(1)}), GR_Text_Width("aa bb", 1));
}

// ---- surfaces --------------------------------------------------------------------------------------

TEST_F(DrawBuiltins, SurfaceCreationAndQueries) {
    // The size is checked after rounding, so 0.4 is refused just like 0. One bad side is enough,
    // whichever it is.
    for (auto [w, h] : {std::pair{0.0, 10.0}, {10.0, -1.0}, {0.4, 10.0}}) {
        ClearError();
        EXPECT_EQ(Real("surface_create", {R(w), R(h)}), 0) << w << " x " << h;
        EXPECT_TRUE(Reported("Invalid surface dimensions")) << w << " x " << h;
    }
    EXPECT_EQ(Graphics_State.surfaces.count, 0) << "nothing was made";

    ClearError();
    // The sizes round to the nearest whole number: 100.4 to 100 and 30.6 to 31.
    const double s = Real("surface_create", {R(100.4), R(30.6)});
    ASSERT_GE(s, 0);
    EXPECT_EQ(Real("surface_exists", {R(s)}), 1);
    EXPECT_EQ(Real("surface_get_width", {R(s)}), 100);
    EXPECT_EQ(Real("surface_get_height", {R(s)}), 31);
    EXPECT_EQ(Real("surface_get_texture", {R(s)}), GR_Surface_GetTexture(int32_t(s)));
    // Only one surface exists, so s + 7 names none. The queries answer -1 for it and stay silent,
    // unlike the built-ins that draw to or from a surface.
    for (const char* query : {"surface_get_width", "surface_get_height", "surface_get_texture"})
        EXPECT_EQ(Real(query, {R(s + 7)}), -1) << query;
    EXPECT_EQ(Real("surface_exists", {R(s + 7)}), 0);
    EXPECT_FALSE(Script_State.error.occurred) << "queries report nothing";

    // Setting a target remembers the previous one. The first reset restores it and answers 1, and
    // the second finds nothing remembered and answers 0. The surface is freed only after it has
    // stopped being the target.
    EXPECT_EQ(Real("surface_set_target", {R(s)}), 1);
    EXPECT_EQ(Real("surface_reset_target", {}), 1);
    EXPECT_EQ(Real("surface_reset_target", {}), 0) << "nothing left to restore";

    Call("surface_free", {R(s)});
    EXPECT_EQ(Real("surface_exists", {R(s)}), 0);
    EXPECT_FALSE(Script_State.error.occurred);
}

// Every built-in that takes a surface reports a missing one and does nothing.
TEST_F(DrawBuiltins, MissingSurfacesAreReported) {
    // A real surface is needed for the copy cases, where just one side may be missing at a time.
    // Both the target and the source are tried.
    const double s = Real("surface_create", {R(40), R(20)});
    const CValue none = R(77);
    const struct {
        const char* name;
        std::vector<CValue> args;
    } cases[] = {
        {"surface_free", {none}},
        {"surface_set_target", {none}},
        {"surface_set_target_ext", {R(1), none}},
        {"draw_surface", {none, R(0), R(0)}},
        {"draw_surface_ext", {none, R(0), R(0), R(1), R(1), R(0), R(0xFFFFFF), R(1)}},
        {"draw_surface_stretched", {none, R(0), R(0), R(5), R(5)}},
        {"draw_surface_part", {none, R(0), R(0), R(5), R(5), R(0), R(0)}},
        {"draw_surface_tiled", {none, R(0), R(0)}},
        {"surface_getpixel", {none, R(0), R(0)}},
        {"surface_copy", {R(s), R(0), R(0), none}},
        {"surface_copy", {none, R(0), R(0), R(s)}},
        {"surface_copy_part", {R(s), R(0), R(0), none, R(0), R(0), R(1), R(1)}},
    };
    for (const auto& c : cases) {
        ClearError();
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id));
        // The handler takes a pointer to arguments it may change, while the case table is const,
        // so it gets a copy.
        std::vector<CValue> args = c.args;
        CValue result = {};
        Code_Function_Get(id)->handler(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        // The result starts at zero, so this shows that the handler stored no other answer for a
        // missing surface.
        EXPECT_EQ(result.real, 0) << c.name;
        EXPECT_TRUE(Reported("Trying to use non-existing surface.")) << c.name;
        EXPECT_FALSE(Script_State.error.aborting) << c.name;
    }
    // Checked once after the loop: none of the refused calls left a quad, and the real surface
    // used in the copy cases still exists.
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(Real("surface_exists", {R(s)}), 1);
}

TEST_F(DrawBuiltins, SurfaceDrawingPositions) {
    const double s = Real("surface_create", {R(40), R(20)});
    Call("draw_surface", {R(s), R(10.7), R(20.2)});
    // The negative position tells rounding down from cutting: -0.5 becomes -1, where cutting would
    // give 0.
    Call("draw_surface", {R(s), R(-0.5), R(0)});
    Call("draw_surface_stretched", {R(s), R(1), R(2), R(80), R(10)});
    // Takes 20 x 10 pixels from (10, 5) of the surface and puts them at (3, 4), so the right edge
    // is 3 + 20 = 23.
    Call("draw_surface_part", {R(s), R(10), R(5), R(20), R(10), R(3), R(4)});
    const std::vector<DrawnQuad> q = Drawn();
    // One quad for each of the four calls, in call order, so the indexes below match the calls
    // above.
    ASSERT_EQ(q.size(), 4u);
    EXPECT_FLOAT_EQ(q[0].Left(), 10.0f) << "rounded down";
    EXPECT_FLOAT_EQ(q[0].Top(), 20.0f);
    EXPECT_FLOAT_EQ(q[1].Left(), -1.0f) << "down, not toward zero";
    EXPECT_FLOAT_EQ(q[2].Right(), 81.0f);
    EXPECT_FLOAT_EQ(q[2].Bottom(), 12.0f);
    EXPECT_FLOAT_EQ(q[3].Left(), 3.0f);
    EXPECT_FLOAT_EQ(q[3].Right(), 23.0f) << "scale 1";
}

// Tiling covers the running room; with none there is nothing to tile over.
TEST_F(DrawBuiltins, TilingNeedsARunningRoom) {
    const double s = Real("surface_create", {R(40), R(20)});
    // Set explicitly, so the test does not depend on what ran before. Both tiling calls must then
    // do nothing, and do it without a report.
    World_State.room.current = nullptr;
    Call("draw_surface_tiled", {R(s), R(0), R(0)});
    Call("draw_surface_tiled_ext", {R(s), R(0), R(0), R(1), R(1), R(0xFFFFFF), R(1)});
    EXPECT_TRUE(Drawn().empty());
    EXPECT_FALSE(Script_State.error.occurred);

    // Lives on the stack and is only lent to the world state; TearDown clears the pointer
    // afterwards.
    CGameRoom room;
    room.width = 80;
    room.height = 40;
    World_State.room.current = &room;
    Call("draw_surface_tiled", {R(s), R(0), R(0)});
    // Tiling starts at (0, 0) and the room is an exact multiple of the tile, 80 / 40 by 40 / 20,
    // so no partly visible tiles add to the count.
    EXPECT_EQ(Drawn().size(), 4u) << "2 x 2 tiles of 40 x 20";
    Call("draw_surface_tiled_ext", {R(s), R(0), R(0), R(2), R(2), R(0xFFFFFF), R(1)});
    EXPECT_EQ(Drawn().size(), 1u) << "one tile of 80 x 40 covers the room";
}

TEST_F(DrawBuiltins, SurfacePixelsAndCopies) {
    const double a = Real("surface_create", {R(10), R(10)});
    const double b = Real("surface_create", {R(10), R(10)});
    // The surfaces behind the ids are used directly, so pixels can be placed and checked without
    // going through the built-ins under test.
    IGpuSurface* pa = GR_Surface_GetRecord(int32_t(a))->renderSurface;
    IGpuSurface* pb = GR_Surface_GetRecord(int32_t(b))->renderSurface;
    RecordingGpu_WritePixel(pa, 2, 3, 0xFF112233u);
    EXPECT_EQ(Real("surface_getpixel", {R(a), R(1.6), R(3.4)}), 0x332211) << "coordinates rounded";
    // x = 50 lies outside the 10 x 10 surface. The answer is 0, and the last check of the test
    // shows that no error is reported either.
    EXPECT_EQ(Real("surface_getpixel", {R(a), R(50), R(0)}), 0);

    // Source pixel (2, 3) lands at (5 + 2, 6 + 3) = (7, 9). Only 5 x 4 pixels fit from there, and
    // the part of the source that sticks out is no error.
    Call("surface_copy", {R(b), R(5), R(6), R(a)});
    EXPECT_EQ(RecordingGpu_ReadPixel(pb, 7, 9), 0xFF112233u);
    // Copies the single pixel at (2, 3) to the corner. The target and its position come first,
    // then the source, its position and the size.
    Call("surface_copy_part", {R(b), R(0), R(0), R(a), R(2), R(3), R(1), R(1)});
    EXPECT_EQ(RecordingGpu_ReadPixel(pb, 0, 0), 0xFF112233u);
    EXPECT_FALSE(Script_State.error.occurred);
}

TEST_F(DrawBuiltins, SurfaceSaveWithAnEmptyNameIsReported) {
    // The surface exists, so the empty name is the only thing left to refuse.
    const double s = Real("surface_create", {R(4), R(4)});
    Call("surface_save", {R(s), S("")});
    EXPECT_TRUE(Reported("Trying to save surface to empty image file name."));
    // Both built-ins use the same message, so the first report has to go before the second call is
    // checked.
    ClearError();
    Call("surface_save_part", {R(s), S(""), R(0), R(0), R(2), R(2)});
    EXPECT_TRUE(Reported("Trying to save surface to empty image file name."));
}

}  // namespace

namespace {

TEST_F(DrawBuiltins, CornerIdSwitchTakesRealsOnly) {
    Call("shader_enable_corner_id", {R(0.6)});
    EXPECT_TRUE(Graphics_State.textureDraw.cornerIds);
    Call("shader_enable_corner_id", {R(0.5)});  // strictly above one half
    EXPECT_FALSE(Graphics_State.textureDraw.cornerIds);
    // Switched on first, so that a text taken as zero would show up as the switch going off.
    Call("shader_enable_corner_id", {R(1)});
    Call("shader_enable_corner_id", {S("1")});
    EXPECT_TRUE(Graphics_State.textureDraw.cornerIds) << "a text changes nothing";
}

}  // namespace
