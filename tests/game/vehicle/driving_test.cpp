// The sample car driven by its keys, tick by tick through the physics world's fixed-step loop
// with an injected clock: settling on the grid, accelerating through the gears, braking,
// steering, reversing, and a steady cruise. Each case runs on a flat ground and on the sample
// place Track01 loaded through the real engine (headless).

#include "car_fixture.h"
#include "game/app/game_thread.h"
#include "game/app/scene_engine.h"
#include "game/core/units.h"
#include "game/script/script.h"
#include "game/state/game_thread_shared.h"
#include "game/vehicle/car_parts.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/wheel.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/ge_display.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using vehicle_test::CarTest;
using vehicle_test::SetMs;

enum class Place { Ground, Track01 };

class Driving : public CarTest, public testing::WithParamInterface<Place> {
protected:
    void SetUp() override {
        CarTest::SetUp();
        if (GetParam() == Place::Track01) {
            LoadTrack01();
            if (HasFatalFailure() || IsSkipped())
                return;
            track = Scene().FindTrack("Track01");
        } else {
            ASSERT_EQ(Load(SampleText()), 1) << osi_LastErrorLine();
            track = vehicle_test::MakeGroundTrack(600, 60, [](float, float) { return 0.0f; });
            Scene().tracks.Append(track);
        }
        car = Scene().vehicles.Find("Car01");
        ASSERT_NE(car, nullptr);
        ASSERT_NE(track, nullptr);
        Scene().currentTrack = track;
        Scene().currentVehicle = car;
        car->track = track;
        car->engine->flags |= GE_ENGINE_AUTO_SHIFT;
        car->PlaceAtStart(0, 0);
        car->EnableBody(1);
        const float *grid = track->GetGridPosition(0);
        start = {grid[0], grid[1], grid[2]};
        const float dx = grid[3] - grid[0], dz = grid[5] - grid[2];
        const float length = std::sqrt(dx * dx + dz * dz);
        ASSERT_GT(length, 0);
        ahead = {dx / length, 0, dz / length};
        SetMs(10000);
        world->clock->Reset();
        world->clock->Start();
        ge_VehicleAfterStepHook = nullptr;
    }
    void TearDown() override {
        ge_VehicleAfterStepHook = nullptr;
        Scene().currentTrack = nullptr;
        CarTest::TearDown();
        Scene().tracks.DeleteAll();
        if (GetParam() == Place::Track01) {
            ge_FreeSceneWorld(Scene());
            Scene().Reset();
            // The place's programs were compiled for a link that this test never runs.
            ge_ScriptClearPendingLinks();
            ge_SetSceneEngine(nullptr);
            test::CloseDisplay();
            ge_WorldScale = savedScale;
        }
    }
    // The sample place's gameplay files through the real engine, as a game pass reads them.
    void LoadTrack01() {
        ASSERT_TRUE(test::BindRealEngineOnce());
        ge_SetSceneEngine(&engine);
        ge_Game &game = ge_GetGame();
        const std::string data = test::SourceDir() + "/data";
        snprintf(game.gamePath, sizeof game.gamePath, "%s", data.c_str());
        snprintf(game.place, sizeof game.place, "Track01");
        // The sample's Config.gsc says GlobalScaling: 1.0.
        savedScale = ge_WorldScale;
        ge_WorldScale = 1.0f;
        ge_SceneSetDataDirectory(game.gamePath);
        for (const char *file : {"Scene", "Track", "Vehicle"}) {
            const std::string path = data + "/Track01/gameplay/" + file + ".isc";
            ASSERT_EQ(Scene().Load(path.c_str()), 1) << path << ": " << osi_LastErrorLine();
        }
        // Loading changes into the place's folders; the logs stay in the test's own.
        std::filesystem::current_path(dir->Path());
        ge_Track *t = Scene().FindTrack("Track01");
        if (!t || !t->tree || t->tree->TriangleCount() == 0 || t->gridCount == 0)
            GTEST_SKIP() << "the sample place Track01 has no circuit with a grid yet ("
                         << (t ? t->meshes.count : -1) << " collision meshes, "
                         << (t && t->tree ? t->tree->TriangleCount() : 0) << " triangles, "
                         << (t ? t->gridCount : 0) << " grid positions)";
    }
    // On Track01, the steering keys that keep the car on the circuit's centre line (a stadium
    // of two 150 m straights along z joined by half circles of 40 m); nothing on the ground.
    void FollowCircuit() {
        if (GetParam() != Place::Track01)
            return;
        const float r = 40, straight = 150, z0 = -40, z1 = z0 + straight, pi = 3.14159265f;
        const e3dVector &p = car->body->position;
        // Arc length of the nearest centre-line point, then the point 10 m further on.
        float s;
        if (p.z > z1)
            s = straight + r * std::atan2(p.z - z1, p.x + r);
        else if (p.z < z0)
            s = 2 * straight + pi * r + r * (std::atan2(p.z - z0, p.x + r) + pi);
        else if (p.x > -r)
            s = p.z - z0;
        else
            s = straight + pi * r + (z1 - p.z);
        s = std::fmod(s + 10, 2 * straight + 2 * pi * r);
        float tx, tz;
        if (s < straight) {
            tx = 0, tz = z0 + s;
        } else if (s < straight + pi * r) {
            const float a = (s - straight) / r;
            tx = -r + r * std::cos(a), tz = z1 + r * std::sin(a);
        } else if (s < 2 * straight + pi * r) {
            tx = -2 * r, tz = z1 - (s - straight - pi * r);
        } else {
            const float a = pi + (s - 2 * straight - pi * r) / r;
            tx = -r + r * std::cos(a), tz = z0 + r * std::sin(a);
        }
        e3dVector f;
        car->LocalToWorldVector({0, 0, 1}, f);
        const float dx = tx - p.x, dz = tz - p.z;
        // Positive: the target lies towards the car's +x (its right).
        const float err = std::atan2(f.z * dx - f.x * dz, f.x * dx + f.z * dz);
        const float want = std::fmax(-1000.0f, std::fmin(1000.0f, err * 3000));
        Press("STEER_RIGHT", car->steerInput < want - 40);
        Press("STEER_LEFT", car->steerInput > want + 40);
    }
    // Distance along the grid's direction and across it, from the grid place.
    float Along() const {
        const e3dVector &p = car->body->position;
        return (p.x - start.x) * ahead.x + (p.z - start.z) * ahead.z;
    }
    float Across() const {
        const e3dVector &p = car->body->position;
        return ahead.z * (p.x - start.x) - ahead.x * (p.z - start.z);
    }

