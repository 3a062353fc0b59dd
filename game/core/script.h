#pragma once
// The script language ge_Script: commands, compiled programs, the compiler, the link pass, the
// interpreter and the script threads. Every command word is a static ge_ScriptCommand that
// registers itself before main; the compiler turns a block of words into a ge_ScriptProgram (a
// list of ge_ScriptInstruction records), the link pass resolves the names that only exist once
// the world is loaded, and ge_ScriptRun runs a program until an instruction waits or it ends.
// Everything here runs on the game thread.

#include "base/text/token_stream.h"
#include "game/core/named_list.h"

#include <cstdint>

class ge_Scene;
class ge_Character;
class ge_NodeHandle;
struct ge_ScriptCommand;
struct ge_ScriptInstruction;
class ge_ScriptProgram;

constexpr int GE_SCRIPT_ARGS = 8;            // argument slots of an instruction
constexpr int GE_SCRIPT_COMMANDS_MAX = 1024; // entries of the command table
constexpr int GE_SCRIPT_PROGRAMS_MAX = 1024; // entries of the program register
constexpr int GE_SCRIPT_THREADS = 64;        // slots of a thread table
constexpr int GE_SCRIPT_ARRAY_LITERAL_MAX = 128;
constexpr int GE_SCRIPT_TOKEN_MAX = 4096;    // token length while arguments are read
constexpr int32_t GE_SCRIPT_NO_WAIT = -2000; // wait counter value: no wait in progress
// Commands one ge_ScriptRun carries out at most before it stops the program (a loop that never
// waits must not freeze the game); the program resumes at its next command on the next run.
constexpr int32_t GE_SCRIPT_STEP_LIMIT = 1000000;
// The limit in force: GE_SCRIPT_STEP_LIMIT, unless a fuzz target bounds its work per input
// with a smaller one (at least 1). Set before programs run; game thread only.
extern int32_t ge_ScriptStepLimit;

// Audio classes a program's sound commands play in.
enum : int32_t {
    GE_AUDIO_MUSIC = 0,
    GE_AUDIO_SPEECH = 1,
    GE_AUDIO_CHARACTER_EVENTS = 2,
    GE_AUDIO_GAME_EVENTS = 3,
    GE_AUDIO_FIGHTS = 4,
    GE_AUDIO_ENVSOUNDS = 5,
    GE_AUDIO_OBJECT = 6,
};

// A named float variable of the scene, or an unnamed element of a ge_ScriptArray.
class ge_ScriptVariable : public ge_NamedRecord {
public:
    ge_ScriptVariable() = default;
    ge_ScriptVariable(const char *name, float value) : ge_NamedRecord(name), value(value) {}
    float value = 0.0f;
};

// A named array of floats; owns its elements.
class ge_ScriptArray : public ge_NamedRecord {
public:
    // count below 0 is taken as 0.
    ge_ScriptArray(const char *name, int32_t count);
    ~ge_ScriptArray() override;
    int32_t count = 0;
    ge_ScriptVariable *elements = nullptr;
};

// Handler of a command: returns the instruction to run next (see ge_ScriptRun): its next to go
// on, itself to wait, another instruction of the same program to jump, null to end the program.
using ge_ScriptHandler = ge_ScriptInstruction *(*)(ge_ScriptProgram *, ge_ScriptInstruction *);

// One command word; a static object that registers itself in the command table when it is
// constructed. Lives for the whole process.
struct ge_ScriptCommand {
    // letters: one per argument slot, at most 8, or null; isCondition 0 or 1; help may be null.
    // fastOp: the interpreter's inline form of one of its own commands (0: none).
    ge_ScriptCommand(const char *name, const char *letters, ge_ScriptHandler handler,
                     uint32_t isCondition = 0, const char *help = nullptr, uint8_t fastOp = 0);

    uint32_t isCondition; // bit 0: opens a block that endif closes
    const char *name;     // unique without regard to case
    const char *letters;
    const char *help;
    ge_ScriptCommand *next; // the one registered just before
    ge_ScriptHandler handler;
    uint8_t fastOp;
};

