// The main player in the running game: the game thread on the adventure sample Track02 over
// the real engine, headless, one tick per frame, keys fed as VESKAR_KEYS feeds them; the
// hero's entity, state and room read after every tick's after-animation step.

#include "base/core/matrix.h"
#include "base/core/osi_log.h"
#include "game/app/game_seams.h"
#include "game/app/game_thread_fixture.h"
#include "game/app/scene_engine.h"
#include "game/core/keys.h"
#include "game/core/polled_input.h"
#include "game/core/units.h"
#include "game/input/key_feed.h"
#include "game/people/character.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/state/scene.h"
#include "game/story/story_text.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"
#include "platform/input/input.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

struct HeroTick {
    float position[3];
    float heading; // radians about the vertical
    int32_t state;
    std::string room, currentRoom;
    std::string heroSays, guardSays; // the sentences shown
    int32_t heroQueued;
    bool inside; // on the walk area of the hero's room
    float forward[3];
    std::string keys; // 1 per DirectInput code down
    int32_t mouseLeft;
    float walkTarget[3]; // the world's
    std::string camera;  // the scene's current camera
    std::string carried; // the hero's inventory, by name
    bool keyOnTable;     // the Hall's key is drawn
    bool Down(int code) const { return keys[static_cast<size_t>(code)] != 0; }
};

std::string Said(const ge_Character *c) {
    return c && c->sentenceTicks > 0 && c->sentence ? c->sentence : "";
}

class RecordingParts : public ge_GameParts {
public:
    void CharactersAfterAnimation(ge_Scene &scene) override {
        ge_GameParts::CharactersAfterAnimation(scene);
        ge_Character *hero = scene.characters.Find("Hero");
        if (!hero || !hero->entity)
            return;
        HeroTick t{};
        hero->entity->GetVector(t.position, GE_VEC_POSITION);
        e3dMatrix m;
        hero->entity->GetOrientation(m);
        t.heading = std::atan2(m.m[2], m.m[0]);
        hero->entity->GetForward(t.forward);
        if (walkTravel == 0.0f && hero->animTable) {
            const int32_t walk = hero->entity->FindSequence("walk");
            const ge_AnimInfo &info = hero->animTable[walk];
            walkTravel = info.travelDistance / static_cast<float>(info.frames);
        }
        t.state = hero->state;
        t.room = hero->place ? hero->place->name : "";
        t.currentRoom = scene.currentRoom ? scene.currentRoom->name : "";
        t.heroSays = Said(hero);
        t.guardSays = Said(scene.characters.Find("Guard"));
        t.heroQueued = hero->sentenceCount;
        t.inside = hero->IsWalkable(t.position[0], t.position[1], t.position[2]) != 0;
        for (int k = 0; k < 256; ++k)
            keys[k] = ge_KeyState[k] & GE_KEY_DOWN ? 1 : 0;
        t.keys = keys;
        t.mouseLeft = ge_LastInput.left;
        for (int i = 0; i < 3; ++i)
            t.walkTarget[i] = scene.walkTarget[i];
        t.camera = scene.currentCamera ? scene.currentCamera->Name() : "";
        for (int32_t k = 0; k < hero->inventory.count; ++k)
            t.carried += std::string(hero->inventory.Get(k)->name) + " ";
        if (ge_NodeHandle *key = scene.world ? scene.world->entities.Find("hall_key") : nullptr)
            t.keyOnTable = !key->TestState(GE_STATE_FAKE);
        ticks.push_back(t);
    }
    std::vector<HeroTick> ticks;
    std::string keys = std::string(256, 0);
    float walkTravel = 0.0f; // of the walk animation, per frame
};

