// The character commands of the script language: placing and turning characters, their
// state, animation set, main-player role, visibility, combat tuning and settings texts.

#include "base/core/matrix.h"
#include "base/core/osi_log.h"
#include "game/core/ticks.h"
#include "game/people/character.h"
#include "game/people/character_commands.h"
#include "game/script/script.h"
#include "game/state/scene.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/surfaces.h"

#include <cmath>

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

// Pi / 180, turning degrees into radians: 90 becomes about 1.5708.
constexpr float kDegree = 0.017453292519943295f;

// The cast trusts the argument's declared kind, and the slot can be null, so each handler tests
// the result before using it.
ge_Character *C(I *i, int slot = 0) { return static_cast<ge_Character *>(i->args[slot].ptr); }
// A null text reads as empty, which keeps name lookups and log messages supplied with a valid
// string.
const char *Text(I *i, int slot) { return i->args[slot].text ? i->args[slot].text : ""; }
// The character's own scene comes first; the instruction's scene serves when there is no character
// or he has no scene.
ge_Scene &SceneOf(I *i, ge_Character *c) {
    if (c && c->scene)
        return *c->scene;
    return *i->scene;
}

// The shape of that name in the character's scene; missing: logged, null.
ge_Shape *ShapeArg(I *i, ge_Character *c, int slot) {
    ge_Shape *shape = SceneOf(i, c).shapes.Find(Text(i, slot));
    if (!shape)
        osi_ErrorLog("ge_Shape %s non trovato!!!", Text(i, slot));
    return shape;
}

// Heading of the direction from p to q (normalised in three dimensions), towards -z (sign -1)
// or +z (sign 1); 0 when the points coincide.
float Heading(const float p[3], const float q[3], float sign) {
    const float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Coinciding points give the zero direction, whose heading is acos(0), as for entities.
    if (!(length > 0.0f))
        return std::acos(0.0f);
    // Clamping keeps a rounding error from pushing the ratio outside acos's range. From (0, 0, 0)
    // to (3, 0, 4) with sign 1 the length is 5 and acos(0.8) is about 0.6435; x grows, so the
    // result is -0.6435. Going to (-3, 0, 4) gives +0.6435. A height difference lengthens the
    // direction and so changes the heading too.
    float heading = std::acos(std::fmax(-1.0f, std::fmin(1.0f, sign * d[2] / length)));
    return d[0] > 0.0f ? -heading : heading;
}

void TurnTo(ge_NodeHandle *entity, float heading) { entity->Rotate(3, 0.0f, heading, 0.0f, 0.0f); }

ge_AnimSet *FindSet(ge_Character *c, const char *name) { return c->animSets.Find(name); }

int32_t Trunc(float v) { return ge_ScriptCount(v); }

// The start pose of an entity's first sequence; false without one.
bool StartPose(ge_NodeHandle *entity, float p[3], e3dMatrix *m) {
    // On false, p and m keep what the caller put in them; UpdateCharScale relies on this by
    // zeroing its start position beforehand.
    if (entity->SequenceCount() < 1)
        return false;
    ge_AnimInfo *table = entity->GetAnimTable(nullptr, nullptr, 0, 0);
    if (!table)
        return false;
    p[0] = table[0].startPosition.x;
    p[1] = table[0].startPosition.y;
    p[2] = table[0].startPosition.z;
    if (m)
        *m = table[0].startOrientation;
    return true;
}

I *SetSpecialAction(P *, I *i) {
    if (ge_Character *c = C(i))
        c->state = GE_STATE_ACTING_DONE;
    return i->next;
}

I *SetWaitState(P *, I *i) {
    if (ge_Character *c = C(i))
        c->state = i->args[1].i ? GE_STATE_WAITING : GE_STATE_STANDING;
    return i->next;
}

I *SetCharPos_Entity(P *, I *i) {
    ge_Character *c = C(i);
    ge_NodeHandle *e = static_cast<ge_NodeHandle *>(i->args[1].ptr);
    float p[3];
    e3dMatrix m;
    // The source entity is checked first, and its failure is logged. A missing character, or one
    // without an entity, is passed over silently.
    if (!e || !StartPose(e, p, &m)) {
        osi_ErrorLog("SetCharPos_Entity non fatta");
        return i->next;
    }
    if (!c || !c->entity)
        return i->next;
    c->entity->SetVectorV(p, GE_VEC_POSITION);
    c->entity->SetOrientation(1, m);
    // Storing the position after moving the entity keeps the character's own record in step with
    // it. The other placement commands here follow the same order.
    c->StorePosition(p);
    return i->next;
}

