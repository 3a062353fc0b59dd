// The car in the running game: the game thread on the sample circuit Track01 over the real
// engine, headless, one tick per frame (the simulation follows the ticks), keys set per frame.

#include "base/core/osi_log.h"
#include "game/app/game_seams.h"
#include "game/app/game_thread_fixture.h"
#include "game/app/scene_engine.h"
#include "game/core/keys.h"
#include "game/startup/startup_choices.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/track.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_hud.h"
#include "game/vehicle/wheel.h"
#include "game/wrappers/entity.h"
#include "platform/input/input.h"
#include "platform/sound/sound.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// What a frame saw of the current car and its camera.
struct CarFrame {
    std::string car;
    e3dVector position;
    e3dVector heading; // the car's +z in the world
    float speed;
    float verticalSpeed;
    int32_t gear;
    float steerInput;
    int32_t wheelsDown;
    bool drawn;
    int32_t cameraMode;
    bool spotCameraCurrent;
    e3dVector camera;   // the spot camera's position, engine units
    e3dVector fixedEye; // the car-fixed camera's eye, engine units
    e3dVector raised;   // the car model's position raised by the spot height
    int32_t nextGate;
    int32_t lastLap, bestLap;
    int32_t engineHz;   // the engine sample's channel frequency; -1 without one
    int32_t expectedHz; // what the engine speed asks for
    bool offRoad;       // a wheel stands on a surface other than asphalt or kerb
};

// The game's parts with a hook per frame (after the engine update, on the game thread): it
// records the car and may press keys for the next tick.
class DriveParts : public ge_GameParts {
public:
    void CombatFrame(ge_Scene &scene) override {
        ge_Vehicle *v = scene.currentVehicle;
        CarFrame f{};
        f.engineHz = f.expectedHz = -1;
        if (v && v->body) {
            f.car = v->name;
            f.position = v->body->position;
            v->LocalToWorldVector({0, 0, 1}, f.heading);
            f.speed = v->GetSpeed();
            f.verticalSpeed = v->body->velocity.y;
            f.gear = v->engine ? v->engine->gear : -1;
            f.steerInput = v->steerInput;
            for (ge_Wheel *w = v->wheels.First(); w; w = ge_NamedList<ge_Wheel>::Next(w)) {
                f.wheelsDown += w->InContact() ? 1 : 0;
                const ge_SurfaceType *s = w->contact.surface;
                if (w->InContact() &&
                    (!s || (strcmp(s->name, "asphalt") != 0 && strcmp(s->name, "kerb") != 0)))
                    f.offRoad = true;
            }
            f.drawn = v->entity && (v->entity->flags & GE_HANDLE_RENDERED);
            f.cameraMode = scene.cameraMode;
            ge_NodeHandle *spot = scene.cameras[GE_CAM_SPOT];
            f.spotCameraCurrent = spot && scene.currentCamera == spot;
            if (spot)
                spot->GetVector(&f.camera.x, GE_VEC_POSITION);
            const float *c = v->externalCamera;
            v->LocalToWorldPoint({c[0], c[1], c[2]}, f.fixedEye);
            f.fixedEye = {f.fixedEye.x * 100, f.fixedEye.y * 100, f.fixedEye.z * 100};
            if (v->entity)
                v->entity->GetVector(&f.raised.x, GE_VEC_POSITION);
            f.raised.y += ge_GetGame().spotCamera[0];
            if (g_physicsWorld) {
                f.nextGate = g_physicsWorld->GetNextGate(v->index);
                f.lastLap = g_physicsWorld->GetLastLapTime(v->index);
                f.bestLap = g_physicsWorld->GetBestLapTime(v->index);
            }
            if (v->engineSample && v->engineSample->channel >= 0 && v->engine) {
                f.engineHz = sound::FSOUND_GetFrequency(v->engineSample->channel);
                const double hz = v->engine->omega * 0.15915494 * 60.0 * 22000.0 /
                                  v->engineSampleRpm;
                f.expectedHz = std::min(60000, std::max(2000, int32_t(hz)));
            }
        }
        frames.push_back(f);
        if (onFrame)
            onFrame(scene, static_cast<int32_t>(frames.size()));
    }
    std::vector<CarFrame> frames;
    std::function<void(ge_Scene &, int32_t)> onFrame;
};

// Key state for the next tick, by DirectInput code.
void Key(uint8_t code, bool down) { input::Keyboard_Feed(code, down); }

