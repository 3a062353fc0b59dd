// Numbers in the car's blocks that would take the dynamics world apart are refused by the
// readers, naming the vehicle, the part and the keyword; a zero in the same places is a car
// that still drives.

#include "car_fixture.h"
#include "game/vehicle/rigid_body.h"

#include <ode/ode.h>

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
