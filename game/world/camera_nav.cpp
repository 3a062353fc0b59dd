// The free cameras steered with the keyboard while TAB is held: the Navigator, which flies
// with a heading and a pitch, and the Around camera, which orbits the main character.

#include "game/core/keys.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/camera_local.h"
#include "game/world/camera_place.h"
#include "game/wrappers/entity.h"
#include "platform/input/input.h"

#include <cmath>

// Two cameras driven from the key state, each by one update function that either resets its kept
// speeds or advances the camera one step. Speeds stay in these globals between calls, while step
// sizes, heading and pitch live in the scene's navigator array. Steering keys count only with TAB
// held, and both functions call ge_ClearKeyState last, after all key reads. The result is written
// straight to the camera entity, whose position is the starting point of the next call.
ge_NavigatorKept ge_NavigatorCamera = {};
ge_AroundKept ge_AroundCamera = {};

namespace {

constexpr float kDegToRad = 0.0174532925199433f;
// Degrees. Staying short of 90 keeps the view direction off the vertical, where a heading would
// lose its meaning.
constexpr float kPitchLimit = 80.0f;
constexpr float kArrowTurn = 5.0f;
constexpr float kAroundStepChange = 0.2f;

bool Down(uint8_t code) { return (ge_KeyState[code] & GE_KEY_DOWN) != 0; }

// Whether a key other than TAB is down.
bool OtherKeyDown() {
    for (int code = 0; code < 256; ++code)
        if (code != input::DIK_TAB && Down(static_cast<uint8_t>(code)))
            return true;
    return false;
}

e3dVector Get(ge_NodeHandle *camera, int32_t index) {
    float v[3] = {};
    camera->GetVector(v, index);
    return {v[0], v[1], v[2]};
}

void Set(ge_NodeHandle *camera, const e3dVector &v, int32_t index) {
    camera->SetVector(v.x, v.y, v.z, index);
}

} // namespace

// A nonzero reset clears only the kept speeds; step, heading, pitch and the camera itself stay as
// they are.
int32_t ge_Scene::UpdateNavigatorCamera(int32_t reset) {
    ge_NavigatorKept &kept = ge_NavigatorCamera;
    if (reset) {
        kept = {};
        return 1;
    }
    float &step = navigator[GE_NAV_STEP];
    float &heading = navigator[GE_NAV_HEADING];
    float &pitch = navigator[GE_NAV_PITCH];
    const bool tab = Down(input::DIK_TAB);
    if (tab) {
        using namespace input;
        // Set rather than added, so the speed does not grow while the key is held. It lasts until
        // a call finds no key but TAB down.
        if (Down(DIK_Q))
            kept.forwardSpeed = 1.0f;
        if (Down(DIK_A))
            kept.forwardSpeed = -1.0f;
        // Adds up on every call, so the camera gathers speed: after three calls with step 2 it
        // moves 6 units backwards per call.
        if (Down(DIK_W))
            kept.backAcceleration += 1.0f;
        if (Down(DIK_E))
            kept.backAcceleration -= 1.0f;
        // The fine turn follows the step size: a step of 10 turns 1 degree per call, while the
        // arrow keys turn a fixed 5.
        if (Down(DIK_G))
            heading += step * 0.1f;
        if (Down(DIK_H))
            heading -= step * 0.1f;
        if (Down(DIK_U))
            pitch += step * 0.1f;
        if (Down(DIK_J))
            pitch -= step * 0.1f;
        if (Down(DIK_DOWN))
            pitch += kArrowTurn;
        if (Down(DIK_UP))
            pitch -= kArrowTurn;
        if (Down(DIK_LEFT))
            heading -= kArrowTurn;
        if (Down(DIK_RIGHT))
            heading += kArrowTurn;
        if (Down(DIK_PRIOR))
            step += navigator[GE_NAV_STEP_CHANGE];
        if (Down(DIK_NEXT))
            step -= navigator[GE_NAV_STEP_CHANGE];
    }
    // Runs with or without TAB, so letting go of every other key stops the camera.
    if (!OtherKeyDown())
        kept = {};
    pitch = std::fmax(-kPitchLimit, std::fmin(kPitchLimit, pitch));
    if (ge_NodeHandle *camera = cameras[GE_CAM_NAVIGATOR]) {
        e3dMatrix m;
        m.SetEuler(pitch * kDegToRad, heading * kDegToRad, 0.0f);
        // The camera looks along its own -z. The length only sets how far away the aim point lies.
        const e3dVector ahead = {0.0f, 0.0f, -1000.0f};
        e3dVector d;
        ahead.Transform(d, m);
        e3dVector position = Get(camera, GE_VEC_POSITION), target;
        position.Add(target, d);
        Set(camera, target, GE_VEC_TARGET);
        // Unit length, so that the speeds times step are engine units per call.
        const e3dVector n = ge_CameraUnit(d);
        const float forward = kept.forwardSpeed * step;
        const float back = -(kept.backAcceleration * step);
        // Position and aim point move by the same amounts, so flying does not turn the view. Q
        // with step 2 shifts both 2 units ahead.
        position = ge_CameraAlong(ge_CameraAlong(position, n, forward), n, back);
        target = ge_CameraAlong(ge_CameraAlong(target, n, forward), n, back);
        Set(camera, position, GE_VEC_POSITION);
        Set(camera, target, GE_VEC_TARGET);
    }
    if (tab)
        ge_ClearKeyState();
    return 1;
}

