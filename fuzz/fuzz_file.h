#pragma once
// A file of the fuzz target's process for its inputs, under /tmp and removed at its end.

#include <unistd.h>

#include <cstdio>
#include <string>

namespace fuzz {

struct ProcessFile {
    // /tmp/<stem>_<pid><extension>
    ProcessFile(const char *stem, const char *extension)
        : path(std::string("/tmp/") + stem + "_" + std::to_string(getpid()) + extension) {}
    ~ProcessFile() { std::remove(path.c_str()); }
    ProcessFile(const ProcessFile &) = delete;
    ProcessFile &operator=(const ProcessFile &) = delete;

    const std::string path;
};

} // namespace fuzz
