// The camera modes of the characters: the room camera, first person, the spot camera that
// follows the character inside the room's camera map, the top view and the free fly camera.

#include "game/core/keys.h"
#include "game/core/units.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/walk/walk_geometry.h"
#include "game/world/camera_local.h"
#include "game/world/camera_place.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"
#include "platform/input/input.h"

#include <cmath>

// Chooses and places the camera for the scene's current mode. ge_Scene::SetCameraMode is the
// entry: it undoes the first-person hiding, picks the mode's camera, computes a placement from the
// character's pose and the keys, writes it to the camera entity and hands that camera to the
// engine. The two ge_Place functions only compute, while yaw, smoothed position and look offset
// live in globals that survive a mode change. Keys act once per call, so the speed of a movement
// follows how often the mode is placed.
ge_ChaseCameraState ge_SpotCamera;
float ge_FirstPersonLookOffset = 0.0f;

namespace {

// Child-mesh flags of the look-at sub-object while the first-person camera looks through it.
constexpr int32_t kChildHidden = 4;
constexpr int32_t kChildFlag = 0x100;
// TestState mask: every mesh of the entity hidden.
constexpr int32_t kAllMeshesHidden = 4;

// The look offset shifts the height of an aim point 40 units ahead. With a level view, +55 looks
// up about 54 degrees and -150 looks down about 75 degrees.
constexpr float kLookStep = 2.0f;
constexpr float kLookHighest = 55.0f;
constexpr float kLookLowest = -150.0f;
// The spot camera's stand-in distance when the character is outside the camera map.
constexpr float kOutsideDistance = 10.0f;
// Added to topCameraHeight before that is scaled, so one step is 50 engine units at a world scale
// of 1.
constexpr float kHeightStep = 0.5f;
constexpr float kFlyStep = 5.0f;

bool KeyDown(uint8_t code) { return (ge_KeyState[code] & GE_KEY_DOWN) != 0; }

e3dVector Position(ge_NodeHandle *entity) {
    float p[3] = {};
    entity->GetVector(p, GE_VEC_POSITION);
    return {p[0], p[1], p[2]};
}

e3dVector Forward(ge_NodeHandle *entity) {
    float f[3] = {};
    entity->GetForward(f);
    return {f[0], f[1], f[2]};
}

// Measured in the ground plane only; a height difference between the points does not count.
double PlaneDistance(const e3dVector &a, const e3dVector &b) {
    return std::hypot(double(a.x) - b.x, double(a.z) - b.z);
}

ge_Float3 Float3(const e3dVector &v) { return {v.x, v.y, v.z}; }

e3dVector Vector(const ge_Float3 &v) { return {v.x, v.y, v.z}; }

// Where the camera may stand on the way from q towards p: the current room's camera map, and
// the camera map behind any portal the way crosses nearer to q than the point found so far.
e3dVector StandPoint(const ge_Scene &scene, const ge_Room &room, const e3dVector &q,
                     const e3dVector &p, const e3dMatrix &r) {
    const ge_PathWalker &walker = room.spotWalker;
    // Without a camera map nothing limits the camera, so the wanted point is taken as it is.
    if (!walker.graph.root)
        return p;
    const ge_Point2d q2{q.x, q.z};
    // A walk has to start inside the map. With q outside, the camera stands a short way off in the
    // same turned direction instead of at the full distance.
    if (walker.graph.LocatePoint(q2, GE_WALK_EPS) != GE_PLACE_INSIDE) {
        const e3dVector near = {0.0f, 0.0f, kOutsideDistance};
        e3dVector offset, k;
        near.Transform(offset, r);
        q.Add(k, offset);
        return k;
    }
    // Move takes the goal first and the start second: the walk goes from q towards p and yields
    // the point reached in this room's map.
    e3dVector k = Vector(walker.Move(Float3(p), Float3(q)));
    const ge_Line2d way(q2, {p.x, p.z});
    for (const ge_Portal *portal = room.portals.First(); portal;
         portal = ge_NamedList<ge_Portal>::Next(portal)) {
        const ge_Point2d a{portal->segment[0], portal->segment[2]};
        const ge_Point2d b{portal->segment[3], portal->segment[5]};
        // Both ends of the portal must lie on different sides of the line through q and p;
        // touching or missing it does not count.
        if (way.ClassifySegment(a, b, GE_WALK_EPS) != GE_SEGMENT_SPANNING)
            continue;
        bool nonParallel = false;
        const double t = way.Intersect(ge_Line2d(a, b), &nonParallel, nullptr, GE_WALK_EPS);
        // The line is endless but the way is not: t is 0 at q and 1 at p, so a crossing outside
        // that range lies behind the character or past the wanted point.
        if (!nonParallel || t < 0.0 || t > 1.0)
            continue;
        // A crossing beyond the point already reached was never passed. With k 300 units from q, a
        // portal crossed at 200 counts and one at 350 does not.
        if (ge_Point2d_Distance(way.PointAt(t), q2) >= k.Distance(q))
            continue;
        const ge_Room *behind = scene.FindRoom(portal->targetRoom);
        if (!behind)
            continue;
        // The walk in the room behind starts from q again, not from the crossing, and its result
        // replaces k. Later portals in the list are measured against this new point.
        k = Vector(behind->spotWalker.Move(Float3(p), Float3(q)));
    }
    return k;
}

} // namespace

