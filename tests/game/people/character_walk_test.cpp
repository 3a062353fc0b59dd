// Walking in the Track02 Hall (its walk map: x from -390 to -15, z from 310 to 690, an obstacle
// at x -300 to -180, z 520 to 600): the keyboard walking step against the walls, the nearest
// wall crossing, a path walked tick by tick, the knock-back away from others and the path
// taken from a polygon.

#include "game/core/keys.h"
#include "game/core/units.h"
#include "game/people/character.h"
#include "game/state/scene.h"
#include "game/story/track02_game_fixture.h"
#include "game/walk/walk_bsp.h"
#include "game/walk/walk_path.h"
#include "game/world/room.h"
#include "game/world/shape.h"
#include "game/wrappers/entity.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kDegree = 3.14159265f / 180.0f;
constexpr float kFloor = -200.0f;

class CharacterWalk : public test::Track02 {
protected:
    void SetUp() override {
        Track02::SetUp();
        StartSample();
        hero = scene.characters.Find("Hero");
        guard = scene.characters.Find("Guard");
        ASSERT_TRUE(hero && guard && hero->entity && scene.mainCharacter == hero);
        hall = scene.FindRoom("Hall");
        ASSERT_TRUE(hall && hall->currentGraph && hero->place == hall);
        ge_InitKeyBindings();
        std::memset(ge_KeyState, 0, sizeof ge_KeyState);
    }
    void TearDown() override {
        std::memset(ge_KeyState, 0, sizeof ge_KeyState);
        ge_GetGame().collision = 1;
        ge_GetGame().portalViews = 1;
        Track02::TearDown();
    }
    // Stands the hero at (x, z) facing the floor direction (dx, dz).
    void Stand(float x, float z, float dx, float dz) {
        hero->ResetPosition(x, kFloor, z, 1);
        hero->entity->Rotate(3, 0.0f, std::atan2(-dx, -dz), 0.0f, 0.0f);
    }
    void Forward(float f[3]) { hero->entity->GetForward(f); }
    void Walking(int32_t state) {
        hero->state = state;
        hero->entity->PlaySequence(hero->entity->FindSequence("walk"), 1);
    }
    ge_Character *hero = nullptr;
    ge_Character *guard = nullptr;
    ge_Room *hall = nullptr;
};

TEST_F(CharacterWalk, TheStepAgainstTheEastWall) {
    // The east wall runs along +z at x = -15 (z 400 is beside the doorway); the walking probe
    // reaches 16.5 x scale (30).
    const float c60 = std::cos(60 * kDegree), s60 = std::sin(60 * kDegree);
    const float c10 = std::cos(10 * kDegree), s10 = std::sin(10 * kDegree);
    struct Case {
        const char *what;
        float x, z, dx, dz;
        int32_t state;
        const char *key; // held, or null
        int32_t result;
        float turn; // degrees, towards +z when positive, along the wall's line
        int32_t blockedAhead;
    } const cases[] = {
        {"60 degrees to the wall slides 5 degrees", -30, 400, s60, c60, GE_STATE_WALK, nullptr, 1,
         5, 0},
        {"the same towards -z slides the other way", -30, 400, s60, -c60, GE_STATE_WALK, nullptr, 1,
         -5, 0},
        {"the same running (the short probe needs nearer)", -22, 400, s60, c60, GE_STATE_RUN, "Run",
         1, 5, 0},
        {"the turn key towards the wall held: no slide", -30, 400, s60, c60, GE_STATE_WALK,
         "Turn left", 1, 0, 0},
        {"nearly along the wall: blocked ahead", -17, 400, s10, c10, GE_STATE_WALK, nullptr, 1, 0,
         1},
        {"head-on while standing: refused", -30, 400, 1, 0, GE_STATE_STANDING, nullptr, 1, 0, 0},
        {"running, the wall beyond the short probe", -30, 400, 1, 0, GE_STATE_RUN, "Run", 0, 0, 0},
        {"free in the middle", -100, 450, 1, 0, GE_STATE_WALK, nullptr, 0, 0, 0},
        {"backstepping away from the wall", -30, 400, 1, 0, GE_STATE_WALK, "Backstep", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(ge_KeyState, 0, sizeof ge_KeyState);
        if (c.key)
            *ge_KeyStateByteFor(c.key) = GE_KEY_DOWN;
        hero->blockedAhead = 0;
        Stand(c.x, c.z, c.dx, c.dz);
        Walking(c.state);
        float before[3], after[3];
        Forward(before);
        EXPECT_EQ(hero->Walk(), c.result);
        Forward(after);
        const float dot = before[0] * after[0] + before[2] * after[2];
        EXPECT_NEAR(std::acos(std::fmin(1.0f, dot)) / kDegree, std::fabs(c.turn), 0.05f);
        if (c.turn != 0) {
            EXPECT_EQ(after[2] > before[2], c.turn > 0);
        }
        EXPECT_EQ(hero->blockedAhead, c.blockedAhead);
        if (c.result == 0) {
            EXPECT_FLOAT_EQ(hero->last[0], c.x);
            EXPECT_FLOAT_EQ(hero->last[2], c.z);
        }
    }
    // While blocked ahead the probe reaches 49.5 x scale (90): the wall 45 away still blocks.
    std::memset(ge_KeyState, 0, sizeof ge_KeyState);
    Stand(-60, 400, 1, 0);
    Walking(GE_STATE_WALK);
    hero->blockedAhead = 1;
    EXPECT_EQ(hero->Walk(), 1);
    hero->blockedAhead = 0;
    EXPECT_EQ(hero->Walk(), 0);
}

TEST_F(CharacterWalk, TheStepDoesNothingWhileSwitchedOffWaitingOrStill) {
    struct Case {
        const char *what;
        int32_t collision, state;
        const char *sequence;
    } const cases[] = {
        {"collisions off", 0, GE_STATE_WALK, "walk"},
        {"waiting", 1, GE_STATE_WAITING, "walk"},
        {"walking to a point", 1, GE_STATE_WALK_TO, "walk"},
        {"a sequence that does not travel", 1, GE_STATE_WALK, "stand"},
    };
    ge_GetGame().portalViews = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ge_GetGame().collision = c.collision;
        Stand(-30, 400, 1, 0);
        hero->state = c.state;
        hero->entity->PlaySequence(hero->entity->FindSequence(c.sequence), 1);
        hero->last[0] = 7.0f;
        EXPECT_EQ(hero->Walk(), 0);
        EXPECT_FLOAT_EQ(hero->last[0], 7.0f);
    }
    // A knock-back makes a waiting character test its step.
    ge_GetGame().collision = 1;
    hero->state = GE_STATE_WAITING;
    hero->knockFrames = 3;
    hero->entity->PlaySequence(hero->entity->FindSequence("walk"), 1);
    EXPECT_EQ(hero->Walk(), 1);
}

