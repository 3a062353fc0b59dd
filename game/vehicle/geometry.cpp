// Boxes, planes, the oriented box's plane depth, frames and the Euler body.

#include "game/vehicle/geometry.h"

#include <cmath>

// Does the vector arithmetic behind boxes, planes and moving frames on plain arrays of three
// floats. An Euler body gathers forces in world coordinates through AddForceAt; Integrate turns
// the sums into velocity, position and rotation and clears them, so forces must be added again
// before each step. Rotations of a frame end in Orthonormalize, which keeps rounding from skewing
// the axes over many steps. The step length below is shared by all bodies.
float ge_EulerStepSeconds = 0.005f;

namespace {

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(float out[3], const float a[3], const float b[3]) {
    // The results wait in locals so that out may be the same array as a or b.
    const float cx = a[1] * b[2] - a[2] * b[1];
    const float cy = a[2] * b[0] - a[0] * b[2];
    const float cz = a[0] * b[1] - a[1] * b[0];
    out[0] = cx;
    out[1] = cy;
    out[2] = cz;
}

void Copy3(float out[3], const float v[3]) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

// A zero vector stays zero.
void Normalize(float v[3]) {
    const float len = std::sqrt(Dot(v, v));
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

} // namespace

void ge_Aabb::Set(const float minPoint[3], const float maxPoint[3]) {
    Copy3(min, minPoint);
    Copy3(max, maxPoint);
}

int32_t ge_Aabb::Contains(float px, float py, float pz) const {
    const float p[3] = {px, py, pz};
    // The open max side puts a point on the face shared by two adjoining boxes in just one of
    // them. A box with min equal to max on an axis contains nothing, and the negated test also
    // rejects a NaN.
    for (int k = 0; k < 3; ++k)
        if (!(min[k] <= p[k] && p[k] < max[k]))
            return 0;
    return 1;
}

void ge_Aabb::Merge(const ge_Aabb &other) {
    // A default box is the point at the origin, so set or copy a first box before merging, or the
    // result also takes in the origin.
    for (int k = 0; k < 3; ++k) {
        if (other.min[k] < min[k])
            min[k] = other.min[k];
        if (other.max[k] > max[k])
            max[k] = other.max[k];
    }
}

float ge_Aabb::Volume() const { return (max[0] - min[0]) * (max[1] - min[1]) * (max[2] - min[2]); }

void ge_Aabb::Centre(float out[3]) const {
    for (int k = 0; k < 3; ++k)
        out[k] = (min[k] + max[k]) * 0.5f;
}

float ge_Aabb::HalfDiagonal() const {
    const float d[3] = {max[0] - min[0], max[1] - min[1], max[2] - min[2]};
    const float len = std::sqrt(Dot(d, d));
    return len > 0.0f ? len * 0.5f : 0.0f;
}

void ge_PlaneEq::FromPoints(const float p1[3], const float p2[3], const float p3[3]) {
    // The order of the points picks the side the normal faces: (1,0,0), (0,1,0), (0,0,0) give
    // (0,0,1), and swapping the first two gives (0,0,-1).
    const float a[3] = {p1[0] - p3[0], p1[1] - p3[1], p1[2] - p3[2]};
    const float b[3] = {p2[0] - p3[0], p2[1] - p3[1], p2[2] - p3[2]};
    Cross(normal, a, b);
    Normalize(normal);
    d = -Dot(normal, p1);
}

void ge_PlaneEq::FromNormalPoint(const float n[3], const float point[3]) {
    // With a normal that is not of unit length, Distance comes out scaled by that length.
    Copy3(normal, n);
    d = -Dot(normal, point);
}

float ge_PlaneEq::Distance(const float p[3]) const { return Dot(normal, p) + d; }

int32_t ge_PlaneEq::IsBelow(const float p[3]) const { return Distance(p) < 0.0f ? 1 : 0; }

int32_t ge_PlaneEq::Classify(const float p[3]) const {
    const float s = Distance(p);
    // Exactly the epsilon still counts as on the plane. IsBelow has no such tolerance: a distance
    // of -0.000005 is below there but on the plane here.
    if (s > GE_PLANE_EPSILON)
        return GE_PLANE_ABOVE;
    if (s < -GE_PLANE_EPSILON)
        return GE_PLANE_BELOW;
    return GE_PLANE_ON;
}

float ge_OrientedBox::PlanePenetration(const ge_OrientedBox &box, const ge_PlaneEq &plane) {
    // r is the box's half width along the normal. With unaligned axes, extents (1, 2, 3) and
    // normal (0, 1, 0) it is 2; a centre 1.5 from the plane, on either side, then gives 0.5. The
    // normal must have unit length for r and t to be true lengths.
    float r = 0.0f;
    for (int k = 0; k < 3; ++k)
        r += std::fabs(Dot(box.axes[k], plane.normal) * box.extents[k]);
    const float t = std::fabs(plane.Distance(box.centre));
    return t <= r ? r - t : 0.0f;
}

void ge_RotateVector(float v[3], const float r[3]) {
    const float angle = std::sqrt(Dot(r, r));
    if (!(angle > 0.0f))
        return;
    const float u[3] = {r[0] / angle, r[1] / angle, r[2] / angle};
    const float c = std::cos(angle), s = std::sin(angle);
    // Rodrigues: v c + (1 - c)(u . v) u + s (u x v).
    const float uv = Dot(u, v);
    // The cross product is taken before the loop, which overwrites v one component at a time.
    float uxv[3];
    Cross(uxv, u, v);
    for (int k = 0; k < 3; ++k)
        v[k] = v[k] * c + (1.0f - c) * uv * u[k] + s * uxv[k];
}

void ge_Frame::Reset() {
    const float zero[3] = {0, 0, 0};
    Copy3(origin, zero);
    x[0] = 1, x[1] = 0, x[2] = 0;
    y[0] = 0, y[1] = 0, y[2] = 1;
    z[0] = 0, z[1] = 1, z[2] = 0;
}

void ge_Frame::Build(const float o[3], const float yAxis[3], const float zAxis[3]) {
    // Reset overwrites the axes and origin first, so the arguments must not be this frame's own
    // arrays. It is virtual: building into an Euler body also zeroes its velocities.
    Reset();
    Copy3(origin, o);
    Copy3(y, yAxis);
    Copy3(z, zAxis);
    Orthonormalize();
}

void ge_Frame::Orthonormalize() {
    // y keeps its direction and z gives way: y (0,2,0) and z (0,1,1) give x (2,0,0), then z
    // (0,0,4), which is normalised to (0,0,1). Parallel y and z leave both x and z zero.
    Cross(x, y, z);
    Cross(z, x, y);
    Normalize(x);
    Normalize(y);
    Normalize(z);
}

void ge_Frame::Translate(const float v[3]) {
    for (int k = 0; k < 3; ++k)
        origin[k] += v[k];
}

void ge_Frame::Rotate(const float r[3]) {
    // x needs no turn of its own, because Orthonormalize rebuilds it from y and z.
    ge_RotateVector(y, r);
    ge_RotateVector(z, r);
    Orthonormalize();
}

void ge_Frame::ToWorld(float out[3], const float p[3]) const {
    for (int k = 0; k < 3; ++k)
        out[k] = p[0] * x[k] + p[1] * y[k] + p[2] * z[k] + origin[k];
}

void ge_Frame::GetX(float out[3]) const { Copy3(out, x); }
void ge_Frame::GetY(float out[3]) const { Copy3(out, y); }
void ge_Frame::GetZ(float out[3]) const { Copy3(out, z); }

ge_EulerBody::ge_EulerBody(float m, float i) : mass(m), inertia(i) {}

void ge_EulerBody::Reset() {
    ge_Frame::Reset();
    for (int k = 0; k < 3; ++k)
        velocity[k] = angularVelocity[k] = 0.0f;
}

void ge_EulerBody::AddForceAt(const float p[3], const float f[3]) {
    // Only the offset from the origin makes torque: an arm of (1,0,0) with force (0,2,0) adds
    // (0,0,2), while a force applied at the origin adds none.
    const float arm[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
    float t[3];
    Cross(t, arm, f);
    for (int k = 0; k < 3; ++k) {
        forceSum[k] += f[k];
        torqueSum[k] += t[k];
    }
}

void ge_EulerBody::FrameAt(const float q[3], ge_Frame *out, float v[3]) const {
    float at[3];
    ToWorld(at, q);
    // out must be another frame than this body, whose y and z are read after Build has reset out.
    out->Build(at, y, z);
    const float arm[3] = {at[0] - origin[0], at[1] - origin[1], at[2] - origin[2]};
    float wxr[3];
    // A point off the origin also moves with the spin: w (0,0,2) and arm (1,0,0) add (0,2,0) to
    // the body's velocity.
    Cross(wxr, angularVelocity, arm);
    for (int k = 0; k < 3; ++k)
        v[k] = velocity[k] + wxr[k];
}

void ge_EulerBody::FrameFromPoints(const float *, const float b[3], const float c[3],
                                   const float o[3], ge_Frame *out) const {
    float at[3], wb[3], wc[3];
    ToWorld(at, o);
    ToWorld(wb, b);
    ToWorld(wc, c);
    // The y axis points exactly at b; c only settles the turn about it, since Build squares z off
    // against y. The point c must not lie on the line through o and b.
    const float yAxis[3] = {wb[0] - at[0], wb[1] - at[1], wb[2] - at[2]};
    const float zAxis[3] = {wc[0] - at[0], wc[1] - at[1], wc[2] - at[2]};
    out->Build(at, yAxis, zAxis);
}

void ge_EulerBody::Integrate() {
    const float dt = ge_EulerStepSeconds;
    float turn[3];
    for (int k = 0; k < 3; ++k) {
        // Velocity is updated before the origin, so the move uses the new velocity: from rest,
        // force 10 on mass 1 over 0.005 s gives 0.05, then a move of 0.00025. Mass and inertia
        // must not be 0.
        velocity[k] += forceSum[k] / mass * dt;
        angularVelocity[k] += torqueSum[k] / inertia * dt;
        forceSum[k] = torqueSum[k] = 0.0f;
        origin[k] += velocity[k] * dt;
        turn[k] = angularVelocity[k] * dt;
    }
    Rotate(turn);
}

void ge_Aabb_FromSegment(ge_Aabb *out, const float p[3], const float d[3], float t) {
    for (int k = 0; k < 3; ++k) {
        const float end = p[k] + t * d[k];
        // The sign of d tells which end is the smaller, given t of 0 or more: p 2, d -1 and t 3
        // give min -1 and max 2.
        if (d[k] >= 0.0f) {
            out->min[k] = p[k];
            out->max[k] = end;
        } else {
            out->min[k] = end;
            out->max[k] = p[k];
        }
    }
}

void ge_Aabb_FromOrientedBox(ge_Aabb *out, const float centre[3], float e0, float e1, float e2,
                             const float m[9]) {
    for (int k = 0; k < 3; ++k) {
        // Row k holds the k components of the three axes; absolute values add up the farthest
        // corner's reach. Half extents 1 and 1 turned 45 degrees in their plane reach about 1.414.
        const float h = std::fabs(m[k * 3 + 0]) * e0 + std::fabs(m[k * 3 + 1]) * e1 +
                        std::fabs(m[k * 3 + 2]) * e2;
        out->min[k] = centre[k] - h;
        out->max[k] = centre[k] + h;
    }
}

void ge_Aabb_FromOrientedBoxPadded(ge_Aabb *out, const float centre[3], float e0, float e1,
                                   float e2, const float r[12]) {
    for (int k = 0; k < 3; ++k) {
        // Here the axis picks the row and k the column, the transpose of the layout above; the
        // fourth float of each row is not read.
        const float h = std::fabs(r[0 * 4 + k]) * e0 + std::fabs(r[1 * 4 + k]) * e1 +
                        std::fabs(r[2 * 4 + k]) * e2;
        out->min[k] = centre[k] - h;
        out->max[k] = centre[k] + h;
    }
}
