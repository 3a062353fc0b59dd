// Helpers shared by the car's part files.

#include "game/vehicle/vehicle_local.h"

#include "game/core/keys.h"
#include "game/state/game.h"
#include "game/vehicle/block_reader.h"
#include "game/vehicle/environment.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/sim_clock.h"

namespace car {

// Gives the car code its access to scene, keys and step length, with a fallback where the state
// may not exist yet. AirDensity and Gravity go through Scene and use a default ge_Environment when
// it or its environment is null.
ge_Scene *Scene() {
    ge_Game *game = ge_GameIfBuilt();
    return game ? &game->world : nullptr;
}

bool KeyDown(const char *name) { return (*ge_KeyStateByteFor(name) & GE_KEY_DOWN) != 0; }

bool KeyPressed(const char *name) {
    ge_KeyBinding *b = ge_FindKeyBinding(name);
    // The pointer's distance from the table's start is the row number; an unknown name counts as
    // not pressed.
    return b && ge_KeyBindingPressed(int32_t(b - ge_KeyBindings));
}

float AirDensity() {
    ge_Scene *s = Scene();
    return s && s->environment ? s->environment->airDensity : ge_Environment().airDensity;
}

float Gravity() {
    ge_Scene *s = Scene();
    return s && s->environment ? s->environment->gravity : ge_Environment().gravity;
}

void ReadDegrees(ge_BlockReader &reader, float *radians) {
    float degrees = 0;
    // Read into a local first, so a failed or non-finite number leaves the caller's angle alone.
    if (reader.ReadFloat(&degrees) && Finite(degrees))
        *radians = degrees * kDegToRad;
}

float StepSeconds() {
    return g_physicsWorld && g_physicsWorld->clock ? g_physicsWorld->clock->stepSeconds : 0.005f;
}

} // namespace car
