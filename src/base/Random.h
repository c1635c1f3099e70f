// The shared WELL512 random generator behind every random built-in and the
// particle systems. Single global state, main thread only.
#pragma once

#include <cstdint>

// Refills the 16 state words from the seed, resets the index and remembers
// the seed; returns it. At program load the state is already seeded with 0.
int32_t Random_SetSeed(int32_t seed);
// The last seed given, as the random built-ins read it back.
uint32_t Random_GetSeed();
// Next unsigned 32-bit draw.
uint32_t Random_Next();
// A draw scaled into [0, x).
double Random_Real(double x);
// A draw modulo |n| (0 .. |n|-1). n = 0 gives 0 without drawing.
int32_t Random_Int(int32_t n);
