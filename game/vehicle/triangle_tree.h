#pragma once
// A track's collision geometry in physics units: the collision meshes made from its engine
// meshes, and one axis-aligned bounding-box tree over all their faces, with one triangle per
// leaf. The car body asks the tree for the triangles whose bounds overlap its box; the wheels
// cast rays through it (ge_Track::CastRay). Also the surface type of a face and the ground
// contact record of a wheel. Built and queried on the game thread.

#include "game/core/named_list.h"
#include "game/vehicle/geometry.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// What a material of the track does to the tyres of a wheel standing on it.
struct ge_SurfaceType {
    static constexpr int kNameMax = 64; // name field with its terminating zero

    uint8_t reserved[2] = {0, 0}; // read by nothing
    float grip = 1.0f;            // factor on the tyre forces
    float rolling = 1.0f;         // factor on the rolling resistance
    char name[kNameMax] = {};     // the engine material whose faces get this type
};

class ge_CollisionTriangle;

// The ground contact of one wheel: where its ray hit, on what, how deep the wheel is in.
struct ge_WheelContact {
    float hitPoint[3] = {0, 0, 0};
    float penetration = 0.0f;                     // written by the wheel
    ge_SurfaceType *surface = nullptr;            // of the hit face; null when it has none
    int32_t marks[3] = {-1, -1, -1};              // read by nothing
    ge_CollisionTriangle *lastTriangle = nullptr; // the last triangle hit, or null
};

// The contact a wheel starts each ray cast from: hit point 0, no triangle, and the default
// surface (grip and rolling 1.0). Remade by ge_MakeDefaultWheelContact at every game pass.
extern ge_WheelContact g_defaultWheelContact;
extern ge_SurfaceType g_defaultSurfaceType;
void ge_MakeDefaultWheelContact();

// One face of a collision mesh: vertex indices and its surface type (null when none).
struct ge_CollisionFace {
    uint16_t v[3];
    ge_SurfaceType *surface;
};

// One collision entity of a track in physics units. The name is left empty.
class ge_CollisionMesh : public ge_NamedRecord {
public:
    int32_t VertexCount() const { return static_cast<int32_t>(vertices.size() / 3); }
    int32_t FaceCount() const { return static_cast<int32_t>(faces.size()); }
    const float *Vertex(int32_t i) const { return &vertices[static_cast<size_t>(i) * 3]; }
    // centre = the mean of the vertices, radius = the largest distance from it.
    void ComputeSphere();

    std::vector<float> vertices; // x, y, z per vertex
    std::vector<ge_CollisionFace> faces;
    float centre[3] = {0, 0, 0};
    float radius = 0.0f;
};

// A triangle of the tree, with its own copies of its corners (a query touches no mesh).
class ge_CollisionTriangle {
public:
    const float *V(int i) const { return vertex[i]; }

    ge_CollisionTriangle *next = nullptr; // the node's list
    float vertex[3][3] = {};
    ge_SurfaceType *surface = nullptr; // of the face it came from, or null
    int32_t userWord = -1;             // read by nothing
};

struct ge_TriangleTreeNode {
    // Tight box of the node's triangles when it was split (its one triangle for a leaf).
    ge_Aabb bounds;
    ge_TriangleTreeNode *childA = nullptr; // the low side of the split
    ge_TriangleTreeNode *childB = nullptr; // the high side
    ge_TriangleTreeNode *parent = nullptr;
    ge_CollisionTriangle *triangles = nullptr;
    // The region this node's split divides.
    ge_Aabb splitBox;

    // Pushes on the front of the list.
    void AddTriangle(ge_CollisionTriangle *t);
    // bounds over the list's corners; min 99999 and max -99999 for an empty list.
    void ComputeBounds();
};

// Called for each triangle a query reaches; 0 stops the query. context is the query's own.
using ge_TriangleCallback = int32_t (*)(ge_CollisionTriangle *triangle, void *context);

class ge_TriangleTree {
public:
    ge_TriangleTree();
    ~ge_TriangleTree() = default;
    ge_TriangleTree(const ge_TriangleTree &) = delete;
    ge_TriangleTree &operator=(const ge_TriangleTree &) = delete;

    // One triangle per face with its corners in c, b, a order and the face's surface type.
    void AddCollisionMesh(const ge_CollisionMesh &mesh);
    // One triangle per face in a, b, c order without surface data. Returns the face count.
    int32_t AddMesh(const ge_CollisionMesh &mesh);
    // A new triangle (owned by the tree, at an address that stays put) pushed on the front of
    // the root's list.
    ge_CollisionTriangle *AddTriangle(const float a[3], const float b[3], const float c[3],
                                      ge_SurfaceType *surface);
    // Splits the root down to one triangle per leaf: at the midpoint of the split box's
    // longest axis by centroid, halving the list when one side would be empty. Once: later
    // triangles are not part of the tree.
    void Build();
    // Calls cb for every leaf triangle whose node bounds overlap box (touching does not
    // count). 0 when the callback stopped it, else 1.
    int32_t Query(const ge_Aabb &box, ge_TriangleCallback cb, void *context) const;

    ge_TriangleTreeNode *Root() const { return root_; }
    int32_t TriangleCount() const { return triangleCount_; }

private:
    // Every triangle added; the leaves point into it.
    std::deque<ge_CollisionTriangle> added_;
    std::vector<ge_TriangleTreeNode> nodes_;
    ge_TriangleTreeNode *root_ = nullptr;
    int32_t triangleCount_ = 0;
};

// Moller-Trumbore without back-face culling: 1 on a hit with t (in units of dir; its sign
// is not tested), u and v; 0 when the ray is parallel to the triangle (|det| < 0.00001) or
// misses it. Edges count as hits.
int32_t ge_RayTriangleIntersect(const float origin[3], const float dir[3], const float p1[3],
                                const float p2[3], const float p3[3], float *t, float *u, float *v);
