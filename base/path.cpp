/*
 * Returns the working directory, or "." when the OS call fails.
 */
#include "base/path.h"

#include "platform/os/os.h"

#include <cstdio>

const char *e3dPath_GetCwd() {
    static char buf[4096];
    if (!os::GetCurrentDirectory(buf, sizeof buf))
        snprintf(buf, sizeof buf, ".");
    return buf;
}
