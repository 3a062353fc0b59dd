// Reading Vehicle blocks: the sample car, the order faults and values that cannot work.

#include "car_fixture.h"
#include "game/vehicle/car_parts.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/wheel.h"

#include <ode/ode.h>

namespace {

using vehicle_test::CarTest;

using VehicleRead = CarTest;

TEST_F(VehicleRead, SampleCarReadsWhole) {
    ASSERT_EQ(Load(SampleText()), 1) << osi_LastErrorLine();
    ge_Vehicle *car = Scene().vehicles.Find("Car01");
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->engine, nullptr);
    ASSERT_NE(car->body, nullptr);
    ASSERT_NE(car->steering, nullptr);
    EXPECT_EQ(car->wheels.count, 4);
    EXPECT_EQ(car->suspensions.count, 4);
    EXPECT_EQ(car->differentials.count, 1);
    EXPECT_EQ(car->wings.count, 1);
    EXPECT_EQ(car->engine->gearCount, 6);
    EXPECT_EQ(car->engine->gear, 1);
    EXPECT_NE(car->engine->torqueCurve, nullptr);
    EXPECT_FLOAT_EQ(car->body->mass, 1150.0f);
    EXPECT_FLOAT_EQ(car->centerOfGravity.y, 0.4f);
    // The left wheels' Ackermann factor is negative, the right ones' positive.
    ge_Wheel *fl = car->wheels.Find("FL"), *fr = car->wheels.Find("FR");
    EXPECT_LT(fl->ackerman, 0);
    EXPECT_GT(fr->ackerman, 0);
    // The copied tyre and the swapped keyword names: a0 is lateral C, b0 longitudinal C.
    EXPECT_FLOAT_EQ(fr->pacejka.a[0], 1.4f);
    EXPECT_FLOAT_EQ(fr->pacejka.b[0], 1.5f);
    EXPECT_FLOAT_EQ(fr->pacejka.c[17], 0.0f);
    // The hub sits so that placing the car puts the wheels' bottoms on the ground.
    EXPECT_NEAR(fl->hubLocal.y - fl->radius, -0.5f, 1e-6);
    ge_Differential *d = car->differentials.First();
    EXPECT_EQ(d->engine, car->engine);
    EXPECT_EQ(car->wheels.Find("RL")->differential, d);
    EXPECT_EQ(car->wheels.Find("RR")->diffSide, 1);
    ge_Suspension *sfl = car->suspensions.Find("FL");
    EXPECT_EQ(sfl->antirollPartner, car->suspensions.Find("FR"));
    EXPECT_FLOAT_EQ(sfl->antirollRate, 5000.0f);
    // The body's mass keeps its centre at the body origin, which the dynamics library needs.
    dMass m;
    dBodyGetMass(car->body->odeBody, &m);
    EXPECT_DOUBLE_EQ(m.c[0], 0.0);
    EXPECT_DOUBLE_EQ(m.c[1], 0.0);
    EXPECT_GT(m.I[0], 1500.0); // the centre-of-gravity height adds to the roll inertia
    EXPECT_STREQ(car->desc, "Car01, rear-wheel drive, five gears");
}

} // namespace
