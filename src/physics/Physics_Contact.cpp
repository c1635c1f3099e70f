#include "physics/Physics_Contact.h"

#include "base/Console.h"
#include "world/Instance.h"

#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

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

void CPhysicsContactStack::Add(b2Contact* contact) {
    b2WorldManifold world;
    contact->GetWorldManifold(&world);
    const b2Manifold* manifold = contact->GetManifold();
    SPhysicsWorldManifold record;
    record.normal = world.normal;
    for (int32_t i = 0; i < b2_maxManifoldPoints; ++i) record.points[i] = world.points[i];
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    const auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
    const auto [found, fresh] = m_index.try_emplace(key, int32_t(m_records.size()));
    if (!fresh) {
        m_records[size_t(found->second)].AddManifold(manifold->pointCount, record);
        return;
    }
    CPhysicsContact& c = m_records.emplace_back();
    c.fixtureA = a;
    c.fixtureB = b;
    c.pointerA = InstanceOf(a);
    c.pointerB = InstanceOf(b);
    c.instanceA = c.pointerA ? c.pointerA->i_id : -1;
    c.instanceB = c.pointerB ? c.pointerB->i_id : -1;
    c.AddManifold(manifold->pointCount, record);
}

void CPhysicsContactStack::Clear() {
    m_records.clear();
    m_index.clear();
}
