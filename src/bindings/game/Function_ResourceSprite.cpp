// The sprite and background rows of the "Resource.." group: queries, origin
// and box changes, adding, replacing, duplicating, assigning and deleting.
#include "bindings/game/Function_Resource.h"

#include "bindings/game/Function_ResourceArgs.h"

#include "base/Console.h"
#include "base/String.h"
#include "game/Background.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <initializer_list>

namespace {

using namespace ResourceArgs;

// Looks up the sprite whose index is in argument k. The pointer is null for a sprite that does not
// exist, so callers must test it before use.
CSprite* SpriteArg(const CValue* args, int32_t k = 0) { return Sprite_Get(Round(args, k)); }
CBackground* BackgroundArg(const CValue* args, int32_t k = 0) { return Background_Get(Round(args, k)); }

// The next collision test of every instance of the running room showing the
// sprite recomputes its box.
void MarkInstances(int32_t sprite) {
    CGameRoom* room = World_State.room.current;
    // Without a running room there are no instances to mark, and the sprite change itself still
    // stands.
    if (room == nullptr) return;
    // Deactivated instances are walked as well; otherwise one that is activated later could still
    // carry a box computed from the old sprite settings.
    for (InstanceList* list : {&room->activeList, &room->deactivatedList})
        for (CGameInstance* i = list->first; i != nullptr; i = i->next)
            if (i->i_spriteindex == sprite) Instance_MarkBoxDirty(i);
}

// Shared answer for built-ins that exist by name but do no work: a console message and -1, without
// raising a script error.
void Unsupported(CValue* result) {
    DebugConsole->Failure("unsupported function\n");
    Answer(result, -1);
}

// ---- sprite queries --------------------------------------------------------------

QM_BUILTIN(F_SpriteExists) { Answer(result, Sprite_Exists(Round(args, 0)) ? 1 : 0); }
QM_BUILTIN(F_SpriteGetName) { AnswerText(result, Sprite_GetName(Round(args, 0))); }

// Common path of the sprite getters. It does the lookup and the null test once, so the small
// functions passed as get can use the pointer directly. A missing sprite answers -1 and raises no
// error. For origins that value is ambiguous: after sprite_set_offset stores an x of -1,
// sprite_get_xoffset answers -1 just as it would for a missing sprite.
template <typename Get>
void SpriteQuery(CValue* result, const CValue* args, Get get) {
    const CSprite* s = SpriteArg(args);
    Answer(result, s != nullptr ? get(s) : -1);
}
QM_BUILTIN(F_SpriteGetNumber) { SpriteQuery(result, args, [](const CSprite* s) { return s->FrameCount(); }); }
QM_BUILTIN(F_SpriteGetWidth) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_width; }); }
QM_BUILTIN(F_SpriteGetHeight) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_height; }); }
// Boolean properties are turned into 1 or 0, which keeps them distinct from the -1 of a missing
// sprite.
QM_BUILTIN(F_SpriteGetTransparent) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_transparent ? 1 : 0; }); }
QM_BUILTIN(F_SpriteGetSmooth) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_smooth ? 1 : 0; }); }
QM_BUILTIN(F_SpriteGetPreload) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_preload ? 1 : 0; }); }
QM_BUILTIN(F_SpriteGetXOffset) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_xOrigin; }); }
QM_BUILTIN(F_SpriteGetYOffset) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_yOrigin; }); }
QM_BUILTIN(F_SpriteGetBBoxMode) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_bboxMode; }); }
QM_BUILTIN(F_SpriteGetBBoxLeft) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_bboxLeft; }); }
QM_BUILTIN(F_SpriteGetBBoxRight) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_bboxRight; }); }
QM_BUILTIN(F_SpriteGetBBoxTop) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_bboxTop; }); }
QM_BUILTIN(F_SpriteGetBBoxBottom) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_bboxBottom; }); }
QM_BUILTIN(F_SpriteGetPrecise) { SpriteQuery(result, args, [](const CSprite* s) { return s->m_precise ? 1 : 0; }); }

// Cache sizes and texture-page entries have nothing to tune here.
QM_BUILTIN(F_ClearResult) { Answer(result, 0); }

// ---- sprite changes --------------------------------------------------------------

