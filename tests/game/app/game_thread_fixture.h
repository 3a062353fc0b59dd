#pragma once
// The game thread over the real engine on a headless display, as the main routine runs it:
// the data folder and the place, the thread's switches for one tick per frame, the engine
// and parts installed for the test, the display opened, and the run beside this thread's
// message loop. Subclasses fill the data folder and pick the engine and parts.

#include "base/core/osi_log.h"
#include "game/app/game_thread.h"
#include "game/app/shutdown.h"
#include "game/app/user_main.h"
#include "game/screen/overlay.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene_seams.h"
#include "game/vehicle/vehicle.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/ge_display.h"
#include "platform/window/window.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace test {

class GameThreadFixture : public ::testing::Test {
protected:
    // Binds the engine, points the game at folder and place, installs engine and parts and
    // opens the display; call from SetUp once the folder is filled.
    void Start(const std::string &folder, const char *place, ge_SceneEngine *engine,
               ge_GameThreadParts *parts) {
        ASSERT_TRUE(BindRealEngine());
        previousHandler_ = osi_ErrorHandler;
        osi_ErrorHandler = ge_UserMainFaultHandler;
        ge_Game &game = ge_GetGame();
        snprintf(game.gamePath, sizeof game.gamePath, "%s", folder.c_str());
        snprintf(game.configFolder, sizeof game.configFolder, "%s", folder.c_str());
        snprintf(game.place, sizeof game.place, "%s", place);
        snprintf(game.scriptExtension, sizeof game.scriptExtension, ".isc");
        game.quitRequest = 0;
        game.restartRequest = 0;
        // Characters walk with collisions, as at start (any track made earlier cleared it).
        game.collision = 1;
        ge_Thread.argc = 2;
        ge_Thread.tickPerFrame = 1;
        ge_Thread.framesRun = 0;
        ge_Thread.passes = 0;
        // Pass 1 again: the last test's pass 1 and its world must not pass for this one's.
        ge_Vehicle_ForgetPassSky();
        ge_Thread.paused = 0;
        ge_ExitCode = 0;
        ge_SetSceneEngine(engine);
        ge_SetGameThreadParts(parts);
        ge_SetWindowCloseCallback(nullptr);
        Drain();
        ge_ResetShutDown();
        ge_SetWindowCloseCallback(ge_ShutDown);
        ASSERT_EQ(ge_OpenDisplayWindow(0, 640, 480, -1, 0), 1);
        started_ = true;
    }
    // Copies the source tree's data folder to dir/data and reads the copy's Config.gsc.
    static void ReadDataCopy(const TempDir &dir) {
        std::filesystem::copy(SourceDir() + "/data", dir.File("data"),
                              std::filesystem::copy_options::recursive);
        ge_Game &game = ge_GetGame();
        snprintf(game.configFolder, sizeof game.configFolder, "%s", dir.File("data").c_str());
        game.ReadConfigFile("Config.gsc");
    }
    void TearDown() override {
        if (!started_)
            return;
        ge_Thread.closeAfterFrame = 0;
        ge_SetGameThreadParts(nullptr);
        ge_SetSceneEngine(nullptr);
        ge_SetWindowCloseCallback(nullptr);
        CloseDisplay();
        osi_ErrorHandler = previousHandler_;
        // The game object as at start: the scripts' switches (the portal views, the 3D view,
        // the interface) and the place; the places' tracks cleared the walk-collision switch.
        ge_GetGame().Reset();
        ge_GetGame().gamePath[0] = 0;
        ge_GetGame().collision = 1;
        // A configuration read for the run set its own scale.
        ge_GetGame().SetGlobalScaling(scalingBefore_);
    }
    // What a closing left in the queue (a close for a window that the loop no longer pumps, a
    // quit) is handled here, so that the next test starts with none.
    static void Drain() { DrainWindowMessages(); }
    // Runs the game thread beside this thread's message loop, as the main routine does.
    void Run(int32_t joinTimeoutMs = 10000) {
        ASSERT_EQ(ge_StartGameThread(), 1);
        while (ge_MessageLoopStep())
            ;
        ge_ShutDown();
        ASSERT_EQ(ge_JoinGameThread(joinTimeoutMs), 1);
    }

private:
    osi_ErrorHandlerFn previousHandler_ = nullptr;
    bool started_ = false;
    // Taken when the test is made, before a subclass reads a configuration.
    float scalingBefore_ = ge_GetGame().globalScaling;
};

} // namespace test
