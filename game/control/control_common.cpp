// The control dispatch, the net player and the actions every control mode shares.

#include "base/core/osi_log.h"
#include "game/control/control.h"
#include "game/control/control_local.h"
#include "game/core/units.h"
#include "game/people/anim_set.h"
#include "game/people/interface.h"
#include "game/people/sensors.h"
#include "game/script/random.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/state/scene.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"

#include <cmath>

// Routes the control and after-animation steps to the routine of the character's mode, and holds
// the actions those routines are built from. A state number doubles as an animation slot: starting
// a slot plays its sequence, makes the slot the state and remembers the position, and later ticks
// wait for the sequence to end before they choose the next state. Lunges and path walking are
// likewise spread over ticks, with their progress kept in the character. A lunge is set up in the
// control step and moves the character after the animation.
const char *const ge_ArmedEntityName = "chr_hero_armed";
const char *const ge_UnarmedEntityName = "chr_hero";

namespace {

// Runs of a control program in one tick before it is cut: one that waits on time or on a
// key would otherwise hold the game thread for good.
constexpr int32_t kControlCodeRuns = 256;
constexpr int32_t kCombatStance = 39;
constexpr int32_t kLastHit = 76;
// World units within which a path point counts as reached without a step.
constexpr float kAtPoint = 0.5f;

} // namespace

// ---- dispatch ----

void ge_CharacterControl(ge_Character *c, int32_t argument) {
    if (!c)
        return;
    switch (c->controlMode) {
    case GE_CONTROL_MAIN_PLAYER:
        ge_MainPlayerControl(c, argument);
        break;
    case GE_CONTROL_NET_PLAYER:
        ge_NetPlayerControl(c);
        break;
    case GE_CONTROL_CPU_PLAYER:
        ge_CPUPlayerControl(c);
        break;
    default:
        osi_ErrorLog("Unable to execute control mode for character %s", c->name);
        break;
    }
    // Runs after an unknown mode as well: the error above does not end the step.
    c->TalkingStep();
}

void ge_CharacterControlAfterAnim(ge_Character *c) {
    if (!c)
        return;
    switch (c->controlMode) {
    case GE_CONTROL_MAIN_PLAYER:
        ge_MainPlayerAfterAnim(c);
        break;
    case GE_CONTROL_NET_PLAYER:
        break;
    case GE_CONTROL_CPU_PLAYER:
        ge_CPUPlayerAfterAnim(c);
        break;
    default:
        osi_ErrorLog("Unable to execute control mode after animation for character %s", c->name);
        break;
    }
}

void ge_CharactersControl(ge_Scene &scene) {
    // The next link is read after the step returns, so a control step must not take its own
    // character out of the list.
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c))
        ge_CharacterControl(c, 0);
}

void ge_CharactersAfterAnim(ge_Scene &scene) {
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c))
        ge_CharacterControlAfterAnim(c);
}

void ge_GameParts::CharactersAfterAnimation(ge_Scene &scene) { ge_CharactersAfterAnim(scene); }

// ---- the net player ----

void ge_NetPlayerControl(ge_Character *) {}
void ge_NetPlayer_Callback() {}
int32_t ge_NetPlayer_Query() { return 0; }
int32_t ge_NetPlayer_Accept(int32_t, int32_t) { return 1; }
void ge_NetPlayer_Notify(int32_t) {}

// ---- common actions ----

int32_t ge_Control_Sequence(const ge_Character &c, int32_t slot) {
    if (!c.slots || slot < 0 || slot >= GE_ANIM_SLOTS)
        return -1;
    return c.slots[slot].sequence[0];
}

// A character without an entity counts as ended, so a state that waits for its animation cannot
// hang on it.
bool ge_Control_Ended(const ge_Character &c) {
    return !c.entity || c.entity->PlayState() != GE_PLAYSTATE_PLAYING;
}

// The sub-state goes back to -1 on a real change of state. Setting the state a character already
// has keeps its progress.
void ge_Control_SetState(ge_Character &c, int32_t s) {
    if (c.state != s)
        c.subState = -1;
    c.state = s;
}

void ge_Control_Position(const ge_Character &c, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    if (c.entity)
        c.entity->GetVector(out, GE_VEC_POSITION);
}

void ge_Control_RememberLast(ge_Character &c) {
    if (c.entity)
        c.entity->GetVector(c.last, GE_VEC_POSITION);
}

void ge_Control_Standby(ge_Character &c) {
    if (!c.entity)
        return;
    const int32_t sequence = ge_Control_Sequence(c, GE_SLOT_STANDBY);
    if (sequence >= 0)
        c.entity->PlaySequence(sequence, 0);
    ge_Control_SetState(c, GE_STATE_STANDING);
    // SetState leaves the sub-state alone when the character was standing already, so it is reset
    // here in either case.
    c.subState = -1;
    float p[3];
    c.entity->GetVector(p, GE_VEC_POSITION);
    // Puts the height back to the placed height plus the offset, while x and z stay where the last
    // move ended. The position is remembered afterwards so that it holds the corrected height.
    p[1] = c.placed[1] + c.heightOffset;
    c.entity->SetVectorV(p, GE_VEC_POSITION);
    ge_Control_RememberLast(c);
}

