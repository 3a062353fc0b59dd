#pragma once
// Shared inside the walk-area code.

#include "game/world/walk/walk_geometry.h"

// Puts back a last-hit record saved with ge_Bsp_GetLastHit, at full precision.
void ge_Bsp_PutLastHit(const ge_Line2d &hit);
