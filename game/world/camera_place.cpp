// The built-in cameras by index and the vehicle camera modes.

#include "game/world/camera_place.h"

#include "game/core/keys.h"
#include "game/core/units.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/world/camera_local.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"

#include <cmath>

// Holds the vector steps and smoothing that the following cameras share, the two vehicle
// placements, the choice of a camera by mode index and the ray through a screen pixel. The
// placements compute a ge_CameraPlace from a view and kept state; ge_CameraApply writes such a
// place to an entity. ge_ChaseCamera keeps the chase camera's yaw and last position between calls,
// and smoothing starts from that position, so each placement depends on the one before.
ge_ChaseCameraState ge_ChaseCamera;

namespace {

constexpr float kYawStep = 0.05235987755982988f; // 3 degrees
constexpr double kRadToDeg = 57.29577951308232;

// Key-binding rows of the camera keys.
constexpr int kRowCameraUp = 2;
constexpr int kRowCameraDown = 3;
constexpr int kRowCameraReset = 4;

} // namespace

e3dVector ge_CameraUnit(const e3dVector &v) {
    e3dVector out;
    v.Normalize(out);
    return out;
}

e3dVector ge_CameraAlong(const e3dVector &from, const e3dVector &dir, float length) {
    e3dVector step, out;
    dir.Scale(step, length);
    from.Add(out, step);
    return out;
}

e3dMatrix ge_CameraTurnedAboutY(const e3dMatrix &m, float yaw) {
    e3dMatrix turn, out;
    turn.SetEuler(0.0f, yaw, 0.0f);
    m.Multiply(out, turn);
    return out;
}

e3dVector ge_CameraSmooth(const e3dVector &k, float smoothing, int32_t *refresh,
                          ge_ChaseCameraState &s) {
    // With previous set to k the comparison below finds no difference, so the first placement
    // lands exactly on k.
    if (!s.placed) {
        s.previous = k;
        s.placed = true;
    }
    e3dVector out = k;
    if (refresh && *refresh) {
        *refresh = 0;
    } else if (!k.Equals(s.previous) && smoothing > 0.0f) {
        // With S = 4 and 100 units to go, the first call covers 25 and the next a quarter of the
        // remaining 75, so the camera slows as it arrives.
        e3dVector d;
        k.Sub(d, s.previous);
        d.Scale(d, 1.0f / smoothing);
        s.previous.Add(out, d);
    }
    // Stored on every path, including a refresh, so the next call eases from where the camera
    // really is.
    s.previous = out;
    return out;
}

void ge_CameraApply(ge_NodeHandle *camera, const ge_CameraPlace &place) {
    camera->SetVector(place.position.x, place.position.y, place.position.z, GE_VEC_POSITION);
    camera->SetVector(place.target.x, place.target.y, place.target.z, GE_VEC_TARGET);
    // The roll travels in the first component of the vector; the other two are zero.
    camera->SetVector(place.roll, 0.0f, 0.0f, GE_VEC_ROLL);
}

ge_CameraYawKeys ge_ReadCameraYawKeys() {
    return {ge_KeyBindingDown(kRowCameraUp), ge_KeyBindingDown(kRowCameraDown),
            ge_KeyBindingDown(kRowCameraReset)};
}

float ge_CameraYawStep(float yaw, const ge_CameraYawKeys &keys) {
    if (keys.up)
        yaw += kYawStep;
    if (keys.down)
        yaw -= kYawStep;
    if (keys.reset)
        yaw = 0.0f;
    return yaw;
}

// Smoothing decides only the direction from which the car is seen. The final distance from q is
// always the view's chaseDistance, whatever the smoothing or pull-back did before.
ge_CameraPlace ge_PlaceChaseCamera(const ge_VehicleCameraView &view, const float spot[5],
                                   int32_t *refresh, const ge_CameraYawKeys &keys,
                                   ge_ChaseCameraState &state) {
    const float height = spot[0], lift = spot[1], distance = spot[2], pullBack = spot[3];
    const float smoothing = spot[4];
    e3dVector q = view.entityPosition;
    q.y += height;
    state.yaw = ge_CameraYawStep(state.yaw, keys);
    const e3dMatrix r = ge_CameraTurnedAboutY(view.entityOrientation, state.yaw);
    // The model's +z points backwards, so a positive distance lies behind the car.
    e3dVector behind = {0.0f, 0.0f, distance}, offset;
    behind.Transform(offset, r);
    e3dVector k;
    q.Add(k, offset);
    const float rise = distance > 0.0f ? static_cast<float>((1.0 - k.Distance(q) / distance) * lift)
                                       : 0.0f;
    k.y += rise;
    q.y += rise * 0.5f;
    // The camera eases while q stays with the car, so in a turn the camera swings round with a
    // delay.
    k = ge_CameraSmooth(k, smoothing, refresh, state);
    e3dVector toQ;
    q.Sub(toQ, k);
    const e3dVector u = ge_CameraUnit(toQ);
    const float ahead = 150.0f * ge_WorldScale;
    // Moves back along the line of sight by the pull-back and the lead together. Only the
    // direction from q to this point is used further on.
    const e3dVector kBack = ge_CameraAlong(ge_CameraAlong(k, u, -pullBack), u, -ahead);
    e3dVector fromQ;
    kBack.Sub(fromQ, q);
    const e3dVector w = ge_CameraUnit(fromQ);
    ge_CameraPlace place;
    place.position = ge_CameraAlong(q, w, view.chaseDistance);
    // Replaces what the smoothing stored, so that the next call starts from the place the camera
    // was really given.
    state.previous = place.position;
    place.target = ge_CameraAlong(q, u, ahead);
    place.roll = 0.0f;
    return place;
}

