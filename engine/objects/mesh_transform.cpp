/*
 * Places a mesh for the current pass, tests its box, projects its vertices and picks the faces to
 * sort. e3dMesh_UpdateTransformView comes first: it selects the pass buffer, builds viewMatrix and
 * viewTranslation and, through the box corners, sets the cull and clip flags.
 * e3dMesh_TransformView then scales that matrix in place and picks a vertex hook by those flags,
 * so it needs a fresh update before it. CollectTriangles reads the filled buffer last. Pass 2
 * places the mesh in world space instead of the camera's.
 */
#include "base/core/osi_log.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/objects/transform.h"

// Returns false with out untouched for null or an object that is not a camera; callers then go on
// with a null view. largestDepth points into the camera, so depths written through the view reach
// it, and the view must not outlive the camera.
bool e3dMesh_CameraView(e3dObject *object, e3dMeshView *out) {
    auto *camera = dynamic_cast<e3dCamera *>(object);
    if (!camera)
        return false;
    out->rotation = camera->rotation;
    out->source = camera->Source;
    out->projectionX = camera->projectionX;
    out->projectionY = camera->projectionY;
    out->depthScale = camera->depthScale;
    out->farRange = camera->Ranges[1];
    out->depthCue = (camera->flags & e3dCAMERA_GEOMETRIC_DCUE) != 0;
    out->largestDepth = &camera->largestDepth;
    return true;
}

namespace {

e3dTransformedVertex *BufferOfPass(e3dMesh *mesh) {
    return mesh->pass >= 0 && mesh->pass < E3D_MESH_PASSES ? mesh->passBuffers[mesh->pass]
                                                           : nullptr;
}

} // namespace

void e3dMesh_UpdateTransformView(e3dMesh *mesh, e3dScene *scene, const e3dMeshView *view) {
    // A scene pass out of range leaves mesh->pass as it was.
    if (scene && scene->pass >= 0 && scene->pass < E3D_MESH_PASSES)
        mesh->pass = scene->pass;
    mesh->currentBuffer = BufferOfPass(mesh);
    if (e3dFlesh *flesh = e3dMesh_Flesh(mesh))
        flesh->Deform(scene, nullptr);
    if (mesh->pass != 2 && view) {
        if (e3dSprite *sprite = e3dMesh_Sprite(mesh)) {
            float depth = e3dSprite_PlaceView(sprite, view);
            if (view->largestDepth && depth > *view->largestDepth)
                *view->largestDepth = depth;
            // Sprites leave before the box test; e3dMesh_TransformView rebuilds their viewMatrix
            // from mainMatrix.
            return;
        }
        e3dVector d;
        mesh->position.Sub(d, view->source);
        mesh->viewTranslation = d.MulMatrix(view->rotation);
        view->rotation.Multiply(mesh->viewMatrix, mesh->mainMatrix);
        // With the projection folded into the x and y rows, one division by z gives the offset
        // from the screen centre: at projectionX 400, a view x of 2 at z 10 becomes 800 / 10 = 80.
        // Elements 6 to 8 are not scaled, so z stays the depth.
        for (int c = 0; c < 3; c++) {
            mesh->viewMatrix.m[c] *= view->projectionX;
            mesh->viewMatrix.m[3 + c] *= view->projectionY;
        }
        mesh->viewTranslation.x *= view->projectionX;
        mesh->viewTranslation.y *= view->projectionY;
    } else {
        mesh->viewTranslation = mesh->position;
        mesh->viewMatrix = mesh->mainMatrix;
    }
    if (mesh->flags & e3dMESH_BONE)
        return;
    // A result of -1 (missing buffers) or 0 (culled) cannot raise a camera depth that is already
    // zero or more.
    float largest = e3dMesh_VisibilityTestView(mesh, mesh->pass == 2 ? nullptr : view);
    if (view && view->largestDepth && largest > *view->largestDepth)
        *view->largestDepth = largest;
}

