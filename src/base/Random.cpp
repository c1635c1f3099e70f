// WELL512 generator with the program's own seeding (a masked 15-bit LCG step
// per state word).
#include "base/Random.h"

#include <array>

namespace {

struct RandomState {
    std::array<uint32_t, 16> words;
    uint32_t index;
    uint32_t seed;
};

constexpr RandomState SeededState(int32_t seed) {
    RandomState s{};
    uint32_t v = static_cast<uint32_t>(seed);
    for (uint32_t& w : s.words) {
        v = ((v * 214013u + 2531011u) >> 16) & 0x7FFFu;
        w = v;
    }
    s.index = 0;
    s.seed = static_cast<uint32_t>(seed);
    return s;
}

// Constant-initialised so draws made during static start-up see seed 0 too.
constinit RandomState g_random = SeededState(0);

}  // namespace

int32_t Random_SetSeed(int32_t seed) {
    g_random = SeededState(seed);
    return seed;
}

uint32_t Random_GetSeed() { return g_random.seed; }

uint32_t Random_Next() {
    auto& S = g_random.words;
    uint32_t i = g_random.index;
    uint32_t a = S[i];
    uint32_t c = S[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = S[(i + 9) & 15];
    c ^= c >> 11;
    a = S[i] = b ^ c;
    const uint32_t d = a ^ ((a & 0xFED22169u) << 5);
    i = (i + 15) & 15;
    a = S[i];
    S[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_random.index = i;
    return S[i];
}

double Random_Real(double x) {
    return static_cast<double>(Random_Next()) * (1.0 / 4294967296.0) * x;
}

int32_t Random_Int(int32_t n) {
    if (n == 0) return 0;
    // |INT32_MIN| only fits unsigned; the remainder always fits back.
    const uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return static_cast<int32_t>(Random_Next() % m);
}
