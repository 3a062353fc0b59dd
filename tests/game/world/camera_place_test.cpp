// The vehicle camera placements and the built-in cameras by index.

#include "game/world/camera_place.h"

#include "game/core/keys.h"
#include "game/core/units.h"
#include "game/state/scene.h"
#include "game/world/room.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

// A car model at p, turned by heading (radians) about y.
ge_VehicleCameraView ViewAt(e3dVector p, float heading, float chaseDistance) {
    ge_VehicleCameraView v{};
    v.entityPosition = p;
    v.entityOrientation.SetEuler(0.0f, heading, 0.0f);
    v.chaseDistance = chaseDistance;
    v.bodyRotation.SetIdentity();
    return v;
}

// Height A 70, lift D 30, distance B 350, pull-back E 25, smoothing S.
void Spot(float out[5], float smoothing) {
    const float s[5] = {70.0f, 30.0f, 350.0f, 25.0f, smoothing};
    for (int i = 0; i < 5; ++i)
        out[i] = s[i];
}

const ge_CameraYawKeys kNoKeys = {false, false, false};

TEST(ChaseCamera, StaysAtTheChaseDistanceFromTheRaisedCarWhateverTheSmoothing) {
    float spot[5];
    Spot(spot, 15.0f);
    ge_ChaseCameraState state;
    int32_t refresh = 1;
    const e3dVector q0 = {100.0f, 70.0f, 200.0f};
    // The first placement lands at once, behind the car (the model's +z is the car's back).
    ge_CameraPlace p =
        ge_PlaceChaseCamera(ViewAt({100, 0, 200}, 0, 500), spot, &refresh, kNoKeys, state);
    EXPECT_EQ(refresh, 0);
    EXPECT_NEAR(p.position.Distance(q0), 500.0, 1e-3);
    EXPECT_NEAR(p.position.x, 100.0f, 1e-3);
    EXPECT_GT(p.position.z, 200.0f);
    EXPECT_LT(p.target.z, 200.0f); // it aims ahead of the car
    EXPECT_FLOAT_EQ(p.roll, 0.0f);
    // The car jumps and turns: the smoothed camera lags, its distance stays.
    for (int i = 0; i < 5; ++i) {
        const e3dVector at = {300.0f + 20.0f * i, 10.0f, -50.0f};
        p = ge_PlaceChaseCamera(ViewAt(at, kPi / 2, 500), spot, &refresh, kNoKeys, state);
        const e3dVector q = {at.x, at.y + 70.0f, at.z};
        EXPECT_NEAR(p.position.Distance(q), 500.0, 1e-2) << i;
    }
    EXPECT_TRUE(state.previous.Equals(p.position));
}

TEST(ChaseCamera, RefreshLandsAtOnceAndSmoothingCoversAFifteenthOfTheWay) {
    float spot[5];
    Spot(spot, 15.0f);
    ge_ChaseCameraState state;
    int32_t refresh = 1;
    ge_PlaceChaseCamera(ViewAt({0, 0, 0}, 0, 350), spot, &refresh, kNoKeys, state);
    const e3dVector first = state.previous; // (0, 70, 350)
    EXPECT_NEAR(first.z, 350.0f, 1e-3);
    // With S = 1 every placement lands at once.
    Spot(spot, 1.0f);
    ge_CameraPlace p =
        ge_PlaceChaseCamera(ViewAt({0, 0, 1000}, 0, 350), spot, &refresh, kNoKeys, state);
    EXPECT_NEAR(p.position.z, 1350.0f, 1e-2);
    // A refresh after a jump lands at once even with S = 15.
    Spot(spot, 15.0f);
    refresh = 1;
    p = ge_PlaceChaseCamera(ViewAt({0, 0, 5000}, 0, 350), spot, &refresh, kNoKeys, state);
    EXPECT_NEAR(p.position.z, 5350.0f, 1e-2);
    EXPECT_EQ(refresh, 0);
}

