// The rows of the "Resource.." group that take images from the screen or a
// surface into sprites and backgrounds, and save them as PNG files.
#include "bindings/game/Function_Resource.h"

#include "base/Bitmap.h"
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "game/Background.h"
#include "bindings/game/Function_ResourceArgs.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "graphics/Bitmap32.h"
#include "graphics/Graphics_View.h"
#include "graphics/Image_PNG.h"
#include "graphics/Surface.h"
#include "script/Code_Error.h"

#include <cstring>

namespace {

using namespace ResourceArgs;

// ---- captures (the bitmap, when one comes back, is ours to delete) ---------------

void SpriteCreate(CValue* result, TBitmap* capture, bool removeBack, bool smooth, int32_t xorig, int32_t yorig,
                  bool preload) {
    // The slot is made and its index answered before the capture is looked at, so a failed capture
    // still leaves an empty sprite behind and the script receives its index.
    const int32_t index = Sprite_AddEmpty();
    Answer(result, index);
    if (capture == nullptr) return;
    // The last argument is the reverse of removeBack, so exactly one of the two flags is set in
    // each call.
    if (CSprite* s = Sprite_Get(index)) s->CreateFromBitmap(capture, true, removeBack, smooth, preload, xorig, yorig, !removeBack);
    // Outside the lookup above, so the bitmap is released even when the new slot cannot be
    // fetched.
    capture->Delete();
}
// Arguments 0 to 3 describe the area, 4 and 5 are the flags, 6 and 7 the origin. The flags use
// FlagAbove, so exactly 0.5 counts as false here.
QM_BUILTIN(F_SpriteCreateFromScreen) {
    const bool removeBack = FlagAbove(args, 4);
    SpriteCreate(result, GR_D3D_ScreenToBitmap(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3)),
                 removeBack, FlagAbove(args, 5), Round(args, 6), Round(args, 7), true);
}
// The surface comes first, which moves the other arguments up by one compared with the screen
// version. Preload is false here but true there.
QM_BUILTIN(F_SpriteCreateFromSurface) {
    const bool removeBack = FlagAbove(args, 5);
    SpriteCreate(result,
                 GR_Surface_ToBitmap(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3), Round(args, 4)),
                 removeBack, FlagAbove(args, 6), Round(args, 7), Round(args, 8), false);
}

// The sprite to add a frame to, after the report when it is missing.
CSprite* FrameTarget(const CValue* args) {
    CSprite* s = Sprite_Get(Round(args, 0));
    if (s == nullptr) Code_Error_Report("Trying to add to non-existing sprite.", false);
    return s;
}
// Takes over the capture: it is deleted here once the frame has been added, and the callers must
// not use it afterwards. A null capture leaves the sprite as it was.
void AddFrame(CSprite* s, TBitmap* capture, bool removeBack, bool smooth) {
    if (capture == nullptr) return;
    s->AddFrame(capture, removeBack, smooth, !removeBack);
    capture->Delete();
}
QM_BUILTIN(F_SpriteAddFromScreen) {
    // The sprite is looked up before the screen is read, so a missing one costs no capture and
    // leaves no bitmap to release.
    if (CSprite* s = FrameTarget(args))
        AddFrame(s, GR_D3D_ScreenToBitmap(Round(args, 1), Round(args, 2), Round(args, 3), Round(args, 4)),
                 FlagAbove(args, 5), FlagAbove(args, 6));
}
QM_BUILTIN(F_SpriteAddFromSurface) {
    if (CSprite* s = FrameTarget(args))
        AddFrame(s, GR_Surface_ToBitmap(Round(args, 1), Round(args, 2), Round(args, 3), Round(args, 4), Round(args, 5)),
                 FlagAbove(args, 6), FlagAbove(args, 7));
}

// Follows the same order as SpriteCreate: a failed capture still yields the index of an empty
// background, and a bitmap that did arrive is deleted on the way out.
void BackgroundCreate(CValue* result, TBitmap* capture, bool removeBack, bool smooth) {
    const int32_t index = Background_AddEmpty();
    Answer(result, index);
    if (capture == nullptr) return;
    if (CBackground* b = Background_Get(index)) b->CreateFromBitmap(capture, removeBack, smooth, false, !removeBack);
    capture->Delete();
}
QM_BUILTIN(F_BackgroundCreateFromScreen) {
    BackgroundCreate(result, GR_D3D_ScreenToBitmap(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3)),
                     FlagAbove(args, 4), FlagAbove(args, 5));
}
QM_BUILTIN(F_BackgroundCreateFromSurface) {
    BackgroundCreate(result,
                     GR_Surface_ToBitmap(Round(args, 0), Round(args, 1), Round(args, 2), Round(args, 3), Round(args, 4)),
                     FlagAbove(args, 5), FlagAbove(args, 6));
}

// ---- saving ---------------------------------------------------------------------

// Copies a 32-bit bitmap's rows (R, G, B, A bytes) into the buffer of a
// wider image at column x.
void CopyRows(TBitmap* bitmap, uint8_t* into, int32_t intoWidth, int32_t x) {
    // The caller must make sure that x plus this width fits into intoWidth and that the buffer has
    // enough rows, as nothing is clipped here.
    const int32_t w = bitmap->GetWidth();
    for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
        uint8_t* row = nullptr;
        bitmap->GetScanLine(y, &row, nullptr);
        // The offset counts pixels and then multiplies by 4 bytes. In a strip 48 pixels wide, row
        // 2 of a frame placed at x = 16 starts at (2 * 48 + 16) * 4 = 448. A row that cannot be
        // fetched is skipped and keeps what the buffer held.
        if (row != nullptr) memcpy(into + (size_t(y) * size_t(intoWidth) + size_t(x)) * 4, row, size_t(w) * 4);
    }
}

