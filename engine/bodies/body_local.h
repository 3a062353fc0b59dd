#pragma once
// What body.cpp, anim.cpp and sequence.cpp share.

#include "base/text/token_stream.h"
#include "engine/abi/body.h"

#include <cstdint>
#include <vector>

// A token buffer sized for the stream.
struct e3dBodyToken {
    std::vector<char> text;
    explicit e3dBodyToken(e3dTokenStream *stream)
        : text(std::size_t(stream->TokenLimit()) + 1, 0) {}
    char *data() { return text.data(); }
    const char *c_str() const { return text.data(); }
};

// The next token (lineMode 1: on this line). false at the end of the stream (or the line);
// tokens too long are skipped.
bool e3dBody_NextToken(e3dTokenStream *stream, e3dBodyToken &token, std::uint8_t lineMode = 0);

// Frees a sequence record with its lists and blend table.
void e3dSequence_Free(e3dSequence *sequence);
