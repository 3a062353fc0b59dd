// The compiler: terminator, argument letters, array literals, tool mode, the register and the
// pending-link list.

#include "game/core/keys.h"
#include "game/state/game.h"
#include "script_fixture.h"

#include <cstring>

namespace {

// The handler does no work and passes on to the next instruction, as the commands below are there
// to be compiled, not run.
ge_ScriptInstruction *Next(ge_ScriptProgram *, ge_ScriptInstruction *i) { return i->next; }

// The second string holds one letter per argument and decides how a word is read: f a float, i an
// integer, b a truth value, d a single character, and e, c and r names that are resolved by the
// link pass.
ge_ScriptCommand testCommands[] = {
    {"letters_fibd", "fibd", Next},
    {"letters_eight", "ffffffff", Next},
    {"letters_nine", "fffffffff", Next},
    {"letters_links", "ecr", Next},
};

class Compile : public test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ge_ScriptRegisterCommands(testCommands);
    }
};

// Walks the list from first, so an empty program counts 0.
int Count(const ge_ScriptProgram &p) {
    int n = 0;
    for (ge_ScriptInstruction *i = p.first; i; i = i->next)
        ++n;
    return n;
}

// The first "end" is taken as the word trace needs, the second closes the block, and "trace no" is
// left unread.
TEST_F(Compile, FirstEndAfterAWordTakingCommandIsItsArgument) {
    driver.Compile(&program, "trace end end trace no");
    ASSERT_EQ(Count(program), 1);
    EXPECT_STREQ(program.first->args[0].text, "end");
}

TEST_F(Compile, TerminatorIsCaseInsensitive) {
    driver.Compile(&program, "trace a END trace b");
    EXPECT_EQ(Count(program), 1);
}

TEST_F(Compile, BlockWithoutEndKeepsEverythingRead) {
    // The source text is kept in tool mode alone, so the mode is switched on to make it visible
    // here.
    ge_GetGame().toolMode = 1;
    driver.Compile(&program, "trace a trace b");
    EXPECT_EQ(Count(program), 2);
    EXPECT_STREQ(program.sourceText, "trace a trace b");
    // The mode is global game state and would leak into later tests if it stayed on.
    ge_GetGame().toolMode = 0;
}

TEST_F(Compile, ToolModeKeepsTheBlockWithoutItsTerminator) {
    ge_GetGame().toolMode = 1;
    driver.Compile(&program, "trace a end more words");
    // The kept text runs up to the terminator, including the blank before it; the words after
    // "end" are not part of it.
    EXPECT_STREQ(program.sourceText, "trace a ");
    ge_GetGame().toolMode = 0;
    driver.Compile(&program, "trace a end");
    // Compiling the same program again with the mode off must drop the text kept before.
    EXPECT_EQ(program.sourceText, nullptr);
}

TEST_F(Compile, PlainLetters) {
    driver.Compile(&program, "letters_fibd 128c 0x1F TRUE -z letters_fibd 25% 12 yes A");
    ge_ScriptInstruction *i = program.first;
    // A trailing c divides by 255, as for a colour component, and a trailing % divides by 100, so
    // 25% gives 0.25.
    EXPECT_FLOAT_EQ(i->args[0].f, 128.0f / 255.0f);
    EXPECT_EQ(i->args[1].i, 31);
    EXPECT_EQ(i->args[2].i, 1);
    // Just the first character of the word is stored, so "-z" gives '-'.
    EXPECT_EQ(i->args[3].i, '-');
    i = i->next;
    EXPECT_FLOAT_EQ(i->args[0].f, 0.25f);
    EXPECT_EQ(i->args[1].i, 12);
    // "yes" is not a word for true and reads as 0.
    EXPECT_EQ(i->args[2].i, 0);
    EXPECT_EQ(i->args[3].i, 'A');
}

