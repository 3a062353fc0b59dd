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

namespace {

// A small complete car: engine, body, one suspension and wheel, steering.
std::string Car(const std::string &inside) {
    return "Curve T { Points: 2 0 1 0 8000 1 0 }\nVehicle V {\n" + inside + "\n}\n";
}
const char *kEngine = " Engine { Mass: 100 CurveTorque: T GearBox 3 3.0 -3 0.1 3 0.1 2 0.1 } ";
const char *kBody = " Body { Mass: 900 Inertia: 1000 1000 300 Size: 1.6 0.5 4 } ";
const char *kSusp = " Suspension S { Location: 0 0 1 RestLenght: 0.3 } ";

TEST_F(VehicleRead, FaultsEndTheBlockAndFreeTheNewCar) {
    struct Case {
        std::string text;
        const char *message;
    };
    const std::string e = kEngine, b = kBody, s = kSusp;
    const Case cases[] = {
        {b + e, "Body needs its Engine"},
        {e + "Body { Mass: 900 Size: 1 1 1 }", "Inertia:"},
        {e + "Body { Inertia: 0 1 1 Size: 1 1 1 }", "Inertia:"},
        {e + "Body { Inertia: 1 -1 1 Size: 1 1 1 }", "Inertia:"},
        {e + "Body { Inertia: nan 1 1 Size: 1 1 1 }", "Inertia:"},
        {e + "Body { Inertia: 1 1 1 Size: 1 0 1 }", "Size:"},
        {e + "Body { Inertia: 1 1 1 Size: 1 inf 1 }", "Size:"},
        {e + b + "Wheel W { Radius: 0.3 }", "no SuspensionLink:"},
        {e + b + "Wheel W { SuspensionLink: Nope }", "Non esiste la sospensione Nope"},
        {e + b + s + "Wheel W { SuspensionLink: S Radius: 0 }", "Radius:"},
        {e + b + s + "Wheel W { SuspensionLink: S Mass: -2 }", "Wheel W Mass: -2 must be above 0"},
        {e + b + s + "Wheel W { SuspensionLink: S Inertia: 0 }",
         "Wheel W Inertia: 0 must be above 0"},
        {e + b + s + "Wheel W { SuspensionLink: S PacejkaOptimalSlipRatio: 0 }",
         "Wheel W PacejkaOptimalSlipRatio: 0 must be above 0"},
        {e + b + s + "Wheel W { SuspensionLink: S PacejkaOptimalSlipAngle: 0 }",
         "Wheel W PacejkaOptimalSlipAngle: 0 must be above 0"},
        {e + b + s + "Wheel W { SuspensionLink: S GetPacejkaFromWheel: X }",
         "Non esiste la ruota X"},
        {e + b + s + "Wheel W { SuspensionLink: S crvLatForce: X }", "Non esiste la curve X"},
        {e + b + "Differential D { WheelsLink: A B }", "Non esiste la ruota A"},
        {b + "Differential D { }", "Engine block first"},
        {"Engine { GearBox 0 1 }", "GearBox has 0 gears"},
        {"Engine { GearBox 11 1 }", "GearBox has 11 gears"},
        {"Engine { CurveTorque: Nope }", "Non esiste la curve Nope"},
        {e + e, "piu' di un engine nel veicolo V"},
        {"Steering { } Steering { }", "piu' di uno steering data block nel veicolo V"},
        {s + "Antirollbar: S Q 100", "Non esiste la sospensione Q"},
        {e + b + "Suspension S { MinLenght: 2 MaxLenght: 1 }", "MinLenght: above"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Load(Car(c.text)), 0) << c.text;
        EXPECT_NE(strstr(osi_LastErrorLine(), c.message), nullptr)
            << c.text << "\n  logged: " << osi_LastErrorLine();
        EXPECT_EQ(Scene().vehicles.Find("V"), nullptr) << c.text;
        Scene().curves.DeleteAll();
    }
}

TEST_F(VehicleRead, RereadAndFieldRules) {
    const std::string longDesc(300, 'd');
    ASSERT_EQ(Load(Car(std::string(kEngine) + " CenterOfGravity: 0 0.3 0 " + kBody + kSusp +
                       "Wheel W { SuspensionLink: S Position: -0.7 0 0 Ackerman: 1.2 } "
                       "Desc: " +
                       longDesc + " Body { Mass: 0 Inertia: 1000 1000 300 }")),
              1)
        << osi_LastErrorLine();
    ge_Vehicle *v = Scene().vehicles.Find("V");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(strlen(v->desc), 127u);
    // A Mass: of 0 is raised to 0.1, plus the engine's mass.
    EXPECT_FLOAT_EQ(v->body->mass, 100.1f);
    ge_Wheel *w = v->wheels.Find("W");
    EXPECT_FLOAT_EQ(w->ackerman, -1.2f);
    EXPECT_NEAR(w->hubLocal.x, -0.7f, 1e-6);
    EXPECT_NEAR(w->hubLocal.y, -0.3f, 1e-6);
    // A second block of the name reads into the same record; its parts are read again.
    ASSERT_EQ(Load("Vehicle V { Wheel W { Mass: 30 } SteerSpeedRatio: 70 }"), 1);
    EXPECT_EQ(Scene().vehicles.count, 1);
    EXPECT_EQ(v->wheels.count, 1);
    EXPECT_FLOAT_EQ(w->mass, 30.0f);
    EXPECT_FLOAT_EQ(v->steerSpeedRatio, 70.0f);
    // A failed block of a listed vehicle keeps it listed.
    EXPECT_EQ(Load("Vehicle V { Engine { } }"), 0);
    EXPECT_EQ(Scene().vehicles.Find("V"), v);
}

} // namespace
