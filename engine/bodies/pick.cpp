// Picking: the picking pass of a render and the mesh under a screen point.

#include "engine/bodies/pick.h"

#include "engine/abi/body_layout.h"
#include "engine/abi/mesh_kinds_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/update.h"

namespace {

// Finds the object under a screen point by screen boxes, not by triangles. During a render the
// picking pass gives the pickable meshes a world-space transform in pass 2 while keeping the box
// the camera produced. e3dScene_PickAt then sorts the same active mesh set by depth and returns
// the first mesh whose box holds the point, so its answer reflects the last render.
e3dMesh *MeshOf(const e3dSetNode *node) {
    return node ? dynamic_cast<e3dMesh *>(reinterpret_cast<e3dObject *>(node->value)) : nullptr;
}

// Keeps indexes into the per-pass arrays in range; a pass of -1, for example, reads slot 0.
std::int32_t PassOf(const e3dMesh *mesh) {
    return mesh->pass >= 0 && mesh->pass < E3D_MESH_PASSES ? mesh->pass : 0;
}

// This mask applies to the picking pass only. e3dScene_PickAt turns away just hidden and bone
// meshes, so a pickable sprite can still be found by its box.
constexpr std::uint32_t kNotPicked = e3dMESH_HIDDEN | e3dMESH_BONE | e3dMESH_SPRITE | e3dMESH_FAKE;

void PassTwo(e3dScene *scene, e3dMesh *mesh) {
    // The render gave the screen box through its camera; the world-space transform of pass
    // 2 would overwrite it.
    e3dVector screenMin = mesh->screenMin, screenMax = mesh->screenMax;
    // Only the scene's pass is restored here. The mesh stays on pass 2 and its buffer until the
    // caller puts it back to pass 0.
    std::int32_t scenePass = scene->pass;
    scene->pass = 2;
    mesh->pass = 2;
    mesh->currentBuffer = mesh->passBuffers[2];
    mesh->UpdateTransform(scene, nullptr);
    mesh->Transform(scene, nullptr);
    mesh->PickNormals();
    scene->pass = scenePass;
    mesh->screenMin = screenMin;
    mesh->screenMax = screenMax;
}

// Nearest first by the depth of each mesh's current pass.
int CompareDepth(const void *a, const void *b) {
    // The sort hands over pointers to its elements, which are node pointers themselves, hence the
    // double indirection.
    const e3dMesh *ma = MeshOf(*static_cast<const e3dSetNode *const *>(a));
    const e3dMesh *mb = MeshOf(*static_cast<const e3dSetNode *const *>(b));
    // Entries that are not meshes sort to the end.
    if (!ma || !mb)
        return ma ? -1 : (mb ? 1 : 0);
    // The sign is taken by comparison because a cast to int would turn a difference of -0.5 into
    // 0, a false tie.
    float d = ma->largestDepth[PassOf(ma)] - mb->largestDepth[PassOf(mb)];
    return d > 0.0f ? 1 : (d < 0.0f ? -1 : 0);
}

} // namespace

void e3dScene_PickingPass(e3dScene *scene) {
    if (!scene || !scene->activeMeshSet)
        return;
    for (e3dSetNode *node = scene->activeMeshSet->head; node; node = node->next) {
        e3dMesh *mesh = MeshOf(node);
        if (!mesh || !(mesh->flags & e3dMESH_PICKABLE) || (mesh->flags & kNotPicked) ||
            (mesh->state & e3dMESHSTATE_SENSOR) || (mesh->passFlags[0] & e3dMESHPASS_CULLED))
            continue;
        // A static mesh keeps its earlier pass 2 result until the scene flag asks for a new one.
        // The flag is cleared after the loop so that every static mesh walked can see it.
        if (!(mesh->flags & e3dMESH_STATIC) || (scene->flags & e3dSCENE_UPDATE_PICKABLE))
            PassTwo(scene, mesh);
        mesh->pass = 0;
        mesh->currentBuffer = mesh->passBuffers[0];
    }
    scene->flags &= ~std::uint32_t(e3dSCENE_UPDATE_PICKABLE);
}

e3dObject *e3dScene_PickAt(e3dScene *scene, float x, float y, float out[3]) {
    if (!scene || !scene->activeMeshSet)
        return nullptr;
    // This reorders the scene's active mesh set itself, and the walk below relies on it to return
    // the nearest match first.
    scene->activeMeshSet->Sort(e3dTAG_MESH, CompareDepth);
    for (e3dSetNode *node = scene->activeMeshSet->head; node; node = node->next) {
        e3dMesh *mesh = MeshOf(node);
        if (!mesh || !(mesh->flags & e3dMESH_PICKABLE) ||
            (mesh->flags & (e3dMESH_HIDDEN | e3dMESH_BONE)) ||
            (mesh->passFlags[PassOf(mesh)] & e3dMESHPASS_CULLED))
            continue;
        // Points on the border miss: in a box from 10 to 20, x = 10 is outside and 10.5 is inside.
        if (!(mesh->screenMin.x < x && x < mesh->screenMax.x && mesh->screenMin.y < y &&
              y < mesh->screenMax.y))
            continue;
        e3dObject *result = mesh;
        // A flesh mesh stands for its body, so the object of the root node is returned instead. If
        // any link on the way is null, the search goes on with the next mesh.
        if (mesh->flags & e3dMESH_FLESH) {
            e3dFlesh *flesh = e3dMesh_Flesh(mesh);
            e3dNamedObject *root = flesh && flesh->body ? flesh->body->nodes.head : nullptr;
            auto *node = root ? dynamic_cast<e3dController *>(e3dObject_FromHeader(root)) : nullptr;
            result = node ? static_cast<e3dObject *>(node->object) : nullptr;
            if (!result)
                continue;
        }
        e3dMesh *picked = dynamic_cast<e3dMesh *>(result);
        // A result that is not a mesh leaves out untouched, so the caller cannot rely on it being
        // written.
        if (out && picked) {
            out[0] = picked->pivot.x;
            out[1] = picked->pivot.y;
            out[2] = picked->pivot.z;
        }
        return result;
    }
    return nullptr;
}

void e3dPick_Install() { e3dSceneHooks.pickingPass = e3dScene_PickingPass; }
