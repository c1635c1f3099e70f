// WELL512 generator with the program's own seeding (a masked 15-bit LCG step
// per state word).
#include "base/Random.h"

#include "base/Base_State.h"

// The generator's state is Base_State.random, constant-initialised so that
// draws made during static start-up see seed 0 too.

int32_t Random_SetSeed(int32_t seed) {
    Base_State.random = Random_Seeded(seed);
    return seed;
}

uint32_t Random_GetSeed() { return Base_State.random.seed; }

uint32_t Random_Next() {
    auto& S = Base_State.random.words;
    uint32_t i = Base_State.random.index;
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
    Base_State.random.index = i;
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
