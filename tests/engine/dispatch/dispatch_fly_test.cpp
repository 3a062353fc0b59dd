/*
 * Drives the fly and orbit cameras with made-up keyboard states and checks where the source and
 * target points end up. Each test fills the key buffer through Press, calls a camera function and
 * compares the points with hand-computed positions. The points carry over from call to call, so
 * most expectations build on the step before. Speed, step and the fly camera's angles live outside
 * the fixture and outlast a call, which is why SetUp puts them back before each test.
 */
#include "engine/dispatch/dispatch_fly.h"

#include "engine/dispatch/dispatch.h"
#include "platform/input/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

class FlyCameras : public ::testing::Test {
protected:
    void SetUp() override {
        e3dFlySpeed = 50.0f;
        e3dFlyStep = 1.0f;
        e3dFlyCamera_Reset();
        std::memset(keys, 0, sizeof keys);
    }
    // Replaces the whole key state, so keys from an earlier Press are released. 0x80 is the high
    // bit that DirectInput sets for a key that is down.
    void Press(std::initializer_list<int> codes) {
        std::memset(keys, 0, sizeof keys);
        for (int c : codes)
            keys[c] = 0x80;
    }
    std::uint8_t keys[256];
};

double Length(const e3dVector &v) { return std::sqrt(v.Dot(v)); }

TEST_F(FlyCameras, ForwardAndSideStepsMoveBothPoints) {
    e3dVector source = {0, 0, 0}, target = {5, 5, 5};
    Press({input::DIK_Q});
    e3dFlyCamera(source, target, keys);
    EXPECT_FLOAT_EQ(source.z, -50.0f);
    // The target's old value (5, 5, 5) is not used: it is placed anew 1000 in front of the source,
    // and -50 - 1000 = -1050.
    EXPECT_FLOAT_EQ(target.z, -1050.0f);
    EXPECT_FLOAT_EQ(source.x, 0.0f);
    Press({input::DIK_Q, input::DIK_A}); // A is tested after Q: backwards
    e3dFlyCamera(source, target, keys);
    EXPECT_FLOAT_EQ(source.z, 0.0f);
    Press({input::DIK_W});
    e3dFlyCamera(source, target, keys);
    EXPECT_FLOAT_EQ(source.x, 50.0f);
    EXPECT_FLOAT_EQ(target.x, 50.0f);
    Press({input::DIK_W, input::DIK_E}); // E subtracts from W's step: no side move
    e3dFlyCamera(source, target, keys);
    EXPECT_FLOAT_EQ(source.x, 50.0f);
}

TEST_F(FlyCameras, YawAndPitchAreKeptAndPitchIsClamped) {
    e3dVector source = {0, 0, 0}, target = {0, 0, 0};
    Press({input::DIK_G});
    e3dFlyCamera(source, target, keys);
    // One call with G turns the view by 5 degrees: 1000 * sin 5° = 87.16. The absolute value
    // leaves the direction of the turn open.
    EXPECT_NEAR(std::fabs(target.x), 1000.0 * std::sin(5.0 * M_PI / 180.0), 1e-2);
    EXPECT_NEAR(Length(target), 1000.0, 1e-2);
    Press({});
    e3dFlyCamera(source, target, keys); // the yaw stays
    EXPECT_NEAR(std::fabs(target.x), 87.16, 1e-2);
    e3dFlyCamera_Reset();
    Press({input::DIK_U});
    for (int i = 0; i < 20; ++i)
        e3dFlyCamera(source, target, keys);
    // Twenty calls stop at the limit of 80 degrees, where the target is 1000 * sin 80° = 984.8 off
    // the source's height.
    EXPECT_NEAR(std::fabs(target.y), 1000.0 * std::sin(80.0 * M_PI / 180.0), 1e-1);
    Press({input::DIK_PRIOR});
    e3dFlyCamera(source, target, keys);
    EXPECT_FLOAT_EQ(e3dFlySpeed, 50.2f);
    e3dVector before = source;
    e3dFlyCamera(source, target, nullptr); // no key buffer: nothing moves
    EXPECT_TRUE(source.Equals(before));
}

TEST_F(FlyCameras, OrbitTurnsRisesAndDollies) {
    e3dVector source = {0, 0, 10}, target = {0, 0, 0};
    Press({input::DIK_LEFT});
    e3dOrbitCamera(source, target, keys);
    EXPECT_NEAR(Length(source), 10.0, 1e-4);
    // One call turns by 1 degree around the target, 10 * sin 1° = 0.17 sideways, and the distance
    // of 10 is kept.
    EXPECT_NEAR(std::fabs(source.x), 10.0 * std::sin(M_PI / 180.0), 1e-4);
    Press({input::DIK_DOWN});
    e3dOrbitCamera(source, target, keys);
    // The target is still at the origin, so the length of the source is its distance: 10 plus the
    // speed of 50.
    EXPECT_NEAR(Length(source), 60.0, 1e-3);
    Press({input::DIK_Q, input::DIK_W});
    e3dOrbitCamera(source, target, keys);
    EXPECT_FLOAT_EQ(source.y, 50.0f);
    EXPECT_FLOAT_EQ(target.y, 50.0f);
    source.y = 7;
    Press({input::DIK_U});
    e3dOrbitCamera(source, target, keys);
    // U brings the source, moved to height 7 above, level with the target again.
    EXPECT_FLOAT_EQ(source.y, target.y);
}

} // namespace
