// The interpreter: the run loop and the condition skip.

#include "base/core/osi_log.h"
#include "game/script/script_local.h"

#include <cstdio>
#include <vector>

// The run form: one record a instruction, in list order, then an end record, so the inline
// commands run without a call, a list walk or the operand kind tests. Positions stand for
// instructions; a command that does not jump goes on at the next position.
namespace {

constexpr uint8_t kEnd = GE_FAST_ELSE + 1; // the record after the last instruction
constexpr int32_t kSkipUnknown = -1;       // a condition's skip, found at its first false run

struct Op {
    uint8_t op;     // GE_FAST_*; GE_FAST_NONE: through the handler
    int32_t jump;   // a jump's label; a condition's skip (or kSkipUnknown)
    float *a;       // slot 0 of arithmetic and comparisons
    const float *b; // slot 1
    ge_ScriptInstruction *instruction;
};

// The form a program keeps (its runForm) for its layout and links.
struct Form final : ge_ScriptRunForm {
    uint32_t layout = 0;
    uint32_t links = 0;
    std::vector<Op> ops;
};

using I = ge_ScriptInstruction;

// The value cell of an operand slot: a constant or a fixed variable; writable only for a
// variable. Null for the general forms.
const float *ReadCell(I *x, int slot) {
    ge_ScriptArg &a = x->args[slot];
    if (a.operand == GE_OPERAND_CONSTANT)
        return &a.literal;
    if (a.operand == GE_OPERAND_FIXED)
        return &a.base->value;
    return nullptr;
}
float *ReadWriteCell(I *x, int slot) { return const_cast<float *>(ReadCell(x, slot)); }
float *WriteCell(I *x, int slot) {
    ge_ScriptArg &a = x->args[slot];
    return a.operand == GE_OPERAND_FIXED ? &a.base->value : nullptr;
}

// The inline form of the instruction at position k, or GE_FAST_NONE when its operands or its
// jump need the handler.
Op MakeOp(const Form &f, const ge_ScriptProgram *program, int32_t k) {
    I *x = f.ops[k].instruction;
    Op o{GE_FAST_NONE, kSkipUnknown, nullptr, nullptr, x};
    uint8_t op = x->command ? x->command->fastOp : static_cast<uint8_t>(GE_FAST_NONE);
    if (op == GE_FAST_NONE || x->program != program)
        return o;
    // A jump's label: the next instruction when it did not link, as its handler does.
    auto target = [&](int slot) {
        const I *t = x->args[slot].target;
        if (!t) {
            o.jump = k + 1;
            return true;
        }
        int32_t n = static_cast<int32_t>(f.ops.size()) - 1;
        o.jump = t->fastIndex;
        return t->program == program && o.jump >= 0 && o.jump < n && f.ops[o.jump].instruction == t;
    };
    bool ok = true;
    switch (op) {
    case GE_FAST_NEXT:
    case GE_FAST_ELSE:
        break;
    case GE_FAST_INC:
    case GE_FAST_DEC:
        o.a = WriteCell(x, 0);
        ok = o.a != nullptr;
        break;
    case GE_FAST_MOV:
    case GE_FAST_ADD:
    case GE_FAST_SUB:
    case GE_FAST_MUL:
    case GE_FAST_DIV:
        o.a = WriteCell(x, 0);
        o.b = ReadCell(x, 1);
        ok = o.a && o.b;
        break;
    case GE_FAST_JMP:
        ok = target(0);
        break;
    case GE_FAST_JMP_IF_NZ:
    case GE_FAST_JMP_IF_Z:
        o.a = ReadWriteCell(x, 0);
        ok = o.a && target(1);
        break;
    case GE_FAST_JMP_IF_E:
    case GE_FAST_JMP_IF_NE:
    case GE_FAST_JMP_IF_L:
    case GE_FAST_JMP_IF_G:
        o.a = ReadWriteCell(x, 0);
        o.b = ReadCell(x, 1);
        ok = o.a && o.b && target(2);
        break;
    case GE_FAST_IF_NZ:
    case GE_FAST_IF_Z:
        o.a = ReadWriteCell(x, 0);
        ok = o.a != nullptr;
        break;
    default: // the two-operand conditions
        o.a = ReadWriteCell(x, 0);
        o.b = ReadCell(x, 1);
        ok = o.a && o.b;
        break;
    }
    if (ok)
        o.op = op;
    else
        o.jump = kSkipUnknown;
    return o;
}

GE_SCRIPT_STEP_PATH Form *RunForm(ge_ScriptProgram *program) {
    Form *f = static_cast<Form *>(program->runForm);
    if (f && f->layout == program->layout && f->links == program->links)
        return f;
    if (!f)
        program->runForm = f = new Form;
    f->layout = program->layout;
    f->links = program->links;
    f->ops.clear();
    for (I *x = program->first; x; x = x->next) {
        x->fastIndex = static_cast<int32_t>(f->ops.size());
        f->ops.push_back(Op{GE_FAST_NONE, kSkipUnknown, nullptr, nullptr, x});
    }
    f->ops.push_back(Op{kEnd, kSkipUnknown, nullptr, nullptr, nullptr});
    int32_t n = static_cast<int32_t>(f->ops.size()) - 1;
    for (int32_t k = 0; k < n; ++k)
        f->ops[k] = MakeOp(*f, program, k);
    return f;
}

// Finds where a false condition (or an else) goes on, once for the form: the end record when
// the block runs to the end of the program.
void FindSkip(Op *ops, Op &o) {
    I *x = ge_ScriptSkipBlock(o.instruction);
    o.jump = x ? x->fastIndex : static_cast<int32_t>(&o - ops) + 1;
    if (!x)
        while (ops[o.jump].op != kEnd)
            ++o.jump;
}

inline int32_t Skip(Op *ops, Op &o) {
    if (o.jump == kSkipUnknown)
        FindSkip(ops, o);
    return o.jump;
}

// Runs inline commands from position pc while steps stays below the limit; returns where it
// stopped: -1 at the end of the program, else the next command (one without inline form, or
// any when the limit was reached). steps counts the commands run. Each command ends with its
// own dispatch (labels as values), which the branch predictor follows far better than one
// shared switch.
GE_SCRIPT_STEP_PATH int32_t RunInline(Op *ops, int32_t pc, int32_t &steps) {
    static const void *const kCode[] = {
        &&none,     &&next,     &&mov,  &&add,       &&sub,      &&mul,      &&div,
        &&inc,      &&dec,      &&jmp,  &&jmp_if_nz, &&jmp_if_z, &&jmp_if_e, &&jmp_if_ne,
        &&jmp_if_l, &&jmp_if_g, &&if_g, &&if_l,      &&if_ge,    &&if_le,    &&if_e,
        &&if_ne,    &&if_nz,    &&if_z, &&else_,     &&end,
    };
    static_assert(sizeof kCode / sizeof kCode[0] == kEnd + 1, "one entry per inline form");
    const int32_t limitSteps = ge_ScriptStepLimit;
    int32_t left = limitSteps - steps;
    Op *o = ops + pc;
#define GE_DISPATCH()                                                                              \
    do {                                                                                           \
        if (--left == 0)                                                                           \
            goto limit;                                                                            \
        goto *kCode[o->op];                                                                        \
    } while (0)
#define GE_ARITHMETIC(NAME, EXPR)                                                                  \
    NAME:                                                                                          \
    *o->a = EXPR;                                                                                  \
    ++o;                                                                                           \
    GE_DISPATCH();
#define GE_JUMP_IF(NAME, TEST)                                                                     \
    NAME:                                                                                          \
    if (TEST)                                                                                      \
        o = ops + o->jump;                                                                         \
    else                                                                                           \
        ++o;                                                                                       \
    GE_DISPATCH();
#define GE_BLOCK_IF(NAME, TEST)                                                                    \
    NAME:                                                                                          \
    if (TEST)                                                                                      \
        ++o;                                                                                       \
    else                                                                                           \
        o = ops + Skip(ops, *o);                                                                   \
    GE_DISPATCH();
    if (left <= 0)
        goto limit;
    goto *kCode[o->op];
none:
    steps = limitSteps - left;
    return static_cast<int32_t>(o - ops);
end:
    steps = limitSteps - left;
    return -1;
next:
    ++o;
    GE_DISPATCH();
    GE_ARITHMETIC(mov, *o->b)
    GE_ARITHMETIC(add, *o->a + *o->b)
    GE_ARITHMETIC(sub, *o->a - *o->b)
    GE_ARITHMETIC(mul, *o->a * *o->b)
    GE_ARITHMETIC(div, *o->a / *o->b)
    GE_ARITHMETIC(inc, *o->a + 1.0f)
    GE_ARITHMETIC(dec, *o->a - 1.0f)
jmp:
    o = ops + o->jump;
    GE_DISPATCH();
    GE_JUMP_IF(jmp_if_nz, *o->a != 0.0f)
    GE_JUMP_IF(jmp_if_z, *o->a == 0.0f)
    GE_JUMP_IF(jmp_if_e, *o->a == *o->b)
    GE_JUMP_IF(jmp_if_ne, *o->a != *o->b)
    GE_JUMP_IF(jmp_if_l, *o->a < *o->b)
    GE_JUMP_IF(jmp_if_g, *o->a > *o->b)
    GE_BLOCK_IF(if_g, *o->a > *o->b)
    GE_BLOCK_IF(if_l, *o->a < *o->b)
    GE_BLOCK_IF(if_ge, *o->a >= *o->b)
    GE_BLOCK_IF(if_le, *o->a <= *o->b)
    GE_BLOCK_IF(if_e, *o->a == *o->b)
    GE_BLOCK_IF(if_ne, *o->a != *o->b)
    GE_BLOCK_IF(if_nz, *o->a != 0.0f)
    GE_BLOCK_IF(if_z, *o->a == 0.0f)
else_:
    o = ops + Skip(ops, *o);
    GE_DISPATCH();
#undef GE_DISPATCH
#undef GE_ARITHMETIC
#undef GE_JUMP_IF
#undef GE_BLOCK_IF
limit:
    steps = limitSteps;
    return o->op == kEnd ? -1 : static_cast<int32_t>(o - ops);
}

// Names the program, the thread (or the program's own run) and where it stopped.
void StepLimitLog(const ge_ScriptProgram *program, int32_t steps) {
    // A program that a thread's command runs in turn is not that thread.
    const ge_ScriptThreadRunning &t = ge_ScriptRunningThread;
    char thread[48];
    if (t.table && t.program == program)
        snprintf(thread, sizeof thread, "%s %d", t.table, t.slot);
    else
        snprintf(thread, sizeof thread, "its own run");
    osi_ErrorLog("ge_Script: program %d (%s) stopped after %d commands without a wait, at "
                 "command %d",
                 program->programNumber, thread, steps,
                 ge_ScriptInstructionPosition(program->current));
}

} // namespace

