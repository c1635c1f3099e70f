// Room drawing and views: view following and the view-port table, the room
// drawn whole or view by view, the depth merge of instances, tiles and
// particle systems, the GUI pass, the cursor sprite and background
// scrolling. The device work goes through the graphics modules; resources
// draw themselves (CSprite, CBackground).
#include "world/Room_Draw.h"

#include "base/Convert.h"
#include "game/Background.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "graphics/GR_3D.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/Graphics_View.h"
#include "graphics/Surface.h"
#include "world/Event.h"
#include "shell/Shell_State.h"
#include "shell/Graphics_ViewPort.h"
#include "shell/Graphics_Window.h"
#include "world/Collision.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Globals.h"
#include "world/Run_Main.h"
#include "world/Run_Room.h"
#include "world/Run_Snapshot.h"
#include "world/Tile_Cull.h"

#include <algorithm>
#include <cmath>


namespace {

constexpr int32_t kDrawEvent = 0;
constexpr int32_t kDrawGuiEvent = 64;
constexpr float kBackDepth = 12000.0f;
constexpr float kForeDepth = -12000.0f;
constexpr float kAfterDepth = -13000.0f;
constexpr float kItemDepthCap = 11000.0f;
// Particle depths at or below this mean "no more systems".
constexpr float kNoParticleDepth = -100000000.0f;
constexpr int32_t kInstanceIdBase = 99999;

// Wider arithmetic for the view moves, brought back into the 32-bit field.
int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t RoundEven(float v) { return Convert_RealToInt32(std::nearbyint(v)); }

bool Drawable(const CGameInstance* in) { return !in->i_marked && !in->i_deactivated && in->i_visible; }

// ---- view following -----------------------------------------------------------

CGameInstance* FollowedInstance(int32_t follow) {
    if (follow > kInstanceIdBase) {
        CGameInstance* in = Instance_Find(follow);
        return (in && !in->i_marked && !in->i_deactivated) ? in : nullptr;
    }
    CGameObject* object = Object_Find(follow);
    if (!object) return nullptr;
    for (auto* n = object->familyInstances.m_first; n; n = n->next)
        if (!n->data->i_marked && !n->data->i_deactivated) return n->data;
    return nullptr;
}

// One axis of the follow: the new view start for a target at p.
int64_t FollowAxis(int64_t p, int64_t start, int64_t size, int64_t border, int64_t roomSize, int64_t speed) {
    int64_t target;
    if (2 * border < size) {
        if (p - border < start) target = p - border;
        else if (p + border > start + size) target = p + border - size;
        else target = start;
    } else {
        target = p - size / 2;
    }
    if (target < 0) target = 0;
    if (target + size > roomSize) target = roomSize - size;
    if (speed >= 0) {
        if (target < start) target = std::max(target, start - speed);
        else target = std::min(target, start + speed);
    }
    return target;
}

void FollowView(SRoomView* view, int32_t roomWidth, int32_t roomHeight) {
    CGameInstance* in = FollowedInstance(view->objectFollow);
    if (!in) return;
    Instance_RefreshBoundingBox(in);
    view->viewX = Clamp32(FollowAxis(RoundEven(in->i_x), view->viewX, view->viewW, view->hborder, roomWidth,
                                     view->hspeed));
    view->viewY = Clamp32(FollowAxis(RoundEven(in->i_y), view->viewY, view->viewH, view->vborder, roomHeight,
                                     view->vspeed));
}

// ---- the depth merge ------------------------------------------------------------

// The Draw event of the object last asked, the sprite last looked up and
// the page entry last drawn, kept until an event runs (only code can change
// event tables, sprites or textures): a room of one object's instances asks
// once.
struct DrawEventMemo {
    const CGameObject* object = nullptr;
    CEvent* event = nullptr;
    CGameObject* holder = nullptr;
    int32_t spriteIndex = -1;
    CSprite* sprite = nullptr;
    bool haveSprite = false;
    GRReadyPage page;  // the page entry last drawn, made ready

