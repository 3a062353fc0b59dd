#pragma once
// The adventure sample Track02 read as the game thread reads it: the real engine, the game's
// readers and script world, the data folder as the game's path and Track02 as its place; the
// logs go to a temporary folder.

#include "base/core/osi_log.h"
#include "game/app/game_seams.h"
#include "game/app/game_thread.h"
#include "game/app/scene_engine.h"
#include "game/script/script_fixture.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/state/game_thread_shared.h"
#include "game/story/story_text.h"
#include "game/wrappers/entity_fixture.h"
#include "test_util.h"

#include <unistd.h>

#include <cstdio>

namespace test {

class Track02 : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_TRUE(BindRealEngineOnce());
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousEngine = ge_SetSceneEngine(ge_GetGameSceneEngine());
        previousReaders = ge_SetSceneReaders(&ge_GetGameReaders());
        previousWorld = ge_ScriptSetWorld(&ge_GetGameScriptWorld());
        ge_Game &game = ge_GetGame();
        std::snprintf(game.gamePath, sizeof game.gamePath, "%s/data", SourceDir().c_str());
        std::snprintf(game.place, sizeof game.place, "Track02");
        game.allInRoot = 0;
        // Characters walk with collisions, as at start (any track made earlier cleared it).
        game.collision = 1;
        ASSERT_EQ(chdir(game.gamePath), 0);
        osi_SetLogDirectory(logs.Path().c_str());
        osi_EnableErrorLog(1);
        osi_EnableDebugLog(1);
    }
    void TearDown() override {
        osi_EnableErrorLog(0);
        osi_EnableDebugLog(0);
        // As the game thread ends a pass: the world first, then the scene's records.
        ge_FreeSceneWorld(scene);
        scene.Reset();
        ge_Story_ClearStoryLists();
        ge_ScriptSetWorld(previousWorld);
        ge_SetSceneReaders(previousReaders);
        ge_SetSceneEngine(previousEngine);
        ge_Game &game = ge_GetGame();
        game.gamePath[0] = game.place[0] = 0;
        test::CloseDisplay();
        EXPECT_EQ(chdir(cwd), 0);
        ScriptTest::TearDown();
    }
    // The first frame as the game reaches it: the sample read (then extra, a scene text, when
    // given), linked, the start programs run, the main character cleared as the pass leaves
    // it, then the runtime program. The loader's results.
    void StartSample(const char *extra = nullptr) {
        ASSERT_EQ(scene.Load("Track02/gameplay/Scene.isc"), 1) << osi_LastErrorLine();
        if (extra) {
            ASSERT_EQ(scene.Load(extra, 1), 1) << osi_LastErrorLine();
        }
        driver.Link();
        scene.RunCharacterScripts();
        scene.mainCharacter = nullptr;
        ge_ScriptRun(&scene.runtimeProgram);
    }
    TempDir logs;
    char cwd[4096] = {};
    ge_SceneEngine *previousEngine = nullptr;
    ge_SceneReaders *previousReaders = nullptr;
    ge_ScriptWorld *previousWorld = nullptr;
};

} // namespace test
