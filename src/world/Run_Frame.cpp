// The frame: stage order, event passes over the per-event object lists, the
// alarm, outside/boundary and collision stages. A pass never holds a pointer
// to an instance across an event: it snapshots its instances first and, once
// any event has run, finds each again by id, so an instance freed by an
// earlier event of the pass is simply not found.
#include "world/Run_Frame.h"

#include "shell/Profiler.h"

#include "base/MemoryManager.h"
#include "base/Timing.h"
#include "game/Options.h"
#include "game/TimeLine.h"
#include "world/Event.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "world/Collision.h"
#include "world/Instance.h"
#include "world/Motion.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Room_Draw.h"
#include "world/Run_Async.h"
#include "world/Run_Globals.h"
#include "world/Run_Instance.h"
#include "world/Run_Pending.h"
#include "world/Run_Save.h"
#include "world/Run_Snapshot.h"

#include <cmath>
#include <initializer_list>

namespace {

// This module's part of the world's record.
RunFrameState& State() { return World_State.frame; }
const RunFrameHooks& Hooks() { return World_State.hooks.frame; }

// The frame's own stages, as the world was started with them.
const WorldStages& Stages() { return World_State.hooks.stages; }
bool Frozen() { return Stages().frozen(); }
void TimeLines() { Stages().timeLines(); }
void Joystick() { Stages().joystick(); }
void Async() { Stages().async(); }
void Scroll() { Stages().scroll(); }

}  // namespace

int64_t Run_NextEventStamp() { return State().eventStamp++; }

