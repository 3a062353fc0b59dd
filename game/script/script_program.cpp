// Program storage: the register, appending and clearing, the pending-link list, variables,
// arrays and operands.

#include "game/script/script_local.h"

#include "base/core/osi_log.h"

#include <cstdlib>
#include <cstring>

// Keeps each program as a linked list of instructions, and a separate list of programs whose
// arguments still wait to be linked. Once a program is queued, ge_ScriptLinkAll links its
// arguments together with those of everything else queued. Appending and clearing raise the
// program's layout number, which tells the interpreter that its kept run form and block skips are
// stale. Operands are read and written through a base, a count and an index variable.
ge_ScriptProgramRegisterT ge_ScriptProgramRegister;
// Serves as the index of operands that mean element 0. ge_ScriptResolveOperand recognises it by
// address and never reads it, so its value must stay 0.
ge_ScriptVariable ge_ScriptZeroVariable;
ge_ScriptVariable ge_ScriptNullVariable;

namespace {

class LinkEntry : public ge_NamedRecord {
public:
    explicit LinkEntry(ge_ScriptProgram *program) : ge_NamedRecord("script"), program(program) {}
    ge_ScriptProgram *program;
};

ge_NamedList<LinkEntry> pendingLinks;

} // namespace

ge_ScriptArray::ge_ScriptArray(const char *name, int32_t n) : ge_NamedRecord(name) {
    // A zero or negative size gives an empty array with null elements, which delete[] accepts.
    count = n > 0 ? n : 0;
    elements = count ? new ge_ScriptVariable[count] : nullptr;
}

ge_ScriptArray::~ge_ScriptArray() { delete[] elements; }

// Unqueues before the memory goes, since ge_ScriptLinkAll would otherwise follow the entry's
// pointer into a destroyed program.
ge_ScriptProgram::~ge_ScriptProgram() {
    ge_ScriptClear(this);
    ge_ScriptUnqueue(this);
    ge_ScriptFreeRunForm(this);
    // Slots are nulled, not removed, so the other programs keep their numbers.
    for (int32_t i = 0; i < ge_ScriptProgramRegister.count; ++i)
        if (ge_ScriptProgramRegister.entries[i] == this)
            ge_ScriptProgramRegister.entries[i] = nullptr;
}

ge_ScriptProgram *ge_ScriptProgramByNumber(int32_t number) {
    if (number < 0 || number >= ge_ScriptProgramRegister.count)
        return nullptr;
    return ge_ScriptProgramRegister.entries[number];
}

ge_ScriptInstruction *ge_ScriptInstructionAt(const ge_ScriptProgram *program, int32_t position) {
    if (!program || position < 0)
        return nullptr;
    ge_ScriptInstruction *i = program->first;
    while (i && position-- > 0)
        i = i->next;
    return i;
}

int32_t ge_ScriptInstructionPosition(const ge_ScriptInstruction *instruction) {
    if (!instruction || !instruction->program)
        return -1;
    int32_t n = 0;
    for (const ge_ScriptInstruction *i = instruction->program->first; i; i = i->next, ++n)
        if (i == instruction)
            return n;
    return -1;
}

void ge_ScriptAppend(ge_ScriptProgram *program, ge_ScriptInstruction *instruction) {
    instruction->next = nullptr;
    instruction->prev = program->last;
    if (program->last)
        program->last->next = instruction;
    else
        program->first = instruction;
    program->last = instruction;
    ++program->layout;
}

// Frees only the argument texts; the instruction itself stays with the caller. Nulling the
// pointers makes a second call harmless.
void ge_ScriptReleaseInstruction(ge_ScriptInstruction *instruction) {
    for (ge_ScriptArg &a : instruction->args) {
        free(a.text);
        a.text = nullptr;
    }
}

void ge_ScriptClear(ge_ScriptProgram *program) {
    if (!program)
        return;
    // Threads of this program would resume in freed instructions.
    if (program->first)
        ge_ScriptDropThreadsOf(program);
    ge_ScriptInstruction *i = program->first;
    while (i) {
        // Read before the delete, as the link lies in the freed instruction.
        ge_ScriptInstruction *next = i->next;
        ge_ScriptReleaseInstruction(i);
        delete i;
        i = next;
    }
    program->first = program->last = program->current = nullptr;
    // The run form points at the instructions just freed; a program that is filled again
    // makes a new one, and an emptied one keeps no memory.
    ge_ScriptFreeRunForm(program);
    ++program->layout;
    free(program->sourceText);
    program->sourceText = nullptr;
    ++program->clearCount;
}

