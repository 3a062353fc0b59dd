// The library-wide state and the renderer's limits.

#include "engine/core/engine_state.h"

#include "base/core/osi_log.h"
#include "engine/core/render_limits.h"

#include <cstdarg>
#include <cstdio>

giWindow *e3dDisplay;
bool e3dExtraLogs;
std::int32_t *e3dProgressCounter;

void e3dExtraLog(const char *fmt, ...) {
    if (!e3dExtraLogs)
        return;
    char line[OSI_TEXT_MAX];
    va_list args;
    va_start(args, fmt);
    // Text longer than OSI_TEXT_MAX - 1 characters is cut, still with its terminating zero.
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    // Passed as an argument, so a percent sign in the finished text is not read as a format again.
    osi_ErrorTrace("%s", line);
}

void e3dProgress_Step() {
    // Relaxed order makes the increment atomic but orders no other memory.
    if (e3dProgressCounter)
        __atomic_fetch_add(e3dProgressCounter, 1, __ATOMIC_RELAXED);
}

float e3dNearClip = 0.0001f;
float e3dDeviceNearPlane = 10.0f;
std::int32_t e3dMaxTextureWidth;
std::int32_t e3dMaxTextureHeight;