constexpr uint8_t kGas = 200, kBrake = 208, kLeft = 51, kRight = 52, kCamera = 46, kEnter = 28;
constexpr uint8_t kSetCar02 = 3; // key 2: SET_CAR_1, the second car of the list

class DriveTest : public test::GameThreadFixture {
protected:
    virtual const char *Place() const { return "Track01"; }
    void SetUp() override {
        ReadDataCopy(dir);
        ge_Thread.cameraType = 2;
        ge_Thread.gridCounter = 0;
        input::Keyboard_ReleaseAll();
        ge_InitKeyBindings();
        previousReaders = ge_SetSceneReaders(&ge_GetGameReaders());
        Start(dir.File("data"), Place(), ge_GetGameSceneEngine(), &parts);
    }
    void TearDown() override {
        input::Keyboard_ReleaseAll();
        ge_SetSceneReaders(previousReaders);
        test::GameThreadFixture::TearDown();
        ge_GetGame().SetGlobalScaling(0.55f);
    }
    // The game thread, closing after the given frame.
    void Run(int32_t frames) {
        ge_Thread.closeAfterFrame = frames;
        test::GameThreadFixture::Run(20000);
        ASSERT_EQ(ge_ExitCode, 0);
    }

    test::TempDir dir;
    DriveParts parts;
    ge_SceneReaders *previousReaders = nullptr;
};

TEST_F(DriveTest, TheCarSettlesOnTheGridIsDrawnAndDrivesOnGas) {
    // At rest for 3 s, then GAS for 3 s.
    parts.onFrame = [](ge_Scene &, int32_t f) {
        if (f == 210)
            Key(kGas, true);
    };
    Run(420);
    ASSERT_GE(parts.frames.size(), 420u);
    const CarFrame &rest = parts.frames[209];
    EXPECT_EQ(rest.car, "Car01");
    EXPECT_EQ(rest.wheelsDown, 4);
    EXPECT_LT(std::fabs(rest.verticalSpeed), 0.01f);
    EXPECT_LT(rest.speed, 0.05f);
    EXPECT_TRUE(rest.drawn);
    // Grid position 0: the front at (-2.5, -1.2, 6) facing +z.
    EXPECT_NEAR(rest.position.x, -2.5f, 0.05f);
    EXPECT_NEAR(rest.heading.z, 1.0f, 1e-3f);
    const CarFrame &end = parts.frames[419];
    EXPECT_GT(end.position.z - rest.position.z, 10.0f);
    EXPECT_GT(end.speed * 3.6f, 30.0f);
    EXPECT_EQ(end.wheelsDown, 4);
}

TEST_F(DriveTest, TheCameraTypeKeySwitchesBetweenChaseAndCarFixed) {
    parts.onFrame = [](ge_Scene &, int32_t f) {
        if (f == 1)
            Key(kGas, true);
        if (f == 100 || f == 200)
            Key(kCamera, true);
        if (f == 101 || f == 201)
            Key(kCamera, false);
    };
    Run(300);
    ASSERT_GE(parts.frames.size(), 300u);
    for (int f : {90, 150, 250}) {
        const CarFrame &c = parts.frames[f];
        EXPECT_TRUE(c.spotCameraCurrent) << f;
        if (f == 150) {
            // Car-fixed: at the ExternalCameraCoord: eye of the car.
            EXPECT_EQ(c.cameraMode, 1);
            EXPECT_NEAR(c.camera.Distance(c.fixedEye), 0.0, 1.0) << f;
        } else {
            // Chasing: about SpotCameraCoord:'s 5 m from the raised car (the car model has
            // moved on by the engine's update after the last step), behind it.
            EXPECT_EQ(c.cameraMode, 2);
            EXPECT_NEAR(c.camera.Distance(c.raised), 500.0, 25.0) << f;
            EXPECT_LT((c.camera.x - c.raised.x) * c.heading.x +
                          (c.camera.z - c.raised.z) * c.heading.z,
                      -400.0f)
                << f;
        }
    }
}

