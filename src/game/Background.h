// Backgrounds: single images for room background layers and tiles. Those of
// the game file are drawn from a texture-page entry that lies in the loaded
// file; those made at run time will own an image and a texture of their own
// once the graphics device exists. Also the background table and its
// "BGND" chunk reader.
#pragma once

#include "game/ImageLoad.h"
#include "game/TexturePage.h"

#include <cstddef>
#include <cstdint>

class CBitmap32;
class GameFile;
class IBitmap;
struct GameChunk;
struct HTTP_REQ_CONTEXT;

class CBackground {
public:
    CBackground();
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;
    // Records come from the tracked heap like every block of ours.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Size 0 x 0, flags false, no texture, no entry.
    void Clear();
    // Fills the background from the "BGND" entry at entryOffset; false
    // (background cleared) when the entry or its texture-page entry does not
    // lie inside the file.
    bool LoadFromChunk(const GameFile& file, uint32_t entryOffset);
    // Size, flags and texture-page entry of other; assigning a background to
    // itself changes nothing.
    void Assign(const CBackground* other);
    // Reading the entry's pixels back needs the graphics device; until it
    // exists the background keeps its entry and this answers false.
    bool CopyFromTexturePage();

    // The own texture is made from the own image (none without an image or
    // while no device exists: the texture stays -1), preloaded when asked.
    void InitTexture();
    void FreeTexture();
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    bool GetTransparent() const { return m_transparent; }
    bool GetSmooth() const { return m_smooth; }
    bool GetPreload() const { return m_preload; }
    // What drawing hands on: the entry when there is one, else the own
    // texture (-1 for none).
    const TPE* GetTPE() const { return m_tpe; }
    int32_t GetTextureId() const { return m_texture; }
    // The texture handle: the page handle of the entry when there is one,
    // else the own texture (-1 for none).
    int32_t GetTexture() const;

    // Drawing through the entry, else the own texture. Colours are script
    // colours 0x00BBGGRR, angles degrees, alpha 0..1.
    void Draw(float x, float y) const;
    void DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) const;
    // Nothing for a width or height <= 0, or an empty background.
    void DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha) const;
    // Room tiles draw through this one.
    void DrawPart(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha) const;
    void DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
    // Room background layers draw through this one.
    void DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float areaLeft,
                   float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) const;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_transparent = false;
    bool m_smooth = false;
    bool m_preload = false;
    int32_t m_texture = -1;
    const TPE* m_tpe = nullptr;  // in the loaded file, never freed here

    // ---- images of its own: files, downloads, captures, colours ------------
public:
    // Each builder clears the background (its entry is dropped), takes the
    // image's size and flags and makes the own texture. A builder that gets
    // no image leaves the background as it was and answers false.
    bool CreateFromBitmap(IBitmap* bitmap, bool transparent, bool smooth, bool preload, bool keepAlpha);
    void CreateColour(int32_t width, int32_t height, uint32_t colour, bool preload);
    void CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind,
                        bool preload);
    // Both need images of their own; otherwise a console line and false.
    bool SetAlphaFromBackground(const CBackground* other);
    // path: already mapped into the save area or the game folder. Local files
    // are always decoded as PNG.
    bool LoadFromFile(const char* path, bool transparent, bool smooth, bool preload, bool keepAlpha);
    bool LoadImage(ImageKind kind, const uint8_t* data, size_t size, bool transparent, bool smooth, bool preload,
                   bool keepAlpha);
    // Takes the image over (null drops it): a valid one sets the size and
    // drops the texture-page entry; either way the own texture is made again.
    void SetImage(CBitmap32* image);
    // The own pixels (null for a texture-page background).
    const CBitmap32* GetImage() const { return m_image; }

private:
    // Clear and Assign keep the image in step with the record.
    void DeleteImage();
    void CopyImage(const CBackground* other);
    bool LoadFromPixels(const uint32_t* pixels, int32_t width, int32_t height, bool transparent, bool smooth,
                        bool preload, bool keepAlpha);
    // Takes a valid image over with the flags (deletes an invalid one: false).
    bool TakeImage(CBitmap32* image, bool transparent, bool smooth, bool preload);

    CBitmap32* m_image = nullptr;  // owned; run-time backgrounds only
};

// Registers the "BGND" reader, the table reset, the name lookup scripts
// compile against, and the background queries rooms and start-up use.
void Background_Register();

void Background_Init();
// "BGND" reader: one background per list entry (0: empty slot). False, after
// a console line, for a list or entry that does not lie inside the file.
bool Background_Load(const GameFile& file, const GameChunk& chunk);
void Background_InitTextures();
void Background_FreeTextures();
void Background_DeleteAll();
void Background_Free();

int32_t Background_Number();  // empty slots included
bool Background_Exists(int32_t index);
CBackground* Background_Get(int32_t index);  // null when missing
const char* Background_GetName(int32_t index);  // "<undefined>" when missing
int32_t Background_FindByName(const char* name);  // -1 when missing
// Width and height of an existing background (the room layers' stretch).
bool Background_GetSize(int32_t index, int32_t* width, int32_t* height);

// Appends a cleared background named "__newbackground" and its number.
int32_t Background_AddEmpty();
bool Background_Delete(int32_t index);
int32_t Background_Duplicate(int32_t index);
bool Background_Assign(int32_t dest, int32_t source);

// ---- images from files and web addresses -------------------------------------
// A name beginning "http://" or "https://" (exactly) starts a download into a
// new (or the given) slot; the image arrives with the Image Loaded event.
// Other names are files of the save area or, failing that, the game folder.
// -1 / false when the file is missing or holds no image (a replaced
// background then keeps its image).
int32_t Background_Add(const char* name, bool transparent, bool smooth, bool preload);
bool Background_Replace(int32_t index, const char* name, bool transparent, bool smooth, bool preload);
// Files only: transparent, the file's own alpha kept.
int32_t Background_AddAlpha(const char* name, bool preload);
bool Background_ReplaceAlpha(int32_t index, const char* name, bool preload);
// The user object of a download.
struct BackgroundImageRequest {
    int32_t index;
    uint8_t flags;  // BACKGROUND_REQUEST_*
};
enum : uint8_t {
    BACKGROUND_REQUEST_TRANSPARENT = 1,
    BACKGROUND_REQUEST_SMOOTH = 2,
    BACKGROUND_REQUEST_PRELOAD = 4,
};
// Process callback of a download: decodes into the slot and answers 60.
int32_t Background_OnImageLoaded(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncMap);
// Table steps of the adds: the background of a slot inside the table (one is
// made in an empty slot); null outside. Giving up the last slot undoes an add.
CBackground* Background_Slot(int32_t index);
void Background_GiveUpLast(int32_t index);
