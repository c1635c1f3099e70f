// The game layer as tests find it. Every test program that links the world
// runs each test on a freshly started game layer (support/WorldReset.cpp),
// with the hooks below; after the test the layer stops, freeing the game
// file and options a test loaded.
#pragma once

#include "game/Game_State.h"
#include "game/TexturePage.h"
#include "game/TimeLine.h"

// A downloaded image's event has no map (-1); time-line moments are the
// world's events; a game file registers no built-ins.
GameHooks Test_GameHooks();

// Stops the game layer and starts it with these hooks, for a test that
// watches one.
void Test_RestartGame(const GameHooks& hooks);

// The texture pages and entries as the tests read them: a page's texture
// (-1 outside the table) and image (null outside it), and the page number
// the file gave an entry (-1 outside the list or for an empty slot).
inline int32_t Test_PageTexture(int32_t page) {
    const GameTexturePages& pages = Game_State.texturePages;
    return page >= 0 && page < pages.count ? pages.textures[page] : -1;
}
inline const TexturePageImage* Test_PageImage(int32_t page) {
    const GameTexturePages& pages = Game_State.texturePages;
    return page >= 0 && page < pages.count ? &pages.images[page] : nullptr;
}
inline int32_t Test_EntryPage(int32_t index) {
    const GameTextureEntries& entries = Game_State.textureEntries;
    return index >= 0 && index < entries.count && entries.entries[index] ? entries.pages[index] : -1;
}

// A time line appended to the table under a name that outlives it.
inline int32_t Test_AddTimeLine(const char* name, CTimeLine* timeLine) {
    return Game_State.resources.timeLines.Append(timeLine, name);
}
