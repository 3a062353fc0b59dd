#pragma once
// The game's block readers and world services: the one ge_SceneReaders of the game, installed
// by UserMain. Each method's body lives with the subsystem it serves (game/vehicle/ for the
// car and its tracks, game/world/ for rooms and shapes, game/story/ for characters and story).
// Tests that need other answers subclass it or the base. Game thread only.

#include "game/world/scene_load.h"

class ge_GameReaders : public ge_SceneReaders {
public:
    // Rooms and shapes (game/world/world_readers.cpp)
    int32_t ReadRoom(ge_Scene &scene, e3dTokenStream &stream, const char *name) override;
    int32_t ReadShape(ge_Scene &scene, e3dTokenStream &stream, const char *name) override;
    int32_t ReadPolygon(ge_Scene &scene, e3dTokenStream &stream, const char *name) override;
    ge_Shape *FindShape(ge_Scene &scene, const char *name) override;
    int32_t MakeEntityShapes(ge_Scene &scene) override;
};

// The game's one instance.
ge_GameReaders &ge_GetGameReaders();
