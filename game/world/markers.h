#pragma once
// Marker meshes for engine entities: flat meshes named "Gk_" + the entity's name, drawn with
// the scene's built-in materials at the entities' places (lights, cameras, meshes). Nothing in
// the game calls them; they are kept for tools and tests. Game thread only.

#include "base/core/vector.h"

#include <cstdint>

class ge_MeshEdit;
class ge_Scene;

// Flag bits of ge_EntityMarkers.
enum : int32_t {
    GE_MARKERS_LIGHTS = 1,
    GE_MARKERS_CAMERAS = 2,
    GE_MARKERS_ALL = 4,
};

// The scene's marker set becomes the entities of the pattern the flags choose, each with its
// (shown) marker mesh; the render sets keep what they held. Nothing without world entities.
void ge_EntityMarkers(ge_Scene &scene, const char *pattern, int32_t flags);
// Fills and shows the marker mesh of every entity of the marker set.
void ge_MarkerMesh(ge_Scene &scene);

// Shape builders: vertices and faces appended at *vertices and *faces, which grow; a shape
// that does not fit the mesh's arrays is left out (logged).
void ge_MarkerStrip(ge_MeshEdit *mesh, const e3dVector &a, const e3dVector &b, int32_t *vertices,
                    int32_t *faces);
void ge_MarkerCircle(ge_MeshEdit *mesh, const e3dVector &centre, float radius, int32_t segments,
                     int32_t *vertices, int32_t *faces);
void ge_MarkerCross(ge_MeshEdit *mesh, const e3dVector &centre, float size, int32_t *vertices,
                    int32_t *faces);
e3dVector ge_Vec3Sub(const e3dVector &a, const e3dVector &b);
