#pragma once
// Control modes: who moves a character each tick. The keyboard drives the main player
// (MainPlayer), the network the net player (NetPlayer, which does nothing here) and the
// computer every other character (CPUPlayer). Each mode has a control step, which reads the
// keys or decides and picks the animation slot the character plays (its state), and an
// after-animation step, which checks the move the animation made. The game thread runs both
// for every listed character once a tick. Game thread only.

#include <cstdint>

class ge_Character;
class ge_Scene;

// The control step of the character's mode, then its talking animation step; an unknown mode
// gets the error line "Unable to execute control mode for character %s". Null does nothing.
void ge_CharacterControl(ge_Character *character, int32_t argument);
// The after-animation step of the character's mode (none for the net player); an unknown
// mode gets "Unable to execute control mode after animation for character %s".
void ge_CharacterControlAfterAnim(ge_Character *character);

// The keyboard mode: acts only on the scene's main character with an entity.
void ge_MainPlayerControl(ge_Character *character, int32_t argument);
void ge_MainPlayerAfterAnim(ge_Character *character);

// The computer mode: chase, patrol, fight and idle; nothing without an entity.
void ge_CPUPlayerControl(ge_Character *character);
void ge_CPUPlayerAfterAnim(ge_Character *character);

// The network mode and the network lobby's routines: placeholders with fixed answers.
void ge_NetPlayerControl(ge_Character *character);
void ge_NetPlayer_Callback();
int32_t ge_NetPlayer_Query();
int32_t ge_NetPlayer_Accept(int32_t a, int32_t b);
void ge_NetPlayer_Notify(int32_t a);

// Both steps over the scene's character list, in list order.
void ge_CharactersControl(ge_Scene &scene);
void ge_CharactersAfterAnim(ge_Scene &scene);

// The two entities that carry the weapon change: the armed one goes to its set "Walk", the
// unarmed one to its set "Sword".
extern const char *const ge_ArmedEntityName;
extern const char *const ge_UnarmedEntityName;
