/*
 * Builds and combines 3 x 3 matrices and tests segments against planes, keeping no state between
 * calls. SetProduct, SetEuler and SetAxisAngle gather nine doubles and pass them through
 * FromDoubles, so an element is rounded to float once, after its whole expression. LookAt is a
 * chain of products and SetRotationTo ends in SetAxisAngle, so a change to those two reaches both.
 * Where an output may share storage with an input, the result is finished in a local first, or
 * each element depends only on its own old value.
 */
#include "base/core/matrix.h"

#include <cmath>

namespace {

// Rows given in double, stored as floats.
e3dMatrix FromDoubles(const double (&d)[9]) {
    e3dMatrix r;
    for (int i = 0; i < 9; i++)
        r.m[i] = (float)d[i];
    return r;
}

} // namespace

e3dMatrix &e3dMatrix::SetIdentity() {
    *this = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    return *this;
}

e3dMatrix &e3dMatrix::SetZero() {
    *this = {{0, 0, 0, 0, 0, 0, 0, 0, 0}};
    return *this;
}

// All nine sums are complete in d before this is written, which is what allows a or b to be this.
// A product of two floats fits a double exactly, so only the additions and the final cast round.
e3dMatrix &e3dMatrix::SetProduct(const e3dMatrix &a, const e3dMatrix &b) {
    double d[9];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            d[3 * r + c] = (double)a(r, 0) * b(0, c) + (double)a(r, 1) * b(1, c) +
                           (double)a(r, 2) * b(2, c);
    *this = FromDoubles(d);
    return *this;
}

e3dMatrix &e3dMatrix::Multiply(e3dMatrix &out, const e3dMatrix &b) const {
    return out.SetProduct(*this, b);
}

// Element i of out needs only element i of the operands, so out may be either of them without a
// temporary.
e3dMatrix &e3dMatrix::Add(e3dMatrix &out, const e3dMatrix &b) const {
    for (int i = 0; i < 9; i++)
        out.m[i] = (float)((double)m[i] + b.m[i]);
    return out;
}

e3dMatrix &e3dMatrix::Sub(e3dMatrix &out, const e3dMatrix &b) const {
    for (int i = 0; i < 9; i++)
        out.m[i] = (float)((double)m[i] - b.m[i]);
    return out;
}

e3dMatrix &e3dMatrix::Transpose(e3dMatrix &out) const {
    e3dMatrix t;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            t(r, c) = (*this)(c, r);
    // Writing directly into out would break the case where out is this: (0,1) would be overwritten
    // before it is read for (1,0).
    out = t;
    return out;
}

e3dMatrix &e3dMatrix::Negate(e3dMatrix &out) const {
    for (int i = 0; i < 9; i++)
        out.m[i] = -m[i];
    return out;
}

// The other six elements stay as they are, so this equals a product with a diagonal matrix only
// when this is itself diagonal. ScaleColumns is the general form, M x diag(v).
e3dMatrix &e3dMatrix::ScaleDiagonal(const e3dVector &v) {
    m[0] = (float)((double)m[0] * v.x);
    m[4] = (float)((double)m[4] * v.y);
    m[8] = (float)((double)m[8] * v.z);
    return *this;
}

e3dMatrix &e3dMatrix::ScaleColumns(const e3dVector &v) {
    for (int r = 0; r < 3; r++) {
        m[3 * r] = (float)((double)m[3 * r] * v.x);
        m[3 * r + 1] = (float)((double)m[3 * r + 1] * v.y);
        m[3 * r + 2] = (float)((double)m[3 * r + 2] * v.z);
    }
    return *this;
}

e3dMatrix &e3dMatrix_FromRows(const e3dVector rows[3], e3dMatrix &out) {
    e3dMatrix t;
    for (int r = 0; r < 3; r++) {
        e3dVector u;
        t.SetRow(r, rows[r].Normalize(u));
    }
    // rows may lie inside out, so out is written only after the third row has been read.
    out = t;
    return out;
}

e3dMatrix &e3dMatrix::NormalizeRows(e3dMatrix &out) const {
    const e3dVector rows[3] = {Row(0), Row(1), Row(2)};
    return e3dMatrix_FromRows(rows, out);
}

e3dMatrix &e3dMatrix::SetEuler(float a, float b, float c) {
    // With a = b = 0 and c a quarter turn, the rows become (0, -1, 0), (1, 0, 0), (0, 0, 1), so M
    // x (1, 0, 0) gives (0, 1, 0).
    double sa = std::sin((double)a), ca = std::cos((double)a);
    double sb = std::sin((double)b), cb = std::cos((double)b);
    double sc = std::sin((double)c), cc = std::cos((double)c);
    // clang-format off
    const double d[9] = {
        sa * sb * sc + cb * cc, sa * sb * cc - cb * sc, ca * sb,
        ca * sc,                ca * cc,                -sa,
        sa * cb * sc - sb * cc, sa * cb * cc + sb * sc, ca * cb,
    };
    // clang-format on
    *this = FromDoubles(d);
    return *this;
}

