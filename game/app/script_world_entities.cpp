// The script world's lookups of engine entities, their sequences and the loaded samples.

#include "base/core/osi_log.h"
#include "game/audio/audio.h"
#include "game/state/game_script_world.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/world.h"

// Answers the script commands' questions about entities, sequences and samples by passing them to
// the scene engine, the world or the audio layer. Missing arguments give a neutral answer, null,
// -1 or an empty name, so callers must check results before use.
ge_NodeHandle *ge_GameScriptWorld::FindEntity(ge_Scene *scene, const char *name) {
    if (!scene || !scene->world || !name)
        return nullptr;
    return ge_GetSceneEngine()->FindEntity(scene->world, name);
}

int32_t ge_GameScriptWorld::FindSequence(ge_NodeHandle *entity, const char *name) {
    return entity && name ? entity->FindSequence(name) : -1;
}

const char *ge_GameScriptWorld::EntityName(ge_NodeHandle *entity) {
    return entity ? entity->Name() : "";
}

ge_Sound *ge_GameScriptWorld::FindSound(const char *name) {
    return name ? ge_FindSound(name, GE_SOUND_LIST_SAMPLES) : nullptr;
}

ge_NodeHandle *ge_GameScriptWorld::CloneEntity(ge_Scene *scene, const char *source,
                                               const char *clone) {
    if (!scene || !scene->world || !source || !clone || !clone[0])
        return nullptr;
    // A clone name already in use gives null without a log line, and the existing entity is not
    // returned; this keeps lookups by name unambiguous. A missing source, by contrast, is logged.
    if (scene->world->entities.Find(clone))
        return nullptr;
    ge_NodeHandle *original = scene->world->entities.Find(source);
    if (!original) {
        osi_ErrorLog("CloneEntity: no entity %s", source);
        return nullptr;
    }
    ge_NodeHandle *made = scene->world->CloneBody(original, "", clone);
    if (!made)
        osi_ErrorLog("CloneEntity: %s could not be cloned", source);
    return made;
}
