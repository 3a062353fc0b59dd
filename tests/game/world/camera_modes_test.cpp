// The characters' camera placements on their own: first person, the spot camera inside a
// room's camera map (outside it, against a wall, through a portal, smoothing) and the look-at
// basis.

#include "game/core/units.h"
#include "game/state/scene.h"
#include "game/world/camera_place.h"
#include "game/world/room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const ge_CameraYawKeys kNoKeys = {false, false, false};
const ge_CameraYawKeys kUp = {true, false, false};
const ge_CameraYawKeys kDown = {false, true, false};
const ge_CameraYawKeys kReset = {false, false, true};

// Height A 70, lift D 30, distance B 350, pull-back E 25, smoothing S at world scale 1.
struct SpotSettings {
    float v[5] = {70.0f, 30.0f, 350.0f, 25.0f, 1.0f};
};

// A counter-clockwise rectangle x0..x1 by z0..z1 as a camera map.
void SetMap(ge_Room &room, double x0, double z0, double x1, double z1) {
    ge_WalkScene walk;
    walk.outline = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    ASSERT_EQ(room.spotWalker.graph.BuildBsp(walk), 0);
}

class SpotCamera : public testing::Test {
protected:
    void SetUp() override {
        savedScale = ge_WorldScale;
        ge_WorldScale = 1.0f;
        upright.SetIdentity();
    }
    void TearDown() override {
        scene.Reset();
        ge_WorldScale = savedScale;
    }
    // One placement of a character standing at `at`, facing -z.
    ge_CameraPlace Place(ge_Room &room, e3dVector at, int32_t refresh = 1) {
        return ge_PlaceSpotCamera(scene, room, at, upright, spot.v, &refresh, kNoKeys, state);
    }

    ge_Scene scene;
    ge_ChaseCameraState state;
    SpotSettings spot;
    e3dMatrix upright;
    float savedScale = 1.0f;
};

TEST(FirstPersonCamera, LookOffsetStopsAt55And150AndResets) {
    const float saved = ge_WorldScale;
    ge_WorldScale = 1.0f;
    float offset = 0.0f;
    ge_CameraPlace p{};
    for (int i = 0; i < 30; ++i)
        p = ge_PlaceFirstPersonCamera({0, 0, 0}, {0, 0, -1}, kUp, &offset);
    EXPECT_FLOAT_EQ(offset, 55.0f);
    EXPECT_FLOAT_EQ(p.position.z, -12.5f);
    EXPECT_FLOAT_EQ(p.target.z, -52.5f);
    EXPECT_FLOAT_EQ(p.target.y, 55.0f);
    p = ge_PlaceFirstPersonCamera({0, 0, 0}, {0, 0, -1}, kReset, &offset);
    EXPECT_FLOAT_EQ(offset, 0.0f);
    EXPECT_FLOAT_EQ(p.target.y, 0.0f);
    for (int i = 0; i < 100; ++i)
        ge_PlaceFirstPersonCamera({0, 0, 0}, {0, 0, -1}, kDown, &offset);
    EXPECT_FLOAT_EQ(offset, -150.0f);
    ge_WorldScale = saved;
}

// Where the camera lands for a character at the origin facing -z (the candidate point is
// 350 behind, at z 350): K is the point kept, lift the rise of the camera above Q.
struct SpotCase {
    const char *name;
    double mapZ1; // the camera map runs x -500..500, z -500..mapZ1; 0: no map
    double mapX0;
    float kZ;
    float lift;
};

TEST_F(SpotCamera, OutsideTheMapAgainstAWallAndWithoutAMap) {
    const float outsideLift = (1.0f - 10.0f / 350.0f) * 30.0f;
    const SpotCase cases[] = {
        {"outside the camera map: 10 behind Q", 175.0, 1000.0, 10.0f, outsideLift},
        {"against a wall at half the distance", 175.0, -500.0, 175.0f, 15.0f},
        {"a map wider than the distance", 1000.0, -500.0, 350.0f, 0.0f},
        {"no camera map", 0.0, 0.0, 350.0f, 0.0f},
    };
    for (const SpotCase &c : cases) {
        ge_Room room("Room");
        if (c.mapZ1 != 0.0)
            SetMap(room, c.mapX0, -500.0, c.mapX0 + 1000.0, c.mapZ1);
        const ge_CameraPlace p = Place(room, {0, 0, 0});
        // The camera stands E behind K and aims 150 ahead of Q; Q rises by half the lift.
        EXPECT_NEAR(p.position.x, 0.0f, 1e-3) << c.name;
        EXPECT_NEAR(p.position.z, c.kZ + 25.0f, 1e-3) << c.name;
        EXPECT_NEAR(p.position.y, 70.0f + c.lift, 1e-3) << c.name;
        EXPECT_NEAR(p.target.z, -150.0f, 1e-3) << c.name;
        EXPECT_NEAR(p.target.y, 70.0f + c.lift / 2, 1e-3) << c.name;
    }
}

