// One 5 ms step of the sample car (no entities) driving circles on a bumpy ground of 20,000
// triangles: the car's Step (four wheel rays, the body's box query and contacts), the dynamics
// step and the read-back. Items per second are steps per second.

#include <benchmark/benchmark.h>

#include "base/osi_log.h"
#include "game/shell/game.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/sim_clock.h"
#include "game/vehicle/track.h"
#include "game/vehicle/triangle_tree.h"
#include "game/vehicle/vehicle.h"
#include "game/world/game_readers.h"
#include "game/world/scene.h"

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

// 100 x 100 cells of 4 m, two triangles each, with bumps of a few centimetres.
ge_Track *MakeBumpyGround() {
    ge_Track *t = new ge_Track("Bench");
    t->tree = new ge_TriangleTree;
    const int cells = 100;
    const float size = 4.0f, origin = -cells * size / 2;
    auto point = [&](int i, int j, float *p) {
        p[0] = origin + size * float(i);
        p[2] = origin + size * float(j);
        p[1] = 0.05f * std::sin(p[0] * 0.7f) * std::cos(p[2] * 0.5f);
    };
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            float a[3], b[3], c[3], d[3];
            point(i, j, a), point(i, j + 1, b), point(i + 1, j, c), point(i + 1, j + 1, d);
            t->tree->AddTriangle(a, b, c, nullptr);
            t->tree->AddTriangle(c, b, d, nullptr);
        }
    t->tree->Build();
    return t;
}

void BM_CarStep(benchmark::State &state) {
    osi_EnableErrorLog(0);
    ge_PhysicsThread_Begin();
    {
        ge_PhysicsWorld world;
        world.Init();
        world.clock->SetStep(5);
        ge_SetSceneReaders(&ge_GetGameReaders());
        ge_Scene &scene = ge_GetGame().world;
        std::ifstream in(std::string(VESKAR_SOURCE_DIR) + "/data/Track01/gameplay/Vehicle.isc");
        std::stringstream text;
        text << in.rdbuf();
        // The 3D models need an engine world: the physics does without them.
        std::string cars = std::regex_replace(text.str(), std::regex("entity:\\s+\\S+"), " ");
        cars = std::regex_replace(cars, std::regex("CloneEntityFrom:\\s+\\S+\\s+\\S+"), " ");
        ge_Vehicle *car = nullptr;
        if (scene.Load(cars.c_str(), 1))
            car = scene.vehicles.Find("Car01");
        if (!car) {
            state.SkipWithError("the sample car does not load");
        } else {
            ge_Track *ground = MakeBumpyGround();
            car->track = ground;
            const float place[6] = {0, 0.1f, -100, 0, 0.1f, -99};
            car->PlaceAt(place);
            for (auto _ : state) {
                car->SetControls(350, car->GetSpeed() < 20 ? 1000 : 0, 0, 1000);
                car->Step();
                world.StepDynamics();
                car->PostStep();
                world.clock->Advance(world.clock->stepMs);
            }
            state.SetItemsProcessed(state.iterations());
            scene.vehicles.DeleteAll();
            scene.curves.DeleteAll();
            delete ground;
        }
        ge_SetSceneReaders(nullptr);
    }
    ge_PhysicsThread_End();
}
BENCHMARK(BM_CarStep)->Unit(benchmark::kMicrosecond);

} // namespace