I *SetCharPos2D_Entity(P *, I *i) {
    ge_Character *c = C(i);
    ge_NodeHandle *e = static_cast<ge_NodeHandle *>(i->args[1].ptr);
    float p[3];
    // No orientation is requested, because the heading comes from the third argument, in degrees.
    if (!e || !StartPose(e, p, nullptr)) {
        osi_ErrorLog("SetCharPos_Entity non fatta");
        return i->next;
    }
    if (!c || !c->entity)
        return i->next;
    c->entity->SetVectorV(p, GE_VEC_POSITION);
    TurnTo(c->entity, ge_ScriptGet(i, 2) * kDegree);
    c->StorePosition(p);
    // The camera is told to refresh only when the moved character is the main one.
    if (c->scene && c->scene->mainCharacter == c)
        c->scene->cameraRefresh = 1;
    return i->next;
}

I *SetCharPos_Coords(P *, I *i) {
    ge_Character *c = C(i);
    if (!c || !c->entity)
        return i->next;
    // p is the new position and q a point to face. Only the direction from p to q matters, not the
    // distance.
    const float p[3] = {i->args[1].f, i->args[2].f, i->args[3].f};
    const float q[3] = {i->args[4].f, i->args[5].f, i->args[6].f};
    c->entity->SetVectorV(p, GE_VEC_POSITION);
    TurnTo(c->entity, Heading(p, q, 1.0f));
    c->StorePosition(p);
    return i->next;
}

I *UpdateCharScale(P *, I *i) {
    ge_Character *c = C(i);
    if (!c)
        return i->next;
    ge_Shape *shape = ShapeArg(i, c, 1);
    if (!shape || !c->entity)
        return i->next;
    float p[3] = {}, start[3] = {}, scale[3] = {1.0f, 1.0f, 1.0f};
    c->entity->GetVector(p, GE_VEC_POSITION);
    c->entity->GetScale(scale);
    StartPose(c->entity, start, nullptr);
    // Puts the scaled start height on top of the shape's first point: a scale of 1.5, a start
    // height of 100 and a shape y of 20 give 170. Without a sequence the start height is 0, so the
    // character gets the shape's y. x and z stay as they were.
    p[1] = scale[1] * start[1] + shape->a.y;
    c->entity->SetVectorV(p, GE_VEC_POSITION);
    // saved is updated along with the other three, so none of these stored positions still holds
    // the old height.
    for (int k = 0; k < 3; ++k)
        c->placed[k] = c->last[k] = c->reference[k] = c->saved[k] = p[k];
    return i->next;
}

// The three shape placements.
template <void (ge_Character::*Place)(const ge_Shape &)> I *ShapeCommand(P *, I *i) {
    ge_Character *c = C(i);
    if (!c)
        return i->next;
    // A missing shape has already been logged by ShapeArg, so the character simply stays where he
    // is.
    if (ge_Shape *shape = ShapeArg(i, c, 1))
        (c->*Place)(*shape);
    return i->next;
}

// Turns the character along the line from the shape's point a to its point b without moving him.
// The sign of -1 makes -z the zero heading: from (0, 0, 0) to (0, 0, -5) the ratio is 1 and acos
// gives 0.
I *SetCharRotation_Vector(P *, I *i) {
    ge_Character *c = C(i);
    if (!c)
        return i->next;
    ge_Shape *shape = ShapeArg(i, c, 1);
    if (!shape || !c->entity)
        return i->next;
    const float a[3] = {shape->a.x, shape->a.y, shape->a.z};
    const float b[3] = {shape->b.x, shape->b.y, shape->b.z};
    TurnTo(c->entity, Heading(a, b, -1.0f));
    return i->next;
}

// Makes the entity's present position the character's starting point: placed, last and reference
// all take it, and the collision flag is cleared. saved is not touched.
I *SetStartPosition(P *, I *i) {
    ge_Character *c = C(i);
    if (!c || !c->entity)
        return i->next;
    float p[3] = {};
    c->entity->GetVector(p, GE_VEC_POSITION);
    for (int k = 0; k < 3; ++k)
        c->placed[k] = c->last[k] = c->reference[k] = p[k];
    c->flags &= ~GE_CHAR_COLLISION;
    return i->next;
}

// Runs setplace again with the room the character already has.
I *charon(P *, I *i) {
    if (ge_Character *c = C(i))
        c->setplace(c->place);
    return i->next;
}

