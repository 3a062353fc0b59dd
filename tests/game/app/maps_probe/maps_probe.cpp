// Preloaded into a program (LD_PRELOAD): when the program exits, copies its /proc/self/maps to
// the file that VESKAR_MAPS_OUT names, so a test sees every library the whole run mapped.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((destructor)) void CopyMaps() {
    const char *out = std::getenv("VESKAR_MAPS_OUT");
    if (!out || !*out)
        return;
    const int in = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    const int to = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char buf[4096];
    ssize_t n;
    while (in >= 0 && to >= 0 && (n = read(in, buf, sizeof buf)) > 0)
        if (write(to, buf, size_t(n)) != n)
            break;
    if (in >= 0)
        close(in);
    if (to >= 0)
        close(to);
}

} // namespace
