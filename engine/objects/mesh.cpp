// The engine's mesh: construction and destruction, the arrays, flags, bounds and normals, and
// the checks of the addresses the game hands in.

#include "engine/objects/mesh.h"

#include "engine/core/object_list.h"
#include "engine/core/property_list.h"
#include "engine/objects/light.h"
#include "engine/objects/mesh_kinds.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Takes the pointer by reference so the owner's field becomes null with the free; freeing the same
// field again then does nothing.
template <typename T> void FreeArray(T *&p) {
    std::free(p);
    p = nullptr;
}

// The count is 64-bit so that callers can add the box slots or multiply by the passes without
// overflow. Null means either no memory or a count of zero or less, so callers that take null for
// failure must ask for at least one element.
template <typename T> T *AllocZeroed(std::int64_t count) {
    if (count <= 0)
        return nullptr;
    return static_cast<T *>(std::calloc(static_cast<std::size_t>(count), sizeof(T)));
}

} // namespace

// Static storage starts both hooks at null, so a mesh destroyed before they are set skips them.
e3dMeshForgetHooksT e3dMeshForgetHooks;

// The address is checked against the live objects before anything is read through it, because kind
// may only be read from a real object. The dynamic cast then has the last word: kind is a plain
// field, and its value alone does not prove the type.
e3dMesh *e3dMesh_Known(const void *address) {
    if (!e3dObject_IsLive(address))
        return nullptr;
    auto *object = static_cast<e3dObject *>(const_cast<void *>(address));
    if (object->kind != e3dTAG_MESH && object->kind != e3dTAG_PIVOT)
        return nullptr;
    return dynamic_cast<e3dMesh *>(object);
}

void e3dMesh_CallerCallback(e3dMesh *mesh, e3dMeshCallbackRecord *record, bool indices) {
    if (!mesh)
        return;
    // The switch to pass 0 comes before the hidden and culled tests and is not undone, so it holds
    // even when the function is not called.
    mesh->pass = 0;
    mesh->currentBuffer = mesh->passBuffers[0];
    if ((mesh->flags & e3dMESH_HIDDEN) || (mesh->passFlags[0] & e3dMESH_CULLED))
        return;
    if (!record || !record->function)
        return;
    // The whole word is saved, so any change the called function makes to the mesh flags is lost
    // when it returns.
    std::uint32_t saved = mesh->flags;
    mesh->flags &= ~std::uint32_t(e3dMESH_UNLIT);
    // A face is three 16-bit indices, 6 bytes: 100 faces give the offset 600.
    if (indices)
        record->function(mesh, record, mesh->faceCount * 6, 12);
    else
        record->function(mesh, record, 0, mesh->faceCount);
    mesh->flags = saved;
}

// The count includes the box only while e3dMESH_WITH_BOX is set, so it is taken off first and the
// slots come out the same either way. With 24 real vertices and 8 corners, counts of 24 and of 32
// with the flag both give 32. A negative real count means no arrays, hence 0 slots.
std::int32_t e3dMesh_VertexSlots(const e3dMesh *mesh) {
    std::int32_t real = mesh->vertexCount -
                        ((mesh->flags & e3dMESH_WITH_BOX) ? E3D_BOX_VERTICES : 0);
    return real < 0 ? 0 : real + E3D_BOX_VERTICES;
}

std::int32_t e3dMesh_FaceSlots(const e3dMesh *mesh) {
    std::int32_t real = mesh->faceCount - ((mesh->flags & e3dMESH_WITH_BOX) ? E3D_BOX_FACES : 0);
    return real < 0 ? 0 : real + E3D_BOX_FACES;
}