    void Forget() { *this = DrawEventMemo{}; }
    CEvent* Find(CGameObject* of, CGameObject** found) {
        if (of != object) {
            object = of;
            holder = nullptr;
            event = of->FindEvent(EVENT_DRAW, kDrawEvent, &holder);
        }
        *found = holder;
        return event;
    }
    CSprite* Sprite(int32_t index) {
        if (!haveSprite || index != spriteIndex) {
            spriteIndex = index;
            sprite = Sprite_Get(index);
            haveSprite = true;
        }
        return sprite;
    }
};

// True when an event ran (and may have freed instances).
bool DrawInstance(CGameInstance* in, DrawEventMemo* memo) {
    CGameObject* object = in->object;
    CGameObject* holder = nullptr;
    // Found once, then performed as PerformEventInstance would.
    if (CEvent* event = object ? memo->Find(object, &holder) : nullptr) {
        if (World_State.run.newRoom != RUN_ROOM_NONE) return false;
        memo->Forget();
        PerformFoundEvent(in, in, event, holder->index, EVENT_DRAW, kDrawEvent);
        return true;
    }
    CSprite* sprite = memo->Sprite(in->i_spriteindex);
    if (!sprite) return false;
    const int32_t frame = Convert_RealToInt32(in->i_imageindex);
    if (in->i_imagescalex == 1.0f && in->i_imagescaley == 1.0f && in->i_imageangle == 0.0f &&
        in->i_imageblend == 0xFFFFFF && in->i_imagealpha == 1.0f) {
        sprite->DrawKept(frame, in->i_x, in->i_y, &memo->page);
    } else {
        sprite->DrawExt(frame, in->i_x, in->i_y, in->i_imagescalex, in->i_imagescaley, in->i_imageangle,
                        uint32_t(in->i_imageblend), in->i_imagealpha);
    }
    return false;
}

// Whether the tile's area, in either direction for negative scales, meets
// the rectangle (edges included).
bool TileMeets(const SRoomTile& t, const SRoomDrawRegion& r) {
    const double x2 = double(t.x) + double(t.width) * double(t.xscale);
    const double y2 = double(t.y) + double(t.height) * double(t.yscale);
    const double left = std::min<double>(t.x, x2), right = std::max<double>(t.x, x2);
    const double top = std::min<double>(t.y, y2), bottom = std::max<double>(t.y, y2);
    return left <= r.right && right >= r.left && top <= r.bottom && bottom >= r.top;
}

void DrawTile(const SRoomTile& t, const SRoomDrawRegion& r) {
    CBackground* background = Background_Get(t.background);
    if (!background || !TileMeets(t, r)) return;
    background->DrawPart(float(t.left), float(t.top), float(t.width), float(t.height), t.x, t.y, t.xscale, t.yscale,
                         uint32_t(t.blend), t.alpha);
}

void SetItemDepth(float depth) { GR_3D_SetDepth(std::min(depth, kItemDepthCap)); }

float ParticleMax() {
    return World_State.hooks.draw.particleMaxDepth();
}
float ParticleBelow(float depth) {
    return World_State.hooks.draw.particleNextDepthBelow(depth);
}

// Walks the snapshot from its last entry to its first; pointers are good
// until an event has run, then instances are found again by id. The
// outermost walk borrows the world's kept snapshot, so a frame allocates and
// clears no block for it; a walk inside a Draw event takes one of its own.
struct InstanceCursor {
    Run_Snapshot own;
    Run_Snapshot& snap;
    int32_t at;

