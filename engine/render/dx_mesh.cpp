// The Direct3D 7 mesh and its vertex buffers.

#include "engine/render/dx_mesh.h"

#include "base/osi_log.h"
#include "engine/render/gi.h"
#include "platform/display/display.h"

// Gives a mesh a Direct3D 7 vertex buffer in system memory and has the device transform positions
// into it. Allocation creates the buffer, processing fills it, and lock and unlock let the caller
// read the results. The mesh holds one reference, dropped by Release or on destruction. The
// Direct3D object and device come from the global framework, and the calls that need them fail
// when it is absent.
dx_Mesh::~dx_Mesh() {
    if (vertexBuffer)
        vertexBuffer->Release();
}

void dx_Mesh::Release() {
    if (vertexBuffer) {
        vertexBuffer->Release();
        // Nulled so that the destructor does not release it again and a later Allocate makes a new
        // buffer.
        vertexBuffer = nullptr;
    }
    e3dMesh::Release();
}

std::int32_t dx_Mesh::Allocate(std::int32_t vertices, std::int32_t faces, std::int32_t groups) {
    if (!e3dMesh::Allocate(vertices, faces, groups))
        return 0;
    // Eight vertices are added to the mesh's own: 100 give a buffer of 108. A mesh without
    // vertices gets no buffer and still succeeds.
    if (!vertexBuffer && vertexCount > 0 && !dx_CreateVertexBuffer(&vertexBuffer, vertexCount + 8))
        return 0;
    return 1;
}

bool dx_CreateVertexBuffer(device3d::Direct3DVertexBuffer **slot, std::int32_t count) {
    if (*slot)
        return true;
    device3d::Direct3D *d3d = gi7Framework ? gi7Framework->GetDirect3D() : nullptr;
    device3d::D3DVERTEXBUFFERDESC desc{device3d::D3DVBCAPS_SYSTEMMEMORY | device3d::D3DVBCAPS_DONOTCLIP,
                                       device3d::D3DFVF_XYZRHW, std::uint32_t(count)};
    // A failed creation leaves the slot null, which the other functions take as no buffer.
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
    // The view matrix stays set on the device afterwards. The transform also uses the world and
    // projection matrices the device holds at that moment.
    device->SetTransform(device3d::D3DTRANSFORMSTATE_VIEW, &matrix);
    return (*slot)->ProcessVerticesStrided(device3d::D3DVOP_TRANSFORM, 0, std::uint32_t(count),
                                           &data, device3d::D3DFVF_XYZ, device,
                                           0) == device3d::D3D_OK;
}

// A non-null result leaves the buffer locked until dx_UnlockVertexBuffer; null means there is
// nothing to unlock.
const float *dx_LockVertexBuffer(device3d::Direct3DVertexBuffer *buffer) {
    void *data = nullptr;
    if (!buffer || buffer->Lock(0, &data, nullptr) != device3d::D3D_OK)
        return nullptr;
    return static_cast<const float *>(data);
}

void dx_UnlockVertexBuffer(device3d::Direct3DVertexBuffer *buffer) {
    if (buffer)
        buffer->Unlock();
}

// The rotation is transposed because Direct3D multiplies row vectors: the new x is x*r[0] + y*r[1]
// + z*r[2] + t.x, with the translation in the last row.
void dx_MatrixFromRotTrans(const float r[9], const e3dVector &t, device3d::D3DMATRIX *m) {
    *m = device3d::D3DMATRIX{r[0], r[3], r[6], 0.0f, r[1], r[4], r[7], 0.0f,
                             r[2], r[5], r[8], 0.0f, t.x,  t.y,  t.z,  1.0f};
}
