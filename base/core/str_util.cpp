/*
 * Searches text and formats short strings; both e3dStrIStr overloads share one search, and
 * e3dStrHasChar is a null test on e3dStrFindChar.
 */
#include "base/core/str_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// The unsigned parameter keeps bytes above 127 positive; only a to z change, whatever the locale.
inline int Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

} // namespace

const char *e3dStrIStr(const char *text, const char *part) {
    if (!text || !part)
        return nullptr;
    for (const char *t = text;; ++t) {
        size_t i = 0;
        // The zero ending text differs from any character left in part, so the comparison stops
        // there: "xAb" with "ab" fails at x, then returns "Ab".
        while (part[i] && Upper(t[i]) == Upper(part[i]))
            ++i;
        if (!part[i])
            return t;
        if (!*t)
            return nullptr;
    }
}

char *e3dStrIStr(char *text, const char *part) {
    return const_cast<char *>(e3dStrIStr(static_cast<const char *>(text), part));
}

bool e3dStrHasChar(int c, const char *text) { return e3dStrFindChar(c, text) != nullptr; }

const char *e3dStrFindChar(int c, const char *text) {
    if (!text)
        return nullptr;
    for (; *text; ++text)
        if (*text == static_cast<char>(c))
            return text;
    return nullptr;
}

const char *e3dFormat(const char *fmt, ...) {
    static char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

char *e3dFormatNew(const char *fmt, ...) {
    // This size and the limit given to vsnprintf must stay equal.
    char *block = static_cast<char *>(malloc(32));
    if (!block)
        return nullptr;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(block, 32, fmt, ap);
    va_end(ap);
    return block;
}
