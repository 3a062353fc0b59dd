#pragma once
// The adventure sample Track02 loaded through the scene loader over the real engine, headless,
// at world scale 1: its world, the Hall and the Kitchen. Subclasses may install their own
// readers before SetUp (readers) and subclass TearDown, calling this one last.

#include "base/core/osi_log.h"
#include "frame_util.h"
#include "game/app/game_seams.h"
#include "game/app/scene_engine.h"
#include "game/core/units.h"
#include "game/script/script_fixture.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/story/story_text.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace test {

// Puts back the engine, readers and world scale a Track02 set-up swapped, and clears the
// game's folder and place.
inline void RestoreTrack02Swaps(ge_SceneEngine *engine, ge_SceneReaders *readers, float scale) {
    ge_SetSceneEngine(engine);
    ge_SetSceneReaders(readers);
    ge_WorldScale = scale;
    ge_GetGame().gamePath[0] = 0;
    ge_GetGame().place[0] = 0;
}

class Track02Fixture : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_TRUE(BindRealEngineOnce());
        // Binding sets the logs from the engine's settings: on again, as ScriptTest has them.
        osi_EnableErrorLog(1);
        osi_EnableWarningLog(1);
        previousEngine = ge_SetSceneEngine(ge_GetGameSceneEngine());
        previousReaders = ge_SetSceneReaders(readers ? readers : &ge_GetGameReaders());
        savedScale = ge_WorldScale;
        ge_WorldScale = 1.0f;
        ge_Game &game = ge_GetGame();
        std::snprintf(game.gamePath, sizeof game.gamePath, "%s/data", SourceDir().c_str());
        std::snprintf(game.place, sizeof game.place, "Track02");
        game.allInRoot = 0;
        const std::string file = std::string(game.gamePath) + "/Track02/gameplay/Scene.isc";
        ASSERT_EQ(scene.Load(file.c_str()), 1) << osi_LastErrorLine();
        ASSERT_NE(scene.world, nullptr);
        world = scene.world;
        scene.otherEntities = new ge_EntitySet("OtherEntities");
        hall = scene.FindRoom("Hall");
        kitchen = scene.FindRoom("Kitchen");
        ASSERT_NE(hall, nullptr);
        ASSERT_NE(kitchen, nullptr);
        // Loading changed the working directory: logs go to the test's own folder.
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    }
    void TearDown() override {
        scene.Reset();
        // The cut-scenes the load listed (their sets point into the world), the text tables
        // and the speech lines.
        ge_Story_ClearStoryLists();
        ge_GetGameSceneEngine()->DeleteWorld(world);
        test::CloseDisplay();
        RestoreTrack02Swaps(previousEngine, previousReaders, savedScale);
        ScriptTest::TearDown();
    }
    ge_NodeHandle *Entity(const char *name) {
        ge_NodeHandle *h = world->entities.Find(name);
        EXPECT_NE(h, nullptr) << name;
        return h;
    }
    // A copy of the Tobrin mesh under another name, at (x, 0, z).
    ge_NodeHandle *MakeEntity(const char *name, float x = 0.0f, float z = 0.0f) {
        ge_NodeHandle *e = ge_GetGameSceneEngine()->CopyMeshEntity(world, "Tobrin", name);
        EXPECT_NE(e, nullptr) << name;
        if (e) {
            e->SetState(GE_STATE_UNLOCKED, 1);
            e->SetVector(x, 0.0f, z, GE_VEC_POSITION);
        }
        return e;
    }
    // What the game thread does after loading: links, starts the characters, runs one engine
    // update with every body, then the first frame's program.
    void StartLoadedPlace() {
        ge_ScriptLinkAll(&scene);
        scene.RunCharacterScripts();
        ge_World::MakeCurrent(world);
        ge_BeginFrame(1);
        ge_RunEngineFrame(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        ge_EndFrame();
        ge_ScriptRun(&scene.runtimeProgram);
    }
    // Compiles text into the fixture's program and runs it once; 1 when it waits.
    int32_t RunScript(const std::string &text) {
        ge_ScriptClear(&program);
        Load(text);
        return ge_ScriptRun(&program);
    }
    // One frame of one engine tick through the current camera.
    raster::Frame DrawFrame() {
        ge_World::MakeCurrent(world);
        ge_SetFrameRate(0);
        ge_BeginFrame(1);
        ge_RunEngineFrame(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        ge_RenderAndEndFrame();
        return TakeSurfaceFrame(e3dWord_Ptr<surface::DirectDrawSurface>(ge_EngineGet(0)));
    }

    TempDir dir;
    ge_SceneReaders *readers = nullptr; // null: the game's
    ge_World *world = nullptr;
    ge_SceneEngine *previousEngine = nullptr;
    ge_SceneReaders *previousReaders = nullptr;
    float savedScale = 1.0f;
    ge_Room *hall = nullptr;
    ge_Room *kitchen = nullptr;
};

} // namespace test
