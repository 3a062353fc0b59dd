#pragma once
// Small vector helpers shared by the car's part files (vehicle coordinates: x side, y up,
// z forward). Used with `using namespace car;` inside the part files only.

#include "base/core/matrix.h"
#include "base/core/vector.h"

#include <cmath>
#include <cstdint>

class ge_Scene;
class ge_NodeHandle;
class ge_BlockReader;
class ge_Track;

namespace car {

inline e3dVector operator+(const e3dVector &a, const e3dVector &b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline e3dVector operator-(const e3dVector &a, const e3dVector &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline e3dVector operator-(const e3dVector &a) { return {-a.x, -a.y, -a.z}; }
inline e3dVector operator*(const e3dVector &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const e3dVector &a, const e3dVector &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline e3dVector Cross(const e3dVector &a, const e3dVector &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const e3dVector &a) { return std::sqrt(Dot(a, a)); }
// a / |a|; a zero vector stays zero.
inline e3dVector Normalised(const e3dVector &a) {
    float l = Length(a);
    return l > 0 ? a * (1.0f / l) : e3dVector{0, 0, 0};
}
// M v and transpose(M) v.
inline e3dVector Mul(const e3dMatrix &m, const e3dVector &v) {
    return {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
            m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}
inline e3dVector MulT(const e3dMatrix &m, const e3dVector &v) {
    return {m.m[0] * v.x + m.m[3] * v.y + m.m[6] * v.z, m.m[1] * v.x + m.m[4] * v.y + m.m[7] * v.z,
            m.m[2] * v.x + m.m[5] * v.y + m.m[8] * v.z};
}
inline e3dVector V3(const float *v) { return {v[0], v[1], v[2]}; }
inline bool Finite(float v) { return std::isfinite(v); }
inline bool Finite(const e3dVector &v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
// v truncated to a 32-bit integer, saturating at the type's limits; 0 for NaN. Every number of
// the car's state that becomes an integer goes through it: a runaway value must not overflow.
inline int32_t SaturatedInt(double v) {
    if (!(v == v))
        return 0;
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return int32_t(v);
}

// The record after r in its list, or null.
template <class T> T *NextOf(const T *r) { return static_cast<T *>(r->next); }

constexpr float kDegToRad = 0.017453292f;

// The scene of the game (its environment, curves, tracks, current vehicle); null before the
// game object is built.
ge_Scene *Scene();
// Key bindings by name: held now; newly pressed (down now, not latched at the last tick).
bool KeyDown(const char *name);
bool KeyPressed(const char *name);
// The scene environment's air density and gravity (the defaults without one).
float AirDensity();
float Gravity();
// The physics clock's step in seconds (0.005 unless set otherwise) and its simulated time.
float StepSeconds();

// An angle operand written in degrees into a field kept in radians; a number that cannot be
// read leaves the field as it was.
void ReadDegrees(ge_BlockReader &reader, float *radians);
// Vehicle and wheel blocks: the world's entity of that name with its sequence 0 started
// without looping, or null.
ge_NodeHandle *FindEntity(const char *name);
// "CloneEntityFrom:" source and new name: the source cloned under the new name's prefix
// unless an entity of that name exists. False after an error line naming owner.
bool CloneEntity(ge_BlockReader &reader, const char *owner);

// Bounds of the numbers the parts read beyond the blocks' common limit, wide of any real car's:
// a part placed further than kPlaceMax metres from the body, a drag coefficient or area, a
// torque (N m) or braking torque, an engine inertia (kg m^2) or a wing's size (m) past these
// gives forces that tear the dynamics world apart within a few steps.
constexpr float kPlaceMax = 100.0f;
constexpr float kAeroCoeffMax = 10.0f;
constexpr float kAeroAreaMax = 100.0f;
constexpr float kTorqueReactionMax = 10.0f;
constexpr float kTorqueMax = 100000.0f;
constexpr float kEngineInertiaMax = 1000.0f;
constexpr float kBrakingMax = 1000000.0f;
constexpr float kWingSizeMax = 100.0f;
// The car body's inertia values (kg m^2) and box edges (m): the contact step of the dynamics
// world divides by the one and multiplies by the square of the other, and past these it goes
// singular in double precision and aborts (on the sample car an inertia of 1e-20 does, and so
// does a box of 1e6 m).
constexpr float kBodyInertiaMin = 0.01f;
constexpr float kBodySizeMax = 100.0f;
// The smallest value a part's number that the step divides by may take (a wheel's mass,
// inertia, radius, relaxation length and optimal slips). Below about 1e-35 a wheel's ordinary
// load (1e4 N) over it is past a float's largest value (3.4e38), and the car's state stops
// being finite on its first contact. At 1e-6 (a thousandth of a gram, of a millimetre, of a
// milliradian: far below any real wheel) a quotient stays a float for any force up to 3e32 N,
// and its square (the combined slip squares the slips' quotients) for slips up to 1e13.
constexpr float kDivisorMin = 1e-6f;

} // namespace car
