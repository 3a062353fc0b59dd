// The adventure sample Track02 read as the game thread reads it: the real engine, the game's
// readers and script world; its two figures, their sets and start programs.

#include "base/core/osi_log.h"
#include "game/app/game_thread.h"
#include "game/app/scene_engine.h"
#include "game/audio/audio.h"
#include "game/core/key_recorder.h"
#include "game/core/text_table.h"
#include "game/core/units.h"
#include "game/input/recorder.h"
#include "game/people/anim_set.h"
#include "game/people/character.h"
#include "game/people/character_seams.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/story/dialog.h"
#include "game/story/story_text.h"
#include "game/walk/walk_path.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/surfaces.h"
#include "test_util.h"
#include "track02_game_fixture.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

using test::Track02;

// Loads the Track02 sample through the game's real engine and readers, then checks what came out
// of it: characters, slots, text tables, walking, dialog camera and recorder. Most tests read into
// the fixture's scene, which its teardown frees; the two recorder tests read into the game's own
// world and must free it themselves. In both cases the engine world goes first and the scene's
// records after it. Programs run only after the whole scene is read and linked. Global settings
// that a test changes must be put back by that test unless the fixture does it.
TEST_F(Track02, EveryCharacterBlockReadsAndEachStartProgramRuns) {
    ASSERT_EQ(scene.Load("Track02/gameplay/Scene.isc"), 1) << osi_LastErrorLine();
    const std::string debug = test::ReadFile(logs.File("debug.txt"));
    // A load result of 1 does not rule out complaints on the way, so the debug and error logs are
    // searched as well.
    EXPECT_EQ(debug.find("skipped"), std::string::npos) << debug;
    std::string errors = test::ReadFile(logs.File("error.txt"));
    if (!ge_AudioIsOn()) {
        // No sound device in the tests: the footstep is not loaded.
        for (const char *sample :
             {"step", "ring_left", "ring_right", "ring_open", "ring_close", "ring_select",
              "ring_deselect", "ring_combined", "ring_refused"}) {
            const std::string line = std::string("Can't find sample ") + sample + ".wav in scene\n";
            const size_t at = errors.find(line);
            ASSERT_NE(at, std::string::npos) << line;
            // Takes out one expected line per sample, so the search below can refuse every other
            // complaint. A second copy of the same line would stay and fail it.
            errors.erase(at, line.size());
        }
    }
    // "rror" catches both "Error" and "error".
    for (const char *word : {"Can't", "Cant", "rror"})
        EXPECT_EQ(errors.find(word), std::string::npos) << word << " in\n" << errors;

    ge_Character *hero = scene.characters.Find("Hero");
    ge_Character *guard = scene.characters.Find("Guard");
    ASSERT_TRUE(hero && guard);
    EXPECT_EQ(scene.characters.count, 2);
    EXPECT_EQ(hero->controlMode, GE_CONTROL_MAIN_PLAYER);
    EXPECT_EQ(guard->controlMode, GE_CONTROL_CPU_PLAYER);
    EXPECT_STREQ(hero->entity->Name(), "chr_hero");
    EXPECT_STREQ(guard->entity->Name(), "chr_guard");
    EXPECT_EQ(hero->place, scene.FindRoom("Hall"));
    EXPECT_EQ(guard->place, scene.FindRoom("Kitchen"));
    EXPECT_NE(hero->pathPolygon, nullptr);
    EXPECT_EQ(guard->speakerColour, 0xFFFF00FFu);
    EXPECT_EQ(hero->speakerColour, 0xFF00FFFFu);
    const ge_AnimSlot *slots = hero->slots;
    ASSERT_NE(slots, nullptr);
    // The walk comes from the entity's secondary sequences and the other slots from its plain
    // ones, so the two lookups are not interchangeable.
    EXPECT_EQ(slots[GE_SLOT_WALK].sequence[0], hero->entity->FindSecondarySequence("walkseq"));
    EXPECT_EQ(slots[GE_SLOT_TURN_RIGHT].sequence[0], hero->entity->FindSequence("turn_r"));
    EXPECT_EQ(slots[GE_SLOT_SPECIAL_STANDBY].sequence[0], hero->entity->FindSequence("talk"));
    // The footstep falls on steps 6 and 18 of walk.
    ge_AnimEvents &steps = hero->currentAnimSet->stepEvents;
    // Starts at step 0 of the walk; each Next then moves one step on and gives a negative value
    // where no event falls. Twenty calls therefore collect the step numbers that carry one.
    steps.Seek(hero->entity->FindSequence("walk"), 0);
    std::string codes;
    for (int i = 0; i < 20; ++i)
        if (steps.Next() >= 0)
            codes += std::to_string(i) + " ";
    EXPECT_EQ(codes, "6 18 ");

    // Each figure's start program sets its own ready variable to 1, so both values show that both
    // programs ran to that point.
    driver.Link();
    scene.RunCharacterScripts();
    EXPECT_FLOAT_EQ(Var("hero_ready"), 1.0f);
    EXPECT_FLOAT_EQ(Var("guard_ready"), 1.0f);
}