TEST_F(DriveTest, SetCarTwoTakesCar02WhereCar01Stood) {
    // Key 2 (DirectInput 3) is SET_CAR_1: the second car of the list.
    parts.onFrame = [](ge_Scene &scene, int32_t f) {
        if (f == 1)
            Key(kGas, true);
        if (f == 100) {
            Key(kGas, false);
            Key(3, true);
        }
        if (f == 101)
            Key(3, false);
        if (f == 150) {
            ge_Vehicle *one = scene.vehicles.Find("Car01");
            ge_Vehicle *two = scene.vehicles.Find("Car02");
            EXPECT_FALSE(one->entity->flags & GE_HANDLE_RENDERED);
            EXPECT_TRUE(two->entity->flags & GE_HANDLE_RENDERED);
            EXPECT_EQ(dBodyIsEnabled(one->body->odeBody), 0);
            EXPECT_NE(dBodyIsEnabled(two->body->odeBody), 0);
            Key(kGas, true);
        }
    };
    Run(250);
    ASSERT_GE(parts.frames.size(), 250u);
    const CarFrame &before = parts.frames[99], &after = parts.frames[102];
    EXPECT_EQ(before.car, "Car01");
    EXPECT_EQ(after.car, "Car02");
    // Placed with its front at Car01's centre, facing its way: its own centre half a length
    // (2 m) behind that.
    EXPECT_NEAR(after.heading.z, before.heading.z, 0.01f);
    EXPECT_NEAR(after.position.x, before.position.x - before.heading.x * 2.0f, 0.3f);
    EXPECT_NEAR(after.position.z, before.position.z - before.heading.z * 2.0f, 0.3f);
    EXPECT_GT(parts.frames[249].position.z, after.position.z + 2.0f);
}

TEST_F(DriveTest, OperateTakesTheCarToTheNearestPit) {
    parts.onFrame = [](ge_Scene &, int32_t f) {
        if (f == 100)
            Key(kEnter, true);
        if (f == 101)
            Key(kEnter, false);
    };
    Run(200);
    ASSERT_GE(parts.frames.size(), 200u);
    // From the grid the second pit, (-80, -1.2, 40) facing (-80, -1.2, 30), is the nearer:
    // the body stands half its length behind that front, facing -z.
    const CarFrame &c = parts.frames[199];
    EXPECT_NEAR(c.position.x, -80.0f, 0.05f);
    EXPECT_NEAR(c.position.z, 42.0f, 0.1f);
    EXPECT_NEAR(c.heading.z, -1.0f, 1e-2f);
    EXPECT_EQ(c.wheelsDown, 4);
}

TEST_F(DriveTest, ACarThatLeavesTheCircuitStopsAtTheFenceOnTheGround) {
    // Gas held straight on past the first bend: over the grass and the ground to the fence a
    // metre inside the ground's far edge (z = 174), where it stops instead of falling off.
    parts.onFrame = [](ge_Scene &, int32_t f) {
        if (f == 1)
            Key(kGas, true);
    };
    Run(1000);
    ASSERT_GE(parts.frames.size(), 1000u);
    float farthest = -1e9f;
    for (const CarFrame &f : parts.frames)
        farthest = std::max(farthest, f.position.z);
    EXPECT_GT(farthest, 165.0f);
    EXPECT_LT(farthest, 174.0f);
    const CarFrame &end = parts.frames.back();
    EXPECT_GT(end.position.y, -1.5f);
    EXPECT_EQ(end.wheelsDown, 4);
}

// The centre line of the sample circuit: the start straight along +z at x = 0 from z = -40,
// a half circle of 40 m round (-40, 110), the back straight along -z at x = -80 and a half
// circle round (-40, -40).
e3dVector CentreLine(double s) {
    const double pi = 3.14159265358979323846, straight = 150, r = 40, arc = pi * r;
    const double lap = 2 * straight + 2 * arc;
    s = std::fmod(s, lap);
    if (s < 0)
        s += lap;
    if (s < straight)
        return {0.0f, 0.0f, float(-40 + s)};
    s -= straight;
    if (s < arc)
        return {float(-r + r * std::cos(s / r)), 0.0f, float(110 + r * std::sin(s / r))};
    s -= arc;
    if (s < straight)
        return {float(-2 * r), 0.0f, float(110 - s)};
    s -= straight;
    return {float(-r + r * std::cos(pi + s / r)), 0.0f, float(-40 + r * std::sin(pi + s / r))};
}

// Arc length of the centre-line point nearest to p (in x and z).
double NearestArc(const e3dVector &p) {
    double best = 0, bestD = 1e30;
    for (double s = 0; s < 552; s += 0.5) {
        const e3dVector c = CentreLine(s);
        const double d = (c.x - p.x) * (c.x - p.x) + (c.z - p.z) * (c.z - p.z);
        if (d < bestD) {
            bestD = d;
            best = s;
        }
    }
    return best;
}

