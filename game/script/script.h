#pragma once
// The script language ge_Script: commands, the compiler, the link pass, the interpreter and the
// script threads, over the records of game/core/script_program.h. Every command word is a
// static ge_ScriptCommand, put in the command table by the game's start-up
// (ge_RegisterScriptCommands, game/app/startup.h); the compiler turns a block of words into a
// ge_ScriptProgram (a list of ge_ScriptInstruction records), the link pass
// resolves the names that only exist once the world is loaded, and ge_ScriptRun runs a program
// until an instruction waits or it ends. Everything here runs on the game thread.

#include "base/text/token_stream.h"
#include "game/core/script_program.h"

#include <cstddef>
#include <cstdint>

constexpr int GE_SCRIPT_COMMANDS_MAX = 1024; // entries of the command table
constexpr int GE_SCRIPT_ARRAY_LITERAL_MAX = 128;
constexpr int GE_SCRIPT_TOKEN_MAX = 4096; // token length while arguments are read
// Commands one ge_ScriptRun carries out at most before it stops the program (a loop that never
// waits must not freeze the game); the program resumes at its next command on the next run.
constexpr int32_t GE_SCRIPT_STEP_LIMIT = 1000000;
// The limit in force: GE_SCRIPT_STEP_LIMIT, unless a fuzz target bounds its work per input
// with a smaller one (at least 1). Set before programs run; game thread only.
extern int32_t ge_ScriptStepLimit;

// Handler of a command: returns the instruction to run next (see ge_ScriptRun): its next to go
// on, itself to wait, another instruction of the same program to jump, null to end the program.
using ge_ScriptHandler = ge_ScriptInstruction *(*)(ge_ScriptProgram *, ge_ScriptInstruction *);

// One command word; a static object that ge_ScriptRegisterCommands puts in the command table.
// Lives for the whole process.
struct ge_ScriptCommand {
    // letters: one per argument slot, at most 8, or null; isCondition 0 or 1; help may be null.
    // fastOp: the interpreter's inline form of one of its own commands (0: none).
    ge_ScriptCommand(const char *name, const char *letters, ge_ScriptHandler handler,
                     uint32_t isCondition = 0, const char *help = nullptr, uint8_t fastOp = 0);

    uint32_t isCondition; // bit 0: opens a block that endif closes
    const char *name;     // unique without regard to case
    const char *letters;
    const char *help;
    ge_ScriptCommand *next; // the one registered just before; null until registered
    ge_ScriptHandler handler;
    uint8_t fastOp;
};

// The table of every registered command.
struct ge_ScriptCommandTableT {
    ge_ScriptCommand *entries[GE_SCRIPT_COMMANDS_MAX];
    int32_t count;
    int32_t sorted;
    int32_t refused; // registrations beyond the table, logged at the first lookup
};
extern ge_ScriptCommandTableT ge_ScriptCommandTable;

// Puts count commands into the table, each once (one already there is left alone); a table
// that is full refuses the rest, logged at the next lookup. Start-up, before the first
// lookup; a later registration is found too (the table sorts again).
void ge_ScriptRegisterCommands(ge_ScriptCommand *commands, int32_t count);
template <std::size_t N> void ge_ScriptRegisterCommands(ge_ScriptCommand (&commands)[N]) {
    ge_ScriptRegisterCommands(commands, int32_t(N));
}
// The script language's own commands: flow control and conditions (script_flow.cpp),
// variables, arrays and tests (script_vars.cpp), threads (script_threads.cpp).
void ge_ScriptFlowCommands_Register();
void ge_ScriptVariableCommands_Register();
void ge_ScriptThreadCommands_Register();

// Orders two descriptors by name, ASCII letters folded to lower case: <0, 0 or >0.
int ge_ScriptCompareCommands(const ge_ScriptCommand *const *a, const ge_ScriptCommand *const *b);
// The command of that name without regard to case, or null (also for null or empty words).
// Sorts the table the first time.
const ge_ScriptCommand *ge_ScriptFindCommand(const char *word);

// Compiles one block, read from stream up to the terminator word ("end") in command position or
// the end of the stream, and appends it to program (callers empty it first with ge_ScriptClear).
// Keeps the source text in tool mode and queues the program for linking. Always 1.
int32_t ge_ScriptCompile(ge_ScriptProgram *program, e3dTokenStream &stream, ge_Scene *scene,
                         ge_Character *owner, const char *terminator, int32_t audioClass);
