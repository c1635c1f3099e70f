// The built-in image table: the base layer keeps the table, the script
// texture table makes the textures.
#include "graphics/EmbeddedImages.h"
#include "graphics/Graphics_State.h"

#include "base/EmbeddedImage.h"
#include "graphics/GR_TextureTable.h"

// Format type 6: 32-bit colour with alpha, as the images are.
int32_t EmbeddedImages_CreateTexture(const uint8_t* data, uint32_t size) {
    return GR_Texture_CreateFromImage(data, size, 6);
}

void EmbeddedImages_Install() { EmbeddedImage_SetTable(EmbeddedImages_Table, EmbeddedImages_TableSize); }
