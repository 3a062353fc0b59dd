#pragma once
// The moving oriented box against a moving triangle over one time step: the separating-axis
// test over 13 axes (the triangle's normal, the three box axes, the nine products of a box
// axis with a triangle edge). Only products and sums, no square roots; it returns at the first
// axis that keeps the two apart for the whole step. Plain function: any thread.

#include "game/vehicle/geometry.h"

#include <cstdint>

// Axis numbers of the result.
enum : int32_t {
    GE_SWEPT_MEETS = 0,        // they meet during the step or overlap at its start
    GE_SWEPT_AXIS_NORMAL = 1,  // the triangle's normal
    GE_SWEPT_AXIS_BOX0 = 2,    // 2, 3, 4: box axes A0, A1, A2
    GE_SWEPT_AXIS_CROSS00 = 5, // 5 + 3 k + e: box axis Ak x triangle edge Ee
    GE_SWEPT_AXIS_COUNT = 13,
};

// t: the step length; v0, v1, v2: the triangle's corners; triangleVelocity and boxVelocity:
// displacement per unit of t. Returns GE_SWEPT_MEETS or the first separating axis (1 to 13).
// firstContact and contactPoint may be null; this test does not fill them.
int32_t ge_SweptBoxTriangleTest(float t, const float v0[3], const float v1[3], const float v2[3],
                                const float triangleVelocity[3], const ge_OrientedBox &box,
                                const float boxVelocity[3], float *firstContact = nullptr,
                                float *contactPoint = nullptr);
