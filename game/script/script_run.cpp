// The interpreter: the run loop, the condition skip and the key latch.

#include "game/script/script_local.h"
#include "game/shell/keys.h"

#include "base/osi_log.h"

#include <cstring>

namespace {

uint8_t keyLatch[256];
bool keyLatchFirstUse = true;

} // namespace

int32_t ge_ScriptRun(ge_ScriptProgram *program) {
    if (!program->current)
        program->current = program->first;
    if (!program->current)
        return 0;
    for (int32_t steps = 1;; ++steps) {
        ge_ScriptInstruction *instruction = program->current;
        ge_ScriptInstruction *next = instruction->command->handler(program, instruction);
        if (next == program->current)
            return 1;
        if (next && next->program != program) {
            osi_ErrorLog("ge_Script: command %s of program %d left its program; program ended",
                         instruction->command->name, program->programNumber);
            next = nullptr;
        }
        program->current = next;
        if (!next)
            return 0;
        if (steps >= GE_SCRIPT_STEP_LIMIT) {
            osi_ErrorLog("ge_Script: program %d stopped after %d commands without a wait",
                         program->programNumber, steps);
            return 1;
        }
    }
}

namespace {

ge_ScriptInstruction *FindBlockEnd(ge_ScriptInstruction *condition) {
    int32_t depth = 0;
    for (ge_ScriptInstruction *x = condition->next; x; x = x->next) {
        const ge_ScriptCommand *c = x->command;
        if (c == &ge_ScriptElseCommand && depth == 0)
            return x->next;
        if (ge_ScriptIsCondition(x))
            ++depth;
        if (c == &ge_ScriptEndifCommand) {
            if (depth == 0)
                return x->next;
            --depth;
        }
    }
    return nullptr;
}

} // namespace

ge_ScriptInstruction *ge_ScriptSkipBlock(ge_ScriptInstruction *condition) {
    // The scan is kept until the program's instruction list changes.
    ge_ScriptProgram *p = condition->program;
    if (p && p->layout != 0 && condition->skipLayout == p->layout)
        return condition->skip;
    ge_ScriptInstruction *end = FindBlockEnd(condition);
    if (p) {
        condition->skip = end;
        condition->skipLayout = p->layout;
    }
    return end;
}

void ge_KeyLatch(int32_t code) {
    if (code < 0 || code > 255)
        return;
    if (keyLatchFirstUse) {
        memset(keyLatch, 0, sizeof keyLatch);
        keyLatchFirstUse = false;
    }
    bool down = (ge_KeyState[code] & GE_KEY_DOWN) != 0;
    if (keyLatch[code] && down) {
        ge_KeyState[code] = 0;
        return;
    }
    keyLatch[code] = down ? 1 : 0;
}

void ge_KeyLatchReset() { keyLatchFirstUse = true; }
