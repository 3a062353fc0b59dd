#pragma once
// The scene's environment record (ge_Environment, game/state/world_records.h): its reading
// from the scene file's "Enviroment" block and a fresh one per pass. The car body's drag and
// the wings read the density, the wheels' weight reads the gravity; the physics world hands the
// gravity to the dynamics world once, when it is made. Game thread only.

#include "game/state/world_records.h"

#include <cstdint>

class ge_Scene;
class e3dTokenStream;

// The game thread's start of a pass: a fresh environment with the defaults replaces (and frees)
// the scene's. Returns it; null when memory runs out (the scene then has none).
ge_Environment *ge_Environment_Renew(ge_Scene &scene);
// The scene loader's "Enviroment" block, the stream standing after the block's name: the
// scene's environment, made when missing, reads the block. The reader's result; 0 when the
// record cannot be made.
int32_t ge_Environment_ReadBlock(ge_Scene &scene, e3dTokenStream &stream);
