// The mounted compact-disc file systems.

#include "platform/os/os.h"

#include <cstdio>
#include <cstring>

namespace os {

namespace {

// A field of the mounts table with its octal escapes (\040 for a blank and so on) undone.
std::string Unescape(const char *field) {
    std::string out;
    for (const char *p = field; *p; ++p) {
        if (p[0] == '\\' && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' &&
            p[3] >= '0' && p[3] <= '7') {
            out += char((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

} // namespace

std::vector<std::string> DiscMountPoints(const char *mountsTable) {
    std::vector<std::string> points;
    FILE *f = mountsTable ? std::fopen(mountsTable, "r") : nullptr;
    if (!f)
        return points;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        char *save = nullptr;
        const char *device = strtok_r(line, " \t\n", &save);
        const char *dir = device ? strtok_r(nullptr, " \t\n", &save) : nullptr;
        const char *type = dir ? strtok_r(nullptr, " \t\n", &save) : nullptr;
        if (type && (std::strcmp(type, "iso9660") == 0 || std::strcmp(type, "udf") == 0))
            points.push_back(Unescape(dir));
    }
    std::fclose(f);
    return points;
}

} // namespace os
