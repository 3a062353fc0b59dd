#pragma once
// Argument helpers shared by the entity and world script commands: texts, resolved entities and
// characters, the scene of an instruction, turning entities about the vertical and the heading
// of a direction. Game thread only.

#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/wrappers/entity.h"

#include <cmath>

namespace ge_CommandArgs {

constexpr float kDegToRad = 0.017453292519943295f;

inline const char *Text(ge_ScriptInstruction *i, int slot) {
    return i->args[slot].text ? i->args[slot].text : "";
}
inline ge_NodeHandle *Entity(ge_ScriptInstruction *i, int slot) {
    return static_cast<ge_NodeHandle *>(i->args[slot].ptr);
}
inline ge_Character *Character(ge_ScriptInstruction *i, int slot) {
    return static_cast<ge_Character *>(i->args[slot].ptr);
}
inline ge_Scene &SceneOf(ge_ScriptInstruction *i) {
    return i->scene ? *i->scene : ge_GetGame().world;
}
// The world's entity of that name (case ignored), or null.
ge_NodeHandle *FindEntity(ge_ScriptInstruction *i, const char *name);
// The indexed entity base%02d, or null.
ge_NodeHandle *FindIndexed(ge_ScriptInstruction *i, const char *base, float index);
// Orientation = rotation about the vertical by heading radians.
void SetHeading(ge_NodeHandle *entity, float heading);
// Heading towards -z of the direction from p to q (a quarter turn when they coincide).
float HeadingTowardsMinusZ(const e3dVector &p, const e3dVector &q);
// Position of the entity (zero for an entity that keeps none).
e3dVector PositionOf(ge_NodeHandle *entity);
// A script number as an integer index: truncated, clamped to the int32 range.
int32_t Index(float value);

} // namespace ge_CommandArgs
