// The library-wide state and the renderer's limits.

#include "engine/core/engine_state.h"
#include "engine/core/render_limits.h"

giWindow *e3dDisplay;
bool e3dExtraLogs;
std::int32_t *e3dProgressCounter;

void e3dProgress_Step() {
    if (e3dProgressCounter)
        __atomic_fetch_add(e3dProgressCounter, 1, __ATOMIC_RELAXED);
}

float e3dNearClip = 0.0001f;
float e3dDeviceNearPlane = 10.0f;
std::int32_t e3dMaxTextureWidth;
std::int32_t e3dMaxTextureHeight;
