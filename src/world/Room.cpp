// The room record: clearing, filling from a definition or another room, the
// room's instance lists and the editing of its definition.
#include "world/Room.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "game/Background.h"
#include "script/Code_Error.h"
#include "world/Object.h"

#include <cstring>


namespace {

// Keeps a room's state and edits the definition it starts from. LoadFromDef fills a room resource
// from a definition without making instances; Assign fills a room state from another room and can
// create the definition's instances and tiles. Both begin with Clear, which also serves the
// constructor and destructor. Instances live in an active or a deactivated list and in the id
// table; UpdateActivation moves them between the lists after their flag changes, and RemoveMarked
// deletes marked active ones. Definitions are borrowed and may be shared by several rooms, so
// Clear drops the pointer without freeing.
void Background_Reset(SRoomBackground* b) {
    *b = SRoomBackground{false, false, -1, 0.0f, 0.0f, true, true, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFF, 1.0f};
}

void View_Reset(SRoomView* v) {
    *v = SRoomView{false, 0, 0, 640, 480, 0, 0, 640, 480, 0.0f, 32, 32, -1, -1, -1, -1};
}

// Null stays null, so a room without a text remains distinct from one with an empty text.
char* CopyText(const char* text) { return text ? String_Duplicate(text) : nullptr; }

}  // namespace

void* CGameRoom::operator new(size_t size) { return MEM_ALLOC(size, true); }
void CGameRoom::operator delete(void* p) { MEM_FREE(p); }

CGameRoom::CGameRoom() {
    // The layer and view records must exist before Clear runs, because it writes defaults through
    // every one of these pointers.
    for (auto& b : backgrounds) b = static_cast<SRoomBackground*>(MEM_ALLOC(sizeof(SRoomBackground), true));
    for (auto& v : views) v = static_cast<SRoomView*>(MEM_ALLOC(sizeof(SRoomView), true));
    Clear();
}

CGameRoom::~CGameRoom() {
    // Clear still resets the layer and view records, so they are freed after it.
    // World_State.room.current is dropped last and still names this room while its instances are
    // being deleted.
    Clear();
    for (auto& b : backgrounds) MEM_FREE(b);
    for (auto& v : views) MEM_FREE(v);
    if (World_State.room.current == this) World_State.room.current = nullptr;
}

void CGameRoom::DeleteInstances() {
    // Each instance unlinks itself from its list, the id table and its object.
    while (activeList.first) delete activeList.first;
    while (deactivatedList.first) delete deactivatedList.first;
}

// Brings the room back to its defaults and frees what it owns. Freed pointers are set to null, so
// a second call, as in the destructor after an earlier Clear, does not free anything twice.
void CGameRoom::Clear() {
    DeleteInstances();
    lastTile = -1;
    MEM_FREE(caption);
    caption = nullptr;
    speed = 30;
    width = 640;
    height = 480;
    persistent = false;
    colour = 0xC0C0C0;
    showColour = true;
    for (auto* b : backgrounds) Background_Reset(b);
    viewsEnabled = false;
    for (auto* v : views) View_Reset(v);
    MEM_FREE(creationCodeText);
    creationCodeText = nullptr;
    // Only the pointer is dropped: the code belongs to the definition, which other rooms may still
    // use.
    creationCode = nullptr;
    // The instances (and their bodies) went first; the world goes after them.
    if (physicsWorld) World_State.hooks.physics.destroyWorld(this);
    physicsWorld = nullptr;
    physicsEnabled = false;
    gravityX = 0;
    gravityY = 0;
    pixelsToMetres = 0.1f;
    MEM_FREE(definitionIds);
    definitionIds = nullptr;
    definitionIdCount = 0;
    definition = nullptr;
    ClearTiles();
    MEM_FREE(name);
    name = nullptr;
}

