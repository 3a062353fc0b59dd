// Doors: the names an opening derives, the tuning commands, and the opening of Track02's Hall
// door played tick by tick over the real engine; chplace, take and wait_take.

#include "game/people/doors.h"

#include "base/core/osi_log.h"
#include "game/app/game_seams.h"
#include "game/app/game_thread.h"
#include "game/app/scene_engine.h"
#include "game/audio/audio.h"
#include "game/audio/audio_fixture.h"
#include "game/people/character.h"
#include "game/people/object.h"
#include "game/people/portal_views.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/state/game_script_world.h"
#include "game/state/game_thread_shared.h"
#include "game/world/camera_place.h"
#include "game/world/track02_fixture.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Each row feeds one entity name and direction through the derivation and lists what must come
// out. For "lab_d1_2l01" the base is "d1_2", what is left once the room prefix, the side letter
// and the two digits are cut off. The partner leaf takes the next number (l02), and the doors on
// the far side take the other room's prefix and the opposite letter (l with r, B with F), so
// lib_d1_2r01 and lib_d1_2r02. Directions 0 and 1 give "tira", 2 and 3 give "spinge".
TEST(DoorNames, ADoorEntityNameGivesThePreparedNamesOfItsOpening) {
    struct Case {
        const char *door;
        int32_t direction;
        const char *base, *pos, *sequence, *sound, *leaf0, *leaf1, *dir0, *second, *back0, *back1;
        int32_t kind;
        const char *animation;
        bool single;
    } cases[] = {
        {"lab_d1_2l01", 0, "d1_2", "d_d1_2pos", "d1_2t", "snd_d1_2t.mp3", "d_d1_2door1",
         "d_d1_2door2", "d_d1_2dir1", "lab_d1_2l02", "lib_d1_2r01", "lib_d1_2r02", 0, "tira",
         false},
        {"lab_d1_2l01", 1, "d1_2", "d_s1_2apos", "s1_2at", "snd_d1_2t.mp3", "d_d1_2door1",
         "d_d1_2door2", "d_d1_2dir1", "lab_d1_2l02", "lib_d1_2r01", "lib_d1_2r02", 0, "tira",
         false},
        {"hall_s1_2l01", 0, "s1_2", "d_s1_2pos", "s1_2t", "snd_s1_2t.mp3", "d_s1_2door", "",
         "d_s1_2dir", "", "lib_s1_2r01", "", 0, "tira", true},
        {"hall_S1_2B03", 3, "S1_2", "d_S1_2pos", "S1_2s", "snd_S1_2s.mp3", "d_s1_2adoor", "",
         "d_s1_2adir", "", "lib_S1_2f03", "", 1, "spinge", true},
        {"x_d2_2r07", 2, "d2_2", "d_s1_2apos", "s1_2as", "snd_d2_2s.mp3", "d_d2_2door1",
         "d_d2_2door2", "d_d2_2dir1", "x_d2_2r08", "lib_d2_2l07", "lib_d2_2l08", 2, "spinge",
         false},
    };
    // A single door, base starting with s, leaves the second leaf, the second door and the second
    // back door as empty strings rather than null, so the string comparisons hold for both sorts
    // of row.
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.door) + " " + std::to_string(k.direction));
        // The last argument is the kind to fall back on. It is 0 for every row, yet the B row must
        // give 1 and the r row 2, which shows that the letter overrides it.
        const ge_DoorNames n = ge_DoorNamesFor(k.door, k.direction, "lib_", 0);
        ASSERT_TRUE(n.valid);
        EXPECT_STREQ(n.base, k.base);
        EXPECT_EQ(n.kind, k.kind);
        EXPECT_STREQ(n.animation, k.animation);
        EXPECT_EQ(n.single, k.single);
        EXPECT_STREQ(n.pos, k.pos);
        EXPECT_STREQ(n.sequence, k.sequence);
        EXPECT_STREQ(n.sound, k.sound);
        EXPECT_STREQ(n.leaves[0], k.leaf0);
        EXPECT_STREQ(n.leaves[1], k.leaf1);
        EXPECT_STREQ(n.dirNodes[0], k.dir0);
        EXPECT_STREQ(n.secondDoor, k.second);
        EXPECT_STREQ(n.backDoors[0], k.back0);
        EXPECT_STREQ(n.backDoors[1], k.back1);
    }
    // The measuring leaf follows P, the opened one the B-match; the second callback.
    ge_DoorNames n = ge_DoorNamesFor("hall_s1_2l01", 1, "kit_", 0);
    // For direction 1 the two leaf names differ by the "a" before "door", so one cannot stand in
    // for the other.
    EXPECT_STREQ(n.measureLeaf, "d_s1_2adoor");
    EXPECT_STREQ(n.leaves[0], "d_s1_2door");
    EXPECT_FALSE(n.secondCallback);
    // The second callback depends on letter and direction together: l with direction 1 does not
    // use it, while l with 2 and r with 1 do.
    EXPECT_TRUE(ge_DoorNamesFor("hall_s1_2l01", 2, "kit_", 0).secondCallback);
    EXPECT_TRUE(ge_DoorNamesFor("hall_s1_2r01", 1, "kit_", 0).secondCallback);
    // A letter of no kind keeps the kind given; too short a name is no door.
    EXPECT_EQ(ge_DoorNamesFor("hall_s1_2x01", 0, "kit_", 2).kind, 2);
    // "hall_01" has a prefix, but what follows is too short to hold a base, a letter and a number;
    // "hall01" has no underscore at all. Both must come back with valid unset.
    EXPECT_FALSE(ge_DoorNamesFor("hall_01", 0, "kit_", 0).valid);
    EXPECT_FALSE(ge_DoorNamesFor("hall01", 0, "kit_", 0).valid);
}

