// The particle type table. Slots are never given back while the program
// runs, so a type index stays valid; a free slot is reused by the next
// creation with a record wiped clean first.
#include "particles/Particle.h"
#include "particles/Particles_State.h"

#include <memory>
#include <vector>

namespace {

// What PartType_Clear leaves: the additive flag and the last three colour
// values are the caller's to keep.
void SetDefaults(CParticleType* t) {
    t->sprite = -1;
    t->animate = 1;
    t->stretch = 0;
    t->randomFrame = 0;
    t->shape = 0;
    t->sizeMin = t->sizeMax = 1.0f;
    t->sizeIncr = t->sizeWiggle = 0.0f;
    t->xScale = t->yScale = 1.0f;
    // Equal ends make Part_Random return the minimum without a draw, so by default every particle
    // gets a life of exactly 100 steps.
    t->lifeMin = t->lifeMax = 100;
    // Type 0 is a real index; it is the zero numbers that switch off death and step spawns.
    t->deathType = t->deathNumber = t->stepType = t->stepNumber = 0;
    t->speedMin = t->speedMax = t->speedIncr = t->speedWiggle = 0.0f;
    t->dirMin = t->dirMax = t->dirIncr = t->dirWiggle = 0.0f;
    t->gravityAmount = 0.0f;
    // 270 degrees points down the screen: the update takes gy = -amount * sine, and the sine here
    // is -1. With an amount of 0 it has no effect yet.
    t->gravityDir = 270.0f;
    t->angMin = t->angMax = t->angIncr = t->angWiggle = 0.0f;
    t->angRelative = 0;
    t->colourMode = 0;
    // Entries 3 to 5 are read only in the two range modes, and SetRanges writes all six before
    // either is in force.
    t->colour[0] = t->colour[1] = t->colour[2] = 0xFFFFFF;
    t->alpha1 = t->alpha2 = t->alpha3 = 1.0f;
}

// Zeroed before the defaults, because SetDefaults leaves inUse, additive and colour[3] to
// colour[5] as it finds them.
CParticleType MakeDefaultRecord() {
    CParticleType t{};
    SetDefaults(&t);
    return t;
}

const CParticleType kDefaultRecord = MakeDefaultRecord();

}  // namespace

CParticleType* PartType_Get(int32_t type) {
    if (type < 0 || type >= static_cast<int32_t>(Particles_State.types.size())) return nullptr;
    // A destroyed type keeps its record in the table, so the index check alone does not prove the
    // type live.
    CParticleType* t = Particles_State.types[size_t(type)].get();
    return t->inUse == 1 ? t : nullptr;
}

// Deliberately without the inUse test. Records are separate heap objects, so the reference
// outlives growth of the table, but not PartType_FreeAll.
const CParticleType& PartType_Record(int32_t type) {
    if (type < 0 || type >= static_cast<int32_t>(Particles_State.types.size())) return kDefaultRecord;
    return *Particles_State.types[size_t(type)];
}


int32_t PartType_Create() {
    // With slots 0 to 2 live and 1 destroyed, the next creation returns 1, and particles still
    // carrying index 1 then follow the new type's record.
    size_t slot = 0;
    while (slot < Particles_State.types.size() && Particles_State.types[slot]->inUse == 1) slot++;
    if (slot == Particles_State.types.size()) Particles_State.types.push_back(std::make_unique<CParticleType>());
    // Wiped, so a reused slot inherits nothing (not even the additive flag)
    // from the type destroyed there.
    CParticleType* t = Particles_State.types[slot].get();
    *t = CParticleType{};
    // Must follow the wipe, which zeroes this flag too.
    t->inUse = 1;
    SetDefaults(t);
    return static_cast<int32_t>(slot);
}

void PartType_Destroy(int32_t type) {
    if (CParticleType* t = PartType_Get(type)) {
        // Particles of this type live on with their own life and speed, but read these defaults
        // from now on: no increments, no gravity and no spawns.
        SetDefaults(t);
        t->inUse = 0;
    }
}

bool PartType_Exists(int32_t type) { return PartType_Get(type) != nullptr; }

void PartType_Clear(int32_t type) {
    if (CParticleType* t = PartType_Get(type)) SetDefaults(t);
}

void PartType_Shape(int32_t type, int32_t shape) {
    if (CParticleType* t = PartType_Get(type)) {
        t->shape = shape;
        // A sprite takes precedence over the shape, so it has to go for the shape to show.
        t->sprite = -1;
    }
}

void PartType_Sprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool randomFrame) {
    if (CParticleType* t = PartType_Get(type)) {
        t->sprite = sprite;
        t->animate = animate;
        t->stretch = stretch;
        t->randomFrame = randomFrame;
    }
}

void PartType_Size(int32_t type, float min, float max, float increment, float wiggle) {
    if (CParticleType* t = PartType_Get(type)) {
        t->sizeMin = min, t->sizeMax = max, t->sizeIncr = increment, t->sizeWiggle = wiggle;
    }
}