// All array pointers start null and the scale at one, so a mesh that never got arrays can still be
// released.
e3dMesh::e3dMesh()
    : materialFlags(0), nameCode(0), state(0), passFlags{}, pass(0), transformed(0), subPrefix{},
      bodyNode(nullptr), vertexCount(0), faceCount(0), normalCount(0), vertices(nullptr),
      normals(nullptr), pickNormals(nullptr), normalRecords(nullptr), runLengths(nullptr),
      faces(nullptr), spare(nullptr), normalIndices(nullptr), cornerUV(nullptr), sortItems(nullptr),
      faceClip(nullptr), groupCount(0), groups(nullptr), passBuffers{}, currentBuffer(nullptr),
      lightColours(nullptr), baseColours(nullptr), mainMatrix{}, position{0, 0, 0}, scale{1, 1, 1},
      pivot{0, 0, 0}, extra{0, 0, 0}, boxCentre{0, 0, 0}, centre{0, 0, 0}, radius(0),
      radiusSquared(0), largestDepth{}, smallestDepth{}, middleDepth{}, viewMatrix{},
      viewTranslation{0, 0, 0}, normalMatrix{}, screenMin{0, 0, 0}, screenMax{0, 0, 0},
      kindRecord(nullptr), blendFirst(nullptr), blendSecond(nullptr), blendFactor(0),
      blendBase(nullptr), properties(0), userData(0), viewNormals(nullptr), viewNormalSlots(0) {
    kind = e3dTAG_MESH;
}

e3dMesh::~e3dMesh() {
    // Lights are settled while the arrays still exist; Allocate and AllocateNormals begin with the
    // same call before they free anything.
    e3dLight_SettleAll();
    Release();
    // The hooks run after Release, so they can use the address to find their references but not
    // the mesh's arrays. The cast passes the address of the e3dObject part, the form e3dMesh_Known
    // also expects.
    if (e3dMeshForgetHooks.physics)
        e3dMeshForgetHooks.physics(static_cast<e3dObject *>(this));
    // A pivot is its node's own and goes with it.
    if (kind != e3dTAG_PIVOT && e3dMeshForgetHooks.bodies)
        e3dMeshForgetHooks.bodies(static_cast<e3dObject *>(this));
}

void e3dMesh::Release() {
    e3dPropertyList_Free(&properties);
    bool shared = (state & e3dMESHSTATE_SHARED) != 0;
    // A bone copy uses its source's buffers and colours; other copies own theirs.
    if (!(flags & e3dMESH_BONE) || !shared) {
        FreeArray(lightColours);
        FreeArray(baseColours);
        FreeArray(passBuffers[0]);
    }
    // A flesh copy owns its positions and normals.
    if (shared && (flags & e3dMESH_FLESH)) {
        FreeArray(vertices);
        FreeArray(normals);
    }
    if (!shared) {
        FreeArray(vertices);
        FreeArray(normals);
        FreeArray(pickNormals);
        FreeArray(normalRecords);
        FreeArray(runLengths);
        // Without separate normals this is the same array as faces, and freeing both would free
        // one block twice.
        if (normalIndices != faces)
            FreeArray(normalIndices);
        FreeArray(faces);
        FreeArray(spare);
        FreeArray(cornerUV);
        FreeArray(sortItems);
        FreeArray(faceClip);
        FreeArray(groups);
    }
    normalIndices = nullptr;
    // Passes 1 and 2 point into the block that pass 0 owns, so they are only cleared. For a bone
    // copy this just forgets the source's buffers.
    passBuffers[0] = passBuffers[1] = passBuffers[2] = currentBuffer = nullptr;
    FreeArray(blendBase);
    FreeArray(viewNormals);
    viewNormalSlots = 0;
    e3dMesh_FreeKindRecord(this);
}

// The array is kept until the normal count changes, then replaced by a zeroed one, so earlier
// contents and pointers do not survive. After a failure the slot count is 0 and the next call
// tries again.
e3dVector *e3dMesh::ViewNormals() {
    std::int32_t slots = (normalCount > 0 ? normalCount : 0) + E3D_BOX_VERTICES;
    if (viewNormals && viewNormalSlots == slots)
        return viewNormals;
    FreeArray(viewNormals);
    viewNormals = AllocZeroed<e3dVector>(slots);
    viewNormalSlots = viewNormals ? slots : 0;
    return viewNormals;
}

