#include "base/core/vector.h"

#include "base/core/matrix.h"

#include <cmath>
#include <cstdio>

namespace {

char printBuffer[256];

// The normalising factor: 0 for a zero vector.
double UnitFactor(const e3dVector &v) {
    double s2 = (double)v.x * v.x + (double)v.y * v.y + (double)v.z * v.z;
    if (s2 == 0)
        return 0;
    double len = std::sqrt(s2);
    return len > 0 ? 1.0 / len : 0;
}

e3dVector Scaled(const e3dVector &v, double f) {
    return {(float)(v.x * f), (float)(v.y * f), (float)(v.z * f)};
}

// Normalize without the snapping of near-axis results.
e3dVector Unit(const e3dVector &v) { return Scaled(v, UnitFactor(v)); }

// Component r = sum over c of m[r * rowStep + c * colStep] * v[c]: M x v with steps (3, 1),
// transpose(M) x v with (1, 3). All of v is read before out is written.
e3dVector Product(const e3dMatrix &m, const e3dVector &v, int rowStep, int colStep) {
    const double in[3] = {v.x, v.y, v.z};
    float r[3];
    for (int i = 0; i < 3; i++)
        r[i] = (float)(m.m[i * rowStep] * in[0] + m.m[i * rowStep + colStep] * in[1] +
                       m.m[i * rowStep + 2 * colStep] * in[2]);
    return {r[0], r[1], r[2]};
}

} // namespace

char *e3dVector::Print(char *buf) const {
    char *out = buf ? buf : printBuffer;
    snprintf(out, sizeof printBuffer, "V:(%.2f,%.2f,%.2f)", x, y, z);
    return out;
}

double e3dVector::Distance(const e3dVector &o) const {
    double dx = (double)x - o.x, dy = (double)y - o.y, dz = (double)z - o.z;
    double s2 = dx * dx + dy * dy + dz * dz;
    return s2 == 0 ? 0 : std::sqrt(s2);
}

e3dVector &e3dVector::Normalize(e3dVector &out) const {
    e3dVector u = Unit(*this);
    // Snap results that rounded onto an axis, so axis directions compare exactly.
    if (std::fabs(u.x) == 1.0f)
        u.y = u.z = 0;
    if (std::fabs(u.y) == 1.0f)
        u.x = u.z = 0;
    if (std::fabs(u.z) == 1.0f)
        u.x = u.y = 0;
    out = u;
    return out;
}

e3dVector &e3dVector::Transform(e3dVector &out, const e3dMatrix &m) const {
    out = Product(m, *this, 3, 1);
    return out;
}

e3dVector &e3dVector::TransformT(e3dVector &out, const e3dMatrix &m) const {
    out = Product(m, *this, 1, 3);
    return out;
}

e3dVector &e3dVector::MulMatrix(const e3dMatrix &m) { return Transform(*this, m); }

e3dVector &e3dVector::MulMatrixT(const e3dMatrix &m) { return TransformT(*this, m); }

bool e3dVector_TriangleCoords(e3dVector p0, e3dVector p1, e3dVector p2, e3dVector n, e3dVector q,
                              float *a, float *b) {
    n = Unit(n);
    e3dVector e1, e2, c1, c2;
    p1.Sub(e1, p0);
    p2.Sub(e2, p0);
    e1.Cross(c1, n).Normalize(c1);
    e2.Cross(c2, n).Normalize(c2);
    double denomB = c1.Dot(e2);
    double denomA = c2.Dot(e1);
    // A zero denominator means no area in the plane: report the point as outside rather
    // than hand back an infinity or a NaN.
    bool proper = denomA != 0 && denomB != 0;
    if (a)
        *a = denomA != 0 ? (float)((c2.Dot(q) - c2.Dot(p0)) / denomA) : -1.0f;
    if (b)
        *b = denomB != 0 ? (float)((c1.Dot(q) - c1.Dot(p0)) / denomB) : -1.0f;
    return proper;
}

e3dVector &e3dVector_FromTriangleCoords(e3dVector &out, e3dVector p0, e3dVector p1, e3dVector p2,
                                        float a, float b) {
    e3dVector e1, e2, t;
    p1.Sub(e1, p0);
    p2.Sub(e2, p0);
    e2.Scale(out, b);
    out.AddAssign(e1.Scale(t, a));
    out.AddAssign(p0);
    return out;
}

double ge_Vec3Length(const e3dVector &v) {
    double s2 = (double)v.x * v.x + (double)v.y * v.y + (double)v.z * v.z;
    return s2 == 0 ? 0 : std::sqrt(s2);
}