int32_t ge_ScriptStepLimit = GE_SCRIPT_STEP_LIMIT;

GE_SCRIPT_STEP_PATH int32_t ge_ScriptRun(ge_ScriptProgram *program) {
    if (!program->current)
        program->current = program->first;
    if (!program->current)
        return 0;
    int32_t steps = 0; // commands run
    for (;;) {
        ge_ScriptInstruction *instruction = program->current;
        Form *form = RunForm(program);
        int32_t pc = instruction->fastIndex;
        // A command without an inline form goes straight to its handler: entering the inline
        // loop only to leave it again cost a loop of handler commands a third of its time.
        if (pc >= 0 && pc < static_cast<int32_t>(form->ops.size()) &&
            form->ops[pc].instruction == instruction && form->ops[pc].op != GE_FAST_NONE) {
            pc = RunInline(form->ops.data(), pc, steps);
            if (pc < 0) {
                program->current = nullptr;
                return 0;
            }
            instruction = program->current = form->ops[pc].instruction;
            if (steps >= ge_ScriptStepLimit) {
                StepLimitLog(program, steps);
                return 1;
            }
        }
        // Through the handler; it may change the program, so the form is checked again.
        ++steps;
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
        if (steps >= ge_ScriptStepLimit) {
            StepLimitLog(program, steps);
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
