// The computer's control mode: chase the main character directly or along a walk-map path,
// patrol the path polygon when it is far, face it and fight with random attacks, pauses and
// lunges; idle without AutoWalk; leave the scene some seconds after dying.

#include "game/control/control.h"
#include "game/control/control_local.h"
#include "game/core/units.h"
#include "game/people/anim_set.h"
#include "game/script/random.h"
#include "game/state/scene.h"
#include "game/walk/walk_path.h"
#include "game/world/room.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"

namespace {

// Most values are also animation slots, since starting a slot makes it the state. kWalkTo,
// kBeforeWalk and kPatrol are set without starting an animation of their own. Attack k has the
// state kAttacks + k, and everything from kAttacks up is treated as an attack, so a new state must
// not be given a number there.
enum State : int32_t {
    kStandby = 0,
    kWalking = 10,
    kSpecialFirst = 12,
    kSpecialLast = 27,
    kSpecialEnd = 28,
    kWaiting = 31,
    kDie = 64,
    kDieFront = 77,
    kDieBack = 78,
    kAttackStart = 81,
    kAttackLoop = 82,
    kAttackStop = 83,
    kWalkTo = 88,
    kTurnToPath = 89,
    kBeforeWalk = 90,
    kPatrol = 91,
    kAttacks = 92,
};

constexpr int32_t kLungeFrames = 15;
constexpr int32_t kAttackStepFrames = 10;

// Turns a range setting into world units: 2.5 at a world scale of 0.5 is 125.
float Units(float range) { return range * 100.0f * ge_WorldScale; }

// A random attack of the set (the attack start without any), with a new attack delay.
void Attack(ge_Character &c) {
    const int32_t count = c.currentAnimSet ? c.currentAnimSet->attackCount : 0;
    c.attackDelayCounter = ge_Control_Draw(c.attackDelay);
    if (count <= 0) {
        ge_Control_Start(c, ge_Control_Has(c, kAttackStart) ? kAttackStart : kAttackLoop);
        return;
    }
    // The count is capped at GE_ATTACKS_MAX so that the slot stays within the attack slots. Index
    // 2 starts slot and state 94.
    const int32_t k = ge_Control_RandomIndex(count < GE_ATTACKS_MAX ? count : GE_ATTACKS_MAX);
    ge_Control_Start(c, kAttacks + k);
}

// State 88 towards the path's first point: turning first.
void BeginWalk(ge_Character &c, int32_t afterState) {
    c.walkSlot = kWalking;
    c.afterWalkState = afterState;
    c.turningPhase = 1;
    ge_Control_SetState(c, kWalkTo);
}

void Chase(ge_Character &c, const ge_Character &main, const float mainPos[3], float d) {
    // With a direct way no path is needed: the walk animation carries the character, and WalkRule
    // turns it towards the main character on the following ticks.
    if (c.directWay) {
        ge_Control_Start(c, kWalking);
        return;
    }
    float p[3];
    ge_Control_Position(c, p);
    // A path needs both of its ends on walkable ground. Otherwise the character stays standing,
    // and the standing rule tries again next tick.
    if (!c.IsWalkable(mainPos[0], mainPos[1], mainPos[2]) || !c.IsWalkable(p[0], p[1], p[2]))
        return;
    c.StartWalkTo(mainPos[0], mainPos[1], mainPos[2], 0);
    BeginWalk(c, kStandby);
    (void)main;
    (void)d;
}

void Patrol(ge_Character &c) {
    const ge_Polygon *poly = c.pathPolygon;
    if (!poly || poly->Count() == 0)
        return;
    const ge_ShapePoint &first = poly->points[0];
    // A path of one point leads to the start of the polygon. On arrival the state becomes kPatrol,
    // which loads the whole polygon as the next path.
    c.walkPath.assign({first.x, 0.0f, first.z});
    c.pathCursor = 1;
    c.pathFlags = 0;
    BeginWalk(c, kPatrol);
}

void Fight(ge_Character &c, const ge_Character &main, const float mainPos[3]) {
    if (main.state == kDie) {
        ge_Control_StandbyOnceEnded(c);
        return;
    }
    const float speed = c.currentAnimSet ? c.currentAnimSet->turnSpeedStop : 0.0f;
    c.TurnTowardsLimited(mainPos[0], mainPos[1], mainPos[2], speed * GE_DEGREES_TO_RADIANS);
    // Counts down before the pause is looked at, so the attack delay goes on running during a
    // pause.
    if (c.attackDelayCounter > 0)
        --c.attackDelayCounter;
    if (c.attackPauseCounter != 0) {
        ge_Control_StandbyOnceEnded(c);
        // A drawn length of 30 holds the character for 30 ticks, and the next tick can attack. A
        // counter that starts negative is brought to 0 here.
        if (--c.attackPauseCounter < 0)
            c.attackPauseCounter = 0;
        return;
    }
    const bool hasAttacks = (c.currentAnimSet && c.currentAnimSet->attackCount > 0) ||
                            ge_Control_Has(c, kAttackLoop);
    // Waits while the delay is above 1, but a character without a standby animation does not wait
    // for it. The delay runs while standing in range, so one of 20 lets the attack come on the
    // 19th such tick.
    if (!(c.attackDelayCounter <= 1 || !ge_Control_Has(c, kStandby)) ||
        ge_Control_TickSuspended() || !hasAttacks)
        return;
    // The width of the pair sets how rare a pause is: {0, 4} draws 0 to 3 and pauses on 0, about
    // one time in four. Two equal numbers pause at each chance to attack.
    if (ge_Control_Draw(c.attackPause) == c.attackPause[0]) {
        ge_Control_Standby(c);
        c.attackPauseCounter = ge_Control_Draw(c.attackPauseLength);
        return;
    }
    Attack(c);
    if (c.baseJumpLength > 0.0f && !c.noJump)
        ge_Control_Lunge(c, kAttackStepFrames, c.baseJumpLength);
}

void IdleRule(ge_Character &c) {
    ++c.idleTicks;
    // With a standby animation the character simply repeats it. The special ones below take turns
    // when it has none.
    if (ge_Control_Has(c, kStandby)) {
        ge_Control_StandbyOnceEnded(c);
        return;
    }
    c.ResetStandbyCountdown();
    if (c.specialStandby < 0 || c.specialStandby > kSpecialLast - kSpecialFirst)
        c.specialStandby = 0;
    const int32_t slot = kSpecialFirst + c.specialStandby;
    if (ge_Control_Has(c, slot))
        ge_Control_Start(c, slot);
    else
        ge_Control_Standby(c);
    ++c.specialStandby;
    // Steps to the next special animation and goes back to the first after slot 27 or at a gap.
    // With slots 12 to 14 filled, playing 14 moves the index to 3, slot 15 is empty, and the index
    // becomes 0.
    if (c.specialStandby + kSpecialFirst > kSpecialLast ||
        !ge_Control_Has(c, kSpecialFirst + c.specialStandby))
        c.specialStandby = 0;
}

void WalkRule(ge_Character &c, const float mainPos[3], float d) {
    const float speed = c.currentAnimSet ? c.currentAnimSet->turnSpeedWalk : 0.0f;
    c.TurnTowardsLimited(mainPos[0], mainPos[1], mainPos[2], speed * GE_DEGREES_TO_RADIANS);
    // When the direct way is lost the character stands, and from there the next tick can look for
    // a path.
    if (!c.directWay) {
        ge_Control_Standby(c);
        return;
    }
    // Tested before the plain range, so a jump that is ready also wins close by. With attackRange
    // 2, addJumpRange 1 and scale 1, the character jumps at 250 units; while the jump delay runs
    // it walks on until 200.
    if (!c.noJump && c.jumpDelayCounter == 0 && Units(c.attackRange + c.addJumpRange) > d) {
        c.jumpDelayCounter = ge_Control_Draw(c.jumpDelay);
        ge_Control_Lunge(c, kLungeFrames, c.jumpLength);
        Attack(c);
    } else if (d <= Units(c.attackRange)) {
        ge_Control_Standby(c);
    } else {
        // Called on each walking tick. The walk slot goes on where it is instead of starting over,
        // so the steps stay smooth.
        ge_Control_Start(c, kWalking);
    }
}

void WalkToRule(ge_Character &c, float d) {
    // Leaves the path early once the main character is near and the way to it is direct.
    if (c.directWay && d < Units(c.pathRange)) {
        ge_Control_SetState(c, kBeforeWalk);
        return;
    }
    if (!ge_Control_StepAlongPath(c))
        return;
    if (c.pathCursor > 0) {
        if (c.entity)
            c.entity->PlaySequence(0, 0);
        return;
    }
    // Read and cleared before the change, so the next walk does not inherit it. kPatrol sends the
    // character round again, and 0 lets it stand.
    const int32_t next = c.afterWalkState;
    c.afterWalkState = 0;
    if (next)
        ge_Control_SetState(c, next);
    else
        ge_Control_Standby(c);
}

void BeforeWalkRule(ge_Character &c) {
    const int32_t sequence = ge_Control_Sequence(c, c.walkSlot);
    if (c.entity && sequence >= 0)
        c.entity->RunPathSequence(sequence, &c.walkTarget, 1);
    ge_Control_StandbyOnceEnded(c);
}

void DieRule(ge_Character &c) {
    // A negative countdown means that the death animation is still playing; the count starts once
    // it has ended. From 3 it goes to 2 and 1, and on the third tick the character loses
    // GE_CHAR_ALIVE and is hidden. From then on the control step leaves it alone.
    if (c.dieCountdown < 0) {
        if (ge_Control_Ended(c))
            c.dieCountdown = GE_DIE_COUNTDOWN;
        return;
    }
    if (c.dieCountdown > 0 && --c.dieCountdown > 0)
        return;
    c.flags &= ~GE_CHAR_ALIVE;
    if (c.entity)
        c.entity->SetState(GE_STATE_HIDDEN, 1);
}

// The ranges go before the switch: attacks, special animations, then hits. The death states are in
// none of them, so kDie, kDieFront and kDieBack reach their own cases.
void StateRule(ge_Character &c, const ge_Character &main, const float mainPos[3], float d) {
    const int32_t s = c.state;
    if (s >= kAttacks) {
        ge_Control_StandbyOnceEnded(c);
        return;
    }
    if (s >= kSpecialFirst && s <= kSpecialEnd) {
        if (ge_Control_Ended(c)) {
            if (ge_Control_Has(c, kStandby))
                ge_Control_Standby(c);
            else
                ge_Control_SetState(c, kStandby);
        }
        return;
    }
    if (ge_Control_HitRule(c))
        return;
    switch (s) {
    case kStandby:
        // With attackRange 2, pathRange 10 and scale 1, a distance of 150 fights, 500 chases and
        // 1200 patrols. Beyond the path range a character without a polygon keeps standing.
        if (!c.autoWalk) {
            IdleRule(c);
        } else if (d > Units(c.attackRange) && d < Units(c.pathRange)) {
            Chase(c, main, mainPos, d);
        } else if (d >= Units(c.pathRange) && c.pathPolygon) {
            Patrol(c);
        } else if (d <= Units(c.attackRange)) {
            Fight(c, main, mainPos);
        }
        break;
    case kWalking:
        WalkRule(c, mainPos, d);
        break;
    case kWaiting:
    case kDieFront:
    case kDieBack:
        break;
    case kDie:
        DieRule(c);
        break;
    case kAttackStart:
        ge_Control_StartOnceEnded(c, kAttackLoop);
        break;
    case kAttackLoop:
        if (ge_Control_Ended(c))
            ge_Control_Start(c, ge_Control_RandomIndex(3) == 1 ? kAttackStop : kAttackLoop);
        break;
    case kAttackStop:
        ge_Control_StandbyOnceEnded(c);
        break;
    case kWalkTo:
        WalkToRule(c, d);
        break;
    case kTurnToPath: {
        float point[3];
        if (ge_Control_PathPoint(c, point))
            c.TurnTowards(point[0], point[1], point[2]);
        ge_Control_SetState(c, kWalkTo);
        BeforeWalkRule(c);
        break;
    }
    case kBeforeWalk:
        BeforeWalkRule(c);
        break;
    case kPatrol:
        if (c.pathPolygon && c.pathPolygon->Count() > 0) {
            // Loads the polygon again and names kPatrol as the state to follow, so the round
            // repeats until WalkToRule breaks it off. With no points to walk the state stays as it
            // is.
            c.SetPathFromPolygon(c.pathPolygon);
            BeginWalk(c, kPatrol);
            if (c.entity)
                c.entity->PlaySequence(0, 0);
        }
        break;
    default:
        ge_Control_StandbyOnceEnded(c);
        break;
    }
}

// A room without a walk map leaves the way free: only collisions decide.
bool HasWalkMap(const ge_Character &c) {
    return c.place && c.place->currentGraph && !c.place->currentGraph->scene.IsEmpty();
}

bool Walkable(const ge_Character &c, const float p[3]) {
    return !HasWalkMap(c) || c.IsWalkable(p[0], p[1], p[2]);
}

// True also proves that the scene and its main character exist, which the control step relies on
// when it takes the reference.
bool InMainRoom(const ge_Character &c) {
    const ge_Character *main = c.scene ? c.scene->mainCharacter : nullptr;
    return main && main->place == c.place;
}

} // namespace

