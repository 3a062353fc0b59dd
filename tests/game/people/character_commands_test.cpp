// The characters' own commands over the real engine: life, states, sets, conditions, walking.

#include "game/story/story_fixture.h"
#include "game/wrappers/entity.h"

#include <string>

namespace {

// Hero has two sets on two different figures, Ghost is declared without an entity, and the tests
// run short programs on them.
class CharacterCommands : public test::StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        ASSERT_EQ(Read("ge_Character Hero { MainPlayer entity: chr_hero\n"
                       "  AnimSet normal chr_hero { standby: stand stand }\n"
                       "  AnimSet calm chr_guard { standby: stand stand }\n"
                       "  InitialAnimSet: normal }\n"
                       "ge_Character Ghost { CPUPlayer }\n"
                       "ge_Shape Far { Position A: 5000 0 5000 B: 0 0 0 }\n"),
                  1)
            << osi_FormatBuffer();
        hero = Char("Hero");
        ghost = Char("Ghost");
        ASSERT_TRUE(hero && ghost && hero->entity);
        scene.mainCharacter = hero;
        // Both figures are unlocked because SetAnimSet can move Hero from one to the other.
        for (const char *figure : {"chr_hero", "chr_guard"})
            Entity(figure)->SetState(GE_STATE_UNLOCKED, 1);
    }
    // Runs text once as the owner's program.
    void RunAs(ge_Character *owner, const std::string &text) {
        // The old program is cleared before the new text is compiled for its owner and linked. One
        // frame then runs it, so its effects can be checked as soon as RunAs returns.
        ge_ScriptClear(&program);
        driver.Compile(&program, text + "\nend", owner);
        driver.Link();
        Frames(1);
    }
    ge_Character *hero = nullptr;
    ge_Character *ghost = nullptr;
};

// SetState Wait and SetNextState Run are accepted but change nothing. A next state is only noted
// in nextStateRequest, leaving the state as it was.
TEST_F(CharacterCommands, OnlyDieSetsTheStateNextStateKnowsWait) {
    struct Case {
        const char *text;
        int32_t state, next;
    } const cases[] = {
        {"SetState Wait", GE_STATE_STANDING, -1},
        {"SetState die", GE_STATE_DEAD, -1},
        {"SetNextState Wait", GE_STATE_STANDING, GE_STATE_WAITING},
        {"SetNextState Die", GE_STATE_STANDING, GE_STATE_DEAD},
        {"SetNextState Run", GE_STATE_STANDING, -1},
        {"cSetState Hero Die", GE_STATE_DEAD, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Put back for each case, since a die case leaves Hero dead for the next one.
        hero->state = GE_STATE_STANDING;
        hero->nextStateRequest = -1;
        RunAs(hero, c.text);
        EXPECT_EQ(hero->state, c.state);
        EXPECT_EQ(hero->nextStateRequest, c.next);
    }
}

TEST_F(CharacterCommands, LifeNeedsAnEntity) {
    // Cleared first, so that the flag still being off shows the command did nothing for a
    // character without an entity.
    ghost->flags &= ~GE_CHAR_ALIVE;
    RunAs(hero, "GiveLifeToChar Ghost");
    EXPECT_FALSE(ghost->flags & GE_CHAR_ALIVE);
    RunAs(hero, "BreakLifeToChar Hero");
    EXPECT_FALSE(hero->flags & GE_CHAR_ALIVE);
    EXPECT_EQ(hero->state, GE_STATE_DEAD);
    RunAs(hero, "GiveLifeToChar Hero");
    EXPECT_TRUE(hero->flags & GE_CHAR_ALIVE);
    EXPECT_EQ(hero->state, GE_STATE_STANDING);
}

// Each variable is set to 0 and raised to 1 only inside its condition, so its value tells whether
// the branch ran. NORMAL finds the set named normal, so case does not count.
TEST_F(CharacterCommands, ConditionsOnTheOwner) {
    hero->flags |= GE_CHAR_STAYCOMBAT;
    RunAs(hero, "variable fight 0\nif_CharInFigthState\nvariable fight 1\nendif\n"
                "variable near 0\nif_MainCharDistance 1000\nvariable near 1\nendif\n"
                "variable calm 0\nif_CurrentAnimSet Hero NORMAL\nvariable calm 1\nendif");
    EXPECT_FLOAT_EQ(Var("fight"), 1.0f);
    // Nothing has measured the distance yet: far away.
    EXPECT_FLOAT_EQ(Var("near"), 0.0f);
    EXPECT_FLOAT_EQ(Var("calm"), 1.0f);
    // A distance of 10 passes a limit of 1, so the limit is not compared as a plain number in the
    // same unit.
    hero->distanceToMain = 10.0f;
    RunAs(hero, "variable near 0\nif_MainCharDistance 1\nvariable near 1\nendif");
    EXPECT_FLOAT_EQ(Var("near"), 1.0f);
}

TEST_F(CharacterCommands, SetAnimSetSwitchesTheEntityInPlace) {
    ge_NodeHandle *first = hero->entity;
    hero->ResetPosition(30.0f, 0.0f, 40.0f, 0);
    // Naming the set already in use keeps the same entity.
    RunAs(hero, "SetAnimSet Hero normal");
    EXPECT_EQ(hero->entity, first);
    RunAs(hero, "SetAnimSet Hero calm");
    ge_AnimSet *calm = hero->animSets.Find("calm");
    EXPECT_EQ(hero->currentAnimSet, calm);
    EXPECT_EQ(hero->entity, calm->entity);
    EXPECT_NE(hero->entity, first);
    EXPECT_EQ(hero->slots, calm->slots);
    float p[3];
    // The new figure must stand where the old one stood, at 30 and 40, and the saved position must
    // agree with it.
    hero->entity->GetVector(p, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(p[0], 30.0f);
    EXPECT_FLOAT_EQ(p[2], 40.0f);
    EXPECT_FLOAT_EQ(hero->saved[2], 40.0f);
}

TEST_F(CharacterCommands, WalkToAMissingOrUnwalkableShapeChangesNothing) {
    RunAs(hero, "WalkTo Hero NoShape");
    EXPECT_STREQ(osi_LastErrorLine(), "Shape NoShape non trovato!!!");
    // This shape exists, but at 5000, 5000 Hero finds no way to it, so he keeps standing with an
    // empty path.
    RunAs(hero, "WalkTo Hero Far");
    EXPECT_EQ(hero->state, GE_STATE_STANDING);
    EXPECT_TRUE(hero->walkPath.empty());
}

TEST_F(CharacterCommands, OperateOnAMissingObjectIsFatal) {
    // The counter is shared by the tests, so it starts from 0 here. The fatal error is counted and
    // the test goes on.
    test::storyFatalCount = 0;
    RunAs(hero, "OperateOnObject Hero NoObject");
    EXPECT_EQ(test::storyFatalCount, 1);
}

} // namespace
