#pragma once
// What the characters' script commands share: the one error line of an instruction that cannot
// act (no owner, no character, a slot outside its table), which the sound commands of game/story
// use too, and their registration. Game thread only.

#include "game/script/script.h"

// Logs the line the first time this instruction cannot act; later runs stay silent
// (character_commands.cpp).
void ge_CharacterCommandFault(ge_ScriptInstruction *instruction, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// The characters' commands into the command table, file by file: character_commands.cpp,
// character_state_commands.cpp, doors.cpp, take_commands.cpp, speech_commands.cpp and
// inventory_commands.cpp. Start-up.
void ge_CharacterCommands_Register();
void ge_CharacterStateCommands_Register();
void ge_DoorCommands_Register();
void ge_TakeCommands_Register();
void ge_SpeechCommands_Register();
void ge_InventoryCommands_Register();
