// The mesh chunk of binary scene files: decoded and checked into an e3dMeshChunk first, then
// copied into the mesh, so a broken chunk leaves the mesh as it was.

#include "base/core/osi_log.h"
#include "engine/bodies/sensor.h"
#include "engine/core/object_list.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/readers/binary_scene.h"
#include "engine/render/ri.h"

#include <cmath>
#include <cstring>
#include <new>

// All null at first. ReadBinary then still loads bone and flesh meshes, only without their records
// and with one warning for each kind.
e3dBinarySceneHooksT e3dBinarySceneHooks = {};

void e3dBinaryScene_Install() {
    // The weights are copied into the bone's own array, so the caller may free its buffer as soon
    // as this returns.
    e3dBinarySceneHooks.attachBone = [](e3dMesh *mesh, const char *fleshName,
                                        const e3dBoneWeight *weights, std::int32_t count) {
        e3dBone *bone = e3dBone_Attach(mesh, fleshName);
        if (!bone || !bone->AllocateWeights(count))
            return false;
        if (count > 0 && weights)
            std::memcpy(bone->weights, weights, sizeof(e3dBoneWeight) * std::size_t(count));
        return true;
    };
    e3dBinarySceneHooks.attachFlesh = [](e3dMesh *mesh) {
        return e3dFlesh_Attach(mesh) != nullptr;
    };
}

