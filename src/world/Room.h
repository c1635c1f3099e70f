// Rooms: the room record (a room resource read from the game file, and the
// room state that a room start fills from it), its layers and views, its
// definition (instances and tiles to create), the room's instance lists and
// tiles, and the room list with its names and order.
#pragma once

#include "world/Instance.h"
#include "world/Tile.h"
#include "world/Tile_Cull.h"
#include "world/World_State.h"

#include <cstddef>
#include <cstdint>

class CCode;
class CPhysicsWorld;
class GameFile;
struct GameChunk;

struct SRoomBackground {
    bool visible;
    bool foreground;
    int32_t index;  // background resource, -1 none
    float x, y;
    bool htiled, vtiled;
    float hspeed, vspeed;
    float xscale, yscale;
    int32_t blend;
    float alpha;
};

struct SRoomView {
    bool visible;
    int32_t viewX, viewY, viewW, viewH;
    int32_t portX, portY, portW, portH;
    float angle;
    int32_t hborder, vborder;
    int32_t hspeed, vspeed;  // -1 unlimited
    int32_t objectFollow;    // -1 none; an instance id above 99999
    int32_t surface;         // -1 none
};

// One instance a room creates when it starts from its definition.
struct SRoomInstanceDef {
    int32_t x, y;
    int32_t objectIndex;
    int32_t id;
    CCode* code;  // owned by the definition's code pool; null for none
    float xscale, yscale;
    uint32_t colour;  // blend in the low 24 bits, alpha in the high byte
    float rotation;
};

struct SRoomTileDef {
    int32_t x, y;
    int32_t background;
    int32_t left, top, width, height;
    int32_t depth;
    int32_t id;
    float xscale, yscale;
    uint32_t colour;
};

// A room definition, read (and checked) from the game file or made by
// room_add. Definitions are copies of the file's entries owned by the room
// module, and live until the room list is emptied: rooms made by
// room_duplicate share their source's definition, so no room owns one.
struct SRoomDef {
    char* name;     // owned
    char* caption;  // owned
    int32_t width, height, speed;
    bool persistent;
    int32_t colour;
    bool showColour;
    char* codeText;  // owned; source text of the creation code, null none
    CCode* code;     // owned; null none
    bool viewsEnabled;
    bool physics;
    float gravityX, gravityY, pixelsToMetres;
    int32_t backgroundCount;  // entries used, at most 8
    int32_t backgrounds[8][10];
    int32_t viewCount;  // at most 8
    int32_t views[8][14];
    SRoomInstanceDef* instances;  // owned
    int32_t instanceCount;
    SRoomTileDef* tiles;  // owned
    int32_t tileCount;
    // Entries allocated when more than the count (0: exactly the count), so
    // that scripts adding definitions one by one stay linear.
    int32_t instanceCapacity;
    int32_t tileCapacity;
    CCode** codePool;  // every instance creation code made for this definition
    int32_t codePoolCount;
};

constexpr int32_t kRoomLayers = 8;
constexpr int32_t kRoomViews = 8;

struct CGameRoom {
    int32_t lastTile = -1;
    char* caption = nullptr;
    int32_t speed = 30;
    int32_t width = 640, height = 480;
    bool persistent = false;
    int32_t colour = 0xC0C0C0;
    bool showColour = true;
    SRoomBackground* backgrounds[kRoomLayers] = {};
    bool viewsEnabled = false;
    SRoomView* views[kRoomViews] = {};
    char* creationCodeText = nullptr;
    CCode* creationCode = nullptr;  // owned by the definition
    bool physicsEnabled = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelsToMetres = 0.1f;
    CPhysicsWorld* physicsWorld = nullptr;  // owned through the world's physics hooks
    InstanceList activeList;       // live instances, ordered by depth
    InstanceList deactivatedList;  // in the order of deactivation
    int32_t* definitionIds = nullptr;  // owned
    int32_t definitionIdCount = 0;
    SRoomDef* definition = nullptr;  // not owned
    int32_t tileCount = 0;
    int32_t tileCapacity = 0;
    SRoomTile* tiles = nullptr;  // owned
    char* name = nullptr;        // owned
    // Counts the changes of the tiles' order, areas or number: the index and
    // the sort order are good while it stands where they were made.
    uint64_t tilesVersion = 0;
    uint64_t tilesSortedVersion = UINT64_MAX;
    uint64_t tileIndexVersion = UINT64_MAX;
    TileBuckets tileIndex;
    TileWalk* tileWalk = nullptr;  // the innermost depth merge drawing this room
    // Screen scale factors written by the view update and the room drawing;
    // the window-to-room mapping divides by them.
    float screenScaleX = 1.0f, screenScaleY = 1.0f;

