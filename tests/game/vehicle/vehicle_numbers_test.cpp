// Numbers in the car's blocks that would take the dynamics world apart are refused by the
// readers, naming the vehicle, the part and the keyword; a zero in the same places is a car
// that still drives.

#include "car_fixture.h"
#include "game/vehicle/car_parts.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/vehicle_hud.h"
#include "game/vehicle/wheel.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <utility>
#include <vector>

namespace {

using vehicle_test::CarTest;
using vehicle_test::SetMs;

class VehicleNumbers : public CarTest {
protected:
    void TearDown() override {
        Scene().currentTrack = nullptr;
        CarTest::TearDown();
        Scene().tracks.DeleteAll();
    }
    // The sample cars without comments, with the first `from` replaced by `to`.
    static std::string Changed(const std::string &from, const std::string &to) {
        std::string t = std::regex_replace(SampleText(), std::regex("//[^\n]*"), "");
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            t.replace(at, from.size(), to);
        return t;
    }
    // Two seconds of full throttle on a flat ground; false when the car's pose stops being
    // finite.
    bool DrivesOnFlatGround(ge_Vehicle *car) {
        ge_Track *t = vehicle_test::MakeGroundTrack(400, 20, [](float, float) { return 0.0f; });
        Scene().tracks.Append(t);
        Scene().currentTrack = t;
        Scene().currentVehicle = car;
        car->track = t;
        car->PlaceAtStart(0, 0);
        car->EnableBody(1);
        SetMs(10000);
        world->clock->Reset();
        world->clock->Start();
        Press("GAS", true);
        for (int tick = 1; tick <= 140; ++tick) {
            car->HandleInput();
            ge_LatchKeyBindings();
            SetMs(10000 + tick * 1000 / 70);
            world->RunTick(car->stepClient);
        }
        Press("GAS", false);
        const dReal *p = dBodyGetPosition(car->body->odeBody);
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    }
};

struct Key {
    const char *from; // the sample's text
    const char *to;   // with %s for the value
    const char *line; // what the error line names