namespace {

// The frame's snapshots, in the world's record.
Run_Snapshot& Outer() { return World_State.pass.outer; }
Run_Snapshot& Inner() { return World_State.pass.inner; }

// Any event that runs may free instances: every snapshot goes stale.
inline void EventRan() {
    Outer().stale = true;
    Inner().stale = true;
}

inline bool MayTakePart(const CGameInstance* in, int64_t stamp) {
    return in && Instance_IsEligible(in) && in->creationStamp <= stamp;
}

// The instance of entry i when it may take part in the pass of value S.
inline CGameInstance* Live(const Run_Snapshot& snap, int32_t i, int64_t stamp) {
    CGameInstance* in = snap.At(i);
    return MayTakePart(in, stamp) ? in : nullptr;
}

void Perform(CGameInstance* self, CGameInstance* other, int32_t kind, int32_t number) {
    EventRan();
    PerformEventInstance(self, other, kind, number);
}

inline bool Pending() { return World_State.run.newRoom != RUN_ROOM_NONE; }

inline void Flush() { Run_FlushPending(); }

// Flush after a stage; true when the frame must end here.
bool StageEnd() {
    Flush();
    return Pending();
}

struct AnimationFacts {
    bool timeLine = false;
    bool path = false;
};

// One instance's animation step; true when its animation-end event is due
// (never asked when no object has one: anyEndEvent false).
bool AnimateOne(CGameInstance* in, AnimationFacts* facts, bool anyEndEvent) {
    in->i_xprevious = in->i_x;
    in->i_yprevious = in->i_y;
    in->i_pathpositionprevious = in->i_pathposition;
    in->i_imageindex += in->i_imagespeed;
    const int32_t frames = in->GetImageNumber();
    const double whole = std::trunc(static_cast<double>(in->i_imageindex));
    bool ended = false;
    if (whole >= frames) {
        in->i_imageindex -= static_cast<float>(frames);
        ended = true;
    } else if (in->i_imageindex < 0) {
        in->i_imageindex += static_cast<float>(frames);
        ended = true;
    }
    facts->timeLine |= in->i_timelinerunning;
    facts->path |= in->i_pathindex >= 0;
    if (!ended || !anyEndEvent) return false;
    // An instance's object, while it has one, is the one its index names.
    if (in->object) return in->object->HasEvent(EVENT_OTHER, 7);
    return Event_Find(in->i_objindex, EVENT_OTHER, 7, nullptr) != nullptr;
}

AnimationFacts Animate() {
    AnimationFacts facts;
    if (!World_State.room.current) return facts;
    // No stamp or flag test here, but an event may free instances. Until the
    // first event is due nothing can change the list, so it is walked as it
    // stands; only the instances after that one are snapshotted, which is
    // what a snapshot of the whole list would hold of them.
    const InstanceList& list = World_State.room.current->activeList;
    // The list holds every object whose family has the event; the events
    // run below may change it.
    bool anyEndEvent = Object_EventList(EVENT_OTHER, 7).count > 0;
    int32_t left = list.count;
    CGameInstance* due = nullptr;
    // The drawing's snapshot of the list, while it stands, names the
    // instances ahead of the walk.
    const Run_Snapshot& ahead = World_State.pass.draw;
    const bool hints = ahead.Holds(&list);
    int32_t at = 0;
    for (CGameInstance* in = list.first; in && left > 0; in = in->next, --left, ++at) {
        if (hints) Run_PrefetchEntry(ahead, at + kPrefetchAhead);
        if (AnimateOne(in, &facts, anyEndEvent)) {
            due = in;
            break;
        }
    }
    if (!due) return facts;
    Outer().TakeFrom(due->next, left - 1);
    Perform(due, due, EVENT_OTHER, 7);
    for (int32_t i = 0; i < Outer().count; ++i) {
        CGameInstance* in = Outer().At(i);
        if (!World_State.room.current) break;
        if (!in || in->ownerList != &World_State.room.current->activeList) continue;
        anyEndEvent = Object_EventList(EVENT_OTHER, 7).count > 0;
        if (AnimateOne(in, &facts, anyEndEvent)) Perform(in, in, EVENT_OTHER, 7);
    }
    return facts;
}

bool UpdateMotion(bool anyPath) {
    if (World_State.room.current && World_State.room.current->physicsWorld)
        return Hooks().physicsStep(anyPath);
    if (World_State.room.current) Motion_UpdateList(&World_State.room.current->activeList, Run_NextEventStamp());
    return false;
}

// The event pass: the (kind, number) object list in order, each object's own
// instances; those that may take part and pass the test get the event. The
// pass value is taken once before the list, or for each object found in it.
// The event is found once for each object of the list: an instance still of
// that object, while no event table has changed, runs it directly, as
// PerformEventInstance would; any other goes the whole way.
template <class Test>
void EventPass(int32_t kind, int32_t number, RunPassValue value, Test test) {
    const ObjectIndexList& objects = Object_EventList(kind, number);
    const bool perObject = value == RunPassValue::OnePerObject;
    int64_t stamp = perObject ? 0 : Run_NextEventStamp();
    for (int32_t k = 0; k < objects.count; ++k) {
        CGameObject* object = Object_Find(objects.items[k]);
        if (!object) continue;
        if (perObject) stamp = Run_NextEventStamp();
        CGameObject* holder = nullptr;
        CEvent* event = object->FindEvent(kind, number, &holder);
        const int32_t holderIndex = event ? holder->index : -1;
        const uint64_t tables = World_State.event.tableChanges;
        Outer().TakeOwn(object);
        for (int32_t i = 0; i < Outer().count; ++i) {
            Run_PrefetchEntry(Outer(), i + kPrefetchAhead);
            CGameInstance* in = Live(Outer(), i, stamp);
            if (!in || !test(in)) continue;
            if (event && in->object == object && World_State.event.tableChanges == tables) {
                EventRan();
                if (Pending() && !(kind == EVENT_CREATE && in->i_persistent)) continue;
                PerformFoundEvent(in, in, event, holderIndex, kind, number);
            } else {
                Perform(in, in, kind, number);
            }
        }
    }
}

bool HasShape(const CGameInstance* in) { return Instance_MaskSprite(in) != nullptr; }

// Outside (wholly) or boundary (not wholly inside) of a rectangle.
bool OutsideTest(CGameInstance* in, float l, float t, float r, float b, bool boundary) {
    if (!HasShape(in)) return in->i_x < l || in->i_x > r || in->i_y < t || in->i_y > b;
    Instance_RefreshBoundingBox(in);
    const int32_t* box = in->i_bbox;
    if (boundary) return !(box[0] >= l && box[2] <= r && box[1] >= t && box[3] <= b);
    return box[2] < l || box[0] > r || box[3] < t || box[1] > b;
}

void OutsidePass(int32_t number, float l, float t, float r, float b, bool boundary) {
    EventPass(EVENT_OTHER, number, RunPassValue::OnePerPass,
              [=](CGameInstance* in) { return OutsideTest(in, l, t, r, b, boundary); });
}

void SolidBack(CGameInstance* in) {
    Motion_SetPosition(in, in->i_xprevious, in->i_yprevious);
    in->SetPathPosition(in->i_pathpositionprevious);
}

void SolidRetry(CGameInstance* a, CGameInstance* b) {
    for (CGameInstance* in : {a, b}) {
        if (in->i_pathindex >= 0) Motion_AdvancePath(in);
        Motion_SetPosition(in, in->i_x + in->i_hspeed, in->i_y + in->i_vspeed);
    }
    if (Instance_CollisionInstance(a, b, true)) {
        SolidBack(a);
        SolidBack(b);
    }
}

// One meeting of a and b. Either may be freed by the other's event, so both
// are found again by id after each event.
// True when the events ran.
bool Collide(CGameInstance* a, CGameInstance* b) {
    if (!Instance_CollisionInstance(a, b, true)) return false;
    if (a->i_solid || b->i_solid) {
        SolidBack(a);
        SolidBack(b);
    }
    // Between the events only existence is checked: a destroyed (marked)
    // partner still gets its side of the meeting.
    const int32_t aId = a->i_id, bId = b->i_id;
    EventRan();
    PerformEvent(a, b, a->i_objindex, EVENT_COLLISION, b->i_objindex);
    a = Instance_Find(aId);
    b = Instance_Find(bId);
    if (!a || !b) return true;
    PerformEvent(b, a, b->i_objindex, EVENT_COLLISION, a->i_objindex);
    a = Instance_Find(aId);
    b = Instance_Find(bId);
    if (a && b && (a->i_solid || b->i_solid)) SolidRetry(a, b);
    return true;
}

// The moments passed on the way from the old position to the new one run in
// the direction of travel: forward from the first at or after the old
// position up to the new one (not including it), backward from the last at
// or before the old position down to the new one (not including it).
void AdvanceTimeLine(CGameInstance* in) {
    const int32_t index = in->i_timelineindex;
    const CTimeLine* line = TimeLine_Get(index);
    if (!line || line->GetCount() == 0) return;
    const float speed = in->i_timelinespeed;
    const bool forward = speed > 0;
    const float old = in->i_timelineposition;
    in->i_timelineposition = old + speed;
    const float now = in->i_timelineposition;
    const int32_t id = in->i_id;
    if (forward) {
        const int32_t last = line->FindMomentAtOrAfter(now);
        for (int32_t m = line->FindMomentAtOrAfter(old); m < last && in; ++m) {
            EventRan();
            PerformTimeLineMoment(in, in, index, m);
            in = Instance_Find(id);
        }
    } else {
        const int32_t last = line->FindMomentAtOrBefore(now);
        for (int32_t m = line->FindMomentAtOrBefore(old); m > last && in; --m) {
            EventRan();
            PerformTimeLineMoment(in, in, index, m);
            in = Instance_Find(id);
        }
    }
    // A moment may have freed the instance or deleted moments or the line.
    line = TimeLine_Get(index);
    if (!in || !in->i_timelineloop || !line || line->GetCount() == 0) return;
    const auto end = static_cast<float>(line->GetMomentTime(line->GetCount() - 1));
    if (forward && in->i_timelineposition > end) in->i_timelineposition = 0;
    else if (!forward && in->i_timelineposition < 0) in->i_timelineposition = end;
}

}  // namespace

