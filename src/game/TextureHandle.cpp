// Page handles: the entry's offset in the loaded file finds its list index.
#include "game/TextureHandle.h"

#include "game/GameData.h"

int32_t TextureHandle_FromTPE(const TPE* tpe) {
    const auto* at = reinterpret_cast<const uint8_t*>(tpe);
    if (!at || !Game_State.data.data || at < Game_State.data.data || at >= Game_State.data.data + Game_State.data.size) return -1;
    const int32_t index = TexturePage_FindEntry(static_cast<uint32_t>(at - Game_State.data.data));
    return index < 0 ? -1 : TEXTURE_HANDLE_PAGE_BASE + index;
}

const TPE* TextureHandle_ToTPE(int32_t handle) {
    if (handle < TEXTURE_HANDLE_PAGE_BASE) return nullptr;
    return TexturePage_GetEntry(handle - TEXTURE_HANDLE_PAGE_BASE);
}
