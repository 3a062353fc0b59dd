// Dialog blocks of a character, starting dialogs and changing their sentences.

#include "game/story/dialog.h"

#include "game/core/keys.h"
#include "game/core/text_table.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/story/story_text.h"
#include "story_fixture.h"

#include <cstdlib>
#include <string>

namespace {

// Reads dialog text into the story's characters, then checks either the lists it produced or what
// happens when a dialog is started, changed by script or stepped. Text goes through ReadDialog,
// Dialog finds the result on the hero, and the tests then call the dialog functions directly or
// run a small script for some frames. In the stepping tests time passes by hand: setting a
// speaker's sentenceTicks to 0 ends his sentence, and writing ge_KeyState presses or releases a
// key for the next ge_DialogFrame. Characters, key states and the game settings outlive a single
// call, so set-up and the tests themselves put them back.
class Dialogs : public test::StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        // The setting belongs to the one game object that all tests share, so its value is kept
        // here before being overwritten and is put back in TearDown.
        onlyCutScene = ge_GetGame().speechTracingOnlyCutScene;
        ge_GetGame().speechTracingOnlyCutScene = 0;
        ge_Story_ClearStoryLists();
    }
    void TearDown() override {
        StoryTest::TearDown();
        ge_Story_ClearStoryLists();
        ge_GetGame().speechTracingOnlyCutScene = onlyCutScene;
    }
    // Hero and Guard listed, then a second Hero block holding the dialog text.
    int32_t ReadDialog(const std::string &dialog) {
        // The speakers must be known before the dialog is read, because a nick is resolved while
        // reading: one not listed leaves a null speaker. The second Hero block adds to the
        // character already listed, so Char("Hero") finds the dialogs.
        return Read("ge_Character Hero { }\nge_Character Guard { }\nge_Character Hero {\n" +
                    dialog + "\n}");
    }
    // Looks among the hero's dialogs only and ignores case, so "greet" finds Greet. Null when he
    // has no such dialog.
    ge_Dialog *Dialog(const char *name) { return ge_Character_FindDialog(Char("Hero"), name); }
    int32_t onlyCutScene = 1;
};

// The line break in the first sentence and the double blank in "Nice  day." are there to be
// normalised. The four answers cover one case each: ending, staying offered, no mark, and a
// following dialog.
const char *kGreet = R"(dialog Greet {
    Guard "Halt!   Who goes
        there?"
    do variable said 1 end
    Hero "Just me."
    Begin
        beforechoice variable before 1 end
        "I am lost." #exit
        "Nice  day." #fix
        "Let me pass."
        "Tell me more." @More
        afterchoice variable after 1 end
    end
}
dialog More { Guard "Nothing more." })";

TEST_F(Dialogs, ABlockGivesSentencesByNickAndFlaggedAnswers) {
    ASSERT_EQ(ReadDialog(kGreet), 1) << osi_LastErrorLine();
    ge_Character *hero = Char("Hero");
    ge_Dialog *d = Dialog("greet");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(hero->dialogs.count, 2);
    ASSERT_EQ(d->sentences.count, 2);
    ge_DialogSentence *first = d->sentences.First();
    ge_DialogSentence *second = d->sentences.Next(first);
    EXPECT_EQ(first->speaker, Char("Guard"));
    EXPECT_EQ(second->speaker, hero);
    // The tag is an underscore and four digits put before the normalised text. Guard and Hero both
    // start at 0000, and the answers go on from the hero's sentence with 0001 to 0004, since he is
    // the one who says them.
    EXPECT_STREQ(first->text, "_0000Halt! Who goes there?");
    // The length leaves out the five characters of the tag: "Halt! Who goes there?" alone has 21.
    EXPECT_EQ(first->length, 21);
    EXPECT_STREQ(second->text, "_0000Just me.");
    EXPECT_NE(first->doProgram.first, nullptr);
    EXPECT_EQ(second->doProgram.first, nullptr);
    EXPECT_NE(d->beforeProgram.first, nullptr);
    EXPECT_NE(d->afterProgram.first, nullptr);

    struct Want {
        const char *name;
        const char *text;
        int32_t flags;
        const char *next;
    } want[] = {{"0", "_0001I am lost.", GE_ANSWER_EXIT, ""},
                {"1", "_0002Nice day.", GE_ANSWER_FIX, ""},
                {"2", "_0003Let me pass.", 0, ""},
                {"3", "_0004Tell me more.", 0, "More"}};
    // Must stop the test on a wrong count, since the loop below follows the list once per expected
    // entry without testing for null.
    ASSERT_EQ(d->answers.count, 4);
    ge_DialogAnswer *a = d->answers.First();
    for (const Want &w : want) {
        SCOPED_TRACE(w.name);
        EXPECT_STREQ(a->name, w.name);
        EXPECT_STREQ(a->text, w.text);
        EXPECT_EQ(a->flags, w.flags);
        EXPECT_STREQ(a->nextDialog, w.next);
        a = d->answers.Next(a);
    }
}

