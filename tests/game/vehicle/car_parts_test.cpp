// The car's parts on their own: tyre formulas, engine and gearbox, suspension, steering,
// differential, wing, wheel and body, each against the cases their rules single out.

#include "game/vehicle/car_parts.h"

#include "car_fixture.h"
#include "game/vehicle/block_reader.h"
#include "game/vehicle/curve.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/pacejka.h"
#include "game/vehicle/quaternion.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/wheel.h"

#include <ode/ode.h>

#include <cmath>

namespace {

using vehicle_test::CarTest;

// ---- Pacejka ----

ge_Pacejka SampleTyre() {
    // Coefficients not listed are zero, among them the constant shifts a[10], a[14], b[10] and
    // c[17], so a test can switch on one shift alone by setting that entry afterwards.
    ge_Pacejka p;
    const float a[15] = {1.4f, 0, 1100, 1100, 10, 0, 0, -2, 0, 0, 0, 0, 0, 0, 0};
    const float b[11] = {1.5f, 0, 1100, 0, 300, 0, 0, 0, -2, 0, 0};
    const float c[18] = {2.3f, -3.8f, -3.14f, -1.16f, -7.2f, 0, 0, 0.044f, -0.58f, 0.18f};
    std::copy(a, a + 15, p.a);
    std::copy(b, b + 11, p.b);
    std::copy(c, c + 18, p.c);
    return p;
}

TEST(Pacejka, EdgeCases) {
    struct Case {
        const char *what;
        void (*set)(ge_Pacejka &);
        // NAN as the expected fy or mz means that the case makes no claim about it; fx is compared
        // in every case.
        float fx, fy, mz;
    };
    const Case cases[] = {
        {"all zero",
         [](ge_Pacejka &p) {
             // Assigning a fresh object drops the sample coefficients, so it has to come before
             // the load and slips, which it would otherwise wipe too.
             p = ge_Pacejka();
             p.load = 4;
             p.slipAngle = 5;
             p.slipRatio = 10;
         },
         0, 0, 0},
        {"a0 zero gives the vertical shift",
         [](ge_Pacejka &p) {
             p.a[0] = 0;
             p.a[14] = 7;
             p.load = 4;
             p.slipAngle = 8;
         },
         0, 7 + 0, NAN},
        {"zero load",
         [](ge_Pacejka &p) {
             // With no load the curve contributes nothing and just the constant shifts remain:
             // a[14] = 3 comes out as fy and c[17] = 2 as mz.
             p.a[14] = 3;
             p.c[17] = 2;
             p.load = 0;
             p.slipAngle = 5;
             p.slipRatio = 5;
         },
         0, 3, 2},
        {"no slip after the shift",
         [](ge_Pacejka &p) {
             // The shift of 2 and the slip ratio of -2 add up to zero, the centre of the
             // longitudinal curve, where the force has to be exactly 0.
             p.b[10] = 2;
             p.load = 4;
             p.slipRatio = -2;
         },
         0, NAN, NAN},
    };
    for (const Case &c : cases) {
        ge_Pacejka p = SampleTyre();
        c.set(p);
        p.Evaluate();
        EXPECT_FLOAT_EQ(p.fx, c.fx) << c.what;
        if (!std::isnan(c.fy)) {
            EXPECT_FLOAT_EQ(p.fy, c.fy) << c.what;
        }
        if (!std::isnan(c.mz)) {
            EXPECT_FLOAT_EQ(p.mz, c.mz) << c.what;
        }
    }
}

// The horizontal shift is added to the slip angle, so x - 0.5 and -x - 0.5 land at +x and -x on
// the curve; for x = 4 the inputs are 3.5 and -4.5. Taking the vertical shift of 40 off both
// results leaves forces that must be equal and opposite.
TEST(Pacejka, LateralForceIsOddAboutItsShift) {
    ge_Pacejka p = SampleTyre();
    p.a[10] = 0.5f; // Sh
    p.a[14] = 40;   // Sv
    p.load = 4;
    for (float x : {1.0f, 4.0f, 12.0f}) {
        p.slipAngle = x - 0.5f;
        p.Evaluate();
        const float plus = p.fy - 40;
        p.slipAngle = -x - 0.5f;
        p.Evaluate();
        EXPECT_NEAR(p.fy - 40, -plus, 1e-2) << x;
    }
}

TEST(Pacejka, SampleTyrePeaksAtTheSampleOptimalSlips) {
    ge_Pacejka p = SampleTyre();
    p.load = 4;
    // Scans one slip in steps of 0.01 while the other keeps its value, and returns where the force
    // was largest. Since best starts at 0, a curve that never becomes positive would give 0.
    auto peakOf = [&](bool lateral, float from, float to) {
        float best = 0, at = 0;
        for (float x = from; x <= to; x += 0.01f) {
            (lateral ? p.slipAngle : p.slipRatio) = x;
            p.Evaluate();
            const float f = lateral ? p.fy : p.fx;
            if (f > best)
                best = f, at = x;
        }
        return at;
    };
    EXPECT_NEAR(peakOf(false, 0, 30), 6.3f, 0.1f);                   // per cent
    // The slip angle is scanned in degrees, so the peak is converted before the comparison: 0.185
    // radians is about 10.6 degrees.
    EXPECT_NEAR(peakOf(true, 0, 30) * 0.017453292f, 0.185f, 0.003f); // radians
}

// ---- engine and gearbox ----

class EngineTest : public CarTest {
protected:
    // Wires up a minimal drivetrain by hand: gear 0 is reverse, with a negative ratio, and gears 1
    // to 3 go forward. The differential points back at the engine because the gearbox takes its
    // speed from the wheels through it.
    void SetUp() override {
        CarTest::SetUp();
        engine.gearCount = 4;
        engine.gearRatio[0] = -3;
        engine.flags = GE_ENGINE_AUTO_SHIFT;
        vehicle.differentials.Append(diff);
        diff->engine = &engine;
        engine.vehicle = &vehicle;
    }
    void TearDown() override {
        // Members are destroyed in reverse order of declaration, so engine goes before vehicle.
        // Clearing the pointer keeps vehicle from holding a destroyed engine.
        vehicle.engine = nullptr;
        CarTest::TearDown();
    }
    // Sets the engine speed the differential reports at the current gear.
    void SetRpm(float rpm) {
        // Works backwards from engine speed to wheel spin through the ratio of the current gear,
        // so engine.gear must be set before the call. In reverse the ratio is negative, and a
        // positive rpm gives a negative wheel spin.
        diff->meanWheelSpin = rpm / GE_RAD_S_TO_RPM /
                              (engine.gearRatio[engine.gear] * engine.finalDrive);
    }
    void Advance(int ms) { world->clock->Advance(ms); }

