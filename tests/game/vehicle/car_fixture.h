#pragma once
// A physics world of a pass and the game's readers, for the car tests: vehicles are read from
// scene-file text into the game's scene and freed, with the world, after each test.

#include "base/core/osi_log.h"
#include "fake_time.h"
#include "game/app/game_seams.h"
#include "game/core/keys.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/vehicle/environment.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/sim_clock.h"
#include "game/vehicle/track.h"
#include "game/vehicle/triangle_tree.h"
#include "game/vehicle/vehicle.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace vehicle_test {

// A square of cells x cells quads, side metres across, centred on the origin, at the height
// height(x, z) (two triangles a quad, facing up), with one grid position at the origin aiming
// along +z. The caller owns it.
template <class Height> ge_Track *MakeGroundTrack(float side, int cells, Height height) {
    ge_Track *t = new ge_Track("Ground");
    t->tree = new ge_TriangleTree;
    const float step = side / float(cells), x0 = -side / 2;
    auto at = [&](int i, int j, float *p) {
        p[0] = x0 + step * float(i);
        p[2] = x0 + step * float(j);
        p[1] = height(p[0], p[2]);
    };
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            float a[3], b[3], c[3], d[3];
            at(i, j, a), at(i, j + 1, b), at(i + 1, j, c), at(i + 1, j + 1, d);
            t->tree->AddTriangle(a, b, c, nullptr);
            t->tree->AddTriangle(c, b, d, nullptr);
        }
    t->tree->Build();
    const float grid[6] = {0, height(0, 0), 0, 0, height(0, 1), 1};
    for (int k = 0; k < 6; ++k)
        t->grid[0][k] = grid[k];
    t->gridCount = 1;
    return t;
}

class CarTest : public FakeTimeTest {
protected:
    void SetUp() override {
        FakeTimeTest::SetUp();
        ge_PhysicsThread_Begin();
        world = new ge_PhysicsWorld;
        ASSERT_EQ(g_physicsWorld, world);
        ASSERT_EQ(world->Init(), 1);
        world->clock->SetStep(5);
        world->clock->Reset();
        world->clock->Start();
        previousReaders = ge_SetSceneReaders(&ge_GetGameReaders());
        ge_InitKeyBindings();
        ge_ClearKeyState();
        ge_LatchKeyBindings();
        // Error lines are checked; the log file goes to a folder of the test's own.
        dir = new test::TempDir;
        previousLogs = osi_GetLogDirectory();
        osi_SetLogDirectory(dir->Path().c_str());
        osi_EnableErrorLog(1);
    }
    void TearDown() override {
        ge_Scene &s = Scene();
        s.currentVehicle = nullptr;
        s.vehicles.DeleteAll();
        s.curves.DeleteAll();
        delete s.environment;
        s.environment = nullptr;
        delete world;
        ge_PhysicsThread_End();
        ge_SetSceneReaders(previousReaders);
        ge_ClearKeyState();
        osi_EnableErrorLog(0);
        osi_SetLogDirectory(previousLogs.c_str());
        delete dir;
        FakeTimeTest::TearDown();
    }
    static ge_Scene &Scene() { return ge_GetGame().world; }
    // Loads "Begin <text> End." into the scene; the loader's result.
    static int32_t Load(const std::string &text) {
        const std::string file = "Begin\n" + text + "\nEnd.\n";
        return Scene().Load(file.c_str(), 1);
    }
    // The sample cars' file (data/Track01/gameplay/Vehicle.isc) without its Begin and End.,
    // so that tests can add blocks around it, and without the 3D models, which need an engine
    // world.
    static std::string SampleText() {
        std::string t = test::ReadFile(test::SourceDir() + "/data/Track01/gameplay/Vehicle.isc");
        const size_t b = t.find("Begin"), e = t.rfind("End.");
        t = t.substr(b + 5, e - b - 5);
        t = std::regex_replace(t, std::regex("entity:\\s+\\S+"), " ");
        return std::regex_replace(t, std::regex("CloneEntityFrom:\\s+\\S+\\s+\\S+"), " ");
    }
    static void Press(const char *binding, bool down) {
        ge_KeyBinding *b = ge_FindKeyBinding(binding);
        ASSERT_NE(b, nullptr) << binding;
        ge_KeyState[b->code] = down ? GE_KEY_DOWN : 0;
    }

    ge_PhysicsWorld *world = nullptr;
    ge_SceneReaders *previousReaders = nullptr;
    test::TempDir *dir = nullptr;
    std::string previousLogs; // the log folder before this test
};

} // namespace vehicle_test
