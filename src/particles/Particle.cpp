// One particle's birth from its type, and the colour and alpha rules over
// its life. The order of the random draws is fixed: it is what makes a
// seeded run repeat.
#include "particles/Particle.h"

#include "base/Color.h"
#include "base/Convert.h"
#include "base/Random.h"

#include <cmath>

namespace {

// A channel whose minimum is not below its maximum takes no random draw, so a type's ranges decide
// how many draws a birth uses.
int32_t RandomChannel(int32_t min, int32_t max) {
    return Convert_RealToInt32(double(Part_Random(float(min), float(max), PS_DISTR_LINEAR)));
}

int32_t BirthColour(const CParticleType& t) {
    ColorTriple triple;
    switch (t.colourMode) {
    case 3: {
        // Drawn in separate statements because C++ leaves the order of evaluating call arguments
        // open, and the draws must come in a fixed order.
        const int32_t r = RandomChannel(t.colour[0], t.colour[1]);
        const int32_t g = RandomChannel(t.colour[2], t.colour[3]);
        const int32_t b = RandomChannel(t.colour[4], t.colour[5]);
        return int32_t(Color_PackTriple(*Color_FromRGB(&triple, r, g, b)));
    }
    case 4: {
        const int32_t h = RandomChannel(t.colour[0], t.colour[1]);
        const int32_t s = RandomChannel(t.colour[2], t.colour[3]);
        const int32_t v = RandomChannel(t.colour[4], t.colour[5]);
        return int32_t(Color_PackHSV(*Color_FromHSV(&triple, h, s, v)));
    }
    case 5:
        return int32_t(Color_Merge(uint32_t(t.colour[0]), uint32_t(t.colour[1]), Random_Real(1.0)));
    // Modes 1 and 2 start at their first colour, which is also where their blend begins.
    default:
        return t.colour[0];
    }
}

}  // namespace

bool Particle_Init(float x, float y, int32_t type, CParticle* p) {
    const CParticleType* t = PartType_Get(type);
    if (!t) return false;
    *p = CParticle{};
    p->alive = 1;
    p->type = type;
    p->x = p->xPrev = x;
    p->y = p->yPrev = y;
    p->speed = Part_Random(t->speedMin, t->speedMax, PS_DISTR_LINEAR);
    p->direction = Part_Random(t->dirMin, t->dirMax, PS_DISTR_LINEAR);
    p->orientation = Part_Random(t->angMin, t->angMax, PS_DISTR_LINEAR);
    p->life = Convert_RealToInt32(double(Part_Random(float(t->lifeMin), float(t->lifeMax), PS_DISTR_LINEAR)));
    p->age = 0;
    // Needs the age of 0 set above to choose the birth colour, and its draws fall between those of
    // life and size.
    Particle_ComputeColour(p, *t);
    p->alpha = t->alpha1;
    p->size = Part_Random(t->sizeMin, t->sizeMax, PS_DISTR_LINEAR);
    p->frame = t->randomFrame ? Random_Int(10000) : 0;
    // Drawn even for types that do not wiggle, so turning a wiggle on does not shift later draws.
    p->seed = Random_Int(100000);
    return true;
}

void Particle_ComputeColour(CParticle* p, const CParticleType& t) {
    // Reached only with a life above 0, which the blend divides by.
    if (p->age <= 0 || p->life <= 0) p->colour = BirthColour(t);
    else Particle_BlendColour(p, t);
}
