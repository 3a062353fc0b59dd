// The interpreter and flow control: labels, jumps, waits, nested blocks, key tests.

#include "game/core/keys.h"
#include "game/core/ticks.h"
#include "script_fixture.h"

#include <cstring>
#include <string>

namespace {

struct FlowCase {
    const char *name;
    float x, y; // values of the variables x and y
    const char *script;
    int frames;
    const char *trace; // trace words, "|" after each frame
};

const FlowCase kFlow[] = {
    {"loop_with_label", 0, 0, "label top tracen x inc x jmp_if_l x 3 top trace done", 2,
     "0 1 2 done | 3 done |"},
    {"jump_forward", 0, 0, "jmp skip trace no label skip trace yes", 1, "yes |"},
    {"label_case_sensitive_falls_through", 0, 0, "jmp Skip trace a label skip trace b", 1, "a b |"},
    {"duplicate_label_first_wins", 0, 0,
     "trace s label L trace one jmp_if_g x 0 out inc x jmp L label L trace two label out trace e",
     1, "s one one e |"},
    {"wjmp_resumes_at_label", 0, 0, "trace a wjmp L trace b label L trace c", 3, "a | c | a |"},
    {"wait_frames_two", 0, 0, "trace a wait_frames 2 trace b", 4, "a | | b | a |"},
    {"wait_frames_zero", 0, 0, "trace a wait_frames 0 trace b", 1, "a b |"},
    {"conditional_jumps", 2, 3,
     "jmp_if_e x y no jmp_if_ne x y ne label ne jmp_if_g x y no jmp_if_l x y lt trace no "
     "label lt jmp_if_z x no jmp_if_nz x nz trace no label nz trace ok end_thread label no "
     "trace bad",
     1, "ok |"},
    {"wjmp_if_variants", 0, 0,
     "trace a wjmp_if_z x L1 trace no label L1 trace b wjmp_if_nz x L2 "
     "wjmp_if_l x 1 L2 trace no label L2 trace c",
     3, "a | b | c |"},
    {"nested_false_outer", 0, 1,
     "if_nz x trace a if_nz y trace b else trace c endif trace d else trace e endif trace f", 1,
     "e f |"},
    {"nested_true_true", 1, 1,
     "if_nz x trace a if_nz y trace b else trace c endif trace d else trace e endif trace f", 1,
     "a b d f |"},
    {"nested_true_false", 1, 0,
     "if_nz x trace a if_nz y trace b else trace c endif trace d else trace e endif trace f", 1,
     "a c d f |"},
    {"two_elses_false", 0, 0, "if_nz x trace a else trace b else trace c endif trace d", 1,
     "b d |"},
    {"two_elses_true", 1, 0, "if_nz x trace a else trace b else trace c endif trace d", 1,
     "a c d |"},
    {"false_without_endif_ends", 0, 0, "trace s if_nz x trace a trace b", 2, "s | s |"},
    {"end_thread_ends_own_run", 0, 0, "trace a end_thread trace b", 1, "a |"},
    {"unknown_words_skipped", 0, 0, "trace a bogus words here 12 trace b", 1, "a b |"},
    {"huge_wait_is_held_not_overflowed", 0, 0, "trace a wait_frames 1e30 trace b", 2, "a | |"},
    {"nan_wait_does_not_wait", 0, 0, "div x 0 wait_frames x trace b", 1, "b |"},
    {"jump_to_unlinked_label_falls_through", 0, 0, "wjmp nowhere trace a", 1, "a |"},
};

class Flow : public test::ScriptTest, public testing::WithParamInterface<FlowCase> {};

TEST_P(Flow, RunsToTrace) {
    const FlowCase &c = GetParam();
    MakeVar("x", c.x);
    MakeVar("y", c.y);
    Load(c.script);
    for (int f = 0; f < c.frames; ++f) {
        driver.Frame(&program);
        test::TraceWordOut("|");
    }
    EXPECT_EQ(test::Trace(), c.trace);
}

INSTANTIATE_TEST_SUITE_P(Script, Flow, testing::ValuesIn(kFlow),
                         [](const testing::TestParamInfo<FlowCase> &i) { return i.param.name; });

using Interpreter = test::ScriptTest;

TEST_F(Interpreter, EndingAndWaitingResults) {
    Load("trace a wait_frames 1 trace b");
    EXPECT_EQ(ge_ScriptRun(&program), 1);
    EXPECT_EQ(program.current->command->name, std::string("wait_frames"));
    EXPECT_EQ(ge_ScriptRun(&program), 0);
    EXPECT_EQ(program.current, nullptr);
    EXPECT_EQ(test::Trace(), "a b");
    ge_ScriptProgram empty;
    EXPECT_EQ(ge_ScriptRun(&empty), 0);
}

TEST_F(Interpreter, WaitTimeOneSecondAt70TicksWaits70Runs) {
    Load("wait_time 1 trace go");
    int runs = 0;
    while (test::Trace().empty() && runs < 200) {
        driver.Frame(&program);
        ++runs;
    }
    EXPECT_EQ(runs, 71);
    EXPECT_EQ(program.waitCounter, GE_SCRIPT_NO_WAIT);
}

TEST_F(Interpreter, WaitTimeCountsTicksOfTheFrame) {
    Load("wait_time 1 trace go");
    // Seven ticks a frame: 70 ticks pass after 10 frames; the counter goes below 0 at the 11th.
    int runs = 0;
    while (test::Trace().empty() && runs < 200) {
        driver.Frame(&program, 7, false);
        ++runs;
    }
    EXPECT_EQ(runs, 11);
}

TEST_F(Interpreter, LoopWithoutWaitStopsAtStepLimitAndResumes) {
    MakeVar("x", 0);
    Load("label top inc x jmp top");
    EXPECT_EQ(ge_ScriptRun(&program), 1);
    // Each pass runs inc and jmp (label is skipped by the jump), so the limit stops mid-loop.
    float first = Var("x");
    EXPECT_NEAR(first, GE_SCRIPT_STEP_LIMIT / 3.0f, 2.0f);
    ASSERT_NE(program.current, nullptr);
    EXPECT_EQ(ge_ScriptRun(&program), 1);
    EXPECT_NEAR(Var("x"), 2.0f * first, 2.0f);
}

// The limit counts inline commands (inc, label, jmp) and handler commands (varadd) alike, and
// the program resumes exactly where it stopped.
struct LimitCase {
    const char *name;
    const char *script;
    float x, y;       // after the first run
    int32_t position; // of the resume point
    float sum;        // x + y after a second run
    int32_t position2;
};

const LimitCase kLimits[] = {
    // 3 a pass: 333,333 passes and the label of the next.
    {"inline_only", "label top inc x jmp top", 333333, 0, 1, 666667, 2},
    // 4 a pass: the limit falls on the jump; resume at the label.
    {"mixed_whole_passes", "label top inc x varadd y 1 jmp top", 250000, 250000, 0, 1000000, 0},
    // The limit falls after a handler command: resume at the jump after it.
    {"ends_on_handler", "inc x inc x label top varadd y 1 jmp top", 2, 333333, 4, 666668, 2},
};

class StepLimit : public test::ScriptTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(StepLimit, StopsAfterExactlyTheLimit) {
    const LimitCase &c = GetParam();
    MakeVar("x", 0);
    MakeVar("y", 0);
    Load(c.script);
    EXPECT_EQ(ge_ScriptRun(&program), 1);
    EXPECT_EQ(Var("x"), c.x);
    EXPECT_EQ(Var("y"), c.y);
    EXPECT_EQ(ge_ScriptInstructionPosition(program.current), c.position);
    EXPECT_EQ(ge_ScriptRun(&program), 1);
    EXPECT_EQ(Var("x") + Var("y"), c.sum);
    EXPECT_EQ(ge_ScriptInstructionPosition(program.current), c.position2);
}

INSTANTIATE_TEST_SUITE_P(Script, StepLimit, testing::ValuesIn(kLimits),
                         [](const testing::TestParamInfo<LimitCase> &i) { return i.param.name; });

TEST_F(Interpreter, ALimitOnTheLastCommandEndsTheProgram) {
    // 333,333 passes of three, then one more command (a handler's or an inline one) that ends
    // the program as the limit is reached: the program ends.
    for (const char *last : {"trace last", "inc i"}) {
        MakeVar("i", 0);
        Load(std::string("label top inc i jmp_if_l i 333333 top ") + last);
        EXPECT_EQ(ge_ScriptRun(&program), 0) << last;
        EXPECT_EQ(program.current, nullptr);
    }
    EXPECT_EQ(test::Trace(), "last");
    EXPECT_EQ(Var("i"), 333334.0f);
}

TEST_F(Interpreter, ALinkPassTakesTheNewOperands) {
    MakeVar("x", 0);
    MakeVar("y", 0);
    Load("inc x");
    ge_ScriptRun(&program);
    EXPECT_EQ(Var("x"), 1.0f);
    // Bound to another variable and linked again: the run form follows.
    ge_ScriptInstruction *inc = program.first;
    inc->args[0].base = scene.FindVariable("y");
    ASSERT_NE(inc->args[0].base, nullptr);
    ge_ScriptLinkArgs(inc->command, &scene, nullptr, inc, &program);
    ge_ScriptRun(&program);
    EXPECT_EQ(Var("x"), 1.0f);
    EXPECT_EQ(Var("y"), 1.0f);
}

TEST_F(Interpreter, ArrayOperandsGoThroughTheirChecks) {
    // An index outside the array reads 0, also inside a loop of inline commands.
    MakeVar("i", 0);
    MakeVar("s", 0);
    Load("array A 1 2 3\nlabel top add s A i inc i jmp_if_l i 5 top");
    EXPECT_EQ(ge_ScriptRun(&program), 0);
    EXPECT_EQ(Var("s"), 6.0f);
    EXPECT_EQ(Var("i"), 5.0f);
}

TEST_F(Interpreter, IfKeySeesAPressOnce) {
    Load("if_key OPERATE trace down endif");
    ge_KeyState[28] = GE_KEY_DOWN;
    driver.Frame(&program);
    EXPECT_EQ(test::Trace(), "down");
    // Same tick: the latch clears the byte.
    ge_ScriptRun(&program);
    EXPECT_EQ(ge_KeyState[28], 0);
    // Next tick, still held (the shell refills the state): not seen again.
    ge_KeyState[28] = GE_KEY_DOWN;
    driver.Frame(&program);
    EXPECT_EQ(test::Trace(), "down");
    // Released, then pressed again: seen.
    ge_KeyState[28] = 0;
    driver.Frame(&program);
    ge_KeyState[28] = GE_KEY_DOWN;
    driver.Frame(&program);
    EXPECT_EQ(test::Trace(), "down down");
}

// Two tests of one key in a tick (a menu line and a thread, say): the second finds the byte
// the first cleared, and the key held on must still not be seen again in later ticks.
TEST_F(Interpreter, AKeyTestedTwiceATickIsSeenOncePerPress) {
    Load("if_key OPERATE trace a endif if_key OPERATE trace b endif if_key OPERATE trace c endif");
    for (int tick = 0; tick < 4; ++tick) {
        ge_KeyState[28] = GE_KEY_DOWN; // held
        driver.Frame(&program);
    }
    EXPECT_EQ(test::Trace(), "a");
    ge_KeyState[28] = 0;
    driver.Frame(&program);
    ge_KeyState[28] = GE_KEY_DOWN;
    driver.Frame(&program);
    EXPECT_EQ(test::Trace(), "a a");
}

TEST_F(Interpreter, BlockHidesAHeldKeyAndJmpIfKeyJumps) {
    ge_KeyState[57] = GE_KEY_DOWN;
    Load("block SPACE jmp_if_key SPACE yes trace no end_thread label yes trace yes");
    driver.Frame(&program);
    EXPECT_EQ(test::Trace(), "no");
    ge_KeyState[57] = 0;
    driver.Frame(&program);
    ge_KeyState[57] = GE_KEY_DOWN;
    Load("jmp_if_key Examine yes trace no end_thread label yes trace yes");
    driver.Frame(&program);
    EXPECT_EQ(test::Trace(), "no no yes");
}

TEST_F(Interpreter, UnknownKeyNeverPressed) {
    memset(ge_KeyState + 1, GE_KEY_DOWN, 255);
    Load("if_key NoSuchBinding trace down endif trace end");
    EXPECT_EQ(program.first->args[0].ptr, &ge_KeyState[0]);
    driver.Frame(&program);
    EXPECT_EQ(test::Trace(), "end");
}

TEST_F(Interpreter, OneWaitCounterPerProgram) {
    // The thread and its program's own run count down the same counter, so the program's own
    // one-second wait is over after 36 frames instead of 71.
    Load("begin_thread wait_time 1 trace t end_thread label w wait_time 1 trace m wjmp w");
    int frames = 0;
    while (test::Trace().empty() && frames < 400) {
        driver.Frame(&program, 1, false);
        ++frames;
    }
    EXPECT_EQ(frames, 36);
    EXPECT_EQ(test::Trace(), "m");
}

} // namespace
