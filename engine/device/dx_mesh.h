#pragma once
// dx_Mesh, the Direct3D 7 mesh: an e3dMesh with a system-memory vertex buffer into which the
// device transforms its positions, plus the helpers that fill and read such buffers. Game
// thread only.

#include "base/core/vector.h"
#include "engine/abi/mesh_layout.h"
#include "platform/device3d/device3d.h"

#include <cstdint>

class dx_Mesh : public e3dMesh {
public:
    device3d::Direct3DVertexBuffer *vertexBuffer = nullptr; // null until needed

    ~dx_Mesh() override;
    // Releases the vertex buffer, then the base release.
    void Release() override;
    // The base allocation, then a vertex buffer for the vertices and the box corners when
    // there is none yet and a device exists; without a device (headless loading) the buffer
    // is made by the first transform. A buffer too small for the new count is let go. 0 when
    // the allocation or the buffer fails.
    std::int32_t Allocate(std::int32_t vertices, std::int32_t faces, std::int32_t groups) override;
    // In pass 1, or when the scene's interface is not a Direct3D 7 one, the engine's own
    // transform. Otherwise the device transforms the positions (with the box corners) into
    // the vertex buffer; a face-sorted mesh also gets its engine buffer of the pass filled from
    // those positions, which the face sort reads. Pass 2 and a missing camera take the engine
    // routines.
    void Transform(e3dScene *scene, e3dObject *camera) override;
};

// Creates a transform-only XYZRHW vertex buffer of count vertices in *slot when it is empty
// ("Error in vertex buffers!" and false when it cannot be made).
bool dx_CreateVertexBuffer(device3d::Direct3DVertexBuffer **slot, std::int32_t count);
// Transforms count positions (12 bytes apart) by matrix as the view transform into the
// buffer from index 0, creating the buffer when missing. False for 0 positions, a buffer
// that cannot be made or a range that does not fit.
bool dx_ProcessVertices(device3d::Direct3DVertexBuffer **slot, const device3d::D3DMATRIX &matrix,
                        const e3dVector *positions, std::int32_t count);
// The buffer's screen positions (x, y, z, rhw per vertex), or null.
const float *dx_LockVertexBuffer(device3d::Direct3DVertexBuffer *buffer);
void dx_UnlockVertexBuffer(device3d::Direct3DVertexBuffer *buffer);
// The 4 x 4 matrix of a 3 x 3 rotation (transposed into the upper block) and a translation
// (the fourth row).
void dx_MatrixFromRotTrans(const float r[9], const e3dVector &t, device3d::D3DMATRIX *m);
