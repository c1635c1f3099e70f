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

int32_t InstanceIdOf(b2Fixture* fixture) {
    const auto* instance = reinterpret_cast<const CGameInstance*>(fixture->GetBody()->GetUserData().pointer);
    return instance ? instance->i_id : -1;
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
    auto found = m_index.find({a, b});
    if (found == m_index.end()) found = m_index.find({b, a});
    if (found != m_index.end()) {
        m_records[size_t(found->second)].AddManifold(manifold->pointCount, record);
        return;
    }
    CPhysicsContact fresh;
    fresh.fixtureA = a;
    fresh.fixtureB = b;
    fresh.instanceA = InstanceIdOf(a);
    fresh.instanceB = InstanceIdOf(b);
    fresh.AddManifold(manifold->pointCount, record);
    m_index[{a, b}] = int32_t(m_records.size());
    m_records.push_back(fresh);
}

bool CPhysicsContactStack::Pop(CPhysicsContact* out) {
    if (m_records.empty()) return false;
    *out = m_records.back();
    m_records.pop_back();
    m_index.erase({out->fixtureA, out->fixtureB});
    return true;
}

void CPhysicsContactStack::Clear() {
    m_records.clear();
    m_index.clear();
}
