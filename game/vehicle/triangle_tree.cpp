// The triangle tree: filling, the split, the box query and the ray-triangle test; the
// collision mesh's sphere and the default wheel contact.

#include "game/vehicle/triangle_tree.h"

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

void ge_TriangleTreeNode::AddTriangle(ge_CollisionTriangle *t) {
    t->next = triangles;
    triangles = t;
}

void ge_TriangleTreeNode::ComputeBounds() {
    for (int k = 0; k < 3; ++k) {
        bounds.min[k] = 99999.0f;
        bounds.max[k] = -99999.0f;
    }
    for (const ge_CollisionTriangle *t = triangles; t; t = t->next)
        for (const float *p : t->vertex)
            for (int k = 0; k < 3; ++k) {
                if (p[k] < bounds.min[k])
                    bounds.min[k] = p[k];
                if (p[k] > bounds.max[k])
                    bounds.max[k] = p[k];
            }
}

ge_TriangleTree::ge_TriangleTree() {
    nodes_.reserve(1);
    root_ = NewNode(nullptr);
    root_->ComputeBounds();
}

// Within the capacity reserved by the build: node addresses stay put.
ge_TriangleTreeNode *ge_TriangleTree::NewNode(ge_TriangleTreeNode *parent) {
    nodes_.emplace_back();
    ge_TriangleTreeNode *n = &nodes_.back();
    n->parent = parent;
    return n;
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
    // n triangles make 2n - 1 nodes: reserved at once so that no node moves.
    size_t n = 0;
    for (const ge_CollisionTriangle *t = root_->triangles; t; t = t->next)
        ++n;
    ge_CollisionTriangle *list = root_->triangles;
    nodes_.clear();
    nodes_.reserve(n > 0 ? 2 * n - 1 : 1);
    root_ = NewNode(nullptr);
    root_->triangles = list;
    root_->ComputeBounds();
    root_->splitBox = root_->bounds;
    // Splitting with a work list instead of recursion: a badly spread mesh can make the tree
    // far deeper than the stack should carry.
    std::vector<ge_TriangleTreeNode *> pending{root_};
    while (!pending.empty()) {
        ge_TriangleTreeNode *node = pending.back();
        pending.pop_back();
        Split(node, pending);
    }
    Relayout();
}

void ge_TriangleTree::Relayout() {
    // Depth first, A before B: the order of the query.
    std::vector<ge_TriangleTreeNode *> order;
    order.reserve(nodes_.size());
    std::vector<ge_TriangleTreeNode *> stack{root_};
    size_t leaves = 0;
    while (!stack.empty()) {
        ge_TriangleTreeNode *n = stack.back();
        stack.pop_back();
        order.push_back(n);
        if (n->triangles)
            ++leaves;
        if (n->childB)
            stack.push_back(n->childB);
        if (n->childA)
            stack.push_back(n->childA);
    }
    std::vector<int32_t> index(nodes_.size());
    for (size_t i = 0; i < order.size(); ++i)
        index[size_t(order[i] - nodes_.data())] = int32_t(i);
    std::vector<ge_TriangleTreeNode> nodes(order.size());
    std::vector<ge_CollisionTriangle> built;
    built.reserve(leaves);
    auto relink = [&](const ge_TriangleTreeNode *p) {
        return p ? &nodes[size_t(index[size_t(p - nodes_.data())])] : nullptr;
    };
    for (size_t i = 0; i < order.size(); ++i) {
        const ge_TriangleTreeNode &from = *order[i];
        ge_TriangleTreeNode &to = nodes[i];
        to = from;
        to.parent = relink(from.parent);
        to.childA = relink(from.childA);
        to.childB = relink(from.childB);
        if (from.triangles) {
            built.push_back(*from.triangles);
            built.back().next = nullptr;
            to.triangles = &built.back();
        }
    }
    nodes_ = std::move(nodes);
    built_ = std::move(built);
    root_ = nodes_.data();
    added_.clear();
}

void ge_TriangleTree::Split(ge_TriangleTreeNode *node,
                            std::vector<ge_TriangleTreeNode *> &pending) {
    node->ComputeBounds();
    if (!node->triangles || !node->triangles->next)
        return;
    ge_TriangleTreeNode *a = NewNode(node);
    ge_TriangleTreeNode *b = NewNode(node);
    a->splitBox = node->splitBox;
    b->splitBox = node->splitBox;
    const ge_Aabb &box = node->splitBox;
    const float ex = box.max[0] - box.min[0];
    const float ey = box.max[1] - box.min[1];
    const float ez = box.max[2] - box.min[2];
    const int axis = (ex > ey && ex > ez) ? 0 : (ey > ez ? 1 : 2);
    const float mid = (box.min[axis] + box.max[axis]) * 0.5f;
    a->splitBox.max[axis] = mid;
    b->splitBox.min[axis] = mid;

    int32_t countA = 0, countB = 0;
    ge_CollisionTriangle *t = node->triangles;
    while (t) {
        ge_CollisionTriangle *next = t->next;
        const float centroid =
            (t->vertex[0][axis] + t->vertex[1][axis] + t->vertex[2][axis]) * 0.3333333333333333f;
        if (centroid < mid) {
            a->AddTriangle(t);
            ++countA;
        } else {
            b->AddTriangle(t);
            ++countB;
        }
        t = next;
    }
    if (countA == 0 || countB == 0) {
        ge_TriangleTreeNode *full = countA ? a : b;
        ge_TriangleTreeNode *empty = countA ? b : a;
        const int32_t n = countA ? countA : countB;
        ge_CollisionTriangle *cut = full->triangles;
        for (int32_t i = 0; i < (n - 1) / 2; ++i)
            cut = cut->next;
        empty->triangles = cut->next;
        cut->next = nullptr;
        a->splitBox = node->splitBox;
        b->splitBox = node->splitBox;
    }
    node->triangles = nullptr;
    node->childA = a;
    node->childB = b;
    // Child A is split before child B.
    pending.push_back(b);
    pending.push_back(a);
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