TEST_F(Compile, EightLettersAndTheTokenLimitRestored) {
    e3dTokenStream source;
    source.OpenString("letters_eight 1 2 3 4 5 6 7 8 letters_nine 1 2 3 4 5 6 7 8 9 end", -1);
    // The value is set by hand so that a limit changed during compiling and not put back would be
    // noticed.
    source.maxTokenLength = 333;
    ge_ScriptCompile(&program, source, &scene, nullptr, "end", GE_AUDIO_GAME_EVENTS);
    EXPECT_EQ(source.maxTokenLength, 333);
    ASSERT_EQ(Count(program), 2);
    EXPECT_FLOAT_EQ(program.first->args[7].f, 8.0f);
    // The ninth letter is not read: its token is skipped in command position.
    EXPECT_FLOAT_EQ(program.last->args[7].f, 8.0f);
}

TEST_F(Compile, ArrayLiteralOf128ValuesWithoutMessage) {
    std::string text = "array Big";
    for (int v = 0; v < 128; ++v)
        text += " " + std::to_string(v);
    // The newline ends the literal, so "end" is read as the terminator and not as an element.
    driver.Compile(&program, text + "\nend");
    // Declared as "Big" and found as "big": array names ignore case.
    ge_ScriptArray *a = scene.FindArray("big");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->count, 128);
    EXPECT_FLOAT_EQ(a->elements[127].value, 127.0f);
    EXPECT_TRUE(test::Boxes().empty());
}

TEST_F(Compile, ArrayLiteralOf130ValuesWraps) {
    std::string text = "array Big";
    for (int v = 1; v <= 130; ++v)
        text += " " + std::to_string(v);
    driver.Compile(&program, text + "\nend");
    ge_ScriptArray *a = scene.FindArray("Big");
    ASSERT_NE(a, nullptr);
    // Slots run from 0 to 127, so value 129 goes back to slot 0 and 130 to slot 1. The count
    // restarts too, giving 130 - 128 = 2, and a single message covers both extra values.
    ASSERT_EQ(a->count, 2);
    EXPECT_FLOAT_EQ(a->elements[0].value, 129.0f);
    EXPECT_FLOAT_EQ(a->elements[1].value, 130.0f);
    ASSERT_EQ(test::Boxes().size(), 1u);
    EXPECT_EQ(test::Boxes()[0], "E3D: Array Big has too many element..max is 128");
}

TEST_F(Compile, ArrayLiteralFillsAnExistingArrayKeepingItsSize) {
    scene.arrays.Append(new ge_ScriptArray("Ten", 10));
    // The name matches the existing array in another case, and the literal writes slots 0 to 4.
    // Commas and blanks both separate values.
    driver.Compile(&program, "array ten { 1, 2, 3, 4e0 -5.5 } 99\nend");
    ge_ScriptArray *a = scene.FindArray("Ten");
    EXPECT_EQ(a->count, 10);
    EXPECT_FLOAT_EQ(a->elements[3].value, 4.0f);
    EXPECT_FLOAT_EQ(a->elements[4].value, -5.5f);
    EXPECT_FLOAT_EQ(a->elements[5].value, 0.0f);
    // The value after the closing brace is back in command position.
    EXPECT_EQ(Count(program), 1);
}

TEST_F(Compile, ArrayLiteralStopsAtTheEndOfTheLine) {
    driver.Compile(&program, "array Short 1 2\ntrace a\nend");
    EXPECT_EQ(scene.FindArray("Short")->count, 2);
    // The array declaration is itself an instruction, so it counts along with the trace on the
    // next line.
    EXPECT_EQ(Count(program), 2);
}

TEST_F(Compile, LongArrayNameIsCut) {
    driver.Compile(&program, "array ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 1\nend");
    ASSERT_NE(scene.arrays.First(), nullptr);
    // The name has 36 characters and is cut to 31.
    EXPECT_EQ(strlen(scene.arrays.First()->name), 31u);
}

TEST_F(Compile, KeyLetterByNameOrDescription) {
    driver.Compile(&program, "block operate block Do block One_step block \"Camera Up\" end");
    ge_ScriptInstruction *i = program.first;
    // The slot holds the address of the key's live byte, not a copy, so a running script sees
    // later changes. "operate" and "Do" are two names for one key.
    EXPECT_EQ(i->args[0].ptr, &ge_KeyState[28]);
    EXPECT_EQ(i->next->args[0].ptr, &ge_KeyState[28]);
    EXPECT_EQ(i->next->next->args[0].ptr, &ge_KeyState[0]);
    EXPECT_EQ(program.last->args[0].ptr, &ge_KeyState[201]);
}