// The checks both sprite saves share; the sprite, or null after a report.
const CSprite* SaveSource(const CValue* args, int32_t nameArg) {
    // nameArg differs by caller: the file name is argument 2 for sprite_save and argument 1 for
    // sprite_save_strip.
    const CSprite* s = Sprite_Get(Round(args, 0));
    if (s == nullptr) {
        Code_Error_Report("Trying to save non-existing sprite bitmap.", false);
        return nullptr;
    }
    // Text gives "" for an argument that is not a string, so a number passed as the file name ends
    // in this report too.
    if (Text(args, nameArg)[0] == 0) {
        Code_Error_Report("Trying to save sprite bitmap to empty image file name.", false);
        return nullptr;
    }
    return s;
}

QM_BUILTIN(F_SpriteSave) {
    const CSprite* s = SaveSource(args, 2);
    if (s == nullptr) return;
    // The frame comes back as a bitmap this function must delete, hence the Delete after writing.
    TBitmap* frame = s->GetFrameDIB32(Round(args, 1));
    if (frame == nullptr) {
        DebugConsole->Failure("sprite_save() failed - no bitmap data available\n");
        return;
    }
    const int32_t w = frame->GetWidth(), h = frame->GetHeight();
    // The factors are widened to size_t before multiplying, so the product is not formed in 32
    // bits. The 4 extra bytes keep the request above zero even for an empty frame.
    auto* pixels = static_cast<uint8_t*>(MEM_ALLOC(size_t(w) * size_t(h) * 4 + 4, true));
    CopyRows(frame, pixels, w, 0);
    write_png_file(Text(args, 2), pixels, w, h);
    MEM_FREE(pixels);
    frame->Delete();
}

QM_BUILTIN(F_SpriteSaveStrip) {
    const CSprite* s = SaveSource(args, 1);
    if (s == nullptr || s->FrameCount() <= 0) return;
    const int32_t w = s->m_width, h = s->m_height, n = s->FrameCount();
    // Worked out in 64 bits so it can be compared with the limit below before any memory is
    // requested.
    const int64_t bytes = int64_t{w} * n * h * 4;
    // The limit is 2^30 bytes, inclusive: 256 frames of 1024 by 1024 reach it exactly and pass,
    // 257 are refused without a message. It also keeps w * n and i * w below within 32 bits.
    if (w <= 0 || h <= 0 || bytes > (int64_t{1} << 30)) return;
    auto* pixels = static_cast<uint8_t*>(MEM_ALLOC(size_t(bytes), false));
    // Starts the whole strip as opaque black, so the part of a cell that a smaller frame does not
    // cover ends up black rather than undefined.
    for (int64_t i = 0; i < bytes; i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 0, pixels[i + 3] = 0xFF;
    bool complete = true;
    // Frame i goes to column i * w, so the frames stand side by side in one row: with w = 16,
    // frame 2 starts at column 32.
    for (int32_t i = 0; i < n && complete; ++i) {
        TBitmap* frame = s->GetFrameDIB32(i);
        complete = frame != nullptr;
        if (!complete) break;
        // A frame image larger than the sprite is cut to its cell.
        if (frame->GetWidth() <= w && frame->GetHeight() <= h) CopyRows(frame, pixels, w * n, i * w);
        frame->Delete();
    }
    // One missing frame means that no file is written at all. The buffer is freed on both
    // outcomes.
    if (complete) write_png_file(Text(args, 1), pixels, w * n, h);
    else DebugConsole->Failure("sprite_save_strip() failed - Missing bitmap data\n");
    MEM_FREE(pixels);
}

QM_BUILTIN(F_BackgroundSave) {
    const CBackground* b = Background_Get(Round(args, 0));
    if (b == nullptr) {
        Code_Error_Report("Trying to save non-existing background bitmap.", false);
        return;
    }
    if (Text(args, 1)[0] == 0) {
        Code_Error_Report("Trying to save background bitmap to empty image file name.", false);
        return;
    }
    const CBitmap32* image = b->GetImage();
    // A background without an image and a failed conversion both end as a null dib, so one check
    // covers the two cases.
    TBitmap* dib = image != nullptr ? image->ToDIB32() : nullptr;
    if (dib == nullptr) {
        DebugConsole->Failure("background_save() failed - no bitmap data available\n");
        return;
    }
    const int32_t w = dib->GetWidth(), h = dib->GetHeight();
    auto* pixels = static_cast<uint8_t*>(MEM_ALLOC(size_t(w) * size_t(h) * 4 + 4, true));
    CopyRows(dib, pixels, w, 0);
    write_png_file(Text(args, 1), pixels, w, h);
    MEM_FREE(pixels);
    dib->Delete();
}

// The names tie these rows to the order list. A row added here is registered only if that list
// names it as well.
const BuiltinEntry kEntries[] = {
    {"sprite_create_from_screen", F_SpriteCreateFromScreen, 8},
    {"sprite_add_from_screen", F_SpriteAddFromScreen, 7},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8},
    {"sprite_save_strip", F_SpriteSaveStrip, 2},
    {"sprite_save", F_SpriteSave, 3},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, 6},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, 7},
    {"background_save", F_BackgroundSave, 2},
};

}  // namespace

// The count follows the array, so it needs no upkeep. A const at namespace scope would be private
// to its file; the extern declaration in the included header is what lets the registrar see it.
const BuiltinTable Function_Resource_CaptureTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};