void ge_CPUPlayerControl(ge_Character *character) {
    // 1.
    if (!character || !character->entity)
        return;
    ge_Character &c = *character;
    if (!(c.flags & GE_CHAR_ALIVE)) {
        c.engaged = 0;
        return;
    }
    // 2.
    if (!InMainRoom(c) || c.aiSuspended) {
        // A suspended character finishes its animation and then stands, unless it is dying or
        // waiting. One in another room keeps its state and is no longer engaged.
        if (!c.aiSuspended)
            c.engaged = 0;
        else if (c.state != kDie && c.state != kWaiting &&
                 c.entity->PlayState() != GE_PLAYSTATE_PLAYING)
            ge_Control_Standby(c);
        return;
    }
    ge_Character &main = *c.scene->mainCharacter;
    // 3.
    ge_Control_HitsAndSensors(c);
    if (ge_Control_ScreenOpen(c))
        return;
    ge_Control_RunControlCode(c);
    // 4.
    if (c.knockFrames > 0)
        --c.knockFrames;
    c.directWay = HasWalkMap(c) ? c.SeesMainCharacter() : 1;
    if (c.state != kStandby)
        c.idleTicks = 0;
    // 5.
    const float d = c.DistanceTo(&main);
    // -1 marks a distance that could not be had. The counters and the state rule below are left
    // out for this tick.
    if (d == -1.0f)
        return;
    c.distanceToMain = d;
    // 6.
    if (c.state == kDie || c.state == kWaiting)
        c.engaged = 0;
    else if (c.autoWalk && d <= 200.0f * ge_WorldScale)
        c.engaged = 1;
    else if (!c.autoWalk || d > 400.0f * ge_WorldScale)
        c.engaged = 0;
    // 7.
    if (c.autoWalk && main.attackedThisTick && c.state != kDie && c.state != kWaiting) {
        // Counts the ticks in which the main character was attacked. From 0 with a threshold of 3,
        // the fifth such tick lunges if the range allows. The count is then 1, because the
        // increment below still runs, so the next lunge can come four such ticks later.
        if (c.lungeCounter > c.lungeThreshold && Units(c.attackRange + c.addJumpRange) > d) {
            c.lungeCounter = 0;
            ge_Control_Lunge(c, kLungeFrames, c.jumpLength);
            Attack(c);
        }
        ++c.lungeCounter;
    }
    // 8.
    if (c.jumpDelayCounter > 0)
        --c.jumpDelayCounter;
    // 9.
    float mainPos[3];
    ge_Control_Position(main, mainPos);
    StateRule(c, main, mainPos, d);
    // 10.
    ge_Control_StepSounds(c);
}

