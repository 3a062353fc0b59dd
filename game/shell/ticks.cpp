// Tick clocks.

#include "game/shell/ticks.h"

uint32_t ge_TickCounter;
uint32_t ge_FrameTicks;

void ge_ResetFrameTicks() { ge_FrameTicks = 0; }

// Both counters advance together, but ge_ResetFrameTicks restarts only ge_FrameTicks.
void ge_CursorTick() {
    ++ge_TickCounter;
    ++ge_FrameTicks;
}
