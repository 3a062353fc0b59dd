#pragma once
// Token reading shared by the readers of the pixmap and font blocks and the pixmap pipeline.

#include "base/text/token_stream.h"

#include <string.h>
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace e3dScriptWords {

// A token buffer for a stream.
struct Token {
    std::vector<char> text;
    explicit Token(e3dTokenStream *s) : text(std::size_t(s->TokenLimit()) + 1, '\0') {}
    char *data() { return text.data(); }
};

// Reads one token; false at the end or on a stream fault (a token too long is skipped).
inline bool Next(e3dTokenStream *s, Token &t) {
    for (;;) {
        std::int32_t n = s->ReadToken(0, t.data());
        if (n == e3dTokenStream::TOKEN_TOO_LONG || n == e3dTokenStream::TOKEN_STRING_TOO_LONG)
            continue;
        return n > 0;
    }
}

// The next keyword of a braced block into word: an unquoted "{" is skipped; false at an
// unquoted "}" or the end. word is a copy, so the keyword's readers may reuse t.
inline bool NextKey(e3dTokenStream *s, Token &t, std::string &word) {
    while (Next(s, t)) {
        word = t.data();
        const bool quoted = (s->flags & E3D_STREAM_IN_QUOTES) != 0;
        if (word == "{" && !quoted)
            continue;
        return !(word == "}" && !quoted);
    }
    return false;
}

// Words compare without regard to case.
inline bool Is(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

// Four colour values, each clamped to 0..1.
inline void ReadColour(e3dTokenStream *s, float *rgba) {
    for (int i = 0; i < 4; ++i)
        s->ReadFloatClamped(&rgba[i], 0.0f, 1.0f);
}

// A "userdata:" word: the next token replaces the malloc'd text in *userData.
inline void ReadUserData(e3dTokenStream *s, Token &t, char **userData) {
    if (Next(s, t)) {
        std::free(*userData);
        *userData = strdup(t.data());
    }
}

} // namespace e3dScriptWords
