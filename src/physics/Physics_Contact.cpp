/*
 * Collects the contacts of a frame's steps into one record per fixture pair, found through a hash
 * table of slots that index the record list. Add either opens a record or appends a manifold to
 * the pair's existing one, with later manifolds kept in blocks that the stack owns. TakeIds then
 * replaces reliance on instance pointers with ids, after which records can be read until Clear
 * empties the stack for reuse.
 */
#include "physics/Physics_Contact.h"

#include "base/Console.h"
#include "world/Instance.h"

#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

#include <utility>

int32_t CPhysicsContact::PointCount() const {
    int32_t total = 0;
    for (int32_t i = 0; i < manifoldCount; ++i) total += PointsOf(i);
    return total;
}

// Walks the manifolds while summing their point counts: with counts 2 and 1, n = 2 gives manifold
// 1, point 0. On false the outputs are left unset.
bool CPhysicsContact::Locate(int32_t n, int32_t* manifold, int32_t* point) const {
    if (n < 0) return false;
    int32_t before = 0;
    for (int32_t i = 0; i < manifoldCount; ++i) {
        const int32_t count = PointsOf(i);
        if (n < before + count) {
            *manifold = i;
            *point = n - before;
            return true;
        }
        before += count;
    }
    return false;
}

namespace {

CGameInstance* InstanceOf(b2Fixture* fixture) {
    return reinterpret_cast<CGameInstance*>(fixture->GetBody()->GetUserData().pointer);
}

}  // namespace

// The hash only narrows the search, since Find compares both fixtures; its upper half picks the
// first slot and its lower half is the tag.
CPhysicsContactStack::Pair CPhysicsContactStack::PairOf(const b2Fixture* a, const b2Fixture* b) {
    if (b < a) std::swap(a, b);
    const auto low = reinterpret_cast<uintptr_t>(a), high = reinterpret_cast<uintptr_t>(b);
    return {a, b, ((low >> 4) * 0x9E3779B97F4A7C15ull ^ (high >> 4)) * 0xBF58476D1CE4E5B9ull};
}

// Needs a non-empty table with a free slot, or the probe would not end; Add sees to both by
// growing first.
uint32_t CPhysicsContactStack::Find(const Pair& pair) const {
    const uint32_t mask = uint32_t(m_slots.size() - 1);
    const uint32_t tag = uint32_t(pair.hash);
    for (uint32_t i = uint32_t(pair.hash >> 32) & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.record < 0) return i;
        if (slot.tag != tag) continue;
        const CPhysicsContact& c = m_records[size_t(slot.record)];
        if ((c.fixtureA == pair.low && c.fixtureB == pair.high) || (c.fixtureA == pair.high && c.fixtureB == pair.low))
            return i;
    }
}

// Doubling changes the mask and so each record's place, which is why the records are filed anew
// and m_recordSlots rewritten.
void CPhysicsContactStack::Grow() {
    m_slots.assign(m_slots.empty() ? 1024 : m_slots.size() * 2, kEmpty);
    for (size_t n = 0; n < m_records.size(); ++n) {
        const Pair pair = PairOf(m_records[n].fixtureA, m_records[n].fixtureB);
        const uint32_t i = Find(pair);
        m_slots[i] = {uint32_t(pair.hash), int32_t(n)};
        m_recordSlots[n] = i;
    }
}

void CPhysicsContactStack::AddFurther(CPhysicsContact& c, int32_t pointCount, const SPhysicsWorldManifold& manifold) {
    if (c.manifoldCount >= kPhysicsContactManifolds) {
        DebugConsole->Failure("WARNING: Too many manifolds in collision\n");
        return;
    }
    // Blocks are held by pointer, so c.further stays valid when m_further itself reallocates.
    if (!c.further) {
        if (m_furtherUsed == m_further.size()) m_further.push_back(std::make_unique<SPhysicsFurtherManifolds>());
        c.further = m_further[m_furtherUsed++].get();
    }
    // The first manifold lives in the record, so the second goes to index 0 here.
    c.further->pointCounts[c.manifoldCount - 1] = pointCount;
    c.further->manifolds[c.manifoldCount - 1] = manifold;
    ++c.manifoldCount;
}

void CPhysicsContactStack::Add(b2Contact* contact) {
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    // Counts the record about to be added: 1024 slots hold 512 records, and the next call to Add
    // doubles them. Growing later would invalidate the slot reference and index taken below.
    if ((m_records.size() + 1) * 2 > m_slots.size()) Grow();
    const Pair pair = PairOf(a, b);
    // The pair's first slot is asked of the cache while the world manifold
    // is worked out.
    __builtin_prefetch(&m_slots[uint32_t(pair.hash >> 32) & uint32_t(m_slots.size() - 1)]);
    b2WorldManifold world;
    contact->GetWorldManifold(&world);
    const b2Manifold* manifold = contact->GetManifold();
    SPhysicsWorldManifold record;
    record.normal = world.normal;
    for (int32_t i = 0; i < b2_maxManifoldPoints; ++i) record.points[i] = world.points[i];
    const uint32_t i = Find(pair);
    Slot& slot = m_slots[i];
    if (slot.record >= 0) {
        AddManifold(m_records[size_t(slot.record)], manifold->pointCount, record);
        return;
    }
    slot = {uint32_t(pair.hash), int32_t(m_records.size())};
    m_recordSlots.push_back(i);
    CPhysicsContact& c = m_records.emplace_back();
    c.fixtureA = a;
    c.fixtureB = b;
    c.pointerA = InstanceOf(a);
    c.pointerB = InstanceOf(b);
    AddManifold(c, manifold->pointCount, record);
}

void CPhysicsContactStack::TakeIds() {
    // One pass with independent loads, rather than a cold instance read in
    // each of Box2D's callbacks.
    for (CPhysicsContact& c : m_records) {
        // Reads through the instance pointers, so the instances must still exist.
        c.instanceA = c.pointerA ? c.pointerA->i_id : -1;
        c.instanceB = c.pointerB ? c.pointerB->i_id : -1;
    }
}

void CPhysicsContactStack::Clear() {
    // Must run before m_recordSlots is cleared, as that list tells which slots to empty.
    for (uint32_t i : m_recordSlots) m_slots[i] = kEmpty;
    m_recordSlots.clear();
    m_records.clear();
    // The blocks stay allocated and are handed out again from the first.
    m_furtherUsed = 0;
}