class ControlRun : public test::GameThreadFixture {
protected:
    void SetUp() override {
        ReadDataCopy(dir);
        input::Keyboard_ReleaseAll();
        ge_InitKeyBindings();
        previousReaders = ge_SetSceneReaders(&ge_GetGameReaders());
        previousWorld = ge_ScriptSetWorld(&ge_GetGameScriptWorld());
        // The scene file names its models from the data folder.
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(dir.File("data").c_str()), 0);
        Start(dir.File("data"), "Track02", ge_GetGameSceneEngine(), &parts);
    }
    void TearDown() override {
        ge_KeyFeed_Set({});
        ge_MouseFeed_Set({});
        input::Keyboard_ReleaseAll();
        ge_ScriptSetWorld(previousWorld);
        ge_SetSceneReaders(previousReaders);
        test::GameThreadFixture::TearDown();
        // The intro's line stays loaded in the speech table, as the game's shutdown frees it.
        ge_Story_ClearStoryLists();
        EXPECT_EQ(chdir(cwd), 0);
    }
    void Run(const char *keys, int32_t frames, const char *mouse = nullptr) {
        std::vector<ge_KeyEvent> events;
        ASSERT_EQ(ge_KeyFeed_Parse(keys, events), 0);
        ge_KeyFeed_Set(events);
        std::vector<ge_MouseEvent> moves;
        ASSERT_EQ(ge_MouseFeed_Parse(mouse, moves), 0);
        ge_MouseFeed_Set(moves);
        ge_Thread.closeAfterFrame = frames;
        test::GameThreadFixture::Run(20000);
        ASSERT_EQ(ge_ExitCode, 0);
        ASSERT_GE(parts.ticks.size(), static_cast<size_t>(frames) - 1);
    }
    // The tick after presented frame n (the first tick runs before frame 1).
    const HeroTick &After(int32_t n) { return parts.ticks[static_cast<size_t>(n)]; }

    test::TempDir dir;
    char cwd[4096] = {};
    RecordingParts parts;
    ge_SceneReaders *previousReaders = nullptr;
    ge_ScriptWorld *previousWorld = nullptr;
};

// Delete (the skip key) skips the intro cut-scene right away.
constexpr const char *kSkip = "1:211+ 2:211- ";
[[maybe_unused]] constexpr int kUp = 200, kDown = 208, kLeft = 203, kRight = 205, kShift = 42,
                               kSpace = 57;
constexpr float kDegree = kPi / 180.0f;

float Turned(float from, float to) { return std::remainder(to - from, 2.0f * kPi); }

TEST_F(ControlRun, TurnRightHeldNTicksTurnsNMinusOneStepsOfTheStopSpeed) {
    Run((std::string(kSkip) + "10:205+ 40:205-").c_str(), 60);
    int32_t held = 0, first = -1, last = -1;
    for (size_t k = 0; k < parts.ticks.size(); ++k)
        if (parts.ticks[k].Down(kRight)) {
            ++held;
            first = first < 0 ? static_cast<int32_t>(k) : first;
            last = static_cast<int32_t>(k);
        }
    ASSERT_EQ(held, 30);
    EXPECT_EQ(After(first).state, GE_SLOT_TURN_RIGHT);
    const float turned = Turned(After(first - 1).heading, After(last).heading);
    EXPECT_NEAR(std::fabs(turned), (held - 1) * 1.2f * kDegree, 1e-4f);
    EXPECT_EQ(After(last + 1).state, 0) << "standby once the key is up";
}

TEST_F(ControlRun, BackstepWithoutAnimationTurnsHimByPiIn16Ticks) {
    Run((std::string(kSkip) + "10:208+ 11:208-").c_str(), 50);
    int32_t turning = 0;
    float total = 0.0f;
    // From the tick after the runtime program placed him.
    for (size_t k = 5; k < parts.ticks.size(); ++k) {
        const float d = Turned(parts.ticks[k - 1].heading, parts.ticks[k].heading);
        turning += std::fabs(d) > 1e-5f ? 1 : 0;
        total += d;
    }
    EXPECT_EQ(turning, 16);
    EXPECT_NEAR(std::fabs(total), kPi, 1e-3f);
}