TEST_F(SpotCamera, APortalLetsTheCameraIntoTheRoomBehindUnlessThatRoomIsMissing) {
    ge_Room *hall = new ge_Room("Hall");
    ge_Room *kitchen = new ge_Room("Kitchen");
    scene.rooms.Append(hall);
    scene.rooms.Append(kitchen);
    SetMap(*hall, -500.0, -500.0, 500.0, 175.0);
    SetMap(*kitchen, -500.0, -100.0, 500.0, 1000.0);
    ge_Portal *portal = new ge_Portal("Hall_Kitchen_1");
    const float segment[6] = {-100.0f, 0.0f, 175.0f, 100.0f, 0.0f, 175.0f};
    std::copy(segment, segment + 6, portal->segment);
    std::snprintf(portal->targetRoom, sizeof portal->targetRoom, "Kitchen");
    hall->portals.Append(portal);
    EXPECT_NEAR(Place(*hall, {0, 0, 0}).position.z, 375.0f, 1e-3);
    std::snprintf(portal->targetRoom, sizeof portal->targetRoom, "Cellar");
    EXPECT_NEAR(Place(*hall, {0, 0, 0}).position.z, 200.0f, 1e-3);
    // A character turned away from the portal: the way does not cross it.
    std::snprintf(portal->targetRoom, sizeof portal->targetRoom, "Kitchen");
    e3dMatrix turned;
    turned.SetEuler(0.0f, 3.14159265f, 0.0f);
    int32_t refresh = 1;
    const ge_CameraPlace p =
        ge_PlaceSpotCamera(scene, *hall, {0, 0, 0}, turned, spot.v, &refresh, kNoKeys, state);
    EXPECT_NEAR(p.position.z, -375.0f, 1e-2);
}

TEST_F(SpotCamera, SmoothingCoversOneSthOfTheWayAndZeroOrLessLandsAtOnce) {
    ge_Room room("Room");
    struct Case {
        float smoothing;
        float z; // the camera's z after the character stepped 150 along +z
    } const cases[] = {
        {15.0f, 350.0f + 150.0f / 15.0f + 25.0f}, {1.0f, 525.0f}, {0.0f, 525.0f}, {-3.0f, 525.0f}};
    for (const Case &c : cases) {
        state = ge_ChaseCameraState();
        spot.v[4] = c.smoothing;
        Place(room, {0, 0, 0}, 0); // the first placement ever lands at once
        const ge_CameraPlace p = Place(room, {0, 0, 150}, 0);
        EXPECT_NEAR(p.position.z, c.z, 1e-3) << c.smoothing;
        EXPECT_TRUE(std::isfinite(p.position.y));
    }
    // The refresh flag lands at once and is cleared.
    spot.v[4] = 15.0f;
    int32_t refresh = 1;
    const ge_CameraPlace p =
        ge_PlaceSpotCamera(scene, room, {0, 0, 1000}, upright, spot.v, &refresh, kNoKeys, state);
    EXPECT_NEAR(p.position.z, 1375.0f, 1e-3);
    EXPECT_EQ(refresh, 0);
}

TEST_F(SpotCamera, ZeroDistanceLiftsNothing) {
    ge_Room room("Room");
    spot.v[2] = 0.0f;
    const ge_CameraPlace p = Place(room, {10, 0, 20});
    EXPECT_FLOAT_EQ(p.position.y, 70.0f);
    EXPECT_FLOAT_EQ(p.target.y, 70.0f);
    EXPECT_FLOAT_EQ(p.position.x, 10.0f);
    EXPECT_FLOAT_EQ(p.position.z, 20.0f);
}

TEST(LookAtBasis, ForwardUpAndSideAndTheFallbacks) {
    e3dMatrix m;
    ASSERT_TRUE(ge_BuildLookAtBasis({0, 0, 0}, {0, 0, 10}, {0, 1, 0}, &m));
    EXPECT_FLOAT_EQ(m(2, 2), 1.0f);
    EXPECT_FLOAT_EQ(m(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(m(0, 0)), 1.0f);
    // Up along forward: the y axis; looking straight up with up y: the z axis.
    ASSERT_TRUE(ge_BuildLookAtBasis({0, 0, 0}, {5, 0, 0}, {2, 0, 0}, &m));
    EXPECT_FLOAT_EQ(m(1, 1), 1.0f);
    ASSERT_TRUE(ge_BuildLookAtBasis({0, 0, 0}, {0, 5, 0}, {0, 1, 0}, &m));
    EXPECT_FLOAT_EQ(m(1, 2), 1.0f);
    EXPECT_FALSE(ge_BuildLookAtBasis({1, 1, 1}, {1, 1, 1.0000001f}, {0, 1, 0}, &m));
}

} // namespace
