// Particle systems: live particles with the emitters, attractors,
// destroyers, deflectors and changers that act on them, in one table
// addressed by index and independent of rooms. Once a frame the run loop
// updates every system that updates itself (Part_UpdateAll); scripts may
// update one at any time. Drawing is PartDraw.h.
//
// Every operation takes the system index first and does nothing (or answers
// -1, 0 or false) for an index that names no live system; the operations
// on a sub-record ignore one that names no live record of its kind. Only
// particle creation says anything, on the debug console.
#pragma once

#include "particles/Particle.h"

#include <cstdint>
#include <vector>

// Region shapes, forces, deflections and changes (the ps_* constants).
enum : int32_t { PS_SHAPE_RECTANGLE = 0, PS_SHAPE_ELLIPSE = 1, PS_SHAPE_DIAMOND = 2, PS_SHAPE_LINE = 3 };
enum : int32_t { PS_FORCE_CONSTANT = 0, PS_FORCE_LINEAR = 1, PS_FORCE_QUADRATIC = 2 };
enum : int32_t { PS_DEFLECT_VERTICAL = 0, PS_DEFLECT_HORIZONTAL = 1 };
enum : int32_t { PS_CHANGE_ALL = 0, PS_CHANGE_SHAPE = 1, PS_CHANGE_MOTION = 2 };

// The most particles one system holds. Creation beyond it makes nothing, so
// types that spawn each other can never grow a system without bound.
constexpr int32_t PART_MAX_PARTICLES = 1000000;

struct CParticleEmitter {
    uint8_t inUse;
    int32_t number;  // stream: particles made every step (negative: one with chance 1 in |n|)
    float xMin, xMax, yMin, yMax;
    int32_t distribution, shape;
    int32_t type;  // stream type
};

struct CParticleAttractor {
    uint8_t inUse;
    float x, y, force, distance;
    int32_t kind;
    uint8_t additive;  // adds to the motion; otherwise moves the particle this step only
};

struct CParticleDestroyer {
    uint8_t inUse;
    float xMin, xMax, yMin, yMax;
    int32_t shape;
};

struct CParticleDeflector {
    uint8_t inUse;
    float xMin, xMax, yMin, yMax;
    int32_t kind;
    float friction;
};

struct CParticleChanger {
    uint8_t inUse;
    float xMin, xMax, yMin, yMax;
    int32_t shape;
    int32_t typeFrom, typeTo;
    int32_t kind;
};

struct CParticleSystem {
    uint8_t inUse;
    // Oldest first; removal keeps the order of the survivors.
    std::vector<CParticle> particles;
    // Destroyed records keep their slots (in use cleared) for the next creation.
    std::vector<CParticleEmitter> emitters;
    std::vector<CParticleAttractor> attractors;
    std::vector<CParticleDestroyer> destroyers;
    std::vector<CParticleDeflector> deflectors;
    std::vector<CParticleChanger> changers;
    uint8_t oldToNew;
    float depth;
    float xOffset, yOffset;
    uint8_t automaticUpdate, automaticDraw;
};

// ---- systems -----------------------------------------------------------------------

// The lowest free slot (else a new one), cleared.
int32_t PartSystem_Create();
void PartSystem_Destroy(int32_t system);
bool PartSystem_Exists(int32_t system);
// Frees particles and every sub-record; drawn old to new at depth 0 and
// offset (0, 0), updating and drawing itself.
void PartSystem_Clear(int32_t system);
void PartSystem_DrawOrder(int32_t system, bool oldToNew);
void PartSystem_Depth(int32_t system, float depth);
void PartSystem_Position(int32_t system, float x, float y);
void PartSystem_AutomaticUpdate(int32_t system, bool on);
void PartSystem_AutomaticDraw(int32_t system, bool on);
// One update step, whatever the automatic flag says.
void PartSystem_Update(int32_t system);
void PartSystem_FreeAll();
// The live system, or null.
CParticleSystem* PartSystem_Get(int32_t system);
int32_t PartSystem_Count();

// The frame's particle stage: every live system with automatic update, in
// table order.
void Part_UpdateAll();
// Start-up reset: every type and system.
void Part_FreeAll();
// Program end: systems, types, then the shape textures.
void Part_Shutdown();

// ---- particles ----------------------------------------------------------------------

// number particles of the type at (x, y), appended; a missing system or type
// is reported on the debug console and nothing is made.
void PartParticles_Create(int32_t system, float x, float y, int32_t type, int32_t number);
// The same, each new particle taking the colour.
void PartParticles_CreateColor(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t number);
void PartParticles_Clear(int32_t system);
int32_t PartParticles_Count(int32_t system);

// ---- emitters --------------------------------------------------------------------------

int32_t PartEmitter_Create(int32_t system);  // -1 for a missing system
void PartEmitter_Destroy(int32_t system, int32_t emitter);
void PartEmitter_DestroyAll(int32_t system);
bool PartEmitter_Exists(int32_t system, int32_t emitter);
void PartEmitter_Clear(int32_t system, int32_t emitter);
void PartEmitter_Region(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                        int32_t shape, int32_t distribution);
void PartEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
// Particles once, spread over the region by its shape and distribution.
void PartEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);

// ---- attractors, destroyers, deflectors, changers --------------------------------

int32_t PartAttractor_Create(int32_t system);
void PartAttractor_Destroy(int32_t system, int32_t attractor);
void PartAttractor_DestroyAll(int32_t system);
bool PartAttractor_Exists(int32_t system, int32_t attractor);
void PartAttractor_Clear(int32_t system, int32_t attractor);
void PartAttractor_Position(int32_t system, int32_t attractor, float x, float y);
void PartAttractor_Force(int32_t system, int32_t attractor, float force, float distance, int32_t kind,
                         bool additive);

int32_t PartDestroyer_Create(int32_t system);
void PartDestroyer_Destroy(int32_t system, int32_t destroyer);
void PartDestroyer_DestroyAll(int32_t system);
bool PartDestroyer_Exists(int32_t system, int32_t destroyer);
void PartDestroyer_Clear(int32_t system, int32_t destroyer);
void PartDestroyer_Region(int32_t system, int32_t destroyer, float xmin, float xmax, float ymin, float ymax,
                          int32_t shape);

int32_t PartDeflector_Create(int32_t system);
void PartDeflector_Destroy(int32_t system, int32_t deflector);
void PartDeflector_DestroyAll(int32_t system);
bool PartDeflector_Exists(int32_t system, int32_t deflector);
void PartDeflector_Clear(int32_t system, int32_t deflector);
void PartDeflector_Region(int32_t system, int32_t deflector, float xmin, float xmax, float ymin, float ymax);
void PartDeflector_Kind(int32_t system, int32_t deflector, int32_t kind);
void PartDeflector_Friction(int32_t system, int32_t deflector, float friction);

int32_t PartChanger_Create(int32_t system);
void PartChanger_Destroy(int32_t system, int32_t changer);
void PartChanger_DestroyAll(int32_t system);
bool PartChanger_Exists(int32_t system, int32_t changer);
void PartChanger_Clear(int32_t system, int32_t changer);
void PartChanger_Region(int32_t system, int32_t changer, float xmin, float xmax, float ymin, float ymax,
                        int32_t shape);
void PartChanger_Types(int32_t system, int32_t changer, int32_t from, int32_t to);
void PartChanger_Kind(int32_t system, int32_t changer, int32_t kind);
