// Variables, arrays, arithmetic, comparisons, the test accumulator, Rnd and the mouse.

#include "game/core/polled_input.h"
#include "game/script/random.h"
#include "script_fixture.h"

#include <cmath>

namespace {

// Runs small scripts against known variables and checks the values they leave. Most command rules
// sit in a table whose rows each give a script and the x it must produce; the parameterized test
// makes the variables, compiles, runs once and compares. The separate tests cover what a single x
// cannot show: when names are bound, what linking decides about operands, the random numbers and
// the mouse. Variables have to exist before Load, because operands are bound while compiling.
struct VarCase {
    const char *name;
    const char *script; // runs once with x = 3, y = 2, i = 2.7 and r = 0
    float x;            // x afterwards
};

// Indices drop their fraction: i = 2.7 picks element 2 of 1 2 3, which is 3. Reads outside an
// array give 0, also for a NaN index, and -0.5 becomes 0, which an empty array does not have.
// Range tests leave out their bounds, so x = 3 is not in the range 2 to 3. A joining word stays in
// force until another replaces it: 1=1 and 2=2, then 3=4, is false. set_if_eqarray compares as
// many elements as its first array has, so a longer second array can still be equal.
const VarCase kVars[] = {
    {"mov", "mov x 5", 5},
    {"mov_literal_destination", "mov 5 x", 3},
    {"add", "add x y", 5},
    {"sub", "sub x 0.5", 2.5f},
    {"mul", "mul x y", 6},
    {"div", "div x y", 1.5f},
    {"inc", "inc x", 4},
    {"dec", "dec x", 2},
    {"switch_nonzero", "mov x 2.5 switch x", 0},
    {"switch_zero", "mov x 0 switch x", 1},
    {"varset", "varset x 7.5", 7.5f},
    {"varadd", "varadd x 1", 4},
    {"varsub", "varsub x 1", 2},
    {"varmultiply", "varmultiply x 2", 6},
    {"vardivide", "vardivide x 2", 1.5f},
    {"percent_suffix", "varset x 50%", 0.5f},
    {"array_fixed_element", "array A 1 2 3\nmov x A 1", 2},
    {"array_index_variable_truncates", "array A 1 2 3\nmov x A i", 3},
    {"array_index_array", "array A 1 2 3\narray B 0 2\nmov x A B 1", 3},
    {"array_store_through_index", "array A 1 2 3\nmov A i 9 mov x A 2", 9},
    {"array_fixed_element_outside", "array A 1 2\nmov x A 5", 0},
    {"array_index_outside_reads_zero", "array A 1 2\nmov i 7 mov x A i", 0},
    {"empty_array_index_reads_zero", "array E\nmov i -0.5 mov x E i mov E i 4", 0},
    {"array_index_nan_reads_zero", "array A 1 2\nmov i 0 div i 0 mov x A i", 0},
    {"if_g", "if_g x y mov x 1 endif", 1},
    {"if_l_false", "if_l x y mov x 1 endif", 3},
    {"if_ge_equal", "if_ge x 3 mov x 1 endif", 1},
    {"if_le", "if_le y x mov x 1 endif", 1},
    {"if_e", "if_e x 3 mov x 1 endif", 1},
    {"if_ne_false", "if_ne x 3 mov x 1 endif", 3},
    {"if_nz", "if_nz x mov x 1 endif", 1},
    {"if_z_false", "if_z x mov x 1 endif", 3},
    {"if_inrange", "if_inrange y x 4 mov x 1 endif", 1},
    {"if_inrange_edge_false", "if_inrange y x 3 mov x 1 endif", 3},
    {"if_outrange_edge", "if_outrange y x 3 mov x 1 endif", 1},
    {"ifvargreat", "ifvargreat x 2.5 mov x 1 endif", 1},
    {"ifvarless_false", "ifvarless x 2.5 mov x 1 endif", 3},
    {"ifvargreateq", "ifvargreateq x 3 mov x 1 endif", 1},
    {"ifvarlesseq", "ifvarlesseq x 3 mov x 1 endif", 1},
    {"ifvareq", "ifvareq x 3 mov x 1 endif", 1},
    {"ifvarnoteq_false", "ifvarnoteq x 3 mov x 1 endif", 3},
    {"ifvartrue", "ifvartrue x 0 mov x 1 endif", 1},
    {"ifvarfalse_false", "ifvarfalse x 0 mov x 1 endif", 3},
    {"ifvartrue_missing_variable", "ifvartrue nothing 0 mov x 1 endif", 3},
    {"test_or", "test t= 1 1 or t= 1 2 if_test mov x 1 endif", 1},
    {"test_and", "test t= 1 1 and t= 1 2 if_test mov x 1 endif", 3},
    {"test_and_stays_pending", "test t= 1 1 and t= 2 2 t= 3 4 if_test mov x 1 endif", 3},
    {"test_compare_kinds", "test t!= 1 2 and t< 1 2 and t> 2 1 if_test mov x 1 endif", 1},
    {"set_if_eqarray_equal", "array A 1 2\narray B 1 2 3\nset_if_eqarray x A B", 1},
    {"set_if_eqarray_differs", "array A 1 2\narray B 1 5\nset_if_eqarray x A B", 0},
    {"set_if_eqarray_second_shorter", "array A 1 2 3\narray B 1 2\nset_if_eqarray x A B", 0},
    {"set_if_eqarray_missing_second", "array A 1 2\nset_if_eqarray x A Nope", 0},
    {"rnd_zero_maximum", "Rnd x 0", -1},
    {"rnd_first_value_after_seed", "Rnd x 10", 3},
};

// ScriptTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Vars : public test::ScriptTest, public testing::WithParamInterface<VarCase> {};

TEST_P(Vars, ComputesX) {
    MakeVar("x", 3);
    MakeVar("y", 2);
    MakeVar("i", 2.7f);
    MakeVar("r", 0);
    Load(GetParam().script);
    // 0 means the script ran to its end; a run stopped at the step limit returns 1.
    EXPECT_EQ(ge_ScriptRun(&program), 0);
    EXPECT_FLOAT_EQ(Var("x"), GetParam().x);
}

// The case name becomes part of the test name, so each row needs its own, made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Script, Vars, testing::ValuesIn(kVars),
                         [](const testing::TestParamInfo<VarCase> &i) { return i.param.name; });