TEST_F(Track02, TheTextTablesAreSpokenByTheirSpeakers) {
    ge_Game &game = ge_GetGame();
    // The fixture does not restore this flag, so the test keeps the old value and puts it back at
    // the end.
    const int32_t onlyCutScene = game.speechTracingOnlyCutScene;
    // With the flag on, table lines would be read without their number tags.
    game.speechTracingOnlyCutScene = 0;
    ASSERT_EQ(scene.Load("Track02/gameplay/Scene.isc"), 1) << osi_LastErrorLine();
    TextTable *standBy = ge_FindTextTable("STAND_BY");
    TextTable *guard = ge_FindTextTable("GUARD_LINES");
    ASSERT_TRUE(standBy && guard && ge_FindTextTable("NULLEXAMINEDO"));
    EXPECT_EQ(standBy->count, 3);
    EXPECT_STREQ(standBy->GetLine(0), "_0000Quiet in here.");
    EXPECT_STREQ(ge_FindTextTable("NULLEXAMINEDO")->GetLine(0), "_0003Nothing to do with that.");
    // The intro's line (videos/intro.isc, read before the tables) is the guard's line 0.
    EXPECT_STREQ(guard->GetLine(1), "_0002Who goes there?");
    ASSERT_NE(ge_Speech_LookupSpeaker("Guard"), nullptr);
    // The intro's line, the two table lines, the two dialog sentences and key H's greeting.
    EXPECT_EQ(ge_Speech_LookupSpeaker("Guard")->count, 6);
    // One call has to empty both the tables and the speakers; otherwise a second load would number
    // and append on top of the first.
    ge_Story_ClearStoryLists();
    EXPECT_EQ(ge_FindTextTable("STAND_BY"), nullptr);
    EXPECT_EQ(ge_Speech_LookupSpeaker("Hero"), nullptr);
    game.speechTracingOnlyCutScene = onlyCutScene;
}

// The game's scene engine, making the next world in the storage of the first one it deletes, as
// the heap may.
class SameSpotEngine : public ge_GameSceneEngine {
public:
    // The kept storage is used once: the new world is built at the old address and the pointer is
    // dropped, so any later world comes from the base engine again.
    ge_World *NewWorld(const char *name) override {
        if (!spot)
            return ge_GameSceneEngine::NewWorld(name);
        ge_World *world = new (spot) ge_World(name);
        spot = nullptr;
        return world;
    }
    void DeleteWorld(ge_World *world) override {
        // A null world, and each world after the first one deleted, goes the ordinary way. The
        // world built in the kept storage is among them, and its memory came from the base engine
        // to begin with.
        if (!keepOne || !world)
            return ge_GameSceneEngine::DeleteWorld(world);
        keepOne = false;
        world->Clear();
        // Ends the object but not its memory, which is what lets the next world get the same
        // address.
        world->~ge_World();
        spot = world;
    }

private:
    ge_World *spot = nullptr; // destroyed, its storage kept
    // Turns false with the first real deletion; a null one does not use it up.
    bool keepOne = true;
};

