// Backgrounds: single images for room background layers and tiles. Those of
// the game file are drawn from a texture-page entry that lies in the loaded
// file; those made at run time will own an image and a texture of their own
// once the graphics device exists. Also the background table and its
// "BGND" chunk reader.
#pragma once

#include "game/TexturePage.h"

#include <cstddef>
#include <cstdint>

class GameFile;
struct GameChunk;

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

    // The own texture is made from the own image, which arrives with the
    // graphics device: without one the texture stays -1.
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

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_transparent = false;
    bool m_smooth = false;
    bool m_preload = false;
    int32_t m_texture = -1;
    const TPE* m_tpe = nullptr;  // in the loaded file, never freed here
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