TEST(ChaseCamera, YawKeysTurnThreeDegreesPerCallAndResetWins) {
    EXPECT_NEAR(ge_CameraYawStep(0.0f, {true, false, false}), 3.0 * kPi / 180.0, 1e-6);
    EXPECT_NEAR(ge_CameraYawStep(0.1f, {false, true, false}), 0.1 - 3.0 * kPi / 180.0, 1e-6);
    EXPECT_FLOAT_EQ(ge_CameraYawStep(0.1f, {true, false, true}), 0.0f);
    EXPECT_FLOAT_EQ(ge_CameraYawStep(0.1f, {true, true, false}), 0.1f);
    // Thirty calls with Camera Up swing the camera 90 degrees round the car: it then stands
    // to the car's side.
    float spot[5];
    Spot(spot, 1.0f);
    ge_ChaseCameraState state;
    int32_t refresh = 0;
    ge_CameraPlace p{};
    for (int i = 0; i < 30; ++i)
        p = ge_PlaceChaseCamera(ViewAt({0, 0, 0}, 0, 350), spot, &refresh, {true, false, false},
                                state);
    EXPECT_NEAR(std::fabs(p.position.x), 350.0f, 0.5f);
    EXPECT_NEAR(p.position.z, 0.0f, 0.5f);
}

TEST(FixedCamera, SitsAtTheEyeAndRollsWithTheBody) {
    ge_VehicleCameraView v = ViewAt({0, 0, 0}, 0, 0);
    v.fixedEye = {1, 2, 3};
    v.fixedTarget = {4, 5, 6};
    ge_CameraPlace p = ge_PlaceFixedCamera(v);
    EXPECT_TRUE(p.position.Equals(v.fixedEye));
    EXPECT_TRUE(p.target.Equals(v.fixedTarget));
    EXPECT_FLOAT_EQ(p.roll, 0.0f);
    // A body rolled 30 degrees about its z axis.
    v.bodyRotation.SetEuler(0.0f, 0.0f, 30.0f * kPi / 180.0f);
    EXPECT_NEAR(std::fabs(ge_PlaceFixedCamera(v).roll), 30.0f, 1e-3);
    // m10 = m11 = 0: the roll comes from atan2(m01, m00).
    v.bodyRotation.SetZero();
    v.bodyRotation(0, 0) = 1.0f;
    v.bodyRotation(0, 1) = 1.0f;
    EXPECT_NEAR(ge_PlaceFixedCamera(v).roll, 45.0f, 1e-4);
}

TEST(SceneCameras, SelectCameraByIndexAndIndexesThatChangeNothing) {
    ge_Scene scene;
    ge_NodeHandle *spot = reinterpret_cast<ge_NodeHandle *>(0x1000);
    ge_NodeHandle *fly = reinterpret_cast<ge_NodeHandle *>(0x2000);
    scene.cameras[GE_CAM_SPOT] = spot;
    scene.cameras[GE_CAM_FLY] = fly;
    EXPECT_EQ(scene.SelectCamera(2), spot);
    EXPECT_EQ(scene.SelectCamera(3), spot);
    EXPECT_EQ(scene.SelectCamera(9), spot);
    EXPECT_EQ(scene.SelectCamera(-1), spot);
    EXPECT_EQ(scene.SelectCamera(7), fly);
    EXPECT_EQ(scene.SelectCamera(4), nullptr); // no top camera in this scene
    EXPECT_EQ(scene.currentCamera, nullptr);
    EXPECT_EQ(scene.SelectCamera(0), nullptr); // no current room
    ge_Room room("Hall");
    room.camera = spot;
    scene.currentRoom = &room;
    EXPECT_EQ(scene.SelectCamera(0), spot);
    scene.currentRoom = nullptr;
    scene.cameras[GE_CAM_SPOT] = scene.cameras[GE_CAM_FLY] = nullptr;
}

TEST(SceneCameras, UpdateCamerasKeepsTheModeForANegativeOneAndNeedsAVehicle) {
    ge_Scene scene;
    EXPECT_EQ(scene.UpdateCameras(nullptr, 2), 1);
    EXPECT_EQ(scene.cameraMode, 2);
    EXPECT_EQ(scene.UpdateCameras(nullptr, -1), 1);
    EXPECT_EQ(scene.cameraMode, 2);
    EXPECT_EQ(scene.UpdateCameras(nullptr, 1), 1);
    EXPECT_EQ(scene.cameraMode, 1);
}

} // namespace
