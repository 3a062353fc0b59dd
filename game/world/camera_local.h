#pragma once
// What the camera files of the world share: the vector steps of the placements, the smoothing
// of the following cameras and the placing of a camera entity. Game thread only.

#include "game/world/camera_place.h"

#include <cstdint>

// v normalised; the zero vector stays zero.
e3dVector ge_CameraUnit(const e3dVector &v);
// from + dir x length.
e3dVector ge_CameraAlong(const e3dVector &from, const e3dVector &dir, float length);
// The orientation turned about y by yaw (radians): m x Ry(yaw), so a vector is turned before
// m applies.
e3dMatrix ge_CameraTurnedAboutY(const e3dMatrix &m, float yaw);
// The smoothing of the following cameras: the first placement ever lands at once; a set refresh
// flag lands at once and is cleared; otherwise the camera covers 1/S of the way (S <= 0 lands
// at once). state.previous becomes the result.
e3dVector ge_CameraSmooth(const e3dVector &k, float smoothing, int32_t *refresh,
                          ge_ChaseCameraState &state);