// The table of every registered command; zero-initialised, so registration works whatever the
// order of static construction.
struct ge_ScriptCommandTableT {
    ge_ScriptCommand *entries[GE_SCRIPT_COMMANDS_MAX];
    int32_t count;
    int32_t sorted;
    int32_t refused; // registrations beyond the table, logged at the first lookup
};
extern ge_ScriptCommandTableT ge_ScriptCommandTable;

// Orders two descriptors by name, ASCII letters folded to lower case: <0, 0 or >0.
int ge_ScriptCompareCommands(const ge_ScriptCommand *const *a, const ge_ScriptCommand *const *b);
// The command of that name without regard to case, or null (also for null or empty words).
// Sorts the table the first time.
const ge_ScriptCommand *ge_ScriptFindCommand(const char *word);

// One argument slot. What it holds depends on the command's letter for the slot:
// n, v   index (null for a literal) and literal or base, with count records reachable from base
// f      f;  i, b, d, A  i
// s      text (owned copy)
// l      text until linked, then target (the text stays, target null, when no label matched)
// e, c, r, $  text until linked, then ptr (null when nothing matched); a: text, then i
// k      ptr = address of the key's byte in ge_KeyState;  S, o, Z, .: ptr
struct ge_ScriptArg {
    union {
        ge_ScriptVariable *index;
        void *ptr;
        float f;
        int32_t i;
    };
    union {
        float literal;
        ge_ScriptVariable *base;
    };
    char *text;                   // owned
    int32_t count;                // n, v: records reachable from base
    ge_ScriptInstruction *target; // l: the label instruction
    uint8_t operand;              // n, v: what the link pass found (ge_ScriptOperandKind)
};

// What an operand is, settled by the link pass; GE_OPERAND_ANY (the general path) until then.
enum ge_ScriptOperandKind : uint8_t {
    GE_OPERAND_ANY = 0,
    GE_OPERAND_CONSTANT, // the literal
    GE_OPERAND_FIXED,    // one variable or array element: base
    GE_OPERAND_INDEXED,  // an array element whose index is read at run time (range-checked)
};

// Fault reports already logged for an instruction (each is logged once).
enum : uint32_t {
    GE_SCRIPT_REPORTED_INDEX = 1,
    GE_SCRIPT_REPORTED_LABEL = 2,
    GE_SCRIPT_REPORTED_CANNOT_ACT = 4, // a story command without its owner, character or slot
};

// One compiled command; allocated by the compiler, freed by ge_ScriptClear.
struct ge_ScriptInstruction {
    const ge_ScriptCommand *command;
    ge_Character *owner; // the character whose block this is, or null
    ge_Scene *scene;
    ge_ScriptProgram *program;
    ge_ScriptArg args[GE_SCRIPT_ARGS];
    ge_ScriptInstruction *prev;
    ge_ScriptInstruction *next;
    uint32_t reported;
    // Where a false condition or an else goes on, found once for the program's layout skipLayout.
    uint32_t skipLayout;
    ge_ScriptInstruction *skip;
    int32_t fastIndex; // position in the program's run form (see ge_ScriptRun)
};

// A compiled script block: a member of its owner (or a static object).
struct ge_ScriptRunForm;

class ge_ScriptProgram {
public:
    ge_ScriptProgram() = default;
    // Frees the instructions and leaves the pending-link list and the thread tables.
    ~ge_ScriptProgram();
    ge_ScriptProgram(const ge_ScriptProgram &) = delete;
    ge_ScriptProgram &operator=(const ge_ScriptProgram &) = delete;

    ge_ScriptInstruction *first = nullptr;
    ge_ScriptInstruction *last = nullptr;
    ge_ScriptInstruction *current = nullptr; // resume point; null = at first
    uint32_t layout = 0; // counts changes of the instruction list (0: never built)
    uint32_t links = 0;  // counts link passes over the instructions
    ge_ScriptRunForm *runForm = nullptr; // built by ge_ScriptRun for layout and links; owned
    ge_NodeHandle *lastEntity = nullptr;
    ge_Character *lastDialogCharacter = nullptr;
    void *lastFilm = nullptr;
    int32_t waitCounter = GE_SCRIPT_NO_WAIT;
    char *sourceText = nullptr; // kept only in tool mode; owned
    int32_t programNumber = -1;
    int32_t audioClass = GE_AUDIO_GAME_EVENTS;
    uint32_t clearCount = 0; // grows at every ge_ScriptClear
    bool linkPending = false;
};

