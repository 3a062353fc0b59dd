/*
 * Checks the 3x3 matrix and plane routines against values worked out by hand or built from
 * separately written elementary rotations. Most matrix tests fill a matrix through a setter or a
 * product, then compare its nine stored floats row by row, or send a vector through Transform or
 * TransformT. A tolerance of 0 is passed where the result must be exact; elsewhere a small slack
 * covers rounding in sines, cosines and square roots. The plane tests build a plane from a point
 * and a normal, then cut segments with it.
 */
#include "base/core/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float kPi = 3.14159265358979f;
// With a float pi the cosine of a quarter turn comes out near -4e-8 instead of 0, so such elements
// need this slack.
const float kTol = 1e-6f;

// Taking a reference to nine floats lets a caller pass a braced list or another matrix's m. A tol
// of 0 demands equality, though 0 and -0 still match.
void ExpectMatrix(const e3dMatrix &m, const float (&want)[9], float tol = kTol) {
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(m.m[i], want[i], tol) << "element (" << i / 3 << "," << i % 3 << ")";
}

void ExpectVec(const e3dVector &v, float x, float y, float z, float tol = kTol) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// The right-handed elementary rotations for column vectors, written out independently.
e3dMatrix Rx(double t) {
    return {{1, 0, 0, 0, (float)cos(t), (float)-sin(t), 0, (float)sin(t), (float)cos(t)}};
}
e3dMatrix Ry(double t) {
    // The minus sign sits below the diagonal here, unlike in Rx and Rz: at 90 degrees the third
    // column is (1, 0, 0), so +z goes to +x.
    return {{(float)cos(t), 0, (float)sin(t), 0, 1, 0, (float)-sin(t), 0, (float)cos(t)}};
}
e3dMatrix Rz(double t) {
    return {{(float)cos(t), (float)-sin(t), 0, (float)sin(t), (float)cos(t), 0, 0, 0, 1}};
}

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(Matrix, RowMajorLayout) {
    e3dMatrix m;
    m.SetZero();
    m(1, 2) = 7;
    // Row 1, column 2 is stored at 1 * 3 + 2 = 5.
    EXPECT_EQ(m.m[5], 7);
    EXPECT_EQ(m.Row(1).z, 7);
}

TEST(Matrix, ZeroAnglesGiveIdentity) {
    e3dMatrix m;
    ExpectMatrix(m.SetEuler(0, 0, 0), kIdentity, 0);
    ExpectMatrix(m.SetAxisAngle(0, 0, 1, 0), kIdentity, 0);
    const float s = std::sqrt(1.0f / 3);
    ExpectMatrix(m.SetAxisAngle(s, s, s, 0), kIdentity);
}

TEST(Matrix, EulerHeadingQuarterTurn) {
    e3dMatrix m;
    m.SetEuler(0, kPi / 2, 0);
    ExpectMatrix(m, {0, 0, 1, 0, 1, 0, -1, 0, 0});
    // A heading of +90 degrees turns the forward axis +z onto +x.
    e3dVector out;
    ExpectVec(e3dVector{0, 0, 1}.Transform(out, m), 1, 0, 0);
}

TEST(Matrix, EulerIsHeadingTimesPitchTimesRoll) {
    // Single angles test each factor alone, mixed ones the order of the product, and the last
    // triple has the pitch at a quarter turn.
    const float angles[][3] = {{0.3f, 0, 0},         {0, 0.3f, 0},
                               {0, 0, 0.3f},         {0.4f, -1.1f, 2.5f},
                               {-2.0f, 0.7f, -0.2f}, {kPi / 2, kPi / 2, kPi / 2}};
    for (const auto &a : angles) {
        SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
        e3dMatrix euler, yx, want;
        euler.SetEuler(a[0], a[1], a[2]);
        // The arguments come as pitch, heading, roll, but the product is Ry(heading) * Rx(pitch) *
        // Rz(roll).
        yx.SetProduct(Ry(a[1]), Rx(a[0]));
        want.SetProduct(yx, Rz(a[2]));
        ExpectMatrix(euler, want.m);
    }
}

TEST(Matrix, EulerAppliesRollThenPitchThenHeading) {
    // Roll 90 takes +x to +y, pitch 90 takes +y to +z, heading 90 takes +z to +x.
    e3dMatrix m;
    m.SetEuler(kPi / 2, kPi / 2, kPi / 2);
    e3dVector out;
    // With the heading applied first, +x would go to -z, then +y, then -x, so this result tells
    // the two orders apart.
    ExpectVec(e3dVector{1, 0, 0}.Transform(out, m), 1, 0, 0);
    // Pitch alone: +y turns towards +z.
    m.SetEuler(kPi / 2, 0, 0);
    ExpectVec(e3dVector{0, 1, 0}.Transform(out, m), 0, 0, 1);
}

