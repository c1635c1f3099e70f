// The "Graphic.." registrar: the module tables, in the group's fixed order.
#include "bindings/graphics/Function_Graphics.h"

namespace {

// Pairs a module's row table with the address of its row count, then walks the pairs in array
// order and adds the rows one by one, so a built-in's place in the function table follows from
// table order first and row order second.
struct GraphicsTable {
    const BuiltinEntry* rows;
    const int32_t* count;
};

}  // namespace

void Function_Graphics_Register() {
    // Moving a table, or adding one before the end, shifts the ids of the rows behind it.
    const GraphicsTable tables[] = {
        {Function_Graphics_DisplayEntries, &Function_Graphics_DisplayEntryCount},
        {Function_Graphics_DrawEntries, &Function_Graphics_DrawEntryCount},
        {Function_Graphics_TextureEntries, &Function_Graphics_TextureEntryCount},
        {Function_Graphics_SpriteDrawEntries, &Function_Graphics_SpriteDrawEntryCount},
        {Function_Graphics_TileEntries, &Function_Graphics_TileEntryCount},
    };
    for (const GraphicsTable& t : tables)
        for (int32_t k = 0; k < *t.count; ++k) Code_Function_Add(t.rows[k].name, t.rows[k].handler, t.rows[k].argCount);
}
