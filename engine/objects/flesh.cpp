// Skinning: a flesh mesh's positions are the weighted sum of its bone meshes' vertices placed
// where the body's animation put the bones; and the flesh mesh's normals.

#include "engine/abi/scene_layout.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Vertices of the mesh without the box corners after them.
std::int32_t RealVertices(const e3dMesh *mesh) {
    // The slot count includes the box corners. A mesh without vertices counts as 0, so loops over
    // it do nothing.
    return mesh->vertices ? e3dMesh_VertexSlots(mesh) - E3D_BOX_VERTICES : 0;
}

} // namespace

// Adds to the destination without clearing it, so the caller zeroes it before the first bone.
// Entry i of weights belongs to source point i. Weights 0.75 and 0.25 on points placed at x = 10
// and x = 20 sum to 12.5.
void e3dAddWeightedPoints(const e3dMatrix &matrix, const e3dVector &translation, std::int32_t count,
                          const e3dBoneWeight *weights, const e3dVector *source,
                          e3dVector *destination, std::int32_t destinationCount) {
    if (!weights || !source || !destination)
        return;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t index = weights[i].index & 0xFFFF;
        if (index >= std::uint32_t(destinationCount))
            continue;
        // A copy, because MulMatrix and AddAssign change the point in place and the bone's
        // vertices must stay as they are.
        e3dVector p = source[i];
        p.MulMatrix(matrix).AddAssign(translation);
        float w = weights[i].weight;
        // One NaN or infinite weight would spoil the vertex's whole sum, including what other
        // bones add.
        if (!std::isfinite(w))
            continue;
        destination[index].x += w * p.x;
        destination[index].y += w * p.y;
        destination[index].z += w * p.z;
    }
}

std::int32_t e3dBone::AllocateWeights(std::int32_t count) {
    // A shared bone mesh means the weights are not this bone's to free; only the pointer is
    // dropped.
    if (!(boneMesh && (boneMesh->state & e3dMESHSTATE_SHARED)))
        std::free(weights);
    weights = nullptr;
    weightCount = 0;
    // The old weights are already gone here, even when the call fails. A count of 0 succeeds with
    // no array.
    if (count < 0)
        return 0;
    if (count == 0)
        return 1;
    weights = static_cast<e3dBoneWeight *>(std::calloc(std::size_t(count), sizeof(e3dBoneWeight)));
    if (!weights)
        return 0;
    // Set only once the array exists, so a failed allocation leaves a count of 0.
    weightCount = count;
    return 1;
}

void e3dBone::Release() {
    if (!(boneMesh && (boneMesh->state & e3dMESHSTATE_SHARED)))
        std::free(weights);
    weights = nullptr;
    weightCount = 0;
}

void e3dBone::Deform(e3dScene *, e3dObject *) {
    e3dMesh *flesh = fleshMesh;
    if (!boneMesh || !flesh || !flesh->vertices)
        return;
    boneMesh->viewTranslation = boneMesh->position;
    boneMesh->viewMatrix = boneMesh->mainMatrix;
    // Weights beyond the bone's vertices, or naming vertices the flesh has not, are skipped.
    std::int32_t count = weightCount < RealVertices(boneMesh) ? weightCount
                                                              : RealVertices(boneMesh);
    e3dAddWeightedPoints(boneMesh->mainMatrix, boneMesh->position, count, weights,
                         boneMesh->vertices, flesh->vertices, RealVertices(flesh));
}

void e3dFlesh::Deform(e3dScene *scene, e3dObject *camera) {
    e3dMesh *mesh = fleshMesh;
    if (!mesh || !mesh->vertices)
        return;
    // The bones only add to the positions, so last time's must be cleared first. The box corners
    // are left out.
    std::memset(mesh->vertices, 0, sizeof(e3dVector) * std::size_t(RealVertices(mesh)));
    for (e3dNamedObject *n = bones.head; n; n = n->next)
        static_cast<e3dBone *>(n)->Deform(scene, camera);
    // Needs the finished sums, so it follows the last bone.
    mesh->ComputeBounds();
    // The positions are in scene space already.
    mesh->position = {0, 0, 0};
    // Any other placement would move the already placed vertices a second time.
    mesh->mainMatrix.SetIdentity();
}

void e3dMesh_TransformFlesh(e3dMesh *mesh, e3dScene *, e3dObject *camera) {
    e3dFlesh_UpdateNormals(mesh, camera != nullptr);
}

void e3dFlesh_UpdateNormals(e3dMesh *mesh, bool withCamera) {
    e3dFlesh *flesh = e3dMesh_Flesh(mesh);
    if (!withCamera || !flesh)
        return;
    std::int32_t slots = mesh->normals ? mesh->normalCount + E3D_BOX_VERTICES : 0;
    if (mesh->flags & e3dMESH_NORMALS_STALE) {
        mesh->ComputeNormals();
        // Keeps the fresh normals as the unrotated base for the branch below.
        if (mesh->normals && flesh->normalCopy)
            std::memcpy(flesh->normalCopy, mesh->normals,
                        sizeof(e3dVector) * std::size_t(mesh->normalCount));
    }
    if (!(mesh->flags & e3dMESH_RECALC_NORMALS)) {
        if (!mesh->normals || !flesh->normalCopy)
            return;
        for (std::int32_t i = 0; i < slots - E3D_BOX_VERTICES; ++i) {
            // Starts from the saved copy each time, so rotations do not pile up from call to call.
            e3dVector n = flesh->normalCopy[i];
            mesh->normals[i] = n.MulMatrix(mesh->normalMatrix);
        }
    } else if (mesh->pass != 1) {
        mesh->ComputeNormals();
    }
}
