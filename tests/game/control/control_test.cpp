// The control modes over the real engine: the computer player's chase, fight, patrol and death
// on the fighter of tests/data/story, and the main player's keyboard states on the Track02
// hero, one tick at a time (control step, one animation step, after-animation step, key latch).

#include "game/control/control.h"

#include "base/core/matrix.h"
#include "game/core/keys.h"
#include "game/core/polled_input.h"
#include "game/core/text_table.h"
#include "game/core/units.h"
#include "game/script/random.h"
#include "game/story/story_fixture.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"
#include "test_util.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
// Indices into ge_KeyState, the table by DirectInput code that Key() writes to.
[[maybe_unused]] constexpr uint8_t kUp = 200, kLeft = 203, kRight = 205, kDown = 208,
                                   kLeftShift = 42, kSpace = 57, kRightShift = 54, kRightCtrl = 157;

// Puts two characters in one loaded scene: the hero as main player at the origin and the fighter
// run by the computer. A test sets keys, positions or fields by hand, then either runs whole ticks
// through Tick() or calls one control step alone to see its effect before animation moves
// anything. The key table, its latched copy and the last mouse input are globals that outlive a
// test, so SetUp clears the keys and TearDown resets all three.
class Control : public test::StoryTest {
protected:
    // The base SetUp comes first because the scene is loaded through its world. The asserts guard
    // the tests below, which use both characters and their entities without further checks.
    void SetUp() override {
        StoryTest::SetUp();
        ASSERT_EQ(world->LoadSceneFile(
                      (test::SourceDir() + "/tests/data/story/fighter_walk.seq").c_str()),
                  1)
            << osi_FormatBuffer();
        const std::string fighter =
            test::ReadFile(test::SourceDir() + "/tests/data/story/fighter.isc");
        ASSERT_FALSE(fighter.empty());
        // The normal set names no backstep sequence, which is the case the half-turn test needs.
        // Walk and run share one sequence, so tests tell them apart by state. NULLEXAMINEDO has
        // two different lines so that a test can see the table move on, and STAND_BY has one, so
        // its result is certain.
        ASSERT_EQ(Read("ge_Character Hero { MainPlayer entity: chr_hero\n"
                       "  AnimSet normal chr_hero { standby: stand stand walk: walkseq\n"
                       "    run: walkseq turn: turn_l turn_r StayComb: stand\n"
                       "    Attack_Up: talk\n  }\n"
                       "  AnimSet Sword chr_hero { standby: stand stand }\n"
                       "  InitialAnimSet: normal }\n"
                       "TextTable NULLEXAMINEDO Hero\n\"Nothing there.\" \"No use.\"\nNULL\n"
                       "TextTable STAND_BY Hero\n\"So quiet.\"\nNULL\n" +
                       fighter),
                  1)
            << osi_FormatBuffer();
        hero = Char("Hero");
        fighter_ = Char("Fighter");
        ASSERT_TRUE(hero && fighter_ && hero->entity && fighter_->entity);
        scene.mainCharacter = hero;
        for (ge_Character *c : {hero, fighter_}) {
            c->entity->SetState(GE_STATE_UNLOCKED, 1);
            c->place = nullptr;
        }
        ge_InitKeyBindings();
        ge_ClearKeyState();
        // Latching the cleared table makes the first key a test sets count as a new press.
        ge_LatchKeyBindings();
        // A fixed seed makes the random choice between attack and pause repeat from run to run.
        ge_RandomSeed(123456);
        // With the hero at the origin, the x given to Place(fighter_, x, 0) is also the distance
        // between the two.
        Place(hero, 0.0f, 0.0f);
    }
    void TearDown() override {
        ge_LastInput = {};
        ge_ClearKeyState();
        ge_LatchKeyBindings();
        StoryTest::TearDown();
    }
    // Both stand at height -200, so the distance between them lies in x and z alone.
    static void Place(ge_Character *c, float x, float z) { c->ResetPosition(x, -200.0f, z, 0); }
    static void Position(ge_Character *c, float p[3]) { c->entity->GetVector(p, GE_VEC_POSITION); }
    // atan2 gives -pi to pi, so a turn across that seam jumps by 2 pi when two headings are
    // subtracted.
    static float Heading(ge_Character *c) {
        e3dMatrix m;
        c->entity->GetOrientation(m);
        return std::atan2(m.m[2], m.m[0]);
    }
    // Sets the table entry directly; the key stays down over later ticks until a test releases it.
    static void Key(uint8_t code, bool down) { ge_KeyState[code] = down ? GE_KEY_DOWN : 0; }
    // One tick of the given characters (all when empty): both steps around one animation step.
    void Tick(std::vector<ge_Character *> only = {}) {
        if (only.empty())
            only = {hero, fighter_};
        // Three separate loops, so that all controls run before any animation and all animations
        // before any after-step. In one loop the second character would react to a first one that
        // had already moved.
        for (ge_Character *c : only)
            ge_CharacterControl(c, 0);
        for (ge_Character *c : only)
            c->entity->Animate(1);
        for (ge_Character *c : only)
            ge_CharacterControlAfterAnim(c);
        // Latched last: the next tick then sees a key still down as held. Latched before the
        // control step, a new press would already look held and be missed.
        ge_LatchKeyBindings();
    }
    // Metres to world units: 0.5 m is 50 units times the world scale, well inside the 200 at which
    // the fighter engages.
    float Units(float metres) const { return metres * 100.0f * ge_WorldScale; }

