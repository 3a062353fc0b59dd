#pragma once
// Rotation maths of the racing model: quaternions (w, x, y, z) and their 3 x 3 matrices
// (row-major, body to world: a body vector v is M v in the world). Pure functions, any thread.

#include "base/core/matrix.h"

struct ge_Quat {
    float w, x, y, z;
};

// The rotation matrix of q divided by its squared length; the identity for a zero q.
e3dMatrix ge_QuatToMatrix(const ge_Quat &q);
// The same for a unit quaternion.
e3dMatrix ge_QuatToMatrixUnit(const ge_Quat &q);
// The unit quaternion of a rotation matrix, its w made non-negative when w is not the largest
// component.
ge_Quat ge_QuatFromMatrix(const e3dMatrix &m);
// Rotation by angle (radians) about axis; an axis shorter than 1e-5 gives (cos, 0, 0, 0).
ge_Quat ge_QuatFromAxisAngle(const e3dVector &axis, float angle);
// q = q r (Hamilton product, in place).
void ge_QuatMultiply(ge_Quat &q, const ge_Quat &r);
// a b.
ge_Quat ge_QuatProduct(const ge_Quat &a, const ge_Quat &b);
// qx qy qz of the three axis rotations, angles in degrees.
ge_Quat ge_QuatFromEuler(float x, float y, float z);
// Spherical interpolation from a (t 0) to b (t 1); a when the angle's sine is 0.
ge_Quat ge_QuatSlerp(const ge_Quat &a, const ge_Quat &b, float t);
// Axis (unnormalised by sin(acos w); zero when that is 0) and angle in degrees.
void ge_QuatToAxisAngle(const ge_Quat &q, e3dVector &axis, float &angleDegrees);
