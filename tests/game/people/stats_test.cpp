// Statistics: experience and level-ups, power and weapon practice, the combat judge, the work
// screen and the factories.

#include "game/people/stats.h"

#include "base/text/token_stream.h"
#include "game/core/keys.h"
#include "game/core/ticks.h"
#include "game/people/character.h"
#include "game/people/object.h"
#include "game/state/game.h"
#include "game/state/scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(PlayerStats, NewBlocksHoldTheirCreationValues) {
    ge_Character hero("Hero");
    ASSERT_NE(hero.statistics, nullptr);
    const ge_PlayerStats &s = *hero.statistics;
    EXPECT_EQ(s.owner, &hero);
    EXPECT_FLOAT_EQ(s.Experience, 1.0f);
    EXPECT_FLOAT_EQ(s.Power, 1.0f);
    EXPECT_FLOAT_EQ(s.WeaponSkill, 1.0f);
    EXPECT_FLOAT_EQ(s.Agility, 1.0f);
    EXPECT_FLOAT_EQ(s.Money, 5.0f);
    // The total is experience, power, weapon skill and agility, 1 each. Money is left out, or the
    // sum would be 9.
    EXPECT_FLOAT_EQ(s.Total(), 4.0f);
    ge_Object key("Key");
    ASSERT_NE(key.statistics, nullptr);
    EXPECT_EQ(key.statistics->owner, &key);
    EXPECT_FLOAT_EQ(key.statistics->Power + key.statistics->Money + key.statistics->Strength, 0.0f);
    // The factory hands over a new judge, which the unique_ptr frees.
    std::unique_ptr<ge_CombatJudge> judge(ge_NewExtraProps(nullptr));
    ASSERT_NE(judge, nullptr);
    EXPECT_EQ(judge->stronger, nullptr);
}

// Experience feeds two counters, and the points a level-up adds are counted too. At call 28, B
// holds 28 points from calls and 2 from the earlier level-ups, which makes 30. Experience then
// goes from 30 to 31 by the call, to 36 by the level-up of 5 and to 37 by the further one of 1.
TEST(PlayerStats, RepeatedExperienceLevelsUpByOneAndByFive) {
    ge_PlayerStats s(nullptr);
    struct Step {
        int32_t calls;
        float experience, power;
    } const steps[] = {
        {10, 11.0f, 1.0f}, // counter A at 10: no level-up yet
        {11, 13.0f, 2.0f}, // A reaches 11: a level-up by 1 adds one more experience
        {19, 21.0f, 2.0f}, {20, 23.0f, 3.0f}, {27, 30.0f, 3.0f},
        {28, 37.0f, 9.0f}, // B reaches 30: a level-up by 5, during which A passes 10 again
    };
    int32_t done = 0;
    for (const Step &step : steps) {
        // The calls in the table are running totals, so done carries over and each step makes only
        // the calls still lacking.
        for (; done < step.calls; ++done)
            EXPECT_EQ(s.AddExperience(1.0f), 1);
        SCOPED_TRACE(step.calls);
        EXPECT_FLOAT_EQ(s.Experience, step.experience);
        EXPECT_FLOAT_EQ(s.Power, step.power);
    }
    // Each level-up raises power, weapon skill and agility alike: 1 + 1 + 1 + 5 + 1 = 9.
    EXPECT_FLOAT_EQ(s.WeaponSkill, 9.0f);
    EXPECT_FLOAT_EQ(s.Agility, 9.0f);
}

TEST(PlayerStats, NegativeExperienceTouchesNoCounter) {
    ge_PlayerStats s(nullptr);
    s.AddExperience(3.0f);
    s.AddExperience(-2.5f);
    // 1 + 3 - 2.5 = 1.5. The loss lowers the experience, but progress towards the next level-up
    // stays at 3.
    EXPECT_FLOAT_EQ(s.Experience, 1.5f);
    EXPECT_EQ(s.counterA, 3);
    EXPECT_EQ(s.counterB, 3);
}