// A null definition leaves a cleared default room. The definition is kept by pointer, not copied,
// so later edits to it are seen at the next start.
void CGameRoom::LoadFromDef(SRoomDef* def) {
    Clear();
    if (!def) return;
    definition = def;
    name = CopyText(def->name);
    caption = CopyText(def->caption);
    width = def->width;
    height = def->height;
    speed = def->speed;
    persistent = def->persistent;
    colour = def->colour;
    showColour = def->showColour;
    // Unlike the name and caption, a missing code text becomes an empty string here, not null.
    creationCodeText = String_Duplicate(def->codeText ? def->codeText : "");
    creationCode = def->code;
    viewsEnabled = def->viewsEnabled;
    // The resource holds no tiles of its own: a room state builds them from
    // the definition, so the count stays with the (empty) array.
    physicsEnabled = def->physics;
    gravityX = Convert_RealToInt32(def->gravityX);
    gravityY = Convert_RealToInt32(def->gravityY);
    pixelsToMetres = def->pixelsToMetres;
    // The hook is given only the room, so gravity and scale have to be set before this call.
    if (physicsEnabled) World_State.hooks.physics.createWorld(this);
    // Layers past the definition's count keep the defaults that Clear gave them; the views below
    // work the same way.
    for (int32_t n = 0; n < def->backgroundCount && n < kRoomLayers; ++n) {
        const int32_t* e = def->backgrounds[n];
        SRoomBackground* b = backgrounds[n];
        b->visible = e[0] != 0;
        b->foreground = e[1] != 0;
        b->index = e[2];
        b->x = static_cast<float>(e[3]);
        b->y = static_cast<float>(e[4]);
        b->htiled = e[5] != 0;
        b->vtiled = e[6] != 0;
        b->hspeed = static_cast<float>(e[7]);
        b->vspeed = static_cast<float>(e[8]);
        b->blend = 0xFFFFFF;
        b->alpha = 1.0f;
        int32_t bw = 0, bh = 0;
        // Entry 9 asks for the background to be stretched over the room: a 320 wide image in a 640
        // wide room gets xscale 2. A size of zero leaves the scale at 1 and avoids the division.
        if (e[9] != 0 && Background_GetSize(e[2], &bw, &bh)) {
            if (bw > 0) b->xscale = static_cast<float>(width) / static_cast<float>(bw);
            if (bh > 0) b->yscale = static_cast<float>(height) / static_cast<float>(bh);
        }
    }
    for (int32_t n = 0; n < def->viewCount && n < kRoomViews; ++n) {
        const int32_t* e = def->views[n];
        SRoomView* v = views[n];
        v->visible = e[0] != 0;
        v->viewX = e[1];
        v->viewY = e[2];
        v->viewW = e[3];
        v->viewH = e[4];
        v->portX = e[5];
        v->portY = e[6];
        v->portW = e[7];
        v->portH = e[8];
        v->hborder = e[9];
        v->vborder = e[10];
        v->hspeed = e[11];
        v->vspeed = e[12];
        v->objectFollow = e[13];
        v->angle = 0.0f;
    }
}