namespace {

// A group starts with its material name, then the first face and the face count as u32 words; a
// face is three u16 indices and a vector three floats.
constexpr std::size_t kGroupBytes = 40;
constexpr std::size_t kFaceBytes = 6;
constexpr std::size_t kVectorBytes = 12;

// Flags a file does not set: what preparation and drawing keep (a prepared mark from a file
// would skip preparation; the box flag changes the counts), and the sprite flag, whose record
// only the scene language makes.
constexpr std::uint32_t kEngineOwnFlags = e3dMESH_NORMALS_PREPARED | e3dMESH_PREPARED |
                                          e3dMESH_WITH_BOX | e3dMESH_NEEDS_CLIP | e3dMESH_CULLED |
                                          e3dMESH_SPRITE;

// Built byte by byte, lowest first, so neither the host's byte order nor the alignment of p
// matters: 01 02 00 00 reads as 513.
std::uint32_t U32At(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t U16At(const std::uint8_t *p) { return std::uint16_t(p[0] | p[1] << 8); }

float F32At(const std::uint8_t *p) {
    std::uint32_t bits = U32At(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

e3dVector VectorAt(const std::uint8_t *p) { return {F32At(p), F32At(p + 4), F32At(p + 8)}; }

// A bounded reader: a read past the end fails and every later one fails too.
struct Cursor {
    const std::uint8_t *data;
    std::size_t size;
    // Take keeps pos at or below size, so size - pos cannot wrap.
    std::size_t pos = 0;
    bool ok = true;

    const std::uint8_t *Take(std::size_t n) {
        // Compared with what is left because pos + n could overflow. A failed call consumes
        // nothing.
        if (!ok || size - pos < n) {
            ok = false;
            return nullptr;
        }
        const std::uint8_t *p = data + pos;
        pos += n;
        return p;
    }
    // n items of itemSize bytes, the product checked before it is formed.
    const std::uint8_t *TakeArray(std::int64_t n, std::size_t itemSize) {
        // With 100 bytes left and 12-byte items, 100 / 12 = 8, so n = 8 passes and takes 96 bytes
        // while 9 fails. itemSize must not be 0.
        if (!ok || n < 0 || std::uint64_t(n) > (size - pos) / itemSize) {
            ok = false;
            return nullptr;
        }
        return Take(std::size_t(n) * itemSize);
    }
    // Gives 0 after a failure, so a run of fields can be read first and ok tested once at the end.
    std::uint32_t U32() {
        const std::uint8_t *p = Take(4);
        return p ? U32At(p) : 0;
    }
    float F32() {
        const std::uint8_t *p = Take(4);
        return p ? F32At(p) : 0.0f;
    }
    e3dVector Vector() {
        const std::uint8_t *p = Take(kVectorBytes);
        return p ? VectorAt(p) : e3dVector{};
    }
};

// Returns false so that a check can log and leave the parser in one statement.
bool Fail(const char *meshName, const char *what) {
    osi_ErrorLog("e3d: mesh %s: %s", meshName ? meshName : "?", what);
    return false;
}

// Every u16 of the triples below limit.
bool TriplesBelow(const std::uint8_t *triples, std::int32_t count, std::int32_t limit) {
    // Counted in 64 bits because three times a 32-bit count may not fit in 32.
    for (std::int64_t i = 0; i < std::int64_t(count) * 3; ++i)
        if (U16At(triples + 2 * i) >= limit)
            return false;
    return true;
}

void WarnOnce(bool &warned, const char *what) {
    if (!warned)
        osi_WarningLog("e3d: binary mesh chunks: no maker of %s records is installed", what);
    warned = true;
}

} // namespace

// Reads and checks the whole chunk without touching a mesh. The array pointers in out point into
// data, so data must outlive them. After a false result out may be only partly filled and must not
// be used.
bool e3dMeshChunk_Parse(const std::uint8_t *data, std::size_t size, const char *meshName,
                        e3dMeshChunk *out) {
    if (!data || !out)
        return false;
    *out = e3dMeshChunk{};
    e3dMeshChunk &c = *out;
    Cursor in{data, size};
    c.flags = in.U32();
    c.pivot = in.Vector();
    // The first index runs fastest: the second number read goes to matrix(1, 0), the fourth to
    // matrix(0, 1).
    for (int k = 0; k < 9; ++k)
        c.matrix(k % 3, k / 3) = in.F32();
    c.position = in.Vector();
    c.scale = in.Vector();
    if (c.flags & E3D_MESH_CHUNK_SENSOR) {
        c.hasSensor = true;
        c.sensor.value = in.U32();
        c.sensor.radius = in.F32();
        c.sensor.first = in.Vector();
        c.sensor.second = in.Vector();
    }
    // Bone wins when both flags are set. ReadBinary works out the kind by the same test, and the
    // two must agree, as the kind decides which arrays the chunk holds.
    bool bone = c.flags & e3dMESH_BONE;
    bool flesh = !bone && (c.flags & e3dMESH_FLESH);
    // The kind record holds one of them: a sensor that is also skinned would be read as the
    // other kind's record.
    if (c.hasSensor && (c.flags & (e3dMESH_BONE | e3dMESH_FLESH)))
        return Fail(meshName, "a sensor mesh cannot be a bone or flesh mesh");
    if (bone) {
        const std::uint8_t *name = in.Take(E3D_NAME_SIZE);
        if (name) {
            std::memcpy(c.fleshName, name, E3D_NAME_SIZE);
            // The name in the file may fill the whole field without a closing zero.
            c.fleshName[E3D_NAME_MAX] = '\0';
        }
        c.vertexCount = std::int32_t(in.U32());
    } else {
        c.vertexCount = std::int32_t(in.U32());
        c.faceCount = std::int32_t(in.U32());
        c.groupCount = std::int32_t(in.U32());
    }
    // Has to come before the range checks: a failed read gives zeros, which would pass as counts.
    if (!in.ok)
        return Fail(meshName, "chunk cut short in its header");
    // A count of 2^31 or more turns negative in the cast, so the test for below 0 catches it.
    if (c.vertexCount < 0 || c.vertexCount > E3D_MESH_CHUNK_MAX_VERTICES)
        return Fail(meshName, "vertex count out of range");
    if (c.faceCount < 0 || c.groupCount < 0)
        return Fail(meshName, "negative face or group count");

    // A flesh chunk states a vertex count but carries no positions, so ReadBinary must not read
    // any for it.
    if (!flesh)
        c.vertices = in.TakeArray(c.vertexCount, kVectorBytes);
    if (bone) {
        // Eight bytes each, a u32 and then the float that is checked. The null test in the loop
        // matters because the array may be cut short, which is reported further on.
        c.weights = in.TakeArray(c.vertexCount, sizeof(e3dBoneWeight));
        for (std::int32_t i = 0; c.weights && i < c.vertexCount; ++i)
            if (!std::isfinite(F32At(c.weights + 8 * i + 4)))
                return Fail(meshName, "bone weight is not a finite number");
    }
    c.extra = in.Vector();
    if (!in.ok)
        return Fail(meshName, "chunk cut short in its vertices");
    if (!bone) {
        c.faces = in.TakeArray(c.faceCount, kFaceBytes);
        c.groups = in.TakeArray(c.groupCount, kGroupBytes);
        if (c.flags & e3dMESH_CORNER_UV)
            c.cornerUV = in.TakeArray(c.faceCount, sizeof(e3dCornerUV));
        // The index and group checks below read through these pointers, which are null after a
        // failed read.
        if (!in.ok)
            return Fail(meshName, "chunk cut short in its faces");
        if (!TriplesBelow(c.faces, c.faceCount, c.vertexCount))
            return Fail(meshName, "face index beyond the vertices");
        for (std::int32_t g = 0; g < c.groupCount; ++g) {
            const std::uint8_t *group = c.groups + kGroupBytes * g;
            // Summed in 64 bits so the sum cannot wrap: 4294967295 + 2 would come out as 1 in 32
            // bits and pass.
            std::uint64_t first = U32At(group + E3D_NAME_SIZE);
            std::uint64_t count = U32At(group + E3D_NAME_SIZE + 4);
            if (first + count > std::uint64_t(c.faceCount))
                return Fail(meshName, "material group beyond the faces");
        }
    }
    if (c.flags & e3dMESH_SEPARATE_NORMALS) {
        // Compared unsigned, before the cast, so a huge count is refused instead of turning
        // negative. The run lengths are one byte per vertex and the index triples one per face.
        std::uint32_t n = in.U32();
        if (in.ok && n > std::uint32_t(E3D_MESH_CHUNK_MAX_VERTICES))
            return Fail(meshName, "normal count out of range");
        c.normalCount = std::int32_t(n);
        c.normals = in.TakeArray(c.normalCount, kVectorBytes);
        c.runLengths = in.TakeArray(c.vertexCount, 1);
        c.normalIndices = in.TakeArray(c.faceCount, kFaceBytes);
        if (!in.ok)
            return Fail(meshName, "chunk cut short in its normals");
        if (!TriplesBelow(c.normalIndices, c.faceCount, c.normalCount))
            return Fail(meshName, "normal index beyond the normals");
    }
    // Whatever else the chunk holds is skipped up to its end word.
    for (;;) {
        // Steps by whole words from wherever the arrays ended, so a skipped word equal to the end
        // tag also ends the chunk.
        const std::uint8_t *word = in.Take(4);
        if (!word)
            return Fail(meshName, "chunk without its end mark");
        if (U32At(word) == e3dTAG_END)
            break;
    }
    // Includes the end word, which lets ReadBinary return the address just behind the chunk.
    c.size = in.pos;
    return true;
}

namespace {

// The position of the material of that name in the list of the scene's first render interface;
// -1 when there is none.
std::int32_t MaterialNumber(e3dScene *scene, const char *name) {
    // The number is a position in the list, so it holds only while the materials keep their order.
    RI *ri = scene ? scene->ri[0] : nullptr;
    if (!ri)
        return -1;
    std::int32_t n = 0;
    for (e3dNamedObject *node = ri->materials.head; node; node = node->next, ++n)
        if (e3dName_Compare(node->name, name) == 0)
            return n;
    return -1;
}

} // namespace

// Parses first, then fills the mesh: fields and flags, kind records, arrays, contents, bounds.
// Returns the address after the chunk, or null. A parse failure leaves the mesh alone, but a later
// one, such as no memory, comes after its fields have changed.
const std::uint8_t *e3dMesh::ReadBinary(e3dScene *scene, const std::uint8_t *data,
                                        std::size_t size) {
    e3dMeshChunk c;
    if (!e3dMeshChunk_Parse(data, size, name, &c))
        return nullptr;
    static bool warnedBone, warnedFlesh;
    bool bone = c.flags & e3dMESH_BONE;
    bool flesh = !bone && (c.flags & e3dMESH_FLESH);

    mainMatrix.SetIdentity();
    viewMatrix.SetIdentity();
    std::uint32_t chunkFlags = c.flags & ~(E3D_MESH_CHUNK_SENSOR | kEngineOwnFlags);
    if (bone)
        chunkFlags &= ~std::uint32_t(e3dMESH_FLESH);
    // Added to the flags the mesh already has; this step clears none of them.
    flags |= chunkFlags;
    pivot = c.pivot;
    mainMatrix = c.matrix;
    position = c.position;
    scale = c.scale;
    extra = c.extra;
    if (c.hasSensor) {
        state |= e3dMESHSTATE_SENSOR;
        flags |= e3dMESH_SENSOR_A | e3dMESH_SENSOR_B;
    }
    // A flesh mesh drops the position and matrix just taken from the chunk and starts at the
    // origin, unrotated.
    if (flesh) {
        position = {0, 0, 0};
        mainMatrix.SetIdentity();
        viewMatrix.SetIdentity();
        normalMatrix.SetIdentity();
        flags |= e3dMESH_RECALC_NORMALS;
    }
    if (bone) {
        flags |= e3dMESH_HIDDEN;
        // A bone mesh is never drawn or lit, and its release leaves light colours alone: it
        // keeps no separate normals (they are checked and skipped).
        flags &= ~std::uint32_t(e3dMESH_SEPARATE_NORMALS);
    }
    // The arrays follow what the chunk holds, whatever flags the mesh had.
    bool separateNormals = !bone && (c.flags & e3dMESH_SEPARATE_NORMALS);
    if (!separateNormals)
        flags &= ~std::uint32_t(e3dMESH_SEPARATE_NORMALS);

    // The kind records come first: a flesh record gets its normal copy with the normals.
    if (c.hasSensor &&
        !e3dSensor_New(this, c.sensor.value, c.sensor.radius, c.sensor.first, c.sensor.second)) {
        osi_ErrorLog("e3d: mesh %s: no memory for its sensor record", name);
        return nullptr;
    }
    if (bone) {
        // Having no maker only costs the record; a maker that fails ends the load.
        if (!e3dBinarySceneHooks.attachBone) {
            WarnOnce(warnedBone, "bone");
        } else {
            // Copied out of the file's bytes so the record gets aligned, host-order words.
            e3dBoneWeight *weights = c.vertexCount ? new (std::nothrow)
                                                         e3dBoneWeight[std::size_t(c.vertexCount)]
                                                   : nullptr;
            // A null pointer is an error only when there are weights to hold; a count of 0 passes
            // null on to the hook.
            if (c.vertexCount && !weights) {
                osi_ErrorLog("e3d: mesh %s: no memory for its bone weights", name);
                return nullptr;
            }
            for (std::int32_t i = 0; i < c.vertexCount; ++i)
                weights[i] = {U32At(c.weights + 8 * i), F32At(c.weights + 8 * i + 4)};
            bool attached =
                e3dBinarySceneHooks.attachBone(this, c.fleshName, weights, c.vertexCount);
            // Freed before the result is tested, so both outcomes release it.
            delete[] weights;
            if (!attached) {
                osi_ErrorLog("e3d: mesh %s: bone record not made", name);
                return nullptr;
            }
        }
    }
    if (flesh) {
        if (!e3dBinarySceneHooks.attachFlesh)
            WarnOnce(warnedFlesh, "flesh");
        else if (!e3dBinarySceneHooks.attachFlesh(this)) {
            osi_ErrorLog("e3d: mesh %s: flesh record not made", name);
            return nullptr;
        }
    }
    if (!Allocate(c.vertexCount, c.faceCount, c.groupCount) ||
        (separateNormals && !AllocateNormals(c.normalCount))) {
        osi_ErrorLog("e3d: mesh %s: no memory for its arrays", name);
        return nullptr;
    }
    if (!flesh) {
        for (std::int32_t i = 0; i < c.vertexCount; ++i) {
            e3dVector v = VectorAt(c.vertices + kVectorBytes * i);
            // Position and pivot are worked into the stored points: with v.x = 1, position.x = 10
            // and pivot.x = 2 the stored x is 9.
            vertices[i] = {v.x + position.x - pivot.x, v.y + position.y - pivot.y,
                           v.z + position.z - pivot.z};
        }
    }
    for (std::int32_t f = 0; f < c.faceCount; ++f)
        for (int k = 0; k < 3; ++k)
            faces[f].v[k] = U16At(c.faces + kFaceBytes * f + 2 * k);
    for (std::int32_t g = 0; g < c.groupCount; ++g) {
        const std::uint8_t *in = c.groups + kGroupBytes * g;
        char material[E3D_NAME_SIZE];
        std::memcpy(material, in, E3D_NAME_SIZE);
        material[E3D_NAME_MAX] = '\0';
        std::memcpy(groups[g].material, material, E3D_NAME_SIZE);
        // The file's materials come before its meshes: a group finds its material by name
        // (-1 when there is none, and the group draws nothing).
        groups[g].materialNumber = MaterialNumber(scene, material);
        // Stored as a byte offset into the faces, not an index: first face 5 becomes 30.
        groups[g].firstFaceOffset = std::int32_t(U32At(in + E3D_NAME_SIZE) * kFaceBytes);
        groups[g].faceCount = std::int32_t(U32At(in + E3D_NAME_SIZE + 4));
    }
    if (c.cornerUV && cornerUV)
        for (std::int32_t f = 0; f < c.faceCount; ++f)
            for (int k = 0; k < 6; ++k)
                cornerUV[f].uv[k] = F32At(c.cornerUV + sizeof(e3dCornerUV) * f + 4 * k);
    if (separateNormals) {
        for (std::int32_t i = 0; i < c.normalCount; ++i)
            normals[i] = VectorAt(c.normals + kVectorBytes * i);
        if (runLengths)
            std::memcpy(runLengths, c.runLengths, std::size_t(c.vertexCount));
        for (std::int32_t f = 0; f < c.faceCount; ++f)
            for (int k = 0; k < 3; ++k)
                normalIndices[f].v[k] = U16At(c.normalIndices + kFaceBytes * f + 2 * k);
    } else {
        // Without separate normals the count follows the vertices, one normal for each.
        normalCount = vertexCount;
    }

    // Comes after the vertex loop, so that the new positions are in place.
    ComputeBounds();
    return data + c.size;
}
