#pragma once
// What the inventory ring and the object and inventory commands share: an object's parts the
// ring uses, examining an object from the ring, and putting objects into and out of a
// character's inventory. Game thread only.

#include <cstdint>

class ge_Character;
class ge_Object;
class ge_NodeHandle;

// The object's entity, or null.
ge_NodeHandle *ge_ObjectEntity(ge_Object *object);
// The object's three size values.
const float *ge_ObjectSize(ge_Object *object);
// The character says the next line of the object's examine texts, or, without them, the
// object's examine program runs.
void ge_ExamineInRing(ge_Character *character, ge_Object *object);
// The object's test words hold (any of them); its settings text applied for character.
int32_t ge_ObjectTestFlags(ge_Object *object, const char *text);
void ge_ObjectParseText(ge_Object *object, ge_Character *character, const char *text);
// The object's flag word, or null when it keeps none.
int32_t *ge_ObjectFlags(ge_Object *object);

// Flag of an object that took part in a combination.
constexpr int32_t GE_OBJECT_COMBINED = 0x40;

// Puts object into the character's inventory, at the ring's current entry (appended without a
// ring), marked as assigned and taken out of the render sets and the main character's room.
// Nothing when it is already there. 1 when it is in the inventory afterwards.
int32_t ge_Inventory_Add(ge_Character *character, ge_Object *object);
