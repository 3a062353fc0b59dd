#pragma once
// ge_MeshEdit, the game's view of one engine mesh made or edited at run time together with
// the entity whose body holds it. Every pointer points into the engine's records: the view
// must not be used after the world's scene is cleared. The arrays hold the counts the mesh
// was allocated with (the initial counts); edits past them are refused with a log line.
// Game thread only.

#include "base/core/matrix.h"
#include "base/core/vector.h"

#include <cstdint>

struct e3dScene;
class e3dMesh;
class ge_NodeHandle;
class ge_World;
struct e3dFace;
struct e3dColour4;
struct e3dCornerUV;
struct e3dMeshGroup;

// Masks of SetFlags and TestFlags.
enum ge_MeshEditFlag : int32_t {
    GE_MESHEDIT_HIDDEN = 0x1,
    GE_MESHEDIT_RECALC_NORMALS = 0x2,
    GE_MESHEDIT_SENSOR_A_OFF = 0x4, // on clears mesh flag 0x2
    GE_MESHEDIT_SENSOR_B_OFF = 0x8, // on clears mesh flag 0x4
};

constexpr int GE_GROUP_NAME_MAX = 31;

class ge_MeshEdit {
public:
    e3dScene *scene;
    e3dMesh *mesh;
    ge_NodeHandle *entity;
    int32_t initialVertices, initialFaces, initialGroups;
    const char *name;
    int32_t vertexCount, faceCount, groupCount;
    e3dVector *positions;     // 12 bytes per vertex
    e3dColour4 *vertexExtras; // 16 bytes per vertex (the base colours), or null
    e3dFace *faces;           // three 16-bit indices per face
    e3dCornerUV *faceExtras;  // 24 bytes per face (corner coordinates), or null
    e3dMatrix *matrix;
    e3dVector *pivot; // the mesh's position

    ge_MeshEdit();

    // Removes the entity's objects from the world's scene and destroys the handle; the
    // record itself stays with its owner.
    void Release(ge_World *world);
    ge_NodeHandle *Mesh() { return entity; }
    void SetFlags(int32_t mask, int32_t on);
    int32_t TestFlags(int32_t mask);
    void ComputeNormals();
    // The group record (null for an index outside the groups); first and count may be null.
    e3dMeshGroup *FaceGroup(int32_t index, int32_t *first, int32_t *count);
    // Name cut to 31 characters. Nothing (logged) outside the groups or for faces past the
    // face array.
    void SetFaceGroup(int32_t index, const char *groupName, int32_t first, int32_t count);
    void SetFaceGroupRange(int32_t index, int32_t first, int32_t count);
    // Each value >= 0 becomes the mesh's count; a value above the mesh's arrays is refused
    // (logged) and leaves that count.
    void SetCounts(int32_t vertices, int32_t faces, int32_t groups);
    // Clears mesh flag 0x80, then the engine prepares the mesh. The operation's result.
    int32_t Prepare();

    // Checked element writes: 1, or 0 (logged) past the arrays or for an index beyond the
    // vertices.
    int32_t SetVertex(int32_t index, float x, float y, float z);
    int32_t SetFace(int32_t index, int32_t a, int32_t b, int32_t c);

    // Fills the view from the mesh (no entity); used by the world.
    void Fill(e3dScene *scene, e3dMesh *mesh, ge_NodeHandle *entity);
};
