#pragma once
// Meshes made by a scene's main render interface (its NewMesh), for the readers, cloning,
// particle systems and the dispatcher. Game thread only.

#include "engine/abi/mesh_layout.h"

#include <cstdint>

// A new unlinked mesh of that name (as given) made by the scene's main render interface, or
// a plain e3dMesh when the interface makes none: name code, default mesh flags and the
// scene's sub-prefix set. Null for a null scene.
e3dMesh *e3dMesh_Create(e3dScene *scene, const char *name);
// Operation e3dDO_NEW_MESH: a new mesh of that name (the scene's prefix put before it) with
// the given counts, appended to the scene's mesh list and optimized set, its first group
// named after the first material of the main render interface; null when a mesh of that name
// exists, the name is empty or memory runs out.
e3dMesh *e3dMesh_New(e3dScene *scene, const char *name, std::int32_t vertices, std::int32_t faces,
                     std::int32_t groups);
