// The character commands over the real engine: the Track02 figures placed on shapes, at
// coordinates and entities, their state, sets and main-player role, and the touch test.

#include "base/core/matrix.h"
#include "game/core/units.h"
#include "game/story/story_fixture.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"

#include <cmath>
#include <string>

namespace {

constexpr float kPi = 3.14159265f;

// Hero is the main player with two animation sets, Guard a CPU player with one. The four shapes
// give known directions and heights, so headings and positions can be worked out by hand.
class CharacterPlace : public test::StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        // AlongMinusZ runs from z 20 down to -80 and AlongPlusX from x 10 to 110, both at y -200.
        // In Point, A equals B, so it has no direction. Ramp climbs from 0 to 50 over 100 units of
        // x, along z = 0.
        ASSERT_EQ(Read("ge_Character Hero { MainPlayer entity: chr_hero\n"
                       "  AnimSet normal chr_hero { standby: stand stand }\n"
                       "  AnimSet calm chr_hero { standby: stand stand }\n"
                       "  InitialAnimSet: normal }\n"
                       "ge_Character Guard { CPUPlayer entity: chr_guard\n"
                       "  AnimSet normal chr_guard { standby: stand stand }\n"
                       "  InitialAnimSet: normal }\n"
                       "ge_Shape AlongMinusZ { Position A: 10 -200 20 B: 10 -200 -80 }\n"
                       "ge_Shape AlongPlusX { Position A: 10 -200 20 B: 110 -200 20 }\n"
                       "ge_Shape Point { Position A: 5 -100 5 B: 5 -100 5 }\n"
                       "ge_Shape Ramp { Position A: 0 0 0 B: 100 50 0 }\n"),
                  1)
            << osi_FormatBuffer();
        hero = Char("Hero");
        guard = Char("Guard");
        ASSERT_TRUE(hero && guard && hero->entity && guard->entity);
        scene.mainCharacter = hero;
        // The figures walk by their root motion: the body position is theirs.
        for (ge_Character *c : {hero, guard})
            c->entity->SetState(GE_STATE_UNLOCKED, 1);
    }
    void Run(const std::string &text) {
        Load(text);
        Frames(1);
    }
    static void Position(ge_Character *c, float p[3]) { c->entity->GetVector(p, GE_VEC_POSITION); }
    // The entity's orientation is R(heading).
    static void ExpectHeading(ge_Character *c, float heading) {
        // The nine matrix elements are compared instead of an angle, so headings a whole turn
        // apart count as equal and no angle has to be recovered from the matrix.
        e3dMatrix m, r;
        c->entity->GetOrientation(m);
        r.SetEuler(0.0f, heading, 0.0f);
        for (int k = 0; k < 9; ++k) {
            EXPECT_FALSE(std::isnan(m.m[k]));
            EXPECT_NEAR(m.m[k], r.m[k], 1e-5f) << k;
        }
    }
    ge_Character *hero = nullptr;
    ge_Character *guard = nullptr;
};

