#pragma once
// Small geometry records of the car model: the axis-aligned box of bodies, wheels and tree
// queries, the plane of the timing gates and of the body's triangle contacts, the oriented box
// of the car body, and a frame with a simple rigid body stepped by explicit Euler steps.
// Vectors are three floats (x, y, z). Plain values: any thread, no shared state.

#include <cstdint>

// Min x, y, z then max x, y, z.
struct ge_Aabb {
    float min[3] = {0, 0, 0};
    float max[3] = {0, 0, 0};

    void Set(const float minPoint[3], const float maxPoint[3]);
    void Copy(const ge_Aabb &other) { *this = other; }
    void Assign(const ge_Aabb &other) { *this = other; }
    // 1 when min <= p < max on every axis (the max side is open), else 0.
    int32_t Contains(float x, float y, float z) const;
    // Each min becomes the smaller, each max the larger of the two boxes.
    void Merge(const ge_Aabb &other);
    float Volume() const;
    void Centre(float out[3]) const;
    // Half the length of max - min; 0 when that length is 0.
    float HalfDiagonal() const;
};

// A point p is on the plane when normal . p + d = 0.
struct ge_PlaneEq {
    float normal[3] = {0, 0, 0};
    float d = 0;

    // normal = (p1 - p3) x (p2 - p3) normalised (zero when its length is 0); d = -(normal . p1).
    void FromPoints(const float p1[3], const float p2[3], const float p3[3]);
    // The normal kept as given (not normalised); d = -(normal . point).
    void FromNormalPoint(const float n[3], const float point[3]);
    // normal . p + d.
    float Distance(const float p[3]) const;
    // 1 when normal . p + d < 0, else 0.
    int32_t IsBelow(const float p[3]) const;
    // Three-way side test against GE_PLANE_EPSILON: GE_PLANE_ABOVE past it,
    // GE_PLANE_BELOW below its negative, GE_PLANE_ON within.
    int32_t Classify(const float p[3]) const;
};

constexpr float GE_PLANE_EPSILON = 0.00001f;
enum : int32_t { GE_PLANE_ABOVE = 0, GE_PLANE_BELOW = 1, GE_PLANE_ON = 2 };

// A box in world coordinates: centre, half extents along its three axes, and the axes (unit
// length, mutually perpendicular).
struct ge_OrientedBox {
    float centre[3] = {0, 0, 0};
    float extents[3] = {0, 0, 0};
    float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    // How deep the box reaches through the plane: r - t when the distance t of the centre from
    // the plane is at most the box's reach r along the normal, else 0.
    static float PlanePenetration(const ge_OrientedBox &box, const ge_PlaneEq &plane);
};

// Turns v about the rotation vector r (angle |r| about r / |r|); nothing when |r| is not
// above 0.
void ge_RotateVector(float v[3], const float r[3]);

// Axes and origin of a frame.
class ge_Frame {
public:
    ge_Frame() { Reset(); }
    virtual ~ge_Frame() = default;

    // Origin 0; x axis (1, 0, 0), y axis (0, 0, 1), z axis (0, 1, 0); an Euler body also
    // stops.
    virtual void Reset();
    // Reset, then the given origin, y and z axes, orthonormalised.
    void Build(const float origin[3], const float yAxis[3], const float zAxis[3]);
    // x = y x z, z = x x y, then each normalised (a zero vector stays zero).
    void Orthonormalize();
    void Translate(const float v[3]);
    // Turns the y and z axes by the rotation vector r, then orthonormalises.
    void Rotate(const float r[3]);
    // p.x X + p.y Y + p.z Z + origin.
    void ToWorld(float out[3], const float p[3]) const;
    void GetX(float out[3]) const;
    void GetY(float out[3]) const;
    void GetZ(float out[3]) const;

    float x[3], y[3], z[3], origin[3];
};

// A frame moved by an explicit Euler step: forces and torques gathered, then integrated over
// ge_EulerStepSeconds.
class ge_EulerBody : public ge_Frame {
public:
    // Frame reset only.
    ge_EulerBody() = default;
    ge_EulerBody(float mass, float inertia);

    void Reset() override;
    // force sum += f; torque sum += (p - origin) x f (p in world coordinates).
    void AddForceAt(const float p[3], const float f[3]);
    // The frame at body point q (this frame's y and z axes) and that point's velocity.
    void FrameAt(const float q[3], ge_Frame *out, float velocity[3]) const;
    // The frame at body point o whose y and z axes point to body points b and c (a unused).
    void FrameFromPoints(const float a[3], const float b[3], const float c[3], const float o[3],
                         ge_Frame *out) const;
    // v += F / m dt, w += T / I dt, sums cleared, origin += v dt, rotate by w dt.
    void Integrate();

    float velocity[3] = {0, 0, 0};
    float angularVelocity[3] = {0, 0, 0};
    float forceSum[3] = {0, 0, 0};
    float torqueSum[3] = {0, 0, 0};
    float mass = 1.0f;
    float inertia = 1.0f; // one value for every axis
};

// The Euler body's step time in seconds (nothing in the game sets it).
extern float ge_EulerStepSeconds;

// The box of the segment from p to p + t d.
void ge_Aabb_FromSegment(ge_Aabb *out, const float p[3], const float d[3], float t);
// The world box of an oriented box: centre, half extents e0, e1, e2 and a 3 x 3 rotation m
// given row after row whose columns are the box axes.
void ge_Aabb_FromOrientedBox(ge_Aabb *out, const float centre[3], float e0, float e1, float e2,
                             const float m[9]);
// The same with the rotation as three rows of four floats whose rows are the box axes.
void ge_Aabb_FromOrientedBoxPadded(ge_Aabb *out, const float centre[3], float e0, float e1,
                                   float e2, const float r[12]);