TEST_F(DriveTest, ASteeringControllerDrivesALap) {
    // Aim 8 m ahead on the centre line at about 45 km/h; the steering keys keep the car's
    // steering input near a wanted one, turned towards the aim point (left, negative, when the
    // aim lies left of the heading: towards -x when heading +z).
    parts.onFrame = [this](ge_Scene &, int32_t) {
        const CarFrame &f = parts.frames.back();
        if (f.lastLap > 0) {
            ge_GetGame().quitRequest = 1;
            return;
        }
        const e3dVector aim = CentreLine(NearestArc(f.position) + 8.0);
        const float tx = aim.x - f.position.x, tz = aim.z - f.position.z;
        const float cross = f.heading.x * tz - f.heading.z * tx;
        const float dot = f.heading.x * tx + f.heading.z * tz;
        const float wanted =
            std::max(-1000.0f, std::min(1000.0f, -2500.0f * std::atan2(cross, dot)));
        Key(kLeft, f.steerInput > wanted + 30.0f);
        Key(kRight, f.steerInput < wanted - 30.0f);
        Key(kGas, f.speed < 12.0f);
        Key(kBrake, f.speed > 16.0f);
    };
    Run(6000);
    ASSERT_FALSE(parts.frames.empty());
    const CarFrame &last = parts.frames.back();
    EXPECT_GT(last.lastLap, 20000) << "at " << last.position.x << " " << last.position.z;
    EXPECT_LT(last.lastLap, 90000);
    EXPECT_EQ(last.bestLap, last.lastLap);
    EXPECT_EQ(last.wheelsDown, 4);
}

TEST_F(DriveTest, ATapOfASteeringKeyAtCitySpeedTurnsTheCarAFewDegrees) {
    // Up to about 40 km/h on the start straight, then Left for 0.4 s (28 ticks) and nothing
    // for a second: the car turns a little and runs straight on.
    int32_t tapAt = -1;
    parts.onFrame = [&](ge_Scene &, int32_t f) {
        const CarFrame &c = parts.frames.back();
        if (tapAt < 0) {
            Key(kGas, c.speed * 3.6f < 40.0f);
            if (c.speed * 3.6f >= 40.0f)
                tapAt = f;
        }
        Key(kLeft, tapAt > 0 && f < tapAt + 28);
    };
    Run(600);
    ASSERT_GT(tapAt, 0);
    ASSERT_GE(parts.frames.size(), size_t(tapAt + 28 + 70));
    const CarFrame &before = parts.frames[size_t(tapAt - 1)];
    const CarFrame &after = parts.frames[size_t(tapAt + 28 + 70)];
    const double turned =
        std::atan2(before.heading.x * after.heading.z - before.heading.z * after.heading.x,
                   before.heading.x * after.heading.x + before.heading.z * after.heading.z) *
        180.0 / 3.14159265358979323846;
    // Positive: to the left.
    EXPECT_GT(turned, 1.0);
    EXPECT_LT(turned, 15.0);
    EXPECT_FLOAT_EQ(after.steerInput, 0.0f);
}

// A place of the sample, the way round its lap is driven on the centre line (+1 from the
// start straight's -z end towards +z, -1 the other way), the speed a driver keeps there (less
// where the grip is less) and the car: 0 Car01, 1 Car02 (taken with key 2 before driving).
struct LapPlace {
    const char *place;
    int direction;
    float kmh;
    int car;
};

std::string LapName(const LapPlace &p) { return std::string(p.place) + (p.car ? "_Car02" : ""); }
void PrintTo(const LapPlace &p, std::ostream *os) { *os << LapName(p); }

class KeyboardLap : public DriveTest, public testing::WithParamInterface<LapPlace> {
protected:
    const char *Place() const override { return GetParam().place; }
};

