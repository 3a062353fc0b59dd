// The world's walk target: the floor point under the mouse pointer, seen through the current
// camera, on the walk area of the main character's room.

#include "base/core/matrix.h"
#include "game/core/polled_input.h"
#include "game/people/character.h"
#include "game/state/scene.h"
#include "game/world/camera_place.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"

int32_t ge_Scene::PickWalkTarget(int32_t x, int32_t y) {
    ge_Character *c = mainCharacter;
    if (!c || !c->entity)
        return 0;
    c->entity->GetVector(walkTarget, GE_VEC_POSITION);
    ge_NodeHandle *camera = ge_CurrentCameraHandle();
    if (!camera)
        return 0;
    float source[3] = {}, target[3] = {}, fov[3] = {}, aspect[3] = {};
    camera->GetVector(source, GE_VEC_POSITION);
    camera->GetVector(target, GE_VEC_TARGET);
    camera->GetVector(fov, GE_VEC_FOV);
    camera->GetVector(aspect, GE_VEC_ASPECT);
    const e3dVector eye = {source[0], source[1], source[2]};
    e3dVector ray;
    ge_ScreenRay(&ray, ge_ScreenWidth, ge_ScreenHeight, x, y,
                 {eye, {target[0], target[1], target[2]}, fov[0], aspect[0]});
    // The floor is level at the height the character stands on.
    ge_Plane floor;
    ge_Plane_FromNormalPoint(floor, {0.0f, c->placed[1], 0.0f}, {0.0f, 1.0f, 0.0f});
    e3dVector hit;
    if (!ge_Plane_IntersectSegment(floor, eye, {eye.x + ray.x, eye.y + ray.y, eye.z + ray.z}, &hit))
        return 0;
    if (!c->IsWalkable(hit.x, hit.y, hit.z))
        return 0;
    walkTarget[0] = hit.x;
    walkTarget[1] = hit.y;
    walkTarget[2] = hit.z;
    return 1;
}
