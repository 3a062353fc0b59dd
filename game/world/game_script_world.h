#pragma once
// The game's script world: how scripts reach entities, characters, rooms and samples. The one
// ge_ScriptWorld of the game, installed by UserMain; each lookup's body lives with the
// subsystem that owns what it finds. Game thread only.

#include "game/script/script_world.h"

class ge_GameScriptWorld : public ge_ScriptWorld {
public:
    // Entities, sequences and samples (game/world/script_world_entities.cpp)
    ge_NodeHandle *FindEntity(ge_Scene *scene, const char *name) override;
    int32_t FindSequence(ge_NodeHandle *entity, const char *name) override;
    const char *EntityName(ge_NodeHandle *entity) override;
    ge_Sound *FindSound(const char *name) override;
    // Rooms (game/world/room.cpp)
    ge_Room *FindRoom(ge_Scene *scene, const char *name) override;
};

// The game's one instance.
ge_GameScriptWorld &ge_GetGameScriptWorld();