    std::string With(const std::string &value) const {
        std::string t = to;
        return t.replace(t.find("%s"), 2, value);
    }
};

const Key kKeys[] = {
    {"AerodinamicCenter: 0", "AerodinamicCenter: %s", "Vehicle Car01: Body AerodinamicCenter:"},
    {"AerodinamicCoeff: 0.35", "AerodinamicCoeff: %s", "Vehicle Car01: Body AerodinamicCoeff:"},
    {"AerodinamicArea: 2.0", "AerodinamicArea: %s", "Vehicle Car01: Body AerodinamicArea:"},
    {"TorqueReaction: 0.3", "TorqueReaction: %s", "Vehicle Car01: Engine TorqueReaction:"},
    {"MaxTorque: 350", "MaxTorque: %s", "Vehicle Car01: Engine MaxTorque:"},
    {"InertiaEngine: 0.15", "InertiaEngine: %s", "Vehicle Car01: Engine InertiaEngine:"},
    {"MaxBraking: 1600", "MaxBraking: %s", "Vehicle Car01: Wheel FL MaxBraking:"},
    {"Width: 1.2", "Width: %s", "Vehicle Car01: Wing Rear Width:"},
    {"AppCenter: 0", "AppCenter: %s", "Vehicle Car01: Wing Rear AppCenter:"},
    {"Points: 6  0 0.4", "Points: 6  0 %s", "Curve Torque01: Points:"},
    {"k: 40000", "k: %s", "Vehicle Car01: Suspension FL k:"},
    {"FXa0To13: 1.4", "FXa0To13: %s", "Vehicle Car01: Wheel FL Pacejka FXa0To13:"},
    {"CenterOfGravity: 0", "CenterOfGravity: %s", "Vehicle Car01: CenterOfGravity:"},
};

TEST_F(VehicleNumbers, HugeAndInfiniteValuesAreRefusedByName) {
    for (const Key &k : kKeys)
        for (const char *value : {"1e30", "-1e30", "8e84"}) {
            const std::string to = k.With(value);
            EXPECT_EQ(Load(Changed(k.from, to)), 0) << to;
            const std::string line = osi_LastErrorLine();
            EXPECT_NE(line.find(k.line), std::string::npos) << to << "\n  logged: " << line;
            EXPECT_NE(line.find("is out of range"), std::string::npos) << line;
            EXPECT_EQ(Scene().vehicles.Find("Car01"), nullptr) << to;
            Scene().vehicles.DeleteAll();
            Scene().curves.DeleteAll();
        }
}

TEST_F(VehicleNumbers, ZeroInTheSamePlacesStillDrives) {
    for (const Key &k : kKeys) {
        const std::string to = k.With("0");
        ASSERT_EQ(Load(Changed(k.from, to)), 1) << to << ": " << osi_LastErrorLine();
        ge_Vehicle *car = Scene().vehicles.Find("Car01");
        ASSERT_NE(car, nullptr) << to;
        EXPECT_TRUE(DrivesOnFlatGround(car)) << to;
        Scene().currentVehicle = nullptr;
        Scene().currentTrack = nullptr;
        Scene().vehicles.DeleteAll();
        Scene().curves.DeleteAll();
        Scene().tracks.DeleteAll();
    }
}

// Values within the blocks' common limit that make the dynamics step singular (it aborts the
// program): an inertia next to nothing, a box the size of a country, an inertia that the
// centre of gravity's offset swamps. The limits themselves still drive.
TEST_F(VehicleNumbers, ValuesTheDynamicsCannotTakeAreRefusedByName) {
    struct Case {
        std::vector<std::pair<const char *, const char *>> changes;
        const char *line;
    };
    const char *inertia = "Inertia: 1500 1800 400", *size = "Size: 1.7 0.5 4.0";
    const Case refused[] = {
        {{{inertia, "Inertia: 5e-30 5e-30 5e-30"}}, "Body Inertia: 5e-30 is out of range"},
        {{{inertia, "Inertia: 1e-29 1e-29 1e-29"}}, "Body Inertia: 1e-29 is out of range"},
        {{{inertia, "Inertia: 1500 1e-12 400"}}, "Body Inertia: 1e-12 is out of range"},
        {{{size, "Size: 1e5 1e5 1e5"}}, "Body Size: 100000 is out of range"},
        {{{size, "Size: 1.7 1e6 4"}}, "Body Size: 1e+06 is out of range"},
        {{{inertia, "Inertia: 0.01 0.01 0.01"},
          {"CenterOfGravity: 0 0.4 0", "CenterOfGravity: 1e7 1e7 1e7"}},
         "Body Inertia: 0.01 0.01 0.01 is lost beside a mass of 1150 at CenterOfGravity: 1e+07 "
         "1e+07 1e+07"},
    };
    auto apply = [](const Case &c) {
        std::string t = Changed(c.changes[0].first, c.changes[0].second);
        for (size_t i = 1; i < c.changes.size(); ++i)
            t.replace(t.find(c.changes[i].first), strlen(c.changes[i].first), c.changes[i].second);
        return t;
    };
    for (const Case &c : refused) {
        EXPECT_EQ(Load(apply(c)), 0) << c.line;
        const std::string line = osi_LastErrorLine();
        EXPECT_NE(line.find(std::string("Vehicle Car01: ") + c.line), std::string::npos)
            << "logged: " << line;
        EXPECT_EQ(Scene().vehicles.Find("Car01"), nullptr) << c.line;
        Scene().vehicles.DeleteAll();
        Scene().curves.DeleteAll();
    }
    const Case limits = {{{inertia, "Inertia: 0.01 0.01 0.01"},
                          {size, "Size: 100 100 100"},
                          {"Mass: 1000", "Mass: 1e7"}},
                         "the limits"};
    ASSERT_EQ(Load(apply(limits)), 1) << osi_LastErrorLine();
    ge_Vehicle *car = Scene().vehicles.Find("Car01");
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(DrivesOnFlatGround(car));
}

// The check made before the dynamics library sees a mass agrees with the library's own check
// of the same mass moved to its centre of gravity.
TEST_F(VehicleNumbers, TheMassCheckIsTheDynamicsLibrarys) {
    struct Case {
        float m;
        e3dVector inertia, centre;
        bool holds;
    };
    const Case cases[] = {
        {1150, {1500, 1800, 400}, {0, 0.4f, 0}, true},
        {1150, {5e-30f, 5e-30f, 5e-30f}, {0, 0.4f, 0}, false}, // lost about x and z
        {1150, {1e-20f, 1800, 400}, {0, 0.4f, 0}, false},
        {1150, {1500, 1e-20f, 400}, {0, 0.4f, 0}, true}, // the offset leaves y alone
        {1150, {0.01f, 0.01f, 0.01f}, {1e7f, 1e7f, 1e7f}, false},
        {2e7f, {0.01f, 0.01f, 0.01f}, {100, 100, 100}, true},
        {1150, {1500, 1800, 400}, {1e7f, 1e7f, 1e7f}, true},
        {0, {1500, 1800, 400}, {0, 0, 0}, false},
    };
    for (const Case &c : cases) {
        dMass dm;
        dMassSetParameters(&dm, c.m, 0, 0, 0, c.inertia.x, c.inertia.y, c.inertia.z, 0, 0, 0);
        dMassTranslate(&dm, c.centre.x, c.centre.y, c.centre.z);
        EXPECT_EQ(dMassCheck(&dm) != 0, c.holds) << c.m << " " << c.inertia.x;
        EXPECT_EQ(ge_MassHoldsAtCentre(c.m, c.inertia, c.centre), c.holds)
            << c.m << " " << c.inertia.x << " " << c.centre.x;
    }
}

// The last guard: a force or torque that is not finite never reaches the dynamics world.
TEST_F(VehicleNumbers, ANonFiniteForceIsDroppedBeforeTheStep) {
    ASSERT_EQ(Load(SampleText()), 1) << osi_LastErrorLine();
    ge_Vehicle *car = Scene().vehicles.Find("Car01");
    ASSERT_NE(car, nullptr);
    ge_CarBody &body = *car->body;
    const float inf = INFINITY;
    body.AddForce({inf, 0, 0});
    body.AddLocalTorque({0, NAN, 0});
    const dReal *f = dBodyGetForce(body.odeBody), *t = dBodyGetTorque(body.odeBody);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(f[k], 0.0);
        EXPECT_EQ(t[k], 0.0);
    }
    EXPECT_NE(std::string(osi_LastErrorLine()).find("not finite was dropped"), std::string::npos)
        << osi_LastErrorLine();
    body.AddForce({1, 2, 3});
    EXPECT_EQ(dBodyGetForce(body.odeBody)[1], 2.0);
}

} // namespace

