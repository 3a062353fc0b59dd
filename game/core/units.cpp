// World scale.

#include "game/core/units.h"

float ge_WorldScale = 1.0f / 0.55f;
