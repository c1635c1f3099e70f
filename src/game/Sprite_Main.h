// The sprite table: every sprite of the game by number, read from the
// "SPRT" chunk and grown at run time. Numbers only grow; a deleted sprite
// leaves an empty slot whose number is never reused.
#pragma once

#include "game/ImageLoad.h"

#include <cstdint>

class CSprite;
class GameFile;
struct GameChunk;
struct HTTP_REQ_CONTEXT;

// Registers the "SPRT" reader, the table reset and the name lookup scripts
// compile against.
void Sprite_Register();

void Sprite_Init();
// "SPRT" reader: one sprite per list entry (0: empty slot). False, after a
// console line, for a list or entry that does not lie inside the file.
bool Sprite_Load(const GameFile& file, const GameChunk& chunk);
void Sprite_InitTextures();
void Sprite_FreeTextures();
void Sprite_DeleteAll();
void Sprite_Free();

int32_t Sprite_Number();
bool Sprite_Exists(int32_t index);
CSprite* Sprite_Get(int32_t index);
const char* Sprite_GetName(int32_t index);  // "<undefined>" when missing
int32_t Sprite_FindByName(const char* name);  // -1 when missing

int32_t Sprite_AddEmpty();
bool Sprite_Delete(int32_t index);
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t dest, int32_t source);

// ---- sprites from files and web addresses -----------------------------------
// A name beginning "http://" or "https://" (exactly) starts a download into a
// new (or the given) slot and answers at once; the frames arrive with the
// Image Loaded event. Other names are files of the save area or, failing
// that, the game folder, always decoded as PNG. -1 (no slot kept) / false
// for no name, a missing file or one that holds no image; a replaced sprite
// then keeps its frames.
int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xorig, int32_t yorig);
bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t xorig, int32_t yorig);
// The user object of a download: the slot and how the image is cut.
struct SpriteImageRequest {
    int32_t index;
    int32_t frames;
    int32_t xorig;
    int32_t yorig;
    uint8_t flags;  // SPRITE_REQUEST_*
};
enum : uint8_t {
    SPRITE_REQUEST_PRECISE = 1,
    SPRITE_REQUEST_TRANSPARENT = 2,
    SPRITE_REQUEST_SMOOTH = 4,
    SPRITE_REQUEST_PRELOAD = 8,
};
// Process callback of a download: decodes into the slot and answers 60.
int32_t Sprite_OnImageLoaded(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncMap);
// Table steps of the adds: the sprite of a slot inside the table (one is
// made, named and numbered in an empty slot); null outside. Giving up the
// last slot undoes an add.
CSprite* Sprite_Slot(int32_t index);
void Sprite_GiveUpLast(int32_t index);
