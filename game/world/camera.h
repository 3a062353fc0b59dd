#pragma once
// The camera placements of the world: the built-in cameras by index and the vehicle camera
// modes (the car-fixed camera and the chase camera, both on "ge_Spot_Cam"). The placements are
// pure functions over the poses they follow, so the vehicle code and the tests feed them
// directly; ge_Scene::SelectCamera and ge_Scene::UpdateCameras apply them to the engine's
// camera entities. Game thread only.

#include "base/matrix.h"
#include "base/vector.h"

#include <cstdint>

class ge_Vehicle;

// Where a camera goes: eye, aim point (engine units) and roll (degrees).
struct ge_CameraPlace {
    e3dVector position;
    e3dVector target;
    float roll;
};

// What the vehicle camera modes read of a car, in engine units (physics units x 100 x the world
// scale): the car model's position and orientation (the model's +z points backwards), the chase
// distance (the car's third SpotCameraCoord: value, scaled), the car-fixed camera's eye and aim
// point in the world (ExternalCameraCoord:), and the body's rotation for the roll.
struct ge_VehicleCameraView {
    e3dVector entityPosition;
    e3dMatrix entityOrientation;
    float chaseDistance;
    e3dVector fixedEye;
    e3dVector fixedTarget;
    e3dMatrix bodyRotation;
};

// The yaw keys of the following cameras: the bindings "Camera Up", "Camera Down" and
// "Camera Reset" as held in the key state now.
struct ge_CameraYawKeys {
    bool up, down, reset;
};
ge_CameraYawKeys ge_ReadCameraYawKeys();

// The chase camera's values kept between calls (one copy for the program; the scene reset
// leaves them): its yaw offset (radians) and its last position.
struct ge_ChaseCameraState {
    float yaw = 0.0f;
    e3dVector previous = {0.0f, 0.0f, 0.0f};
    bool placed = false; // false until the first placement
};
extern ge_ChaseCameraState ge_ChaseCamera;

// The yaw offset after one call's keys: up adds 3 degrees, down subtracts 3, reset sets 0 (in
// that order, so reset wins).
float ge_CameraYawStep(float yaw, const ge_CameraYawKeys &keys);

// The chase camera (mode 2) for view with the spot parameters of the game object (height A,
// lift D, distance B, pull-back E, smoothing S, in that order, engine units but S). refresh:
// the scene's camera refresh flag, cleared when it was set (the placement then lands at once).
// state is read and updated (yaw from keys, previous position).
ge_CameraPlace ge_PlaceChaseCamera(const ge_VehicleCameraView &view, const float spot[5],
                                   int32_t *refresh, const ge_CameraYawKeys &keys,
                                   ge_ChaseCameraState &state);
// The car-fixed camera (mode 1): at the view's fixed eye, aiming at its target, rolled with the
// body: atan2(-m10, m11) in degrees, or atan2(m01, m00) when m10 and m11 are both 0.
ge_CameraPlace ge_PlaceFixedCamera(const ge_VehicleCameraView &view);

// Fills view from the vehicle's car model, body and camera settings; false when the vehicle has
// no entity (game/vehicle/).
bool ge_Vehicle_CameraView(ge_Vehicle &vehicle, ge_VehicleCameraView *view);
