// Particle drawing: a system's particles as built-in shape quads through
// the vertex batcher or as sprite frames, and the depth walk that the room
// drawing merges with its instances and tiles.
#pragma once

#include <cstdint>

struct CParticleSystem;

// The answer of the depth walk when no (further) system draws itself.
constexpr float PART_NO_DEPTH = -1e9f;
// Systems whose depths lie this close are drawn as one depth.
constexpr float PART_DEPTH_BAND = 0.01f;

// The 14 shape textures from the built-in images 1 to 14 (the start-up
// stage "Part Create Textures"); makes only those missing.
void Part_CreateTextures();
void Part_FreeTextures();

// Draws one system now, whatever its automatic-draw flag says.
void PartSystem_Draw(int32_t system);
// The same for a record (benchmarks and tests drive it directly).
void PartSystem_DrawRecord(const CParticleSystem& system);

// The depth walk over live systems that draw themselves: the greatest
// depth; the next depth to draw below one already drawn; the drawing of
// every system of that depth's band (depth - PART_DEPTH_BAND, depth], in
// table order. Each system is drawn once per walk, also when two depths lie
// within the band of each other.
float Part_MaxDepth();
float Part_NextDepthBelow(float depth);
void Part_DrawAtDepth(float depth);