I *SetCurrentAnimSet(P *, I *i) {
    ge_Character *c = C(i);
    if (!c)
        return i->next;
    ge_AnimSet *set = FindSet(c, Text(i, 1));
    // Asking for the set already in use does nothing, so a repeated command does not restart the
    // blend. An unknown name is ignored as well.
    if (!set || set == c->currentAnimSet)
        return i->next;
    // The set is only requested here: currentAnimSet stays unchanged, and the blend-end state with
    // requestedAnimSet carries the change forward. Any pending animation is dropped with -1.
    c->state = GE_STATE_BLEND_END;
    c->requestedAnimSet = set;
    c->pendingAnimation = -1;
    if (c->entity)
        c->entity->SetPlayFlag(1, 1);
    return i->next;
}

I *SetMainPlayer(P *, I *i) {
    ge_Character *c = C(i);
    if (!c)
        return i->next;
    ge_Scene &scene = SceneOf(i, c);
    c->controlMode = GE_CONTROL_MAIN_PLAYER;
    // Every other main player in the scene becomes a CPU player, so that only one character holds
    // the main role.
    for (ge_Character *o = scene.characters.First(); o; o = scene.characters.Next(o))
        if (o != c && o->controlMode == GE_CONTROL_MAIN_PLAYER)
            o->controlMode = GE_CONTROL_CPU_PLAYER;
    // Set before the two place calls, so code reached through them already finds the new main
    // character. The scene then follows to his room.
    scene.mainCharacter = c;
    c->setplace(c->place);
    scene.SetPlace(c->place, 0);
    return i->next;
}

I *ifIsMainChar(P *, I *i) {
    ge_Character *c = C(i);
    // A missing character, or one without a scene, makes the condition false rather than stopping
    // the script.
    return ge_ScriptCondition(i, c && c->scene && c->scene->mainCharacter == c);
}

I *setchar(P *, I *i) {
    // Without a scene the text is not loaded, since LoadText needs one to work in.
    if (ge_Character *c = C(i))
        if (c->scene)
            c->LoadText(*c->scene, Text(i, 1));
    return i->next;
}

I *ifcharstate(P *, I *i) {
    ge_Character *c = C(i);
    return ge_ScriptCondition(i, c && c->TestFlags(Text(i, 1)));
}

I *Wait_NoCollide(P *, I *i) {
    ge_Character *c = C(i);
    // Returning the same instruction holds the script at this command until both collision results
    // add up to zero. A missing character lets the script continue at once.
    if (c && c->CollidesWithOthers() + c->ObjectCollision() != 0)
        return i;
    return i->next;
}

// The combat pairs: both constants truncated.
template <int32_t (ge_Character::*Pair)[2]> I *SetPair(P *, I *i) {
    // One template serves the three two-number commands, which differ only in the member array
    // named in the command table.
    if (ge_Character *c = C(i)) {
        (c->*Pair)[0] = Trunc(i->args[1].f);
        (c->*Pair)[1] = Trunc(i->args[2].f);
    }
    return i->next;
}

I *SetJumpAttack(P *, I *i) {
    if (ge_Character *c = C(i)) {
        // Both values are kept as floats, unlike the combat pairs above.
        c->addJumpRange = i->args[1].f;
        c->jumpLength = i->args[2].f;
    }
    return i->next;
}

I *SetHandicap(P *, I *i) {
    ge_Character *c = C(i);
    ge_AnimSet *set = c ? FindSet(c, Text(i, 1)) : nullptr;
    if (set) {
        // The first number goes to entry 3 and the second to entry 1; the remaining entries keep
        // their values. The set is looked up among this character's own, and an unknown name
        // changes nothing.
        set->handicap[3] = Trunc(i->args[2].f);
        set->handicap[1] = Trunc(i->args[3].f);
    }
    return i->next;
}

I *ForceCharStay(P *, I *i) {
    if (ge_Character *c = C(i))
        c->ForceStay();
    return i->next;
}

I *ResetPngPosition(P *, I *i) {
    ge_Room *room = static_cast<ge_Room *>(i->args[0].ptr);
    ge_Scene &scene = *i->scene;
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c)) {
        // Only living characters of this room with autoWalk set go back to their placedOnShape
        // position. The main character and waiting ones stay where they are.
        if (c->place != room || !(c->flags & GE_CHAR_ALIVE) || !c->autoWalk ||
            c == scene.mainCharacter || c->state == GE_STATE_WAITING)
            continue;
        c->ResetPosition(c->placedOnShape[0], c->placedOnShape[1], c->placedOnShape[2], 0);
    }
    return i->next;
}

// Works on the entity alone: the character's flags are unchanged, so GE_CHAR_VISIBLE still reads
// as before.
I *Hide_Character(P *, I *i) {
    ge_Character *c = C(i);
    if (c && c->entity)
        c->entity->SetState(4, 1);
    return i->next;
}

I *Unhide_Character(P *, I *i) {
    ge_Character *c = C(i);
    if (c && c->entity)
        c->entity->SetState(4, 0);
    return i->next;
}

