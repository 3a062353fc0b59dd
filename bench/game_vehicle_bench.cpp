// One 5 ms step of the sample car (no 3D models) driving circles at 20 m/s on the track
// benchmark's bumpy ground of 20,000 triangles: the car's Step (four wheel rays, the body's box
// query and contacts), the dynamics step and the read-back. Target on one core: at most 20 us a
// step. Items per second are steps per second; "wheels" is the mean on the ground a step, and
// under 3.9 (the car off its ground) fails the benchmark.

#include "base/core/osi_log.h"
#include "bench_ground.h"
#include "game/app/game_seams.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/sim_clock.h"
#include "game/vehicle/track.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/wheel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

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
            static bench_ground::Ground20k ground;
            car->track = &ground.track;
            // Circles of about 52 m radius round the ground's middle: x and z keep within 50 and
            // 157 m of its 200.
            const float x = 50, z = 100, y = bench_ground::Ground(x, z);
            const float place[6] = {x, y, z, x, y, z + 1};
            car->PlaceAt(place);
            // One step driving circles at up to 20 m/s; the wheels on the ground after it.
            auto drive = [&] {
                car->SetControls(350, car->GetSpeed() < 20 ? 1000 : 0, 0, 1000);
                car->Step();
                world.StepDynamics();
                car->PostStep();
                world.clock->Advance(world.clock->stepMs);
                int on = 0;
                for (ge_Wheel *w = car->wheels.First(); w; w = car->wheels.Next(w))
                    on += w->InContact();
                return on;
            };
            // Untimed: the drop onto the wheels and the start up to the circling speed.
            for (int i = 0; i < 2000 && car->GetSpeed() < 20; ++i)
                drive();
            int64_t touching = 0;
            for (auto _ : state)
                touching += drive();
            state.SetItemsProcessed(state.iterations());
            // Wheels on the ground per step: 4 while the car drives as it should.
            const double wheels = double(touching) / double(state.iterations());
            state.counters["wheels"] = wheels;
            if (wheels < 3.9)
                state.SkipWithError("the car left its ground: under 3.9 wheels on it a step");
            scene.vehicles.DeleteAll();
            scene.curves.DeleteAll();
        }
        ge_SetSceneReaders(nullptr);
    }
    ge_PhysicsThread_End();
}
BENCHMARK(BM_CarStep)->Unit(benchmark::kMicrosecond);

} // namespace
