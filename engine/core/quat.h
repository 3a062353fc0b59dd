#pragma once
// e3dQuat: the quaternion of the engine's rotation tracks, four floats with w last; the
// identity is (0, 0, 0, 1). A rotation by an angle about a unit axis is
// (sin(angle/2) axis, cos(angle/2)).
//
// Conventions: every component is computed in double precision and rounded to a float when
// stored. Operations with an output argument write it and return it; the output may be one of
// the inputs. Nothing reports failure: where a division would have no value (a zero length)
// the operation says what it gives instead, so no NaN comes out of finite inputs. Any thread.

#include "base/core/matrix.h"
#include "base/core/vector.h"

struct e3dQuat {
    float x, y, z, w;
};

static_assert(sizeof(e3dQuat) == 4 * sizeof(float), "e3dQuat is four packed floats");

// Formats "Q:(%.3f,%.3f,%.3f, %.3f)" into buf (at least 256 bytes) or, with null, into one
// static buffer that the next null call overwrites (one thread at a time). Returns it.
char *e3dQuat_Print(const e3dQuat &q, char *buf);

// w = cos(angle/2), (x, y, z) = sin(angle/2) axis; the axis is taken as given (not
// normalised). Angle in radians.
e3dQuat &e3dQuat_FromAxisAngle(e3dQuat &out, const e3dVector &axis, float angle);
// Of the normalised quaternion: angle = 2 acos(w) in radians, axis = (x, y, z) / sin(angle/2),
// or the zero axis when |sin(angle/2)| is at most 1e-6. A zero quaternion gives angle 0.
void e3dQuat_ToAxisAngle(const e3dQuat &q, e3dVector &axis, float &angle);

double e3dQuat_Length(const e3dQuat &q);
// Every component times factor, in place.
e3dQuat &e3dQuat_Scale(e3dQuat &q, float factor);
// Scaled to unit length in place; a zero quaternion stays zero.
e3dQuat &e3dQuat_Normalize(e3dQuat &q);
// Scaled to the given length in place; a zero quaternion becomes the identity.
e3dQuat &e3dQuat_SetLength(e3dQuat &q, float length);

e3dQuat &e3dQuat_Add(e3dQuat &out, const e3dQuat &a, const e3dQuat &b);
e3dQuat &e3dQuat_Sub(e3dQuat &out, const e3dQuat &a, const e3dQuat &b);
e3dQuat &e3dQuat_AddAssign(e3dQuat &q, const e3dQuat &o);
e3dQuat &e3dQuat_SubAssign(e3dQuat &q, const e3dQuat &o);

// out = a x b (the Hamilton product: b's rotation applied first).
e3dQuat &e3dQuat_Multiply(e3dQuat &out, const e3dQuat &a, const e3dQuat &b);
// out = a x inverse(b); a zero b gives the zero quaternion.
e3dQuat &e3dQuat_Divide(e3dQuat &out, const e3dQuat &a, const e3dQuat &b);
// out = q x q.
e3dQuat &e3dQuat_Square(e3dQuat &out, const e3dQuat &q);
// With k = 1 / sqrt(x^2 + y^2 + w^2) (1 when that is 0), f = k z and
// g = sqrt(k) sqrt((1 - f) / 2) / sqrt((k x)^2 + (k w)^2): out = (k x g, sqrt(k) sqrt((f + 1) / 2),
// z, k w g). Square roots of negative values count as 0 and a zero divisor gives g = 0.
e3dQuat &e3dQuat_HalfAngleFrom(e3dQuat &out, const e3dQuat &q);

double e3dQuat_Dot(const e3dQuat &a, const e3dQuat &b);
// dot(a, b) / (length(a) length(b)); 0 when either length is 0.
double e3dQuat_Cosine(const e3dQuat &a, const e3dQuat &b);
// 1 when all four components are exactly equal, else 0.
int e3dQuat_Equals(const e3dQuat &a, const e3dQuat &b);

// The conjugate divided by the squared length (just the conjugate when that is exactly 1 or
// exactly 0, so a zero quaternion stays zero).
e3dQuat &e3dQuat_Inverse(e3dQuat &out, const e3dQuat &q);
// Normalised (a zero quaternion stays zero), then x, y and z negated.
e3dQuat &e3dQuat_NormConjugate(e3dQuat &out, const e3dQuat &q);

// Of the pure quaternion (x, y, z): w = cos a, (x, y, z) sin(a) / a with a its length
// (unchanged when a is 0). w of the input is ignored.
e3dQuat &e3dQuat_Exp(e3dQuat &out, const e3dQuat &q);
// a = atan(length(x, y, z) / w), or 1.5707964 when w is 0; out = (a x, a y, a z, 0).
e3dQuat &e3dQuat_Log(e3dQuat &out, const e3dQuat &q);
// The logarithm of inverse(a) x b taken with the cosine of a and b: c = inverse(a) x b,
// angle = atan(length(c.xyz) / cosine(a, b)) (1.5707964 for a cosine of 0), divided by
// length(c.xyz) unless that is 0; out = (angle c.x, angle c.y, angle c.z, 0).
e3dQuat &e3dQuat_LogRatio(e3dQuat &out, const e3dQuat &a, const e3dQuat &b);

// Spherical interpolation from a (s = 0) to b (s = 1), adding spins half-turns of the
// quaternion (whole turns of the rotation) on the way. Within 1e-6 of parallel it blends
// linearly (and the spins are lost). Slerp takes the arc as given; SlerpShortest takes the
// shorter of b and -b.
e3dQuat &e3dQuat_Slerp(e3dQuat &out, const e3dQuat &a, const e3dQuat &b, float spins, float s);
e3dQuat &e3dQuat_SlerpShortest(e3dQuat &out, const e3dQuat &a, const e3dQuat &b, float spins,
                               float s);

// The rotation matrix of a unit quaternion, row-major; a column vector v is turned by M x v.
e3dMatrix &e3dQuat_ToMatrix(e3dMatrix &out, const e3dQuat &q);
// Its transpose.
e3dMatrix &e3dQuat_ToMatrixT(e3dMatrix &out, const e3dQuat &q);
// The quaternion of e3dQuat_ToMatrixT's matrix: FromMatrix(ToMatrixT(q)) is q (or -q, the
// same rotation). Matrices that are no rotation give a finite result of no meaning.
e3dQuat &e3dQuat_FromMatrix(e3dQuat &out, const e3dMatrix &m);
