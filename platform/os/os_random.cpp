// Random bytes from the system's source.

#include "platform/os/os.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace os {

namespace {

// Reads size bytes from fd, or fewer on failure; the count read.
size_t ReadAll(int fd, uint8_t *out, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got;
}

} // namespace

bool RandomBytes(void *out, size_t size) {
    uint8_t *p = static_cast<uint8_t *>(out);
    size_t got = 0;
    while (got < size) {
        ssize_t n = getrandom(p + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    if (got < size) {
        // Kernels without the call still have the device.
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            got += ReadAll(fd, p + got, size - got);
            close(fd);
        }
    }
    if (got < size) {
        std::memset(out, 0, size);
        return false;
    }
    return true;
}

} // namespace os
