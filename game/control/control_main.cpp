// The main player's control mode: the keyboard picks the state (the animation slot played),
// and the after-animation step checks the move, handles the objects in range and the remarks.

#include "base/core/osi_log.h"
#include "game/control/control.h"
#include "game/control/control_local.h"
#include "game/core/keys.h"
#include "game/core/polled_input.h"
#include "game/core/text_table.h"
#include "game/core/units.h"
#include "game/people/anim_set.h"
#include "game/people/interface.h"
#include "game/people/object.h"
#include "game/people/stats.h"
#include "game/screen/cursor.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"

#include <strings.h>

#include <cmath>
#include <cstring>

namespace {

// Key-binding rows.
enum Row : int32_t {
    kExamine = 0,
    kDo = 1,
    kTurnLeft = 5,
    kTurnRight = 6,
    kStrafeLeft = 7,
    kStrafeRight = 8,
    kStrafeLeft2 = 9,
    kStrafeRight2 = 10,
    kWalk = 11,
    kBackstep = 12,
    kRun = 13,
    kRun2 = 14,
    kAttackHigh = 34,
    kAttackMid = 35,
    kAttackLow = 36,
    kParry = 37,
    kCombatTurnRight = 38,
    kCombatTurnLeft = 39,
    kCombatFront = 40,
    kCombatBack = 41,
    kAttackModifier = 42,
    kInventory = 29,
    kCombat = 44,
    kHelp = 47,
};
// Read straight from the key table, so it does not go through a key-binding row as the other
// controls do.
constexpr uint8_t kWeaponKey = 0x1F; // S
constexpr float kPi = 3.14159265358979f;
// Radians per tick of the half turn.
constexpr float kHalfTurnStep = 0.2f;
// Radians per tick, about 1.73 degrees.
constexpr float kCombatTurn = 0.030207621f;

// The values double as animation slot numbers: ge_Control_Start makes the state the slot it plays.
// StateRule tests ranges and computes indices from them, so the attack states must stay in the
// order of their keys, and likewise the strafe states.
enum State : int32_t {
    kStandby = 0,
    kBreath = 1,
    kBackstepState = 2,
    kJump = 3,
    kJumpBackCombat = 5,
    kSword = 6,
    kTurnLeftState = 7,
    kTurnRightState = 8,
    kWalking = 10,
    kRunning = 11,
    kSpecialFirst = 12,
    kSpecialLast = 27,
    kSpecialEnd = 28,
    kOperating = 29,
    kActingDone = 30,
    kWaiting = 31,
    kAttackUp = 32,
    kAttackMidState = 33,
    kAttackDown = 34,
    kParryState = 35,
    kToCombat = 37,
    kFromCombat = 38,
    kCombatStance = 39,
    kCombatStepFront = 40,
    kCombatStepBack = 41,
    kCombatTurnLeftState = 42,
    kCombatTurnRightState = 43,
    kBlendStart = 55,
    kWeaponChange = 56,
    kCollisionFront = 57,
    kStrafeFirst = 59,
    kStrafeLast = 62,
    kDie = 64,
    kDieFront = 77,
    kDieBack = 78,
    kKoFront = 79,
    kKoBack = 80,
    kWalkTo = 88,
    kBeforeWalk = 90,
};

bool Down(int32_t row) { return ge_KeyBindingDown(row); }
bool Pressed(int32_t row) { return ge_KeyBindingPressed(row); }
bool RunKey() { return Down(kRun) || Down(kRun2); }
bool WeaponKeyDown() { return (ge_KeyState[kWeaponKey] & GE_KEY_DOWN) != 0; }

void ClearOffset(ge_Character &c) { c.offset[0] = c.offset[1] = c.offset[2] = 0.0f; }

// Slot 37's offset vector: the travel of its sequence in the animation table.
void CombatOffset(ge_Character &c) {
    // The sequence number indexes the animation table, so it is checked against the entity's
    // sequence count first. When a check fails the old offset stays.
    const int32_t s = ge_Control_Sequence(c, kToCombat);
    if (!c.animTable || !c.entity || s < 0 || s >= c.entity->SequenceCount())
        return;
    const ge_AnimInfo &info = c.animTable[s];
    c.offset[0] = info.travelDirection.x * info.travelDistance;
    c.offset[1] = info.travelDirection.y * info.travelDistance;
    c.offset[2] = info.travelDirection.z * info.travelDistance;
}

// Leaving the standing or combat states: free to move again, the software cursor hidden.
void Leaving(ge_Character &c) {
    c.flags &= ~GE_CHAR_COLLISION;
    if (ge_Cursor.shown)
        ge_ShowCursor(0);
}

bool IsStanding(int32_t s) { return s == kStandby || s == kBreath; }

void WeaponChange(ge_Character &c) {
    // The latch holds the key's state from an earlier tick, so holding the key down asks for one
    // change only.
    const bool pressed = WeaponKeyDown() && !c.weaponKeyLatch;
    if (!pressed || !c.scene || c.scene->weaponChangeDisabled || ge_Control_CutSceneLastTick() ||
        !c.entity)
        return;
    const char *entityName = c.entity->Name();
    // The current entity's name, compared without regard to case, tells which set is the other
    // one. With neither name there is nothing to change to.
    const char *target = nullptr;
    if (entityName && strcasecmp(entityName, ge_ArmedEntityName) == 0)
        target = "Walk";
    else if (entityName && strcasecmp(entityName, ge_UnarmedEntityName) == 0)
        target = "Sword";
    if (!target)
        return;
    ge_AnimSet *set = c.animSets.Find(target);
    if (!set) {
        ge_Control_Standby(c);
        return;
    }
    // Only the change sequence starts here. WeaponChangeRule swaps the entity for the requested
    // set in a later tick, once that sequence has ended.
    ge_Control_Start(c, kWeaponChange);
    c.requestedAnimSet = set;
}

// The next sequence of an attack slot's alternatives: the byte list when it has entries, else
// the sequence list; each has its own cursor, which wraps.
int32_t NextAttackSequence(ge_Character &c, int32_t slot) {
    ge_AnimSlot &s = c.slots[slot];
    if (s.bytes && s.byteCount > 0) {
        // With three entries and the cursor at 2, entry 2 is returned and the cursor goes back to
        // 0.
        const int32_t k = s.spareByte % s.byteCount;
        s.spareByte = static_cast<uint8_t>((k + 1) % s.byteCount);
        return s.bytes[k];
    }
    // At least one and at most two alternatives are used, whatever the count says, so neither the
    // remainder below nor the list index can fail.
    const int32_t count = s.count > 0 ? (s.count > 2 ? 2 : s.count) : 1;
    // The second remainder keeps a negative cursor in range: -1 with two alternatives gives -1,
    // then 1.
    const int32_t k = (s.spare % count + count) % count;
    s.spare = (k + 1) % count;
    return s.sequence[k];
}

// The combo frame of the slot's current alternative (the one started last).
int32_t ComboFrame(const ge_Character &c, int32_t slot) {
    const ge_AnimSlot &s = c.slots[slot];
    const int32_t count = s.count > 0 ? (s.count > 2 ? 2 : s.count) : 1;
    // NextAttackSequence leaves the list cursor one past the sequence it returned, so the current
    // one lies a step back. With two alternatives and the cursor at 0, that is alternative 1.
    const int32_t current = ((s.spare - 1) % count + count) % count;
    return s.param[current];
}

bool ComboOpen(const ge_Character &c, int32_t slot) {
    // A combo frame of 0 means that no combo may follow. Otherwise the window opens only after
    // that frame: with 10, from frame 11 on.
    const int32_t p = ComboFrame(c, slot);
    if (p == 0 || !c.entity)
        return false;
    int32_t frame = 0;
    c.entity->GetSequence(&frame);
    return frame > p;
}

// The attack rule: in the combat stance with the modifier, and as combos during an attack.
void AttackRule(ge_Character &c, bool combo) {
    // The key loop does not stop at the first match, so with several presses in one tick low beats
    // mid and mid beats high. Outside a combo, parry beats them all.
    int32_t chosen = -1;
    const int32_t keys[] = {kAttackHigh, kAttackMid, kAttackLow};
    for (int32_t k = 0; k < 3; ++k)
        if (Pressed(keys[k]) && (!combo || ComboOpen(c, kAttackUp + k)))
            chosen = kAttackUp + k;
    if (!combo && Pressed(kParry))
        chosen = kParryState;
    // Without an accepted key a combo call lets the attack play out and then returns to the
    // stance. In the stance itself CombatStanceRule repeats the sequence.
    if (chosen < 0) {
        if (combo && ge_Control_Ended(c))
            ge_Control_Start(c, kCombatStance);
        return;
    }
    c.attackedThisTick = 1;
    if (ge_AnimSet *set = c.currentAnimSet) {
        // Limits how many attacks fit into a window of ticks. With a window of 60 and a limit of
        // 3, a fourth attack before tick 60 is dropped and both counters restart. Once the window
        // has passed, the attack that exceeds the limit restarts the counters too, but goes ahead.
        // ge_MainPlayerControl advances the tick counter.
        int32_t *h = set->handicap; // tick counter, window b, attack counter, limit a
        ++h[2];
        if (h[0] >= h[1]) {
            if (h[2] > h[3])
                h[0] = h[2] = 0;
        } else if (h[2] > h[3]) {
            h[0] = h[2] = 0;
            return;
        }
    }
    float p[3];
    ge_Control_Position(c, p);
    for (int i = 0; i < 3; ++i)
        c.facing[i] = c.controlTarget[i] = p[i];
    if (chosen == kParryState)
        return;
    ge_Control_StartSequence(c, chosen, NextAttackSequence(c, chosen));
}

// Turning with the speed of the state while the turn keys are down (right wins).
void TurnKeys(ge_Character &c, float speed) {
    if (Down(kTurnRight))
        ge_Control_Turn(c, speed);
    else if (Down(kTurnLeft))
        ge_Control_Turn(c, -speed);
}

// The key tests run one after another and a later one replaces the state chosen by an earlier one:
// turning beats backstep, backstep beats walking, and right beats left. Only the combat key shuts
// the others out. Changing the order of the tests changes which key wins.
void StandbyRule(ge_Character &c) {
    // Kept because several starts may follow each other below; leaving the standing states is
    // handled once, at the end, by comparing with this.
    const int32_t before = c.state;
    c.flags &= ~GE_CHAR_STAYCOMBAT;
    ClearOffset(c);
    if (Down(kCombat) && ge_Control_Has(c, kToCombat)) {
        ge_Control_Start(c, kToCombat);
    } else {
        // A frontal collision blocks walking until Walk is let go.
        if (!Down(kWalk))
            c.blockedAhead = 0;
        // The weapon change is held back by the block as well, so it also waits until Walk is let
        // go.
        if (!c.blockedAhead) {
            WeaponChange(c);
            if (Down(kWalk))
                ge_Control_Start(c, RunKey() && ge_Control_Has(c, kRunning) ? kRunning : kWalking);
        }
        if (Down(kBackstep)) {
            if (ge_Control_Has(c, kBackstepState)) {
                ge_Control_Start(c, kBackstepState);
            } else if (!(c.halfTurnFlag == 1.0f &&
                         (ge_KeyBindings[kBackstep].latched & GE_KEY_DOWN))) {
                // Without a backstep sequence the key turns him round by pi radians instead,
                // spread over the following ticks by StateRule. When the flag is 1, a key whose
                // latch is still down is refused, so holding it does not start one half turn after
                // another.
                c.halfTurnAmount = kPi;
                ge_Control_SetState(c, kBackstepState);
            }
        }
        if (Down(kTurnLeft)) {
            if (ge_Control_Has(c, kTurnLeftState))
                ge_Control_Start(c, kTurnLeftState);
            // Sets the state even when the slot has no sequence, so that he still turns, without
            // an animation of his own for it.
            ge_Control_SetState(c, kTurnLeftState);
        }
        if (Down(kTurnRight)) {
            if (ge_Control_Has(c, kTurnRightState))
                ge_Control_Start(c, kTurnRightState);
            ge_Control_SetState(c, kTurnRightState);
        }
        if (IsStanding(c.state)) {
            ++c.idleTicks;
            // Standing longer than the countdown plays one of the special standby slots. The index
            // must lie within 0 to 15, the slots 12 to 27; an index of 3 plays slot 15, and one
            // outside the range falls back to 0.
            if (c.idleTicks > c.standbyCountdown) {
                c.ResetStandbyCountdown();
                c.idleTicks = 0;
                if (c.specialStandby < 0 || c.specialStandby > kSpecialLast - kSpecialFirst)
                    c.specialStandby = 0;
                ge_Control_Start(c, kSpecialFirst + c.specialStandby);
            }
        }
    }
    // The software cursor and the collision flag are dealt with only in the tick in which he stops
    // standing. While he stands, a sequence that ended is started again.
    if (IsStanding(before) && !IsStanding(c.state)) {
        Leaving(c);
    } else if (IsStanding(c.state) && ge_Control_Ended(c)) {
        if (c.state == kBreath)
            ge_Control_Start(c, kBreath);
        else
            ge_Control_Standby(c);
    }
}

bool AnyKeyDown() {
    for (int32_t k = 1; k < 256; ++k)
        if (ge_KeyState[k] & GE_KEY_DOWN)
            return true;
    return false;
}

void CombatStanceRule(ge_Character &c) {
    // Tells ge_Control_HitRule to come back to the stance after a hit. StandbyRule clears it.
    c.flags |= GE_CHAR_STAYCOMBAT;
    if (!Down(kCombat)) {
        ge_Control_Start(c, kFromCombat);
    } else if (!Down(kAttackModifier)) {
        // As in StandbyRule the last key that is down wins: turning left beats turning right, then
        // stepping back, then stepping forward. The modifier switches these keys off and the
        // attack keys on.
        if (Down(kCombatFront))
            ge_Control_Start(c, kCombatStepFront);
        if (Down(kCombatBack))
            ge_Control_Start(c, kCombatStepBack);
        if (Down(kCombatTurnRight))
            ge_Control_Start(c, kCombatTurnRightState);
        if (Down(kCombatTurnLeft))
            ge_Control_Start(c, kCombatTurnLeftState);
    } else {
        AttackRule(c, false);
    }
    if (c.state != kCombatStance)
        Leaving(c);
    else if (ge_Control_Ended(c))
        ge_Control_Start(c, kCombatStance);
}

void WeaponChangeRule(ge_Character &c) {
    ge_AnimSet *target = c.requestedAnimSet;
    // Without a requested set, or with the one already in use, there is nothing to swap.
    if (!target || target == c.currentAnimSet) {
        ge_Control_Standby(c);
        return;
    }
    // The entity is swapped only after the change sequence has played out. A character without
    // that sequence is swapped at once.
    if (ge_Control_Has(c, kWeaponChange) && !ge_Control_Ended(c))
        return;
    // A failed switch is only logged; he still leaves this state below, so he cannot get stuck in
    // it.
    if (!c.SwitchEntity(target))
        osi_ErrorLog("Can't set new animset %s for character %s", target->name, c.name);
    if (ge_Control_Has(c, kBlendStart))
        ge_Control_Start(c, kBlendStart);
    else
        ge_Control_Standby(c);
}

bool MouseDown() { return ge_LastInput.left != 0; }

// A new press sends him to the world's walk target point, picked under the pointer: the leg
// under way ends first (state 90). While he still turns towards a point no leg is under way,
// and a path sequence started from there would carry him along his facing, not to the point:
// the walk to the target starts at once.
void WalkToRule(ge_Character &c) {
    // Acts on a new press only; while the button stays down he keeps following the path.
    if (MouseDown() && !c.mouseLatch) {
        if (c.scene)
            c.scene->PickWalkTarget(ge_LastInput.x, ge_LastInput.y);
        for (int i = 0; i < 3; ++i)
            c.walkTarget[i] = c.scene ? c.scene->walkTarget[i] : 0.0f;
        c.walkSlot = Down(kRun) ? kRunning : kWalking;
        if (c.turningPhase) {
            ge_Control_SetState(c, kWalkTo);
            c.StartWalkTo(c.walkTarget[0], c.walkTarget[1], c.walkTarget[2], 0);
        } else {
            ge_Control_SetState(c, kBeforeWalk);
            c.afterWalkState = kWalkTo;
        }
        return;
    }
    // Reaching a point ends the walk only when no further point is left. Only the state changes
    // here: the next StandbyRule starts the standing sequence once the walking one has ended.
    if (ge_Control_StepAlongPath(c) && c.pathCursor <= 0)
        ge_Control_SetState(c, kStandby);
}

void OperatingRule(ge_Character &c) {
    ge_Control_RunActiveObjectPrograms(c);
    if (c.interaction)
        ge_Control_ObjectAction(c, nullptr, 0);
    float p[3];
    ge_Control_Position(c, p);
    // Takes over the ground position from the entity but keeps the placed height. With the entity
    // at (10, 3, 20) and a placed height of 0, all three stored positions become (10, 0, 20).
    p[1] = c.placed[1];
    for (int i = 0; i < 3; ++i)
        c.placed[i] = c.last[i] = c.reference[i] = p[i];
    c.flags &= ~GE_CHAR_COLLISION;
    ge_GetGame().busy = 1;
    c.knockFrames = 0;
}

void StateRule(ge_Character &c) {
    // The state at the start of the tick decides the rule. A state chosen below is normally
    // handled from the next tick on; only the end of a special standby runs a second rule at once.
    const int32_t s = c.state;
    if (IsStanding(s)) {
        StandbyRule(c);
        return;
    }
    if (s >= kSpecialFirst && s <= kSpecialEnd) {
        if (AnyKeyDown() || ge_Control_Ended(c) || MouseDown()) {
            // The next special standby will be the following slot. After index 15, or when the
            // following slot has no sequence, it begins again at 0.
            ++c.specialStandby;
            if (c.specialStandby + kSpecialFirst > kSpecialLast ||
                !ge_Control_Has(c, kSpecialFirst + c.specialStandby))
                c.specialStandby = 0;
            ge_Control_Standby(c);
            // Run in the same tick so that the key which interrupted the special standby already
            // takes effect.
            StandbyRule(c);
        }
        return;
    }
    if (s >= kStrafeFirst && s <= kStrafeLast) {
        // In the order of the states 59 to 62: state 61 is index 2, the second left strafe key.
        const int32_t keys[] = {kStrafeLeft, kStrafeRight, kStrafeLeft2, kStrafeRight2};
        if (ge_Control_Ended(c)) {
            if (Down(keys[s - kStrafeFirst]))
                ge_Control_Start(c, s);
            else
                ge_Control_Standby(c);
        }
        return;
    }
    // Must come before the switch, whose default case would send him to standby even when he
    // should return to the combat stance.
    if (ge_Control_HitRule(c))
        return;
    if (s >= kAttackUp && s <= kParryState) {
        // Letting go of the combat key breaks off the attack at once, without waiting for its
        // sequence to end.
        if (!Down(kCombat))
            ge_Control_Start(c, kFromCombat);
        else
            AttackRule(c, true);
        return;
    }
    ge_AnimSet *set = c.currentAnimSet;
    switch (s) {
    case kBackstepState:
        if (ge_Control_Has(c, kBackstepState)) {
            if (Down(kBackstep))
                ge_Control_Start(c, kBackstepState);
            else
                ge_Control_StandbyOnceEnded(c);
            const float speed = set ? set->turnSpeedBack : 0.0f;
            if (Down(kTurnRight))
                ge_Control_Turn(c, speed * 0.5f);
            else if (Down(kTurnLeft))
                ge_Control_Turn(c, -speed);
        } else {
            // May put him into standby when the sequence ends in the middle of the half turn; the
            // state is set back below until the turn is complete.
            ge_Control_StandbyOnceEnded(c);
            // The last step turns by what is left, so the sum is exact: from pi, 15 steps of 0.2
            // make 3.0 and the 16th turns the remaining 0.1416.
            if (c.halfTurnAmount - kHalfTurnStep < 0.0f) {
                ge_Control_TurnRadians(c, c.halfTurnAmount);
                ge_Control_Standby(c);
            } else {
                ge_Control_TurnRadians(c, kHalfTurnStep);
                ge_Control_SetState(c, kBackstepState);
            }
            c.halfTurnAmount -= kHalfTurnStep;
        }
        break;
    case kJump:
    case kBlendStart:
        ge_Control_StandbyOnceEnded(c);
        break;
    case kJumpBackCombat:
        ge_Control_StartOnceEnded(c, kCombatStance);
        break;
    case kSword:
    case kActingDone:
        ge_Control_Standby(c);
        break;
    case kTurnLeftState:
    case kTurnRightState: {
        const bool left = s == kTurnLeftState;
        if (ge_Control_Ended(c)) {
            if (ge_Control_Has(c, s))
                ge_Control_Start(c, s);
            else
                ge_Control_Standby(c);
            // Without a sequence for this slot the standby sequence plays, which also sets state
            // 0; this restores the turning state.
            ge_Control_SetState(c, s);
        }
        const float speed = set ? set->turnSpeedStop : 0.0f;
        if (Down(left ? kTurnLeft : kTurnRight))
            ge_Control_Turn(c, left ? -speed : speed);
        else
            ge_Control_Standby(c);
        break;
    }
    case kWalking:
        if (RunKey() && Down(kWalk) && ge_Control_Has(c, kRunning))
            ge_Control_Start(c, kRunning);
        else if (!Down(kWalk) || c.blockedAhead)
            ge_Control_StandbyOnceEnded(c);
        else
            ge_Control_Start(c, kWalking);
        TurnKeys(c, set ? set->turnSpeedWalk : 0.0f);
        break;
    case kRunning:
        if (!RunKey() && Down(kWalk)) {
            ge_Control_Start(c, kWalking);
        } else if (RunKey() && Down(kWalk)) {
            // Running into something plays the collision slot, while walking into it just ends in
            // standby.
            if (c.blockedAhead) {
                ge_Control_Start(c, kCollisionFront);
            } else {
                ge_Control_Start(c, kRunning);
                // Running fills the breath value up to its maximum; BreathStep takes it down again
                // in the other states.
                c.breath += c.breathIncRun;
                if (c.breath > c.breathMax)
                    c.breath = c.breathMax;
            }
        } else {
            ge_Control_StandbyOnceEnded(c);
        }
        TurnKeys(c, set ? set->turnSpeedRun : 0.0f);
        break;
    case kOperating:
        OperatingRule(c);
        break;
    // Nothing in this rule leads out of these two states.
    case kWaiting:
    case kDie:
        break;
    case kToCombat:
        CombatOffset(c);
        if (!Down(kCombat)) {
            ge_Control_Start(c, kFromCombat);
        } else if (ge_Control_Ended(c)) {
            ge_Control_Start(c, kCombatStance);
            CombatOffset(c);
        }
        break;
    case kFromCombat:
        // Takes back the offset that CombatOffset set on the way into the stance.
        ClearOffset(c);
        ge_Control_StandbyOnceEnded(c);
        break;
    case kCombatStance:
        CombatStanceRule(c);
        break;
    case kCombatStepFront:
    case kCombatStepBack:
        ge_Control_StartOnceEnded(c, kCombatStance);
        if (Down(kCombatTurnRight))
            ge_Control_Turn(c, set ? set->turnSpeedStop : 0.0f);
        else if (Down(kCombatTurnLeft))
            ge_Control_Turn(c, set ? -set->turnSpeedStop : 0.0f);
        break;
    case kCombatTurnLeftState:
    case kCombatTurnRightState:
        ge_Control_StartOnceEnded(c, kCombatStance);
        // Turns in every tick of the sequence, whether or not the key is still down, so the length
        // of the sequence sets the angle: 30 ticks give about 52 degrees.
        ge_Control_TurnRadians(c, s == kCombatTurnLeftState ? -kCombatTurn : kCombatTurn);
        break;
    case kWeaponChange:
        WeaponChangeRule(c);
        break;
    case kCollisionFront:
        ge_Control_StandbyOnceEnded(c);
        // Makes StandbyRule refuse to walk until Walk is let go; otherwise he would run into the
        // same obstacle again at once.
        c.blockedAhead = 1;
        break;
    case kDieFront:
        // The fall leads to the matching lying state, which then repeats itself without an exit in
        // this rule.
        ge_Control_StartOnceEnded(c, kKoFront);
        break;
    case kDieBack:
    case kKoBack:
        ge_Control_StartOnceEnded(c, kKoBack);
        break;
    case kKoFront:
        ge_Control_StartOnceEnded(c, kKoFront);
        break;
    case kWalkTo:
        WalkToRule(c);
        break;
    case kBeforeWalk: {
        // The slot chosen at the mouse press, walking or running, carries him towards the target
        // until the leg has ended.
        const int32_t sequence = ge_Control_Sequence(c, c.walkSlot);
        if (c.entity && sequence >= 0)
            c.entity->RunPathSequence(sequence, &c.walkTarget, 1);
        if (ge_Control_Ended(c)) {
            if (c.afterWalkState == kWalkTo) {
                ge_Control_SetState(c, kWalkTo);
                // Marks that he is turning towards the point, so a new press in this phase takes
                // the direct branch of WalkToRule.
                c.turningPhase = 1;
                c.StartWalkTo(c.walkTarget[0], c.walkTarget[1], c.walkTarget[2], 0);
            } else {
                ge_Control_Standby(c);
            }
        }
        break;
    }
    default:
        ge_Control_StandbyOnceEnded(c);
        break;
    }
}

// Runs after StateRule and so sees the state just chosen. Standing with breath above the start
// value switches to the breathing slot, if it has a sequence; the value falls in each tick in
// which he does not run, until it is no longer above 0.
void BreathStep(ge_Character &c) {
    if (c.state == kStandby && c.breath > c.breathStart && ge_Control_Has(c, kBreath))
        ge_Control_Start(c, kBreath);
    else if (c.state == kBreath && c.breath <= c.breathStart)
        ge_Control_StandbyOnceEnded(c);
    if (c.state != kRunning && c.breath > 0.0f)
        c.breath -= c.breathIncRest;
}

bool IsMainWithEntity(const ge_Character *c) {
    return c && c->entity && c->scene && c->scene->mainCharacter == c;
}

// Says the next line of table, when it has one.
void SayNext(ge_Character &c, TextTable *table) {
    if (!table)
        return;
    if (const char *line = table->Next())
        c.Say(line);
}

bool Silent(const ge_Character &c) {
    // Besides having nothing to say, a missing or empty head sentence counts as silence, even
    // while the sentence counters still run.
    return (c.sentenceTicks <= 0 && c.sentenceCount <= 0) || c.sentenceHead < 0 ||
           !c.sentences[c.sentenceHead][0];
}

} // namespace

