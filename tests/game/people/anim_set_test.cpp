// Animation set blocks, their slots and the step-event table.

#include "base/text/token_stream.h"
#include "game/story/story_fixture.h"

#include <string>

namespace {

// Set reads one animation set body into a fresh character and hands back the set, so a test can
// look at its slots or, after a null, at the error line.
class AnimSetRead : public test::StoryTest {
protected:
    // Reads "AnimSet s ENTITY { body }" into character A; the set or null.
    ge_AnimSet *Set(const std::string &body, const char *entity = "chr_hero") {
        // Every call resets the scene first, so finish with the set of one call before making the
        // next.
        ResetScene();
        // The newlines keep the closing braces off the body's last line; a brace on a keyword's
        // own line could be taken for that slot's list.
        if (!Read(std::string("ge_Character A { AnimSet s ") + entity + " {\n" + body + "\n} }"))
            return nullptr;
        return Char("A")->animSets.Find("s");
    }
    // Numbers are looked up in chr_hero, so they only fit sets read with the default entity.
    int32_t Seq(const char *name) { return Entity("chr_hero")->FindSequence(name); }
};

TEST_F(AnimSetRead, SlotsKeepTheirDefaultsUnlessAKeywordFillsThem) {
    ge_AnimSet *s = Set("walk: walkseq");
    ASSERT_NE(s, nullptr) << osi_LastErrorLine();
    EXPECT_EQ(s->slots[GE_SLOT_STANDBY].sequence[0], -1);
    EXPECT_EQ(s->slots[GE_SLOT_STANDBY_AFTER_RUN].sequence[0], -1);
    // chr_hero has no pick sequences: 0, not -1.
    EXPECT_EQ(s->slots[GE_SLOT_TAKE_HIGH].sequence[0], 0);
    // The walk slot is filled through FindSecondarySequence, not the lookup Seq uses. That is why
    // "jump: walk" is accepted below while "walk: walk" is an error.
    EXPECT_EQ(s->slots[GE_SLOT_WALK].sequence[0],
              Entity("chr_hero")->FindSecondarySequence("walkseq"));
    // The body names neither take nor handicap values, so these two are defaults.
    EXPECT_EQ(s->takeParams[2], 10);
    EXPECT_EQ(s->handicap[1], 420);
}

// Slots are given by number to pin the layout. One line can fill neighbours (standby 0 and 1, turn
// 7 and 8), and a repeated special_standby takes the next slot, 12 to 14, instead of replacing the
// first.
TEST_F(AnimSetRead, KeywordsFillTheirSlots) {
    struct Case {
        const char *line;
        int32_t slot;
        const char *sequence;
    } cases[] = {
        {"standby: stand talk", 0, "stand"},
        {"standby: stand talk", 1, "talk"},
        {"turn: turn_l turn_r", 7, "turn_l"},
        {"turn: turn_l turn_r", 8, "turn_r"},
        {"jump: walk", 3, "walk"},
        {"HitRearMid: talk", 69, "talk"},
        {"Dieb: stand", 78, "stand"},
        {"CombToStay: walk", 38, "walk"},
        {"Strafe: turn_l turn_r", 60, "turn_r"},
        {"StepBack_Combat: talk", 41, "talk"},
        {"Attack: walk", 92, "walk"},
        {"take_mid: talk 4", 86, "talk"},
        {"special_standby: talk special_standby: walk special_standby: stand", 12, "talk"},
        {"special_standby: talk special_standby: walk special_standby: stand", 13, "walk"},
        {"special_standby: talk special_standby: walk special_standby: stand", 14, "stand"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        ge_AnimSet *s = Set(k.line);
        ASSERT_NE(s, nullptr) << osi_LastErrorLine();
        EXPECT_EQ(s->slots[k.slot].sequence[0], Seq(k.sequence));
    }
    // An unknown take sequence does not fail the set, unlike an unknown standby one: the slot gets
    // -1, which also differs from its untouched default of 0.
    EXPECT_EQ(Set("take_mid: nothing 4")->slots[GE_SLOT_TAKE_MID].sequence[0], -1);
    // The number after the sequence goes to the set's takeParams, with index 1 for the middle
    // height.
    EXPECT_EQ(Set("take_mid: talk 4")->takeParams[1], 4);
    EXPECT_EQ(Set("Handicap: 5 300")->handicap[3], 5);
}

// The wording is compared exactly, and the position of the bad word decides it: fly as the first
// standby word and fly as the second give different messages.
TEST_F(AnimSetRead, MissingSequencesAndWordsFailWithTheirLine) {
    struct Case {
        const char *line;
        const char *error;
    } cases[] = {
        {"standby: fly stand", "Cant enum standby anim fly for character A in animset s"},
        {"standby: stand fly", "Cant enum standby after run anim fly for character A in animset s"},
        {"walk: walk", "Cant enum walk animseq walk for character A in animset s"},
        {"special_standby: fly", "Cant enum anim fly for character A in animset"},
        {"Attack_Down: fly", "Cant enum attack down anim fly for character A in animset s"},
        {"Anim fly { }", "Cant enum anim fly for character A in animset s"},
        {"Anim Default { ghost 3 On }",
         "Error reading SensorEvent ghost for character A in animset s"},
        {"SensorDef d { SensorSet: nowhere }",
         "Error reading SensorDef d for character A in animset s"},
        {"lookat: nothing blendspeed", "Error creating SubAnim LookAt of s"},
        {"step_events { fly { 1#1 } }", "Events errati per character A in animset s"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        EXPECT_EQ(Set(k.line), nullptr);
        EXPECT_STREQ(osi_LastErrorLine(), k.error);
        // A failing set takes its whole character down: A must not stay in the scene half read.
        EXPECT_EQ(scene.characters.count, 0);
    }
}

// Reading order matters here, because each AnimSet block changes the character's entity as it is
// read.
TEST_F(AnimSetRead, ASetBlockMakesItsEntityTheCharactersEntity) {
    ASSERT_EQ(Read("ge_Character A { AnimSet a chr_hero { } AnimSet b chr_guard { } "
                   "InitialAnimSet: a }"),
              1);
    // InitialAnimSet: puts a's entity back.
    EXPECT_EQ(Char("A")->entity, Entity("chr_hero"));
    // The same blocks with InitialAnimSet: before b. Set a stays the current one, but b's block
    // then moves the entity to chr_guard, so the two no longer belong together.
    ResetScene();
    ASSERT_EQ(Read("ge_Character A { AnimSet a chr_hero { } InitialAnimSet: a "
                   "AnimSet b chr_guard { } }"),
              1);
    EXPECT_EQ(Char("A")->entity, Entity("chr_guard"));
    EXPECT_EQ(Char("A")->currentAnimSet, Char("A")->animSets.Find("a"));
}

TEST_F(AnimSetRead, AttackSlotsHoldTwoSequencesWithParametersAndBytes) {
    // Both lines go to one slot: walk becomes entry 0 with parameter 3 and the bytes 1 2 5, talk
    // becomes entry 1.
    ge_AnimSet *s = Set("Attack_Up: walk 3 { 1 2 5 }\nAttack_Up: talk");
    ASSERT_NE(s, nullptr) << osi_LastErrorLine();
    const ge_AnimSlot &up = s->slots[GE_SLOT_ATTACK_UP];
    EXPECT_EQ(up.count, 2);
    EXPECT_EQ(up.sequence[0], Seq("walk"));
    EXPECT_EQ(up.sequence[1], Seq("talk"));
    EXPECT_EQ(up.param[0], 3);
    // The second line has no list and leaves the three bytes of the first in place.
    ASSERT_EQ(up.byteCount, 3);
    EXPECT_EQ(up.bytes[0], 1);
    EXPECT_EQ(up.bytes[2], 5);

    // A third sequence fails the whole set, while surplus bytes further down only cost a warning.
    EXPECT_EQ(Set("Attack_Up: walk\nAttack_Up: walk\nAttack_Up: walk"), nullptr);
    EXPECT_STREQ(osi_LastErrorLine(),
                 "Can't set over than 2 anims for attack up in animset s in character A");

    // A brace on the next line is a word of the block, not the slot's list.
    s = Set("Attack_Mid: walk\n{ 7 }");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->slots[33].byteCount, 0);

    // Writes the 22 numbers 0 to 21. The slot keeps 0 to 19, and 20 and 21 are dropped, so the
    // last warning names 21.
    std::string many = "Attack_Parata: walk 1 {";
    for (int i = 0; i < 22; ++i)
        many += " " + std::to_string(i);
    s = Set(many + " }");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->slots[35].byteCount, GE_ANIM_SLOT_BYTES);
    EXPECT_STREQ(osi_LastWarningLine(), "animset s: attack byte 21 dropped, at most 20");

    // Nine lines, one more than the 8 attacks allowed.
    std::string attacks;
    for (int i = 0; i < 9; ++i)
        attacks += "Attack: walk\n";
    EXPECT_EQ(Set(attacks), nullptr);
    EXPECT_STREQ(osi_LastErrorLine(), "Cant assign more than 8 attack anims for character A in "
                                      "animset at attack field definition");
}

// Step events straight from a text, on chr_hero.
class StepEvents : public test::StoryTest {
protected:
    // Read starts inside the block, after its opening brace, so a complete text ends with one
    // closing brace more than it opens.
    int32_t ReadEvents(const std::string &text) {
        e3dTokenStream stream;
        stream.OpenString(text.c_str(), -1);
        return events.Read(Entity("chr_hero"), stream);
    }
    // Next() from step 0 of the sequence, count times.
    std::vector<int32_t> Run(const char *sequence, int count) {
        // Next gives one value per step and moves on, so out[i] belongs to step i: an event
        // number, -1 for no event or -2 at the end of the sequence.
        events.Seek(Entity("chr_hero")->FindSequence(sequence), 0);
        std::vector<int32_t> out;
        for (int i = 0; i < count; ++i)
            out.push_back(events.Next());
        return out;
    }
    // Filled by ReadEvents and played by Run, so a test has to read before it runs.
    ge_AnimEvents events;
};

TEST_F(StepEvents, EventsComeAtTheirStepsAndTheListEndsAtTheFrameCount) {
    // An entry is step#event: 2#1 is event 1 on step 2. The empty talk list still counts as a
    // list.
    ASSERT_EQ(ReadEvents("walk { 2#1 4#3 4#5 } talk { } }"), 1);
    // The length comes from the figure's own table, since the end mark is expected right after the
    // last frame.
    const int32_t walkFrames =
        Entity("chr_hero")
            ->GetAnimTable(nullptr, nullptr, 0, 0)[Entity("chr_hero")->FindSequence("walk")]
            .frames;
    std::vector<int32_t> walk = Run("walk", walkFrames + 2);
    // Two events on step 4: the second one a step late.
    EXPECT_EQ(walk[0], -1);
    EXPECT_EQ(walk[2], 1);
    EXPECT_EQ(walk[4], 3);
    // Each call can return just one event, so event 5, also due on step 4, comes out at step 5.
    EXPECT_EQ(walk[5], 5);
    EXPECT_EQ(walk[6], -1);
    EXPECT_EQ(walk[walkFrames], -2);

    const int32_t talkFrames =
        Entity("chr_hero")
            ->GetAnimTable(nullptr, nullptr, 0, 0)[Entity("chr_hero")->FindSequence("talk")]
            .frames;
    // With an empty list every frame gives -1 and the end still waits for the frame count, whereas
    // a sequence without a list ends at step 0.
    std::vector<int32_t> talk = Run("talk", talkFrames + 1);
    for (int i = 0; i < talkFrames; ++i)
        EXPECT_EQ(talk[i], -1) << i;
    EXPECT_EQ(talk[talkFrames], -2);
    // A sequence without a list: the end at once.
    EXPECT_EQ(Run("stand", 1)[0], -2);
}

TEST_F(StepEvents, MacrosAreOffWhileTheBlockIsRead) {
    e3dTokenStream stream;
    stream.OpenString("walk { 3#2 end } } after", -1);
    // Kept to compare afterwards, so the test holds whether the stream starts with macros on or
    // off. Read must give the flag back as it found it, because the caller goes on with the same
    // stream.
    const uint32_t before = stream.flags & E3D_STREAM_MACROS;
    ASSERT_EQ(events.Read(Entity("chr_hero"), stream), 1);
    EXPECT_EQ(stream.flags & E3D_STREAM_MACROS, before);
    // Four calls cover steps 0 to 3, and the last one meets 3#2.
    EXPECT_EQ(Run("walk", 4)[3], 2);
}

TEST_F(StepEvents, AListOverFifteenEventsDropsTheRestAndABrokenBlockFails) {
    // Writes 17 entries, 0#0 to 16#0, the event wrapping at 16. The first 15 stay, 15#15 and 16#0
    // are dropped, and the read still succeeds.
    std::string text = "walk {";
    for (int i = 0; i < 17; ++i)
        text += " " + std::to_string(i) + "#" + std::to_string(i % 16);
    ASSERT_EQ(ReadEvents(text + " } }"), 1);
    EXPECT_STREQ(osi_LastWarningLine(), "step event 16#0 dropped: at most 15 per sequence");
    EXPECT_EQ(events.lengths[static_cast<size_t>(Entity("chr_hero")->FindSequence("walk"))], 15);

    // The text ends inside the list, which is a failure and not an early end.
    EXPECT_EQ(ReadEvents("walk { 1#1"), 0);
    EXPECT_STREQ(osi_LastErrorLine(), "Error reading event!");
}

} // namespace