// The tuning tables are global, so each test puts the defaults back; otherwise the values set by
// one script would carry over into later door tests.
class DoorTuning : public test::ScriptTest {
protected:
    void TearDown() override {
        ge_DoorTuning_Reset();
        ScriptTest::TearDown();
    }
};

TEST_F(DoorTuning, KindsZeroToThreeTakeTheValueInTheirUnits) {
    // One program holds good and bad indices together. Kinds 7 and -1 are out of range and must be
    // ignored without stopping the lines after them. opendoor_ASA takes no kind, only a value.
    Load("opendoor_DDA 2 45\nopendoor_DDA 7 45\nopendoor_DDA -1 45\nopendoor_DDAA 1 2\n"
         "opendoor_DDX 3 0.5\nopendoor_DDZ 0 0.25\nopendoor_DDS01 1 -1\nopendoor_DDS02 0 -1\n"
         "opendoor_actang 3 30\nopendoor_chang 0 -30\nopendoor_ASA 90");
    // The tables are copied before the program runs, so entries that must stay untouched can be
    // compared without writing the defaults down here.
    ge_DoorTables before = ge_DoorTuning;
    ge_ScriptRun(&program);
    const ge_DoorTables &t = ge_DoorTuning;
    // Angles are given in degrees and kept in radians: 45 * pi / 180 = 0.7853982. The same holds
    // for actang, chang and asa below, while ddaa and the distances are kept unconverted.
    EXPECT_FLOAT_EQ(t.dda[2], 0.7853982f);
    // Clamping kinds 7 and -1 would have written to 3 and 0, and masking them to 3, so these
    // entries also prove that bad indices are dropped.
    for (int k : {0, 1, 3})
        EXPECT_FLOAT_EQ(t.dda[k], before.dda[k]);
    EXPECT_FLOAT_EQ(t.ddaa[1], 2.0f); // stored as given
    EXPECT_FLOAT_EQ(t.ddx[3], 0.5f);
    EXPECT_FLOAT_EQ(t.ddz[0], 0.25f);
    EXPECT_FLOAT_EQ(t.dds01[1], -1.0f);
    EXPECT_FLOAT_EQ(t.dds02[0], -1.0f);
    EXPECT_FLOAT_EQ(t.actang[3], 0.5235988f);
    EXPECT_FLOAT_EQ(t.chang[0], -0.5235988f);
    EXPECT_FLOAT_EQ(t.asa, 1.5707964f);
}