    // One tick at 70 per second: keys, the car's input, the fixed steps up to the new time.
    void Tick() {
        car->HandleInput();
        ge_LatchKeyBindings();
        tickCount += 1;
        SetMs(10000 + tickCount * 1000 / 70);
        world->RunTick(car->stepClient);
    }
    void Drive(float seconds, const std::function<void()> &each = nullptr) {
        for (int i = 0, n = int(seconds * 70); i < n; ++i) {
            Tick();
            if (each)
                each();
        }
    }
    float VerticalSpeed() const { return std::fabs(car->body->velocity.y); }
    float ForwardSpeed() const { return car->body->localVelocity.z; }
    int WheelsTouching() const {
        int n = 0;
        for (ge_Wheel *w = car->wheels.First(); w; w = car->wheels.Next(w))
            n += w->InContact();
        return n;
    }
    bool LengthsWithinLimits() const {
        for (ge_Suspension *s = car->suspensions.First(); s; s = car->suspensions.Next(s))
            if (s->length < s->minLength || s->length > s->maxLength)
                return false;
        return true;
    }

    ge_Vehicle *car = nullptr;
    ge_Track *track = nullptr;
    ge_GameSceneEngine engine;
    e3dVector start = {0, 0, 0};
    e3dVector ahead = {0, 0, 1};
    int64_t tickCount = 0;
    float savedScale = 1.0f;
};

