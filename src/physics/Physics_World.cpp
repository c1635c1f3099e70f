// The world of a room: creation and copy, the frame (steps, the copy of the
// bodies onto their instances, the delivery of contacts), the collision
// categories and the binding of fixture templates to instances.
#include "physics/Physics_World.h"

#include "physics/Physics_Check.h"
#include "physics/Physics_Fixture.h"
#include "physics/Physics_Joint.h"
#include "script/Code_Error.h"
#include "script/Event_Names.h"
#include "script/Variable_Class.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Motion.h"
#include "world/Object.h"
#include "world/Room.h"

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Runs a room's Box2D world. In a frame, Update moves bodies that follow paths, steps the world,
// copies the bodies onto their instances and then delivers the contacts its listener recorded, so
// that events run when the world is unlocked and positions are current. Whether two fixtures may
// touch comes from a table of categories built from the objects' collision pairs, copied into
// fixture user data and read by the contact filter. BindFixture makes the links the rest depends
// on: the body's user data points to the instance, and the instance's physicsBody to the body's
// record.
constexpr int32_t kEventEndOfPath = 8;
constexpr float kDegrees = 180.0f / b2_pi;

CGameInstance* InstanceOf(b2Body* body) {
    return reinterpret_cast<CGameInstance*>(body->GetUserData().pointer);
}

}  // namespace

CPhysicsWorld* Physics_CurrentWorld() { return World_State.room.current ? World_State.room.current->physicsWorld : nullptr; }

// ---- the world ---------------------------------------------------------------------

CPhysicsWorld::CPhysicsWorld(float worldScale, int32_t speed)
    : world(b2Vec2(0.0f, 10.0f)), updateSpeed(speed), scale(worldScale) {
    world.SetAllowSleeping(true);
    // Both helpers call back into this world, so they need the pointer before Box2D is given them.
    m_listener.world = this;
    m_debug.world = this;
    world.SetContactListener(&m_listener);
    world.SetContactFilter(&m_filter);
    world.SetDebugDraw(&m_debug);
    for (auto& c : categories) c = SPhysicsCategory{-1, 0, 0};
}

CPhysicsWorld::~CPhysicsWorld() {
    // Destroying a body ends its touching contacts, which Box2D reports to the listener; with none
    // set, the teardown calls nothing back.
    world.SetContactListener(nullptr);
    DetachAllBodies();
}

CPhysicsWorld* CPhysicsWorld::Copy(const CPhysicsWorld* source) {
    // The copy begins unpaused and with an empty category table, since only scale, update speed,
    // iterations and gravity are carried over.
    auto* copy = new CPhysicsWorld(source->scale, source->updateSpeed);
    copy->iterations = source->iterations;
    copy->world.SetGravity(source->world.GetGravity());
    return copy;
}

bool CPhysicsWorld::Unlocked() const {
    return !world.IsLocked() || Physics_Refuse("a change while the world steps");
}

bool CPhysicsWorld::SetGravity(float x, float y) {
    if (!Physics_Finite(x, y)) return Physics_Refuse("a non-finite gravity");
    world.SetGravity(b2Vec2(x, y));
    // Box2D does not move sleeping bodies, so they are woken to feel a new pull; with zero gravity
    // there is none and they may sleep on.
    if (x == 0.0f && y == 0.0f) return true;
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
    return true;
}

void CPhysicsWorld::DetachAllBodies() {
    // Comes first because DestroyBody deletes the joints attached to a body by itself, which would
    // pull them from under the joint records.
    Physics_DeleteWorldJoints(this);
    b2Body* b = world.GetBodyList();
    while (b) {
        // Read before DestroyBody frees the body that holds the link.
        b2Body* following = b->GetNext();
        CGameInstance* instance = InstanceOf(b);
        // The record is deleted only if it describes this very body; an instance whose record
        // names another body keeps it.
        if (instance && instance->physicsBody && instance->physicsBody->body == b) {
            delete instance->physicsBody;
            instance->physicsBody = nullptr;
        }
        world.DestroyBody(b);
        b = following;
    }
    contacts.Clear();
    // Points into the contact records just cleared, so it cannot be kept.
    current = nullptr;
}

