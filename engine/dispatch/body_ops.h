#pragma once
// The dispatcher's operations on bodies, animations and sequences. Game thread.

#include "engine/abi/abi.h"

#include <cstdint>

// The dispatcher's body operations (e3dDO_PLAY_ANIMATION, PLAY_SEQUENCE, NEW_BODY,
// BUILD_TABLES, RUN_PATH_SEQUENCE, SCALE_ANIMATIONS, ANIMATE) with the words a[1]..a[10].
// Addresses that are no body, scene or mesh are logged and give the failure result.
e3dWord e3dBody_Operation(std::int32_t op, const e3dWord *a);