e3dMatrix &e3dMatrix::SetAxisAngle(float x, float y, float z, float angle) {
    // The diagonal terms are t * X * X + c multiplied out. For the axis (0, 0, 1) and a quarter
    // turn, s = 1 and c = 0 give the rows (0, 1, 0), (-1, 0, 0), (0, 0, 1). A zero axis leaves c
    // on the diagonal and 0 elsewhere.
    double s = std::sin((double)angle), c = std::cos((double)angle), t = 1 - c;
    double X = x, Y = y, Z = z;
    // clang-format off
    const double d[9] = {
        X * X + c - X * X * c, t * X * Y + s * Z,     t * X * Z - s * Y,
        t * X * Y - s * Z,     Y * Y + c - Y * Y * c, t * Y * Z + s * X,
        t * X * Z + s * Y,     t * Y * Z - s * X,     Z * Z + c - Z * Z * c,
    };
    // clang-format on
    *this = FromDoubles(d);
    return *this;
}

e3dMatrix &e3dMatrix::LookAt(const e3dVector &source, const e3dVector &target, float roll) {
    e3dVector d;
    target.Sub(d, source);
    double len = ge_Vec3Length(d);
    // The squares are rounded to floats before the sum, as the heading has always been taken.
    double h = std::sqrt((double)(float)((double)d.z * d.z) + (double)(float)((double)d.x * d.x));
    // Both lengths are divisors below; with source equal to target, 0 / 0 would fill the matrix
    // with NaN.
    if (len == 0)
        len = 0.0001;
    if (h == 0)
        h = 0.0001;
    // Heading and pitch are taken as ratios, without calling any trigonometric function. For d =
    // (3, 0, 4), h = len = 5, so cy = 0.8, sy = 0.6, cp = 1, sp = 0, and row 2 comes out as (0.6,
    // 0, 0.8), which is d / len.
    double cy = d.z / h, sy = d.x / h;
    const double yd[9] = {cy, 0, -sy, 0, 1, 0, sy, 0, cy};
    double cp = h / len, sp = d.y / len;
    const double xd[9] = {1, 0, 0, 0, cp, -sp, 0, sp, cp};
    e3dMatrix t;
    t.SetProduct(FromDoubles(xd), FromDoubles(yd));
    double cr = std::cos(-(double)roll), sr = std::sin(-(double)roll);
    const double zd[9] = {cr, sr, 0, -sr, cr, 0, 0, 0, 1};
    // The roll matrix stands on the left, so it mixes only rows 0 and 1 and leaves the view
    // direction in row 2 alone.
    return SetProduct(FromDoubles(zd), t);
}

// v must have unit length: d is normalised here but v is not, and the dot product is the cosine of
// the angle only when both are.
e3dMatrix &e3dMatrix::SetRotationTo(const e3dVector &v, const e3dVector &p, const e3dVector &q) {
    e3dVector d, axis;
    q.Sub(d, p).Normalize(d);
    v.Cross(axis, d).Normalize(axis);
    double cosAngle = d.Dot(v);
    // The cosine is clamped: rounding can push it a little past 1.
    if (cosAngle > 1)
        cosAngle = 1;
    if (cosAngle < -1)
        cosAngle = -1;
    return SetAxisAngle(axis.x, axis.y, axis.z, (float)std::acos(cosAngle));
}

e3dMatrix &ge_Mat3_FromEuler(e3dMatrix &out, float a, float b, float c) {
    return out.SetEuler(a, b, c);
}

e3dMatrix &ge_Mat3_FromAxisAngle(e3dMatrix &out, float x, float y, float z, float angle) {
    return out.SetAxisAngle(x, y, z, angle);
}

e3dMatrix &ge_Mat3_Multiply(e3dMatrix &out, const e3dMatrix &a, const e3dMatrix &b) {
    return out.SetProduct(a, b);
}

e3dMatrix &ge_Mat3_Diagonal(e3dMatrix &out, float x, float y, float z) {
    out.SetZero();
    out.m[0] = x;
    out.m[4] = y;
    out.m[8] = z;
    return out;
}

e3dMatrix &ge_Mat3_Transpose(e3dMatrix &out, const e3dMatrix &b) { return b.Transpose(out); }

ge_Plane &ge_Plane_FromNormalPoint(ge_Plane &plane, e3dVector point, e3dVector normal) {
    normal.Normalize(plane.normal);
    plane.point = point;
    // d is taken from the stored unit normal, not from the argument. A normal (0, 2, 0) through
    // (1, 5, 0) is stored as (0, 1, 0) with d = -5.
    plane.d = (float)-plane.normal.Dot(point);
    return plane;
}

int ge_Plane_IntersectSegment(const ge_Plane &plane, e3dVector a, e3dVector b, e3dVector *out) {
    e3dVector d;
    b.Sub(d, a);
    double denom = -plane.normal.Dot(d);
    // denom is how far a -> b travels against the normal. The negated comparison also turns away
    // NaN.
    if (!(denom >= 1e-10))
        return 0;
    if (!out)
        return 1;
    // The numerator is the signed distance of a from the plane. With normal (0, 1, 0) through the
    // origin, a at y = 4 and b at y = 2, t = 4 / 2 = 2 and the crossing is at y = 0, past b. When
    // t is negative, out is left untouched.
    double t = (plane.normal.Dot(a) - plane.normal.Dot(plane.point)) / denom;
    if (t < 0)
        return 0;
    *out = {(float)(a.x + t * d.x), (float)(a.y + t * d.y), (float)(a.z + t * d.z)};
    return 1;
}