// Reads the arguments of one instruction; 1 when every letter was read, 0 after an error.
int32_t ge_ScriptCompileArgs(const ge_ScriptCommand *command, e3dTokenStream &stream,
                             ge_Scene *scene, ge_Character *owner,
                             ge_ScriptInstruction *instruction, ge_ScriptProgram *program);
// Links every pending program, then empties the list. Always 1.
int32_t ge_ScriptLinkAll(ge_Scene *scene);
int32_t ge_ScriptLinkArgs(const ge_ScriptCommand *command, ge_Scene *scene, ge_Character *owner,
                          ge_ScriptInstruction *instruction, ge_ScriptProgram *program);

// Operands (letters n and v). The record an operand names, or null for a literal and for an array
// element outside its array (logged once per instruction); such elements read 0 and take no store.
ge_ScriptVariable *ge_ScriptOperand(ge_ScriptInstruction *instruction, int slot);
// The general forms, whatever the operand's kind.
float ge_ScriptGetAny(ge_ScriptInstruction *instruction, int slot);
void ge_ScriptSetAny(ge_ScriptInstruction *instruction, int slot, float value);
// Settles the kind of an operand slot from its binding (the link pass calls it).
void ge_ScriptResolveOperand(ge_ScriptArg &arg);

inline float ge_ScriptGet(ge_ScriptInstruction *instruction, int slot) {
    const ge_ScriptArg &a = instruction->args[slot];
    if (a.operand == GE_OPERAND_FIXED)
        return a.base->value;
    if (a.operand == GE_OPERAND_CONSTANT)
        return a.literal;
    return ge_ScriptGetAny(instruction, slot);
}
inline void ge_ScriptSet(ge_ScriptInstruction *instruction, int slot, float value) {
    ge_ScriptArg &a = instruction->args[slot];
    if (a.operand == GE_OPERAND_FIXED)
        a.base->value = value;
    else if (a.operand != GE_OPERAND_CONSTANT)
        ge_ScriptSetAny(instruction, slot, value);
}

// A count of ticks or runs from a script value: truncated toward zero and held within
// +-GE_SCRIPT_COUNT_MAX (NaN gives 0), so waits never overflow their counter.
constexpr int32_t GE_SCRIPT_COUNT_MAX = 1000000000;
inline int32_t ge_ScriptCount(double v) {
    if (!(v == v))
        return 0;
    if (v >= GE_SCRIPT_COUNT_MAX)
        return GE_SCRIPT_COUNT_MAX;
    if (v <= -GE_SCRIPT_COUNT_MAX)
        return -GE_SCRIPT_COUNT_MAX;
    return static_cast<int32_t>(v);
}

// Runs program from its resume point: 1 when an instruction waits (or the step limit stopped
// it), 0 when it ended or is empty. Keeps a run form of the program (its arithmetic, jumps and
// conditions inline), made again when the instruction list changes or a link pass runs over it.
int32_t ge_ScriptRun(ge_ScriptProgram *program);
// For a false condition (and for else): the instruction after the matching else or endif, or
// null when the block runs to the end of the program.
ge_ScriptInstruction *ge_ScriptSkipBlock(ge_ScriptInstruction *condition);
// How every condition command ends: its block when it holds, else the skip past it.
inline ge_ScriptInstruction *ge_ScriptCondition(ge_ScriptInstruction *ins, bool holds) {
    if (holds)
        return ins->next;
    const ge_ScriptProgram *p = ins->program;
    if (p && p->layout != 0 && ins->skipLayout == p->layout)
        return ins->skip; // the skip found before, while the program is unchanged
    return ge_ScriptSkipBlock(ins);
}

// Starts a thread at begin's next, up to end; returns where the caller goes on.
ge_ScriptInstruction *ge_ScriptStartThread(ge_ScriptInstruction *begin, ge_ScriptThreadTable *table,
                                           ge_ScriptInstruction *end);
// Runs every thread of a table from its resume point, each once.
void ge_ScriptRunThreads(ge_ScriptThreadTable *table);
void ge_ScriptRunMainThreads();
void ge_ScriptRunRThreads();
void ge_ScriptRunOtherThreads();

// The test accumulator of test, t=, and, or, if_test.
struct ge_ScriptTestState {
    int32_t result, saved, mode;
};
extern ge_ScriptTestState ge_ScriptTest;