TEST_F(Track02, ASpokenLineShowsInAWorldMadeWhereTheLastOneWas) {
    SameSpotEngine engine;
    ge_SetSceneEngine(&engine);
    // Lets the guard say a line and tells whether his overlay exists and is shown. It stops his
    // talk before returning, so the same check can run again in the next world.
    auto spokenLineShows = [&] {
        ge_Character *guard = scene.characters.Find("Guard");
        EXPECT_NE(guard, nullptr);
        if (!guard)
            return false;
        guard->Say("Who goes there?", 0, 0, 0);
        guard->Say(nullptr, 0, 0, 0);
        ge_Surface *overlay = guard->SpeechOverlay();
        const bool shows = overlay && overlay->Query(0) == 1;
        guard->StopTalking();
        return shows;
    };
    ASSERT_EQ(scene.Load("Track02/gameplay/Scene.isc"), 1) << osi_LastErrorLine();
    // Shows that the check passes in the first world, so a failure after the restart points to the
    // change of worlds.
    ASSERT_TRUE(spokenLineShows());
    // A restart, as the game thread makes one: the next world takes the freed one's place.
    ge_World *first = scene.world;
    ge_FreeSceneWorld(scene);
    scene.Reset();
    // A table block adds to a listed table of the same name, so without this the second load would
    // give STAND_BY six lines instead of three.
    ge_Story_ClearStoryLists();
    ASSERT_EQ(scene.Load("Track02/gameplay/Scene.isc"), 1) << osi_LastErrorLine();
    // The test proves something only if the address is really the same; a pointer left from the
    // old world would then look valid.
    ASSERT_EQ(scene.world, first);
    EXPECT_TRUE(spokenLineShows()) << "the freed world's overlay was kept";
    ge_FreeSceneWorld(scene); // while this engine is installed
}

TEST_F(Track02, TheRuntimeMakesTheHeroThePlayerAtHisStartInTheHall) {
    StartSample();
    ge_Character *hero = scene.characters.Find("Hero");
    ge_Character *guard = scene.characters.Find("Guard");
    ASSERT_TRUE(hero && guard);
    // StartSample clears the main character just before the runtime program, so finding the hero
    // here shows that the program chose him.
    EXPECT_EQ(scene.mainCharacter, hero);
    EXPECT_EQ(hero->controlMode, GE_CONTROL_MAIN_PLAYER);
    EXPECT_EQ(guard->controlMode, GE_CONTROL_CPU_PLAYER);
    EXPECT_EQ(scene.currentRoom, scene.FindRoom("Hall"));
    EXPECT_FLOAT_EQ(hero->placed[0], -65.0f);
    EXPECT_FLOAT_EQ(hero->placed[2], 500.0f);
    EXPECT_FLOAT_EQ(guard->placedOnShape[0], 100.0f);
    EXPECT_NE(hero->animSets.Find("calm"), nullptr);

    // From HeroStart round the Hall's obstacle to its far side: no point outside the walk area
    // (the corners lie on the obstacle's edges).
    ASSERT_NE(hero->place->currentGraph, nullptr);
    hero->StartWalkTo(-240.0f, 0.0f, 650.0f, 2);
    // At least two points are needed to go round the obstacle; a single one would be a straight
    // line to the target.
    ASSERT_GE(hero->pathCursor, 2);
    // The path is a flat list of x, y, z, and pathCursor counts its points after the walk is
    // planned.
    ASSERT_EQ(hero->walkPath.size(), size_t(3 * hero->pathCursor));
    // The walk graph is flat: it takes x and z, and the height at index 3k + 1 is not used.
    for (int32_t k = 0; k < hero->pathCursor; ++k)
        EXPECT_NE(hero->place->currentGraph->LocatePoint(
                      {hero->walkPath[3 * k], hero->walkPath[3 * k + 2]}, GE_WALK_EPS),
                  GE_PLACE_OUTSIDE)
            << k;
    // The last point starts at 3n - 3, so with two points its x is at index 3 and its z at index
    // 5. It must be the target itself, not a corner near it.
    EXPECT_FLOAT_EQ(hero->walkPath[3 * hero->pathCursor - 3], -240.0f);
    EXPECT_FLOAT_EQ(hero->walkPath[3 * hero->pathCursor - 1], 650.0f);
    // Outside the walk area: no walk.
    EXPECT_FALSE(hero->IsWalkable(-500.0f, 0.0f, 500.0f));
}