TEST(Matrix, AxisAngleIsTheTransposedRotation) {
    e3dMatrix m;
    m.SetAxisAngle(0, 0, 1, kPi / 2);
    ExpectMatrix(m, {0, 1, 0, -1, 0, 0, 0, 0, 1});
    e3dVector out;
    ExpectVec(e3dVector{1, 0, 0}.TransformT(out, m), 0, 1, 0); // +90 about z
    ExpectVec(e3dVector{1, 0, 0}.Transform(out, m), 0, -1, 0); // -90 about z
    // About y it matches the heading rotation of the opposite angle.
    m.SetAxisAngle(0, 1, 0, 0.8f);
    ExpectMatrix(m, Ry(-0.8).m);
}

TEST(Matrix, ProductsAndInPlaceForms) {
    const e3dMatrix a{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    // b permutes: on the right it moves the columns of a, turning row (1, 2, 3) into (3, 1, 2); on
    // the left it moves the rows. Swapped operands therefore show up.
    const e3dMatrix b{{0, 1, 0, 0, 0, 1, 1, 0, 0}};
    e3dMatrix out;
    ExpectMatrix(a.Multiply(out, b), {3, 1, 2, 6, 4, 5, 9, 7, 8}, 0);
    e3dMatrix c = a;
    c.MulAssign(b);
    ExpectMatrix(c, out.m, 0);
    e3dMatrix d = b;
    d.SetProduct(a, d); // the right operand may be the result
    ExpectMatrix(d, out.m, 0);
    ge_Mat3_Multiply(d, b, a);
    ExpectMatrix(d, {4, 5, 6, 7, 8, 9, 1, 2, 3}, 0);
    ExpectMatrix(a.Add(out, b), {1, 3, 3, 4, 5, 7, 8, 8, 9}, 0);
    ExpectMatrix(a.Sub(out, a), {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
    c = a;
    // The result is 2a - b, so the chain works only if AddAssign returns c itself and not a copy.
    c.AddAssign(a).SubAssign(b);
    ExpectMatrix(c, {2, 3, 6, 8, 10, 11, 13, 16, 18}, 0);
    ExpectMatrix(a.Negate(out), {-1, -2, -3, -4, -5, -6, -7, -8, -9}, 0);
    c = a;
    // Source and result are the same matrix. Writing 4 over the 2 at (0,1) before reading that 2
    // would lose it.
    c.Transpose(c);
    ExpectMatrix(c, {1, 4, 7, 2, 5, 8, 3, 6, 9}, 0);
    ExpectMatrix(ge_Mat3_Transpose(out, a), c.m, 0);
    ExpectMatrix(ge_Mat3_Diagonal(out, 2, 3, 4), {2, 0, 0, 0, 3, 0, 0, 0, 4}, 0);
}

TEST(Matrix, Scaling) {
    e3dMatrix m;
    m.SetIdentity().ScaleColumns({2, 3, 4});
    ExpectMatrix(m, {2, 0, 0, 0, 3, 0, 0, 0, 4}, 0);
    // On the identity both scalings give the same result; a matrix of ones shows that one touches
    // the diagonal and the other whole columns.
    e3dMatrix ones{{1, 1, 1, 1, 1, 1, 1, 1, 1}};
    ones.ScaleDiagonal({2, 3, 4});
    ExpectMatrix(ones, {2, 1, 1, 1, 3, 1, 1, 1, 4}, 0);
    e3dMatrix all{{1, 1, 1, 1, 1, 1, 1, 1, 1}};
    all.ScaleColumns({2, 3, 4});
    ExpectMatrix(all, {2, 3, 4, 2, 3, 4, 2, 3, 4}, 0);
}

TEST(Matrix, NormalizeRowsKeepsZeroRows) {
    // Row (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8), while the zero row must stay zero
    // instead of being divided by its length.
    const e3dMatrix m{{0, 5, 0, 3, 0, 4, 0, 0, 0}};
    e3dMatrix out;
    ExpectMatrix(m.NormalizeRows(out), {0, 1, 0, 0.6f, 0, 0.8f, 0, 0, 0});
    e3dMatrix self = m;
    self.NormalizeRows(self);
    ExpectMatrix(self, out.m, 0);
    const e3dVector rows[3] = {{2, 0, 0}, {0, 0, 0}, {0, -3, 0}};
    ExpectMatrix(e3dMatrix_FromRows(rows, out), {1, 0, 0, 0, 0, 0, 0, -1, 0}, 0);
}

TEST(Matrix, LookAtAlongZIsIdentity) {
    e3dMatrix m;
    ExpectMatrix(m.LookAt({0, 0, 0}, {0, 0, 1}, 0), kIdentity, 0);
    // Only the difference (0, 0, 10) counts, not the position of the eye.
    ExpectMatrix(m.LookAt({1, 2, 3}, {1, 2, 13}, 0), kIdentity, 0);
}

TEST(Matrix, LookAtRowTwoIsTheViewDirection) {
    e3dMatrix m;
    m.LookAt({0, 0, 0}, {1, 0, 0}, 0);
    ExpectVec(m.Row(2), 1, 0, 0);
    m.LookAt({1, 1, 1}, {3, 4, 7}, 0.7f);
    e3dVector d{2, 3, 6};
    // The view direction (2, 3, 6) has length sqrt(4 + 9 + 36) = 7.
    d.Scale(d, 1.0f / 7);
    ExpectVec(m.Row(2), d.x, d.y, d.z);
    // The rows stay an orthonormal frame whatever the roll.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(m.Row(r).Dot(m.Row(c)), r == c ? 1 : 0, 1e-6);
}

TEST(Matrix, LookAtRollTurnsSideAndUpAboutTheView) {
    e3dMatrix m;
    m.LookAt({0, 0, 0}, {0, 0, 1}, kPi / 2);
    ExpectMatrix(m, {0, -1, 0, 1, 0, 0, 0, 0, 1});
}

TEST(Matrix, LookAtDegenerateStillGivesFiniteMatrix) {
    e3dMatrix m;
    // Eye and target coincide, so there is no direction; the second call looks straight along y.
    // Just finiteness is required, not a particular frame.
    m.LookAt({2, 2, 2}, {2, 2, 2}, 0);
    for (float f : m.m)
        EXPECT_TRUE(std::isfinite(f));
    m.LookAt({0, 0, 0}, {0, 5, 0}, 0);
    for (float f : m.m)
        EXPECT_TRUE(std::isfinite(f));
}

TEST(Matrix, RotationToTurnsVectorOntoDirection) {
    e3dMatrix m;
    // The direction is (5, 8, 5) - (5, 5, 5) = (0, 3, 0), so +x must land on +y, using TransformT
    // as for axis-angle matrices.
    m.SetRotationTo({1, 0, 0}, {5, 5, 5}, {5, 8, 5});
    e3dVector out;
    ExpectVec(e3dVector{1, 0, 0}.TransformT(out, m), 0, 1, 0);
    // The vector already points along the direction, which leaves no unique turning axis; the
    // result must still be the identity.
    m.SetRotationTo({0, 0, 1}, {0, 0, 0}, {0, 0, 4});
    ExpectMatrix(m, kIdentity);
}

TEST(Plane, FromNormalPoint) {
    ge_Plane p;
    ge_Plane_FromNormalPoint(p, {0, 3, 0}, {0, 2, 0});
    ExpectVec(p.normal, 0, 1, 0, 0);
    ExpectVec(p.point, 0, 3, 0, 0);
    // d is minus the dot product of unit normal and point: -(1 * 3).
    EXPECT_EQ(p.d, -3);
    ge_Plane_FromNormalPoint(p, {1, 1, 1}, {0, 0, 0});
    ExpectVec(p.normal, 0, 0, 0, 0);
    EXPECT_EQ(p.d, 0);
}

TEST(Plane, IntersectSegment) {
    ge_Plane p;
    // With the plane y = 0, a hit needs a line that runs against the normal and meets the plane
    // ahead of a. From y = 2 to y = 1 it does so at twice the segment's length.
    ge_Plane_FromNormalPoint(p, {0, 0, 0}, {0, 1, 0});
    struct Case {
        e3dVector a, b;
        int result;
        e3dVector hit;
    } cases[] = {
        {{0, 1, 0}, {0, -1, 0}, 1, {0, 0, 0}},
        {{0, -1, 0}, {0, 1, 0}, 0, {}},       // runs along the normal
        {{0, 2, 0}, {0, 1, 0}, 1, {0, 0, 0}}, // hit beyond b is reported
        {{0, -1, 0}, {0, -2, 0}, 0, {}},      // plane behind a
        {{0, 1, 0}, {5, 1, 0}, 0, {}},        // parallel
        {{2, 4, 1}, {4, 0, 3}, 1, {4, 0, 3}},
    };
    for (const Case &c : cases) {
        e3dVector hit{9, 9, 9};
        SCOPED_TRACE(testing::Message() << c.a.y << " -> " << c.b.y);
        EXPECT_EQ(ge_Plane_IntersectSegment(p, c.a, c.b, &hit), c.result);
        if (c.result)
            ExpectVec(hit, c.hit.x, c.hit.y, c.hit.z);
    }
    // Without an output only the direction is tested.
    EXPECT_EQ(ge_Plane_IntersectSegment(p, {0, -1, 0}, {0, -2, 0}, nullptr), 1);
}

} // namespace
