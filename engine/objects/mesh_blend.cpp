// Mesh blending (morphing): each time it is drawn, a blended mesh takes the mix of two source
// shapes by a factor; the mesh's own shape before its first blend is kept as its base.

#include "base/core/osi_log.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"

#include <cstdlib>
#include <cstring>

std::int32_t e3dMesh::Blend(e3dMesh *first, e3dMesh *second, double factor) {
    blendFirst = first;
    blendSecond = second;
    blendFactor = factor;
    if (first == this && (!(factor > 0.0) || second == this))
        blendSecond = nullptr;
    if (!blendBase) {
        std::int32_t slots = e3dMesh_VertexSlots(this);
        if (!vertices || slots <= 0)
            return 0;
        blendBase = static_cast<e3dVector *>(std::malloc(sizeof(e3dVector) * std::size_t(slots)));
        if (!blendBase)
            return 0;
        std::memcpy(blendBase, vertices, sizeof(e3dVector) * std::size_t(slots));
    }
    return 1;
}

std::int32_t e3dMesh::ApplyBlend() {
    if (!blendFirst)
        return 1;
    std::int32_t slots = e3dMesh_VertexSlots(this);
    if (!blendSecond) {
        if (blendBase && vertices)
            std::memcpy(vertices, blendBase, sizeof(e3dVector) * std::size_t(slots));
        blendFirst = nullptr;
        return 1;
    }
    // A source that is no live mesh (removed since the set-up) ends the blend.
    if ((blendFirst != this && !e3dMesh_Known(blendFirst)) ||
        (blendSecond != this && !e3dMesh_Known(blendSecond))) {
        blendFirst = blendSecond = nullptr;
        return 1;
    }
    const e3dVector *a = blendFirst == this ? blendBase : blendFirst->vertices;
    const e3dVector *b = blendSecond == this ? blendBase : blendSecond->vertices;
    if (!vertices || !a || !b) {
        // A set-up that found no memory has no base: the blend ends, the shape stays.
        blendFirst = blendSecond = nullptr;
        return 1;
    }
    if (a == b)
        return 1;
    if ((blendFirst != this && e3dMesh_VertexSlots(blendFirst) < slots) ||
        (blendSecond != this && e3dMesh_VertexSlots(blendSecond) < slots)) {
        osi_ErrorLog("Error! blend of %s: a source has fewer vertices", name);
        blendFirst = blendSecond = nullptr;
        return 1;
    }
    float f = static_cast<float>(blendFactor);
    for (std::int32_t i = 0; i < slots; ++i) {
        vertices[i].x = (1.0f - f) * a[i].x + f * b[i].x;
        vertices[i].y = (1.0f - f) * a[i].y + f * b[i].y;
        vertices[i].z = (1.0f - f) * a[i].z + f * b[i].z;
    }
    ComputeNormals();
    ComputeBounds();
    return 1;
}

std::int32_t e3dMesh_BlendOperation(e3dMesh *target, e3dMesh *first, e3dMesh *second,
                                    float factor) {
    if (!target || !first)
        return 0;
    return target->Blend(first, second, factor);
}
