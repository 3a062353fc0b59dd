#pragma once
// The engine side of meshes: what the transform needs of a camera, and the hooks through
// which materials tell the normals their render flags. Game thread only.

#include "engine/abi/mesh.h"

// What a mesh's transform takes from a camera.
struct e3dMeshView {
    e3dMatrix rotation;
    e3dVector source;
    float projectionX, projectionY;
    float depthScale;
    float farRange;
    bool depthCue;        // camera flag e3dCAMERA_GEOMETRIC_DCUE
    float *largestDepth;  // the camera's largest depth, raised by the meshes; may be null
};

// Fills the view of a camera object; false when it is not a camera. Starts as the reader of
// e3dCamera's fields.
using e3dMeshViewFn = bool (*)(e3dObject *camera, e3dMeshView *out);
extern e3dMeshViewFn e3dMesh_CameraView;

// The render flags of material number n of the scene's main render interface, ORed with those
// of its sub-materials; 0 for an unknown number. Starts as the reader of the main render
// interface's material list; null gives 0.
using e3dMaterialFlagsFn = std::uint32_t (*)(e3dScene *scene, std::int32_t materialNumber);
extern e3dMaterialFlagsFn e3dMesh_MaterialRenderFlags;

// Transform and visibility test through an explicit view (null: no camera).
void e3dMesh_UpdateTransformView(e3dMesh *mesh, e3dScene *scene, const e3dMeshView *view);
float e3dMesh_VisibilityTestView(e3dMesh *mesh, const e3dMeshView *view);
void e3dMesh_TransformView(e3dMesh *mesh, e3dScene *scene, const e3dMeshView *view);

// Slots of the vertex arrays and of the face arrays: the real ones plus the box.
std::int32_t e3dMesh_VertexSlots(const e3dMesh *mesh);
std::int32_t e3dMesh_FaceSlots(const e3dMesh *mesh);

// The name of the first material of the scene's main render interface, or null. Starts as the
// reader of that list; operation 56 names the first group of a new mesh with it.
using e3dFirstMaterialNameFn = const char *(*)(e3dScene *scene);
extern e3dFirstMaterialNameFn e3dMesh_FirstMaterialName;

// The mesh object at address, or null when it is no live mesh.
e3dMesh *e3dMesh_Known(const void *address);

// Operations 59 (indices false: the face range 0, face count) and 60 (indices true: the byte
// offset past the faces, 12): the mesh goes to pass 0 and, unless it is hidden or culled there,
// the record's function is called while mesh flag e3dMESH_UNLIT is clear. The flags are as
// before afterwards.
void e3dMesh_CallerCallback(e3dMesh *mesh, e3dMeshCallbackRecord *record, bool indices);
// A new unlinked mesh of that name (as given) made by the scene's main render interface, or
// a plain e3dMesh when the interface makes none: name code, default mesh flags and the
// scene's sub-prefix set. Null for a null scene.
e3dMesh *e3dMesh_Create(e3dScene *scene, const char *name);
// Operation e3dDO_NEW_MESH: a new mesh of that name (the scene's prefix put before it) with
// the given counts, appended to the scene's mesh list and optimized set; null when a mesh of
// that name exists, the name is empty or memory runs out.
e3dMesh *e3dMesh_New(e3dScene *scene, const char *name, std::int32_t vertices, std::int32_t faces,
                     std::int32_t groups);