// The source must be another room, because Clear empties this one before anything is copied. The
// name is not copied and stays null. With createInstances set, instances and tiles come from the
// definition; without it, the tiles are copied from the source. In both cases the source's own
// instances are copied as well.
void CGameRoom::Assign(const CGameRoom* source, bool createInstances) {
    Clear();
    if (!source) return;
    caption = CopyText(source->caption);
    width = source->width;
    height = source->height;
    speed = source->speed;
    persistent = source->persistent;
    colour = source->colour;
    showColour = source->showColour;
    creationCodeText = CopyText(source->creationCodeText);
    creationCode = source->creationCode;
    physicsEnabled = source->physicsEnabled;
    gravityX = source->gravityX;
    gravityY = source->gravityY;
    pixelsToMetres = source->pixelsToMetres;
    // Comes before the instances are made, as the physicsWorld test below decides whether they get
    // bodies.
    if (source->physicsWorld) World_State.hooks.physics.copyWorld(this, source);
    for (int32_t n = 0; n < kRoomLayers; ++n) *backgrounds[n] = *source->backgrounds[n];
    for (int32_t n = 0; n < kRoomViews; ++n) {
        *views[n] = *source->views[n];
        views[n]->surface = -1;  // a new room state has no view surfaces yet
    }
    viewsEnabled = source->viewsEnabled;
    definition = source->definition;

    if (createInstances) {
        if (definition) {
            // Room for every entry is allocated, though entries with a negative object index are
            // skipped; only the first definitionIdCount ids are filled in.
            if (definition->instanceCount > 0)
                definitionIds =
                    static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(definition->instanceCount), false));
            for (int32_t i = 0; i < definition->instanceCount; ++i) {
                const SRoomInstanceDef& e = definition->instances[i];
                if (e.objectIndex < 0) continue;
                auto* inst = new CGameInstance(float(e.x), float(e.y), e.id, e.objectIndex, true);
                inst->creationCode = e.code;
                inst->i_imagescalex = e.xscale;
                inst->i_imagescaley = e.yscale;
                // The colour word is split: 0x80FF0000 gives blend 0xFF0000 and alpha 128 / 255,
                // about 0.5. Tiles below are split the same way.
                inst->i_imageblend = int32_t(e.colour & 0xFFFFFF);
                inst->i_imagealpha = float(e.colour >> 24) / 255.0f;
                inst->i_imageangle = e.rotation;
                activeList.InsertByDepth(inst);
                Instance_Add(inst);
                if (physicsWorld) {
                    // Lives until the end of this block, so it covers exactly the creation of the
                    // body.
                    const CodeErrorCreationScope making(CodeErrorMaking{}, source->name, e.id, e.objectIndex);
                    World_State.hooks.physics.createBody(inst, this);
                }
                definitionIds[definitionIdCount++] = e.id;
            }
            for (int32_t i = 0; i < definition->tileCount; ++i) {
                const SRoomTileDef& t = definition->tiles[i];
                const SRoomTile tile{float(t.x),  float(t.y),       t.background, t.left,
                                     t.top,       t.width,          t.height,     float(t.depth),
                                     t.id,        t.xscale,         t.yscale,     int32_t(t.colour & 0xFFFFFF),
                                     float(t.colour >> 24) / 255.0f, true};
                AppendTile(tile);
            }
        }
    } else {
        for (int32_t i = 0; i < source->tileCount; ++i) AppendTile(source->tiles[i]);
    }

    for (CGameInstance* s = source->activeList.first; s; s = s->next) {
        // Starts with object index -1 as a placeholder; Assign then copies the state from the
        // source instance.
        auto* inst = new CGameInstance(s->i_x, s->i_y, s->i_id, -1);
        inst->Assign(s, true);
        activeList.InsertByDepth(inst);
        Instance_Add(inst);
    }
    for (CGameInstance* s = source->deactivatedList.first; s; s = s->next) {
        auto* inst = new CGameInstance(s->i_x, s->i_y, s->i_id, -1);
        inst->Assign(s, false);
        // Appended rather than sorted by depth, because this list keeps the order of deactivation.
        deactivatedList.Append(inst);
        Instance_Add(inst);
    }
}

CGameInstance* CGameRoom::AddInstance(float x, float y, int32_t objectIndex) {
    // An id already in play (set by a load or a definition past the counter)
    // is passed over: two live instances under one id would make every
    // lookup by id ambiguous.
    int32_t id = Room_NextInstanceID();
    while (Instance_Find(id)) id = Room_NextInstanceID();
    auto* inst = new CGameInstance(x, y, id, objectIndex, true);
    // The room owns the new instance through this list; the caller gets a pointer that is good
    // only until the instance is removed or the room cleared.
    activeList.InsertByDepth(inst);
    Instance_Add(inst);
    if (physicsWorld) World_State.hooks.physics.createBody(inst, this);
    return inst;
}

void CGameRoom::RemoveInstance(CGameInstance* instance) {
    if (!instance) return;
    Instance_Remove(instance);
    // The flag picks the list, and the instance must be unlinked before it is deleted.
    if (instance->i_deactivated) deactivatedList.Remove(instance);
    else activeList.Remove(instance);
    delete instance;  // leaves whatever list still names it
}

void CGameRoom::RemoveMarked() {
    // Only the current room relies on the anyMarked shortcut; for another room the list is always
    // walked. The flag is lowered before the walk, so one raised during it survives for the next
    // call.
    if (this == World_State.room.current) {
        if (!World_State.instance.anyMarked) return;
        World_State.instance.anyMarked = false;
    }
    CGameInstance* i = activeList.first;
    while (i) {
        // Read before the removal, which deletes i together with its next pointer.
        CGameInstance* following = i->next;
        if (i->i_marked) RemoveInstance(i);
        i = following;
    }
}