ge_CameraPlace ge_PlaceFixedCamera(const ge_VehicleCameraView &view) {
    const e3dMatrix &m = view.bodyRotation;
    const float m10 = m(1, 0), m11 = m(1, 1);
    // Upright, m10 = 0 and m11 = 1 give 0 degrees; m10 = -1 with m11 = 0 gives 90. With both 0
    // that angle is undefined, so the first row supplies it.
    const double roll = (m10 == 0.0f && m11 == 0.0f) ? std::atan2(m(0, 1), m(0, 0))
                                                     : std::atan2(-m10, m11);
    return {view.fixedEye, view.fixedTarget, static_cast<float>(roll * kRadToDeg)};
}

ge_NodeHandle *ge_Scene::RoomCamera() const { return currentRoom ? currentRoom->camera : nullptr; }

// Makes the camera of a mode current and hands it to the engine. An empty slot makes the current
// camera null and returns null, which callers must handle.
ge_NodeHandle *ge_Scene::SelectCamera(int32_t index) {
    ge_NodeHandle *camera = nullptr;
    switch (index) {
    case 0:
        camera = RoomCamera();
        break;
    case 1:
        camera = cameras[GE_CAM_FIRST_PERSON];
        break;
    case 2:
        camera = cameras[GE_CAM_SPOT];
        break;
    case 4:
        camera = cameras[GE_CAM_TOP];
        break;
    case 5:
        camera = cameras[GE_CAM_NAVIGATOR];
        break;
    case 6:
        camera = cameras[GE_CAM_AROUND];
        break;
    case 7:
        camera = cameras[GE_CAM_FLY];
        break;
    default:
        // Mode 3 and unknown indexes keep the current camera and do not call the engine.
        return currentCamera;
    }
    currentCamera = camera;
    if (world)
        world->SelectCamera(currentCamera);
    return currentCamera;
}

// Gives the unit direction from the camera through pixel x, y. A null out is ignored, and a width
// or height of 0 or less leaves the zero vector.
void ge_ScreenRay(e3dVector *out, int32_t width, int32_t height, int32_t x, int32_t y,
                  ge_RayCamera camera) {
    if (!out)
        return;
    *out = {0.0f, 0.0f, 0.0f};
    if (width <= 0 || height <= 0)
        return;
    // The width of the picture one unit ahead of the eye, from the horizontal angle in degrees: 90
    // gives 2 x tan(45) = 2.
    const double k = 2.0 * std::tan(double(camera.fov) * M_PI / 360.0);
    e3dVector d, a, b;
    camera.target.Sub(d, camera.source);
    d.Normalize(d);
    // Level and at right angles to the view direction. Looking straight up or down makes it zero.
    e3dVector axis = {d.z, 0.0f, -d.x};
    axis.Normalize(a);
    d.Cross(b, a);
    b.Normalize(b);
    // Runs from -k/2 at the left edge to 0 in the middle: with a width of 640 and an angle of 90,
    // x = 0 gives -1.
    const double px = (double(x) - width / 2.0) / width * k;
    // Without an aspect of its own the camera is measured against 640 x 480: that size and 800 x
    // 600 give 1, while 1280 x 720 gives 0.75.
    const double aspect = camera.aspect != 0.0f ? double(camera.aspect)
                                                : double(height) * 640.0 / (double(width) * 480.0);
    // Rows count downwards but b points up, so y is flipped: at height 480, row 0 becomes 239
    // above the middle. Dividing by the width keeps the scale of px.
    const double py = ((double(height) - 1.0 - y) - height / 2.0) / (width * aspect) * k;
    e3dVector r = {float(d.x + px * a.x + py * b.x), float(d.y + px * a.y + py * b.y),
                   float(d.z + px * a.z + py * b.z)};
    r.Normalize(*out);
}
