// The Direct3D 7 mesh and its vertex buffers.

#include "engine/device/dx_mesh.h"

#include "base/core/osi_log.h"
#include "engine/abi/scene_layout.h"
#include "engine/device/ri_dx7.h"
#include "engine/display/gi.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/objects/transform.h"
#include "platform/display/display.h"

// Keeps a mesh's screen positions in a vertex buffer that the device fills and that the drawing
// and face-sorting code reads back. Allocate readies the buffer when it can; Transform builds an
// object-to-camera matrix and has dx_ProcessVertices run the positions through the device,
// creating a buffer still missing. Readers take four floats a vertex between dx_LockVertexBuffer
// and dx_UnlockVertexBuffer, so a transform must have come first. The mesh owns the buffer, and a
// null pointer means it holds none.
dx_Mesh::~dx_Mesh() {
    if (vertexBuffer)
        vertexBuffer->Release();
}

void dx_Mesh::Release() {
    if (vertexBuffer) {
        vertexBuffer->Release();
        // Cleared so that the destructor does not release the same buffer again.
        vertexBuffer = nullptr;
    }
    e3dMesh::Release();
}

std::int32_t dx_Mesh::Allocate(std::int32_t vertices, std::int32_t faces, std::int32_t groups) {
    if (!e3dMesh::Allocate(vertices, faces, groups))
        return 0;
    // The size is checked here because dx_CreateVertexBuffer accepts an existing buffer whatever
    // its size. A larger one is kept.
    if (vertexBuffer && vertexBuffer->Count() < std::uint32_t(e3dMesh_VertexSlots(this))) {
        vertexBuffer->Release();
        vertexBuffer = nullptr;
    }
    bool device = gi7Framework && gi7Framework->GetD3DDevice();
    if (!vertexBuffer && vertexCount > 0 && device &&
        !dx_CreateVertexBuffer(&vertexBuffer, e3dMesh_VertexSlots(this)))
        return 0;
    return 1;
}

namespace {

// The engine buffer of the pass from the device's screen positions: the same screen x and y,
// and w = 1 / (view depth x the depth scale), as the engine's own projection gives them.
void FillEngineBuffer(dx_Mesh *mesh, std::int32_t slots, float largestDepth) {
    const float *p = dx_LockVertexBuffer(mesh->vertexBuffer);
    if (!p)
        return;
    const e3dTransformEdges &e = e3dTransformEdge;
    for (std::int32_t i = 0; i < slots; ++i, p += 4) {
        float x = p[0], y = p[1], rhw = p[3];
        e3dTransformedVertex &out = mesh->currentBuffer[i];
        // Written as negated tests so that zero, negative and NaN rhw all count as near-clipped,
        // before the division is reached. With nearClip 1, rhw 0.02 is depth 50 and passes; rhw 1
        // is depth 1 and is clipped.
        if (!(rhw > 0.0f) || !(1.0f / rhw > e.nearClip)) {
            out = {e3dCLIP_NEAR, x, y, 0.0f};
            continue;
        }
        out = {e3dTransformEdges_ClipCode(e, x, y), x, y, rhw * largestDepth};
    }
    dx_UnlockVertexBuffer(mesh->vertexBuffer);
}

} // namespace

