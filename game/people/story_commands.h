#pragma once
// What the story's script commands share: the one error line of an instruction that cannot act
// (no owner, no character, a slot outside its table). Game thread only.

#include "game/script/script.h"

// Logs the line the first time this instruction cannot act; later runs stay silent.
void ge_StoryCommandFault(ge_ScriptInstruction *instruction, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
