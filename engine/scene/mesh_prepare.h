#pragma once
// Mesh preparation: bone linking across the scene, the material numbers of the groups, the
// normal records and their render flags, face-sort items and the body of a flesh mesh; the
// entry points the scene loaders, the parser and the dispatcher call. Game thread only.

#include "engine/abi/mesh_layout.h"

#include <cstdint>

// Prepares one mesh (bone linking across the scene first, while scene flag
// e3dSCENE_BONES_LINKED is clear). 1, or 0 after the error line or message box of the failing
// step; a null scene or mesh gives 0.
std::int32_t e3dMesh_Prepare(e3dScene *scene, e3dMesh *mesh);

// Prepares every mesh of the scene's mesh list in order. 1, or 0 after "Error Preparing Mesh
// %s" for the first mesh that fails. A loader calls this once after it has read a file.
std::int32_t e3dScene_PrepareMeshes(e3dScene *scene);

// Operation e3dDO_PREPARE_MESH: bounds, then preparation. 1, or 0 (also for a null scene or
// mesh).
std::int32_t e3dMesh_PrepareOperation(e3dScene *scene, e3dMesh *mesh);

// Installs preparation into scene preparation and the parser words PrepareMesh and
// blend_mesh.
void e3dMeshPrepare_Install();
