// The second half of the "Game.." built-ins: finding, counting, creating,
// copying, changing and destroying instances, deactivation and activation,
// room changes, ending, restarting, saving and loading the game, transitions
// and sleep. Most handlers forward to the world queries (Run_Query,
// Run_Place), instance life (Run_Instance), room commands and saved games.
#include "base/Console.h"
#include "base/Convert.h"
#include "base/Timing.h"
#include "graphics/GR_Transition.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "world/Event.h"
#include "world/Collision.h"
#include "bindings/world/Function_Game.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Instance.h"
#include "world/Run_Pending.h"
#include "world/Run_Place.h"
#include "world/Run_Query.h"
#include "world/Run_RoomCommands.h"
#include "world/Run_Save.h"

#include <algorithm>
#include <cmath>


namespace {

// The negative codes share one number space with object indices and instance ids: 0 to 99999 is an
// object index and 100000 upward an instance id. The handlers below tell them apart by these
// ranges alone.
constexpr int32_t kSelf = -1;
constexpr int32_t kOther = -2;
constexpr int32_t kAll = -3;
constexpr int32_t kNoone = -4;
constexpr int32_t kFirstId = 100000;

double Real(const CValue* args, int32_t k) { return args[k].Kind() == VALUE_REAL ? args[k].real : 0.0; }
float F32(const CValue* args, int32_t k) { return Convert_RealToFloat(Real(args, k)); }
// Halves go to the even neighbour under the default rounding mode, so 2.5 gives 2 and 3.5 gives 4,
// while Trunc turns 2.9 into 2. Which of the two a handler uses decides what a fractional argument
// selects.
int32_t Round(const CValue* args, int32_t k) { return Convert_RealToInt32(std::nearbyint(Real(args, k))); }
int32_t Trunc(const CValue* args, int32_t k) { return Convert_RealToInt32(Real(args, k)); }
// True from 0.5 upward; negative numbers, NaN and values that are not reals count as false.
bool Flag(const CValue* args, int32_t k) { return Real(args, k) >= 0.5; }

void Answer(CValue* result, bool b) { CValue::SetReal(result, b ? 1.0 : 0.0); }
// No instance is answered as -4, the noone code, so scripts can compare the result with it.
void AnswerId(CValue* result, const CGameInstance* i) { CValue::SetReal(result, i ? i->i_id : kNoone); }

bool Alive(const CGameInstance* i) { return i && Instance_IsEligible(i); }
bool IsObjectIndex(int32_t v) { return v >= 0 && v < kFirstId; }

// -1 and -2 name self and other by id.
int32_t Designation(int32_t obj, const CGameInstance* self, const CGameInstance* other) {
    // A missing self or other becomes noone, so a bare -1 or -2 never reaches a query that could
    // not resolve it.
    if (obj == kSelf) return self ? self->i_id : kNoone;
    if (obj == kOther) return other ? other->i_id : kNoone;
    return obj;
}

// ---- finding and counting --------------------------------------------------------------

CGameInstance* NthAlive(int32_t obj, int32_t n) {
    // The countdowns below stop at exactly 0, which a negative start would not meet.
    if (n < 0) return nullptr;
    if (obj == kAll) {
        if (!World_State.room.current) return nullptr;
        // The countdown moves only for instances that pass Alive, since the short circuit skips
        // n-- for the rest. With n = 1 and a list of dead, alive, alive, the third is answered.
        for (CGameInstance* i = World_State.room.current->activeList.first; i; i = i->next)
            if (Alive(i) && n-- == 0) return i;
        return nullptr;
    }
    if (obj >= kFirstId) {
        CGameInstance* i = Instance_Find(obj);
        // An id names a single instance, so only position 0 can answer it.
        return n == 0 && Alive(i) ? i : nullptr;
    }
    CGameObject* object = IsObjectIndex(obj) ? Object_Find(obj) : nullptr;
    if (!object) return nullptr;
    for (auto* node = object->familyInstances.m_first; node; node = node->next)
        if (Alive(node->data) && n-- == 0) return node->data;
    return nullptr;
}

bool Run_InstanceExists(int32_t obj, const CGameInstance* self, const CGameInstance* other) {
    if (obj == kSelf) return Alive(self);
    if (obj == kOther) return Alive(other);
    if (obj == kAll) return NthAlive(kAll, 0) != nullptr;
    // Catches noone and the remaining negative codes, so that only object indices and ids go on.
    if (obj < 0) return false;
    if (obj >= kFirstId) return Alive(Instance_Find(obj));
    if (NthAlive(obj, 0)) return true;
    // Activated this step: the flag is clear but the list move waits for the
    // flush, so the family list does not hold it yet.
    for (int32_t k = 0; k < World_State.pending.activation.m_count; ++k) {
        const CGameInstance* i = World_State.pending.activation.m_items[k];
        if (i->i_objindex == obj && Alive(i)) return true;
    }
    return false;
}

QM_BUILTIN(F_InstanceFind) { AnswerId(result, NthAlive(Trunc(args, 0), Trunc(args, 1))); }
QM_BUILTIN(F_InstanceExists) { Answer(result, Run_InstanceExists(Trunc(args, 0), self, other)); }

QM_BUILTIN(F_InstanceNumber) {
    const int32_t obj = Round(args, 0);
    // Inside its own Destroy event an instance is destroyed but not yet
    // marked: it no longer counts itself.
    if (obj == kSelf || obj == kOther) {
        const CGameInstance* who = obj == kSelf ? self : other;
        // Self and other each stand for one instance, so the answer is 1 or 0; a missing one
        // counts as 0.
        CValue::SetReal(result, Alive(who) && !who->destroyed ? 1 : 0);
    }
    else CValue::SetReal(result, Run_InstanceNumber(obj));
}

QM_BUILTIN(F_InstancePosition) { AnswerId(result, Run_InstancePosition(F32(args, 0), F32(args, 1), Trunc(args, 2))); }
QM_BUILTIN(F_InstanceNearest) { AnswerId(result, Run_InstanceNearest(F32(args, 0), F32(args, 1), Trunc(args, 2))); }
QM_BUILTIN(F_InstanceFurthest) { AnswerId(result, Run_InstanceFurthest(F32(args, 0), F32(args, 1), Trunc(args, 2))); }

QM_BUILTIN(F_InstancePlace) {
    // The query needs an instance to place, so without self the answer is noone.
    AnswerId(result, self ? Run_InstancePlace(self, F32(args, 0), F32(args, 1), Trunc(args, 2)) : nullptr);
}

// ---- creating, changing, destroying ------------------------------------------------------

QM_BUILTIN(F_InstanceCreate) {
    // All three arguments are checked before anything is created. Only text is refused; other
    // kinds that are not reals read as 0.
    for (int32_t k = 0; k < 3; ++k) {
        if (args[k].Kind() == VALUE_STRING) {
            Code_Error_Report("instance_create( ) error: Illegal type", false);
            CValue::SetReal(result, -1);
            return;
        }
    }
    const CGameInstance* made = Run_CreateInstance(Trunc(args, 2), F32(args, 0), F32(args, 1));
    // A failed creation answers -1, not the -4 that the finding functions use.
    CValue::SetReal(result, made ? made->i_id : -1);
}

QM_BUILTIN(F_InstanceCopy) {
    // Set in advance, so that the early return below already answers noone.
    CValue::SetReal(result, kNoone);
    if (!self || !World_State.room.current) return;
    CGameInstance* copy = World_State.room.current->AddInstance(self->i_x, self->i_y, self->i_objindex);
    // Read before Assign copies self over the new instance and set again afterwards, so the copy
    // ends up under the id it was created with and not that of its original.
    const int32_t id = copy->i_id;
    copy->Assign(self, true);
    copy->SetId(id, true);
    copy->creationStamp = World_State.frame.eventStamp;
    // A copy of a deactivated instance starts in the active list: the flush
    // must move it.
    if (copy->i_deactivated) World_State.pending.activation.Add(copy);
    // The Create event runs only on request, with the copy as both self and other. It comes after
    // the id is restored, so the event's code sees the copy's own id.
    if (Flag(args, 0)) {
        PerformEventInstance(copy, copy, EVENT_CREATE, 0);
        copy->created = true;
    }
    // Uses the id kept above instead of reading the copy again after its Create event has run
    // script code.
    CValue::SetReal(result, id);
}

QM_BUILTIN(F_InstanceChange) { Run_ChangeInstance(self, Trunc(args, 0), Flag(args, 1)); }
QM_BUILTIN(F_InstanceDestroy) { Run_DestroyInstance(self); }
QM_BUILTIN(F_InstanceSprite) { Run_SetSprite(self, Trunc(args, 0)); }

// Any instance at the point counts, since the target is all.
QM_BUILTIN(F_PositionEmpty) { Answer(result, !Run_PositionMeeting(F32(args, 0), F32(args, 1), kAll)); }

QM_BUILTIN(F_PositionMeeting) {
    // The query receives neither self nor other, so -1 and -2 have to be turned into ids here
    // first.
    const int32_t target = Designation(Trunc(args, 2), self, other);
    Answer(result, Run_PositionMeeting(F32(args, 0), F32(args, 1), target));
}

QM_BUILTIN(F_PositionDestroy) { Run_PositionDestroy(F32(args, 0), F32(args, 1)); }
QM_BUILTIN(F_PositionChange) { Run_PositionChange(F32(args, 0), F32(args, 1), Trunc(args, 2), Flag(args, 3)); }

// ---- deactivation and activation ---------------------------------------------------------

// The flag changes now; the move between the room's lists waits for the
// flush of pending changes.
void SetDeactivated(CGameInstance* i, bool deactivated) {
    // Queries that test the flag see the change at once, although the instance stays in its old
    // list until the flush. Callers leave out marked instances, so that these are not moved away
    // from the removal stage.
    i->i_deactivated = deactivated;
    ++World_State.instance.listChanges;
    World_State.pending.activation.Add(i);
}

// The active list then the deactivated list, taken before any flag changes
// so that each instance is visited once.
void Snapshot(InstanceTargets* out) {
    out->Clear();
    // Without a current room the answer is an empty set, not a failure.
    if (!World_State.room.current) return;
    for (CGameInstance* i = World_State.room.current->activeList.first; i; i = i->next) out->Add(i);
    for (CGameInstance* i = World_State.room.current->deactivatedList.first; i; i = i->next) out->Add(i);
}

// Both lists have to be read: an instance activated earlier in this step has a clear flag but
// still sits in the deactivated list. Alive then decides by state and not by list.
void Run_CollectActive(InstanceTargets* out) {
    InstanceTargets all;
    Snapshot(&all);
    out->Clear();
    for (int32_t k = 0; k < all.count; ++k)
        if (Alive(all.items[k])) out->Add(all.items[k]);
}

// The mirror case: an instance deactivated in this step is still in the active list but belongs
// here by its flag. Marked instances are left out, so activation does not bring back one that is
// due for removal.
void Run_CollectDeactivated(InstanceTargets* out) {
    InstanceTargets all;
    Snapshot(&all);
    out->Clear();
    for (int32_t k = 0; k < all.count; ++k)
        if (all.items[k]->i_deactivated && !all.items[k]->i_marked) out->Add(all.items[k]);
}

// The instance's object is obj or descends from it.
bool OfObject(const CGameInstance* i, int32_t obj) {
    // The direct match comes first and needs no object lookup. An instance whose object cannot be
    // found matches by its own index only.
    if (i->i_objindex == obj) return true;
    const CGameObject* object = Object_Find(i->i_objindex);
    return object && object->HasAncestor(obj);
}

struct Region {
    double left, top, width, height;
    bool inside;

