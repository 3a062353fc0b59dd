#pragma once
// e3dMesh, the engine's triangle mesh (kind tag e3dTAG_MESH): positions in the mesh's own
// space, triangles as index triples, material groups, normals, per-vertex light colours and
// the data that places it in front of a camera. Every array keeps room for the 8 corners and
// 12 triangles of the mesh's bounding box after its real vertices and faces. The game reads
// and writes the name, flags, counts, vertex, face and group arrays, corner coordinates, main
// matrix and position of meshes it makes at run time, so the order of the fields is part of
// the interface between the deliverables. The operations are the engine's; game thread only.

#include "base/core/matrix.h"
#include "base/core/vector.h"
#include "base/text/list.h"
#include "engine/abi/object_layout.h"
#include "engine/abi/transformed_vertex_layout.h"

#include <cstddef>
#include <cstdint>

class e3dController;
class e3dTokenStream;
struct e3dScene;

enum e3dMeshFlags : std::uint32_t {
    e3dMESH_HIDDEN = 0x1,
    e3dMESH_SENSOR_A = 0x2,
    e3dMESH_SENSOR_B = 0x4,
    e3dMESH_NORMALS_PREPARED = 0x8,
    e3dMESH_CORNER_UV = 0x20,
    e3dMESH_SEPARATE_NORMALS = 0x40,
    e3dMESH_PREPARED = 0x80,
    e3dMESH_WITH_BOX = 0x100,
    e3dMESH_NEEDS_CLIP = 0x200,
    e3dMESH_CULLED = 0x400,
    e3dMESH_FACE_SORTED = 0x800,
    e3dMESH_NEW_1000 = 0x1000,
    e3dMESH_PICKABLE = 0x2000,
    e3dMESH_STATIC = 0x4000,
    e3dMESH_FLESH = 0x10000,
    e3dMESH_BONE = 0x20000,
    e3dMESH_SPRITE = 0x40000,
    e3dMESH_RECALC_NORMALS = 0x80000,
    e3dMESH_NORMALS_STALE = 0x100000,
    e3dMESH_BACKGROUND = 0x200000,
    e3dMESH_UNLIT = 0x400000,
    e3dMESH_TWO_SIDED = 0x4000000,
    e3dMESH_FAKE = 0x10000000,
    e3dMESH_DRAW_ANYWAY = 0x20000000,
    e3dMESH_OUTER_SURFACE = 0x40000000,
};

// Bits of the mesh's state word.
enum e3dMeshState : std::uint32_t {
    e3dMESHSTATE_SHARED = 0x1,
    e3dMESHSTATE_PARTICLES = 0x8,
    e3dMESHSTATE_MADE_AT_RUN_TIME = 0x20,
    e3dMESHSTATE_LIT = 0x40,
    e3dMESHSTATE_SENSOR = 0x80000000u,
};

// Bits of a pass word.
constexpr std::uint32_t e3dMESHPASS_NEEDS_CLIP = 0x200;
constexpr std::uint32_t e3dMESHPASS_CULLED = 0x400;

constexpr int E3D_BOX_VERTICES = 8;
constexpr int E3D_BOX_FACES = 12;
constexpr int E3D_MESH_PASSES = 3;

struct e3dFace {
    std::uint16_t v[3];
};
static_assert(sizeof(e3dFace) == 6, "three 16-bit indices per face");

// Render flags of the materials of the faces that use a normal, and 1 / their number.
struct e3dNormalRecord {
    std::uint16_t renderFlags;
    float faceShare;
};
static_assert(sizeof(e3dNormalRecord) == 8, "eight bytes per normal record");

// A material group: the material's name and number (position in the main render interface's
// material list), the byte offset of its first face (face x 6) and its face count.
struct e3dMeshGroup {
    char material[E3D_NAME_SIZE];
    std::int32_t materialNumber;
    std::int32_t firstFaceOffset;
    std::int32_t faceCount;
};
static_assert(sizeof(e3dMeshGroup) == 44, "44 bytes per group");

// Three (u, v) pairs per face.
struct e3dCornerUV {
    float uv[6];
};
static_assert(sizeof(e3dCornerUV) == 24, "24 bytes per face");

struct e3dMeshSortItem {
    std::uint16_t depthKey;
    std::uint16_t materialNumber;
    std::uint32_t faceOffset; // face x 6
    class e3dMesh *mesh;
};

struct e3dColour4 {
    float r, g, b, a;
};

class e3dMesh : public e3dObject {
public:
    // Operations in slot order.
    virtual void Release();
    virtual void Transform(e3dScene *scene, e3dObject *camera);
    // Stores the counts and allocates the arrays they need (vertices -8 or faces -12 skip
    // theirs); 1, or 0 when memory runs out.
    virtual std::int32_t Allocate(std::int32_t vertices, std::int32_t faces, std::int32_t groups);