TEST_F(CharacterWalk, TheMainCharactersStepCrossesThePortals) {
    // From the Hall through the doorway at x = 0 into the Kitchen.
    Stand(10, 500, 1, 0);
    Walking(GE_STATE_WALK);
    hero->last[0] = -10.0f;
    hero->last[2] = 500.0f;
    ge_GetGame().portalViews = 0;
    hero->Walk();
    EXPECT_EQ(hero->place, hall);
    ge_GetGame().portalViews = 1;
    hero->last[0] = -10.0f;
    hero->Walk();
    EXPECT_EQ(hero->place, scene.FindRoom("Kitchen"));
    EXPECT_EQ(scene.currentRoom, scene.FindRoom("Kitchen"));
}

TEST_F(CharacterWalk, WithoutAWalkMapOnlyTheOthersDecide) {
    hall->currentGraph = nullptr;
    Stand(-30, 500, 1, 0);
    Walking(GE_STATE_WALK);
    // Beyond the wall is no wall now.
    EXPECT_EQ(hero->Walk(), 0);
    float p[3];
    hero->entity->GetVector(p, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(hero->last[0], p[0]);
    // The guard beside him in the same room.
    guard->place = hall;
    guard->ResetPosition(-20, kFloor, 500, 1);
    EXPECT_EQ(hero->Walk(), 1);
}

TEST_F(CharacterWalk, FindWallHitTakesTheNearestCrossing) {
    // Through the obstacle from the west: its west edge first (the obstacle runs clockwise).
    const ge_Line2d through({-320, 560}, {-100, 560});
    double d2 = 0;
    ASSERT_EQ(hero->FindWallHit(through, *hall->currentGraph, &d2), 1);
    EXPECT_DOUBLE_EQ(d2, 20.0 * 20.0);
    ge_Line2d hit;
    ge_Bsp_GetLastHit(&hit);
    EXPECT_DOUBLE_EQ(hit.a.x, -300);
    EXPECT_DOUBLE_EQ(hit.a.y, 520);
    EXPECT_DOUBLE_EQ(hit.b.x, -300);
    EXPECT_DOUBLE_EQ(hit.b.y, 600);
    // From the other side the east edge, and out through the outline.
    ASSERT_EQ(hero->FindWallHit(ge_Line2d({-100, 560}, {-320, 560}), *hall->currentGraph, &d2), 1);
    ge_Bsp_GetLastHit(&hit);
    EXPECT_DOUBLE_EQ(hit.a.x, -180);
    ASSERT_EQ(hero->FindWallHit(ge_Line2d({-30, 400}, {10, 400}), *hall->currentGraph, &d2), 1);
    ge_Bsp_GetLastHit(&hit);
    EXPECT_DOUBLE_EQ(hit.a.x, -15);
    // A move inside the area meets nothing and leaves the last hit alone.
    EXPECT_EQ(hero->FindWallHit(ge_Line2d({-100, 400}, {-60, 420}), *hall->currentGraph, &d2), 0);
    EXPECT_DOUBLE_EQ(d2, -1.0);
    ge_Bsp_GetLastHit(&hit);
    EXPECT_DOUBLE_EQ(hit.a.x, -15);
}

TEST_F(CharacterWalk, APathRoundTheObstacleWalkedTickByTickReachesTheGoal) {
    const float goal[2] = {-240.0f, 650.0f};
    hero->StartWalkTo(goal[0], 0.0f, goal[1], 0);
    ASSERT_GE(hero->pathCursor, 2) << "the path goes round the obstacle";
    hero->turningPhase = 1;
    int32_t point = 0, ticks = 0;
    bool walking = false;
    while (point < hero->pathCursor && ticks < 5000) {
        const float *target = &hero->walkPath[3 * point];
        const int32_t turning = hero->StepTowards(GE_SLOT_WALK, target[0], 0.0f, target[2]);
        if (!turning && hero->turningPhase) {
            if (walking)
                ++point; // arrived: the next point
            walking = false;
        } else if (!turning) {
            walking = true;
        }
        hero->entity->Animate(1);
        float p[3];
        hero->entity->GetVector(p, GE_VEC_POSITION);
        // Within 0.01 of the area (side values are 1000 times the distance): a float position
        // on a corner of the obstacle lies a few ten-thousandths off it.
        ASSERT_NE(hall->currentGraph->LocatePoint({p[0], p[2]}, 10.0), GE_PLACE_OUTSIDE)
            << "tick " << ticks << " at " << p[0] << " " << p[2];
        ++ticks;
    }
    ASSERT_EQ(point, hero->pathCursor) << "stuck after " << ticks << " ticks";
    float p[3];
    hero->entity->GetVector(p, GE_VEC_POSITION);
    EXPECT_NEAR(p[0], goal[0], 0.5f);
    EXPECT_NEAR(p[2], goal[1], 0.5f);
}

TEST_F(CharacterWalk, PushAwayFromOthersOnlyForAutoWalkers) {
    guard->place = hall;
    guard->ResetPosition(-80, kFloor, 500, 1);
    hero->ResetPosition(-70, kFloor, 500, 1);
    hero->autoWalk = 0;
    EXPECT_EQ(hero->PushAwayFromOthers(), 0);
    EXPECT_EQ(hero->knockFrames, 0);
    hero->autoWalk = 1;
    hero->state = GE_STATE_WAITING;
    EXPECT_EQ(hero->PushAwayFromOthers(), 0);
    hero->state = GE_STATE_STANDING;
    ASSERT_EQ(hero->PushAwayFromOthers(), 1);
    EXPECT_EQ(hero->knockFrames, 10);
    EXPECT_FLOAT_EQ(hero->knockStep, ge_WorldScale * 2.0f);
    // The knock-back subtracts the direction: away from the guard, towards +x.
    EXPECT_FLOAT_EQ(hero->knockDirection[0], -1.0f);
    EXPECT_FLOAT_EQ(hero->knockDirection[2], 0.0f);
    // Out of reach: nothing.
    hero->knockFrames = 0;
    guard->ResetPosition(-380, kFloor, 320, 1);
    EXPECT_EQ(hero->PushAwayFromOthers(), 0);
    EXPECT_EQ(hero->knockFrames, 0);
}

TEST_F(CharacterWalk, SetPathFromPolygonTakesEveryPoint) {
    ASSERT_NE(hero->pathPolygon, nullptr);
    hero->SetPathFromPolygon(hero->pathPolygon);
    EXPECT_EQ(hero->pathFlags, 0);
    ASSERT_EQ(hero->pathCursor, 4);
    const float expected[] = {-320, 0, 360, -80, 0, 360, -80, 0, 480, -320, 0, 480};
    for (int k = 0; k < 12; ++k)
        EXPECT_FLOAT_EQ(hero->walkPath[k], expected[k]) << k;
    hero->SetPathFromPolygon(nullptr);
    EXPECT_EQ(hero->pathCursor, 0);
}

} // namespace
