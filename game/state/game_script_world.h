#pragma once
// The game's script world: how scripts reach entities, characters, rooms and samples. The one
// ge_ScriptWorld of the game, installed by UserMain; each lookup's body lives with the
// subsystem that owns what it finds. Game thread only.

#include "game/core/script_world.h"

class ge_GameScriptWorld : public ge_ScriptWorld {
public:
    // Out of line in game/app/game_seams.cpp, where the class is installed: its vtable (and
    // with it a reference to every method below) goes with the installation.
    ~ge_GameScriptWorld() override;

    // Entities, sequences and samples (game/app/script_world_entities.cpp)
    ge_NodeHandle *FindEntity(ge_Scene *scene, const char *name) override;
    int32_t FindSequence(ge_NodeHandle *entity, const char *name) override;
    const char *EntityName(ge_NodeHandle *entity) override;
    ge_Sound *FindSound(const char *name) override;
    // Entity commands: the clone of CloneEntity (game/app/script_world_entities.cpp)
    ge_NodeHandle *CloneEntity(ge_Scene *scene, const char *source, const char *clone) override;
    // Rooms (game/world/room.cpp)
    ge_Room *FindRoom(ge_Scene *scene, const char *name) override;
    // Interactive objects (game/people/object.cpp): the owner's object of that name.
    ge_Object *FindObject(ge_Character *owner, const char *name) override;
    // Characters (game/people/character_seams.cpp)
    ge_NodeHandle *MainEntity(ge_Scene *scene) override;
    ge_NodeHandle *CharacterEntity(ge_Character *character) override;
    ge_Character *MainCharacter(ge_Scene *scene) override;
    ge_Character *FindCharacter(ge_Scene *scene, const char *name) override;
    const char *CharacterName(ge_Character *character) override;
    ge_AnimSet *FindAnimSet(ge_Character *owner, const char *name) override;
    const char *AnimSetName(ge_AnimSet *set) override;
    ge_SensorDef *FindSensorDef(ge_AnimSet *set, const char *name) override;
    bool LastAnimSetSequence(ge_Character *owner, const char *name, int32_t *index) override;
    // The inventory (game/people/inventory.cpp): wait_take's hand-over, as addobjininv.
    void AddObjectToInventory(ge_Character *character, ge_Object *object) override;
    // Text tables and speech (game/story/story_text.cpp): the say hook.
    void RegisterSaySpeech(ge_ScriptInstruction *instruction, ge_Character *owner,
                           char *text) override;
};