using Variables = test::ScriptTest;

// The second command finds the variable of the first and sets it to 2 instead of adding another,
// and the lookup by "speed" ignores case too.
TEST_F(Variables, VariableCommandCreatesOnceWhateverTheCase) {
    Load("variable Speed 1 variable SPEED 2");
    ge_ScriptRun(&program);
    EXPECT_EQ(scene.variables.count, 1);
    EXPECT_FLOAT_EQ(Var("speed"), 2.0f);
}

// The variable command creates x when the script runs, which is too late for the operands behind
// it. So mov leaves the new x at 1, and tracen reads the unbound name as 0.
TEST_F(Variables, OperandsBindWhenCompiled) {
    // x does not exist yet: both operands of mov are literals.
    Load("variable x 1 mov x 5 tracen x");
    ge_ScriptRun(&program);
    EXPECT_FLOAT_EQ(Var("x"), 1.0f);
    EXPECT_EQ(test::Trace(), "0");
}

TEST_F(Variables, MissingVariableOperandShowsAMessageAndBindsTheNullVariable) {
    Load("varset nowhere 4 ifvartrue nowhere 0 trace set endif");
    // One box for each operand that was not found, both shown by Load before the script runs.
    ASSERT_EQ(test::Boxes().size(), 2u);
    EXPECT_EQ(test::Boxes()[0],
              "E3D: Can't FIND variable/array nowhere compiling command varset in a script");
    ge_ScriptRun(&program);
    // varset wrote the null variable, which ifvartrue then reads.
    EXPECT_EQ(test::Trace(), "set");
}

// The array command is instruction 0, so the four movs start at 1. The run sets x to 5, stores
// that in element 2, then reads element 1 through i, which gives 2. The last mov changes element 1
// afterwards and leaves x alone.
TEST_F(Variables, LinkSettlesWhatEachOperandIs) {
    MakeVar("x", 3);
    MakeVar("i", 1);
    Load("array A 1 2 3\nmov x 5 mov A 2 x mov x A i mov A i 7");
    ge_ScriptInstruction *mov1 = ge_ScriptInstructionAt(&program, 1);
    ge_ScriptInstruction *mov2 = mov1->next, *mov3 = mov2->next, *mov4 = mov3->next;
    EXPECT_EQ(mov1->args[0].operand, GE_OPERAND_FIXED);
    EXPECT_EQ(mov1->args[1].operand, GE_OPERAND_CONSTANT);
    EXPECT_EQ(mov2->args[0].operand, GE_OPERAND_FIXED); // a fixed element
    // An array name and its index form one operand, so this is args[1] although the script spells
    // it with two words.
    EXPECT_EQ(mov3->args[1].operand, GE_OPERAND_INDEXED);
    EXPECT_EQ(mov4->args[0].operand, GE_OPERAND_INDEXED);
    ge_ScriptRun(&program);
    EXPECT_FLOAT_EQ(Var("x"), 2.0f);
}

