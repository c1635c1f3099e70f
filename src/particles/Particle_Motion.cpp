// The gravity step, one particle at a time and four at a time. Every
// operation of the four-lane form is the single rule's own operation (the
// same single or double precision, the same order, selections by mask
// instead of by index), so the two agree to the bit.
#include "particles/Particle_Motion.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Takes the increments first, then turns speed and direction into a vector, adds gravity to it,
// and derives the new direction and speed from that sum. Gravity therefore acts on the direction
// already turned in this step.
void Particle_MoveByGravity(CParticle& p, const ParticleMotion& m) {
    // Saved before the move, since the position is overwritten below.
    p.xPrev = p.x;
    p.yPrev = p.y;
    // Braking stops at rest instead of reversing: a speed of 0.5 with an increment of -0.8 gives
    // 0.
    p.speed = std::max(0.0f, p.speed + m.speedIncr);
    p.direction += m.dirIncr;
    p.orientation += m.angIncr;
    float sine, cosine;
    Particle_SinCosDegrees(p.direction, &sine, &cosine);
    const float vx = p.speed * cosine + m.gx;
    // Directions run counterclockwise while y grows downward, hence the minus: speed 2 at 90
    // degrees gives a vy of -2, upward, before gravity.
    const float vy = -p.speed * sine + m.gy;
    Particle_DirectionFromVector(&p, vx, vy);
    // Nothing else pushes the particle; the sum keeps a zero's sign as the
    // pushed form does.
    p.x += vx + 0.0f;
    p.y += vy + 0.0f;
}

#if defined(__SSE2__)
namespace {

// Takes a where the mask's bits are set and b elsewhere; a mask lane must be all ones or all
// zeros, as the comparisons give.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
// Flips only the sign bit, so 0 becomes -0 as with the scalar minus; subtracting from zero would
// give +0.
inline __m128 Negate(__m128 v) { return _mm_xor_ps(v, _mm_set1_ps(-0.0f)); }
inline __m128 Four(float v) { return _mm_set1_ps(v); }

// Particle_SinCosDegrees in four lanes, for |degrees| that keeps the
// quarter count within 32 bits.
void SinCos4(__m128 degrees, __m128* sine, __m128* cosine) {
    // Two doubles fit a register, so lanes 0 and 1 go to lo and lanes 2 and 3 to hi.
    const __m128d lo = _mm_cvtps_pd(degrees), hi = _mm_cvtps_pd(_mm_movehl_ps(degrees, degrees));
    const __m128d perQuarter = _mm_set1_pd(1.0 / 90.0), quarter = _mm_set1_pd(90.0), radians = _mm_set1_pd(M_PI / 180.0);
    // The conversion rounds to the nearest integer in the default rounding mode, which leaves a
    // remainder of at most about 45 degrees either way. For 100 degrees, q is 1 and the remainder
    // 10 degrees.
    const __m128i qlo = _mm_cvtpd_epi32(_mm_mul_pd(lo, perQuarter)), qhi = _mm_cvtpd_epi32(_mm_mul_pd(hi, perQuarter));
    // The quarters are taken off in double precision, before narrowing to float, so a large angle
    // does not lose its small remainder.
    const __m128d xlo = _mm_mul_pd(_mm_sub_pd(lo, _mm_mul_pd(_mm_cvtepi32_pd(qlo), quarter)), radians);
    const __m128d xhi = _mm_mul_pd(_mm_sub_pd(hi, _mm_mul_pd(_mm_cvtepi32_pd(qhi), quarter)), radians);
    const __m128 x = _mm_movelh_ps(_mm_cvtpd_ps(xlo), _mm_cvtpd_ps(xhi));
    const __m128i q = _mm_unpacklo_epi64(qlo, qhi);
    const __m128 z = _mm_mul_ps(x, x);
    __m128 ps = _mm_add_ps(Four(8.3321608736e-3f), _mm_mul_ps(z, Four(-1.9515295891e-4f)));
    ps = _mm_add_ps(Four(-1.6666654611e-1f), _mm_mul_ps(z, ps));
    const __m128 s = _mm_add_ps(x, _mm_mul_ps(_mm_mul_ps(x, z), ps));
    __m128 pc = _mm_add_ps(Four(-1.388731625493765e-3f), _mm_mul_ps(z, Four(2.443315711809948e-5f)));
    pc = _mm_add_ps(Four(4.166664568298827e-2f), _mm_mul_ps(z, pc));
    const __m128 c = _mm_add_ps(_mm_sub_ps(Four(1.0f), _mm_mul_ps(Four(0.5f), z)), _mm_mul_ps(_mm_mul_ps(z, z), pc));
    // Quarter q: sine (s, c, -s, -c)[q & 3], cosine the next of the four.
    const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(q, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    // Bit 1 of q moved up by 30 lands on the float's sign bit. At 100 degrees q is 1: the sine
    // takes c unchanged, while the cosine takes s with its sign flipped, because q + 1 has bit 1
    // set.
    const __m128 sineSign = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(q, _mm_set1_epi32(2)), 30));
    const __m128 cosineSign =
        _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(_mm_add_epi32(q, _mm_set1_epi32(1)), _mm_set1_epi32(2)), 30));
    *sine = _mm_xor_ps(Select(odd, c, s), sineSign);
    *cosine = _mm_xor_ps(Select(odd, s, c), cosineSign);
}

