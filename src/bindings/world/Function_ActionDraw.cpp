// The actions that change and test score, lives and health, set the
// captions, draw text, shapes, sprites and backgrounds, and change drawing
// and window settings.
#include "bindings/world/Function_Action.h"

#include "base/Convert.h"
#include "game/Background.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Shape.h"
#include "graphics/GR_Text.h"
#include "host/os/HostProcess.h"
#include "script/Code_Error.h"
#include "script/Event_Names.h"
#include "bindings/shell/Function_Interaction.h"
#include "shell/Graphics_Window.h"
#include "bindings/world/Function_ActionArgs.h"
#include "world/Room.h"
#include "world/Run_Room.h"
#include "base/String.h"
#include "world/Run_RoomCommands.h"
#include "world/Run_Score.h"

#include <cmath>
#include <cstdio>

namespace {

using namespace ActionArgs;

// Sub-event number that F_ActionSetLife hands to PerformEventAll, together with EVENT_OTHER, when
// the lives run out.
constexpr int32_t kEventNoMoreLives = 6;
// The same for health, raised by F_ActionSetHealth.
constexpr int32_t kEventNoMoreHealth = 9;
// Size of the stack buffers that text is put together in. snprintf is given this size, so longer
// text is cut after 1023 characters instead of running past the buffer.
constexpr int32_t kTextBytes = 1024;

// 1 less than, 2 greater than, anything else equal.
bool Compare3(int32_t operation, double d) {
    // d is the current value minus the tested one, so "less than" means the current value is the
    // smaller. A score of 50 tested against 80 gives -30: operation 1 holds, operation 2 does not.
    // The default case asks for an exact match.
    switch (operation) {
        case 1: return d < 0;
        case 2: return d > 0;
        default: return d == 0;
    }
}

// ---- score, lives and health ------------------------------------------------------

QM_BUILTIN(F_ActionSetScore) { World_State.room.score = Round(args, 0) + (World_State.event.argumentRelative ? World_State.room.score : 0); }
// Argument 0 is the number to test against and argument 1 the operation. Only the operation is
// rounded, so a score of 10 tested against 9.5 with operation 2 gives 0.5 and answers 1.
QM_BUILTIN(F_ActionIfScore) { Answer(result, Compare3(Round(args, 1), World_State.room.score - Num(args, 0)) ? 1 : 0); }
QM_BUILTIN(F_ActionSetLife) {
    // The old count is kept so that the event below runs on the crossing only. With 1 life and a
    // relative -1 the count goes to 0 and the event runs; a further -1 goes from 0 to -1 and does
    // not run it again.
    const int32_t old = World_State.room.lives;
    World_State.room.lives = Round(args, 0) + (World_State.event.argumentRelative ? World_State.room.lives : 0);
    // The new count is stored before the event runs, so code in the event reads it and may set
    // lives again.
    if (old > 0 && World_State.room.lives <= 0) PerformEventAll(EVENT_OTHER, kEventNoMoreLives);
}
QM_BUILTIN(F_ActionIfLife) { Answer(result, Compare3(Round(args, 1), World_State.room.lives - Num(args, 0)) ? 1 : 0); }
QM_BUILTIN(F_ActionSetHealth) {
    const double old = World_State.room.health;
    // No rounding here, unlike score and lives, so a health of 0.4 still counts as above zero and
    // holds the event back.
    World_State.room.health = RelValue(args, 0, World_State.room.health);
    // Same crossing rule as for lives: health that was already at or below zero raises nothing.
    if (old > 0 && World_State.room.health <= 0) PerformEventAll(EVENT_OTHER, kEventNoMoreHealth);
}
QM_BUILTIN(F_ActionIfHealth) { Answer(result, Compare3(Round(args, 1), World_State.room.health - Num(args, 0)) ? 1 : 0); }

// The caption (empty without text) and the number, drawn at the position.
void DrawCaptioned(const CGameInstance* self, const CValue* args, int32_t value) {
    char text[kTextBytes];
    // The caption goes in as an argument and not as the format, so a percent sign in it is printed
    // as it stands. Nothing is put between the two parts: "Score: " and 50 give "Score: 50", and
    // the space has to be in the caption.
    snprintf(text, sizeof text, "%s%d", Text(args, 2), value);
    GR_Text_Draw(Convert_RealToFloat(RelX(self, args, 0)), Convert_RealToFloat(RelY(self, args, 1)), text, -1, -1);
}
QM_BUILTIN(F_ActionDrawScore) { DrawCaptioned(self, args, World_State.room.score); }
QM_BUILTIN(F_ActionDrawLife) { DrawCaptioned(self, args, World_State.room.lives); }
QM_BUILTIN(F_ActionDrawLifeImages) {
    const CSprite* s = Sprite_Get(Round(args, 2));
    // A missing sprite ends the action silently here, while F_ActionDrawSprite reports it.
    if (s == nullptr) return;
    const double x = RelX(self, args, 0), y = RelY(self, args, 1);
    // One image per life, each a sprite width to the right of the last: 3 lives with a 16-pixel
    // sprite at x 100 draw at 100, 116 and 132. With zero or negative lives the loop does not
    // start.
    for (int32_t i = 0; i < World_State.room.lives; ++i)
        s->DrawExt(0, Convert_RealToFloat(x + double(i) * s->m_width), Convert_RealToFloat(y), 1, 1, 0, 0xFFFFFF, 1);
}

// One row of the colour choices for the health bar. The back and the bar are looked up separately,
// so the two parts of a row need not be used together.
struct HealthColours {
    int32_t back;
    // Three colours passed on to GR_Shape_HealthBar in this order; a plain bar repeats one colour
    // three times.
    int32_t bar[3];
};
// Rows 0 and 1 hold the two bars that change colour; from row 2 on the bar is one colour. The bar
// column runs one row behind the back column there: the back of row 3 is 0xC0C0C0, and so is the
// bar of row 4. The row number is the argument's value, so moving or inserting a row changes what
// existing calls draw.
const HealthColours kHealthColours[] = {
    {0x000000, {0x0000FF, 0x00FFFF, 0x00FF00}}, {0x000000, {0x000000, 0x808080, 0xFFFFFF}},
    {0x808080, {0x000000, 0x000000, 0x000000}}, {0xC0C0C0, {0x808080, 0x808080, 0x808080}},
    {0xFFFFFF, {0xC0C0C0, 0xC0C0C0, 0xC0C0C0}}, {0x000080, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {0x008000, {0x000080, 0x000080, 0x000080}}, {0x008080, {0x008000, 0x008000, 0x008000}},
    {0x800000, {0x008080, 0x008080, 0x008080}}, {0x800080, {0x800000, 0x800000, 0x800000}},
    {0x808000, {0x800080, 0x800080, 0x800080}}, {0x0000FF, {0x808000, 0x808000, 0x808000}},
    {0x00FF00, {0x0000FF, 0x0000FF, 0x0000FF}}, {0x00FFFF, {0x00FF00, 0x00FF00, 0x00FF00}},
    {0xFF0000, {0x00FFFF, 0x00FFFF, 0x00FFFF}}, {0xFF00FF, {0xFF0000, 0xFF0000, 0xFF0000}},
    {0xFFFF00, {0xFF00FF, 0xFF00FF, 0xFF00FF}}, {0x000000, {0xFFFF00, 0xFFFF00, 0xFFFF00}},
};
// Looks up a row by number, and gives an all-black one for a negative number or one past the end.
// That row is static because a reference to it is returned and has to outlive the call.
const HealthColours& HealthEntry(int32_t index) {
    static const HealthColours kOther = {0x000000, {0x000000, 0x000000, 0x000000}};
    // Taken from the table itself, so the bounds check follows when rows are added.
    const int32_t count = int32_t(sizeof(kHealthColours) / sizeof(kHealthColours[0]));
    return index >= 0 && index < count ? kHealthColours[index] : kOther;
}
QM_BUILTIN(F_ActionDrawHealth) {
    // Argument 4 picks the back and argument 5 the bar from the same table. Back 4 with bar 0
    // gives the back 0xFFFFFF from one row and the colours 0x0000FF, 0x00FFFF and 0x00FF00 from
    // another.
    const int32_t back = HealthEntry(Round(args, 4)).back;
    const HealthColours& bar = HealthEntry(Round(args, 5));
    // List 0 has no back rectangle; the others show theirs from 0.5 on.
    const bool showBack = Num(args, 4) >= 0.5;
    // Arguments 0 to 3 are two corner points, and both go through RelX and RelY, so the bar keeps
    // its size when it is placed relative to the instance.
    GR_Shape_HealthBar(Convert_RealToFloat(RelX(self, args, 0)), Convert_RealToFloat(RelY(self, args, 1)),
                       Convert_RealToFloat(RelX(self, args, 2)), Convert_RealToFloat(RelY(self, args, 3)),
                       Convert_RealToFloat(World_State.room.health), back, bar.bar[0], bar.bar[1], bar.bar[2], 0, showBack, true);
}
// The arguments come in pairs for score, lives and health: the even one says whether to show the
// value, the odd one is its caption.
QM_BUILTIN(F_ActionSetCaption) {
    World_State.room.scoreCaptionSet = true;
    // Only a value that rounds to 1 shows the item; 0, 2 or a negative number hides it.
    World_State.room.showScore = Round(args, 0) == 1;
    World_State.room.showLives = Round(args, 2) == 1;
    World_State.room.showHealth = Round(args, 4) == 1;
    // The text member is read only when the argument is a string; anything else passes null in
    // place of a caption.
    String_Assign(&World_State.room.captionScore, IsText(args, 1) ? args[1].text : nullptr);
    String_Assign(&World_State.room.captionLives, IsText(args, 3) ? args[3].text : nullptr);
    String_Assign(&World_State.room.captionHealth, IsText(args, 5) ? args[5].text : nullptr);
}

// A whole number as "%d" while it fits 32 bits, and as a whole number still
// beyond; any other number with two decimals in ten characters.
void FormatNumber(char* text, size_t size, double value) {
    // A value equal to its own rounding is whole: 5.0 gives "5", while 2.5 rounds to 2 and goes on
    // to the two-decimal form. NaN never equals itself, so it takes that form too.
    if (value == std::nearbyint(value)) {
        // The range has to be tested before the cast, since converting a double that does not fit
        // int32_t is undefined. 3000000000 fails the test and is printed through "%.0f"; so is an
        // infinity.
        if (value >= -2147483648.0 && value <= 2147483647.0) snprintf(text, size, "%d", int32_t(value));
        else snprintf(text, size, "%.0f", value);
        return;
    }
    // Short results are padded on the left: 2.5 becomes six spaces followed by "2.50", so the
    // digits start to the right of the drawing position.
    snprintf(text, size, "%10.2f", value);
}
QM_BUILTIN(F_ActionDrawVariable) {
    char text[kTextBytes];
    if (args[0].Kind() == VALUE_STRING) snprintf(text, sizeof text, "%s", Text(args, 0));
    else FormatNumber(text, sizeof text, args[0].real);
    GR_Text_Draw(Convert_RealToFloat(RelX(self, args, 1)), Convert_RealToFloat(RelY(self, args, 2)), text, -1, -1);
}
// The table in a 200-pixel square at the room's centre.
QM_BUILTIN(F_ActionHighscoreShow) {
    // Without a current room the centre is 0, 0. A room of 640 by 480 gives 320, 240 and a square
    // from 220, 140 to 420, 340; the halving drops the remainder of an odd size.
    const int32_t cx = World_State.room.current != nullptr ? World_State.room.current->width / 2 : 0;
    const int32_t cy = World_State.room.current != nullptr ? World_State.room.current->height / 2 : 0;
    Interaction_DrawHighscore(cx - 100, cy - 100, cx + 100, cy + 100);
}
QM_BUILTIN(F_ActionHighscoreClear) { Run_Score_Clear(); }

// ---- drawing ----------------------------------------------------------------------

QM_BUILTIN(F_ActionDrawSprite) {
    const CSprite* s = Sprite_Get(Round(args, 0));
    if (s == nullptr) {
        Code_Error_Report("Trying to draw a non-existing sprite.", false);
        return;
    }
    // A negative frame stands for the instance's current one. The floor comes first, so -0.5
    // becomes -1 and counts as negative. Without an instance the negative number is passed on as
    // it is.
    double frame = std::floor(Num(args, 3));
    if (frame < 0 && self != nullptr) frame = self->i_imageindex;
    // Floored again because i_imageindex may hold a fraction: 2.7 draws frame 2.
    s->DrawExt(Convert_RealToInt32(std::floor(frame)), Convert_RealToFloat(RelX(self, args, 1)),
               Convert_RealToFloat(RelY(self, args, 2)), 1, 1, 0, 0xFFFFFF, 1);
}
QM_BUILTIN(F_ActionDrawBackground) {
    const CBackground* b = Background_Get(Round(args, 0));
    if (b == nullptr) {
        Code_Error_Report("Trying to draw a non-existing background.", false);
        return;
    }
    const float x = Convert_RealToFloat(RelX(self, args, 1)), y = Convert_RealToFloat(RelY(self, args, 2));
    // Tiling covers the room from 0, 0 to its width and height, so it needs a current room;
    // without one the background is drawn once at the position.
    if (Flag(args, 3) && World_State.room.current != nullptr) {
        b->DrawTiled(x, y, 1, 1, true, true, 0, 0, float(World_State.room.current->width), float(World_State.room.current->height),
                     0xFFFFFF, 1);
        return;
    }
    b->DrawExt(x, y, 1, 1, 0, 0xFFFFFF, 1);
}
QM_BUILTIN(F_ActionDrawText) {
    // The string goes straight to the drawing call, not through a buffer of kTextBytes, so that
    // limit does not apply here.
    GR_Text_Draw(Convert_RealToFloat(RelX(self, args, 1)), Convert_RealToFloat(RelY(self, args, 2)), Text(args, 0), -1, -1);
}
QM_BUILTIN(F_ActionDrawTextTransformed) {
    GR_Text_DrawTransformed(Convert_RealToFloat(RelX(self, args, 1)), Convert_RealToFloat(RelY(self, args, 2)),
                            Text(args, 0), -1, -1, F32(args, 3), F32(args, 4), F32(args, 5));
}
// The two corner points that the shape actions share, already converted to float.
struct Corners {
    float x1, y1, x2, y2;
};
// Reads arguments 0 to 3 as x, y, x, y, so a shape's own settings start at argument 4. The corners
// are not sorted: x1 may be larger than x2.
Corners Box(const CGameInstance* self, const CValue* args) {
    return {Convert_RealToFloat(RelX(self, args, 0)), Convert_RealToFloat(RelY(self, args, 1)),
            Convert_RealToFloat(RelX(self, args, 2)), Convert_RealToFloat(RelY(self, args, 3))};
}
QM_BUILTIN(F_ActionDrawRectangle) {
    const Corners c = Box(self, args);
    GR_Shape_Rectangle(c.x1, c.y1, c.x2, c.y2, Flag(args, 4));
}
QM_BUILTIN(F_ActionDrawGradientHor) {
    const Corners c = Box(self, args);
    const int32_t a = Round(args, 4), b = Round(args, 5);
    // The colour order a, b, b, a makes this gradient horizontal. The vertical one passes a, a, b,
    // b and is otherwise the same, so the order must not be changed in one of them by itself.
    GR_Shape_RectangleColour(c.x1, c.y1, c.x2, c.y2, a, b, b, a, false);
}
QM_BUILTIN(F_ActionDrawGradientVert) {
    const Corners c = Box(self, args);
    const int32_t a = Round(args, 4), b = Round(args, 5);
    GR_Shape_RectangleColour(c.x1, c.y1, c.x2, c.y2, a, a, b, b, false);
}
QM_BUILTIN(F_ActionDrawEllipse) {
    const Corners c = Box(self, args);
    GR_Shape_Ellipse(c.x1, c.y1, c.x2, c.y2, Flag(args, 4));
}
QM_BUILTIN(F_ActionDrawEllipseGradient) {
    const Corners c = Box(self, args);
    GR_Shape_EllipseColour(c.x1, c.y1, c.x2, c.y2, Round(args, 4), Round(args, 5), false);
}
QM_BUILTIN(F_ActionDrawLine) {
    const Corners c = Box(self, args);
    GR_Shape_Line(c.x1, c.y1, c.x2, c.y2);
}
QM_BUILTIN(F_ActionDrawArrow) {
    const Corners c = Box(self, args);
    GR_Shape_Arrow(c.x1, c.y1, c.x2, c.y2, F32(args, 4));
}

// ---- settings ---------------------------------------------------------------------

QM_BUILTIN(F_ActionColor) { GR_Colour_Set(Round(args, 0)); }
QM_BUILTIN(F_ActionFont) {
    // The actions that draw text pass no font or alignment of their own; both are set here.
    GR_Text_SetFont(Round(args, 0));
    GR_Text_SetHAlign(Round(args, 1));
}
QM_BUILTIN(F_ActionFullscreen) {
    // 1 asks for a window and 2 for full screen. Any other value, 0 included, switches to the
    // opposite of the current state.
    switch (Round(args, 0)) {
        case 1: GR_Window_SetFullscreen(false); break;
        case 2: GR_Window_SetFullscreen(true); break;
        default: GR_Window_SetFullscreen(!GR_Window_GetFullscreen()); break;
    }
}
QM_BUILTIN(F_ActionSetCursor) {
    // Two separate settings: the sprite index kept with the room state, and the window's own
    // cursor. Argument 1 affects the second only.
    World_State.room.cursorSprite = Round(args, 0);
    GR_Window_SetCursor(Flag(args, 1) ? 0 : -1);
}
QM_BUILTIN(F_ActionSnapshot) { Run_SaveScreen(Text(args, 0)); }
// Web and mail addresses only, handed to the desktop's opener without a
// shell: a game cannot start programs or open local files this way.
QM_BUILTIN(F_ActionWebpage) {
    if (!HostProcess_OpenAddress(Text(args, 0))) Code_Error_Report("Failed to open the webpage.", false);
}

// Each row ties a script name to its function and an argument count: F_ActionDrawHealth reads
// arguments 0 to 5 and is listed with 6. A function that starts reading a further argument needs
// its count raised here. Both spellings of colour lead to one function.
const BuiltinEntry kEntries[] = {
    {"action_draw_variable", F_ActionDrawVariable, 3},
    {"action_set_score", F_ActionSetScore, 1},
    {"action_if_score", F_ActionIfScore, 2},
    {"action_draw_score", F_ActionDrawScore, 3},
    {"action_highscore_show", F_ActionHighscoreShow, 11},
    {"action_highscore_clear", F_ActionHighscoreClear, 0},
    {"action_set_life", F_ActionSetLife, 1},
    {"action_if_life", F_ActionIfLife, 2},
    {"action_draw_life", F_ActionDrawLife, 3},
    {"action_draw_life_images", F_ActionDrawLifeImages, 3},
    {"action_set_health", F_ActionSetHealth, 1},
    {"action_if_health", F_ActionIfHealth, 2},
    {"action_draw_health", F_ActionDrawHealth, 6},
    {"action_set_caption", F_ActionSetCaption, 6},
    {"action_set_cursor", F_ActionSetCursor, 2},
    {"action_draw_sprite", F_ActionDrawSprite, 4},
    {"action_draw_background", F_ActionDrawBackground, 4},
    {"action_draw_text", F_ActionDrawText, 3},
    {"action_draw_text_transformed", F_ActionDrawTextTransformed, 6},
    {"action_draw_rectangle", F_ActionDrawRectangle, 5},
    {"action_draw_gradient_hor", F_ActionDrawGradientHor, 6},
    {"action_draw_gradient_vert", F_ActionDrawGradientVert, 6},
    {"action_draw_ellipse", F_ActionDrawEllipse, 5},
    {"action_draw_ellipse_gradient", F_ActionDrawEllipseGradient, 6},
    {"action_draw_line", F_ActionDrawLine, 4},
    {"action_draw_arrow", F_ActionDrawArrow, 5},
    {"action_color", F_ActionColor, 1},
    {"action_colour", F_ActionColor, 1},
    {"action_font", F_ActionFont, 2},
    {"action_fullscreen", F_ActionFullscreen, 1},
    {"action_snapshot", F_ActionSnapshot, 1},
    {"action_webpage", F_ActionWebpage, 1},
};

}  // namespace

// The row count is worked out from the array, so a new row needs no change here.
const BuiltinTable Function_Action_DrawTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};
