#pragma once
// The flag test of ifcharstate and ifobjstate: a text of words, each naming a flag of a table
// (case ignored); the OR of their contributions decides. Game thread only.

#include "base/text/token_stream.h"
#include "game/core/named_list.h"

#include <cstddef>
#include <cstdint>

// A listed word adds its flag when it is set in flags, the word with "!" in front adds 1 when
// it is clear; other words, and a "!" standing alone, add nothing.
template <class Entry, size_t N>
int32_t ge_TestFlagWords(const char *text, int32_t flags, const Entry (&table)[N],
                         const char *const Entry::*word, const int32_t Entry::*flag) {
    if (!text)
        return 0;
    e3dTokenStream stream;
    stream.OpenString(text, -1);
    char token[E3D_STREAM_MAX_TOKEN + 1];
    int32_t result = 0;
    while (stream.ReadToken(0, token) >= 0) {
        const bool negated = token[0] == '!';
        const char *w = negated ? token + 1 : token;
        for (const Entry &e : table) {
            if (!ge_NameEquals(w, e.*word))
                continue;
            if (negated)
                result |= (flags & e.*flag) ? 0 : 1;
            else
                result |= flags & e.*flag;
        }
    }
    return result;
}
