#pragma once
// What the game thread's input callback does once per whole tick besides the engine's own
// work. Game thread only.

// The tick step: both tick counters (game/core/ticks.h) go up by one, the cursor's idle time
// by one tick, and the credits roll's time while it runs.
void ge_CursorTick();