// The register of compiled programs; saved games name programs by their number in it.
struct ge_ScriptProgramRegisterT {
    ge_ScriptProgram *entries[GE_SCRIPT_PROGRAMS_MAX];
    int32_t count;
};
extern ge_ScriptProgramRegisterT ge_ScriptProgramRegister;
// The program of that number, or null when the number is outside the register.
ge_ScriptProgram *ge_ScriptProgramByNumber(int32_t number);
// The instruction at a position (0 = first) of a program, or null past its end.
ge_ScriptInstruction *ge_ScriptInstructionAt(const ge_ScriptProgram *program, int32_t position);
// Position of an instruction in its program, or -1.
int32_t ge_ScriptInstructionPosition(const ge_ScriptInstruction *instruction);

// Zero and null variables: the index of scalar operands, and the stand-in for a missing variable.
extern ge_ScriptVariable ge_ScriptZeroVariable;
extern ge_ScriptVariable ge_ScriptNullVariable;

// Compiles one block, read from stream up to the terminator word ("end") in command position or
// the end of the stream, and appends it to program (callers empty it first with ge_ScriptClear).
// Keeps the source text in tool mode and queues the program for linking. Always 1.
int32_t ge_ScriptCompile(ge_ScriptProgram *program, e3dTokenStream &stream, ge_Scene *scene,
                         ge_Character *owner, const char *terminator, int32_t audioClass);
// Reads the arguments of one instruction; 1 when every letter was read, 0 after an error.
int32_t ge_ScriptCompileArgs(const ge_ScriptCommand *command, e3dTokenStream &stream,
                             ge_Scene *scene, ge_Character *owner,
                             ge_ScriptInstruction *instruction, ge_ScriptProgram *program);
void ge_ScriptAppend(ge_ScriptProgram *program, ge_ScriptInstruction *instruction);
// Frees every instruction with its texts; also frees the thread slots that run in the program.
void ge_ScriptClear(ge_ScriptProgram *program);
void ge_ScriptSetAudioClass(ge_ScriptProgram *program, int32_t audioClass);
// Frees the owned texts of an instruction's slots.
void ge_ScriptReleaseInstruction(ge_ScriptInstruction *instruction);

// The pending-link list: every program compiled since the last link pass, in order.
int32_t ge_ScriptPendingLinkCount();
// Frees the pending-link list without linking (the game object's ClearScriptLists).
void ge_ScriptClearPendingLinks();
// Links every pending program, then empties the list. Always 1.
int32_t ge_ScriptLinkAll(ge_Scene *scene);
int32_t ge_ScriptLinkArgs(const ge_ScriptCommand *command, ge_Scene *scene, ge_Character *owner,
                          ge_ScriptInstruction *instruction, ge_ScriptProgram *program);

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

// Thread tables: each slot null (free) or the instruction where its thread resumes.
struct ge_ScriptThreadTable {
    ge_ScriptInstruction *slots[GE_SCRIPT_THREADS];
};
extern ge_ScriptThreadTable ge_ScriptTickThreads;   // begin_thread, run per engine tick
extern ge_ScriptThreadTable ge_ScriptFrameThreads;  // begin_rthread, run per frame
extern ge_ScriptThreadTable ge_ScriptSensorThreads; // started by the sensor callbacks
// Starts a thread at begin's next, up to end; returns where the caller goes on.
ge_ScriptInstruction *ge_ScriptStartThread(ge_ScriptInstruction *begin,
                                           ge_ScriptThreadTable *table, ge_ScriptInstruction *end);
void ge_ScriptRunThreads(ge_ScriptThreadTable *table);
void ge_ScriptRunMainThreads();
void ge_ScriptRunRThreads();
void ge_ScriptRunOtherThreads();
void ge_ScriptClearThreadTables();

// The test accumulator of test, t=, and, or, if_test.
struct ge_ScriptTestState {
    int32_t result, saved, mode;
};
extern ge_ScriptTestState ge_ScriptTest;
