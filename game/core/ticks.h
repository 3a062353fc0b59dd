#pragma once
// The game's tick clocks: whole input ticks since the start and within the current frame.
// Written on the game thread only; the game thread's tick step counts them.

#include <cstdint>

extern uint32_t ge_TickCounter; // never reset
extern uint32_t ge_FrameTicks;  // 0 at each game frame, one more per tick

// The game frame calls it before the engine update.
void ge_ResetFrameTicks();
