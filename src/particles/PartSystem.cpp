// The particle system table and the creation of particles.
#include "particles/PartSystem.h"
#include "particles/Particles_State.h"

#include "base/Console.h"
#include "particles/Effect.h"
#include "particles/PartDraw.h"

#include <algorithm>
#include <memory>

namespace {

// Leaves inUse to the callers: Create sets it, Destroy clears it afterwards, and Clear keeps the
// system live.
void ResetSystem(CParticleSystem* s) {
    s->particles = {};
    s->emitters = {};
    s->attractors = {};
    s->destroyers = {};
    s->deflectors = {};
    s->changers = {};
    s->oldToNew = 1;
    s->depth = 0.0f;
    s->xOffset = s->yOffset = 0.0f;
    s->automaticUpdate = 1;
    s->automaticDraw = 1;
}

// Room for number more particles (at most up to the cap); how many fit.
int32_t MakeRoom(CParticleSystem* s, int32_t number) {
    const int32_t count = static_cast<int32_t>(s->particles.size());
    // Near the cap the request is cut, not refused: with 999990 particles, a request for 50 gets
    // 10. A full system or a number of 0 or less gives 0.
    const int32_t fit = std::min(number, PART_MAX_PARTICLES - count);
    if (fit <= 0) return 0;
    const size_t wanted = size_t(count) + size_t(fit);
    // Growing to at least double keeps repeated small creations from reallocating each time. With
    // 100 particles filling a capacity of 100, one more reserves 200, while 400 more reserve 500.
    if (wanted > s->particles.capacity()) s->particles.reserve(std::max(wanted, s->particles.capacity() * 2));
    return fit;
}

// Appends number particles; false when the system or the type is missing
// (after the message).
bool Create(int32_t system, float x, float y, int32_t type, int32_t number, const int32_t* colour) {
    // A null colour keeps what Particle_Init set. Reaching the cap still answers true, as false is
    // kept for a missing system or type.
    CParticleSystem* s = PartSystem_Get(system);
    if (!s) {
        DebugConsole->Failure("part_particles_create :: particle system does not exist!\n");
        return false;
    }
    if (!PartType_Exists(type)) {
        DebugConsole->Failure("part_particles_create :: particle type does not exist!\n");
        return false;
    }
    const int32_t fit = MakeRoom(s, number);
    for (int32_t i = 0; i < fit; i++) {
        CParticle p;
        Particle_Init(x, y, type, &p);
        // Has to follow Particle_Init, which fills in the particle and would otherwise have the
        // last word.
        if (colour) p.colour = *colour;
        s->particles.push_back(p);
    }
    return true;
}

}  // namespace

// Table entries are never null, so the flag can be read directly. Each system is allocated on its
// own, so the pointer survives growth of the table, though not PartSystem_FreeAll.
CParticleSystem* PartSystem_Get(int32_t system) {
    if (system < 0 || system >= static_cast<int32_t>(Particles_State.systems.size())) return nullptr;
    CParticleSystem* s = Particles_State.systems[size_t(system)].get();
    return s->inUse == 1 ? s : nullptr;
}

// Counts slots, destroyed ones included, so a loop up to it must expect null from PartSystem_Get.
int32_t PartSystem_Count() { return static_cast<int32_t>(Particles_State.systems.size()); }

int32_t PartSystem_Create() {
    // With systems 0 and 2 live and 1 destroyed, this stops at 1, and the record already allocated
    // there is reused.
    size_t slot = 0;
    while (slot < Particles_State.systems.size() && Particles_State.systems[slot]->inUse != 0) slot++;
    if (slot == Particles_State.systems.size()) Particles_State.systems.push_back(std::make_unique<CParticleSystem>());
    CParticleSystem* s = Particles_State.systems[slot].get();
    s->inUse = 1;
    ResetSystem(s);
    return static_cast<int32_t>(slot);
}

// The record stays allocated in its slot, so other systems keep their indices.
void PartSystem_Destroy(int32_t system) {
    if (CParticleSystem* s = PartSystem_Get(system)) {
        ResetSystem(s);
        s->inUse = 0;
    }
}

bool PartSystem_Exists(int32_t system) { return PartSystem_Get(system) != nullptr; }

void PartSystem_Clear(int32_t system) {
    if (CParticleSystem* s = PartSystem_Get(system)) ResetSystem(s);
}

void PartSystem_DrawOrder(int32_t system, bool oldToNew) {
    if (CParticleSystem* s = PartSystem_Get(system)) s->oldToNew = oldToNew;
}

void PartSystem_Depth(int32_t system, float depth) {
    if (CParticleSystem* s = PartSystem_Get(system)) s->depth = depth;
}

void PartSystem_Position(int32_t system, float x, float y) {
    if (CParticleSystem* s = PartSystem_Get(system)) s->xOffset = x, s->yOffset = y;
}

void PartSystem_AutomaticUpdate(int32_t system, bool on) {
    if (CParticleSystem* s = PartSystem_Get(system)) s->automaticUpdate = on;
}

void PartSystem_AutomaticDraw(int32_t system, bool on) {
    if (CParticleSystem* s = PartSystem_Get(system)) s->automaticDraw = on;
}

// Removes the slots themselves, so pointers from PartSystem_Get dangle and the next system created
// is index 0.
void PartSystem_FreeAll() {
    Particles_State.systems.clear();
    Particles_State.systems.shrink_to_fit();
}

void Part_UpdateAll() {
    // By index: an update never adds systems, but stays safe if one did.
    for (size_t i = 0; i < Particles_State.systems.size(); i++) {
        // Read before the update and not used after it; PartSystem_Update is given the index.
        const CParticleSystem* s = Particles_State.systems[i].get();
        if (s->inUse == 1 && s->automaticUpdate) PartSystem_Update(static_cast<int32_t>(i));
    }
}

// The shape textures are left alone here, unlike in Part_Shutdown.
void Part_FreeAll() {
    PartType_FreeAll();
    PartSystem_FreeAll();
    Effect_Forget();
}

void Part_Shutdown() {
    PartSystem_FreeAll();
    PartType_FreeAll();
    Effect_Forget();
    // Must come before the state is reset, because the texture handles to free are held in
    // Particles_State.
    Part_FreeTextures();
    Particles_State = ParticlesState{};
}

void PartParticles_Create(int32_t system, float x, float y, int32_t type, int32_t number) {
    Create(system, x, y, type, number, nullptr);
}

void PartParticles_CreateColor(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t number) {
    Create(system, x, y, type, number, &colour);
}

// Emitters, the other sub-records and the system's settings stay as they are.
void PartParticles_Clear(int32_t system) {
    if (CParticleSystem* s = PartSystem_Get(system)) s->particles = {};
}

int32_t PartParticles_Count(int32_t system) {
    const CParticleSystem* s = PartSystem_Get(system);
    // This is the array's size, so a particle whose life has run out counts until it is removed.
    return s ? static_cast<int32_t>(s->particles.size()) : 0;
}