TEST_F(CharacterPlace, SetCharPos_VectorStandsOnPointAFacingB) {
    // From A to B the first shape points along minus Z, which is heading 0, and the second along
    // plus X, a quarter turn to -pi/2. Both start at the same A, so the cases share the expected
    // position.
    struct Case {
        const char *shape;
        float heading;
    } const cases[] = {{"AlongMinusZ", 0.0f}, {"AlongPlusX", -kPi / 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        Run(std::string("SetCharPos_Vector Hero ") + c.shape);
        float p[3];
        Position(hero, p);
        ExpectHeading(hero, c.heading);
        EXPECT_FLOAT_EQ(p[0], 10.0f);
        EXPECT_FLOAT_EQ(p[1], -200.0f + hero->StandingHeight());
        EXPECT_FLOAT_EQ(p[2], 20.0f);
        for (const float *stored :
             {hero->placed, hero->last, hero->reference, hero->saved, hero->placedOnShape})
            EXPECT_FLOAT_EQ(stored[2], 20.0f);
    }
    // The camera follows the main character at once.
    scene.cameraRefresh = 0;
    // The placements in the loop also moved the main character, so cameraRefresh is cleared first
    // and the 1 can come from this command alone.
    Run("SetCharPos_Vector Hero AlongPlusX");
    EXPECT_EQ(scene.cameraRefresh, 1);
}

// Placed on a point, a character faces heading 0; turned towards a point, it takes the
// heading of the zero direction, acos(0), as entities do.
TEST_F(CharacterPlace, CoincidingPointsGiveDefinedHeadingsNeverNaN) {
    // This turns Hero to -pi/2 first, so the heading 0 expected below must come from the placement
    // on Point and cannot be left over.
    Run("SetCharPos_Vector Hero AlongPlusX");
    Run("SetCharPos_Vector Hero Point\nSetCharRotation_Vector Guard Point");
    ExpectHeading(hero, 0.0f);
    ExpectHeading(guard, kPi / 2);
}

TEST_F(CharacterPlace, SetCharPos_CoordsTurnsToTheHeadingTowardsPlusZ) {
    // Here heading 0 points along plus Z, whereas SetCharPos_Vector has it along minus Z. From (1,
    // 2, 3) the point (2, 2, 3) lies along plus X and gives -pi/2, while (0, 2, 3) gives pi/2. The
    // last case repeats the position itself: the zero direction gives acos(0), again pi/2.
    struct Case {
        const char *q;
        float heading;
    } const cases[] = {
        {"1 2 4", 0.0f}, {"2 2 3", -kPi / 2}, {"0 2 3", kPi / 2}, {"1 2 3", kPi / 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.q);
        Run(std::string("SetCharPos_Coords Hero 1 2 3 ") + c.q);
        float p[3];
        Position(hero, p);
        ExpectHeading(hero, c.heading);
        EXPECT_FLOAT_EQ(p[0], 1.0f);
        EXPECT_FLOAT_EQ(p[2], 3.0f);
        EXPECT_FLOAT_EQ(hero->placedOnShape[1], 2.0f);
    }
}

TEST_F(CharacterPlace, FindCharacterByEntityTakesThePresentCharacterOfThatEntitysName) {
    hero->flags |= GE_CHAR_VISIBLE;
    guard->flags &= ~GE_CHAR_VISIBLE;
    EXPECT_EQ(scene.FindCharacterByEntity(hero->entity), hero);
    // Another handle of the same body: found by its name.
    ge_NodeHandle other(hero->entity->body, nullptr);
    EXPECT_EQ(scene.FindCharacterByEntity(&other), hero);
    // A character that is not present, an entity that is no character's, none.
    EXPECT_EQ(scene.FindCharacterByEntity(guard->entity), nullptr);
    ge_NodeHandle *bag = scene.world->entities.Find("Bag");
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(scene.FindCharacterByEntity(bag), nullptr);
    EXPECT_EQ(scene.FindCharacterByEntity(nullptr), nullptr);
}

TEST_F(CharacterPlace, SetY_Interp_VectorOnlyBesideTheRamp) {
    // Beside the ramp line (z = 0) on the side the 100-unit probe reaches: halfway up.
    hero->ResetPosition(50.0f, 7.0f, -40.0f, 0);
    // Hero's x of 50 is half of the ramp's 100, so the height is half of its 50, that is 25, plus
    // the standing height. z is 40 units off the line, within the probe's reach, and stays as it
    // was.
    Run("SetY_Interp_Vector Hero Ramp");
    float p[3];
    Position(hero, p);
    EXPECT_NEAR(p[1], 25.0f + hero->StandingHeight(), 1e-4f);
    EXPECT_FLOAT_EQ(p[2], -40.0f);
    // The other side: the probe points away, the height stays.
    hero->ResetPosition(50.0f, 7.0f, 40.0f, 0);
    Run("SetY_Interp_Vector Hero Ramp");
    Position(hero, p);
    EXPECT_FLOAT_EQ(p[1], 7.0f);
    // SetY_Vector has no side test and no interpolation: from the same spot where the probe found
    // nothing, it takes the y of point A, 0, and adds the standing height.
    Run("SetY_Vector Hero Ramp");
    Position(hero, p);
    EXPECT_FLOAT_EQ(p[1], hero->StandingHeight());
}

TEST_F(CharacterPlace, ResetPositionWithoutAddIsExact) {
    // With 0 as the last argument the y is taken as given and no standing height is added. Other
    // tests count on this, such as the one that puts Hero at y 7 beside the ramp.
    hero->ResetPosition(3.0f, 4.0f, 5.0f, 0);
    float p[3];
    Position(hero, p);
    EXPECT_FLOAT_EQ(p[0], 3.0f);
    EXPECT_FLOAT_EQ(p[1], 4.0f);
    EXPECT_FLOAT_EQ(p[2], 5.0f);
}

TEST_F(CharacterPlace, MissingShapeAndCharacterAreLoggedAndChangeNothing) {
    hero->ResetPosition(3.0f, 4.0f, 5.0f, 0);
    Run("SetCharPos_Vector Hero NoSuchShape");
    EXPECT_STREQ(osi_LastErrorLine(), "ge_Shape NoSuchShape non trovato!!!");
    float p[3];
    Position(hero, p);
    EXPECT_FLOAT_EQ(p[0], 3.0f);
    Run("start_work Nobody 2");
    EXPECT_STREQ(osi_LastErrorLine(), "non trovo il character ");
    // The other commands on a null character do nothing.
    Run("SetCharPos_Vector Nobody AlongPlusX\nSetWaitState Nobody 1\nSetMainPlayer Nobody\n"
        "facefilm Nobody 0 2\nHide_Character Nobody\nSetHandicap Nobody normal 1 2\n"
        "variable survived 1");
    // The assignment is the last command of the script, so the 1 shows that the script went on
    // past each command given to Nobody.
    EXPECT_FLOAT_EQ(Var("survived"), 1.0f);
    EXPECT_EQ(scene.mainCharacter, hero);
}

TEST_F(CharacterPlace, StateAndTuningCommands) {
    hero->state = GE_STATE_ACTING;
    Run("SetWaitState Hero 1");
    EXPECT_EQ(hero->state, GE_STATE_WAITING);
    Run("SetWaitState Hero 0");
    EXPECT_EQ(hero->state, GE_STATE_STANDING);
    Run("SetSpecialAction Hero");
    EXPECT_EQ(hero->state, GE_STATE_ACTING_DONE);
    Run("SetAttackDelay Hero 3.9 -2.5\nSetAttackPauseLength Hero 7 8\nSetAttackPauseStat Hero 1 2\n"
        "SetJumpAttack Hero 0.5 0.25\nSetHandicap Hero calm 9.7 11\nSetHandicap Hero nope 1 1");
    // The numbers are cut towards zero when stored as integers: 3.9 becomes 3 and -2.5 becomes -2,
    // where rounding down would give -3.
    EXPECT_EQ(hero->attackDelay[0], 3);
    EXPECT_EQ(hero->attackDelay[1], -2);
    EXPECT_EQ(hero->attackPauseLength[1], 8);
    EXPECT_EQ(hero->attackPause[0], 1);
    EXPECT_FLOAT_EQ(hero->addJumpRange, 0.5f);
    EXPECT_FLOAT_EQ(hero->jumpLength, 0.25f);
    ge_AnimSet *calm = hero->animSets.Find("calm");
    // SetHandicap names the set it changes. Its first number, 9.7, lands in element 3 as 9 and its
    // second in element 1. The unknown set nope is passed over, and normal keeps its own 3.
    EXPECT_EQ(calm->handicap[3], 9);
    EXPECT_EQ(calm->handicap[1], 11);
    EXPECT_EQ(hero->animSets.Find("normal")->handicap[3], 3);
}

TEST_F(CharacterPlace, SetCurrentAnimSetRequestsOnlyAnotherSet) {
    ge_AnimSet *normal = hero->currentAnimSet;
    ASSERT_NE(normal, nullptr);
    // Set names are compared without regard to case, so NORMAL is the set already in use and
    // leaves neither a request nor a new state.
    Run("SetCurrentAnimSet Hero NORMAL");
    EXPECT_EQ(hero->state, GE_STATE_STANDING);
    EXPECT_EQ(hero->requestedAnimSet, nullptr);
    // Another set is not switched in at once. It is kept in requestedAnimSet and the state becomes
    // BLEND_END, while currentAnimSet still points to normal after this frame.
    Run("SetCurrentAnimSet Hero calm");
    EXPECT_EQ(hero->state, GE_STATE_BLEND_END);
    EXPECT_EQ(hero->requestedAnimSet, hero->animSets.Find("calm"));
    EXPECT_EQ(hero->currentAnimSet, normal);
    EXPECT_TRUE(hero->entity->TestPlayFlag(1));
}

TEST_F(CharacterPlace, ConditionsOnTheMainCharacterAndFlags) {
    // The block that sets b is expected to be skipped, so b must exist beforehand to be read at
    // the end. The script itself creates a and c.
    MakeVar("b", 0.0f);
    Run("ifIsMainChar Hero\nvariable a 1\nendif\nifIsMainChar Guard\nvariable b 1\nendif\n"
        "ifcharstate Guard Alive\nvariable c 1\nendif");
    EXPECT_FLOAT_EQ(Var("a"), 1.0f);
    EXPECT_FLOAT_EQ(Var("b"), 0.0f);
    EXPECT_FLOAT_EQ(Var("c"), 1.0f);
}

TEST_F(CharacterPlace, ResetPngPositionPassesOverMainDeadManualAndWaiting) {
    struct Case {
        const char *what;
        void (*prepare)(ge_Character *guard, ge_Scene &scene);
        bool moves;
    } const cases[] = {
        {"plain", [](ge_Character *, ge_Scene &) {}, true},
        {"main", [](ge_Character *g, ge_Scene &s) { s.mainCharacter = g; }, false},
        {"dead", [](ge_Character *g, ge_Scene &) { g->flags &= ~GE_CHAR_ALIVE; }, false},
        {"no AutoWalk", [](ge_Character *g, ge_Scene &) { g->autoWalk = 0; }, false},
        {"waiting", [](ge_Character *g, ge_Scene &) { g->state = GE_STATE_WAITING; }, false},
    };
    ASSERT_EQ(Read("room Yard { }"), 1) << osi_FormatBuffer();
    ge_Room *room = scene.FindRoom("Yard");
    ASSERT_NE(room, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes one thing after the full reset, so an earlier case cannot leave Guard
        // dead, waiting or in the main role for the next one.
        scene.mainCharacter = hero;
        guard->flags |= GE_CHAR_ALIVE;
        guard->autoWalk = 1;
        guard->state = GE_STATE_STANDING;
        guard->place = room;
        guard->ResetPosition(40.0f, 0.0f, 40.0f, 0);
        // The stored x is set to 90 while Guard stands at 40, so p[0] tells whether the command
        // sent Guard back.
        guard->placedOnShape[0] = 90.0f;
        c.prepare(guard, scene);
        Run("ResetPngPosition Yard");
        float p[3];
        Position(guard, p);
        EXPECT_FLOAT_EQ(p[0], c.moves ? 90.0f : 40.0f);
    }
}

TEST_F(CharacterPlace, CollidesWithOthersIgnoresTheUntouchable) {
    struct Case {
        const char *what;
        void (*prepare)(ge_Character *guard);
        bool touches;
    } const cases[] = {
        {"plain", [](ge_Character *) {}, true},
        {"waiting", [](ge_Character *g) { g->state = GE_STATE_WAITING; }, false},
        {"walking to a point", [](ge_Character *g) { g->state = GE_STATE_WALK_TO; }, false},
        {"dead", [](ge_Character *g) { g->state = GE_STATE_DEAD; }, false},
        {"not alive", [](ge_Character *g) { g->flags &= ~GE_CHAR_ALIVE; }, false},
        {"zero range", [](ge_Character *g) { g->collisionRange = 0.0f; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Range, state and flag are restored before each case. Hero at the origin and Guard 10
        // units away touch at a range of 0.28, so a 0 comes from the one thing the case changes.
        guard->flags |= GE_CHAR_ALIVE;
        guard->state = GE_STATE_STANDING;
        guard->collisionRange = 0.28f;
        hero->ResetPosition(0.0f, 0.0f, 0.0f, 0);
        guard->ResetPosition(10.0f, 0.0f, 0.0f, 0);
        c.prepare(guard);
        EXPECT_EQ(hero->CollidesWithOthers(), c.touches ? 1 : 0);
    }
    guard->ResetPosition(1000.0f, 0.0f, 0.0f, 0);
    EXPECT_EQ(hero->CollidesWithOthers(), 0);
}

TEST_F(CharacterPlace, FaceFilmOutsideTheFilmsDoesNothing) {
    Run("facefilm Hero 8 5\nfacefilm Hero -1 5");
    EXPECT_EQ(hero->faceFilmDivider, 0);
    Run("facefilm Hero 3 5");
    EXPECT_EQ(hero->faceFilmDivider, 5);
}

TEST_F(CharacterPlace, SetMainPlayerHandsOverTheRole) {
    Run("SetMainPlayer Guard");
    EXPECT_EQ(scene.mainCharacter, guard);
    EXPECT_EQ(guard->controlMode, GE_CONTROL_MAIN_PLAYER);
    EXPECT_EQ(hero->controlMode, GE_CONTROL_CPU_PLAYER);
    // Again on the main character: the others keep their modes.
    hero->controlMode = GE_CONTROL_NET_PLAYER;
    // Net player is a marker here: a second handover would turn Hero into a CPU player, as the
    // first one did.
    Run("SetMainPlayer Guard");
    EXPECT_EQ(hero->controlMode, GE_CONTROL_NET_PLAYER);
    EXPECT_EQ(scene.mainCharacter, guard);
}

TEST_F(CharacterPlace, HideAndStartWork) {
    Run("Hide_Character Hero");
    EXPECT_TRUE(hero->entity->TestState(4));
    Run("Unhide_Character Hero");
    EXPECT_FALSE(hero->entity->TestState(4));
}

TEST_F(CharacterPlace, TurningTowardsPointsAheadBehindAndAside) {
    hero->ResetPosition(0.0f, 0.0f, 0.0f, 0);
    float f[3];
    hero->entity->GetForward(f);
    // The points are built from the forward vector, so the cases do not depend on the starting
    // heading. (-f[2], f[0]) is at right angles to (f[0], f[2]), since the products cancel. A
    // point straight behind gives 0, just like one ahead.
    struct Case {
        const char *what;
        float x, z;
        int32_t turns, limitedTurns;
    } const cases[] = {
        {"ahead", 100 * f[0], 100 * f[2], 0, 0},
        {"behind", -100 * f[0], -100 * f[2], 0, 0},
        {"aside", -100 * f[2], 100 * f[0], 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        e3dMatrix before;
        hero->entity->GetOrientation(before);
        // A turn changes the entity, so the orientation is put back after each call and both
        // methods start from the same one. The quarter turn aside, about 1.57, is more than the
        // limit 0.1, hence 1; the limit 3.0 used after the loop is larger than the angle and gives
        // 0.
        EXPECT_EQ(hero->TurnTowardsLimited(c.x, 0.0f, c.z, 0.1f), c.limitedTurns);
        hero->entity->SetOrientation(3, before);
        EXPECT_EQ(hero->TurnTowards(c.x, 0.0f, c.z), c.turns);
        hero->entity->SetOrientation(3, before);
    }
    // A limit beyond the angle is not reached.
    EXPECT_EQ(hero->TurnTowardsLimited(-100 * f[2], 0.0f, 100 * f[0], 3.0f), 0);
}

TEST_F(CharacterPlace, ATurnShowsInTheForwardAtOnce) {
    hero->ResetPosition(0.0f, 0.0f, 0.0f, 0);
    ASSERT_EQ(hero->TurnTowards(100.0f, 0.0f, 0.0f), 1);
    float f[3];
    hero->entity->GetForward(f);
    EXPECT_NEAR(f[0], 1.0f, 1e-5f);
    EXPECT_NEAR(f[2], 0.0f, 1e-5f);
    // Facing it now: nothing more to turn.
    EXPECT_EQ(hero->TurnTowards(100.0f, 0.0f, 0.0f), 0);
}

TEST_F(CharacterPlace, TurnSideToWithoutOtherOrWithTheSameForward) {
    EXPECT_EQ(hero->TurnSideTo(nullptr), -1);
    // Both figures face the same way: the zero difference gives 1, never NaN.
    EXPECT_EQ(hero->TurnSideTo(hero), 1);
}

TEST_F(CharacterPlace, FindNearestAliveTakesTheLastInReachOfTheSamePlace) {
    hero->ResetPosition(0.0f, 0.0f, 0.0f, 0);
    // 0.8 m away.
    guard->ResetPosition(80.0f * ge_WorldScale, 0.0f, 0.0f, 0);
    ge_Character *found = nullptr;
    EXPECT_EQ(hero->FindNearestAlive(&found, 0.5f), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(hero->FindNearestAlive(&found, 1.0f), 1);
    EXPECT_EQ(found, guard);
    guard->flags &= ~GE_CHAR_ALIVE;
    found = nullptr;
    EXPECT_EQ(hero->FindNearestAlive(&found, 1.0f), 0);
    EXPECT_EQ(hero->DistanceToTarget(nullptr), -1.0f);
}

TEST_F(CharacterPlace, StepTowardsTurnsFirstThenWalksToTheTarget) {
    hero->ResetPosition(0.0f, 3.0f, 0.0f, 0);
    float f[3];
    hero->entity->GetForward(f);
    // A step may turn by this angle at most, and the quarter turn aside is about 1.57, or some 16
    // steps, so the first call answers 1 and stays in the turning phase.
    hero->runPathIncAngle = 0.1f;
    hero->turningPhase = 1;
    // A point aside needs more than one step of turning.
    EXPECT_EQ(hero->StepTowards(GE_SLOT_STANDBY, -100 * f[2], 0.0f, 100 * f[0]), 1);
    EXPECT_EQ(hero->turningPhase, 1);
    // Straight ahead: the turning ends and the walk target is the point at the entity's height.
    EXPECT_EQ(hero->StepTowards(GE_SLOT_STANDBY, 100 * f[0], 0.0f, 100 * f[2]), 0);
    EXPECT_FLOAT_EQ(hero->walkTarget[0], 100 * f[0]);
    EXPECT_FLOAT_EQ(hero->walkTarget[1], 3.0f);
    EXPECT_FLOAT_EQ(hero->walkTarget[2], 100 * f[2]);
}

} // namespace
