// The background record and table, and the "BGND" reader. Names are copies
// owned by the table.
#include "game/Background.h"

#include "base/MemoryManager.h"
#include "game/GameData.h"
#include "game/ResourceList.h"

namespace {

// Entry layout: name, transparent, smooth, preload, texture-page entry.
constexpr uint32_t kEntrySize = 20;

// This module's table, in the game's record.
ResourceList<CBackground, true>& Table() { return Game_State.resources.backgrounds; }

}  // namespace

// ---- record -------------------------------------------------------------------

CBackground::CBackground() = default;

// Goes through Clear so that the own texture and the owned image are released with the record; the
// texture-page entry is only forgotten, since it lies in the loaded file.
CBackground::~CBackground() { Clear(); }

void* CBackground::operator new(size_t size) { return MEM_ALLOC(size, true); }

void CBackground::operator delete(void* p) { MEM_FREE(p); }

// Safe to repeat: FreeTexture leaves the id at -1 and DeleteImage leaves the image null, so a
// second call finds nothing to release.
void CBackground::Clear() {
    FreeTexture();
    DeleteImage();
    m_width = m_height = 0;
    m_transparent = m_smooth = m_preload = false;
    m_tpe = nullptr;
}

// The values are read into locals and stored only once every read has succeeded, so a failure part
// way leaves the cleared record rather than a half-filled one.
bool CBackground::LoadFromChunk(const GameFile& file, uint32_t entryOffset) {
    Clear();
    const uint8_t* tpe = nullptr;
    uint32_t transparent = 0, smooth = 0, preload = 0;
    // The range check covers the whole entry: the last field starts at 16 and takes 4 bytes, which
    // makes the 20 of kEntrySize.
    if (!file.Contains(entryOffset, kEntrySize) || !file.U32(entryOffset + 4, &transparent) ||
        !file.U32(entryOffset + 8, &smooth) || !file.U32(entryOffset + 12, &preload) ||
        !file.Ref(entryOffset + 16, sizeof(TPE), &tpe))
        return false;
    m_transparent = transparent != 0;
    m_smooth = smooth != 0;
    m_preload = preload != 0;
    m_tpe = reinterpret_cast<const TPE*>(tpe);
    // An entry without a texture page still loads; the background then keeps the size 0 x 0 set by
    // Clear.
    if (m_tpe) {
        m_width = m_tpe->ow;
        m_height = m_tpe->oh;
    }
    return true;
}

void CBackground::Assign(const CBackground* other) {
    // Clearing first would wipe the source as well.
    if (other == this) return;
    Clear();
    m_width = other->m_width;
    m_height = other->m_height;
    m_transparent = other->m_transparent;
    m_smooth = other->m_smooth;
    m_preload = other->m_preload;
    // Both records may point at the same entry because neither frees it. The image below is copied
    // instead, as each record deletes its own.
    m_tpe = other->m_tpe;
    CopyImage(other);
    // Comes last because it builds from the copied image and reads the preload flag.
    InitTexture();
}

// Textures and drawing: Background_Draw.cpp.

// ---- table --------------------------------------------------------------------

void Background_Register() {
    ResourceList_Register(GameData_Tag("BGND"), Background_Load, Background_Init, CODE_RESOURCE_BACKGROUND,
                          Background_FindByName);
}

void Background_Init() { Table().Clear(); }

bool Background_Load(const GameFile& file, const GameChunk& chunk) {
    return ResourceList_LoadNamed(Table(), file, chunk, "BGND", "the entry does not lie inside the file");
}

// Can be run again at any time, since InitTexture frees the old texture before making a new one.
// Empty slots are null and are skipped.
void Background_InitTextures() {
    for (int32_t i = 0; i < Table().count; ++i)
        if (Table().records[i]) Table().records[i]->InitTexture();
}

// Images stay with their records, so Background_InitTextures can make the textures again later.
void Background_FreeTextures() {
    for (int32_t i = 0; i < Table().count; ++i)
        if (Table().records[i]) Table().records[i]->FreeTexture();
}

void Background_DeleteAll() {
    // Names stay with their slots until the table itself is released.
    Table().DeleteRecords();
    // With the count at 0 the range checks below turn away every old number.
    Table().count = 0;
}

void Background_Free() {
    Background_FreeTextures();
    Table().Clear();
}

int32_t Background_Number() { return Table().count; }

bool Background_Exists(int32_t index) { return Table().Exists(index); }

CBackground* Background_Get(int32_t index) { return Table().Get(index); }

const char* Background_GetName(int32_t index) { return Table().GetName(index); }

int32_t Background_FindByName(const char* name) { return Table().FindByName(name); }

// On false, width and height are left as the caller set them.
bool Background_GetSize(int32_t index, int32_t* width, int32_t* height) {
    const CBackground* b = Table().Get(index);
    if (!b) return false;
    *width = b->GetWidth();
    *height = b->GetHeight();
    return true;
}

int32_t Background_AddEmpty() { return Table().AppendGenerated(new CBackground, "__newbackground"); }

bool Background_Delete(int32_t index) { return Table().Delete(index); }

// The copy first shares the source's entry, then CopyFromTexturePage tries to turn it into an
// image of its own. Its result is ignored on purpose: when the pixels cannot be read the copy
// still draws through the entry, and a source with its own image has already been copied by
// Assign.
int32_t Background_Duplicate(int32_t index) {
    const CBackground* source = Table().Get(index);
    if (!source) return -1;
    auto* copy = new CBackground;
    copy->Assign(source);
    copy->CopyFromTexturePage();
    return Table().AppendGenerated(copy, "__newbackground");
}

bool Background_Assign(int32_t dest, int32_t source) {
    const CBackground* from = Table().Get(source);
    if (!from || dest < 0 || dest >= Table().count) return false;
    // An empty slot inside the table gets a fresh record, and a generated name only if it has
    // none.
    if (!Table().records[dest]) {
        Table().records[dest] = new CBackground;
        if (!Table().names[dest]) Table().SetGeneratedName(dest, "__newbackground");
    }
    Table().records[dest]->Assign(from);
    return true;
}

// ---- table steps of the file and web adds (Background_Images.cpp) ---------------

CBackground* Background_Slot(int32_t index) {
    if (index < 0 || index >= Table().count) return nullptr;
    if (!Table().records[index]) {
        Table().records[index] = new CBackground;
        if (!Table().names[index]) Table().SetGeneratedName(index, "__newbackground");
    }
    return Table().records[index];
}

// With a count of 5, giving up 4 deletes that record and sets the count to 4, while giving up 3
// does nothing.
void Background_GiveUpLast(int32_t index) {
    // Only the slot an add has just appended goes: numbers of others stay.
    if (index < 0 || index != Table().count - 1) return;
    Table().Delete(index);
    Table().count = index;
}
