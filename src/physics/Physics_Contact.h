// Contacts recorded while the world steps: one record per pair of fixtures
// in a frame, with one manifold per sub-step (at most 8), delivered after
// the steps as the collision events of both instances. A record keeps the
// instances' ids rather than Box2D's fixtures, so that delivery never reads
// a fixture that an event may have destroyed.
#pragma once

#include <box2d/b2_collision.h>

#include <cstdint>
#include <memory>
#include <vector>

class b2Contact;
class b2Fixture;
struct CGameInstance;

constexpr int32_t kPhysicsContactManifolds = 8;

struct SPhysicsWorldManifold {
    b2Vec2 normal;
    b2Vec2 points[b2_maxManifoldPoints];
};

// The manifolds of a record past its first, which a frame of one step
// seldom has. The stack keeps them, so that records stay small and free of
// anything to destroy.
struct SPhysicsFurtherManifolds {
    int32_t pointCounts[kPhysicsContactManifolds - 1];
    SPhysicsWorldManifold manifolds[kPhysicsContactManifolds - 1];
};

struct CPhysicsContact {
    // The first manifold is left unset until recorded: a frame records
    // thousands of contacts, and a small record leaves more of the cache to
    // Box2D's own data while it steps.
    CPhysicsContact() {}

    int32_t manifoldCount = 0;
    int32_t firstPointCount = 0;
    b2Fixture* fixtureA = nullptr;
    b2Fixture* fixtureB = nullptr;
    int32_t instanceA = -1, instanceB = -1;  // ids, set by TakeIds; -1 when a body has no instance
    CGameInstance* pointerA = nullptr;       // trusted only while no instance has left the id table
    CGameInstance* pointerB = nullptr;
    SPhysicsWorldManifold first;
    SPhysicsFurtherManifolds* further = nullptr;  // the stack's, from the second manifold on

    int32_t PointCount() const;
    // Point n over all manifolds in order: its manifold and place; false
    // when n lies outside the record.
    bool Locate(int32_t n, int32_t* manifold, int32_t* point) const;
    // Manifold m, 0 to manifoldCount - 1.
    const SPhysicsWorldManifold& Manifold(int32_t m) const { return m == 0 ? first : further->manifolds[m - 1]; }

private:
    int32_t PointsOf(int32_t m) const { return m == 0 ? firstPointCount : further->pointCounts[m - 1]; }
};

class CPhysicsContactStack {
public:
    void Add(b2Contact* contact);
    // Appends a manifold to a record (its first, or one kept in the stack
    // until Clear); past the eighth: a warning, and nothing is kept.
    void AddManifold(CPhysicsContact& c, int32_t pointCount, const SPhysicsWorldManifold& manifold) {
        if (c.manifoldCount != 0) {
            AddFurther(c, pointCount, manifold);
            return;
        }
        c.firstPointCount = pointCount;
        c.first = manifold;
        c.manifoldCount = 1;
    }
    // Fills in the records' instance ids; called after the steps, before
    // anything that may free an instance.
    void TakeIds();
    int32_t Count() const { return int32_t(m_records.size()); }
    // Record n (0 the first recorded); delivery walks them from the last.
    const CPhysicsContact& At(int32_t n) const { return m_records[size_t(n)]; }
    void Clear();

private:
    // A pair is filed under its two fixtures in address order, so that
    // either order finds it, in an open-addressed table of small slots (a
    // frame's table stays in cache while Box2D runs): a slot holds a record
    // and a tag of the pair's hash, and the record is read only when the
    // tag matches. Clearing empties just the slots the records took.
    struct Slot {
        uint32_t tag;
        int32_t record;  // -1: empty
    };
    static constexpr Slot kEmpty = {0, -1};
    struct Pair {
        const b2Fixture* low;
        const b2Fixture* high;
        uint64_t hash;
    };
    void AddFurther(CPhysicsContact& c, int32_t pointCount, const SPhysicsWorldManifold& manifold);
    static Pair PairOf(const b2Fixture* a, const b2Fixture* b);
    // The slot of the pair, or the empty slot where it would go.
    uint32_t Find(const Pair& pair) const;
    void Grow();

    std::vector<CPhysicsContact> m_records;
    // Blocks of further manifolds, kept from frame to frame; the first
    // m_furtherUsed are in use.
    std::vector<std::unique_ptr<SPhysicsFurtherManifolds>> m_further;
    size_t m_furtherUsed = 0;
    std::vector<uint32_t> m_recordSlots;  // the slot of each record
    std::vector<Slot> m_slots;            // a power of two long, at most half full
};
