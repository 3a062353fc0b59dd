// The triangle tree: filling, the split, the box query and the ray-triangle test; the
// collision mesh's sphere and the default wheel contact.

#include "game/vehicle/triangle_tree.h"

#include <algorithm>
#include <cmath>

ge_SurfaceType g_defaultSurfaceType;
ge_WheelContact g_defaultWheelContact;

void ge_MakeDefaultWheelContact() {
    g_defaultSurfaceType = ge_SurfaceType{};
    g_defaultWheelContact = ge_WheelContact{};
    g_defaultWheelContact.surface = &g_defaultSurfaceType;
}

void ge_CollisionMesh::ComputeSphere() {
    const int32_t n = VertexCount();
    for (float &c : centre)
        c = 0.0f;
    radius = 0.0f;
    if (n == 0)
        return;
    for (int32_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            centre[k] += Vertex(i)[k];
    for (float &c : centre)
        c /= static_cast<float>(n);
    float best = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float *p = Vertex(i);
        const float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 > best)
            best = d2;
    }
    radius = std::sqrt(best);
}

namespace {

// Box grown to hold the corners min and max.
void Grow(ge_Aabb &box, const float *min, const float *max) {
    for (int k = 0; k < 3; ++k) {
        if (min[k] < box.min[k])
            box.min[k] = min[k];
        if (max[k] > box.max[k])
            box.max[k] = max[k];
    }
}

ge_Aabb NoBounds() {
    ge_Aabb box;
    for (int k = 0; k < 3; ++k) {
        box.min[k] = 99999.0f;
        box.max[k] = -99999.0f;
    }
    return box;
}

// The tight box of a run of triangles; min 99999 and max -99999 for none.
ge_Aabb BoundsOf(ge_CollisionTriangle *const *first, size_t count) {
    ge_Aabb box = NoBounds();
    for (size_t i = 0; i < count; ++i)
        for (const float *p : first[i]->vertex)
            Grow(box, p, p);
    return box;
}

} // namespace

void ge_TriangleTreeNode::AddTriangle(ge_CollisionTriangle *t) {
    t->next = triangles;
    triangles = t;
}

void ge_TriangleTreeNode::ComputeBounds() {
    bounds = NoBounds();
    for (const ge_CollisionTriangle *t = triangles; t; t = t->next)
        for (const float *p : t->vertex)
            Grow(bounds, p, p);
}

ge_TriangleTree::ge_TriangleTree() {
    // The root alone, with no triangles, until the build lays the nodes out.
    root_ = &nodes_.emplace_back();
    root_->ComputeBounds();
}

ge_CollisionTriangle *ge_TriangleTree::AddTriangle(const float a[3], const float b[3],
                                                   const float c[3], ge_SurfaceType *surface) {
    added_.emplace_back();
    ++triangleCount_;
    ge_CollisionTriangle *t = &added_.back();
    for (int k = 0; k < 3; ++k) {
        t->vertex[0][k] = a[k];
        t->vertex[1][k] = b[k];
        t->vertex[2][k] = c[k];
    }
    t->surface = surface;
    root_->AddTriangle(t);
    return t;
}

void ge_TriangleTree::AddCollisionMesh(const ge_CollisionMesh &mesh) {
    for (const ge_CollisionFace &f : mesh.faces)
        AddTriangle(mesh.Vertex(f.v[2]), mesh.Vertex(f.v[1]), mesh.Vertex(f.v[0]), f.surface);
}

int32_t ge_TriangleTree::AddMesh(const ge_CollisionMesh &mesh) {
    for (const ge_CollisionFace &f : mesh.faces)
        AddTriangle(mesh.Vertex(f.v[0]), mesh.Vertex(f.v[1]), mesh.Vertex(f.v[2]), nullptr);
    return mesh.FaceCount();
}