float e3dMesh_VisibilityTestView(e3dMesh *mesh, const e3dMeshView *view) {
    e3dTransformedVertex *buffer = BufferOfPass(mesh);
    // The pass 2 buffer is required in the other passes too, because the world position of each
    // corner is written to it below.
    if (!buffer || !mesh->vertices || !mesh->passBuffers[2]) {
        mesh->SetFlags(e3dMESH_CULLED);
        return -1.0f;
    }
    mesh->ClearFlags(e3dMESH_NEEDS_CLIP | e3dMESH_CULLED);
    bool widen = (mesh->flags & e3dMESH_PICKABLE) || mesh->pass == 1;
    if (widen) {
        // The limits start inverted, so the first corner beyond the near plane replaces both.
        mesh->screenMin = {1e37f, 1e37f, 1e37f};
        mesh->screenMax = {-1e37f, -1e37f, -1e37f};
    }
    const e3dTransformEdges &e = e3dTransformEdge;
    std::int32_t first = e3dMesh_VertexSlots(mesh) - E3D_BOX_VERTICES;
    float largest = 0.0f, smallest = 1e37f;
    bool seen = false;
    std::uint32_t shared = ~0u, any = 0;
    e3dVector corner[E3D_BOX_VERTICES];
    for (int k = 0; k < E3D_BOX_VERTICES; k++) {
        const e3dVector &p = mesh->vertices[first + k];
        e3dVector v = p, w = p;
        v.MulMatrix(mesh->viewMatrix).AddAssign(mesh->viewTranslation);
        w.MulMatrix(mesh->mainMatrix).AddAssign(mesh->position);
        mesh->passBuffers[2][first + k] = {0, w.x, w.y, w.z};
        corner[k] = v;
        std::uint32_t clip =
            (view && view->depthCue && v.z >= view->farRange) ? std::uint32_t(e3dCLIP_FAR_CUE) : 0u;
        e3dTransformedVertex &out = buffer[first + k];
        // Division by z happens only beyond the near plane. The result is then held to the screen
        // edges, so the screen box stays within them, while clip remembers which edges were
        // passed.
        if (v.z > e.nearClip) {
            float x = v.x / v.z + e.centreX, y = v.y / v.z + e.centreY;
            if (x < e.left) {
                clip |= e3dCLIP_LEFT;
                x = e.left;
            }
            if (x > e.right) {
                clip |= e3dCLIP_RIGHT;
                x = e.right;
            }
            if (y < e.top) {
                clip |= e3dCLIP_TOP;
                y = e.top;
            }
            if (y > e.bottom) {
                clip |= e3dCLIP_BOTTOM;
                y = e.bottom;
            }
            if (!seen || v.z > largest)
                largest = v.z;
            if (v.z < smallest)
                smallest = v.z;
            seen = true;
            if (widen) {
                mesh->screenMin.MinAssign({x, y, v.z});
                mesh->screenMax.MaxAssign({x, y, v.z});
            }
            // In pass 2 buffer is passBuffers[2] itself, which already holds the world corner;
            // storing the projected one would overwrite it.
            if (mesh->pass != 2)
                out = {clip, x, y, 1.0f / v.z};
        } else {
            clip |= e3dCLIP_NEAR;
            if (mesh->pass != 2)
                out = {clip, v.x, v.y, v.z};
        }
        shared &= clip;
        any |= clip;
    }
    // Without a corner beyond the near plane, the 1e37 start value would end up in the middle
    // depth.
    if (!seen)
        smallest = 0.0f;
    mesh->largestDepth[mesh->pass] = largest;
    mesh->smallestDepth[mesh->pass] = smallest;
    mesh->middleDepth[mesh->pass] = (largest + smallest) * 0.5f;
    // Corners 0 and 6 are taken as the two ends of a diagonal. In a camera pass x and y still
    // carry the projection factors here.
    mesh->boxCentre = {(corner[0].x + corner[6].x) * 0.5f, (corner[0].y + corner[6].y) * 0.5f,
                       (corner[0].z + corner[6].z) * 0.5f};
    if (mesh->pass == 2)
        return largest;
    // A flag common to all corners means the whole box lies beyond that edge. A box with some
    // corners off the left and the rest off the right has shared 0 and is kept. The far cue flag
    // can cull here, but by itself it does not ask for clipping below.
    if (shared) {
        mesh->SetFlags(e3dMESH_CULLED);
        return 0.0f;
    }
    if (any & ~e3dCLIP_FAR_CUE)
        mesh->SetFlags(e3dMESH_NEEDS_CLIP);
    return largest;
}