    // With inside set, instances that touch the region are chosen; with it clear, only those
    // wholly outside. Outside = false and inside = true differ, so the instance is chosen; two
    // equal values leave it alone.
    bool Chooses(CGameInstance* i) const { return Outside(i) != inside; }

    bool Outside(CGameInstance* i) const {
        if (Instance_MaskSprite(i)) {
            // The box may lag behind the instance's position, so it is refreshed before it is
            // read.
            Instance_RefreshBoundingBox(i);
            const int32_t* box = i->i_bbox;
            // Edges count as touching. For left 0 and width 100, a box whose left side is 100 is
            // still in the region, and one at 101 is outside. A box that overlaps only partly is
            // not outside.
            return left > box[BBOX_RIGHT] || box[BBOX_LEFT] > left + width || top > box[BBOX_BOTTOM] ||
                   box[BBOX_TOP] > top + height;
        }
        // Without a mask sprite there is no box to use, so the instance's position stands for it.
        // Edges are inclusive here too: for left 0 and width 100, x = 100 is in and x = 100.5 is
        // out.
        const double x = i->i_x, y = i->i_y;
        return left > x || left + width < x || top > y || y > top + height;
    }
};

Region RegionArgs(const CValue* args) {
    return Region{Real(args, 0), Real(args, 1), Real(args, 2), Real(args, 3), Flag(args, 4)};
}

// notme: self stays (or becomes again) active.
void KeepSelf(CGameInstance* self) {
    // Does nothing for null, marked or already active instances, so it adds no needless pending
    // change. F_InstanceActivateObject uses it for any single instance, not just self.
    if (self && !self->i_marked && self->i_deactivated) SetDeactivated(self, false);
}

QM_BUILTIN(F_InstanceDeactivateAll) {
    InstanceTargets targets;
    Run_CollectActive(&targets);
    // Self is deactivated with the rest and, if the argument asks for it, switched back at once.
    // Both changes happen before the handler returns, so its flag is clear again when the flush
    // comes.
    for (int32_t k = 0; k < targets.count; ++k) SetDeactivated(targets.items[k], true);
    if (Flag(args, 0)) KeepSelf(self);
}

QM_BUILTIN(F_InstanceDeactivateObject) {
    const int32_t obj = Round(args, 0);
    if (obj == kSelf || obj == kOther) {
        CGameInstance* i = obj == kSelf ? self : other;
        // A marked instance stays where the removal stage will find it.
        if (i && !i->i_marked) SetDeactivated(i, true);
        return;
    }
    if (obj >= kFirstId) {
        CGameInstance* i = Instance_Find(obj);
        // An id that names nothing, or an instance that is no longer alive, is ignored.
        if (Alive(i)) SetDeactivated(i, true);
        return;
    }
    // Stops noone, other negative codes and indices without an object before the room is searched.
    if (obj != kAll && !(IsObjectIndex(obj) && Object_Exists(obj))) return;
    InstanceTargets targets;
    Run_CollectActive(&targets);
    // The set was collected beforehand, so changing flags in this loop cannot disturb it. An
    // object index also takes in instances of its descendants.
    for (int32_t k = 0; k < targets.count; ++k)
        if (obj == kAll || OfObject(targets.items[k], obj)) SetDeactivated(targets.items[k], true);
}

QM_BUILTIN(F_InstanceDeactivateRegion) {
    const Region region = RegionArgs(args);
    InstanceTargets targets;
    // Only active instances are candidates, so repeating the call over the same region does not
    // queue them again.
    Run_CollectActive(&targets);
    for (int32_t k = 0; k < targets.count; ++k)
        if (region.Chooses(targets.items[k])) SetDeactivated(targets.items[k], true);
    // The notme argument follows the five that describe the region. Self is restored whether or
    // not the region chose it, since KeepSelf acts only if its flag is set.
    if (Flag(args, 5)) KeepSelf(self);
}

QM_BUILTIN(F_InstanceActivateAll) {
    InstanceTargets targets;
    Run_CollectDeactivated(&targets);
    for (int32_t k = 0; k < targets.count; ++k) SetDeactivated(targets.items[k], false);
}

QM_BUILTIN(F_InstanceActivateObject) {
    const int32_t obj = Round(args, 0);
    if (obj == kSelf || obj == kOther) {
        KeepSelf(obj == kSelf ? self : other);
        return;
    }
    if (obj >= kFirstId) {
        KeepSelf(Instance_Find(obj));
        return;
    }
    // The object need not exist here, unlike in instance_deactivate_object; an index that no
    // instance carries or descends from simply matches nothing.
    if (obj != kAll && !IsObjectIndex(obj)) return;
    InstanceTargets targets;
    Run_CollectDeactivated(&targets);
    for (int32_t k = 0; k < targets.count; ++k)
        if (obj == kAll || OfObject(targets.items[k], obj)) SetDeactivated(targets.items[k], false);
}

QM_BUILTIN(F_InstanceActivateRegion) {
    const Region region = RegionArgs(args);
    InstanceTargets targets;
    // The same region test as for deactivation, applied to the other set. Deactivated instances
    // keep their position, so they can still be tested against the region.
    Run_CollectDeactivated(&targets);
    for (int32_t k = 0; k < targets.count; ++k)
        if (region.Chooses(targets.items[k])) SetDeactivated(targets.items[k], false);
}

// ---- rooms and game ------------------------------------------------------------------

QM_BUILTIN(F_RoomGoto) { Run_GotoRoom(Round(args, 0)); }
QM_BUILTIN(F_RoomGotoPrevious) { Run_GotoPreviousRoom(); }
QM_BUILTIN(F_RoomGotoNext) { Run_GotoNextRoom(); }
QM_BUILTIN(F_RoomRestart) { Run_RestartRoom(); }

QM_BUILTIN(F_RoomPrevious) {
    const int32_t room = Round(args, 0);
    // The room is checked first; an index without a room answers -1.
    CValue::SetReal(result, Room_Exists(room) ? Room_Previous(room) : -1);
}

QM_BUILTIN(F_RoomNext) {
    const int32_t room = Round(args, 0);
    CValue::SetReal(result, Room_Exists(room) ? Room_Next(room) : -1);
}

QM_BUILTIN(F_GameEnd) { Run_GameEnd(); }
QM_BUILTIN(F_GameRestart) { Run_GameRestart(); }

// The four saved-game calls answer -1 whatever happens.
QM_BUILTIN(F_GameSave) {
    // A value that is not text, or text without a pointer, skips the save silently; the script
    // gets the same answer either way.
    if (args[0].Kind() == VALUE_STRING && args[0].text) Run_SaveGame(args[0].text);
    CValue::SetReal(result, -1);
}

QM_BUILTIN(F_GameLoad) {
    if (args[0].Kind() == VALUE_STRING && args[0].text) Run_LoadGame(args[0].text);
    CValue::SetReal(result, -1);
}

QM_BUILTIN(F_GameSaveBuffer) {
    // The buffer is named by a number, so only a real is accepted; Real would otherwise turn text
    // into buffer 0.
    if (args[0].Kind() == VALUE_REAL) Run_SaveGameBuffer(Round(args, 0));
    CValue::SetReal(result, -1);
}

QM_BUILTIN(F_GameLoadBuffer) {
    if (args[0].Kind() == VALUE_REAL) Run_QueueLoadBuffer(Round(args, 0));
    CValue::SetReal(result, -1);
}

// The drawing layer keeps no transition table yet: a definition answers
// whether its name names something callable, as the table would.
QM_BUILTIN(F_TransitionDefine) {
    const char* name = args[1].Kind() == VALUE_STRING ? args[1].text : nullptr;
    Answer(result, GR_Transition_Define(Round(args, 0), name));
}

QM_BUILTIN(F_TransitionExists) { Answer(result, GR_Transition_Exists(Round(args, 0))); }

QM_BUILTIN(F_Sleep) {
    // Held below the range limit first, so a huge wait still waits the most
    // the timer allows rather than converting to nothing.
    const double microseconds = std::min(Real(args, 0) * 1000.0, 1e15);
    // The argument is in milliseconds and the timer takes microseconds: 2.5 becomes 2500. Rounding
    // comes after the scaling, so fractions of a millisecond survive.
    Timing_Sleep(Convert_RealToInt64(std::nearbyint(microseconds)));
}

}  // namespace

