// The script language's records: the program register, appending and clearing, the
// pending-link list, arrays and the thread tables.

#include "game/core/script_program.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Holds the shared state of compiled scripts and looks after its lifetime. Programs are chains of
// instructions that the register, the pending-link list and the thread tables point into without
// owning them. Clearing or destroying a program therefore has to take back those pointers as well
// as free memory. A program is queued for linking at most once at a time, and its linkPending flag
// must agree with the list.
ge_ScriptProgramRegisterT ge_ScriptProgramRegister;
ge_ScriptVariable ge_ScriptZeroVariable;
ge_ScriptVariable ge_ScriptNullVariable;
ge_ScriptThreadTable ge_ScriptTickThreads;
ge_ScriptThreadTable ge_ScriptFrameThreads;
ge_ScriptThreadTable ge_ScriptSensorThreads;

namespace {

// Does not own the program. Every entry has the same name, so entries are told apart by the
// program pointer, not by Find.
class LinkEntry : public ge_NamedRecord {
public:
    explicit LinkEntry(ge_ScriptProgram *program) : ge_NamedRecord("script"), program(program) {}
    ge_ScriptProgram *program;
};

ge_NamedList<LinkEntry> pendingLinks;

// Takes program out of the pending-link list when it waits there.
void Unqueue(ge_ScriptProgram *program) {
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

// Both dropping a program's threads and clearing the tables go through this array; a table left
// out of it would keep pointers to freed instructions.
ge_ScriptThreadTable *const kThreadTables[] = {&ge_ScriptTickThreads, &ge_ScriptFrameThreads,
                                               &ge_ScriptSensorThreads};

// Frees the thread slots whose instruction belongs to program (before its instructions go).
void DropThreadsOf(const ge_ScriptProgram *program) {
    for (ge_ScriptThreadTable *t : kThreadTables)
        for (ge_ScriptInstruction *&slot : t->slots)
            if (slot && slot->program == program)
                slot = nullptr;
}

void FreeRunForm(ge_ScriptProgram *program) {
    delete program->runForm;
    program->runForm = nullptr;
}

} // namespace

ge_ScriptRunForm::~ge_ScriptRunForm() = default;

ge_ScriptArray::ge_ScriptArray(const char *name, int32_t n) : ge_NamedRecord(name) {
    count = n > 0 ? n : 0;
    elements = count ? new ge_ScriptVariable[count] : nullptr;
}

ge_ScriptArray::~ge_ScriptArray() { delete[] elements; }

ge_ScriptProgram::~ge_ScriptProgram() {
    ge_ScriptClear(this);
    // ge_ScriptClear leaves a queued program in the list, so its entry must go here or the list
    // would point at a destroyed program.
    Unqueue(this);
    FreeRunForm(this);
    // The slot is emptied rather than closed up, so the other programs keep their numbers and a
    // lookup of this number gives null.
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

// Does not set instruction->program, which the position lookup and the dropping of threads rely
// on. The raised layout makes skips cached for the old list stale.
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

void ge_ScriptReleaseInstruction(ge_ScriptInstruction *instruction) {
    for (ge_ScriptArg &a : instruction->args) {
        free(a.text);
        a.text = nullptr;
    }
}

// The program can be filled again afterwards: its number, audio class and place in the
// pending-link list stay.
void ge_ScriptClear(ge_ScriptProgram *program) {
    if (!program)
        return;
    // Threads of this program would resume in freed instructions.
    if (program->first)
        DropThreadsOf(program);
    ge_ScriptInstruction *i = program->first;
    while (i) {
        ge_ScriptInstruction *next = i->next;
        ge_ScriptReleaseInstruction(i);
        delete i;
        i = next;
    }
    program->first = program->last = program->current = nullptr;
    // The run form points at the instructions just freed; a program that is filled again
    // makes a new one, and an emptied one keeps no memory.
    FreeRunForm(program);
    // Counts on instead of restarting: three appends give 3, this clear 4 and three more appends
    // 7, so the refilled program is not taken for the old one.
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

int32_t ge_ScriptPendingLinkCount() { return pendingLinks.count; }

void ge_ScriptClearPendingLinks() {
    // The flags are reset while the entries still exist; a flag left set would make ge_ScriptQueue
    // ignore that program from then on.
    for (LinkEntry *e = pendingLinks.First(); e; e = ge_NamedList<LinkEntry>::Next(e))
        e->program->linkPending = false;
    pendingLinks.DeleteAll();
}

ge_ScriptProgram *ge_ScriptTakePendingLink() {
    LinkEntry *e = pendingLinks.First();
    if (!e)
        return nullptr;
    pendingLinks.Unlink(e);
    // The pointer is read before its entry is deleted. With the flag down as well, the program can
    // be queued again at once.
    ge_ScriptProgram *p = e->program;
    delete e;
    p->linkPending = false;
    return p;
}

void ge_ScriptClearThreadTables() {
    for (ge_ScriptThreadTable *t : kThreadTables) {
        for (ge_ScriptInstruction *&slot : t->slots)
            slot = nullptr;
        t->reportedFull = false;
    }
}
