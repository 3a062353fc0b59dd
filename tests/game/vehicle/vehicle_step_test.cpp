// The vehicle's tick and step rules: steering keys, pedals in reverse, the ground latch, pits,
// placing, the catch-up of the fixed-step loop, wheel loads from the ground ray, and the
// body's contacts with the track's triangles.

#include "car_fixture.h"
#include "game/vehicle/car_parts.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/step_contacts.h"
#include "game/vehicle/wheel.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using vehicle_test::CarTest;
using vehicle_test::SetMs;

class VehicleStep : public CarTest {
protected:
    void SetUp() override {
        CarTest::SetUp();
        ASSERT_EQ(Load(SampleText()), 1) << osi_LastErrorLine();
        car = Scene().vehicles.Find("Car01");
        ASSERT_NE(car, nullptr);
        Scene().currentVehicle = car;
    }
    void TearDown() override {
        Scene().currentTrack = nullptr;
        CarTest::TearDown();
        Scene().tracks.DeleteAll();
    }
    // A flat ground at height y, current and the car's.
    ge_Track *Ground(float y) {
        ge_Track *t = vehicle_test::MakeGroundTrack(200, 20, [y](float, float) { return y; });
        Scene().tracks.Append(t);
        Scene().currentTrack = t;
        car->track = t;
        return t;
    }
    void Tick() {
        car->HandleInput();
        ge_LatchKeyBindings();
    }
    ge_Vehicle *car = nullptr;
};

TEST_F(VehicleStep, SteeringKeysRampAndReturn) {
    // The default ratios (the sample's cars steer slower).
    car->steerSpeedRatio = 50;
    car->steerSpeedRatioRet = 50;
    Press("STEER_LEFT", true);
    for (int i = 0; i < 19; ++i)
        Tick();
    EXPECT_FLOAT_EQ(car->steerInput, -950);
    Tick();
    EXPECT_FLOAT_EQ(car->steerInput, -1000);
    Tick();
    EXPECT_FLOAT_EQ(car->steerInput, -1000);
    EXPECT_EQ(car->steering->input, -1000);
    Press("STEER_LEFT", false);
    for (int i = 0; i < 19; ++i)
        Tick();
    EXPECT_FLOAT_EQ(car->steerInput, -50);
    Tick();
    EXPECT_FLOAT_EQ(car->steerInput, 0);
    // Both keys cancel; a small input snaps to 0 without a key.
    Press("STEER_LEFT", true);
    Press("STEER_RIGHT", true);
    Tick();
    EXPECT_FLOAT_EQ(car->steerInput, 0);
    Press("STEER_LEFT", false);
    Press("STEER_RIGHT", false);
    car->steerInput = 30;
    Tick();
    EXPECT_FLOAT_EQ(car->steerInput, 0);
    // Only the current vehicle listens.
    Scene().currentVehicle = nullptr;
    Press("STEER_RIGHT", true);
    Tick();
    EXPECT_FLOAT_EQ(car->steerInput, 0);
}

TEST_F(VehicleStep, PedalsSwapInReverseOnlyWithAutomaticShifting) {
    struct Case {
        bool automatic;
        const char *key;
        int throttle, brake;
    };
    const Case cases[] = {{true, "GAS", 0, 1000},
                          {true, "BRAKE", 1000, 0},
                          {false, "GAS", 1000, 0},
                          {false, "BRAKE_OPT", 0, 1000}};
    for (const Case &c : cases) {
        car->engine->gear = 0;
        car->engine->flags = c.automatic ? GE_ENGINE_AUTO_SHIFT : 0;
        Press(c.key, true);
        Tick();
        Press(c.key, false);
        EXPECT_EQ(car->throttle, c.throttle) << c.key << c.automatic;
        EXPECT_EQ(car->brake, c.brake) << c.key << c.automatic;
        EXPECT_FLOAT_EQ(car->engine->clutch, 1.0f);
    }
}

