// Quaternions and rotation matrices.

#include "game/vehicle/quaternion.h"

#include <cmath>

namespace {

// The scale s stands for 2 over the squared length of q, which makes the rows orthonormal for a q
// of any length but zero, and s = 0 leaves the identity. For q = (0, 0, -1, 0) and s = 2 the
// diagonal is (-1, 1, -1), half a turn about y.
e3dMatrix FromQuat(const ge_Quat &q, double s) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    e3dMatrix m;
    m.m[0] = float(1 - s * (y * y + z * z));
    m.m[1] = float(s * (x * y - w * z));
    m.m[2] = float(s * (x * z + w * y));
    m.m[3] = float(s * (x * y + w * z));
    m.m[4] = float(1 - s * (x * x + z * z));
    m.m[5] = float(s * (y * z - w * x));
    m.m[6] = float(s * (x * z - w * y));
    m.m[7] = float(s * (y * z + w * x));
    m.m[8] = float(1 - s * (x * x + y * y));
    return m;
}

ge_Quat Normalised(const ge_Quat &q) {
    double l =
        std::sqrt(double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
    // A zero quaternion has no direction to keep, so it becomes the identity instead of a division
    // by zero.
    if (l <= 0)
        return {1, 0, 0, 0};
    return {float(q.w / l), float(q.x / l), float(q.y / l), float(q.z / l)};
}

} // namespace

e3dMatrix ge_QuatToMatrix(const ge_Quat &q) {
    double l2 = double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z;
    return FromQuat(q, l2 > 0 ? 2.0 / l2 : 0.0);
}

e3dMatrix ge_QuatToMatrixUnit(const ge_Quat &q) { return FromQuat(q, 2.0); }

ge_Quat ge_QuatFromMatrix(const e3dMatrix &m) {
    const double m00 = m(0, 0), m11 = m(1, 1), m22 = m(2, 2);
    const double trace = m00 + m11 + m22;
    // These four values are the squares of w, x, y and z: a unit quaternion's trace is 4ww - 1. A
    // diagonal of (-1, 1, -1) gives vw 0, vx 0, vy 1 and vz 0.
    const double vw = (1 + trace) / 4;
    const double vx = vw - (m11 + m22) / 2;
    const double vy = vw - (m00 + m22) / 2;
    const double vz = vw - (m00 + m11) / 2;
    double w, x, y, z;
    // The squares sum to 1, so the largest is at least 1/4 and its root at least 0.5. Dividing by
    // that one keeps f at or below 0.5, where a component near 0 would blow up the rounding
    // errors.
    if (vw >= vx && vw >= vy && vw >= vz) {
        w = std::sqrt(vw);
        const double f = 0.25 / w;
        x = (m(2, 1) - m(1, 2)) * f;
        y = (m(0, 2) - m(2, 0)) * f;
        z = (m(1, 0) - m(0, 1)) * f;
    } else if (vx >= vy && vx >= vz) {
        // Differences of mirrored elements hold 4w times a component and sums hold 4 times a
        // product of two others, hence the factor 0.25 / x.
        x = std::sqrt(vx);
        const double f = 0.25 / x;
        w = (m(2, 1) - m(1, 2)) * f;
        y = (m(0, 1) + m(1, 0)) * f;
        z = (m(0, 2) + m(2, 0)) * f;
    } else if (vy >= vz) {
        y = std::sqrt(vy);
        const double f = 0.25 / y;
        w = (m(0, 2) - m(2, 0)) * f;
        x = (m(0, 1) + m(1, 0)) * f;
        z = (m(1, 2) + m(2, 1)) * f;
    } else {
        z = std::sqrt(vz);
        const double f = 0.25 / z;
        w = (m(1, 0) - m(0, 1)) * f;
        x = (m(0, 2) + m(2, 0)) * f;
        y = (m(1, 2) + m(2, 1)) * f;
    }
    // q and -q are the same rotation, so all four signs must turn together. The first branch needs
    // no turn because its w is a square root.
    if (!(vw >= vx && vw >= vy && vw >= vz) && w < 0) {
        w = -w;
        x = -x;
        y = -y;
        z = -z;
    }
    return Normalised({float(w), float(x), float(y), float(z)});
}

ge_Quat ge_QuatFromAxisAngle(const e3dVector &axis, float angle) {
    const double c = std::cos(angle / 2.0), s = std::sin(angle / 2.0);
    const double l = std::sqrt(axis.Dot(axis));
    // Too short an axis has no usable direction. The result is then not of unit length, but
    // ge_QuatToMatrix still makes the identity of it unless the cosine is 0.
    if (l < 1e-5)
        return {float(c), 0, 0, 0};
    return {float(c), float(axis.x / l * s), float(axis.y / l * s), float(axis.z / l * s)};
}

// The order matters: the product turns a body vector by b first and then by a. Nothing is
// normalised here, so rounding builds up over a long chain of products.
ge_Quat ge_QuatProduct(const ge_Quat &a, const ge_Quat &b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

void ge_QuatMultiply(ge_Quat &q, const ge_Quat &r) { q = ge_QuatProduct(q, r); }

ge_Quat ge_QuatFromEuler(float x, float y, float z) {
    // Degrees to radians, halved because a quaternion holds half the angle: 180 becomes pi / 2.
    const double k = 3.14159265358979323846 / 180.0 / 2.0;
    ge_Quat qx = {float(std::cos(x * k)), float(std::sin(x * k)), 0, 0};
    ge_Quat qy = {float(std::cos(y * k)), 0, float(std::sin(y * k)), 0};
    ge_Quat qz = {float(std::cos(z * k)), 0, 0, float(std::sin(z * k))};
    ge_Quat q = ge_QuatProduct(qx, qy);
    ge_QuatMultiply(q, qz);
    return q;
}

ge_Quat ge_QuatSlerp(const ge_Quat &a, const ge_Quat &b, float t) {
    double d = double(a.w) * b.w + double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
    // Rounding can push the dot product of two unit quaternions just past 1, where acos gives NaN.
    d = d > 1 ? 1 : (d < -1 ? -1 : d);
    const double theta = std::acos(d);
    const double s = std::sin(theta);
    if (s == 0)
        return a;
    // The weights follow the arc, not the chord: for d = 0 and t = 0.5 both are about 0.707, which
    // keeps the result at unit length.
    const double ka = std::sin((1 - t) * theta) / s, kb = std::sin(t * theta) / s;
    return {float(a.w * ka + b.w * kb), float(a.x * ka + b.x * kb), float(a.y * ka + b.y * kb),
            float(a.z * ka + b.z * kb)};
}

void ge_QuatToAxisAngle(const ge_Quat &q, e3dVector &axis, float &angleDegrees) {
    // The clamp keeps acos in its domain. For w = 0 the half angle is pi / 2 and s is 1, so the
    // axis is (x, y, z) and the angle 180.
    const double w = q.w > 1 ? 1 : (q.w < -1 ? -1 : q.w);
    const double half = std::acos(w);
    const double s = std::sin(half);
    if (s == 0)
        axis = {0, 0, 0};
    else
        axis = {float(q.x / s), float(q.y / s), float(q.z / s)};
    angleDegrees = float(2 * half * 180.0 / 3.14159265358979323846);
}
