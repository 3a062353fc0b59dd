// What the ring and the inventory commands read of an object.

#include "game/story/inventory.h"

#include "game/story/character.h"
#include "game/world/object.h"

namespace {

const float kUnitSize[3] = {1.0f, 1.0f, 1.0f};

} // namespace

// Objects keep no entity, sizes, flags, texts or programs yet: the ring shows none of them and
// the object commands find nothing to test or set.
ge_NodeHandle *ge_ObjectEntity(ge_Object *) { return nullptr; }
const float *ge_ObjectSize(ge_Object *) { return kUnitSize; }
void ge_ExamineInRing(ge_Character *, ge_Object *) {}
int32_t ge_ObjectTestFlags(ge_Object *, const char *) { return 0; }
void ge_ObjectParseText(ge_Object *, ge_Character *, const char *) {}
int32_t *ge_ObjectFlags(ge_Object *) { return nullptr; }