// ---- one frame ---------------------------------------------------------------------

void CPhysicsWorld::Update(int32_t roomSpeed, bool anyPath) {
    if (roomSpeed <= 0) return;
    // Stands before the pause test, so instances go on along their paths while the physics is
    // paused.
    if (anyPath) SyncBodiesFromInstances();
    if (paused) return;
    // The number of world steps in one room frame, whose times add up to 1 / roomSpeed. Update
    // speed 90 in a room of speed 60 gives 1.5: one step of 1/90 s and one of 0.5/90 s, together
    // 1/60 s. Update speed 30 gives 0.5 and a single step of 0.5/30 s. An update speed of 0 makes
    // no step.
    float d = float(updateSpeed) / float(roomSpeed);
    while (d > 0.0f) {
        const float dt = d > 1.0f ? 1.0f / float(updateSpeed) : d / float(updateSpeed);
        world.Step(dt, iterations, iterations);
        d -= 1.0f;
    }
    world.ClearForces();
    // Has to precede the delivery, so that collision events see the instances where the steps left
    // them.
    SyncInstancesFromBodies();
    DispatchCollisions();
}

void CPhysicsWorld::SyncBodiesFromInstances() {
    CGameRoom* room = World_State.room.current;
    if (!room) return;
    for (CGameInstance* in = room->activeList.first; in; in = in->next) {
        if (in->i_pathindex < 0) continue;
        if (Motion_AdvancePath(in)) PerformEventInstance(in, in, EVENT_OTHER, kEventEndOfPath);
        // Fetched after the end-of-path event, whose script may have given the instance a body or
        // removed it.
        CPhysicsObject* o = in->physicsBody;
        // Dynamic bodies are moved by the simulation alone; a path places only static and
        // kinematic ones, and only those of this world.
        if (!o || o->world != this || o->body->GetType() == b2_dynamicBody) continue;
        const b2Vec2 at(in->i_x * scale, in->i_y * scale);
        if (!Physics_Finite(at.x, at.y)) continue;
        // Only the place follows the path; the body keeps its angle.
        o->body->SetTransform(at, o->body->GetAngle());
        o->body->SetAwake(true);
    }
}

void CPhysicsWorld::SyncInstancesFromBodies() {
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
        CGameInstance* in = InstanceOf(b);
        if (!in) continue;
        const b2Vec2& p = b->GetPosition();
        in->i_x = p.x / scale;
        in->i_y = p.y / scale;
        // The sign is turned here and again in BindFixture, so the two cancel: an image angle of
        // 30 makes a body angle of -30 degrees, which comes back as 30.
        in->SetImageAngle(-(b->GetAngle() * kDegrees));
        Instance_MarkBoxDirty(in);
    }
}

namespace {

// The record's instances as they are now: its own pointers while no
// instance has left the id table since the step, else found again by id.
bool Instances(const CPhysicsContact& c, uint64_t changes, CGameInstance** a, CGameInstance** b) {
    if (World_State.instance.tableChanges == changes) {
        *a = c.pointerA;
        *b = c.pointerB;
    } else {
        *a = Instance_Find(c.instanceA);
        *b = Instance_Find(c.instanceB);
    }
    return *a && *b;
}

}  // namespace

