#pragma once
// The engine side of meshes: what the transform needs of a camera, the slots of the arrays,
// the checks of addresses the game hands in, and what a mesh's destruction tells later parts.
// Game thread only.

#include "engine/abi/mesh_layout.h"

// What a mesh's transform takes from a camera.
struct e3dMeshView {
    e3dMatrix rotation;
    e3dVector source;
    float projectionX, projectionY;
    float depthScale;
    float farRange;
    bool depthCue;       // camera flag e3dCAMERA_GEOMETRIC_DCUE
    float *largestDepth; // the camera's largest depth, raised by the meshes; may be null
};

// Fills the view of a camera object from its e3dCamera fields; false when it is null or no
// camera.
bool e3dMesh_CameraView(e3dObject *camera, e3dMeshView *out);

// Transform and visibility test through an explicit view (null: no camera).
void e3dMesh_UpdateTransformView(e3dMesh *mesh, e3dScene *scene, const e3dMeshView *view);
float e3dMesh_VisibilityTestView(e3dMesh *mesh, const e3dMeshView *view);
void e3dMesh_TransformView(e3dMesh *mesh, e3dScene *scene, const e3dMeshView *view);

// The box corners and triangles of the box from minimum to maximum, indices plus offset.
void e3dMesh_MakeBox(e3dVector *corners, e3dFace *faces, const e3dVector &minimum,
                     const e3dVector &maximum, std::int32_t indexOffset);
// unit((p2 - p0) x (p1 - p0)); unnormalised when its length is 0.
e3dVector e3dTriangleNormal(const e3dFace &face, const e3dVector *vertices);
// Dot product of the sum of the face's three edge vectors with its normal.
float e3dMesh_FaceNormals(const e3dFace &face, const e3dVector *vertices);

// Slots of the vertex arrays and of the face arrays: the real ones plus the box.
std::int32_t e3dMesh_VertexSlots(const e3dMesh *mesh);
std::int32_t e3dMesh_FaceSlots(const e3dMesh *mesh);

// The mesh object at address, or null when it is no live mesh.
e3dMesh *e3dMesh_Known(const void *address);

// Operations 59 (indices false: the face range 0, face count) and 60 (indices true: the byte
// offset past the faces, 12): the mesh goes to pass 0 and, unless it is hidden or culled there,
// the record's function is called while mesh flag e3dMESH_UNLIT is clear. The flags are as
// before afterwards.
void e3dMesh_CallerCallback(e3dMesh *mesh, e3dMeshCallbackRecord *record, bool indices);

// What later parts do when a mesh is destroyed: the physics environments, particle systems
// and sensor sets drop it, and the body nodes drop every pointer they hold to it (not called
// for pivots, which are their node's own). A null hook is skipped. Making a scene sets them
// (engine/scene/scene_life.cpp): only scenes hold what they walk.
struct e3dMeshForgetHooksT {
    void (*physics)(const void *mesh);
    void (*bodies)(const void *mesh);
};
extern e3dMeshForgetHooksT e3dMeshForgetHooks;