TEST_F(ControlRun, WalkThenRunRunsTheNextTickAndWalksAgainOnRelease) {
    Run((std::string(kSkip) + "10:200+ 20:42+ 30:42-").c_str(), 40);
    int32_t pressed = -1, released = -1;
    for (size_t k = 1; k < parts.ticks.size(); ++k) {
        if (pressed < 0 && parts.ticks[k].Down(kShift))
            pressed = static_cast<int32_t>(k);
        if (pressed >= 0 && released < 0 && !parts.ticks[k].Down(kShift))
            released = static_cast<int32_t>(k);
    }
    ASSERT_GT(pressed, 0);
    ASSERT_GT(released, pressed);
    EXPECT_EQ(After(pressed - 1).state, GE_SLOT_WALK);
    EXPECT_EQ(After(pressed).state, GE_SLOT_RUN);
    EXPECT_EQ(After(released - 1).state, GE_SLOT_RUN);
    EXPECT_EQ(After(released).state, GE_SLOT_WALK);
}

// The first tick with key code down after presented frame from (-1 when none).
int32_t FirstDown(const std::vector<HeroTick> &ticks, int code, size_t from = 0) {
    for (size_t k = from; k < ticks.size(); ++k)
        if (ticks[k].Down(code))
            return static_cast<int32_t>(k);
    return -1;
}

TEST_F(ControlRun, WalkHeldMovesHimAlongHisFacingByTheWalkTravel) {
    // A half turn and 30 degrees more face him south-west across the Hall, a free line of
    // more than 300; Up held for 120 ticks.
    Run((std::string(kSkip) + "10:208+ 11:208- 40:203+ 66:203- 80:200+ 200:200-").c_str(), 210);
    const int32_t first = FirstDown(parts.ticks, kUp);
    ASSERT_GT(first, 0);
    const HeroTick &from = After(first - 1), &to = After(first + 119);
    EXPECT_FALSE(to.Down(kUp) && After(first + 120).Down(kUp)) << "held 120 ticks";
    const float d[2] = {to.position[0] - from.position[0], to.position[2] - from.position[2]};
    const float along = d[0] * from.forward[0] + d[1] * from.forward[2];
    const float across = d[0] * from.forward[2] - d[1] * from.forward[0];
    const float expected = 120.0f * parts.walkTravel;
    ASSERT_GT(expected, 0.0f);
    EXPECT_NEAR(along, expected, 0.05f * expected);
    EXPECT_NEAR(across, 0.0f, 0.05f * expected);
}

TEST_F(ControlRun, WalkedIntoTheWalkAreasEdgeHeStaysInsideAndSlidesAlongIt) {
    // A half turn and 60 degrees more: towards the Hall's south edge (z 310) at 30 degrees.
    Run((std::string(kSkip) + "10:208+ 11:208- 40:203+ 91:203- 100:200+ 300:200-").c_str(), 310);
    const int32_t first = FirstDown(parts.ticks, kUp);
    ASSERT_GT(first, 0);
    int32_t met = -1;
    for (size_t k = static_cast<size_t>(first); k < parts.ticks.size(); ++k) {
        const HeroTick &t = parts.ticks[k];
        EXPECT_TRUE(t.inside) << k;
        if (met < 0 && t.position[2] < 345.0f)
            met = static_cast<int32_t>(k);
    }
    ASSERT_GT(met, 0) << "he reaches the edge";
    // The edge turns him towards its line (westwards) and he goes on along it, until he is
    // within 20 degrees of it, where the walking step holds him.
    const HeroTick &at = After(met), &end = parts.ticks.back();
    EXPECT_LT(std::fabs(end.forward[2]), 0.5f * std::fabs(at.forward[2]));
    EXPECT_LT(end.forward[0], at.forward[0]);
    EXPECT_LT(end.position[0], at.position[0] - 20.0f);
    EXPECT_GT(end.position[2], 310.0f);
}

TEST_F(ControlRun, TheShutDoorStopsHisWalk) {
    // Up held towards the doorway: he stops before the door (its Hall side at x -9).
    Run((std::string(kSkip) + "10:200+").c_str(), 90);
    EXPECT_EQ(After(9).currentRoom, "Hall");
    const HeroTick &end = parts.ticks.back();
    EXPECT_EQ(end.room, "Hall");
    EXPECT_EQ(end.currentRoom, "Hall");
    EXPECT_LT(end.position[0], -10.0f);
    EXPECT_GT(end.position[0], -40.0f) << "he walked up to it";
    EXPECT_TRUE(end.inside);
}