// The position moves ahead of the eye by a distance that follows the world scale, and the aim
// point lies a fixed 40 units beyond it. The look offset raises or lowers only the aim point, so
// it tilts the view without moving the camera. lookOffset is both read and written.
ge_CameraPlace ge_PlaceFirstPersonCamera(const e3dVector &eye, const e3dVector &forward,
                                         const ge_CameraYawKeys &keys, float *lookOffset) {
    ge_CameraPlace place;
    place.position = ge_CameraAlong(eye, forward, 12.5f * ge_WorldScale);
    place.target = ge_CameraAlong(place.position, forward, 40.0f);
    place.roll = 0.0f;
    float offset = *lookOffset;
    // Each key limits only its own direction: at 54, up gives 55 rather than 56. Reset is tested
    // last and wins over the other two.
    if (keys.up)
        offset = std::fmin(offset + kLookStep, kLookHighest);
    if (keys.down)
        offset = std::fmax(offset - kLookStep, kLookLowest);
    if (keys.reset)
        offset = 0.0f;
    *lookOffset = offset;
    place.target.y += offset;
    return place;
}

// q is the point above the character that the camera looks past, p the wanted place at full
// distance from it, and k the place the camera map allows. The lift, the smoothing and the
// pull-back then follow in that order, each working on the result of the one before.
ge_CameraPlace ge_PlaceSpotCamera(const ge_Scene &scene, const ge_Room &room,
                                  const e3dVector &placed, const e3dMatrix &orientation,
                                  const float spot[5], int32_t *refresh,
                                  const ge_CameraYawKeys &keys, ge_ChaseCameraState &state) {
    const float height = spot[0], lift = spot[1], distance = spot[2], pullBack = spot[3];
    const float smoothing = spot[4];
    e3dVector q = placed;
    q.y += height;
    state.yaw = ge_CameraYawStep(state.yaw, keys);
    const e3dMatrix r = ge_CameraTurnedAboutY(orientation, state.yaw);
    e3dVector behind = {0.0f, 0.0f, distance}, offset, p;
    behind.Transform(offset, r);
    q.Add(p, offset);
    e3dVector k = StandPoint(scene, room, q, p, r);
    // The closer the map holds the camera, the higher it rises. With distance 400, lift 100 and k
    // held 100 units away, rise is (1 - 0.25) x 100 = 75. A distance of 0 or less gives no rise
    // and avoids the division.
    const float rise =
        distance > 0.0f ? static_cast<float>((1.0 - PlaneDistance(k, q) / distance) * lift) : 0.0f;
    // The height comes from q, not from the walk, so the map limits the camera only in the ground
    // plane. This must precede the next step, which raises q itself by half the rise.
    k.y = q.y + rise;
    q.y += rise * 0.5f;
    // Only the camera is smoothed; the aim point follows the character at once.
    k = ge_CameraSmooth(k, smoothing, refresh, state);
    // Flattened to the ground plane so that the pull-back and the lead keep their heights. With
    // the camera exactly above or below q it is zero and both shifts vanish.
    const e3dVector u = ge_CameraUnit({q.x - k.x, 0.0f, q.z - k.z});
    ge_CameraPlace place;
    // The pull-back comes after smoothing and is not written to state, so it does not add up from
    // call to call.
    place.position = ge_CameraAlong(k, u, -pullBack);
    place.target = ge_CameraAlong(q, u, 150.0f * ge_WorldScale);
    place.roll = 0.0f;
    return place;
}

