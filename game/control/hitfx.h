#pragma once
// The hit effects of the script command hitfx: the emitters "hit_HumanParts01",
// "hit_HumanParts02" and the force "hit_Skizzo" of the world, found once. Game thread only.

#include <cstdint>

class ge_Scene;

// Forgets the three objects (the story lists' clear).
void ge_HitFx_Reset();
// 1 when the three objects are known (looked up again until all three exist).
int32_t ge_HitFx_Find(ge_Scene &scene);
// The commands hitfx, resetparticles and SpecialSet into the command table; start-up.
void ge_HitFxCommands_Register();