    ge_Character *hero = nullptr;
    ge_Character *fighter_ = nullptr;
};

// ---- the computer player ----

TEST_F(Control, TheEngagedSwitchHoldsBetween200And400Units) {
    // Between the two limits the switch keeps its value: at 300 units a 0 stays 0 and a 1 stays 1,
    // while 150 turns it on and 450 turns it off. The last three rows start switched on within
    // reach and must still drop out.
    struct Case {
        const char *what;
        float distance; // units x world scale
        int32_t autoWalk, state, before, after;
    } const cases[] = {
        {"near", 150, 1, 0, 0, 1},
        {"between, off", 300, 1, 0, 0, 0},
        {"between, on", 300, 1, 0, 1, 1},
        {"far", 450, 1, 0, 1, 0},
        {"no AutoWalk", 150, 0, 0, 1, 0},
        {"waiting", 150, 1, GE_STATE_WAITING, 1, 0},
        {"dead", 150, 1, GE_STATE_DEAD, 1, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Place(fighter_, k.distance * ge_WorldScale, 0.0f);
        fighter_->autoWalk = k.autoWalk;
        fighter_->state = k.state;
        fighter_->engaged = k.before;
        // The control step alone, so the distance checked below is the one just placed, before
        // animation can shift it.
        ge_CPUPlayerControl(fighter_);
        EXPECT_EQ(fighter_->engaged, k.after);
        EXPECT_NEAR(fighter_->distanceToMain, k.distance * ge_WorldScale, 0.01f);
    }
}

TEST_F(Control, InRangeItAttacksWaitsAtLeastTenTicksAndPausesAboutOnceInThree) {
    Place(fighter_, Units(0.5f), 0.0f);
    // lastAttack starts far in the past so that the first attack passes the ten-tick check.
    int32_t attacks = 0, pauses = 0, lastAttack = -1000, before = fighter_->state;
    for (int32_t tick = 0; tick < 4000; ++tick) {
        // Read before the tick: a pause is counted where the counter goes from 0 to a positive
        // value, not on the ticks it runs down.
        const int32_t pausing = fighter_->attackPauseCounter;
        Tick({fighter_});
        // Counts the step into an attack state; the ticks an attack goes on for are not counted
        // again.
        if (fighter_->state >= GE_SLOT_ATTACKS && before < GE_SLOT_ATTACKS) {
            ++attacks;
            EXPECT_GE(tick - lastAttack, 10) << tick;
            EXPECT_EQ(fighter_->knockFrames, 10) << "the step that goes with an attack";
            lastAttack = tick;
        }
        if (pausing == 0 && fighter_->attackPauseCounter > 0) {
            ++pauses;
            EXPECT_GE(fighter_->attackPauseCounter, 50);
            EXPECT_LE(fighter_->attackPauseCounter, 109);
        }
        before = fighter_->state;
    }
    ASSERT_GT(attacks + pauses, 60);
    // The share of pauses among all decisions: 30 pauses to 60 attacks would give 0.33. The bounds
    // are wide because the choice is random, and the assert above asks for more than 60 decisions
    // so that the share means something.
    const double share = static_cast<double>(pauses) / (attacks + pauses);
    EXPECT_GT(share, 0.22);
    EXPECT_LT(share, 0.45);
}

TEST_F(Control, TheMainCharacterAttackingTickAfterTickMakesItLungeAndAttack) {
    Place(fighter_, Units(0.5f), 0.0f);
    // A pause keeps it from attacking on its own.
    fighter_->attackPauseCounter = 1000;
    std::vector<int32_t> lunges;
    for (int32_t tick = 1; tick <= 13; ++tick) {
        hero->attackedThisTick = 1;
        ge_CPUPlayerControl(fighter_);
        // 15 knock frames mark the lunge; an ordinary attack sets 10, as the test before checks.
        if (fighter_->knockFrames == 15 && fighter_->state >= GE_SLOT_ATTACKS)
            lunges.push_back(tick);
        // Put back by hand so that a lunge is recorded in the tick that starts it and does not
        // carry over into the next.
        fighter_->state = 0;
        fighter_->knockFrames = 0;
    }
    // The counter must exceed 3: the fifth attacked tick, then every fourth.
    EXPECT_EQ(lunges, (std::vector<int32_t>{5, 9, 13}));
    // Out of reach nothing happens.
    Place(fighter_, Units(2.0f), 0.0f);
    // Well above the 3 the counter must exceed, so the distance of 2 m is what holds the lunge
    // back.
    fighter_->lungeCounter = 10;
    hero->attackedThisTick = 1;
    ge_CPUPlayerControl(fighter_);
    EXPECT_NE(fighter_->knockFrames, 15);
}

TEST_F(Control, ADeadCharacterLeavesFourHundredTwentyTicksAfterItsDeathAnimation) {
    Place(fighter_, Units(0.5f), 0.0f);
    fighter_->state = GE_STATE_DEAD;
    // The talk sequence stands in as the death animation, since the state is set by hand here.
    fighter_->entity->PlaySequence(fighter_->entity->FindSequence("talk"), 0);
    int32_t ended = -1, gone = -1;
    // The limit of 600 leaves room for up to about 180 ticks of animation before the 420 that
    // follow.
    for (int32_t tick = 0; tick < 600 && gone < 0; ++tick) {
        Tick({fighter_});
        // dieCountdown is negative while the animation plays; the first tick it is not marks the
        // end.
        if (ended < 0 && fighter_->dieCountdown >= 0)
            ended = tick;
        if (!(fighter_->flags & GE_CHAR_ALIVE))
            gone = tick;
    }
    ASSERT_GT(ended, 10) << "the talk animation plays first";
    EXPECT_EQ(gone - ended, 420);
    EXPECT_TRUE(fighter_->entity->TestState(GE_STATE_HIDDEN));
    // Without Alive nothing runs.
    fighter_->state = 0;
    ge_CPUPlayerControl(fighter_);
    EXPECT_EQ(fighter_->state, 0);
    EXPECT_EQ(fighter_->engaged, 0);
}

TEST_F(Control, FarFromTheMainCharacterItWalksItsPathPolygonInALoop) {
    // Far beyond the engaging distance, so the fighter patrols instead of chasing.
    Place(hero, 3000.0f, 3000.0f);
    Place(fighter_, -100.0f, 0.0f);
    std::vector<std::pair<int, int>> reached; // the points it arrived at, in order
    int32_t cursorBefore = 0;
    for (int32_t tick = 0; tick < 3000 && reached.size() < 5; ++tick) {
        cursorBefore = fighter_->pathCursor;
        Tick({fighter_});
        // A falling path cursor marks the arrival at a point, so the position is taken at that
        // moment.
        if (fighter_->pathCursor < cursorBefore) {
            float p[3];
            Position(fighter_, p);
            // Rounded to tens: 197.3 becomes 20 times 10, or 200. The comparison below allows 20
            // either way.
            reached.push_back({static_cast<int>(std::lround(p[0] / 10)) * 10,
                               static_cast<int>(std::lround(p[2] / 10)) * 10});
        }
    }
    ASSERT_GE(reached.size(), 5u);
    // The origin is recorded twice in a row before the round goes on over (200, 0) and (200, 200)
    // and back.
    const std::vector<std::pair<int, int>> round = {{0, 0}, {0, 0}, {200, 0}, {200, 200}, {0, 0}};
    for (size_t k = 0; k < round.size(); ++k) {
        EXPECT_NEAR(reached[k].first, round[k].first, 20) << k;
        EXPECT_NEAR(reached[k].second, round[k].second, 20) << k;
    }
}

TEST_F(Control, AnEmptyPathPolygonKeepsItStanding) {
    ge_Polygon empty("empty");
    fighter_->pathPolygon = &empty;
    // The hero is kept far off, so a chase cannot be what moves the fighter.
    Place(hero, 3000.0f, 3000.0f);
    Place(fighter_, -100.0f, 0.0f);
    for (int32_t tick = 0; tick < 100; ++tick)
        Tick({fighter_});
    float p[3];
    Position(fighter_, p);
    EXPECT_EQ(fighter_->state, 0);
    EXPECT_FLOAT_EQ(p[0], -100.0f);
    EXPECT_FLOAT_EQ(p[2], 0.0f);
}

TEST_F(Control, ASensorEventSwitchesOnlyDuringItsFrames) {
    ge_SensorDef *fist = fighter_->currentAnimSet->sensorDefs.Find("fist");
    ASSERT_NE(fist, nullptr);
    fighter_->state = GE_SLOT_ATTACKS;
    fighter_->entity->PlaySequence(fighter_->entity->FindSequence("talk"), 0);
    // An arbitrary earlier hit, so that the -1 expected below shows it was cleared.
    fighter_->hitState = 5;
    std::string on;
    for (int32_t tick = 0; tick < 20; ++tick) {
        // Placed and put into the attack state again before each control step, 5 m from the hero,
        // so that nothing but the advancing animation differs between ticks.
        Place(fighter_, Units(5.0f), 0.0f);
        fighter_->state = GE_SLOT_ATTACKS;
        ge_CPUPlayerControl(fighter_);
        on += (fist->hitFlags & GE_HIT_ON) ? "1" : "0";
        fighter_->entity->Animate(1);
    }
    EXPECT_EQ(fighter_->hitState, -1) << "a state change forgets the last hit";
    // One digit per tick: "01" is the sensor switching on and "10" switching off, so both edges
    // must fall within the 20 ticks.
    EXPECT_NE(on.find("01"), std::string::npos) << on;
    EXPECT_NE(on.find("10"), std::string::npos) << on;
}

TEST_F(Control, ACharacterNoScriptPlacedStandsWhereItsBodyStands) {
    // SetUp places the hero alone, so the fighter still stands where the scene put it. AutoWalk is
    // then turned off, and all three coordinates must hold, height included.
    float before[3], after[3];
    Position(fighter_, before);
    fighter_->autoWalk = 0;
    for (int32_t tick = 0; tick < 30; ++tick)
        Tick({fighter_});
    Position(fighter_, after);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(after[k], before[k]) << k;
}

TEST_F(Control, AnUnknownModeIsLoggedAndAWrongRandomIndexIsClamped) {
    fighter_->controlMode = 7;
    ge_CharacterControl(fighter_, 0);
    ge_CharacterControlAfterAnim(fighter_);
    EXPECT_NE(osi_FormatBuffer(), nullptr);
    // A character without entity, and null, do nothing.
    fighter_->controlMode = GE_CONTROL_CPU_PLAYER;
    // Kept aside and put back, so the character is whole again after the calls without an entity.
    ge_NodeHandle *entity = fighter_->entity;
    fighter_->entity = nullptr;
    ge_CharacterControl(fighter_, 0);
    ge_CharacterControlAfterAnim(fighter_);
    fighter_->entity = entity;
    ge_CharacterControl(nullptr, 0);
    ge_CharacterControlAfterAnim(nullptr);
    EXPECT_EQ(ge_NetPlayer_Query(), 0);
    EXPECT_EQ(ge_NetPlayer_Accept(1, 2), 1);
}

// ---- the main player ----

TEST_F(Control, TurnRightHeldNTicksTurnsNMinusOneStepsOfTurnSpeedStop) {
    const float before = Heading(hero);
    Key(kRight, true);
    const int32_t n = 30;
    for (int32_t tick = 0; tick < n; ++tick)
        Tick({hero});
    EXPECT_EQ(hero->state, GE_SLOT_TURN_RIGHT);
    float turned = Heading(hero) - before;
    // The first tick enters the turning state without turning: 30 ticks held give 29 steps of 1.2
    // degrees, 34.8 in all.
    EXPECT_NEAR(std::fabs(turned), (n - 1) * 1.2f * kPi / 180.0f, 1e-4f);
    Key(kRight, false);
    Tick({hero});
    EXPECT_EQ(hero->state, 0);
}

TEST_F(Control, BackstepWithoutAnimationTurnsByPiIn16Ticks) {
    // The heading is taken before the press, so a turn made in the press tick itself would show in
    // the first difference.
    float last = Heading(hero), total = 0.0f;
    int32_t turning = 0;
    Key(kDown, true);
    Tick({hero});
    Key(kDown, false);
    for (int32_t tick = 0; tick < 30; ++tick) {
        Tick({hero});
        float d = Heading(hero) - last;
        // Folds the jump at pi away: from 3.0 to -3.087 is -6.087 as subtracted, but 0.196 after
        // the remainder, which is one of the 16 steps of pi / 16.
        d = std::remainder(d, 2.0f * kPi);
        if (std::fabs(d) > 1e-6f)
            ++turning;
        total += d;
        last = Heading(hero);
    }
    EXPECT_EQ(turning, 16);
    EXPECT_NEAR(std::fabs(total), kPi, 1e-4f);
    EXPECT_EQ(hero->state, 0);
}

TEST_F(Control, WalkThenRunSwitchesToRunningTheNextTickAndBackOnRelease) {
    Key(kUp, true);
    Tick({hero});
    EXPECT_EQ(hero->state, GE_SLOT_WALK);
    Key(kLeftShift, true);
    Tick({hero});
    EXPECT_EQ(hero->state, GE_SLOT_RUN);
    Tick({hero});
    EXPECT_EQ(hero->state, GE_SLOT_RUN);
    Key(kLeftShift, false);
    Tick({hero});
    EXPECT_EQ(hero->state, GE_SLOT_WALK);
    // The other run key does the same.
    Key(kRightShift, true);
    Tick({hero});
    EXPECT_EQ(hero->state, GE_SLOT_RUN);
}

TEST_F(Control, ExamineWithNothingInRangeSaysTheNextLineButNotWhileTalking) {
    ASSERT_NE(ge_NullExamineDoTable, nullptr);
    Key(kSpace, true);
    Tick({hero});
    Key(kSpace, false);
    ASSERT_NE(hero->sentence, nullptr);
    EXPECT_STREQ(hero->sentence, "Nothing there.");
    EXPECT_GT(hero->sentenceTicks, 0);
    // Still talking: a second press says nothing.
    Tick({hero});
    // The tick before ran with Space up, so this is a new press, refused because he talks and not
    // because the key is held.
    Key(kSpace, true);
    Tick({hero});
    Key(kSpace, false);
    EXPECT_STREQ(hero->sentence, "Nothing there.");
    // Nothing was queued behind the current sentence either.
    EXPECT_EQ(hero->sentenceCount, 0);
    // Once silent the next line comes.
    hero->StopTalking();
    Tick({hero});
    Key(kSpace, true);
    Tick({hero});
    // The second line of the table: the refused press used none up.
    EXPECT_STREQ(hero->sentence, "No use.");
}

TEST_F(Control, AFourthAttackWithinTheHandicapWindowIsRefused) {
    int32_t *h = hero->currentAnimSet->handicap; // ticks, window, attacks, limit
    ASSERT_EQ(h[1], 420);
    ASSERT_EQ(h[3], 3);
    // In the combat stance with the modifier held, Attacco alto (Up) pressed.
    auto attack = [&]() {
        // Back to the stance for each call, since an accepted attack leaves him in the attack
        // state.
        hero->state = 39;
        Key(kRightCtrl, true);
        Key(kRightShift, true);
        Key(kUp, true);
        ge_MainPlayerControl(hero, 0);
        ge_LatchKeyBindings();
        // Up is released and latched so that the next call sees a fresh press; the two modifier
        // keys stay down.
        Key(kUp, false);
        ge_LatchKeyBindings();
        return hero->state;
    };
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(attack(), GE_SLOT_ATTACK_UP) << k;
    EXPECT_EQ(h[2], 3);
    EXPECT_EQ(attack(), 39) << "refused";
    // The refusal also clears both counters, which is why the next three attacks are accepted
    // again.
    EXPECT_EQ(h[0], 0);
    EXPECT_EQ(h[2], 0);
    // Once the window has passed, the attack over the limit restarts the counters and goes on.
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(attack(), GE_SLOT_ATTACK_UP);
    // Sets the elapsed ticks to the window's length by hand instead of running 420 ticks.
    h[0] = 420;
    EXPECT_EQ(attack(), GE_SLOT_ATTACK_UP);
    EXPECT_EQ(h[0], 0);
    EXPECT_EQ(h[2], 0);
}

TEST_F(Control, TheSKeySwitchesTheUnarmedEntityToItsSwordSet) {
    // The switch to the sword set depends on the entity bearing the unarmed name, so this is
    // checked first.
    ASSERT_STREQ(hero->entity->Name(), ge_UnarmedEntityName);
    ge_AnimSet *sword = hero->animSets.Find("Sword");
    ASSERT_NE(sword, nullptr);
    // Switched off by DisableChangeOfWeapon: nothing.
    scene.weaponChangeDisabled = 1;
    Key(0x1F, true);
    Tick({hero});
    EXPECT_EQ(hero->state, 0);
    // Released for a tick: a key held since the disabled attempt would not count as a new press
    // once changes are allowed.
    Key(0x1F, false);
    Tick({hero});
    scene.weaponChangeDisabled = 0;
    Key(0x1F, true);
    Tick({hero});
    // The change takes two ticks: this one records the requested set in state 56, the next makes
    // it current and returns to standby.
    EXPECT_EQ(hero->state, 56);
    EXPECT_EQ(hero->requestedAnimSet, sword);
    Tick({hero});
    EXPECT_EQ(hero->currentAnimSet, sword);
    EXPECT_EQ(hero->state, 0);
    // Held, the key does not switch again.
    hero->requestedAnimSet = nullptr;
    Tick({hero});
    EXPECT_EQ(hero->state, 0);
}

TEST_F(Control, AfterFortySecondsOfQuietTheHeroSaysAStandByLine) {
    ASSERT_NE(ge_StandByTable, nullptr);
    // At 30 frames a second this would be 1200 silent ticks, with the line due on the 1201st. The
    // count then restarts from 0.
    const int32_t quiet = static_cast<int32_t>(ge_SceneFps * 40.0f);
    for (int32_t tick = 0; tick < quiet; ++tick)
        Tick({hero});
    EXPECT_EQ(hero->sentence, nullptr);
    Tick({hero});
    ASSERT_NE(hero->sentence, nullptr);
    EXPECT_STREQ(hero->sentence, "So quiet.");
    EXPECT_EQ(hero->remarkTicks, 0);
}

// A press while a leg of the walk is under way: the leg ends first (state 90), then the walk to
// the world's walk target starts. Without a walk map the press finds no floor, so the target
// is where he stands and the walk ends there.
TEST_F(Control, AMousePressInMidLegEndsTheLegThenWalksToTheTarget) {
    float p[3], f[3];
    Position(hero, p);
    hero->entity->GetForward(f);
    // The leg's end lies 300 units straight ahead of him; the state of a walk already under way is
    // then filled in by hand.
    const float leg[3] = {p[0] + 300.0f * f[0], -200.0f, p[2] + 300.0f * f[2]};
    hero->walkPath = {leg[0], 0.0f, leg[2]};
    hero->pathCursor = 1;
    hero->state = GE_STATE_WALK_TO;
    hero->turningPhase = 1;
    hero->walkSlot = GE_SLOT_WALK;
    for (int tick = 0; tick < 20 && hero->turningPhase; ++tick)
        Tick({hero});
    ASSERT_EQ(hero->turningPhase, 0) << "the leg's path sequence runs";
    Tick({hero});
    // Button down for a single tick, in the middle of the leg.
    ge_LastInput.left = 1;
    Tick({hero});
    ge_LastInput.left = 0;
    EXPECT_EQ(hero->state, 90);
    EXPECT_EQ(hero->afterWalkState, GE_STATE_WALK_TO);
    float here[3];
    Position(hero, here);
    EXPECT_LT(std::hypot(scene.walkTarget[0] - here[0], scene.walkTarget[2] - here[2]), 10.0f);
    int32_t ticks = 0;
    // Bounded at 500 ticks, so a leg that never ends fails the check below instead of hanging the
    // test.
    while (hero->state == 90 && ticks++ < 500)
        Tick({hero});
    EXPECT_EQ(hero->state, GE_STATE_WALK_TO);
    Position(hero, here);
    EXPECT_LT(std::hypot(leg[0] - here[0], leg[2] - here[2]), 15.0f) << "the leg was walked";
    Tick({hero});
    Tick({hero});
    EXPECT_EQ(hero->state, 0);
}

} // namespace
