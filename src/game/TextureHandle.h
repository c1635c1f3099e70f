// Texture handles as scripts see them: a live index of the script texture
// table, -1 for none, or a page handle standing for a texture-page entry of
// the game file. Page handles are a fixed base plus the entry's index in the
// page list, so they never fall below 2048 and no table index reaches them.
#pragma once

#include "game/TexturePage.h"

#include <cstdint>

constexpr int32_t TEXTURE_HANDLE_PAGE_BASE = 0x40000000;

// -1 for an entry that is not in the game file's page list.
int32_t TextureHandle_FromTPE(const TPE* tpe);
// The listed entry a page handle stands for; null for any other value.
const TPE* TextureHandle_ToTPE(int32_t handle);