// Particle_Atan2Degrees in four lanes; lanes where x is 0 give nothing of use.
__m128 Atan2Degrees4(__m128 y, __m128 x) {
    const __m128 sign = Four(-0.0f);
    // Works on absolute values, so the ratio covers the first quadrant only; the signs of x and y
    // are brought back at the end.
    const __m128 r = _mm_div_ps(_mm_andnot_ps(sign, y), _mm_andnot_ps(sign, x));
    const __m128 over1 = _mm_cmpgt_ps(r, Four(0.4142135623730950f)), over2 = _mm_cmpgt_ps(r, Four(2.414213562373095f));
    // Folds the ratio into a small range for the polynomial: above tan 67.5 degrees it becomes
    // -1/r, above tan 22.5 degrees (r - 1)/(r + 1), and base adds back the matching 90 or 45
    // degrees. A ratio of 1 gives 0/2, so the result is base alone, 45 degrees.
    const __m128 numerator = Select(over2, Four(-1.0f), Select(over1, _mm_sub_ps(r, Four(1.0f)), r));
    const __m128 denominator = Select(over2, r, Select(over1, _mm_add_ps(r, Four(1.0f)), Four(1.0f)));
    const __m128 base = Select(over2, Four(1.5707963267948966f), Select(over1, Four(0.7853981633974483f), Four(0.0f)));
    const __m128 t = _mm_div_ps(numerator, denominator);
    const __m128 z = _mm_mul_ps(t, t);
    __m128 a = _mm_sub_ps(_mm_mul_ps(Four(8.05374449538e-2f), z), Four(1.38776856032e-1f));
    a = _mm_add_ps(_mm_mul_ps(a, z), Four(1.99777106478e-1f));
    a = _mm_sub_ps(_mm_mul_ps(a, z), Four(3.33329491539e-1f));
    a = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(a, z), t), t);
    a = _mm_add_ps(a, base);
    // Restores the quadrant, x before y: for x = -1 and y = -1, 45 becomes 135 and then -135
    // degrees.
    a = Select(_mm_cmplt_ps(x, _mm_setzero_ps()), _mm_sub_ps(Four(3.14159265358979f), a), a);
    a = Select(_mm_cmplt_ps(y, _mm_setzero_ps()), Negate(a), a);
    return _mm_mul_ps(a, Four(57.29577951308232f));
}

// Four particles' gathered fields.
struct Lanes {
    float x[4], y[4], speed[4], direction[4];
};

