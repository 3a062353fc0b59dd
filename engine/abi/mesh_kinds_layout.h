#pragma once
// The kind records of skinned meshes and sprites, hung off e3dMesh::kindRecord: a bone mesh
// (e3dMESH_BONE) carries an e3dBone, a flesh mesh (e3dMESH_FLESH) an e3dFlesh, a sprite
// (e3dMESH_SPRITE) an e3dSprite. The game reads the sprite's rect through its node handle, so
// the field order is shared. The engine makes and frees these records; game thread only.

#include "base/core/vector.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/object_layout.h"

#include <cstdint>

class e3dBody;

// One bone vertex's share of a flesh vertex: only the low 16 bits of index are used.
struct e3dBoneWeight {
    std::uint32_t index;
    float weight;
};
static_assert(sizeof(e3dBoneWeight) == 8, "eight bytes per weight, as stored in files");

// The bone record. Its header's name is, when loaded, the name of the flesh mesh the bone
// deforms and, once linked, the bone mesh's own name; the header's kind word is 0 and its
// links chain the flesh's bone list.
struct e3dBone : e3dNamedObject {
    e3dMesh *boneMesh;      // the mesh that owns this record
    e3dMesh *fleshMesh;     // null until linked
    e3dBoneWeight *weights; // one per bone vertex (weightCount entries), malloc'd
    std::int32_t weightCount;

    // Frees the weights and allocates count zeroed entries. 1, or 0 without memory (or for a
    // negative count).
    std::int32_t AllocateWeights(std::int32_t count);
    // Frees the weights unless the bone mesh's geometry is shared (e3dMESHSTATE_SHARED).
    void Release();
    // Adds the bone's weighted vertices, placed where the body's animation put the bone mesh,
    // into its flesh mesh's positions.
    void Deform(e3dScene *scene, e3dObject *camera);
};

// The flesh record.
struct e3dFlesh {
    e3dMesh *fleshMesh;    // the mesh that owns this record
    e3dVector *normalCopy; // (normal count + 8) normals from the last recomputation
    e3dObjectList bones;   // the linked e3dBone records, in linking order
    e3dBody *body;         // the body that animates the bones, or null

    // Skinning: the flesh positions become the weighted sum of its bones' placed vertices.
    void Deform(e3dScene *scene, e3dObject *camera);
};

// The sprite record: a five-vertex fan that faces the camera, or is fixed on the screen.
struct e3dSprite {
    e3dMesh *mesh;
    float size[3];   // width, height in scene units; the third is not used (100, 100, 0)
    float aspect[3]; // read, not used (1, 1, 1)
    std::uint32_t owner;
    std::int32_t locked; // non-zero: fixed on the screen
    float rect[4];       // left, top, right, bottom of a locked sprite, in 1/100 of the display

    // Builds the sprite's geometry on mesh (five vertices, four faces, one group); ends the
    // process through the fatal-error path when the mesh cannot get five vertices.
    void Bind(e3dMesh *mesh);
    // Places the sprite for the camera's view; its depth, or 0 when culled.
    float Place(e3dScene *scene, e3dObject *camera);
};
