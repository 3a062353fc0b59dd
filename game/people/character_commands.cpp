// The characters' own script commands: life and death, energy and hits, states, walking to a
// shape, animation sets and operating objects; and the one error line of a command that cannot
// act, which the characters' other command files and the sound commands share.

#include "game/people/character_commands.h"

#include "base/core/osi_log.h"
#include "game/core/units.h"
#include "game/people/character.h"
#include "game/people/sensors.h"
#include "game/state/scene.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"

#include <cstdarg>
#include <cstdio>

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

// The cast is unchecked: the slot must be one that the command's entry in the table below declares
// as a character. A null pointer passes through, so the handlers test the result.
ge_Character *C(I *i, int slot = 0) { return static_cast<ge_Character *>(i->args[slot].ptr); }
// A null text becomes an empty string, so name comparisons and %s always get a valid pointer.
const char *Text(I *i, int slot) { return i->args[slot].text ? i->args[slot].text : ""; }

void PlayStandby(ge_Character *c) {
    // A negative first sequence means there is no standby pose to play, and the entity then keeps
    // its current sequence.
    if (c->entity && c->slots && c->slots[GE_SLOT_STANDBY].sequence[0] >= 0)
        c->entity->PlaySequence(c->slots[GE_SLOT_STANDBY].sequence[0], 0);
}

// The entity's y from the offset and the placed floor height.
void StandOnFloor(ge_Character *c) {
    if (!c->entity)
        return;
    float p[3] = {};
    // The whole vector is read first because it is written back whole: x and z must survive while
    // only y is replaced.
    c->entity->GetVector(p, GE_VEC_POSITION);
    p[1] = c->offset[1] + c->placed[1];
    c->entity->SetVectorV(p, GE_VEC_POSITION);
}

I *GiveLifeToChar(P *, I *i) {
    ge_Character *c = C(i);
    if (!c || !c->entity)
        return i->next;
    if (c->scene && c->scene->world)
        c->scene->world->AddSingle(c->entity, 1);
    PlayStandby(c);
    c->controlRequests[2] = -1;
    c->state = GE_STATE_STANDING;
    c->flags |= GE_CHAR_ALIVE;
    return i->next;
}

// Takes the entity out of the world and marks the character dead, then switches off the events of
// the set's defaults and of the current event sequence, the same pair that SwitchEntity silences
// before it changes sets.
I *BreakLifeToChar(P *, I *i) {
    ge_Character *c = C(i);
    if (!c || !c->entity)
        return i->next;
    if (c->scene && c->scene->world)
        c->scene->world->RemSingle(c->entity);
    c->flags &= ~GE_CHAR_ALIVE;
    c->state = GE_STATE_DEAD;
    if (c->currentAnimSet) {
        ge_SensorEvents_AllOff(&c->currentAnimSet->defaultEvents);
        ge_SensorEvents_AllOff(c->currentAnimSet->SequenceEvents(c->eventSequence));
    }
    return i->next;
}

I *SubEnergy(P *, I *i) {
    if (i->owner)
        ge_SubEnergy(i->owner, i->args[0].i, i->args[1].f);
    return i->next;
}

I *ResetEnergy(P *, I *i) {
    if (i->owner)
        ge_ResetEnergy(i->owner);
    return i->next;
}

I *HitPlay(P *p, I *i) {
    ge_HitPlay(i->owner, p, i->args[0].i, i->args[1].i);
    return i->next;
}

void SetDieState(ge_Character *c, const char *word) {
    // Any word other than "Die" leaves the character untouched. The null test here lets both
    // SetState and cSetState pass their character on unchecked.
    if (!c || !ge_NameEquals(word, "Die"))
        return;
    c->state = GE_STATE_DEAD;
    c->controlRequests[2] = -1;
    StandOnFloor(c);
}

I *SetState(P *, I *i) {
    SetDieState(i->owner, Text(i, 0));
    return i->next;
}

I *cSetState(P *, I *i) {
    SetDieState(C(i), Text(i, 1));
    return i->next;
}

// Only records a request in nextStateRequest; the current state stays as it is. An unknown word
// keeps the request that was there before.
I *SetNextState(P *, I *i) {
    ge_Character *c = i->owner;
    if (!c)
        return i->next;
    if (ge_NameEquals(Text(i, 0), "Die"))
        c->nextStateRequest = GE_STATE_DEAD;
    else if (ge_NameEquals(Text(i, 0), "Wait"))
        c->nextStateRequest = GE_STATE_WAITING;
    return i->next;
}

I *WalkTo(P *, I *i) {
    ge_Character *c = C(i);
    if (!c || !c->scene)
        return i->next;
    ge_Shape *shape = c->scene->shapes.Find(Text(i, 1));
    if (!shape) {
        osi_ErrorLog("Shape %s non trovato!!!", Text(i, 1));
        return i->next;
    }
    // Tested before any field changes, so a shape whose point a lies off the walkable floor leaves
    // the character doing what it did.
    if (!c->IsWalkable(shape->a.x, shape->a.y, shape->a.z))
        return i->next;
    c->controlCounter = 10;
    c->state = GE_STATE_WALK_TO;
    // Makes StepTowards turn the character to its target before it starts to run the path.
    c->turningPhase = 1;
    // Drops a request left by an earlier SetNextState.
    c->nextStateRequest = 0;
    if (c->entity)
        c->entity->PlaySequence(0, 0);
    c->StartWalkTo(shape->a.x, shape->a.y, shape->a.z, 0);
    return i->next;
}

