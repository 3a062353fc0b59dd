#pragma once
// What the game object's services and the audio layer ask of the characters: the main
// character's state and collision restore (the services), and the audio layer's character
// entries. Game thread only.

#include <cstdint>

// The main character's state code, or -1 when there is none.
int32_t ge_Character_MainCharacterState();
// The console's "Collision true": the main character's position from its entity and its
// Collision flag cleared.
void ge_Character_RestoreMainCharacterCollision();
// Gives the audio layer the characters of the scene list and their sound slots.
void ge_Character_InstallAudioHooks();
// Character place and movement: the key recorder starts from and replays onto a character.
void ge_Character_InstallRecorderHooks();
