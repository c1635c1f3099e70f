// The gravity step four particles at a time against the same step one
// particle at a time: the same bits in every field, over directions in
// every quarter and octant of the motion, speeds that the increment takes
// below zero, vectors straight up or down or zero, directions that wrap
// past 360, and directions too large (or not numbers) for the four-lane
// quarter count, which the array form must hand to the single rule.
#include "particles/Particle_Motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

std::vector<CParticle> Particles(const std::vector<float>& directions, const std::vector<float>& speeds) {
    std::vector<CParticle> out;
    for (size_t i = 0; i < directions.size(); i++) {
        CParticle p{};
        p.type = 0;
        p.x = 100.0f + float(i) * 0.37f;
        p.y = -5.0f - float(i) * 1.3f;
        p.direction = directions[i];
        p.speed = speeds[i % speeds.size()];
        p.orientation = float(i);
        out.push_back(p);
    }
    return out;
}

void ExpectSameBits(const std::vector<CParticle>& a, const std::vector<CParticle>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        const float fa[] = {a[i].x, a[i].y, a[i].xPrev, a[i].yPrev, a[i].speed, a[i].direction, a[i].orientation};
        const float fb[] = {b[i].x, b[i].y, b[i].xPrev, b[i].yPrev, b[i].speed, b[i].direction, b[i].orientation};
        EXPECT_EQ(std::memcmp(fa, fb, sizeof fa), 0)
            << what << " particle " << i << ": direction " << fa[5] << " / " << fb[5] << ", speed " << fa[4] << " / "
            << fb[4] << ", x " << fa[0] << " / " << fb[0];
    }
}

}  // namespace

TEST(ParticleMotion, FourAtATimeGivesTheBitsOfOneAtATime) {
    std::vector<float> directions;
    for (float d = -725.0f; d <= 725.0f; d += 3.7f) directions.push_back(d);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const float d : {0.0f, -0.0f, 45.0f, 90.0f, 135.0f, 180.0f, 270.0f, 359.9999f, 1e8f, 3e9f, -4e12f, nan, inf})
        directions.push_back(d);
    const struct {
        const char* what;
        ParticleMotion motion;
        std::vector<float> speeds;
    } cases[] = {
        {"slow, down", {0.0f, 0.0f, 0.0f, 0.0f, 0.01f}, {0.005f, 0.025f, 0.0f}},
        {"fast, sideways", {0.5f, 1.5f, 2.0f, -0.3f, 0.2f}, {3.0f, 0.0f, 7.5f}},
        {"braking below zero", {-2.0f, -4.0f, 0.0f, 0.0f, -0.5f}, {1.0f, 0.5f}},
        // No speed and a pull straight down or up: vectors with x zero.
        {"straight down", {0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, {0.0f}},
        {"straight up", {0.0f, 0.0f, 0.0f, 0.0f, -1.0f}, {0.0f}},
        {"no vector", {0.0f, 10.0f, 0.0f, 0.0f, 0.0f}, {0.0f}},
        {"negative zero pull", {0.0f, 0.0f, 0.0f, -0.0f, -0.0f}, {0.0f}},
    };
    for (const auto& c : cases) {
        std::vector<CParticle> one = Particles(directions, c.speeds), all = one;
        for (int step = 0; step < 3; step++) {
            for (CParticle& p : one) Particle_MoveByGravity(p, c.motion);
            Particle_MoveByGravityAll(all.data(), all.size(), c.motion);
        }
        ExpectSameBits(one, all, c.what);
    }
}

// The single rule is the update's: a particle pulled by gravity alone turns
// toward the pull and keeps the length of its vector as its speed.
TEST(ParticleMotion, GravityTurnsTheMotionAndSetsTheSpeed) {
    CParticle p{};
    p.x = 10.0f, p.y = 20.0f, p.speed = 1.0f, p.direction = 0.0f;
    Particle_MoveByGravity(p, {0.0f, 0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(p.xPrev, 10.0f);
    EXPECT_EQ(p.yPrev, 20.0f);
    EXPECT_FLOAT_EQ(p.x, 11.0f);
    EXPECT_FLOAT_EQ(p.y, 21.0f);
    EXPECT_NEAR(p.direction, 315.0f, 1e-4);
    EXPECT_FLOAT_EQ(p.speed, std::sqrt(2.0f));
}