TEST(PlayerStats, PowerAndWeaponPracticeCountIntegerParts) {
    ge_PlayerStats s(nullptr);
    s.AddPower(4.9f);
    // The fraction is dropped at each call, not carried: two calls of 4.9 count 4 + 4 = 8, not 9.
    EXPECT_EQ(s.powerCounter, 4);
    s.AddPower(4.9f);
    EXPECT_EQ(s.powerCounter, 8);
    EXPECT_FLOAT_EQ(s.Agility, 1.0f);
    s.AddPower(2.0f);
    // 8 + 2 reaches 10, which empties the counter and adds 2 to agility. Weapon practice needs 50
    // points for a gain of 1.
    EXPECT_EQ(s.powerCounter, 0);
    EXPECT_FLOAT_EQ(s.Agility, 3.0f);
    for (int32_t k = 0; k < 49; ++k)
        s.AddWeaponPractice(1.0f);
    EXPECT_FLOAT_EQ(s.WeaponSkill, 1.0f);
    s.AddWeaponPractice(1.0f);
    EXPECT_FLOAT_EQ(s.WeaponSkill, 2.0f);
    EXPECT_EQ(s.weaponCounter, 0);
}

TEST(PlayerStats, OperatingAnArmedObjectIsWeaponPractice) {
    ge_PlayerStats s(nullptr);
    ge_Object sword("Sword"), cup("Cup");
    sword.statistics->Power = 2.0f;
    // The cup keeps its power of 0, so it gives no practice. Both calls still bring experience, 4
    // in all, which takes 1 to 5.
    s.OnEvent2(&cup);
    EXPECT_EQ(s.weaponCounter, 0);
    s.OnEvent2(&sword);
    EXPECT_EQ(s.weaponCounter, 1);
    EXPECT_FLOAT_EQ(s.Experience, 5.0f);
    s.OnEvent1(&cup);
    EXPECT_FLOAT_EQ(s.Experience, 6.0f);
}

TEST(PlayerStats, ReadKeyTakesOnlyItsKeywords) {
    ge_PlayerStats s(nullptr);
    ge_ObjectStats o(nullptr);
    e3dTokenStream stream;
    stream.OpenString("12.5 7 3 9", -1);
    EXPECT_EQ(s.ReadKey(stream, "money:"), 1);
    // A refused keyword must leave the stream alone. Had it taken a number, the object's strength
    // below would be 3 instead of 7. The mixed spellings show that case does not matter.
    EXPECT_EQ(s.ReadKey(stream, "Strength:"), 0);
    EXPECT_EQ(o.ReadKey(stream, "STRENGTH:"), 1);
    EXPECT_EQ(s.OfferKeyword("Money:"), 0);
    EXPECT_FLOAT_EQ(s.Money, 12.5f);
    EXPECT_FLOAT_EQ(o.Strength, 7.0f);
}

// A block that records the judge's hooks.
class HookedStats : public ge_PlayerStats {
public:
    // The log is borrowed and shared by both fighters' blocks, so it shows the order of the hooks
    // across the two.
    explicit HookedStats(ge_Character *owner, std::vector<std::string> *log)
        : ge_PlayerStats(owner), log_(log) {}
    int32_t OnWin() override { return Note("win"); }
    int32_t OnLoseAgainst(ge_Character *c) override { return Note("lose to " + Name(c)); }
    int32_t OnWinAgainst(ge_Character *c) override { return Note("beat " + Name(c)); }
    int32_t OnBadlyBeaten(ge_Character *c) override { return Note("badly beaten by " + Name(c)); }

private:
    static std::string Name(ge_Character *c) { return c ? c->name : "?"; }
    // Puts the owner's name in front, as in "A: win", so a block used with this hook needs a
    // non-null owner.
    int32_t Note(const std::string &what) {
        log_->push_back(std::string(owner->name) + ": " + what);
        return 1;
    }
    std::vector<std::string> *log_;
};

