// Script threads in the three tables.

#include "base/core/osi_log.h"
#include "game/script/script_local.h"
#include "script_fixture.h"
#include "test_util.h"

#include <string>

namespace {

using Threads = test::ScriptTest;

// Compiles short scripts, steps frames and compares the trace and the table slots to pin down how
// script threads start, take turns and end. Starting a thread puts its body in a slot, and the
// program goes on behind end_thread. A frame walks the tick table before it runs the program and
// the frame table after it, so a tick thread first runs one frame after its start. The tables are
// globals, which the fixture's TearDown clears between tests. The idle loop appended to many
// scripts parks the program, because wjmp waits on each pass, so the commands before it are traced
// once.
constexpr const char *kIdle = " label idle wjmp idle";

// wait_frames counts walks of the table. The walk in frame 2 writes 1 and begins the wait, those
// in frames 3 to 6 write nothing, and the one in frame 7 writes 2.
TEST_F(Threads, BodyRunsLaterAndCallerGoesOnAtOnce) {
    Load(std::string("begin_thread trace 1 wait_frames 5 trace 2 end_thread trace 3") + kIdle);
    driver.Frame(&program, 1, false);
    EXPECT_EQ(test::Trace(), "3");
    // One walk of the tick table per frame (the player is not free).
    driver.Frame(&program, 1, false);
    EXPECT_EQ(test::Trace(), "3 1");
    for (int walk = 0; walk < 4; ++walk)
        driver.Frame(&program, 1, false);
    EXPECT_EQ(test::Trace(), "3 1");
    driver.Frame(&program, 1, false);
    EXPECT_EQ(test::Trace(), "3 1 2");
    // The walk that wrote 2 also reached end_thread, which gave the slot back.
    EXPECT_EQ(ge_ScriptTickThreads.slots[0], nullptr);
}

// Each t stands for one walk, since wjmp ends the thread's turn. Frame 1 walks an empty table
// before the program fills it, frame 2 adds two words and frame 3, with the player not free, adds
// one.
TEST_F(Threads, TickTableRunsTwicePerTickWhileThePlayerIsFree) {
    Load(std::string("begin_thread label t trace t wjmp t end_thread") + kIdle);
    driver.Frame(&program, 1, true);
    driver.Frame(&program, 1, true);
    EXPECT_EQ(test::Trace(), "t t");
    driver.Frame(&program, 1, false);
    EXPECT_EQ(test::Trace(), "t t t");
}

TEST_F(Threads, FrameThreadsRunAfterTheFramePrograms) {
    Load(std::string("trace p begin_rthread label r trace r wjmp r end_thread") + kIdle);
    driver.Frame(&program);
    // Started during the program's run, the thread runs in the same frame's walk.
    EXPECT_EQ(test::Trace(), "p r");
    // The program now waits in its idle loop, so this frame adds r without another p.
    driver.Frame(&program);
    EXPECT_EQ(test::Trace(), "p r r");
    EXPECT_NE(ge_ScriptFrameThreads.slots[0], nullptr);
    EXPECT_EQ(ge_ScriptTickThreads.slots[0], nullptr);
}

TEST_F(Threads, SensorTableRunsOnlyWhileThePlayerIsFree) {
    Load("trace a trace b");
    // The sensor callback's stand-alone begin record: its next is the program's first.
    ge_ScriptInstruction begin{};
    begin.next = program.first;
    // With program.last as the end of the body, the whole program becomes the thread. The result
    // is where the caller goes on, the instruction behind the end, and here there is none.
    ge_ScriptInstruction *goOn =
        ge_ScriptStartThread(&begin, &ge_ScriptSensorThreads, program.last);
    EXPECT_EQ(goOn, nullptr);
    driver.Frame(nullptr, 1, false);
    EXPECT_EQ(test::Trace(), "");
    driver.Frame(nullptr, 1, true);
    EXPECT_EQ(test::Trace(), "a b");
    EXPECT_EQ(ge_ScriptSensorThreads.slots[0], nullptr);
}

// One run does all the starting, because nothing in the loop waits while slots are free. After 64
// starts n is 64, still below 65, so the loop comes round for a 65th. That body waits inline
// before inc is reached, which leaves n at 64 and the final trace unwritten.
TEST_F(Threads, FullTableRunsTheBodyInline) {
    MakeVar("n", 0);
    Load("label top begin_thread label w wjmp w end_thread inc n jmp_if_l n 65 top trace done");
    driver.Frame(&program, 1, false);
    ASSERT_EQ(test::Boxes().size(), 1u);
    EXPECT_EQ(test::Boxes()[0],
              "E3D: Error Executing ge_Script Code: No Thread Slot Available MAX is 64");
    for (ge_ScriptInstruction *slot : ge_ScriptTickThreads.slots)
        EXPECT_NE(slot, nullptr);
    // The 65th body ran inline: its wjmp made the program wait at the body's label.
    EXPECT_EQ(program.current->command->name, std::string("label"));
    EXPECT_EQ(Var("n"), 64.0f);
}

// A loop that keeps starting threads into the full table shows the box once; after a thread
// found a slot again, a full table is shown again.
TEST_F(Threads, AFullTableIsShownOnceWhileItStaysFull) {
    MakeVar("n", 0);
    Load("label top begin_thread label w wjmp w end_thread inc n jmp_if_l n 200 top "
         "label idle wjmp idle");
    driver.Frame(&program, 1, false);
    EXPECT_EQ(Var("n"), 64.0f); // the 65th body waits inline
    EXPECT_EQ(test::Boxes().size(), 1u);
    // Slot 5 is freed rather than slot 0, because a start that finds slot 0 free empties the whole
    // table.
    ge_ScriptTickThreads.slots[5] = nullptr;
    ge_ScriptInstruction *begin = ge_ScriptInstructionAt(&program, 1);
    ASSERT_EQ(begin->command->name, std::string("begin_thread"));
    ge_ScriptInstruction *end = ge_ScriptInstructionAt(&program, 4);
    ASSERT_EQ(end->command->name, std::string("end_thread"));
    // The result tells the two outcomes apart: end->next when the thread got a slot and the caller
    // skips the body, begin->next when the caller must run the body itself. The first start fills
    // slot 5, the second finds the table full and shows the second box, the third stays quiet.
    EXPECT_EQ(ge_ScriptStartThread(begin, &ge_ScriptTickThreads, end), end->next);
    EXPECT_EQ(ge_ScriptStartThread(begin, &ge_ScriptTickThreads, end), begin->next);
    EXPECT_EQ(ge_ScriptStartThread(begin, &ge_ScriptTickThreads, end), begin->next);
    EXPECT_EQ(test::Boxes().size(), 2u);
}

// The third thread ends at its first walk, as wait_frames 0 does not give up the turn. Slot 1
// keeps its thread although slot 0 before it is empty, so the walk passes over gaps. Only the next
// start, which takes slot 0, throws the waiting thread in slot 1 away.
TEST_F(Threads, StartingWithSlotZeroFreeEmptiesTheTable) {
    MakeVar("n", 0);
    Load("begin_thread label a wjmp a end_thread begin_thread label b wjmp b end_thread "
         "begin_thread wait_frames 0 end_thread label idle wjmp idle");
    driver.Frame(&program, 1, false);
    EXPECT_NE(ge_ScriptTickThreads.slots[0], nullptr);
    EXPECT_NE(ge_ScriptTickThreads.slots[1], nullptr);
    EXPECT_NE(ge_ScriptTickThreads.slots[2], nullptr);
    // Free slot 0 as if its thread had ended; slot 2's thread ends at the next walk.
    ge_ScriptTickThreads.slots[0] = nullptr;
    driver.Frame(&program, 1, false);
    EXPECT_EQ(ge_ScriptTickThreads.slots[2], nullptr);
    ASSERT_NE(ge_ScriptTickThreads.slots[1], nullptr);
    ge_ScriptProgram other;
    Load("begin_thread label c wjmp c end_thread label idle wjmp idle", &other);
    driver.Frame(&other, 1, false);
    EXPECT_NE(ge_ScriptTickThreads.slots[0], nullptr);
    EXPECT_EQ(ge_ScriptTickThreads.slots[0]->program, &other);
    EXPECT_EQ(ge_ScriptTickThreads.slots[1], nullptr);
}

// The walk reads the slots in rising order, so a thread put in slot 1 while slot 0 runs is still
// ahead of it.
TEST_F(Threads, AThreadStartedInALaterSlotRunsInTheSameWalk) {
    // The outer thread (slot 0) starts the inner one (slot 1) during the walk.
    Load("begin_thread trace outer begin_thread trace inner end_thread label w wjmp w "
         "end_thread label idle wjmp idle");
    driver.Frame(&program, 1, false);
    driver.Frame(&program, 1, false);
    EXPECT_EQ(test::Trace(), "outer inner");
}

// Without an end there is nowhere for the caller to go on, so no slot is taken and the body runs
// as part of the program, after one message.
TEST_F(Threads, MissingEndThreadRunsInline) {
    Load("begin_thread trace a trace b");
    driver.Frame(&program);
    EXPECT_EQ(test::Trace(), "a b");
    ASSERT_EQ(test::Boxes().size(), 1u);
    EXPECT_EQ(test::Boxes()[0], "E3D: Error Executing ge_Script Code: Thread don't close");
    EXPECT_EQ(ge_ScriptTickThreads.slots[0], nullptr);
}

// A thread is not bound to the range between its begin and end. It runs on from wherever it jumps
// to, and the first end_thread it meets ends it, so the last trace is not reached.
TEST_F(Threads, ThreadJumpingOutOfItsBodyRunsOn) {
    Load("begin_thread jmp out end_thread label idle wjmp idle label out trace o1 wait_frames 0 "
         "trace o2 end_thread trace never");
    driver.Frame(&program, 1, false);
    driver.Frame(&program, 1, false);
    EXPECT_EQ(test::Trace(), "o1 o2");
    EXPECT_EQ(ge_ScriptTickThreads.slots[0], nullptr);
}

TEST_F(Threads, ClearingAProgramDropsItsThreads) {
    Load(std::string("begin_thread label t trace t wjmp t end_thread begin_rthread label r wjmp "
                     "r end_thread") +
         kIdle);
    driver.Frame(&program);
    EXPECT_NE(ge_ScriptTickThreads.slots[0], nullptr);
    EXPECT_NE(ge_ScriptFrameThreads.slots[0], nullptr);
    ge_ScriptClear(&program);
    EXPECT_EQ(ge_ScriptTickThreads.slots[0], nullptr);
    EXPECT_EQ(ge_ScriptFrameThreads.slots[0], nullptr);
    // Walks the tables once more now that the program is cleared; a slot left behind would lead
    // into its old instructions.
    driver.Frame(nullptr);
}

// A program number and a position are enough to find a slot's instruction again. Positions count
// from 0, and numbers or positions out of range give null instead of a pointer.
TEST_F(Threads, LiveSlotsAreNamedByProgramNumberAndPosition) {
    Load(std::string("trace x begin_thread label t wjmp t end_thread") + kIdle);
    driver.Frame(&program, 1, false);
    driver.Frame(&program, 1, false);
    ge_ScriptInstruction *slot = ge_ScriptTickThreads.slots[0];
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(ge_ScriptProgramByNumber(program.programNumber), &program);
    int32_t position = ge_ScriptInstructionPosition(slot);
    EXPECT_EQ(ge_ScriptInstructionAt(&program, position), slot);
    EXPECT_EQ(ge_ScriptInstructionAt(&program, 1000), nullptr);
    EXPECT_EQ(ge_ScriptProgramByNumber(-1), nullptr);
    EXPECT_EQ(ge_ScriptProgramByNumber(1024), nullptr);
}

} // namespace