namespace {

using vehicle_test::CarTest;
using vehicle_test::SetMs;

// The sample cars with values the model's step cannot follow, or within its bounds, driven as
// the game drives them.
class VehicleBounds : public CarTest {
protected:
    void SetUp() override {
        CarTest::SetUp();
        previousHook = ge_VehicleAfterStepHook;
        // The sounds' update after each step, as in the game: it reads the gear key.
        ge_VehicleAfterStepHook = [](ge_Vehicle &v) { v.UpdateSounds(); };
        ground = vehicle_test::MakeGroundTrack(400, 20, [](float, float) { return 0.0f; });
        Scene().tracks.Append(ground);
    }
    void TearDown() override {
        ge_VehicleAfterStepHook = previousHook;
        Scene().currentTrack = nullptr;
        CarTest::TearDown();
        Scene().tracks.DeleteAll();
    }
    // The sample without comments, from replaced by to (every occurrence with all).
    static std::string With(const char *from, const char *to, bool all) {
        std::string t = std::regex_replace(SampleText(), std::regex("//[^\n]*"), "");
        for (size_t at = t.find(from); at != std::string::npos; at = t.find(from, at)) {
            t.replace(at, strlen(from), to);
            at += strlen(to);
            if (!all)
                break;
        }
        return t;
    }
    void Forget() {
        Scene().currentVehicle = nullptr;
        Scene().currentTrack = nullptr;
        Scene().vehicles.DeleteAll();
        Scene().curves.DeleteAll();
    }
    ge_Vehicle *Place(ge_Vehicle *car) {
        Scene().currentTrack = ground;
        Scene().currentVehicle = car;
        car->track = ground;
        car->engine->flags |= GE_ENGINE_AUTO_SHIFT;
        car->PlaceAtStart(0, 0);
        car->EnableBody(1);
        SetMs(10000);
        world->clock->Reset();
        world->clock->Start();
        tick = 0;
        return car;
    }
    // One tick of the keys of the sweep's drive (fuzz/game_vehicle_sweep.cpp): gas to tick 220,
    // then the brakes, the hand brake from 240 to 260; left from 40 to 90, right from 120 to
    // 170; the gear key at 60, 180 and 250. Then the driving display's lines; false when the
    // RPM shows below zero.
    bool Tick(ge_Vehicle *car) {
        const int f = tick % 300;
        Press("GAS", f < 220);
        Press("BRAKE", f >= 220);
        Press("HANDBRAKE", f >= 240 && f < 260);
        Press("STEER_LEFT", f >= 40 && f < 90);
        Press("STEER_RIGHT", f >= 120 && f < 170);
        Press("CHANGEGEAR", f == 60 || f == 180 || f == 250);
        car->HandleInput();
        ++tick;
        SetMs(10000 + tick * 1000 / 70);
        world->RunTick(car->stepClient);
        ge_LatchKeyBindings();
        ge_HudLine lines[GE_HUD_LINES];
        const int32_t n = ge_VehicleHudLines(*car, lines);
        for (int32_t i = 0; i < n; ++i)
            if (strncmp(lines[i].text, "RPM: ", 5) == 0)
                return lines[i].text[5] != '-';
        return false;
    }

