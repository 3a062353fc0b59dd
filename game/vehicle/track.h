#pragma once
// ge_Track, a place of the racing model: the scenery drawn as background, the objects placed
// at load, the collision meshes the cars touch with their triangle tree, up to 20 timing
// gates, the grid and pit positions that place the cars, the surface types that scale tyre
// grip and rolling per material, and the track's sounds. Read from the scene files' "Track"
// blocks into the scene's track list, which the world reset empties. Game thread only.

#include "game/audio/sound_set.h"
#include "game/core/named_list.h"
#include "game/vehicle/geometry.h"
#include "game/vehicle/triangle_tree.h"

#include <cstdint>

class e3dTokenStream;
class ge_EntitySet;
class ge_Scene;
class ge_World;

// A timing line between two points of a track, crossed when a point moves from one side of
// the vertical plane through it to the other within reach of both ends.
class ge_TimelineGate {
public:
    ge_TimelineGate(const float a[3], const float b[3]) { Set(a, b); }

    // New ends; the plane holds both and the vertical through their midpoint.
    void Set(const float a[3], const float b[3]);
    // True when p1 and p2 are each within |A - B| of both ends (equal counts) and lie on
    // different sides of the plane (a point on the plane counts as not below it).
    bool IsCrossed(const float p1[3], const float p2[3]) const;

    float endA[3];
    float endB[3];
    ge_PlaneEq plane;    // zero normal when the ends coincide: never crossed
    float lengthSquared; // |A - B|^2
};

constexpr int GE_TRACK_GATES = 20;
constexpr int GE_TRACK_GRID = 50;
constexpr int GE_TRACK_PIT = 400;
constexpr int GE_TRACK_SURFACES = 50;
constexpr int GE_TRACK_PREFIX = 32; // with its terminating zero

// A face group of a mesh being made into a collision mesh: its material name, first face and
// face count.
struct ge_CollisionGroup {
    const char *name;
    int32_t first;
    int32_t count;
};

// The parts of an engine mesh a collision mesh is made from: vertices (x, y, z each) and faces
// (three indices each) as the engine keeps them, the mesh's 3 x 3 matrix (row by row) and its
// position, both in engine units, and its face groups.
struct ge_CollisionSource {
    const char *name;
    const float *vertices;
    int32_t vertexCount;
    const uint16_t *faces;
    int32_t faceCount;
    const float *matrix;
    const float *position;
    const ge_CollisionGroup *groups;
    int32_t groupCount;
};

// A grid or pit position: the place (x, y, z) where the front of the car goes and an aim point
// (x, y, z) it faces, in the scene file's units as read.
using ge_TrackPosition = float[6];

class ge_Track : public ge_NamedRecord {
public:
    // Clears the game's character walk-collision switch (as every track made does).
    explicit ge_Track(const char *name);
    // Frees the entity sets, the meshes, the tree, the gates and the surface types.
    ~ge_Track() override;

    // The body of a Track block up to "}" or the end of the stream, then Build. 1 on success;
    // 0 after an error (one error-log line; the rest of the block stays in the stream and
    // nothing is built).
    int32_t Read(ge_Scene &scene, e3dTokenStream &stream);
    // Places the objects, appends a collision mesh per entity of the collision set and builds
    // a new tree over every mesh of the list. 1, or 0 when a mesh record cannot be made.
    int32_t Build(ge_Scene &scene);
    // Fills mesh from the world's engine mesh of that name in physics units, with the surface
    // types of track (null: none) on its face groups. 0 when there is no such mesh.
    static int32_t BuildCollisionMesh(ge_CollisionMesh *mesh, ge_World *world, const char *name,
                                      const ge_Track *track);
    // The same from the mesh's parts: each vertex M v + T divided by 100 x the world scale; a
    // group inside the faces whose name has a surface type of track gives it to its faces; a
    // face naming a vertex past the mesh is dropped with an error-log line.
    static void FillCollisionMesh(ge_CollisionMesh *mesh, const ge_CollisionSource &source,
                                  const ge_Track *track);
    // A new tree over all meshes of the list, in list order; the former one is freed.
    void BuildTriangleTree();

    // The nearest hit of the ray origin + t dir (t >= 0) on the track's triangles into
    // contact: its point, the face's surface type and the triangle. The cached last triangle
    // is tried first. With no hit the point is origin + dir and the rest is kept; with no tree
    // nothing changes.
    void CastRay(const float origin[3], const float dir[3], ge_WheelContact *contact) const;

    // Gate i, or null outside 0 .. gateCount - 1.
    ge_TimelineGate *GetTimelineGate(int32_t i) const;
    // Position i; the caller checks i against gridCount or pitCount.
    float *GetGridPosition(int32_t i) { return grid[i]; }
    float *GetPitPosition(int32_t i) { return pit[i]; }
    // Index of the first surface type of that name (case ignored), or -1.
    int8_t FindSurfaceType(const char *name) const;
    // The mean of the scaled start positions of the background's mesh and pivot entities;
    // (0, 0, 0) when there is none.
    void MeanBackgroundPosition(float out[3]) const;

    ge_EntitySet *background = nullptr; // owned
    ge_EntitySet *objects = nullptr;    // owned
    ge_EntitySet *collision = nullptr;  // owned
    ge_SoundSet sounds;
    char prefix[GE_TRACK_PREFIX] = {};
    ge_NamedList<ge_CollisionMesh> meshes;
    ge_TriangleTree *tree = nullptr; // owned; null until the first build
    ge_TimelineGate *gates[GE_TRACK_GATES] = {};
    int32_t gateCount = 0;
    ge_TrackPosition grid[GE_TRACK_GRID] = {};
    ge_TrackPosition pit[GE_TRACK_PIT] = {};
    int32_t gridCount = 0;
    int32_t pitCount = 0;
    ge_SurfaceType *surfaceTypes[GE_TRACK_SURFACES] = {};
    int32_t surfaceCount = 0;

private:
    // One keyword of the block: 1 to go on, 0 after an error.
    int32_t ReadKeyword(ge_Scene &scene, e3dTokenStream &stream, const char *word);
    int32_t ReadSet(ge_Scene &scene, e3dTokenStream &stream, ge_EntitySet **set, const char *what,
                    bool countProgress);
    int32_t ReadPosition(e3dTokenStream &stream, ge_TrackPosition *table, int32_t *count,
                         int32_t max, const char *what);
    void PlaceObjects();
};
