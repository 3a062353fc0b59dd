// Dynamics steps of the physics world with a few bodies: boxes resting on a ground plane, each
// step making up to three contact joints per box as the car body does, then one world step of
// 5 ms and the removal of the contacts. Items per second are steps per second.

#include "game/vehicle/physics_world.h"
#include "game/vehicle/sim_clock.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <vector>

namespace {

struct Scene {
    ge_PhysicsWorld world;
    dGeomID ground = nullptr;
    std::vector<dBodyID> bodies;
    std::vector<dGeomID> boxes;

    explicit Scene(int count) {
        world.Init();
        world.clock->SetStep(5);
        ground = dCreatePlane(world.space, 0, 1, 0, 0);
        for (int i = 0; i < count; ++i) {
            dBodyID b = dBodyCreate(world.world);
            dMass m;
            dMassSetBoxTotal(&m, 1000.0, 1.8, 1.2, 4.0); // a car-sized box
            dBodySetMass(b, &m);
            dBodySetPosition(b, 5.0 * i, 0.59, 0);
            dGeomID g = dCreateBox(world.space, 1.8, 1.2, 4.0);
            dGeomSetBody(g, b);
            bodies.push_back(b);
            boxes.push_back(g);
        }
    }
    ~Scene() {
        for (dBodyID b : bodies)
            dBodyDestroy(b);
        world.Shutdown();
    }

    void Step() {
        for (size_t i = 0; i < boxes.size(); ++i) {
            dContact c[3] = {};
            int n = dCollide(boxes[i], ground, 3, &c[0].geom, sizeof(dContact));
            for (int k = 0; k < n; ++k) {
                c[k].surface.mode = dContactBounce | dContactSlip1 | dContactSlip2;
                c[k].surface.mu = 100000;
                c[k].surface.bounce = 0.5;
                c[k].surface.bounce_vel = 0.01;
                c[k].surface.slip1 = c[k].surface.slip2 = 10000;
                dJointID j = dJointCreateContact(world.world, world.contacts, &c[k]);
                dJointAttach(j, bodies[i], nullptr);
            }
        }
        world.StepDynamics();
        world.clock->Advance(world.clock->stepMs);
    }
};

void BM_PhysicsStep(benchmark::State &state) {
    ge_PhysicsThread_Begin();
    {
        Scene scene(int(state.range(0)));
        for (auto _ : state)
            scene.Step();
        state.SetItemsProcessed(state.iterations());
    }
    ge_PhysicsThread_End();
}
BENCHMARK(BM_PhysicsStep)->Arg(1)->Arg(4)->Arg(8);

} // namespace
