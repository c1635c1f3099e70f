// The sub-records of a system: emitters, attractors, destroyers, deflectors
// and changers. Each kind is an array whose destroyed entries keep their
// slot, so the lowest free index is taken again by the next creation.
#include "particles/PartSystem.h"

#include <cstddef>

using std::size_t;

namespace {

// Scans from slot 0 for the first record not in use and appends when there is none. With records
// 0, 1 and 2 and record 1 destroyed, the next creation answers 1 and the one after it 3. An append
// may move the array, so a record pointer obtained earlier must not be kept across a creation.
template <class R>
int32_t CreateIn(std::vector<R>& records, const R& cleared) {
    size_t slot = 0;
    while (slot < records.size() && records[slot].inUse) slot++;
    if (slot == records.size()) records.push_back(R{});
    // The whole record is overwritten, so nothing set on the slot's former holder carries over.
    // The cleared values have inUse at 0, so the flag has to be set after the copy.
    records[slot] = cleared;
    records[slot].inUse = 1;
    return static_cast<int32_t>(slot);
}

// The lookup behind the setters, Exists, Clear and Destroy: the member pointer picks the kind's
// array, and null stands for a missing system, an index out of range or a destroyed record. The
// pointer is for immediate use, since a later creation or DestroyAll on the same array can
// invalidate it.
template <class R>
R* Find(std::vector<R> CParticleSystem::*member, int32_t system, int32_t index) {
    CParticleSystem* s = PartSystem_Get(system);
    if (!s) return nullptr;
    std::vector<R>& records = s->*member;
    // The range tests come first because the inUse test reads the element. A negative index has to
    // be caught before the cast to size_t would turn it into a huge one.
    if (index < 0 || index >= static_cast<int32_t>(records.size()) || !records[size_t(index)].inUse) return nullptr;
    return &records[size_t(index)];
}

// R is deduced from both the member pointer and the cleared record, so pairing an array with
// another kind's defaults does not compile.
template <class R>
int32_t Create(std::vector<R> CParticleSystem::*member, int32_t system, const R& cleared) {
    CParticleSystem* s = PartSystem_Get(system);
    return s ? CreateIn(s->*member, cleared) : -1;
}

// Empties the array instead of marking its records, so numbering starts at 0 again. After Destroy
// on each record the slots would still be there.
template <class R>
void DestroyAll(std::vector<R> CParticleSystem::*member, int32_t system) {
    if (CParticleSystem* s = PartSystem_Get(system)) s->*member = {};
}

// Puts the defaults back while the record stays alive under its index, so indices held by callers
// remain good.
template <class R>
void Clear(std::vector<R> CParticleSystem::*member, int32_t system, int32_t index, const R& cleared) {
    if (R* r = Find(member, system, index)) {
        *r = cleared;
        // The defaults just copied carry inUse 0; without this line a clear would destroy the
        // record.
        r->inUse = 1;
    }
}

// Lowers the flag and leaves the array's size alone, so the indices of the other records do not
// shift. The old field values stay until CreateIn overwrites them.
template <class R>
void Destroy(std::vector<R> CParticleSystem::*member, int32_t system, int32_t index) {
    if (R* r = Find(member, system, index)) r->inUse = 0;
}

// The defaults a record has after Create and Clear. Empty braces give zeros, so a new emitter has
// an empty region at the origin, the rectangle shape and a stream number of 0.
constexpr CParticleEmitter kEmitter{};
// The values follow the field order of the struct: inUse, x, y, force, distance, kind, additive.
// Moving a field there means moving its value here. A new attractor has force 0 and is additive.
constexpr CParticleAttractor kAttractor{0, 0.0f, 0.0f, 0.0f, 0.0f, PS_FORCE_CONSTANT, 1};
constexpr CParticleDestroyer kDestroyer{};
constexpr CParticleDeflector kDeflector{};
// The two -1 values are typeFrom and typeTo, which tells an unset changer from one set to type 0.
constexpr CParticleChanger kChanger{0, 0.0f, 0.0f, 0.0f, 0.0f, PS_SHAPE_RECTANGLE, -1, -1, PS_CHANGE_ALL};

// Pointers to the system's arrays, which let one set of templates serve the five kinds; R follows
// from the pointer's type.
constexpr auto kEmitters = &CParticleSystem::emitters;
constexpr auto kAttractors = &CParticleSystem::attractors;
constexpr auto kDestroyers = &CParticleSystem::destroyers;
constexpr auto kDeflectors = &CParticleSystem::deflectors;
constexpr auto kChangers = &CParticleSystem::changers;

}  // namespace

int32_t PartEmitter_Create(int32_t system) { return Create(kEmitters, system, kEmitter); }
void PartEmitter_Destroy(int32_t system, int32_t e) { Destroy(kEmitters, system, e); }
void PartEmitter_DestroyAll(int32_t system) { DestroyAll(kEmitters, system); }
bool PartEmitter_Exists(int32_t system, int32_t e) { return Find(kEmitters, system, e) != nullptr; }
void PartEmitter_Clear(int32_t system, int32_t e) { Clear(kEmitters, system, e, kEmitter); }