// Four particles' step; false (nothing changed) when a direction is too
// large for the lanes' quarter count.
bool MoveFour(CParticle* p, const ParticleMotion& m) {
    Lanes in;
    for (int k = 0; k < 4; k++) {
        in.x[k] = p[k].x, in.y[k] = p[k].y;
        in.speed[k] = p[k].speed, in.direction[k] = p[k].direction;
    }
    const __m128 direction = _mm_add_ps(_mm_loadu_ps(in.direction), Four(m.dirIncr));
    // The comparison is false for NaN too, so such a lane also fails the test. Below 1e9 degrees
    // the quarter count stays near 11 million at most.
    const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(Four(-0.0f), direction), Four(1e9f));
    // One failing lane turns back the whole group, before anything is written to p.
    if (_mm_movemask_ps(small) != 0xF) return false;
    // The operand order matters: when the sum is NaN or -0, this instruction returns its second
    // operand, +0, just as std::max does in the single rule.
    const __m128 speed = _mm_max_ps(_mm_add_ps(_mm_loadu_ps(in.speed), Four(m.speedIncr)), _mm_setzero_ps());
    __m128 sine, cosine;
    SinCos4(direction, &sine, &cosine);
    const __m128 vx = _mm_add_ps(_mm_mul_ps(speed, cosine), Four(m.gx));
    const __m128 vy = _mm_add_ps(_mm_mul_ps(Negate(speed), sine), Four(m.gy));
    // Particle_DirectionFromVector.
    const __m128 zero = _mm_setzero_ps();
    const __m128 c = Atan2Degrees4(vy, vx);
    // Turns the arctangent, from -180 to 180 with y down, into a counterclockwise direction: vx =
    // 1, vy = 1 gives 45 and so 315, while vy = -1 gives -45 and so 45.
    const __m128 fromAngle = Select(_mm_cmple_ps(c, zero), Negate(c), _mm_sub_ps(Four(360.0f), c));
    // For a vector without a horizontal part: straight down, straight up, or, when it is zero, the
    // direction after its increment.
    const __m128 upright =
        Select(_mm_cmpgt_ps(vy, zero), Four(270.0f), Select(_mm_cmplt_ps(vy, zero), Four(90.0f), direction));
    const __m128 turned = Select(_mm_cmpneq_ps(vx, zero), fromAngle, upright);
    // A kept direction can lie outside 0 to 360, and 360 minus a tiny angle can round to 360
    // itself.
    const __m128 outside = _mm_or_ps(_mm_cmplt_ps(turned, zero), _mm_cmpge_ps(turned, Four(360.0f)));
    Lanes out;
    _mm_storeu_ps(out.direction, turned);
    _mm_storeu_ps(out.speed, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy))));
    _mm_storeu_ps(out.x, _mm_add_ps(_mm_loadu_ps(in.x), _mm_add_ps(vx, zero)));
    _mm_storeu_ps(out.y, _mm_add_ps(_mm_loadu_ps(in.y), _mm_add_ps(vy, zero)));
    const int wrap = _mm_movemask_ps(outside);
    for (int k = 0; k < 4; k++) {
        float d = out.direction[k];
        // floor brings negative values up as well: -30 gives floor -1 and so 330, 370 gives 10,
        // and 360 gives 0.
        if (wrap & (1 << k)) d -= std::floor(d / 360.0f) * 360.0f;
        CParticle& q = p[k];
        q.xPrev = in.x[k], q.yPrev = in.y[k];
        q.x = out.x[k], q.y = out.y[k];
        q.speed = out.speed[k], q.direction = d;
        q.orientation += m.angIncr;
    }
    return true;
}

}  // namespace

void Particle_MoveByGravityAll(CParticle* p, size_t n, const ParticleMotion& m) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // A refused group is still unchanged, so the single rule starts from the same values and
        // no increment is applied twice.
        if (!MoveFour(p + i, m)) {
            for (size_t k = i; k < i + 4; k++) Particle_MoveByGravity(p[k], m);
        }
    }
    // Takes the remainder of up to three particles: with n = 10, two groups of four and then two
    // singles.
    for (; i < n; i++) Particle_MoveByGravity(p[i], m);
}
#else
void Particle_MoveByGravityAll(CParticle* p, size_t n, const ParticleMotion& m) {
    for (size_t i = 0; i < n; i++) Particle_MoveByGravity(p[i], m);
}
#endif