    ge_Track *ground = nullptr;
    int tick = 0;
    void (*previousHook)(ge_Vehicle &) = nullptr;
};

// Refused with their key and value named: the coupling of a viscous differential against its
// wheels' inertia and the step (both rear wheels at 0.02 spin up by doubling each step), values
// that turn a brake, a damper, a resistance or an inertia into a source of motion, a wing
// that pushes ahead harder than the body holds back, a spring preloaded past a block's largest
// force, the values the step divides by next to nothing (below about 1e-35 an ordinary force
// over them is past a float), the Pacejka load exponent that overflows at a small negative
// load, and a number too long to read, whose rest the block would take for keywords.
TEST_F(VehicleBounds, ValuesTheStepCannotFollowAreRefusedByName) {
    struct Case {
        const char *from, *to;
        bool all;
        const char *line;
    };
    const std::string digits(4000, '9');
    const std::string wheelMass = "Mass: " + digits + " Inertia: 1.2",
                      bodyMass = "Mass: " + digits + "\n",
                      longType = "Type: " + std::string(300, '1'); // within the token limit
    const Case cases[] = {
        {"Inertia: 1.5", "Inertia: 0.02", true,
         "Vehicle Car01: Differential Rear LockingCoeff: 5 is too stiff for wheels RL and RR of "
         "Inertia: 0.02 and 0.02 (at most 4 at a step of 0.005 s)"},
        {"LockingCoeff: 5", "LockingCoeff: 301", false,
         "Differential Rear LockingCoeff: 301 is too stiff"},
        {"LockingCoeff: 5", "LockingCoeff: -5", false,
         "Differential Rear LockingCoeff: -5 is out of range"},
        {"DragCoeff: 0.1", "DragCoeff: 1e6", false, "Wing Rear DragCoeff: 1e+06 is out of range"},
        {"DragCoeff: 0.1", "DragCoeff: -10", false,
         "Wing Rear DragCoeff: -10 with Width: 1.2 Depth: 0.3 at 6 degrees (AppAngle: + "
         "AppAngleOffset:) pushes the car ahead (0.462 N at 1 m/s; the wings 0.462), harder than "
         "the Body's AerodinamicCoeff: 0.35 and AerodinamicArea: 2 hold it back (0.429)"},
        {"AppAngle: 5", "AppAngle: -1000", false,
         "Wing Rear DragCoeff: 0.1 with Width: 1.2 Depth: 0.3 at -999 degrees"},
        {"RollingCoeff: 0.015", "RollingCoeff: -1e6", false,
         "Wheel FL RollingCoeff: -1e+06 is out of range"},
        {"BrakingFactor: 1.0", "BrakingFactor: -1", false,
         "Wheel FL BrakingFactor: -1 is out of range"},
        {"BrakingCoeff: 0.3", "BrakingCoeff: -0.3", false,
         "Engine BrakingCoeff: -0.3 is out of range"},
        {"InertiaFinalDrive: 0.05", "InertiaFinalDrive: -0.05", false,
         "Engine InertiaFinalDrive: -0.05 is out of range"},
        {"-3.2 0.1", "-3.2 -0.1", false, "Engine GearBox -0.1 is out of range"},
        {"bumpRate: 3000", "bumpRate: -4000", false,
         "Suspension FL bumpRate: -4000 is out of range"},
        {"RestLenght: 0.35", "RestLenght: 1e6", false,
         "Suspension FL: RestLenght: 1e+06 outside MinLenght: 0.15 to MaxLenght: 0.5 preloads "
         "the spring of k: 40000 with 4e+10 N, beyond 1e+07 N"},
        {"RestLenght: 0.35", "RestLenght: -250", false,
         "Suspension FL: RestLenght: -250 outside MinLenght: 0.15 to MaxLenght: 0.5 preloads "
         "the spring of k: 40000 with 1.0006e+07 N"},
        {"Mass: 20", "Mass: 1e-35", false,
         "Wheel FL Mass: 1e-35 must be above 0; the step divides by it, so at least 1e-06"},
        {"Inertia: 1.2", "Inertia: 1e-36", true, "Wheel FL Inertia: 1e-36 must be above 0"},
        {"Radius: 0.32", "Radius: 1e-38", true, "Wheel FL Radius: 1e-38 must be above 0"},
        {"PacejkaOptimalSlipRatio: 0.063", "PacejkaOptimalSlipRatio: 9e-7", false,
         "Wheel FL PacejkaOptimalSlipRatio: 9e-07 must be above 0"},
        {"TMRelaxationLengthLong: 0.3", "TMRelaxationLengthLong: 1e-45", false,
         "Wheel FL TMRelaxationLengthLong: 1.4013e-45 must be above 0"},
        {"PacejkaOptimalSlipAngle: 0.185", "PacejkaOptimalSlipAngle: 1e-45", true,
         "Wheel FL PacejkaOptimalSlipAngle: 1.4013e-45 must be above 0 and below 90 degrees "
         "(1.5708); the step divides by it, so at least 1e-06"},
        {"FYb0To10: 1.5 0 1100 0 300 0 0 0 -2 0 0",
         "FYb0To10: 1e6 1e6 1e6 1e6 1e6 1e6 1e6 1e6 1e6 1e6 1e6", false,
         "Wheel FL Pacejka FYb0To10: 1e+06 is out of range"},
        {"-7.2 0 0", "-7.2 1.5 0", false, "Wheel FL Pacejka MZc0To17: 1.5 is out of range"},
        {"Mass: 20 Inertia: 1.2", wheelMass.c_str(), false,
         "Wheel FL Mass: is a number too long to read (over 255 characters)"},
        {"Mass: 1000\n", bodyMass.c_str(), false,
         "Body Mass: is a number too long to read (over 255 characters)"},
        {"Type: 1", longType.c_str(), false,
         "Differential Rear Type: is a number too long to read"},
        {"PacejkaOptimalSlipAngle: 0.185", "PacejkaOptimalSlipAngle: 2", false,
         "Wheel FL PacejkaOptimalSlipAngle: 2 must be above 0 and below 90 degrees"},
        {"TMRelaxationLengthLong: 0.3", "TMRelaxationLengthLong: 0", false,
         "Wheel FL TMRelaxationLengthLong: 0 must be above 0"},
        {"Points: 3", "Points: 2147483647", false, "Curve Slip01: Points: 2147483647 is more than"},
        {"Points: 6  0 0.4", "Points: 6  0 -1e6", false,
         "Engine MaxTorque: 350 times the Points: of CurveTorque: Torque01 (up to 1e+06 of it) is "
         "a torque beyond 100000 N m"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Load(With(c.from, c.to, c.all)), 0) << c.to;
        EXPECT_NE(std::string(osi_LastErrorLine()).find(c.line), std::string::npos)
            << c.to << "\n  logged: " << osi_LastErrorLine();
        EXPECT_EQ(Scene().vehicles.Find("Car01"), nullptr) << c.to;
        Forget();
    }
}

// Extreme values the readers take: with gas, steering both ways, gear changes and the brakes
// for 600 ticks the car's state stays finite with no error line, the steering input within
// its range and the display's RPM not below zero.
TEST_F(VehicleBounds, ExtremeValuesTheReadersTakeStayFinite) {
    struct Case {
        const char *from, *to;
        bool all;
    };
    const Case cases[] = {
        {"Inertia: 1.5", "Inertia: 0.02", false}, // one rear wheel: within the coupling's bound
        {"LockingCoeff: 5", "LockingCoeff: 300", false}, // the bound itself
        {"SteerSpeedRatio: 15", "SteerSpeedRatio: -1e7", false},
        {"SteerSpeedRatioRet: 30", "SteerSpeedRatioRet: -1e7", false},
        {"FYb0To10: 1.5 0 1100", "FYb0To10: 1.5 0 1e6", false},
        {"MZc0To17: 2.3", "MZc0To17: 1e6", false},
        {"MaxBraking: 1000", "MaxBraking: 1e6", true},
        {"BrakingFactor: 1.0", "BrakingFactor: 1e6", false},
        {"BrakingCoeff: 0.3", "BrakingCoeff: 1e6", false},
        {"DownCoeff: 0.8", "DownCoeff: 1e6", false},
        {"timeToDeclutch: 150", "timeToDeclutch: 2147483647", false},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Load(With(c.from, c.to, c.all)), 1) << c.to << ": " << osi_LastErrorLine();
        ge_Vehicle *car = Place(Scene().vehicles.Find("Car01"));
        osi_ErrorLog("before the drive");
        bool rpm = true;
        for (int i = 0; i < 600; ++i)
            rpm = Tick(car) && rpm;
        EXPECT_EQ(car->NotFinite(), nullptr) << c.to;
        EXPECT_STREQ(osi_LastErrorLine(), "before the drive") << c.to;
        EXPECT_LE(std::fabs(car->steerInput), 1000.0f) << c.to;
        EXPECT_TRUE(rpm) << c.to;
        Forget();
    }
}