TEST_F(ControlRun, TheDoorOpensFromEitherSideAndShutsBehindHim) {
    // Enter at the Hall's door: through into the Kitchen; Enter again by its Kitchen side:
    // back into the Hall, where he stands facing away from the shut door (west) and Up then
    // walks him on into the Hall by the walk travel.
    Run((std::string(kSkip) + "20:28+ 22:28- 110:28+ 112:28- 200:200+").c_str(), 260);
    ASSERT_EQ(After(105).room, "Kitchen");
    EXPECT_EQ(After(105).camera, "kit_cam");
    EXPECT_GT(After(105).position[0], 15.0f);
    EXPECT_TRUE(After(105).inside);
    EXPECT_EQ(After(150).camera, "d_s1_2pos") << "the opening's camera";
    const HeroTick &back = After(195);
    EXPECT_EQ(back.room, "Hall");
    EXPECT_EQ(back.camera, "hall_cam");
    EXPECT_LT(back.position[0], -15.0f);
    EXPECT_NEAR(back.position[2], 500.0f, 10.0f);
    EXPECT_TRUE(back.inside);
    EXPECT_NEAR(back.forward[0], -1.0f, 0.01f);
    EXPECT_NEAR(back.forward[2], 0.0f, 0.01f);
    const HeroTick &end = parts.ticks.back();
    EXPECT_EQ(end.room, "Hall");
    EXPECT_LT(end.position[0], -10.0f);
    const int32_t first = FirstDown(parts.ticks, kUp);
    ASSERT_GT(first, 195);
    const HeroTick &from = After(first - 1), &to = After(first + 49);
    const float expected = 50.0f * parts.walkTravel;
    ASSERT_GT(expected, 0.0f);
    EXPECT_NEAR(from.position[0] - to.position[0], expected, 0.05f * expected);
    EXPECT_NEAR(to.position[2], from.position[2], 0.05f * expected);
    EXPECT_TRUE(to.inside);
}

TEST_F(ControlRun, EnterInTheKitchenAwayFromTheDoorLeavesItShut) {
    // Through the door, then Right and Up walk him past the guard, deeper into the Kitchen:
    // Enter there, more than 1.5 m from the door's hinge, keeps the Kitchen's camera on.
    Run((std::string(kSkip) + "20:28+ 22:28- 100:205+ 150:205- 152:200+ 292:200- 300:28+ 302:28-")
            .c_str(),
        340);
    const HeroTick &away = After(299);
    ASSERT_EQ(away.room, "Kitchen");
    ASSERT_EQ(away.camera, "kit_cam");
    EXPECT_GT(std::hypot(away.position[0] - 6.5f, away.position[2] - 450.0f), 150.0f);
    for (size_t k = 300; k < parts.ticks.size(); ++k)
        ASSERT_EQ(parts.ticks[k].camera, "kit_cam") << k;
    EXPECT_EQ(parts.ticks.back().room, "Kitchen");
}

TEST_F(ControlRun, WalkHeldWhileTheDoorOpensLeavesHimToTheDoorsWalkThrough) {
    // Enter opens the Hall's door (the runtime's thread) at frame 20; Up is held from frame 24
    // on, through the opening and after it.
    Run((std::string(kSkip) + "20:28+ 22:28- 24:200+ 150:200-").c_str(), 160);
    size_t through = 0;
    for (size_t t = 24; t < parts.ticks.size() && !through; ++t)
        if (parts.ticks[t].room == "Kitchen")
            through = t;
    ASSERT_GT(through, 24u) << "the opening never ended in the Kitchen";
    // Neither walking nor, since Enter opened the door, a "nothing to do" remark for it.
    int walking = 0, remarks = 0;
    for (size_t t = 21; t < through; ++t) {
        walking += parts.ticks[t].state == 10;
        remarks += !parts.ticks[t].heroSays.empty();
    }
    EXPECT_EQ(walking, 0);
    EXPECT_EQ(remarks, 0);
    // The opening carried him through the doorway (the shared wall stands at x 0).
    const HeroTick &in = parts.ticks[through];
    EXPECT_GT(in.position[0], 0.0f);
    EXPECT_NEAR(in.position[2], 500.0f, 1.0f);
    EXPECT_TRUE(in.inside);
    // Then Up walks him again.
    EXPECT_EQ(parts.ticks[through + 10].state, 10);
}

