// Tick clocks.

#include "game/core/ticks.h"

// Both clocks start at zero; unsigned, they wrap to 0 after 4294967295.
uint32_t ge_TickCounter;
uint32_t ge_FrameTicks;

void ge_ResetFrameTicks() { ge_FrameTicks = 0; }