    std::uint32_t materialFlags;
    std::uint32_t nameCode;
    std::uint32_t state;
    std::uint32_t passFlags[E3D_MESH_PASSES];
    std::int32_t pass;
    std::int32_t transformed;
    char subPrefix[16];
    e3dController *bodyNode;
    std::int32_t vertexCount;
    std::int32_t faceCount;
    std::int32_t normalCount;
    e3dVector *vertices;
    e3dVector *normals;
    e3dVector *pickNormals;
    e3dNormalRecord *normalRecords;
    std::uint8_t *runLengths;
    e3dFace *faces;
    void *spare;
    e3dFace *normalIndices;
    e3dCornerUV *cornerUV;
    e3dMeshSortItem *sortItems;
    std::uint8_t *faceClip;
    std::int32_t groupCount;
    e3dMeshGroup *groups;
    e3dTransformedVertex *passBuffers[E3D_MESH_PASSES];
    e3dTransformedVertex *currentBuffer;
    e3dColour4 *lightColours;
    e3dColour4 *baseColours;
    e3dMatrix mainMatrix;
    e3dVector position;
    e3dVector scale;
    e3dVector pivot;
    e3dVector extra;
    e3dVector boxCentre;
    e3dVector centre;
    float radius;
    float radiusSquared;
    float largestDepth[E3D_MESH_PASSES];
    float smallestDepth[E3D_MESH_PASSES];
    float middleDepth[E3D_MESH_PASSES];
    e3dMatrix viewMatrix;
    e3dVector viewTranslation;
    e3dMatrix normalMatrix;
    e3dVector screenMin;
    e3dVector screenMax;
    void *kindRecord;
    e3dMesh *blendFirst;
    e3dMesh *blendSecond;
    double blendFactor;
    e3dVector *blendBase;
    e3dList properties;
    std::int32_t userData;
    // The second normal array: normals turned by the normal matrix (the picking pass's and the
    // environment-mapped vertices' of the lighting), viewNormalSlots entries. Made when first
    // written; each mesh owns its own, clones too.
    e3dVector *viewNormals;
    std::int32_t viewNormalSlots;

    e3dMesh();
    ~e3dMesh() override;
    e3dMesh(const e3dMesh &) = delete;
    e3dMesh &operator=(const e3dMesh &) = delete;

    // The second normal array for the current normal count (+8), made or remade as needed;
    // null without memory.
    e3dVector *ViewNormals();
    // Normal records, normals, light and base colours for n normals (+8); 1, or 0 when any
    // allocation fails.
    std::int32_t AllocateNormals(std::int32_t n);
    // Change the flags word and the current pass word alike; e3dMESH_WITH_BOX adds the box to
    // the counts when it is set and takes it off when it is cleared.
    void SetFlags(std::uint32_t bits);
    void ClearFlags(std::uint32_t bits);
    // Box, centre and radius over the vertices, and the box corners and triangles after them.
    void ComputeBounds();
    // Averaged face normals per vertex; nothing for separate normals or without normal arrays.
    void ComputeNormals();
    // Normal arrays, material flags per normal and the reciprocal face counts.
    void PrepareNormals(e3dScene *scene);
    // Zeroes the red, green and blue of every light colour.
    void ClearLighting();
    void UpdateTransform(e3dScene *scene, e3dObject *camera);
    // The largest depth of the box corners; 0 when culled, -1 without buffers or vertices.
    float VisibilityTest(e3dObject *camera);
    // Appends the addresses of the front-facing faces' sort items to items from *count on.
    void CollectTriangles(std::int32_t *count, e3dMeshSortItem **items);
    // Face normals in pick space; 1, or 0 without memory.
    std::int32_t PickNormals();
    // The mesh block of the scene language, after the mesh's name. 1.
    std::int32_t ReadScript(e3dScene *scene, e3dTokenStream *stream);
    // Material numbers, bone linking, normals, sort items and the flesh body, once. 1, or 0
    // after the failing step's error line.
    std::int32_t PrepareMesh(e3dScene *scene);
    // Sets the mesh up as the blend of first and second by factor, keeping its shape before
    // the first blend as its base. 1, or 0 without memory.
    std::int32_t Blend(e3dMesh *first, e3dMesh *second, double factor);
    // Applies the blend set up (nothing without one; a null second source restores the base
    // and ends it). 1.
    std::int32_t ApplyBlend();
    // The mesh chunk of a binary scene file, size bytes at data after its tag and name. The
    // position after the chunk's end word, or null (a line in the error log; the mesh is then
    // only fit to be released) when the chunk is broken (engine/readers/binary_scene.h).
    const std::uint8_t *ReadBinary(e3dScene *scene, const std::uint8_t *data, std::size_t size);
};

static_assert(sizeof(e3dMeshSortItem) == 16, "sort item with a 64-bit mesh address");

// The caller's record of operations 59 and 60: seventeen words of the caller's own, then the
// function the operation calls with (mesh, record, first, count).
struct e3dMeshCallbackRecord;
using e3dMeshCallbackFn = void (*)(e3dMesh *mesh, e3dMeshCallbackRecord *record, std::int32_t first,
                                   std::int32_t count);
struct e3dMeshCallbackRecord {
    std::uintptr_t callerWords[17];
    e3dMeshCallbackFn function;
};
static_assert(offsetof(e3dMeshCallbackRecord, function) == 17 * sizeof(std::uintptr_t),
              "the function is the record's eighteenth word");
