// Saved games of the adventure sample Track02 over the real engine: the entities' state and
// pose, the render sets, the rooms' sets and the characters come back as they were saved.

#include "game/app/game_seams.h"
#include "game/app/game_thread.h"
#include "game/app/save_game.h"
#include "game/app/scene_engine.h"
#include "game/core/units.h"
#include "game/people/character.h"
#include "game/people/object.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/game_thread.h"
#include "game/state/scene.h"
#include "game/story/story_text.h"
#include "game/world/room.h"
#include "game/world/track02_fixture.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/entity_set.h"

#include "base/core/osi_log.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

class SavedTrack02 : public testing::Test {
protected:
    void SetUp() override {
        osi_EnableErrorLog(0);
        osi_EnableWarningLog(0);
        ASSERT_TRUE(test::BindRealEngineOnce());
        previousEngine = ge_SetSceneEngine(ge_GetGameSceneEngine());
        previousReaders = ge_SetSceneReaders(&ge_GetGameReaders());
        savedScale = ge_WorldScale;
        ge_WorldScale = 1.0f;
        ge_Game &game = ge_GetGame();
        scene.Reset();
        std::snprintf(game.gamePath, sizeof game.gamePath, "%s/data", test::SourceDir().c_str());
        std::snprintf(game.place, sizeof game.place, "Track02");
        const std::string file = std::string(game.gamePath) + "/Track02/gameplay/Scene.isc";
        ASSERT_EQ(scene.Load(file.c_str()), 1) << osi_LastErrorLine();
        ASSERT_NE(scene.world, nullptr);
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        hall = scene.FindRoom("Hall");
        ASSERT_NE(hall, nullptr);
        hero = scene.characters.Find("Hero");
        ASSERT_NE(hero, nullptr);
        scene.mainCharacter = hero;
        scene.SetPlace(hall);
    }
    void TearDown() override {
        // As the game thread does: the world first, then what points into it.
        ge_FreeSceneWorld(scene);
        scene.Reset();
        // The loads compiled programs for a link that the test never runs.
        ge_ScriptClearPendingLinks();
        ge_Story_ClearStoryLists();
        test::CloseDisplay();
        test::RestoreTrack02Swaps(previousEngine, previousReaders, savedScale);
    }
    ge_NodeHandle *Entity(const char *name) {
        ge_NodeHandle *h = scene.world->entities.Find(name);
        EXPECT_NE(h, nullptr) << name;
        return h;
    }

    test::TempDir dir;
    ge_Scene &scene = ge_GetGame().world;
    ge_SceneEngine *previousEngine = nullptr;
    ge_SceneReaders *previousReaders = nullptr;
    float savedScale = 1.0f;
    ge_Room *hall = nullptr;
    ge_Character *hero = nullptr;
};