// The door set goes with the world it was made of: the world's release frees it.
class RecordingParts : public ge_GameParts {
public:
    // Counts the call and still passes it on, so the door set is really freed and ge_DoorState can
    // be checked afterwards.
    void FreeDoors(ge_Scene &scene) override {
        ++freed;
        ge_GameParts::FreeDoors(scene);
    }
    int freed = 0;
};

TEST_F(DoorTuning, TheDoorSetIsFreedWithTheWorld) {
    ASSERT_TRUE(test::BindRealEngineOnce());
    RecordingParts parts;
    // Both seams are process-wide and return the previous value. They are put back at the end
    // because parts lives on this test's stack and must not be reachable once it returns.
    ge_GameThreadParts *previous = ge_SetGameThreadParts(&parts);
    ge_SceneEngine *previousEngine = ge_SetSceneEngine(ge_GetGameSceneEngine());
    ge_Scene s;
    s.world = ge_GetGameSceneEngine()->NewWorld("doors");
    ASSERT_NE(s.world, nullptr);
    ge_Doors_Collect(s);
    ge_FreeSceneWorld(s);
    EXPECT_EQ(parts.freed, 1);
    EXPECT_EQ(s.world, nullptr);
    EXPECT_EQ(ge_DoorState(), 0);
    ge_SetSceneEngine(previousEngine);
    ge_SetGameThreadParts(previous);
    test::CloseDisplay();
}

