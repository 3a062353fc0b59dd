#pragma once
// The one pseudo-random generator of the game thread, shared by the script language, the
// characters and the control modes: state = state x 214013 + 2531011 (mod 2^32), value =
// (state >> 16) & 0x7FFF. The game thread seeds it with 123456 at every start or restart pass.

#include <cstdint>

void ge_RandomSeed(uint32_t seed);
// Next value, 0 to 32767.
int32_t ge_RandomNext();
// Next value / 32766.
double ge_RandomFraction();