void CPhysicsWorld::DispatchCollisions() {
    // Nothing steps during delivery, so the records stay where they are;
    // the most recently recorded pair goes first.
    const uint64_t changes = World_State.instance.tableChanges;
    // Done before the first event, while the recorded pointers still hold; once an event changes
    // the id table, the pairs are looked up by id.
    contacts.TakeIds();
    for (int32_t n = contacts.Count() - 1; n >= 0; --n) {
        const CPhysicsContact& record = contacts.At(n);
        // The instances four records ahead and their variables two ahead
        // are asked of the cache, so that the events find both there.
        if (n >= 4 && World_State.instance.tableChanges == changes) {
            const CPhysicsContact& far = contacts.At(n - 4);
            __builtin_prefetch(far.pointerA);
            __builtin_prefetch(far.pointerB);
            // Unlike the prefetches above, which do not fault on a null address, this one reads
            // through the pointer and so tests it first. The condition n >= 4 keeps both indices
            // in range.
            const CPhysicsContact& near = contacts.At(n - 2);
            if (near.pointerA) near.pointerA->variables->Prefetch();
            if (near.pointerB) near.pointerB->variables->Prefetch();
        }
        CGameInstance *a = nullptr, *b = nullptr;
        if (!Instances(record, changes, &a, &b)) continue;
        // Opens the contact queries to the two events of this pair; it is null again afterwards,
        // so that they find nothing outside a delivery.
        current = &record;
        // Each side gets its own event, chosen by the object index of the other, with the other
        // instance passed along.
        PerformEventInstance(a, b, EVENT_COLLISION, b->i_objindex);
        // The first event may have freed either instance.
        if (Instances(record, changes, &a, &b)) PerformEventInstance(b, a, EVENT_COLLISION, a->i_objindex);
        current = nullptr;
    }
    contacts.Clear();
}

// ---- contact points ----------------------------------------------------------------

namespace {

bool InRecord(const CPhysicsContact* c, const CGameInstance* in) {
    // Compares ids and not pointers, so nothing here depends on the recorded instances still
    // existing.
    return c && in && (in->i_id == c->instanceA || in->i_id == c->instanceB);
}

}  // namespace

int32_t CPhysicsWorld::GetCollisionPointCount(const CGameInstance* instance) const {
    return InRecord(current, instance) ? current->PointCount() : 0;
}

bool CPhysicsWorld::GetCollisionPoint(const CGameInstance* instance, int32_t n, float* x, float* y) const {
    int32_t m = 0, p = 0;
    // Locate turns the running number n into a manifold and a point within it; when it finds none,
    // x and y are left untouched.
    if (!InRecord(current, instance) || !current->Locate(n, &m, &p)) return false;
    *x = current->Manifold(m).points[p].x / scale;
    *y = current->Manifold(m).points[p].y / scale;
    return true;
}

bool CPhysicsWorld::GetCollisionNormal(const CGameInstance* instance, int32_t n, float* x, float* y) const {
    int32_t m = 0, p = 0;
    // The points of a manifold share one normal, so p goes unused, and a normal is a direction, so
    // it is not divided by the scale.
    if (!InRecord(current, instance) || !current->Locate(n, &m, &p)) return false;
    *x = current->Manifold(m).normal.x;
    *y = current->Manifold(m).normal.y;
    return true;
}

// ---- contacts and filtering --------------------------------------------------------

bool CPhysicsContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b) {
    const int16 ga = a->GetFilterData().groupIndex, gb = b->GetFilterData().groupIndex;
    // A shared group other than 0 decides alone: two fixtures of group 3 collide, two of group -3
    // do not. Groups 3 and 4, or 0 and 0, go on to the categories.
    if (ga == gb && ga != 0) return ga > 0;
    const uintptr_t da = a->GetUserData().pointer, db = b->GetUserData().pointer;
    const uint32_t categoryA = uint32_t(da), maskA = uint32_t(da >> 32);
    const uint32_t categoryB = uint32_t(db), maskB = uint32_t(db >> 32);
    // Both sides must agree. Category 1 with mask 2 meets category 2 with mask 1, but not category
    // 2 with mask 0.
    return (categoryA & maskB) != 0 && (categoryB & maskA) != 0;
}