TEST(CombatJudge, TotalsDecideWinnerDrawAndMargin) {
    ge_Character a("A"), b("B");
    std::vector<std::string> log;
    for (ge_Character *c : {&a, &b}) {
        // The character owns its statistics block, so the old one is freed before the recording
        // one takes its place.
        delete c->statistics;
        c->statistics = new HookedStats(c, &log);
    }
    ge_CombatJudge judge(nullptr);
    struct Case {
        float a, b;
        const char *winner;
        std::vector<std::string> hooks;
    } const cases[] = {
        {20.0f, 5.0f, "A", {"A: win", "B: lose to A", "A: beat B"}}, // 15.0 exactly
        {5.0f, 20.5f, "B", {"B: win", "A: lose to B", "B: beat A", "A: badly beaten by B"}},
        {8.0f, 8.0f, nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a);
        log.clear();
        // Set beforehand so that the draw has something to clear, and a win by B something to
        // replace.
        judge.stronger = &a;
        // Power, weapon skill and agility add 1 each, so taking 3 off makes the total equal the
        // table's number. A margin of 15.0 is still an ordinary defeat, while 20.5 - 5 = 15.5 also
        // calls the badly beaten hook.
        a.statistics->Experience = c.a - 3.0f;
        b.statistics->Experience = c.b - 3.0f;
        a.statistics->WeaponSkill = b.statistics->WeaponSkill = 1.0f;
        ge_Character *winner = judge.Judge(&a, &b);
        EXPECT_EQ(log, c.hooks);
        if (!c.winner) {
            EXPECT_EQ(winner, nullptr);
            EXPECT_EQ(judge.stronger, nullptr);
            // A draw: 5 experience and 3 weapon skill each.
            EXPECT_FLOAT_EQ(a.statistics->Experience, c.a - 3.0f + 5.0f);
            EXPECT_FLOAT_EQ(b.statistics->WeaponSkill, 4.0f);
            continue;
        }
        ASSERT_NE(winner, nullptr);
        EXPECT_STREQ(winner->name, c.winner);
        EXPECT_EQ(judge.stronger, winner);
    }
    EXPECT_EQ(judge.Judge(&a, nullptr), nullptr);
}

TEST(CombatJudge, WorkScreenSwallowsKeysUntilTheEndFramePasses) {
    ge_Scene scene;
    ASSERT_NE(scene.combatJudge, nullptr);
    ge_CombatJudge &judge = *scene.combatJudge;
    EXPECT_EQ(judge.world, &scene);
    EXPECT_EQ(judge.UpdateWorkScreen(), 0); // no main character
    ge_Character *hero = new ge_Character("Hero");
    scene.characters.Append(hero);
    scene.mainCharacter = hero;
    ge_KeyState[0x1E] = GE_KEY_DOWN;
    // The hero's end frame is not set yet, so the screen is not up and the pressed key must
    // survive the call.
    EXPECT_EQ(judge.UpdateWorkScreen(), 0);
    EXPECT_EQ(ge_KeyState[0x1E], GE_KEY_DOWN);
    const uint32_t savedTicks = ge_TickCounter;
    ge_TickCounter = 100;
    hero->workEndFrame = 101;
    // The screen is still up at tick 101, its end frame. At 102 the end frame is cleared, but that
    // call still returns 1 and swallows the key; only the next one returns 0.
    for (uint32_t tick : {100u, 101u, 102u}) {
        SCOPED_TRACE(tick);
        ge_TickCounter = tick;
        // Pressed again on each pass, since the call before has cleared it.
        ge_KeyState[0x1E] = GE_KEY_DOWN;
        EXPECT_EQ(judge.UpdateWorkScreen(), 1);
        EXPECT_EQ(ge_KeyState[0x1E], 0);
        EXPECT_EQ(hero->workEndFrame, tick > 101 ? 0 : 101);
    }
    EXPECT_EQ(judge.UpdateWorkScreen(), 0);
    ge_TickCounter = savedTicks;
    // Every reset makes the judge anew, forgetting the stronger one.
    judge.stronger = hero;
    // Reset replaces the judge, so the checks go through scene.combatJudge again and not through
    // the reference taken above.
    scene.Reset();
    ASSERT_NE(scene.combatJudge, nullptr);
    EXPECT_EQ(scene.combatJudge->stronger, nullptr);
}

} // namespace