TEST_F(Variables, OperandsOfAnUnlinkedProgramTakeTheGeneralPath) {
    MakeVar("x", 3);
    MakeVar("i", 1);
    ge_ScriptProgram unlinked;
    // Calls Compile without Link, unlike Load, so the text needs its own end and the operands keep
    // their unsettled kind. The result must match a linked run: x becomes 3 + 5 = 8, element 1
    // takes 8, and x ends as 8 + 8 = 16.
    driver.Compile(&unlinked, "array A 1 2 3\nadd x 5 mov A i x add x A i\nend\n");
    EXPECT_EQ(ge_ScriptInstructionAt(&unlinked, 1)->args[0].operand, GE_OPERAND_ANY);
    ge_ScriptRun(&unlinked);
    EXPECT_FLOAT_EQ(Var("x"), 16.0f);
}

// Running an ended program again starts it from the top, so the trace gathers 500 values. Blanks
// separate them, so "10" could only come from the maximum itself and not from a 1 beside a 0. The
// minus sign would show the -1 that Rnd gives for a zero maximum.
TEST_F(Variables, RndStaysBelowItsMaximum) {
    MakeVar("r", 0);
    MakeVar("seen", 0);
    Load("Rnd r 10 tracen r");
    for (int n = 0; n < 500; ++n)
        ge_ScriptRun(&program);
    std::string t = test::Trace();
    for (int v = 0; v <= 9; ++v)
        EXPECT_NE(t.find(std::to_string(v)), std::string::npos) << v;
    EXPECT_EQ(t.find("10"), std::string::npos);
    EXPECT_EQ(t.find('-'), std::string::npos);
}

// Pins the exact numbers that follow a seed, so a change to the generator's arithmetic fails here
// even if the values still look random.
TEST_F(Variables, RandomGeneratorSequence) {
    ge_RandomSeed(123456);
    EXPECT_EQ(ge_RandomNext(), 9977);
    EXPECT_EQ(ge_RandomNext(), 22818);
    EXPECT_EQ(ge_RandomNext(), 10150);
}

TEST_F(Variables, GetMouseInPercent) {
    // Starting at -1, which is none of the expected values, shows a variable the command failed to
    // write.
    for (const char *v : {"mx", "my", "ml", "mr"})
        MakeVar(v, -1);
    // The fixture's screen is 640 by 480, so 320 is 50 % across and 120 is 25 % down. The buttons
    // arrive as plain 1 and 0.
    ge_LastInput = {320, 120, 1, 0};
    Load("get_mouse mx my ml mr");
    ge_ScriptRun(&program);
    EXPECT_FLOAT_EQ(Var("mx"), 50.0f);
    EXPECT_FLOAT_EQ(Var("my"), 25.0f);
    EXPECT_FLOAT_EQ(Var("ml"), 1.0f);
    EXPECT_FLOAT_EQ(Var("mr"), 0.0f);
}

TEST_F(Variables, SelMouseInsideTheSquareOnly) {
    struct {
        int32_t x, y, left;
        int32_t result;
    } cases[] = {
        {320, 240, 1, 1}, // centre, button down
        {320, 240, 0, 0}, // button up
        {384, 240, 1, 0}, // exactly on the edge (60 %)
        {383, 240, 1, 1},
    };
    // The square is centred at 50 % of each axis and reaches 10 % to either side. On a width of
    // 640 its right edge is at 384, while 383 is about 59.8 % and still inside.
    Load("sel_mouse 50 50 10");
    for (auto &c : cases) {
        ge_LastInput = {c.x, c.y, c.left, 0};
        // 7 is neither outcome, so a run that leaves the result untouched fails whichever answer
        // is expected.
        ge_ScriptTest.result = 7;
        ge_ScriptRun(&program);
        EXPECT_EQ(ge_ScriptTest.result, c.result) << c.x << " " << c.left;
    }
}

// The division is carried out and x becomes infinite; no guard replaces the result. The table's
// NaN index case depends on the same rule when it divides 0 by 0.
TEST_F(Variables, DivisionByZeroFollowsFloatRules) {
    MakeVar("x", 1);
    Load("div x 0");
    ge_ScriptRun(&program);
    EXPECT_TRUE(std::isinf(Var("x")));
}

} // namespace
