#pragma once
// The camera placements of the world: the built-in cameras by index and the vehicle camera
// modes (the car-fixed camera and the chase camera, both on "ge_Spot_Cam"). The placements are
// pure functions over the poses they follow, so the vehicle code and the tests feed them
// directly; ge_Scene::SelectCamera and ge_Scene::UpdateCameras apply them to the engine's
// camera entities. Game thread only.

#include "base/core/matrix.h"
#include "base/core/vector.h"

#include <cstdint>

class ge_NodeHandle;
class ge_Vehicle;
class ge_Scene;
class ge_Room;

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
// Sets the camera entity's position, target and roll (degrees).
void ge_CameraApply(ge_NodeHandle *camera, const ge_CameraPlace &place);

// The camera mode setcamera remembers before it switches to mode 3 (camera_commands.cpp);
// resetcamera, setplace and csetplace, and the cut-scenes, doors, dialogs and chplace, restore
// it. 0 at start.
extern int32_t ge_RememberedCameraMode;

// Camera modes of the characters (camera_modes.cpp). The values kept between calls: one copy
// for the program, zero at start; the scene reset leaves them.
// The spot camera's yaw offset (radians) and previous position.
extern ge_ChaseCameraState ge_SpotCamera;
// The first-person vertical look offset (engine units, -150 .. 55).
extern float ge_FirstPersonLookOffset;

// The first-person camera (mode 1) at eye, looking along forward (the entity's forward vector):
// 12.5 x world scale ahead of the eye, aiming 40 further on, raised by the look offset, which
// the keys change afterwards (up +2 to at most 55, down -2 to at least -150, reset 0).
ge_CameraPlace ge_PlaceFirstPersonCamera(const e3dVector &eye, const e3dVector &forward,
                                         const ge_CameraYawKeys &keys, float *lookOffset);
// The spot camera (mode 2) for a character placed at `placed` whose entity has orientation,
// in room (its camera map and portals; the rooms behind the portals are found in scene), with
// the spot parameters of the game object (height A, lift D, distance B, pull-back E,
// smoothing S). refresh and state as for the chase camera. A distance B <= 0 lifts nothing; a
// portal naming no room is passed over.
ge_CameraPlace ge_PlaceSpotCamera(const ge_Scene &scene, const ge_Room &room,
                                  const e3dVector &placed, const e3dMatrix &orientation,
                                  const float spot[5], int32_t *refresh,
                                  const ge_CameraYawKeys &keys, ge_ChaseCameraState &state);
// An orientation looking from position to target: forward = target - position normalised, up
// made perpendicular to it (the y axis, then the z axis, when up is parallel to it), side = up x
// forward; the rows of *out are side, up, forward. False (out untouched) when position and target
// lie within 1e-6 of each other.
bool ge_BuildLookAtBasis(const e3dVector &position, const e3dVector &target, const e3dVector &up,
                         e3dMatrix *out);

// The free cameras' values kept between calls (camera_nav.cpp), zero at start.
struct ge_NavigatorKept {
    float forwardSpeed;
    float backAcceleration;
};
struct ge_AroundKept {
    float verticalSpeed;
    float targetHeight;
    float orbitSpeed; // degrees per call
    float zoom;       // +1 away from the target, -1 towards it
};
extern ge_NavigatorKept ge_NavigatorCamera;
extern ge_AroundKept ge_AroundCamera;

// The camera of ge_ScreenRay: source, target, field of view in degrees and the engine camera's
// aspect (its vertical projection scale against the horizontal one; 0: the engine's rule for a
// camera that sets none, height x 640 / (width x 480), which draws every screen as 4:3).
struct ge_RayCamera {
    e3dVector source, target;
    float fov;
    float aspect = 0.0f;
};
// The unit direction of the view ray through pixel (x, y) of a width x height screen (the zero
// vector for a camera without direction), as the engine's projection draws that pixel: the
// horizontal field of view spans the width, the vertical offset is scaled by the aspect.
void ge_ScreenRay(e3dVector *out, int32_t width, int32_t height, int32_t x, int32_t y,
                  ge_RayCamera camera);
