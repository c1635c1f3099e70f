// The random draws of the particle code: linear, and a gaussian by rejection
// whose inverse crowds both ends of the range.
#include "particles/Particle.h"

#include "base/Random.h"

#include <cmath>

namespace {

// One sixth, as single precision holds it.
constexpr double kSixth = 0.1666666716337204;

// x in [-3, 3) accepted with probability exp(-x^2 / 2).
float GaussianDraw() {
    for (;;) {
        const float x = static_cast<float>((Random_Real(1.0) - 0.5) * 6.0);
        const float p = static_cast<float>(std::exp(-0.5 * double(x) * double(x)));
        if (Random_Real(1.0) < double(p)) return x;
    }
}

}  // namespace

float Part_Random(float min, float max, int32_t distribution) {
    const float range = max - min;
    if (!(range > 0.0f)) return min;
    if (distribution == PS_DISTR_GAUSSIAN) {
        const float x = GaussianDraw();
        return static_cast<float>(double(min) + (double(x) + 3.0) * kSixth * double(range));
    }
    if (distribution == PS_DISTR_INVGAUSSIAN) {
        float x = GaussianDraw();
        if (x < 0.0f) x += 6.0f;
        return static_cast<float>(double(min) + double(x) * kSixth * double(range));
    }
    return static_cast<float>(double(min) + Random_Real(1.0) * double(range));
}
