#pragma once
// e3dVector: the 3-component vector of both deliverables (positions, directions, normals,
// scales, colours without alpha). Its field order is shared with the engine's records.
//
// Conventions: an operation named ...Assign changes the vector it is called on and returns it;
// an operation with an output argument writes the caller's vector, leaves this one unchanged
// and returns the output. Every component is computed in double precision and rounded to a
// float when stored. Nothing reports failure; zero lengths give zero results.
// The small additive operations are inline: meshes and particles call them per vertex.

struct e3dMatrix;

struct e3dVector {
    float x, y, z;

    // Formats "V:(%.2f,%.2f,%.2f)" into buf (at least 256 bytes) or, with null, into one
    // static buffer that the next null call overwrites (one thread at a time). Returns it.
    char *Print(char *buf) const;

    e3dVector &Add(e3dVector &out, const e3dVector &o) const {
        out.x = (float)((double)x + o.x);
        out.y = (float)((double)y + o.y);
        out.z = (float)((double)z + o.z);
        return out;
    }
    e3dVector &Sub(e3dVector &out, const e3dVector &o) const {
        out.x = (float)((double)x - o.x);
        out.y = (float)((double)y - o.y);
        out.z = (float)((double)z - o.z);
        return out;
    }
    e3dVector &AddAssign(const e3dVector &o) { return Add(*this, o); }
    e3dVector &SubAssign(const e3dVector &o) { return Sub(*this, o); }
    e3dVector &Scale(e3dVector &out, float factor) const {
        out.x = (float)((double)x * factor);
        out.y = (float)((double)y * factor);
        out.z = (float)((double)z * factor);
        return out;
    }
    e3dVector &Negate(e3dVector &out) const {
        out.x = -x;
        out.y = -y;
        out.z = -z;
        return out;
    }
    // out = this x o; out may be this or o.
    e3dVector &Cross(e3dVector &out, const e3dVector &o) const {
        double cx = (double)y * o.z - (double)z * o.y;
        double cy = (double)z * o.x - (double)x * o.z;
        double cz = (double)x * o.y - (double)y * o.x;
        out.x = (float)cx;
        out.y = (float)cy;
        out.z = (float)cz;
        return out;
    }
    double Dot(const e3dVector &o) const {
        return (double)x * o.x + (double)y * o.y + (double)z * o.z;
    }
    // Distance between the two points; exactly 0 for equal points.
    double Distance(const e3dVector &o) const;
    // True when all three components are exactly equal.
    bool Equals(const e3dVector &o) const { return x == o.x && y == o.y && z == o.z; }

    // Component-wise minimum and maximum; on equal components the other vector's value wins
    // (so Min of -0.0 and 0.0 gives 0.0).
    e3dVector &Min(e3dVector &out, const e3dVector &o) const {
        out.x = x < o.x ? x : o.x;
        out.y = y < o.y ? y : o.y;
        out.z = z < o.z ? z : o.z;
        return out;
    }
    e3dVector &Max(e3dVector &out, const e3dVector &o) const {
        out.x = x > o.x ? x : o.x;
        out.y = y > o.y ? y : o.y;
        out.z = z > o.z ? z : o.z;
        return out;
    }
    e3dVector &MinAssign(const e3dVector &o) { return Min(*this, o); }
    e3dVector &MaxAssign(const e3dVector &o) { return Max(*this, o); }

    // out = unit vector of this; a zero vector gives the zero vector. When a rounded
    // component is exactly +-1 the other two are set to 0. out may be this.
    e3dVector &Normalize(e3dVector &out) const;

    // this = M x this (rows of M times the vector), and this = transpose(M) x this.
    e3dVector &MulMatrix(const e3dMatrix &m);
    e3dVector &MulMatrixT(const e3dMatrix &m);
    // out = M x this, out = transpose(M) x this; out may be this.
    e3dVector &Transform(e3dVector &out, const e3dMatrix &m) const;
    e3dVector &TransformT(e3dVector &out, const e3dMatrix &m) const;
    void TransformInto(const e3dMatrix &m, e3dVector &dest) const { Transform(dest, m); }
    void TransformTInto(const e3dMatrix &m, e3dVector &dest) const { TransformT(dest, m); }
};

static_assert(sizeof(e3dVector) == 3 * sizeof(float), "e3dVector is three packed floats");

// Expresses q as p0 + a x (p1 - p0) + b x (p2 - p0) in the plane of the triangle (q off the
// plane is projected along n). a and b are stored only where the pointer is not null.
// A degenerate triangle, or a normal that leaves an edge without a perpendicular, has no such
// coordinates: the affected output gets -1 (outside) and the result is false; else true.
bool e3dVector_TriangleCoords(e3dVector p0, e3dVector p1, e3dVector p2, e3dVector n, e3dVector q,
                              float *a, float *b);
// out = p0 + a x (p1 - p0) + b x (p2 - p0); returns out.
e3dVector &e3dVector_FromTriangleCoords(e3dVector &out, e3dVector p0, e3dVector p1, e3dVector p2,
                                        float a, float b);

// The game's length function: 0 when the squared length is exactly 0.
double ge_Vec3Length(const e3dVector &v);