// The early returns are in order of priority: a dialog stops everything else, an open screen stops
// the control program and the keys, and a held tick stops only the keys and what follows them. The
// latches are written after the rules, which compare them with the current input to recognise a
// new press.
void ge_MainPlayerControl(ge_Character *character, int32_t) {
    if (!IsMainWithEntity(character))
        return;
    ge_Character &c = *character;
    // 1.
    if (c.currentDialog) {
        // During a dialog he goes to standby as soon as his sequence neither plays nor loops.
        const int32_t play = c.entity->PlayState();
        if (play != GE_PLAYSTATE_LOOP && play != GE_PLAYSTATE_PLAYING)
            ge_Control_Standby(c);
        return;
    }
    // 2 to 4.
    ge_Control_HitsAndSensors(c);
    if (ge_Control_ScreenOpen(c))
        return;
    ge_Control_RunControlCode(c);
    // While a cut-scene, film or door opening holds the tick its sequence moves him, not the
    // keys: a walk started now would carry him off the door's path or out of the room.
    if (ge_Control_TickHeld()) {
        // Kept up to date here too, so a weapon key pressed during the hold and still down
        // afterwards is not taken for a new press.
        c.weaponKeyLatch = WeaponKeyDown() ? 1 : 0;
        return;
    }
    // 5.
    if (!ge_Control_Has(c, kBackstepState)) {
        // Feeds the half-turn check in StandbyRule. Coming from walking the flag is 0, becomes 2
        // in the first standing tick and 1 from the next; after a half turn or a turn it is 1
        // already, and then a held backstep key is refused.
        if (IsStanding(c.state))
            c.halfTurnFlag = c.halfTurnFlag != 0.0f ? 1.0f : 2.0f;
        else if (c.state == kBackstepState || c.state == kTurnLeftState ||
                 c.state == kTurnRightState)
            c.halfTurnFlag = 1.0f;
        else
            c.halfTurnFlag = 0.0f;
    }
    // 6.
    if (c.currentAnimSet)
        ++c.currentAnimSet->handicap[0];
    c.attackedThisTick = 0;
    // 7.
    if (Pressed(kHelp) && !ge_Control_CutSceneLastTick() && c.place && c.place->hint[0])
        c.Say(c.place->hint);
    // 8 and 9.
    StateRule(c);
    BreathStep(c);
    // 10.
    c.mouseLatch = MouseDown() ? 1 : 0;
    c.weaponKeyLatch = WeaponKeyDown() ? 1 : 0;
    ge_Control_StepSounds(c);
}

