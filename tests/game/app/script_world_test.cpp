// The game script world's lookups of entities, sequences and samples.

#include "game/app/game_seams.h"
#include "game/app/scene_engine.h"
#include "game/audio/audio_fixture.h"
#include "game/state/game_script_world.h"
#include "game/state/scene.h"
#include "game/wrappers/entity_fixture.h"

namespace {

using test::EntityWorldTest;

TEST_F(EntityWorldTest, ScriptWorldFindsEntitiesOfTheScenesWorld) {
    // The setter hands back the engine that was in place, which the last line restores so that the
    // swap does not outlast this test.
    ge_SceneEngine *previous = ge_SetSceneEngine(ge_GetGameSceneEngine());
    ge_GameScriptWorld &lookups = ge_GetGameScriptWorld();
    ge_Scene scene;
    EXPECT_EQ(lookups.FindEntity(&scene, "lamp01"), nullptr); // no world yet
    scene.world = world.get();
    // Case is ignored in the search, yet EntityName below gives the entity's own spelling:
    // "LAMP01" finds the node named "Lamp01".
    ge_NodeHandle *lamp = lookups.FindEntity(&scene, "LAMP01");
    EXPECT_EQ(lamp, Entity("lamp01"));
    EXPECT_EQ(lookups.FindEntity(&scene, "nothing"), nullptr);
    EXPECT_EQ(lookups.FindEntity(nullptr, "lamp01"), nullptr);
    EXPECT_STREQ(lookups.EntityName(lamp), "Lamp01");
    EXPECT_STREQ(lookups.EntityName(nullptr), "");
    EXPECT_EQ(lookups.FindSequence(lamp, "walk"), -1);
    EXPECT_EQ(lookups.FindSequence(nullptr, "walk"), -1);
    // The fixture still owns the world and the scene only borrowed its pointer, so the scene drops
    // it before going out of scope.
    scene.ForgetWorld();
    ge_SetSceneEngine(previous);
}

using audiotest::AudioTest;

TEST_F(AudioTest, ScriptWorldFindsOnlyLoadedSamples) {
    Wav("sound/Bell.wav");
    ge_Sound *bell = ge_LoadSound("Bell.wav", "sound", GE_SOUND_LIST_SAMPLES);
    // With a null bell the first lookup below would pass by finding nothing, so the test stops
    // here.
    ASSERT_NE(bell, nullptr);
    ge_GameScriptWorld &lookups = ge_GetGameScriptWorld();
    EXPECT_EQ(lookups.FindSound("BELL.wav"), bell);
    EXPECT_EQ(lookups.FindSound("other.wav"), nullptr);
    EXPECT_EQ(lookups.FindSound(nullptr), nullptr);
}

} // namespace
