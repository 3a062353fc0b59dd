#pragma once
// ge_Environment, the air density and gravity of a scene, one record per scene (the scene's
// environment slot), read from the scene file's "Enviroment" block. The car body's drag and the
// wings read the density, the wheels' weight reads the gravity; the physics world hands the
// gravity to the dynamics world once, when it is made. Game thread only.

#include <cstdint>

class ge_Scene;
struct ge_BlockSource;
class e3dTokenStream;

class ge_Environment {
public:
    // Reads "AirDensity:" and "Gravity:" up to the block's end; other tokens are skipped.
    // Returns 1.
    int32_t Read(const ge_BlockSource &source);

    float airDensity = 1.225f; // kg per cubic metre
    float gravity = 14.0f;     // metres per second squared
};

// The game thread's start of a pass: a fresh environment with the defaults replaces (and frees)
// the scene's. Returns it; null when memory runs out (the scene then has none).
ge_Environment *ge_Environment_Renew(ge_Scene &scene);
// The scene loader's "Enviroment" block, the stream standing after the block's name: the
// scene's environment, made when missing, reads the block. The reader's result; 0 when the
// record cannot be made.
int32_t ge_Environment_ReadBlock(ge_Scene &scene, e3dTokenStream &stream);