std::int32_t e3dMesh::Allocate(std::int32_t nVertices, std::int32_t nFaces, std::int32_t nGroups) {
    e3dLight_SettleAll();
    // Minus the box size is accepted as a request to leave that group of arrays alone. Vertices
    // stop at 0xFFFF because faces hold 16-bit indices.
    if ((nVertices < 0 && nVertices != -E3D_BOX_VERTICES) ||
        (nFaces < 0 && nFaces != -E3D_BOX_FACES) || nVertices > 0xFFFF || nFaces > 0x3FFFFFF)
        return 0;
    vertexCount = nVertices;
    faceCount = nFaces;
    groupCount = nGroups > 0 ? nGroups : 0;
    if (nVertices != -E3D_BOX_VERTICES) {
        std::int64_t slots = std::int64_t(nVertices) + E3D_BOX_VERTICES;
        FreeArray(vertices);
        FreeArray(passBuffers[0]);
        vertices = AllocZeroed<e3dVector>(slots);
        e3dTransformedVertex *block = AllocZeroed<e3dTransformedVertex>(slots * E3D_MESH_PASSES);
        // The block is not in passBuffers yet, so it must be freed here; vertices already belongs
        // to the mesh and goes with Release.
        if (!vertices || !block) {
            std::free(block);
            return 0;
        }
        // One block serves all passes. With 24 vertices there are 32 slots, so pass 1 starts at
        // element 32 and pass 2 at 64.
        for (int p = 0; p < E3D_MESH_PASSES; p++)
            passBuffers[p] = block + p * slots;
        currentBuffer = passBuffers[pass >= 0 && pass < E3D_MESH_PASSES ? pass : 0];
        if (!(flags & e3dMESH_SEPARATE_NORMALS))
            normalCount = nVertices;
    }
    if (nFaces != -E3D_BOX_FACES) {
        std::int64_t slots = std::int64_t(nFaces) + E3D_BOX_FACES;
        if (normalIndices != faces)
            FreeArray(normalIndices);
        FreeArray(faces);
        FreeArray(faceClip);
        FreeArray(cornerUV);
        // Sort items are one per face: new faces need new ones, made when next wanted.
        FreeArray(sortItems);
        // It may still hold the address of the freed faces, so it is cleared before the early
        // return below.
        normalIndices = nullptr;
        faces = AllocZeroed<e3dFace>(slots);
        if (!faces)
            return 0;
        if (flags & e3dMESH_SEPARATE_NORMALS) {
            normalIndices = AllocZeroed<e3dFace>(slots);
            if (!normalIndices)
                return 0;
        } else {
            // Sharing the array makes each corner use the normal with its vertex's index.
            normalIndices = faces;
        }
        // Three bytes a face, with 36 for the 12 box faces: 10 faces take 66.
        faceClip = AllocZeroed<std::uint8_t>(std::int64_t(nFaces) * 3 + 36);
        if (!faceClip)
            return 0;
        if (flags & e3dMESH_CORNER_UV) {
            cornerUV = AllocZeroed<e3dCornerUV>(slots);
            if (!cornerUV)
                return 0;
        }
    }
    // With no groups asked for, an old array stays allocated while groupCount is 0.
    if (nGroups > 0) {
        FreeArray(groups);
        groups = AllocZeroed<e3dMeshGroup>(nGroups);
        if (!groups)
            return 0;
    }
    return 1;
}

std::int32_t e3dMesh::AllocateNormals(std::int32_t n) {
    e3dLight_SettleAll();
    if (n < 0 || n > 0xFFFF)
        return 0;
    std::int64_t slots = std::int64_t(n) + E3D_BOX_VERTICES;
    FreeArray(normalRecords);
    FreeArray(normals);
    FreeArray(lightColours);
    FreeArray(baseColours);
    normalRecords = AllocZeroed<e3dNormalRecord>(slots);
    normals = AllocZeroed<e3dVector>(slots);
    lightColours = AllocZeroed<e3dColour4>(slots);
    baseColours = AllocZeroed<e3dColour4>(slots);
    if (!normalRecords || !normals || !lightColours || !baseColours)
        return 0;
    // Base colours start white, while the light colours stay at the zeros of the allocation.
    for (std::int64_t i = 0; i < slots; i++)
        baseColours[i] = {1, 1, 1, 1};
    if (flags & e3dMESH_SEPARATE_NORMALS) {
        FreeArray(runLengths);
        // One byte per vertex: a mesh may have fewer normals than vertices.
        std::int64_t vertexSlots = std::int64_t(vertexCount > 0 ? vertexCount : 0) +
                                   E3D_BOX_VERTICES;
        runLengths = AllocZeroed<std::uint8_t>(slots > vertexSlots ? slots : vertexSlots);
        if (!runLengths)
            return 0;
    }
    if (e3dFlesh *flesh = e3dMesh_Flesh(this)) {
        FreeArray(flesh->normalCopy);
        flesh->normalCopy = AllocZeroed<e3dVector>(slots);
        if (!flesh->normalCopy)
            return 0;
    }
    normalCount = n;
    return 1;
}

