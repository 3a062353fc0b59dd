// Script threads: three tables of 64 resume points, started by begin_thread and begin_rthread.

#include "base/core/osi_log.h"
#include "game/script/script_local.h"

#include <initializer_list>

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

// Threads do not nest: the first end_thread after begin closes it.
I *FindEnd(I *begin) {
    for (I *x = begin->next; x; x = x->next)
        if (x->command == &ge_ScriptEndThreadCommand)
            return x;
    return nullptr;
}

I *begin_thread(P *, I *i) { return ge_ScriptStartThread(i, &ge_ScriptTickThreads, FindEnd(i)); }
I *begin_rthread(P *, I *i) { return ge_ScriptStartThread(i, &ge_ScriptFrameThreads, FindEnd(i)); }
I *end_thread(P *, I *) { return nullptr; }

GE_SCRIPT_SLOT_SCAN I **FirstFreeSlot(ge_ScriptThreadTable *table) {
    for (I *&slot : table->slots)
        if (!slot)
            return &slot;
    return nullptr;
}

ge_ScriptCommand commands[] = {
    {"begin_thread", nullptr, begin_thread},
    {"begin_rthread", nullptr, begin_rthread},
};

} // namespace

ge_ScriptCommand ge_ScriptEndThreadCommand("end_thread", nullptr, end_thread);

void ge_ScriptThreadCommands_Register() {
    ge_ScriptRegisterCommands(commands);
    ge_ScriptRegisterCommands(&ge_ScriptEndThreadCommand, 1);
}

ge_ScriptInstruction *ge_ScriptStartThread(ge_ScriptInstruction *begin, ge_ScriptThreadTable *table,
                                           ge_ScriptInstruction *end) {
    if (!end) {
        osi_ShowMessage("Error Executing ge_Script Code: Thread don't close");
        return begin->next;
    }
    if (!table->slots[0])
        for (I *&slot : table->slots)
            slot = nullptr;
    if (I **slot = FirstFreeSlot(table)) {
        *slot = begin->next;
        table->reportedFull = false;
        return end->next;
    }
    // Shown once while the table stays full: a loop that keeps starting threads would show a
    // box (and format a log line) at every attempt, a million times a run.
    if (!table->reportedFull) {
        table->reportedFull = true;
        osi_ShowMessage("Error Executing ge_Script Code: No Thread Slot Available MAX is %d",
                        GE_SCRIPT_THREADS);
    }
    return begin->next;
}

ge_ScriptThreadRunning ge_ScriptRunningThread;

namespace {

const char *TableName(const ge_ScriptThreadTable *table) {
    if (table == &ge_ScriptTickThreads)
        return "tick thread";
    if (table == &ge_ScriptFrameThreads)
        return "frame thread";
    if (table == &ge_ScriptSensorThreads)
        return "sensor thread";
    return "thread";
}

} // namespace

void ge_ScriptRunThreads(ge_ScriptThreadTable *table) {
    for (I *&slot : table->slots) {
        I *i = slot;
        if (!i)
            continue;
        P *p = i->program;
        I *saved = p->current;
        uint32_t clears = p->clearCount;
        p->current = i;
        // A thread's command may run another table's threads: the outer one is put back.
        const ge_ScriptThreadRunning outer = ge_ScriptRunningThread;
        ge_ScriptRunningThread = {TableName(table), static_cast<int32_t>(&slot - table->slots), p};
        ge_ScriptRun(p);
        ge_ScriptRunningThread = outer;
        if (p->clearCount != clears) {
            // The program was cleared while the thread ran: nothing of it is left to resume.
            slot = nullptr;
            continue;
        }
        slot = p->current;
        p->current = saved;
    }
}

void ge_ScriptRunMainThreads() { ge_ScriptRunThreads(&ge_ScriptTickThreads); }
void ge_ScriptRunRThreads() { ge_ScriptRunThreads(&ge_ScriptFrameThreads); }
void ge_ScriptRunOtherThreads() { ge_ScriptRunThreads(&ge_ScriptSensorThreads); }
