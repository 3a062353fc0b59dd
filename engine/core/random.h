#pragma once
// The engine's random numbers: the C library's generator, which the physics environment's
// "RandomSeed" word seeds. Its state is process-wide; game thread only.

#include <cstdint>

// A float in 0..1 from fifteen bits of the generator (rand() / 32767).
float e3dRandom();

// Seeds the generator e3dRandom draws from: the same seed gives the same numbers again.
void e3dRandom_Seed(std::uint32_t seed);