void e3dMesh::SetFlags(std::uint32_t bits) {
    // The counts move only when the flag really changes, so setting it twice does not add the box
    // twice. ClearFlags mirrors this.
    if ((bits & e3dMESH_WITH_BOX) && !(flags & e3dMESH_WITH_BOX)) {
        vertexCount += E3D_BOX_VERTICES;
        faceCount += E3D_BOX_FACES;
    }
    flags |= bits;
    // The current pass keeps its own copy of the flags; those of the other passes are not touched.
    if (pass >= 0 && pass < E3D_MESH_PASSES)
        passFlags[pass] |= bits;
}

void e3dMesh::ClearFlags(std::uint32_t bits) {
    if ((bits & e3dMESH_WITH_BOX) && (flags & e3dMESH_WITH_BOX)) {
        vertexCount -= E3D_BOX_VERTICES;
        faceCount -= E3D_BOX_FACES;
    }
    flags &= ~bits;
    if (pass >= 0 && pass < E3D_MESH_PASSES)
        passFlags[pass] &= ~bits;
}

void e3dMesh::ComputeBounds() {
    // Taking the box off first makes vertexCount the real count, so old corners do not enter the
    // bounds. The flag stays clear afterwards.
    ClearFlags(e3dMESH_WITH_BOX);
    e3dVector lo{1e37f, 1e37f, 1e37f}, hi{-1e37f, -1e37f, -1e37f};
    for (std::int32_t i = 0; vertices && i < vertexCount; i++) {
        lo.MinAssign(vertices[i]);
        hi.MaxAssign(vertices[i]);
    }
    centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    double d = hi.Distance(lo);
    // The sphere goes round the box, not tightly round the vertices: from (0,0,0) to (2,4,4) the
    // diagonal is 6, so the radius is 3 and its square 9.
    radius = static_cast<float>(d * 0.5);
    radiusSquared = radius * radius;
    // The box goes into the spare slots just past the real vertices and faces, where SetFlags can
    // bring it into the counts later.
    if (vertices && faces && vertexCount >= 0 && faceCount >= 0)
        e3dMesh_MakeBox(vertices + vertexCount, faces + faceCount, lo, hi, vertexCount);
}

// Each face adds its unit normal to its three corners, whatever its area, and the sums are then
// scaled per vertex. The normals are indexed by vertex, so there must be as many of their slots as
// vertex slots; meshes with separate normals are left alone.
void e3dMesh::ComputeNormals() {
    if ((flags & e3dMESH_SEPARATE_NORMALS) || !normals || !normalRecords || !vertices || !faces)
        return;
    std::int32_t slots = e3dMesh_VertexSlots(this);
    std::memset(normals, 0, sizeof(e3dVector) * slots);
    for (std::int32_t f = 0; f < faceCount; f++) {
        const e3dFace &face = faces[f];
        if (face.v[0] >= slots || face.v[1] >= slots || face.v[2] >= slots)
            continue;
        e3dVector n = e3dTriangleNormal(face, vertices);
        for (int k = 0; k < 3; k++)
            normals[face.v[k]].AddAssign(n);
    }
    // AllocateNormals zeroes the records, so normals come out as zero until faceShare has been
    // filled in.
    for (std::int32_t i = 0; i < slots; i++)
        normals[i].Scale(normals[i], normalRecords[i].faceShare);
}