void dx_Mesh::Transform(e3dScene *scene, e3dObject *camera) {
    RI *ri = scene ? scene->currentRI : nullptr;
    if (pass == 1 || !ri || ri->magic != E3D_RI_DX7_MAGIC) {
        e3dMesh::Transform(scene, camera);
        return;
    }
    e3dMeshView view;
    bool withCamera = pass != 2 && e3dMesh_CameraView(camera, &view);
    if (!withCamera) {
        e3dMesh::Transform(scene, camera);
        return;
    }
    // A flesh mesh gets new normals at each device transform, stale or not; other meshes only when
    // marked stale.
    if (flags & e3dMESH_FLESH) {
        e3dFlesh_UpdateNormals(this, true);
        ClearFlags(e3dMESH_NORMALS_STALE);
    } else if (flags & e3dMESH_NORMALS_STALE) {
        ComputeNormals();
        ClearFlags(e3dMESH_NORMALS_STALE);
    }
    if (!vertices) {
        osi_ErrorLog("Error! Mesh %s without objvertex\n", name);
        return;
    }
    if (!currentBuffer) {
        osi_ErrorLog("Error! Mesh %s without destvertex\n", name);
        return;
    }
    normalMatrix = mainMatrix;
    // The camera's view of the mesh; a sprite keeps its own orientation and so faces the
    // camera.
    e3dMatrix rotation;
    if (flags & e3dMESH_SPRITE)
        rotation = mainMatrix;
    else
        view.rotation.Multiply(rotation, mainMatrix);
    // The offset from camera to mesh is taken in world axes, then turned into the camera's, since
    // the matrix adds it after the rotation.
    e3dVector translation;
    position.Sub(translation, view.source);
    translation.MulMatrix(view.rotation);
    device3d::D3DMATRIX matrix;
    dx_MatrixFromRotTrans(rotation.m, translation, &matrix);
    std::int32_t slots = e3dMesh_VertexSlots(this);
    // On failure the function leaves before transformed is set.
    if (!dx_ProcessVertices(&vertexBuffer, matrix, vertices, slots))
        return;
    if (flags & e3dMESH_FACE_SORTED)
        FillEngineBuffer(this, slots, view.largestDepth ? *view.largestDepth : 1.0f);
    transformed = 1;
}

bool dx_CreateVertexBuffer(device3d::Direct3DVertexBuffer **slot, std::int32_t count) {
    if (*slot)
        return true;
    device3d::Direct3D *d3d = gi7Framework ? gi7Framework->GetDirect3D() : nullptr;
    device3d::D3DVERTEXBUFFERDESC desc{device3d::D3DVBCAPS_SYSTEMMEMORY |
                                           device3d::D3DVBCAPS_DONOTCLIP,
                                       device3d::D3DFVF_XYZRHW, std::uint32_t(count)};
    if (count <= 0 || !d3d || d3d->CreateVertexBuffer(&desc, slot, 0) != device3d::D3D_OK) {
        *slot = nullptr;
        osi_ShowMessage("Error in vertex buffers!");
        return false;
    }
    return true;
}

bool dx_ProcessVertices(device3d::Direct3DVertexBuffer **slot, const device3d::D3DMATRIX &matrix,
                        const e3dVector *positions, std::int32_t count) {
    if (count <= 0 || !positions)
        return false;
    if (!dx_CreateVertexBuffer(slot, count))
        return false;
    device3d::Direct3DDevice *device = gi7Framework ? gi7Framework->GetD3DDevice() : nullptr;
    if (!device)
        return false;
    device3d::D3DDRAWPRIMITIVESTRIDEDDATA data{};
    data.position.lpvData = positions;
    data.position.dwStride = sizeof(e3dVector);
    // The matrix already goes from object to camera space; projection and viewport come from the
    // device's current state. The view transform stays set after the call.
    device->SetTransform(device3d::D3DTRANSFORMSTATE_VIEW, &matrix);
    return (*slot)->ProcessVerticesStrided(device3d::D3DVOP_TRANSFORM, 0, std::uint32_t(count),
                                           &data, device3d::D3DFVF_XYZ, device,
                                           0) == device3d::D3D_OK;
}

const float *dx_LockVertexBuffer(device3d::Direct3DVertexBuffer *buffer) {
    void *data = nullptr;
    // Null means nothing was locked, so only a non-null result needs the matching unlock.
    if (!buffer || buffer->Lock(0, &data, nullptr) != device3d::D3D_OK)
        return nullptr;
    return static_cast<const float *>(data);
}

void dx_UnlockVertexBuffer(device3d::Direct3DVertexBuffer *buffer) {
    if (buffer)
        buffer->Unlock();
}

// Direct3D multiplies row vectors, hence the transpose: x' = r[0]x + r[1]y + r[2]z + t.x.
void dx_MatrixFromRotTrans(const float r[9], const e3dVector &t, device3d::D3DMATRIX *m) {
    *m = device3d::D3DMATRIX{r[0], r[3], r[6], 0.0f, r[1], r[4], r[7], 0.0f,
                             r[2], r[5], r[8], 0.0f, t.x,  t.y,  t.z,  1.0f};
}

// The caller gets a mesh without a buffer; its type is what the dynamic_cast in the material draws
// looks for.
e3dObject *RI_DirectX7::NewMesh() { return new dx_Mesh; }
