// What the ring and the inventory commands read of an object, and the hand-over of a taken
// object into its character's inventory.

#include "game/people/inventory.h"

#include "game/people/character.h"
#include "game/people/object.h"
#include "game/state/game_script_world.h"

ge_NodeHandle *ge_ObjectEntity(ge_Object *object) { return object ? object->entity : nullptr; }

const float *ge_ObjectSize(ge_Object *object) { return object->size; }

void ge_ExamineInRing(ge_Character *character, ge_Object *object) {
    if (!object)
        return;
    const char *line = object->examineTexts.count > 0 ? object->examineTexts.Next() : nullptr;
    if (line && character) {
        // As examining in the world: this object's text takes the place of the one showing.
        character->EndSpeech(1);
        character->Say(line, 0, 1);
        return;
    }
    ge_ScriptRun(&object->examine);
}

int32_t ge_ObjectTestFlags(ge_Object *object, const char *text) { return object->TestFlags(text); }

void ge_ObjectParseText(ge_Object *object, ge_Character *character, const char *text) {
    object->ParseText(character, text);
}

int32_t *ge_ObjectFlags(ge_Object *object) { return object ? &object->flags : nullptr; }

void ge_GameScriptWorld::AddObjectToInventory(ge_Character *character, ge_Object *object) {
    ge_Inventory_Add(character, object);
}
