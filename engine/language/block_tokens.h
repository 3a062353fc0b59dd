#pragma once
// The token reads that the block readers of the object kinds share, and "userdata:"
// records.

#include "base/text/token_stream.h"

#include <cstdint>
#include <vector>

// One token buffer of the stream's size and the reads the block readers share.
struct e3dBlockTokens {
    e3dTokenStream *stream;
    std::vector<char> token;
    std::int32_t before;           // stream position before the last token
    e3dStreamSource *sourceBefore; // the source it was read from

    explicit e3dBlockTokens(e3dTokenStream *s)
        : stream(s), token(std::size_t(s->TokenLimit()) + 1, '\0'), before(0),
          sourceBefore(nullptr) {}

    // The next token into `token`; false at the end of the stream or when the stream no
    // longer moves.
    bool Next();
    // The last token is this unquoted brace.
    bool IsBrace(char brace) const;
    // The last token equals the word (case ignored).
    bool Is(const char *word) const;
    // Reads count floats; true when every one was read.
    bool Floats(float *out, int count);
    // Puts the last token back when it came from the stream's own source (not a macro).
    void PutBack();
};

// "userdata:" records: reads one (freeing the record *record held) and frees one with its
// text blocks.
void e3dUserRecord_Read(e3dTokenStream *stream, void **record);
void e3dUserRecord_Free(void *record);
