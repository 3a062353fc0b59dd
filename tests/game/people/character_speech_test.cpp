// A character's speech queue and the speech commands.

#include "game/app/game_seams.h"
#include "game/core/keys.h"
#include "game/core/text_table.h"
#include "game/core/ticks.h"
#include "game/people/speech_browser.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/story/dialog.h"
#include "game/story/story_fixture.h"
#include "game/story/story_text.h"

#include <string>

namespace {

// Speech needs no figure, so both characters come from empty blocks. The story lists are cleared
// before and after each test, because they live outside the fixture and would carry entries from
// one test into the next.
class Speaking : public test::StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        ge_Story_ClearStoryLists();
        ASSERT_EQ(Read("ge_Character Hero { }\nge_Character Guard { }"), 1);
        hero = Char("Hero");
        guard = Char("Guard");
    }
    void TearDown() override {
        StoryTest::TearDown();
        ge_Story_ClearStoryLists();
    }
    ge_Character *hero = nullptr;
    ge_Character *guard = nullptr;
};

TEST_F(Speaking, ASentenceLastsItsLengthTimesTheRateAndAtLeast210Ticks) {
    hero->Say("Hello");
    EXPECT_STREQ(hero->sentence, "Hello");
    EXPECT_EQ(hero->sentenceTicks, 210);
    EXPECT_EQ(hero->sentenceCount, 0);
    // A call without a text lets one tick pass, so 210 becomes 209 here and 0 after 209 more
    // calls.
    hero->Say(nullptr);
    EXPECT_EQ(hero->sentenceTicks, 209);
    for (int i = 0; i < 209; ++i)
        hero->Say(nullptr);
    EXPECT_EQ(hero->sentenceTicks, 0);
    const std::string longText(100, 'a');
    // The length counts once it passes the minimum of 210: 100 characters at 0.1 seconds each make
    // 10 seconds, or 700 ticks at 70 a second.
    guard->speakingRate = 0.1f;
    guard->Say(longText.c_str());
    EXPECT_EQ(guard->sentenceTicks, 700);
}

TEST_F(Speaking, TheQueueTakesNineteenAndNotTheSentenceShowing) {
    hero->Say("First");
    hero->Say("first"); // the one showing: not queued
    EXPECT_EQ(hero->sentenceCount, 0);
    for (int i = 0; i < 25; ++i)
        hero->Say(("Line " + std::to_string(i)).c_str());
    EXPECT_EQ(hero->sentenceCount, GE_SENTENCES - 1);
    hero->Say(nullptr, 0, 1); // interrupt: the next one at once
    EXPECT_STREQ(hero->sentence, "Line 0");
    EXPECT_EQ(hero->sentenceTicks, 210);
}

TEST_F(Speaking, TheMainCharactersSentenceEndsTheOthers) {
    scene.mainCharacter = hero;
    guard->Say("Halt");
    guard->Say("And again");
    hero->Say("Me first");
    EXPECT_EQ(guard->sentenceTicks, 0);
    EXPECT_EQ(guard->sentenceCount, 0);
    EXPECT_EQ(hero->sentenceTicks, 210);
    hero->StopTalking();
    EXPECT_EQ(hero->sentenceTicks, 0);
    EXPECT_EQ(hero->sentenceHead, -1);
}