void ge_ScriptSetAudioClass(ge_ScriptProgram *program, int32_t audioClass) {
    if (program)
        program->audioClass = audioClass;
}

void ge_ScriptQueue(ge_ScriptProgram *program) {
    if (program->linkPending)
        return;
    program->linkPending = true;
    pendingLinks.Append(new LinkEntry(program));
}

void ge_ScriptUnqueue(ge_ScriptProgram *program) {
    if (!program->linkPending)
        return;
    for (LinkEntry *e = pendingLinks.First(); e; e = ge_NamedList<LinkEntry>::Next(e))
        if (e->program == program) {
            pendingLinks.Unlink(e);
            delete e;
            break;
        }
    program->linkPending = false;
}

int32_t ge_ScriptPendingLinkCount() { return pendingLinks.count; }

void ge_ScriptClearPendingLinks() {
    // The flags are reset while the entries still lead to their programs; one left set would make
    // ge_ScriptQueue ignore that program.
    for (LinkEntry *e = pendingLinks.First(); e; e = ge_NamedList<LinkEntry>::Next(e))
        e->program->linkPending = false;
    pendingLinks.DeleteAll();
}

int32_t ge_ScriptLinkAll(ge_Scene *scene) {
    // Take the list first: linking never compiles, but a program must not be linked twice.
    while (LinkEntry *e = pendingLinks.First()) {
        pendingLinks.Unlink(e);
        ge_ScriptProgram *p = e->program;
        delete e;
        p->linkPending = false;
        for (ge_ScriptInstruction *i = p->first; i; i = i->next)
            ge_ScriptLinkArgs(i->command, scene, i->owner, i, p);
    }
    return 1;
}

// Finds the variable a slot means at this moment, from the current value of its index; null for a
// constant or an index out of range.
ge_ScriptVariable *ge_ScriptOperand(ge_ScriptInstruction *instruction, int slot) {
    ge_ScriptArg &a = instruction->args[slot];
    if (!a.index)
        return nullptr;
    // With a count of 4, an index of 3.9 gives element 3, -0.5 gives element 0, and 4.0 or -1.0
    // gives null.
    float v = a.index->value;
    // Truncation toward zero; NaN and anything outside the run fail the test.
    if (a.count > 0 && v > -1.0f && v < static_cast<float>(a.count))
        return a.base + static_cast<int32_t>(v);
    // The flag holds the report to one per instruction, so a bad index in a loop does not flood
    // the log.
    if (!(instruction->reported & GE_SCRIPT_REPORTED_INDEX)) {
        instruction->reported |= GE_SCRIPT_REPORTED_INDEX;
        osi_ErrorLog("ge_Script: array element %g outside 0..%d in command %s",
                     static_cast<double>(v), a.count - 1, instruction->command->name);
    }
    return nullptr;
}

float ge_ScriptGetAny(ge_ScriptInstruction *instruction, int slot) {
    ge_ScriptArg &a = instruction->args[slot];
    if (!a.index)
        return a.literal;
    ge_ScriptVariable *v = ge_ScriptOperand(instruction, slot);
    return v ? v->value : 0.0f;
}

// A write to a constant or to an element out of range is dropped.
void ge_ScriptSetAny(ge_ScriptInstruction *instruction, int slot, float value) {
    if (ge_ScriptVariable *v = ge_ScriptOperand(instruction, slot))
        v->value = value;
}

// Sorts an operand by the work an access needs. A fixed one skips the index and range test of
// ge_ScriptOperand, and the run form keeps its address, hence the demand for a base and at least
// one element. A change to index, base or count makes the stored kind stale.
void ge_ScriptResolveOperand(ge_ScriptArg &a) {
    if (!a.index)
        a.operand = GE_OPERAND_CONSTANT;
    else if (a.index == &ge_ScriptZeroVariable && a.count > 0 && a.base)
        a.operand = GE_OPERAND_FIXED; // the zero variable's value is always 0: element 0
    else
        a.operand = GE_OPERAND_INDEXED;
}
