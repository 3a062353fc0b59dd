/*
 * Quaternion arithmetic for rotations: conversion to and from axis-angle and matrices, products,
 * logarithms and interpolation. Many operations take one path: Wide lifts the float components to
 * a Quat64, the arithmetic runs in doubles, and Store rounds the finished result back to floats.
 * Store gets a complete value before it writes, which is why an output may also be an input. The
 * two interpolators share SlerpWeights and Blend, and expect unit quaternions because they take
 * the plain dot product as the cosine of the arc.
 */
#include "engine/core/quat.h"

#include <cmath>
#include <cstdio>

namespace {

char printBuffer[256];

// The angle Log and LogRatio use when the tangent's divisor is 0: pi/2 as the float nearest.
const double kQuarterTurn = 1.5707964;

struct Quat64 {
    double x, y, z, w;
};

Quat64 Wide(const e3dQuat &q) { return {q.x, q.y, q.z, q.w}; }

e3dQuat &Store(e3dQuat &out, const Quat64 &q) {
    out.x = (float)q.x;
    out.y = (float)q.y;
    out.z = (float)q.z;
    out.w = (float)q.w;
    return out;
}

double SquaredLength(const Quat64 &q) { return q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w; }

double VectorLength(const Quat64 &q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z); }

Quat64 Product(const Quat64 &a, const Quat64 &b) {
    return {a.x * b.w + b.x * a.w + a.y * b.z - a.z * b.y,
            b.w * a.y + b.y * a.w + a.z * b.x - a.x * b.z,
            b.w * a.z + a.w * b.z + a.x * b.y - b.x * a.y,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Divides by the squared length, not the length, so that q times its inverse is the identity: (0,
// 0, 0, 2) has squared length 4 and gives w = 0.5.
Quat64 Inverse(const Quat64 &q) {
    Quat64 c = {-q.x, -q.y, -q.z, q.w};
    double s2 = SquaredLength(q);
    if (s2 == 1 || s2 == 0)
        return c;
    return {c.x / s2, c.y / s2, c.z / s2, c.w / s2};
}

// The result is not clamped, so rounding can leave it a hair outside -1..1. LogRatio only divides
// by it; a caller that passes it to acos must clamp it first.
double Cosine(const Quat64 &a, const Quat64 &b) {
    double la = std::sqrt(SquaredLength(a)), lb = std::sqrt(SquaredLength(b));
    if (la == 0 || lb == 0)
        return 0;
    return (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) / (la * lb);
}

// The weights of a and b. The 1e-6 margin keeps sin(theta) away from 0, so the divisions
// always have a value; a NaN cosine falls to the linear weights too.
void SlerpWeights(double c, double spins, double s, double &ka, double &kb) {
    double ac = std::fabs(c);
    // A dot product beyond 1 in size, from quaternions longer than unit, also fails this test, so
    // acos gets no argument outside its range.
    if (1 - ac >= 1e-6) {
        double theta = std::acos(c);
        // At s = 1 with whole spins, ka is 0 and kb is 1, or -1 for an odd count, which is the
        // same rotation as b. With c = 0, no spins and s = 0.5, theta is pi/2, phi is pi/4 and
        // both weights are 0.7071.
        double phi = s * (theta + spins * M_PI);
        double st = std::sin(theta);
        ka = std::sin(theta - phi) / st;
        kb = std::sin(phi) / st;
    } else {
        ka = 1 - s;
        kb = s;
    }
}

e3dQuat &Blend(e3dQuat &out, const e3dQuat &a, const e3dQuat &b, double ka, double kb) {
    Quat64 r = {ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z, ka * a.w + kb * b.w};
    return Store(out, r);
}

// A NaN fails the comparison and so gives 0 as well.
double NonNegative(double v) { return v > 0 ? v : 0; }

} // namespace

char *e3dQuat_Print(const e3dQuat &q, char *buf) {
    char *out = buf ? buf : printBuffer;
    snprintf(out, sizeof printBuffer, "Q:(%.3f,%.3f,%.3f, %.3f)", q.x, q.y, q.z, q.w);
    return out;
}

e3dQuat &e3dQuat_FromAxisAngle(e3dQuat &out, const e3dVector &axis, float angle) {
    double half = angle * 0.5;
    double s = std::sin(half);
    return Store(out, {s * axis.x, s * axis.y, s * axis.z, std::cos(half)});
}

void e3dQuat_ToAxisAngle(const e3dQuat &q, e3dVector &axis, float &angle) {
    Quat64 n = Wide(q);
    double len = std::sqrt(SquaredLength(n));
    if (len == 0) {
        axis = {0, 0, 0};
        angle = 0;
        return;
    }
    n = {n.x / len, n.y / len, n.z / len, n.w / len};
    // Rounding can put w a hair past 1.
    double w = n.w > 1 ? 1 : (n.w < -1 ? -1 : n.w);
    // acos gives 0..pi, so the angle runs from 0 to 2 pi. The sine vanishes at both ends: w = -1
    // gives an angle of 2 pi with the zero axis.
    double a = 2 * std::acos(w);
    double s = std::sin(a * 0.5);
    if (std::fabs(s) > 1e-6)
        axis = {(float)(n.x / s), (float)(n.y / s), (float)(n.z / s)};
    else
        axis = {0, 0, 0};
    angle = (float)a;
}

double e3dQuat_Length(const e3dQuat &q) { return std::sqrt(SquaredLength(Wide(q))); }

e3dQuat &e3dQuat_Scale(e3dQuat &q, float factor) {
    return Store(q, {(double)q.x * factor, (double)q.y * factor, (double)q.z * factor,
                     (double)q.w * factor});
}

e3dQuat &e3dQuat_Normalize(e3dQuat &q) {
    double len = e3dQuat_Length(q);
    if (len == 0)
        return q;
    double k = 1 / len;
    return Store(q, {q.x * k, q.y * k, q.z * k, q.w * k});
}

e3dQuat &e3dQuat_SetLength(e3dQuat &q, float length) {
    double len = e3dQuat_Length(q);
    if (len == 0) {
        q = {0, 0, 0, 1};
        return q;
    }
    double k = length / len;
    return Store(q, {q.x * k, q.y * k, q.z * k, q.w * k});
}

e3dQuat &e3dQuat_Add(e3dQuat &out, const e3dQuat &a, const e3dQuat &b) {
    return Store(out, {(double)a.x + b.x, (double)a.y + b.y, (double)a.z + b.z, (double)a.w + b.w});
}

e3dQuat &e3dQuat_Sub(e3dQuat &out, const e3dQuat &a, const e3dQuat &b) {
    return Store(out, {(double)a.x - b.x, (double)a.y - b.y, (double)a.z - b.z, (double)a.w - b.w});
}

e3dQuat &e3dQuat_AddAssign(e3dQuat &q, const e3dQuat &o) { return e3dQuat_Add(q, q, o); }

e3dQuat &e3dQuat_SubAssign(e3dQuat &q, const e3dQuat &o) { return e3dQuat_Sub(q, q, o); }

e3dQuat &e3dQuat_Multiply(e3dQuat &out, const e3dQuat &a, const e3dQuat &b) {
    return Store(out, Product(Wide(a), Wide(b)));
}

e3dQuat &e3dQuat_Divide(e3dQuat &out, const e3dQuat &a, const e3dQuat &b) {
    Quat64 wb = Wide(b);
    double s2 = SquaredLength(wb);
    if (s2 == 0)
        return Store(out, {0, 0, 0, 0});
    Quat64 p = Product(Wide(a), {-wb.x, -wb.y, -wb.z, wb.w});
    return Store(out, {p.x / s2, p.y / s2, p.z / s2, p.w / s2});
}

// Product(q, q) written out: the cross terms y*z - z*y cancel, which leaves 2w times the vector
// part.
e3dQuat &e3dQuat_Square(e3dQuat &out, const e3dQuat &q) {
    Quat64 v = Wide(q);
    double w2 = 2 * v.w;
    return Store(out,
                 {v.x * w2, v.y * w2, v.z * w2, v.w * v.w - v.x * v.x - v.y * v.y - v.z * v.z});
}

e3dQuat &e3dQuat_HalfAngleFrom(e3dQuat &out, const e3dQuat &q) {
    Quat64 v = Wide(q);
    // z is left out of this length, so f can lie outside -1..1 and NonNegative is needed below: z
    // = 3 with w = 1 gives f = 3, and (1 - f) / 2 = -1 counts as 0. The identity gives k = 1, f =
    // 0 and g = 0.7071, so the result is (0, 0.7071, 0, 0.7071).
    double n = std::sqrt(v.x * v.x + v.y * v.y + v.w * v.w);
    double k = n == 0 ? 1 : 1 / n;
    double xs = k * v.x, ws = k * v.w, f = k * v.z;
    double rk = std::sqrt(k);
    double d = std::sqrt(xs * xs + ws * ws);
    double g = d == 0 ? 0 : rk * std::sqrt(NonNegative((1 - f) / 2)) / d;
    return Store(out, {xs * g, rk * std::sqrt(NonNegative((f + 1) / 2)), v.z, ws * g});
}

double e3dQuat_Dot(const e3dQuat &a, const e3dQuat &b) {
    return (double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z + (double)a.w * b.w;
}

double e3dQuat_Cosine(const e3dQuat &a, const e3dQuat &b) { return Cosine(Wide(a), Wide(b)); }

// There is no tolerance, and q and -q count as different although they are the same rotation. A
// quaternion holding a NaN does not even equal itself.
int e3dQuat_Equals(const e3dQuat &a, const e3dQuat &b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w ? 1 : 0;
}

e3dQuat &e3dQuat_Inverse(e3dQuat &out, const e3dQuat &q) { return Store(out, Inverse(Wide(q))); }

e3dQuat &e3dQuat_NormConjugate(e3dQuat &out, const e3dQuat &q) {
    // Works on a copy because Normalize changes its argument in place and q must stay as it was.
    e3dQuat n = q;
    e3dQuat_Normalize(n);
    out = {-n.x, -n.y, -n.z, n.w};
    return out;
}

e3dQuat &e3dQuat_Exp(e3dQuat &out, const e3dQuat &q) {
    Quat64 v = Wide(q);
    double a = VectorLength(v);
    // sin(a) / a tends to 1 as a goes to 0, so the zero vector gives the identity without a
    // division by 0.
    double k = a == 0 ? 1 : std::sin(a) / a;
    return Store(out, {v.x * k, v.y * k, v.z * k, std::cos(a)});
}

e3dQuat &e3dQuat_Log(e3dQuat &out, const e3dQuat &q) {
    Quat64 v = Wide(q);
    // A negative w makes the angle negative, so q and -q give the same logarithm as long as w is
    // not 0.
    double a = v.w == 0 ? kQuarterTurn : std::atan(VectorLength(v) / v.w);
    return Store(out, {a * v.x, a * v.y, a * v.z, 0});
}

e3dQuat &e3dQuat_LogRatio(e3dQuat &out, const e3dQuat &a, const e3dQuat &b) {
    Quat64 wa = Wide(a), wb = Wide(b);
    Quat64 c = Product(Inverse(wa), wb);
    double len = VectorLength(c);
    double cosine = Cosine(wa, wb);
    // For unit inputs the cosine equals c.w, so this is half the angle of the rotation between
    // them. From the identity to a quarter turn about z, len and cosine are both 0.7071, the angle
    // is 0.7854, and the result is (0, 0, 0.7854, 0).
    double angle = cosine == 0 ? kQuarterTurn : std::atan(len / cosine);
    if (len != 0)
        angle /= len;
    return Store(out, {angle * c.x, angle * c.y, angle * c.z, 0});
}

e3dQuat &e3dQuat_Slerp(e3dQuat &out, const e3dQuat &a, const e3dQuat &b, float spins, float s) {
    double ka, kb;
    SlerpWeights(e3dQuat_Dot(a, b), spins, s, ka, kb);
    return Blend(out, a, b, ka, kb);
}

e3dQuat &e3dQuat_SlerpShortest(e3dQuat &out, const e3dQuat &a, const e3dQuat &b, float spins,
                               float s) {
    double c = e3dQuat_Dot(a, b);
    double ka, kb;
    // The weights are worked out for the arc to -b when the dot product is negative, and negating
    // kb then applies them to -b. With b = -a the weights are 1 - s and -s, so the result stays at
    // a throughout.
    SlerpWeights(std::fabs(c), spins, s, ka, kb);
    if (c < 0)
        kb = -kb;
    return Blend(out, a, b, ka, kb);
}

e3dMatrix &e3dQuat_ToMatrix(e3dMatrix &out, const e3dQuat &q) {
    double x = q.x, y = q.y, z = q.z, w = q.w;
    double r[9] = {1 - 2 * (y * y + z * z), 2 * x * y - 2 * w * z,   2 * x * z + 2 * w * y,
                   2 * x * y + 2 * w * z,   1 - 2 * (x * x + z * z), 2 * y * z - 2 * w * x,
                   2 * x * z - 2 * w * y,   2 * y * z + 2 * w * x,   1 - 2 * (x * x + y * y)};
    for (int i = 0; i < 9; i++)
        out.m[i] = (float)r[i];
    return out;
}

e3dMatrix &e3dQuat_ToMatrixT(e3dMatrix &out, const e3dQuat &q) {
    e3dQuat_ToMatrix(out, q);
    return out.Transpose(out);
}

e3dQuat &e3dQuat_FromMatrix(e3dQuat &out, const e3dMatrix &m) {
    double t = (double)m(0, 0) + m(1, 1) + m(2, 2);
    // For a rotation the trace is 4w^2 - 1, so s is 2w and d is 4w. The identity has t = 3, s = 2,
    // d = 4 and w = 1.
    if (t > 0) {
        double s = std::sqrt(t + 1);
        double d = 2 * s;
        return Store(out, {(m(1, 2) - (double)m(2, 1)) / d, (m(2, 0) - (double)m(0, 2)) / d,
                           (m(0, 1) - (double)m(1, 0)) / d, s / 2});
    }
    // With a trace of 0 or less w may be near 0, so the largest diagonal element picks the largest
    // of x, y and z to divide by. A half turn about x has the diagonal (1, -1, -1): i = 0, s = 2,
    // x = 1 and w = 0.
    int i = 0;
    if (m(1, 1) > m(0, 0))
        i = 1;
    if (m(2, 2) > m(i, i))
        i = 2;
    // j and k follow i in cyclic order, which keeps the sign of the w term below right for each
    // choice of i.
    int j = (i + 1) % 3, k = (j + 1) % 3;
    double s = std::sqrt(NonNegative((double)m(i, i) - ((double)m(j, j) + m(k, k)) + 1));
    double sh = s != 0 ? 0.5 / s : 0;
    double v[3];
    v[i] = s / 2;
    v[j] = sh * ((double)m(i, j) + m(j, i));
    v[k] = sh * ((double)m(i, k) + m(k, i));
    return Store(out, {v[0], v[1], v[2], sh * ((double)m(j, k) - m(k, j))});
}
