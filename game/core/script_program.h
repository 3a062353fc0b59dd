#pragma once
// The script language's records: the compiled programs (lists of instructions with their
// argument slots), the scene's variables and arrays, the register that numbers the programs for
// saved games, the list of programs that wait for the link pass, and the thread tables of
// resume points. The language itself (commands, compiler, link pass, interpreter) is in
// game/script/script.h. Everything here runs on the game thread.

#include "game/core/named_list.h"
#include "game/core/user_notes.h"

#include <cstdint>

class ge_Scene;
class ge_Character;
class ge_NodeHandle;
struct ge_ScriptCommand;
struct ge_ScriptInstruction;
class ge_ScriptProgram;

constexpr int GE_SCRIPT_ARGS = 8;            // argument slots of an instruction
constexpr int GE_SCRIPT_PROGRAMS_MAX = 1024; // entries of the program register
constexpr int GE_SCRIPT_THREADS = 64;        // slots of a thread table
constexpr int32_t GE_SCRIPT_NO_WAIT = -2000; // wait counter value: no wait in progress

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
    int32_t fastIndex;  // position in the program's run form (see ge_ScriptRun)
    ge_DataLine source; // where the command was read
};

// The interpreter's form of a program (game/script/script_run.cpp), made by the program's first
// run and owned by the program, which frees it through this base.
struct ge_ScriptRunForm {
    virtual ~ge_ScriptRunForm();
};

// A compiled script block: a member of its owner (or a static object).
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
    uint32_t layout = 0;                 // counts changes of the instruction list (0: never built)
    uint32_t links = 0;                  // counts link passes over the instructions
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

// Appends an instruction to the end of program.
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
// Puts program at the end of the list unless it waits there already.
void ge_ScriptQueue(ge_ScriptProgram *program);
// Takes the first program off the list (no longer waiting); null when the list is empty.
ge_ScriptProgram *ge_ScriptTakePendingLink();

// Thread tables: each slot null (free) or the instruction where its thread resumes.
struct ge_ScriptThreadTable {
    ge_ScriptInstruction *slots[GE_SCRIPT_THREADS];
    // The table's being full was shown since a thread last found a slot in it.
    bool reportedFull;
};
extern ge_ScriptThreadTable ge_ScriptTickThreads;   // begin_thread, run per engine tick
extern ge_ScriptThreadTable ge_ScriptFrameThreads;  // begin_rthread, run per frame
extern ge_ScriptThreadTable ge_ScriptSensorThreads; // started by the sensor callbacks
// Empties the three tables (and forgets that they were shown full).
void ge_ScriptClearThreadTables();
