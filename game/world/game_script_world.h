#pragma once
// The game's script world: how scripts reach entities, characters, rooms and samples. The one
// ge_ScriptWorld of the game, installed by UserMain; each lookup's body lives with the
// subsystem that owns what it finds. Game thread only.

#include "game/script/script_world.h"

class ge_GameScriptWorld : public ge_ScriptWorld {
public:
};

// The game's one instance.
ge_GameScriptWorld &ge_GetGameScriptWorld();