void CRovaneContactListener::BeginContact(b2Contact* contact) {
    // Box2D does not solve sensor contacts, so PostSolve never comes for them and they are
    // recorded here, once, as they begin to touch. Solid contacts are left to PostSolve, which
    // comes in each step that solves them.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world->contacts.Add(contact);
}

void CRovaneContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { world->contacts.Add(contact); }

// ---- collision categories ----------------------------------------------------------

int32_t CPhysicsWorld::CollectPartners(int32_t object, int32_t* partners, int32_t capacity) const {
    // Returns the full number of partners even beyond capacity, so a first call with a null array
    // tells the caller how much room to make. An object paired with itself counts as its own
    // partner.
    const ObjectPairList& pairs = Object_CollisionPairs();
    int32_t count = 0;
    for (int32_t i = 0; i < pairs.count; ++i) {
        const ObjectPair& p = pairs.items[i];
        int32_t partner = -1;
        if (p.low == object) partner = p.high;
        else if (p.high == object) partner = p.low;
        else continue;
        if (partner == -1) continue;
        if (partners && count < capacity) partners[count] = partner;
        ++count;
    }
    return count;
}

int32_t CPhysicsWorld::ResolveCategoryParent(int32_t object, int32_t partners) {
    int32_t owner = object;
    // Climbs while the parent has as many partners as the object, letting a family share one of
    // the 32 categories. With 2 partners for the object, 2 for its parent and 3 for its
    // grandparent, the parent is the owner. The bound ends the climb if the parents form a loop
    // that does not pass through the object.
    for (int32_t depth = 0; depth < 1000; ++depth) {
        const CGameObject* o = Object_Find(owner);
        if (!o || o->parent < 0 || !Object_Find(o->parent) || o->parent == object) return owner;
        if (CollectPartners(o->parent, nullptr, 0) != partners) return owner;
        owner = o->parent;
    }
    return owner;
}

int32_t CPhysicsWorld::AssignCategory(int32_t owner) {
    for (int32_t i = 0; i < kPhysicsCategories; ++i)
        if (categories[i].object == owner) return i;
    for (int32_t i = 0; i < kPhysicsCategories; ++i) {
        if (categories[i].object != -1) continue;
        // The slot number picks the bit, so slot 5 has category 32 and no two slots share one. The
        // mask stays 0 until GetObjectCategory links it.
        categories[i] = SPhysicsCategory{owner, 1u << i, 0};
        return i;
    }
    char text[512];
    snprintf(text, sizeof(text),
             "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
             "overheads where possible.",
             Object_GetName(owner));
    Code_Error_Report(text, false);
    return -1;
}

int32_t CPhysicsWorld::GetObjectCategory(int32_t object) {
    const int32_t count = CollectPartners(object, nullptr, 0);
    // An object without collision pairs uses up no slot; BindFixture gives its fixtures category
    // and mask 0, so only a shared positive group can make them collide.
    if (count == 0) return -1;
    const int32_t owner = ResolveCategoryParent(object, count);
    // Has to be found out before AssignCategory, which would add the owner and make every object
    // look known.
    const bool known = [&] {
        for (const auto& c : categories)
            if (c.object == owner) return true;
        return false;
    }();
    const int32_t index = AssignCategory(owner);
    if (index < 0 || known) return index;
    // A new entry links with every partner that owns one already.
    std::vector<int32_t> partners(size_t(count), -1);
    CollectPartners(object, partners.data(), count);
    for (int32_t partner : partners) {
        for (auto& c : categories) {
            if (c.object != partner) continue;
            // Linked in both directions, as the filter asks both masks: if the partner has
            // category 1 and the new entry 2, the partner's mask gains 2 and the new one gains 1.
            c.mask |= categories[index].category;
            categories[index].mask |= c.category;
        }
    }
    // Fixtures carry copies of the masks, so those made earlier are out of date until
    // UpdateFilters runs.
    m_filtersDirty = true;
    return index;
}

