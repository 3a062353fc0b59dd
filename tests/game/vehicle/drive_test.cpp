// The car in the running game: the game thread on the sample circuit Track01 over the real
// engine, headless, one tick per frame (the simulation follows the ticks), keys set per frame.

#include "game/shell/engine_binding.h"
#include "game/shell/game.h"
#include "game/shell/game_parts.h"
#include "game/shell/keys.h"
#include "game/shell/ge_display.h"
#include "game/shell/overlay.h"
#include "game/shell/scene_engine.h"
#include "game/shell/shutdown.h"
#include "game/shell/user_main.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/track.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/wheel.h"
#include "game/world/game_readers.h"
#include "game/world/scene.h"
#include "test_util.h"

#include "base/osi_log.h"
#include "platform/input/input.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// What a frame saw of the current car.
struct CarFrame {
    std::string car;
    e3dVector position;
    float speed;
    int32_t gear;
    int32_t wheelsDown;
    int32_t cameraMode;
    int32_t lastLap, bestLap;
};

// The game's parts with a hook per frame (after the engine update, on the game thread): it
// records the car and may press keys for the next tick.
class DriveParts : public ge_GameParts {
public:
    void CombatFrame(ge_Scene &scene) override {
        ge_Vehicle *v = scene.currentVehicle;
        CarFrame f{};
        if (v && v->body) {
            f.car = v->name;
            f.position = v->body->position;
            f.speed = v->GetSpeed();
            f.gear = v->engine ? v->engine->gear : -1;
            for (ge_Wheel *w = v->wheels.First(); w; w = ge_NamedList<ge_Wheel>::Next(w))
                f.wheelsDown += w->InContact() ? 1 : 0;
            f.cameraMode = scene.cameraMode;
            if (g_physicsWorld) {
                f.lastLap = g_physicsWorld->GetLastLapTime(v->index);
                f.bestLap = g_physicsWorld->GetBestLapTime(v->index);
            }
        }
        frames.push_back(f);
        if (onFrame)
            onFrame(scene, static_cast<int32_t>(frames.size()));
    }
    std::vector<CarFrame> frames;
    std::function<void(ge_Scene &, int32_t)> onFrame;
};

// Key state for the next tick, by DirectInput code.
void Key(uint8_t code, bool down) { input::Keyboard_Feed(code, down); }

constexpr uint8_t kGas = 200, kBrake = 208, kLeft = 51, kRight = 52, kCamera = 46, kEnter = 28;

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ge_EngineBound()) {
            std::string real = test::BinDir() + "/librenkor3d.so";
            const char *fallbacks[] = {real.c_str()};
            ASSERT_EQ(ge_BindEngineFrom(nullptr, nullptr, fallbacks, 1), 1);
        }
        previousHandler = osi_ErrorHandler;
        osi_ErrorHandler = ge_UserMainFaultHandler;
        std::filesystem::copy(test::SourceDir() + "/data", dir.File("data"),
                              std::filesystem::copy_options::recursive);
        ge_Game &game = ge_GetGame();
        snprintf(game.gamePath, sizeof game.gamePath, "%s", dir.File("data").c_str());
        snprintf(game.configFolder, sizeof game.configFolder, "%s", dir.File("data").c_str());
        game.ReadConfigFile("Config.gsc");
        snprintf(game.place, sizeof game.place, "Track01");
        snprintf(game.scriptExtension, sizeof game.scriptExtension, ".isc");
        game.quitRequest = 0;
        game.restartRequest = 0;
        ge_Thread.argc = 2;
        ge_Thread.tickPerFrame = 1;
        ge_Thread.framesShown = 0;
        ge_Thread.passes = 0;
        ge_Thread.paused = 0;
        ge_Thread.cameraType = 2;
        ge_Thread.gridCounter = 0;
        ge_ExitCode = 0;
        input::Keyboard_ReleaseAll();
        ge_InitKeyBindings();
        previousEngine = ge_SetSceneEngine(ge_ShellSceneEngine());
        previousReaders = ge_SetSceneReaders(&ge_GetGameReaders());
        ge_SetGameThreadParts(&parts);
        ge_SetWindowCloseCallback(nullptr);
        Drain();
        ge_ResetShutDown();
        ge_SetWindowCloseCallback(ge_ShutDown);
        ASSERT_EQ(ge_OpenDisplayWindow(0, 640, 480, -1, 0), 1);
    }
    void TearDown() override {
        input::Keyboard_ReleaseAll();
        ge_Thread.closeAfterFrame = 0;
        ge_SetGameThreadParts(nullptr);
        ge_SetSceneEngine(previousEngine);
        ge_SetSceneReaders(previousReaders);
        ge_SetWindowCloseCallback(nullptr);
        ge_CloseDisplay();
        Drain();
        ge_Text.initialised = 0;
        ge_Text.failed = 0;
        ge_Text.target = nullptr;
        osi_ErrorHandler = previousHandler;
        ge_GetGame().place[0] = 0;
        ge_GetGame().gamePath[0] = 0;
        ge_GetGame().SetGlobalScaling(0.55f);
    }
    static void Drain() {
        window::MSG msg;
        while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
            window::DispatchMessage(&msg);
    }
    // The game thread beside this thread's message loop, closing after the given frame.
    void Run(int32_t frames) {
        ge_Thread.closeAfterFrame = frames;
        ASSERT_EQ(ge_StartGameThread(), 1);
        while (ge_MessageLoopStep())
            ;
        ge_ShutDown();
        ASSERT_EQ(ge_JoinGameThread(20000), 1);
        ASSERT_EQ(ge_ExitCode, 0);
    }

    test::TempDir dir;
    DriveParts parts;
    ge_SceneEngine *previousEngine = nullptr;
    ge_SceneReaders *previousReaders = nullptr;
    osi_ErrorHandlerFn previousHandler = nullptr;
};

TEST_F(DriveTest, Debug) {
    parts.onFrame = [](ge_Scene &, int32_t f) {
        if (f == 70)
            Key(kGas, true);
        if (f == 75 || f == 80) {
            ge_Vehicle *v = ge_GetGame().world.currentVehicle;
            printf("k200 %d code %d ", ge_KeyState[200], ge_FindKeyBinding("GAS")->code);
            printf("key30 %d gas bind %d throttle %d omega %f\n", ge_KeyState[30], int(*ge_KeyStateByteFor("GAS")), v->throttle, v->engine->omega);
        }
    };
    Run(400);
    for (size_t i = 0; i < parts.frames.size(); i += 20) {
        const CarFrame &f = parts.frames[i];
        printf("%3zu %s pos %.2f %.2f %.2f v %.2f gear %d wheels %d cam %d\n", i, f.car.c_str(),
               f.position.x, f.position.y, f.position.z, f.speed, f.gear, f.wheelsDown,
               f.cameraMode);
    }
}

} // namespace
