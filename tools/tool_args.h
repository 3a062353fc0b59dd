#pragma once
// Command-line helpers shared by the data tools.

#include <cstdlib>

namespace toolargs {

// A whole decimal number within [low, high] into *out; false (out untouched) otherwise.
inline bool Number(const char *text, int low, int high, int *out) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high)
        return false;
    *out = int(v);
    return true;
}

} // namespace toolargs
