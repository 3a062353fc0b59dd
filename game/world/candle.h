#pragma once
// Candle flicker: lights that jitter in position and sprites that jitter in size, each frame
// while the engine animates their bodies. The scene's candle sets name the entities; one entry
// per entity holds what the flicker needs. Game thread only.

#include "engine/abi/abi.h"

#include <cstdint>

class ge_NodeHandle;
class ge_Scene;

struct ge_CandleFxEntry {
    int32_t kind;       // 0 light, 1 sprite
    float position[3];  // read at set-up, then the light's position before each jitter
    float property2[3]; // a light's property 2, read at set-up
    float jittered[3];  // where the last jitter put the light
};

// The body's progress callback: jitters the entity of the entry (data).
void ge_CandleFxCallback(ge_NodeHandle *entity, e3dWord data, int32_t frame, int32_t frames);
// Set-up of one keyword: the scene's candle-light set (sprites 0) or candle-sprite set
// (sprites 1) made from the pattern, the generator seeded, one entry per entity and the
// callbacks installed. 1; 0 without a world.
int32_t ge_SetUpCandleEffects(ge_Scene &scene, const char *pattern, int32_t sprites);
// Frees the entries of both kinds (the scene reset, with the sets).
void ge_FreeCandleEffects();
