/*
 * Tests names against one wildcard pattern or a list of them. The two single tests share one
 * template that walks pattern and name once from left to right, and its argument decides only how
 * two characters compare. The list tests split their text with a token stream on the stack and
 * give each token to the chosen single test, stopping at the first 0.
 */
#include "base/text/wildcard.h"

#include "base/text/token_stream.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr int32_t kPatternChars = 1023;

// ASCII letters only, whatever the locale; bytes above 127 compare unchanged.
inline unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

template <bool Fold> inline bool Same(char a, char b) {
    if (Fold)
        return Lower(static_cast<unsigned char>(a)) == Lower(static_cast<unsigned char>(b));
    return a == b;
}

// First occurrence of the run [run, run + len) in name, or null.
template <bool Fold> const char *FindRun(const char *name, const char *run, size_t len) {
    for (const char *s = name; *s; ++s) {
        size_t i = 0;
        while (i < len && s[i] && Same<Fold>(s[i], run[i]))
            ++i;
        if (i == len)
            return s;
    }
    return nullptr;
}

template <bool Fold> int Match(const char *pattern, const char *name) {
    if (!pattern)
        pattern = "";
    if (!name)
        name = "";
    const char *p = pattern;
    const char *s = name;
    for (;;) {
        // A star is just stepped over, since the run after it is searched for through the rest of
        // the name anyway. The p[-1] test below still sees a star that ends the pattern.
        if (*p == '*') {
            ++p;
            continue;
        }
        if (*p == '?') {
            if (!*s)
                return 1;
            ++s;
            ++p;
            // The name is used up: "ab?" fits "abc" here, while "?b" fails on "a".
            if (!*s)
                return (*p == 0 || *p == '*') ? 0 : 1;
            continue;
        }
        if (*p == 0) {
            // Only an empty pattern arrives with p unmoved, so p[-1] below stays inside the text.
            if (p == pattern)
                return *s ? 1 : 0;
            if (p[-1] == '*')
                return 0;
            return *s ? 1 : 0;
        }
        size_t len = 0;
        while (p[len] && p[len] != '*' && p[len] != '?')
            ++len;
        // The run holds at least one character here. Tracing "a*c" on "abcc": a binds at 0, c at
        // 2, and the c left over makes the result 1.
        const char *hit = FindRun<Fold>(s, p, len);
        if (!hit)
            return 1;
        // A leading run is tied to the start only when more pattern follows it.
        if (p == pattern && p[len] != 0 && hit != s)
            return 1;
        s = hit + len;
        p += len;
        if (!*s && !*p)
            return 0;
    }
}

} // namespace

int e3dWildcardMatch(const char *pattern, const char *name) { return Match<false>(pattern, name); }

int e3dWildcardMatchNoCase(const char *pattern, const char *name) {
    return Match<true>(pattern, name);
}

namespace {

int ListMatch(const char *patterns, const char *name, int (*match)(const char *, const char *)) {
    if (!patterns)
        return 1;
    e3dTokenStream s;
    // Keeps '%' and '#' in a pattern from being taken as directives or parameters.
    s.flags &= ~uint32_t(E3D_STREAM_MACROS);
    s.OpenString(patterns, static_cast<int32_t>(strlen(patterns)) + 1);
    char word[E3D_STREAM_MAX_TOKEN + 1];
    // r is the length plus 1. A token of exactly 1024 characters fits the buffer but is skipped; a
    // longer one gives a negative result, which ends the list.
    for (int32_t r; (r = s.ReadToken(0, word)) > 0;)
        if (r - 1 <= kPatternChars && match(word, name) == 0)
            return 0;
    return 1;
}

} // namespace

int e3dListMatches(const char *patterns, const char *name) {
    return ListMatch(patterns, name, e3dWildcardMatchNoCase);
}

int e3dListMatchesCase(const char *patterns, const char *name) {
    return ListMatch(patterns, name, e3dWildcardMatch);
}