TEST_F(Track02, AKeyRecordingHoldsTheHerosPlaceAndPutsHimBack) {
    // The recorder hooks take no scene argument, so the sample is read into the game's own world
    // and not into the fixture's scene.
    ge_Scene &world = ge_GetGame().world;
    ASSERT_EQ(world.Load("Track02/gameplay/Scene.isc"), 1) << osi_LastErrorLine();
    ge_Character_InstallRecorderHooks();
    // Setting null returns the hooks just installed. The test calls them directly, and none stay
    // installed for later tests.
    ge_KeyRecorderWorld *hooks = ge_SetKeyRecorderWorld(nullptr);
    ASSERT_NE(hooks, nullptr);
    ge_Character *hero = world.characters.Find("Hero");
    ASSERT_TRUE(hero && hero->entity);
    hero->entity->SetState(GE_STATE_UNLOCKED, 1);
    world.mainCharacter = hero;
    hero->ResetPosition(-65.0f, -200.0f, 500.0f, 0);

    ge_KeyRecordHeader header = {};
    std::snprintf(header.character, sizeof header.character, "Hero");
    // Only the character's name goes in; world, room and position are filled from where he stands
    // now.
    ASSERT_TRUE(hooks->DescribeCharacter(&header));
    EXPECT_STREQ(header.world, "Track02");
    EXPECT_STREQ(header.room, "Hall");
    EXPECT_FLOAT_EQ(header.position[0], -65.0f);
    EXPECT_FLOAT_EQ(header.position[2], 500.0f);
    ge_KeyRecordHeader nobody = {};
    std::snprintf(nobody.character, sizeof nobody.character, "Nobody");
    // A name that is not in the scene is refused, so the caller must look at the result before
    // using the header.
    EXPECT_FALSE(hooks->DescribeCharacter(&nobody));

    // Elsewhere, then the recording's start puts him back in the Hall.
    hero->ResetPosition(200.0f, -200.0f, 400.0f, 0);
    // Position and room are separate: ResetPosition moves the figure and setplace changes his
    // room. Both are changed here, so that playing the header has to restore both.
    hero->setplace(world.FindRoom("Kitchen"));
    hooks->PlaceCharacter(header);
    float p[3];
    hero->entity->GetVector(p, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(p[0], -65.0f);
    EXPECT_FLOAT_EQ(p[2], 500.0f);
    EXPECT_EQ(hero->place, world.FindRoom("Hall"));
    EXPECT_EQ(world.currentRoom, world.FindRoom("Hall"));

    // The fixture's teardown frees only its own scene, so this world is freed here, before Reset
    // clears the records that hold it.
    ge_FreeSceneWorld(world);
    world.Reset();
}

// The hero's dialog Greet framed by the dialog camera: from point A or B by the side the hero
// stands on as the guard sees it, aimed at the speaker's look-at point, 48 degrees wide.
TEST_F(Track02, TheDialogCameraFramesEachSpeakerFromTheSideTheOwnerStandsOn) {
    ASSERT_EQ(scene.Load("Track02/gameplay/Scene.isc"), 1) << osi_LastErrorLine();
    ge_Character *hero = scene.characters.Find("Hero");
    ge_Character *guard = scene.characters.Find("Guard");
    ge_NodeHandle *camera = scene.cameras[GE_CAM_DIALOG];
    ge_NodeHandle *a = scene.world->entities.Find("kit_dialog_a");
    ge_NodeHandle *b = scene.world->entities.Find("kit_dialog_b");
    ASSERT_TRUE(hero && guard && camera && a && b);
    scene.mainCharacter = hero;
    // Starts as null so that a camera chosen by the dialog can be told from one left by the load.
    scene.currentCamera = nullptr;
    ge_Dialog *greet = ge_Character_FindDialog(hero, "Greet");
    ASSERT_NE(greet, nullptr);
    EXPECT_EQ(greet->sentences.count, 2);
    EXPECT_EQ(greet->answers.count, 4);
    for (ge_Character *c : {hero, guard})
        c->entity->SetState(GE_STATE_UNLOCKED, 1);
    // The hero's second set has no look-at node, as the guard's: the camera aims above the feet.
    hero->currentAnimSet = hero->animSets.Find("calm");
    ASSERT_NE(hero->currentAnimSet, nullptr);
    // The guard's place stays fixed for the whole test; the cases below are offsets from it, and
    // his forward direction is read once.
    guard->entity->SetVector(100.0f, -200.0f, 500.0f, GE_VEC_POSITION);
    float f[3] = {};
    guard->entity->GetForward(f);
    // Copies a vector out so that whole positions can be compared at once. For the field of view
    // only the first element has a meaning.
    auto at = [](ge_NodeHandle *h, int32_t index) {
        float v[3] = {};
        h->GetVector(v, index);
        return std::vector<float>{v[0], v[1], v[2]};
    };
    // Without the points the camera stays where it is.
    ASSERT_EQ(ge_Character_StartDialog(hero, "Greet"), 1);
    ge_DialogFrame(hero);
    EXPECT_EQ(scene.currentCamera, nullptr);
    // Both may be speaking after the frame, so both are stopped before the dialog is started
    // again.
    hero->StopTalking();
    guard->StopTalking();
    // The hero to the guard's one side, the other, and straight ahead of him.
    struct Case {
        // Offsets from the guard, built from his forward f. The pair (f[2], -f[0]) is at right
        // angles to it: with f = (0, 1) in x and z the hero stands at (100, 0) and point b is
        // used, at (-100, 0) point a. Straight ahead the sideways part is zero, and that case goes
        // to a.
        float dx, dz;
        ge_NodeHandle *point;
    } const cases[] = {{f[2] * 100.0f, -f[0] * 100.0f, b},
                       {-f[2] * 100.0f, f[0] * 100.0f, a},
                       {f[0] * 150.0f, f[2] * 150.0f, a}};
    for (const Case &c : cases) {
        hero->entity->SetVector(100.0f + c.dx, -200.0f, 500.0f + c.dz, GE_VEC_POSITION);
        // The points, and the camera mode below, are set again for each case, so the mode 3
        // checked later must come from this case's frame.
        scene.dialogCameras[0] = a;
        scene.dialogCameras[1] = b;
        scene.cameraMode = 0;
        ASSERT_EQ(ge_Character_StartDialog(hero, "Greet"), 1);
        ASSERT_EQ(ge_DialogFrame(hero), greet); // the guard's sentence
        EXPECT_EQ(at(camera, GE_VEC_POSITION), at(c.point, GE_VEC_POSITION)) << c.dx;
        // Neither current set names a look-at node, so the target is this height over the
        // speaker's feet: for the guard y is -200 plus 70 times the world scale.
        const float head = 70.0f * ge_WorldScale;
        EXPECT_EQ(at(camera, GE_VEC_TARGET), (std::vector<float>{100.0f, -200.0f + head, 500.0f}))
            << c.dx;
        EXPECT_FLOAT_EQ(at(camera, GE_VEC_FOV)[0], 48.0f);
        EXPECT_EQ(scene.currentCamera, camera);
        EXPECT_EQ(scene.cameraMode, 3);
        // The hero's own sentence: the camera turns to him.
        guard->sentenceTicks = 0;
        ASSERT_EQ(ge_DialogFrame(hero), greet);
        // Read back from the hero's entity, so the expected target moves with him from case to
        // case.
        std::vector<float> top = at(hero->entity, GE_VEC_POSITION);
        top[1] += head;
        EXPECT_EQ(at(camera, GE_VEC_TARGET), top) << c.dx;
        hero->StopTalking();
        guard->StopTalking();
        // The dialog is left in the middle of its run; clearing it lets the next case start Greet
        // from its first sentence.
        hero->currentDialog = nullptr;
    }
}

TEST_F(Track02, TheLookAtPointIsTheSetsNodeOrTheHeadHeight) {
    ASSERT_EQ(scene.Load("Track02/gameplay/Scene.isc"), 1) << osi_LastErrorLine();
    ge_Character *guard = scene.characters.Find("Guard");
    ASSERT_TRUE(guard && guard->entity && guard->currentAnimSet);
    guard->entity->SetState(GE_STATE_UNLOCKED, 1);
    guard->entity->SetVector(100.0f, -200.0f, 500.0f, GE_VEC_POSITION);
    // The scale is global and the fixture does not restore it, so it is kept here and put back
    // after the check.
    const float savedScale = ge_WorldScale;
    // A scale other than 1 shows that the head height grows with it: 70 times 2 is 140, which puts
    // the point at y = -60.
    ge_WorldScale = 2.0f;
    float p[3] = {};
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int32_t fromNode = -1;
    guard->DialogLookAtPoint(p, &fromNode);
    EXPECT_EQ(fromNode, 0);
    EXPECT_FLOAT_EQ(p[1], -200.0f + 140.0f);
    EXPECT_FLOAT_EQ(p[0], 100.0f);
    ge_WorldScale = savedScale;
    // A look-at node: that child's pivot.
    std::snprintf(guard->currentAnimSet->lookAtNode, sizeof guard->currentAnimSet->lookAtNode,
                  "chr_guard_torso");
    // An x still at -1 after the call would mean that the child was not found and the comparison
    // below would be worthless.
    float pivot[3] = {-1.0f, -1.0f, -1.0f};
    guard->entity->GetChildPivot("chr_guard_torso", pivot);
    ASSERT_NE(pivot[0], -1.0f);
    guard->DialogLookAtPoint(p, &fromNode);
    EXPECT_EQ(fromNode, 1);
    // The pivot is used as it is, with no head height added to it.
    EXPECT_EQ(std::vector<float>(p, p + 3), std::vector<float>(pivot, pivot + 3));
    guard->currentAnimSet->lookAtNode[0] = 0;
    // No entity: the head height over the origin.
    ge_NodeHandle *entity = guard->entity;
    // The entity is taken away for one call only and put back below, so that teardown meets the
    // character as it was loaded. The null second argument shows that the caller need not ask
    // where the point came from.
    guard->entity = nullptr;
    guard->DialogLookAtPoint(p, nullptr);
    EXPECT_EQ(std::vector<float>(p, p + 3),
              (std::vector<float>{0.0f, 70.0f * ge_WorldScale, 0.0f}));
    guard->entity = entity;
}

TEST_F(Track02, TheTapeRecordsTheHerosPlaceAndPlaysHimBackThere) {
    ge_Scene &world = ge_GetGame().world;
    ASSERT_EQ(world.Load("Track02/gameplay/Scene.isc"), 1) << osi_LastErrorLine();
    // Here the hooks stay installed, because ge_KeyRecorder itself has to reach the hero through
    // them; they are taken out at the end.
    ge_Character_InstallRecorderHooks();
    ge_Character *hero = world.characters.Find("Hero");
    ge_Room *hall = world.FindRoom("Hall"), *kitchen = world.FindRoom("Kitchen");
    ASSERT_TRUE(hero && hero->entity && hall && kitchen);
    world.mainCharacter = hero;
    hero->ResetPosition(-65.0f, -200.0f, 500.0f, 0);
    // Turns him by -1 radian about the vertical axis, so that the recording also holds a direction
    // that can be recognised.
    hero->entity->Rotate(3, 0.0f, -1.0f, 0.0f, 0.0f);
    hero->setplace(hall);
    // The tape is written to the fixture's temporary folder, so no recording is left among the
    // sample's data.
    std::snprintf(ge_Recorder.file, sizeof ge_Recorder.file, "%s", logs.File("moves.rec").c_str());
    std::snprintf(ge_Recorder.character, sizeof ge_Recorder.character, "Hero");

    // Recorded anew (7), two frames, saved (3).
    uint8_t state[256] = {};
    ASSERT_EQ(ge_KeyRecorder(state, 7), 1);
    // Mode 1 is the call made for each frame, here with no key down; it does the same work while
    // recording and is called twice to give the tape two frames.
    ASSERT_EQ(ge_KeyRecorder(state, 1), 1);
    ASSERT_EQ(ge_KeyRecorder(state, 1), 1);
    ASSERT_EQ(ge_KeyRecorder(state, 3), 1);
    // The saved file is read by a separate tape, so the header is checked as it lies on disk and
    // not as the recorder still holds it.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ge_KeyTape_ReadFile(ge_Recorder.file, &bytes));
    ge_KeyTape tape;
    ge_KeyRecordHeader header = {};
    size_t next = 0;
    ASSERT_EQ(tape.Load(bytes.data(), bytes.size(), 0, &header, &next, ge_Recorder.file),
              ge_KeyTapeLoad::Loaded);
    EXPECT_STREQ(header.character, "Hero");
    EXPECT_STREQ(header.room, "Hall");
    EXPECT_FLOAT_EQ(header.position[0], -65.0f);
    EXPECT_FLOAT_EQ(header.position[2], 500.0f);

    // Elsewhere, turned; playing from the first recording (4) puts him back.
    hero->ResetPosition(200.0f, -200.0f, 600.0f, 0);
    hero->entity->Rotate(3, 0.0f, 2.0f, 0.0f, 0.0f);
    hero->setplace(kitchen);
    // The hero's room and the scene's current room are both set to the Kitchen, so finding the
    // Hall in both places afterwards must come from the playback.
    world.SetPlace(kitchen, 0);
    ASSERT_EQ(ge_KeyRecorder(state, 4), 1);
    float p[3], f[3];
    hero->entity->GetVector(p, GE_VEC_POSITION);
    hero->entity->GetForward(f);
    EXPECT_FLOAT_EQ(p[0], -65.0f);
    EXPECT_FLOAT_EQ(p[2], 500.0f);
    // The direction recorded at -1 radian comes back: -sin(-1) is about 0.841 and -cos(-1) about
    // -0.540. The extra turn by 2 radians made before playing is gone.
    EXPECT_NEAR(f[0], -std::sin(-1.0f), 1e-5f);
    EXPECT_NEAR(f[2], -std::cos(-1.0f), 1e-5f);
    EXPECT_EQ(hero->place, hall);
    EXPECT_EQ(world.currentRoom, hall);

    // Hooks, file name, character and offset are global and would reach the next test, so they are
    // cleared here.
    ge_SetKeyRecorderWorld(nullptr);
    ge_Recorder.file[0] = ge_Recorder.character[0] = 0;
    ge_Recorder.fileOffset = 0;
    ge_FreeSceneWorld(world);
    world.Reset();
}

} // namespace