void ge_CPUPlayerAfterAnim(ge_Character *character) {
    // 1.
    if (!character || !character->entity)
        return;
    ge_Character &c = *character;
    if (!(c.flags & GE_CHAR_ALIVE))
        c.engaged = 0;
    const bool inMainRoom = InMainRoom(c);
    // 2.
    if (c.knockFrames > 0 && inMainRoom)
        ge_Control_KnockBackMove(c);
    // 3.
    if (c.aiSuspended || !inMainRoom) {
        // Takes back whatever the animation moved, height included, so the character stays at its
        // saved place.
        ge_Control_BackToSaved(c, false);
        if (!c.aiSuspended)
            c.engaged = 0;
        c.flags |= GE_CHAR_COLLISION;
        return;
    }
    // 4.
    if (c.autoWalk && c.state != kWaiting && !(c.state == kWalkTo && c.knockFrames <= 0)) {
        float p[3];
        ge_Control_Position(c, p);
        if (Walkable(c, p) && !c.ObjectCollision() && !c.CollidesWithOthers()) {
            for (int i = 0; i < 3; ++i)
                c.saved[i] = p[i];
        } else {
            ge_Control_BackToSaved(c, true);
            c.flags |= GE_CHAR_COLLISION;
        }
    }
    c.SetFlags(GE_CHAR_LOOKAT, 1);
    ge_Control_UpdateActiveObjects(c);
}
