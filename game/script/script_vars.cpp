// Variables, arrays, arithmetic, comparisons, the test accumulator, Rnd and the mouse; the
// operands' general forms.

#include "base/core/osi_log.h"
#include "game/core/polled_input.h"
#include "game/script/random.h"
#include "game/script/script.h"
#include "game/script/script_local.h"
#include "game/state/scene.h"

#include <cmath>

// Implements script commands for arithmetic, comparison, random numbers and the mouse. Each
// handler gets its instruction, reads operands through N or F, stores results through Set and
// returns the instruction to run next; conditional commands leave that choice to
// ge_ScriptCondition. The t commands, sel_mouse and if_test have no operand for their result and
// share ge_ScriptTest instead, so a script runs test first and if_test last. The functions at the
// end resolve operands whose array index is itself a variable.
ge_ScriptTestState ge_ScriptTest;

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

inline float N(I *i, int s) { return ge_ScriptGet(i, s); }
inline void Set(I *i, int s, float v) { ge_ScriptSet(i, s, v); }
// Reads the number stored in the argument itself, with no variable or array lookup, so it fits
// only operands declared "f" in the table below.
inline float F(I *i, int s) { return i->args[s].f; }
inline I *If(I *i, bool holds) { return ge_ScriptCondition(i, holds); }

I *variable(P *, I *i) {
    if (i->scene && i->args[0].text)
        i->scene->SetVariable(i->args[0].text, F(i, 1));
    return i->next;
}
I *array(P *, I *i) { return i->next; }

// Compares only the first array's length: {1,2} against {1,2,3} gives 1, the other way round 0. A
// null or empty first array equals anything.
I *set_if_eqarray(P *, I *i) {
    auto *a = static_cast<ge_ScriptArray *>(i->args[1].ptr);
    auto *b = static_cast<ge_ScriptArray *>(i->args[2].ptr);
    bool equal = true;
    if (a && a->count > 0) {
        // Elements missing from the second array count as different.
        if (!b || b->count < a->count)
            equal = false;
        for (int32_t k = 0; equal && k < a->count; ++k)
            equal = a->elements[k].value == b->elements[k].value;
    }
    Set(i, 0, equal ? 1.0f : 0.0f);
    return i->next;
}

I *mov(P *, I *i) {
    Set(i, 0, N(i, 1));
    return i->next;
}
I *add(P *, I *i) {
    Set(i, 0, N(i, 0) + N(i, 1));
    return i->next;
}
I *sub(P *, I *i) {
    Set(i, 0, N(i, 0) - N(i, 1));
    return i->next;
}
I *mul(P *, I *i) {
    Set(i, 0, N(i, 0) * N(i, 1));
    return i->next;
}
// No check for zero: with IEEE floats 1/0 stores infinity and 0/0 stores NaN, and the script runs
// on.
I *div_(P *, I *i) {
    Set(i, 0, N(i, 0) / N(i, 1));
    return i->next;
}
I *inc(P *, I *i) {
    Set(i, 0, N(i, 0) + 1.0f);
    return i->next;
}
I *dec(P *, I *i) {
    Set(i, 0, N(i, 0) - 1.0f);
    return i->next;
}
// Any non-zero value counts as on, so 5 becomes 0 and the next call makes it 1.
I *switch_(P *, I *i) {
    Set(i, 0, N(i, 0) != 0.0f ? 0.0f : 1.0f);
    return i->next;
}
I *Rnd(P *, I *i) {
    double max = N(i, 1);
    // Gives whole numbers from 0 to max - 1: with max 10 a fraction of 0.57 gives 5. Should the
    // fraction reach 1, the product equals max and is pulled back to 9.
    double r = std::trunc(ge_RandomFraction() * max);
    if (r == max)
        r = std::trunc(max - 1.0);
    Set(i, 0, static_cast<float>(r));
    return i->next;
}

// The var commands mirror the ones above, but their second operand is a fixed number read by F.
I *varset(P *, I *i) {
    Set(i, 0, F(i, 1));
    return i->next;
}
I *varadd(P *, I *i) {
    Set(i, 0, N(i, 0) + F(i, 1));
    return i->next;
}
I *varsub(P *, I *i) {
    Set(i, 0, N(i, 0) - F(i, 1));
    return i->next;
}
I *varmultiply(P *, I *i) {
    Set(i, 0, N(i, 0) * F(i, 1));
    return i->next;
}
I *vardivide(P *, I *i) {
    Set(i, 0, N(i, 0) / F(i, 1));
    return i->next;
}

