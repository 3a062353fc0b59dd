#pragma once
// The raw token scanner shared by the token stream and the text reader. Both read the same
// language from different byte sources; a source type supplies:
//   bool AtEnd();       no byte left
//   unsigned char Get(); the next byte (only called when AtEnd() is false)
//   void Unget();       steps back over the byte just read

#include <cstdint>

namespace token_scan {

// Results besides length + 1.
enum : int32_t {
    kLineEnded = -1, // line mode: the previous token ended its line
    kLineCommentAtEnd = -2,
    kLineComment = -3, // line mode: a // comment ended the line
    kOpenComment = -4,
    kEmptyLine = -6, // line mode: CR or LF before the first character
    kTooLong = -7,
    kStringTooLong = -8,
    kEnd = -9,
};

struct Options {
    bool comments;
    bool escapes;
    bool pipeSeparates; // '|' separates too (text reader)
};

// Skips past the terminator; with stopAtLf a line feed ends the search. True when the
// terminator was fully matched. The match never backtracks: after a mismatch it restarts
// at the terminator's start without testing the mismatching byte again.
template <class Src> bool SkipPast(Src &src, bool stopAtLf, const char *term) {
    if (src.AtEnd())
        return term[0] == 0;
    int k = 0;
    while (term[k]) {
        unsigned char c = src.Get();
        if (stopAtLf && c == '\n')
            return false;
        if (c == static_cast<unsigned char>(term[k]))
            ++k;
        else
            k = 0;
        if (src.AtEnd())
            break;
    }
    return term[k] == 0;
}

// Bytes up to the byte for which stop(src, c) is true (not stored; true) or the end of the
// source (false); at most outSize - 1 are stored, the rest dropped; out is zero-terminated.
template <class Src, class Stop> bool ReadUntil(Src &src, char *out, int32_t outSize, Stop stop) {
    int32_t n = 0;
    bool found = false;
    while (!src.AtEnd()) {
        unsigned char c = src.Get();
        if (stop(src, c)) {
            found = true;
            break;
        }
        if (n < outSize - 1)
            out[n++] = static_cast<char>(c);
    }
    if (outSize > 0)
        out[n] = 0;
    return found;
}

inline bool IsSeparator(unsigned char c, bool pipe) {
    return c == ' ' || c == '\t' || c == '(' || c == ')' || c == ',' || c == '\r' || c == '\n' ||
           (pipe && c == '|');
}

// Reads one token into out, which holds limit + 1 bytes. inQuote is cleared first and left
// set after a token that was read as a quoted string. eolPending follows the rules of the
// language: set by a token ended by a line feed and by the line-mode codes.
template <class Src>
int32_t ReadRawToken(Src &src, bool lineMode, char *out, int32_t limit, const Options &opt,
                     uint8_t &eolPending, bool &inQuote) {
    inQuote = false;
    if (lineMode && eolPending)
        return kLineEnded;
    if (src.AtEnd())
        return kEnd;
    int32_t n = 0;
    unsigned char c = src.Get();
    for (;;) {
        if (inQuote) {
            if (c == '"') {
                out[n] = 0;
                return n + 1;
            }
            if (c == '\\' && opt.escapes && !src.AtEnd()) {
                unsigned char e = src.Get();
                c = e == '"' ? '"' : e == '\\' ? '\\' : e == 'n' ? '\n' : e == 't' ? '\t' : '/';
            }
            if (n >= limit)
                return kStringTooLong;
            out[n++] = static_cast<char>(c);
            if (src.AtEnd()) {
                eolPending = 0;
                out[n] = 0;
                return n + 1;
            }
            c = src.Get();
            continue;
        }
        if (opt.comments && c == '/' && !src.AtEnd()) {
            unsigned char c2 = src.Get();
            if (c2 == '*' || c2 == '/') {
                if (c2 == '*') {
                    if (!SkipPast(src, lineMode, "*/"))
                        return kOpenComment;
                } else {
                    if (!SkipPast(src, false, "\n"))
                        return kLineCommentAtEnd;
                    if (lineMode) {
                        eolPending = 1;
                        return kLineComment;
                    }
                }
                // The comment counts as nothing: the token in progress goes on after it.
                if (src.AtEnd())
                    return kEnd;
                c = src.Get();
                continue;
            }
            src.Unget();
        } else if (IsSeparator(c, opt.pipeSeparates)) {
            if (n > 0) {
                eolPending = c == '\n';
                out[n] = 0;
                return n + 1;
            }
            if (lineMode && (c == '\r' || c == '\n')) {
                eolPending = 1;
                return kEmptyLine;
            }
            if (src.AtEnd())
                return kEnd;
            c = src.Get();
            continue;
        } else if (c == '"') {
            // The string's characters join the token in progress.
            inQuote = true;
            if (src.AtEnd())
                return kEnd;
            c = src.Get();
            continue;
        }
        if (n >= limit)
            return kTooLong;
        out[n++] = static_cast<char>(c);
        if (src.AtEnd()) {
            eolPending = 0;
            out[n] = 0;
            return n + 1;
        }
        c = src.Get();
    }
}

} // namespace token_scan