    explicit InstanceCursor(const InstanceList& list)
        : snap(World_State.pass.drawLent ? own : World_State.pass.draw) {
        if (&snap != &own) World_State.pass.drawLent = true;
        snap.TakeList(list);
        at = snap.count - 1;
    }
    ~InstanceCursor() {
        if (&snap == &own) own.Free();
        else World_State.pass.drawLent = false;
    }
    InstanceCursor(const InstanceCursor&) = delete;
    InstanceCursor& operator=(const InstanceCursor&) = delete;
    CGameInstance* Current() {
        for (; at >= 0; at--) {
            Run_PrefetchEntry(snap, at - kPrefetchAhead);
            CGameInstance* in = snap.At(at);
            if (in && Drawable(in)) return in;
        }
        return nullptr;
    }
};

// Greatest depth first; at equal depth the instance, then the particle
// systems, then the tile. Tiles that cannot meet the region would draw
// nothing: the walk leaves them out, which changes no order between the
// rest.
void DrawByDepth(CGameRoom* room, const SRoomDrawRegion& region) {
    InstanceCursor instances(room->activeList);
    DrawEventMemo memo;
    TileWalk tiles(room, region);
    float particles = ParticleMax();
    for (;;) {
        CGameInstance* in = instances.Current();
        const int32_t tile = tiles.Current();
        const bool haveTile = tile >= 0;
        const bool haveParticles = particles > kNoParticleDepth;
        if (!in && !haveTile && !haveParticles) break;
        const float tileDepth = haveTile ? room->tiles[tile].depth : 0.0f;
        const bool particleBeforeInstance = !in || particles > in->i_depth;
        const bool particleBeforeTile = !haveTile || particles >= tileDepth;
        if (haveParticles && particleBeforeInstance && particleBeforeTile) {
            SetItemDepth(particles);
            tiles.ItemDrawn(particles);
            World_State.hooks.draw.particleDrawAtDepth(particles);
            memo.Forget();
            // Strictly below, or the walk would never end.
            const float below = ParticleBelow(particles);
            particles = below < particles ? below : kNoParticleDepth;
        } else if (in && (!haveTile || in->i_depth >= tileDepth)) {
            SetItemDepth(in->i_depth);
            tiles.ItemDrawn(in->i_depth);
            instances.at--;
            // Any event may have freed instances: find them again by id.
            if (DrawInstance(in, &memo)) instances.snap.stale = true;
        } else {
            const SRoomTile t = room->tiles[tile];
            SetItemDepth(t.depth);
            DrawTile(t, region);
            tiles.TileDrawn(tile);
        }
    }
}

void DrawLayers(const CGameRoom* room, bool foreground, const SRoomDrawRegion& r) {
    for (const SRoomBackground* layer : room->backgrounds) {
        if (!layer || !layer->visible || layer->foreground != foreground) continue;
        CBackground* background = Background_Get(layer->index);
        if (!background) continue;
        background->DrawTiled(layer->x, layer->y, layer->xscale, layer->yscale, layer->htiled, layer->vtiled,
                              float(r.left), float(r.top), float(int64_t(r.right) - r.left),
                              float(int64_t(r.bottom) - r.top), uint32_t(layer->blend), layer->alpha);
    }
}

// ---- whole frames -------------------------------------------------------------

// The game screen the room is drawn onto (not the drawing area, which the
// desktop's size may have cut).
void ScreenSize(int32_t* w, int32_t* h) { GR_D3D_GetRoomDrawingSize(w, h); }

// The view's surface and the end of a target a script left bound, as the
// world was started with them.
STexture* SurfaceTexture(int32_t surface) { return World_State.hooks.stages.surfaceTexture(surface); }
void EndSurfaceTarget() { World_State.hooks.stages.endSurfaceTarget(); }

void DrawView(CGameRoom* room, int32_t v) {
    const SRoomView& view = *room->views[v];
    const float savedX = room->screenScaleX, savedY = room->screenScaleY;
    bool intoSurface = false;
    if (view.surface != -1) {
        Graphics::Flush();
        STexture* texture = SurfaceTexture(view.surface);
        if (texture) {
            EndSurfaceTarget();
            intoSurface = Graphics::PushRenderTargets();
            if (intoSurface) {
                Graphics::BindRenderTarget(0, texture);
                Room_ViewSurfaceTarget = texture;
                room->screenScaleX = room->screenScaleY = 1.0f;
            }
        }
    }
    GR_D3D_SetViewProjection(float(view.viewX), float(view.viewY), float(view.viewW), float(view.viewH), view.angle);
    const float sx = room->screenScaleX, sy = room->screenScaleY;
    GR_D3D_SetViewPort(Convert_RealToInt32(float(view.portX) * sx), Convert_RealToInt32(float(view.portY) * sy),
                       Convert_RealToInt32(float(view.portW) * sx), Convert_RealToInt32(float(view.portH) * sy));
    const int64_t x = view.viewX, y = view.viewY, w = view.viewW, h = view.viewH;
    if (std::fabs(view.angle) < 0.001f) {
        Room_DrawRegion(Clamp32(x), Clamp32(y), Clamp32(x + w), Clamp32(y + h));
    } else {
        // A turned view shows more of the room than its rectangle.
        Room_DrawRegion(Clamp32(x - h / 2), Clamp32(y - w / 2), Clamp32(x + w + h / 2), Clamp32(y + w / 2 + h));
    }
    if (intoSurface) {
        Graphics::PopRenderTargets();
        Room_ViewSurfaceTarget = nullptr;
    }
    room->screenScaleX = savedX;
    room->screenScaleY = savedY;
}

void DrawViews(CGameRoom* room, int32_t screenW, int32_t screenH) {
    GR_Screen_Clear(uint32_t(GR_Window_GetColour()) | 0xFF000000u);
    for (int32_t v = 0; v < kRoomViews; v++) {
        if (!room->views[v] || !room->views[v]->visible) continue;
        World_State.room.viewCurrent = v;
        DrawView(room, v);
    }
    Graphics::Flush();
    GR_D3D_SetViewPort(0, 0, screenW, screenH);
    GR_D3D_SetViewProjection(0.0f, 0.0f, float(screenW), float(screenH), 0.0f);
    Room_DrawingRegion = {0, 0, screenW, screenH};
}

void DrawWhole(CGameRoom* room, int32_t screenW, int32_t screenH) {
    World_State.room.viewCurrent = 0;
    Graphics::Flush();
    GR_D3D_SetViewPort(0, 0, screenW, screenH);
    GR_D3D_SetViewProjection(0.0f, 0.0f, float(room->width), float(room->height), 0.0f);
    Room_DrawRegion(0, 0, room->width, room->height);
}

void DrawGuiPass(int32_t screenW, int32_t screenH) {
    const bool was3D = GR_3DMode();
    GR_3D_Enable(false);
    int32_t w = -1, h = -1;
    World_State.hooks.draw.guiSize(&w, &h);
    if (w < 0) w = screenW;
    if (h < 0) h = screenH;
    GR_D3D_SetViewPort(0, 0, screenW, screenH);
    GR_D3D_SetViewProjection(0.0f, 0.0f, float(w), float(h), 0.0f);
    Room_DrawGUI(0, 0, w, h);
    GR_3D_Enable(was3D);
}

void DrawCursor() {
    CSprite* sprite = Sprite_Get(World_State.room.cursorSprite);
    if (!sprite) return;
    // Plain screen scaling: the view ports are left out of the mapping.
    const int32_t ports = Shell_State.viewPorts.count;
    Shell_State.viewPorts.count = 0;
    int32_t x = 0, y = 0;
    GR_Window_MouseToRoom(GR_Window_GetMouseX(), GR_Window_GetMouseY(), &x, &y);
    Shell_State.viewPorts.count = ports;
    sprite->DrawExt(World_State.frame.frameCounter, float(x), float(y), 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
}

}  // namespace

void Room_ScrollCurrent() {
    if (World_State.room.current) World_State.room.current->ScrollBackgrounds();
}

void CGameRoom::UpdateViews() {
    if (!viewsEnabled) {
        for (int32_t v = 0; v < kRoomViews; v++) GR_Window_ClearViewPort(v);
        return;
    }
    for (SRoomView* view : views)
        if (view && view->visible && view->objectFollow >= 0) FollowView(view, width, height);

    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (int32_t v = 0; v < kRoomViews; v++) {
        GR_Window_ClearViewPort(v);
        const SRoomView* view = views[v];
        if (!view || !view->visible) continue;
        GR_Window_SetViewPort(v, float(view->portX), float(view->portY), float(view->portW), float(view->portH),
                              float(view->viewX), float(view->viewY), float(view->viewW), float(view->viewH),
                              view->angle, view->surface);
        left = std::min<int64_t>(left, view->portX);
        top = std::min<int64_t>(top, view->portY);
        right = std::max<int64_t>(right, int64_t(view->portX) + view->portW);
        bottom = std::max<int64_t>(bottom, int64_t(view->portY) + view->portH);
    }
    // No visible view, or ports of no extent, would divide by zero: the
    // factors then stay 1.
    int32_t screenW = 0, screenH = 0;
    ScreenSize(&screenW, &screenH);
    screenScaleX = right > left ? float(screenW) / float(right - left) : 1.0f;
    screenScaleY = bottom > top ? float(screenH) / float(bottom - top) : 1.0f;
}

void CGameRoom::ScrollBackgrounds() {
    for (SRoomBackground* layer : backgrounds) {
        if (!layer) continue;
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
    }
}

void Room_DrawRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    CGameRoom* room = World_State.room.current;
    Room_DrawingRegion = {left, top, right, bottom};
    if (!room) return;
    const SRoomDrawRegion region = Room_DrawingRegion;
    GR_3D_ClearDepth();
    if (room->showColour) GR_Screen_Clear(uint32_t(room->colour) | 0xFF000000u);
    GR_3D_SetDepth(kBackDepth);
    DrawLayers(room, false, region);
    DrawByDepth(room, region);
    Graphics::Flush();
    GR_3D_SetDepth(kForeDepth);
    DrawLayers(room, true, region);
    GR_3D_SetDepth(kAfterDepth);
}