// A marker applies to the answer before it in the same block. Here #exit stands outside a block,
// and the first #off and @Away precede "One", so only the #off after "One" has an effect. Answers
// of both blocks land in one list, so names can repeat within a dialog: "One" and "Three" are both
// "0".
TEST_F(Dialogs, MarkersBeforeAnyAnswerAndExitOutsideABlockDoNothing) {
    ASSERT_EQ(ReadDialog(R"(dialog D { #exit Guard "Hi" Begin #off @Away "One" #off "Two" end
        Begin "Three" end })"),
              1)
        << osi_LastErrorLine();
    ge_Dialog *d = Dialog("D");
    ASSERT_EQ(d->sentences.count, 1);
    ASSERT_EQ(d->answers.count, 3);
    ge_DialogAnswer *one = d->answers.First();
    ge_DialogAnswer *two = d->answers.Next(one);
    ge_DialogAnswer *three = d->answers.Next(two);
    EXPECT_EQ(one->flags, GE_ANSWER_OFF);
    EXPECT_STREQ(one->nextDialog, "");
    EXPECT_EQ(two->flags, 0);
    EXPECT_STREQ(three->name, "0"); // each answer block counts from 0
}

TEST_F(Dialogs, AnUnknownNickLeavesTheSentenceUnsaidAndUntagged) {
    ASSERT_EQ(ReadDialog(R"(dialog D { Stranger "Who am I?" do variable x 1 end })"), 1);
    ge_DialogSentence *s = Dialog("D")->sentences.First();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->speaker, nullptr);
    EXPECT_STREQ(s->text, "Who am I?");
    // The do block belongs to the sentence just read, even when nobody can say it.
    EXPECT_NE(s->doProgram.first, nullptr);
}

TEST_F(Dialogs, DoBeforeASentenceIsLoggedAndReadingGoesOn) {
    ASSERT_EQ(ReadDialog(R"(dialog D { do variable x 1 end Guard "Hi" })"), 1);
    EXPECT_EQ(Dialog("D")->sentences.count, 1);
    // The early block is dropped rather than kept for the sentence that follows.
    EXPECT_EQ(Dialog("D")->sentences.First()->doProgram.first, nullptr);
}

TEST_F(Dialogs, AStreamEndingInsideASentenceOrAnswersFailsTheCharacter) {
    struct Case {
        const char *what;
        const char *text;
    } cases[] = {{"sentence", "ge_Character Hero { dialog D { Guard"},
                 {"answers", "ge_Character Hero { dialog D { Begin \"One\""}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Starts the second case without the characters left by the first.
        ResetScene();
        EXPECT_EQ(scene.Load(k.text, 1), 0);
        EXPECT_STREQ(osi_LastErrorLine(), "Error reading dialog D sentence!");
    }
}