// The skip request ends the sentence unless something played in the previous tick, and then
// still while the main character is in a dialog.
TEST_F(Speaking, TheSkipRequestEndsTheSentenceUnlessACutSceneRanOutsideADialog) {
    scene.mainCharacter = hero;
    // Being in a dialog is told from currentDialog not being null, so the address of a local
    // number serves. It is taken back before the number goes out of scope.
    int32_t dialog = 0;
    struct Case {
        int32_t playedLastTick;
        bool inDialog, skipped;
    } const cases[] = {{0, false, true}, {1, false, false}, {1, true, true}, {0, true, true}};
    ge_Game &game = ge_GetGame();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.playedLastTick << " " << c.inDialog);
        guard->StopTalking();
        guard->Say("Halt");
        hero->currentDialog = c.inDialog ? &dialog : nullptr;
        game.playedLastTick = c.playedLastTick;
        game.skipRequest = 1;
        // This one tick either takes the request, clearing it and the sentence together, or leaves
        // it pending and just counts 210 down to 209.
        guard->Say(nullptr);
        EXPECT_EQ(guard->sentenceTicks, c.skipped ? 0 : 209);
        EXPECT_EQ(game.skipRequest, c.skipped ? 0 : 1);
    }
    hero->currentDialog = nullptr;
    game.playedLastTick = 0;
    game.skipRequest = 0;
}

TEST_F(Speaking, TaggedTextsShowWithoutTheirTag) {
    // Registering puts the tag _0000 in front of the text, so the buffer is made larger than the
    // five letters. The field sentence holds the text with its tag.
    char text[64] = "Hello";
    ASSERT_EQ(ge_Speech_RegisterLine("Hero", text, sizeof text), 1);
    hero->Say(text);
    EXPECT_STREQ(hero->sentence, "_0000Hello");
    EXPECT_EQ(hero->sentenceTicks, 210);
}

TEST_F(Speaking, SayCommandsSpeakForTheirCharacters) {
    Load("csay Guard \"Halt there\"\nsayn \"You owe %d coins, 100%\" 7.9");
    Frames(1);
    EXPECT_STREQ(guard->sentence, "Halt there");
    // No owner: sayn says nothing.
    EXPECT_EQ(hero->sentence, nullptr);
    // The second block gives the listed Hero a script with an owner, for whom sayn can speak. %d
    // takes the number cut to 7, while %s and the closing percent sign stay as they are.
    ASSERT_EQ(Read("ge_Character Hero { initialize: sayn \"You owe %d coins, %s 100%\" 7.9 "
                   "end }"),
              1);
    driver.Link();
    scene.RunCharacterScripts();
    EXPECT_STREQ(hero->sentence, "You owe 7 coins, %s 100%");
}

TEST_F(Speaking, TableLinesAreSaidOnlyForAnExistingLine) {
    ASSERT_EQ(Read("TextTable Lines none\nzero one\nNULL"), 1);
    // csay_FromTextable takes the number as an index from 0, cut to an integer: 1.5 says one,
    // while -1 and 2 lie outside the two lines. csay_Textable says zero for 1 as well as for 0, so
    // its number is not such an index.
    struct Case {
        const char *script;
        const char *said;
    } cases[] = {{"csay_FromTextable Guard Lines 1.5", "one"},
                 {"csay_FromTextable Guard Lines -1", nullptr},
                 {"csay_FromTextable Guard Lines 2", nullptr},
                 {"csay_FromTextable Guard Missing 0", nullptr},
                 {"csay_Textable Guard Lines 1", "zero"},
                 {"csay_Textable Guard Lines 0", "zero"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.script);
        guard->StopTalking();
        guard->sentence = nullptr;
        ge_ScriptProgram p;
        Load(k.script, &p);
        Frames(1, &p);
        if (k.said)
            EXPECT_STREQ(guard->sentence, k.said);
        else
            EXPECT_EQ(guard->sentence, nullptr);
        ge_ScriptClear(&p);
    }
}

TEST_F(Speaking, WaitSayHoldsWhileTicksAreLeftAndNeverWithoutACharacter) {
    MakeVar("done", 0.0f);
    Load("wait_say\ncwait_say Guard\nvariable done 1");
    guard->Say("Halt");
    Frames(1);
    EXPECT_FLOAT_EQ(Var("done"), 0.0f);
    // The first script is held at cwait_say, so the silencing comes from a second program. The
    // first then needs a frame of its own to go on.
    Load("Shutup Guard", &second);
    Frames(1, &second);
    Frames(1);
    EXPECT_FLOAT_EQ(Var("done"), 1.0f);
}

