// The sprite table: every sprite of the game by number, read from the
// "SPRT" chunk and grown at run time. Numbers only grow; a deleted sprite
// leaves an empty slot whose number is never reused.
#pragma once

#include <cstdint>

class CSprite;
class GameFile;
struct GameChunk;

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
