// World scale and the scene's frame rate.

#include "game/core/units.h"

float ge_WorldScale = 1.0f / 0.55f;
float ge_SceneFps = 70.0f;