// Only red, green and blue are cleared; the fourth component keeps its value, and so do the box
// slots past normalCount.
void e3dMesh::ClearLighting() {
    for (std::int32_t i = 0; lightColours && i < normalCount; i++)
        lightColours[i].r = lightColours[i].g = lightColours[i].b = 0;
}

// Returns 0 only when there is no memory; passes other than 2 and flesh meshes need nothing done
// and return 1.
std::int32_t e3dMesh::PickNormals() {
    if (pass != 2 || (flags & e3dMESH_FLESH))
        return 1;
    std::int32_t faceSlots = e3dMesh_FaceSlots(this);
    if (!pickNormals)
        pickNormals = AllocZeroed<e3dVector>(faceSlots);
    if (!pickNormals)
        return 0;
    const e3dTransformedVertex *p = passBuffers[2];
    if (!p || !faces)
        return 1;
    std::int32_t slots = e3dMesh_VertexSlots(this);
    for (std::int32_t f = 0; f < faceSlots; f++) {
        const e3dFace &face = faces[f];
        // A face with an index out of range keeps whatever normal its slot already had.
        if (face.v[0] >= slots || face.v[1] >= slots || face.v[2] >= slots)
            continue;
        e3dVector p0{p[face.v[0]].x, p[face.v[0]].y, p[face.v[0]].w};
        e3dVector p1{p[face.v[1]].x, p[face.v[1]].y, p[face.v[1]].w};
        e3dVector p2{p[face.v[2]].x, p[face.v[2]].y, p[face.v[2]].w};
        e3dVector a, b;
        p1.Sub(a, p0);
        p2.Sub(b, p0);
        // The edges are multiplied in the opposite order to e3dTriangleNormal.
        a.Cross(a, b).Normalize(pickNormals[f]);
    }
    return 1;
}

void e3dMesh_MakeBox(e3dVector *c, e3dFace *f, const e3dVector &lo, const e3dVector &hi,
                     std::int32_t offset) {
    // Corners 0 to 3 lie at the highest y, and 4 to 7 directly below them in the same order.
    c[0] = {lo.x, hi.y, hi.z};
    c[1] = {lo.x, hi.y, lo.z};
    c[2] = {hi.x, hi.y, lo.z};
    c[3] = {hi.x, hi.y, hi.z};
    c[4] = {lo.x, lo.y, hi.z};
    c[5] = {lo.x, lo.y, lo.z};
    c[6] = {hi.x, lo.y, lo.z};
    c[7] = {hi.x, lo.y, hi.z};
    // Each side takes two neighbouring triangles, wound so that e3dTriangleNormal points out of
    // the box. For 0, 1, 2 it gives +y. Changing the order of a row would turn its normal inwards.
    static const std::uint16_t tri[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6},
                                             {1, 5, 6}, {1, 6, 2}, {0, 3, 7}, {0, 7, 4},
                                             {2, 6, 7}, {2, 7, 3}, {0, 4, 1}, {1, 4, 5}};
    for (int i = 0; i < 12; i++)
        for (int k = 0; k < 3; k++)
            f[i].v[k] = static_cast<std::uint16_t>(tri[i][k] + offset);
}

// For (0,0,0), (1,0,0), (0,1,0) the result is (0,0,-1), so the order of the corners decides which
// way the face looks.
e3dVector e3dTriangleNormal(const e3dFace &face, const e3dVector *v) {
    e3dVector a, b, n;
    v[face.v[2]].Sub(a, v[face.v[0]]);
    v[face.v[1]].Sub(b, v[face.v[0]]);
    a.Cross(n, b);
    return n.Normalize(n);
}

float e3dMesh_FaceNormals(const e3dFace &face, const e3dVector *v) {
    e3dVector e0, e1, e2, sum;
    v[face.v[1]].Sub(e0, v[face.v[0]]);
    v[face.v[2]].Sub(e1, v[face.v[1]]);
    v[face.v[0]].Sub(e2, v[face.v[2]]);
    e0.Add(sum, e1).AddAssign(e2);
    return static_cast<float>(sum.Dot(e3dTriangleNormal(face, v)));
}