void Run_HandleEventPass(int32_t kind, int32_t number) {
    EventPass(kind, number, RunPassValue::OnePerPass, [](CGameInstance*) { return true; });
}

void Run_HandleEventPassWhere(int32_t kind, int32_t number, RunPassValue value, RunPassTest test,
                              const void* context) {
    EventPass(kind, number, value, [=](CGameInstance* in) { return test(in, context); });
}

void Run_HandleStep(int32_t step) { Run_HandleEventPass(EVENT_STEP, step); }

void Run_HandleAlarms() {
    const int64_t stamp = Run_NextEventStamp();
    for (int32_t n = 0; n < 12; ++n) {
        const ObjectIndexList& objects = Object_EventList(EVENT_ALARM, n);
        for (int32_t k = 0; k < objects.count; ++k) {
            CGameObject* object = Object_Find(objects.items[k]);
            if (!object) continue;
            Outer().TakeOwn(object);
            for (int32_t i = 0; i < Outer().count; ++i) {
                CGameInstance* in = Live(Outer(), i, stamp);
                if (!in || in->i_timer[n] < 0) continue;
                if (--in->i_timer[n] == 0) Perform(in, in, EVENT_ALARM, n);
            }
        }
    }
}

void Run_HandleTimeLines() {
    if (!World_State.room.current) return;
    const int64_t stamp = Run_NextEventStamp();
    Outer().TakeList(World_State.room.current->activeList);
    for (int32_t i = 0; i < Outer().count; ++i) {
        CGameInstance* in = Live(Outer(), i, stamp);
        if (in && in->i_timelinerunning && in->i_timelinespeed != 0) AdvanceTimeLine(in);
    }
}

