#pragma once
// Binary scene files (.p3d holds materials, cameras, lights, meshes and bodies; .anj holds
// body animations): the chunk walk of a whole file and the mesh chunk. Every count, index and
// length in a file is checked against the bytes present; a broken chunk loads nothing of
// itself and ends the load. Game thread only.

#include "base/core/matrix.h"
#include "base/core/vector.h"
#include "engine/abi/mesh_kinds_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/scene_layout.h"

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t E3D_BINARY_MAGIC = 0x0E3D0002;
constexpr std::uint32_t E3D_BINARY_MAGIC_OLD = 0x0E3D0001; // accepted with a warning
// Marks the longer form of a record (camera ranges, animation frames, spot light tracks).
constexpr std::uint32_t E3D_BINARY_LONG_FORM = 0xF0F01234;
// Bytes after the tag of a body chunk (e3dTAG_BODY) that the loader skips.
constexpr std::size_t E3D_BODY_CHUNK_EXTRA = 8;
// Mesh chunk flag: a sensor record follows; it moves to the mesh's state word.
constexpr std::uint32_t E3D_MESH_CHUNK_SENSOR = 0x80000000u;
// The most vertices (and separate normals) a mesh chunk may hold: with the 8 box corners
// every index must still fit in 16 bits.
constexpr std::int32_t E3D_MESH_CHUNK_MAX_VERTICES = 0x10000 - E3D_BOX_VERTICES;

// The sensor record of a mesh chunk: a value, the radius and two vectors.
struct e3dMeshSensorChunk {
    std::uint32_t value;
    float radius;
    e3dVector first;
    e3dVector second;
};

// A mesh chunk decoded and checked, before any mesh is touched. The array pointers point into
// the chunk's bytes (little-endian, unaligned); counts are those of the file.
struct e3dMeshChunk {
    std::uint32_t flags; // as stored, sensor bit included
    e3dVector pivot;
    e3dMatrix matrix; // row by row (the file stores it column by column)
    e3dVector position;
    e3dVector scale;
    bool hasSensor;
    e3dMeshSensorChunk sensor;
    char fleshName[E3D_NAME_SIZE]; // bone meshes: the flesh mesh they deform
    std::int32_t vertexCount;
    std::int32_t faceCount;       // 0 for bone meshes
    std::int32_t groupCount;      // 0 for bone meshes
    const std::uint8_t *vertices; // vertexCount x f32[3]; null for flesh meshes
    const std::uint8_t *weights;  // vertexCount x 8 bytes; bone meshes only
    e3dVector extra;
    const std::uint8_t *faces;    // faceCount x u16[3]
    const std::uint8_t *groups;   // groupCount x 40 bytes: name, first face, face count
    const std::uint8_t *cornerUV; // faceCount x 24 bytes with e3dMESH_CORNER_UV
    std::int32_t normalCount;     // separate normals (e3dMESH_SEPARATE_NORMALS) only
    const std::uint8_t *normals;
    const std::uint8_t *runLengths;    // vertexCount bytes
    const std::uint8_t *normalIndices; // faceCount x u16[3]
    std::size_t size;                  // bytes of the chunk data, its end word included
};

// Decodes the mesh chunk data at data (size bytes, after the tag and name). False, with a
// line in the error log naming the mesh, when a field runs past the data, a count is negative
// or too large, a face or normal index is out of range, a group leaves the faces, a bone
// weight is not finite or the end word is missing.
bool e3dMeshChunk_Parse(const std::uint8_t *data, std::size_t size, const char *meshName,
                        e3dMeshChunk *out);

// Sensor records are made by e3dSensor_New. Bone and flesh records hang off a mesh's kind
// record too, made through these hooks once the chunk has been checked and before the mesh's
// arrays are allocated. Each returns false when it cannot make its record (the mesh, released
// with its kind record, is then not loaded). A null hook leaves the record out: the chunk still
// loads, and a line in the warning log says so once. A test seam: e3dBinaryScene_Install sets
// the objects' own e3dBone_Attach and e3dFlesh_Attach, and tests/engine/readers/
// binary_scene_test.cpp puts its own to capture what a chunk hands them.
struct e3dBinarySceneHooksT {
    // A bone record naming the flesh mesh, owned by the bone mesh, with a copy of its weights
    // (one per bone vertex).
    bool (*attachBone)(e3dMesh *mesh, const char *fleshName, const e3dBoneWeight *weights,
                       std::int32_t count);
    // A flesh record owned by the mesh.
    bool (*attachFlesh)(e3dMesh *mesh);
};
extern e3dBinarySceneHooksT e3dBinarySceneHooks;
// Installs the hooks above (engine start-up).
void e3dBinaryScene_Install();
