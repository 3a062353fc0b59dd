// Flow-control commands: labels, jumps, key tests, blocks and waits.

#include "game/core/keys.h"
#include "game/core/ticks.h"
#include "game/core/units.h"
#include "game/script/script_local.h"
#include "game/state/scene.h"

#include <initializer_list>

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

// The label of slot s, or the next instruction when the label did not link (logged then).
inline I *Target(I *ins, int s) { return ins->args[s].target ? ins->args[s].target : ins->next; }

// A jump that waits: the run stops and resumes at the label on the next run.
inline I *WaitAt(P *p, I *ins, int s) {
    // Moving p->current to the label makes the returned instruction the current one, which the
    // interpreter takes as a wait. Without a linked label there is no wait and the run goes on.
    I *t = ins->args[s].target;
    if (!t)
        return ins->next;
    p->current = t;
    return t;
}

inline int32_t KeyCode(const I *ins) {
    // The k slot points into ge_KeyState, so the difference is the key's index: ge_KeyState + 30
    // gives 30. A null pointer gives 0.
    const uint8_t *key = static_cast<const uint8_t *>(ins->args[0].ptr);
    return key ? static_cast<int32_t>(key - ge_KeyState) : 0;
}

inline bool KeyDown(I *ins) {
    int32_t code = KeyCode(ins);
    ge_KeyLatch(code);
    return (ge_KeyState[code] & GE_KEY_DOWN) != 0;
}

inline float N(I *ins, int s) { return ge_ScriptGet(ins, s); }

// Commands with a fastOp in the table below also have an inline form in the interpreter, so a
// change to their results must be made in both places.
I *jmp(P *, I *i) { return Target(i, 0); }
I *wjmp(P *p, I *i) { return WaitAt(p, i, 0); }
I *jmp_if_nz(P *, I *i) { return N(i, 0) != 0.0f ? Target(i, 1) : i->next; }
I *jmp_if_z(P *, I *i) { return N(i, 0) == 0.0f ? Target(i, 1) : i->next; }
// A NaN operand equals nothing, so jmp_if_ne jumps on it while the e, l and g forms go on.
I *jmp_if_e(P *, I *i) { return N(i, 0) == N(i, 1) ? Target(i, 2) : i->next; }
I *jmp_if_ne(P *, I *i) { return N(i, 0) != N(i, 1) ? Target(i, 2) : i->next; }
I *jmp_if_l(P *, I *i) { return N(i, 0) < N(i, 1) ? Target(i, 2) : i->next; }
I *jmp_if_g(P *, I *i) { return N(i, 0) > N(i, 1) ? Target(i, 2) : i->next; }
I *wjmp_if_nz(P *p, I *i) { return N(i, 0) != 0.0f ? WaitAt(p, i, 1) : i->next; }
I *wjmp_if_z(P *p, I *i) { return N(i, 0) == 0.0f ? WaitAt(p, i, 1) : i->next; }
I *wjmp_if_l(P *p, I *i) { return N(i, 0) < N(i, 1) ? WaitAt(p, i, 2) : i->next; }
I *jmp_if_key(P *, I *i) {
    if (!KeyDown(i))
        return i->next;
    return Target(i, 1);
}
I *block(P *, I *i) {
    ge_KeyLatch(KeyCode(i));
    return i->next;
}
I *if_key(P *, I *i) { return ge_ScriptCondition(i, KeyDown(i)); }

I *wait_time(P *p, I *i) {
    // The length is read only when no wait is in progress; later runs come back to this
    // instruction and count down. Operand 2 with ge_SceneFps at 30 gives 60 ticks, and at one tick
    // a run it goes on in the 61st.
    if (p->waitCounter == GE_SCRIPT_NO_WAIT)
        p->waitCounter = ge_ScriptCount(static_cast<double>(N(i, 0)) * ge_SceneFps);
    p->waitCounter -= static_cast<int32_t>(ge_FrameTicks);
    if (p->waitCounter >= 0)
        return i;
    p->waitCounter = GE_SCRIPT_NO_WAIT;
    return i->next;
}

I *wait_frames(P *p, I *i) {
    // Counting starts in the same run and ends below 0: operand 1 gives 0 and waits, then -1 and
    // goes on, so 0 does not wait at all.
    if (p->waitCounter == GE_SCRIPT_NO_WAIT)
        p->waitCounter = ge_ScriptCount(N(i, 0));
    p->waitCounter -= 1;
    if (p->waitCounter >= 0)
        return i;
    p->waitCounter = GE_SCRIPT_NO_WAIT;
    return i->next;
}

I *label(P *, I *i) { return i->next; }
// Reached only by running out of the true part of a block: jump past the block's end.
I *else_(P *, I *i) { return ge_ScriptSkipBlock(i); }
I *endif(P *, I *i) { return i->next; }

// Letter positions fix the slots the handlers use: nnl puts the label in slot 2, as jmp_if_e
// expects.
ge_ScriptCommand commands[] = {
    {"jmp", "l", jmp, 0, nullptr, GE_FAST_JMP},
    {"wjmp", "l", wjmp},
    {"jmp_if_nz", "nl", jmp_if_nz, 0, nullptr, GE_FAST_JMP_IF_NZ},
    {"jmp_if_z", "nl", jmp_if_z, 0, nullptr, GE_FAST_JMP_IF_Z},
    {"jmp_if_e", "nnl", jmp_if_e, 0, nullptr, GE_FAST_JMP_IF_E},
    {"jmp_if_ne", "nnl", jmp_if_ne, 0, nullptr, GE_FAST_JMP_IF_NE},
    {"jmp_if_l", "nnl", jmp_if_l, 0, nullptr, GE_FAST_JMP_IF_L},
    {"jmp_if_g", "nnl", jmp_if_g, 0, nullptr, GE_FAST_JMP_IF_G},
    {"wjmp_if_nz", "nl", wjmp_if_nz},
    {"wjmp_if_z", "nl", wjmp_if_z},
    {"wjmp_if_l", "nnl", wjmp_if_l},
    {"jmp_if_key", "kl", jmp_if_key},
    {"block", "k", block},
    {"if_key", "k", if_key, 1},
    {"wait_time", "n", wait_time},
    {"wait_frames", "n", wait_frames},
};

} // namespace

// A named object, because FindLabel compares its address to recognise labels. The s letter keeps
// the label's text through linking, so jumps can still find it.
ge_ScriptCommand ge_ScriptLabelCommand("label", "s", label, 0, nullptr, GE_FAST_NEXT);
ge_ScriptCommand ge_ScriptElseCommand("else", nullptr, else_, 0, nullptr, GE_FAST_ELSE);
ge_ScriptCommand ge_ScriptEndifCommand("endif", nullptr, endif, 0, nullptr, GE_FAST_NEXT);

void ge_ScriptFlowCommands_Register() {
    ge_ScriptRegisterCommands(commands);
    for (ge_ScriptCommand *c :
         {&ge_ScriptLabelCommand, &ge_ScriptElseCommand, &ge_ScriptEndifCommand})
        ge_ScriptRegisterCommands(c, 1);
}