// With a negative sequence nothing new is played, but the state still changes and the position is
// still remembered. Callers that need an animation must check the slot first.
void ge_Control_StartSequence(ge_Character &c, int32_t slot, int32_t sequence) {
    if (!c.entity)
        return;
    if (sequence >= 0) {
        // Walking, running and backstep are engine sequences that go on where they are.
        if (slot == GE_SLOT_WALK || slot == GE_SLOT_RUN || slot == GE_SLOT_BACKSTEP)
            c.entity->SetSequenceTime(sequence, nullptr);
        else
            c.entity->PlaySequence(sequence, 0);
    }
    ge_Control_SetState(c, slot);
    ge_Control_RememberLast(c);
}

void ge_Control_Start(ge_Character &c, int32_t slot) {
    ge_Control_StartSequence(c, slot, ge_Control_Sequence(c, slot));
}

void ge_Control_StandbyOnceEnded(ge_Character &c) {
    if (ge_Control_Ended(c))
        ge_Control_Standby(c);
}

void ge_Control_StartOnceEnded(ge_Character &c, int32_t slot) {
    if (ge_Control_Ended(c))
        ge_Control_Start(c, slot);
}

// True means the state was one of the hit states, 65 to 76 or GE_STATE_HIT, and has been dealt
// with here, so the caller leaves its other rules out. While the hit animation plays nothing
// changes; at its end the character takes the combat stance or stands.
bool ge_Control_HitRule(ge_Character &c) {
    // 64 (die) sits among them and has its own rule.
    if (c.state != GE_STATE_HIT && !(c.state > GE_STATE_DEAD && c.state <= kLastHit))
        return false;
    if (!ge_Control_Ended(c))
        return true;
    if (c.flags & GE_CHAR_STAYCOMBAT)
        ge_Control_Start(c, kCombatStance);
    else
        ge_Control_Standby(c);
    return true;
}

void ge_Control_TurnRadians(ge_Character &c, float radians) {
    if (c.entity)
        c.entity->Rotate(2, 0.0f, radians, 0.0f, 0.0f);
}

void ge_Control_Turn(ge_Character &c, float degrees) {
    ge_Control_TurnRadians(c, degrees * GE_DEGREES_TO_RADIANS);
}

void ge_Control_HitsAndSensors(ge_Character &c) {
    // The last hits belong to the state they were recorded in. They are dropped as soon as the
    // state differs, even for a character without an entity or animation set.
    if (c.state != c.hitState) {
        c.hitState = -1;
        c.lastHitOwn = c.lastHitOther = nullptr;
    }
    ge_AnimSet *set = c.currentAnimSet;
    if (!set || !c.entity)
        return;
    int32_t frame = 0;
    const int32_t sequence = c.entity->GetSequence(&frame);
    // The old sequence's events must be switched off before eventSequence is overwritten. In the
    // other order the new sequence's events would be switched off and the old ones would stay on.
    if (sequence != c.eventSequence) {
        ge_SensorEvents_AllOff(&set->defaultEvents);
        ge_SensorEvents_AllOff(set->SequenceEvents(c.eventSequence));
        c.eventSequence = sequence;
    }
    // Placed after the switch-off, so a change to the death animation still ends the events of the
    // move before it.
    if (c.state == GE_STATE_DEAD || c.state == GE_STATE_WAITING)
        return;
    ge_SensorEvents_Update(&set->defaultEvents, frame);
    ge_SensorEvents_Update(set->SequenceEvents(c.eventSequence), frame);
}

bool ge_Control_ScreenOpen(const ge_Character &c) {
    return ge_GetGameServices()->MenuOpen() || (c.interface && c.interface->active);
}

void ge_Control_RunControlCode(ge_Character &c) {
    if (!c.controlProgram.first)
        return;
    // Runs the program again for as long as it reports more to do. A result of zero ends the step
    // for this tick.
    for (int32_t run = 0; run < kControlCodeRuns; ++run)
        if (!ge_ScriptRun(&c.controlProgram))
            return;
    osi_WarningLog("Control code of character %s still waits after %d runs; it goes on next tick",
                   c.name, kControlCodeRuns);
}

bool ge_Control_TickSuspended() { return ge_GetGame().busy != 0; }

bool ge_Control_CutSceneLastTick() { return ge_GetGame().playedLastTick != 0; }

bool ge_Control_TickHeld() {
    const ge_Game &game = ge_GetGame();
    return game.playing != 0 || game.doorFlag != 0;
}

void ge_Control_StepSounds(ge_Character &c) {
    if (!ge_Control_TickSuspended())
        c.PlayAnimSounds();
}