bool Run_WindowFrozen() { return Game_State.options.freeze && !GR_Window_IsActive(); }

void Run_HandleOutside() {
    CGameRoom* room = World_State.room.current;
    if (!room) return;
    const auto w = static_cast<float>(room->width);
    const auto h = static_cast<float>(room->height);
    OutsidePass(0, 0, 0, w, h, false);
    OutsidePass(1, 0, 0, w, h, true);
    if (!room->viewsEnabled) return;
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t v = 0; v < kRoomViews; ++v) {
            // The room may have changed under an event; read it afresh.
            const SRoomView* view = World_State.room.current ? World_State.room.current->views[v] : nullptr;
            if (!view || !view->visible) continue;
            const auto l = static_cast<float>(view->viewX), t = static_cast<float>(view->viewY);
            const float r = l + static_cast<float>(view->viewW), b = t + static_cast<float>(view->viewH);
            OutsidePass((pass == 0 ? 40 : 50) + v, l, t, r, b, pass == 1);
        }
    }
}

void Run_HandleCollisions() {
    const ObjectPairList& pairs = Object_CollisionPairs();
    for (int32_t p = 0; p < pairs.count; ++p) {
        const ObjectPair pair = pairs.items[p];
        CGameObject* objectA = Object_Find(pair.low);
        CGameObject* objectB = Object_Find(pair.high);
        if (!objectA || !objectB) continue;
        const int64_t stamp = Run_NextEventStamp();
        Outer().TakeOwn(objectA);
        Inner().stale = true;
        for (int32_t i = 0; i < Outer().count; ++i) {
            CGameInstance* a = Live(Outer(), i, stamp);
            if (!a) continue;
            // B's list is taken again once events may have changed it.
            if (Inner().stale) {
                objectB = Object_Find(pair.high);
                if (!objectB) break;
                Inner().TakeOwn(objectB);
            }
            const int32_t aId = a->i_id;
            for (int32_t j = 0; j < Inner().count; ++j) {
                CGameInstance* b = Live(Inner(), j, stamp);
                if (!b || b == a || !Collide(a, b)) continue;
                a = Instance_Find(aId);
                if (!MayTakePart(a, stamp)) break;
            }
        }
    }
}

void Run_Draw() { Stages().draw(); }

namespace {

// The frame's update: false when it ended the frame early (a room change,
// the game's end).
bool Update() {
    const ProfilerMark mark(0xff0000ffu, "Update");
    const AnimationFacts facts = Animate();
    Run_HandleStep(1);
    if (StageEnd()) return false;
    Hooks().services();
    if (StageEnd()) return false;
    if (facts.timeLine) {
        TimeLines();
        if (StageEnd()) return false;
    }
    Run_HandleAlarms();
    if (StageEnd()) return false;
    Run_HandleKeys();
    if (StageEnd()) return false;
    Joystick();
    if (StageEnd()) return false;
    Run_HandleMouse();
    if (StageEnd()) return false;
    Run_HandleStep(0);
    if (StageEnd()) return false;
    const bool physics = UpdateMotion(facts.path);
    if (StageEnd()) return false;
    Run_HandleOutside();
    if (StageEnd()) return false;
    Async();
    if (StageEnd()) return false;
    if (!physics) {
        Run_HandleCollisions();
        if (StageEnd()) return false;
    }
    Run_HandleStep(2);
    if (StageEnd()) return false;
    Hooks().particles();
    return true;
}

}  // namespace

void Run_DoFrame() {
    const int64_t now = Timing_Time();
    // The timer restarts with the game: a start before the restart would give
    // a negative delta, so such a frame counts as taking no time.
    State().deltaTime = now >= State().frameStart ? now - State().frameStart : 0;
    State().frameStart = now;
    Run_ApplyQueuedLoad();
    {
        const ProfilerMark mark(0xff00ff00u, "IO&Nimb");
        IO_StartFrame();
        Hooks().platformTick();
    }
    if (Frozen() || !Update()) return;
    {
        const ProfilerMark mark(0xff00ffffu, "Draw");
        Run_RemoveMarked();
        if (State().autoDraw) {
            Run_Draw();
            Flush();
        }
    }
    const ProfilerMark mark(0xff008080u, "Scroll");
    Scroll();
    Flush();
    ++State().frameCounter;
    Hooks().debugUpdate();
}