TEST_F(Dialogs, MacroCharactersAreTextInsideADialog) {
    // Both signs inside the quotes must reach the text unchanged, while #fix outside them is still
    // read as a marker, here with no answer to apply to.
    ASSERT_EQ(ReadDialog(R"(dialog D { Guard "100% #sure" Begin #fix end })"), 1);
    EXPECT_STREQ(Dialog("D")->sentences.First()->text, "_0000100% #sure");
    ASSERT_EQ(Read("ge_Character Guard { }"), 1); // the loader reads on after the dialog
}

// Blanks at either end shrink to one but are not removed, so "\n\n" gives " " and not an empty
// text. The result is a new allocation that the caller releases with free.
TEST_F(Dialogs, NormalisingMakesEveryRunOfBlanksOneBlank) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {{"a", "a"}, {"  a \t\r\n b  ", " a b "}, {"", ""}, {"\n\n", " "}};
    for (const Case &k : cases) {
        char *t = ge_Dialog_NormaliseText(k.in);
        EXPECT_STREQ(t, k.out) << k.in;
        free(t);
    }
}

TEST_F(Dialogs, StartingFindsTheInterlocutorAndAMissingNameEndsTheDialog) {
    ASSERT_EQ(ReadDialog(kGreet), 1);
    ge_Character *hero = Char("Hero");
    ASSERT_EQ(ge_Character_StartDialog(hero, "GREET"), 1);
    ge_Dialog *d = Dialog("Greet");
    EXPECT_EQ(ge_Character_CurrentDialog(hero), d);
    EXPECT_EQ(hero->dialogSentence, d->sentences.First());
    // The dialog waits on a counter it reaches through this pointer. At the start it is the hero's
    // own; once someone speaks, the wait is for that speaker.
    EXPECT_EQ(hero->waitTicks, &hero->sentenceTicks);
    EXPECT_EQ(d->interlocutor, Char("Guard"));
    EXPECT_EQ(d->chosen, nullptr);
    EXPECT_EQ(ge_Character_StartDialog(hero, "Nothing"), 0);
    EXPECT_STREQ(osi_LastErrorLine(), "non trovo il dialog Nothing per il char Hero");
    // A failed start also drops the dialog that was running, so the hero is not left in Greet.
    EXPECT_EQ(ge_Character_CurrentDialog(hero), nullptr);
}

TEST_F(Dialogs, ModifySentenceTakesATableLineModuloTheSentences) {
    ASSERT_EQ(ReadDialog(kGreet), 1);
    ASSERT_EQ(Read("TextTable Lines none\nzero one two\nNULL"), 1);
    ge_Character *hero = Char("Hero");
    ge_Dialog *d = Dialog("Greet");
    // With two sentences, -1 selects index 1 and 4 selects index 0, so no sentence number is out
    // of range.
    EXPECT_EQ(ge_Character_ModifyDialogSentence(hero, "Greet", -1, "Lines", 2), 1);
    EXPECT_STREQ(d->sentences.Next(d->sentences.First())->text, "two");
    EXPECT_EQ(ge_Character_ModifyDialogSentence(hero, "Greet", 4, "lines", 1), 1);
    EXPECT_STREQ(d->sentences.First()->text, "one");
    EXPECT_EQ(d->sentences.First()->length, 3);
    EXPECT_EQ(ge_Character_ModifyDialogSentence(hero, "Greet", 0, "Lines", 5), 1);
    EXPECT_STREQ(d->sentences.First()->text, "one");
    EXPECT_EQ(ge_Character_ModifyDialogSentence(hero, "Nope", 0, "Lines", 0), 0);
    EXPECT_STREQ(osi_LastErrorLine(), "Non trovo il dialog Nope per il char Hero");
    EXPECT_EQ(ge_Character_ModifyDialogSentence(hero, "Greet", 0, "Nope", 0), 0);
    EXPECT_STREQ(osi_LastErrorLine(), "Non trovo la textable Nope");
}

TEST_F(Dialogs, StartDialogAndWaitLastDialogHoldUntilTheDialogEnds) {
    ASSERT_EQ(ReadDialog(kGreet), 1);
    ge_Character *hero = Char("Hero");
    scene.cameraMode = 2;
    Load("start_dialog Hero Greet\nifInDialog\nvariable in 1\nendif\nwait_last_dialog\n"
         "variable done 1");
    MakeVar("in", 0.0f);
    MakeVar("done", 0.0f);
    int dummy = 0;
    // Any non-null address will do: the test only looks at whether the slot has been emptied when
    // the wait ends.
    scene.dialogCameras[0] = reinterpret_cast<ge_NodeHandle *>(&dummy);
    Frames(3);
    EXPECT_EQ(ge_Character_CurrentDialog(hero), Dialog("Greet"));
    EXPECT_EQ(program.lastDialogCharacter, hero);
    EXPECT_EQ(scene.dialogSavedCameraMode, 2);
    EXPECT_FLOAT_EQ(Var("in"), 1.0f);
    EXPECT_FLOAT_EQ(Var("done"), 0.0f);
    // Ends the dialog by hand, without saying its sentences, so that the next frame shows the wait
    // letting go.
    hero->currentDialog = nullptr;
    Frames(1);
    EXPECT_FLOAT_EQ(Var("done"), 1.0f);
    EXPECT_EQ(scene.dialogCameras[0], nullptr);
}

TEST_F(Dialogs, WithoutADialogCharacterNothingWaitsAndNothingHolds) {
    ASSERT_EQ(ReadDialog(kGreet), 1);
    MakeVar("in", 0.0f);
    MakeVar("done", 0.0f);
    Load("ifInDialog\nvariable in 1\nendif\nwait_last_dialog\nvariable done 1");
    Frames(1);
    EXPECT_FLOAT_EQ(Var("in"), 0.0f);
    EXPECT_FLOAT_EQ(Var("done"), 1.0f);
    // A dialog the character lacks: logged, and the wait goes on at once.
    Load("start_dialog Hero Missing\nwait_last_dialog\nvariable done 2", &second);
    Frames(1, &second);
    EXPECT_FLOAT_EQ(Var("done"), 2.0f);
    // The character is remembered even though the start failed, so the wait that follows has
    // someone to ask and finds him in no dialog.
    EXPECT_EQ(second.lastDialogCharacter, Char("Hero"));
}

TEST_F(Dialogs, ChoicePositionsAndHiddenAnswers) {
    ASSERT_EQ(ReadDialog(kGreet), 1);
    ge_Dialog *d = Dialog("Greet");
    // Starts at a value that is no valid answer here, so the -1 for "nothing chosen yet" can only
    // come from the command.
    MakeVar("pos", 5.0f);
    Load("GetLastChoisePos pos Hero Greet");
    Frames(1);
    EXPECT_FLOAT_EQ(Var("pos"), -1.0f);
    ge_DialogAnswer *third = d->answers.Next(d->answers.Next(d->answers.First()));
    d->chosen = third;
    third->flags |= GE_ANSWER_OFF;
    // Positions count from 0, so the third answer is 2. The last argument of SetChoise is 1 to
    // offer the answer and 0 to hide it.
    Load("GetLastChoisePos pos Hero Greet\nSetChoise Hero Greet 2 1", &second);
    Frames(1, &second);
    EXPECT_FLOAT_EQ(Var("pos"), 2.0f);
    EXPECT_EQ(third->flags & GE_ANSWER_OFF, 0);
    ge_ScriptProgram hide;
    Load("SetChoise Hero Greet 2 0\nif_Char_InDialog Hero\nvariable pos 9\nendif", &hide);
    Frames(1, &hide);
    EXPECT_NE(third->flags & GE_ANSWER_OFF, 0);
    // Still 2 and not 9: having a chosen answer in Greet does not put the hero in a dialog, as
    // none was started.
    EXPECT_FLOAT_EQ(Var("pos"), 2.0f);
    // This program is local to the test, which therefore has to clear it.
    ge_ScriptClear(&hide);
}

TEST_F(Dialogs, HideDialogSetsTheMainCharactersFlagInABlockWithoutOwner) {
    ASSERT_EQ(ReadDialog(kGreet), 1);
    // The guard is made main character although the dialog is the hero's, which shows that the
    // flag follows the scene's main character and not the dialog's holder.
    scene.mainCharacter = Char("Guard");
    Load("Hide_Dialog");
    Frames(1);
    EXPECT_EQ(Char("Guard")->dialogHidden, 1);
    Load("Unhide_Dialog", &second);
    Frames(1, &second);
    EXPECT_EQ(Char("Guard")->dialogHidden, 0);
}

TEST_F(Dialogs, ModifySentenceCommandTakesTheTableLine) {
    ASSERT_EQ(ReadDialog(kGreet), 1);
    ASSERT_EQ(Read("TextTable Lines none\nzero one\nNULL"), 1);
    Load("ModifySentence Hero Greet 1 Lines 1.9");
    Frames(1);
    ge_Dialog *d = Dialog("Greet");
    EXPECT_STREQ(d->sentences.Next(d->sentences.First())->text, "one");
}

TEST_F(Dialogs, AStepSaysEachSentenceThenTheChosenAnswerEndsOrGoesOn) {
    ge_InitKeyBindings();
    // The selection is kept outside the dialog, so one left by an earlier test would change what
    // the first key press does.
    ge_DialogResetSelection();
    ASSERT_EQ(ReadDialog(kGreet), 1);
    MakeVar("before", 0.0f);
    MakeVar("after", 0.0f);
    driver.Link();
    ge_Character *hero = Char("Hero");
    ge_Character *guard = Char("Guard");
    ge_Dialog *d = Dialog("Greet");
    ASSERT_EQ(ge_Character_StartDialog(hero, "Greet"), 1);
    EXPECT_EQ(ge_DialogFrame(hero), d);
    EXPECT_STREQ(guard->sentence, "_0000Halt! Who goes there?");
    // The product is 117.6 ticks, so the minimum of 140 applies.
    EXPECT_EQ(guard->sentenceTicks, 140); // 21 x 0.08 x 70 is below the minimum
    EXPECT_EQ(ge_DialogFrame(hero), d);   // waits for the guard
    EXPECT_EQ(hero->sentence, nullptr);
    guard->sentenceTicks = 0;
    EXPECT_EQ(ge_DialogFrame(hero), d);
    EXPECT_STREQ(hero->sentence, "_0000Just me.");
    hero->sentenceTicks = 0;
    // With the hero's sentence over and none left, this step runs the beforechoice block and goes
    // on to the answers.
    EXPECT_EQ(ge_DialogFrame(hero), d);
    EXPECT_FLOAT_EQ(Var("before"), 1.0f);
    // The first press only starts selecting; the second moves down; OPERATE takes it.
    ge_KeyState[208] = GE_KEY_DOWN;
    ge_DialogFrame(hero);
    // A step with the key up is needed between two presses, or the second would count as the first
    // still being held.
    ge_KeyState[208] = 0;
    ge_DialogFrame(hero);
    ge_KeyState[208] = GE_KEY_DOWN;
    ge_DialogFrame(hero);
    ge_KeyState[208] = 0;
    ge_KeyState[ge_KeyBindings[1].code] = GE_KEY_DOWN;
    ge_DialogAnswer *fix = d->answers.Next(d->answers.First());
    EXPECT_EQ(ge_DialogFrame(hero), nullptr); // "Nice day." names no next dialog: ...
    ge_KeyState[ge_KeyBindings[1].code] = 0;
    EXPECT_EQ(d->chosen, fix);
    EXPECT_FLOAT_EQ(Var("after"), 1.0f);
    EXPECT_STREQ(hero->sentence, "_0002Nice day.");
    EXPECT_EQ(fix->flags & GE_ANSWER_OFF, 0);             // fixed answers stay offered
    EXPECT_EQ(ge_Character_CurrentDialog(hero), nullptr); // ... so the conversation ends
    ge_KeyState[208] = 0;
}

TEST_F(Dialogs, AnExitAnswerEndsAndAnUnmarkedOneIsNotOfferedAgain) {
    ge_InitKeyBindings();
    ge_DialogResetSelection();
    ASSERT_EQ(ReadDialog(R"(dialog D { Begin "Bye" #exit "Again" @D end })"), 1);
    driver.Link();
    ge_Character *hero = Char("Hero");
    ge_Dialog *d = Dialog("D");
    ASSERT_EQ(ge_Character_StartDialog(hero, "D"), 1);
    const uint8_t operate = ge_KeyBindings[1].code;
    // Plays one whole choice. The hero's counter is cleared first because an answer he has just
    // said would hold the dialog. The first press selects answer 0 and each further one moves
    // down, so choose(1) takes the second answer. Returns what the step that took the answer
    // returned.
    auto choose = [&](int downs) {
        hero->sentenceTicks = 0;
        ge_KeyState[208] = GE_KEY_DOWN; // starts selecting
        ge_DialogFrame(hero);
        for (int k = 0; k < downs; ++k) {
            ge_KeyState[208] = 0;
            ge_DialogFrame(hero);
            ge_KeyState[208] = GE_KEY_DOWN;
            ge_DialogFrame(hero);
        }
        ge_KeyState[208] = 0;
        ge_KeyState[operate] = GE_KEY_DOWN;
        ge_Dialog *result = ge_DialogFrame(hero);
        ge_KeyState[operate] = 0;
        return result;
    };
    EXPECT_EQ(choose(1), d); // "Again" starts D once more
    ge_DialogAnswer *again = d->answers.Next(d->answers.First());
    // Taking an answer without #fix hides it, and the mark stays on the dialog when D starts
    // again, so the next choice offers "Bye" alone.
    EXPECT_NE(again->flags & GE_ANSWER_OFF, 0);
    EXPECT_EQ(choose(0), nullptr); // "Bye"
    EXPECT_EQ(ge_Character_CurrentDialog(hero), nullptr);
    // A dialog without an offered answer ends once its sentences are said.
    ASSERT_EQ(ge_Character_StartDialog(hero, "D"), 1);
    // Both answers have now been taken and are hidden, and D has no sentences, so one step without
    // any key ends it.
    hero->sentenceTicks = 0;
    EXPECT_EQ(ge_DialogFrame(hero), nullptr);
}

} // namespace