TEST_P(Driving, SettlesOnTheGridAndStays) {
    float settledAt = -1;
    Drive(3, [&] {
        if (settledAt < 0 && VerticalSpeed() < 0.01f && WheelsTouching() == 4 && tickCount > 10)
            settledAt = float(tickCount) / 70;
    });
    EXPECT_GE(settledAt, 0) << "vertical speed " << VerticalSpeed();
    EXPECT_LE(settledAt, 3.0f);
    const e3dVector rest = car->body->position;
    Drive(2, [&] {
        EXPECT_LT(VerticalSpeed(), 0.01f);
        EXPECT_EQ(WheelsTouching(), 4);
        EXPECT_TRUE(LengthsWithinLimits());
    });
    EXPECT_NEAR(car->body->position.x, rest.x, 0.01f);
    EXPECT_NEAR(car->body->position.z, rest.z, 0.01f);
    EXPECT_EQ(car->body->contactCount, 0); // the box never touches the ground
}

TEST_P(Driving, FullThrottlePassesAHundredUpshiftingInOrder) {
    Drive(2);
    std::vector<int> gears = {car->engine->gear};
    Press("GAS", true);
    int airborne = 0;
    float passedAt = -1;
    // Up to 10 s, ending when it passes 100 km/h (Track01's straight ends soon after).
    Drive(10, [&] {
        if (passedAt >= 0)
            return;
        if (car->engine->gear != gears.back())
            gears.push_back(car->engine->gear);
        airborne += WheelsTouching() < 4;
        if (car->GetSpeed() * 3.6f > 100.0f) {
            passedAt = float(tickCount) / 70 - 2;
            Press("GAS", false);
        }
    });
    Press("GAS", false);
    EXPECT_GT(passedAt, 0);
    EXPECT_LE(passedAt, 10.0f);
    ASSERT_GE(gears.size(), 3u);
    for (size_t i = 1; i < gears.size(); ++i)
        EXPECT_EQ(gears[i], gears[i - 1] + 1) << "gear change " << i;
    EXPECT_EQ(airborne, 0);
    EXPECT_NEAR(Across(), 0, 1.0f); // straight on
}

TEST_P(Driving, BrakingStops) {
    Drive(1);
    Press("GAS", true);
    Drive(4);
    Press("GAS", false);
    ASSERT_GT(ForwardSpeed(), 10.0f);
    // Once the wheels slow the gearbox drops into reverse, which then drives against the roll.
    Press("BRAKE", true);
    float slowest = 1e9f;
    Drive(8, [&] {
        slowest = std::fmin(slowest, std::fabs(ForwardSpeed()));
        if (slowest < 0.2f)
            Press("BRAKE", false);
    });
    EXPECT_LT(slowest, 0.2f);
}

TEST_P(Driving, HeldBrakeNeverSpeedsTheRollingCarUp) {
    // Brake held after some seconds of gas: the wheels lock, the box drops into reverse, whose
    // swapped pedals let the brakes off while the car still rolls forward. A wheel let off
    // spins back up towards the road's speed; overshooting it far, it pushed the car on by
    // up to 8 km/h.
    for (const float gas : {2.0f, 2.85f, 3.5f, 5.0f}) {
        car->PlaceAtStart(0, 0);
        Drive(1);
        Press("GAS", true);
        Drive(gas);
        Press("GAS", false);
        ASSERT_GT(ForwardSpeed(), 5.0f) << gas;
        Press("BRAKE", true);
        float atReverse = -1, fastestAfter = -1;
        Drive(6, [&] {
            if (car->engine->gear != 0)
                return;
            if (atReverse < 0)
                atReverse = ForwardSpeed();
            fastestAfter = std::fmax(fastestAfter, ForwardSpeed());
        });
        Press("BRAKE", false);
        ASSERT_GT(atReverse, 0.0f) << gas << " s: reverse went in while still rolling forward";
        EXPECT_LT(fastestAfter - atReverse, 0.5f) << gas << " s of gas"; // m/s
        EXPECT_LT(ForwardSpeed(), 0.0f) << gas << " s of gas";           // backing up at the end
    }
}