void CPhysicsWorld::UpdateFilters() {
    if (!m_filtersDirty) return;
    m_filtersDirty = false;
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
        const CGameInstance* in = InstanceOf(b);
        if (!in || !in->physicsBody || in->physicsBody->category < 0) continue;
        const SPhysicsCategory& c = categories[in->physicsBody->category];
        const uintptr_t data = Physics_FilterData(c.category, c.mask);
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            // Skips fixtures whose bits are unchanged, because Refilter makes Box2D examine their
            // contacts again.
            if (f->GetUserData().pointer == data) continue;
            f->GetUserData().pointer = data;
            f->Refilter();
        }
    }
}

// ---- binding -----------------------------------------------------------------------

bool CPhysicsWorld::BindFixture(CPhysicsFixture* t, CGameInstance* instance) {
    if (!Unlocked()) return false;
    b2PolygonShape polygon;
    b2CircleShape circle;
    b2EdgeShape edge;
    const b2Shape* shape = nullptr;
    // Points shape at one of the three locals; that is enough, as CreateFixture clones the shape
    // it is given.
    if (!t->MakeShape(&polygon, &circle, &edge, &shape, Object_GetName(instance->i_objindex))) return false;
    if (!Physics_Finite(t->density, t->friction, t->restitution) || t->density < 0.0f)
        return Physics_Refuse("a negative or non-finite density, friction or restitution");
    // May add a category and widen masks, so the bits are read from the table only after it.
    const int32_t c = GetObjectCategory(instance->i_objindex);
    t->categoryBits = c < 0 ? 0 : categories[c].category;
    t->maskBits = c < 0 ? 0 : categories[c].mask;
    b2FixtureDef def;
    def.shape = shape;
    def.friction = t->friction;
    def.restitution = t->restitution;
    def.density = t->density;
    def.isSensor = t->sensor;
    def.filter.groupIndex = t->group;
    def.userData.pointer = Physics_FilterData(t->categoryBits, t->maskBits);
    CPhysicsObject* o = instance->physicsBody;
    const char* const thin = "a fixture whose inertia about the centre of mass would round away";
    // A further fixture joins the body as it is: the template's damping, kinematic flag and awake
    // flag are not applied.
    if (o) {
        if (o->world != this) return Physics_Refuse("a fixture for a body of another world");
        if (o->body->GetType() == b2_dynamicBody && t->density > 0.0f &&
            !Physics_MassResetHolds(o->body, shape, t->density, o->body->IsFixedRotation()))
            return Physics_Refuse(thin);
        o->body->CreateFixture(&def);
        return true;
    }
    if (t->density > 0.0f && !Physics_MassResetHolds(nullptr, shape, t->density, false)) return Physics_Refuse(thin);
    b2BodyDef body;
    // Density comes first: above 0 the body is dynamic even if the template is kinematic. At
    // density 0 the flag chooses between kinematic and static.
    body.type = t->density > 0.0f ? b2_dynamicBody : t->kinematic ? b2_kinematicBody : b2_staticBody;
    body.position.Set(instance->i_x * scale, instance->i_y * scale);
    body.angle = -(instance->i_imageangle / kDegrees);
    body.linearDamping = t->linearDamping;
    body.angularDamping = t->angularDamping;
    // Box2D asserts on such values when it creates a body, so they are refused before CreateBody.
    if (!Physics_Finite(body.position.x, body.position.y, body.angle, body.linearDamping, body.angularDamping) ||
        body.linearDamping < 0.0f || body.angularDamping < 0.0f)
        return Physics_Refuse("a body with a non-finite place or a negative damping");
    body.awake = t->awake;
    body.allowSleep = true;
    body.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    o = new CPhysicsObject();
    o->body = world.CreateBody(&body);
    o->body->CreateFixture(&def);
    o->category = c;
    o->world = this;
    instance->physicsBody = o;
    // Runs after physicsBody is set, since it passes over instances without one, and brings older
    // fixtures up to the masks this binding may have widened.
    UpdateFilters();
    return true;
}