    CGameRoom();
    // Deletes the instances of both lists (each leaves the id table too).
    ~CGameRoom();
    CGameRoom(const CGameRoom&) = delete;
    CGameRoom& operator=(const CGameRoom&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    void DeleteInstances();
    void Clear();
    void LoadFromDef(SRoomDef* def);
    void Assign(const CGameRoom* source, bool createInstances);

    CGameInstance* AddInstance(float x, float y, int32_t objectIndex);
    void RemoveInstance(CGameInstance* instance);
    void RemoveMarked();
    void UpdateActivation();

    // Drawing (Room_Draw.cpp): views that follow an instance move and the
    // window's view ports and the screen scale factors are set; the
    // background layers move by their speeds.
    void UpdateViews();
    void ScrollBackgrounds();

    // Tiles (Tile.cpp); the array is kept in descending depth order by
    // SortTiles.
    int32_t AddTile(const SRoomTile& tile);
    int32_t FindTile(int32_t id);
    void DeleteTile(int32_t index);
    void DeleteTilesAt(int32_t x, int32_t y, bool foreground);
    int32_t FindTileAt(int32_t x, int32_t y, bool foreground);
    void HideTileLayer(float depth);
    void ShowTileLayer(float depth);
    void ShiftTileLayer(float depth, float dx, float dy);
    int32_t FindTileInLayerAt(float depth, float x, float y);
    void SetTileLayerDepth(float depth, float newDepth);
    void DeleteTileLayer(float depth);
    void DeleteTileInLayerAt(float depth, float x, float y);
    void ClearTiles();
    // Orders the tiles by descending depth, when they changed since.
    void SortTiles();
    // Called before any tile changes: a depth merge under way goes on over
    // every tile; layout (order, areas, depths or number) also makes the
    // index and the order be made again.
    void TilesWillChange(bool layout);
    // The index of the tiles as they stand.
    const TileBuckets& TileIndexFor();

    // Definition editing (room resources): the effect shows at the next
    // start from the definition. Each returns the new id.
    int32_t AddInstanceDef(float x, float y, int32_t objectIndex);
    int32_t AddTileDef(int32_t background, int32_t left, int32_t top, int32_t w, int32_t h, int32_t x, int32_t y,
                       int32_t depth, float xscale, float yscale, int32_t colour);
    void ClearInstanceDefs();
    void ClearTileDefs();

private:
    // Appends a copy (capacity grows by 10); no id given.
    int32_t AppendTile(const SRoomTile& tile);
};

// ---- the room list ------------------------------------------------------------------

void Room_Init();
// The "ROOM" chunk reader; false with a console line when malformed.
bool Room_Load(const GameFile& file, const GameChunk& chunk);
// The room order of the header (Game_State.header.roomOrder); an empty order is kept as
// such so that the game start can refuse it.
void Room_LoadOrder();
int32_t Room_OrderCount();
bool Room_Prepare();
void Room_Register();
void Room_Free();

void Room_SetLastInstanceID(int32_t id);
void Room_SetLastTileID(int32_t id);
// The counters as they stand (saved games).
int32_t Room_LastInstanceID();
int32_t Room_LastTileID();
// The counters plus one; each call advances its counter.
int32_t Room_NextInstanceID();
int32_t Room_NextTileID();

int32_t Room_Number();
bool Room_Exists(int32_t index);
CGameRoom* Room_Get(int32_t index);
const char* Room_GetName(int32_t index);
int32_t Room_FindByName(const char* name);
// -1 when the order is empty.
int32_t Room_First();
int32_t Room_Last();
int32_t Room_Previous(int32_t index);
int32_t Room_Next(int32_t index);
int32_t Room_Add();
int32_t Room_Duplicate(int32_t index);
bool Room_Assign(int32_t index, int32_t source);

// A definition owned by the room module (room_add and tests).
SRoomDef* Room_NewDef();
