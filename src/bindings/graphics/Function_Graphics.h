// The "Graphic.." group of built-ins: display and window queries, drawing
// (colour, shapes, primitives, text, surfaces), textures, sprite and
// background drawing, and tiles. A built-in's id is its place in the
// function table, so each module keeps its rows in the group's fixed order
// and the registrar adds the tables one after another.
#pragma once

#include "game/TexturePage.h"
#include "script/Code_Function.h"

#include <cstdint>

// display_*, window_* and screen_save built-ins.
extern const BuiltinEntry Function_Graphics_DisplayEntries[];
extern const int32_t Function_Graphics_DisplayEntryCount;
// Colour, shapes, primitives, text and surfaces.
extern const BuiltinEntry Function_Graphics_DrawEntries[];
extern const int32_t Function_Graphics_DrawEntryCount;
// Texture handles and textured drawing settings.
extern const BuiltinEntry Function_Graphics_TextureEntries[];
extern const int32_t Function_Graphics_TextureEntryCount;
// Sprite and background drawing.
extern const BuiltinEntry Function_Graphics_SpriteDrawEntries[];
extern const int32_t Function_Graphics_SpriteDrawEntryCount;
// Tiles.
extern const BuiltinEntry Function_Graphics_TileEntries[];
extern const int32_t Function_Graphics_TileEntryCount;

// Saves a rectangle of the game screen as a PNG file: the rectangle is cut
// to the screen (a negative x or y shortens the width or height); false when
// nothing is left or nothing was written. An empty name is reported.
bool Function_Display_SaveScreenPart(const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height);

// A texture handle a script passed back: a live texture-table index, or a
// page handle (then *tpe is its page entry and *index the page's texture).
// False, with -1 and null, for -1 and for any number that names no texture.
bool Function_Graphics_ResolveTexture(int32_t handle, int32_t* index, const TPE** tpe);

// Registers the whole group in its fixed order: display, drawing, textures,
// sprite drawing, tiles.
void Function_Graphics_Register();