TEST_F(Speaking, ShutupAllNpgSparesTheMainCharacter) {
    scene.mainCharacter = hero;
    // Hero has to speak first: a sentence of the main character ends those of the others, so the
    // other order would silence Guard before the command runs.
    hero->Say("Me");
    guard->Say("Halt");
    Load("ShutupAll_NPG");
    Frames(1);
    EXPECT_GT(hero->sentenceTicks, 0);
    EXPECT_EQ(guard->sentenceTicks, 0);
    Load("ShutupAll", &second);
    Frames(1, &second);
    EXPECT_EQ(hero->sentenceTicks, 0);
}

TEST_F(Speaking, EachTickAdvancesSpeechOnceAndEachFrameStepsTheDialogs) {
    hero->Say("Hello");
    ge_GetGameParts().CharactersTick(scene); // said this tick already
    EXPECT_EQ(hero->sentenceTicks, 210);
    ++ge_TickCounter;
    ge_GetGameParts().CharactersTick(scene);
    EXPECT_EQ(hero->sentenceTicks, 209);
    EXPECT_EQ(guard->sentenceTicks, 0);

    // A dialog without answers stops being current once said.
    ASSERT_EQ(Read("ge_Character Hero { dialog D { Guard \"Halt\" } }"), 1);
    hero->StopTalking();
    ASSERT_EQ(ge_Character_StartDialog(hero, "D"), 1);
    ge_GetGameParts().CharactersFrame(scene);
    EXPECT_EQ(hero->currentDialog, hero->dialogs.First());
    EXPECT_EQ(guard->sentenceTicks, 140);
    // Both steps are needed: the ticks run Guard's 140 down to 0, and the next frame step finds
    // the line said and ends the dialog.
    for (int i = 0; i < 140; ++i) {
        ++ge_TickCounter;
        ge_GetGameParts().CharactersTick(scene);
    }
    ge_GetGameParts().CharactersFrame(scene);
    EXPECT_EQ(hero->currentDialog, nullptr);
}

TEST_F(Speaking, TheTestBrowserStepsThroughEveryLineAndThenStops) {
    ge_GetGame().speechTracingOnlyCutScene = 0;
    char a[32] = "One", b[32] = "Two", c[32] = "Halt", d[32] = "Nobody hears";
    ge_Speech_RegisterLine("Hero", a, sizeof a);
    ge_Speech_RegisterLine("Hero", b, sizeof b);
    ge_Speech_RegisterLine("Guard", c, sizeof c);
    ge_Speech_RegisterLine("Ghost", d, sizeof d);
    ge_GetGame().speechTracingOnlyCutScene = 1;
    ge_SpeechTest_Start();
    // The second step, with the key up again, lets the next press count as a new one. The result
    // returned is that of the step with the key down: the number of the line within its speaker,
    // from 1, or 0 for no line.
    auto press = [&](int code) {
        ge_KeyState[code] = GE_KEY_DOWN;
        const int32_t r = ge_SpeechTest_Step(scene);
        ge_KeyState[code] = 0;
        ge_SpeechTest_Step(scene);
        return r;
    };
    EXPECT_EQ(ge_SpeechTest_Step(scene), 0); // no press
    EXPECT_EQ(press(205), 1);
    EXPECT_STREQ(hero->sentence, "_0000One");
    EXPECT_EQ(press(205), 2);
    EXPECT_STREQ(hero->sentence, "_0001Two");
    EXPECT_EQ(press(203), 1); // back to the line before
    EXPECT_STREQ(hero->sentence, "_0000One");
    EXPECT_EQ(press(200), 1); // the next speaker
    EXPECT_STREQ(guard->sentence, "_0000Halt");
    EXPECT_EQ(press(205), 1); // past Guard's last line: Ghost, who has no character
    EXPECT_EQ(press(205), 0); // past the last speaker: the browser stops
    EXPECT_EQ(press(205), 0);
}

} // namespace