// Stores the bounds and both selectors as given, without ordering the bounds or checking the
// selectors.
void PartEmitter_Region(int32_t system, int32_t e, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                        int32_t distribution) {
    if (CParticleEmitter* r = Find(kEmitters, system, e)) {
        r->xMin = xmin, r->xMax = xmax, r->yMin = ymin, r->yMax = ymax;
        r->shape = shape;
        r->distribution = distribution;
    }
}

// Only records the stream; no particle is made here, and the type is not looked up. The sign of
// number is kept because it carries meaning.
void PartEmitter_Stream(int32_t system, int32_t e, int32_t type, int32_t number) {
    if (CParticleEmitter* r = Find(kEmitters, system, e)) r->type = type, r->number = number;
}

int32_t PartAttractor_Create(int32_t system) { return Create(kAttractors, system, kAttractor); }
void PartAttractor_Destroy(int32_t system, int32_t a) { Destroy(kAttractors, system, a); }
void PartAttractor_DestroyAll(int32_t system) { DestroyAll(kAttractors, system); }
bool PartAttractor_Exists(int32_t system, int32_t a) { return Find(kAttractors, system, a) != nullptr; }
void PartAttractor_Clear(int32_t system, int32_t a) { Clear(kAttractors, system, a, kAttractor); }

void PartAttractor_Position(int32_t system, int32_t a, float x, float y) {
    // The comma makes both assignments one statement under the if. A semicolon between them would
    // leave r out of scope for the second.
    if (CParticleAttractor* r = Find(kAttractors, system, a)) r->x = x, r->y = y;
}

// Replaces all four force settings at once, so a caller changing one has to pass the others again;
// the position is untouched.
void PartAttractor_Force(int32_t system, int32_t a, float force, float distance, int32_t kind, bool additive) {
    if (CParticleAttractor* r = Find(kAttractors, system, a)) {
        r->force = force, r->distance = distance, r->kind = kind;
        r->additive = additive;
    }
}

int32_t PartDestroyer_Create(int32_t system) { return Create(kDestroyers, system, kDestroyer); }
void PartDestroyer_Destroy(int32_t system, int32_t d) { Destroy(kDestroyers, system, d); }
void PartDestroyer_DestroyAll(int32_t system) { DestroyAll(kDestroyers, system); }
bool PartDestroyer_Exists(int32_t system, int32_t d) { return Find(kDestroyers, system, d) != nullptr; }
void PartDestroyer_Clear(int32_t system, int32_t d) { Clear(kDestroyers, system, d, kDestroyer); }

void PartDestroyer_Region(int32_t system, int32_t d, float xmin, float xmax, float ymin, float ymax, int32_t shape) {
    if (CParticleDestroyer* r = Find(kDestroyers, system, d)) {
        r->xMin = xmin, r->xMax = xmax, r->yMin = ymin, r->yMax = ymax;
        r->shape = shape;
    }
}

// A new deflector starts with an empty region, kind 0 (PS_DEFLECT_VERTICAL) and friction 0.
int32_t PartDeflector_Create(int32_t system) { return Create(kDeflectors, system, kDeflector); }
void PartDeflector_Destroy(int32_t system, int32_t d) { Destroy(kDeflectors, system, d); }
void PartDeflector_DestroyAll(int32_t system) { DestroyAll(kDeflectors, system); }
bool PartDeflector_Exists(int32_t system, int32_t d) { return Find(kDeflectors, system, d) != nullptr; }
void PartDeflector_Clear(int32_t system, int32_t d) { Clear(kDeflectors, system, d, kDeflector); }

void PartDeflector_Region(int32_t system, int32_t d, float xmin, float xmax, float ymin, float ymax) {
    if (CParticleDeflector* r = Find(kDeflectors, system, d)) r->xMin = xmin, r->xMax = xmax, r->yMin = ymin, r->yMax = ymax;
}

void PartDeflector_Kind(int32_t system, int32_t d, int32_t kind) {
    if (CParticleDeflector* r = Find(kDeflectors, system, d)) r->kind = kind;
}

void PartDeflector_Friction(int32_t system, int32_t d, float friction) {
    if (CParticleDeflector* r = Find(kDeflectors, system, d)) r->friction = friction;
}

int32_t PartChanger_Create(int32_t system) { return Create(kChangers, system, kChanger); }
void PartChanger_Destroy(int32_t system, int32_t c) { Destroy(kChangers, system, c); }
void PartChanger_DestroyAll(int32_t system) { DestroyAll(kChangers, system); }
bool PartChanger_Exists(int32_t system, int32_t c) { return Find(kChangers, system, c) != nullptr; }
void PartChanger_Clear(int32_t system, int32_t c) { Clear(kChangers, system, c, kChanger); }

void PartChanger_Region(int32_t system, int32_t c, float xmin, float xmax, float ymin, float ymax, int32_t shape) {
    if (CParticleChanger* r = Find(kChangers, system, c)) {
        r->xMin = xmin, r->xMax = xmax, r->yMin = ymin, r->yMax = ymax;
        r->shape = shape;
    }
}

// Both ends are replaced together and stored without checking that the types exist.
void PartChanger_Types(int32_t system, int32_t c, int32_t from, int32_t to) {
    if (CParticleChanger* r = Find(kChangers, system, c)) r->typeFrom = from, r->typeTo = to;
}

void PartChanger_Kind(int32_t system, int32_t c, int32_t kind) {
    if (CParticleChanger* r = Find(kChangers, system, c)) r->kind = kind;
}
