#include "engine/core/random.h"

#include <cstdlib>

// Fifteen bits of rand(), whatever its range here.
float e3dRandom() { return float(std::rand() & 0x7FFF) * 0.00003051850947599719f; }

void e3dRandom_Seed(std::uint32_t seed) { std::srand(seed); }