QM_BUILTIN(F_SpriteCollisionMask) {
    CSprite* s = SpriteArg(args);
    if (s == nullptr) {
        Code_Error_Report("Trying to save non-existing sprite bitmap.", false);
        return;
    }
    // Asking for a collision mask also switches the sprite to precise, whatever it was set to
    // before, and this happens before the mask is built.
    s->m_precise = true;
    // The braces zero the whole rectangle before arguments 3 to 6 fill it in the order left, top,
    // right, bottom.
    SpriteRect box{};
    box.left = Round(args, 3);
    box.top = Round(args, 4);
    box.right = Round(args, 5);
    box.bottom = Round(args, 6);
    // The script order differs from a plain pass-through: argument 1 is a flag, argument 2 a whole
    // number, 3 to 6 have gone into the box, and 7 and 8 follow it. Index 8 is the highest one
    // read, hence the count of 9 in the table.
    s->CollisionMask(FlagAbove(args, 1), Round(args, 2), box, Round(args, 7), Round(args, 8));
}

QM_BUILTIN(F_SpriteSetOffset) {
    CSprite* s = SpriteArg(args);
    // The setters ignore a missing sprite quietly, unlike replace, delete and duplicate, which
    // report an error.
    if (s == nullptr) return;
    // The origin is stored as given, with no check against the sprite size, so it may be negative
    // or lie outside the image.
    s->m_xOrigin = Round(args, 1);
    s->m_yOrigin = Round(args, 2);
    // Instances keep a box that depends on the origin, so those showing this sprite must be marked
    // after the new values are in place. The other setters for the box and the precise flag end
    // with the same step.
    MarkInstances(Round(args, 0));
}
QM_BUILTIN(F_SpriteSetBBoxMode) {
    CSprite* s = SpriteArg(args);
    if (s == nullptr) return;
    s->SetBBoxMode(Round(args, 1));
    MarkInstances(Round(args, 0));
}
QM_BUILTIN(F_SpriteSetBBox) {
    CSprite* s = SpriteArg(args);
    if (s == nullptr) return;
    // Passes the four sides in script order, arguments 1 to 4; the sprite's own method decides how
    // they are stored.
    s->SetBBox(Round(args, 1), Round(args, 2), Round(args, 3), Round(args, 4));
    MarkInstances(Round(args, 0));
}
QM_BUILTIN(F_SpriteSetPrecise) {
    CSprite* s = SpriteArg(args);
    if (s == nullptr) return;
    s->SetPrecise(Flag(args, 1));
    MarkInstances(Round(args, 0));
}
QM_BUILTIN(F_SpriteSetAlphaFromSprite) {
    CSprite* s = SpriteArg(args);
    const CSprite* from = SpriteArg(args, 1);
    // Both sprites must exist, otherwise nothing changes and nothing is reported. The source is
    // only read through a const pointer.
    if (s != nullptr && from != nullptr) s->SetAlphaFromSprite(from);
}
QM_BUILTIN(F_SpriteAdd) {
    // The answer is whatever Sprite_Add returns. The script supplies six values, and the two
    // literal false arguments fill parameters it cannot set; F_SpriteReplace passes true in the
    // same two places, so the calls are not interchangeable.
    Answer(result, Sprite_Add(Text(args, 0), Round(args, 1), false, Flag(args, 2), FlagAbove(args, 3), false,
                              Round(args, 4), Round(args, 5)));
}
QM_BUILTIN(F_SpriteReplace) {
    const int32_t index = Round(args, 0);
    // Tested first so that a bad index becomes a script error and no replacement is attempted. On
    // this path no answer is written.
    if (!Sprite_Exists(index)) {
        Code_Error_Report("Trying to replace non-existing sprite.", false);
        return;
    }
    // The script arguments sit one place later than in sprite_add because argument 0 is the index:
    // the file name moves from 0 to 1 and the last number from 5 to 6. The outcome is answered as
    // 1 or 0.
    Answer(result, Sprite_Replace(index, Text(args, 1), Round(args, 2), true, FlagAbove(args, 3), FlagAbove(args, 4),
                                  true, Round(args, 5), Round(args, 6))
                       ? 1
                       : 0);
}
// Also serves the background_add_background and background_replace_background rows, since it reads
// no arguments and does the same for each.
QM_BUILTIN(F_SpriteUnsupported) { Unsupported(result); }
QM_BUILTIN(F_SpriteDelete) {
    const int32_t index = Round(args, 0);
    if (!Sprite_Exists(index)) {
        Code_Error_Report("Trying to delete non-existing sprite.", false);
        return;
    }
    // The existence test above is what decides the answer: once it has passed, the answer is 1
    // without looking at any outcome of the deletion.
    Sprite_Delete(index);
    Answer(result, 1);
}
QM_BUILTIN(F_SpriteDuplicate) {
    const int32_t index = Round(args, 0);
    if (!Sprite_Exists(index)) {
        Code_Error_Report("Trying to duplicate non-existing sprite.", false);
        return;
    }
    // Hands the script the value returned by Sprite_Duplicate, so the caller can go on with the
    // copy.
    Answer(result, Sprite_Duplicate(index));
}
QM_BUILTIN(F_SpriteAssign) {
    // There is no separate existence test; a false return from Sprite_Assign is what raises the
    // error. The answer is 0 in both cases, so a script cannot read success from it.
    if (!Sprite_Assign(Round(args, 0), Round(args, 1))) Code_Error_Report("Error assigning a sprite.", false);
    Answer(result, 0);
}
QM_BUILTIN(F_SpriteMerge) {
    CSprite* into = SpriteArg(args);
    const CSprite* from = SpriteArg(args, 1);
    // The destination is tested before the source, so when both are missing only the destination
    // is reported. Either failure leaves before anything is merged.
    if (into == nullptr) {
        Code_Error_Report("Trying to merge to non-existing sprite.", false);
        return;
    }
    if (from == nullptr) {
        Code_Error_Report("Trying to merge from non-existing sprite.", false);
        return;
    }
    // Changes the first sprite in place; the second is passed as const. No answer is written.
    into->Merge(from);
}