void Room_DrawGUI(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Room_DrawingRegion = {left, top, right, bottom};
    // Most games have no such event: no walk over every instance for it.
    if (!World_State.room.current || !Object_AnyOwnsEvent(EVENT_DRAW, kDrawGuiEvent)) return;
    InstanceCursor instances(World_State.room.current->activeList);
    while (CGameInstance* in = instances.Current()) {
        instances.at--;
        if (!in->object || !in->object->HasEvent(EVENT_DRAW, kDrawGuiEvent)) continue;
        PerformEventInstance(in, in, EVENT_DRAW, kDrawGuiEvent);
        instances.snap.stale = true;
    }
}

void Room_Draw() {
    CGameRoom* room = World_State.room.current;
    if (!room) return;
    room->UpdateViews();
    room->SortTiles();
    int32_t screenW = 0, screenH = 0;
    ScreenSize(&screenW, &screenH);
    if (room->viewsEnabled) DrawViews(room, screenW, screenH);
    else DrawWhole(room, screenW, screenH);
    DrawGuiPass(screenW, screenH);
    DrawCursor();
    World_State.room.viewCurrent = 0;
}

void Room_ScreenFit(const CGameRoom* room, int32_t* width, int32_t* height) {
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    if (room->viewsEnabled) {
        for (const SRoomView* view : room->views) {
            if (!view || !view->visible) continue;
            left = std::min<int64_t>(left, view->portX);
            top = std::min<int64_t>(top, view->portY);
            right = std::max<int64_t>(right, int64_t(view->portX) + view->portW);
            bottom = std::max<int64_t>(bottom, int64_t(view->portY) + view->portH);
        }
    }
    if (right > left && bottom > top) {
        *width = Clamp32(right - left);
        *height = Clamp32(bottom - top);
    } else {
        *width = room->width;
        *height = room->height;
    }
}

void Room_SetScreenSize(CGameRoom* room) {
    if (!room) return;
    int32_t w = 0, h = 0;
    Room_ScreenFit(room, &w, &h);
    if (w <= 0 || h <= 0) return;
    // The size goes through the display reset of the next frame, as a
    // script's window_set_size does; asking again for the size the screen
    // has or will have costs no reset.
    const bool pending = Shell_State.window.pendingWidth > 0 && Shell_State.window.pendingHeight > 0;
    const int32_t haveW = pending ? Shell_State.window.pendingWidth : Shell_State.window.screenWidth;
    const int32_t haveH = pending ? Shell_State.window.pendingHeight : Shell_State.window.screenHeight;
    if (w == haveW && h == haveH) return;
    GR_Window_RequestScreenSize(w, h);
}