// Carries out changes of i_deactivated, which by itself moves nothing. An instance brought back by
// the first loop has the flag clear, so the second loop leaves it where it is.
void CGameRoom::UpdateActivation() {
    CGameInstance* i = deactivatedList.first;
    while (i) {
        CGameInstance* following = i->next;
        if (!i->i_deactivated) {
            deactivatedList.Remove(i);
            activeList.InsertByDepth(i);
            // RemoveMarked does not look at the deactivated list, so an instance marked while
            // there has to raise the flag again on its return, or the shortcut would pass over it.
            if (i->i_marked) World_State.instance.anyMarked = true;
            if (i->object) i->object->AddInstance(i);
        }
        i = following;
    }
    i = activeList.first;
    while (i) {
        CGameInstance* following = i->next;
        if (i->i_deactivated) {
            activeList.Remove(i);
            deactivatedList.Append(i);
            // Uses the object whose lists the instance really joined. Deactivated instances are
            // thus absent from their object's own and family lists until they return.
            if (i->registeredObject) i->registeredObject->RemoveInstance(i);
        }
        i = following;
    }
}

// ---- definition editing ----------------------------------------------------------

namespace {
// Makes room for one more entry, growing by half again.
template <typename T>
void Room_GrowForOneMore(T** items, int32_t count, int32_t* capacity) {
    // A capacity of 0 stands for an array allocated at exactly its count, so it also counts as
    // full. Growth is at least 8 entries: 0 becomes 8, 16 becomes 24, 20 becomes 30.
    if (count < *capacity) return;
    *capacity = count + (count / 2 > 8 ? count / 2 : 8);
    MEM_SETLENGTH(items, sizeof(T) * size_t(*capacity));
}
}  // namespace

int32_t CGameRoom::AddInstanceDef(float x, float y, int32_t objectIndex) {
    // A room without a definition gets one that the room module owns. An existing one may be
    // shared with duplicated rooms, in which case the new entry appears in those as well.
    if (!definition) definition = Room_NewDef();
    SRoomDef* d = definition;
    Room_GrowForOneMore(&d->instances, d->instanceCount, &d->instanceCapacity);
    const int32_t id = Room_NextInstanceID();
    // The position is stored in whole numbers. Colour 0xFFFFFFFF is split at room start into white
    // blend and alpha 255 / 255 = 1.
    d->instances[d->instanceCount++] = SRoomInstanceDef{
        Convert_RealToInt32(x), Convert_RealToInt32(y), objectIndex, id, nullptr, 1.0f, 1.0f, 0xFFFFFFFFu, 0.0f};
    return id;
}

int32_t CGameRoom::AddTileDef(int32_t background, int32_t left, int32_t top, int32_t w, int32_t h, int32_t x,
                              int32_t y, int32_t depth, float xscale, float yscale, int32_t colour) {
    if (!definition) definition = Room_NewDef();
    SRoomDef* d = definition;
    Room_GrowForOneMore(&d->tiles, d->tileCount, &d->tileCapacity);
    const int32_t id = Room_NextTileID();
    // The record begins with the position, while the parameters begin with the background and its
    // source area. The colour is kept whole, so its high byte becomes the tile's alpha when a room
    // starts.
    d->tiles[d->tileCount++] =
        SRoomTileDef{x, y, background, left, top, w, h, depth, id, xscale, yscale, uint32_t(colour)};
    return id;
}

void CGameRoom::ClearTileDefs() {
    if (!definition) return;
    MEM_FREE(definition->tiles);
    definition->tiles = nullptr;
    definition->tileCount = 0;
}

void CGameRoom::ClearInstanceDefs() {
    if (!definition) return;
    // Creation codes stay in the definition's pool: a running instance may
    // still point at one.
    MEM_FREE(definition->instances);
    definition->instances = nullptr;
    definition->instanceCount = 0;
    // Must go to 0 with the array, so that the next AddInstanceDef allocates again instead of
    // writing through the null pointer.
    definition->instanceCapacity = 0;
}