// A spring preloaded either way (its rest length beyond its travel) and a wing whose negative
// DragCoeff: at a negative angle is an ordinary drag load and drive the sweep's keys for 600
// ticks with the car's state finite and no error line: the travel clamp holds the spring at
// its limit, pushing with the preload, and the wing's force holds the car back. A negative
// DragCoeff: at the sample's positive angle pushes ahead, less than the body holds back.
TEST_F(VehicleBounds, PreloadedSpringsAndNegativeDragCoefficientsDriveFinite) {
    const char *springs = "RestLenght: 0.35 MinLenght: 0.15 MaxLenght: 0.5";
    const char *wing = "DragCoeff: 0.1 DownCoeff: 0.8 AppCenter: 0 0.5 -1.9 AppAngle: 5 "
                       "AppAngleOffset: 1";
    struct Case {
        const char *from, *to;
        float preload; // the spring's force at the travel limit (< 0: pushing the body up)
        float drag;    // the wing's force along the car at 1 m/s
    };
    const Case cases[] = {
        // The default rest length, 0.5, beyond MaxLenght: 0.4 by 0.1 (k 40000: 4000 N).
        {springs, "MinLenght: 0.15 MaxLenght: 0.4", -4000, -0.00462f},
        // Rest 0.1 short of MinLenght: 0.15: the spring pulls the wheel up with 2000 N.
        {springs, "RestLenght: 0.1 MinLenght: 0.15 MaxLenght: 0.5", 2000, -0.00462f},
        {wing,
         "DragCoeff: -0.1 DownCoeff: 0.8 AppCenter: 0 0.5 -1.9 AppAngle: -5 "
         "AppAngleOffset: -1",
         0, -0.00462f},
        {wing,
         "DragCoeff: -0.1 DownCoeff: 0.8 AppCenter: 0 0.5 -1.9 AppAngle: 5 "
         "AppAngleOffset: 1",
         0, 0.00462f},
    };
    for (const Case &c : cases) {
        std::string text = std::regex_replace(SampleText(), std::regex("//[^\n]*"), "");
        text = std::regex_replace(text, std::regex("\\s+"), " ");
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, strlen(c.from), c.to);
        ASSERT_EQ(Load(text), 1) << c.to << ": " << osi_LastErrorLine();
        ge_Vehicle *car = Place(Scene().vehicles.Find("Car01"));
        ge_Suspension *fl = car->suspensions.First();
        const ge_Wing *rear = car->wings.First();
        EXPECT_NEAR(rear->dragFactor, c.drag, 1e-5f) << c.to;
        osi_ErrorLog("before the drive");
        float least = INFINITY, most = -INFINITY, fastest = 0;
        for (int i = 0; i < 600; ++i) {
            Tick(car);
            least = std::min(least, fl->length);
            most = std::max(most, fl->length);
            fastest = std::max(fastest, car->GetSpeed());
            if (c.preload < 0) {
                EXPECT_LE(fl->springForce, c.preload + 1) << c.to << " tick " << i;
            } else if (c.preload > 0) {
                EXPECT_GE(fl->springForce, c.preload - 1) << c.to << " tick " << i;
            }
        }
        EXPECT_EQ(car->NotFinite(), nullptr) << c.to;
        EXPECT_STREQ(osi_LastErrorLine(), "before the drive") << c.to;
        EXPECT_GE(least, fl->minLength) << c.to;
        EXPECT_LE(most, fl->maxLength) << c.to;
        EXPECT_GT(fastest, 5.0f) << c.to; // the gas drove it
        Forget();
    }
}

