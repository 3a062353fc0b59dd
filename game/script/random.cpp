// The shared random generator.

#include "game/script/random.h"

namespace {

uint32_t state = 123456;

} // namespace

void ge_RandomSeed(uint32_t seed) { state = seed; }

int32_t ge_RandomNext() {
    // Unsigned arithmetic wraps without undefined behaviour, so the same seed gives the same
    // sequence on every platform.
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFF);
}

double ge_RandomFraction() { return ge_RandomNext() * (1.0 / 32766.0); }