I *start_work(P *, I *i) {
    ge_Character *c = C(i);
    if (!c) {
        // The link pass has dropped the name that matched nothing.
        osi_ErrorLog("non trovo il character %s", Text(i, 0));
        return i->next;
    }
    // The argument counts in units of 70 ticks, so 2.5 ends the work 175 ticks after the current
    // tick.
    c->workEndFrame = static_cast<int32_t>(ge_TickCounter) + Trunc(i->args[1].f * 70.0f);
    return i->next;
}

I *SetNoCameraReset(P *, I *i) {
    // Read through ge_ScriptGet rather than straight from the slot, like the other argument
    // declared with "n" in the command table.
    if (ge_Character *c = C(i))
        c->noCameraReset = Trunc(ge_ScriptGet(i, 1));
    return i->next;
}

I *facefilm(P *, I *i) {
    ge_Character *c = C(i);
    const int32_t film = i->args[1].i, divider = i->args[2].i;
    // The range test must come before films is indexed. A film number out of range also leaves the
    // stored divider unchanged.
    if (!c || film < 0 || film >= GE_CHARACTER_FILMS)
        return i->next;
    if (c->films[film] && c->faceSurface)
        c->faceSurface->StartFilm(c->films[film], 0, divider);
    // The divider is remembered even when no film could be started.
    c->faceFilmDivider = divider;
    return i->next;
}

I *setch_ghostfx(P *, I *i) {
    ge_Character *c = C(i);
    if (!c)
        return i->next;
    // Each component is cut to its low 8 bits and packed with the first one highest: 255, 128, 0
    // give 0xFF8000. A value of 256 wraps to 0 instead of spilling into its neighbour.
    const uint32_t colour = (uint32_t(i->args[1].i & 0xFF) << 16) |
                            (uint32_t(i->args[2].i & 0xFF) << 8) | uint32_t(i->args[3].i & 0xFF);
    if (c->faceSurface)
        c->faceSurface->SetColor(colour, 0);
    if (c->bodySurface)
        c->bodySurface->SetColor(colour, 0);
    return i->next;
}

// Each row ties a script name and its argument kinds to a handler, which returns the instruction
// to run next. The kinds must match how the handler reads its slots, since the casts are
// unchecked. The trailing 1 marks the two commands that answer through ge_ScriptCondition.
ge_ScriptCommand commands[] = {
    {"SetSpecialAction", "c", SetSpecialAction},
    {"SetWaitState", "ci", SetWaitState},
    {"SetCharPos_Entity", "ce", SetCharPos_Entity},
    {"SetCharPos2D_Entity", "cen", SetCharPos2D_Entity},
    {"SetCharPos_Coords", "cffffff", SetCharPos_Coords},
    {"UpdateCharScale", "cs", UpdateCharScale},
    {"SetCharPos_Vector", "cs", ShapeCommand<&ge_Character::SetPosVector>},
    {"SetY_Interp_Vector", "cs", ShapeCommand<&ge_Character::SetYInterpVector>},
    {"SetY_Vector", "cs", ShapeCommand<&ge_Character::SetYVector>},
    {"SetCharRotation_Vector", "cs", SetCharRotation_Vector},
    {"SetStartPosition", "c", SetStartPosition},
    {"charon", "c", charon},
    {"SetCurrentAnimSet", "cs", SetCurrentAnimSet},
    {"SetMainPlayer", "c", SetMainPlayer},
    {"ifIsMainChar", "c", ifIsMainChar, 1},
    {"setchar", "cs", setchar},
    {"ifcharstate", "cs", ifcharstate, 1},
    {"Wait_NoCollide", "c", Wait_NoCollide},
    {"SetAttackDelay", "cff", SetPair<&ge_Character::attackDelay>},
    {"SetAttackPauseLength", "cff", SetPair<&ge_Character::attackPauseLength>},
    {"SetAttackPauseStat", "cff", SetPair<&ge_Character::attackPause>},
    {"SetJumpAttack", "cff", SetJumpAttack},
    {"SetHandicap", "csff", SetHandicap},
    {"ForceCharStay", "c", ForceCharStay},
    {"ResetPngPosition", "r", ResetPngPosition},
    {"Hide_Character", "c", Hide_Character},
    {"Unhide_Character", "c", Unhide_Character},
    {"start_work", "cf", start_work},
    {"SetNoCameraReset", "cn", SetNoCameraReset},
    {"facefilm", "cii", facefilm},
    {"setch_ghostfx", "ciiii", setch_ghostfx},
};

} // namespace

// The table has static storage, so its rows stay in place after registration.
void ge_CharacterStateCommands_Register() { ge_ScriptRegisterCommands(commands); }