I *if_LastHitInFront(P *, I *i) {
    return ge_ScriptCondition(i, i->owner && ge_LastHitInFront(i->owner));
}

I *if_CharInFigthState(P *, I *i) {
    return ge_ScriptCondition(i, i->owner && (i->owner->flags & GE_CHAR_STAYCOMBAT));
}

I *context_sdef(P *, I *i) { return i->next; }

I *if_MainCharDistance(P *, I *i) {
    const ge_Character *c = i->owner;
    // The argument is converted to world units before the comparison: with ge_WorldScale at 1, an
    // argument of 2.5 means 250 units. The test is strict, so a distance of exactly 250 is false.
    return ge_ScriptCondition(i, c && i->args[0].f * 100.0f * ge_WorldScale > c->distanceToMain);
}

I *SetAnimSet(P *, I *i) {
    ge_Character *c = C(i);
    if (!c)
        return i->next;
    ge_AnimSet *set = c->animSets.Find(Text(i, 1));
    // Asking for the set already in use does nothing, so a script may repeat the command without
    // restarting the standby pose.
    if (!set || set == c->currentAnimSet)
        return i->next;
    c->controlRequests[2] = -1;
    // This is still the old entity. SwitchEntity below may replace it, and the calls after that
    // act on the new one.
    if (c->entity)
        c->entity->SetPlayFlag(1, 1);
    if (!c->SwitchEntity(set))
        osi_ErrorLog("Can't set new animset %s for character %s", Text(i, 1), c->name);
    c->controlSwitch = 0;
    // Taken before StandOnFloor changes the height, so saved holds the position that SwitchEntity
    // carried over.
    if (c->entity)
        c->entity->GetVector(c->saved, GE_VEC_POSITION);
    PlayStandby(c);
    c->state = GE_STATE_STANDING;
    StandOnFloor(c);
    return i->next;
}

I *if_CurrentAnimSet(P *, I *i) {
    ge_Character *c = C(i);
    return ge_ScriptCondition(i, c && c->currentAnimSet &&
                                     ge_NameEquals(c->currentAnimSet->name, Text(i, 1)));
}

I *OperateOnObject(P *, I *i) {
    ge_Character *c = C(i);
    if (!c)
        return i->next;
    ge_Object *object = c->objects.Find(Text(i, 1));
    if (!object) {
        osi_FatalError("Cant Find obj %s executing the %s script", Text(i, 1),
                       i->owner ? i->owner->name : "");
        // Returning null instead of the next instruction leaves the script nothing to go on with
        // if osi_FatalError comes back.
        return nullptr;
    }
    // Must come before ObjectAction, which sets GE_STATE_ACTING_DONE when the object's program
    // ends at once; set afterwards, this would overwrite that result.
    c->state = GE_STATE_ACTING;
    c->ObjectAction(object, 0);
    c->flags &= ~GE_CHAR_COLLISION;
    return i->next;
}

I *HitSample(P *p, I *i) {
    if (i->owner)
        ge_HitSample(i->owner, p, static_cast<ge_Sound *>(i->args[0].ptr), i->args[1].i);
    return i->next;
}

// Each entry gives the script name, one letter per argument and the handler. The letters' order
// fixes the slots: with "cs" the character is args[0] and the text args[1], so a changed string
// needs the handler's slot numbers changed too. The conditions, which return through
// ge_ScriptCondition, carry a trailing 1.
ge_ScriptCommand commands[] = {
    {"GiveLifeToChar", "c", GiveLifeToChar},
    {"BreakLifeToChar", "c", BreakLifeToChar},
    {"SubEnergy", "if", SubEnergy},
    {"ResetEnergy", nullptr, ResetEnergy},
    {"HitPlay", "AA", HitPlay},
    {"SetState", "s", SetState},
    {"cSetState", "cs", cSetState},
    {"SetNextState", "s", SetNextState},
    {"WalkTo", "cs", WalkTo},
    {"if_LastHitInFront", nullptr, if_LastHitInFront, 1},
    {"if_CharInFigthState", nullptr, if_CharInFigthState, 1},
    {"context_sdef", "s*", context_sdef},
    {"if_MainCharDistance", "f", if_MainCharDistance, 1},
    {"SetAnimSet", "cs", SetAnimSet},
    {"if_CurrentAnimSet", "cs", if_CurrentAnimSet, 1},
    {"OperateOnObject", "cs", OperateOnObject},
    {"HitSample", "Si", HitSample},
};

} // namespace

void ge_CharacterCommandFault(ge_ScriptInstruction *instruction, const char *format, ...) {
    // The mark is kept per instruction and not per message, so a second, different complaint from
    // the same instruction is silent too.
    if (instruction->reported & GE_SCRIPT_REPORTED_CANNOT_ACT)
        return;
    instruction->reported |= GE_SCRIPT_REPORTED_CANNOT_ACT;
    char line[512];
    va_list args;
    va_start(args, format);
    // A line longer than 511 characters is cut to fit the buffer.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line goes through "%s" so that a percent sign in a name is not read as a format
    // again.
    osi_ErrorLog("%s", line);
}

void ge_CharacterCommands_Register() { ge_ScriptRegisterCommands(commands); }
