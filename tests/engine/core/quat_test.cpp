#include "engine/core/quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

const double kPi = 3.14159265358979;
const float kR = 0.70710678f; // sqrt(1/2)

void ExpectQuat(const e3dQuat &q, float x, float y, float z, float w, float tol = 1e-6f) {
    EXPECT_NEAR(q.x, x, tol);
    EXPECT_NEAR(q.y, y, tol);
    EXPECT_NEAR(q.z, z, tol);
    EXPECT_NEAR(q.w, w, tol);
}

bool AllFinite(const e3dQuat &q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

TEST(Quat, AxisAngleBothWays) {
    e3dQuat q;
    e3dQuat_FromAxisAngle(q, {0, 0, 1}, (float)(kPi / 2));
    ExpectQuat(q, 0, 0, kR, kR);

    e3dVector axis;
    float angle;
    e3dQuat_ToAxisAngle(q, axis, angle);
    EXPECT_NEAR(angle, kPi / 2, 1e-6);
    EXPECT_NEAR(axis.z, 1, 1e-6);
    // Not normalised going in: a doubled quaternion gives the same turn back.
    e3dQuat twice = {0, 0, 2 * kR, 2 * kR};
    e3dQuat_ToAxisAngle(twice, axis, angle);
    EXPECT_NEAR(angle, kPi / 2, 1e-6);
    // No turn: no axis.
    e3dQuat_ToAxisAngle({0, 0, 0, 1}, axis, angle);
    EXPECT_EQ(angle, 0);
    EXPECT_TRUE(axis.Equals({0, 0, 0}));
    e3dQuat_ToAxisAngle({0, 0, 0, 0}, axis, angle);
    EXPECT_EQ(angle, 0);
}

TEST(Quat, ProductsAndQuotients) {
    e3dQuat i = {1, 0, 0, 0}, j = {0, 1, 0, 0}, r;
    ExpectQuat(e3dQuat_Multiply(r, i, j), 0, 0, 1, 0);
    ExpectQuat(e3dQuat_Multiply(r, j, i), 0, 0, -1, 0);
    // Two quarter turns about z make a half turn; the output may alias an input.
    e3dQuat q = {0, 0, kR, kR};
    e3dQuat_Multiply(q, q, q);
    ExpectQuat(q, 0, 0, 1, 0);
    ExpectQuat(e3dQuat_Square(r, {0, 0, kR, kR}), 0, 0, 1, 0);

    e3dQuat a = {1, 2, 3, 4};
    ExpectQuat(e3dQuat_Divide(r, a, a), 0, 0, 0, 1);
    // (a / b) x b = a.
    e3dQuat b = {0.5f, -1, 0.25f, 2};
    e3dQuat_Divide(r, a, b);
    ExpectQuat(e3dQuat_Multiply(r, r, b), 1, 2, 3, 4, 1e-5f);
    ExpectQuat(e3dQuat_Divide(r, a, {0, 0, 0, 0}), 0, 0, 0, 0);
}

TEST(Quat, InversesAndConjugates) {
    e3dQuat r;
    ExpectQuat(e3dQuat_Inverse(r, {0, 0, 0, 2}), 0, 0, 0, 0.5f);
    ExpectQuat(e3dQuat_Inverse(r, {0, 0, 0.6f, 0.8f}), 0, 0, -0.6f, 0.8f);
    ExpectQuat(e3dQuat_Inverse(r, {0, 0, 0, 0}), 0, 0, 0, 0);
    ExpectQuat(e3dQuat_NormConjugate(r, {0, 0, 0, 2}), 0, 0, 0, 1);
    ExpectQuat(e3dQuat_NormConjugate(r, {1, 0, 0, 1}), -kR, 0, 0, kR);
    ExpectQuat(e3dQuat_NormConjugate(r, {0, 0, 0, 0}), 0, 0, 0, 0);
}

TEST(Quat, LengthsAndScaling) {
    EXPECT_DOUBLE_EQ(e3dQuat_Length({1, 2, 2, 4}), 5);
    e3dQuat q = {0, 0, 3, 4};
    ExpectQuat(e3dQuat_Normalize(q), 0, 0, 0.6f, 0.8f);
    e3dQuat zero = {0, 0, 0, 0};
    ExpectQuat(e3dQuat_Normalize(zero), 0, 0, 0, 0);
    q = {0, 0, 3, 4};
    ExpectQuat(e3dQuat_SetLength(q, 10), 0, 0, 6, 8);
    ExpectQuat(e3dQuat_SetLength(zero, 5), 0, 0, 0, 1);
    ExpectQuat(e3dQuat_Scale(q, 0.5f), 0, 0, 3, 4);

    e3dQuat a = {1, 2, 3, 4}, b = {0.5f, 0.5f, 0.5f, 0.5f}, r;
    ExpectQuat(e3dQuat_Add(r, a, b), 1.5f, 2.5f, 3.5f, 4.5f);
    ExpectQuat(e3dQuat_Sub(r, a, b), 0.5f, 1.5f, 2.5f, 3.5f);
    ExpectQuat(e3dQuat_AddAssign(a, b), 1.5f, 2.5f, 3.5f, 4.5f);
    ExpectQuat(e3dQuat_SubAssign(a, b), 1, 2, 3, 4);

    EXPECT_DOUBLE_EQ(e3dQuat_Dot(a, b), 5);
    EXPECT_DOUBLE_EQ(e3dQuat_Cosine({0, 0, 0, 2}, {0, 0, 0, 1}), 1);
    EXPECT_DOUBLE_EQ(e3dQuat_Cosine({0, 0, 0, 0}, {0, 0, 0, 1}), 0);
    EXPECT_EQ(e3dQuat_Equals(a, {1, 2, 3, 4}), 1);
    EXPECT_EQ(e3dQuat_Equals(a, {1, 2, 3, 4.0001f}), 0);
}

TEST(Quat, ExpAndLogs) {
    e3dQuat r;
    ExpectQuat(e3dQuat_Exp(r, {0, 0, (float)(kPi / 2), 7}), 0, 0, 1, 0);
    ExpectQuat(e3dQuat_Exp(r, {0, 0, 0, 7}), 0, 0, 0, 1);
    // The log scales (x, y, z) as they stand by the angle, without making them unit.
    ExpectQuat(e3dQuat_Log(r, {0, 0, kR, kR}), 0, 0, (float)(kPi / 4 * kR), 0);
    ExpectQuat(e3dQuat_Log(r, {0, 0, 1, 0}), 0, 0, 1.5707964f, 0);
    // The ratio of identity and a quarter turn is the half angle about the axis.
    ExpectQuat(e3dQuat_LogRatio(r, {0, 0, 0, 1}, {0, 0, kR, kR}), 0, 0, (float)(kPi / 4), 0);
    ExpectQuat(e3dQuat_LogRatio(r, {0, 0, kR, kR}, {0, 0, kR, kR}), 0, 0, 0, 0);
    // Opposite quaternions have a cosine of 0 where they are a quarter apart.
    ExpectQuat(e3dQuat_LogRatio(r, {0, 0, 0, 1}, {0, 0, 1, 0}), 0, 0, 1.5707964f, 0);
    EXPECT_TRUE(AllFinite(e3dQuat_LogRatio(r, {0, 0, 0, 0}, {0, 0, 0, 0})));
}

TEST(Quat, HalfAngleFrom) {
    e3dQuat r;
    ExpectQuat(e3dQuat_HalfAngleFrom(r, {0, 0, 0, 1}), 0, kR, 0, kR);
    ExpectQuat(e3dQuat_HalfAngleFrom(r, {0.6f, 0, 0, 0.8f}), 0.6f * kR, kR, 0, 0.8f * kR);
    // Nothing in the x-w plane: the divisor is 0.
    ExpectQuat(e3dQuat_HalfAngleFrom(r, {0, 0, 1, 0}), 0, 1, 1, 0);
    EXPECT_TRUE(AllFinite(e3dQuat_HalfAngleFrom(r, {0, 0, 5, 0.1f})));
}

TEST(Quat, Print) {
    char buf[256];
    EXPECT_STREQ(e3dQuat_Print({0, 0, kR, kR}, buf), "Q:(0.000,0.000,0.707, 0.707)");
    EXPECT_STREQ(e3dQuat_Print({1, -2, 3, 4}, nullptr), "Q:(1.000,-2.000,3.000, 4.000)");
}

struct SlerpCase {
    const char *name;
    e3dQuat a, b;
    float spins, s;
    e3dQuat want;
    bool shortest;
    float tol;
};

e3dQuat About(float angle) {
    e3dQuat q;
    return e3dQuat_FromAxisAngle(q, {0, 0, 1}, angle);
}

TEST(Quat, SlerpTable) {
    const e3dQuat id = {0, 0, 0, 1};
    const float small = 0.001f;                 // quaternions 0.0005 apart: linear weights
    const float near = (float)(2 * kPi - 0.02); // quaternions pi - 0.01 apart: still a slerp
    const SlerpCase cases[] = {
        {"quarter of a half turn", id, About((float)kPi), 0, 0.5f, About((float)(kPi / 2)), false,
         1e-6f},
        {"ends", id, About(1), 0, 1, About(1), false, 1e-6f},
        {"start", id, About(1), 0, 0, id, false, 1e-6f},
        {"near 0 blends linearly",
         id,
         About(small),
         0,
         0.5f,
         {0, 0, 0.5f * About(small).z, 0.5f + 0.5f * About(small).w},
         false,
         1e-7f},
        {"just past the margin", id, About(0.01f), 0, 0.5f, About(0.005f), false, 1e-6f},
        {"near 180 degrees apart", id, About(near), 0, 0.5f, About(near / 2), false, 1e-4f},
        // The same rotation written both ways: the plain slerp blends through zero, the
        // shortest one stays put.
        {"opposite, plain", id, {0, 0, 0, -1}, 0, 0.5f, {0, 0, 0, 0}, false, 1e-7f},
        {"opposite, shortest", id, {0, 0, 0, -1}, 0, 0.5f, id, true, 1e-7f},
        // A turn just short of 360 degrees: the shortest way is the small turn back.
        {"shortest way back", id, About((float)(2 * kPi - 0.002)), 0, 0.5f, About(-0.001f), true,
         1e-6f},
        {"shortest, same side", id, About(1), 0, 0.5f, About(0.5f), true, 1e-6f},
        // A spin adds a half turn of the quaternion on the way: at s = 0.5 that is a quarter
        // turn beyond the plain midpoint.
        {"one spin",
         id,
         About(1),
         1,
         0.5f,
         {0, 0, (float)std::sin(0.25 + kPi / 2), (float)std::cos(0.25 + kPi / 2)},
         false,
         1e-6f},
    };
    for (const SlerpCase &c : cases) {
        e3dQuat r;
        if (c.shortest)
            e3dQuat_SlerpShortest(r, c.a, c.b, c.spins, c.s);
        else
            e3dQuat_Slerp(r, c.a, c.b, c.spins, c.s);
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(AllFinite(r));
        ExpectQuat(r, c.want.x, c.want.y, c.want.z, c.want.w, c.tol);
    }
}

void ExpectMatrix(const e3dMatrix &m, const e3dMatrix &want, float tol = 1e-6f) {
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(m.m[i], want.m[i], tol) << "element " << i;
}

TEST(Quat, MatrixOfATurn) {
    // A quaternion's matrix turns column vectors by +angle; e3dMatrix::SetAxisAngle gives the
    // transpose of that.
    const e3dVector axes[] = {{0, 0, 1}, {1, 0, 0}, {0.267261f, 0.534522f, 0.801784f}};
    for (const e3dVector &axis : axes) {
        e3dQuat q;
        e3dQuat_FromAxisAngle(q, axis, 0.7f);
        e3dMatrix m, mt, want;
        want.SetAxisAngle(axis.x, axis.y, axis.z, 0.7f);
        e3dQuat_ToMatrixT(mt, q);
        ExpectMatrix(mt, want);
        e3dQuat_ToMatrix(m, q);
        want.Transpose(want);
        ExpectMatrix(m, want);
    }
    e3dMatrix m;
    e3dQuat_ToMatrix(m, {0, 0, kR, kR});
    ExpectMatrix(m, {{0, -1, 0, 1, 0, 0, 0, 0, 1}});
}

TEST(Quat, FromMatrixUndoesToMatrixT) {
    e3dQuat generic;
    e3dQuat_FromAxisAngle(generic, {kR, kR, 0}, 2.5f); // trace below 0
    const e3dQuat cases[] = {
        {0, 0, 0, 1}, {0.1f, 0.2f, 0.3f, 0.927362f}, generic, {1, 0, 0, 0}, {0, 1, 0, 0},
        {0, 0, 1, 0},
    };
    for (const e3dQuat &q : cases) {
        e3dMatrix m;
        e3dQuat r;
        e3dQuat_FromMatrix(r, e3dQuat_ToMatrixT(m, q));
        SCOPED_TRACE(e3dQuat_Print(q, nullptr));
        ExpectQuat(r, q.x, q.y, q.z, q.w, 1e-5f);
    }
    // A negative w comes back as -q, the same rotation.
    e3dMatrix m;
    e3dQuat r;
    e3dQuat_FromMatrix(r, e3dQuat_ToMatrixT(m, {0.1f, 0.2f, 0.3f, -0.927362f}));
    ExpectQuat(r, -0.1f, -0.2f, -0.3f, 0.927362f, 1e-5f);
    // A matrix that is no rotation still gives finite numbers.
    e3dMatrix bad = {{-1, 0, 0, 0, -1, 0, 0, 0, -1}};
    EXPECT_TRUE(AllFinite(e3dQuat_FromMatrix(r, bad)));
    bad.SetZero();
    EXPECT_TRUE(AllFinite(e3dQuat_FromMatrix(r, bad)));
}

} // namespace