// ---- backgrounds -----------------------------------------------------------------

QM_BUILTIN(F_BackgroundExists) { Answer(result, Background_Exists(Round(args, 0)) ? 1 : 0); }
QM_BUILTIN(F_BackgroundGetName) { AnswerText(result, Background_GetName(Round(args, 0))); }

// Background counterpart of SpriteQuery, with the same rule: get runs only for an existing
// background, and a missing one answers -1.
template <typename Get>
void BackgroundQuery(CValue* result, const CValue* args, Get get) {
    const CBackground* b = BackgroundArg(args);
    Answer(result, b != nullptr ? get(b) : -1);
}
QM_BUILTIN(F_BackgroundGetWidth) { BackgroundQuery(result, args, [](const CBackground* b) { return b->GetWidth(); }); }
QM_BUILTIN(F_BackgroundGetHeight) { BackgroundQuery(result, args, [](const CBackground* b) { return b->GetHeight(); }); }
QM_BUILTIN(F_BackgroundGetTransparent) {
    BackgroundQuery(result, args, [](const CBackground* b) { return b->GetTransparent() ? 1 : 0; });
}
QM_BUILTIN(F_BackgroundGetSmooth) {
    BackgroundQuery(result, args, [](const CBackground* b) { return b->GetSmooth() ? 1 : 0; });
}
QM_BUILTIN(F_BackgroundGetPreload) {
    BackgroundQuery(result, args, [](const CBackground* b) { return b->GetPreload() ? 1 : 0; });
}
QM_BUILTIN(F_BackgroundSetAlphaFromBackground) {
    CBackground* b = BackgroundArg(args);
    const CBackground* from = BackgroundArg(args, 1);
    // As with sprites, a missing background on either side makes this a quiet no-op.
    if (b != nullptr && from != nullptr) b->SetAlphaFromBackground(from);
}
QM_BUILTIN(F_BackgroundCreateColor) {
    // An empty entry is added first because the colour is created in an existing background. The
    // new index is answered before the fill, so the script receives it even if the lookup that
    // follows finds nothing.
    const int32_t index = Background_AddEmpty();
    Answer(result, index);
    if (CBackground* b = Background_Get(index))
        b->CreateColour(Round(args, 0), Round(args, 1), static_cast<uint32_t>(Round(args, 2)), true);
}
QM_BUILTIN(F_BackgroundCreateGradient) {
    const int32_t index = Background_AddEmpty();
    Answer(result, index);
    // Arguments 2 and 3 are the two colours. They are rounded as signed numbers and then viewed as
    // unsigned, so -1 becomes 0xFFFFFFFF; argument 4 stays signed.
    if (CBackground* b = Background_Get(index))
        b->CreateGradient(Round(args, 0), Round(args, 1), static_cast<uint32_t>(Round(args, 2)),
                          static_cast<uint32_t>(Round(args, 3)), Round(args, 4), true);
}
// The final true is fixed here and in F_BackgroundReplace; scripts have no argument for it.
QM_BUILTIN(F_BackgroundAdd) { Answer(result, Background_Add(Text(args, 0), Flag(args, 1), Flag(args, 2), true)); }
QM_BUILTIN(F_BackgroundReplace) {
    const int32_t index = Round(args, 0);
    if (!Background_Exists(index)) {
        Code_Error_Report("Trying to replace non-existing background.", false);
        return;
    }
    Answer(result, Background_Replace(index, Text(args, 1), Flag(args, 2), Flag(args, 3), true) ? 1 : 0);
}
QM_BUILTIN(F_BackgroundDelete) {
    const int32_t index = Round(args, 0);
    if (!Background_Exists(index)) {
        Code_Error_Report("Trying to delete non-existing background.", false);
        return;
    }
    // Unlike sprite_delete, the answer follows the outcome of the deletion, so 0 is possible even
    // for a background that existed.
    Answer(result, Background_Delete(index) ? 1 : 0);
}
QM_BUILTIN(F_BackgroundDuplicate) {
    const int32_t index = Round(args, 0);
    if (!Background_Exists(index)) {
        Code_Error_Report("Trying to duplicate non-existing background.", false);
        return;
    }
    Answer(result, Background_Duplicate(index));
}
QM_BUILTIN(F_BackgroundAssign) {
    // Follows sprite_assign: a failed assignment is reported, and the answer is 0 whether or not
    // it worked.
    if (!Background_Assign(Round(args, 0), Round(args, 1))) Code_Error_Report("Error assigning a background.", false);
    Answer(result, 0);
}

}  // namespace