// Builds the rows side, up and forward of a view from position to target. When the two points
// practically coincide there is no direction: it returns false and leaves out untouched.
bool ge_BuildLookAtBasis(const e3dVector &position, const e3dVector &target, const e3dVector &up,
                         e3dMatrix *out) {
    e3dVector forward;
    target.Sub(forward, position);
    if (std::sqrt(forward.Dot(forward)) < 1e-6)
        return false;
    forward = ge_CameraUnit(forward);
    // Up without its part along forward; the y axis, then the z axis, when nothing is left.
    const e3dVector candidates[3] = {up, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    // One candidate always remains, since forward cannot be parallel to both y and z. Looking
    // straight up with up on the y axis, the first two leave nothing and the z axis is used.
    e3dVector upright = {0.0f, 0.0f, 0.0f};
    for (const e3dVector &c : candidates) {
        e3dVector along, rest;
        forward.Scale(along, static_cast<float>(c.Dot(forward)));
        c.Sub(rest, along);
        if (std::sqrt(rest.Dot(rest)) >= 1e-6) {
            upright = ge_CameraUnit(rest);
            break;
        }
    }
    e3dVector side;
    // Both vectors are unit length and perpendicular by now, so the side needs no normalising.
    upright.Cross(side, forward);
    out->SetRow(0, side);
    out->SetRow(1, upright);
    out->SetRow(2, forward);
    return true;
}

// Makes character the main character, which may be null, and places the camera of mode. A negative
// mode keeps the present one and only places its camera again. The result is 1 in every case.
int32_t ge_Scene::SetCameraMode(ge_Character *character, int32_t mode) {
    ge_SceneReaders &readers = *ge_GetSceneReaders();
    mainCharacter = character;
    ge_NodeHandle *entity = character ? readers.CharacterEntity(character) : nullptr;
    const char *lookAt = character ? readers.CharacterLookAtObject(character) : nullptr;
    if (entity && lookAt) {
        // Undoes what mode 1 did to the look-at object on an earlier call; mode 1 sets it again
        // below. When the whole entity is hidden, the object stays hidden too, or it would show up
        // alone.
        entity->SetChildMeshFlags(lookAt, kChildFlag, 0);
        if (!entity->TestState(kAllMeshesHidden))
            entity->SetChildMeshFlags(lookAt, kChildHidden, 0);
    }
    if (mode >= 0) {
        // A mode whose camera is missing keeps the current one.
        ge_NodeHandle *kept = currentCamera;
        // SelectCamera stores a null camera when the mode's slot is empty, which is why the old
        // one was saved. The mode number changes all the same.
        if (mode != cameraMode && !SelectCamera(mode))
            currentCamera = kept;
        cameraMode = mode;
    }
    ge_Game &game = ge_GetGame();
    const float blocks = 100.0f * ge_WorldScale;
    float placed[3] = {};
    const bool hasPlace = character && readers.CharacterPlacedPosition(character, placed);
    switch (cameraMode) {
    case 0: {
        if (!currentRoom)
            break;
        // A waiting focus camera is used up here: it becomes the room's camera for good and the
        // wait ends.
        if (focusCamera) {
            currentCamera = focusCamera;
            currentRoom->camera = focusCamera;
            focusCamera = nullptr;
        } else {
            currentCamera = currentRoom->camera;
        }
        // Unless fixed cameras are enabled, the room camera keeps its position and turns to the
        // character.
        if (!ge_FixCameraEnabled && currentCamera && hasPlace)
            currentCamera->SetVector(placed[0], placed[1], placed[2], GE_VEC_TARGET);
        break;
    }
    case 1: {
        ge_NodeHandle *camera = cameras[GE_CAM_FIRST_PERSON];
        if (!entity || !camera)
            break;
        e3dVector eye;
        if (lookAt) {
            float pivot[3] = {};
            entity->GetChildPivot(lookAt, pivot);
            eye = {pivot[0], pivot[1], pivot[2]};
        } else {
            float scale[3] = {1.0f, 1.0f, 1.0f};
            entity->GetScale(scale);
            eye = Position(entity);
            // Without a look-at object the eye is the entity's position plus the eye height,
            // scaled with the entity and the world: 1.7 at scales of 1 gives 170 units.
            eye.y += scale[1] * readers.CharacterEyeHeight(character) * blocks;
        }
        ge_CameraApply(camera,
                       ge_PlaceFirstPersonCamera(eye, Forward(entity), ge_ReadCameraYawKeys(),
                                                 &ge_FirstPersonLookOffset));
        currentCamera = camera;
        if (lookAt) {
            // Hidden only after its pivot has served as the eye, so that the camera does not look
            // at the object from within.
            entity->SetChildMeshFlags(lookAt, kChildHidden, 1);
            entity->SetChildMeshFlags(lookAt, kChildFlag, 1);
        }
        break;
    }
    case 2: {
        // This mode uses the room's own spot camera, which replaces the one SelectCamera took from
        // the slots.
        if (!entity || !hasPlace || !currentRoom || !currentRoom->spotCamera)
            break;
        e3dMatrix orientation;
        entity->GetOrientation(orientation);
        const ge_CameraPlace place = ge_PlaceSpotCamera(
            *this, *currentRoom, {placed[0], placed[1], placed[2]}, orientation, game.spotCamera,
            &cameraRefresh, ge_ReadCameraYawKeys(), ge_SpotCamera);
        ge_NodeHandle *camera = currentRoom->spotCamera;
        camera->SetVector(place.position.x, place.position.y, place.position.z, GE_VEC_POSITION);
        camera->SetVector(place.target.x, place.target.y, place.target.z, GE_VEC_TARGET);
        currentCamera = camera;
        break;
    }
    case 4: {
        ge_NodeHandle *camera = cameras[GE_CAM_TOP];
        if (!entity || !camera)
            break;
        e3dVector position = Position(entity);
        position.y += game.topCameraHeight * blocks;
        // The tiny step along forward keeps the view from being exactly vertical, so the
        // character's heading still decides which way is up on screen.
        e3dVector target = ge_CameraAlong(position, Forward(entity), 0.01f);
        target.y -= 10.0f;
        camera->SetVector(position.x, position.y, position.z, GE_VEC_POSITION);
        camera->SetVector(target.x, target.y, target.z, GE_VEC_TARGET);
        // The keys act after the placement, so a new height shows on the next call.
        if (KeyDown(input::DIK_PRIOR))
            game.topCameraHeight += kHeightStep;
        if (KeyDown(input::DIK_NEXT))
            game.topCameraHeight -= kHeightStep;
        currentCamera = camera;
        break;
    }
    default:
        // Mode 3 also ends here; it places nothing and leaves the current camera alone.
        PlaceFreeCamera(cameraMode);
        break;
    }
    // The cases may have changed the camera since SelectCamera ran, so the engine gets the final
    // choice here.
    if (world && currentCamera)
        world->SelectCamera(currentCamera);
    return 1;
}

// Returns whether mode is one of the free cameras 5 to 7, not whether a camera was placed: an
// empty slot still gives true.
bool ge_Scene::PlaceFreeCamera(int32_t mode) {
    if (mode == 5) {
        UpdateNavigatorCamera(0);
        if (cameras[GE_CAM_NAVIGATOR])
            currentCamera = cameras[GE_CAM_NAVIGATOR];
        return true;
    }
    if (mode == 6) {
        UpdateAroundCamera(0);
        if (cameras[GE_CAM_AROUND])
            currentCamera = cameras[GE_CAM_AROUND];
        return true;
    }
    if (mode != 7)
        return false;
    ge_NodeHandle *camera = cameras[GE_CAM_FLY];
    if (!camera)
        return true;
    ge_Game &game = ge_GetGame();
    // The height is shared with the top view, so changing it in one mode moves the other as well.
    // The position is taken before the keys are read and shows their effect one call later.
    const e3dVector position = {game.flyX, game.topCameraHeight * 100.0f * ge_WorldScale,
                                game.flyZ};
    if (KeyDown(input::DIK_PRIOR))
        game.topCameraHeight += kHeightStep;
    if (KeyDown(input::DIK_NEXT))
        game.topCameraHeight -= kHeightStep;
    if (KeyDown(input::DIK_NUMPAD8))
        game.flyX += kFlyStep;
    if (KeyDown(input::DIK_NUMPAD2))
        game.flyX -= kFlyStep;
    if (KeyDown(input::DIK_NUMPAD4))
        game.flyZ += kFlyStep;
    if (KeyDown(input::DIK_NUMPAD6))
        game.flyZ -= kFlyStep;
    camera->SetVector(position.x, position.y, position.z, GE_VEC_POSITION);
    camera->Rotate(3, 1.0f, 0.0f, 0.0f, 0.0f);
    // Looks almost straight down; the small step along z gives the view a fixed heading.
    camera->SetVector(position.x, position.y - 10.0f, position.z + 0.01f, GE_VEC_TARGET);
    currentCamera = camera;
    return true;
}