// A driver at the keyboard: every 100 ms it decides from what it saw 150 ms before (the car's
// place, heading, turn rate and speed), and only presses or releases Up, Down, Left and Right.
// It aims at the centre line some way ahead and steers while the car turns less than the aim
// asks, lets go when it turns about right, and keeps its speed with Up and Down.
TEST_P(KeyboardLap, AKeyboardOnlyDriverDrivesALapOnTheRoad) {
    constexpr int32_t kDecideFrames = 7; // 100 ms at 70 ticks a second
    constexpr int32_t kReactFrames = 11; // the state seen is 150 ms old (rounded up)
    const LapPlace lap = GetParam();
    const float target = lap.kmh / 3.6f;
    std::string shownLastLap;
    parts.onFrame = [&](ge_Scene &scene, int32_t f) {
        if (parts.frames.back().lastLap > 0) {
            ge_HudLine lines[GE_HUD_LINES];
            const int32_t n = ge_VehicleHudLines(*scene.currentVehicle, lines);
            for (int32_t i = 0; i < n; ++i)
                if (strncmp(lines[i].text, "Last lap: ", 10) == 0)
                    shownLastLap = lines[i].text + 10;
            ge_GetGame().quitRequest = 1;
            return;
        }
        if (lap.car && f <= 2)
            Key(kSetCar02, f == 1);
        if (f % kDecideFrames != 0 || f <= kReactFrames + kDecideFrames)
            return;
        const CarFrame &seen = parts.frames[size_t(f - 1 - kReactFrames)];
        const CarFrame &before = parts.frames[size_t(f - 1 - kReactFrames - kDecideFrames)];
        const float look = 8.0f + 0.8f * seen.speed;
        const e3dVector aim = CentreLine(NearestArc(seen.position) + lap.direction * look);
        const float tx = aim.x - seen.position.x, tz = aim.z - seen.position.z;
        // Positive: the aim lies to the left; the car turns left.
        const float alpha = std::atan2(seen.heading.x * tz - seen.heading.z * tx,
                                       seen.heading.x * tx + seen.heading.z * tz);
        const float dt = kDecideFrames / 70.0f;
        const float turn = (before.heading.x * seen.heading.z - before.heading.z * seen.heading.x) /
                           dt;
        const float wanted = 2.0f * seen.speed * std::sin(alpha) / std::hypot(tx, tz);
        const float band = 0.04f;
        Key(kLeft, turn < wanted - band);
        Key(kRight, turn > wanted + band);
        Key(kGas, seen.speed < target - 0.5f);
        Key(kBrake, seen.speed > target + 2.0f);
    };
    Run(14000);
    ASSERT_FALSE(parts.frames.empty());
    const CarFrame &last = parts.frames.back();
    EXPECT_EQ(last.car, lap.car ? "Car02" : "Car01");
    int32_t offRoad = 0, firstOff = -1;
    for (size_t i = 0; i < parts.frames.size(); ++i)
        if (parts.frames[i].offRoad) {
            ++offRoad;
            if (firstOff < 0)
                firstOff = int32_t(i);
        }
    EXPECT_EQ(offRoad, 0) << "first at frame " << firstOff << ": "
                          << parts.frames[size_t(std::max(firstOff, 0))].position.x << " "
                          << parts.frames[size_t(std::max(firstOff, 0))].position.z;
    EXPECT_GT(last.lastLap, 20000) << "at " << last.position.x << " " << last.position.z;
    char text[16];
    EXPECT_EQ(shownLastLap, ge_LapText(last.lastLap, text));
    EXPECT_EQ(last.wheelsDown, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Places, KeyboardLap,
    testing::Values(LapPlace{"Track01", 1, 45, 0}, LapPlace{"Track01", 1, 45, 1},
                    LapPlace{"Track03", -1, 45, 0}, LapPlace{"Track04", 1, 28, 0},
                    LapPlace{"Track05", -1, 28, 0}, LapPlace{"Track06", 1, 14, 0}),
    [](const testing::TestParamInfo<LapPlace> &i) { return LapName(i.param); });

TEST_F(DriveTest, TheEngineChannelFollowsTheEngineSpeedOnTheNullOutput) {
    ASSERT_TRUE(sound::FSOUND_SetOutput(sound::OUTPUT_NONE));
    ge_StartupChoices.audioOn = 1;
    ge_StartupChoices.audioDevice = 0;
    ge_StartupChoices.audioQuality = 0;
    ge_StartupChoices.audioDisabled = 0;
    ge_GetGame().audioOn = 1;
    parts.onFrame = [](ge_Scene &, int32_t f) {
        if (f == 20)
            Key(kGas, true);
    };
    Run(300);
    ge_StartupChoices.audioDevice = -1;
    ASSERT_GE(parts.frames.size(), 300u);
    int changes = 0;
    for (size_t i = 1; i < parts.frames.size(); ++i) {
        const CarFrame &f = parts.frames[i];
        ASSERT_GE(f.engineHz, 2000) << i;
        EXPECT_EQ(f.engineHz, f.expectedHz) << i;
        changes += f.engineHz != parts.frames[i - 1].engineHz;
    }
    EXPECT_GT(changes, 10);
    EXPECT_GT(parts.frames.back().engineHz, 5000);
}

} // namespace
