// The font and path rows of the "Resource.." group.
#include "bindings/game/Function_Resource.h"

#include "game/Font.h"
#include "bindings/game/Function_ResourceArgs.h"
#include "game/Path.h"
#include "game/Sprite_Main.h"
#include "script/Code_Error.h"

namespace {

using namespace ResourceArgs;

// ---- fonts -----------------------------------------------------------------------

QM_BUILTIN(F_FontExists) { Answer(result, Font_Exists(Round(args, 0)) ? 1 : 0); }
// AnswerText copies the name into the result, so the script's text does not depend on the font
// staying alive, and it turns a null name into "".
QM_BUILTIN(F_FontGetName) { AnswerText(result, Font_GetName(Round(args, 0))); }
// Reads the name held by the font object, whereas font_get_name asks by index through
// Font_GetName. A missing font answers "" without a report.
QM_BUILTIN(F_FontGetFontName) {
    const CFontQM* f = Font_Get(Round(args, 0));
    AnswerText(result, f != nullptr ? f->GetName() : "");
}

// Shared by the numeric font queries: looks the font up, then lets the caller's lambda read one
// property. The lambda runs only when the font exists; otherwise the answer is -1 and no error is
// reported.
template <typename Get>
void FontQuery(CValue* result, const CValue* args, Get get) {
    const CFontQM* f = Font_Get(Round(args, 0));
    Answer(result, f != nullptr ? get(f) : -1);
}
QM_BUILTIN(F_FontGetSize) { FontQuery(result, args, [](const CFontQM* f) { return f->GetSize(); }); }
// Three answers are possible: 1 for bold, 0 for not bold and -1 for a missing font. A script that
// tests only for non-zero would take a missing font for a bold one.
QM_BUILTIN(F_FontGetBold) { FontQuery(result, args, [](const CFontQM* f) { return f->GetBold() ? 1 : 0; }); }
QM_BUILTIN(F_FontGetItalic) { FontQuery(result, args, [](const CFontQM* f) { return f->GetItalic() ? 1 : 0; }); }
QM_BUILTIN(F_FontGetFirst) { FontQuery(result, args, [](const CFontQM* f) { return f->GetFirst(); }); }
QM_BUILTIN(F_FontGetLast) { FontQuery(result, args, [](const CFontQM* f) { return f->GetLast(); }); }

// Passes the arguments on without checks of its own, and whatever Font_Add returns is the answer.
// These flags use Flag, so exactly 0.5 counts as true, unlike in the capture functions.
QM_BUILTIN(F_FontAdd) {
    Answer(result, Font_Add(Text(args, 0), Round(args, 1), Flag(args, 2), Flag(args, 3), Round(args, 4), Round(args, 5)));
}
QM_BUILTIN(F_FontAddSprite) {
    const int32_t sprite = Round(args, 0);
    // Checked before anything is created. On this path the function returns without writing an
    // answer.
    if (!Sprite_Exists(sprite)) {
        Code_Error_Report("Trying to create font from non-existing sprite.", false);
        return;
    }
    Answer(result, Font_AddSprite(sprite, Round(args, 1), Flag(args, 2), Round(args, 3)));
}
// Differs from font_add_sprite in argument 1, which is a text here and a rounded number there; the
// other arguments keep their places.
QM_BUILTIN(F_FontAddSpriteExt) {
    const int32_t sprite = Round(args, 0);
    if (!Sprite_Exists(sprite)) {
        Code_Error_Report("Trying to create font from non-existing sprite.", false);
        return;
    }
    Answer(result, Font_AddSpriteExt(sprite, Text(args, 1), Flag(args, 2), Round(args, 3)));
}
// The index takes argument 0, so the values that font_add reads from 0 to 5 are read from 1 to 6
// here. The answer is 1 or 0 for success, not an index.
QM_BUILTIN(F_FontReplace) {
    const int32_t index = Round(args, 0);
    if (!Font_Exists(index)) {
        Code_Error_Report("Trying to replace non-existing font.", false);
        return;
    }
    Answer(result, Font_Replace(index, Text(args, 1), Round(args, 2), Flag(args, 3), Flag(args, 4), Round(args, 5),
                                Round(args, 6))
                       ? 1
                       : 0);
}
// The reports shared by the two sprite replacements; false after one.
bool ReplaceSpriteChecks(const CValue* args) {
    // The font is checked before the sprite, so when both are missing only the font is reported.
    if (!Font_Exists(Round(args, 0))) {
        Code_Error_Report("Trying to replace non-existing font.", false);
        return false;
    }
    if (!Sprite_Exists(Round(args, 1))) {
        Code_Error_Report("Trying to replace font from non-existing sprite.", false);
        return false;
    }
    return true;
}
// The shared checks cover arguments 0 and 1 for both replacements, which is why font and sprite
// must keep those places in each of them.
QM_BUILTIN(F_FontReplaceSprite) {
    if (!ReplaceSpriteChecks(args)) return;
    Answer(result, Font_ReplaceSprite(Round(args, 0), Round(args, 1), Round(args, 2), Flag(args, 3), Round(args, 4)) ? 1 : 0);
}
// Argument 2 is a text here, where font_replace_sprite rounds it to a number.
QM_BUILTIN(F_FontReplaceSpriteExt) {
    if (!ReplaceSpriteChecks(args)) return;
    Answer(result,
           Font_ReplaceSpriteExt(Round(args, 0), Round(args, 1), Text(args, 2), Flag(args, 3), Round(args, 4)) ? 1 : 0);
}
QM_BUILTIN(F_FontDelete) {
    const int32_t index = Round(args, 0);
    // A missing font is reported and gets no answer; a 0 from this function therefore means that
    // Font_Delete itself returned false.
    if (!Font_Exists(index)) {
        Code_Error_Report("Trying to delete non-existing font.", false);
        return;
    }
    Answer(result, Font_Delete(index) ? 1 : 0);
}

// ---- paths -----------------------------------------------------------------------

CPath* PathArg(const CValue* args, int32_t k = 0) { return Path_Get(Round(args, k)); }
// Path coordinates, speeds, angles and factors are passed on as float, while script values are
// doubles, so digits beyond float precision are lost on the way in.
inline float Real32(const CValue* args, int32_t k) { return BuiltinArgs::F32(args, k); }

QM_BUILTIN(F_PathExists) { Answer(result, Path_Exists(Round(args, 0)) ? 1 : 0); }
QM_BUILTIN(F_PathGetName) { AnswerText(result, Path_GetName(Round(args, 0))); }

// The path counterpart of FontQuery, also answering -1 for a missing path. A coordinate can be -1
// as well, so path_exists is the way to tell the two apart. The lambdas return double so that
// fractions survive.
template <typename Get>
void PathQuery(CValue* result, const CValue* args, Get get) {
    const CPath* p = PathArg(args);
    Answer(result, p != nullptr ? get(p) : -1);
}
QM_BUILTIN(F_PathGetLength) { PathQuery(result, args, [](const CPath* p) { return double(p->GetLength()); }); }
QM_BUILTIN(F_PathGetKind) { PathQuery(result, args, [](const CPath* p) { return double(p->GetKind()); }); }
QM_BUILTIN(F_PathGetClosed) { PathQuery(result, args, [](const CPath* p) { return p->GetClosed() ? 1.0 : 0.0; }); }
QM_BUILTIN(F_PathGetPrecision) { PathQuery(result, args, [](const CPath* p) { return double(p->GetPrecision()); }); }
QM_BUILTIN(F_PathGetNumber) { PathQuery(result, args, [](const CPath* p) { return double(p->GetNumber()); }); }
// The point number is rounded once and captured by value. Its range is not checked here; GetPoint
// receives it as given.
QM_BUILTIN(F_PathGetPointX) {
    const int32_t n = Round(args, 1);
    PathQuery(result, args, [n](const CPath* p) { return double(p->GetPoint(n).x); });
}
QM_BUILTIN(F_PathGetPointY) {
    const int32_t n = Round(args, 1);
    PathQuery(result, args, [n](const CPath* p) { return double(p->GetPoint(n).y); });
}
QM_BUILTIN(F_PathGetPointSpeed) {
    const int32_t n = Round(args, 1);
    PathQuery(result, args, [n](const CPath* p) { return double(p->GetPoint(n).speed); });
}
// The position is taken straight from the argument, without rounding, because fractions matter:
// 0.25 must reach GetX as 0.25. The point queries above round theirs instead.
QM_BUILTIN(F_PathGetX) {
    const double t = args[1].real;
    PathQuery(result, args, [t](const CPath* p) { return double(p->GetX(t)); });
}
QM_BUILTIN(F_PathGetY) {
    const double t = args[1].real;
    PathQuery(result, args, [t](const CPath* p) { return double(p->GetY(t)); });
}
QM_BUILTIN(F_PathGetSpeed) {
    const double t = args[1].real;
    PathQuery(result, args, [t](const CPath* p) { return double(p->GetSpeed(t)); });
}

// The changers do nothing for a missing path and answer 0.
template <typename Change>
void PathChange(const CValue* args, Change change) {
    // The lambda runs at once, inside this call, so capturing the args pointer is enough. The
    // other arguments are converted only when the path exists.
    if (CPath* p = PathArg(args)) change(p);
}
QM_BUILTIN(F_PathSetKind) { PathChange(args, [args](CPath* p) { p->SetKind(Round(args, 1)); }); }
// Flag treats 0.5 and above as true, so 0.5 closes the path and 0.49 opens it.
QM_BUILTIN(F_PathSetClosed) { PathChange(args, [args](CPath* p) { p->SetClosed(Flag(args, 1)); }); }
QM_BUILTIN(F_PathSetPrecision) { PathChange(args, [args](CPath* p) { p->SetPrecision(Round(args, 1)); }); }
// Arguments 1 to 3 are all floats here. Inserting and changing a point put a rounded point number
// first, which moves these three values to 2 to 4.
QM_BUILTIN(F_PathAddPoint) {
    PathChange(args, [args](CPath* p) { p->AddPoint(Real32(args, 1), Real32(args, 2), Real32(args, 3)); });
}
QM_BUILTIN(F_PathInsertPoint) {
    PathChange(args, [args](CPath* p) { p->InsertPoint(Round(args, 1), Real32(args, 2), Real32(args, 3), Real32(args, 4)); });
}
QM_BUILTIN(F_PathChangePoint) {
    PathChange(args, [args](CPath* p) { p->ChangePoint(Round(args, 1), Real32(args, 2), Real32(args, 3), Real32(args, 4)); });
}
QM_BUILTIN(F_PathDeletePoint) { PathChange(args, [args](CPath* p) { p->DeletePoint(Round(args, 1)); }); }
// From here to path_flip the changes need nothing but the path, so their lambdas capture nothing.
QM_BUILTIN(F_PathClearPoints) { PathChange(args, [](CPath* p) { p->Clear(); }); }
QM_BUILTIN(F_PathReverse) { PathChange(args, [](CPath* p) { p->Reverse(); }); }
QM_BUILTIN(F_PathMirror) { PathChange(args, [](CPath* p) { p->Mirror(); }); }
QM_BUILTIN(F_PathFlip) { PathChange(args, [](CPath* p) { p->Flip(); }); }
QM_BUILTIN(F_PathRotate) { PathChange(args, [args](CPath* p) { p->Rotate(Real32(args, 1)); }); }
QM_BUILTIN(F_PathRescale) { PathChange(args, [args](CPath* p) { p->Rescale(Real32(args, 1), Real32(args, 2)); }); }
QM_BUILTIN(F_PathShift) { PathChange(args, [args](CPath* p) { p->Shift(Real32(args, 1), Real32(args, 2)); }); }

// Answers what Path_Add returns, the only path function here that reads no argument.
QM_BUILTIN(F_PathAdd) { Answer(result, Path_Add()); }
QM_BUILTIN(F_PathDuplicate) {
    const int32_t index = Round(args, 0);
    // Tested first so that a missing source is reported and Path_Duplicate is not called for it.
    if (!Path_Exists(index)) {
        Code_Error_Report("Trying to duplicate non-existing path.", false);
        return;
    }
    Answer(result, Path_Duplicate(index));
}
QM_BUILTIN(F_PathAssign) {
    // Makes no check of its own: a false from Path_Assign is the only sign of trouble, so one
    // message covers each cause. Success writes no answer.
    if (!Path_Assign(Round(args, 0), Round(args, 1))) Code_Error_Report("Error assigning a path.", false);
}
// Both paths are fetched first and then tested, the target before the source, so when both are
// missing only the target is reported. Nothing excludes the same index twice, in which case Append
// gets one path in both roles.
QM_BUILTIN(F_PathAppend) {
    CPath* to = PathArg(args);
    const CPath* from = PathArg(args, 1);
    if (to == nullptr) {
        Code_Error_Report("Appending to non-existing path.", false);
        return;
    }
    if (from == nullptr) {
        Code_Error_Report("Appending a non-existing path.", false);
        return;
    }
    to->Append(from);
}
QM_BUILTIN(F_PathDelete) {
    const int32_t index = Round(args, 0);
    // As with fonts, a missing path gives a report and no answer, while 1 or 0 tells how
    // Path_Delete itself went.
    if (!Path_Exists(index)) {
        Code_Error_Report("Trying to delete non-existing path.", false);
        return;
    }
    Answer(result, Path_Delete(index) ? 1 : 0);
}

// Two names may share a handler: font_name and font_get_name run the same function, as do
// path_name and path_get_name. Each name still needs its own row, since the lookup goes by name.
const BuiltinEntry kEntries[] = {
    {"font_name", F_FontGetName, 1},
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontName, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add", F_FontAdd, 6},
    {"font_replace", F_FontReplace, 7},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
    {"path_name", F_PathGetName, 1},
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_get_length", F_PathGetLength, 1},
    {"path_get_kind", F_PathGetKind, 1},
    {"path_get_closed", F_PathGetClosed, 1},
    {"path_get_precision", F_PathGetPrecision, 1},
    {"path_get_number", F_PathGetNumber, 1},
    {"path_get_point_x", F_PathGetPointX, 2},
    {"path_get_point_y", F_PathGetPointY, 2},
    {"path_get_point_speed", F_PathGetPointSpeed, 2},
    {"path_get_x", F_PathGetX, 2},
    {"path_get_y", F_PathGetY, 2},
    {"path_get_speed", F_PathGetSpeed, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathInsertPoint, 5},
    {"path_change_point", F_PathChangePoint, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathClearPoints, 1},
    {"path_reverse", F_PathReverse, 1},
    {"path_mirror", F_PathMirror, 1},
    {"path_flip", F_PathFlip, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathRescale, 3},
    {"path_shift", F_PathShift, 3},
};

}  // namespace

// Fonts and paths share this one table, so the registrar reaches both families through a single
// entry in its search list.
const BuiltinTable Function_Resource_FontPathTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};