void e3dMesh_TransformView(e3dMesh *mesh, e3dScene *, const e3dMeshView *view) {
    if (mesh->flags & e3dMESH_FLESH) {
        e3dFlesh_UpdateNormals(mesh, view != nullptr);
        mesh->ClearFlags(e3dMESH_NORMALS_STALE);
    } else if (mesh->flags & e3dMESH_NORMALS_STALE) {
        mesh->ComputeNormals();
        mesh->ClearFlags(e3dMESH_NORMALS_STALE);
    }
    if ((mesh->flags & e3dMESH_SPRITE) && view && mesh->pass != 2) {
        // A sprite keeps its own orientation, so it faces the camera.
        mesh->viewMatrix = mesh->mainMatrix;
        for (int c = 0; c < 3; c++) {
            mesh->viewMatrix.m[c] *= view->projectionX;
            mesh->viewMatrix.m[3 + c] *= view->projectionY;
        }
        mesh->viewTranslation.x *= view->projectionX;
        mesh->viewTranslation.y *= view->projectionY;
    }
    // Scaling matrix and translation by the same factor changes the depth but not x / z: with
    // 0.01, 2 / 10 and 0.02 / 0.1 are both 0.2.
    float s = (view && mesh->pass != 2) ? view->depthScale : 1.0f;
    if (!mesh->vertices) {
        osi_ErrorLog("Error! Mesh %s without objvertex\n", mesh->name);
        return;
    }
    if (!mesh->currentBuffer) {
        osi_ErrorLog("Error! Mesh %s without destvertex\n", mesh->name);
        return;
    }
    for (float &m : mesh->viewMatrix.m)
        m *= s;
    mesh->viewTranslation.Scale(mesh->viewTranslation, s);
    mesh->normalMatrix = mesh->mainMatrix;
    std::int32_t slots = e3dMesh_VertexSlots(mesh);
    const float *m = mesh->viewMatrix.m;
    const float *t = &mesh->viewTranslation.x;
    // The box slots are left out because the visibility test has already written the world corners
    // there.
    if (mesh->pass == 2) {
        e3dTransformViewHook(m, t, slots - E3D_BOX_VERTICES, mesh->vertices, mesh->currentBuffer);
        // A lit mesh's normals too, turned without translation into the second normal array.
        e3dVector *turned = mesh->lightColours && mesh->normals ? mesh->ViewNormals() : nullptr;
        for (std::int32_t i = 0; turned && i < mesh->normalCount; i++)
            mesh->normals[i].Transform(turned[i], mesh->normalMatrix);
    } else if (mesh->flags & e3dMESH_NEEDS_CLIP)
        e3dTransformClipHook(m, t, slots, mesh->vertices, mesh->currentBuffer);
    else
        e3dTransformProjectHook(m, t, slots, mesh->vertices, mesh->currentBuffer);
    mesh->ClearFlags(e3dMESH_NORMALS_STALE);
    mesh->transformed = 1;
}

void e3dMesh::UpdateTransform(e3dScene *scene, e3dObject *camera) {
    e3dMeshView view;
    e3dMesh_UpdateTransformView(this, scene, e3dMesh_CameraView(camera, &view) ? &view : nullptr);
}

float e3dMesh::VisibilityTest(e3dObject *camera) {
    e3dMeshView view;
    return e3dMesh_VisibilityTestView(this, e3dMesh_CameraView(camera, &view) ? &view : nullptr);
}

void e3dMesh::Transform(e3dScene *scene, e3dObject *camera) {
    e3dMeshView view;
    e3dMesh_TransformView(this, scene, e3dMesh_CameraView(camera, &view) ? &view : nullptr);
}

// Appends from *count on without resetting it, so the caller sets the start and provides room for
// up to faceCount more entries. The entries point into this mesh's sortItems.
void e3dMesh::CollectTriangles(std::int32_t *count, e3dMeshSortItem **items) {
    const e3dTransformedVertex *t = currentBuffer;
    if (!count || !items || !t || !faces || !sortItems || !faceClip)
        return;
    std::int32_t slots = e3dMesh_VertexSlots(this);
    std::int32_t real = e3dMesh_FaceSlots(this) - E3D_BOX_FACES;
    for (std::int32_t f = 0; f < faceCount && f < real; f++) {
        const e3dFace &face = faces[f];
        if (face.v[0] >= slots || face.v[1] >= slots || face.v[2] >= slots)
            continue;
        const e3dTransformedVertex &a = t[face.v[0]], &b = t[face.v[1]], &c = t[face.v[2]];
        if ((a.clip & b.clip & c.clip) || ((a.clip | b.clip | c.clip) & e3dCLIP_NEAR))
            continue;
        // The faces the device keeps under its clockwise cull: counter-clockwise on a screen
        // whose y grows downwards.
        float facing = (b.x - c.x) * (a.y - c.y) - (b.y - c.y) * (a.x - c.x);
        // For a (0,0), b (0,10), c (10,0) facing is 100 and the face stays; with b and c swapped
        // it is -100. A face without area gives 0 and is dropped.
        if (!(facing > 0))
            continue;
        faceClip[3 * f] = static_cast<std::uint8_t>(a.clip | b.clip | c.clip);
        float sum = (a.w + b.w + c.w) * 0.3333333f;
        // An average w of 2 gives 4095 - 2048 = 2047 and one of 4 gives 3071, so a larger w sorts
        // as nearer. An average of 1 gives -1, which becomes key 0.
        float key = sum != 0.0f ? 4095.0f - 4096.0f / sum : 0.0f;
        // Faces at or past the depth range get the farthest key, rather than wrapping to
        // the nearest.
        std::int32_t k = (key > 0.0f && key < 2e9f) ? static_cast<std::int32_t>(key) : 0;
        sortItems[f].depthKey = static_cast<std::uint16_t>(k & 0xFFF);
        items[(*count)++] = &sortItems[f];
    }
}
