#pragma once
// Shared inside the script language.

#include "game/script/script.h"

// The token reader's number rules on a token already read: floats with the suffixes "%"
// x 0.01, "%%" x 0.001 and "c" x 1/255 (the suffix is cut off token); integers hexadecimal when
// the second character is "x" or "X", else unsigned decimal.
float ge_ScriptFloatToken(char *token);
int32_t ge_ScriptIntToken(const char *token);

// Commands the interpreter and the link pass recognise by identity (the descriptor, which is
// one per command, so identical handler bodies merged by the compiler cannot confuse them).
extern ge_ScriptCommand ge_ScriptLabelCommand;
extern ge_ScriptCommand ge_ScriptElseCommand;
extern ge_ScriptCommand ge_ScriptEndifCommand;
extern ge_ScriptCommand ge_ScriptEndThreadCommand;

inline bool ge_ScriptIsCondition(const ge_ScriptInstruction *i) {
    return (i->command->isCondition & 1) != 0;
}

// The interpreter's inline forms of its own commands (ge_ScriptCommand::fastOp); ge_ScriptRun
// runs them without the handler when their operands are constants or fixed variables.
enum : uint8_t {
    GE_FAST_NONE = 0,
    GE_FAST_NEXT, // label, endif
    GE_FAST_MOV,
    GE_FAST_ADD,
    GE_FAST_SUB,
    GE_FAST_MUL,
    GE_FAST_DIV,
    GE_FAST_INC,
    GE_FAST_DEC,
    GE_FAST_JMP,
    GE_FAST_JMP_IF_NZ,
    GE_FAST_JMP_IF_Z,
    GE_FAST_JMP_IF_E,
    GE_FAST_JMP_IF_NE,
    GE_FAST_JMP_IF_L,
    GE_FAST_JMP_IF_G,
    GE_FAST_IF_G,
    GE_FAST_IF_L,
    GE_FAST_IF_GE,
    GE_FAST_IF_LE,
    GE_FAST_IF_E,
    GE_FAST_IF_NE,
    GE_FAST_IF_NZ,
    GE_FAST_IF_Z,
    GE_FAST_ELSE,
};

// The step path of a program that loops without a wait runs a million times a call: the
// sanitizer builds leave their per-step checks out of it (each a traced comparison in the fuzz
// builds, which made such loops many times slower). The run forms it reads are made and
// checked once. GE_SCRIPT_SLOT_SCAN also leaves out the fuzzer's comparison tracing, for the
// scan of a full thread table that such a loop repeats at every step.
#if defined(__clang__)
#define GE_SCRIPT_STEP_PATH __attribute__((no_sanitize("undefined")))
#define GE_SCRIPT_SLOT_SCAN __attribute__((no_sanitize("undefined", "coverage")))
#else
#define GE_SCRIPT_STEP_PATH
#define GE_SCRIPT_SLOT_SCAN
#endif
// The thread ge_ScriptRunThreads is running (its table's name, slot and program), for the step
// limit's log line; null table outside a thread.
struct ge_ScriptThreadRunning {
    const char *table = nullptr;
    int32_t slot = -1;
    const ge_ScriptProgram *program = nullptr;
};
extern ge_ScriptThreadRunning ge_ScriptRunningThread;
