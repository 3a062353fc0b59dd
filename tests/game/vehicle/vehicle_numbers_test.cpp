// Numbers in the car's blocks that would take the dynamics world apart are refused by the
// readers, naming the vehicle, the part and the keyword; a zero in the same places is a car
// that still drives.

#include "car_fixture.h"
#include "game/vehicle/rigid_body.h"

#include <ode/ode.h>

#include <cmath>
#include <regex>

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
