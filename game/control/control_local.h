#pragma once
// What the control modes share: the common actions on a character's animation state, the
// sensor step, the control program and the random draws. Game thread only.

#include "game/people/character.h"

#include <cstdint>

constexpr float GE_DEGREES_TO_RADIANS = 0.017453292519943295f;
constexpr int32_t GE_DIE_COUNTDOWN = 420;

// The slot's first sequence, -1 when the slot is empty or outside the table.
int32_t ge_Control_Sequence(const ge_Character &c, int32_t slot);
inline bool ge_Control_Has(const ge_Character &c, int32_t slot) {
    return ge_Control_Sequence(c, slot) >= 0;
}
// The entity's animation no longer plays (true without entity).
bool ge_Control_Ended(const ge_Character &c);
// The state becomes s; a change sets the sub-state to -1.
void ge_Control_SetState(ge_Character &c, int32_t s);
// The last position becomes the entity's position.
void ge_Control_RememberLast(ge_Character &c);
// Standby: slot 0's sequence, state 0, standing height, last position.
void ge_Control_Standby(ge_Character &c);
// The slot's sequence starts (walking, running and backstep continue a running one) and the
// state becomes the slot.
void ge_Control_Start(ge_Character &c, int32_t slot);
// The same with the given sequence.
void ge_Control_StartSequence(ge_Character &c, int32_t slot, int32_t sequence);
// Standby, or the slot's start, once the animation ended.
void ge_Control_StandbyOnceEnded(ge_Character &c);
void ge_Control_StartOnceEnded(ge_Character &c, int32_t slot);
// The hit states (63, 65 to 76): once the animation ended, the combat stance while StayCombat
// is set, else standby. False (nothing done) in other states.
bool ge_Control_HitRule(ge_Character &c);
// Turns about the vertical axis by degrees (radians for TurnRadians); right is positive.
void ge_Control_Turn(ge_Character &c, float degrees);
void ge_Control_TurnRadians(ge_Character &c, float radians);
// The last hit forgotten after a state change and the sensor events switched for the frame.
void ge_Control_HitsAndSensors(ge_Character &c);
// The character's interface screen or the menu is open.
bool ge_Control_ScreenOpen(const ge_Character &c);
// The control program run to its end within the tick (a program that keeps waiting is cut
// after a bounded number of runs, with a warning line).
void ge_Control_RunControlCode(ge_Character &c);
// The game frame suspends the tick (a cut-scene or an operation holds it).
bool ge_Control_TickSuspended();
// A cut-scene ran in the previous tick.
bool ge_Control_CutSceneLastTick();
// A cut-scene, a film or a door opening holds this tick (the tick's cut-scene mark or the
// door-in-progress flag): the keys leave the main player alone meanwhile.
bool ge_Control_TickHeld();
// Step sounds of the current frame, unless the tick is suspended.
void ge_Control_StepSounds(ge_Character &c);
// a + trunc((b - a) x random fraction), never b itself when b > a.
int32_t ge_Control_Draw(const int32_t pair[2]);
// trunc(random fraction x count), at most count - 1; 0 for no count.
int32_t ge_Control_RandomIndex(int32_t count);
// A move of frames frames over length x 100 x world scale along the entity's forward vector
// (the knock-back fields, which the after-animation steps apply).
void ge_Control_Lunge(ge_Character &c, int32_t frames, float length);
// The entity moves by -(step x direction) while knock-back frames remain.
void ge_Control_KnockBackMove(ge_Character &c);
// The entity's position (0, 0, 0 without one).
void ge_Control_Position(const ge_Character &c, float out[3]);
// The entity back at the saved position; keepHeight keeps its current height (and stores it
// in the saved position).
void ge_Control_BackToSaved(ge_Character &c, bool keepHeight);

// The walking path: the current point (false when none is left) and the step to the next.
bool ge_Control_PathPoint(const ge_Character &c, float out[3]);
// One tick along the path with the walk slot; true when the current point was reached (the
// next becomes current and the count decreases).
bool ge_Control_StepAlongPath(ge_Character &c);

// Walking and objects of the movement and object code.
// The walk check of the keyboard step, after the main character's portal test: 1 when the
// move is refused.
int32_t ge_Control_Walk(ge_Character &c);
void ge_Control_UpdateActiveObjects(ge_Character &c);
void ge_Control_RunActiveObjectPrograms(ge_Character &c);
// Examine (examine set) or operate the object; null continues with the interaction object.
int32_t ge_Control_ObjectAction(ge_Character &c, ge_Object *object, int32_t examine);