// Draws a whole number from pair[0] up to, but not including, pair[1]. For {10, 20} a fraction of
// 0.37 gives 3 and so 13, and a fraction just past 1 gives 10, cut to 9, and so 19. Two equal
// numbers give that number.
int32_t ge_Control_Draw(const int32_t pair[2]) {
    const int32_t range = pair[1] - pair[0];
    int32_t k = static_cast<int32_t>(static_cast<double>(range) * ge_RandomFraction());
    // rand() / 32766 reaches just past 1.
    if (range > 0 && k >= range)
        k = range - 1;
    return pair[0] + k;
}

// Gives 0 for an empty list too, so a caller must check the count before it uses the index.
int32_t ge_Control_RandomIndex(int32_t count) {
    if (count <= 0)
        return 0;
    const int32_t k = static_cast<int32_t>(ge_RandomFraction() * static_cast<double>(count));
    return k >= count ? count - 1 : k;
}

// Spreads the length evenly over the frames: length 3 over 15 frames at a world scale of 1 is 300
// / 15 = 20 units a tick. A new lunge replaces one still under way.
void ge_Control_Lunge(ge_Character &c, int32_t frames, float length) {
    if (!c.entity || frames <= 0)
        return;
    float f[3] = {0.0f, 0.0f, -1.0f};
    c.entity->GetForward(f);
    c.knockFrames = frames;
    c.knockStep = length * 100.0f * ge_WorldScale / static_cast<float>(frames);
    // Stored backwards because the move subtracts step times direction. The two minus signs cancel
    // and the character goes forward; changing one of them alone would reverse the lunge.
    for (int i = 0; i < 3; ++i)
        c.knockDirection[i] = -f[i];
}

// Makes one tick's share of the move and leaves knockFrames as it is. The count goes down in the
// control step.
void ge_Control_KnockBackMove(ge_Character &c) {
    if (!c.entity || c.knockFrames <= 0)
        return;
    float p[3];
    c.entity->GetVector(p, GE_VEC_POSITION);
    for (int i = 0; i < 3; ++i)
        p[i] -= c.knockStep * c.knockDirection[i];
    c.entity->SetVectorV(p, GE_VEC_POSITION);
}

void ge_Control_BackToSaved(ge_Character &c, bool keepHeight) {
    if (!c.entity)
        return;
    float p[3] = {c.saved[0], c.saved[1], c.saved[2]};
    if (keepHeight) {
        float now[3];
        c.entity->GetVector(now, GE_VEC_POSITION);
        // The present height is also written into the saved point, so going back undoes the move
        // in x and z and leaves the character at the height it has reached.
        p[1] = c.saved[1] = now[1];
    }
    c.entity->SetVectorV(p, GE_VEC_POSITION);
}

// ---- walking a path ----

bool ge_Control_PathPoint(const ge_Character &c, float out[3]) {
    const int32_t points = static_cast<int32_t>(c.walkPath.size() / 3);
    if (c.pathCursor <= 0 || c.pathCursor > points)
        return false;
    // pathCursor counts the points still to reach, so the index runs forward as it falls. With 9
    // floats, or 3 points, cursor 3 gives point 0 and cursor 1 gives point 2, floats 6 to 8.
    // Outside 1 to 3 the result is false and out keeps its values.
    const int32_t k = points - c.pathCursor;
    for (int i = 0; i < 3; ++i)
        out[i] = c.walkPath[static_cast<size_t>(3 * k + i)];
    return true;
}

// True when a point has been reached or none is left, so the caller looks at pathCursor to tell
// whether the walk is over. Reaching a point takes one off the cursor.
bool ge_Control_StepAlongPath(ge_Character &c) {
    float target[3], p[3];
    if (!ge_Control_PathPoint(c, target))
        return true;
    // A point where the character already stands gives no direction to turn to.
    ge_Control_Position(c, p);
    // Compares x and z and leaves height out, since path points may carry a height that is not the
    // character's. The turning phase is set so that the next point begins with a turn.
    if (std::fabs(target[0] - p[0]) < kAtPoint && std::fabs(target[2] - p[2]) < kAtPoint) {
        c.turningPhase = 1;
        --c.pathCursor;
        return true;
    }
    const int32_t turning = c.StepTowards(c.walkSlot, target[0], target[1], target[2]);
    // StepTowards starts turning again once the path sequence has brought it there.
    if (turning || !c.turningPhase)
        return false;
    --c.pathCursor;
    return true;
}

// ---- walking and objects ----

int32_t ge_Control_Walk(ge_Character &c) {
    // The main character's move may cross a portal of its room first.
    if (c.scene && c.scene->mainCharacter == &c)
        c.scene->CheckPortals(&c);
    return c.Walk(nullptr);
}

void ge_Control_UpdateActiveObjects(ge_Character &c) { c.UpdateActiveObjects(c.scene); }

void ge_Control_RunActiveObjectPrograms(ge_Character &c) { c.RunActiveObjectPrograms(); }

int32_t ge_Control_ObjectAction(ge_Character &c, ge_Object *object, int32_t examine) {
    return c.ObjectAction(object, examine);
}