void PartType_Scale(int32_t type, float x, float y) {
    if (CParticleType* t = PartType_Get(type)) t->xScale = x, t->yScale = y;
}

// Read at birth only; living particles keep the life they drew. With a life of 1 or less a
// particle dies at its first ageing, since age 1 already reaches it.
void PartType_Life(int32_t type, int32_t min, int32_t max) {
    if (CParticleType* t = PartType_Get(type)) t->lifeMin = min, t->lifeMax = max;
}

// The step type is not checked here, so it may be created later. Any number other than 0 also
// takes the type off the update's quiet path, because spawning can move the particle array.
void PartType_Step(int32_t type, int32_t number, int32_t stepType) {
    if (CParticleType* t = PartType_Get(type)) t->stepNumber = number, t->stepType = stepType;
}

void PartType_Death(int32_t type, int32_t number, int32_t deathType) {
    if (CParticleType* t = PartType_Get(type)) t->deathNumber = number, t->deathType = deathType;
}

void PartType_Speed(int32_t type, float min, float max, float increment, float wiggle) {
    if (CParticleType* t = PartType_Get(type)) {
        t->speedMin = min, t->speedMax = max, t->speedIncr = increment, t->speedWiggle = wiggle;
    }
}

void PartType_Direction(int32_t type, float min, float max, float increment, float wiggle) {
    if (CParticleType* t = PartType_Get(type)) {
        t->dirMin = min, t->dirMax = max, t->dirIncr = increment, t->dirWiggle = wiggle;
    }
}

void PartType_Orientation(int32_t type, float min, float max, float increment, float wiggle, bool relative) {
    if (CParticleType* t = PartType_Get(type)) {
        t->angMin = min, t->angMax = max, t->angIncr = increment, t->angWiggle = wiggle;
        t->angRelative = relative;
    }
}

// Can change at any time: the update's gravity cache compares amount and direction as well as the
// index.
void PartType_Gravity(int32_t type, float amount, float direction) {
    if (CParticleType* t = PartType_Get(type)) t->gravityAmount = amount, t->gravityDir = direction;
}

void PartType_Color1(int32_t type, int32_t c1) {
    if (CParticleType* t = PartType_Get(type)) t->colourMode = 0, t->colour[0] = c1;
}

void PartType_Color2(int32_t type, int32_t c1, int32_t c2) {
    if (CParticleType* t = PartType_Get(type)) t->colourMode = 1, t->colour[0] = c1, t->colour[1] = c2;
}

// The second colour is reached at half the life. At age 25 of 100 the colour is halfway from c1 to
// c2, at age 75 halfway from c2 to c3.
void PartType_Color3(int32_t type, int32_t c1, int32_t c2, int32_t c3) {
    if (CParticleType* t = PartType_Get(type)) {
        t->colourMode = 2, t->colour[0] = c1, t->colour[1] = c2, t->colour[2] = c3;
    }
}

namespace {
// The values are minimum and maximum pairs, one pair per channel, in the order BirthColour draws
// them.
void SetRanges(int32_t type, int32_t mode, const int32_t (&values)[6]) {
    if (CParticleType* t = PartType_Get(type)) {
        t->colourMode = mode;
        for (int32_t i = 0; i < 6; i++) t->colour[i] = values[i];
    }
}
}  // namespace

void PartType_ColorRGB(int32_t type, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                       int32_t bmax) {
    SetRanges(type, 3, {rmin, rmax, gmin, gmax, bmin, bmax});
}

void PartType_ColorHSV(int32_t type, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                       int32_t vmax) {
    SetRanges(type, 4, {hmin, hmax, smin, smax, vmin, vmax});
}

// The mix is drawn once at birth; the blend over the life leaves mode 5 alone.
void PartType_ColorMix(int32_t type, int32_t c1, int32_t c2) {
    if (CParticleType* t = PartType_Get(type)) t->colourMode = 5, t->colour[0] = c1, t->colour[1] = c2;
}

void PartType_Alpha1(int32_t type, float a) { PartType_Alpha3(type, a, a, a); }

void PartType_Alpha2(int32_t type, float a1, float a3) {
    if (CParticleType* t = PartType_Get(type)) {
        t->alpha1 = a1;
        t->alpha3 = a3;
        // The midpoint turns the two halves of the alpha rule into one straight line: from 1 to 0
        // it is 0.5, and a quarter through the life gives 0.75.
        t->alpha2 = (a1 + a3) * 0.5f;
    }
}

void PartType_Alpha3(int32_t type, float a1, float a2, float a3) {
    if (CParticleType* t = PartType_Get(type)) t->alpha1 = a1, t->alpha2 = a2, t->alpha3 = a3;
}

void PartType_Blend(int32_t type, bool additive) {
    if (CParticleType* t = PartType_Get(type)) t->additive = additive ? 1 : 0;
}

void PartType_FreeAll() {
    // Every index is now outside the table: PartType_Get gives null, PartType_Record the defaults,
    // and the next type created gets index 0.
    Particles_State.types.clear();
    Particles_State.types.shrink_to_fit();
}