    // The order of these three matters: the engine and the differential are both constructed with
    // the address of vehicle.
    ge_Vehicle vehicle;
    ge_Engine engine{&vehicle};
    ge_Differential *diff = new ge_Differential(&vehicle);
};

// A change has two halves of 500 ms. The clutch opens at once, the new gear goes in at 500 ms, and
// the clutch closes at 1000 ms. Each half is probed one 5 ms step early, at 495 ms, and again on
// the boundary.
TEST_F(EngineTest, AutomaticUpshiftTimesTheDeclutchAndClutch) {
    Advance(1000);
    engine.gear = 2;
    SetRpm(3600);
    engine.UpdateGearbox();
    EXPECT_TRUE(engine.Shifting());
    EXPECT_EQ(engine.targetGear, 3);
    EXPECT_EQ(engine.clutch, 0.0f);
    Advance(495);
    engine.UpdateGearbox();
    EXPECT_EQ(engine.gear, 2);
    Advance(5);
    engine.UpdateGearbox();
    EXPECT_EQ(engine.gear, 3);
    EXPECT_EQ(engine.clutch, 0.0f);
    Advance(495);
    engine.UpdateGearbox();
    EXPECT_EQ(engine.clutch, 0.0f);
    Advance(5);
    engine.UpdateGearbox();
    EXPECT_EQ(engine.clutch, 1.0f);
    EXPECT_FALSE(engine.Shifting());
}

TEST_F(EngineTest, ShiftingCases) {
    struct Case {
        const char *what;
        int gear;
        float rpm;
        const char *key;
        bool shifts;
        // Compared only when a change is expected; 0 is a real target, reverse.
        int target;
    };
    const Case cases[] = {
        {"top gear: no upshift", 3, 9000, nullptr, false, 0},
        {"first gear, slow, no brake: stays", 1, 1000, nullptr, false, 0},
        {"first gear, slow, braking: into reverse", 1, 1000, "BRAKE", true, 0},
        {"reverse, slow, gas: into first", 0, 500, "GAS", true, 1},
        {"reverse, slow, no gas: stays", 0, 500, nullptr, false, 0},
        {"third gear, slow: down", 2, 1000, nullptr, true, 1},
        {"reverse, fast: no upshift (negative ratio)", 0, 9000, nullptr, false, 0},
    };
    for (const Case &c : cases) {
        // The cases share one engine, so Reset ends the change begun by the case before. The gear
        // is then set ahead of SetRpm, which divides by that gear's ratio.
        engine.Reset();
        engine.clutch = 1;
        engine.gear = c.gear;
        SetRpm(c.rpm);
        if (c.key)
            Press(c.key, true);
        engine.UpdateGearbox();
        if (c.key)
            Press(c.key, false);
        EXPECT_EQ(engine.Shifting(), c.shifts) << c.what;
        if (c.shifts) {
            EXPECT_EQ(engine.targetGear, c.target) << c.what;
        }
    }
}

// Zero is a valid start time, so shiftStart being 0 cannot stand for "no change running";
// otherwise a change begun on the first step would never finish.
TEST_F(EngineTest, ChangeBegunAtSimulatedTimeZeroStillEnds) {
    ASSERT_EQ(world->Now(), 0);
    engine.gear = 1;
    SetRpm(3600);
    engine.UpdateGearbox();
    ASSERT_TRUE(engine.Shifting());
    EXPECT_EQ(engine.shiftStart, 0);
    Advance(1000);
    // One late call must catch up on both halves of the change: after 1000 ms it puts the gear in
    // and closes the clutch as well.
    engine.UpdateGearbox();
    EXPECT_EQ(engine.gear, 2);
    EXPECT_EQ(engine.clutch, 1.0f);
    // The keyboard's clutch is ignored only while a change runs.
    engine.SetThrottle(0, 300);
    // Pedal inputs are in thousandths, so 300 becomes a clutch of 0.3.
    EXPECT_FLOAT_EQ(engine.clutch, 0.3f);
}

TEST_F(EngineTest, TheEngineSpeedStaysAtOrAboveZeroWhileDeclutched) {
    // Into reverse while the wheels still turn forward and speed up: engaged, the engine speed
    // stops at zero; declutched it follows the shaft's acceleration, which through the
    // negative ratio drives it down.
    engine.gear = 0;
    // The clutch is opened directly, with no change running, so that UpdateGearbox stays on the
    // declutched path for all ten steps.
    engine.clutch = 0;
    diff->meanWheelSpin = 20;
    diff->shaftAccel = 400;
    for (int i = 0; i < 10; ++i) {
        engine.UpdateGearbox();
        EXPECT_GE(engine.omega, 0.0f) << i;
    }
    // Accelerating backwards it speeds up from there.
    diff->shaftAccel = -400;
    engine.UpdateGearbox();
    // The speed was held at 0 by the loop, so a single 5 ms step gives the whole value: -400 times
    // the ratio of -3 times the final drive times 0.005, which is 6 times the final drive.
    EXPECT_NEAR(engine.omega, 400 * 3 * engine.finalDrive * 0.005f, 1e-3f);
    // Once engaged, the speed follows the wheels again: a spin of 20 through the ratio of -3 would
    // be negative, so it is held at 0.
    engine.clutch = 1;
    engine.UpdateGearbox();
    EXPECT_EQ(engine.omega, 0.0f);
}

TEST_F(EngineTest, ThrottleTorqueAndManualShift) {
    // Inputs outside 0 to 1000 are clamped before scaling: 1500 gives 1 and -20 gives 0.
    engine.SetThrottle(1500, 1000);
    EXPECT_EQ(engine.throttle, 1.0f);
    engine.SetThrottle(-20, 1000);
    EXPECT_EQ(engine.throttle, 0.0f);
    // Without a curve: 100 at full throttle whatever maxTorque; engine braking alone at none.
    engine.maxTorque = 350;
    engine.brakingCoeff = 0.3f;
    engine.SetRpm(3000);
    engine.throttle = 1;
    engine.UpdateTorque();
    EXPECT_NEAR(engine.torque, 100.0f, 1e-3);
    engine.throttle = 0;
    engine.UpdateTorque();
    // 3000 rpm / 60 is 50 turns a second, times the coefficient of 0.3 gives -15. At full throttle
    // above, the same coefficient takes nothing off the 100.
    EXPECT_NEAR(engine.torque, -0.3f * 3000 / 60, 1e-2);
    // CHANGEGEAR: with gas in the top gear, or without gas in reverse, nothing.
    struct Case {
        int gear;
        // The gas key picks the direction of a manual change: held, gear 1 goes up to 2; released,
        // it goes down to 0.
        bool gas;
        bool shifts;
        int target;
    };
    const Case cases[] = {
        {3, true, false, 0}, {0, false, false, 0}, {1, true, true, 2}, {1, false, true, 0}};
    for (const Case &c : cases) {
        engine.Reset();
        engine.gear = c.gear;
        Press("GAS", c.gas);
        Press("CHANGEGEAR", true);
        engine.ManualShift();
        // Key state is global, so both keys are released before the next case sets its own.
        Press("CHANGEGEAR", false);
        Press("GAS", false);
        EXPECT_EQ(engine.Shifting(), c.shifts) << c.gear << c.gas;
        if (c.shifts) {
            EXPECT_EQ(engine.targetGear, c.target);
        }
    }
}

// ---- suspension, steering, differential, wing ----

TEST(Suspension, ForceTerms) {
    struct Case {
        // A partnerLength of -1 means no anti-roll partner. force is the one on the wheel; the
        // body gets its opposite. The numbers follow from a new suspension's defaults: rest length
        // 0.5, 7500 per metre of spring, 2000 per m/s in compression and 2200 in extension. At
        // 0.45 the spring gives -0.05 x 7500 = -375, and the anti-roll adds 1000 x (0.45 - 0.55) =
        // -100.
        float length, velocity, partnerLength, rate, force;
    };
    const Case cases[] = {
        {0.4f, 0, -1, 0, -750},    // 0.1 short of rest: pushes the body up by 750
        {0.5f, 0.2f, -1, 0, -400}, // compressing: bump rate
        {0.5f, -0.2f, -1, 0, 440}, // extending: rebound rate
        {0.45f, 0, 0.55f, 1000, -375 - 100},
        {0.55f, 0, 0.45f, 1000, 375 + 100},
    };
    for (const Case &c : cases) {
        ge_Suspension s(nullptr), partner(nullptr);
        s.length = c.length;
        s.travelVelocity.y = c.velocity;
        if (c.partnerLength >= 0) {
            partner.length = c.partnerLength;
            s.antirollPartner = &partner;
            s.antirollRate = c.rate;
        }
        s.ComputeForce();
        EXPECT_NEAR(s.bodyForce.y, -c.force, 1e-3) << c.length << " " << c.velocity;
        EXPECT_NEAR(s.wheelForce.y, c.force, 1e-3);
    }
}

TEST(Suspension, MoveByStopsAtTheLimits) {
    struct Case {
        float move, length, correction;
        int32_t result;
    };
    // A positive move shortens the suspension, whose length is kept between 0.1 and 1.0. From 0.5,
    // a move of 0.45 would reach 0.05, so it stops at 0.1 and d comes back as the excess with its
    // sign reversed, -0.05. A move of -0.7 would reach 1.2 and returns 0.2. A move that fits
    // leaves d as it was and returns 1.
    const Case cases[] = {{0.45f, 0.1f, -0.05f, 0}, {-0.7f, 1.0f, 0.2f, 0}, {0.1f, 0.4f, 0.1f, 1}};
    for (const Case &c : cases) {
        ge_Suspension s(nullptr);
        s.length = 0.5f;
        s.travelVelocity = {0, 3, 0};
        e3dVector d = {0, c.move, 0};
        EXPECT_EQ(s.MoveBy(d, {0, 1, 0}), c.result);
        EXPECT_NEAR(s.length, c.length, 1e-6);
        EXPECT_NEAR(d.y, c.correction, 1e-6);
        // Hitting a limit ends the travel, so the velocity drops to 0; a move that fits replaces
        // the earlier 3 with 1.
        EXPECT_EQ(s.travelVelocity.y, c.result ? 1.0f : 0.0f);
    }
}

TEST(Steering, InputLimitsAndWheelAngle) {
    ge_Steering s(nullptr);
    s.lock = 30 * 0.017453292f;
    s.SetInput(1500);
    EXPECT_EQ(s.input, 1000);
    s.SetInput(-1001);
    EXPECT_EQ(s.input, -1000);
    EXPECT_NEAR(s.angle, -s.lock, 1e-6);
    // The wheels turn by input / 1000 x half their lock, whatever the steering's lock.
    s.SetInput(500);
    EXPECT_NEAR(s.WheelAngle(0.8f), 0.5f * 0.4f, 1e-6);
    // With no lock the steering's own angle is always 0, so the wheel angle has to come from the
    // input and not from that angle.
    s.lock = 0;
    s.SetInput(500);
    EXPECT_NEAR(s.WheelAngle(0.8f), 0.5f * 0.4f, 1e-6);
    EXPECT_EQ(s.angle, 0.0f);
}

TEST_F(CarTest, WingForces) {
    ge_Vehicle v;
    ge_Wing w(&v);
    const char *block = "{ Width: 1 Depth: 0.5 DragCoeff: 0.2 DownCoeff: 1 AppAngle: 0 }";
    ASSERT_EQ(w.Read(&v, ge_BlockSource::Text(block), "W", 1), 1);
    // Both the wing and the vehicle are locals, so the vehicle's list must not keep w and try to
    // delete it.
    v.wings.Forget();
    ge_CarBody body(&v);
    v.body = &body;
    body.localVelocity = {0, 0, 20};
    w.ComputeForce();
    EXPECT_EQ(w.force.y, 0.0f); // no angle, no force
    EXPECT_EQ(w.force.z, 0.0f);
    w.appAngle = 0.1f;
    // The two factors already contain the angle, so they are set by hand along with it;
    // ComputeForce then has something other than zero to scale by the speed.
    w.downFactor = -1.225f * 1 * 0.5f * 1 * 0.1f;
    w.dragFactor = -1.225f * 0.2f * 0.5f * 1 * 0.1f;
    w.ComputeForce();
    const float forward = w.force.z;
    EXPECT_LT(w.force.y, 0);
    EXPECT_LT(forward, 0);
    body.localVelocity = {0, 0, -20};
    w.ComputeForce();
    EXPECT_FLOAT_EQ(w.force.z, forward); // reversing: the drag still points to -z
    // body is destroyed before v, so v must not keep pointing at it.
    v.body = nullptr;
}

TEST(Differential, OpenSplitsEquallyAndLocksHold) {
    ge_Vehicle v;
    ge_Engine engine(&v);
    // Only gear 1 gets a ratio here, so the expected torque depends on a new engine starting in
    // that gear.
    engine.gearRatio[1] = 3;
    engine.finalDrive = 3;
    engine.torque = 100;
    engine.clutch = 1;
    ge_Wheel w0(&v), w1(&v);
    w0.inertia = w1.inertia = 1.5f;
    w0.tyreTorque = w1.tyreTorque = -200;
    w0.resistTorque = w1.resistTorque = -10;
    ge_Differential d(&v);
    d.engine = &engine;
    d.wheel[0] = &w0;
    d.wheel[1] = &w1;
    d.Compute();
    EXPECT_FLOAT_EQ(d.wheelAccel[0], d.wheelAccel[1]);
    // The engine delivers 100 x 3 x 3 = 900 at the shaft, and the two wheels take 2 x (200 + 10) =
    // 420. The net 480 accelerates both wheels' inertia, 2 x 1.5 = 3, plus that of the drive.
    EXPECT_NEAR(d.shaftAccel, (900 - 420) / (3 + engine.DriveInertia()), 1e-3);
    // Viscous: a faster wheel 1 is held back.
    d.type = GE_DIFF_VISCOUS;
    d.lockingCoeff = 10;
    w1.spinRate = 2;
    d.Compute();
    EXPECT_LT(d.wheelAccel[1], d.wheelAccel[0]);
    // Without its engine it does nothing.
    d.engine = nullptr;
    // 7 is a marker: finding it unchanged shows that Compute returned without writing a result.
    d.shaftAccel = 7;
    d.Compute();
    EXPECT_EQ(d.shaftAccel, 7.0f);
}

// ---- wheel ----

TEST(Wheel, SteerAngleWithToeAndAckermann) {
    struct Case {
        // The input is clamped to the lock first and the toe is added after, so the angle may
        // exceed the lock: 0.5 becomes 0.3, then 0.31. The size of ackerman multiplies the result
        // only when its sign matches the input's: 1.2 gives 0.372 to the right-hand side of the
        // first case, while -1.2 leaves 0.31. A zero input gets the toe alone.
        float a, ackerman, angle;
    };
    const Case cases[] = {
        {0.5f, 1.2f, 1.2f * 0.31f}, {0.5f, -1.2f, 0.31f},          // clamped to the lock 0.3
        {-0.5f, 1.2f, -0.29f},      {-0.5f, -1.2f, 1.2f * -0.29f}, // the factors swap
        {0.0f, 1.2f, 0.01f},
    };
    for (const Case &c : cases) {
        ge_Wheel w(nullptr);
        w.lock = 0.3f;
        w.toe = 0.01f;
        w.ackerman = c.ackerman;
        w.SetSteerAngle(c.a);
        EXPECT_NEAR(w.steerAngle, c.angle, 1e-6) << c.a << " " << c.ackerman;
    }
}

TEST_F(CarTest, WheelSpinThroughZero) {
    struct Case {
        float spin, accel;
        bool diff;
        float after;
        int lock;
    };
    // One step is 5 ms.
    const Case cases[] = {
        {3.0f, -640, false, 0, 0},       // 3.0 to -0.2: stops at 0
        {0.0f, -10, false, -0.0001f, 0}, // from rest: a tiny spin of the new sign
        {0.0f, 10, false, 0.0001f, 0},
        {3.0f, -640, true, 0, 1}, // with a differential: its side locks
        {3.0f, -100, false, 2.5f, 0},
    };
    for (const Case &c : cases) {
        ge_Wheel w(nullptr);
        ge_Differential d(nullptr);
        if (c.diff)
            w.differential = &d;
        w.spinRate = c.spin;
        w.spinAccel = c.accel;
        w.IntegrateSpin();
        // From rest, an acceleration of -10 would give -0.05 in one step, but the wheel gets only
        // -0.0001, enough to set the sign. At -100 the spin stays above zero and integrates
        // plainly, 3 - 0.5 = 2.5.
        EXPECT_NEAR(w.spinRate, c.after, 1e-6) << c.spin << " " << c.accel;
        // d is checked in every case; where the wheel was not given the differential, its lock
        // state must stay 0.
        EXPECT_EQ(d.lockState, c.lock);
    }
}

TEST_F(CarTest, HandbrakeAndLockedWheel) {
    ge_Vehicle v;
    ge_Wheel front(&v), rear(&v);
    front.flags = GE_WHEEL_STEERING;
    for (ge_Wheel *w : {&front, &rear}) {
        w->maxBraking = 2000;
        w->spinRate = 10;
        w->effectiveRadius = 0.25f;
    }
    Press("HANDBRAKE", true);
    front.ComputeForces();
    rear.ComputeForces();
    // ComputeForces reads the key itself, so it must be up again before the locked wheel below,
    // which has no steering flag and would be braked too.
    Press("HANDBRAKE", false);
    EXPECT_EQ(front.brakeForce, 0.0f);
    EXPECT_FLOAT_EQ(rear.brakeForce, 20000 / 0.25f);
    // Locked (slip ratio -1): the force lies along the sliding direction, its size kept.
    ge_Wheel w(&v);
    w.slipRatio = -1;
    w.pacejka.fx = -3000;
    w.pacejka.fy = 4000;
    w.slipVelocity = {0, 0, -10};
    w.ComputeForces();
    EXPECT_NEAR(w.tyreForce.x, 0, 1e-3);
    // The size is the length of (3000, 4000), which is 5000, and it is laid along the slip
    // velocity, here straight down -z, leaving nothing in x.
    EXPECT_NEAR(w.tyreForce.z, -5000, 1e-2);
}

TEST(Wheel, SkidReachesTwo) {
    ge_Wheel w(nullptr);
    w.state |= GE_WHEEL_CONTACT;
    w.skidLongStart = 0.1f, w.skidLongMax = 0.5f;
    w.skidLatStart = 0.1f, w.skidLatMax = 0.5f;
    w.slipRatio = 0.3f;
    // Each direction ramps from its start to its maximum: (0.3 - 0.1) / (0.5 - 0.1) = 0.5, with no
    // lateral slip to add.
    EXPECT_NEAR(w.ComputeSkid(), 0.5f, 1e-6);
    w.slipRatio = 0.8f;
    w.slipVelocity = {0.9f, 0, 0};
    // Both slips are beyond their maximum, so each part is capped at 1 and the sum is 2. Losing
    // contact then gives 0 whatever the slips.
    EXPECT_FLOAT_EQ(w.ComputeSkid(), 2.0f);
    w.state &= ~GE_WHEEL_CONTACT;
    EXPECT_EQ(w.ComputeSkid(), 0.0f);
}

// ---- body ----

TEST_F(CarTest, SpinLimitAndDrag) {
    ge_Vehicle v;
    ge_CarBody body(&v);
    v.body = &body;
    ASSERT_TRUE(body.SetMass(1000, 100, 100, 100, 0, 0, 0));
    struct Case {
        e3dVector spin;
        float after;
    };
    // The limit of 4 applies to the length of the spin vector, not to each axis: (3, 0, 4) has
    // length 5 and is scaled by 0.8. Spins at or below 4 pass unchanged.
    const Case cases[] = {{{0, 5, 0}, 4}, {{3, 0, 4}, 4}, {{0, 3.9f, 0}, 3.9f}, {{0, 0, 4}, 4}};
    for (const Case &c : cases) {
        dBodySetAngularVel(body.odeBody, c.spin.x, c.spin.y, c.spin.z);
        body.ApplyTorques();
        const dReal *w = dBodyGetAngularVel(body.odeBody);
        const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        EXPECT_NEAR(len, c.after, 1e-5);
        // This is the z part of the cross product of the old and new spin, so it compares the
        // direction in x and y only.
        EXPECT_NEAR(w[0] * c.spin.y - w[1] * c.spin.x, 0, 1e-5); // same direction
    }
    body.aeroCoeff = {0, 0, 0.35f};
    body.aeroArea = 2;
    float previous = 0;
    // The order counts: 20 comes right after 10, so previous holds the drag at half the speed and
    // the quadratic law predicts four times as much. The last speed checks that the drag turns
    // round in reverse.
    for (float vz : {0.0f, 10.0f, 20.0f, -20.0f}) {
        body.localVelocity = {0, 0, vz};
        body.ApplyDrag();
        if (vz == 0) {
            EXPECT_EQ(body.dragForce.z, 0.0f);
        }
        if (vz == 20) {
            EXPECT_NEAR(body.dragForce.z, 4 * previous, 1e-3);
        }
        EXPECT_LE(body.dragForce.z * vz, 0.0f);
        previous = body.dragForce.z;
    }
    v.body = nullptr;
}

TEST(Quaternion, MatrixRoundTripAndHalfTurn) {
    // The members run w, x, y, z, so this is a half turn about -y, which flips x and z.
    const ge_Quat half = {0, 0, -1, 0};
    const e3dMatrix m = ge_QuatToMatrix(half);
    EXPECT_NEAR(m(0, 0), -1, 1e-6);
    EXPECT_NEAR(m(2, 2), -1, 1e-6);
    // The turn of 2.5 about y has a matrix trace of 1 + 2 cos 2.5, about -0.6, so the way back is
    // also tried where the trace is negative.
    for (const ge_Quat &q :
         {ge_Quat{1, 0, 0, 0}, ge_QuatFromAxisAngle({0, 1, 0}, 2.5f),
          ge_QuatFromAxisAngle({1, 2, 3}, -1.0f), ge_QuatFromEuler(10, 170, 30)}) {
        const ge_Quat back = ge_QuatFromMatrix(ge_QuatToMatrix(q));
        // q and -q are the same rotation, so the result may come back negated; the sign of the dot
        // product lines the two up before comparing.
        const float sign = (back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z) < 0 ? -1 : 1;
        EXPECT_NEAR(back.w * sign, q.w, 1e-5);
        EXPECT_NEAR(back.y * sign, q.y, 1e-5);
    }
    e3dVector axis;
    float degrees;
    ge_QuatToAxisAngle(ge_QuatFromAxisAngle({0, 0, 1}, 1.5707963f), axis, degrees);
    EXPECT_NEAR(degrees, 90, 1e-3);
    EXPECT_NEAR(axis.z, 1, 1e-5);
    const ge_Quat mid = ge_QuatSlerp({1, 0, 0, 0}, ge_QuatFromAxisAngle({0, 1, 0}, 1), 0.5f);
    // Half way through a turn of 1 radian is 0.5, and a quaternion holds the sine of half its
    // angle, hence sin 0.25.
    EXPECT_NEAR(mid.y, std::sin(0.25), 1e-5);
}

} // namespace