namespace {
// Rows are script name, handler and argument count. The handlers here index args without looking
// at argc, so the count must cover the highest index read: sprite_add reads up to args[5] and is
// listed with 6. Several names may share a handler, as sprite_name and sprite_get_name do. A new
// built-in needs a row here to be reachable through this table.
const BuiltinEntry kEntries[] = {
    {"sprite_name", F_SpriteGetName, 1},
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteGetName, 1},
    {"sprite_get_number", F_SpriteGetNumber, 1},
    {"sprite_get_width", F_SpriteGetWidth, 1},
    {"sprite_get_height", F_SpriteGetHeight, 1},
    {"sprite_get_transparent", F_SpriteGetTransparent, 1},
    {"sprite_get_smooth", F_SpriteGetSmooth, 1},
    {"sprite_get_preload", F_SpriteGetPreload, 1},
    {"sprite_get_xoffset", F_SpriteGetXOffset, 1},
    {"sprite_get_yoffset", F_SpriteGetYOffset, 1},
    {"sprite_get_bbox_mode", F_SpriteGetBBoxMode, 1},
    {"sprite_get_bbox_left", F_SpriteGetBBoxLeft, 1},
    {"sprite_get_bbox_right", F_SpriteGetBBoxRight, 1},
    {"sprite_get_bbox_top", F_SpriteGetBBoxTop, 1},
    {"sprite_get_bbox_bottom", F_SpriteGetBBoxBottom, 1},
    {"sprite_get_precise", F_SpriteGetPrecise, 1},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9},
    {"sprite_set_cache_size", F_ClearResult, 2},
    {"sprite_set_cache_size_ext", F_ClearResult, 3},
    {"font_set_cache_size", F_ClearResult, 2},
    {"sprite_get_tpe", F_ClearResult, 2},
    {"sprite_set_offset", F_SpriteSetOffset, 3},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2},
    {"sprite_set_bbox", F_SpriteSetBBox, 5},
    {"sprite_set_precise", F_SpriteSetPrecise, 2},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
    {"sprite_add", F_SpriteAdd, 6},
    {"sprite_replace", F_SpriteReplace, 7},
    {"sprite_add_sprite", F_SpriteUnsupported, 1},
    {"sprite_replace_sprite", F_SpriteUnsupported, 2},
    {"sprite_delete", F_SpriteDelete, 1},
    {"sprite_duplicate", F_SpriteDuplicate, 1},
    {"sprite_assign", F_SpriteAssign, 2},
    {"sprite_merge", F_SpriteMerge, 2},
    {"background_name", F_BackgroundGetName, 1},
    {"background_exists", F_BackgroundExists, 1},
    {"background_get_name", F_BackgroundGetName, 1},
    {"background_get_width", F_BackgroundGetWidth, 1},
    {"background_get_height", F_BackgroundGetHeight, 1},
    {"background_get_transparent", F_BackgroundGetTransparent, 1},
    {"background_get_smooth", F_BackgroundGetSmooth, 1},
    {"background_get_preload", F_BackgroundGetPreload, 1},
    {"background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2},
    {"background_create_color", F_BackgroundCreateColor, 3},
    {"background_create_gradient", F_BackgroundCreateGradient, 5},
    {"background_add", F_BackgroundAdd, 3},
    {"background_replace", F_BackgroundReplace, 4},
    {"background_add_background", F_SpriteUnsupported, 1},
    {"background_replace_background", F_SpriteUnsupported, 2},
    {"background_delete", F_BackgroundDelete, 1},
    {"background_duplicate", F_BackgroundDuplicate, 1},
    {"background_assign", F_BackgroundAssign, 2},
};
}  // namespace

// Exposes the rows as a pointer and a count, since kEntries itself is private to this file. The
// size is computed from the array, so adding a row needs no second edit.
const BuiltinTable Function_Resource_SpriteTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};
