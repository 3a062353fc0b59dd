#pragma once
// Small vector helpers of the character movement code: three floats (x, y, z), y up.

#include <cmath>

// v made length 1 in place; a zero vector stays zero (never NaN).
inline void ge_Normalise(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0f)) {
        v[0] = v[1] = v[2] = 0.0f;
        return;
    }
    for (int k = 0; k < 3; ++k)
        v[k] /= length;
}

// The vertical component of a x b: positive when b lies to the left of a seen from above
// (where a positive turn about the vertical goes).
inline float ge_CrossY(const float a[3], const float b[3]) { return a[2] * b[0] - a[0] * b[2]; }
