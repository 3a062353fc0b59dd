// The characters' side of the game's seams: the character block reader and the start-up run,
// the place hooks, the script world's character, animation-set and sensor lookups, the audio
// hooks and the game services.

#include "game/people/character_seams.h"

#include "base/core/osi_log.h"
#include "game/audio/audio.h"
#include "game/people/character.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/state/scene.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"

#include <memory>

namespace {

// The y the main character's entity takes at the start-up run.
constexpr float kStartHeight = 206.1889f;

// The cast is unchecked, so the record must really be a ge_Character. Null stays null.
ge_Character *AsCharacter(ge_NamedRecord *record) { return static_cast<ge_Character *>(record); }

ge_Sound **CharacterSounds(ge_Character *character) {
    return character ? character->samples : nullptr;
}

} // namespace

// ---- readers ----

int32_t ge_GameReaders::ReadCharacter(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    // A character already in the list is loaded again into the same object, so pointers held
    // elsewhere to it stay valid. The last argument tells Load which case it has: 0 for a listed
    // character, 1 for a new one.
    if (ge_Character *listed = scene.characters.Find(name))
        return listed->Load(scene, stream, name, 0);
    // Owned here until the load lists it: a fatal stop inside the load unwinds through here.
    auto character = std::make_unique<ge_Character>(name);
    // The unique_ptr still owns the object at this point, so a load that returns zero deletes the
    // new character on return.
    if (!character->Load(scene, stream, name, 1))
        return 0;
    character.release(); // listed
    return 1;
}

ge_ScriptProgram *ge_GameReaders::CharacterStartProgram(ge_NamedRecord *character) {
    return character ? &AsCharacter(character)->initProgram : nullptr;
}

// Replaces only the height: an entity at (10, 0, -4) moves to (10, 206.1889, -4). Nothing happens
// unless the record is the scene's main character and its entity can report a position.
void ge_GameReaders::PlaceMainCharacterAtStart(ge_Scene &scene, ge_NamedRecord *record) {
    ge_Character *c = AsCharacter(record);
    if (!c || c != scene.mainCharacter || !c->entity)
        return;
    e3dVector p = {0, 0, 0};
    if (!ge_NodeHandle_Position(c->entity, &p))
        return;
    const float at[3] = {p.x, kStartHeight, p.z};
    c->entity->SetVectorV(at, GE_VEC_POSITION);
    // The four stored positions are set together with the entity. If one kept its old value, later
    // code comparing them would see a movement that never took place.
    for (int i = 0; i < 3; ++i)
        c->placed[i] = c->last[i] = c->reference[i] = c->placedOnShape[i] = at[i];
}

// Writes the first sequence number of each slot, stopping at max or GE_ANIM_SLOTS, whichever is
// smaller, and returns how many were written. With max at 4 and enough slots, numbers[0] to
// numbers[3] are filled; a max of zero or less writes nothing.
int32_t ge_GameReaders::CharacterSlots(ge_Character *character, int32_t *numbers, int32_t max) {
    if (!character || !character->slots || !numbers)
        return 0;
    int32_t n = 0;
    for (; n < max && n < GE_ANIM_SLOTS; ++n)
        numbers[n] = character->slots[n].sequence[0];
    return n;
}

const char *ge_GameReaders::MainCharacterRoomName(ge_Scene &scene) {
    return scene.mainCharacter && scene.mainCharacter->place ? scene.mainCharacter->place->name
                                                             : nullptr;
}

// Compares entity names rather than handle pointers, so a different handle with the same name also
// matches. Hidden characters and entities without a body are passed over, and the first match in
// list order wins.
ge_Character *ge_Scene::FindCharacterByEntity(ge_NodeHandle *entity) {
    if (!entity || !entity->body)
        return nullptr;
    for (ge_Character *c = characters.First(); c; c = characters.Next(c))
        if ((c->flags & GE_CHAR_VISIBLE) && c->entity && c->entity->body &&
            ge_NameEquals(c->entity->Name(), entity->Name()))
            return c;
    return nullptr;
}

// The crossRoomCollision reset covers the whole character list, whatever room each one is in. Only
// visible characters of the given room that have an entity go to the renderer, so a null room does
// the reset alone.
void ge_GameReaders::AddPlaceCharacters(ge_Scene &scene, ge_Room *room) {
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c)) {
        c->crossRoomCollision = 0;
        if (room && c->place == room && (c->flags & GE_CHAR_VISIBLE) && c->entity)
            ge_GetSceneEngine()->AddToRender(scene.world, c->entity);
    }
}

void ge_GameReaders::CharacterSetPlace(ge_Character *character, ge_Room *room) {
    if (character)
        character->setplace(room);
}