TEST_F(VehicleStep, LeavingTheGroundStopsTheSpinOnce) {
    Ground(0);
    car->PlaceAtStart(0, 0);
    for (ge_Wheel *w = car->wheels.First(); w; w = car->wheels.Next(w))
        w->state |= GE_WHEEL_CONTACT;
    Tick();
    EXPECT_EQ(car->onGround, 1);
    for (ge_Wheel *w = car->wheels.First(); w; w = car->wheels.Next(w))
        w->state &= ~GE_WHEEL_CONTACT;
    dBodySetAngularVel(car->body->odeBody, 1, 2, 3);
    Tick();
    EXPECT_EQ(car->onGround, 0);
    EXPECT_EQ(dBodyGetAngularVel(car->body->odeBody)[1], 0.0);
    dBodySetAngularVel(car->body->odeBody, 1, 2, 3);
    Tick();
    EXPECT_EQ(dBodyGetAngularVel(car->body->odeBody)[1], 2.0); // once only
    car->wheels.First()->state |= GE_WHEEL_CONTACT;
    Tick();
    EXPECT_EQ(car->onGround, 1);
}

TEST_F(VehicleStep, PlacingAtGridAndNearestPit) {
    ge_Track *t = Ground(0);
    const float grid[6] = {10, 0, 20, 13, 0, 24}; // facing (0.6, 0, 0.8)
    for (int k = 0; k < 6; ++k)
        t->grid[1][k] = grid[k];
    t->gridCount = 2;
    car->PlaceAtStart(0, 1);
    e3dVector forward, up, front;
    car->LocalToWorldVector({0, 0, 1}, forward);
    car->LocalToWorldVector({0, 1, 0}, up);
    EXPECT_NEAR(forward.x, 0.6f, 1e-5);
    EXPECT_NEAR(forward.z, 0.8f, 1e-5);
    EXPECT_NEAR(up.y, 1.0f, 1e-5);
    // The place is the front of the car; the body is lifted 0.5.
    car->LocalToWorldPoint({0, 0, car->body->size.z / 2}, front);
    EXPECT_NEAR(front.x, 10, 1e-4);
    EXPECT_NEAR(front.y, 0.5f, 1e-4);
    EXPECT_NEAR(front.z, 20, 1e-4);
    EXPECT_EQ(car->engine->gear, 1);
    // Out of range: nothing.
    car->PlaceAtStart(0, 2);
    car->PlaceAtStart(1, 0);
    car->PlaceAtStart(0, -1);
    car->LocalToWorldPoint({0, 0, car->body->size.z / 2}, front);
    EXPECT_NEAR(front.x, 10, 1e-4);

    // OPERATE without pit positions: nothing.
    Press("OPERATE", true);
    Tick();
    Press("OPERATE", false);
    Tick();
    car->LocalToWorldPoint({0, 0, car->body->size.z / 2}, front);
    EXPECT_NEAR(front.x, 10, 1e-4);
    // OPERATE: the nearest pit nearer than 9999; a later one only when strictly nearer.
    const float pits[3][6] = {
        {50, 0, 0, 50, 0, 1}, {-30, 0, 20, -30, 0, 21}, {-30, 0, 20, -30, 0, 19}};
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 6; ++k)
            t->pit[p][k] = pits[p][k];
    t->pitCount = 3;
    Press("OPERATE", true);
    Tick();
    Press("OPERATE", false);
    Tick();
    car->LocalToWorldPoint({0, 0, car->body->size.z / 2}, front);
    EXPECT_NEAR(front.x, -30, 1e-4);
    car->LocalToWorldVector({0, 0, 1}, forward);
    EXPECT_NEAR(forward.z, 1, 1e-5); // the first of the two equal pits
    // All pits too far: nothing.
    for (int p = 0; p < 3; ++p)
        t->pit[p][0] = 20000;
    Press("OPERATE", true);
    Tick();
    Press("OPERATE", false);
    car->LocalToWorldPoint({0, 0, car->body->size.z / 2}, front);
    EXPECT_NEAR(front.x, -30, 1e-4);
}

TEST_F(VehicleStep, CatchUpIsHalfASecondPerTick) {
    Ground(0);
    car->PlaceAtStart(0, 0);
    SetMs(10000);
    world->clock->Reset();
    world->clock->Start();
    SetMs(12000);
    EXPECT_EQ(world->RunTick(car->stepClient), 100);
    EXPECT_EQ(world->clock->simulatedMs, 500);
    EXPECT_EQ(world->RunTick(car->stepClient), 100);
    EXPECT_EQ(world->clock->simulatedMs, 1000);
}

