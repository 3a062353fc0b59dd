// The installed script world and the base class's answers.

#include "game/core/script_world.h"

#include "base/core/osi_log.h"

namespace {

// One pointer decides which world the script code talks to; it starts at the base object and falls
// back there on null.
ge_ScriptWorld baseWorld;
ge_ScriptWorld *installedWorld = &baseWorld;

} // namespace

bool ge_ScriptWorld::LastAnimSetSequence(ge_Character *owner, const char *name, int32_t *index) {
    // CharacterName is virtual, so an installed world supplies the name; index stays unwritten.
    osi_ErrorLog("Cant find last animset for character %s", CharacterName(owner));
    return false;
}

ge_ScriptWorld *ge_ScriptGetWorld() { return installedWorld; }

ge_ScriptWorld *ge_ScriptSetWorld(ge_ScriptWorld *world) {
    ge_ScriptWorld *previous = installedWorld;
    installedWorld = world ? world : &baseWorld;
    return previous;
}