void ge_TriangleTree::Build() {
    if (root_->childA)
        return;
    // Each node's triangles are a run of one array, in the order of a list that each split
    // fills by pushing on its front: the root's from the last added to the first, a side's
    // the reverse of the order its triangles had in the parent's.
    std::vector<ge_CollisionTriangle *> list;
    for (ge_CollisionTriangle *t = root_->triangles; t; t = t->next)
        list.push_back(t);
    const size_t n = list.size();
    std::vector<ge_CollisionTriangle *> low, high;
    // n triangles make 2n - 1 nodes, laid out in the order a query walks them (depth first,
    // A before B): each node takes the next place when its split is made.
    std::vector<ge_TriangleTreeNode> nodes(n > 0 ? 2 * n - 1 : 1);
    struct Pending {
        size_t begin, end;
        ge_Aabb splitBox;
        ge_TriangleTreeNode *parent;
        bool isA;
    };
    // A work list instead of recursion: a badly spread mesh can make the tree far deeper than
    // the stack should carry.
    std::vector<Pending> pending{{0, n, BoundsOf(list.data(), n), nullptr, true}};
    size_t placed = 0;
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        ge_TriangleTreeNode &node = nodes[placed++];
        node.parent = p.parent;
        if (p.parent)
            (p.isA ? p.parent->childA : p.parent->childB) = &node;
        node.splitBox = p.splitBox;
        const size_t count = p.end - p.begin;
        ge_CollisionTriangle **run = list.data() + p.begin;
        // A split node's box is its children's, made once they are (below).
        if (count < 2)
            node.bounds = BoundsOf(run, count);
        if (count == 1) {
            run[0]->next = nullptr;
            node.triangles = run[0];
        }
        if (count < 2)
            continue;
        // At the midpoint of the split box's longest axis, by centroid.
        const ge_Aabb &box = p.splitBox;
        const float ex = box.max[0] - box.min[0];
        const float ey = box.max[1] - box.min[1];
        const float ez = box.max[2] - box.min[2];
        const int axis = (ex > ey && ex > ez) ? 0 : (ey > ez ? 1 : 2);
        const float mid = (box.min[axis] + box.max[axis]) * 0.5f;
        // Each triangle written to both sides, kept by the side it falls on: which side that
        // is changes too often to be guessed.
        low.resize(count);
        high.resize(count);
        size_t lows = 0, highs = 0;
        for (size_t i = 0; i < count; ++i) {
            ge_CollisionTriangle *t = run[i];
            const float centroid = (t->vertex[0][axis] + t->vertex[1][axis] + t->vertex[2][axis]) *
                                   0.3333333333333333f;
            const bool isLow = centroid < mid;
            low[lows] = t;
            high[highs] = t;
            lows += isLow;
            highs += !isLow;
        }
        low.resize(lows);
        high.resize(highs);
        Pending a{p.begin, p.begin, box, &node, true}, b{0, p.end, box, &node, false};
        if (low.empty() || high.empty()) {
            // All on one side: that side's list (all of them, reversed) is cut after its
            // first (count - 1) / 2 + 1, the rest going to the other side, both with the
            // whole split box.
            std::vector<ge_CollisionTriangle *> &all = low.empty() ? high : low;
            std::reverse_copy(all.begin(), all.end(), run);
            const size_t kept = (count - 1) / 2 + 1;
            if (!low.empty()) {
                a.end = p.begin + kept;
                b.begin = a.end;
            } else {
                // B keeps the first part: A takes the rest, moved to the front of the run.
                std::rotate(run, run + kept, run + count);
                a.end = p.begin + (count - kept);
                b.begin = a.end;
            }
        } else {
            std::reverse_copy(low.begin(), low.end(), run);
            std::reverse_copy(high.begin(), high.end(), run + low.size());
            a.end = p.begin + low.size();
            b.begin = a.end;
            a.splitBox.max[axis] = mid;
            b.splitBox.min[axis] = mid;
        }
        // Child A is split before child B.
        pending.push_back(b);
        pending.push_back(a);
    }
    // Children lie after their parent: from the last node back, each split node's box grows
    // over its children's, the same box as over all its triangles' corners.
    for (size_t i = nodes.size(); i-- > 0;) {
        ge_TriangleTreeNode &node = nodes[i];
        if (!node.childA)
            continue;
        node.bounds = NoBounds();
        Grow(node.bounds, node.childA->bounds.min, node.childA->bounds.max);
        Grow(node.bounds, node.childB->bounds.min, node.childB->bounds.max);
    }
    nodes_ = std::move(nodes);
    root_ = nodes_.data();
}

int32_t ge_TriangleTree::Query(const ge_Aabb &q, ge_TriangleCallback cb, void *context) const {
    // Depth first, A before B, walking back up by the parent links so that no depth of tree
    // needs a stack.
    const ge_TriangleTreeNode *node = root_;
    for (;;) {
        const ge_Aabb &nb = node->bounds;
        const bool overlaps = q.min[0] < nb.max[0] && q.max[0] > nb.min[0] &&
                              q.min[1] < nb.max[1] && q.max[1] > nb.min[1] &&
                              q.min[2] < nb.max[2] && q.max[2] > nb.min[2];
        if (overlaps) {
            if (node->triangles) {
                if (cb && cb(node->triangles, context) == 0)
                    return 0;
            } else if (node->childA) {
                node = node->childA;
                continue;
            } else if (node->childB) {
                node = node->childB;
                continue;
            }
        }
        for (;;) {
            const ge_TriangleTreeNode *parent = node->parent;
            if (!parent)
                return 1;
            if (node == parent->childA && parent->childB) {
                node = parent->childB;
                break;
            }
            node = parent;
        }
    }
}

int32_t ge_RayTriangleIntersect(const float o[3], const float d[3], const float p1[3],
                                const float p2[3], const float p3[3], float *t, float *u,
                                float *v) {
    const float e1[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const float e2[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    const float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                        d[0] * e2[1] - d[1] * e2[0]};
    const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (det > -0.00001f && det < 0.00001f)
        return 0;
    const float inv = 1.0f / det;
    const float s[3] = {o[0] - p1[0], o[1] - p1[1], o[2] - p1[2]};
    const float uu = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (uu < 0.0f || uu > 1.0f)
        return 0;
    const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                        s[0] * e1[1] - s[1] * e1[0]};
    const float vv = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (vv < 0.0f || uu + vv > 1.0f)
        return 0;
    *t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    *u = uu;
    *v = vv;
    return 1;
}