TEST_F(VehicleStep, WheelLoadFromTheGroundRay) {
    struct Case {
        float groundAboveBottom;
        bool contact;
    };
    const Case cases[] = {{0.05f, true}, {-0.5f, false}, {-1.2f, false}};
    for (const Case &c : cases) {
        ge_Track *t = Ground(0);
        car->PlaceAtStart(0, 0);
        ge_Wheel *w = car->wheels.First();
        // Move the hub so that the ground stands where the case wants it.
        e3dVector bottom;
        car->LocalToWorldPoint({w->hubLocal.x, w->hubLocal.y - w->radius, w->hubLocal.z}, bottom);
        w->hubLocal.y -= c.groundAboveBottom + bottom.y;
        w->PreStep();
        EXPECT_EQ(w->InContact(), c.contact) << c.groundAboveBottom;
        if (c.contact)
            EXPECT_NEAR(w->tyreForce.y, 2 * c.groundAboveBottom * w->tireRate, 1.0f);
        else
            EXPECT_EQ(w->tyreForce.y, 0.0f);
        Scene().tracks.Unlink(t);
        delete t;
    }
    // Without a track the wheels hang in the air.
    car->track = nullptr;
    car->wheels.First()->PreStep();
    EXPECT_FALSE(car->wheels.First()->InContact());
}

TEST_F(VehicleStep, BodyContactsWithTheTrack) {
    ge_CarBody *b = car->body;
    const float flat[6] = {0, 0, 0, 0, 0, 1};
    car->PlaceAt(flat);
    // The box's half height is 0.25: a ground 0.15 below the centre holds it 0.1 deep.
    struct Case {
        float ground;
        bool facingUp;
        int contacts;
    };
    const Case cases[] = {{0.15f, true, 3}, {0.15f, false, 0}, {0.35f, true, 0}};
    for (const Case &c : cases) {
        ge_Track t("T");
        t.tree = new ge_TriangleTree;
        const float y = b->position.y - c.ground;
        const float p[4][3] = {{-10, y, -10}, {-10, y, 10}, {10, y, -10}, {10, y, 10}};
        if (c.facingUp) {
            t.tree->AddTriangle(p[0], p[1], p[2], nullptr);
        } else {
            t.tree->AddTriangle(p[0], p[2], p[1], nullptr); // its back to the body
        }
        t.tree->Build();
        car->track = &t;
        dBodySetLinearVel(b->odeBody, 1, 0, 0);
        b->velocity = {1, 0, 0};
        const int before = b->contactCount;
        b->CollideTrack();
        EXPECT_EQ(b->contactCount - before, c.contacts) << c.ground << c.facingUp;
        // Each contact keeps 0.995 of the linear velocity.
        EXPECT_NEAR(dBodyGetLinearVel(b->odeBody)[0], std::pow(0.995, c.contacts), 1e-6);
        dJointGroupEmpty(world->contacts);
        car->track = nullptr;
    }
    // A degenerate triangle makes no plane.
    ge_Track t("T");
    t.tree = new ge_TriangleTree;
    const float a[3] = {-1, b->position.y - 0.3f, 0}, m[3] = {0, b->position.y - 0.3f, 0},
                e[3] = {1, b->position.y - 0.3f, 0};
    t.tree->AddTriangle(a, m, e, nullptr);
    t.tree->Build();
    car->track = &t;
    const int before = b->contactCount;
    b->CollideTrack();
    EXPECT_EQ(b->contactCount, before);
    car->track = nullptr;
}

// A body far bigger than a car rests on hundreds of triangles: it keeps GE_BODY_STEP_CONTACTS
// contacts a step, so the step stays as cheap whatever its size.
TEST_F(VehicleStep, ABigBodyKeepsABoundedNumberOfContacts) {
    ASSERT_EQ(Load("Vehicle Car01 { Body { Mass: 1000 Inertia: 1500 1800 400 Size: 30 30 30 } }"),
              1)
        << osi_LastErrorLine();
    ge_Track *t = vehicle_test::MakeGroundTrack(200, 100, [](float, float) { return 0.0f; });
    Scene().tracks.Append(t);
    Scene().currentTrack = t;
    car->track = t;
    car->PlaceAtStart(0, 0);
    ge_CarBody *b = car->body;
    for (int step = 0; step < 3; ++step) {
        const int before = b->contactCount;
        b->CollideTrack();
        EXPECT_EQ(b->contactCount - before, GE_BODY_STEP_CONTACTS) << step;
        world->StepDynamics();
        b->SyncFromOde();
        EXPECT_TRUE(std::isfinite(b->position.y)) << step;
    }
}