// The order here does not set any ids, because the registrar looks entries up by name. The number
// after each handler is its argument count, which the handlers rely on when they index args
// without checking argc.
const BuiltinEntry Function_Game_InstanceEntries[] = {
    {"instance_find", F_InstanceFind, 2},
    {"instance_exists", F_InstanceExists, 1},
    {"instance_number", F_InstanceNumber, 1},
    {"instance_position", F_InstancePosition, 3},
    {"instance_nearest", F_InstanceNearest, 3},
    {"instance_furthest", F_InstanceFurthest, 3},
    {"instance_place", F_InstancePlace, 3},
    {"instance_create", F_InstanceCreate, 3},
    {"instance_copy", F_InstanceCopy, 1},
    {"instance_change", F_InstanceChange, 2},
    {"instance_destroy", F_InstanceDestroy, 0},
    {"instance_sprite", F_InstanceSprite, 1},
    {"position_empty", F_PositionEmpty, 2},
    {"position_meeting", F_PositionMeeting, 3},
    {"position_destroy", F_PositionDestroy, 2},
    {"position_change", F_PositionChange, 4},
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6},
    {"instance_activate_all", F_InstanceActivateAll, 0},
    {"instance_activate_object", F_InstanceActivateObject, 1},
    {"instance_activate_region", F_InstanceActivateRegion, 5},
    {"room_goto", F_RoomGoto, 1},
    {"room_goto_previous", F_RoomGotoPrevious, 0},
    {"room_goto_next", F_RoomGotoNext, 0},
    {"room_previous", F_RoomPrevious, 1},
    {"room_next", F_RoomNext, 1},
    {"room_restart", F_RoomRestart, 0},
    {"game_end", F_GameEnd, 0},
    {"game_restart", F_GameRestart, 0},
    {"game_load", F_GameLoad, 1},
    {"game_save", F_GameSave, 1},
    {"game_save_buffer", F_GameSaveBuffer, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1},
    {"transition_define", F_TransitionDefine, 2},
    {"transition_exists", F_TransitionExists, 1},
    {"sleep", F_Sleep, 1, BUILTIN_WAITS},
};
const int32_t Function_Game_InstanceEntryCount =
    static_cast<int32_t>(sizeof(Function_Game_InstanceEntries) / sizeof(Function_Game_InstanceEntries[0]));