TEST_F(SavedTrack02, EntitiesSetsAndCharactersComeBack) {
    ge_NodeHandle *table = Entity("hall_table");
    ge_NodeHandle *key = Entity("hall_key");
    ge_NodeHandle *jar = Entity("kit_jar01");
    ASSERT_TRUE(table && key && jar);
    table->SetState(GE_STATE_HIDDEN, 1);
    key->SetState(GE_STATE_UNLOCKED, 1);
    key->SetVector(12.0f, 34.0f, 56.0f, GE_VEC_POSITION);
    key->SetScale(2.0f, 2.0f, 2.0f);
    const int32_t background = hall->background->memberCount;
    ASSERT_GT(background, 0);
    ASSERT_EQ(key->TestProperty(GE_HANDLE_RENDERED), 1);
    ASSERT_EQ(jar->TestProperty(GE_HANDLE_RENDERED), 0);
    ASSERT_EQ(hero->place, hall);
    const std::string path = dir.File("Save/Save00.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);

    table->SetState(GE_STATE_HIDDEN, 0);
    key->SetVector(0.0f, 0.0f, 0.0f, GE_VEC_POSITION);
    key->SetScale(1.0f, 1.0f, 1.0f);
    ge_GetSceneEngine()->AddToRender(scene.world, jar);
    hall->background->Clear();
    hero->setplace(scene.FindRoom("Kitchen"));
    ASSERT_EQ(ge_LoadGame(path.c_str()), 1) << osi_LastErrorLine();

    EXPECT_EQ(table->TestState(GE_STATE_HIDDEN), 1);
    EXPECT_EQ(key->TestState(GE_STATE_UNLOCKED), 1);
    float p[3] = {}, s[3] = {};
    key->GetVector(p, GE_VEC_POSITION);
    key->GetScale(s);
    EXPECT_FLOAT_EQ(p[0], 12.0f);
    EXPECT_FLOAT_EQ(p[1], 34.0f);
    EXPECT_FLOAT_EQ(p[2], 56.0f);
    EXPECT_FLOAT_EQ(s[1], 2.0f);
    EXPECT_EQ(key->TestProperty(GE_HANDLE_RENDERED), 1);
    EXPECT_EQ(jar->TestProperty(GE_HANDLE_RENDERED), 0);
    EXPECT_EQ(hall->background->memberCount, background);
    EXPECT_EQ(hero->place, hall);
    EXPECT_EQ(scene.currentRoom, hall);
    EXPECT_EQ(hero->currentAnimSet, hero->animSets.Find("normal"));
}

TEST_F(SavedTrack02, ANamedAnimationSetIsSwitchedTo) {
    const std::string path = dir.File("calm.sav");
    ASSERT_EQ(ge_SaveGame(path.c_str()), 1);
    std::string text = "KvreSaveGameFile CharacterState: Hero calm Hall 50 0 20 0 0 End.";
    ASSERT_EQ(ge_LoadGame(text.c_str(), 1), 1);
    EXPECT_EQ(hero->currentAnimSet, hero->animSets.Find("calm"));
    EXPECT_EQ(hero->energy, 50.0f);
    ASSERT_EQ(ge_LoadGame(path.c_str()), 1);
    EXPECT_EQ(hero->currentAnimSet, hero->animSets.Find("normal"));
    EXPECT_EQ(hero->energy, 100.0f);
}

// The game's scene engine, with the place fix-up's head entity standing for one of the sample's.
class HeadEngine : public ge_GameSceneEngine {
public:
    ge_NodeHandle *FindEntity(ge_World *world, const char *name) override {
        return ge_GameSceneEngine::FindEntity(
            world, ge_NameEquals(name, "c921_cb00carc") ? "kit_jar01" : name);
    }
};

TEST_F(SavedTrack02, StartPositionPutsTheCharacterInItsRoomAndPose) {
    ge_Room *kitchen = scene.FindRoom("Kitchen");
    ASSERT_EQ(ge_LoadGame("KvreSaveGameFile StartPosition: Hero Kitchen 120 -200 560 "
                          "0 0 1 0 1 0 -1 0 0 End.",
                          1),
              1);
    EXPECT_EQ(hero->place, kitchen);
    EXPECT_EQ(scene.currentRoom, kitchen);
    EXPECT_EQ(scene.currentCamera, kitchen->camera);
    float p[3] = {};
    hero->entity->GetVector(p, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(p[0], 120.0f);
    EXPECT_FLOAT_EQ(p[2], 560.0f);
    EXPECT_FLOAT_EQ(hero->placed[0], 120.0f);
    EXPECT_FLOAT_EQ(hero->saved[2], 560.0f);
    e3dMatrix m;
    hero->entity->GetOrientation(m);
    EXPECT_FLOAT_EQ(m(0, 2), 1.0f);
    EXPECT_FLOAT_EQ(m(2, 0), -1.0f);
}

TEST_F(SavedTrack02, TheHeadOfPlaceMp9ShowsWhenTheHeroCarriesIt) {
    HeadEngine engine;
    ge_SetSceneEngine(&engine);
    ge_NodeHandle *head = Entity("kit_jar01");
    ASSERT_NE(head, nullptr);
    hero->objects.Append(new ge_Object("obj_testa"));
    for (const char *place : {"Track02", "MP9"}) {
        std::snprintf(ge_GetGame().place, GE_PATH_MAX, "%s", place);
        head->SetState(GE_STATE_FAKE, 0);
        ASSERT_EQ(ge_LoadGame("KvreSaveGameFile ObjInInv: Hero obj_testa End.", 1), 1);
        EXPECT_EQ(head->TestState(GE_STATE_FAKE), ge_NameEquals(place, "mp9") ? 1 : 0) << place;
    }
    ge_SetSceneEngine(ge_GetGameSceneEngine());
}

} // namespace
