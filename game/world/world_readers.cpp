// The game's readers of room, shape and polygon blocks, and the entities of Entity shapes.

#include "base/core/osi_log.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/world/room.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"

// A room that already exists is loaded again in place, so pointers to it stay valid. Only an
// unknown name adds a room, and that room is in the list before Load runs.
int32_t ge_GameReaders::ReadRoom(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    ge_Room *room = scene.rooms.Find(name);
    if (!room) {
        room = new ge_Room(name);
        scene.rooms.Append(room);
    }
    return room->Load(scene, stream);
}

int32_t ge_GameReaders::ReadShape(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    // The first shape under a name wins: a repeat returns 1 and reads nothing from the stream.
    if (scene.shapes.Find(name))
        return 1;
    ge_Shape *shape = new ge_Shape(name);
    shape->Parse(stream);
    scene.shapes.Append(shape);
    if (shape->kind == GE_SHAPE_PORTAL)
        scene.AddReversePortal(shape);
    return 1;
}

int32_t ge_GameReaders::ReadPolygon(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    if (scene.polygons.Find(name))
        return 1;
    ge_Polygon *polygon = new ge_Polygon(name);
    const int32_t ok = polygon->Parse(stream);
    // The polygon joins the list whatever Parse returned, and the caller still gets that result.
    scene.polygons.Append(polygon);
    return ok;
}

ge_Shape *ge_GameReaders::FindShape(ge_Scene &scene, const char *name) {
    return scene.shapes.Find(name);
}

int32_t ge_GameReaders::MakeEntityShapes(ge_Scene &scene) {
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    for (ge_Shape *s = scene.shapes.First(); s; s = ge_NamedList<ge_Shape>::Next(s)) {
        // Skipping names the world already has lets this run again after more shapes are read,
        // without making second copies.
        if (s->kind != GE_SHAPE_ENTITY || engine.FindEntity(scene.world, s->name))
            continue;
        engine.ParseText(scene.world, "Bodies_are_relative Bodies_are_unlocked");
        ge_NodeHandle *entity = engine.CopyMeshEntity(scene.world, "Tobrin", s->name);
        // A failed copy ends the pass: entities made so far stay in the world, and later shapes
        // get none.
        if (!entity)
            return osi_ErrorLog("Error Duplicating lgeom %s from Tobrin", s->name);
        entity->SetVector(s->a.x, s->a.y, s->a.z, GE_VEC_POSITION);
        entity->PlaySequence(0, 0);
    }
    return 1;
}