// A NaN operand makes each of these comparisons false except the != ones, if_ne and if_nz, which
// then hold.
I *if_g(P *, I *i) { return If(i, N(i, 0) > N(i, 1)); }
I *if_l(P *, I *i) { return If(i, N(i, 0) < N(i, 1)); }
I *if_ge(P *, I *i) { return If(i, N(i, 0) >= N(i, 1)); }
I *if_le(P *, I *i) { return If(i, N(i, 0) <= N(i, 1)); }
I *if_e(P *, I *i) { return If(i, N(i, 0) == N(i, 1)); }
I *if_ne(P *, I *i) { return If(i, N(i, 0) != N(i, 1)); }
I *if_nz(P *, I *i) { return If(i, N(i, 0) != 0.0f); }
I *if_z(P *, I *i) { return If(i, N(i, 0) == 0.0f); }
I *if_inrange(P *, I *i) {
    float a = N(i, 0), b = N(i, 1), c = N(i, 2);
    return If(i, a < b && b < c);
}
I *if_outrange(P *, I *i) {
    // The bounds themselves count as outside: a=1, b=1, c=5 fails if_inrange and passes here.
    float a = N(i, 0), b = N(i, 1), c = N(i, 2);
    return If(i, b <= a || b >= c);
}

I *ifvargreat(P *, I *i) { return If(i, N(i, 0) > F(i, 1)); }
I *ifvarless(P *, I *i) { return If(i, N(i, 0) < F(i, 1)); }
I *ifvargreateq(P *, I *i) { return If(i, N(i, 0) >= F(i, 1)); }
I *ifvarlesseq(P *, I *i) { return If(i, N(i, 0) <= F(i, 1)); }
I *ifvareq(P *, I *i) { return If(i, N(i, 0) == F(i, 1)); }
I *ifvarnoteq(P *, I *i) { return If(i, N(i, 0) != F(i, 1)); }
I *ifvartrue(P *, I *i) { return If(i, N(i, 0) != 0.0f); }
I *ifvarfalse(P *, I *i) { return If(i, N(i, 0) == 0.0f); }

// Merges the result saved by and_ or or_ with the newest one. Mode 0 leaves the newest result
// alone, so without and/or between them a later comparison replaces an earlier one. Mode and saved
// value stay set until the next test, and or or.
void Combine() {
    ge_ScriptTestState &t = ge_ScriptTest;
    if (t.mode == 1)
        t.result = (t.saved != 0 && t.result != 0) ? 1 : 0;
    else if (t.mode == 2)
        t.result = (t.saved != 0 || t.result != 0) ? 1 : 0;
}
I *Test(I *i, bool holds) {
    ge_ScriptTest.result = holds ? 1 : 0;
    Combine();
    return i->next;
}
I *test(P *, I *i) {
    ge_ScriptTest = {0, 0, 0};
    return i->next;
}
I *t_eq(P *, I *i) { return Test(i, N(i, 0) == N(i, 1)); }
I *t_ne(P *, I *i) { return Test(i, N(i, 0) != N(i, 1)); }
I *t_lt(P *, I *i) { return Test(i, N(i, 0) < N(i, 1)); }
I *t_gt(P *, I *i) { return Test(i, N(i, 0) > N(i, 1)); }
// Chains run strictly left to right, with no precedence. If t= gives 1, and saves it; t< gives 0,
// so the result is 0; or saves that 0, and t> giving 1 makes the result 1, as in (A and B) or C.
I *and_(P *, I *i) {
    ge_ScriptTest.saved = ge_ScriptTest.result;
    ge_ScriptTest.mode = 1;
    return i->next;
}
I *or_(P *, I *i) {
    ge_ScriptTest.saved = ge_ScriptTest.result;
    ge_ScriptTest.mode = 2;
    return i->next;
}
I *if_test(P *, I *i) { return If(i, ge_ScriptTest.result != 0); }

// Pointer position in percent of the display; 0 while the display size is unknown.
float Percent(int32_t pos, int32_t size) {
    // The product is taken in 64 bits so that a large position times 100 can't overflow. Position
    // 960 of 1920 gives 50.
    return size > 0 ? static_cast<float>(static_cast<int64_t>(pos) * 100) / static_cast<float>(size)
                    : 0.0f;
}
I *get_mouse(P *, I *i) {
    Set(i, 0, Percent(ge_LastInput.x, ge_ScreenWidth));
    Set(i, 1, Percent(ge_LastInput.y, ge_ScreenHeight));
    Set(i, 2, static_cast<float>(ge_LastInput.left));
    Set(i, 3, static_cast<float>(ge_LastInput.right));
    return i->next;
}
// Holds while the left button is down and the pointer lies strictly inside a square reaching s
// percent to each side of (x, y). With x 50 and s 5, 48 is inside and 55 is not.
I *sel_mouse(P *, I *i) {
    float x = N(i, 0), y = N(i, 1), s = N(i, 2);
    float px = Percent(ge_LastInput.x, ge_ScreenWidth);
    float py = Percent(ge_LastInput.y, ge_ScreenHeight);
    bool inside = ge_LastInput.left != 0 && x - s < px && px < x + s && y - s < py && py < y + s;
    // Stored without Combine, so an earlier and/or has no effect on it; a following and/or does
    // save it as its left side.
    ge_ScriptTest.result = inside ? 1 : 0;
    return i->next;
}