// Runs door and take commands in the loaded Track02 scene. SetUp starts the place and clears the
// script thread tables; a test then loads a program and calls Tick until it returns 0. TearDown
// frees the doors first, while the world they were made of still exists, and resets the globals
// that a broken-off opening could leave set.
class DoorSample : public test::Track02Fixture {
protected:
    void SetUp() override {
        setenv("VESKAR_DESKTOP_DEPTH", "32", 1);
        ge_RememberedCameraMode = 0;
        previousWorld = ge_ScriptSetWorld(&ge_GetGameScriptWorld());
        Track02Fixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on with a scene that is not loaded.
        if (HasFatalFailure())
            return;
        StartLoadedPlace();
        ge_ScriptClearThreadTables();
        hero = scene.characters.Find("Hero");
        ASSERT_EQ(scene.mainCharacter, hero);
        ASSERT_EQ(scene.currentRoom, hall);
    }
    void TearDown() override {
        ge_Doors_Free();
        ge_ScriptClearThreadTables();
        ge_ScriptSetWorld(previousWorld);
        ge_RememberedCameraMode = 0;
        ge_GetGame().doorFlag = 0;
        Track02Fixture::TearDown();
        unsetenv("VESKAR_DESKTOP_DEPTH");
    }
    // One tick: the program one step, then the engine's update; the hold flags as the tick
    // left them are kept in held, then cleared as the post-tick callback does.
    int32_t Tick() {
        ge_Game &game = ge_GetGame();
        // The script runs before the frame, so what a command starts is already updated in the
        // same tick. The result is nonzero while the program still waits.
        const int32_t waits = ge_ScriptRun(&program);
        // Must be read here: the two flags are cleared at the end of the tick, and a test looking
        // at them afterwards would always find 0.
        held = game.busy && game.playing;
        ge_World::MakeCurrent(world);
        ge_BeginFrame(1);
        ge_RunEngineFrame(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        ge_EndFrame();
        // Has to come before playing is cleared, or the next tick would never learn that something
        // was playing.
        game.playedLastTick = game.playing;
        game.playing = game.busy = 0;
        return waits;
    }
    e3dVector Position(ge_NodeHandle *e) {
        e3dVector p = {0, 0, 0};
        ge_NodeHandle_Position(e, &p);
        return p;
    }
    ge_Character *hero = nullptr;
    bool held = false;
    ge_ScriptWorld *previousWorld = nullptr;
};

class DoorOpening : public DoorSample, public testing::WithParamInterface<bool> {};

// nocr_opendoor leaves the Kitchen's door alone; opendoor, the sample's, hides it meanwhile.
TEST_P(DoorOpening, TheHallsDoorWalksTheHeroIntoTheKitchenWithThePreparedCamera) {
    // True runs opendoor and false nocr_opendoor. The line after the command sets "opened", so
    // that variable stays 0 for as long as the command holds the program.
    const bool backDoors = GetParam();
    MakeVar("opened", 0);
    Load(std::string(backDoors ? "opendoor" : "nocr_opendoor") +
         " hall_s1_2l01 Kitchen true\nvariable opened 1");
    ge_NodeHandle *door = Entity("hall_s1_2l01");
    ge_NodeHandle *back = Entity("kit_s1_2r01");
    // The sample's runtime left the room cameras (mode 0): the mode the door comes back to.
    ASSERT_EQ(scene.cameraMode, 0);
    const int32_t remembered = ge_RememberedCameraMode;
    int ticks = 0;
    // The last Tick, which returns 0, ends the loop uncounted, so ticks is the number of waiting
    // ticks. The limit of 200 turns an opening that never ends into a failure instead of a hang.
    while (Tick() && ticks < 200) {
        ++ticks;
        SCOPED_TRACE(ticks);
        // While it runs: every tick held, the prepared camera, no shadows, both rooms drawn.
        ASSERT_TRUE(held);
        EXPECT_EQ(ge_GetGame().doorFlag, 1);
        EXPECT_EQ(ge_DoorState(), 3);
        EXPECT_STREQ(scene.currentCamera->Name(), "d_s1_2pos");
        EXPECT_EQ(scene.cameraMode, 3);
        // The Kitchen is already drawn, but the current room changes only when the opening ends.
        EXPECT_EQ(scene.currentRoom, hall);
        EXPECT_TRUE(Entity("kit_floor")->TestProperty(GE_HANDLE_RENDERED));
        EXPECT_EQ(back->TestState(GE_STATE_FAKE) != 0, backDoors);
        EXPECT_TRUE(Entity("d_s1_2door")->TestState(GE_STATE_FAKE)); // so is the leaf
        if (ticks == 1) {
            e3dVector p = Position(hero->entity); // at the pos point before the door
            EXPECT_NEAR(p.x, -60.0f, 3.0f);
            EXPECT_NEAR(p.z, 500.0f, 0.01f);
        }
    }
    EXPECT_EQ(ticks, 73); // the pos entity's "tira" of 70 frames, from its start to its end
    EXPECT_EQ(Var("opened"), 1.0f);
    EXPECT_EQ(ge_GetGame().doorFlag, 0);
    EXPECT_EQ(ge_DoorState(), 0);
    EXPECT_EQ(hero->place, kitchen);
    EXPECT_EQ(scene.currentRoom, kitchen);
    EXPECT_EQ(scene.cameraMode, remembered); // the camera is not placed
    EXPECT_FALSE(back->TestState(GE_STATE_FAKE));
    e3dVector p = Position(hero->entity);
    // He has gone from x = -60 to 30, through the doorway and into the Kitchen.
    EXPECT_NEAR(p.x, 30.0f, 0.5f);
    // He walked in facing the way he went and stands facing into the Kitchen.
    float f[3] = {};
    hero->entity->GetForward(f);
    EXPECT_NEAR(f[0], 1.0f, 0.01f);
    EXPECT_NEAR(f[2], 0.0f, 0.01f);
    // The room's door followed the leaf a quarter turn, about its hinge.
    e3dMatrix m;
    door->GetOrientation(m);
    // A turn by angle a about the vertical axis puts cos a at (0, 0) and plus or minus sin a at
    // (0, 2). A quarter turn gives 0 and 1, and the absolute value accepts either sense of
    // turning.
    EXPECT_NEAR(std::fabs(m(0, 2)), 1.0f, 0.01f);
    EXPECT_NEAR(m(0, 0), 0.0f, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(BackDoors, DoorOpening, testing::Bool());

class DoorSound : public DoorSample {
protected:
    // Audio is up before the sample starts and goes down after it, so the sample never runs
    // without its sound device.
    void SetUp() override {
        ASSERT_TRUE(audiotest::StartNullAudio());
        DoorSample::SetUp();
    }
    void TearDown() override {
        DoorSample::TearDown();
        audiotest::StopNullAudio();
    }
};

TEST_F(DoorSound, TheDoorsSoundPlaysOnceOnSlotEightAtVolumeSixty) {
    Load("nocr_opendoor hall_s1_2l01 Kitchen true");
    // One tick is enough: the sound starts with the opening, and the result 1 shows that the
    // program is now waiting on it.
    ASSERT_EQ(Tick(), 1);
    ge_Sound *sound = ge_FindSound("snd_s1_2t.mp3", GE_SOUND_LIST_SAMPLES);
    ASSERT_NE(sound, nullptr) << "sound/doors/snd_s1_2t.mp3 (data/make_data.sh)";
    EXPECT_EQ(sound->slot, 8);
    EXPECT_FLOAT_EQ(sound->volume, 60.0f);
    EXPECT_EQ(sound->loop, 0);
}

// Naming the hero's own room as the target makes the back door hall_s1_2r01, which does not exist,
// so the case needs no change to the world. The program must go on in the same tick, with room,
// camera and drawn entities as they were before the command.
TEST_F(DoorSample, AMissingBackDoorIsShownAndTheStartUndone) {
    MakeVar("after", 0);
    Load("opendoor hall_s1_2l01 Hall true\nvariable after 1");
    const int32_t modeBefore = scene.cameraMode;
    EXPECT_EQ(Tick(), 0);
    EXPECT_STREQ(osi_LastWarningLine(), "ShowMessage: E3D: OPENDOOR: Singola, Manca la backdoor "
                                        "hall_s1_2r01 per la porta hall_s1_2l01");
    EXPECT_EQ(Var("after"), 1.0f);
    EXPECT_EQ(ge_GetGame().doorFlag, 0);
    EXPECT_EQ(ge_DoorState(), 0);
    EXPECT_EQ(scene.currentRoom, hall);
    EXPECT_EQ(hero->place, hall);
    EXPECT_EQ(scene.cameraMode, modeBefore);
    EXPECT_STREQ(scene.currentCamera->Name(), "hall_cam");
    EXPECT_FALSE(Entity("d_s1_2pos")->TestProperty(GE_HANDLE_RENDERED));
    EXPECT_TRUE(Entity("hall_floor")->TestProperty(GE_HANDLE_RENDERED));
}

TEST_F(DoorSample, AMissingPreparedEntityEndsTheOpeningWithAnErrorLine) {
    struct Case {
        const char *entity;
        const char *error;
    } cases[] = {
        {"d_s1_2pos", "OPENDOOR: d_s1_2pos is missing for the door hall_s1_2l01"},
        {"d_s1_2door", "OPENDOOR: d_s1_2door is missing for the door hall_s1_2l01"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.entity);
        // Drops any door set left from the round before, so each round starts its opening without
        // one.
        ge_Doors_Free();
        ge_NodeHandle *e = Entity(k.entity);
        // Overwriting the first letter in the entity's own name buffer makes the lookup by name
        // miss it, without removing the entity from the world.
        e->Name()[0] = 'X';
        MakeVar("after", 0);
        ge_ScriptClear(&program);
        Load("nocr_opendoor hall_s1_2l01 Kitchen true\nvariable after 1");
        EXPECT_EQ(Tick(), 0);
        EXPECT_STREQ(osi_LastErrorLine(), k.error);
        EXPECT_EQ(Var("after"), 1.0f);
        EXPECT_EQ(ge_GetGame().doorFlag, 0);
        EXPECT_EQ(scene.currentRoom, hall);
        EXPECT_FALSE(Entity("kit_floor")->TestProperty(GE_HANDLE_RENDERED));
        // Both names start with d, so this restores either one. Only EXPECTs stand in between, so
        // a failing round still gets here and does not spoil the next.
        e->Name()[0] = 'd';
    }
}

TEST_F(DoorSample, TakeHandsTheObjectOverAtTheTakeFrame) {
    Load("take hall_key hall_key\nwait_take\nvariable taken 1");
    MakeVar("taken", 0);
    ge_Object *key = hero->objects.Find("hall_key");
    ASSERT_NE(key, nullptr);
    int handedAt = -1;
    // The inventory is checked after each Tick, and t = 0 is the tick in which the take starts, so
    // 10 means the eleventh call. Only the first sighting is kept.
    for (int t = 0; t < 40 && Tick(); ++t)
        if (handedAt < 0 && hero->inventory.Contains(key))
            handedAt = t;
    EXPECT_EQ(handedAt, 10);       // the pickdw slot's take frame, counted from the take
    EXPECT_EQ(Var("taken"), 1.0f); // after the taking animation ended
    EXPECT_NE(key->flags & GE_OBJ_ASSIGNED, 0);
}

TEST_F(DoorSample, TakeWithoutItsSecondObjectHandsNothingOver) {
    Load("take hall_key nothing\nwait_take");
    ge_Object *key = hero->objects.Find("hall_key");
    const int32_t carried = hero->inventory.count;
    // The body is empty on purpose: the taking animation just has to play out, so that a late
    // hand-over would be noticed too.
    for (int t = 0; t < 40 && Tick(); ++t) {
    }
    EXPECT_STREQ(osi_LastWarningLine(),
                 "take: nothing is no object of Hero, nothing is handed over");
    EXPECT_FALSE(hero->inventory.Contains(key));
    EXPECT_EQ(hero->inventory.count, carried);
}

using test::CountFatal;
using test::fatalCount;
using test::fatalText;

TEST_F(DoorSample, ChplaceMovesTheHeroOnceTheCutSceneHasEnded) {
    MakeVar("after", 0);
    Load("chplace Kitchen intro\nvariable after 1");
    int ticks = 0;
    while (Tick() && ticks < 3000) {
        ++ticks;
        // Checked on every waiting tick, so a move made before the cut scene is over fails at the
        // tick where it happens.
        ASSERT_EQ(hero->place, hall) << ticks;
    }
    // More than one tick shows that the command really waited; fewer than 3000 shows that the loop
    // ended by itself and not at its limit.
    EXPECT_GT(ticks, 1);
    EXPECT_LT(ticks, 3000);
    EXPECT_EQ(Var("after"), 1.0f);
    EXPECT_EQ(hero->place, kitchen);
    EXPECT_EQ(scene.currentRoom, kitchen);
    EXPECT_EQ(scene.cameraMode, ge_RememberedCameraMode);
}

TEST_F(DoorSample, ChplaceWithoutItsCutSceneIsFatal) {
    osi_ErrorHandlerFn previous = osi_ErrorHandler;
    // The counting handler lets the test go on after a fatal error. It is taken out right after
    // the tick, before the checks, and the shared counter is reset because other tests use it too.
    osi_ErrorHandler = CountFatal;
    fatalCount = 0;
    MakeVar("after", 0);
    Load("chplace Kitchen nothing\nvariable after 1");
    EXPECT_EQ(Tick(), 0);
    osi_ErrorHandler = previous;
    EXPECT_EQ(fatalCount, 1);
    EXPECT_EQ(fatalText, "Cut Scene nothing do not exist!");
    EXPECT_EQ(Var("after"), 0.0f); // the program stopped there
    EXPECT_EQ(hero->place, hall);
}

TEST_F(DoorSample, TheLightsNamedLikeAnAnimationSetsEntityGoOff) {
    // A set over an entity without "_" has no prefix: it switches nothing off.
    ASSERT_EQ(scene.Load("Begin\nge_Character Pointer { AnimSet p Tobrin { } }\nEnd.\n", 1), 1)
        << osi_LastErrorLine();
    // "Tobrin" has no underscore. If the whole name or an empty prefix were used instead, lights
    // could be switched off that belong to no set.
    ge_LightsOffForAnimSets(scene);
    EXPECT_TRUE(Entity("hall_light")->TestProperty(0x20000));
    ASSERT_EQ(
        scene.Load("Begin\nge_Character Lamplighter { AnimSet lit hall_floor { } }\nEnd.\n", 1), 1)
        << osi_LastErrorLine();
    const int32_t on = 0x20000;
    ASSERT_TRUE(Entity("hall_light")->TestProperty(on));
    // Switched on explicitly, so that finding it still on below proves that "hall_" does not reach
    // the Kitchen's light.
    Entity("kit_light")->SetProperty(on, 1);
    ge_LightsOffForAnimSets(scene);
    EXPECT_FALSE(Entity("hall_light")->TestProperty(on)); // "hall_*"
    EXPECT_TRUE(Entity("kit_light")->TestProperty(on));   // no set's prefix
}

} // namespace
