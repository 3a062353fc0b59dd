#pragma once
// e3dMatrix: the 3 x 3 rotation and scale matrix of both deliverables. Nine floats, row-major:
// element (r, c) is float number 3r + c. Vectors are multiplied as columns (M x v), or with
// the transpose. The layout is shared with the engine's records (bodies, nodes, cameras).
//
// Every element is computed in double precision and stored as a float. An operation with an
// output argument writes the caller's matrix and returns it. Nothing reports failure.

#include "base/core/vector.h"

struct e3dMatrix {
    float m[9];

    float &operator()(int r, int c) { return m[3 * r + c]; }
    float operator()(int r, int c) const { return m[3 * r + c]; }
    e3dVector Row(int r) const { return {m[3 * r], m[3 * r + 1], m[3 * r + 2]}; }
    void SetRow(int r, const e3dVector &v) {
        m[3 * r] = v.x;
        m[3 * r + 1] = v.y;
        m[3 * r + 2] = v.z;
    }

    e3dMatrix &SetIdentity();
    e3dMatrix &SetZero();
    // this = a x b; a or b may be this.
    e3dMatrix &SetProduct(const e3dMatrix &a, const e3dMatrix &b);
    // out = this x b; out may be this or b.
    e3dMatrix &Multiply(e3dMatrix &out, const e3dMatrix &b) const;
    e3dMatrix &MulAssign(const e3dMatrix &b) { return SetProduct(*this, b); }
    e3dMatrix &Add(e3dMatrix &out, const e3dMatrix &b) const;
    e3dMatrix &AddAssign(const e3dMatrix &b) { return Add(*this, b); }
    e3dMatrix &Sub(e3dMatrix &out, const e3dMatrix &b) const;
    e3dMatrix &SubAssign(const e3dMatrix &b) { return Sub(*this, b); }
    // out = transpose(this); out may be this.
    e3dMatrix &Transpose(e3dMatrix &out) const;
    e3dMatrix &Negate(e3dMatrix &out) const;
    // (0,0) *= v.x, (1,1) *= v.y, (2,2) *= v.z.
    e3dMatrix &ScaleDiagonal(const e3dVector &v);
    // Column 0 *= v.x, column 1 *= v.y, column 2 *= v.z.
    e3dMatrix &ScaleColumns(const e3dVector &v);
    // out = this with every row normalised (a zero row stays zero); out may be this.
    e3dMatrix &NormalizeRows(e3dMatrix &out) const;

    // this = Ry(heading) x Rx(pitch) x Rz(roll), angles in radians: a is the pitch (about x),
    // b the heading (about y), c the roll (about z). Applied to a column vector the roll acts
    // first, then the pitch, then the heading.
    e3dMatrix &SetEuler(float a, float b, float c);
    // Rotation about the unit axis (x, y, z), not normalised here. This is the transpose of the
    // right-handed rotation: M x v turns v by -angle, TransformT turns it by +angle.
    e3dMatrix &SetAxisAngle(float x, float y, float z, float angle);
    // Orientation looking from source to target, turned by roll (radians) about the view
    // direction. Row 2 is the unit view direction, rows 0 and 1 the side and up axes. Zero
    // lengths are replaced by 0.0001, so pointing straight up or down degenerates.
    e3dMatrix &LookAt(const e3dVector &source, const e3dVector &target, float roll);
    // The rotation that TransformT applies to turn v onto the direction from p to q: about the
    // axis v x (q - p), by the angle between them. A zero axis leaves the identity.
    e3dMatrix &SetRotationTo(const e3dVector &v, const e3dVector &p, const e3dVector &q);
};

static_assert(sizeof(e3dMatrix) == 9 * sizeof(float), "e3dMatrix is nine packed floats");

// Row r of out = rows[r] normalised (a zero row stays zero). rows may alias out.
e3dMatrix &e3dMatrix_FromRows(const e3dVector rows[3], e3dMatrix &out);

// The game's helpers on the same layout.
e3dMatrix &ge_Mat3_FromEuler(e3dMatrix &out, float a, float b, float c);
e3dMatrix &ge_Mat3_FromAxisAngle(e3dMatrix &out, float x, float y, float z, float angle);
e3dMatrix &ge_Mat3_Multiply(e3dMatrix &out, const e3dMatrix &a, const e3dMatrix &b);
// All elements 0, then the diagonal (x, y, z).
e3dMatrix &ge_Mat3_Diagonal(e3dMatrix &out, float x, float y, float z);
// out = transpose(b); b may be out.
e3dMatrix &ge_Mat3_Transpose(e3dMatrix &out, const e3dMatrix &b);

// A plane of the game: unit (or zero) normal, a point on it, and d = -(normal . point), so a
// point p lies on the plane when normal . p + d = 0.
struct ge_Plane {
    e3dVector normal;
    e3dVector point;
    float d;
};

// Stores the normal normalised (zero stays zero), the point and d; returns the plane.
ge_Plane &ge_Plane_FromNormalPoint(ge_Plane &plane, e3dVector point, e3dVector normal);
// 1 when the segment a -> b runs against the normal (entering from the side it points to)
// and is not nearly parallel, else 0. With out given, also 0 when the plane lies behind a;
// otherwise out gets the crossing point, which may lie beyond b.
int ge_Plane_IntersectSegment(const ge_Plane &plane, e3dVector a, e3dVector b, e3dVector *out);
