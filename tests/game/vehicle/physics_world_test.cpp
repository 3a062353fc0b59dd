// The physics world: registration, Init, the fixed-step loop and lap timing.

#include "game/vehicle/physics_world.h"

#include "fake_time.h"
#include "game/app/game_thread.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/vehicle/environment.h"
#include "game/vehicle/sim_clock.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <memory>
#include <vector>

namespace {

using vehicle_test::SetMs;

// Drives the physics world on a fake clock, so that real time moves only when a test sets it.
// StartPass brings a world up in the order the clock needs: Init makes it, then the step is set,
// the clock is reset and started. Tests then move the time and call RunTick, which steps the
// simulation through a client until it catches up, or they write the simulated time directly to
// check lap timing. The fixture begins at 10000 ms, so a fake time of 10012 means 12 ms of play.
class PhysicsWorldTest : public vehicle_test::FakeTimeTest {
protected:
    PhysicsWorldTest() : FakeTimeTest(10000) {}
    void SetUp() override {
        FakeTimeTest::SetUp();
        ge_PhysicsThread_Begin();
        ASSERT_EQ(g_physicsWorld, nullptr);
    }
    void TearDown() override {
        ge_Scene &scene = ge_GetGame().world;
        delete scene.environment;
        scene.environment = nullptr;
        ge_PhysicsThread_End();
        FakeTimeTest::TearDown();
    }
    // The game thread's start of a pass.
    static std::unique_ptr<ge_PhysicsWorld> StartPass() {
        auto w = std::make_unique<ge_PhysicsWorld>();
        EXPECT_EQ(w->Init(), 1);
        w->clock->SetStep(5);
        w->clock->Reset();
        w->clock->Start();
        return w;
    }
};

// Only the first instance registers itself in g_physicsWorld. A later one neither replaces it when
// constructed nor clears it when destroyed; the pointer goes back to null when the registered
// instance itself dies.
TEST_F(PhysicsWorldTest, FirstInstanceStaysTheOnlyWorld) {
    auto first = std::make_unique<ge_PhysicsWorld>();
    EXPECT_EQ(g_physicsWorld, first.get());
    EXPECT_EQ(first->catchUpMs, 500);
    EXPECT_FLOAT_EQ(first->slipReversalDamping, 0.3f);
    EXPECT_EQ(first->tyreModel, 0);
    EXPECT_EQ(first->options, 0u);
    EXPECT_EQ(first->world, nullptr);
    {
        ge_PhysicsWorld second;
        EXPECT_EQ(g_physicsWorld, first.get());
    }
    EXPECT_EQ(g_physicsWorld, first.get());
    first.reset();
    EXPECT_EQ(g_physicsWorld, nullptr);
}

TEST_F(PhysicsWorldTest, InitMakesClockWorldAndSettings) {
    ge_PhysicsWorld w;
    ASSERT_EQ(w.Init(), 1);
    ASSERT_NE(w.clock, nullptr);
    // Init leaves a step of 1 ms, which is why StartPass sets 5 afterwards.
    EXPECT_EQ(w.clock->stepMs, 1);
    EXPECT_NE(w.world, nullptr);
    EXPECT_NE(w.space, nullptr);
    EXPECT_NE(w.contacts, nullptr);
    EXPECT_EQ(w.options, uint32_t(GE_PHYS_OPT_8 | GE_PHYS_OPT_40 | GE_PHYS_OPT_10000));
    EXPECT_EQ(w.tyreModel, 3);
    dVector3 g;
    dWorldGetGravity(w.world, g);
    EXPECT_DOUBLE_EQ(g[1], -14.0); // no environment yet: the defaults
    w.Shutdown();
    EXPECT_EQ(w.clock, nullptr);
    EXPECT_EQ(w.world, nullptr);
}

TEST_F(PhysicsWorldTest, GravityComesFromTheSceneEnvironmentAtInit) {
    ge_Scene &scene = ge_GetGame().world;
    ge_Environment_Renew(scene)->gravity = 9.81f;
    ge_PhysicsWorld w;
    w.Init();
    scene.environment->gravity = 3.0f; // later changes do not reach the dynamics world
    dVector3 g;
    dWorldGetGravity(w.world, g);
    EXPECT_DOUBLE_EQ(g[0], 0.0);
    // The environment holds gravity as a positive float, and Init applies it downwards along y.
    // The expected value goes through float as well, because 9.81f widened to double is not equal
    // to 9.81.
    EXPECT_DOUBLE_EQ(g[1], -dReal(9.81f));
    EXPECT_DOUBLE_EQ(g[2], 0.0);
}

// Init can run again while objects of the previous pass still exist, so it must not free their
// world and space at once.
TEST_F(PhysicsWorldTest, PreviousPassObjectsOutliveTheNextInit) {
    ge_PhysicsWorld w;
    w.Init();
    // A car of this pass: a body in the world and a box in the space.
    dBodyID body = dBodyCreate(w.world);
    dGeomID box = dCreateBox(w.space, 1, 1, 1);
    dGeomSetBody(box, body);
    ge_SimClock *oldClock = w.clock;
    w.Init();
    EXPECT_NE(w.clock, oldClock);
    // The world reset after Init destroys the old cars; their objects must still be alive.
    dGeomDestroy(box);
    dBodyDestroy(body);
    w.Init();
    w.Init();
}

// Records the simulated time before each step and, when given a body, adds one contact joint to
// the world's contact group. AfterStep then counts the joints still on the body; jointsAfter stays
// at -1 until a step has run with a body.
struct CountingClient : ge_StepClient {
    ge_PhysicsWorld *w = nullptr;
    dBodyID body = nullptr;
    std::vector<int32_t> stepsAt; // simulated time at each step
    int32_t jointsAfter = -1;
    void BeforeStep() override {
        stepsAt.push_back(w->clock->simulatedMs);
        if (body) {
            // A contact joint like the ones the car body makes each step.
            dContact c = {};
            c.surface.mode = dContactBounce;
            c.geom.pos[1] = 0;
            c.geom.normal[1] = 1;
            dJointID j = dJointCreateContact(w->world, w->contacts, &c);
            // A null second body ties the contact to the static surroundings.
            dJointAttach(j, body, nullptr);
        }
    }
    void AfterStep() override {
        if (body)
            jointsAfter = dBodyGetNumJoints(body);
    }
};

TEST_F(PhysicsWorldTest, StepsUntilTheSimulatedClockReachesTheRealClock) {
    auto w = StartPass();
    CountingClient client;
    client.w = w.get();

    SetMs(10012);
    // The loop runs while simulated time is below real time: 0, 5 and 10 are below 12, 15 is not.
    // The clock may thus run ahead by less than one step, and the next tick waits for real time to
    // pass it.
    EXPECT_EQ(w->RunTick(client), 3); // 0, 5, 10 -> 15
    EXPECT_EQ(client.stepsAt, (std::vector<int32_t>{0, 5, 10}));
    EXPECT_EQ(w->clock->frameStartMs, 15);
    EXPECT_EQ(w->RunTick(client), 0); // real time has not moved
    SetMs(10015);
    EXPECT_EQ(w->RunTick(client), 0); // 15 is not below 15

    // Two seconds behind: one tick simulates at most 500 ms, the next goes on from there.
    SetMs(12015);
    // Real time is 2015 and simulated time 15, but catchUpMs limits a tick to 500 / 5 = 100 steps.
    // The remaining lag is kept, so the next tick gets another 100.
    EXPECT_EQ(w->RunTick(client), 100);
    EXPECT_EQ(w->clock->simulatedMs, 515);
    EXPECT_EQ(w->clock->frameStartMs, 515);
    EXPECT_EQ(w->RunTick(client), 100);
    EXPECT_EQ(w->clock->simulatedMs, 1015);
}

TEST_F(PhysicsWorldTest, APausesTimeIsNotCaughtUpAfterIt) {
    auto w = StartPass();
    CountingClient client;
    client.w = w.get();
    SetMs(10100);
    EXPECT_EQ(w->RunTick(client), 20);
    // Three seconds paused (no ticks run meanwhile), then 50 ms of play.
    ge_TogglePause();
    EXPECT_EQ(ge_Thread.paused, 1);
    SetMs(13100);
    ge_TogglePause();
    EXPECT_EQ(ge_Thread.paused, 0);
    SetMs(13150);
    EXPECT_EQ(w->RunTick(client), 10);
    EXPECT_EQ(w->clock->simulatedMs, 150);
}

TEST_F(PhysicsWorldTest, StepMovesBodiesAndEmptiesTheContacts) {
    auto w = StartPass();
    dBodyID body = dBodyCreate(w->world);
    dMass m;
    dMassSetBoxTotal(&m, 1.0, 1, 1, 1);
    dBodySetMass(body, &m);
    CountingClient client;
    client.w = w.get();
    client.body = body;
    SetMs(10005);
    EXPECT_EQ(w->RunTick(client), 1);
    // The joint made in BeforeStep is already gone when AfterStep runs, so contacts last for one
    // step and do not pile up.
    EXPECT_EQ(client.jointsAfter, 0);

    // Without a body the client adds no more contacts, so the body falls freely from here.
    client.body = nullptr;
    SetMs(11005); // one simulated second more, in two ticks of 500 ms
    w->RunTick(client);
    EXPECT_EQ(w->RunTick(client), 100);
    const dReal *v = dBodyGetLinearVel(body);
    // 200 steps of 5 ms at 14 give a speed of 14. The tolerance also covers the first step, which
    // could add at most 0.07.
    EXPECT_NEAR(v[1], -14.0, 0.3); // free fall under the default gravity
    dBodyDestroy(body);
}

TEST_F(PhysicsWorldTest, NoStepsWithoutInitOrWithAZeroStep) {
    ge_PhysicsWorld w;
    CountingClient client;
    client.w = &w;
    // Before Init there is no clock to read, and RunTick must return without using it.
    EXPECT_EQ(w.RunTick(client), 0);
    w.Init();
    w.clock->SetStep(0);
    w.clock->Start();
    SetMs(20000);
    // Real time is 10 seconds ahead, but a step of 0 would never bring the simulated clock closer,
    // so the loop must not start at all.
    EXPECT_EQ(w.RunTick(client), 0);
}

// Laps are measured on the simulated clock, so At can place a crossing at an exact time without
// running steps. ResetLapTimes puts each lap counter at -1, meaning that no lap has started.
class LapTimingTest : public PhysicsWorldTest {
protected:
    void SetUp() override {
        PhysicsWorldTest::SetUp();
        w = StartPass();
        w->ResetLapTimes();
    }
    void At(int32_t ms) { w->clock->simulatedMs = ms; }
    std::unique_ptr<ge_PhysicsWorld> w;
};

TEST_F(LapTimingTest, FirstCrossingStartsLapZero) {
    At(1000);
    EXPECT_EQ(w->GetCurrentLapTime(0), 0);
    // The second argument is the number of gates on the track. With one gate each crossing is at
    // the finish; the first has no lap to complete, so it returns 0 and moves the counter from -1
    // to 0.
    EXPECT_EQ(w->OnGateCrossed(0, 1), 0);
    EXPECT_EQ(w->lapCounter[0], 0);
    At(1750);
    EXPECT_EQ(w->GetCurrentLapTime(0), 750);
    EXPECT_EQ(w->GetBestLapTime(0), 0);
    EXPECT_EQ(w->GetLastLapTime(0), 0);
}

TEST_F(LapTimingTest, SecondCrossingCompletesTheLap) {
    At(1000);
    w->OnGateCrossed(3, 1);
    At(61000);
    // The crossing that ends a lap returns its time, 61000 - 1000, and starts the next lap at the
    // same moment.
    EXPECT_EQ(w->OnGateCrossed(3, 1), 60000);
    EXPECT_EQ(w->GetLastLapTime(3), 60000);
    EXPECT_EQ(w->GetBestLapTime(3), 60000);
    At(61500);
    EXPECT_EQ(w->GetCurrentLapTime(3), 500);
    EXPECT_EQ(w->GetCurrentLapTime(4), 0); // other rows untouched
}

TEST_F(LapTimingTest, GatesCountOnlyInOrder) {
    At(0);
    w->OnGateCrossed(0, 3); // gate 0: lap 0 starts, gate 1 next
    EXPECT_EQ(w->GetNextGate(0), 1);
    // The vehicle reports only crossings of its next gate, so gate 2 alone changes nothing;
    // gates 1 and 2 in turn bring it back to the finish.
    w->OnGateCrossed(0, 3);
    EXPECT_EQ(w->GetNextGate(0), 2);
    w->OnGateCrossed(0, 3);
    EXPECT_EQ(w->GetNextGate(0), 0);
    At(9000);
    // Only the return to gate 0 completes the lap: the next gate went 1, 2, 0, and this crossing
    // closes it at 9000 - 0 and sets gate 1 as next again.
    EXPECT_EQ(w->OnGateCrossed(0, 3), 9000);
    EXPECT_EQ(w->OnGateCrossed(0, 0), 0); // a track without gates: nothing
    EXPECT_EQ(w->GetNextGate(0), 1);
}

TEST_F(LapTimingTest, BestLapTakesOnlyStrictlySmaller) {
    struct {
        int32_t lapMs;
        int32_t best;
    } laps[] = {{5000, 5000}, {5000, 5000}, {6000, 5000}, {4000, 4000}};
    int32_t now = 100;
    At(now);
    w->OnGateCrossed(1, 1);
    for (auto &l : laps) {
        now += l.lapMs;
        At(now);
        w->OnGateCrossed(1, 1);
        EXPECT_EQ(w->GetBestLapTime(1), l.best);
        EXPECT_EQ(w->GetLastLapTime(1), l.lapMs);
    }
    // Five crossings from -1: one to start and four that complete laps.
    EXPECT_EQ(w->lapCounter[1], 4);
}

// Runs more laps than a row can hold. Each lap is 1 ms longer than the one before, so the first,
// at 1000, must remain the best even after the row is full.
TEST_F(LapTimingTest, FullRowKeepsTimingRight) {
    int32_t now = 0;
    At(now);
    w->OnGateCrossed(2, 1);
    for (int lap = 0; lap < GE_LAP_RECORDS + 5; ++lap) {
        now += 1000 + lap;
        At(now);
        ASSERT_EQ(w->OnGateCrossed(2, 1), 1000 + lap);
        ASSERT_EQ(w->GetLastLapTime(2), 1000 + lap);
    }
    // The counter stops at the last slot instead of running past the row, while the last and
    // current lap times go on being right.
    EXPECT_EQ(w->lapCounter[2], GE_LAP_RECORDS - 1);
    EXPECT_EQ(w->GetBestLapTime(2), 1000);
    At(now + 42);
    EXPECT_EQ(w->GetCurrentLapTime(2), 42);
}

TEST_F(LapTimingTest, IndexesOutsideTheTablesAreIgnored) {
    // One below the first row, one past the last, and a value far outside.
    for (int32_t v : {-1, GE_LAP_VEHICLES, 1 << 30}) {
        EXPECT_EQ(w->OnGateCrossed(v, 1), 0);
        EXPECT_EQ(w->GetCurrentLapTime(v), 0);
        EXPECT_EQ(w->GetBestLapTime(v), 0);
        EXPECT_EQ(w->GetLastLapTime(v), 0);
        EXPECT_EQ(w->GetNextGate(v), 0);
        // Has no result to check; it only has to return without touching a row.
        w->ResetVehicleLap(v);
    }
}

TEST_F(LapTimingTest, ResetVehicleLapRestartsTheRunningLapFromZero) {
    At(2000);
    w->OnGateCrossed(0, 2);
    At(3000);
    w->ResetVehicleLap(0);
    EXPECT_EQ(w->GetNextGate(0), 0);
    // The lap start goes back to 0 rather than to the time of the reset, so at 3000 the running
    // lap reads 3000, not 0 and not the 1000 since the crossing. The lap number stays; only
    // ResetLapTimes returns it to -1.
    EXPECT_EQ(w->GetCurrentLapTime(0), 3000);
    EXPECT_EQ(w->lapCounter[0], 0);
    w->ResetLapTimes();
    EXPECT_EQ(w->lapCounter[0], -1);
    EXPECT_EQ(w->GetCurrentLapTime(0), 0);
}

} // namespace
