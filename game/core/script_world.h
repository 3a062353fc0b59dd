#pragma once
// How the compiler and the link pass reach what the world model, the characters and the audio
// layer own: entities, characters, rooms, animation sets, objects, samples. The game installs
// the world's implementation at start-up; until then (and in headless tests) the base class
// answers "not found" for everything, so arguments that name world things link to null.
// Game thread only.

#include <cstdint>

class ge_Scene;
class ge_Character;
class ge_NodeHandle;
class ge_Room;
class ge_AnimSet;
class ge_SensorDef;
class ge_Sound;
class ge_Object;
struct ge_ScriptInstruction;

class ge_ScriptWorld {
public:
    virtual ~ge_ScriptWorld() = default;

    // Link letter e: "MainEntity" has been tested by the caller.
    virtual ge_NodeHandle *MainEntity(ge_Scene *scene) { return nullptr; }
    virtual ge_NodeHandle *FindEntity(ge_Scene *scene, const char *name) { return nullptr; }
    virtual ge_NodeHandle *CharacterEntity(ge_Character *character) { return nullptr; }
    // Link letter a: sequence index in the entity, or -1.
    virtual int32_t FindSequence(ge_NodeHandle *entity, const char *name) { return -1; }
    virtual const char *EntityName(ge_NodeHandle *entity) { return ""; }
    // Link letter c.
    virtual ge_Character *MainCharacter(ge_Scene *scene) { return nullptr; }
    virtual ge_Character *FindCharacter(ge_Scene *scene, const char *name) { return nullptr; }
    virtual const char *CharacterName(ge_Character *character) { return ""; }
    // Link letter r.
    virtual ge_Room *FindRoom(ge_Scene *scene, const char *name) { return nullptr; }
    // Link letters * and $.
    virtual ge_AnimSet *FindAnimSet(ge_Character *owner, const char *name) { return nullptr; }
    virtual const char *AnimSetName(ge_AnimSet *set) { return ""; }
    virtual ge_SensorDef *FindSensorDef(ge_AnimSet *set, const char *name) { return nullptr; }
    // Compile letter S: the loaded sample of that file name.
    virtual ge_Sound *FindSound(const char *name) { return nullptr; }
    // Compile letter o: the owner's object of that name.
    virtual ge_Object *FindObject(ge_Character *owner, const char *name) { return nullptr; }
    // Compile letter A: the sequence index in the entity of the owner's last animation set read.
    // False after the error line (the instruction's other letters are then not read).
    virtual bool LastAnimSetSequence(ge_Character *owner, const char *name, int32_t *index);
    // Compile letter .: clone source as clone; null when the clone exists already or cloning
    // failed (the world logs why).
    virtual ge_NodeHandle *CloneEntity(ge_Scene *scene, const char *source, const char *clone) {
        return nullptr;
    }
    // World commands, wait_take: the taken object's hand-over into the character's inventory
    // (addobjininv). The base hands nothing over.
    virtual void AddObjectToInventory(ge_Character *character, ge_Object *object) {}
    // Say hook of the letters s and l: may rewrite text (room for GE_SCRIPT_TOKEN_MAX + 1) in
    // place. Only called for say, sayn and csay while speech tracing is not limited to cut-scenes.
    virtual void RegisterSaySpeech(ge_ScriptInstruction *instruction, ge_Character *owner,
                                   char *text) {}
};

// The installed world; never null (the base class until the game installs its own).
ge_ScriptWorld *ge_ScriptGetWorld();
// Installs world (null puts the base class back); returns the previous one.
ge_ScriptWorld *ge_ScriptSetWorld(ge_ScriptWorld *world);
