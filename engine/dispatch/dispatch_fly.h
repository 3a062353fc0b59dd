#pragma once
// The two keyboard cameras of operations 61 and 62: they move a camera's source and target by
// the keys held in the buffer last given to operation 7 (bit 7 of a key's byte set: down),
// with the speed e3dFlySpeed and the step e3dFlyStep. Game thread.

#include "base/core/vector.h"

#include <cstdint>

// A free flying camera: keeps a yaw and a pitch in degrees between calls. Null keys: nothing.
void e3dFlyCamera(e3dVector &source, e3dVector &target, const std::uint8_t *keys);
// A camera that orbits its target, rises and dollies. Null keys: nothing.
void e3dOrbitCamera(e3dVector &source, e3dVector &target, const std::uint8_t *keys);
// Sets the fly camera's yaw and pitch back to 0 (tests).
void e3dFlyCamera_Reset();
