#pragma once
// The growing body text of a macro, shared by the two preprocessors.

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace macro_body {

// Appends the token and one blank (a quoted token between double quotes) to the body,
// growing the block to the next multiple of step above its capacity as often as needed.
// Returns the new capacity when it grew, 0 when it did not, -1 when memory ran out.
inline int32_t Append(char *&text, int32_t &capacity, int32_t &length, const char *token,
                      bool quoted, int32_t step) {
    size_t len = strlen(token);
    size_t need = static_cast<size_t>(length) + len + (quoted ? 2 : 0) + 2;
    int32_t grew = 0;
    if (need > static_cast<size_t>(capacity)) {
        size_t cap = static_cast<size_t>(capacity);
        while (cap < need)
            cap = (cap / step + 1) * step;
        if (cap > INT32_MAX)
            return -1;
        char *bigger = static_cast<char *>(malloc(cap));
        if (!bigger)
            return -1;
        if (text)
            memcpy(bigger, text, static_cast<size_t>(length));
        free(text);
        text = bigger;
        capacity = static_cast<int32_t>(cap);
        grew = capacity;
    }
    char *p = text + length;
    if (quoted)
        *p++ = '"';
    memcpy(p, token, len);
    p += len;
    if (quoted)
        *p++ = '"';
    *p++ = ' ';
    *p = 0;
    length = static_cast<int32_t>(p - text);
    return grew;
}

} // namespace macro_body
