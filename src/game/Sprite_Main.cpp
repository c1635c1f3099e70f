// The sprite table and its "SPRT" reader. Names are copies owned by the
// table; each sprite's name field points at its slot's copy.
#include "game/Sprite_Main.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "game/GameData.h"
#include "game/Sprite.h"
#include "script/Code_Constant.h"

#include <cstdio>
#include <cstring>

namespace {

struct SpriteTable {
    int32_t count = 0;
    int32_t capacity = 0;
    CSprite** sprites = nullptr;
    char** names = nullptr;
};

SpriteTable g_table;

void Table_Reserve(int32_t count) {
    if (count <= g_table.capacity) return;
    MEM_SETLENGTH(&g_table.sprites, sizeof(CSprite*) * size_t(count));
    MEM_SETLENGTH(&g_table.names, sizeof(char*) * size_t(count));
    for (int32_t i = g_table.capacity; i < count; ++i) {
        g_table.sprites[i] = nullptr;
        g_table.names[i] = nullptr;
    }
    g_table.capacity = count;
}

void Slot_Bind(int32_t index) {
    CSprite* sprite = g_table.sprites[index];
    if (!sprite) return;
    sprite->m_index = index;
    sprite->m_name = g_table.names[index];
}

void Names_Free() {
    for (int32_t i = 0; i < g_table.capacity; ++i) {
        MEM_FREE(g_table.names[i]);
        g_table.names[i] = nullptr;
    }
}

void Sprites_Delete() {
    for (int32_t i = 0; i < g_table.capacity; ++i) {
        delete g_table.sprites[i];
        g_table.sprites[i] = nullptr;
    }
}

void Table_Release() {
    Names_Free();
    Sprites_Delete();
    MEM_FREE(g_table.sprites);
    MEM_FREE(g_table.names);
    g_table = SpriteTable{};
}

int32_t Table_Append(CSprite* sprite) {
    Table_Reserve(g_table.count + 1);
    const int32_t index = g_table.count++;
    char name[32];
    snprintf(name, sizeof(name), "__newsprite%d", index);
    g_table.sprites[index] = sprite;
    MEM_FREE(g_table.names[index]);  // left by Sprite_DeleteAll
    g_table.names[index] = String_Duplicate(name);
    Slot_Bind(index);
    return index;
}

bool Chunk_Fail(const char* why, uint32_t index) {
    DebugConsole->Output("SPRT chunk: %s (entry %u)\n", why, index);
    return false;
}

}  // namespace

void Sprite_Register() {
    GameData_RegisterReader(GameData_Tag("SPRT"), Sprite_Load);
    GameData_RegisterInit(Sprite_Init);
    Code_Constant_SetResourceFinder(CODE_RESOURCE_SPRITE, Sprite_FindByName);
}

void Sprite_Init() { Table_Release(); }

bool Sprite_Load(const GameFile& file, const GameChunk& chunk) {
    uint32_t count = 0;
    if (!GameData_CheckList(file, chunk) || !file.List(chunk.bodyOffset, &count))
        return Chunk_Fail("the list runs past the chunk", 0);
    Table_Reserve(static_cast<int32_t>(count));
    if (g_table.count < static_cast<int32_t>(count)) g_table.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = file.ListEntry(chunk.bodyOffset, i);
        if (entry == 0) continue;  // a deleted sprite keeps its number
        const char* name = nullptr;
        if (!file.StringAt(entry, &name)) return Chunk_Fail("bad name reference", i);
        CSprite* sprite = new CSprite;
        if (!sprite->LoadFromChunk(file, entry)) {
            delete sprite;
            return Chunk_Fail("the entry does not lie inside the file", i);
        }
        delete g_table.sprites[i];
        MEM_FREE(g_table.names[i]);
        g_table.sprites[i] = sprite;
        g_table.names[i] = name ? String_Duplicate(name) : nullptr;
        Slot_Bind(static_cast<int32_t>(i));
    }
    return true;
}

void Sprite_InitTextures() {
    for (int32_t i = 0; i < g_table.count; ++i) {
        if (!g_table.sprites[i]) continue;
        g_table.sprites[i]->InitTextures();
        g_table.sprites[i]->MakeLocalTPEs();
    }
}

void Sprite_FreeTextures() {
    for (int32_t i = 0; i < g_table.count; ++i)
        if (g_table.sprites[i]) g_table.sprites[i]->FreeTextures();
}

void Sprite_DeleteAll() {
    // Names stay with their slots until the table itself is released.
    Sprites_Delete();
    g_table.count = 0;
}

void Sprite_Free() {
    Sprite_FreeTextures();
    Table_Release();
}

int32_t Sprite_Number() { return g_table.count; }

CSprite* Sprite_Get(int32_t index) {
    if (index < 0 || index >= g_table.count) return nullptr;
    return g_table.sprites[index];
}

bool Sprite_Exists(int32_t index) { return Sprite_Get(index) != nullptr; }

const char* Sprite_GetName(int32_t index) {
    if (!Sprite_Exists(index)) return "<undefined>";
    return g_table.names[index] ? g_table.names[index] : "";
}

int32_t Sprite_FindByName(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < g_table.count; ++i)
        if (g_table.sprites[i] && g_table.names[i] && strcmp(g_table.names[i], name) == 0) return i;
    return -1;
}

int32_t Sprite_AddEmpty() { return Table_Append(new CSprite); }

bool Sprite_Delete(int32_t index) {
    if (!Sprite_Exists(index)) return false;
    delete g_table.sprites[index];
    g_table.sprites[index] = nullptr;
    MEM_FREE(g_table.names[index]);
    g_table.names[index] = nullptr;
    return true;
}

int32_t Sprite_Duplicate(int32_t index) {
    const CSprite* source = Sprite_Get(index);
    if (!source) return -1;
    auto* copy = new CSprite;
    copy->Assign(source);
    if (copy->ImageCount() == 0 && copy->CopyFromTexturePage()) {
        copy->DropSharedTPEs();
        copy->InitTextures();
        copy->MakeLocalTPEs();
    }
    return Table_Append(copy);
}

bool Sprite_Assign(int32_t dest, int32_t source) {
    const CSprite* from = Sprite_Get(source);
    if (!from || dest < 0 || dest >= g_table.count) return false;
    if (!g_table.sprites[dest]) {
        g_table.sprites[dest] = new CSprite;
        if (!g_table.names[dest]) {
            char name[32];
            snprintf(name, sizeof(name), "__newsprite%d", dest);
            g_table.names[dest] = String_Duplicate(name);
        }
    }
    g_table.sprites[dest]->Assign(from);
    Slot_Bind(dest);
    return true;
}