// A gear change whose declutch time is the largest the file can give never ends: the new gear
// never goes in, the clutch stays out.
TEST_F(VehicleBounds, TheLongestGearChangeNeverEnds) {
    for (const char *key : {"timeToDeclutch: 150", "timeToClutch: 150"}) {
        std::string to = key;
        to.replace(to.find("150"), 3, "2147483647");
        ASSERT_EQ(Load(With(key, to.c_str(), false)), 1) << osi_LastErrorLine();
        ge_Vehicle *car = Place(Scene().vehicles.Find("Car01"));
        car->engine->flags &= ~GE_ENGINE_AUTO_SHIFT;
        for (int i = 0; i < 62; ++i)
            Tick(car); // the gear key at tick 60, with gas: a change up
        ASSERT_TRUE(car->engine->Shifting()) << key;
        const int32_t gear = car->engine->gear;
        for (int i = 0; i < 300; ++i)
            Tick(car);
        EXPECT_TRUE(car->engine->Shifting()) << key;
        EXPECT_EQ(car->engine->clutch, 0.0f) << key;
        if (to.find("Declutch") != std::string::npos) {
            EXPECT_EQ(car->engine->gear, gear);
        }
        Forget();
    }
}

// A state that stops being finite all the same (a wheel's spin or the engine's speed made NaN
// between two steps) stops the car where it last was finite, with one error line for the car
// and the same line as the game's message to the player at each stop; it then drives on.
TEST_F(VehicleBounds, AStateThatStopsBeingFiniteStopsTheCarWithOneLine) {
    ASSERT_EQ(Load(SampleText()), 1) << osi_LastErrorLine();
    ge_Vehicle *car = Place(Scene().vehicles.Find("Car01"));
    ge_Game &game = ge_GetGame();
    game.messageTicks = 0;
    for (int i = 0; i < 70; ++i)
        Tick(car);
    const e3dVector last = car->body->position;
    ASSERT_GT(car->GetSpeed(), 1.0f);
    car->wheels.First()->spinRate = NAN;
    car->Step();
    world->StepDynamics();
    car->PostStep();
    const char *line = "Vehicle Car01: a wheel's spin or slip stopped being finite; the car is "
                       "stopped where it last was";
    EXPECT_STREQ(osi_LastErrorLine(), line);
    EXPECT_STREQ(game.message, line);
    EXPECT_EQ(game.messageTicks, GE_MESSAGE_TICKS);
    EXPECT_EQ(car->NotFinite(), nullptr);
    EXPECT_EQ(car->body->position.x, last.x);
    EXPECT_EQ(car->body->position.z, last.z);
    EXPECT_EQ(car->GetSpeed(), 0.0f);
    const dReal *v = dBodyGetLinearVel(car->body->odeBody);
    EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0.0);

    osi_ErrorLog("after the first stop");
    game.messageTicks = 1;
    car->engine->omega = INFINITY;
    car->Step();
    world->StepDynamics();
    car->PostStep();
    EXPECT_EQ(car->NotFinite(), nullptr);
    EXPECT_STREQ(osi_LastErrorLine(), "after the first stop");
    EXPECT_STREQ(game.message, "Vehicle Car01: the engine's speed or torque stopped being "
                               "finite; the car is stopped where it last was");
    EXPECT_EQ(game.messageTicks, GE_MESSAGE_TICKS);
    for (int i = 0; i < 70; ++i)
        Tick(car);
    EXPECT_EQ(car->NotFinite(), nullptr);
    EXPECT_GT(car->GetSpeed(), 1.0f);
    game.messageTicks = 0;
}

} // namespace