namespace {

// The step limit's line names the program, whether a thread (table and slot) or the program's
// own run was stopped, and the command it stopped at.
TEST_F(Threads, StepLimitLineNamesTheProgramAndTheThread) {
    test::TempDir dir;
    osi_SetLogDirectory(dir.Path().c_str());
    osi_EnableErrorLog(1);
    // Both loops use jmp, which unlike wjmp does not wait, so they run into the step limit. The
    // direct run stops in the loop at m, and the walk of the frame table then stops the thread at
    // r. The tick thread gets no turn, since no tick walk happens here.
    Load("begin_thread trace t end_thread begin_rthread label r jmp r end_thread label m jmp m");
    EXPECT_EQ(ge_ScriptRun(&program), 1);
    ge_ScriptRunRThreads();
    osi_EnableErrorLog(0);
    const std::string log = test::ReadFile(dir.File("error.txt"));
    const std::string number = std::to_string(program.programNumber);
    EXPECT_NE(log.find("ge_Script: program " + number + " (its own run) stopped after " +
                       std::to_string(GE_SCRIPT_STEP_LIMIT) +
                       " commands without a wait, at "
                       "command "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ge_Script: program " + number + " (frame thread 0) stopped after"),
              std::string::npos)
        << log;
    // A stopped thread must not stay marked as the running one, or a later line would name it
    // wrongly.
    EXPECT_EQ(ge_ScriptRunningThread.table, nullptr);
}

} // namespace