TEST_F(ControlRun, ExamineAtTheStartSaysWhatTheDoorBeforeHimIs) {
    Run((std::string(kSkip) + "10:57+ 11:57-").c_str(), 20);
    const HeroTick &said = After(11);
    EXPECT_NE(said.heroSays.find("The door to the kitchen."), std::string::npos) << said.heroSays;
}

TEST_F(ControlRun, ExamineWithNothingInRangeSaysTheNextLineButNotWhileHeTalks) {
    // Turned about (Down), his back is to the door he faces at the start.
    Run((std::string(kSkip) + "5:208+ 6:208- 30:57+ 31:57- 40:57+ 41:57-").c_str(), 50);
    const HeroTick &first = After(31);
    EXPECT_NE(first.heroSays.find("Nothing to do with that."), std::string::npos) << first.heroSays;
    const HeroTick &second = parts.ticks.back();
    EXPECT_EQ(second.heroSays, first.heroSays);
    EXPECT_EQ(second.heroQueued, 0);
}

// Mouse walking: the sample's click thread starts a walk and the click sends him to the floor
// point under the pointer, through the Hall's camera.
constexpr float kHallFloor = -200.0f;

// The first tick, from tick from, whose mouse button is down (-1 when none).
int32_t FirstPress(const std::vector<HeroTick> &ticks, size_t from = 0) {
    for (size_t k = from; k < ticks.size(); ++k)
        if (ticks[k].mouseLeft && (k == 0 || !ticks[k - 1].mouseLeft))
            return static_cast<int32_t>(k);
    return -1;
}

float FloorDistance(const float a[3], const float b[3]) {
    return std::hypot(a[0] - b[0], a[2] - b[2]);
}

TEST_F(ControlRun, AClickOnTheHallFloorWalksHimToThePointUnderThePointer) {
    // The middle of the rug (x -320 to -80, z 360 to 480) as the Hall's camera shows it.
    Run(kSkip, 260, "20:280:295 25:280:295+ 28:280:295-");
    const int32_t press = FirstPress(parts.ticks);
    ASSERT_GT(press, 0);
    const HeroTick &clicked = After(press);
    EXPECT_NEAR(clicked.walkTarget[0], -196.0f, 8.0f);
    EXPECT_NEAR(clicked.walkTarget[1], kHallFloor, 1e-3f);
    EXPECT_NEAR(clicked.walkTarget[2], 402.0f, 8.0f);
    EXPECT_EQ(clicked.state, GE_STATE_WALK_TO);
    const float *start = After(press - 1).position;
    ASSERT_GT(FloorDistance(start, clicked.walkTarget), 100.0f);
    for (size_t k = static_cast<size_t>(press); k < parts.ticks.size(); ++k)
        EXPECT_TRUE(parts.ticks[k].inside) << k;
    const HeroTick &end = parts.ticks.back();
    EXPECT_EQ(end.state, 0);
    EXPECT_EQ(end.room, "Hall");
    EXPECT_LT(FloorDistance(end.position, clicked.walkTarget), 15.0f);
}

TEST_F(ControlRun, ExamineBesideTheHallsTableSaysWhatTheKeyOnItIs) {
    // Walked to the table's side, he turns his head to the key on it; Space examines it.
    Run((std::string(kSkip) + "260:57+ 262:57-").c_str(), 280,
        "20:369:246 25:369:246+ 28:369:246-");
    const HeroTick &before = After(259);
    EXPECT_EQ(before.state, 0);
    EXPECT_LT(std::hypot(before.position[0] + 160.0f, before.position[2] - 556.0f), 15.0f);
    const HeroTick &said = parts.ticks.back();
    EXPECT_NE(said.heroSays.find("A small iron key."), std::string::npos) << said.heroSays;
}