// Past the limit the deepest contacts stay, and the joints follow the order of finding.
TEST(StepContacts, KeepTheDeepestInTheOrderFound) {
    struct Case {
        int offers;
        double deeper; // depth of every fifth offer; the others are 0.01 + offer / 1000
    };
    const Case cases[] = {{GE_BODY_STEP_CONTACTS, 0.5},
                          {GE_BODY_STEP_CONTACTS * 3, 0.5},
                          {GE_BODY_STEP_CONTACTS * 3, 0.005}};
    for (const Case &c : cases) {
        ge_StepContacts found;
        std::vector<std::pair<double, int>> all;
        for (int i = 0; i < c.offers; ++i) {
            dContact ct = {};
            ct.geom.depth = i % 5 == 0 ? c.deeper : 0.01 + i / 1000.0;
            ct.geom.pos[0] = i;
            found.Offer(ct);
            all.push_back({-ct.geom.depth, i});
        }
        std::sort(all.begin(), all.end());
        all.resize(std::min<size_t>(all.size(), GE_BODY_STEP_CONTACTS));
        std::vector<int> expected;
        for (const auto &a : all)
            expected.push_back(a.second);
        std::sort(expected.begin(), expected.end());
        found.SortByFinding();
        std::vector<int> kept;
        for (int k = 0; k < found.count; ++k)
            kept.push_back(int(found.kept[k].geom.pos[0]));
        EXPECT_EQ(kept, expected) << c.offers << " " << c.deeper;
    }
}

TEST_F(VehicleStep, ContactDepthIsLimited) {
    ge_CarBody *b = car->body;
    const float flat[6] = {0, 0, 0, 0, 0, 1};
    car->PlaceAt(flat);
    ge_Track t("T");
    t.tree = new ge_TriangleTree;
    const float y = b->position.y - 0.05f; // 0.2 deep
    const float p[3][3] = {{-10, y, -10}, {-10, y, 10}, {10, y, -10}};
    t.tree->AddTriangle(p[0], p[1], p[2], nullptr);
    t.tree->Build();
    car->track = &t;
    b->CollideTrack();
    ASSERT_EQ(b->contactCount, 3);
    // The joints hold the limited depth: one dynamics step moves the body up by little.
    const double y0 = dBodyGetPosition(b->odeBody)[1];
    world->StepDynamics();
    EXPECT_LT(dBodyGetPosition(b->odeBody)[1] - y0, 0.05);
    car->track = nullptr;
}

TEST_F(VehicleStep, GateCrossingsCountLaps) {
    ge_Track *t = Ground(0);
    const float a[3] = {-5, 0, 5}, b[3] = {5, 0, 5};
    t->gates[0] = new ge_TimelineGate(a, b);
    t->gateCount = 1;
    world->ResetLapTimes();
    car->index = 3;
    // One step across the line and back again, the timing point before and after each.
    auto moveTo = [&](float z) {
        car->Step();
        dBodySetPosition(car->body->odeBody, 0, 0.5, z);
        car->PostStep();
        world->clock->Advance(1000);
    };
    const float start[6] = {0, 0, 1, 0, 0, 2};
    car->PlaceAt(start);
    moveTo(4);
    EXPECT_EQ(world->lapCounter[3], -1); // not across yet
    moveTo(6);
    EXPECT_EQ(world->lapCounter[3], 0); // the first crossing starts lap 0
    moveTo(4);
    EXPECT_EQ(world->lapCounter[3], 1); // the way back crosses too: lap 0 done
    EXPECT_EQ(world->GetLastLapTime(3), 1000);
    // Without a current track no gate is tested.
    Scene().currentTrack = nullptr;
    moveTo(6);
    EXPECT_EQ(world->lapCounter[3], 1);
}

} // namespace
