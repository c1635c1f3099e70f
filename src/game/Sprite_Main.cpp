// The sprite table and its "SPRT" reader. Names are copies owned by the
// table; each sprite's name field points at its slot's copy.
#include "game/Sprite_Main.h"

#include "game/GameData.h"
#include "game/ResourceList.h"
#include "game/Sprite.h"

namespace {

// Sprite_DeleteAll keeps the names, so slots past the count may still hold one.
// This module's table, in the game's record.
ResourceList<CSprite, true>& Table() { return Game_State.resources.sprites; }

void Slot_Bind(int32_t index) {
    CSprite* sprite = Table().records[index];
    if (!sprite) return;
    sprite->m_index = index;
    sprite->m_name = Table().names[index];
}

int32_t Table_Append(CSprite* sprite) {
    const int32_t index = Table().AppendGenerated(sprite, "__newsprite");
    Slot_Bind(index);
    return index;
}

}  // namespace

void Sprite_Register() {
    ResourceList_Register(GameData_Tag("SPRT"), Sprite_Load, Sprite_Init, CODE_RESOURCE_SPRITE, Sprite_FindByName);
}

void Sprite_Init() { Table().Clear(); }

bool Sprite_Load(const GameFile& file, const GameChunk& chunk) {
    if (!GameData_CheckList(file, chunk)) return ResourceList_ChunkFail("SPRT", "the list runs past the chunk", 0);
    return ResourceList_LoadNamed(Table(), file, chunk, "SPRT", "the entry does not lie inside the file", Slot_Bind);
}

void Sprite_InitTextures() {
    for (int32_t i = 0; i < Table().count; ++i) {
        if (!Table().records[i]) continue;
        Table().records[i]->InitTextures();
        Table().records[i]->MakeLocalTPEs();
    }
}

void Sprite_FreeTextures() {
    for (int32_t i = 0; i < Table().count; ++i)
        if (Table().records[i]) Table().records[i]->FreeTextures();
}

void Sprite_DeleteAll() {
    // Names stay with their slots until the table itself is released.
    Table().DeleteRecords();
    Table().count = 0;
}

void Sprite_Free() {
    Sprite_FreeTextures();
    Table().Clear();
}

int32_t Sprite_Number() { return Table().count; }

CSprite* Sprite_Get(int32_t index) { return Table().Get(index); }

bool Sprite_Exists(int32_t index) { return Table().Exists(index); }

const char* Sprite_GetName(int32_t index) { return Table().GetName(index); }

int32_t Sprite_FindByName(const char* name) { return Table().FindByName(name); }

int32_t Sprite_AddEmpty() { return Table_Append(new CSprite); }

bool Sprite_Delete(int32_t index) { return Table().Delete(index); }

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
    if (!from || dest < 0 || dest >= Table().count) return false;
    if (!Table().records[dest]) {
        Table().records[dest] = new CSprite;
        if (!Table().names[dest]) Table().SetGeneratedName(dest, "__newsprite");
    }
    Table().records[dest]->Assign(from);
    Slot_Bind(dest);
    return true;
}

// ---- table steps of the file and web adds (Sprite_Images.cpp) -------------------

CSprite* Sprite_Slot(int32_t index) {
    if (index < 0 || index >= Table().count) return nullptr;
    if (!Table().records[index]) {
        Table().records[index] = new CSprite;
        if (!Table().names[index]) Table().SetGeneratedName(index, "__newsprite");
    }
    Slot_Bind(index);
    return Table().records[index];
}

void Sprite_GiveUpLast(int32_t index) {
    // Only the slot an add has just appended goes: numbers of others stay.
    if (index < 0 || index != Table().count - 1) return;
    Table().Delete(index);
    Table().count = index;
}