TEST_F(Compile, ReadErrorKeepsTheInstructionWithItsFilledSlots) {
    // The input stops after the first of four arguments; the slots that were not reached stay 0.
    driver.Compile(&program, "letters_fibd 1.5");
    ASSERT_EQ(Count(program), 1);
    EXPECT_FLOAT_EQ(program.first->args[0].f, 1.5f);
    EXPECT_EQ(program.first->args[1].i, 0);
}

TEST_F(Compile, OverlongTokenEndsTheBlock) {
    // A token of 5000 characters is over the limit, and reading stops there, so "trace b" is lost
    // while "trace a" stays.
    driver.Compile(&program, "trace a " + std::string(5000, 'x') + " trace b end");
    EXPECT_EQ(Count(program), 1);
}

TEST_F(Compile, MacrosExpandInsideBlocks) {
    MakeVar("x", 0);
    // Each call puts its argument in place of #n, so the block holds two traces and two
    // increments.
    Load("%macro ScriptStep n %do tracen #n inc x %end %call ScriptStep 1 %call ScriptStep 2");
    ge_ScriptRun(&program);
    EXPECT_EQ(test::Trace(), "1 2");
    EXPECT_FLOAT_EQ(Var("x"), 2.0f);
}

TEST_F(Compile, ProgramsAreNumberedInCompileOrder) {
    driver.Compile(&program, "trace a");
    driver.Compile(&second, "trace b");
    EXPECT_EQ(program.programNumber, 0);
    EXPECT_EQ(second.programNumber, 1);
    EXPECT_EQ(ge_ScriptProgramByNumber(1), &second);
}

TEST_F(Compile, AudioClassIsTheCallers) {
    driver.Compile(&program, "trace a", nullptr, GE_AUDIO_FIGHTS);
    EXPECT_EQ(program.audioClass, GE_AUDIO_FIGHTS);
    ge_ScriptSetAudioClass(&program, GE_AUDIO_OBJECT);
    EXPECT_EQ(program.audioClass, GE_AUDIO_OBJECT);
}

TEST_F(Compile, AProgramIsQueuedOnceAndLinkedOnce) {
    driver.Compile(&program, "jmp l label l");
    e3dTokenStream more;
    more.OpenString("jmp m label m end", -1);
    ge_ScriptCompile(&program, more, &scene, nullptr, "end", GE_AUDIO_GAME_EVENTS);
    // The program was compiled twice before linking but waits in the list once.
    EXPECT_EQ(ge_ScriptPendingLinkCount(), 1);
    driver.Link();
    EXPECT_EQ(ge_ScriptPendingLinkCount(), 0);
    // A jump's target is the label instruction itself.
    EXPECT_EQ(program.first->args[0].target, program.first->next);
    EXPECT_EQ(program.last->prev->args[0].target, program.last);
}

TEST_F(Compile, ClearEmptiesAndLeavesTheRunFields) {
    // No link pass has run, so the e, c and r arguments are still plain names when the program is
    // cleared.
    driver.Compile(&program, "trace a letters_links e c r");
    program.waitCounter = 5;
    int32_t number = program.programNumber;
    ge_ScriptClear(&program);
    EXPECT_EQ(program.first, nullptr);
    EXPECT_EQ(program.last, nullptr);
    EXPECT_EQ(program.current, nullptr);
    EXPECT_EQ(program.waitCounter, 5);
    // The number outlives the instructions, so a cleared program keeps its identity.
    EXPECT_EQ(program.programNumber, number);
}

TEST_F(Compile, DestroyedProgramLeavesThePendingList) {
    {
        // The inner scope destroys the program while it is still waiting to be linked.
        ge_ScriptProgram temporary;
        driver.Compile(&temporary, "trace a");
        EXPECT_EQ(ge_ScriptPendingLinkCount(), 1);
    }
    EXPECT_EQ(ge_ScriptPendingLinkCount(), 0);
    // A stale entry would make this pass work on a destroyed program.
    driver.Link();
}

} // namespace
