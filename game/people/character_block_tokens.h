#pragma once
// The token reading shared by the character-side block readers: one token, an integer or a
// float from the block's stream, each logging "Errore nel parsing %d" when the stream ends.

#include "base/text/token_stream.h"

#include <cstdint>

// A bare word of the stream (not inside quotes) equal to word.
bool ge_IsBareWord(const e3dTokenStream &stream, const char *token, const char *word);

class ge_BlockTokens {
public:
    explicit ge_BlockTokens(e3dTokenStream &stream) : stream_(stream) {}

protected:
    // The next token into token_; false after the error line.
    bool Token();
    bool Int(int32_t *out);
    bool Float(float *out);

    e3dTokenStream &stream_;
    char token_[E3D_STREAM_MAX_TOKEN + 1] = {};
};