// Orbits by turning the line from the aim point to the camera. A nonzero reset clears only the
// vertical speed and the aim height.
int32_t ge_Scene::UpdateAroundCamera(int32_t reset) {
    ge_AroundKept &kept = ge_AroundCamera;
    if (reset) {
        kept.verticalSpeed = 0.0f;
        kept.targetHeight = 0.0f;
        return 1;
    }
    ge_NodeHandle *camera = cameras[GE_CAM_AROUND];
    ge_NodeHandle *entity = mainCharacter ? ge_GetSceneReaders()->CharacterEntity(mainCharacter)
                                          : nullptr;
    // Without a character to orbit nothing is placed.
    if (!camera || !entity)
        return 1;
    // The aim point returns to the character on every call, so the camera follows and no earlier
    // height offset is left in it.
    Set(camera, Get(entity, GE_VEC_POSITION), GE_VEC_TARGET);
    float &step = navigator[GE_NAV_AROUND_STEP];
    // Not carried over between calls: the camera orbits only while a turning key is read.
    kept.orbitSpeed = 0.0f;
    const bool tab = Down(input::DIK_TAB);
    if (tab) {
        using namespace input;
        if (Down(DIK_Q))
            kept.verticalSpeed = 1.0f;
        if (Down(DIK_A))
            kept.verticalSpeed = -1.0f;
        // Kept as a running offset because the aim point starts anew each time: four calls with
        // step 2 aim 8 units above the character.
        if (Down(DIK_W))
            kept.targetHeight += 1.0f;
        if (Down(DIK_S))
            kept.targetHeight -= 1.0f;
        if (Down(DIK_PRIOR))
            step += kAroundStepChange;
        if (Down(DIK_NEXT))
            step -= kAroundStepChange;
        // Levels the camera with its aim point and stops orbit and zoom. Keys tested further down
        // can still set both again in this call.
        if (Down(DIK_R)) {
            e3dVector position = Get(camera, GE_VEC_POSITION);
            position.y = Get(camera, GE_VEC_TARGET).y;
            Set(camera, position, GE_VEC_POSITION);
            kept.orbitSpeed = 0.0f;
            kept.zoom = 0.0f;
        }
        if (Down(DIK_G))
            kept.orbitSpeed = step * 0.02f;
        if (Down(DIK_H))
            kept.orbitSpeed = step * -0.02f;
        if (Down(DIK_DOWN))
            kept.zoom = 1.0f;
        if (Down(DIK_UP))
            kept.zoom = -1.0f;
        if (Down(DIK_LEFT))
            kept.orbitSpeed = step * 0.2f;
        if (Down(DIK_RIGHT))
            kept.orbitSpeed = step * -0.2f;
    }
    {
        using namespace input;
        // Zoom ends as soon as no arrow key is down, even when other keys keep the vertical speeds
        // alive.
        if (!Down(DIK_UP) && !Down(DIK_DOWN) && !Down(DIK_LEFT) && !Down(DIK_RIGHT))
            kept.zoom = 0.0f;
    }
    if (!OtherKeyDown()) {
        kept.verticalSpeed = 0.0f;
        kept.targetHeight = 0.0f;
    }
    e3dVector p = Get(camera, GE_VEC_POSITION), t = Get(camera, GE_VEC_TARGET);
    p.y += kept.verticalSpeed * step;
    // targetHeight is an offset from the character, while verticalSpeed above moves the camera
    // further on each call.
    t.y += kept.targetHeight * step;
    e3dMatrix turn;
    // A turn about the vertical through the aim point, so distance and height difference are kept.
    // An arrow key with step 5 gives 1 degree per call.
    turn.SetEuler(0.0f, kept.orbitSpeed * kDegToRad, 0.0f);
    e3dVector out, turned;
    p.Sub(out, t);
    out.Transform(turned, turn);
    t.Add(p, turned);
    e3dVector away;
    // Taken after the turn, so the zoom runs along the new line: positive moves away from the aim
    // point, negative towards it.
    p.Sub(away, t);
    p = ge_CameraAlong(p, ge_CameraUnit(away), kept.zoom * step);
    Set(camera, p, GE_VEC_POSITION);
    Set(camera, t, GE_VEC_TARGET);
    if (tab)
        ge_ClearKeyState();
    return 1;
}