// A pattern has one letter per operand, in slot order, and must cover the slots its handler reads.
// The 1 after a handler marks the commands that return through If. ifvartrue and ifvarfalse
// declare an "f" operand that their handlers don't read.
ge_ScriptCommand commands[] = {
    {"variable", "sf", variable},
    {"array", "N", array},
    {"set_if_eqarray", "nZZ", set_if_eqarray},
    {"mov", "nn", mov, 0, nullptr, GE_FAST_MOV},
    {"add", "nn", add, 0, nullptr, GE_FAST_ADD},
    {"sub", "nn", sub, 0, nullptr, GE_FAST_SUB},
    {"mul", "nn", mul, 0, nullptr, GE_FAST_MUL},
    {"div", "nn", div_, 0, nullptr, GE_FAST_DIV},
    {"inc", "n", inc, 0, nullptr, GE_FAST_INC},
    {"dec", "n", dec, 0, nullptr, GE_FAST_DEC},
    {"switch", "n", switch_},
    {"Rnd", "nn", Rnd},
    {"varset", "vf", varset},
    {"varadd", "vf", varadd},
    {"varsub", "vf", varsub},
    {"varmultiply", "vf", varmultiply},
    {"vardivide", "vf", vardivide},
    {"if_g", "nn", if_g, 1, nullptr, GE_FAST_IF_G},
    {"if_l", "nn", if_l, 1, nullptr, GE_FAST_IF_L},
    {"if_ge", "nn", if_ge, 1, nullptr, GE_FAST_IF_GE},
    {"if_le", "nn", if_le, 1, nullptr, GE_FAST_IF_LE},
    {"if_e", "nn", if_e, 1, nullptr, GE_FAST_IF_E},
    {"if_ne", "nn", if_ne, 1, nullptr, GE_FAST_IF_NE},
    {"if_nz", "n", if_nz, 1, nullptr, GE_FAST_IF_NZ},
    {"if_z", "n", if_z, 1, nullptr, GE_FAST_IF_Z},
    {"if_inrange", "nnn", if_inrange, 1, "if a<b && b<c then ..."},
    {"if_outrange", "nnn", if_outrange, 1, "if b<=a || b>=c then ..."},
    {"ifvargreat", "vf", ifvargreat, 1},
    {"ifvarless", "vf", ifvarless, 1},
    {"ifvargreateq", "vf", ifvargreateq, 1},
    {"ifvarlesseq", "vf", ifvarlesseq, 1},
    {"ifvareq", "vf", ifvareq, 1},
    {"ifvarnoteq", "vf", ifvarnoteq, 1},
    {"ifvartrue", "vf", ifvartrue, 1},
    {"ifvarfalse", "vf", ifvarfalse, 1},
    {"test", nullptr, test},
    {"t=", "nn", t_eq},
    {"t!=", "nn", t_ne},
    {"t<", "nn", t_lt},
    {"t>", "nn", t_gt},
    {"and", nullptr, and_},
    {"or", nullptr, or_},
    {"if_test", nullptr, if_test, 1},
    {"get_mouse", "nnnn", get_mouse},
    {"sel_mouse", "nnn", sel_mouse},
};

} // namespace

void ge_ScriptVariableCommands_Register() { ge_ScriptRegisterCommands(commands); }

// Finds the array element an indexed operand means right now; the index variable is read on each
// call, so the same instruction can reach another element next time. With count 4, 3.9 gives
// element 3, -0.5 element 0, and 4 gives null.
ge_ScriptVariable *ge_ScriptOperand(ge_ScriptInstruction *instruction, int slot) {
    ge_ScriptArg &a = instruction->args[slot];
    if (!a.index)
        return nullptr;
    float v = a.index->value;
    // Truncation toward zero; NaN and anything outside the run fail the test.
    if (a.count > 0 && v > -1.0f && v < static_cast<float>(a.count))
        return a.base + static_cast<int32_t>(v);
    // One bit serves the whole instruction, so a bad index inside a loop is logged once, whichever
    // slot it came from.
    if (!(instruction->reported & GE_SCRIPT_REPORTED_INDEX)) {
        instruction->reported |= GE_SCRIPT_REPORTED_INDEX;
        osi_ErrorLog("ge_Script: array element %g outside 0..%d in command %s",
                     static_cast<double>(v), a.count - 1, instruction->command->name);
    }
    return nullptr;
}

// An operand without an index yields its literal; an index out of range reads as 0, so the script
// goes on.
float ge_ScriptGetAny(ge_ScriptInstruction *instruction, int slot) {
    ge_ScriptArg &a = instruction->args[slot];
    if (!a.index)
        return a.literal;
    ge_ScriptVariable *v = ge_ScriptOperand(instruction, slot);
    return v ? v->value : 0.0f;
}

// A write to an operand without an index, or to an element out of range, is dropped.
void ge_ScriptSetAny(ge_ScriptInstruction *instruction, int slot, float value) {
    if (ge_ScriptVariable *v = ge_ScriptOperand(instruction, slot))
        v->value = value;
}