TEST_F(ControlRun, EnterAtTheTableTakesTheKeyAndLeavesTheDoorShut) {
    // Away from the door, Enter operates what he looks at (the door opens only by it): he takes
    // the key from the table into his inventory.
    Run((std::string(kSkip) + "260:28+ 262:28-").c_str(), 330,
        "20:369:246 25:369:246+ 28:369:246-");
    const HeroTick &before = After(259);
    ASSERT_EQ(before.camera, "hall_cam");
    EXPECT_TRUE(before.keyOnTable);
    EXPECT_EQ(before.carried, "inv_cup inv_key ");
    for (size_t k = 260; k < parts.ticks.size(); ++k)
        ASSERT_EQ(parts.ticks[k].camera, "hall_cam") << k;
    const HeroTick &end = parts.ticks.back();
    EXPECT_EQ(end.room, "Hall");
    EXPECT_FALSE(end.keyOnTable);
    EXPECT_EQ(end.carried, "inv_ironkey inv_cup inv_key ");
    EXPECT_EQ(end.state, 0);
}

TEST_F(ControlRun, SteppingOntoTheRugHeRemarksOnIt) {
    Run(kSkip, 260, "20:280:295 25:280:295+ 28:280:295-");
    size_t first = 0;
    for (size_t k = 0; k < parts.ticks.size() && !first; ++k)
        if (parts.ticks[k].heroSays.find("A worn red rug.") != std::string::npos)
            first = k;
    ASSERT_GT(first, 0u) << "nothing said about the rug";
    // On the rug (x -320 to -80, z 360 to 480) as he says it.
    const float *p = parts.ticks[first].position;
    EXPECT_TRUE(p[0] > -320.0f && p[0] < -80.0f && p[2] > 360.0f && p[2] < 480.0f)
        << p[0] << " " << p[2];
}

TEST_F(ControlRun, AClickOffTheFloorLeavesHimWhereHeStands) {
    // The Hall's back wall, above the floor.
    Run(kSkip, 80, "20:320:40 25:320:40+ 28:320:40-");
    const int32_t press = FirstPress(parts.ticks);
    ASSERT_GT(press, 0);
    const float *start = After(press - 1).position;
    EXPECT_LT(FloorDistance(After(press).walkTarget, start), 1e-3f);
    for (size_t k = static_cast<size_t>(press); k < parts.ticks.size(); ++k)
        EXPECT_LT(FloorDistance(parts.ticks[k].position, start), 1.0f) << k;
    EXPECT_EQ(parts.ticks.back().state, 0);
}

TEST_F(ControlRun, AClickWhileTheMenuIsOpenDoesNotWalkHimOnceItCloses) {
    // M opens the menu and M again closes it; the click on the rug comes in between.
    Run((std::string(kSkip) + "10:50+ 12:50- 30:50+ 32:50-").c_str(), 100,
        "18:280:295 20:280:295+ 23:280:295-");
    const int32_t press = FirstPress(parts.ticks);
    ASSERT_GT(press, 0);
    const float *start = After(press - 1).position;
    for (size_t k = static_cast<size_t>(press); k < parts.ticks.size(); ++k)
        EXPECT_LT(FloorDistance(parts.ticks[k].position, start), 1.0f) << k;
    EXPECT_EQ(parts.ticks.back().state, 0);
}

TEST_F(ControlRun, ASecondClickWhileHeWalksTakesHimToTheNewPointInstead) {
    // The rug, then the floor in front of the table, clicked while he walks to the rug: the
    // click thread starts the walk again, so he turns towards the new point at once.
    Run(kSkip, 320, "20:280:295 25:280:295+ 28:280:295- 60:200:250 70:200:250+ 73:200:250-");
    const int32_t first = FirstPress(parts.ticks);
    ASSERT_GT(first, 0);
    const int32_t second = FirstPress(parts.ticks, static_cast<size_t>(first) + 1);
    ASSERT_GT(second, first);
    ASSERT_EQ(After(second - 1).state, GE_STATE_WALK_TO) << "still walking to the rug";
    const HeroTick &clicked = After(second);
    EXPECT_EQ(clicked.state, GE_STATE_WALK_TO);
    EXPECT_GT(FloorDistance(clicked.walkTarget, After(first).walkTarget), 50.0f);
    const HeroTick &end = parts.ticks.back();
    EXPECT_EQ(end.state, 0);
    EXPECT_LT(FloorDistance(end.position, clicked.walkTarget), 15.0f);
}

} // namespace
