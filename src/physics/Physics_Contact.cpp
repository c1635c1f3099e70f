#include "physics/Physics_Contact.h"

#include "base/Console.h"
#include "world/Instance.h"

#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

#include <algorithm>

void CPhysicsContact::AddManifold(int32_t pointCount, const SPhysicsWorldManifold& manifold) {
    if (manifoldCount >= kPhysicsContactManifolds) {
        DebugConsole->Output("WARNING: Too many manifolds in collision\n");
        return;
    }
    pointCounts[manifoldCount] = pointCount;
    manifolds[manifoldCount] = manifold;
    ++manifoldCount;
}

int32_t CPhysicsContact::PointCount() const {
    int32_t total = 0;
    for (int32_t i = 0; i < manifoldCount; ++i) total += pointCounts[i];
    return total;
}

bool CPhysicsContact::Locate(int32_t n, int32_t* manifold, int32_t* point) const {
    if (n < 0) return false;
    int32_t before = 0;
    for (int32_t i = 0; i < manifoldCount; ++i) {
        if (n < before + pointCounts[i]) {
            *manifold = i;
            *point = n - before;
            return true;
        }
        before += pointCounts[i];
    }
    return false;
}

namespace {

CGameInstance* InstanceOf(b2Fixture* fixture) {
    return reinterpret_cast<CGameInstance*>(fixture->GetBody()->GetUserData().pointer);
}

}  // namespace

CPhysicsContactStack::Slot* CPhysicsContactStack::Find(b2Fixture* low, b2Fixture* high) {
    const auto a = reinterpret_cast<uintptr_t>(low), b = reinterpret_cast<uintptr_t>(high);
    const size_t mask = m_slots.size() - 1;
    size_t i = size_t(((a >> 4) * 0x9E3779B97F4A7C15ull ^ (b >> 4)) * 0xBF58476D1CE4E5B9ull >> 20) & mask;
    for (;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.generation != m_generation || (slot.low == low && slot.high == high)) return &slot;
    }
}

void CPhysicsContactStack::Grow() {
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    for (const Slot& s : old) {
        if (s.generation == m_generation) *Find(s.low, s.high) = s;
    }
}

void CPhysicsContactStack::Add(b2Contact* contact) {
    b2WorldManifold world;
    contact->GetWorldManifold(&world);
    const b2Manifold* manifold = contact->GetManifold();
    SPhysicsWorldManifold record;
    record.normal = world.normal;
    for (int32_t i = 0; i < b2_maxManifoldPoints; ++i) record.points[i] = world.points[i];
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    if ((m_records.size() + 1) * 2 > m_slots.size()) Grow();
    Slot* slot = a < b ? Find(a, b) : Find(b, a);
    if (slot->generation == m_generation) {
        m_records[size_t(slot->record)].AddManifold(manifold->pointCount, record);
        return;
    }
    *slot = {a < b ? a : b, a < b ? b : a, m_generation, int32_t(m_records.size())};
    CPhysicsContact& c = m_records.emplace_back();
    c.fixtureA = a;
    c.fixtureB = b;
    c.pointerA = InstanceOf(a);
    c.pointerB = InstanceOf(b);
    c.AddManifold(manifold->pointCount, record);
}

void CPhysicsContactStack::TakeIds() {
    // One pass with independent loads, rather than a cold instance read in
    // each of Box2D's callbacks.
    for (CPhysicsContact& c : m_records) {
        c.instanceA = c.pointerA ? c.pointerA->i_id : -1;
        c.instanceB = c.pointerB ? c.pointerB->i_id : -1;
    }
}

void CPhysicsContactStack::Clear() {
    m_records.clear();
    // After four billion frames the stamps wrap: start the slots afresh.
    if (++m_generation == 0) {
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_generation = 1;
    }
}