ge_Room *ge_GameReaders::CharacterRoom(ge_Character *character) {
    return character ? character->place : nullptr;
}

ge_NodeHandle *ge_GameReaders::CharacterEntity(ge_Character *character) {
    return character ? character->entity : nullptr;
}

// An empty node name is returned as null, so the caller has a single value to test for "nothing to
// look at".
const char *ge_GameReaders::CharacterLookAtObject(ge_Character *character) {
    ge_AnimSet *set = character ? character->currentAnimSet : nullptr;
    return set && set->lookAtNode[0] ? set->lookAtNode : nullptr;
}

// Without a character the result falls back to 0.52 instead of zero.
float ge_GameReaders::CharacterEyeHeight(ge_Character *character) {
    return character ? character->cameraFactor : 0.52f;
}

// On false, out is left untouched, so the caller must not read it.
bool ge_GameReaders::CharacterPlacedPosition(ge_Character *character, float out[3]) {
    if (!character || !out)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = character->placed[i];
    return true;
}

// ---- script world ----

ge_NodeHandle *ge_GameScriptWorld::MainEntity(ge_Scene *scene) {
    return scene && scene->mainCharacter ? scene->mainCharacter->entity : nullptr;
}

ge_NodeHandle *ge_GameScriptWorld::CharacterEntity(ge_Character *character) {
    return character ? character->entity : nullptr;
}

ge_Character *ge_GameScriptWorld::MainCharacter(ge_Scene *scene) {
    return scene ? scene->mainCharacter : nullptr;
}

ge_Character *ge_GameScriptWorld::FindCharacter(ge_Scene *scene, const char *name) {
    return scene && name ? scene->characters.Find(name) : nullptr;
}

// Returns an empty text rather than null, which lets LastAnimSetSequence pass a missing owner
// straight into its log message.
const char *ge_GameScriptWorld::CharacterName(ge_Character *character) {
    return character ? character->name : "";
}

ge_AnimSet *ge_GameScriptWorld::FindAnimSet(ge_Character *owner, const char *name) {
    return owner && name ? owner->animSets.Find(name) : nullptr;
}

const char *ge_GameScriptWorld::AnimSetName(ge_AnimSet *set) { return set ? set->name : ""; }

ge_SensorDef *ge_GameScriptWorld::FindSensorDef(ge_AnimSet *set, const char *name) {
    return set && name ? set->sensorDefs.Find(name) : nullptr;
}

// Resolves a sequence name against the animation set last read for the owner, not the one now
// playing. A missing set, a set without an entity and an unknown sequence are each logged and give
// false.
bool ge_GameScriptWorld::LastAnimSetSequence(ge_Character *owner, const char *name,
                                             int32_t *index) {
    ge_AnimSet *set = owner ? owner->lastReadAnimSet : nullptr;
    if (!set) {
        osi_ErrorLog("Cant find last animset for character %s", CharacterName(owner));
        return false;
    }
    if (!set->entity) {
        osi_ErrorLog("Cant assign %s animation, i dont find entity for animset %s", name,
                     set->name);
        return false;
    }
    *index = set->entity->FindSequence(name);
    // The lookup result is already in *index here, so after this failure it holds a negative
    // value; the two earlier failures leave it unchanged.
    if (*index < 0) {
        osi_ErrorLog("non trovo l' animazione %s per %s", name, set->entity->Name());
        return false;
    }
    return true;
}

// ---- audio and services ----

void ge_Character_InstallAudioHooks() {
    // The audio layer works with list records and opaque characters; these hooks let it convert a
    // record, reach the sample slots and stop a character's speech.
    ge_AudioHooks.asCharacter = AsCharacter;
    ge_AudioHooks.characterSounds = CharacterSounds;
    // Text tables and speech
    ge_AudioHooks.stopTalking = [](ge_Character *c) { c->StopTalking(); };
}

int32_t ge_Character_MainCharacterState() {
    ge_Character *main = ge_GetGame().world.mainCharacter;
    return main ? main->state : -1;
}

void ge_Character_RestoreMainCharacterCollision() {
    ge_Character *main = ge_GetGame().world.mainCharacter;
    if (!main)
        return;
    e3dVector p = {0, 0, 0};
    // Only the placed position is refreshed, unlike the start-up placement, which also resets
    // last, reference and placedOnShape. If the entity gives no position, placed keeps its value
    // but the collision flag is still cleared below.
    if (ge_NodeHandle_Position(main->entity, &p)) {
        main->placed[0] = p.x;
        main->placed[1] = p.y;
        main->placed[2] = p.z;
    }
    main->flags &= ~GE_CHAR_COLLISION;
}