// Checks the position that the animation has produced. The saved position is the last accepted
// one: a refused move goes back to it, an accepted one replaces it.
void ge_MainPlayerAfterAnim(ge_Character *character) {
    if (!IsMainWithEntity(character))
        return;
    ge_Character &c = *character;
    ge_Game &game = ge_GetGame();
    // 1.
    if (c.currentDialog) {
        // In a dialog a refused move also restores the saved height, unlike the refusals further
        // down, which keep the current one.
        if (ge_Control_Walk(c)) {
            ge_Control_BackToSaved(c, false);
            c.flags |= GE_CHAR_COLLISION;
        }
        ge_Control_ObjectAction(c, nullptr, 0);
        return;
    }
    // 2.
    if (ge_GetGameServices()->MenuOpen())
        return;
    if (c.interface && c.scene) {
        // The interface gets its frame before anything moves; while it is active, the walk check,
        // the objects and the remarks are all skipped.
        c.interface->Frame(*c.scene, &c, Pressed(kInventory) ? 1 : 0, c.inventory);
        if (c.interface->active)
            return;
    }
    // 3.
    if (c.state == kOperating && !game.doorFlag && !(c.scene && c.scene->collisionDisabled)) {
        // While he operates something he is held at the saved place, so his sequence cannot shift
        // him. A door in progress or switched-off collision lets the sequence move him.
        ge_Control_BackToSaved(c, true);
        c.flags |= GE_CHAR_COLLISION;
        return;
    }
    // 4.
    if (c.knockFrames > 0)
        --c.knockFrames;
    // Quiet ticks count towards a remark; a suspended tick (a cut-scene, an operation) not.
    if (ge_Control_TickSuspended())
        c.knockFrames = 0;
    else
        ++c.remarkTicks;
    ge_Control_KnockBackMove(c);
    // 5.
    const int32_t refused = ge_Control_Walk(c);
    if (refused) {
        ge_Control_BackToSaved(c, true);
        c.flags |= GE_CHAR_COLLISION;
    } else {
        ge_Control_Position(c, c.saved);
    }
    // 6.
    c.SetFlags(GE_CHAR_LOOKAT, 1);
    // The objects come after the position is settled, so they work with the place where he really
    // ends up.
    ge_Control_UpdateActiveObjects(c);
    ge_Control_RunActiveObjectPrograms(c);
    // 7.
    if (Silent(c) && !ge_Control_CutSceneLastTick() && !ge_Control_TickHeld()) {
        ge_Object *object = c.lookedAt;
        if (!object) {
            if (Pressed(kExamine) || Pressed(kDo)) {
                const bool withObject = c.interface && c.inventory.Selected() >= 0;
                // With nothing in view the remark depends on whether an inventory item is
                // selected.
                TextTable *table = withObject ? ge_NullExamineWithObjTable : ge_NullExamineDoTable;
                // Stricter than Silent, which also accepts an empty head sentence while the
                // counters still run.
                if (c.sentenceTicks <= 0 && c.sentenceCount <= 0)
                    SayNext(c, table);
            }
        } else if (Pressed(kExamine)) {
            // The flag is read before the action runs, so the statistics hear of the object only
            // while it is not yet marked as examined.
            if (c.statistics && !(object->flags & GE_OBJ_EXAMINATED))
                c.statistics->OnEvent1(object);
            ge_Control_ObjectAction(c, object, 1);
            c.flags &= ~GE_CHAR_COLLISION;
            c.remarkTicks = 0;
        } else if (Pressed(kDo) && (!refused || object->operationRange == 0.0f)) {
            if (c.statistics && !(object->flags & GE_OBJ_OPERATED))
                c.statistics->OnEvent2(object);
            if (ge_NetPlayer_Query() == 0) {
                // The state is set before the action; from the next tick OperatingRule continues
                // it through the interaction object.
                ge_Control_SetState(c, kOperating);
                ge_Control_ObjectAction(c, object, 0);
            }
            c.flags &= ~GE_CHAR_COLLISION;
            c.remarkTicks = 0;
        }
    }
    // 8.
    if (!ge_Control_TickSuspended()) {
        // With ge_SceneFps at 25 the limit is 1000, so the remark comes with the 1001st quiet
        // tick. Examining or operating something starts the count again, and so does the remark,
        // even when the table had no line.
        if (c.remarkTicks > static_cast<int32_t>(ge_SceneFps * 40.0f)) {
            SayNext(c, ge_StandByTable);
            c.remarkTicks = 0;
        }
    }
}
