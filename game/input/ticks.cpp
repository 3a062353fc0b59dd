// Tick clocks.

#include "game/core/ticks.h"

#include "game/screen/cursor.h"
#include "game/state/game.h"

uint32_t ge_TickCounter;
uint32_t ge_FrameTicks;

void ge_ResetFrameTicks() { ge_FrameTicks = 0; }

void ge_CursorTick() {
    ++ge_TickCounter;
    ++ge_FrameTicks;
    ge_CursorIdleTick();
    // The credits roll counts its display time while it has not finished.
    if (ge_Game *game = ge_GameIfBuilt())
        if (game->world.credits.state >= 0)
            ++game->world.credits.ticks;
}