TEST_P(Driving, HeldSteeringTurnsThatWay) {
    for (const char *key : {"STEER_LEFT", "STEER_RIGHT"}) {
        car->PlaceAtStart(0, 0);
        Drive(1);
        Press("GAS", true);
        Drive(3);
        Press(key, true);
        Drive(1.5f);
        Press(key, false);
        Press("GAS", false);
        e3dVector forward;
        car->LocalToWorldVector({0, 0, 1}, forward);
        // Left is towards -x of the grid's frame.
        const float side = ahead.z * forward.x - ahead.x * forward.z;
        if (key[6] == 'L')
            EXPECT_LT(side, -0.2f) << key;
        else
            EXPECT_GT(side, 0.2f) << key;
        EXPECT_EQ(WheelsTouching(), 4) << key;
    }
}

TEST_P(Driving, BrakeFromRestEngagesReverseAndBacksUp) {
    Drive(2);
    Press("BRAKE", true);
    Drive(4);
    Press("BRAKE", false);
    EXPECT_EQ(car->engine->gear, 0);
    EXPECT_LT(ForwardSpeed(), -1.0f);
    EXPECT_LT(Along(), -2.0f);
}

TEST_P(Driving, ReverseHeldLongKeepsTheEngineUnderItsLimit) {
    // Reverse never shifts up: only the torque curve, none past 7500 rpm, holds the engine
    // (and a wheel spinning away under the unloaded rear) back.
    Drive(2);
    Press("BRAKE", true);
    float highestRpm = 0, fastest = 0;
    Drive(6, [&] {
        highestRpm = std::fmax(highestRpm, car->engine->Rpm());
        fastest = std::fmax(fastest, -ForwardSpeed());
    });
    Press("BRAKE", false);
    EXPECT_EQ(car->engine->gear, 0);
    EXPECT_GT(highestRpm, 6000.0f);
    EXPECT_LT(highestRpm, 7700.0f);
    EXPECT_GT(fastest * 3.6f, 30.0f);
    EXPECT_LT(fastest * 3.6f, 90.0f);
}

TEST_P(Driving, SteadyCruiseKeepsTheWheelSpinsSmooth) {
    Drive(1);
    const float target = 50 / 3.6f;
    float worstJump = 0;
    std::vector<float> last;
    bool measuring = false;
    static Driving *self;
    self = this;
    static std::vector<float> *spins;
    static float *worst;
    static bool *on;
    spins = &last, worst = &worstJump, on = &measuring;
    ge_VehicleAfterStepHook = [](ge_Vehicle &v) {
        std::vector<float> now;
        for (ge_Wheel *w = v.wheels.First(); w; w = v.wheels.Next(w))
            now.push_back(w->spinRate);
        if (*on && spins->size() == now.size())
            for (size_t i = 0; i < now.size(); ++i)
                *worst = std::fmax(*worst, std::fabs(now[i] - (*spins)[i]));
        *spins = now;
        (void)self;
    };
    Drive(12, [&] {
        Press("GAS", ForwardSpeed() < target);
        FollowCircuit();
        if (tickCount > 70 * 9)
            measuring = true;
    });
    Press("GAS", false);
    EXPECT_NEAR(ForwardSpeed(), target, 2.0f);
    EXPECT_LT(worstJump, 1.0f);
    EXPECT_EQ(WheelsTouching(), 4); // still on the road
}

INSTANTIATE_TEST_SUITE_P(Places, Driving, testing::Values(Place::Ground, Place::Track01),
                         [](const testing::TestParamInfo<Place> &p) {
                             return p.param == Place::Ground ? "Ground" : "Track01";
                         });

} // namespace
